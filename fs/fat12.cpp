// FAT12 as MS-DOS, PC-98 MS-DOS, FM TOWNS and MSX-DOS write it: a boot
// sector (with a BPB, or without one on many PC-98 and TOWNS disks), one or
// two copies of the FAT, the root directory, then the clusters.
//
// The layout comes from the BPB when the boot sector holds a plausible one,
// else from the few layouts those machines formatted, told apart by the
// disk's own geometry and the media byte that starts the FAT. Logical
// sectors run through the records of a track, then the heads, then the
// cylinders.
//
// The listing claims every cluster for the first entry (in listing order)
// whose chain reaches it, so that each cluster is walked once however the
// chains run: a chain that reaches a cluster it claimed itself loops, one
// that reaches another's crosses it, and a folder that reaches a folder
// above it is not entered again.

#include "fs/filesystem.h"
#include "fs/names.h"

#include <algorithm>
#include <cstring>

namespace fs {

namespace {

constexpr int entryBytes = 32;
// FAT12 holds at most 4084 clusters: a FAT with more is FAT16.
constexpr std::int64_t maxClusters = 4084;
constexpr std::uint32_t fatBad = 0xFF7;
constexpr std::uint32_t fatEnd = 0xFF8; // and above: the chain's last cluster

const char* const startOutOfRange = "its start cluster is out of range";
const char* const leavesDisk = "its chain leaves the disk";
const char* const loops = "its cluster chain loops";
const char* const crosses = "its chain crosses another file's";
const char* const endsEarly = "its chain ends before its size";
const char* const freeCluster = "its chain runs into a free cluster";
const char* const badCluster = "its chain runs into a bad cluster";
const char* const tooLarge = "its size is larger than the disk";
const char* const missingSector = "a sector of its chain is missing";
const char* const containsItself = "the folder contains itself or its parent";
const char* const nestsTooDeep = "its folders nest too deep";

// Folders this deep are listed but not walked: MS-DOS keeps a path in 64
// bytes, so no folder it made lies deeper, and a path's length, and with it
// a listing's size, stays linear in the disk rather than growing with the
// square of a chain of nested folders.
constexpr std::size_t maxDepth = 32;

// Where the parts of the file system lie, in logical sectors.
struct Layout {
    int sectorSize = 0;
    int sectorsPerCluster = 0;
    int reserved = 0;
    int fatCount = 0;
    int rootEntries = 0;
    std::int64_t sectorsPerFat = 0;
    std::int64_t totalSectors = 0;
    int media = 0;
    int sectorsPerTrack = 0;
    int heads = 0;
    int firstRecord = 0;
    std::int64_t rootStart = 0;
    std::int64_t dataStart = 0;
    std::int64_t clusterCount = 0;
};

// The layouts formatted without a BPB that this code knows, by geometry
// and media byte: the FAT's first byte tells those of one geometry apart.
struct KnownLayout {
    int sizeCode, sectorsPerTrack, heads, media;
    int sectorsPerCluster, rootEntries, sectorsPerFat, cylinders;
};

constexpr KnownLayout knownLayouts[] = {
    {3, 8, 2, 0xFE, 1, 192, 2, 77},  // PC-98 and FM TOWNS 2HD, 1,232 KB
    {2, 8, 2, 0xFB, 2, 112, 2, 80},  // 2DD 640 KB
    {2, 9, 2, 0xF9, 2, 112, 3, 80},  // 2DD 720 KB
    {2, 15, 2, 0xF9, 1, 224, 7, 80}, // 2HD 1.2 MB
    {2, 18, 2, 0xF0, 1, 224, 9, 80}, // 2HD 1.44 MB
    {2, 9, 1, 0xF8, 2, 112, 2, 80},  // MSX 1DD 360 KB
    {2, 8, 1, 0xFA, 2, 112, 1, 80},  // MSX 1DD 320 KB
    {2, 9, 2, 0xFD, 2, 112, 2, 40},  // 2D 360 KB
};

int le16(const unsigned char* bytes) {
    return bytes[0] | bytes[1] << 8;
}

std::uint32_t le32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(le16(bytes)) | static_cast<std::uint32_t>(le16(bytes + 2))
                                                         << 16;
}

bool powerOfTwo(int value) {
    return value > 0 && (value & (value - 1)) == 0;
}

// Reads logical sector `lsn` whole into dest (layout.sectorSize bytes);
// false when the disk does not hold it whole.
bool readLogical(Disk& disk, const Layout& layout, std::int64_t lsn, unsigned char* dest) {
    if (lsn < 0 || layout.sectorsPerTrack < 1 || layout.heads < 1) {
        return false;
    }
    const std::int64_t track = lsn / layout.sectorsPerTrack;
    const std::int64_t r = layout.firstRecord + lsn % layout.sectorsPerTrack;
    const std::int64_t c = track / layout.heads;
    const std::int64_t h = track % layout.heads;
    if (r > 255 || c > 255) {
        return false;
    }
    return disk.read(static_cast<int>(c), static_cast<int>(h), static_cast<int>(r), dest,
                     layout.sectorSize) == layout.sectorSize;
}

// Whether the disk holds logical sector `lsn` with at least a sector's bytes.
bool holdsLogical(const Disk& disk, const Layout& layout, std::int64_t lsn) {
    const std::int64_t track = lsn / layout.sectorsPerTrack;
    const std::int64_t r = layout.firstRecord + lsn % layout.sectorsPerTrack;
    const std::int64_t c = track / layout.heads;
    const std::int64_t h = track % layout.heads;
    if (r > 255 || c > 255) {
        return false;
    }
    const Sector* sector = disk.find(static_cast<int>(c), static_cast<int>(h), static_cast<int>(r));
    return sector != nullptr && sector->dataSize >= layout.sectorSize;
}

// Places the root directory and the clusters after the FATs; false when
// they do not fit the sectors the layout counts or the FAT cannot describe
// a cluster.
bool placeAreas(Layout& layout) {
    const std::int64_t rootSectors =
        (static_cast<std::int64_t>(layout.rootEntries) * entryBytes + layout.sectorSize - 1) /
        layout.sectorSize;
    layout.rootStart = layout.reserved + layout.fatCount * layout.sectorsPerFat;
    layout.dataStart = layout.rootStart + rootSectors;
    if (layout.dataStart >= layout.totalSectors) {
        return false;
    }
    layout.clusterCount = (layout.totalSectors - layout.dataStart) / layout.sectorsPerCluster;
    if (layout.clusterCount > maxClusters) {
        return false;
    }
    // A FAT too small for the clusters leaves the last ones out, as DOS
    // cannot use them either.
    const std::int64_t fatEntries = layout.sectorsPerFat * layout.sectorSize * 2 / 3;
    layout.clusterCount = std::min(layout.clusterCount, fatEntries - 2);
    return layout.clusterCount >= 1;
}

// Whether the FAT's first sector starts with the media byte (and, for a
// layout known only by its geometry, 0xFF 0xFF after it).
bool fatStartMatches(Disk& disk, const Layout& layout, bool strict) {
    unsigned char bytes[1024];
    if (!readLogical(disk, layout, layout.reserved, bytes)) {
        return false;
    }
    return bytes[0] == layout.media && (!strict || (bytes[1] == 0xFF && bytes[2] == 0xFF));
}

// The layout the boot sector's BPB gives, when it is a plausible one for
// this disk.
bool layoutFromBpb(Disk& disk, Layout& layout) {
    Layout found;
    found.sectorSize = 128 << disk.sizeCode;
    found.firstRecord = disk.firstRecord;
    found.sectorsPerTrack = disk.sectorsPerTrack;
    found.heads = disk.heads;
    unsigned char boot[1024];
    if (!readLogical(disk, found, 0, boot)) {
        return false;
    }
    if (le16(boot + 0x0B) != found.sectorSize) {
        return false;
    }
    found.sectorsPerCluster = boot[0x0D];
    found.reserved = le16(boot + 0x0E);
    found.fatCount = boot[0x10];
    found.rootEntries = le16(boot + 0x11);
    found.totalSectors = le16(boot + 0x13);
    if (found.totalSectors == 0 && found.sectorSize >= 0x24) {
        found.totalSectors = le32(boot + 0x20);
    }
    found.media = boot[0x15];
    found.sectorsPerFat = le16(boot + 0x16);
    if (!powerOfTwo(found.sectorsPerCluster) || found.reserved < 1 || found.fatCount < 1 ||
        found.fatCount > 2 || found.rootEntries < 1 || found.media < 0xF0 ||
        found.sectorsPerFat < 1) {
        return false;
    }
    // The BPB's track shape is what DOS maps sectors by; a nonsensical one
    // gives way to the shape the records show.
    const int sectorsPerTrack = le16(boot + 0x18);
    const int heads = le16(boot + 0x1A);
    if (sectorsPerTrack >= 1 && sectorsPerTrack <= 255) {
        found.sectorsPerTrack = sectorsPerTrack;
    }
    if (heads == 1 || heads == 2) {
        found.heads = heads;
    }
    if (!placeAreas(found) || !fatStartMatches(disk, found, false)) {
        return false;
    }
    layout = found;
    return true;
}

// A layout known by the disk's geometry whose FAT starts as it should.
bool layoutFromGeometry(Disk& disk, Layout& layout) {
    for (const KnownLayout& known : knownLayouts) {
        if (known.sizeCode != disk.sizeCode || known.sectorsPerTrack != disk.sectorsPerTrack ||
            known.heads != disk.heads) {
            continue;
        }
        Layout found;
        found.sectorSize = 128 << known.sizeCode;
        found.sectorsPerCluster = known.sectorsPerCluster;
        found.reserved = 1;
        found.fatCount = 2;
        found.rootEntries = known.rootEntries;
        found.sectorsPerFat = known.sectorsPerFat;
        found.totalSectors =
            static_cast<std::int64_t>(known.cylinders) * known.heads * known.sectorsPerTrack;
        found.media = known.media;
        found.sectorsPerTrack = known.sectorsPerTrack;
        found.heads = known.heads;
        found.firstRecord = disk.firstRecord;
        if (placeAreas(found) && fatStartMatches(disk, found, true)) {
            layout = found;
            return true;
        }
    }
    return false;
}

// The layout a volume keeps for readFat12; false when the volume does not
// hold a sane one.
bool layoutOf(const Volume& volume, Layout& layout) {
    layout.sectorSize = volume.sectorSize;
    layout.sectorsPerCluster = volume.sectorsPerCluster;
    layout.clusterCount = volume.clusterCount;
    layout.dataStart = volume.layout[0];
    layout.rootStart = volume.layout[1];
    layout.rootEntries = volume.layout[2];
    layout.sectorsPerTrack = volume.layout[3];
    layout.heads = volume.layout[4];
    layout.firstRecord = volume.layout[5];
    return volume.kind == Kind::fat12 && layout.sectorSize >= 128 && layout.sectorSize <= 1024 &&
           layout.sectorsPerCluster >= 1 && layout.sectorsPerCluster <= 128 &&
           layout.clusterCount >= 1 && layout.clusterCount <= maxClusters &&
           volume.fat.size() == static_cast<std::size_t>(layout.clusterCount) + 2 &&
           layout.dataStart >= 0 && layout.sectorsPerTrack >= 1 && layout.heads >= 1 &&
           layout.heads <= 2 && layout.firstRecord >= 0;
}

// The FAT's entries for clusters 0 to clusterCount + 1, from its first copy,
// or the second where a sector of the first is missing; a sector missing
// from both reads as free clusters.
std::vector<std::uint32_t> readFat(Disk& disk, const Layout& layout) {
    const std::int64_t entries = layout.clusterCount + 2;
    const std::int64_t bytesNeeded = (entries * 3 + 1) / 2;
    const std::int64_t sectors = (bytesNeeded + layout.sectorSize - 1) / layout.sectorSize;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(sectors * layout.sectorSize), 0);
    for (std::int64_t i = 0; i < sectors; ++i) {
        unsigned char* dest = bytes.data() + i * layout.sectorSize;
        for (int copy = 0; copy < layout.fatCount; ++copy) {
            if (readLogical(disk, layout, layout.reserved + copy * layout.sectorsPerFat + i,
                            dest)) {
                break;
            }
            std::memset(dest, 0, static_cast<std::size_t>(layout.sectorSize));
        }
    }
    std::vector<std::uint32_t> fat(static_cast<std::size_t>(entries));
    for (std::int64_t n = 0; n < entries; ++n) {
        const std::size_t at = static_cast<std::size_t>(n + n / 2);
        const std::uint32_t pair = bytes[at] | static_cast<std::uint32_t>(bytes[at + 1]) << 8;
        fat[static_cast<std::size_t>(n)] = (n & 1) != 0 ? pair >> 4 : pair & 0xFFF;
    }
    return fat;
}

