// Hu-BASIC, the disk BASIC of the Sharp X1 (and the disks of S-OS):
//
// - 256-byte sectors numbered as logical records from 0 (C 0, H 0, R 1)
//   on: 16 a track side on 2D (40 cylinders x 2), 26 on 2HD (77 x 2).
// - A cluster is 16 records; cluster k is records 16k to 16k + 15. 2D has
//   80 clusters, the first 2 reserved; 2HD has 250, the first 3 reserved.
// - The FAT: 2D record 14 (C 0, H 0, R 15), one byte a cluster. 2HD
//   records 28 and 29 (C 0, H 1, R 3 and 4), 128 clusters a sector: the
//   low 7 bits of a value at offset k, the high bits at offset 0x80 + k.
//   0x00 is free, 0x80 to 0x8F ends a chain (the low nibble + 1 counts
//   the records the last cluster uses), anything else is the next
//   cluster. A formatted disk starts its FAT with 0x01, 0x8F (and 0x8F on
//   2HD) and marks the clusters past the disk 0x8F. Files are read by
//   their recorded size through the whole of their last cluster, whatever
//   its end mark counts: X1SAVE.EXE, for one, wrote counts one short.
// - The directory: 16 records from record 16 (2D, C 0, H 1, R 1) or
//   record 32 (2HD, C 0, H 1, R 7), 32-byte entries: mode byte, name 13,
//   extension 3, password, size 16 bits, load and exec addresses, date,
//   and the start cluster split as the FAT splits it (offset 0x1E the low
//   7 bits, 0x1F the next 7). A mode of 0xFF ends the directory, 0x00
//   marks a deleted entry (its clusters are freed); a slot of zero bytes
//   is unused. Mode bits: 0 binary,
//   1 BASIC, 2 and 3 ascii, 4 hidden, 5 verify, 6 read-only, 7 folder; a
//   folder's entries fill its own cluster the same way.
// - Record 0 may hold the IPL entry: mode 0x01, a 13-byte label, "Sys".
//
// The layout is known by the records the image holds (256-byte sectors, 16
// or 26 a track) and the FAT's reserved entries, never by the media byte.

#include "fs/filesystem.h"
#include "fs/names.h"

#include <cstring>

