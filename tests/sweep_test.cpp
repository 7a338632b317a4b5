// The sweep against a walker that follows each track on its own, record by
// record, on thousands of small random files: chains that part and meet,
// counts that end walks early or at 0, headers cut off by the file's end,
// and a cap low enough for small files to reach it.

#include "analysis/sweep.h"
#include "tests/support/d88parse.h"
#include "tests/testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using inspect::Sweep;
using inspect::WalkEnd;

using d88parse::le16;

// The walker's result in the sweep's terms: header offsets in walk order, why the walk stopped,
// and the parser's stopping position as spanEnd.
struct Walk {
    std::vector<std::int64_t> headers;
    WalkEnd end = WalkEnd::count;
    std::int64_t spanEnd = 0;
};

// One track walked as the format says (tests/support/d88parse.h), from
// `start`, ending after `cap` records at most.
Walk walkAlone(const std::vector<unsigned char>& bytes, std::int64_t start, int cap) {
    const d88parse::Walk parsed = d88parse::walkFrom(bytes, start, cap);
    Walk walk;
    for (const d88parse::Record& record : parsed.records) {
        walk.headers.push_back(record.header);
    }
    // Each parser end reason maps to one sweep reason, with cap called limit on the sweep's side,
    // so the two compare directly.
    switch (parsed.end) {
    case d88parse::WalkEnd::count:
        walk.end = WalkEnd::count;
        break;
    case d88parse::WalkEnd::cap:
        walk.end = WalkEnd::limit;
        break;
    case d88parse::WalkEnd::zeroCount:
        walk.end = WalkEnd::zeroCount;
        break;
    case d88parse::WalkEnd::fileEnd:
        walk.end = WalkEnd::fileEnd;
        break;
    case d88parse::WalkEnd::rangeEnd:
        walk.end = WalkEnd::rangeEnd;
        break;
    }
    walk.spanEnd = parsed.stopsAt;
    return walk;
}

// One random file, the starts handed to the sweep, and the record cap that both the walker and the
// sweep use; a position may appear among the starts more than once with different ranks.
struct Case {
    std::vector<unsigned char> bytes;
    std::vector<std::pair<std::int64_t, int>> starts; // position, rank
    int cap = 0;
};

// A file of a 688-byte image header and a few hundred to a few thousand
// bytes of records at random places, most of whose data ends where another
// record starts (so that chains meet), some overlapping one another.
Case randomCase(std::mt19937& random) {
    auto below = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    Case c;
    // Mostly small caps, so that short chains in small files reach them, plus
    // diskimage::maxTrackRecords.
    const int caps[] = {1, 2, 3, 4, 5, 7, 16, diskimage::maxTrackRecords};
    c.cap = caps[below(8)];
    // At least 64 bytes follow the image header, so the file is 752 to 2251 bytes long.
    const int size = 688 + 64 + below(1500);
    c.bytes.assign(size, 0);
    for (int k = 0; k < 688; ++k) {
        c.bytes[k] = static_cast<unsigned char>(below(4) == 0 ? below(256) : 0);
    }
    // The file's size goes little-endian into the four bytes at 0x1C, e.g. 1000 as E8 03 00 00.
    for (int k = 0; k < 4; ++k) {
        c.bytes[0x1C + k] = static_cast<unsigned char>(size >> (8 * k));
    }
    std::vector<std::int64_t> slots;
    // 2 to 41 slots, 4-aligned inside the record area and possibly repeated; e.g. size 1000 gives
    // slots from 688 to 996.
    const int slotCount = 2 + below(40);
    for (int k = 0; k < slotCount; ++k) {
        slots.push_back(688 + 4 * below((size - 688) / 4));
    }
    // Headers are written in slot order, so a header written within 16 bytes of an earlier one
    // overwrites part of it, which makes records overlap.
    for (const std::int64_t at : slots) {
        unsigned char header[16] = {};
        for (int k = 0; k < 4; ++k) {
            header[k] = static_cast<unsigned char>(below(3));
        }
        // Below cap 8 the count runs from 1 to cap+2, e.g. 1 to 5 for cap 3, so walks can reach
        // the cap or end on their count first.
        int count = 1 + below(c.cap < 8 ? c.cap + 2 : 10);
        // One header in ten gets 0 instead, for the zero-count end, or the largest 16-bit count.
        if (below(10) == 0) {
            count = below(2) == 0 ? 0 : 65535;
        }
        header[4] = static_cast<unsigned char>(count);
        header[5] = static_cast<unsigned char>(count >> 8);
        // Bytes 6, 7 and 8 are set now and then; the listing must return them as density, deleted
        // and status.
        header[6] = static_cast<unsigned char>(below(4) == 0 ? 0x40 : 0);
        header[7] = static_cast<unsigned char>(below(8) == 0 ? 0x10 : 0);
        header[8] = static_cast<unsigned char>(below(8) == 0 ? 0xB0 : 0);
        // Three times in four, when the chosen slot lies 16 or more bytes ahead, the data is sized
        // to end exactly at that slot, e.g. at 700 and target 760 give 44, so chains from
        // different starts meet.
        int dataSize = below(48);
        const std::int64_t target = slots[below(static_cast<int>(slots.size()))];
        if (below(4) != 0 && target >= at + 16) {
            dataSize = static_cast<int>(target - at - 16);
        }
        header[14] = static_cast<unsigned char>(dataSize);
        header[15] = static_cast<unsigned char>(dataSize >> 8);
        // A header that runs past the file's end is cut there, leaving a partial header for a walk
        // to end on.
        for (int k = 0; k < 16 && at + k < size; ++k) {
            c.bytes[at + k] = header[k];
        }
    }
    // 1 to 12 starts, mostly on slots; one in ten lies anywhere from 688 to 8 bytes past the end,
    // e.g. 688 to 1007 for size 1000.
    const int startCount = 1 + below(12);
    for (int k = 0; k < startCount; ++k) {
        std::int64_t position = slots[below(static_cast<int>(slots.size()))];
        if (below(10) == 0) {
            position = 688 + below(size - 688 + 8);
        }
        c.starts.push_back({position, below(1000)});
    }
    return c;
}

