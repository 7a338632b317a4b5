// Unit tests of sector runs: stepping records, heads, cylinders and tracks.

#include "diskimage/d88reader.h"
#include "support/d88builder.h"
#include "tests/testutil.h"

#include <gtest/gtest.h>

using d88build::Image;
using d88build::Record;

namespace {

class RunTest : public ::testing::Test {
  protected:
    void openImage(const Image& image) {
        const std::string path = dir.file("run.d88");
        ASSERT_TRUE(d88build::writeFile(path, d88build::build(image)));
        ASSERT_TRUE(reader.open(path.c_str()));
        ASSERT_TRUE(reader.selectImage(0));
    }
    // Runs from (track, c, h, r, n) and keeps what the result counts.
    std::string run(int track, int c, int h, int r, int length, int n = 1) {
        buffer.assign(length > 0 ? length : 1, 0);
        const int got = reader.readSectorRun(track, c, h, r, n, buffer.data(), length);
        EXPECT_GE(got, 0);
        EXPECT_LE(got, length > 0 ? length : 0);
        return std::string(buffer.begin(), buffer.begin() + (got > 0 ? got : 0));
    }

    testutil::TempDir dir;
    diskimage::D88Reader reader;
    std::vector<unsigned char> buffer;
};

std::string label(int track, int r) {
    char text[32];
    std::snprintf(text, sizeof text, "T%03d R%02d ", track, r);
    return text;
}

// The labels of `count` sectors from record r of track on.
std::string labels(int track, int r, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += label(track, r);
        if (++r > 16) {
            r = 1;
            ++track;
        }
    }
    return out;
}

// Tracks 0 to count - 1, every sector labelled with its track and record.
Image labelledDisk(int trackCount) {
    Image image;
    for (int track = 0; track < trackCount; ++track) {
        image.tracks[track] = d88build::standardTrack(track);
    }
    return image;
}

// The first 9 bytes of every 256-byte piece: the label of its sector.
std::string pieceLabels(const std::string& data) {
    std::string out;
    for (std::size_t at = 0; at < data.size(); at += 256) {
        out += data.substr(at, 9);
    }
    return out;
}

TEST_F(RunTest, WalksEveryStartAcrossTracksAndHeads) {
    openImage(labelledDisk(12));
    for (int track = 0; track < 10; ++track) {
        for (int r = 1; r <= 16; ++r) {
            const std::string data = run(track, track >> 1, track & 1, r, 17 * 256);
            ASSERT_EQ(data.size(), 17u * 256) << "track " << track << " R " << r;
            ASSERT_EQ(pieceLabels(data), labels(track, r, 17)) << "track " << track << " R " << r;
        }
    }
}

TEST_F(RunTest, ReadsTheFilesOfTheTables) {
    openImage(labelledDisk(80));
    EXPECT_EQ(pieceLabels(run(53, 26, 1, 1, 1024)), labels(53, 1, 4));
    EXPECT_EQ(pieceLabels(run(75, 37, 1, 13, 1024)), labels(75, 13, 4));
    const std::string game = run(1, 0, 1, 1, 24576);
    ASSERT_EQ(game.size(), 24576u);
    EXPECT_EQ(pieceLabels(game), labels(1, 1, 96));
}

TEST_F(RunTest, PartialLastPiece) {
    openImage(labelledDisk(2));
    const std::string data = run(0, 0, 0, 1, 600);
    ASSERT_EQ(data.size(), 600u);
    EXPECT_EQ(pieceLabels(data), labels(0, 1, 3));
    EXPECT_EQ(run(0, 0, 0, 1, 1), "T");
}

TEST_F(RunTest, RefusesLengthsAndSizeCodesOutsideTheRange) {
    openImage(labelledDisk(2));
    EXPECT_EQ(run(0, 0, 0, 1, 0), "");
    EXPECT_EQ(run(0, 0, 0, 1, -256), "");
    for (int n : {-1, 24, 31, 32, 255}) {
        EXPECT_EQ(run(0, 0, 0, 1, 256, n), "") << "n " << n;
    }
}

TEST_F(RunTest, StopsAtAMissingOrShortSector) {
    Image image = labelledDisk(4);
    image.tracks[1].erase(image.tracks[1].begin() + 2); // record 3 of track 1
    image.tracks[2][4].dataSize = 255;                  // record 5 of track 2
    image.tracks[2][4].data.resize(255);
    openImage(image);
    EXPECT_EQ(run(1, 0, 1, 3, 512), "");
    EXPECT_EQ(pieceLabels(run(0, 0, 0, 15, 1024)), labels(0, 15, 4));
    EXPECT_EQ(pieceLabels(run(0, 0, 0, 15, 2048)), labels(0, 15, 4));
    // The short sector stays in the buffer but is not counted.
    EXPECT_EQ(pieceLabels(run(2, 1, 0, 1, 2048)), labels(2, 1, 4));
    EXPECT_EQ(std::string(buffer.begin() + 1024, buffer.begin() + 1033), label(2, 5));
    // A partial last piece needs no more than its own bytes.
    EXPECT_EQ(run(2, 1, 0, 5, 255).size(), 255u);
}

TEST_F(RunTest, TakesOnlyTheSectorSizeOfLargerRecords) {
    Image image = labelledDisk(1);
    image.tracks[0][0].data = d88build::textBlock("big", 1000, 'x');
    openImage(image);
    const std::string data = run(0, 0, 0, 1, 512);
    EXPECT_EQ(data.substr(0, 3), "big");
    EXPECT_EQ(data.substr(253, 3), "xxx");
    EXPECT_EQ(data.substr(256, 9), label(0, 2));
}

