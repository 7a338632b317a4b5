// Builds disks of one file system for tests, samples and benchmarks: FAT12.

#include "support/fat12_disk.h"

#include <algorithm>
#include <cstring>

namespace fat12build {

namespace {

// Bytes in one directory entry; this also sizes the root region and each folder's contents.
constexpr int entryBytes = 32;

void putLe16(std::uint8_t* at, int value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void putLe32(std::uint8_t* at, std::uint32_t value) {
    putLe16(at, static_cast<int>(value & 0xFFFF));
    putLe16(at + 2, static_cast<int>(value >> 16));
}

std::string parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string leafOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The 11 name bytes of "NAME.EXT", space padded; a name whose first byte
// is 0xE5 is stored with 0x05, as DOS does.
void putName(std::uint8_t* at, const std::string& leaf) {
    std::memset(at, ' ', 11);
    // Dot entries are copied as they are, so they are not split at their dot.
    if (leaf == "." || leaf == "..") {
        std::memcpy(at, leaf.data(), leaf.size());
        return;
    }
    const std::size_t dot = leaf.rfind('.');
    // A leading dot means no extension, so ".profile" keeps its whole name, cut to 8 bytes;
    // "README.TXT" becomes "README  TXT".
    const std::string name = dot == std::string::npos || dot == 0 ? leaf : leaf.substr(0, dot);
    const std::string ext = dot == std::string::npos || dot == 0 ? "" : leaf.substr(dot + 1);
    std::memcpy(at, name.data(), std::min<std::size_t>(name.size(), 8));
    std::memcpy(at + 8, ext.data(), std::min<std::size_t>(ext.size(), 3));
    if (at[0] == 0xE5) {
        at[0] = 0x05;
    }
}

// Entry layout: name in bytes 0 to 10, attribute at 11, time at 22, date at 24, start cluster at
// 26 and size at 28.
Bytes entry(const std::string& leaf, int attributes, int start, std::uint32_t size) {
    Bytes bytes(entryBytes, 0);
    putName(bytes.data(), leaf);
    bytes[11] = static_cast<std::uint8_t>(attributes);
    putLe16(bytes.data() + 22, 0x6000); // 12:00:00
    putLe16(bytes.data() + 24, 0x5821); // 1 January 2024
    putLe16(bytes.data() + 26, start);
    putLe32(bytes.data() + 28, size);
    return bytes;
}

} // namespace

Geometry geometry(Format format) {
    Geometry g{};
    switch (format) {
    case Format::pc98_2hd:
        g = Geometry{1024, 8, 77, 2, 3, 0xFE, 1, 192, 2, 0, 0, 0, 0};
        break;
    case Format::dd640:
        g = Geometry{512, 8, 80, 2, 2, 0xFB, 2, 112, 2, 0, 0, 0, 0};
        break;
    case Format::dd720:
        g = Geometry{512, 9, 80, 2, 2, 0xF9, 2, 112, 3, 0, 0, 0, 0};
        break;
    case Format::hd1440:
        g = Geometry{512, 18, 80, 2, 2, 0xF0, 1, 224, 9, 0, 0, 0, 0};
        break;
    }
    g.totalSectors = g.sectorsPerTrack * g.cylinders * g.heads;
    // One boot sector comes first, then two FAT copies.
    g.rootStart = 1 + 2 * g.sectorsPerFat;
    // The root takes rootEntries × 32 / sectorSize sectors: with 512-byte sectors, 224 entries and
    // 9-sector FATs, the root starts at sector 19 and data at 33.
    g.dataStart = g.rootStart + g.rootEntries * entryBytes / g.sectorSize;
    // Data clusters are numbered from 2, so fat below has clusterCount + 2 slots.
    g.clusterCount = (g.totalSectors - g.dataStart) / g.sectorsPerCluster;
    return g;
}

File folder(const std::string& path) {
    File file;
    file.path = path;
    file.folder = true;
    return file;
}

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

d88build::Image build(const Fat12Disk& disk) {
    const Geometry g = geometry(disk.format);
    const int clusterSize = g.clusterSize();
    std::vector<Bytes> sectors(static_cast<std::size_t>(g.totalSectors));
    for (int s = 0; s < g.totalSectors; ++s) {
        sectors[static_cast<std::size_t>(s)].assign(static_cast<std::size_t>(g.sectorSize),
                                                    s < g.dataStart ? 0x00 : 0xF6);
    }
    // Cluster 2 is the first data cluster; with 512-byte sectors, cluster 2 at offset 600 maps to
    // sector dataStart + 1, byte 88.
    auto clusterData = [&](int cluster, int offset) -> std::uint8_t* {
        const int sector =
            g.dataStart + (cluster - 2) * g.sectorsPerCluster + offset / g.sectorSize;
        return sectors[static_cast<std::size_t>(sector)].data() + offset % g.sectorSize;
    };

    // How many entries each folder holds, for the clusters it needs.
    std::map<std::string, int> children;
    for (const File& file : disk.files) {
        // The root's entries are counted under the empty path.
        ++children[parentOf(file.path)];
    }

    // Clusters: each file's own, or the next free ones.
    std::vector<int> fat(static_cast<std::size_t>(g.clusterCount) + 2, 0);
    // Clusters that files name explicitly are reserved first so automatic allocation skips them;
    // numbers outside the table are not marked.
    std::vector<bool> used(fat.size(), false);
    for (const File& file : disk.files) {
        for (int cluster : file.clusters) {
            if (cluster >= 2 && cluster < static_cast<int>(used.size())) {
                used[static_cast<std::size_t>(cluster)] = true;
            }
        }
    }
    // The cursor only moves forward across files, so automatic clusters follow the order of
    // disk.files.
    int cursor = 2;
    std::map<std::string, int> starts; // folder path -> its first cluster
    std::map<std::string, std::vector<Bytes>> directories;
    // The reference stays valid while other folders are added, because std::map does not move its
    // elements on insertion.
    std::vector<Bytes>& root = directories[""];
    if (!disk.label.empty()) {
        // The label overwrites all 11 name bytes, padded with spaces, so a dot in it is kept
        // rather than split off.
        Bytes label = entry("", 0x08, 0, 0);
        std::memset(label.data(), ' ', 11);
        std::memcpy(label.data(), disk.label.data(), std::min<std::size_t>(disk.label.size(), 11));
        root.push_back(label);
    }
    std::map<std::string, std::vector<int>> folderClusters;
    for (const File& file : disk.files) {
        std::vector<int> clusters = file.clusters;
        // A folder needs room for its children plus "." and "..": 3 children give 5 × 32 = 160
        // bytes.
        const std::int64_t bytes =
            file.folder ? static_cast<std::int64_t>(children[file.path] + 2) * entryBytes
                        : static_cast<std::int64_t>(file.data.size());
        if (clusters.empty()) {
            // Rounded up: 1000 bytes with 512-byte clusters need 2; if the table runs out the file
            // gets fewer, and an empty file gets none.
            const std::int64_t needed = (bytes + clusterSize - 1) / clusterSize;
            while (static_cast<std::int64_t>(clusters.size()) < needed &&
                   cursor < static_cast<int>(fat.size())) {
                if (!used[static_cast<std::size_t>(cursor)]) {
                    clusters.push_back(cursor);
                    used[static_cast<std::size_t>(cursor)] = true;
                }
                ++cursor;
            }
        }
        if (!file.folder) {
            // The data, as far as the clusters hold it.
            for (std::size_t i = 0; i < clusters.size(); ++i) {
                for (int at = 0; at < clusterSize; ++at) {
                    const std::size_t from = i * static_cast<std::size_t>(clusterSize) + at;
                    // Data beyond the clusters is dropped, and the unused end of the last cluster
                    // keeps the 0xF6 fill.
                    if (from >= file.data.size()) {
                        break;
                    }
                    *clusterData(clusters[i], at) = file.data[from];
                }
            }
        }
        // A deleted file's data is still written, but its clusters stay free (0) in the FAT.
        if (!file.deleted) {
            for (std::size_t i = 0; i < clusters.size(); ++i) {
                // Each cluster points at the next one, and the last gets the end marker 0xFFF.
                fat[static_cast<std::size_t>(clusters[i])] =
                    i + 1 < clusters.size() ? clusters[i + 1] : 0xFFF;
            }
        }
        // A start, attribute or size given as -1 falls back to the first cluster or 0, to 0x10 for
        // folders or 0x20 for files, and to the data length or 0 for folders.
        const int start = file.start >= 0 ? file.start : clusters.empty() ? 0 : clusters[0];
        const int attributes = file.attributes >= 0 ? file.attributes : file.folder ? 0x10 : 0x20;
        const std::uint32_t size = file.size >= 0 ? static_cast<std::uint32_t>(file.size)
                                   : file.folder  ? 0
                                                  : static_cast<std::uint32_t>(file.data.size());
        Bytes bytesOfEntry = entry(leafOf(file.path), attributes, start, size);
        if (file.deleted) {
            // The deletion marker replaces the first name byte, after putName has run.
            bytesOfEntry[0] = 0xE5;
        }
        directories[parentOf(file.path)].push_back(bytesOfEntry);
        if (file.folder) {
            // A subfolder's ".." takes its parent's start from here, so the parent has to come
            // before it in disk.files; otherwise the lookup yields 0.
            starts[file.path] = start;
            folderClusters[file.path] = clusters;
            const std::string parent = parentOf(file.path);
            std::vector<Bytes>& own = directories[file.path];
            own.push_back(entry(".", 0x10, start, 0));
            // Folders directly under the root get 0 in "..".
            own.push_back(entry("..", 0x10, parent.empty() ? 0 : starts[parent], 0));
        }
    }

    // Patches over directory entries, found by path.
    for (const EntryPatch& patch : disk.entryPatches) {
        // A patch finds its entry by the stored 11-byte name; the first byte may also be 0xE5, so
        // deleted entries match too. Only the first match is patched, and bytes past byte 31 of
        // the entry are dropped.
        std::vector<Bytes>& entries = directories[parentOf(patch.path)];
        Bytes wanted(11, ' ');
        putName(wanted.data(), leafOf(patch.path));
        for (Bytes& stored : entries) {
            if (std::equal(wanted.begin() + 1, wanted.end(), stored.begin() + 1) &&
                (stored[0] == wanted[0] || stored[0] == 0xE5)) {
                for (std::size_t i = 0; i < patch.bytes.size() && patch.offset + i < 32; ++i) {
                    stored[patch.offset + i] = patch.bytes[i];
                }
                break;
            }
        }
    }

    // The directories: the root in its sectors, each folder in its clusters.
    for (std::size_t i = 0; i < root.size() && i < static_cast<std::size_t>(g.rootEntries); ++i) {
        const std::size_t at = i * entryBytes;
        std::copy(root[i].begin(), root[i].end(),
                  sectors[static_cast<std::size_t>(g.rootStart) + at / g.sectorSize].begin() +
                      at % g.sectorSize);
    }
    for (const auto& [path, clusters] : folderClusters) {
        const std::vector<Bytes>& entries = directories[path];
        // Unused entries of a folder are zero: the directory ends there.
        for (std::size_t i = 0; i < clusters.size(); ++i) {
            for (int at = 0; at < clusterSize; ++at) {
                *clusterData(clusters[i], at) = 0;
            }
        }
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const std::size_t at = i * entryBytes;
            // Entries that do not fit in the folder's clusters are dropped.
            if (at / clusterSize >= clusters.size()) {
                break;
            }
            std::copy(entries[i].begin(), entries[i].end(),
                      clusterData(clusters[at / clusterSize], static_cast<int>(at % clusterSize)));
        }
    }

