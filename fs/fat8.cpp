#include "fs/fat8.h"

#include <algorithm>

namespace fs {
namespace fat8 {

const char* const loops = "its cluster chain loops";
const char* const leaves = "its chain leaves the disk";
const char* const badEndMark = "its chain ends with a bad end mark";
const char* const crosses = "its chain crosses another file's";
const char* const endsEarly = "its chain ends without an end mark";
const char* const badStart = "its start cluster is out of range";
const char* const missing = "its data is missing from the image";
const char* const deleted = "it is deleted";

namespace {

// What one FAT value says of its cluster: how many of its sectors the file
// uses, and whether the chain goes on (to `next`), ends, or stops at a
// fault.
struct Step {
    enum Kind { goesOn, end, stop } kind;
    int sectors;
    int next;
    const char* fault;
};

Step step(const Shape& shape, std::uint32_t value) {
    const std::uint32_t count = static_cast<std::uint32_t>(shape.clusterCount);
    const std::uint32_t base = static_cast<std::uint32_t>(shape.endBase);
    const std::uint32_t perCluster = static_cast<std::uint32_t>(shape.sectorsPerCluster);
    if (value < count) {
        return {Step::goesOn, shape.sectorsPerCluster, static_cast<int>(value), nullptr};
    }
    if (value >= base && value - base < perCluster) {
        return {Step::end, static_cast<int>(value - base) + 1, 0, nullptr};
    }
    if (value == reserved || value == freeCluster) {
        // The chain runs into a cluster that is no file's.
        return {Step::stop, 0, 0, endsEarly};
    }
    if (value < 0xC0) {
        // A link past the last cluster: this cluster is whole, the next
        // one is not on the disk.
        return {Step::stop, shape.sectorsPerCluster, 0, leaves};
    }
    return {Step::stop, 0, 0, badEndMark};
}

// Whether the shape is one a module stores: it bounds every value the
// arithmetic of locate meets, whatever Volume a caller passes.
bool sane(const Shape& shape) {
    return shape.sectorSize >= 128 && shape.sectorSize <= 8192 && shape.sectorsPerTrack >= 1 &&
           shape.sectorsPerTrack <= 255 && shape.heads >= 1 && shape.heads <= 2 &&
           shape.sectorsPerCluster >= 1 && shape.sectorsPerCluster <= shape.sectorsPerTrack &&
           shape.firstTrack >= 0 && shape.firstTrack <= 511 && shape.clusterCount >= 0 &&
           shape.clusterCount <= 256;
}

// The clusters both the shape and the FAT cover.
int clusters(const Shape& shape, const std::vector<std::uint32_t>& fat) {
    if (shape.clusterCount <= 0) {
        return 0;
    }
    return static_cast<std::size_t>(shape.clusterCount) <= fat.size()
               ? shape.clusterCount
               : static_cast<int>(fat.size());
}

// Walks the chain from `first`, giving each cluster it reaches to `take`
// with the number of its sectors the file uses; `take` returns how many it
// got (fewer: the data ends there). `owner` says which entry holds each
// cluster (-1: none yet); the walk claims the clusters it passes for
// `self`, so that it ends on every FAT after at most clusterCount steps.
template <typename Take>
const char* walk(const Shape& shape, const std::vector<std::uint32_t>& fat, std::uint32_t first,
                 std::vector<int>& owner, int self, Take take) {
    const int count = clusters(shape, fat);
    if (first >= static_cast<std::uint32_t>(count)) {
        return badStart;
    }
    int cluster = static_cast<int>(first);
    for (;;) {
        if (owner[cluster] == self) {
            return loops;
        }
        if (owner[cluster] >= 0) {
            return crosses;
        }
        Step next = step(shape, fat[cluster]);
        if (next.kind == Step::goesOn && next.next >= count) {
            next = {Step::stop, shape.sectorsPerCluster, 0, leaves};
        }
        if (next.sectors > 0) {
            owner[cluster] = self;
            if (take(cluster, next.sectors) < next.sectors) {
                return missing;
            }
        }
        if (next.kind == Step::end) {
            return nullptr;
        }
        if (next.kind == Step::stop) {
            return next.fault;
        }
        cluster = next.next;
    }
}

// The constant text of a listed entry's problem, so that the reader's
// answer outlives the entry.
const char* problemOf(const Entry& entry) {
    for (const char* text : {loops, leaves, badEndMark, crosses, endsEarly, badStart, missing}) {
        if (entry.problem == text) {
            return text;
        }
    }
    return crosses;
}

} // namespace

void locate(const Shape& shape, int cluster, int index, int& c, int& h, int& r) {
    const int linear = cluster * shape.sectorsPerCluster + index;
    const int track = shape.firstTrack + linear / shape.sectorsPerTrack;
    r = linear % shape.sectorsPerTrack + 1;
    c = track / shape.heads;
    h = track % shape.heads;
}

bool trackHolds(const Disk& disk, int c, int h, int count) {
    for (int r = 1; r <= count; ++r) {
        const Sector* sector = disk.find(c, h, r);
        if (sector == nullptr || sector->n != 1 || sector->dataSize < 256) {
            return false;
        }
    }
    return disk.find(c, h, count + 1) == nullptr;
}

bool plausible(const Shape& shape, const std::vector<std::uint32_t>& fat) {
    const int count = clusters(shape, fat);
    if (count == 0) {
        return false;
    }
    std::vector<bool> pointedTo(static_cast<std::size_t>(count), false);
    int odd = 0;
    for (int cluster = 0; cluster < count; ++cluster) {
        const std::uint32_t value = fat[cluster];
        if (value < static_cast<std::uint32_t>(count)) {
            if (value == static_cast<std::uint32_t>(cluster) || pointedTo[value]) {
                ++odd;
            }
            pointedTo[value] = true;
        } else if (step(shape, value).kind != Step::end && value != reserved &&
                   value != freeCluster) {
            ++odd;
        }
    }
    return odd * 16 <= count;
}

std::int64_t freeBytes(const Shape& shape, const std::vector<std::uint32_t>& fat) {
    const int count = clusters(shape, fat);
    std::int64_t free = 0;
    for (int cluster = 0; cluster < count; ++cluster) {
        if (fat[cluster] == freeCluster) {
            ++free;
        }
    }
    return free * shape.sectorsPerCluster * shape.sectorSize;
}

void checkChains(const Disk& disk, const Shape& shape, const std::vector<std::uint32_t>& fat,
                 std::vector<Entry>& entries) {
    if (!sane(shape)) {
        return;
    }
    std::vector<int> owner(static_cast<std::size_t>(clusters(shape, fat)), -1);
    for (std::size_t index = 0; index < entries.size(); ++index) {
        Entry& entry = entries[index];
        if (entry.deleted) {
            entry.size = -1;
            continue;
        }
        entry.size = 0;
        const char* problem =
            walk(shape, fat, entry.first, owner, static_cast<int>(index), [&](int cluster, int n) {
                int present = 0;
                for (; present < n; ++present) {
                    int c = 0, h = 0, r = 0;
                    locate(shape, cluster, present, c, h, r);
                    const Sector* sector = disk.find(c, h, r);
                    if (sector == nullptr || sector->dataSize < shape.sectorSize) {
                        break;
                    }
                }
                entry.size += static_cast<std::int64_t>(present) * shape.sectorSize;
                return present;
            });
        if (problem != nullptr) {
            entry.damaged = true;
            entry.problem = problem;
        }
    }
}

const char* readChain(Disk& disk, const Shape& shape, const std::vector<std::uint32_t>& fat,
                      const Entry& entry, std::vector<unsigned char>& out) {
    if (entry.deleted) {
        return deleted;
    }
    if (!sane(shape)) {
        return badStart;
    }
    // The listing's size bounds the read: a chain that crosses another
    // file's is cut where the listing cut it.
    const std::int64_t limit = std::max<std::int64_t>(entry.size, 0);
    std::int64_t taken = 0;
    bool atLimit = false;
    std::vector<unsigned char> sector(static_cast<std::size_t>(shape.sectorSize));
    std::vector<int> owner(static_cast<std::size_t>(clusters(shape, fat)), -1);
    const char* problem = walk(shape, fat, entry.first, owner, 0, [&](int cluster, int n) {
        for (int index = 0; index < n; ++index) {
            if (taken >= limit) {
                atLimit = true;
                return index;
            }
            int c = 0, h = 0, r = 0;
            locate(shape, cluster, index, c, h, r);
            if (disk.read(c, h, r, sector.data(), shape.sectorSize) < shape.sectorSize) {
                return index;
            }
            out.insert(out.end(), sector.begin(), sector.end());
            taken += shape.sectorSize;
        }
        return n;
    });
    if (atLimit) {
        return problemOf(entry);
    }
    return problem;
}

void store(const Shape& shape, Volume& volume) {
    volume.sectorSize = shape.sectorSize;
    volume.sectorsPerCluster = shape.sectorsPerCluster;
    volume.clusterCount = shape.clusterCount;
    volume.layout[0] = shape.sectorsPerTrack;
    volume.layout[1] = shape.heads;
    volume.layout[2] = shape.firstTrack;
    volume.layout[3] = shape.endBase;
}

Shape stored(const Volume& volume) {
    Shape shape;
    shape.sectorSize = volume.sectorSize;
    shape.sectorsPerCluster = volume.sectorsPerCluster;
    shape.clusterCount = volume.clusterCount;
    shape.sectorsPerTrack = volume.layout[0];
    shape.heads = volume.layout[1];
    shape.firstTrack = volume.layout[2];
    shape.endBase = volume.layout[3];
    return shape;
}

} // namespace fat8
} // namespace fs
