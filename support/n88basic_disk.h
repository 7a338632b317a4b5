// Builds N88-BASIC family disks (PC-6001 1D, PC-8801 2D, PC-9801 2DD,
// PC-8801/PC-9801 2HD) as d88build::Image, for tests, fuzz corpora and
// benchmarks.
//
// Every track of the geometry is written whole (256-byte sectors filled
// with `fill`; on 2HD, C0 H0 holds 128-byte FM sectors as on real disks,
// and its cluster is reserved); the middle track holds the directory
// (16-byte entries, the unused ones 0xFF), a zero ID sector and three
// equal FAT copies, with the clusters of that track reserved (0xFE). Files take the clusters they
// list, or else the lowest free ones; their data is padded with zeros to
// whole sectors, and the end mark records the sectors of the last cluster
// used. Damage is made after the files are placed: raw FAT bytes (all
// three copies) and raw directory bytes. Example:
//
//     d88build::n88basic::Plan plan;
//     plan.geometry = d88build::n88basic::Geometry::pc8801_2d;
//     plan.files.push_back({"HELLO", "BAS", 0x80, d88build::Bytes(300, 'x')});
//     plan.fat[10] = 10; // cluster 10 now points to itself
//     d88build::n88basic::Built disk = d88build::n88basic::make(plan);
//     d88build::writeFile(path, d88build::build(disk.image));

#ifndef SUPPORT_N88BASIC_DISK_H
#define SUPPORT_N88BASIC_DISK_H

#include "support/d88builder.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace d88build {
namespace n88basic {

enum class Geometry { pc6001_1d, pc8801_2d, pc9801_2dd, pc98_2hd };

// The layout a geometry has on the disk.
struct Layout {
    int cylinders, heads, sectorsPerTrack;
    int directoryCylinder, directoryHead;
    int sectorsPerCluster;
    int clusterCount;
    int directorySectors; // sectors 1 to this hold the directory; the next is the ID sector
};
Layout layout(Geometry geometry);

struct File {
    std::string name;               // up to 6 bytes, padded with spaces
    std::string ext;                // up to 3 bytes, padded with spaces
    std::uint8_t attributes = 0x80; // 0x80 tokenized BASIC, 0x01 machine code, 0 ascii
    Bytes data;                     // at least one sector is written
    bool deleted = false;           // only its entry, first byte 0; no clusters taken nor written
    std::vector<int> clusters;      // the clusters to use, in chain order; empty: the lowest free
};

struct Plan {
    Geometry geometry = Geometry::pc8801_2d;
    std::vector<File> files;           // in directory order
    std::map<int, std::uint8_t> fat;   // FAT byte by cluster, set last
    std::map<int, std::uint8_t> entry; // directory byte by offset from its start, set last
    std::uint8_t fill = 0xFF;          // data of unused sectors
    std::string name;                  // the image's name in the header
};

struct Built {
    Image image;
    std::vector<std::vector<int>> clusters; // each file's chain, as placed
    std::vector<Bytes> contents;            // each file's bytes as a reader returns them
};

// The disk, or an image with no tracks when the files do not fit.
Built make(const Plan& plan);

// The bytes of a file as the file system returns them: padded to whole sectors.
Bytes padded(const Bytes& data);

} // namespace n88basic
} // namespace d88build

#endif
