// The sweep: every track walk of a file, carried at once in one pass over
// the file in increasing header position, so that each record any walk
// reaches is read once however many walks pass it.
//
// A walk starts at a track's first header and goes from each record to the
// header after its data (data + dataSize); it ends at the record whose count
// is its place in the walk plus 1 (place 0 first), at a record with a count
// of 0 (not taken), at a header the file does not hold whole or that lies at
// or past 2^31, or after `cap` records (maxTrackRecords in the reader).
// Tracks that start at one position walk alike, so each distinct start is
// one walk, given the lowest rank of the tracks that start there (ranks are
// the order in which the reports list tracks).
//
// Invariants the sweep rests on:
// - Where a walk goes next depends only on the record it stands at, never on
//   its place: walks standing at one header share every later record, and
//   only their places (hence where each ends) differ. Walks that meet are
//   merged into one group and go on together; a group keeps its walks by
//   place (which of them a record's count ends) and by rank (which of them
//   owns the record).
// - A walk's headers strictly increase (the next header lies at least 16
//   bytes on), so taking the group that stands lowest in the file, each
//   time, visits every reached header once, in header order: by the time a
//   group reads a header, every walk that will ever reach that header stands
//   there (any other would have to come from a lower header, all of which
//   were read). So one pass in header order is enough, and each record is
//   read once.
// - A record belongs to (is owned by, listed with) the walk of lowest rank
//   that reaches it; every other walk that passes it refers to it.
//
// A stretch is a run of consecutive records of one walk that the walk owns:
// its place and header, how many records, and how many the walk owned before
// it. A walk's owned records are its stretches in walk order. A new stretch
// starts wherever the owner of the group's record changes (a walk of lower
// rank joined, or the owner ended).
//
// What comes out for each walk (WalkResult): `first`, where its first record
// is listed, is taken at the first record the group reads after the walk
// joined it (its owner and its index among that owner's records); `then`,
// where the record after its first stretch is listed, is taken at the first
// record where the walk still walks but another walk owns the record after
// one the walk owned (its own group's stretch changing owner, or its group
// merged into one of another owner).
//
// The cost: one read of each reached record, and for each record O(log W)
// work for W walks standing at it (a heap of groups by position, the groups'
// ordered sets); merges move the smaller group into the larger, so each walk
// moves O(log W) times. Memory: the starts, the stretches (at most one per
// record where an owner changes), and the records kept for the listing (16
// bytes each, the first 2^24 of a file; the listing reads any others again).

#ifndef ANALYSIS_SWEEP_H
#define ANALYSIS_SWEEP_H

#include "diskimage/d88reader.h"

#include <cstdint>
#include <functional>
#include <queue>
#include <set>
#include <utility>
#include <vector>

namespace inspect {

// Why a track's walk ended.
enum class WalkEnd {
    count,     // at the record whose position is its count minus 1
    zeroCount, // at a record with a count of 0 (not listed)
    fileEnd,   // at a header the file does not hold whole
    rangeEnd,  // at a header at or past 2^31
    limit,     // after maxTrackRecords records
    joined,    // its last record is listed by an earlier track, which says why it ends
};

class Sweep {
  public:
    // A record as listed: record `record` (0 first) of those that the walk
    // from start `start` owns; start -1 for none.
    struct Listed {
        int start;
        int record;
    };

    // What the sweep found of the walk from one start.
    struct WalkResult {
        int records;           // records the walk passes
        WalkEnd end;           // why it ended: count, zeroCount, fileEnd, rangeEnd or limit
        std::int64_t spanEnd;  // after its last record's data; its start when it has none
        bool endOwned;         // it owns its last record, or it has none
        int owned;             // records it owns
        Listed first;          // where its first record is listed
        Listed then;           // where the record after its first owned ones is listed
        std::int64_t ownedEnd; // after its last owned record's data; its start when none
    };

    // Walks end after `cap` records (the reader's maxTrackRecords; lower in
    // tests); at most `storeBudget` records are kept for the listing.
    explicit Sweep(int cap = diskimage::maxTrackRecords, std::int64_t storeBudget = 1 << 24);