    // The FAT, both copies.
    fat[0] = 0xF00 | g.media;
    fat[1] = 0xFFF;
    for (const auto& [cluster, value] : disk.fatEntries) {
        if (cluster >= 0 && cluster < static_cast<int>(fat.size())) {
            fat[static_cast<std::size_t>(cluster)] = value & 0xFFF;
        }
    }
    Bytes table(static_cast<std::size_t>(g.sectorsPerFat * g.sectorSize), 0);
    for (std::size_t n = 0; n < fat.size(); ++n) {
        // Two 12-bit entries share three bytes: entry n starts at byte n + n / 2. Entries 2 =
        // 0x003 and 3 = 0xFFF give bytes 3 to 5 = 03 F0 FF.
        const std::size_t at = n + n / 2;
        const int value = fat[n];
        if (n % 2 == 0) {
            table[at] = static_cast<std::uint8_t>(value);
            table[at + 1] = static_cast<std::uint8_t>((table[at + 1] & 0xF0) | (value >> 8));
        } else {
            table[at] = static_cast<std::uint8_t>((table[at] & 0x0F) | (value << 4));
            table[at + 1] = static_cast<std::uint8_t>(value >> 4);
        }
    }
    // The second copy follows the first directly: sectors 1 onward, then 1 + sectorsPerFat onward.
    for (int copy = 0; copy < 2; ++copy) {
        for (int s = 0; s < g.sectorsPerFat; ++s) {
            std::copy(table.begin() + s * g.sectorSize, table.begin() + (s + 1) * g.sectorSize,
                      sectors[static_cast<std::size_t>(1 + copy * g.sectorsPerFat + s)].begin());
        }
    }

