// Unit tests of the D88 reader: indexing, selection and single sectors.

#include "diskimage/d88reader.h"
#include "support/d88builder.h"
#include "support/hostile.h"
#include "tests/testutil.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <unordered_map>

#include <gtest/gtest.h>

using d88build::Bytes;
using d88build::Image;
using d88build::Record;
using diskimage::D88Reader;

namespace {

class ReaderTest : public ::testing::Test {
  protected:
    bool openBytes(const Bytes& bytes) {
        const std::string path = dir.file("image.d88");
        EXPECT_TRUE(d88build::writeFile(path, bytes));
        return reader.open(path.c_str());
    }
    bool openImages(const std::vector<Image>& images) { return openBytes(d88build::build(images)); }

    // The bytes readSector stores, as many as it says it stored.
    std::string read(int track, int c, int h, int r, int n, int capacity = 256) {
        std::vector<unsigned char> buffer(capacity > 0 ? capacity : 1, 0xAA);
        const int got = reader.readSector(track, c, h, r, n, buffer.data(), capacity);
        EXPECT_GE(got, 0);
        EXPECT_LE(got, capacity > 0 ? capacity : 0);
        return std::string(buffer.begin(), buffer.begin() + (got > 0 ? got : 0));
    }

    testutil::TempDir dir;
    D88Reader reader;
};

// An image of one track 0 holding the given records.
Image oneTrack(std::vector<Record> records) {
    Image image;
    image.tracks[0] = std::move(records);
    return image;
}

Record labelled(int c, int h, int r, int n, const std::string& text, int size = 256) {
    Record record = d88build::sector(c, h, r, n, 0);
    record.data = d88build::textBlock(text, size);
    return record;
}

TEST(ByteOrder, ReadsLittleEndianAtAnyAlignment) {
    const unsigned char bytes[] = {0x00, 0x01, 0xB0, 0x02, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(diskimage::readLe16(bytes), 256);
    EXPECT_EQ(diskimage::readLe16(bytes + 6), 65535);
    EXPECT_EQ(diskimage::readLe32(bytes + 2), 688u);
    EXPECT_EQ(diskimage::readLe32(bytes + 6), 0xFFFFFFFFu);
    EXPECT_EQ(diskimage::readLe32(bytes + 1), 0x0002B001u);
}

TEST_F(ReaderTest, IndexesNothingInFilesShorterThanAHeader) {
    for (int size : {0, 1, 687}) {
        SCOPED_TRACE(size);
        ASSERT_TRUE(openBytes(Bytes(size, 0)));
        EXPECT_EQ(reader.imageCount(), 0);
        EXPECT_FALSE(reader.selectImage(0));
    }
}

TEST_F(ReaderTest, IndexesImagesOneAfterAnother) {
    std::vector<Image> images;
    for (char id : {'A', 'B', 'U'}) {
        images.push_back(d88build::standardDisk(id, 2));
    }
    Bytes bytes = d88build::build(images);
    bytes.resize(bytes.size() + 687, 0x20); // a trailing piece too short to be an image
    ASSERT_TRUE(openBytes(bytes));
    ASSERT_EQ(reader.imageCount(), 3);
    for (int index : {2, 0, 1}) {
        ASSERT_TRUE(reader.selectImage(index));
        EXPECT_EQ(read(0, 0, 0, 16, 1).substr(0, 1), std::string(1, "ABU"[index]));
    }
}

TEST_F(ReaderTest, IndexesAtMost64Images) {
    std::vector<Image> images(65, oneTrack({labelled(0, 0, 1, 1, "first")}));
    images[63].tracks[0][0].data = d88build::textBlock("last", 256);
    ASSERT_TRUE(openImages(images));
    ASSERT_EQ(reader.imageCount(), 64);
    ASSERT_TRUE(reader.selectImage(63));
    EXPECT_EQ(read(0, 0, 0, 1, 1, 4), "last");
    EXPECT_FALSE(reader.selectImage(64));
}

TEST_F(ReaderTest, SizeFieldOfZeroIndexesTheSameImageUntil64) {
    Image image = oneTrack({labelled(0, 0, 1, 1, "same")});
    image.name = "same";
    image.sizeField = 0;
    Image next = image;
    next.name = "never";
    ASSERT_TRUE(openImages({image, next}));
    ASSERT_EQ(reader.imageCount(), 64);
    ASSERT_TRUE(reader.selectImage(63));
    EXPECT_STREQ(reader.imageName(), "same");
    // Every track lies past an image of size 0.
    EXPECT_EQ(read(0, 0, 0, 1, 1), "");
}

// Sizes that would carry the next image's offset past 2^31 - 1 end the
// index after the image that holds them. The header that follows in the
// file must not be taken for another image.
TEST_F(ReaderTest, SizeFieldsPastTheOffsetRangeEndTheIndex) {
    for (std::int64_t size : {0x80000000LL, 0xFFFFFFFFLL, 0x7FFFFFFFLL}) {
        SCOPED_TRACE(size);
        Image big;
        big.name = "big";
        big.sizeField = size;
        Image after;
        after.name = "after";
        ASSERT_TRUE(openImages({Image(), big, after}));
        EXPECT_EQ(reader.imageCount(), 2);
        ASSERT_TRUE(reader.selectImage(1));
        EXPECT_STREQ(reader.imageName(), "big");
    }
}

// Positions are 32-bit signed values: an image that claims 2^31 bytes or
// more lies outside their range and none of its tracks is read, while one
// of 2^31 - 1 bytes is read as usual.
TEST_F(ReaderTest, SizeFieldsOf2To31OrMoreHoldNoTrack) {
    for (std::int64_t size : {0x7FFFFFFFLL, 0x80000000LL, 0xFFFFFFFFLL}) {
        SCOPED_TRACE(size);
        Image big = oneTrack({labelled(0, 0, 1, 1, "inside")});
        big.sizeField = size;
        ASSERT_TRUE(openImages({Image(), big}));
        ASSERT_EQ(reader.imageCount(), 2);
        ASSERT_TRUE(reader.selectImage(1));
        EXPECT_EQ(read(0, 0, 0, 1, 1, 6), size <= INT32_MAX ? "inside" : "");
    }
}

TEST_F(ReaderTest, RefusesPathsThatCannotBeRead) {
    for (const std::string& path : {std::string(""), dir.file("missing.d88"), dir.path()}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(reader.open(path.c_str()));
        EXPECT_FALSE(reader.selectImage(0));
        EXPECT_EQ(read(0, 0, 0, 1, 1), "");
    }
}

TEST_F(ReaderTest, NullPathAndCloseLeaveNoFile) {
    EXPECT_TRUE(reader.open(nullptr));
    reader.close();
    EXPECT_EQ(reader.imageCount(), 0);
    ASSERT_TRUE(openImages({oneTrack({labelled(0, 0, 1, 1, "x")})}));
    ASSERT_TRUE(reader.selectImage(0));
    EXPECT_TRUE(reader.open(nullptr));
    EXPECT_EQ(reader.imageCount(), 0);
    EXPECT_EQ(read(0, 0, 0, 1, 1), "");
    EXPECT_FALSE(reader.selectImage(0));
}

// The number of open descriptors; -1 where the system does not list this
// process's own in /proc/self/fd (Windows; under Wine it lists Wine's).
int openDescriptors() {
    int count = -1;
#ifdef _WIN32
    return count;
#endif
    if (DIR* fds = opendir("/proc/self/fd")) {
        count = 0;
        while (readdir(fds) != nullptr) {
            ++count;
        }
        closedir(fds);
    }
    return count;
}

TEST_F(ReaderTest, ReopeningReplacesTheFileWithoutLeakingIt) {
    const std::string first = dir.file("first.d88");
    const std::string second = dir.file("second.d88");
    ASSERT_TRUE(
        d88build::writeFile(first, d88build::build({oneTrack({labelled(0, 0, 1, 1, "1")})})));
    ASSERT_TRUE(d88build::writeFile(
        second, d88build::build(std::vector<Image>(2, oneTrack({labelled(0, 0, 1, 1, "2")})))));
    ASSERT_TRUE(reader.open(first.c_str()));
    const int baseline = openDescriptors();
    if (baseline < 0) {
        GTEST_SKIP() << "no /proc/self/fd to count open descriptors in";
    }
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(reader.open(i % 2 ? first.c_str() : second.c_str()));
    }
    EXPECT_EQ(openDescriptors(), baseline);
    EXPECT_EQ(reader.imageCount(), 1);
    ASSERT_TRUE(reader.open(second.c_str()));
    ASSERT_TRUE(reader.selectImage(1));
    EXPECT_EQ(read(0, 0, 0, 1, 1, 1), "2");
    // A failed open closes the old file too.
    EXPECT_FALSE(reader.open(dir.file("missing").c_str()));
    EXPECT_EQ(openDescriptors(), baseline - 1);
    EXPECT_FALSE(reader.selectImage(0));
}

TEST_F(ReaderTest, SelectImageRefusals) {
    EXPECT_FALSE(reader.selectImage(0));
    ASSERT_TRUE(openImages({oneTrack({labelled(0, 0, 1, 1, "x")})}));
    // A file open but no image selected yet: the track table is empty.
    EXPECT_EQ(read(0, 0, 0, 1, 1), "");
    ASSERT_TRUE(reader.selectImage(0));
    EXPECT_EQ(read(0, 0, 0, 1, 1, 1), "x");
    for (int index : {1, -1, 64}) {
        ASSERT_TRUE(reader.selectImage(0));
        EXPECT_FALSE(reader.selectImage(index));
        // A refused selection leaves no image: nothing is read or listed,
        // not even from near where image 0's track lies.
        EXPECT_EQ(read(0, 0, 0, 1, 1), "") << index;
        unsigned char ids[64];
        EXPECT_EQ(reader.listSectorIds(0, ids, sizeof ids), 0) << index;
        diskimage::SectorRecord records[4];
        EXPECT_EQ(reader.listSectorRecords(0, records, 4), 0) << index;
        EXPECT_EQ(reader.trackStart(0), -1) << index;
        EXPECT_EQ(reader.imageOffset(), -1) << index;
    }
}

TEST_F(ReaderTest, ReadsTheSectorWithTheExactId) {
    ASSERT_TRUE(openImages({oneTrack({
        labelled(0, 0, 1, 1, "plain"),
        labelled(0, 0, 1, 0, "other size code", 128),
        labelled(0, 1, 1, 1, "other head"),
        labelled(0xFF, 0xFF, 0xFF, 0xFF, "all ones", 16),
        labelled(0, 0, 2, 1, "first of two"),
        labelled(0, 0, 2, 1, "second of two"),
    })}));
    ASSERT_TRUE(reader.selectImage(0));
    EXPECT_EQ(read(0, 0, 0, 1, 1, 5), "plain");
    EXPECT_EQ(read(0, 0, 0, 1, 0, 15), "other size code");
    EXPECT_EQ(read(0, 0, 1, 1, 1, 10), "other head");
    EXPECT_EQ(read(0, 0xFF, 0xFF, 0xFF, 0xFF, 8), "all ones");
    EXPECT_EQ(read(0, 0, 0, 2, 1, 12), "first of two");
    // Requested values outside a byte's range match nothing.
    EXPECT_EQ(read(0, 256, 0, 1, 1), "");
    EXPECT_EQ(read(0, 0, 0, 257, 1), "");
    EXPECT_EQ(read(0, -1, -1, -1, -1), "");
    EXPECT_EQ(read(0, 0, 0, 3, 1), "");
}

TEST_F(ReaderTest, CapacityCutsTheRead) {
    ASSERT_TRUE(openImages({oneTrack({labelled(0, 0, 1, 1, "0123456789", 10)})}));
    ASSERT_TRUE(reader.selectImage(0));
    EXPECT_EQ(read(0, 0, 0, 1, 1, 4), "0123");
    EXPECT_EQ(read(0, 0, 0, 1, 1, 100), "0123456789");
    EXPECT_EQ(read(0, 0, 0, 1, 1, 0), "");
    unsigned char untouched[4] = {1, 2, 3, 4};
    EXPECT_EQ(reader.readSector(0, 0, 0, 1, 1, untouched, -1), 0);
    EXPECT_EQ(untouched[0], 1);
}

TEST_F(ReaderTest, EmptySectorReadsAsNothing) {
    ASSERT_TRUE(openImages({oneTrack({labelled(0, 0, 1, 1, "", 0)})}));
    ASSERT_TRUE(reader.selectImage(0));
    EXPECT_EQ(read(0, 0, 0, 1, 1), "");
}

TEST_F(ReaderTest, UnreadableTrackTableEntries) {
    Image image;
    image.tracks[0] = {labelled(0, 0, 1, 1, "track 0")};
    image.tracks[5] = {labelled(2, 1, 1, 1, "track 5")};
    const std::uint32_t size = static_cast<std::uint32_t>(d88build::build(image).size());
    struct Case {
        std::uint32_t entry;
        const char* why;
    };
    for (const Case& item : {Case{0, "absent"}, Case{size + 1, "past the image"},
                             Case{0x80000000u, "2^31"}, Case{0xFFFFFFF0u, "-16 when signed"}}) {
        SCOPED_TRACE(item.why);
        Image broken = image;
        broken.tableEntries[5] = item.entry;
        ASSERT_TRUE(openImages({broken}));
        ASSERT_TRUE(reader.selectImage(0));
        EXPECT_EQ(read(5, 2, 1, 1, 1), "");
        EXPECT_EQ(read(0, 0, 0, 1, 1, 7), "track 0");
    }
    EXPECT_EQ(read(-1, 0, 0, 1, 1), "");
    EXPECT_EQ(read(164, 0, 0, 1, 1), "");
}

// An entry that is negative as a signed value must not reach back into the
// image before: here it would point exactly at a matching record there.
TEST_F(ReaderTest, NegativeTrackEntryNeverReadsBeforeTheImage) {
    Image first = oneTrack({labelled(0, 0, 1, 1, "in image 0")});
    Image second;
    second.tableEntries[0] = static_cast<std::uint32_t>(-(16 + 256)); // image 0's record
    ASSERT_TRUE(openImages({first, second}));
    ASSERT_TRUE(reader.selectImage(1));
    EXPECT_EQ(read(0, 0, 0, 1, 1), "");
}

// A track whose start (image offset + entry) would pass 2^31 - 1.
TEST_F(ReaderTest, TrackStartPastTheOffsetRangeIsUnreadable) {
    Image first = oneTrack({labelled(0, 0, 1, 1, "first")});
    Image second = oneTrack({labelled(0, 0, 1, 1, "second")});
    second.sizeField = 0x7FFFFFFF;
    second.tableEntries[1] = 0x7FFFFFFF;
    ASSERT_TRUE(openImages({first, second}));
    ASSERT_TRUE(reader.selectImage(1));
    EXPECT_EQ(read(0, 0, 0, 1, 1, 6), "second");
    EXPECT_EQ(read(1, 0, 0, 1, 1), "");
}

// An entry equal to the image size points just past the image: it is still
// scanned, here into trailing bytes of the file.
TEST_F(ReaderTest, TrackAtTheImageSizeIsScanned) {
    Image image = oneTrack({labelled(0, 0, 1, 1, "inside")});
    const Bytes inside = d88build::build(image);
    image.tableEntries[3] = static_cast<std::uint32_t>(inside.size());
    Bytes bytes = d88build::build(image);
    const Bytes trailing = d88build::build(oneTrack({labelled(1, 1, 1, 1, "outside", 7)}));
    bytes.insert(bytes.end(), trailing.begin() + 688, trailing.end());
    ASSERT_TRUE(openBytes(bytes));
    ASSERT_EQ(reader.imageCount(), 1);
    ASSERT_TRUE(reader.selectImage(0));
    EXPECT_EQ(read(3, 1, 1, 1, 1), "outside");
}

TEST_F(ReaderTest, TruncatedFilesGiveWhatTheFileHolds) {
    const Image image =
        oneTrack({labelled(0, 0, 1, 1, "first", 256), labelled(0, 0, 2, 1, "second", 256)});
    const Bytes whole = d88build::build(image);
    const std::size_t secondData = whole.size() - 256;
    // The second sector's data cut to 100 bytes.
    ASSERT_TRUE(openBytes(Bytes(whole.begin(), whole.begin() + secondData + 100)));
    ASSERT_TRUE(reader.selectImage(0));
    EXPECT_EQ(read(0, 0, 0, 2, 1).size(), 100u);
    // The second sector's header cut short: the scan ends with nothing.
    ASSERT_TRUE(openBytes(Bytes(whole.begin(), whole.begin() + secondData - 5)));
    ASSERT_TRUE(reader.selectImage(0));
    EXPECT_EQ(read(0, 0, 0, 2, 1), "");
    EXPECT_EQ(read(0, 0, 0, 1, 1, 5), "first");
    // Records that go on counting past the end of the file.
    Image endless = image;
    for (Record& record : endless.tracks[0]) {
        record.count = 0xFFFF;
    }
    ASSERT_TRUE(openImages({endless}));
    ASSERT_TRUE(reader.selectImage(0));
    EXPECT_EQ(read(0, 0, 0, 3, 1), "");
}

// A file that grows after it was opened: the reader reads only the bytes
// it had then, so that listings, reads and holdsHeader agree.
TEST_F(ReaderTest, ReadsNothingPastTheLengthAtOpen) {
    const Image image =
        oneTrack({labelled(0, 0, 1, 1, "first", 256), labelled(0, 0, 2, 1, "second", 256)});
    const Bytes whole = d88build::build(image);
    const std::size_t secondHeader = whole.size() - 256 - 16;
    ASSERT_TRUE(openBytes(Bytes(whole.begin(), whole.begin() + secondHeader)));
    std::FILE* file = std::fopen(dir.file("image.d88").c_str(), "ab");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(whole.data() + secondHeader, 1, whole.size() - secondHeader, file),
              whole.size() - secondHeader);
    ASSERT_EQ(std::fclose(file), 0);
    ASSERT_TRUE(reader.selectImage(0));
    EXPECT_EQ(read(0, 0, 0, 1, 1, 5), "first");
    EXPECT_EQ(read(0, 0, 0, 2, 1), "");
    unsigned char ids[8];
    EXPECT_EQ(reader.listSectorIds(0, ids, sizeof ids), 4);
    EXPECT_FALSE(reader.holdsHeader(static_cast<std::int64_t>(secondHeader)));
    EXPECT_EQ(reader.fileSize(), static_cast<std::int64_t>(secondHeader));
}

