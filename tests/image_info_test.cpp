// Unit tests of the reader's inspection members: the selected image's name,
// media type and index, the listings of a track's sector IDs and records,
// and the facts of the file and the image that the inspector reports.

#include "diskimage/d88reader.h"
#include "diskimage/verdict.h"
#include "support/d88builder.h"
#include "tests/testutil.h"

#include <fstream>

#include <gtest/gtest.h>

using d88build::Bytes;
using d88build::Image;
using d88build::Record;
using diskimage::D88Reader;

namespace {

class ImageInfoTest : public ::testing::Test {
  protected:
    bool openImages(const std::vector<Image>& images) {
        const std::string path = dir.file("info.d88");
        EXPECT_TRUE(d88build::writeFile(path, d88build::build(images)));
        return reader.open(path.c_str());
    }
    // The IDs listSectorIds writes, as "C-H-R-N" hex words; the byte after
    // the written ones must stay untouched.
    std::string list(int track, int capacity) {
        std::vector<unsigned char> buffer((capacity > 0 ? capacity : 0) + 1, 0xAA);
        const int bytes = reader.listSectorIds(track, buffer.data(), capacity);
        EXPECT_GE(bytes, 0);
        EXPECT_EQ(bytes % 4, 0);
        EXPECT_LE(bytes, capacity > 0 ? capacity : 0);
        EXPECT_EQ(buffer[bytes > 0 ? bytes : 0], 0xAA) << "written past the listing";
        std::string out;
        char id[16];
        for (int at = 0; at < bytes; at += 4) {
            std::snprintf(id, sizeof id, "%s%02X-%02X-%02X-%02X", at ? " " : "", buffer[at],
                          buffer[at + 1], buffer[at + 2], buffer[at + 3]);
            out += id;
        }
        return out;
    }
    void expectSelection(const char* name, int media, int index) {
        EXPECT_STREQ(reader.imageName(), name);
        EXPECT_EQ(reader.mediaType(), media);
        EXPECT_EQ(reader.selectedImage(), index);
    }