    // The boot sector.
    std::uint8_t* boot = sectors[0].data();
    if (disk.bpb) {
        // Jump and no-op bytes, then an 8-byte name; the fields that follow are bytes per sector,
        // sectors per cluster, 1 reserved sector, 2 FATs, root entries, total sectors, media,
        // sectors per FAT, sectors per track and heads.
        const std::uint8_t start[] = {0xEB, 0x3C, 0x90, 'D', '8', '8', 'F', 'S', ' ', ' ', ' '};
        std::memcpy(boot, start, sizeof start);
        putLe16(boot + 0x0B, g.sectorSize);
        boot[0x0D] = static_cast<std::uint8_t>(g.sectorsPerCluster);
        putLe16(boot + 0x0E, 1);
        boot[0x10] = 2;
        putLe16(boot + 0x11, g.rootEntries);
        putLe16(boot + 0x13, g.totalSectors);
        boot[0x15] = static_cast<std::uint8_t>(g.media);
        putLe16(boot + 0x16, g.sectorsPerFat);
        putLe16(boot + 0x18, g.sectorsPerTrack);
        putLe16(boot + 0x1A, g.heads);
    } else {
        // Without a parameter block the boot sector just starts with "IPL1" and stays zero
        // otherwise.
        std::memcpy(boot, "IPL1", 4);
    }
    if (disk.signature) {
        boot[510] = 0x55;
        boot[511] = 0xAA;
    }

