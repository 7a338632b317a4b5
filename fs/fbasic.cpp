// The disk BASIC of Fujitsu's FM-7 and FM77 (F-BASIC): 2D disks of 40
// cylinders, 2 heads, 16 sectors of 256 bytes; an 8-bit FAT (see fat8.h).
//
// Cylinder 0 is the boot's. Cylinder 1, head 0 holds the FAT in sector 1
// (a 0 byte, four 0xFF bytes, then one byte a cluster) and the directory
// from sector 4 on, through the sectors of head 1: 32-byte entries (name 8
// bytes, 3 unused, file type, ascii flag, random-access flag, first
// cluster). Clusters are half a track (8 sectors), counted from cylinder 2;
// the end mark 0xC0 + n says n + 1 sectors of the last cluster are used.
// No directory entry records a load or exec address: machine-code files
// carry theirs in a header inside the file.

#include "fs/fat8.h"
#include "fs/filesystem.h"
#include "fs/names.h"

#include <algorithm>
#include <string>
#include <utility>

namespace fs {

namespace {

constexpr int sectorSize = 256;
constexpr int sectorsPerTrack = 16;
constexpr int entrySize = 32;
constexpr int systemCylinder = 1;
constexpr int fatSector = 1;
constexpr int firstDirectorySector = 4;
constexpr int fatOffset = 5;
constexpr int mostCylinders = 40;
// 2D images carry a few cylinders past the 40 the drives use, not more.
constexpr int imageCylinders = 44;

std::string typeText(int type) {
    switch (type) {
    case 0:
        return "BASIC";
    case 1:
        return "data";
    case 2:
        return "machine code";
    default:
        return "unknown";
    }
}

std::string attributeText(int ascii, int random) {
    std::string text = ascii == 0xFF ? "ascii" : ascii == 0 ? "binary" : "ascii flag set";
    if (random != 0) {
        text += ", random access";
    }
    return text;
}

// The directory's sectors in order: head 0 from sector 4, then head 1.
void readDirectory(Disk& disk, std::vector<Entry>& entries) {
    unsigned char bytes[sectorSize];
    for (int head = 0; head < 2; ++head) {
        for (int record = head == 0 ? firstDirectorySector : 1; record <= sectorsPerTrack;
             ++record) {
            if (disk.read(systemCylinder, head, record, bytes, sectorSize) < sectorSize) {
                return;
            }
            for (int at = 0; at < sectorSize; at += entrySize) {
                const unsigned char* raw = bytes + at;
                // 0xFF: never used, nor any entry after it.
                if (raw[0] == 0xFF) {
                    return;
                }
                Entry entry;
                entry.nameBytes.assign(reinterpret_cast<const char*>(raw), 8);
                entry.path = componentName(raw, 8, Charset::jisX0201);
                // Every entry in use is a file, whatever its type byte.
                entry.type = raw[11];
                entry.typeText = typeText(raw[11]);
                entry.attributes = raw[12];
                entry.attributeText = attributeText(raw[12], raw[13]);
                entry.first = raw[14];
                entry.deleted = raw[0] == 0x00;
                entries.push_back(std::move(entry));
            }
        }
    }
}

} // namespace

bool mountFBasic(Disk& disk, Volume& volume) {
    if (disk.heads != 2 || disk.cylinders > imageCylinders ||
        !fat8::trackHolds(disk, systemCylinder, 0, sectorsPerTrack) ||
        !fat8::trackHolds(disk, systemCylinder, 1, sectorsPerTrack)) {
        return false;
    }
    const int cylinders = std::min(disk.cylinders, mostCylinders);
    fat8::Shape shape;
    shape.sectorSize = sectorSize;
    shape.sectorsPerTrack = sectorsPerTrack;
    shape.heads = 2;
    shape.firstTrack = 4;
    shape.sectorsPerCluster = 8;
    shape.clusterCount = (cylinders * 2 - shape.firstTrack) * 2;
    shape.endBase = 0xC0;
    unsigned char bytes[sectorSize];
    if (shape.clusterCount <= 0 ||
        disk.read(systemCylinder, 0, fatSector, bytes, sectorSize) < sectorSize ||
        bytes[0] != 0x00) {
        return false;
    }
    std::vector<std::uint32_t> fat(bytes + fatOffset, bytes + fatOffset + shape.clusterCount);
    if (!fat8::plausible(shape, fat)) {
        return false;
    }
    Volume mounted;
    mounted.kind = Kind::fBasic;
    fat8::store(shape, mounted);
    readDirectory(disk, mounted.entries);
    fat8::checkChains(disk, shape, fat, mounted.entries);
    mounted.freeBytes = fat8::freeBytes(shape, fat);
    mounted.fat = std::move(fat);
    volume = std::move(mounted);
    return true;
}

const char* readFBasic(Disk& disk, const Volume& volume, const Entry& entry,
                       std::vector<unsigned char>& out) {
    return fat8::readChain(disk, fat8::stored(volume), volume.fat, entry, out);
}

} // namespace fs