    testutil::TempDir dir;
    D88Reader reader;
};

Image named(const std::string& name, std::uint8_t media) {
    Image image;
    image.name = name;
    image.media = media;
    return image;
}

TEST_F(ImageInfoTest, AccessorsFollowTheSelection) {
    expectSelection("", -1, -1);
    EXPECT_FALSE(reader.selectImage(0));
    expectSelection("", -1, -1);
    // The 17th name byte is the terminator and never part of the name.
    ASSERT_TRUE(openImages({named("FIRST", 0x00), named("SIXTEEN BYTES..!X", 0x10),
                            named(std::string("T\0AIL", 5), 0xFF)}));
    expectSelection("", -1, -1);
    ASSERT_TRUE(reader.selectImage(2));
    expectSelection("T", 0xFF, 2);
    ASSERT_TRUE(reader.selectImage(1));
    expectSelection("SIXTEEN BYTES..!", 0x10, 1);
    EXPECT_FALSE(reader.selectImage(3));
    expectSelection("", -1, -1);
    ASSERT_TRUE(reader.selectImage(0));
    expectSelection("FIRST", 0x00, 0);
    // Opening another file keeps the selection's values; close and a null
    // path keep only the name.
    ASSERT_TRUE(openImages({named("OTHER", 0x20)}));
    expectSelection("FIRST", 0x00, 0);
    reader.close();
    expectSelection("FIRST", -1, -1);
    EXPECT_FALSE(reader.selectImage(0));
    expectSelection("FIRST", -1, -1);
    ASSERT_TRUE(openImages({named("OTHER", 0x20)}));
    ASSERT_TRUE(reader.selectImage(0));
    EXPECT_TRUE(reader.open(nullptr));
    expectSelection("OTHER", -1, -1);
}

TEST_F(ImageInfoTest, ListsSectorIdsInStoredOrder) {
    Image image;
    for (int r : {1, 3, 5, 7, 9, 11, 13, 15, 2, 4, 6, 8, 10, 12, 14, 16}) {
        image.tracks[0].push_back(d88build::sector(0, 0, r, 1, 0));
    }
    image.tracks[0][3].data.resize(7); // data sizes do not matter
    image.tracks[163] = {d88build::sector(0xFE, 0x80, 0xF7, 0x07, 0)};
    ASSERT_TRUE(openImages({image}));
    ASSERT_TRUE(reader.selectImage(0));
    const std::string all = "00-00-01-01 00-00-03-01 00-00-05-01 00-00-07-01 00-00-09-01 "
                            "00-00-0B-01 00-00-0D-01 00-00-0F-01 00-00-02-01 00-00-04-01 "
                            "00-00-06-01 00-00-08-01 00-00-0A-01 00-00-0C-01 00-00-0E-01 "
                            "00-00-10-01";
    EXPECT_EQ(list(0, 64), all);
    EXPECT_EQ(list(0, 1000), all);
    // Only whole entries, never past the capacity.
    EXPECT_EQ(list(0, 32), all.substr(0, 8 * 12 - 1));
    EXPECT_EQ(list(0, 35), all.substr(0, 8 * 12 - 1));
    EXPECT_EQ(list(0, 3), "");
    EXPECT_EQ(list(0, 0), "");
    EXPECT_EQ(list(0, -4), "");
    EXPECT_EQ(list(163, 64), "FE-80-F7-07");
    EXPECT_EQ(list(1, 64), "");
    EXPECT_EQ(list(164, 64), "");
    EXPECT_EQ(list(-1, 64), "");
}

// The records listSectorRecords writes with `capacity`, checked against
// the IDs listSectorIds gives with room for as many: the same records, and
// nothing written past the capacity (the slot after the last record listed
// may be used on the way).
std::vector<diskimage::SectorRecord> listRecords(D88Reader& reader, int track, int capacity) {
    diskimage::SectorRecord sentinel{};
    sentinel.count = -7;
    std::vector<diskimage::SectorRecord> buffer((capacity > 0 ? capacity : 0) + 1, sentinel);
    const int count = reader.listSectorRecords(track, buffer.data(), capacity);
    EXPECT_GE(count, 0);
    EXPECT_LE(count, capacity > 0 ? capacity : 0);
    EXPECT_EQ(buffer[capacity > 0 ? capacity : 0].count, -7) << "written past the capacity";
    std::vector<unsigned char> ids(4 * static_cast<std::size_t>(count > 0 ? count : 0) + 4);
    const int idBytes =
        reader.listSectorIds(track, ids.data(), capacity > 0 ? 4 * capacity : capacity);
    EXPECT_EQ(idBytes, 4 * count) << "listSectorIds ends elsewhere";
    for (int k = 0; k < count && 4 * k < idBytes; ++k) {
        const diskimage::SectorId& id = buffer[k].id;
        EXPECT_EQ(std::vector<unsigned char>(ids.begin() + 4 * k, ids.begin() + 4 * k + 4),
                  (std::vector<unsigned char>{id.c, id.h, id.r, id.n}))
            << "record " << k;
    }
    buffer.resize(count > 0 ? count : 0);
    return buffer;
}

TEST_F(ImageInfoTest, ListsRecordsDecodedInStoredOrder) {
    Image image;
    image.tracks[3] = {d88build::sector(1, 1, 7, 1, 0), d88build::sector(1, 1, 2, 3, 0),
                       d88build::sector(9, 0, 0xF5, 0, 0)};
    Record& second = image.tracks[3][1];
    second.density = 0x40;
    second.deleted = 0x10;
    second.status = 0xB0;
    second.dataSize = 200; // the header says 200; 1,024 bytes follow
    image.tracks[3][2].count = 7;
    ASSERT_TRUE(openImages({named("X", 0), image}));
    ASSERT_TRUE(reader.selectImage(1));
    const std::int64_t imageOffset = reader.imageOffset();
    EXPECT_EQ(imageOffset, 0x2B0);
    EXPECT_EQ(reader.trackStart(3), imageOffset + 0x2B0);
    const std::vector<diskimage::SectorRecord> records = listRecords(reader, 3, 16);
    ASSERT_EQ(records.size(), 2u);
    struct Expected {
        int c, h, r, n, count, density, deleted, status, dataSize;
        std::int64_t header;
    };
    const std::int64_t first = imageOffset + 0x2B0;
    const Expected expected[] = {
        {1, 1, 7, 1, 3, 0, 0, 0, 256, first},
        {1, 1, 2, 3, 3, 0x40, 0x10, 0xB0, 200, first + 16 + 256},
    };
    for (std::size_t k = 0; k < 2; ++k) {
        const diskimage::SectorRecord& got = records[k];
        const Expected& want = expected[k];
        SCOPED_TRACE(k);
        EXPECT_EQ(got.id.c, want.c);
        EXPECT_EQ(got.id.h, want.h);
        EXPECT_EQ(got.id.r, want.r);
        EXPECT_EQ(got.id.n, want.n);
        EXPECT_EQ(got.count, want.count);
        EXPECT_EQ(got.density, want.density);
        EXPECT_EQ(got.deleted, want.deleted);
        EXPECT_EQ(got.status, want.status);
        EXPECT_EQ(got.dataSize, want.dataSize);
        EXPECT_EQ(got.header, want.header);
        EXPECT_EQ(got.data, want.header + 16);
    }
    // The second record's data size field says 200: the next header is
    // taken from there, in the middle of its 1,024 bytes of zeroes, and its
    // count of 0 ends the track.
    EXPECT_TRUE(reader.holdsHeader(first + 16 + 256 + 16 + 200));
    EXPECT_FALSE(records[0].flagged());
    EXPECT_TRUE(records[1].flagged());
    // Fewer records with less room; none with none.
    EXPECT_EQ(listRecords(reader, 3, 2).size(), 2u);
    EXPECT_EQ(listRecords(reader, 3, 1).size(), 1u);
    EXPECT_EQ(listRecords(reader, 3, 0).size(), 0u);
    EXPECT_EQ(listRecords(reader, 3, -1).size(), 0u);
    EXPECT_EQ(listRecords(reader, 2, 16).size(), 0u);
    EXPECT_EQ(listRecords(reader, 164, 16).size(), 0u);
}

// Every way a walk can end, as readSector, listSectorIds and
// listSectorRecords all see it: records R 1 up (C counting the 256s), each
// with its count and 256 bytes of data (4 on the long tracks), then bytes
// cut off the file's end. Exactly the first `listed` records are listed,
// each of them reads its data as far as the file holds it, and a record
// past the end reads nothing.
TEST_F(ImageInfoTest, WalkEndsAlikeForReadsAndListings) {
    // The first record claims 2, all others 1: no record's position is its
    // own count minus 1.
    const auto disagreeing = [](int records) {
        std::vector<int> counts(static_cast<std::size_t>(records), 1);
        counts[0] = 2;
        return counts;
    };
    struct Case {
        const char* what;
        std::vector<int> counts;
        std::size_t cut;
        int listed;
    };
    const Case cases[] = {
        {"count reached", {3, 3, 3}, 0, 3},
        {"count reached before the last", {3, 3, 3, 3}, 0, 3},
        {"ends after its second", {2, 2, 2}, 0, 2},
        {"count 1: only the first", {1, 5}, 0, 1},
        {"count 1 alone", {1}, 0, 1},
        {"repeated count 1", {1, 1, 1}, 0, 1},
        {"count 0 ends it, even on a match", {0}, 0, 0},
        {"first count 0", {0, 2}, 0, 0},
        {"count 0 second, unlisted", {5, 0, 5}, 0, 1},
        {"count 0 third, unlisted", {4, 4, 0, 4}, 0, 2},
        {"a disagreeing count at its own last position", {9, 2, 9, 9}, 0, 2},
        {"a disagreeing count elsewhere", {9, 7, 9, 9}, 0, 4},
        {"ends at the end of the file", {9, 9, 9}, 0, 3},
        {"file ends in a header", {9, 9, 9}, 536, 1},
        {"file ends in data", {9, 9, 9}, 100, 3},
        {"counts disagree, file ends", {2, 1, 1}, 0, 3},
        {"65,535 records", disagreeing(65535), 0, 65535},
        {"65,536 records: the cap", disagreeing(65536), 0, 65535},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.what);
        const int total = static_cast<int>(item.counts.size());
        const int dataSize = total > 100 ? 4 : 256;
        Image image;
        for (int k = 0; k < total; ++k) {
            Record record = d88build::sector(k >> 8, 0, (k + 1) & 0xFF, 1, 0);
            record.data = d88build::textBlock("#" + std::to_string(k), dataSize);
            record.count = item.counts[k];
            image.tracks[0].push_back(record);
        }
        Bytes bytes = d88build::build(image);
        bytes.resize(bytes.size() - item.cut);
        const std::string path = dir.file("walk.d88");
        ASSERT_TRUE(d88build::writeFile(path, bytes));
        ASSERT_TRUE(reader.open(path.c_str()));
        ASSERT_TRUE(reader.selectImage(0));

        std::vector<unsigned char> ids(4 * static_cast<std::size_t>(total) + 4);
        EXPECT_EQ(reader.listSectorIds(0, ids.data(), static_cast<int>(ids.size())),
                  4 * item.listed);
        for (int capacity : {0, 1, 2, 8, 64, total + 1}) {
            EXPECT_EQ(static_cast<int>(listRecords(reader, 0, capacity).size()),
                      item.listed < capacity ? item.listed : capacity)
                << capacity;
        }
        // Every record of the short tracks, the first and last two of the
        // long ones; last first.
        for (int k = total - 1; k >= 0; --k) {
            if (total > 100 && k >= 2 && k < total - 2) {
                continue;
            }
            const Record& record = image.tracks[0][k];
            const std::int64_t data = 0x2B0 + std::int64_t{k} * (16 + dataSize) + 16;
            const std::int64_t held = static_cast<std::int64_t>(bytes.size()) - data;
            const int expected = k >= item.listed  ? 0
                                 : held < dataSize ? static_cast<int>(held)
                                                   : dataSize;
            std::vector<unsigned char> buffer(512);
            const int got = reader.readSector(0, record.c, record.h, record.r, record.n,
                                              buffer.data(), static_cast<int>(buffer.size()));
            ASSERT_EQ(got, expected) << "record " << k;
            EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + got, record.data.begin()))
                << "record " << k;
        }
    }
}

