// In-process tests of the tool's entry and of extractFile.

#include "support/d88builder.h"
#include "support/hostile.h"
#include "tests/testutil.h"
#include "tool/d88extract.h"

#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using d88build::Image;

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

TEST(ToolEntry, UsageWithAnEmptyProgramNameNamesTheTool) {
    // What Linux 5.18 and later make of an empty argument vector.
    const testutil::RunResult result = testutil::runInChild(
        [](void*) {
            char empty[] = "";
            char* argv[] = {empty, nullptr};
            return runD88Extract(1, argv);
        },
        nullptr);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "Usage: d88extract [d88file]\n");
}

int openDescriptors() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir) != nullptr) {
            ++count;
        }
        closedir(dir);
    }
    return count;
}

struct Runs {
    std::string folder, damaged, clean;
};

// Several runs in one process, as a WebAssembly build makes them: each
// starts afresh, whatever the one before met, closes its input, and leaves
// the signal dispositions as it found them. Returns the number of the
// first check that fails, 0 when none does.
int runSeveralTimes(void* context) {
    const Runs& runs = *static_cast<const Runs*>(context);
    if (chdir(runs.folder.c_str()) != 0) {
        return 1;
    }
    char name[] = "d88extract";
    std::string damaged = runs.damaged;
    std::string clean = runs.clean;
    char* damagedArgs[] = {name, &damaged[0], nullptr};
    char* cleanArgs[] = {name, &clean[0], nullptr};
    const int descriptors = openDescriptors();
    if (runD88Extract(2, damagedArgs) != 2) {
        return 2;
    }
    if (runD88Extract(2, cleanArgs) != 0) {
        return 3;
    }
    // A run whose standard output fails, then one whose output is fine.
    std::fflush(stdout);
    const int saved = dup(1);
    const int full = open("/dev/full", O_WRONLY);
    if (saved < 0 || full < 0 || dup2(full, 1) < 0) {
        return 4;
    }
    close(full);
    if (runD88Extract(2, cleanArgs) != 2) {
        return 5;
    }
    if (dup2(saved, 1) < 0) {
        return 6;
    }
    close(saved);
    if (runD88Extract(2, cleanArgs) != 0) {
        return 7;
    }
    if (openDescriptors() != descriptors) {
        return 8;
    }
    struct sigaction pipe;
    struct sigaction fileSize;
    sigaction(SIGPIPE, nullptr, &pipe);
    sigaction(SIGXFSZ, nullptr, &fileSize);
    if (pipe.sa_handler != SIG_DFL || fileSize.sa_handler != SIG_DFL) {
        return 9;
    }
    return 0;
}

TEST(ToolEntry, RunsAgainAndAgainInOneProcess) {
    testutil::TempDir dir;
    Runs runs = {dir.file("out"), dir.file("damaged.d88"), dir.file("clean.d88")};
    ASSERT_EQ(mkdir(runs.folder.c_str(), 0755), 0);
    d88build::Image damaged = d88build::standardDisk('A');
    damaged.tracks[53].erase(damaged.tracks[53].begin());
    ASSERT_TRUE(d88build::writeFile(runs.damaged, d88build::build(damaged)));
    ASSERT_TRUE(d88build::writeFile(runs.clean, d88build::build(d88build::standardDisk('A'))));
    const testutil::RunResult result = testutil::runInChild(runSeveralTimes, &runs);
    EXPECT_EQ(result.status, 0) << "check " << result.status << " failed";
    const std::string diskA =
        "Disk A" + testutil::hex("82 F0 94 46 8E AF 82 B5 82 DC 82 B5 82 BD 2E 0A");
    const std::string whole = diskA + "cutting ... IPL\ncutting ... MUS00F\ncutting ... MUS00P\n";
    EXPECT_TRUE(testutil::sameBytes(diskA + "cutting ... IPL\ncutting ... MUS00P\n" + whole + whole,
                                    result.out));
    EXPECT_EQ(result.err, "d88extract: MUS00F: missing: track 53 has no sector 1A-01-01-01 "
                          "(C-H-R-N)\n"
                          "d88extract: cannot write standard output: No space left on device\n");
}

// One extractFile call in a child process, in `folder`, on image 0 of
// `path`: the output file "out" from (track, C, H, R) with size code 1.
struct ExtractCall {
    std::string path;
    std::string folder;
    int track, c, h, r;
    int skip, length;
};