std::string attributeWords(int attributes) {
    static const char* const words[] = {"read-only", "hidden",    "system",
                                        "volume",    "directory", "archive"};
    std::string text;
    for (int bit = 0; bit < 6; ++bit) {
        if ((attributes & (1 << bit)) != 0) {
            if (!text.empty()) {
                text += ", ";
            }
            text += words[bit];
        }
    }
    return text;
}

// A chain as the listing claimed it.
struct Chain {
    std::int64_t length = 0;     // clusters claimed, in order
    const char* fault = nullptr; // why it stopped before an end mark
};

// Claims for entry `index` the clusters of the chain from `start` that no
// entry claimed before, in chain order, until its end mark or a fault;
// their numbers go to `clusters`. Each step claims a cluster, so the walk
// ends within the cluster count.
Chain claimChain(const Volume& volume, std::vector<int>& owner, std::uint32_t start, int index,
                 std::vector<std::uint32_t>& clusters) {
    Chain chain;
    clusters.clear();
    const std::uint32_t last = static_cast<std::uint32_t>(volume.clusterCount) + 1;
    std::uint32_t at = start;
    for (;;) {
        if (at < 2 || at > last) {
            chain.fault = chain.length == 0 ? startOutOfRange : leavesDisk;
            break;
        }
        if (owner[at] == index) {
            chain.fault = loops;
            break;
        }
        if (owner[at] >= 0) {
            chain.fault = crosses;
            break;
        }
        owner[at] = index;
        clusters.push_back(at);
        ++chain.length;
        const std::uint32_t next = volume.fat[at];
        if (next >= fatEnd) {
            break;
        }
        if (next == 0) {
            chain.fault = freeCluster;
            break;
        }
        if (next == fatBad) {
            chain.fault = badCluster;
            break;
        }
        at = next;
    }
    return chain;
}