// Writes `bytes` at `offset` of a file, leaving a hole before them.
bool writeAt(const std::string& path, const Bytes& bytes, std::int64_t offset) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    file.close();
    return !file.fail();
}

// No header at or past 2^31 is listed or read, even when the file holds it
// and it lies in the bytes the reader fetched with an earlier header.
TEST_F(ImageInfoTest, NoRecordAtOrPast2To31) {
    constexpr std::int64_t limit = 0x80000000LL;
    const std::int64_t first = limit - 48;
    Image header;
    header.sizeField = 0x7FFFFFFF;
    header.tableEntries[0] = static_cast<std::uint32_t>(first);
    // R1 with 16 bytes of data, R2 whose header ends at 2^31 and whose 4
    // bytes of data lie past it, R3 wholly past it.
    Image track;
    track.tracks[0] = {d88build::sector(0, 0, 1, 1, 0x11), d88build::sector(0, 0, 2, 1, 0x22),
                       d88build::sector(0, 0, 3, 1, 0x33)};
    track.tracks[0][0].data.resize(16);
    track.tracks[0][1].data.resize(4);
    const Bytes built = d88build::build(track);
    const Bytes records(built.begin() + 0x2B0, built.end());
    const std::string path = dir.file("far.d88");
    ASSERT_TRUE(d88build::writeFile(path, d88build::build(header)));
    ASSERT_TRUE(writeAt(path, records, first));
    ASSERT_TRUE(reader.open(path.c_str()));
    ASSERT_EQ(reader.fileSize(), first + static_cast<std::int64_t>(records.size()));
    ASSERT_TRUE(reader.selectImage(0));
    EXPECT_EQ(reader.trackStart(0), first);
    const std::vector<diskimage::SectorRecord> listed = listRecords(reader, 0, 8);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[1].header, limit - 16);
    unsigned char data[256];
    EXPECT_EQ(reader.readSector(0, 0, 0, 1, 1, data, sizeof data), 16);
    EXPECT_EQ(data[0], 0x11);
    EXPECT_EQ(reader.readSector(0, 0, 0, 2, 1, data, sizeof data), 0);
    EXPECT_EQ(reader.readSector(0, 0, 0, 3, 1, data, sizeof data), 0);
    EXPECT_TRUE(reader.holdsHeader(limit - 16));
    EXPECT_FALSE(reader.holdsHeader(limit - 15));
    EXPECT_FALSE(reader.holdsHeader(limit + 4)); // R3: in the file, past the range
}

