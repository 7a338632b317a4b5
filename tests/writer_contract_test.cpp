// The shared writer's promises (writers/outfile.h), held for every tool
// that writes files through it, one row each: d88extract's files, the map
// of d88info --map and the files of d88fs get. The tools run as processes
// in a fresh folder.

#include "tests/testutil.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A tool writing one output through the shared writer, run in a folder
// that already holds that output with `old` in it.
struct Writer {
    const char* name;
    const char* program;
    std::vector<std::string> args;
    const char* output;
    std::string old;
    // What the tool has written to standard output when the output's
    // temporary file is created.
    std::string outBefore;
};

const std::string oldMap = "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" "
                           "width=\"960\" height=\"8\">\n<title>D88 disk map</title>\n</svg>\n";

const std::vector<Writer> writers = {
    // The first line names disk A in Shift_JIS: "Disk A" and the words for
    // "was recognised".
    {"d88extract",
     D88EXTRACT_PATH,
     {SAMPLE_D88_PATH},
     "IPL",
     "ooo",
     "Disk A\x82\xF0\x94"
     "F\x8E\xAF\x82\xB5\x82\xDC\x82\xB5\x82\xBD.\ncutting ... IPL\n"},
    {"d88info --map", D88INFO_PATH, {"--map", "m.svg", SAMPLE_D88_PATH}, "m.svg", oldMap, ""},
    {"d88fs get", D88FS_PATH, {"get", SAMPLE_FS_D88_PATH}, "README.TXT", "ooo", ""},
};

// An interrupt while an output is being written (held in the open that
// creates its temporary file, .NAME.d88x-...) removes that file; the tool
// then ends by the same signal, and the old output stays as it was.
TEST(WriterContract, InterruptsRemoveTheTemporaryFileAndEndByTheSignal) {
    if (testutil::windowsTools()) {
        GTEST_SKIP() << "POSIX only: signals (Windows has console events)";
    }
    std::string reason;
    if (!testutil::canHoldOpens(reason)) {
        GTEST_SKIP() << reason;
    }
    for (const Writer& writer : writers) {
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(writer.name) + ", " + strsignal(signal));
            testutil::TempDir folder;
            const std::string output = folder.file(writer.output);
            std::FILE* file = std::fopen(output.c_str(), "wb");
            ASSERT_NE(file, nullptr);
            std::fwrite(writer.old.data(), 1, writer.old.size(), file);
            ASSERT_EQ(std::fclose(file), 0);
            testutil::Launch setup;
            setup.signalAtOpen = {signal, folder.path(),
                                  std::string(".") + writer.output + ".d88x-"};
            const testutil::RunResult result =
                testutil::launch(writer.program, writer.args, folder.path(), setup);
            EXPECT_TRUE(result.held) << "the output's temporary file was never opened";
            EXPECT_EQ(result.status, -1);
            EXPECT_EQ(result.signal, signal);
            EXPECT_EQ(result.out, writer.outBefore);
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(testutil::listDir(folder.path()), std::vector<std::string>{writer.output});
            EXPECT_EQ(testutil::readFile(output), writer.old);
        }
    }
}

// Every file under `folder`, by its path there, with its bytes; a folder
// as "/", a link as "-> TARGET".
std::map<std::string, std::string> tree(const std::string& folder, const std::string& under = "") {
    std::map<std::string, std::string> found;
    for (const std::string& name : testutil::listDir(folder)) {
        const std::string path = folder + "/" + name;
        const std::string shown = under + name;
        struct stat info;
        if (lstat(path.c_str(), &info) != 0) {
            ADD_FAILURE() << path;
            continue;
        }
        if (S_ISLNK(info.st_mode)) {
            char target[4096];
            const ssize_t length = readlink(path.c_str(), target, sizeof target);
            found[shown] = "-> " + std::string(target, length > 0 ? length : 0);
        } else if (S_ISDIR(info.st_mode)) {
            found[shown] = "/";
            const std::map<std::string, std::string> inner = tree(path, shown + "/");
            found.insert(inner.begin(), inner.end());
        } else {
            found[shown] = testutil::readFile(path);
        }
    }
    return found;
}