// 0 when extractFile returned true, 1 when false, 99 when the call could
// not be set up.
int extractInChild(void* context) {
    const ExtractCall& call = *static_cast<ExtractCall*>(context);
    if (chdir(call.folder.c_str()) != 0 || !d88Reader.open(call.path.c_str()) ||
        !d88Reader.selectImage(0)) {
        return 99;
    }
    return extractFile("out", call.track, call.c, call.h, call.r, 1, call.skip, call.length) ? 0
                                                                                             : 1;
}

// Spans that do not fit the buffer, and a span of nothing, are refused
// without a word and without a file.
TEST(ToolEntry, ExtractFileRefusesSpansOutsideTheBufferAndEmptySpans) {
    testutil::TempDir dir;
    const std::string path = dir.file("a.d88");
    ASSERT_TRUE(d88build::writeFile(path, d88build::build(d88build::standardDisk('A', 80))));
    struct Span {
        int skip, length;
    };
    for (const Span& span : {Span{-256, 512}, Span{0, -1}, Span{256, transferBufferSize - 255},
                             Span{INT32_MAX, INT32_MAX}, Span{0, 0}}) {
        SCOPED_TRACE(std::to_string(span.skip) + " + " + std::to_string(span.length));
        ExtractCall call{path, dir.path(), 0, 0, 0, 1, span.skip, span.length};
        const testutil::RunResult result = testutil::runInChild(extractInChild, &call);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");
        EXPECT_FALSE(testutil::fileExists(dir.file("out")));
    }
}

// extractFile is true only for a file written whole from clean sectors; a
// suspect or short file is written all the same, a missing one is not.
TEST(ToolEntry, ExtractFileIsTrueOnlyForACompleteFile) {
    struct Row {
        const char* name;
        void (*damage)(Image&);
        int status;
        std::string out;
        std::string err;
        std::size_t written; // bytes of "out", 0 for none
    };
    const Row rows[] = {
        {"complete", [](Image&) {}, 0, "cutting ... out\n", "", 1024},
        {"suspect", [](Image& image) { image.tracks[53][2].status = 0xB0; }, 1, "cutting ... out\n",
         "d88extract: out: suspect: sector 1A-01-03-01 on track 53: data CRC error\n", 1024},
        {"deleted", [](Image& image) { image.tracks[53][3].deleted = 0x10; }, 1,
         "cutting ... out\n",
         "d88extract: out: suspect: sector 1A-01-04-01 on track 53: deleted data\n", 1024},
        {"short", [](Image& image) { image.tracks[53].erase(image.tracks[53].begin() + 2); }, 1,
         "cutting ... out\n", "d88extract: out: short: only 512 of 1024 bytes could be read\n",
         512},
        {"missing", [](Image& image) { image.tracks[53].erase(image.tracks[53].begin()); }, 1, "",
         "d88extract: out: missing: track 53 has no sector 1A-01-01-01 (C-H-R-N)\n", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testutil::TempDir dir;
        Image image = d88build::standardDisk('A', 54);
        row.damage(image);
        const std::string path = dir.file("a.d88");
        ASSERT_TRUE(d88build::writeFile(path, d88build::build(image)));
        ExtractCall call{path, dir.path(), 53, 26, 1, 1, 0, 1024};
        const testutil::RunResult result = testutil::runInChild(extractInChild, &call);
        EXPECT_EQ(result.status, row.status);
        EXPECT_EQ(result.out, row.out);
        EXPECT_EQ(result.err, row.err);
        EXPECT_EQ(testutil::fileExists(dir.file("out")), row.written > 0);
        if (row.written > 0) {
            EXPECT_EQ(testutil::readFile(dir.file("out")).size(), row.written);
        }
    }
}

// A span that ends exactly at the buffer's end is read whole: 1,280 sectors
// of 80 tracks, the file holding all but the first sector.
TEST(ToolEntry, ExtractFileTakesASpanUpToTheBuffersEnd) {
    testutil::TempDir dir;
    ExtractCall call{dir.file("a.d88"), dir.path(), 0, 0, 0, 1, 256, transferBufferSize - 256};
    ASSERT_TRUE(d88build::writeFile(call.path, d88build::build(d88build::standardDisk('A', 80))));
    const testutil::RunResult result = testutil::runInChild(extractInChild, &call);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "cutting ... out\n");
    EXPECT_EQ(result.err, "");
    const std::string data = testutil::readFile(dir.file("out"));
    EXPECT_EQ(data.size(), static_cast<std::size_t>(transferBufferSize - 256));
    EXPECT_EQ(data.substr(0, 9), "T000 R02 ");
    EXPECT_EQ(data.substr(data.size() - 256, 9), "T079 R16 ");
}

} // namespace