// 1,000 records, each ID twice, 500 records apart: once a search has
// walked past all of them, every other search finds the first record of its ID
// among those passed, across the blocks the reader compares them in, and
// an ID the track lacks reads nothing.
TEST_F(ReaderTest, FirstOfRepeatedIdsWinsAmongPassedRecords) {
    std::vector<Record> records;
    for (int i = 0; i < 1000; ++i) {
        records.push_back(labelled(i / 250 % 2, 0, i % 250, 1, "#" + std::to_string(i), 8));
    }
    ASSERT_TRUE(openImages({oneTrack(records)}));
    ASSERT_TRUE(reader.selectImage(0));
    // C is 0 for records 0-249 and 500-749, 1 for 250-499 and 750-999.
    EXPECT_EQ(read(0, 2, 0, 0, 1), "");
    for (int i : {0, 63, 64, 65, 127, 128, 200, 249}) {
        const std::string label = "#" + std::to_string(i);
        EXPECT_EQ(read(0, 0, 0, i, 1, static_cast<int>(label.size())), label);
        const std::string later = "#" + std::to_string(i + 250);
        EXPECT_EQ(read(0, 1, 0, i, 1, static_cast<int>(later.size())), later);
    }
    EXPECT_EQ(read(0, 2, 0, 0, 1), "");
}

