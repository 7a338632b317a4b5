// End-to-end tests of d88fs: the built tool run as a process in a fresh
// folder, its status, both streams and the files it left compared byte for
// byte. The disks are built here with the project's FAT12 builder (2DD,
// 512-byte sectors) with folders, deleted, damaged and hostile entries; the
// real disks of ../shared/realdisks when they are there. The Windows rule
// for host names is tested in-process.

#include "files/files.h"
#include "support/d88builder.h"
#include "support/fat12_disk.h"
#include "tests/testutil.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <ostream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using d88build::Bytes;
using d88build::Image;
using d88build::Record;
using testutil::sameBytes;

namespace {

// Runs the built d88fs executable as a child process with a fresh TempDir as its working folder,
// then checks its exit status, standard output, standard error and the files it wrote; tool holds
// the executable's path from the D88FS_PATH build macro. Disks are built in memory from d88build
// images and fat12build::Fat12Disk descriptions and written to the scratch folder by writeDisk,
// with sampleDisk shared by several tests. Tests that read FAT12 files first call REQUIRE_FAT,
// which probes the disk with ls --json and skips the test when no fat12 kind comes back. tree and
// sortedLines turn written folders and output into values that ignore walk order, so whole trees
// and line sets can be compared at once. Usage errors run as a parameterized suite over
// usageCases, files::hostComponent is called directly, and the real-disk and mtools tests skip
// when their inputs are absent.
const std::string tool = D88FS_PATH;
// Folder of real disk files from the REALDISKS_DIR build macro; RealDisks and
// MtoolsReadsTheSameFiles add or skip cases by whether files exist there.
const std::string realDisks = REALDISKS_DIR;

// argv[0] is the tool's own path, followed by args; the child runs in cwd, so relative arguments
// such as "fat.d88" or "-C out" resolve inside the test's scratch folder.
testutil::RunResult runFs(const std::vector<std::string>& args, const std::string& cwd) {
    std::vector<std::string> argv = {tool};
    argv.insert(argv.end(), args.begin(), args.end());
    return testutil::run(tool, argv, cwd);
}

// What a folder holds, recursively: each path relative to it with the
// file's bytes, "/" for a folder, "-> TARGET" for a link.
std::map<std::string, std::string> tree(const std::string& root) {
    // Keyed by relative path in a sorted map, so comparing with an expected map ignores the order
    // in which listDir returns names.
    std::map<std::string, std::string> found;
    // Held in a std::function so the lambda can call itself for each subfolder.
    std::function<void(const std::string&)> walk = [&](const std::string& relative) {
        for (const std::string& name :
             testutil::listDir(relative.empty() ? root : root + "/" + relative)) {
            const std::string path = relative.empty() ? name : relative + "/" + name;
            const std::string full = root + "/" + path;
            struct stat info;
            // lstat rather than stat, so a symbolic link is recorded as a link and never followed;
            // an entry that cannot be examined is skipped.
            if (lstat(full.c_str(), &info) != 0) {
                continue;
            }
            if (S_ISLNK(info.st_mode)) {
                char target[4096];
                // readlink writes no terminating zero and returns -1 on failure, so the length is
                // used explicitly and a failure gives an empty target, "-> ".
                const ssize_t length = readlink(full.c_str(), target, sizeof target);
                found[path] = "-> " + std::string(target, length > 0 ? length : 0);
            } else if (S_ISDIR(info.st_mode)) {
                // A folder's own key gets "/" and its children follow with the folder in their
                // key, as "SUB" then "SUB/INNER.TXT".
                found[path] = "/";
                walk(path);
            } else {
                found[path] = testutil::readFile(full);
            }
        }
    };
    walk("");
    return found;
}

// The pieces of `text` between separators (none after a last one).
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // Example: "a\n\nb\n" gives {"a", "", "b"}: an empty piece between two separators is kept, a
    // trailing separator adds nothing, and empty text gives an empty vector.
    for (std::size_t end; (end = text.find(separator, start)) != std::string::npos;
         start = end + 1) {
        pieces.push_back(text.substr(start, end - start));
    }
    if (start < text.size()) {
        pieces.push_back(text.substr(start));
    }
    return pieces;
}

// Sorted so output whose line order depends on how the tool walks a folder can still be compared
// exactly; duplicate lines stay as separate entries.
std::vector<std::string> sortedLines(const std::string& text) {
    std::vector<std::string> lines = split(text, '\n');
    std::sort(lines.begin(), lines.end());
    return lines;
}

// --- FAT12 disks --------------------------------------------------------------

// Bytes that show where they are: "NAME 0\nNAME 1\n..." cut to `size`.
d88build::Bytes content(const std::string& name, std::size_t size) {
    std::string text;
    // Lines are added until the text reaches size, so the last line may overshoot and is cut
    // below. Example: content("A", 5) builds "A 0\nA 1\n" and keeps "A 0\nA"; size 0 gives empty
    // bytes.
    for (int k = 0; text.size() < size; ++k) {
        text += name + " " + std::to_string(k) + "\n";
    }
    return d88build::Bytes(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(size));
}

fat12build::File fatFile(const std::string& path, std::size_t size) {
    // The bytes are labelled with the full path, so "SUB/INNER.TXT" differs from every other file
    // and a mix-up shows in any byte comparison.
    return fat12build::File(path, content(path, size));
}

std::string text(const fat12build::File& file) {
    // The form tree stores a regular file in, so expected maps can use it directly.
    return std::string(file.data.begin(), file.data.end());
}

// A 720 KB disk (512-byte sectors, clusters of two) with these entries.
fat12build::Fat12Disk fatDisk(std::vector<fat12build::File> files) {
    fat12build::Fat12Disk disk;
    disk.format = fat12build::Format::dd720;
    disk.files = std::move(files);
    return disk;
}