// A directory being listed: its sectors, where the listing stands in them,
// and the sector it stands in.
struct Frame {
    std::string path;                  // its path, empty for the root
    int index = -1;                    // its entry, -1 for the root
    std::vector<std::int64_t> sectors; // logical sectors, in order
    std::size_t sector = 0;            // the next sector to read
    int slot = 0;                      // the next entry of the current sector
    std::int64_t entriesLeft = -1;     // the root's entry count; -1 for a folder
    std::vector<unsigned char> bytes;  // the current sector
    bool loaded = false;
};

void damage(Entry& entry, const char* problem, std::int64_t intact) {
    if (!entry.damaged) {
        entry.damaged = true;
        entry.problem = problem;
        entry.intact = intact;
    }
}

// Checks a file's chain and claims its clusters.
void checkFile(Disk& disk, const Layout& layout, Volume& volume, std::vector<int>& owner, int index,
               std::vector<std::uint32_t>& clusters) {
    Entry& entry = volume.entries[static_cast<std::size_t>(index)];
    const std::int64_t clusterSize =
        static_cast<std::int64_t>(layout.sectorsPerCluster) * layout.sectorSize;
    const std::int64_t needed = (entry.size + clusterSize - 1) / clusterSize;
    if (entry.size == 0) {
        // Nothing to read: whatever its start says, the file is whole, and
        // it claims no cluster that a file with bytes might need.
        return;
    }
    const Chain chain = claimChain(volume, owner, entry.first, index, clusters);
    const char* problem = needed > layout.clusterCount ? tooLarge : nullptr;
    std::int64_t intact = entry.size;
    const std::int64_t sound = std::min(chain.length, needed);
    for (std::int64_t i = 0; i < sound; ++i) {
        const std::int64_t first =
            layout.dataStart + (clusters[static_cast<std::size_t>(i)] - 2) *
                                   static_cast<std::int64_t>(layout.sectorsPerCluster);
        for (int s = 0; s < layout.sectorsPerCluster; ++s) {
            if (!holdsLogical(disk, layout, first + s)) {
                intact = std::min(intact, (i * layout.sectorsPerCluster + s) * layout.sectorSize);
                damage(entry, problem != nullptr ? problem : missingSector, intact);
                return;
            }
        }
    }
    if (chain.length < needed) {
        intact = std::min(intact, chain.length * clusterSize);
        if (problem == nullptr) {
            problem = chain.fault != nullptr ? chain.fault : endsEarly;
        }
    }
    if (problem != nullptr) {
        damage(entry, problem, intact);
    }
}