// Tracks 0 to 4 start at records 0 to 4 of one run of records spaced more
// than the reader's window apart, every record counting 6: the walk from
// record t ends after record t + 5, so record 7 (R 8) lies on tracks 2 to 4
// only, whichever tracks were walked before. The first of two records with
// one ID wins on every track, also when a later record was asked for first.
TEST_F(ReaderTest, TracksStartingInsideOneRunEndByTheirOwnPositions) {
    constexpr int spacing = 16 + 8192;
    std::vector<Record> run;
    for (int i = 0; i < 12; ++i) {
        Record record = labelled(0, 0, i + 1, 1, "R" + std::to_string(i + 1), 8192);
        record.count = 6;
        run.push_back(record);
    }
    run[6].r = 5; // a second R 5, after the first
    Image image = oneTrack(run);
    for (std::uint32_t track = 0; track < 5; ++track) {
        image.tableEntries[track] = 688 + track * spacing;
    }
    ASSERT_TRUE(openImages({image}));
    ASSERT_TRUE(reader.selectImage(0));
    for (int track : {4, 0, 3, 1, 2, 4, 0}) {
        SCOPED_TRACE(track);
        EXPECT_EQ(read(track, 0, 0, 8, 1, 2), track >= 2 ? "R8" : "");
        EXPECT_EQ(read(track, 0, 0, 5, 1, 2), "R5");
        EXPECT_EQ(read(track, 0, 0, track + 1, 1, 2), "R" + std::to_string(track + 1));
        EXPECT_EQ(read(track, 0, 0, 12, 1), "");
    }
}

