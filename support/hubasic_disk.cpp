// Builds disks of one file system for tests, samples and benchmarks: here
// Hu-BASIC (support/hubasic_disk.h says how).

#include "support/hubasic_disk.h"

#include <algorithm>

namespace hubasic {

namespace {

constexpr int recordBytes = 256;
constexpr int clusterRecords = 16;
// A cluster is 16 records or 4096 bytes, so a 5000-byte file takes two clusters.
constexpr int clusterBytes = recordBytes * clusterRecords;
constexpr int entryBytes = 32;
// At 8 entries a record, the root holds at most 128 entries, and writeDirectory drops any beyond
// that.
constexpr int directoryRecords = 16;
// Marks an end value apart from a pointer to clusters 128 to 143.
constexpr int endMark = 0x1000;

int cylinders(Format format) {
    return format == Format::twoD ? 40 : 77;
}

// The disk's records while it is laid out.
struct Layout {
    Format format;
    // Every logical record (track * records a track + R - 1), each starting as 256 bytes of 0xE5.
    std::vector<d88build::Bytes> records;
    std::vector<int>
        fat; // one value a cluster: 0 free, a cluster, or endMark | (0x80 + records - 1)
    std::vector<bool> taken;
    // The lowest cluster allocate may still return; it only grows, so each search resumes where
    // the last stopped.
    int nextFree;
};

// Returns the lowest untaken cluster at or above nextFree and marks it taken, or -1 when none is
// left; callers that get -1 simply end up with fewer clusters than they asked for.
int allocate(Layout& layout) {
    const int clusters = clusterCount(layout.format);
    while (layout.nextFree < clusters && layout.taken[static_cast<std::size_t>(layout.nextFree)]) {
        ++layout.nextFree;
    }
    if (layout.nextFree >= clusters) {
        return -1;
    }
    layout.taken[static_cast<std::size_t>(layout.nextFree)] = true;
    return layout.nextFree;
}

// Only the low 16 bits are kept, so a data size over 65535 is recorded modulo 65536.
void putLe16(std::uint8_t* at, unsigned value) {
    at[0] = static_cast<std::uint8_t>(value & 0xFF);
    at[1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

// Stores `data` from the first of `clusters` on and chains them in the FAT
// unless `chain` is false.
void store(Layout& layout, const std::vector<int>& clusters, const d88build::Bytes& data,
           bool chain) {
    const int count = clusterCount(layout.format);
    std::size_t at = 0;
    for (std::size_t i = 0; i < clusters.size(); ++i) {
        // Clusters of the system area or past the disk are named in the
        // entry only.
        const int cluster = clusters[i];
        if (cluster < firstDataCluster(layout.format) || cluster >= count) {
            // A skipped cluster takes no data, so its share goes into the next listed cluster that
            // is stored.
            continue;
        }
        // Each record is zeroed before the copy, so the last one's tail is 0 rather than 0xE5;
        // once data runs out, the remaining records keep what they held.
        for (int r = 0; r < clusterRecords && at < data.size(); ++r) {
            d88build::Bytes& record =
                layout.records[static_cast<std::size_t>(cluster * clusterRecords + r)];
            std::fill(record.begin(), record.end(), 0);
            const std::size_t take = std::min<std::size_t>(recordBytes, data.size() - at);
            std::copy(data.begin() + static_cast<std::ptrdiff_t>(at),
                      data.begin() + static_cast<std::ptrdiff_t>(at + take), record.begin());
            at += take;
        }
        if (!chain) {
            continue;
        }
        // The link names the next listed cluster even when that one was skipped above, so a chain
        // can point into the system area or past the disk.
        if (i + 1 < clusters.size()) {
            layout.fat[static_cast<std::size_t>(cluster)] = clusters[i + 1];
        } else {
            // With 5000 bytes in two clusters: before 4096, last 904, used 4, giving endMark |
            // 0x83. Empty data counts as one record (0x80), as does a cluster beyond what the data
            // needs.
            const std::size_t before = i * static_cast<std::size_t>(clusterBytes);
            const std::size_t last = data.size() > before ? data.size() - before : 1;
            const std::size_t used =
                std::min<std::size_t>((last + recordBytes - 1) / recordBytes, clusterRecords);
            layout.fat[static_cast<std::size_t>(cluster)] =
                endMark | (0x80 + static_cast<int>(used) - 1);
        }
    }
}

void writeDirectory(Layout& layout, const std::vector<File>& files, const std::vector<int>& where);

// Lays out one file and writes its entry at `entry`.
void writeFile(Layout& layout, const File& file, std::uint8_t* entry) {
    // A deleted entry is stored as a plain file even with mode bit 0x80, so its children are never
    // written.
    const bool folder = !file.deleted && (file.mode & 0x80) != 0;
    std::vector<int> clusters = file.clusters;
    if (clusters.empty()) {
        // Ceiling division with a floor of one: 0 and 4096 bytes take one cluster, 4097 take two.
        const std::size_t needed =
            folder ? 1
                   : std::max<std::size_t>(1, (file.data.size() + clusterBytes - 1) / clusterBytes);
        for (std::size_t i = 0; i < needed; ++i) {
            const int cluster = allocate(layout);
            if (cluster >= 0) {
                clusters.push_back(cluster);
            }
        }
    } else {
        // Listed clusters are marked taken even for a deleted file, so later files are never
        // allocated on them.
        for (int cluster : clusters) {
            if (cluster >= 0 && cluster < clusterCount(layout.format)) {
                layout.taken[static_cast<std::size_t>(cluster)] = true;
            }
        }
    }
    // A folder's clusters hold its directory instead of data: each in-range cluster gives 16
    // records, room for 128 entries.
    if (folder) {
        std::vector<int> records;
        for (int cluster : clusters) {
            if (cluster < firstDataCluster(layout.format) ||
                cluster >= clusterCount(layout.format)) {
                continue;
            }
            for (int r = 0; r < clusterRecords; ++r) {
                records.push_back(cluster * clusterRecords + r);
            }
            layout.fat[static_cast<std::size_t>(cluster)] = endMark | 0x8F;
        }
        // Every in-range cluster got the full-cluster end value above; this overwrites all but the
        // last with a link, leaving 0x8F on the last.
        for (std::size_t i = 0; i + 1 < clusters.size(); ++i) {
            if (clusters[i] >= firstDataCluster(layout.format) &&
                clusters[i] < clusterCount(layout.format)) {
                layout.fat[static_cast<std::size_t>(clusters[i])] = clusters[i + 1];
            }
        }
        // Children are laid out now, before later siblings, so they take the lower free clusters.
        writeDirectory(layout, file.children, records);
    } else {
        // Deleted files still have their data written but get no FAT values, so their clusters
        // keep 0 and read as free.
        store(layout, clusters, file.data, !file.deleted);
    }

    // Entry layout: mode at 0, name 1-13, extension 14-16, password 0x11, size, load and exec as
    // little-endian 16-bit values at 0x12-0x17, date 0x18-0x1C, start cluster 0x1E-0x1F.
    std::fill(entry, entry + entryBytes, 0);
    entry[0] = file.deleted ? 0x00 : file.mode;
    std::fill(entry + 1, entry + 17, 0x20);
    std::copy_n(file.name.begin(), std::min<std::size_t>(file.name.size(), 13), entry + 1);
    std::copy_n(file.extension.begin(), std::min<std::size_t>(file.extension.size(), 3),
                entry + 14);
    entry[0x11] = 0x20; // no password
    const unsigned size =
        file.sizeField >= 0 ? static_cast<unsigned>(file.sizeField) : file.data.size();
    putLe16(entry + 0x12, size);
    putLe16(entry + 0x14, file.load);
    putLe16(entry + 0x16, file.exec);
    // 1 May 2025 (a Thursday), 12:34.
    const std::uint8_t date[5] = {0x25, 0x54, 0x01, 0x12, 0x34};
    std::copy_n(date, 5, entry + 0x18);
    // Clusters are empty only when every allocation failed; the entry then names cluster 0.
    const unsigned start = clusters.empty() ? 0 : static_cast<unsigned>(clusters[0]);
    // The start is split into 7-bit halves: cluster 130 gives 0x02 then 0x01.
    entry[0x1E] = static_cast<std::uint8_t>(start & 0x7F);
    entry[0x1F] = static_cast<std::uint8_t>((start >> 7) & 0x7F);
}

// Writes `files` as the directory in `records` (8 entries a record); the
// slots left hold 0xFF.
void writeDirectory(Layout& layout, const std::vector<File>& files, const std::vector<int>& where) {
    for (int record : where) {
        d88build::Bytes& bytes = layout.records[static_cast<std::size_t>(record)];
        std::fill(bytes.begin(), bytes.end(), 0xFF);
    }
    const std::size_t slots = where.size() * (recordBytes / entryBytes);
    for (std::size_t i = 0; i < files.size() && i < slots; ++i) {
        // Entry i goes to record where[i / 8] at offset (i % 8) * 32; entry 9 is at offset 32 of
        // the second record.
        const int record = where[i / (recordBytes / entryBytes)];
        std::uint8_t* entry = layout.records[static_cast<std::size_t>(record)].data() +
                              (i % (recordBytes / entryBytes)) * entryBytes;
        writeFile(layout, files[i], entry);
    }
}

} // namespace

File file(const std::string& name, const std::string& extension, const d88build::Bytes& data,
          std::uint8_t mode) {
    File made;
    made.name = name;
    made.extension = extension;
    made.data = data;
    made.mode = mode;
    return made;
}

// 2D: 80 clusters of 16 records fill its 1280 records exactly; 2HD: 250 clusters cover 4000 of
// 4004 records, and the last 4 belong to no cluster.
int clusterCount(Format format) {
    return format == Format::twoD ? 80 : 250;
}

int trackRecords(Format format) {
    return format == Format::twoD ? 16 : 26;
}

// Clusters below this hold record 0, the FAT and the root: on 2D, FAT record 14 lies in cluster 0
// and the directory (16-31) fills cluster 1; on 2HD, the FAT (28-29) lies in cluster 1 and the
// directory (32-47) fills cluster 2.
int firstDataCluster(Format format) {
    return format == Format::twoD ? 2 : 3;
}

int fatRecord(Format format) {
    return format == Format::twoD ? 14 : 28;
}

int directoryRecord(Format format) {
    return format == Format::twoD ? 16 : 32;
}

d88build::Image build(const Disk& disk) {
    const Format format = disk.format;
    const int perTrack = trackRecords(format);
    const int tracks = cylinders(format) * 2;
    const int clusters = clusterCount(format);
    Layout layout{format,
                  std::vector<d88build::Bytes>(static_cast<std::size_t>(tracks * perTrack),
                                               d88build::Bytes(recordBytes, 0xE5)),
                  std::vector<int>(256, 0),
                  std::vector<bool>(static_cast<std::size_t>(clusters), false),
                  firstDataCluster(format)};
    for (int k = 0; k < firstDataCluster(format); ++k) {
        layout.taken[static_cast<std::size_t>(k)] = true;
    }

    // Record 0: the IPL entry with the label, or nothing.
    d88build::Bytes& boot = layout.records[0];
    std::fill(boot.begin(), boot.end(), 0);
    // Without a label the record stays all zeros; a label longer than 13 bytes is cut.
    if (!disk.label.empty()) {
        boot[0] = 0x01;
        std::fill(boot.begin() + 1, boot.begin() + 14, 0x20);
        std::copy_n(disk.label.begin(), std::min<std::size_t>(disk.label.size(), 13),
                    boot.begin() + 1);
        boot[0x0E] = 'S';
        boot[0x0F] = 'y';
        boot[0x10] = 's';
        boot[0x11] = 0x20;
    }

    std::vector<int> root;
    for (int i = 0; i < directoryRecords; ++i) {
        root.push_back(directoryRecord(format) + i);
    }
    writeDirectory(layout, disk.files, root);

    // The FAT: reserved clusters taken, those past the disk marked 0x8F.
    layout.fat[0] = 0x01;
    layout.fat[1] = endMark | 0x8F;
    if (format == Format::twoHD) {
        layout.fat[2] = endMark | 0x8F;
    }
    // 2D has 128 FAT values and 2HD 256; values 80-127 and 250-255, past the disk, read as end
    // marks.
    const int entries = format == Format::twoD ? 0x80 : 0x100;
    for (int k = clusters; k < entries; ++k) {
        layout.fat[static_cast<std::size_t>(k)] = endMark | 0x8F;
    }
    const int fatRecords = format == Format::twoD ? 1 : 2;
    std::vector<std::uint8_t> fat(static_cast<std::size_t>(fatRecords * recordBytes), 0);
    for (int k = 0; k < entries; ++k) {
        const unsigned value = static_cast<unsigned>(layout.fat[static_cast<std::size_t>(k)]);
        // On 2D a link is below 80 and an end value's low byte is 0x80-0x8F, so one byte each
        // suffices.
        if (format == Format::twoD) {
            fat[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(value & 0xFF);
            continue;
        }
        // 2HD: 128 clusters a record, the low 7 bits at k, the rest at 0x80 + k.
        const std::size_t at = static_cast<std::size_t>((k / 0x80) * recordBytes + k % 0x80);
        // Cluster 5 linking to 130 gives 0x02 at 5 and 0x01 at 0x85; cluster 200 ending after 4
        // records gives 0x83 at 328 and 0 at 456. Without endMark, that end value and a link to
        // 131 would be the same int.
        const bool end = (value & endMark) != 0;
        fat[at] = static_cast<std::uint8_t>(end ? value & 0xFF : (value & 0x7F));
        fat[at + 0x80] = static_cast<std::uint8_t>(end ? 0 : (value >> 7));
    }
    // Raw bytes land after the whole FAT is encoded and override any value the files made; offsets
    // beyond its 1 or 2 records are ignored.
    for (const auto& [offset, byte] : disk.fatBytes) {
        if (offset >= 0 && static_cast<std::size_t>(offset) < fat.size()) {
            fat[static_cast<std::size_t>(offset)] = byte;
        }
    }
    for (int i = 0; i < fatRecords; ++i) {
        std::copy_n(fat.begin() + i * recordBytes, recordBytes,
                    layout.records[static_cast<std::size_t>(fatRecord(format) + i)].begin());
    }
    // Patched after every entry and the 0xFF fill; offsets of 4096 and up, past the root's 16
    // records, are ignored.
    for (const auto& [offset, byte] : disk.directoryBytes) {
        if (offset >= 0 && offset < directoryRecords * recordBytes) {
            layout.records[static_cast<std::size_t>(directoryRecord(format) + offset / recordBytes)]
                          [static_cast<std::size_t>(offset % recordBytes)] = byte;
        }
    }

    d88build::Image image;
    image.name = disk.imageName;
    image.media = format == Format::twoD ? 0x00 : 0x20;
    for (int track = 0; track < tracks; ++track) {
        std::vector<d88build::Record> records;
        for (int r = 1; r <= perTrack; ++r) {
            // Records count from 1 and logical records from 0: on 2D, track 3 record 1 is logical
            // record 48.
            const int logical = track * perTrack + r - 1;
            if (disk.missing.count(logical) != 0) {
                continue;
            }
            d88build::Record record = d88build::sector(track / 2, track % 2, r, 1, 0);
            record.data = layout.records[static_cast<std::size_t>(logical)];
            records.push_back(record);
        }
        // A track whose records are all missing is left out of the image.
        if (!records.empty()) {
            image.tracks[track] = records;
        }
    }
    return image;
}

} // namespace hubasic