// What the sweep should find, from the walks followed one by one.
struct Expected {
    std::vector<std::int64_t> positions; // distinct starts, increasing
    std::vector<Walk> walks;
    std::vector<Sweep::WalkResult> results;
    std::vector<std::vector<std::int64_t>> owned; // headers each walk owns
    std::vector<std::vector<int>> places;
};

// Walks each distinct start alone, gives every header reached to one owning walk, then derives
// each walk's counts, links and owned span from that ownership.
Expected bruteForce(const Case& c) {
    Expected e;
    // A position given twice keeps its lower rank, e.g. starts (800, 5) and (800, 2) make one walk
    // of rank 2.
    std::map<std::int64_t, int> rankAt;
    for (const auto& start : c.starts) {
        auto found = rankAt.find(start.first);
        if (found == rankAt.end() || start.second < found->second) {
            rankAt[start.first] = start.second;
        }
    }
    std::vector<int> ranks;
    for (const auto& start : rankAt) {
        e.positions.push_back(start.first);
        ranks.push_back(start.second);
        e.walks.push_back(walkAlone(c.bytes, start.first, c.cap));
    }
    const int n = static_cast<int>(e.walks.size());
    // Each header is owned by the walk of lowest rank (then lowest
    // position) that reaches it.
    std::map<std::int64_t, int> ownerAt;
    for (int w = 0; w < n; ++w) {
        for (const std::int64_t header : e.walks[w].headers) {
            auto found = ownerAt.find(header);
            if (found == ownerAt.end() || ranks[w] < ranks[found->second] ||
                (ranks[w] == ranks[found->second] && w < found->second)) {
                ownerAt[header] = w;
            }
        }
    }
    e.owned.assign(n, {});
    e.places.assign(n, {});
    // indexAt keeps each header's place in its owner's owned list, for listed() to pair with the
    // owner.
    std::map<std::int64_t, int> indexAt;
    for (int w = 0; w < n; ++w) {
        const Walk& walk = e.walks[w];
        for (int k = 0; k < static_cast<int>(walk.headers.size()); ++k) {
            if (ownerAt[walk.headers[k]] == w) {
                indexAt[walk.headers[k]] = static_cast<int>(e.owned[w].size());
                e.owned[w].push_back(walk.headers[k]);
                // places keeps the step at which the walk reached the header, e.g. headers a, b, c
                // with b owned elsewhere give places 0 and 2.
                e.places[w].push_back(k);
            }
        }
    }
    // Called only on headers some walk reached, so both maps already hold an entry for them.
    auto listed = [&](std::int64_t header) {
        return Sweep::Listed{ownerAt[header], indexAt[header]};
    };
    for (int w = 0; w < n; ++w) {
        const Walk& walk = e.walks[w];
        Sweep::WalkResult r;
        r.records = static_cast<int>(walk.headers.size());
        r.end = walk.end;
        r.spanEnd = walk.spanEnd;
        r.owned = static_cast<int>(e.owned[w].size());
        r.endOwned = walk.headers.empty() || ownerAt[walk.headers.back()] == w;
        // The first header may belong to another walk; an empty walk gets -1:-1.
        r.first = walk.headers.empty() ? Sweep::Listed{-1, -1} : listed(walk.headers[0]);
        r.then = Sweep::Listed{-1, -1};
        // then is the first header owned elsewhere that directly follows one this walk owns, e.g.
        // owners w, w, v give v's entry for the third header; headers owned elsewhere before the
        // walk's first owned one do not count.
        for (int k = 1; k < r.records; ++k) {
            if (ownerAt[walk.headers[k - 1]] == w && ownerAt[walk.headers[k]] != w) {
                r.then = listed(walk.headers[k]);
                break;
            }
        }
        // ownedEnd stays the start when nothing is owned, else it is the end of the last owned
        // record's data, e.g. a header at 800 with data size 44 gives 860.
        r.ownedEnd = e.positions[w];
        if (!e.owned[w].empty()) {
            const std::int64_t last = e.owned[w].back();
            r.ownedEnd = last + 16 + le16(c.bytes, last + 14);
        }
        e.results.push_back(r);
    }
    return e;
}