// 511 fillers of distinct IDs, then R 2 to 5: records passed late in a long
// walk are found as well as early ones, in any order of asking.
TEST_F(ReaderTest, FindsRecordsPassedLateInALongWalk) {
    std::vector<Record> records;
    for (int k = 0; k < 511; ++k) {
        records.push_back(labelled(k & 0xFF, k >> 8, 0xEE, 0xEE, "F" + std::to_string(k), 8));
    }
    for (int r = 2; r <= 5; ++r) {
        records.push_back(labelled(0, 0, r, 1, "R" + std::to_string(r), 8));
    }
    ASSERT_TRUE(openImages({oneTrack(records)}));
    ASSERT_TRUE(reader.selectImage(0));
    for (int r : {5, 2, 3, 4, 5, 2}) {
        EXPECT_EQ(read(0, 0, 0, r, 1, 2), "R" + std::to_string(r));
    }
    EXPECT_EQ(read(0, 0, 0, 0xEE, 0xEE, 2), "F0");
    EXPECT_EQ(read(0, 510 & 0xFF, 510 >> 8, 0xEE, 0xEE, 4), "F510");
    EXPECT_EQ(read(0, 0, 0, 6, 1), "");
}

// 1,100 records a window apart, then the wanted ones; tracks 0 and 1 start
// at the first two. Every header costs a read of its own and is kept, well
// past the first size of the reader's table of them, and the second walk
// finds them kept.
TEST_F(ReaderTest, KeepsMoreFarApartHeadersThanItsFirstTableHolds) {
    Record filler = labelled(0xEE, 0xEE, 0xEE, 0xEE, "", 8192);
    filler.count = 0xFFFF;
    std::vector<Record> run(1100, filler);
    for (int r = 1; r <= 4; ++r) {
        run.push_back(labelled(0, 0, r, 1, "R" + std::to_string(r), 8));
        run.back().count = 0xFFFF;
    }
    Image image = oneTrack(run);
    image.tableEntries[1] = 688 + 16 + 8192;
    ASSERT_TRUE(openImages({image}));
    ASSERT_TRUE(reader.selectImage(0));
    for (int track : {0, 1, 0}) {
        for (int r : {4, 1, 3, 2}) {
            EXPECT_EQ(read(track, 0, 0, r, 1, 2), "R" + std::to_string(r)) << track;
        }
    }
}