// The last byte below 2^31 is read like any other: a record whose one
// byte of data lies at 2^31 - 1, and a record whose data starts there and
// runs past it, deliver that byte.
TEST_F(ImageInfoTest, TheLastByteBelow2To31IsRead) {
    constexpr std::int64_t limit = 0x80000000LL;
    for (const int dataSize : {1, 2}) {
        SCOPED_TRACE(dataSize);
        Image header;
        header.sizeField = 0x7FFFFFFF;
        header.tableEntries[0] = static_cast<std::uint32_t>(limit - 17);
        Image track;
        track.tracks[0] = {d88build::sector(0, 0, 1, 0, 0x5A)};
        track.tracks[0][0].data.assign(static_cast<std::size_t>(dataSize), 0x5A);
        const Bytes built = d88build::build(track);
        const Bytes records(built.begin() + 0x2B0, built.end());
        const std::string path = dir.file("last.d88");
        ASSERT_TRUE(d88build::writeFile(path, d88build::build(header)));
        ASSERT_TRUE(writeAt(path, records, limit - 17));
        ASSERT_TRUE(reader.open(path.c_str()));
        ASSERT_TRUE(reader.selectImage(0));
        unsigned char data[128] = {};
        EXPECT_EQ(reader.readSector(0, 0, 0, 1, 0, data, sizeof data), 1);
        EXPECT_EQ(data[0], 0x5A);
        unsigned char last[2] = {};
        EXPECT_EQ(reader.readBytes(limit - 1, last, 2), 1);
        EXPECT_EQ(last[0], 0x5A);
    }
}