namespace fs {

namespace {

constexpr int recordBytes = 256;
constexpr int clusterRecords = 16;
constexpr int clusterBytes = recordBytes * clusterRecords;
constexpr int entryBytes = 32;
constexpr int directoryRecords = 16;
// Folders deeper than this are listed but not walked: a path's length,
// and so a listing's size, stays linear in the disk.
constexpr int maxDepth = 16;

// Volume::fat holds one value per cluster: the low 16 bits are the value
// decoded (free, next cluster, end with the records used, or a value no
// cluster can have), the high 16 bits the start cluster + 1 of the chain
// that holds the cluster (0: none). readHuBasic cuts a chain where the
// mount found it crossing another, by that owner.
constexpr std::uint32_t valueMask = 0xFFFF;
constexpr std::uint32_t freeValue = 0;
constexpr std::uint32_t endFlag = 0x1000; // | records used, 1 to 16
constexpr std::uint32_t badValue = 0xFFFF;

// Volume::layout: records a track, first data cluster, first directory
// record.
enum { layoutTrackRecords, layoutFirstData, layoutDirectory };

const char* const startOutOfRange = "its start cluster is out of range";
const char* const startTaken = "its start cluster is another file's";
const char* const chainLoops = "its cluster chain loops";
const char* const chainCrosses = "its chain crosses another file's";
const char* const chainFree = "its chain runs into a free cluster";
const char* const chainLeaves = "its chain leaves the disk";
const char* const chainShort = "its chain ends before its size";
const char* const sectorMissing = "a sector of its chain is missing";
const char* const nestsTooDeep = "its folders nest too deep";
const char* const problems[] = {startOutOfRange, startTaken,  chainLoops, chainCrosses,
                                chainFree,       chainLeaves, chainShort, sectorMissing};

struct Geometry {
    int trackRecords;
    int clusters;
    int firstData;
    int fatRecord;
    int fatRecords;
    int directoryRecord;
};

constexpr Geometry twoD{16, 80, 2, 14, 1, 16};
constexpr Geometry twoHD{26, 250, 3, 28, 2, 32};

// The ID of logical record `record`.
void recordId(int trackRecords, int record, int& c, int& h, int& r) {
    const int track = record / trackRecords;
    c = track / 2;
    h = track % 2;
    r = record % trackRecords + 1;
}

// Reads a whole 256-byte record; false when the image lacks it or holds
// less.
bool readRecord(Disk& disk, int trackRecords, int record, unsigned char* dest) {
    int c, h, r;
    recordId(trackRecords, record, c, h, r);
    return disk.read(c, h, r, dest, recordBytes) == recordBytes;
}

bool hasRecord(const Disk& disk, int trackRecords, int record) {
    int c, h, r;
    recordId(trackRecords, record, c, h, r);
    const Sector* sector = disk.find(c, h, r);
    return sector != nullptr && sector->dataSize >= recordBytes;
}

// The cluster a (low, middle) pair of 7-bit fields names; badValue when
// the low field is not a cluster's.
std::uint32_t splitCluster(unsigned low, unsigned high) {
    if (low >= 0x80 || high >= 0x80) {
        return badValue;
    }
    return (high << 7) | low;
}

// Decodes one FAT entry from its low and high bytes.
std::uint32_t decodeFat(unsigned low, unsigned high) {
    if (low >= 0x80 && low <= 0x8F) {
        return endFlag | ((low & 0x0F) + 1);
    }
    if (low == 0 && high == 0) {
        return freeValue;
    }
    return splitCluster(low, high);
}

std::string typeWords(int mode) {
    std::string words;
    auto add = [&words](const char* word) {
        if (!words.empty()) {
            words += ", ";
        }
        words += word;
    };
    if (mode & 0x80) {
        add("directory");
    }
    if (mode & 0x01) {
        add("binary");
    }
    if (mode & 0x02) {
        add("BASIC");
    }
    if (mode & 0x0C) {
        add("ascii");
    }
    if (mode & 0x10) {
        add("hidden");
    }
    if (mode & 0x20) {
        add("verify");
    }
    if (mode & 0x40) {
        add("read-only");
    }
    return words;
}

unsigned le16(const unsigned char* p) {
    return static_cast<unsigned>(p[0]) | (static_cast<unsigned>(p[1]) << 8);
}

// The listing's state while the directories are walked.
struct Walk {
    Disk& disk;
    Volume& volume;
    Geometry geometry;
};

std::uint32_t valueOf(const Volume& volume, std::uint32_t cluster) {
    return volume.fat[cluster] & valueMask;
}

std::uint32_t ownerOf(const Volume& volume, std::uint32_t cluster) {
    return volume.fat[cluster] >> 16;
}

bool isEnd(std::uint32_t value) {
    return value > endFlag && value <= (endFlag | clusterRecords);
}

bool isNext(const Volume& volume, std::uint32_t value) {
    return value >= static_cast<std::uint32_t>(volume.layout[layoutFirstData]) &&
           value < static_cast<std::uint32_t>(volume.clusterCount);
}

// Follows the chain of `entry` from its start cluster, claiming each
// cluster for it, and checks that the records its size needs are on the
// disk. Sets the entry's problem (the first fault along the chain) and
// appends the clusters claimed to `clusters`. Each cluster is claimed
// once on the whole disk, so every chain together is linear in the disk.
void claimChain(Walk& walk, Entry& entry, std::vector<std::uint32_t>& clusters) {
    Volume& volume = walk.volume;
    const char* problem = nullptr;
    const std::uint32_t start = entry.first;
    if (!isNext(volume, start)) {
        problem = startOutOfRange;
    } else if (ownerOf(volume, start) != 0) {
        problem = startTaken;
    }
    const std::uint32_t key = start + 1;
    std::int64_t remaining = entry.directory ? 0 : entry.size;
    std::uint32_t cluster = start;
    // Each turn claims a cluster no chain held before, or ends.
    while (problem != startOutOfRange && problem != startTaken) {
        const std::uint32_t owner = ownerOf(volume, cluster);
        const std::uint32_t value = valueOf(volume, cluster);
        const char* fault = nullptr;
        if (owner == key) {
            fault = chainLoops;
        } else if (owner != 0) {
            fault = chainCrosses;
        } else if (value == freeValue) {
            fault = chainFree;
        } else {
            volume.fat[cluster] |= key << 16;
            clusters.push_back(cluster);
            for (int i = 0; i < clusterRecords && remaining > 0; ++i) {
                const int record = static_cast<int>(cluster) * clusterRecords + i;
                if (problem == nullptr &&
                    !hasRecord(walk.disk, walk.geometry.trackRecords, record)) {
                    problem = sectorMissing;
                }
                remaining -= recordBytes;
            }
            if (isEnd(value)) {
                fault = remaining > 0 ? chainShort : nullptr;
            } else if (!isNext(volume, value)) {
                fault = chainLeaves;
            } else {
                cluster = value;
                continue;
            }
        }
        if (problem == nullptr) {
            problem = fault;
        }
        break;
    }
    if (problem != nullptr) {
        entry.damaged = true;
        entry.problem = problem;
    }
}

void listDirectory(Walk& walk, const std::vector<int>& records, const std::string& prefix,
                   int depth);

// Lists one 32-byte entry of a folder `depth` deep (the root 0); false at
// the end of the directory.
bool listEntry(Walk& walk, const unsigned char* bytes, const std::string& prefix, int depth) {
    const int mode = bytes[0];
    if (mode == 0xFF) {
        return false;
    }
    // A slot never written (all zero bytes) is no entry.
    bool blank = true;
    for (int i = 0; i < entryBytes; ++i) {
        blank = blank && bytes[i] == 0;
    }
    if (blank) {
        return true;
    }
    Entry entry;
    entry.nameBytes.assign(reinterpret_cast<const char*>(bytes + 1), 16);
    entry.path = prefix + entryName(bytes + 1, 13, bytes + 14, 3, Charset::jisX0201);
    entry.type = mode;
    entry.typeText = typeWords(mode);
    entry.size = le16(bytes + 0x12);
    entry.load = static_cast<std::int32_t>(le16(bytes + 0x14));
    entry.exec = static_cast<std::int32_t>(le16(bytes + 0x16));
    entry.first = splitCluster(bytes[0x1E], bytes[0x1F]);
    entry.deleted = mode == 0x00;
    entry.directory = !entry.deleted && (mode & 0x80) != 0;
    if (entry.directory) {
        entry.size = 0;
    }
    std::vector<std::uint32_t> clusters;
    if (!entry.deleted) {
        claimChain(walk, entry, clusters);
    }
    if (entry.directory && depth + 1 >= maxDepth && !clusters.empty()) {
        if (!entry.damaged) {
            entry.damaged = true;
            entry.problem = nestsTooDeep;
        }
        clusters.clear();
    }
    const std::string folder = entry.path + "/";
    const bool directory = entry.directory;
    walk.volume.entries.push_back(std::move(entry));
    if (directory) {
        std::vector<int> records;
        for (std::uint32_t cluster : clusters) {
            for (int i = 0; i < clusterRecords; ++i) {
                records.push_back(static_cast<int>(cluster) * clusterRecords + i);
            }
        }
        listDirectory(walk, records, folder, depth + 1);
    }
    return true;
}

// Lists the entries of the directory in `records`, in order, up to its
// end mark or the first record the image lacks. A folder's entries follow
// its own; each folder's clusters are claimed once, so no folder is
// walked twice.
void listDirectory(Walk& walk, const std::vector<int>& records, const std::string& prefix,
                   int depth) {
    unsigned char sector[recordBytes];
    for (int record : records) {
        if (!readRecord(walk.disk, walk.geometry.trackRecords, record, sector)) {
            return;
        }
        for (int at = 0; at < recordBytes; at += entryBytes) {
            if (!listEntry(walk, sector + at, prefix, depth)) {
                return;
            }
        }
    }
}

// Reads the FAT and says whether it starts as Hu-BASIC formats it.
bool readFat(Disk& disk, const Geometry& geometry, std::vector<std::uint32_t>& fat) {
    unsigned char sectors[2][recordBytes];
    for (int i = 0; i < geometry.fatRecords; ++i) {
        if (!readRecord(disk, geometry.trackRecords, geometry.fatRecord + i, sectors[i])) {
            return false;
        }
    }
    const unsigned char* first = sectors[0];
    if (first[0] != 0x01 || first[1] != 0x8F) {
        return false;
    }
    fat.assign(static_cast<std::size_t>(geometry.clusters), 0);
    if (geometry.fatRecords == 1) {
        // 2D: one byte a cluster; the entries past the disk up to 0x7F are
        // left 0 or marked 0x8F by the formatters.
        for (int k = geometry.clusters; k < 0x80; ++k) {
            if (first[k] != 0x00 && first[k] != 0x8F) {
                return false;
            }
        }
        for (int k = 0; k < geometry.clusters; ++k) {
            fat[static_cast<std::size_t>(k)] = decodeFat(first[k], 0);
        }
        return true;
    }
    // 2HD: the reserved clusters are all taken, the high halves of their
    // entries are 0, and the entries past the disk are 0 or 0x8F.
    if (first[2] != 0x8F || first[0x80] != 0 || first[0x81] != 0 || first[0x82] != 0) {
        return false;
    }
    for (int k = geometry.clusters; k < 0x100; ++k) {
        const unsigned char low = sectors[1][k - 0x80];
        if (low != 0x00 && low != 0x8F) {
            return false;
        }
    }
    for (int k = 0; k < geometry.clusters; ++k) {
        const unsigned char* sector = sectors[k / 0x80];
        fat[static_cast<std::size_t>(k)] = decodeFat(sector[k % 0x80], sector[0x80 + k % 0x80]);
    }
    return true;
}

} // namespace

bool mountHuBasic(Disk& disk, Volume& volume) {
    if (disk.sizeCode != 1 || disk.firstRecord != 1 || disk.heads != 2) {
        return false;
    }
    Geometry geometry;
    if (disk.sectorsPerTrack == twoD.trackRecords && disk.cylinders <= 42) {
        geometry = twoD;
    } else if (disk.sectorsPerTrack == twoHD.trackRecords) {
        geometry = twoHD;
    } else {
        return false;
    }
    std::vector<std::uint32_t> fat;
    if (!readFat(disk, geometry, fat)) {
        return false;
    }
    // The root directory's first record must be there.
    unsigned char sector[recordBytes];
    if (!readRecord(disk, geometry.trackRecords, geometry.directoryRecord, sector)) {
        return false;
    }

    Volume found;
    found.kind = Kind::huBasic;
    found.sectorSize = recordBytes;
    found.sectorsPerCluster = clusterRecords;
    found.clusterCount = geometry.clusters;
    found.fat = std::move(fat);
    found.layout[layoutTrackRecords] = geometry.trackRecords;
    found.layout[layoutFirstData] = geometry.firstData;
    found.layout[layoutDirectory] = geometry.directoryRecord;
    for (int k = geometry.firstData; k < geometry.clusters; ++k) {
        if (found.fat[static_cast<std::size_t>(k)] == freeValue) {
            found.freeBytes += clusterBytes;
        }
    }
    // The IPL entry's label, when record 0 holds one.
    if (readRecord(disk, geometry.trackRecords, 0, sector) && sector[0] == 0x01 &&
        std::memcmp(sector + 0x0E, "Sys", 3) == 0) {
        int length = 13;
        while (length > 0 && (sector[length] == 0x20 || sector[length] == 0x00)) {
            --length;
        }
        found.label = componentName(sector + 1, length, Charset::jisX0201);
    }

    Walk walk{disk, found, geometry};
    std::vector<int> records;
    for (int i = 0; i < directoryRecords; ++i) {
        records.push_back(geometry.directoryRecord + i);
    }
    listDirectory(walk, records, "", 0);
    volume = std::move(found);
    return true;
}

const char* readHuBasic(Disk& disk, const Volume& volume, const Entry& entry,
                        std::vector<unsigned char>& out) {
    if (entry.deleted) {
        return "it is deleted";
    }
    if (entry.directory) {
        return nullptr;
    }
    // The problem the listing found, as one of the texts above, for when
    // the bytes the size needs come whole but the chain is faulty past
    // them.
    const char* listed = nullptr;
    for (const char* problem : problems) {
        if (entry.damaged && entry.problem == problem) {
            listed = problem;
        }
    }
    if (entry.damaged && listed == nullptr) {
        listed = "it is damaged";
    }
    if (volume.clusterCount <= 0 ||
        volume.fat.size() != static_cast<std::size_t>(volume.clusterCount)) {
        return "no file system";
    }
    // A start the listing refused: another file's start (which gives the
    // same owner) or none.
    if (listed == startTaken || listed == startOutOfRange) {
        return listed;
    }
    const std::uint32_t start = entry.first;
    if (!isNext(volume, start)) {
        return startOutOfRange;
    }
    const std::uint32_t key = start + 1;
    if (ownerOf(volume, start) != key) {
        // Unclaimed by any chain: the listing found it free.
        return ownerOf(volume, start) == 0 ? chainFree : startTaken;
    }
    const int trackRecords = volume.layout[layoutTrackRecords];
    if (trackRecords <= 0) {
        return "no file system";
    }
    std::vector<bool> seen(static_cast<std::size_t>(volume.clusterCount), false);
    std::int64_t remaining = entry.size;
    std::uint32_t cluster = start;
    unsigned char sector[recordBytes];
    while (remaining > 0) {
        if (seen[cluster]) {
            return chainLoops;
        }
        seen[cluster] = true;
        const std::uint32_t value = valueOf(volume, cluster);
        if (ownerOf(volume, cluster) != key) {
            // The listing claims every cluster of a chain up to its first
            // fault: a free one, or one another chain holds.
            return value == freeValue ? chainFree : chainCrosses;
        }
        for (int i = 0; i < clusterRecords && remaining > 0; ++i) {
            const int record = static_cast<int>(cluster) * clusterRecords + i;
            if (!readRecord(disk, trackRecords, record, sector)) {
                return sectorMissing;
            }
            const std::int64_t take = remaining < recordBytes ? remaining : recordBytes;
            out.insert(out.end(), sector, sector + take);
            remaining -= take;
        }
        if (remaining == 0) {
            break;
        }
        if (isEnd(value)) {
            return chainShort;
        }
        if (!isNext(volume, value)) {
            return chainLeaves;
        }
        cluster = value;
    }
    return listed;
}

} // namespace fs
