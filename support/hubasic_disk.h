// Builds Hu-BASIC disks (Sharp X1, S-OS) as D88 images for tests, the fuzz
// corpus, benchmarks and the page's fixtures.
//
//     hubasic::Disk disk;                      // 2D, empty
//     disk.files.push_back(hubasic::file("HELLO", "bin", bytes, 0x01));
//     disk.files.back().load = 0x3000;
//     d88build::Image image = hubasic::build(disk);
//
// Files are laid out in the order given, each on the lowest free clusters
// unless it names its own (`clusters`, for fragmented or crossed chains).
// The FAT and directory bytes can then be overwritten raw (`fatBytes`,
// `directoryBytes`) to make damaged disks, and records dropped from the
// image (`missing`). Every sector is 256 bytes; sectors no file uses hold
// 0xE5, the directory's unused slots 0xFF.

#ifndef SUPPORT_HUBASIC_DISK_H
#define SUPPORT_HUBASIC_DISK_H

#include "support/d88builder.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace hubasic {

enum class Format {
    twoD, // 40 cylinders x 2 sides x 16 sectors; 80 clusters, 2 reserved
    twoHD // 77 cylinders x 2 sides x 26 sectors; 250 clusters, 3 reserved
};

struct File {
    std::string name;         // name field, at most 13 bytes, padded with spaces
    std::string extension;    // at most 3 bytes, padded with spaces
    d88build::Bytes data;     // the contents, stored from the first cluster on
    std::uint8_t mode = 0x01; // mode byte: 0x01 binary, 0x02 BASIC, 0x04 ascii,
                              // 0x10 hidden, 0x40 read-only, 0x80 folder
    std::uint16_t load = 0, exec = 0;
    int sizeField = -1; // the size recorded; -1: data.size()
    // Clusters to use, in order; empty: the lowest free. Reserved ones
    // and those past the disk are only named in the entry.
    std::vector<int> clusters;
    bool deleted = false;       // mode byte 0x00; its data stored, its clusters free
    std::vector<File> children; // a folder's entries (mode 0x80), in its own cluster
};

struct Disk {
    Format format = Format::twoD;
    std::string imageName;   // the D88 header's name
    std::string label;       // when not empty, record 0 holds an IPL entry with it
    std::vector<File> files; // the root directory's entries, in order
    // Raw bytes written last, over what the files made: offsets from the
    // FAT's first record (2HD: 0-255 the first, 256-511 the second; the
    // low 7 bits of cluster k's value at k % 128, the rest at 0x80 + k %
    // 128) and from the root directory's first record (entry i at 32 * i).
    std::map<int, std::uint8_t> fatBytes;
    std::map<int, std::uint8_t> directoryBytes;
    // Logical records (track * records a track + R - 1) left out of the
    // image.
    std::set<int> missing;
};

// A file with the given name, extension, contents and mode byte.
File file(const std::string& name, const std::string& extension, const d88build::Bytes& data,
          std::uint8_t mode = 0x01);

// Clusters, records a track and the first cluster files may use.
int clusterCount(Format format);
int trackRecords(Format format);
int firstDataCluster(Format format);

// The logical record of the FAT's and the root directory's first sectors.
int fatRecord(Format format);
int directoryRecord(Format format);

// The disk as a D88 image (media byte 0x00 for 2D, 0x20 for 2HD).
d88build::Image build(const Disk& disk);

} // namespace hubasic

#endif
