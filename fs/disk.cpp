#include "fs/filesystem.h"

#include <algorithm>
#include <iterator>

namespace fs {

namespace {

// Sectors are kept for heads 0 and 1 only: no file system here uses
// another, and it bounds the index at 256 * 2 * 256 IDs.
constexpr int idSpace = 256 * 2 * 256;

int idKey(int c, int h, int r) {
    return (c << 9) | (h << 8) | r;
}

} // namespace

void Disk::begin(diskimage::D88Reader& source) {
    reader = &source;
    // The storage is kept from the image before: d88info indexes every
    // image of a file, and allocating it anew each time cost more than the
    // index. Room for the sectors of an ordinary disk (a 2D disk holds
    // 1,280, a 2HD one 1,232) from the start, so that they are not copied
    // as they come.
    byId.clear();
    byId.reserve(2048);
    lastKey = -1;
    inOrder = true;
    std::fill(std::begin(trackStart), std::end(trackStart), 0);
    cylinders = heads = sectorsPerTrack = 0;
    firstRecord = sizeCode = -1;
}

void Disk::add(int track, int place, const diskimage::SectorRecord& record) {
    if (place >= maxTrackSectors || record.id.h > 1) {
        return;
    }
    const int key = idKey(record.id.c, record.id.h, record.id.r);
    // The records of most disks come in ID order, track after track: while
    // each key is higher than the last, no ID is there twice. From the
    // first that is not, the IDs seen are marked, and a repeated ID is
    // passed over: the first record with an ID is the one a read finds.
    if (inOrder) {
        if (key > lastKey) {
            lastKey = key;
            byId.push_back(Sector{track, record.id.c, record.id.h, record.id.r, record.id.n,
                                  record.dataSize, record.flagged(), record.header});
            return;
        }
        inOrder = false;
        seen.assign(idSpace, false);
        for (const Sector& sector : byId) {
            seen[idKey(sector.c, sector.h, sector.r)] = true;
        }
    }
    if (seen[key]) {
        return;
    }
    seen[key] = true;
    byId.push_back(Sector{track, record.id.c, record.id.h, record.id.r, record.id.n,
                          record.dataSize, record.flagged(), record.header});
}

void Disk::finish() {
    if (!inOrder) {
        const auto byKey = [](const Sector& a, const Sector& b) {
            return idKey(a.c, a.h, a.r) < idKey(b.c, b.h, b.r);
        };
        if (!std::is_sorted(byId.begin(), byId.end(), byKey)) {
            std::sort(byId.begin(), byId.end(), byKey);
        }
        inOrder = true;
    }
    int lowest = 256;
    std::int32_t place = 0;
    int track = 0;
    for (const Sector& sector : byId) {
        for (const int own = sector.c << 1 | sector.h; track <= own; ++track) {
            trackStart[track] = place;
        }
        ++place;
        cylinders = std::max(cylinders, sector.c + 1);
        heads = std::max(heads, sector.h + 1);
        if (sector.c == 0 && sector.h == 0) {
            ++sectorsPerTrack;
            if (sector.r < lowest) {
                lowest = sector.r;
                sizeCode = sector.n;
            }
        }
    }
    for (; track <= 256 * 2; ++track) {
        trackStart[track] = place;
    }
    firstRecord = lowest < 256 ? lowest : -1;
}

bool Disk::load(diskimage::D88Reader& source) {
    begin(source);
    if (source.selectedImage() < 0) {
        finish();
        return false;
    }
    diskimage::SectorRecord record;
    for (int track = 0; track < diskimage::trackTableSize; ++track) {
        diskimage::D88Reader::TrackScan scan = source.beginTrack(track);
        while (scan.index < maxTrackSectors && source.nextRecord(scan, record)) {
            add(track, scan.index - 1, record);
        }
    }
    finish();
    return true;
}

const Sector* Disk::find(int c, int h, int r) const {
    if (c < 0 || c > 255 || h < 0 || h > 1 || r < 0 || r > 255) {
        return nullptr;
    }
    const int own = c << 1 | h;
    const std::int32_t first = trackStart[own];
    const std::int32_t end = trackStart[own + 1];
    if (first >= end) {
        return nullptr;
    }
    const std::int32_t guess = first + (r - byId[static_cast<std::size_t>(first)].r);
    if (guess >= first && guess < end && byId[static_cast<std::size_t>(guess)].r == r) {
        return &byId[static_cast<std::size_t>(guess)];
    }
    const auto begin = byId.begin() + first;
    const auto stop = byId.begin() + end;
    auto at = std::lower_bound(begin, stop, r,
                               [](const Sector& sector, int wanted) { return sector.r < wanted; });
    return at == stop || at->r != r ? nullptr : &*at;
}

int Disk::read(int c, int h, int r, unsigned char* dest, int capacity) {
    const Sector* sector = find(c, h, r);
    if (sector == nullptr || reader == nullptr) {
        return 0;
    }
    diskimage::SectorRecord record;
    if (!reader->recordAt(sector->header, record)) {
        return 0;
    }
    return reader->readRecordData(record, dest, capacity);
}

} // namespace fs