// For every record listSectorRecords lists on a track, readSector with its
// ID gives the data of the first listed record with that ID, cut short where
// the file ends: over the hostile constructions, whole or cut 100 bytes into
// their last record's data, every track of every image.
TEST_F(ReaderTest, ReadsAgreeWithListingsOnHostileFiles) {
    struct Case {
        Bytes bytes;
        std::size_t cut;
    };
    const Case cases[] = {
        {d88build::slowestRunDisk(2000, 0), 0},
        {d88build::slowestRunDisk(600, 8176), 100},
        {d88build::chainedImages(4, 1200, 8176), 0},
        {d88build::chainedImages(4, 1200, 8176), 100},
        {d88build::staggeredImages(1, d88build::FillerIds::counting), 0},
        {d88build::staggeredImages(1, d88build::FillerIds::crowded), 100},
    };
    const auto key = [](const diskimage::SectorId& id) {
        return id.c | id.h << 8 | id.r << 16 | std::uint32_t{id.n} << 24;
    };
    std::vector<diskimage::SectorRecord> records(diskimage::maxTrackRecords);
    std::vector<unsigned char> data(65536);
    // Read ahead or not, the reader gives the same records and bytes: the
    // listings of the first pass (the default window) are the yardstick.
    for (const Case& item : cases) {
        const Bytes bytes(item.bytes.begin(),
                          item.bytes.end() - static_cast<std::ptrdiff_t>(item.cut));
        SCOPED_TRACE(bytes.size());
        std::vector<std::vector<std::int64_t>> firstPass;
        for (const int readAhead : {0, 3 * 8192, 1 << 20}) {
            SCOPED_TRACE(readAhead);
            ASSERT_TRUE(openBytes(bytes));
            if (readAhead > 0) {
                ASSERT_TRUE(reader.setReadAhead(readAhead));
            }
            std::size_t walk = 0;
            for (int image = 0; image < reader.imageCount(); ++image) {
                ASSERT_TRUE(reader.selectImage(image));
                for (int track = 0; track < diskimage::trackTableSize; ++track, ++walk) {
                    const int listed =
                        reader.listSectorRecords(track, records.data(), diskimage::maxTrackRecords);
                    std::vector<std::int64_t> headers;
                    for (int k = 0; k < listed; ++k) {
                        headers.push_back(records[k].header);
                    }
                    if (readAhead == 0) {
                        firstPass.push_back(headers);
                    } else {
                        ASSERT_EQ(headers, firstPass.at(walk))
                            << "image " << image << " track " << track;
                    }
                    std::unordered_map<std::uint32_t, int> first;
                    for (int k = 0; k < listed; ++k) {
                        first.emplace(key(records[k].id), k);
                    }
                    for (int k = 0; k < listed; ++k) {
                        const diskimage::SectorId& id = records[k].id;
                        const diskimage::SectorRecord& want = records[first.at(key(id))];
                        const std::int64_t held =
                            static_cast<std::int64_t>(bytes.size()) - want.data;
                        const int expected =
                            held < want.dataSize ? static_cast<int>(held) : want.dataSize;
                        const int got =
                            reader.readSector(track, id.c, id.h, id.r, id.n, data.data(),
                                              static_cast<int>(data.size()));
                        ASSERT_EQ(got, expected)
                            << "image " << image << " track " << track << " record " << k;
                        ASSERT_TRUE(
                            std::equal(data.begin(), data.begin() + got, bytes.begin() + want.data))
                            << "image " << image << " track " << track << " record " << k;
                    }
                }
            }
        }
    }
}