// An image header that reaches 2^31 is not indexed, even though the file
// holds it whole: whether an image exists depends on no byte past the range.
TEST_F(ImageInfoTest, NoImageHeaderReachingPast2To31) {
    constexpr std::int64_t second = 0x80000000LL - 100;
    Image first;
    first.sizeField = second;
    Image next = named("SECOND IMAGE", 0);
    const std::string path = dir.file("far.d88");
    ASSERT_TRUE(d88build::writeFile(path, d88build::build(first)));
    ASSERT_TRUE(writeAt(path, d88build::build(next), second));
    ASSERT_TRUE(reader.open(path.c_str()));
    EXPECT_EQ(reader.imageCount(), 1);
    EXPECT_EQ(reader.indexEnd(), second);
    EXPECT_FALSE(reader.imagesPastLimit());
}

TEST_F(ImageInfoTest, FactsOfTheFileAndTheSelectedImage) {
    Image first = named("ONE", 0x20);
    first.tracks[0] = {d88build::sector(0, 0, 1, 1, 0)};
    first.tableEntries[5] = 0x80000000u; // past the range
    first.tableEntries[6] = 0x2B0 + 272; // the image's size: still a start
    first.tableEntries[7] = 0x2B0 + 273; // past the image
    Image second = named("TWO", 0x00);
    second.sizeField = 5000; // more than the file holds
    Bytes bytes = d88build::build(first);
    bytes[0x1A] = 0x10; // write-protected
    const std::int64_t secondOffset = static_cast<std::int64_t>(bytes.size());
    const Bytes tail = d88build::build(second);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    const std::string path = dir.file("facts.d88");
    ASSERT_TRUE(d88build::writeFile(path, bytes));

    // Before any file and with no image selected.
    EXPECT_EQ(reader.writeProtect(), -1);
    EXPECT_EQ(reader.trackEntry(0), 0u);
    EXPECT_EQ(reader.trackStart(0), -1);
    EXPECT_FALSE(reader.holdsHeader(0));

    ASSERT_TRUE(reader.open(path.c_str()));
    EXPECT_EQ(reader.fileSize(), static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(reader.indexEnd(), secondOffset + 5000);
    EXPECT_FALSE(reader.imagesPastLimit());
    EXPECT_EQ(reader.writeProtect(), -1);
    EXPECT_TRUE(reader.holdsHeader(static_cast<std::int64_t>(bytes.size()) - 16));
    EXPECT_FALSE(reader.holdsHeader(static_cast<std::int64_t>(bytes.size()) - 15));
    EXPECT_FALSE(reader.holdsHeader(-1));

    ASSERT_TRUE(reader.selectImage(0));
    EXPECT_EQ(reader.writeProtect(), 0x10);
    EXPECT_EQ(reader.sizeField(), 0x2B0u + 272);
    EXPECT_EQ(reader.imageOffset(), 0);
    EXPECT_EQ(reader.trackEntry(0), 0x2B0u);
    EXPECT_EQ(reader.trackStart(0), 0x2B0);
    EXPECT_EQ(reader.trackEntry(1), 0u);
    EXPECT_EQ(reader.trackStart(1), -1);
    EXPECT_EQ(reader.trackEntry(5), 0x80000000u);
    EXPECT_EQ(reader.trackStart(5), -1);
    EXPECT_EQ(reader.trackStart(6), 0x2B0 + 272);
    EXPECT_EQ(reader.trackEntry(7), 0x2B0u + 273);
    EXPECT_EQ(reader.trackStart(7), -1);
    EXPECT_EQ(reader.trackEntry(164), 0u);
    EXPECT_EQ(reader.trackEntry(-1), 0u);

    ASSERT_TRUE(reader.selectImage(1));
    EXPECT_EQ(reader.writeProtect(), 0);
    EXPECT_EQ(reader.sizeField(), 5000u);
    EXPECT_EQ(reader.imageOffset(), secondOffset);
    EXPECT_FALSE(reader.selectImage(2));
    EXPECT_EQ(reader.writeProtect(), -1);
    EXPECT_EQ(reader.trackEntry(0), 0u);
}

TEST_F(ImageInfoTest, IndexEndAndImagesPastTheLimit) {
    struct Case {
        const char* what;
        int images;
        std::size_t trailing;
        bool pastLimit;
    };
    const Case cases[] = {
        {"two images and 3 bytes", 2, 3, false},
        {"64 images exactly", 64, 0, false},
        {"64 images and less than a header", 64, 687, false},
        {"a 65th image", 65, 0, true},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.what);
        Bytes bytes = d88build::build(std::vector<Image>(item.images, named("I", 0)));
        const std::int64_t end = 64 * 0x2B0 < static_cast<std::int64_t>(bytes.size())
                                     ? 64 * 0x2B0
                                     : static_cast<std::int64_t>(bytes.size());
        bytes.resize(bytes.size() + item.trailing, 0xEE);
        const std::string path = dir.file("many.d88");
        ASSERT_TRUE(d88build::writeFile(path, bytes));
        ASSERT_TRUE(reader.open(path.c_str()));
        EXPECT_EQ(reader.indexEnd(), end);
        EXPECT_EQ(reader.imagesPastLimit(), item.pastLimit);
    }
    // The last image's size field: an end at 2^31 - 1 is still a position,
    // one past it is not.
    struct Size {
        bool second; // the big image follows a first one of 0x2B0 bytes
        std::uint32_t field;
        std::int64_t end;
    };
    for (const Size& item :
         {Size{false, 0x7FFFFFFFu, 0x7FFFFFFF}, Size{true, 0x7FFFFFFFu - 0x2B0, 0x7FFFFFFF},
          Size{true, 0x7FFFFFFFu - 0x2AF, -1}, Size{true, 0x7FFFFFFFu, -1},
          Size{false, 0x80000000u, -1}, Size{false, 0xFFFFFFF0u, -1}}) {
        SCOPED_TRACE(item.field);
        Image big = named("BIG", 0);
        big.sizeField = item.field;
        ASSERT_TRUE(item.second ? openImages({named("I", 0), big}) : openImages({big}));
        EXPECT_EQ(reader.indexEnd(), item.end);
    }
}

