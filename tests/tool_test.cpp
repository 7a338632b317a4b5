// In-process tests of the tool's entry and extractFile refusals.

#include "support/d88builder.h"
#include "tests/testutil.h"
#include "tool/d88extract.h"

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using d88build::Image;

// The recognition message of a disk: its name, then Shift_JIS bytes.
std::string recognised(const std::string& disk) {
    return disk + testutil::hex("82 F0 94 46 8E AF 82 B5 82 DC 82 B5 82 BD 2E 0A");
}

// A file and the folder to run d88extract in, for runInChild.
struct Call {
    std::string path;
    std::string folder;
};

int runInFolder(void* context) {
    const Call& call = *static_cast<Call*>(context);
    if (chdir(call.folder.c_str()) != 0) {
        return 99;
    }
    char name[] = "d88extract";
    char* argv[] = {name, const_cast<char*>(call.path.c_str()), nullptr};
    return runD88Extract(2, argv);
}

TEST(ToolEntry, UsageWithoutAnyArgumentsNamesTheTool) {
    // Linux replaces an empty argument vector with one empty name, so the
    // case is driven in-process.
    const testutil::RunResult result = testutil::runInChild(
        [](void*) {
            char* argv[] = {nullptr};
            return runD88Extract(0, argv);
        },
        nullptr);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Usage: d88extract [d88file]\n");
}

TEST(ToolEntry, ExtractFileRefusesSpansOutsideTheBuffer) {
    testutil::TempDir dir;
    const std::string path = dir.file("a.d88");
    ASSERT_TRUE(d88build::writeFile(path, d88build::build(d88build::standardDisk('A', 80))));
    ASSERT_TRUE(d88Reader.open(path.c_str()));
    ASSERT_TRUE(d88Reader.selectImage(0));
    struct Span {
        int skip, length;
    };
    for (const Span& span : {Span{-256, 512}, Span{0, -1}, Span{256, transferBufferSize - 255},
                             Span{INT32_MAX, INT32_MAX}, Span{0, 0}}) {
        const std::string name = dir.file("out");
        EXPECT_FALSE(extractFile(name.c_str(), 0, 0, 0, 1, 1, span.skip, span.length))
            << span.skip << " + " << span.length;
        EXPECT_FALSE(testutil::fileExists(name));
    }
    d88Reader.close();
}

// A span that ends exactly at the buffer's end is read whole: 1,280 sectors
// of 80 tracks, the file holding all but the first sector.
TEST(ToolEntry, ExtractFileTakesASpanUpToTheBuffersEnd) {
    testutil::TempDir dir;
    Call call{dir.file("a.d88"), dir.path()};
    ASSERT_TRUE(d88build::writeFile(call.path, d88build::build(d88build::standardDisk('A', 80))));
    const testutil::RunResult result = testutil::runInChild(
        [](void* context) {
            const Call& call = *static_cast<Call*>(context);
            if (chdir(call.folder.c_str()) != 0 || !d88Reader.open(call.path.c_str()) ||
                !d88Reader.selectImage(0)) {
                return 99;
            }
            return extractFile("out", 0, 0, 0, 1, 1, 256, transferBufferSize - 256) ? 0 : 1;
        },
        &call);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "cutting ... out\n");
    EXPECT_EQ(result.err, "");
    const std::string data = testutil::readFile(dir.file("out"));
    EXPECT_EQ(data.size(), static_cast<std::size_t>(transferBufferSize - 256));
    EXPECT_EQ(data.substr(0, 9), "T000 R02 ");
    EXPECT_EQ(data.substr(data.size() - 256, 9), "T079 R16 ");
}

// An image whose identification sector cannot be read is passed over, also
// when the image before it left a disk's letter at the buffer's start.
TEST(ToolEntry, PassesOverUnreadableIdentificationAfterARecognisedDisk) {
    auto identifiedAs = [](char letter) {
        Image image;
        image.tracks[0] = {d88build::sector(0, 0, 16, 1, 0)};
        image.tracks[0][0].data[0] = static_cast<std::uint8_t>(letter);
        return image;
    };
    Image noRecord16 = identifiedAs('E');
    noRecord16.tracks[0][0].r = 15;
    Image empty = identifiedAs('E');
    empty.tracks[0][0].data.clear();
    Image noTrack0 = identifiedAs('E');
    noTrack0.tableEntries[0] = 0;
    testutil::TempDir dir;
    Call call{dir.file("set.d88"), dir.path()};
    ASSERT_TRUE(
        d88build::writeFile(call.path, d88build::build({identifiedAs('C'), noRecord16, empty,
                                                        noTrack0, identifiedAs('D'), noRecord16})));
    const testutil::RunResult result = testutil::runInChild(runInFolder, &call);
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(testutil::sameBytes(recognised("Disk C") + recognised("Disk D"), result.out));
    EXPECT_EQ(result.err, "");
}

} // namespace
