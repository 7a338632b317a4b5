// The sector index the file systems read through: on random images whose
// tracks hold IDs out of order, with gaps, repeats, heads above 1 and IDs
// of other tracks, every (C, H, R) finds what a plain search finds.

#include "fs/filesystem.h"
#include "support/d88builder.h"
#include "testutil.h"

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Id = std::tuple<int, int, int>;

struct Expected {
    int track;
    int place;
    std::uint8_t fill;
};

// What a read of each ID must find: the first record with that ID in
// track-table order, then in each track's stored order, among the first
// fs::maxTrackSectors records of a track, heads 0 and 1 only.
std::map<Id, Expected> plainSearch(const d88build::Image& image) {
    std::map<Id, Expected> found;
    for (const auto& [track, records] : image.tracks) {
        for (std::size_t place = 0; place < records.size(); ++place) {
            const d88build::Record& record = records[place];
            if (place >= static_cast<std::size_t>(fs::maxTrackSectors) || record.h > 1) {
                continue;
            }
            found.emplace(Id{record.c, record.h, record.r},
                          Expected{track, static_cast<int>(place), record.data[0]});
        }
    }
    return found;
}

d88build::Image randomImage(std::mt19937& random) {
    auto below = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    d88build::Image image;
    const int tracks = 1 + below(6);
    std::uint8_t fill = 1;
    for (int track = 0; track < tracks; ++track) {
        std::vector<d88build::Record>& records = image.tracks[track];
        const int count = below(3) == 0 ? 260 + below(8) : 1 + below(20);
        const int firstR = below(4) == 0 ? 250 : below(3);
        for (int k = 0; k < count; ++k) {
            int c = track >> 1, h = track & 1, r = (firstR + k) & 0xFF;
            switch (below(8)) {
            case 0:
                r = below(256);
                break; // anywhere on the track
            case 1:
                c = below(4);
                h = below(3);
                break; // another track's ID, or head 2
            case 2:
                r = (firstR + k + 3) & 0xFF;
                break; // a gap
            default:
                break; // numbered on
            }
            d88build::Record record = d88build::sector(c, h, r, 0, fill);
            fill = static_cast<std::uint8_t>(fill == 255 ? 1 : fill + 1);
            records.push_back(record);
        }
    }
    return image;
}

TEST(FsDisk, FindsWhatAPlainSearchFinds) {
    std::mt19937 random(20261214);
    testutil::TempDir dir;
    const std::string path = dir.file("disk.d88");
    diskimage::D88Reader reader;
    fs::Disk disk; // one index for every image, as the tools keep it
    for (int round = 0; round < 150; ++round) {
        const d88build::Image image = randomImage(random);
        ASSERT_TRUE(d88build::writeFile(path, d88build::build(image)));
        ASSERT_TRUE(reader.open(path.c_str()));
        ASSERT_TRUE(reader.selectImage(0));
        ASSERT_TRUE(disk.load(reader));
        const std::map<Id, Expected> expected = plainSearch(image);
        ASSERT_EQ(disk.sectors().size(), expected.size()) << "round " << round;
        for (int c = 0; c < 5; ++c) {
            for (int h = 0; h < 3; ++h) {
                for (int r = 0; r < 256; ++r) {
                    const fs::Sector* sector = disk.find(c, h, r);
                    const auto want = expected.find(Id{c, h, r});
                    if (want == expected.end()) {
                        ASSERT_EQ(sector, nullptr)
                            << "round " << round << " C " << c << " H " << h << " R " << r;
                        continue;
                    }
                    ASSERT_NE(sector, nullptr)
                        << "round " << round << " C " << c << " H " << h << " R " << r;
                    EXPECT_EQ(sector->track, want->second.track);
                    unsigned char data[128];
                    ASSERT_EQ(disk.read(c, h, r, data, sizeof data), 128);
                    EXPECT_EQ(data[0], want->second.fill)
                        << "round " << round << " C " << c << " H " << h << " R " << r;
                }
            }
        }
        // Out of range asks find nothing.
        EXPECT_EQ(disk.find(-1, 0, 1), nullptr);
        EXPECT_EQ(disk.find(0, 0, 256), nullptr);
        EXPECT_EQ(disk.find(256, 0, 1), nullptr);
    }
}

} // namespace
