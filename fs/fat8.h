// The 8-bit FAT that the disk BASICs of NEC (N88-BASIC and its relatives)
// and Fujitsu (F-BASIC) share: one byte per cluster, holding the next
// cluster of the chain, an end mark that says how many sectors of the last
// cluster are used, 0xFE for a reserved cluster or 0xFF for a free one.
// The two differ in where the FAT and the directory lie, in where cluster 0
// starts and in how their end marks count; the chains are checked and read
// the same way, here.

#ifndef FS_FAT8_H
#define FS_FAT8_H

#include "fs/filesystem.h"

#include <cstdint>
#include <vector>

namespace fs {
namespace fat8 {

// How a file system lays its clusters on the disk: cluster 0 starts at
// sector 1 of track `firstTrack` (a track being cylinder * heads + head),
// and clusters follow each other in track order, `sectorsPerCluster`
// sectors each (a divisor of sectorsPerTrack).
struct Shape {
    int sectorSize = 256;
    int sectorsPerTrack = 16;
    int heads = 2;
    int firstTrack = 0;
    int sectorsPerCluster = 8;
    int clusterCount = 0;
    // The end marks: endBase stands for 1 sector used in the last cluster,
    // endBase + sectorsPerCluster - 1 for all of them.
    int endBase = 0xC1;
};

constexpr unsigned reserved = 0xFE;
constexpr unsigned freeCluster = 0xFF;

// Why a chain stops short; the texts the listing and the reader give.
extern const char* const loops;
extern const char* const leaves;
extern const char* const badEndMark;
extern const char* const crosses;
extern const char* const endsEarly;
extern const char* const badStart;
extern const char* const missing;
extern const char* const deleted;

// The sector `index` (0-based) of `cluster`, as (c, h, r).
void locate(const Shape& shape, int cluster, int index, int& c, int& h, int& r);

// Whether the track of C, H holds sectors 1 to `count` of 256 bytes (size
// code 1) and no sector `count` + 1: the shape a layout needs.
bool trackHolds(const Disk& disk, int c, int h, int count);

// Whether the FAT looks like one: values that are neither a cluster of the
// disk, an end mark, reserved nor free, clusters that point to themselves,
// and clusters that two others point to, together at most one in sixteen
// of the clusters. A damaged FAT passes; a sector of other data does not.
bool plausible(const Shape& shape, const std::vector<std::uint32_t>& fat);

// Bytes in clusters the FAT marks free.
std::int64_t freeBytes(const Shape& shape, const std::vector<std::uint32_t>& fat);

// Checks the chain of every entry in use, in directory order: sets its
// size (bytes up to the end of the last sector the FAT says is used, or up
// to the fault) and, when it stops short, `damaged` and `problem`. A chain
// that reaches a cluster an earlier entry holds is the damaged one. Each
// cluster is visited at most once over all entries.
void checkChains(const Disk& disk, const Shape& shape, const std::vector<std::uint32_t>& fat,
                 std::vector<Entry>& entries);

// Appends the bytes of `entry`: its chain, cut where the listing cut it.
// Returns null when the file was read whole, else why it stopped.
const char* readChain(Disk& disk, const Shape& shape, const std::vector<std::uint32_t>& fat,
                      const Entry& entry, std::vector<unsigned char>& out);

// The volume's shape, as the modules keep it in Volume::layout.
void store(const Shape& shape, Volume& volume);
Shape stored(const Volume& volume);

} // namespace fat8
} // namespace fs

#endif
