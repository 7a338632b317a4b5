// The disk BASIC of NEC's PC-8801 and PC-9801 (N88-BASIC) and its
// relatives on the PC-6001: 256-byte sectors, the directory and the FAT on
// the middle track, an 8-bit FAT (see fat8.h).
//
// The middle track holds the directory in its first sectors (16-byte
// entries: name 6 bytes, extension 3, attribute, first cluster), then an
// ID sector, then three copies of the FAT in its last three sectors. The
// clusters of that track are marked reserved (0xFE) in the FAT: with the
// place and size of the track, that is what tells the file system apart.

#include "fs/fat8.h"
#include "fs/filesystem.h"
#include "fs/names.h"

#include <algorithm>
#include <string>
#include <utility>

namespace fs {

namespace {

// One geometry of the family. Tracks count cylinder * heads + head.
struct Layout {
    int heads;
    int sectorsPerTrack;
    int cylinders; // the most the file system uses
    int directoryCylinder;
    int directoryHead;
    int sectorsPerCluster;
    int idSector;       // the directory is the sectors before it, the FAT copies the three after
    int imageCylinders; // the most an image of the geometry holds (drives step a few past)
};

const Layout layouts[] = {
    // PC-6001 1D: one side, 16 sectors, the directory on track 18.
    {1, 16, 40, 18, 0, 8, 13, 44},
    // PC-8801 2D: track 37 (C18 H1), two clusters a track.
    {2, 16, 40, 18, 1, 8, 13, 44},
    // PC-9801 2DD: track 80 (C40 H0), a cluster a track.
    {2, 16, 80, 40, 0, 16, 13, 86},
    // PC-8801 and PC-9801 2HD: track 70 (C35 H0), a cluster a track.
    {2, 26, 77, 35, 0, 26, 23, 86},
};

constexpr int entrySize = 16;
constexpr int sectorSize = 256;

// The attribute byte's bits.
constexpr int machineCode = 0x01;
constexpr int writeProtected = 0x10;
constexpr int encrypted = 0x20;
constexpr int readAfterWrite = 0x40;
constexpr int tokenized = 0x80;

std::string typeText(int attributes) {
    if ((attributes & machineCode) != 0) {
        return "machine code";
    }
    return (attributes & tokenized) != 0 ? "BASIC" : "ascii";
}

std::string attributeText(int attributes) {
    std::string text;
    auto add = [&text](const char* word) {
        if (!text.empty()) {
            text += ", ";
        }
        text += word;
    };
    if ((attributes & machineCode) != 0) {
        add("machine code");
    } else {
        add((attributes & tokenized) != 0 ? "binary" : "ascii");
    }
    if ((attributes & writeProtected) != 0) {
        add("read-only");
    }
    if ((attributes & encrypted) != 0) {
        add("protected");
    }
    if ((attributes & readAfterWrite) != 0) {
        add("verify");
    }
    const int others =
        attributes & ~(machineCode | writeProtected | encrypted | readAfterWrite | tokenized);
    if (others != 0) {
        static const char digits[] = "0123456789ABCDEF";
        const char word[] = {
            'b', 'i', 't', 's', ' ', '0', 'x', digits[(others >> 4) & 15], digits[others & 15],
            '\0'};
        add(word);
    }
    return text;
}

// Reads a FAT copy of the layout's directory track and says whether it is
// one: the clusters of that track reserved, some other cluster not, and
// the values plausible.
bool readFat(Disk& disk, const Layout& layout, const fat8::Shape& shape, int record,
             std::vector<std::uint32_t>& fat) {
    unsigned char bytes[sectorSize];
    if (disk.read(layout.directoryCylinder, layout.directoryHead, record, bytes, sectorSize) <
        sectorSize) {
        return false;
    }
    fat.assign(bytes, bytes + shape.clusterCount);
    const int directoryTrack = layout.directoryCylinder * layout.heads + layout.directoryHead;
    bool otherThanReserved = false;
    for (int cluster = 0; cluster < shape.clusterCount; ++cluster) {
        const bool onDirectoryTrack =
            cluster * shape.sectorsPerCluster / shape.sectorsPerTrack == directoryTrack;
        if (fat[cluster] != fat8::reserved) {
            if (onDirectoryTrack) {
                return false;
            }
            otherThanReserved = true;
        }
    }
    return otherThanReserved && fat8::plausible(shape, fat);
}

// The directory: the sectors before the ID sector, until an entry whose
// first byte is 0xFF (never used; the ones after it are not read).
void readDirectory(Disk& disk, const Layout& layout, std::vector<Entry>& entries) {
    unsigned char bytes[sectorSize];
    for (int record = 1; record < layout.idSector; ++record) {
        if (disk.read(layout.directoryCylinder, layout.directoryHead, record, bytes, sectorSize) <
            sectorSize) {
            return;
        }
        for (int at = 0; at < sectorSize; at += entrySize) {
            const unsigned char* raw = bytes + at;
            if (raw[0] == 0xFF) {
                return;
            }
            Entry entry;
            entry.nameBytes.assign(reinterpret_cast<const char*>(raw), 9);
            entry.path = entryName(raw, 6, raw + 6, 3, Charset::jisX0201);
            entry.attributes = raw[9];
            entry.typeText = typeText(raw[9]);
            entry.attributeText = attributeText(raw[9]);
            entry.first = raw[10];
            // A killed file keeps its entry with a first byte of 0; its
            // clusters are free again, and no size is recorded.
            entry.deleted = raw[0] == 0x00;
            entries.push_back(std::move(entry));
        }
    }
}

} // namespace

bool mountN88Basic(Disk& disk, Volume& volume) {
    for (const Layout& layout : layouts) {
        if (disk.heads != layout.heads || disk.cylinders > layout.imageCylinders ||
            !fat8::trackHolds(disk, layout.directoryCylinder, layout.directoryHead,
                              layout.sectorsPerTrack)) {
            continue;
        }
        // Images of fewer cylinders (35-track drives) have fewer clusters.
        const int cylinders =
            std::min(std::max(disk.cylinders, layout.directoryCylinder + 1), layout.cylinders);
        fat8::Shape shape;
        shape.sectorSize = sectorSize;
        shape.sectorsPerTrack = layout.sectorsPerTrack;
        shape.heads = layout.heads;
        shape.firstTrack = 0;
        shape.sectorsPerCluster = layout.sectorsPerCluster;
        shape.clusterCount =
            cylinders * layout.heads * layout.sectorsPerTrack / layout.sectorsPerCluster;
        shape.endBase = 0xC1;
        // The first copy that reads as a FAT; the others stand in for a
        // damaged one.
        std::vector<std::uint32_t> fat;
        bool found = false;
        for (int copy = 0; copy < 3 && !found; ++copy) {
            found = readFat(disk, layout, shape, layout.idSector + 1 + copy, fat);
        }
        if (!found) {
            continue;
        }
        Volume mounted;
        mounted.kind = Kind::n88Basic;
        fat8::store(shape, mounted);
        readDirectory(disk, layout, mounted.entries);
        fat8::checkChains(disk, shape, fat, mounted.entries);
        mounted.freeBytes = fat8::freeBytes(shape, fat);
        mounted.fat = std::move(fat);
        volume = std::move(mounted);
        return true;
    }
    return false;
}

const char* readN88Basic(Disk& disk, const Volume& volume, const Entry& entry,
                         std::vector<unsigned char>& out) {
    return fat8::readChain(disk, fat8::stored(volume), volume.fat, entry, out);
}

} // namespace fs