TEST_F(RunTest, ReadsRecordsStoredOutOfOrderByNumber) {
    Image image = labelledDisk(2);
    std::vector<Record> shuffled;
    for (int r : {1, 3, 5, 7, 9, 11, 13, 15, 2, 4, 6, 8, 10, 12, 14, 16}) {
        shuffled.push_back(image.tracks[1][r - 1]);
    }
    image.tracks[1] = shuffled;
    openImage(image);
    EXPECT_EQ(pieceLabels(run(0, 0, 0, 16, 17 * 256)), labels(0, 16, 17));
}

// The running C and H come from the arguments and their steps, not from the
// track index: a track whose records carry another C or H stops the run.
TEST_F(RunTest, SectorIdsMustMatchTheSteppedCylinderAndHead) {
    Image image = labelledDisk(4);
    for (Record& record : image.tracks[2]) {
        record.c = 5;
    }
    openImage(image);
    EXPECT_EQ(pieceLabels(run(1, 0, 1, 16, 512)), labels(1, 16, 1));
    EXPECT_EQ(run(2, 1, 0, 1, 256), "");
    EXPECT_EQ(pieceLabels(run(2, 5, 0, 1, 256)), labels(2, 1, 1));
}

TEST_F(RunTest, HeadOtherThanZeroOrOneStepsToTheNextCylinder) {
    Image image = labelledDisk(4);
    for (Record& record : image.tracks[1]) {
        record.h = 7;
    }
    openImage(image);
    EXPECT_EQ(pieceLabels(run(1, 0, 7, 16, 512)), labels(1, 16, 2));
}

TEST_F(RunTest, FollowsTheSectorRange) {
    Image image = labelledDisk(3);
    for (int track = 0; track < 3; ++track) {
        for (int r = 17; r <= 20; ++r) {
            Record record = d88build::sector(track >> 1, track & 1, r, 1, 0);
            record.data = d88build::textBlock(label(track, r), 256);
            image.tracks[track].push_back(record);
        }
    }
    openImage(image);
    // Above lastSector R counts upward and never leaves the track.
    EXPECT_EQ(pieceLabels(run(0, 0, 0, 17, 1024)),
              label(0, 17) + label(0, 18) + label(0, 19) + label(0, 20));
    EXPECT_EQ(run(0, 0, 0, 17, 1280).size(), 1024u);
    reader.setSectorRange(3, 4);
    EXPECT_EQ(pieceLabels(run(0, 0, 0, 3, 1024)),
              label(0, 3) + label(0, 4) + label(1, 3) + label(1, 4));
}

} // namespace

namespace {

// What a run reports besides its bytes: where it stopped and which sector
// taken into it was flagged first.
TEST_F(RunTest, ReportsItsStopAndItsFirstFlaggedSector) {
    Image image = labelledDisk(3);
    image.tracks[1][2].status = diskimage::statusDataCrcError; // R3 of track 1
    image.tracks[1][5].deleted = 0x10;                         // R6, later
    image.tracks[1][9].data.resize(100);                       // R10, short
    image.tracks[2].erase(image.tracks[2].begin());            // R1 missing
    openImage(image);
    struct Case {
        int track, c, h, r, length;
        int delivered;
        bool stopped;
        int stopTrack, stopR, stopHeld, flaggedTrack, flaggedR;
    };
    // clang-format off
    const Case cases[] = {
        // track C  H  R  length    got     stop  track R  held  flagged R
        {  0,    0, 0, 1, 16 * 256, 4096,  false, -1,  0,   0,   -1,    0 },
        {  1,    0, 1, 1,  2 * 256,  512,  false, -1,  0,   0,   -1,    0 },
        {  1,    0, 1, 1,  8 * 256, 2048,  false, -1,  0,   0,    1,    3 },
        {  1,    0, 1, 4, 16 * 256, 1536,   true,  1, 10, 100,    1,    6 },
        {  1,    0, 1, 11, 8 * 256, 1536,   true,  2,  1,   0,   -1,    0 },
        {  1,    0, 1, 1,        0,    0,  false, -1,  0,   0,   -1,    0 },
    };
    // clang-format on
    for (const Case& item : cases) {
        SCOPED_TRACE(testing::Message() << "track " << item.track << " R" << item.r);
        std::vector<unsigned char> dest(item.length > 0 ? item.length : 1);
        diskimage::RunReport report;
        EXPECT_EQ(reader.readSectorRun(item.track, item.c, item.h, item.r, 1, dest.data(),
                                       item.length, &report),
                  item.delivered);
        EXPECT_EQ(report.stopped, item.stopped);
        EXPECT_EQ(report.stopTrack, item.stopTrack);
        if (item.stopped) {
            EXPECT_EQ(report.stopR, item.stopR);
            EXPECT_EQ(report.stopN, 1);
            EXPECT_EQ(report.stopHeld, item.stopHeld);
        }
        EXPECT_EQ(report.flaggedTrack, item.flaggedTrack);
        if (item.flaggedTrack >= 0) {
            EXPECT_EQ(report.flagged.id.r, item.flaggedR);
            EXPECT_TRUE(report.flagged.flagged());
        }
    }
}

} // namespace
