// Builds FAT12 disks as D88 images for tests, samples and benchmarks.
//
// A Fat12Disk lists files and folders in directory order; the builder lays
// them out as MS-DOS does (boot sector, two FATs, root directory, clusters
// from 2 on, each file's clusters in a row unless it names its own), and
// the damage options then overwrite what it wrote:
//
//   fat12build::Fat12Disk disk;
//   disk.format = fat12build::Format::pc98_2hd;
//   disk.files.push_back({"README.TXT", fat12build::bytesOf("hello")});
//   disk.files.push_back(fat12build::folder("DOCS"));
//   disk.files.push_back({"DOCS/A.TXT", fat12build::bytesOf("a")});
//   disk.fatEntries[3] = 3;                 // a chain that loops
//   d88build::Image image = fat12build::build(disk);
//
// Names are the bytes the directory stores (Shift_JIS), "NAME.EXT" with at
// most 8 and 3 bytes; a folder's files follow it, their paths joined with
// '/'.

#ifndef SUPPORT_FAT12_DISK_H
#define SUPPORT_FAT12_DISK_H

#include "support/d88builder.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace fat12build {

using d88build::Bytes;

// The geometries built: sectors of 1024 bytes (PC-98 and FM TOWNS 2HD) or
// of 512 bytes (MS-DOS 2DD and 2HD).
enum class Format {
    pc98_2hd, // 1024 B x 8 x 77 cylinders x 2 heads, media 0xFE
    dd640,    // 512 B x 8 x 80 x 2, media 0xFB
    dd720,    // 512 B x 9 x 80 x 2, media 0xF9
    hd1440,   // 512 B x 18 x 80 x 2, media 0xF0
};

// What a format's file system looks like, in logical sectors.
struct Geometry {
    int sectorSize, sectorsPerTrack, cylinders, heads, sizeCode;
    int media, sectorsPerCluster, rootEntries, sectorsPerFat;
    int totalSectors, rootStart, dataStart, clusterCount;
    int clusterSize() const { return sectorSize * sectorsPerCluster; }
};
Geometry geometry(Format format);

struct File {
    File() = default;
    File(std::string path, Bytes data) : path(std::move(path)), data(std::move(data)) {}

    std::string path; // "NAME.EXT" or "FOLDER/NAME.EXT", as stored
    Bytes data;
    bool folder = false;
    bool deleted = false;      // first byte 0xE5, its clusters left free in the FAT
    int attributes = -1;       // -1: 0x20 for a file, 0x10 for a folder
    std::vector<int> clusters; // the clusters that hold it, in chain order;
                               // empty: the next free ones
    std::int64_t size = -1;    // the recorded size; -1: data.size()
    int start = -1;            // the recorded start cluster; -1: its first
};

// A folder entry.
File folder(const std::string& path);
Bytes bytesOf(const std::string& text);

// Bytes put over a directory entry that the builder wrote: at `offset`
// (0 to 31) into the entry of `path`.
struct EntryPatch {
    std::string path;
    int offset;
    Bytes bytes;
};

// Bytes put over logical sector `sector` from `offset` on (any damage the
// other options do not make).
struct SectorPatch {
    int sector;
    int offset;
    Bytes bytes;
};

struct Fat12Disk {
    Format format = Format::pc98_2hd;
    bool bpb = true;       // the boot sector holds a BPB
    bool signature = true; // 0x55AA at boot sector offset 510
    std::string label;     // a volume label entry first in the root; empty: none
    std::vector<File> files;
    std::map<int, int> fatEntries; // raw FAT entries (both copies), after the computed ones
    std::vector<EntryPatch> entryPatches;
    std::vector<SectorPatch> sectorPatches;
};

// The disk as one D88 image (media 0x20 for 2HD, 0x10 for 2DD). Files that
// do not fit are cut at the last cluster; a folder gets the clusters its
// entries need.
d88build::Image build(const Fat12Disk& disk);

} // namespace fat12build

#endif