// 700 records a window apart, so that every header costs a read of its
// own and the reader keeps them (well past its first table size); tracks 0
// to 3 start at records 0 to 3, and each walk after the first finds the
// headers it passes kept from before. Every track reads the same records.
TEST_F(ReaderTest, FarApartRecordsReadAlikeFromEveryStart) {
    constexpr int recordCount = 700;
    std::vector<Record> run;
    for (int i = 0; i < recordCount; ++i) {
        Record record = labelled(i / 256, 0, i % 256, 1, "#" + std::to_string(i), 8192);
        record.count = 0xFFFF;
        run.push_back(record);
    }
    Image image = oneTrack(run);
    for (std::uint32_t track = 0; track < 4; ++track) {
        image.tableEntries[track] = 688 + track * (16 + 8192);
    }
    ASSERT_TRUE(openImages({image}));
    ASSERT_TRUE(reader.selectImage(0));
    for (int track : {0, 3, 1, 2, 0}) {
        for (int i : {recordCount - 1, 400, 3, 2}) {
            const std::string label = "#" + std::to_string(i);
            EXPECT_EQ(read(track, i / 256, 0, i % 256, 1, static_cast<int>(label.size())),
                      i < track ? "" : label)
                << "track " << track << " record " << i;
        }
    }
}