// The verdict at the edge of each of its rules: one byte of a disk's first
// header changed, judged from the bytes and through the reader alike.
TEST_F(ImageInfoTest, VerdictAtTheEdgeOfEachRule) {
    const Bytes disk = d88build::build(d88build::standardDisk('A', 2));
    struct Case {
        const char* name;
        int offset; // -1: the bytes as built
        std::uint32_t value;
        int width;
        const char* reason; // null for a D88 file
    };
    const Case cases[] = {
        {"as built", -1, 0, 0, nullptr},
        {"media 1DD", 0x1B, 0x40, 1, nullptr},
        {"media 0x50", 0x1B, 0x50, 1,
         "the media byte is 0x50, none of 0x00, 0x10, 0x20, 0x30 and 0x40"},
        {"media 0x08", 0x1B, 0x08, 1,
         "the media byte is 0x08, none of 0x00, 0x10, 0x20, 0x30 and 0x40"},
        {"write-protected", 0x1A, 0x10, 1, nullptr},
        {"write-protect 0x20", 0x1A, 0x20, 1,
         "the write-protect byte is 0x20, neither 0x00 nor 0x10"},
        {"a 17th name byte", 0x10, 0x41, 1, "byte 0x10, which ends the disk name, is 0x41, not 0"},
        {"reserved 0x11", 0x11, 0x01, 1, "reserved byte 0x11 is 0x01, not 0"},
        {"reserved 0x19", 0x19, 0x80, 1, "reserved byte 0x19 is 0x80, not 0"},
        {"size 672", 0x1C, 0x2A0, 4, nullptr},
        {"size 0, track 0 at 0x2B0", 0x1C, 0, 4, nullptr},
        {"track 0 at 0x2A0", 0x20, 0x2A0, 4, nullptr},
        {"track 0 at 0x29F", 0x20, 0x29F, 4, "track 0's entry 0x29F points into the header"},
        {"track 159 at 0x10", 0x20 + 4 * 159, 0x10, 4,
         "track 159's entry 0x10 points into the header"},
        {"track 160 at 0x10", 0x20 + 4 * 160, 0x10, 4, nullptr},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        Bytes bytes = disk;
        for (int k = 0; k < item.width; ++k) {
            bytes[static_cast<std::size_t>(item.offset + k)] =
                static_cast<std::uint8_t>(item.value >> (8 * k));
        }
        const diskimage::FileVerdict verdict =
            diskimage::judgeFile(bytes.data(), static_cast<std::int64_t>(bytes.size()));
        EXPECT_EQ(verdict.d88, item.reason == nullptr);
        EXPECT_STREQ(verdict.reason, item.reason == nullptr ? "" : item.reason);
        const std::string path = dir.file("verdict.d88");
        ASSERT_TRUE(d88build::writeFile(path, bytes));
        ASSERT_TRUE(reader.open(path.c_str()));
        EXPECT_STREQ(diskimage::judgeFile(reader).reason, verdict.reason);
    }
    // A size field below a header with the first track elsewhere, or none.
    Bytes moved = disk;
    moved[0x1C] = moved[0x1D] = 0;
    moved[0x20] = 0xC0;
    moved[0x21] = 0x02;
    EXPECT_STREQ(diskimage::judgeFile(moved.data(), 1 << 20).reason,
                 "the size field 0 is smaller than a header, and no track starts at 0x2B0 (the "
                 "first at 0x2C0)");
}

} // namespace