// The default name "FAT DISK" is the one the text listing's heading is expected to show.
Image fatImage(const fat12build::Fat12Disk& disk, const std::string& name = "FAT DISK") {
    Image image = fat12build::build(disk);
    image.name = name;
    return image;
}

// The disk of most tests: files in the root and a folder, a deleted file,
// a file whose chain loops back after two of its three clusters, and two
// entries of one name.
fat12build::Fat12Disk sampleDisk() {
    fat12build::File gone = fatFile("GONE.TXT", 700);
    // Deleted, so ls lists it only with --all and cat reports no such file.
    gone.deleted = true;
    fat12build::File looped = fatFile("LOOP.BIN", 3000);
    // The three clusters are laid out explicitly so the FAT entry below can point back into them.
    looped.clusters = {300, 301, 302};
    // The order matters: tests pick contents by index (0, 1, 3, 6, 7, 8), and the mtools test
    // keeps only the first five entries.
    fat12build::Fat12Disk disk = fatDisk({
        fatFile("README.TXT", 100),
        fatFile("BIG.DAT", 5000),
        fat12build::folder("SUB"),
        fatFile("SUB/INNER.TXT", 1500),
        fatFile("SUB/EMPTY", 0),
        gone,
        looped,
        fatFile("TWIN.TXT", 10),
        fatFile("TWIN.TXT", 20),
    });
    // Makes the chain 300 → 301 → 300. Cut at the first repeat, two clusters of two 512-byte
    // sectors remain: 2,048 of the 3,000 bytes, the length get, cat and the error message expect.
    disk.fatEntries[301] = 300;
    return disk;
}

// Writes the disk as D88 file `name` in `folder`.
std::string writeDisk(const testutil::TempDir& folder, const std::string& name,
                      const std::vector<Image>& images) {
    const std::string path = folder.file(name);
    // A failed write only marks the test failed; the path is still returned and the test goes on.
    EXPECT_TRUE(d88build::writeFile(path, d88build::build(images)));
    return path;
}

// The FAT12 module reads the test's disk: without it (an empty module in
// this build) the tests of files have nothing to read.
bool fatModuleReads(const std::string& path) {
    // Runs with "/" as working folder, so path has to be absolute or relative to "/".
    const testutil::RunResult result = runFs({"ls", "--json", path}, "/");
    // Searches the raw JSON text without parsing it, so it depends on the compact "kind":"fat12"
    // spelling with no space after the colon.
    return result.out.find("\"kind\":\"fat12\"") != std::string::npos;
}

// GTEST_SKIP returns from the test body, so nothing after the macro runs on a build whose FAT12
// module reads nothing.
#define REQUIRE_FAT(path)                                                                          \
    if (!fatModuleReads(path)) {                                                                   \
        GTEST_SKIP() << "the FAT12 module of this build does not read the test's disk";            \
    }

// --- The command line ----------------------------------------------------------

const std::string usageText = "Usage: " + tool + " ls   [--json] [--all] FILE.d88 [IMAGE]\n" +
                              "       " + tool + " get  [-C DIR] FILE.d88 [IMAGE[:PATH]...]\n" +
                              "       " + tool + " cat  FILE.d88 IMAGE:PATH\n" + "       " + tool +
                              " flat FILE.d88 IMAGE\n";

// One command line with the exact exit status and standard error it must give; standard output
// must stay empty.
struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    // Compared byte for byte, so the trailing newline and the "\\x1B" escape of a control
    // character are part of the expectation.
    std::string err; // before the usage text; all of it when no usage follows
    // When true, the full usage text must follow err on standard error; the unopenable-file cases
    // print none.
    bool usage;
};

// gtest prints a failing parameter through this, so a failure shows the case name rather than raw
// struct bytes.
void PrintTo(const UsageCase& c, std::ostream* out) {
    *out << c.name;
}

// clang-format off
const UsageCase usageCases[] = {
    {"NoArguments",      {},                                1, "",                                               true},
    {"UnknownCommand",   {"list", "x.d88"},                 1, "d88fs: unknown command list\n",                  true},
    {"LsWithoutFile",    {"ls"},                            1, "d88fs: ls takes a file and at most one image\n", true},
    {"LsTwoImages",      {"ls", "x.d88", "0", "1"},         1, "d88fs: ls takes a file and at most one image\n", true},
    {"LsImageWithPath",  {"ls", "x.d88", "0:A"},            1, "d88fs: not an image index: 0:A\n",               true},
    {"LsImageNotNumber", {"ls", "x.d88", "one"},            1, "d88fs: not an image index: one\n",               true},
    {"OptionOfAnother",  {"ls", "-C", "out", "x.d88"},      1, "d88fs: unknown option -C\n",                     true},
    {"GetWithoutFile",   {"get"},                           1, "d88fs: get needs a file\n",                      true},
    {"GetEmptyPath",     {"get", "x.d88", "0:"},            1, "d88fs: not IMAGE or IMAGE:PATH: 0:\n",           true},
    {"GetHugeIndex",     {"get", "x.d88", "1000"},          1, "d88fs: not IMAGE or IMAGE:PATH: 1000\n",         true},
    {"GetNoFolder",      {"get", "x.d88", "-C"},            1, "d88fs: -C needs a folder\n",                     true},
    {"CatWithoutPath",   {"cat", "x.d88", "0"},             1, "d88fs: cat takes a file and one IMAGE:PATH\n",   true},
    {"FlatWithPath",     {"flat", "x.d88", "0:A"},          1, "d88fs: flat takes a file and one image\n",       true},
    {"ControlInOption",  {"ls", "--\x1b[2J"},               1, "d88fs: unknown option --\\x1B[2J\n",             true},
    {"Unopenable",       {"ls", "missing.d88"},             1, "d88fs: cannot open missing.d88: No such file or directory\n", false},
    {"FolderAsFile",     {"cat", ".", "0:A"},               1, "d88fs: cannot open .: Is a directory\n",          false},
};
// clang-format on

