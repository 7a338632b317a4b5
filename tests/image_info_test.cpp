// Unit tests of the reader's inspection members: the selected image's name,
// media type and index, and the listing of a track's sector IDs.

#include "diskimage/d88reader.h"
#include "support/d88builder.h"
#include "tests/testutil.h"

#include <gtest/gtest.h>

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

TEST_F(ImageInfoTest, ListingEndsLikeTheSectorScan) {
    struct Case {
        std::vector<int> counts;
        const char* listed;
    };
    const Case cases[] = {
        {{1, 1, 1}, "00-00-01-01"},
        {{3, 3, 3, 3}, "00-00-01-01 00-00-02-01 00-00-03-01"},
        {{0, 2}, ""}, // a count of 0 is not listed and ends it
        {{4, 4, 0, 4}, "00-00-01-01 00-00-02-01"},
        {{9, 9, 9}, "00-00-01-01 00-00-02-01 00-00-03-01"}, // ends at the end of the file
    };
    for (const Case& item : cases) {
        Image image;
        for (int count : item.counts) {
            Record record =
                d88build::sector(0, 0, static_cast<int>(image.tracks[0].size()) + 1, 1, 0);
            record.count = count;
            image.tracks[0].push_back(record);
        }
        ASSERT_TRUE(openImages({image}));
        ASSERT_TRUE(reader.selectImage(0));
        EXPECT_EQ(list(0, 1024), item.listed) << ::testing::PrintToString(item.counts);
    }
}

TEST_F(ImageInfoTest, ListingStopsAfter65535Records) {
    Image image;
    image.tracks[0].resize(65536);
    for (Record& record : image.tracks[0]) {
        record.count = 1; // no record's position is its own count minus 1 ...
    }
    image.tracks[0][0].count = 2; // ... not even the first
    ASSERT_TRUE(openImages({image}));
    ASSERT_TRUE(reader.selectImage(0));
    std::vector<unsigned char> buffer(65536 * 4);
    EXPECT_EQ(reader.listSectorIds(0, buffer.data(), static_cast<int>(buffer.size())), 65535 * 4);
}

} // namespace