// A directory entry in use or deleted, as listed in the folder `folder`.
Entry decodeEntry(const unsigned char* raw, const std::string& folder) {
    Entry entry;
    entry.nameBytes.assign(reinterpret_cast<const char*>(raw), 11);
    unsigned char name[11];
    std::memcpy(name, raw, sizeof name);
    entry.deleted = raw[0] == 0xE5;
    if (entry.deleted) {
        name[0] = '?'; // the first byte of a deleted name is lost
    } else if (name[0] == 0x05) {
        name[0] = 0xE5; // stands for a name starting with byte 0xE5
    }
    const std::string component = entryName(name, 8, name + 8, 3, Charset::shiftJis);
    entry.path = folder.empty() ? component : folder + "/" + component;
    entry.attributes = raw[11];
    entry.attributeText = attributeWords(raw[11]);
    entry.size = le32(raw + 28);
    entry.first = static_cast<std::uint32_t>(le16(raw + 26));
    entry.directory = (raw[11] & 0x10) != 0;
    return entry;
}

} // namespace

bool mountFat12(Disk& disk, Volume& volume) {
    if (disk.sizeCode < 0 || disk.sizeCode > 3 || disk.firstRecord < 0 ||
        disk.sectorsPerTrack < 1 || disk.heads < 1) {
        return false;
    }
    Layout layout;
    if (!layoutFromBpb(disk, layout) && !layoutFromGeometry(disk, layout)) {
        return false;
    }
    Volume found;
    found.kind = Kind::fat12;
    found.sectorSize = layout.sectorSize;
    found.sectorsPerCluster = layout.sectorsPerCluster;
    found.clusterCount = static_cast<int>(layout.clusterCount);
    found.fat = readFat(disk, layout);
    found.layout[0] = static_cast<int>(layout.dataStart);
    found.layout[1] = static_cast<int>(layout.rootStart);
    found.layout[2] = layout.rootEntries;
    // Room for the root's entries at once (most disks hold no folder), up
    // to what an ordinary root holds whatever a hostile boot sector says.
    found.entries.reserve(static_cast<std::size_t>(std::min(layout.rootEntries, 512)));
    found.layout[3] = layout.sectorsPerTrack;
    found.layout[4] = layout.heads;
    found.layout[5] = layout.firstRecord;
    found.layout[6] = layout.media;
    std::int64_t freeClusters = 0;
    for (std::size_t n = 2; n < found.fat.size(); ++n) {
        freeClusters += found.fat[n] == 0 ? 1 : 0;
    }
    found.freeBytes = freeClusters * layout.sectorsPerCluster * layout.sectorSize;

    // The entry that claimed each cluster, -1 where none did.
    std::vector<int> owner(found.fat.size(), -1);
    std::vector<std::uint32_t> clusters;
    std::vector<Frame> stack(1);
    Frame& root = stack.back();
    const std::int64_t rootSectors =
        (static_cast<std::int64_t>(layout.rootEntries) * entryBytes + layout.sectorSize - 1) /
        layout.sectorSize;
    for (std::int64_t s = 0; s < rootSectors; ++s) {
        root.sectors.push_back(layout.rootStart + s);
    }
    root.entriesLeft = layout.rootEntries;
    const int slots = layout.sectorSize / entryBytes;
    bool labelSeen = false;
    // Which entries are folders being listed: a folder that leads to one
    // of them is not entered again.
    std::vector<char> listing;
    auto leave = [&stack, &listing]() {
        if (stack.back().index >= 0) {
            listing[static_cast<std::size_t>(stack.back().index)] = 0;
        }
        stack.pop_back();
    };

    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.entriesLeft == 0 || frame.sector >= frame.sectors.size()) {
            leave();
            continue;
        }
        if (!frame.loaded) {
            frame.bytes.resize(static_cast<std::size_t>(layout.sectorSize));
            if (!readLogical(disk, layout, frame.sectors[frame.sector], frame.bytes.data())) {
                if (frame.index >= 0) {
                    damage(found.entries[static_cast<std::size_t>(frame.index)],
                           "a sector of the folder is missing", 0);
                }
                leave();
                continue;
            }
            frame.loaded = true;
            frame.slot = 0;
        }
        const unsigned char* raw = frame.bytes.data() + frame.slot * entryBytes;
        if (++frame.slot == slots) {
            frame.loaded = false;
            ++frame.sector;
        }
        if (frame.entriesLeft > 0) {
            --frame.entriesLeft;
        }
        if (raw[0] == 0x00) {
            // The end of the directory: DOS reads no further.
            leave();
            continue;
        }
        const int attributes = raw[11];
        const bool deleted = raw[0] == 0xE5;
        if (attributes == 0x0F) {
            continue; // a piece of a long name, not a file
        }
        if ((attributes & 0x08) != 0) {
            if (!deleted && frame.index < 0 && !labelSeen) {
                found.label = componentName(raw, 11, Charset::shiftJis);
                labelSeen = true;
            }
            continue;
        }
        if (raw[0] == '.' && (std::memcmp(raw + 1, "          ", 10) == 0 ||
                              (raw[1] == '.' && std::memcmp(raw + 2, "         ", 9) == 0))) {
            continue;
        }
        const int index = static_cast<int>(found.entries.size());
        found.entries.push_back(decodeEntry(raw, frame.path));
        // Nothing below adds an entry before the next one is read.
        const Entry& entry = found.entries.back();
        listing.push_back(0);
        if (entry.deleted) {
            continue;
        }
        if (!entry.directory) {
            checkFile(disk, layout, found, owner, index, clusters);
            continue;
        }
        // A folder: entered unless it leads back to a folder being listed.
        Entry& folder = found.entries.back();
        bool above = entry.first == 0;
        if (entry.first >= 2 && entry.first < found.fat.size()) {
            const int holder = owner[entry.first];
            above = holder >= 0 && listing[static_cast<std::size_t>(holder)] != 0;
        }
        if (above) {
            damage(folder, containsItself, 0);
            continue;
        }
        if (stack.size() >= maxDepth) {
            damage(folder, nestsTooDeep, 0);
            continue;
        }
        const Chain chain = claimChain(found, owner, entry.first, index, clusters);
        if (chain.fault != nullptr) {
            damage(folder, chain.fault, 0);
        }
        Frame inner;
        inner.path = entry.path;
        inner.index = index;
        for (std::uint32_t cluster : clusters) {
            const std::int64_t first = layout.dataStart + (static_cast<std::int64_t>(cluster) - 2) *
                                                              layout.sectorsPerCluster;
            for (int s = 0; s < layout.sectorsPerCluster; ++s) {
                inner.sectors.push_back(first + s);
            }
        }
        listing[static_cast<std::size_t>(index)] = 1;
        stack.push_back(std::move(inner));
    }
    volume = std::move(found);
    return true;
}