std::string listedText(const Sweep::Listed& listed) {
    return std::to_string(listed.start) + ":" + std::to_string(listed.record);
}

// Compares the sweep's result with the walker's; the failure names the
// first difference.
void expectSame(const Case& c, const Expected& e, Sweep& sweep, diskimage::D88Reader& reader,
                int seed) {
    SCOPED_TRACE("case seed " + std::to_string(seed) + ", cap " + std::to_string(c.cap));
    ASSERT_EQ(sweep.starts(), static_cast<int>(e.positions.size()));
    static std::vector<diskimage::SectorRecord> records(diskimage::maxTrackRecords);
    static std::vector<int> places(diskimage::maxTrackRecords);
    for (int w = 0; w < sweep.starts(); ++w) {
        SCOPED_TRACE("walk from " + std::to_string(e.positions[w]));
        ASSERT_EQ(sweep.position(w), e.positions[w]);
        ASSERT_EQ(sweep.find(e.positions[w]), w);
        const Sweep::WalkResult& got = sweep.result(w);
        const Sweep::WalkResult& want = e.results[w];
        EXPECT_EQ(got.records, want.records);
        EXPECT_EQ(static_cast<int>(got.end), static_cast<int>(want.end));
        EXPECT_EQ(got.spanEnd, want.spanEnd);
        EXPECT_EQ(got.endOwned, want.endOwned);
        EXPECT_EQ(got.owned, want.owned);
        EXPECT_EQ(listedText(got.first), listedText(want.first));
        EXPECT_EQ(listedText(got.then), listedText(want.then));
        EXPECT_EQ(got.ownedEnd, want.ownedEnd);
        // Both sweep modes must list exactly the owned headers, in order, with each record's
        // fields equal to the raw bytes of its header.
        const int listed =
            sweep.listOwned(reader, w, records.data(), places.data(), diskimage::maxTrackRecords);
        ASSERT_EQ(listed, static_cast<int>(e.owned[w].size()));
        for (int k = 0; k < listed; ++k) {
            const diskimage::SectorRecord& record = records[k];
            const std::int64_t at = e.owned[w][k];
            // A wrong header ends this function's checks, since every field after it would differ
            // as well.
            ASSERT_EQ(record.header, at) << "record " << k;
            EXPECT_EQ(places[k], e.places[w][k]) << "record " << k;
            EXPECT_EQ(record.data, at + 16);
            EXPECT_EQ(record.count, le16(c.bytes, at + 4));
            EXPECT_EQ(record.dataSize, le16(c.bytes, at + 14));
            EXPECT_EQ(record.id.r, c.bytes[at + 2]);
            EXPECT_EQ(record.density, c.bytes[at + 6]);
            EXPECT_EQ(record.deleted, c.bytes[at + 7]);
            EXPECT_EQ(record.status, c.bytes[at + 8]);
        }
    }
}

// Thousands of random files, each swept with the records kept and with a
// budget so small that the listing reads them again; the sweeps are reused
// from file to file, as d88info reuses one.
TEST(Sweep, EqualsWalkingEachTrackAlone) {
    testutil::TempDir dir;
    const std::string path = dir.file("random.d88");
    // Sweeps are kept per cap, one map keeping records and one with a budget of 3.
    std::map<int, Sweep> keeping;
    std::map<int, Sweep> reading;
    diskimage::D88Reader reader;
    for (int seed = 0; seed < 3000; ++seed) {
        std::mt19937 random(static_cast<unsigned>(seed));
        const Case c = randomCase(random);
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(c.bytes.data(), 1, c.bytes.size(), file), c.bytes.size());
        ASSERT_EQ(std::fclose(file), 0);
        ASSERT_TRUE(reader.open(path.c_str()));
        const Expected e = bruteForce(c);
        for (const bool keep : {true, false}) {
            std::map<int, Sweep>& sweeps = keep ? keeping : reading;
            auto found = sweeps.find(c.cap);
            if (found == sweeps.end()) {
                found = sweeps.emplace(c.cap, Sweep(c.cap, keep ? 1 << 20 : 3)).first;
            }
            Sweep& sweep = found->second;
            // Cleared first, so that only this case's starts are given to the reused sweep.
            sweep.clear();
            for (const auto& start : c.starts) {
                sweep.addStart(start.first, start.second);
            }
            sweep.run(reader);
            expectSame(c, e, sweep, reader, seed);
            // Stops at the first failing case, so the output names one seed instead of thousands
            // of failures.
            if (HasFailure()) {
                return;
            }
        }
    }
}

} // namespace