class D88FsUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(D88FsUsage, SaysWhatIsWrongWithStatus1) {
    // Each case also requires that the run leaves the scratch folder empty: a rejected command
    // creates no output folder.
    const UsageCase& c = GetParam();
    testutil::TempDir scratch;
    const testutil::RunResult result = runFs(c.args, scratch.path());
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(sameBytes(c.err + (c.usage ? usageText : ""), result.err));
    EXPECT_TRUE(testutil::listDir(scratch.path()).empty());
}

// Names each instance after its name field, which is why the names are single identifiers with no
// spaces.
INSTANTIATE_TEST_SUITE_P(Cases, D88FsUsage, ::testing::ValuesIn(usageCases),
                         [](const ::testing::TestParamInfo<UsageCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(D88Fs, HelpAndVersion) {
    testutil::TempDir scratch;
    // --help given after a command still exits 0 and prints the help.
    const testutil::RunResult help = runFs({"ls", "--help"}, scratch.path());
    EXPECT_EQ(help.status, 0);
    // rfind(..., 0) == 0 is a starts-with test: help must open with the usage text and a blank
    // line; the rest is only checked for an "Exit status" section.
    EXPECT_EQ(help.out.rfind(usageText + "\n", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("Exit status"), std::string::npos);
    EXPECT_EQ(help.err, "");
    const testutil::RunResult version = runFs({"--version"}, scratch.path());
    EXPECT_EQ(version.status, 0);
    // Only the prefix is checked, so the version text after it can change freely.
    EXPECT_EQ(version.out.rfind("d88fs (d88extract) ", 0), 0u) << version.out;
}

// --- Files that hold no file system -------------------------------------------

TEST(D88Fs, NotAD88FileAndNoFileSystem) {
    testutil::TempDir scratch;
    const std::string text = scratch.file("notes.txt");
    // 2000 bytes of 'x', so the media byte the tool reads is 0x78, the value the expected message
    // names.
    ASSERT_TRUE(d88build::writeFile(text, Bytes(2000, 'x')));
    Image plain = d88build::standardDisk('Z', 4, "PLAIN");
    // The same plain disk twice, so the file holds 2 images and index 2 is one past the end.
    const std::string d88 = writeDisk(scratch, "plain.d88", {plain, plain});

    struct Row {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    };
    const std::string none = "no file system this tool knows";
    const std::string notD88 = "not a D88 file: the media byte is 0x78, none of 0x00, 0x10, 0x20, "
                               "0x30 and 0x40";
    // The rows pin the status rule: ls reports an unreadable file on standard output and exits 0;
    // get, cat and flat exit 2 with the message on standard error. get with no image named lists
    // each image's problem and exits 0, while naming image 1 makes the same problem an error.
    const Row rows[] = {
        {{"ls", "notes.txt"}, 0, "notes.txt: " + notD88 + "\n", ""},
        {{"ls", "--json", "notes.txt"},
         0,
         "{\n \"file\":\"notes.txt\",\n \"reason\":\"" + notD88 + "\",\n \"images\":[]\n}\n",
         ""},
        {{"get", "notes.txt"}, 2, "", "d88fs: notes.txt: " + notD88 + "\n"},
        {{"cat", "notes.txt", "0:A"}, 2, "", "d88fs: notes.txt: " + notD88 + "\n"},
        {{"flat", "notes.txt", "0"}, 2, "", "d88fs: notes.txt: " + notD88 + "\n"},
        {{"ls", "plain.d88"},
         0,
         "image 0 \"PLAIN\": " + none + "\nimage 1 \"PLAIN\": " + none + "\n",
         ""},
        {{"ls", "--json", "plain.d88", "1"},
         0,
         "{\n \"file\":\"plain.d88\",\n \"images\":[\n  {\n   \"index\":1,\n   "
         "\"name\":\"PLAIN\",\n"
         "   \"filesystem\":{\"kind\":null,\"reason\":\"" +
             none + "\",\"label\":null,\"free_bytes\":null},\n   \"files\":[]\n  }\n ]\n}\n",
         ""},
        {{"ls", "plain.d88", "2"},
         2,
         "",
         "d88fs: plain.d88: no image 2 (the file holds 2 images)\n"},
        {{"get", "plain.d88"}, 0, "image 0: " + none + "\nimage 1: " + none + "\n", ""},
        {{"get", "plain.d88", "1"}, 2, "", "d88fs: plain.d88: image 1: " + none + "\n"},
        {{"cat", "plain.d88", "0:A"}, 2, "", "d88fs: 0:A: " + none + "\n"},
    };
    for (const Row& row : rows) {
        const testutil::RunResult result = runFs(row.args, scratch.path());
        // The first two arguments identify the failing row.
        EXPECT_EQ(result.status, row.status) << row.args[0] << " " << row.args[1];
        EXPECT_TRUE(sameBytes(row.out, result.out)) << row.args[0] << " " << row.args[1];
        EXPECT_TRUE(sameBytes(row.err, result.err)) << row.args[0] << " " << row.args[1];
    }
    // Nothing but the two inputs: get made no folder.
    EXPECT_EQ(testutil::listDir(scratch.path()),
              (std::vector<std::string>{"notes.txt", "plain.d88"}));
}

// --- flat ---------------------------------------------------------------------------

// Records stored out of order, on both heads, of two sizes, one cut short
// by the end of the file: flat gives them by (C, H, R), as stored.
TEST(D88Fs, FlatWritesSectorsByCylinderHeadRecord) {
    testutil::TempDir scratch;
    Image image;
    image.name = "FLAT";
    // Stored as records 3, 1, 2. The expected lengths below (256, 128, 512) match 128 << N for
    // size codes 1, 0 and 2.
    image.tracks[0] = {d88build::sector(0, 0, 3, 1, 0x33), d88build::sector(0, 0, 1, 1, 0x11),
                       d88build::sector(0, 0, 2, 0, 0x22)};
    image.tracks[1] = {d88build::sector(0, 1, 1, 1, 0x44)};
    image.tracks[2] = {d88build::sector(1, 0, 1, 2, 0x55)};
    // Written twice so that flat of index 1 reads the second copy, whose last record ends the file
    // and is the one the cut below damages.
    const std::string path = writeDisk(scratch, "flat.d88", {image, image});
    // Expected order is record 1, 2, 3 of cylinder 0 head 0, then head 1, then cylinder 1: 256 +
    // 128 + 256 + 256 + 512 = 1,408 bytes.
    const std::string expected = std::string(256, '\x11') + std::string(128, '\x22') +
                                 std::string(256, '\x33') + std::string(256, '\x44') +
                                 std::string(512, '\x55');
    testutil::RunResult result = runFs({"flat", "flat.d88", "1"}, scratch.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(sameBytes(expected, result.out));
    EXPECT_EQ(result.err, "");

    // The file cut inside the last record of image 1.
    const std::string whole = testutil::readFile(path);
    // Dropping 12 bytes leaves the 512-byte record at cylinder 1, head 0, record 1 with 500 bytes,
    // the numbers the message must give.
    ASSERT_TRUE(d88build::writeFile(path, Bytes(whole.begin(), whole.end() - 12)));
    result = runFs({"flat", "flat.d88", "1"}, scratch.path());
    EXPECT_EQ(result.status, 2);
    // The bytes before the cut are still written out before the tool exits with status 2.
    EXPECT_TRUE(sameBytes(expected.substr(0, expected.size() - 12), result.out));
    EXPECT_EQ(result.err, "d88fs: flat.d88: image 1: sector 01-00-01 holds 500 of its 512 bytes\n");
}

// Input through a pipe reads as the file does (standard output that cannot
// be written: writer_contract_test).
TEST(D88Fs, PipesReadAsTheFile) {
    testutil::TempDir scratch;
    const std::string path =
        writeDisk(scratch, "plain.d88", {d88build::standardDisk('Z', 4, "PLAIN")});
    const testutil::RunResult file = runFs({"flat", path, "0"}, scratch.path());
    ASSERT_EQ(file.status, 0);
    // The reference run: 4 × 16 × 256 = 16,384 bytes.
    ASSERT_EQ(file.out.size(), 4u * 16 * 256);
    const testutil::RunResult piped =
        testutil::run("/bin/sh", {"sh", "-c", "cat \"$1\" | \"$0\" flat /dev/stdin 0", tool, path},
                      scratch.path());
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");
    EXPECT_TRUE(sameBytes(file.out, piped.out));
}

// --- Host names ------------------------------------------------------------------

TEST(D88Fs, HostNamesOnWindows) {
    struct Row {
        const char* component;
        const char* posix;
        const char* windows;
    };
    const Row rows[] = {
        {"README.TXT", "README.TXT", "README.TXT"},
        {"", "%20", "%20"},
        {"A<B>C", "A<B>C", "A%3CB%3EC"},
        {"a:b\"c\\d|e?f*g", "a:b\"c\\d|e?f*g", "a%3Ab%22c%5Cd%7Ce%3Ff%2Ag"},
        {"NAME.", "NAME.", "NAME%2E"},
        {"NAME. .", "NAME. .", "NAME%2E%20%2E"},
        {"CON", "CON", "%43ON"},
        {"con.txt", "con.txt", "%63on.txt"},
        {"Aux .Bas", "Aux .Bas", "%41ux .Bas"},
        {"COM1", "COM1", "%43OM1"},
        {"LPT9.DAT", "LPT9.DAT", "%4CPT9.DAT"},
        {"COM\xC2\xB9", "COM\xC2\xB9", "%43OM\xC2\xB9"},
        {"COM0", "COM0", "COM0"},
        {"conout$", "conout$", "%63onout$"},
        {"CONIN$.TXT", "CONIN$.TXT", "%43ONIN$.TXT"},
        {"CONSOLE", "CONSOLE", "CONSOLE"},
        {"NULL.TXT", "NULL.TXT", "NULL.TXT"},
        {"%2E%2E", "%2E%2E", "%2E%2E"},
        {"\xEF\xBD\xB1\xEF\xBD\xB2", "\xEF\xBD\xB1\xEF\xBD\xB2", "\xEF\xBD\xB1\xEF\xBD\xB2"},
    };
    for (const Row& row : rows) {
        // The second argument selects the rule: false for POSIX hosts, true for Windows.
        EXPECT_EQ(files::hostComponent(row.component, false), row.posix) << row.component;
        EXPECT_EQ(files::hostComponent(row.component, true), row.windows) << row.component;
    }
}

// --- Files of a FAT12 disk ------------------------------------------------------

TEST(D88Fs, GetWritesEveryFileAndSaysWhatWasDamaged) {
    testutil::TempDir scratch;
    const fat12build::Fat12Disk disk = sampleDisk();
    const std::vector<fat12build::File>& files = disk.files;
    const std::string path = writeDisk(scratch, "fat.d88", {fatImage(disk)});
    REQUIRE_FAT(path);

    // Status 2 because LOOP.BIN is damaged, even though every readable file is still written.
    const testutil::RunResult result = runFs({"get", "-C", "out", "fat.d88"}, scratch.path());
    EXPECT_EQ(result.status, 2);
    // In directory order, whichever way the module walks the folder.
    EXPECT_EQ(sortedLines(result.out),
              sortedLines("out/README.TXT\nout/BIG.DAT\nout/SUB/\nout/SUB/INNER.TXT\n"
                          "out/SUB/EMPTY\nout/LOOP.BIN\nout/TWIN.TXT\n"
                          "out/TWIN.TXT~2 (renamed: out/TWIN.TXT is taken)\n"));
    EXPECT_LT(result.out.find("out/TWIN.TXT\n"), result.out.find("out/TWIN.TXT~2"));
    EXPECT_LT(result.out.find("out/SUB/\n"), result.out.find("out/SUB/INNER.TXT"));
    // The looped chain is cut at its first repeat: two clusters.
    const std::string prefix = "d88fs: 0:LOOP.BIN: ";
    const std::string suffix = "; 2,048 bytes read\n";
    EXPECT_EQ(result.err.rfind(prefix, 0), 0u) << result.err;
    ASSERT_GE(result.err.size(), suffix.size());
    EXPECT_EQ(result.err.substr(result.err.size() - suffix.size()), suffix) << result.err;
    // Exactly one diagnostic line, for LOOP.BIN; only its prefix and suffix are fixed, so the
    // wording of the reason between them may change.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);

    // GONE.TXT is absent, LOOP.BIN holds its first 2,048 bytes, and the second TWIN.TXT entry's 20
    // bytes go to TWIN.TXT~2.
    const std::map<std::string, std::string> expected = {
        {"README.TXT", text(files[0])},
        {"BIG.DAT", text(files[1])},
        {"SUB", "/"},
        {"SUB/INNER.TXT", text(files[3])},
        {"SUB/EMPTY", ""},
        {"LOOP.BIN", text(files[6]).substr(0, 2048)},
        {"TWIN.TXT", text(files[7])},
        {"TWIN.TXT~2", text(files[8])},
    };
    EXPECT_EQ(tree(scratch.file("out")), expected);

    // Again: the same files, left as they are; a single file of it alone.
    const testutil::RunResult again = runFs({"get", "-C", "out", "fat.d88"}, scratch.path());
    EXPECT_EQ(again.status, 2);
    EXPECT_EQ(again.out, result.out);
    EXPECT_EQ(tree(scratch.file("out")), expected);
    // A named path keeps its folder under DIR, and a missing name makes the status 2 without
    // stopping the files that exist.
    const testutil::RunResult one =
        runFs({"get", "-C", "one", "fat.d88", "0:SUB/INNER.TXT", "0:NOPE"}, scratch.path());
    EXPECT_EQ(one.status, 2);
    EXPECT_EQ(one.out, "one/SUB/INNER.TXT\n");
    EXPECT_EQ(one.err, "d88fs: 0:NOPE: no such file\n");
    EXPECT_EQ(tree(scratch.file("one")), (std::map<std::string, std::string>{
                                             {"SUB", "/"}, {"SUB/INNER.TXT", text(files[3])}}));
    // A folder named: everything in it.
    const testutil::RunResult folder =
        runFs({"get", "-C", "two", "fat.d88", "0:SUB"}, scratch.path());
    // Status 0: nothing under SUB is damaged.
    EXPECT_EQ(folder.status, 0);
    EXPECT_EQ(sortedLines(folder.out), sortedLines("two/SUB/\ntwo/SUB/INNER.TXT\ntwo/SUB/EMPTY\n"));
    EXPECT_EQ(tree(scratch.file("two")),
              (std::map<std::string, std::string>{
                  {"SUB", "/"}, {"SUB/INNER.TXT", text(files[3])}, {"SUB/EMPTY", ""}}));
}

// A damaged file of which nothing can be read leaves no file, and its name
// stays free for the next entry of that name.
TEST(D88Fs, GetWritesNoFileForADamagedFileWithNothingReadable) {
    testutil::TempDir scratch;
    fat12build::File first = fatFile("FIRST.BIN", 3000);
    first.clusters = {300, 301, 302};
    fat12build::File crossed("TWIN.TXT", {});
    // The chain starts at cluster 301, inside FIRST.BIN's clusters 300 to 302, so nothing of this
    // entry's 1000 bytes can be read.
    crossed.start = 301; // inside FIRST.BIN's chain
    crossed.size = 1000;
    const fat12build::File twin = fatFile("TWIN.TXT", 20);
    const std::string path =
        writeDisk(scratch, "fat.d88", {fatImage(fatDisk({first, crossed, twin}))});
    REQUIRE_FAT(path);

    const testutil::RunResult result = runFs({"get", "-C", "out", "fat.d88"}, scratch.path());
    EXPECT_EQ(result.status, 2);
    // The unreadable entry prints no line, and because it took no name the real 20-byte TWIN.TXT
    // is written without a ~2 suffix.
    EXPECT_EQ(result.out, "out/FIRST.BIN\nout/TWIN.TXT\n");
    const std::string prefix = "d88fs: 0:TWIN.TXT: ";
    const std::string suffix = "; 0 bytes read, no file written\n";
    EXPECT_EQ(result.err.rfind(prefix, 0), 0u) << result.err;
    ASSERT_GE(result.err.size(), suffix.size());
    EXPECT_EQ(result.err.substr(result.err.size() - suffix.size()), suffix) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
    EXPECT_EQ(
        tree(scratch.file("out")),
        (std::map<std::string, std::string>{{"FIRST.BIN", text(first)}, {"TWIN.TXT", text(twin)}}));
}

TEST(D88Fs, CatAndListing) {
    testutil::TempDir scratch;
    const fat12build::Fat12Disk disk = sampleDisk();
    const std::vector<fat12build::File>& files = disk.files;
    const std::string path = writeDisk(scratch, "fat.d88", {fatImage(disk)});
    REQUIRE_FAT(path);

    testutil::RunResult result = runFs({"cat", "fat.d88", "0:SUB/INNER.TXT"}, scratch.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(sameBytes(text(files[3]), result.out));
    EXPECT_EQ(result.err, "");
    // The damaged file's 2,048 readable bytes still reach standard output, with status 2.
    result = runFs({"cat", "fat.d88", "0:LOOP.BIN"}, scratch.path());
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(sameBytes(text(files[6]).substr(0, 2048), result.out));
    result = runFs({"cat", "fat.d88", "0:SUB"}, scratch.path());
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "d88fs: 0:SUB: is a folder\n");
    result = runFs({"cat", "fat.d88", "0:GONE.TXT"}, scratch.path());
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "d88fs: 0:GONE.TXT: no such file\n");

    // JSON: every entry in use, deleted ones with --all.
    for (const bool all : {false, true}) {
        std::vector<std::string> args = {"ls", "--json", "fat.d88"};
        if (all) {
            // --all goes right after the command, before the file.
            args.insert(args.begin() + 1, "--all");
        }
        result = runFs(args, scratch.path());
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        // Parsed without exceptions: invalid JSON yields a discarded value, which the next
        // assertion reports along with the raw output.
        const nlohmann::json json = nlohmann::json::parse(result.out, nullptr, false);
        ASSERT_FALSE(json.is_discarded()) << result.out;
        const nlohmann::json& image = json.at("images").at(0);
        EXPECT_EQ(image.at("filesystem").at("kind"), "fat12");
        std::vector<std::string> listed;
        for (const nlohmann::json& entry : image.at("files")) {
            // Each entry becomes "path[ deleted] state", so one sorted list checks paths, the
            // deleted flag and the complete or damaged state together.
            listed.push_back(entry.at("path").get<std::string>() +
                             (entry.at("deleted").get<bool>() ? " deleted" : "") + " " +
                             entry.at("state").get<std::string>());
            if (entry.at("path") == "BIG.DAT") {
                EXPECT_EQ(entry.at("size"), 5000);
                // name_bytes gives the raw directory name as hexadecimal, padding included.
                EXPECT_EQ(entry.at("name_bytes"), "4249472020202020444154");
                EXPECT_EQ(entry.at("problem"), nullptr);
            }
            if (entry.at("path") == "LOOP.BIN") {
                EXPECT_TRUE(entry.at("problem").is_string());
            }
        }
        // The folder SUB counts as an entry, and both TWIN.TXT entries appear under their disk
        // name.
        std::vector<std::string> expected = {"README.TXT complete", "BIG.DAT complete",
                                             "SUB complete",        "SUB/INNER.TXT complete",
                                             "SUB/EMPTY complete",  "LOOP.BIN damaged",
                                             "TWIN.TXT complete",   "TWIN.TXT complete"};
        if (all) {
            // With --all, GONE.TXT's entry appears as well, in the normalized form built below.
            expected.push_back("*ONE.TXT deleted complete");
        }
        // A deleted entry's first byte is gone: only what follows it counts.
        for (std::string& line : listed) {
            if (line.find(" deleted") != std::string::npos &&
                line.find("ONE.TXT") != std::string::npos) {
                line = "*" + line.substr(line.find("ONE.TXT"));
            }
        }
        std::sort(listed.begin(), listed.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(listed, expected);
    }

    // Text: a line per entry, a heading, and the totals.
    result = runFs({"ls", "fat.d88"}, scratch.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out.rfind("image 0 \"FAT DISK\": FAT12", 0), 0u) << result.out;
    // Columns as wide as SUB/INNER.TXT and 5,000.
    EXPECT_NE(result.out.find("\n  name" + std::string(12, ' ') + "size  type"), std::string::npos)
        << result.out;
    // "BIG.DAT" is 7 wide: 6 padding plus 2 separating spaces make the 8 spaces before the
    // full-width "5,000".
    EXPECT_NE(result.out.find("\n  BIG.DAT" + std::string(8, ' ') + "5,000  "), std::string::npos)
        << result.out;
    // A folder shows "-" for its size: 9 padding, 2 separating and 4 right-aligning spaces make
    // 15.
    EXPECT_NE(result.out.find("\n  SUB/" + std::string(15, ' ') + "-  "), std::string::npos)
        << result.out;
    // README 100 + BIG 5,000 + INNER 1,500 + EMPTY 0 + LOOP 3,000 + the twins' 10 and 20 = 9,630
    // bytes in 7 files; SUB and the deleted entry are not counted.
    EXPECT_NE(result.out.find("\n  7 files, 9,630 bytes, 1 damaged; "), std::string::npos)
        << result.out;
    // Without --all the text listing shows no deleted entry.
    EXPECT_EQ(result.out.find("ONE.TXT"), std::string::npos) << result.out;
}

// Names that would lead out of the folder, or into the terminal: every
// file stays under DIR, named by %XX escapes.
TEST(D88Fs, HostileNamesStayUnderTheFolder) {
    testutil::TempDir scratch;
    // Built with harmless names; the raw directory names are replaced afterwards by the patches
    // below.
    fat12build::Fat12Disk disk =
        fatDisk({fatFile("H1", 10), fatFile("H2", 11), fatFile("H3", 12), fatFile("H4", 13),
                 fatFile("H5", 14), fat12build::folder("HF"), fatFile("HF/X.Y", 15)});
    // Each pair gives the entry's built name and the 11 raw bytes (8 of name, 3 of extension,
    // space-padded) that replace it on the disk.
    const char* const names[][2] = {{"H1", "..         "},       {"H2", "A/B     TXT"},
                                    {"H3", "\x01\x1b[2J   TXT"}, {"H4", "..      ..."},
                                    {"H5", "100%    TXT"},       {"HF", "SUB/..     "}};
    for (const auto& name : names) {
        disk.entryPatches.push_back({name[0], 0, fat12build::bytesOf(name[1])});
    }
    const std::string path = writeDisk(scratch, "hostile.d88", {fatImage(disk)});
    REQUIRE_FAT(path);
    // Two levels deep, so a name that climbed out of out would land in deep, where the listing
    // below sees only out.
    const std::string out = scratch.file("deep/out");
    // deep exists but out does not: get must create out itself.
    ASSERT_EQ(mkdir(scratch.file("deep").c_str(), 0755), 0);
    const testutil::RunResult result =
        runFs({"get", "-C", "deep/out", "hostile.d88"}, scratch.path());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // Only deep/ and deep/out/ outside the input; nothing beside out/.
    EXPECT_EQ(testutil::listDir(scratch.path()), (std::vector<std::string>{"deep", "hostile.d88"}));
    EXPECT_EQ(testutil::listDir(scratch.file("deep")), (std::vector<std::string>{"out"}));
    const std::map<std::string, std::string> written = tree(out);
    // Every key of the written tree must have no byte below 0x20 and no "." or ".." component.
    for (const auto& [name, bytes] : written) {
        for (const char c : name) {
            EXPECT_GE(static_cast<unsigned char>(c), 0x20) << name;
        }
        for (const std::string& component : split(name, '/')) {
            EXPECT_TRUE(component != "." && component != "..") << name;
        }
    }
    // A "/" in a name becomes %2F, a "%" becomes %25, and control bytes become %01 and %1B. The
    // dot-only names are checked only by the rule above.
    EXPECT_EQ(written.count("A%2FB.TXT"), 1u);
    EXPECT_EQ(written.count("100%25.TXT"), 1u);
    EXPECT_EQ(written.count("%01%1B[2J.TXT"), 1u);
    // Windows takes no trailing dot in a name: there the folder's is escaped.
    EXPECT_EQ(written.count(files::hostComponent("SUB%2F..", testutil::windowsTools()) + "/X.Y"),
              1u);
    // The terminal sees no control character.
    for (const char c : result.out) {
        EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << result.out;
    }
}

// A link planted where a file or a folder goes is replaced, never
// followed; the input is never written.
TEST(D88Fs, LinksAreReplacedNotFollowed) {
    if (testutil::windowsTools()) {
        GTEST_SKIP() << "POSIX only: symbolic links made by the test";
    }
    testutil::TempDir scratch;
    const std::vector<fat12build::File> files = {
        fatFile("README.TXT", 100), fat12build::folder("SUB"), fatFile("SUB/INNER.TXT", 10)};
    const std::string path = writeDisk(scratch, "fat.d88", {fatImage(fatDisk(files))});
    REQUIRE_FAT(path);
    ASSERT_EQ(mkdir(scratch.file("out").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(scratch.file("elsewhere").c_str(), 0755), 0);
    // Links to elsewhere sit where README.TXT and the folder SUB will go; following either would
    // write into elsewhere.
    ASSERT_EQ(symlink("../elsewhere/victim", scratch.file("out/README.TXT").c_str()), 0);
    ASSERT_EQ(symlink("../elsewhere", scratch.file("out/SUB").c_str()), 0);
    ASSERT_TRUE(d88build::writeFile(scratch.file("elsewhere/victim"), Bytes{'v'}));
    const testutil::RunResult result = runFs({"get", "-C", "out", "fat.d88"}, scratch.path());
    EXPECT_EQ(result.status, 0) << result.err;
    // tree uses lstat, so a link still in place would show as "-> TARGET" and fail this
    // comparison.
    EXPECT_EQ(tree(scratch.file("out")),
              (std::map<std::string, std::string>{{"README.TXT", text(files[0])},
                                                  {"SUB", "/"},
                                                  {"SUB/INNER.TXT", text(files[2])}}));
    // victim keeps its one byte and elsewhere gains no INNER.TXT.
    EXPECT_EQ(tree(scratch.file("elsewhere")),
              (std::map<std::string, std::string>{{"victim", "v"}}));

    // The input as an output: refused, and left as it was.
    const std::string before = testutil::readFile(path);
    // A link cannot be created over the existing README.TXT, so it is made beside it and renamed
    // over it.
    ASSERT_EQ(symlink("../fat.d88", scratch.file("out/README.TXT.tmp").c_str()), 0);
    ASSERT_EQ(
        rename(scratch.file("out/README.TXT.tmp").c_str(), scratch.file("out/README.TXT").c_str()),
        0);
    const testutil::RunResult input =
        runFs({"get", "-C", "out", "fat.d88", "0:README.TXT"}, scratch.path());
    // Refused with status 2, and the input's bytes are compared with a copy taken beforehand.
    EXPECT_EQ(input.status, 2);
    EXPECT_EQ(input.err, "d88fs: cannot write out/README.TXT: it is the input file\n");
    EXPECT_EQ(testutil::readFile(path), before);
}

// Several images: each image's files in a folder named by its index; one
// image named: straight under DIR.
TEST(D88Fs, ImagesGetFoldersOfTheirOwn) {
    testutil::TempDir scratch;
    // Both FAT images hold a file named SAME.TXT with different bytes, so writing both into one
    // folder would show as a mismatch.
    const d88build::Bytes a = content("A", 300), b = content("B", 400);
    const std::string path =
        writeDisk(scratch, "two.d88",
                  {fatImage(fatDisk({fat12build::File("SAME.TXT", a)}), "ONE"),
                   d88build::standardDisk('Z', 2, "NONE"),
                   fatImage(fatDisk({fat12build::File("SAME.TXT", b)}), "TWO")});
    REQUIRE_FAT(path);
    // With no -C and several images, files go under folders named by image index in the working
    // folder; image 1's problem is reported on standard output with status 0.
    testutil::RunResult result = runFs({"get", "two.d88"}, scratch.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "0/SAME.TXT\nimage 1: no file system this tool knows\n2/SAME.TXT\n");
    EXPECT_EQ(tree(scratch.file("0")),
              (std::map<std::string, std::string>{{"SAME.TXT", std::string(a.begin(), a.end())}}));
    EXPECT_EQ(tree(scratch.file("2")),
              (std::map<std::string, std::string>{{"SAME.TXT", std::string(b.begin(), b.end())}}));
    // One image named: its files go straight under DIR, with no index folder.
    result = runFs({"get", "-C", "just", "two.d88", "2"}, scratch.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "just/SAME.TXT\n");
    EXPECT_EQ(tree(scratch.file("just")),
              (std::map<std::string, std::string>{{"SAME.TXT", std::string(b.begin(), b.end())}}));
}

// --- The real disks ----------------------------------------------------------------

// Each real disk: its file system and how many files ls finds, every file
// got whole, and cat giving the same bytes as get.
TEST(D88Fs, RealDisks) {
    struct Row {
        const char* name;
        const char* kind;
        // -1 asks only for a non-empty list; other values must match the count exactly.
        int files; // -1: at least one
    };
    const Row rows[] = {
        {"TsugaruUtil.D77", "fat12", -1},
        {"FPUTEST.D77", "fat12", -1},
        {"x1ndp_sample_2d.d88", "hu-basic", 3},
        {"2019_FM77AVDEMO_CaptainYS_V2.D77", "f-basic", 7},
        {"Legacy89DiskKit_test.d88", "hu-basic", 0},
        {"blank1d.d88", "n88-basic", 0},
    };
    // The first row's file stands for the set: if it is absent, every case is skipped.
    if (!testutil::fileExists(realDisks + "/" + rows[0].name)) {
        GTEST_SKIP() << "no real D88 files at " << realDisks;
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = realDisks + "/" + row.name;
        testutil::TempDir scratch;
        testutil::RunResult result = runFs({"ls", "--json", path}, scratch.path());
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        const nlohmann::json json = nlohmann::json::parse(result.out, nullptr, false);
        ASSERT_FALSE(json.is_discarded());
        const nlohmann::json& image = json.at("images").at(0);
        EXPECT_EQ(image.at("filesystem").at("kind"), row.kind);
        std::vector<std::string> files;
        for (const nlohmann::json& entry : image.at("files")) {
            // Folders are left out of the count and of the cat comparison below.
            if (!entry.at("folder").get<bool>()) {
                files.push_back(entry.at("path"));
            }
        }
        if (row.files >= 0) {
            EXPECT_EQ(static_cast<int>(files.size()), row.files);
        } else {
            EXPECT_FALSE(files.empty());
        }
        if (std::string(row.name) == "x1ndp_sample_2d.d88") {
            // The load and exec addresses in their columns.
            result = runFs({"ls", path}, scratch.path());
            // Exact text listing; the total is 884 + 6,663 + 319 = 7,866 bytes.
            EXPECT_EQ(result.out, "image 0 \"X1NDP_SAMPLE\": Hu-BASIC\n"
                                  "  name              size  type    load  exec\n"
                                  "  x1ndpsample.bas    884  BASIC   0000  0000\n"
                                  "  x1ndp.bin        6,663  binary  0000  0000\n"
                                  "  kirakira.ndp       319  binary  0000  0000\n"
                                  "  3 files, 7,866 bytes; 303,104 bytes free\n");
        }
        // Without -C, into the scratch folder; each file is read back from straight under it.
        result = runFs({"get", path}, scratch.path());
        EXPECT_EQ(result.status, 0) << result.err;
        for (const std::string& file : files) {
            // cat must give the same bytes as the file get wrote.
            const testutil::RunResult cat = runFs({"cat", path, "0:" + file}, scratch.path());
            EXPECT_EQ(cat.status, 0) << file;
            EXPECT_TRUE(sameBytes(testutil::readFile(scratch.file(file)), cat.out)) << file;
        }
    }
}

// The FAT12 disks' files as Debian's mtools reads them from the flattened
// image: the same tree, byte for byte.
TEST(D88Fs, MtoolsReadsTheSameFiles) {
    // mtools is looked for at this fixed path only.
    if (access("/usr/bin/mcopy", X_OK) != 0) {
        GTEST_SKIP() << "mtools is not installed (Debian: mtools)";
    }
    testutil::TempDir scratch;
    fat12build::Fat12Disk disk = sampleDisk();
    // Keeps README.TXT, BIG.DAT, SUB, SUB/INNER.TXT and SUB/EMPTY, dropping the deleted, looped
    // and twin entries whose handling mtools would not share.
    disk.files.resize(5); // the root's files and SUB's: neither damaged nor twins
    std::vector<std::string> disks = {writeDisk(scratch, "built.d88", {fatImage(disk)})};
    for (const char* name : {"TsugaruUtil.D77", "FPUTEST.D77"}) {
        // Each real disk is added only if present, so the built disk alone may be compared.
        if (testutil::fileExists(realDisks + "/" + name)) {
            disks.push_back(realDisks + "/" + name);
        }
    }
    // Only the built disk is probed; a build without the FAT12 module skips the whole test.
    REQUIRE_FAT(disks.front());
    for (std::size_t k = 0; k < disks.size(); ++k) {
        SCOPED_TRACE(disks[k]);
        // Names carry the disk's index so each disk's outputs stay apart in one scratch folder.
        const std::string ours = "ours" + std::to_string(k);
        const std::string theirs = "theirs" + std::to_string(k);
        const std::string image = "flat" + std::to_string(k) + ".img";
        const testutil::RunResult got = runFs({"get", "-C", ours, disks[k]}, scratch.path());
        EXPECT_EQ(got.status, 0) << got.err;
        ASSERT_EQ(mkdir(scratch.file(theirs).c_str(), 0755), 0);
        const testutil::RunResult copied = testutil::run(
            "/bin/sh",
            {"sh", "-c",
             "\"$0\" flat \"$1\" 0 >\"$2\" && MTOOLS_SKIP_CHECK=1 mcopy -s -n -i \"$2\" '::*' "
             "\"$3\"/",
             tool, disks[k], image, theirs},
            scratch.path());
        EXPECT_EQ(copied.status, 0) << copied.err;
        // Both whole trees, folder markers included, must match.
        EXPECT_EQ(tree(scratch.file(ours)), tree(scratch.file(theirs)));
    }
}

} // namespace