    // Forgets the starts of the previous run; the storage stays.
    void clear();
    // A track that starts at `position`, reported in the order of `rank`.
    void addStart(std::int64_t position, int rank);
    // Sweeps the file the reader has open.
    void run(diskimage::D88Reader& reader);

    // The distinct starts in increasing position, each with the lowest rank
    // that starts there.
    int starts() const { return static_cast<int>(positions.size()); }
    std::int64_t position(int start) const { return positions[start]; }
    int rank(int start) const { return ranks[start]; }
    // The start at `position`, or -1.
    int find(std::int64_t position) const;
    const WalkResult& result(int start) const { return results[start]; }

    // The records the walk from `start` owns, in walk order, into `records`
    // and their places in the walk into `places` (room for `room`); returns
    // how many. Taken from the kept records, or read again where the budget
    // did not keep them all (past the first 2^24 records of a file).
    int listOwned(diskimage::D88Reader& reader, int start, diskimage::SectorRecord* records,
                  int* places, int room) const;

  private:
    // Consecutive records of one walk that it owns: its records from place
    // `place` on, the first at `header`.
    struct Stretch {
        int owner;
        int place;
        std::int64_t header;
        int records;
        int ownedBefore; // records the owner owns before these
        int firstKept;   // index of its first kept record, -1 for none
        int lastKept;
        int keptRecords; // its first records that are kept, the others read again
    };
    // A record as read, compact, with the next kept record of its stretch;
    // its header lies where the one before it in the stretch ends (the
    // stretch's own header for the first).
    struct Kept {
        std::int32_t next;
        std::uint8_t c, h, r, n;
        std::uint16_t count, dataSize;
        std::uint8_t density, deleted, status;
    };
    // Walks standing at one record. A member's place is its key plus the
    // group's `shift`, so that all advance together; one set orders them by
    // place (which records end them), one by rank (which owns the record).
    // A walk alone, as most are, is `solo` and in neither set: the sets are
    // filled only when groups merge, so that a walk that meets no other
    // costs no allocation.
    struct Group {
        std::int64_t position = 0;
        std::int64_t shift = 0;
        int solo = -1;                                  // the one walk, -1 when the sets hold them
        std::set<std::pair<std::int64_t, int>> byPlace; // key, start
        std::set<std::pair<int, int>> byRank;           // rank, start
        int stretch = -1;              // the stretch of its last record, -1 for none
        int fresh = -1;                // the start that joins at this record, -1 for none
        std::vector<int> mergedOwners; // owners of the groups merged in here
        bool live = false;
    };
    using Entry = std::pair<std::int64_t, int>; // position, group

    int cap;
    std::int64_t storeBudget;
    std::vector<std::pair<std::int64_t, int>> added; // position, rank
    std::vector<std::int64_t> positions;
    std::vector<int> ranks;
    std::vector<WalkResult> results;
    std::vector<Stretch> stretches; // by owner, each owner's in walk order
    std::vector<int> firstStretch;  // of each start, and one past the last
    std::vector<Kept> kept;
    std::vector<std::int64_t> keys; // each walk's key in its group
    std::vector<int> ownedSoFar;    // records each walk owns so far
    std::vector<Group> groups;
    std::vector<int> freeGroups;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;

    bool lastOf(const diskimage::SectorRecord& record, std::int64_t place) const {
        return place == record.count - 1 || place == cap - 1;
    }
    Listed owned(int owner, int record) const { return Listed{owner, record}; }
    void begin(int start);
    int take();
    void merge(Group& kept, Group& gone);
    std::int64_t placeOf(const Group& group, int start) const { return keys[start] + group.shift; }
    bool walking(const Group& group, int start) const {
        return group.solo == start || group.byRank.count({ranks[start], start}) != 0;
    }
    static bool emptyGroup(const Group& group) { return group.solo < 0 && group.byPlace.empty(); }
    void unsolo(Group& group);
    void end(Group& group, int start, WalkEnd why, std::int64_t records, std::int64_t spanEnd,
             bool owned);
    void lostTo(const Group& group, int owner, const Listed& record);
    void keep(Stretch& stretch, const diskimage::SectorRecord& record);
    bool step(diskimage::D88Reader& reader, Group& group, std::int64_t limit);
};

} // namespace inspect

#endif
