// Builds F-BASIC (FM-7, FM77) 2D disks as d88build::Image, for tests, fuzz
// corpora and benchmarks.
//
// 40 cylinders, 2 heads, 16 sectors of 256 bytes, all written (filled with
// `fill`). Cylinder 1 head 0 sector 1 holds the FAT (0x00, four 0xFF, then
// one byte a cluster), sectors 4 on and head 1 the directory (32-byte
// entries, the unused ones 0xFF). Clusters are 8 sectors counted from
// cylinder 2, 152 of them. Files take the clusters they list, or else the
// lowest free ones; their data is padded with zeros to whole sectors, and
// the end mark 0xC0 + n records the n + 1 sectors of the last cluster
// used. Damage is made after the files are placed: raw FAT bytes and raw
// directory bytes. Example:
//
//     d88build::fbasic::Plan plan;
//     plan.files.push_back({"DEMO", 2, 0x00, 0x00, d88build::Bytes(300, 'x')});
//     d88build::fbasic::Built disk = d88build::fbasic::make(plan);
//     d88build::writeFile(path, d88build::build(disk.image));

#ifndef SUPPORT_FBASIC_DISK_H
#define SUPPORT_FBASIC_DISK_H

#include "support/d88builder.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace d88build {
namespace fbasic {

constexpr int clusterCount = 152;
constexpr int sectorsPerCluster = 8;
constexpr int directoryEntries = 29 * 8; // head 0 sectors 4-16 and head 1, 8 entries each

struct File {
    std::string name;           // up to 8 bytes, padded with spaces
    std::uint8_t type = 0;      // 0 BASIC, 1 data, 2 machine code
    std::uint8_t ascii = 0x00;  // 0xFF ascii, 0x00 binary
    std::uint8_t random = 0x00; // 0xFF random access, 0x00 sequential
    Bytes data;                 // at least one sector is written
    bool deleted = false;       // only its entry, first byte 0; no clusters taken nor written
    std::vector<int> clusters;  // the clusters to use, in chain order; empty: the lowest free
};

struct Plan {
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

} // namespace fbasic
} // namespace d88build

#endif