// A link where an output goes, to a file outside the folder or to a name
// there that does not exist, is replaced by the output, never followed:
// the run, its outputs and its folder are those of a run in an empty
// folder, and nothing outside changes.
TEST(WriterContract, LinksAtAnOutputAreReplacedNotFollowed) {
    for (const Writer& writer : writers) {
        SCOPED_TRACE(writer.name);
        // Under Wine, d88extract's row alone: what the links made by the
        // test are to the other tools there is not held.
        if (testutil::windowsTools() && std::strcmp(writer.name, "d88extract") != 0) {
            std::printf("skipped on Windows: %s: symbolic links made by the test\n", writer.name);
            continue;
        }
        testutil::TempDir clean;
        const testutil::RunResult reference =
            testutil::launch(writer.program, writer.args, clean.path(), testutil::Launch());
        ASSERT_EQ(reference.status, 0) << reference.err;
        for (const char* target : {"victim", "created"}) {
            SCOPED_TRACE(target);
            testutil::TempDir folder;
            testutil::TempDir outside;
            std::FILE* victim = std::fopen(outside.file("victim").c_str(), "wb");
            ASSERT_NE(victim, nullptr);
            std::fputs("vvv", victim);
            ASSERT_EQ(std::fclose(victim), 0);
            ASSERT_EQ(symlink(outside.file(target).c_str(), folder.file(writer.output).c_str()), 0);
            const testutil::RunResult result =
                testutil::launch(writer.program, writer.args, folder.path(), testutil::Launch());
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.out, reference.out);
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(tree(folder.path()), tree(clean.path()));
            EXPECT_EQ(tree(outside.path()),
                      (std::map<std::string, std::string>{{"victim", "vvv"}}));
        }
    }
}

// Standard output that cannot be written (a full device, a pipe whose
// reader has gone) is said once on standard error, with each tool's status
// for it; no signal ends the run, and the files a run writes are written
// all the same, as in an empty folder.
TEST(WriterContract, StandardOutputFailuresAreSaidAndTheFilesWritten) {
    if (testutil::windowsTools()) {
        GTEST_SKIP() << "POSIX only: /dev/full; and under Wine a short write to a pipe whose "
                        "reader has gone does not fail";
    }
    using Via = testutil::Launch::Output;
    const std::string full = ": No space left on device\n";
    const std::string pipe = ": Broken pipe\n";
    const std::string extractErr = "d88extract: cannot write standard output";
    const std::string infoErr = "d88info: cannot write to standard output";
    const std::string fsErr = "d88fs: cannot write standard output";
    struct Row {
        const char* program;
        std::vector<std::string> args;
        Via via;
        int status;
        std::string err;
    };
    const Row rows[] = {
        {D88EXTRACT_PATH, {SAMPLE_D88_PATH}, Via::devFull, 2, extractErr + full},
        {D88EXTRACT_PATH, {SAMPLE_D88_PATH}, Via::closedPipe, 2, extractErr + pipe},
        {D88INFO_PATH, {"--json", SAMPLE_D88_PATH}, Via::devFull, 1, infoErr + full},
        {D88INFO_PATH, {"--ids", SAMPLE_D88_PATH}, Via::devFull, 1, infoErr + full},
        {D88INFO_PATH, {SAMPLE_D88_PATH}, Via::devFull, 1, infoErr + full},
        // --check of a clean file writes nothing, so nothing fails.
        {D88INFO_PATH, {"--check", SAMPLE_D88_PATH}, Via::devFull, 0, ""},
        {D88INFO_PATH, {"--json", SAMPLE_D88_PATH}, Via::closedPipe, 1, infoErr + pipe},
        {D88INFO_PATH, {"--map", "m.svg", SAMPLE_D88_PATH}, Via::devFull, 1, infoErr + full},
        {D88FS_PATH, {"flat", SAMPLE_FS_D88_PATH, "0"}, Via::devFull, 2, fsErr + full},
        {D88FS_PATH, {"ls", SAMPLE_FS_D88_PATH}, Via::closedPipe, 2, fsErr + pipe},
        {D88FS_PATH, {"get", SAMPLE_FS_D88_PATH}, Via::devFull, 2, fsErr + full},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.program) + " " + ::testing::PrintToString(row.args) +
                     (row.via == Via::devFull ? " >/dev/full" : " | (closed)"));
        testutil::TempDir clean;
        ASSERT_EQ(testutil::launch(row.program, row.args, clean.path(), testutil::Launch()).status,
                  0);
        testutil::TempDir folder;
        testutil::Launch setup;
        setup.out = row.via;
        const testutil::RunResult result =
            testutil::launch(row.program, row.args, folder.path(), setup);
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.status, row.status);
        EXPECT_EQ(result.err, row.err);
        EXPECT_EQ(tree(folder.path()), tree(clean.path()));
    }
}

} // namespace