// A track of 30,000 records with 0 to 15 bytes of data each, sizes mixed:
// scans run across the edges of the reader's file window time and again,
// with headers split by some of them. Every ID is listed, and the sampled
// sectors read whole.
TEST_F(ReaderTest, ScansALongTrackOfMixedRecordSizes) {
    constexpr int recordCount = 30000;
    std::vector<Record> records;
    std::uint32_t state = 1;
    for (int i = 0; i < recordCount; ++i) {
        state = state * 1103515245u + 12345u;
        Record record;
        record.c = static_cast<std::uint8_t>(i / 256);
        record.r = static_cast<std::uint8_t>(i % 256);
        record.data.assign(state >> 16 & 15, static_cast<std::uint8_t>(i));
        records.push_back(record);
    }
    ASSERT_TRUE(openImages({oneTrack(records)}));
    ASSERT_TRUE(reader.selectImage(0));
    std::vector<unsigned char> ids(4 * recordCount + 3);
    ASSERT_EQ(reader.listSectorIds(0, ids.data(), static_cast<int>(ids.size())), 4 * recordCount);
    for (int i = 0; i < recordCount; ++i) {
        const Record& record = records[i];
        const unsigned char expected[4] = {record.c, record.h, record.r, record.n};
        ASSERT_EQ(std::memcmp(ids.data() + 4 * i, expected, 4), 0) << "record " << i;
    }
    for (int i = recordCount - 1; i >= 0; i -= 97) {
        const Record& record = records[i];
        EXPECT_EQ(read(0, record.c, record.h, record.r, record.n, 16), testutil::bytes(record.data))
            << "record " << i;
    }
}

// Reads far apart in one file, and data longer than the reader's window.
TEST_F(ReaderTest, ReadsLargeSectorsAndFarTracks) {
    Image image;
    image.tracks[0] = {labelled(0, 0, 1, 6, std::string(8192, 'x') + "end", 8192 * 2)};
    image.tracks[163] = {labelled(81, 1, 1, 1, "last track", 40000)};
    ASSERT_TRUE(openImages({image}));
    ASSERT_TRUE(reader.selectImage(0));
    EXPECT_EQ(read(163, 81, 1, 1, 1, 10), "last track");
    const std::string big = read(0, 0, 0, 1, 6, 65536);
    ASSERT_EQ(big.size(), 16384u);
    EXPECT_EQ(big.substr(8192, 3), "end");
    EXPECT_EQ(read(163, 81, 1, 1, 1, 40000).size(), 40000u);
}

} // namespace
