// End-to-end tests of d88info, on built fixtures and on real D88 files.

#include "support/d88builder.h"
#include "tests/testutil.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

using d88build::Image;
using d88build::Record;

namespace {

const std::string tool = D88INFO_PATH;

testutil::RunResult runInfo(const std::vector<std::string>& args, const std::string& cwd) {
    std::vector<std::string> argv = {tool};
    argv.insert(argv.end(), args.begin(), args.end());
    return testutil::run(tool, argv, cwd);
}

TEST(D88Info, ListsImagesAndTracks) {
    Image first;
    first.name = std::string("A\"\\\x01\xE9z", 6);
    first.media = 0x20;
    for (int r : {3, 1, 2}) {
        first.tracks[0].push_back(d88build::sector(0, 0, r, 1, 0));
    }
    first.tracks[163] = {d88build::sector(0x51, 1, 0xF5, 3, 0)};
    first.tracks[7] = {d88build::sector(3, 1, 1, 1, 0)};
    first.tracks[7][0].count = 0; // a count of 0 lists nothing
    Image second;
    second.name = "SIXTEEN CHARS...X";
    const std::vector<Image> images = {first, second};
    testutil::TempDir dir;
    ASSERT_TRUE(d88build::writeFile(dir.file("in.d88"), d88build::build(images)));
    const testutil::RunResult result = runInfo({"in.d88"}, dir.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "image 0: name \"A\\\"\\\\\\x01\\xE9z\" media 0x20\n"
                          "  track   0: 00-00-03-01 00-00-01-01 00-00-02-01\n"
                          "  track 163: 51-01-F5-03\n"
                          "image 1: name \"SIXTEEN CHARS...\" media 0x00\n");
}

TEST(D88Info, UsageAndOpenFailure) {
    testutil::TempDir dir;
    for (const auto& args : std::vector<std::vector<std::string>>{{}, {"a", "b"}}) {
        const testutil::RunResult result = runInfo(args, dir.path());
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "Usage: " + tool + " [d88file]\n");
    }
    for (const std::string& path : {std::string("missing.d88"), std::string(".")}) {
        const testutil::RunResult result = runInfo({path}, dir.path());
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "d88info: cannot open " + path + "\n");
    }
    ASSERT_TRUE(d88build::writeFile(dir.file("empty.d88"), {}));
    const testutil::RunResult empty = runInfo({"empty.d88"}, dir.path());
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.out, "");
}

// Sector IDs by (image, track), each "C-H-R-N" in upper-case hex,
// separated by spaces.
using Listing = std::map<std::pair<int, int>, std::string>;

// d88info's own output.
Listing parseInfo(const std::string& text) {
    Listing listing;
    std::istringstream lines(text);
    std::string line;
    int image = -1;
    while (std::getline(lines, line)) {
        if (line.rfind("image ", 0) == 0) {
            ++image;
        } else if (line.rfind("  track ", 0) == 0) {
            const std::size_t colon = line.find(':');
            listing[{image, std::stoi(line.substr(8, colon - 8))}] = line.substr(colon + 2);
        }
    }
    return listing;
}

// The independent listing: "  T000 @0x0002b0 dens=00 n=16: 00 00 01 01 16 256 | ..."
Listing parseExpected(const std::string& text) {
    Listing listing;
    std::istringstream lines(text);
    std::string line;
    int image = -1;
    while (std::getline(lines, line)) {
        if (line.rfind("image @", 0) == 0) {
            ++image;
        } else if (line.rfind("  T", 0) == 0 && line.size() > 6 && std::isdigit(line[3])) {
            std::istringstream records(line.substr(line.find(": ") + 2));
            std::string ids;
            std::string record;
            while (std::getline(records, record, '|')) {
                std::istringstream fields(record);
                std::string field;
                std::string id;
                for (int i = 0; i < 4 && fields >> field; ++i) {
                    for (char& ch : field) {
                        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
                    }
                    id += (i ? "-" : "") + field;
                }
                ids += (ids.empty() ? "" : " ") + id;
            }
            listing[{image, std::stoi(line.substr(3, 3))}] = ids;
        }
    }
    return listing;
}

TEST(D88Info, AgreesWithTheIndependentListingOfRealFiles) {
    const std::string folder = REALDISKS_DIR;
    const std::vector<std::string> listings = testutil::listDir(folder + "/expected");
    if (listings.empty()) {
        GTEST_SKIP() << "no real D88 files at " << folder;
    }
    testutil::TempDir dir;
    for (const std::string& name : listings) {
        SCOPED_TRACE(name);
        const std::string disk = name.substr(0, name.size() - 4); // without ".txt"
        const testutil::RunResult result = runInfo({folder + "/" + disk}, dir.path());
        ASSERT_EQ(result.status, 0);
        const Listing expected = parseExpected(testutil::readFile(folder + "/expected/" + name));
        const Listing actual = parseInfo(result.out);
        EXPECT_EQ(actual.size(), expected.size());
        for (const auto& [key, ids] : expected) {
            const auto found = actual.find(key);
            ASSERT_NE(found, actual.end()) << "image " << key.first << " track " << key.second;
            EXPECT_EQ(found->second, ids) << "image " << key.first << " track " << key.second;
        }
    }
}

} // namespace