const char* readFat12(Disk& disk, const Volume& volume, const Entry& entry,
                      std::vector<unsigned char>& out) {
    if (entry.deleted) {
        return "the file is deleted";
    }
    if (entry.directory) {
        return entry.damaged ? entry.problem.c_str() : nullptr;
    }
    Layout layout;
    if (!layoutOf(volume, layout)) {
        return "not a FAT12 volume";
    }
    // A damaged file gives the bytes before its fault, which the listing
    // found: never another file's clusters.
    std::int64_t wanted = entry.size;
    if (entry.damaged && entry.intact >= 0 && entry.intact < wanted) {
        wanted = entry.intact;
    }
    std::vector<bool> visited(volume.fat.size(), false);
    unsigned char bytes[1024];
    std::uint32_t at = entry.first;
    const std::uint32_t last = static_cast<std::uint32_t>(layout.clusterCount) + 1;
    std::int64_t left = wanted;
    bool firstCluster = true;
    while (left > 0) {
        if (at < 2 || at > last) {
            return firstCluster ? startOutOfRange : leavesDisk;
        }
        if (visited[at]) {
            return loops;
        }
        visited[at] = true;
        firstCluster = false;
        const std::int64_t sector =
            layout.dataStart + (static_cast<std::int64_t>(at) - 2) * layout.sectorsPerCluster;
        for (int s = 0; s < layout.sectorsPerCluster && left > 0; ++s) {
            if (!readLogical(disk, layout, sector + s, bytes)) {
                return missingSector;
            }
            const std::int64_t take = std::min<std::int64_t>(left, layout.sectorSize);
            out.insert(out.end(), bytes, bytes + take);
            left -= take;
        }
        if (left == 0) {
            break;
        }
        const std::uint32_t next = volume.fat[at];
        if (next >= fatEnd) {
            return endsEarly;
        }
        if (next == 0) {
            return freeCluster;
        }
        if (next == fatBad) {
            return badCluster;
        }
        at = next;
    }
    if (wanted < entry.size) {
        return entry.problem.empty() ? endsEarly : entry.problem.c_str();
    }
    return nullptr;
}

} // namespace fs
