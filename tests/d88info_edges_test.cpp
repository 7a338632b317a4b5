// d88info at the edges of its rules, one small built file each: where a
// track's records end, where a walk ends on a record another track owns,
// the size at which duplicate IDs are worded otherwise, walks that run into
// another image's records, the fourth place of an anomaly, data that ends
// exactly at the end of the file, a flagged sector on track 0 and the map's
// last row. Each row runs the built d88info as a process and looks for the
// words that the rule, and not a neighbour of it, gives.

#include "support/d88builder.h"
#include "support/hostile.h"
#include "tests/testutil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using d88build::Bytes;
using d88build::Image;
using d88build::Record;

const std::string tool = D88INFO_PATH;

void putLe(Bytes& bytes, std::size_t at, std::uint64_t value, int size) {
    for (int k = 0; k < size; ++k) {
        bytes[at + k] = static_cast<std::uint8_t>(value >> (8 * k));
    }
}

// Track 0 of two records of 256 bytes; track 1's entry points into the last
// one's data, 16 bytes before its end: inside track 0, which ends after
// that record's data, not at its header.
Bytes trackInsideLastRecord() {
    Image image;
    image.tracks[0] = d88build::standardTrack(0, 2);
    image.tableEntries[1] = 688 + 2 * (16 + 256) - 16;
    return d88build::build(image);
}

// Track 0 of 64 records, R 1 to 63 and then 1 again.
Bytes sixtyFourWithOneRepeat() {
    Image image;
    image.tracks[0] = d88build::standardTrack(0, 64);
    image.tracks[0][63].r = 1;
    return d88build::build(image);
}

// Two images. Image 0's track 0 is record X (count 2), whose data runs past
// its image to record B, inside image 1; image 1's track 0 is record A
// (count 2), whose data leads to B too. So image 1's walk runs into a
// record that image 0 lists: no overlap of tracks of one image.
Bytes walkIntoAnEarlierImage() {
    constexpr int header = 688;
    constexpr int image1 = header + 16 + 256;  // image 0: header and X's 256 bytes
    constexpr int recordA = image1 + header;   // image 1's first record
    constexpr int recordB = recordA + 16 + 16; // after A's 16 data bytes
    constexpr int size = recordB + 16 + 16;    // B with 16 data bytes
    Bytes bytes(size, 0);
    putLe(bytes, 0x1C, image1, 4);
    putLe(bytes, 0x20, header, 4);
    putLe(bytes, image1 + 0x1C, size - image1, 4);
    putLe(bytes, image1 + 0x20, header, 4);
    auto record = [&bytes](int at, int r, int dataSize) {
        bytes[at + 2] = static_cast<std::uint8_t>(r);
        bytes[at + 3] = 1;
        putLe(bytes, at + 4, 2, 2);
        putLe(bytes, at + 14, dataSize, 2);
    };
    record(header, 1, recordB - header - 16);
    record(recordA, 1, 16);
    record(recordB, 2, 16);
    return bytes;
}

// Disk A of 2 tracks whose last record (track 1, R 16) has status 0xB0
// and ends the file exactly.
Bytes flaggedLastRecord() {
    Image image = d88build::standardDisk('A', 2);
    image.tracks[1][15].status = 0xB0;
    return d88build::build(image);
}

// Disk A whose IPL (track 0 from R 2) has a flagged sector, R 3.
Bytes flaggedIpl() {
    Image image = d88build::standardDisk('A', 80);
    image.tracks[0][2].status = 0xB0;
    return d88build::build(image);
}

struct Case {
    const char* name;
    Bytes (*bytes)();
    std::vector<std::string> args; // a map is written to map.svg and read
    std::vector<std::string> present;
    std::vector<std::string> absent;
};

const Case cases[] = {
    // A track's records end after the last one's data.
    {"track inside the last record",
     trackInsideLastRecord,
     {"--check"},
     {"track-overlap (1): track 1 starts inside track 0, at 0x4C0\n"},
     {}},
    // A walk that ends on a record another track owns says so on the map:
    // track 1 starts before track 0 and runs into it.
    {"then, on the map",
     [] { return d88build::staggeredTracks(2, 400, true); },
     {"--map", "map.svg"},
     {">then track 0 from record 1</text>"},
     {}},
    // Up to 64 records, a repeated ID names the record it repeats.
    {"64 records, a repeat",
     sixtyFourWithOneRepeat,
     {"--check"},
     {"duplicate-id (1): track 0 record 64 (00-00-01-01) repeats record 1\n"},
     {}},
    // A walk into another image's records is no overlap of this image.
    {"walk into an earlier image",
     walkIntoAnEarlierImage,
     {},
     {"then the records of image 0 track 0 from record 2"},
     {"overlapping tracks"}},
    // Four places: three shown, "and 1 more", in the summary and --check.
    {"four places, summary",
     [] { return d88build::recordsInsideData(4); },
     {},
     {"      track 1 record 3 (09-09-03-00): status 0xB0 data CRC error\n      and 1 more\n"},
     {}},
    {"four places, --check",
     [] { return d88build::recordsInsideData(4); },
     {"--check"},
     {"track 1 record 3 (09-09-03-00): status 0xB0 data CRC error; and 1 more\n"},
     {}},
    // Data that ends exactly at the end of the file is whole, in every
    // output that looks at it.
    {"data ends the file, --check",
     flaggedLastRecord,
     {"--check"},
     {"flagged-sector (1)"},
     {"truncated-data", "cut short"}},
    {"data ends the file, summary",
     flaggedLastRecord,
     {},
     {"      record 16 (00-01-10-01): status 0xB0 data CRC error\n"},
     {"cut short"}},
    {"data ends the file, map",
     flaggedLastRecord,
     {"--map", "map.svg"},
     {"fill:#d9534f\"><title>track 1 record 16: 00-01-10-01, 256 bytes, status 0xB0"},
     {}},
    // A file whose first flagged sector lies on track 0.
    {"flagged on track 0",
     flaggedIpl,
     {"--json"},
     {"\"name\":\"IPL\",", "\"flagged\":{\"track\":0,\"c\":0,\"h\":0,\"r\":3,\"n\":1,"},
     {}},
    // The map draws rows up to the highest present track, none after it.
    {"map's last row",
     [] { return d88build::build(d88build::standardDisk('A', 20)); },
     {"--map", "map.svg"},
     {">19</text>"},
     {">20</text>"}},
};

TEST(D88InfoEdges, EachRuleAtItsEdge) {
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        testutil::TempDir dir;
        ASSERT_TRUE(d88build::writeFile(dir.file("in.d88"), item.bytes()));
        std::vector<std::string> argv = {tool};
        argv.insert(argv.end(), item.args.begin(), item.args.end());
        argv.push_back("in.d88");
        const testutil::RunResult result = testutil::run(tool, argv, dir.path());
        EXPECT_EQ(result.err, "");
        const bool map = !item.args.empty() && item.args[0] == "--map";
        const std::string output = map ? testutil::readFile(dir.file("map.svg")) : result.out;
        for (const std::string& words : item.present) {
            EXPECT_NE(output.find(words), std::string::npos) << words << "\nin:\n"
                                                             << output.substr(0, 4000);
        }
        for (const std::string& words : item.absent) {
            EXPECT_EQ(output.find(words), std::string::npos) << words << "\nin:\n"
                                                             << output.substr(0, 4000);
        }
    }
}

} // namespace
