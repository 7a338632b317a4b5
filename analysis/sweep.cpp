#include "analysis/sweep.h"

#include <algorithm>
#include <cstdint>

namespace inspect {

using diskimage::D88Reader;
using diskimage::SectorRecord;

namespace {

constexpr Sweep::Listed noRecord = {-1, -1};

// Why a walk ends before `position` when no record is read there.
WalkEnd endBefore(const D88Reader& reader, std::int64_t position) {
    if (reader.holdsHeader(position)) {
        return WalkEnd::zeroCount;
    }
    return position > D88Reader::maxPosition + 1 - diskimage::sectorHeaderSize ? WalkEnd::rangeEnd
                                                                               : WalkEnd::fileEnd;
}

} // namespace

Sweep::Sweep(int cap, std::int64_t storeBudget) : cap(cap), storeBudget(storeBudget) {}

void Sweep::clear() {
    added.clear();
    positions.clear();
    ranks.clear();
}

void Sweep::addStart(std::int64_t position, int rank) {
    added.push_back({position, rank});
}

int Sweep::find(std::int64_t position) const {
    const auto found = std::lower_bound(positions.begin(), positions.end(), position);
    return found != positions.end() && *found == position
               ? static_cast<int>(found - positions.begin())
               : -1;
}

void Sweep::run(D88Reader& reader) {
    // Each distinct start once, with the lowest rank that starts there.
    // Tracks stored one after another come in order already: the check
    // costs one pass where the sort would cost n log n.
    if (!std::is_sorted(added.begin(), added.end())) {
        std::sort(added.begin(), added.end());
    }
    positions.clear();
    ranks.clear();
    for (const auto& start : added) {
        if (positions.empty() || positions.back() != start.first) {
            positions.push_back(start.first);
            ranks.push_back(start.second);
        }
    }
    const int count = starts();
    results.assign(count, WalkResult());
    keys.assign(count, 0);
    ownedSoFar.assign(count, 0);
    stretches.clear();
    kept.clear();
    // Room for every record the file can hold, up to 2^20 (16 MiB) at first:
    // the pages are touched only as records come, and an ordinary file's
    // records are never copied as they grow.
    std::int64_t most = reader.fileSize() / diskimage::sectorHeaderSize + 1;
    most = most < storeBudget ? most : storeBudget;
    kept.reserve(static_cast<std::size_t>(most < (1 << 20) ? most : (1 << 20)));
    groups.clear();
    freeGroups.clear();

    int next = 0; // the next start to join the sweep
    int current = -1;
    for (;;) {
        if (current < 0) {
            while (next < count && (queue.empty() || positions[next] <= queue.top().first)) {
                begin(next++);
            }
            if (queue.empty()) {
                break;
            }
            current = take();
            if (current < 0) {
                continue;
            }
        }
        // The group goes on alone until it reaches the next group or start.
        std::int64_t limit = INT64_MAX;
        if (!queue.empty()) {
            limit = queue.top().first;
        }
        if (next < count && positions[next] < limit) {
            limit = positions[next];
        }
        if (!step(reader, groups[current], limit)) {
            freeGroups.push_back(current);
            current = -1;
            continue;
        }
        // The same group goes on while nothing else stands before it.
        const std::int64_t position = groups[current].position;
        if ((queue.empty() || position < queue.top().first) &&
            (next >= count || position < positions[next])) {
            continue;
        }
        queue.push({position, current});
        current = -1;
    }
    // Each owner's stretches together, in walk order (as they come, in most
    // files).
    const auto byOwner = [](const Stretch& a, const Stretch& b) { return a.owner < b.owner; };
    if (!std::is_sorted(stretches.begin(), stretches.end(), byOwner)) {
        std::stable_sort(stretches.begin(), stretches.end(), byOwner);
    }
    firstStretch.assign(count + 1, 0);
    int at = 0;
    for (int start = 0; start <= count; ++start) {
        while (at < static_cast<int>(stretches.size()) && stretches[at].owner < start) {
            ++at;
        }
        firstStretch[start] = at;
    }
}

int Sweep::listOwned(D88Reader& reader, int start, SectorRecord* records, int* places,
                     int room) const {
    int listed = 0;
    for (int k = firstStretch[start]; k < firstStretch[start + 1]; ++k) {
        const Stretch& stretch = stretches[k];
        int place = stretch.place;
        std::int64_t next = stretch.header;
        for (int at = stretch.firstKept; at >= 0 && listed < room; at = kept[at].next) {
            const Kept& record = kept[at];
            SectorRecord& out = records[listed];
            out.id = diskimage::SectorId{record.c, record.h, record.r, record.n};
            out.count = record.count;
            out.density = record.density;
            out.deleted = record.deleted;
            out.status = record.status;
            out.dataSize = record.dataSize;
            out.header = next;
            out.data = out.header + diskimage::sectorHeaderSize;
            next = out.data + out.dataSize;
            places[listed++] = place++;
        }
        // Those the budget did not keep, read again from the file.
        D88Reader::TrackScan scan = {next, place};
        for (int n = stretch.keptRecords; n < stretch.records && listed < room; ++n) {
            const int at = scan.index;
            if (!reader.nextRecord(scan, records[listed])) {
                break;
            }
            places[listed++] = at;
        }
    }
    return listed;
}

void Sweep::begin(int start) {
    Group group;
    group.position = positions[start];
    group.solo = start;
    group.fresh = start;
    group.live = true;
    keys[start] = 0;
    results[start] =
        WalkResult{0, WalkEnd::count, group.position, true, 0, noRecord, noRecord, group.position};
    // A slot of a group that ended is taken again: groups stay as many as
    // walk at once.
    int index = static_cast<int>(groups.size());
    if (freeGroups.empty()) {
        groups.push_back(std::move(group));
    } else {
        index = freeGroups.back();
        freeGroups.pop_back();
        groups[index] = std::move(group);
    }
    queue.push({positions[start], index});
}

// The next group from the queue, with every other group at its position
// merged into it (walks that meet go on together); -1 for an entry of a
// group merged before.
int Sweep::take() {
    const int index = queue.top().second;
    queue.pop();
    if (!groups[index].live) {
        return -1;
    }
    while (!queue.empty() && queue.top().first == groups[index].position) {
        const int other = queue.top().second;
        queue.pop();
        if (groups[other].live) {
            merge(groups[index], groups[other]);
            freeGroups.push_back(other);
        }
    }
    return index;
}

// Puts a group's walk alone into its sets.
void Sweep::unsolo(Group& group) {
    if (group.solo >= 0) {
        group.byPlace.insert({keys[group.solo], group.solo});
        group.byRank.insert({ranks[group.solo], group.solo});
        group.solo = -1;
    }
}

// Merges `gone` into `kept`, the smaller set of walks into the larger.
void Sweep::merge(Group& into, Group& gone) {
    unsolo(into);
    unsolo(gone);
    if (gone.byPlace.size() > into.byPlace.size()) {
        std::swap(into.byPlace, gone.byPlace);
        std::swap(into.byRank, gone.byRank);
        std::swap(into.shift, gone.shift);
        std::swap(into.stretch, gone.stretch);
    }
    for (const auto& member : gone.byPlace) {
        const std::int64_t key = member.first + gone.shift - into.shift;
        into.byPlace.insert({key, member.second});
        keys[member.second] = key;
    }
    into.byRank.insert(gone.byRank.begin(), gone.byRank.end());
    if (gone.stretch >= 0) {
        into.mergedOwners.push_back(stretches[gone.stretch].owner);
    }
    into.mergedOwners.insert(into.mergedOwners.end(), gone.mergedOwners.begin(),
                             gone.mergedOwners.end());
    if (gone.fresh >= 0) {
        into.fresh = gone.fresh;
    }
    gone = Group();
}

void Sweep::end(Group& group, int start, WalkEnd why, std::int64_t records, std::int64_t spanEnd,
                bool owned) {
    WalkResult& result = results[start];
    result.records = static_cast<int>(records);
    result.end = why;
    result.spanEnd = spanEnd;
    result.endOwned = owned;
    if (group.solo == start) {
        group.solo = -1;
        return;
    }
    group.byPlace.erase({keys[start], start});
    group.byRank.erase({ranks[start], start});
}

// Notes where the record after a walk's first owned records is listed, when
// the walk stops owning while it goes on.
void Sweep::lostTo(const Group& group, int owner, const Listed& record) {
    if (owner >= 0 && walking(group, owner) && results[owner].then.start < 0) {
        results[owner].then = record;
    }
}

// Keeps the record for the listing, linked after its stretch's last one,
// while the budget allows; past it, the listing reads every record again.
void Sweep::keep(Stretch& stretch, const SectorRecord& record) {
    // A stretch's records come in walk order: once one is not kept, none
    // after it is.
    if (static_cast<std::int64_t>(kept.size()) >= storeBudget ||
        stretch.keptRecords < stretch.records - 1) {
        return;
    }
    Kept compact;
    compact.next = -1;
    compact.c = record.id.c;
    compact.h = record.id.h;
    compact.r = record.id.r;
    compact.n = record.id.n;
    compact.count = static_cast<std::uint16_t>(record.count);
    compact.dataSize = static_cast<std::uint16_t>(record.dataSize);
    compact.density = static_cast<std::uint8_t>(record.density);
    compact.deleted = static_cast<std::uint8_t>(record.deleted);
    compact.status = static_cast<std::uint8_t>(record.status);
    const int index = static_cast<int>(kept.size());
    kept.push_back(compact);
    if (stretch.lastKept >= 0) {
        kept[stretch.lastKept].next = index;
    } else {
        stretch.firstKept = index;
    }
    stretch.lastKept = index;
    ++stretch.keptRecords;
}

// Reads the group's record: which walk owns it, which walks it ends. False
// when no walk goes on. A walk alone goes on to its next records here while
// they lie before `limit` (where another group or a start stands), as the
// sweep would step it again.
bool Sweep::step(D88Reader& reader, Group& group, std::int64_t limit) {
    for (;;) {
        const int lastOwner = group.stretch >= 0 ? stretches[group.stretch].owner : -1;
        SectorRecord record;
        if (!reader.recordAt(group.position, record)) {
            const WalkEnd why = endBefore(reader, group.position);
            while (!emptyGroup(group)) {
                const int start = group.solo >= 0 ? group.solo : group.byPlace.begin()->second;
                const std::int64_t place = placeOf(group, start);
                // A walk owns its last record when it owned the last record of
                // its own group: this one's, or one merged in here.
                const bool owned = place == 0 || start == lastOwner ||
                                   std::find(group.mergedOwners.begin(), group.mergedOwners.end(),
                                             start) != group.mergedOwners.end();
                end(group, start, why, place, group.position, owned);
            }
            group.live = false;
            return false;
        }
        const int owner = group.solo >= 0 ? group.solo : group.byRank.begin()->second;
        // Walks that owned the record before and go on without owning this one:
        // where their first owned records end.
        if (owner != lastOwner || !group.mergedOwners.empty() || group.fresh >= 0) {
            const Listed here = owned(owner, ownedSoFar[owner]);
            for (const int before : group.mergedOwners) {
                if (before != owner) {
                    lostTo(group, before, here);
                }
            }
            group.mergedOwners.clear();
            if (owner != lastOwner) {
                lostTo(group, lastOwner, here);
                stretches.push_back(Stretch{owner, static_cast<int>(placeOf(group, owner)),
                                            group.position, 0, ownedSoFar[owner], -1, -1, 0});
                group.stretch = static_cast<int>(stretches.size()) - 1;
            }
            if (group.fresh >= 0) {
                results[group.fresh].first = here;
                group.fresh = -1;
            }
        }
        Stretch& stretch = stretches[group.stretch];
        ++stretch.records;
        keep(stretch, record);
        results[owner].owned = ++ownedSoFar[owner];
        const std::int64_t spanEnd = record.data + record.dataSize;
        results[owner].ownedEnd = spanEnd;
        // A walk alone, the common case, asks the record directly.
        if (group.solo >= 0 || group.byPlace.size() == 1) {
            const std::int64_t place = placeOf(group, owner);
            if (lastOf(record, place)) {
                end(group, owner, place == record.count - 1 ? WalkEnd::count : WalkEnd::limit,
                    place + 1, spanEnd, true);
                group.live = false;
                return false;
            }
            ++group.shift;
            group.position = spanEnd;
            if (spanEnd < limit) {
                continue;
            }
            return true;
        }
        // The walks at a place where this record ends a walk: the place its
        // count names, and the last place of any walk.
        for (const std::int64_t place :
             {static_cast<std::int64_t>(record.count) - 1, static_cast<std::int64_t>(cap) - 1}) {
            auto member = group.byPlace.lower_bound({place - group.shift, -1});
            while (member != group.byPlace.end() && member->first + group.shift == place &&
                   lastOf(record, place)) {
                const int start = member->second;
                ++member;
                end(group, start, place == record.count - 1 ? WalkEnd::count : WalkEnd::limit,
                    place + 1, spanEnd, start == owner);
            }
        }
        if (group.byPlace.empty()) {
            group.live = false;
            return false;
        }
        ++group.shift;
        group.position = spanEnd;
        return true;
    }
}

} // namespace inspect