    // Sector patches run last, so they override everything built above; out-of-range sectors and
    // bytes are skipped.
    for (const SectorPatch& patch : disk.sectorPatches) {
        if (patch.sector < 0 || patch.sector >= g.totalSectors) {
            continue;
        }
        Bytes& sector = sectors[static_cast<std::size_t>(patch.sector)];
        for (std::size_t i = 0; i < patch.bytes.size(); ++i) {
            if (patch.offset + i < sector.size()) {
                sector[patch.offset + i] = patch.bytes[i];
            }
        }
    }

    d88build::Image image;
    image.name = "FAT12";
    // The D88 media byte is 0x20 for the pc98_2hd and hd1440 formats and 0x10 for the others.
    image.media = disk.format == Format::pc98_2hd || disk.format == Format::hd1440 ? 0x20 : 0x10;
    for (int c = 0; c < g.cylinders; ++c) {
        for (int h = 0; h < g.heads; ++h) {
            // Logical sector = track × sectorsPerTrack + r - 1, so both heads of a cylinder come
            // before the next cylinder: with 2 heads and 18 sectors, C 1, H 0, R 1 is sector 36.
            const int track = c * g.heads + h;
            std::vector<d88build::Record>& records = image.tracks[track];
            for (int r = 1; r <= g.sectorsPerTrack; ++r) {
                // The record's data is replaced by the built sector; count and dataSize stay -1,
                // so d88build::build computes them.
                d88build::Record record = d88build::sector(c, h, r, g.sizeCode, 0);
                record.data = sectors[static_cast<std::size_t>(track * g.sectorsPerTrack + r - 1)];
                records.push_back(record);
            }
        }
    }
    return image;
}

} // namespace fat12build
