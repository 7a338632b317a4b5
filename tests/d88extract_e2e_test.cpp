// End-to-end tests: the built d88extract runs as a process in a fresh
// directory; exit status, stdout and stderr are compared byte for byte, and
// so are the files it leaves there.

#include "support/d88builder.h"
#include "support/hostile.h"
#include "support/other_kinds.h"
#include "tests/testutil.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <pty.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

using d88build::Bytes;
using d88build::Image;
using d88build::Record;
using testutil::hex;
using testutil::sameBytes;

namespace {

const std::string tool = D88EXTRACT_PATH;

std::string recognised(const std::string& disk) {
    return disk + hex("82 F0 94 46 8E AF 82 B5 82 DC 82 B5 82 BD 2E 0A");
}

const std::string openFailure = hex(
    "83 74 83 40 83 43 83 8B 82 F0 83 49 81 5B 83 76 83 93 82 C5 82 AB 82 DC 82 B9 82 F1 2E 0A");
const std::string diskA = hex("44 69 73 6B 20 41") + recognised("");
const std::string diskB = hex("44 69 73 6B 20 42") + recognised("");
const std::string userDisk = hex("55 73 65 72 20 44 69 73 6B") + recognised("");

std::string diskLetter(char letter) {
    return recognised(std::string("Disk ") + letter);
}

// The line for a file whose first sector is absent.
std::string missing(const std::string& name, int track, const std::string& id) {
    return "d88extract: " + name + ": missing: track " + std::to_string(track) + " has no sector " +
           id + " (C-H-R-N)\n";
}

std::string cutting(std::initializer_list<const char*> names) {
    std::string out;
    for (const char* name : names) {
        out += std::string("cutting ... ") + name + "\n";
    }
    return out;
}

const std::vector<std::string> diskAFiles = {"IPL", "MUS00F", "MUS00P"};
const std::vector<std::string> diskBFiles = {"GAME",   "MUS01F", "MUS01P", "MUS02F",
                                             "MUS02P", "MUS03F", "MUS03P", "PSGDRV"};
const std::string diskAOut = diskA + cutting({"IPL", "MUS00F", "MUS00P"});
const std::string diskBOut =
    diskB + cutting({"GAME", "PSGDRV", "MUS01F", "MUS01P", "MUS02F", "MUS02P", "MUS03F", "MUS03P"});

// The data of `count` records of a built image, from record r of track on,
// stepping tracks after record 16; each the first record of its R.
std::string records(const Image& image, int track, int r, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        const std::vector<Record>& onTrack = image.tracks.at(track);
        const auto found = std::find_if(onTrack.begin(), onTrack.end(),
                                        [r](const Record& record) { return record.r == r; });
        EXPECT_NE(found, onTrack.end()) << "track " << track << " R" << r;
        if (found != onTrack.end()) {
            out += testutil::bytes(found->data);
        }
        if (++r > 16) {
            r = 1;
            ++track;
        }
    }
    return out;
}

// An image that holds only its identification sector.
Image identifiedAs(std::uint8_t identifier) {
    Image image;
    image.tracks[0] = {d88build::sector(0, 0, 16, 1, 0)};
    image.tracks[0][0].data[0] = identifier;
    return image;
}

class D88ExtractTest : public ::testing::Test {
  protected:
    std::string input(const Bytes& bytes) {
        const std::string path = inputs.file("disk" + std::to_string(++inputCount) + ".d88");
        EXPECT_TRUE(d88build::writeFile(path, bytes));
        return path;
    }
    std::string input(const std::vector<Image>& images) { return input(d88build::build(images)); }

    testutil::RunResult run(const std::vector<std::string>& args, bool merged = false) {
        std::vector<std::string> argv = {tool};
        argv.insert(argv.end(), args.begin(), args.end());
        return testutil::run(tool, argv, work.path(), merged);
    }
    std::vector<std::string> files() const { return testutil::listDir(work.path()); }
    std::string output(const std::string& name) const {
        return testutil::readFile(work.file(name));
    }

    testutil::TempDir work;
    testutil::TempDir inputs;
    int inputCount = 0;
};

TEST_F(D88ExtractTest, UsageOnAWrongArgumentCount) {
    if (testutil::windowsTools()) {
        GTEST_SKIP() << "Wine names the program by its .exe's Windows path, whatever argv[0] the "
                        "launcher gives";
    }
    const std::string valid = input({d88build::standardDisk('A')});
    for (const auto& args : std::vector<std::vector<std::string>>{{}, {valid, valid}, {"", ""}}) {
        const testutil::RunResult result = run(args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "Usage: " + tool + " [d88file]\n");
    }
    // The name is the one the program was started under; an empty one
    // (what Linux makes of an empty argument vector) shows the tool's.
    const testutil::RunResult renamed = testutil::run(tool, {"some name"}, work.path());
    EXPECT_EQ(renamed.err, "Usage: some name [d88file]\n");
    const testutil::RunResult unnamed = testutil::run(tool, {""}, work.path());
    EXPECT_EQ(unnamed.status, 1);
    EXPECT_EQ(unnamed.err, "Usage: d88extract [d88file]\n");
    EXPECT_TRUE(files().empty());
}

// The one argument is always a path, whatever it looks like.
TEST_F(D88ExtractTest, OptionLikeArgumentsArePaths) {
    for (const char* argument : {"--help", "--version"}) {
        const testutil::RunResult result = run({argument});
        EXPECT_EQ(result.status, 1) << argument;
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(sameBytes(openFailure, result.err));
    }
    ASSERT_TRUE(
        d88build::writeFile(work.file("--help"), d88build::build({d88build::standardDisk('A')})));
    const testutil::RunResult file = run({"--help"});
    EXPECT_EQ(file.status, 0);
    EXPECT_TRUE(sameBytes(diskAOut, file.out));
    EXPECT_EQ(files(), (std::vector<std::string>{"--help", "IPL", "MUS00F", "MUS00P"}));
}

TEST_F(D88ExtractTest, OpenFailure) {
    for (const std::string& path : {std::string(""), inputs.file("missing.d88"), inputs.path()}) {
        SCOPED_TRACE(path);
        const testutil::RunResult result = run({path});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(sameBytes(openFailure, result.err));
    }
}

// Files of other kinds (sound, pictures, archives, text, programs, random
// bytes) give nothing. d88extract reads whatever images a file indexes, as
// it always has: a disk A with odd header bytes is still extracted, so
// only files of other kinds are here.
TEST_F(D88ExtractTest, FilesThatAreNotD88FilesPrintNothing) {
    for (const d88build::OtherFile& file : d88build::otherKinds()) {
        SCOPED_TRACE(file.name);
        const testutil::RunResult result = run({input(file.bytes)});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");
        EXPECT_TRUE(files().empty());
    }
}

TEST_F(D88ExtractTest, RecognisesEachIdentifier) {
    std::vector<Image> images;
    for (std::uint8_t id :
         {0x55, 0x43, 0x61, 0x44, 0x45, 0x46, 0x54, 0x40, 0x00, 0x56, 0xFF, 0x63, 0x75, 0xC1}) {
        images.push_back(identifiedAs(id));
    }
    const testutil::RunResult result = run({input(images)});
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(
        sameBytes(userDisk + diskLetter('C') + diskLetter('D') + diskLetter('E'), result.out));
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(files().empty());
}

TEST_F(D88ExtractTest, PassesOverImagesWithoutAnIdentificationSector) {
    Image sizeCode0 = identifiedAs('C');
    sizeCode0.tracks[0][0].n = 0;
    Image noRecord16 = identifiedAs('C');
    noRecord16.tracks[0][0].r = 15;
    Image empty = identifiedAs('C');
    empty.tracks[0][0].data.clear();
    Image noTrack0 = identifiedAs('C');
    noTrack0.tableEntries[0] = 0;
    Image shortButReadable = identifiedAs('D');
    shortButReadable.tracks[0][0].data.resize(1);
    // The images after disk A find its identification sector still in the
    // buffer, and must not be taken for disk A again; nor must the last
    // one be taken for disk D.
    const testutil::RunResult result =
        run({input({d88build::standardDisk('A'), sizeCode0, noRecord16, empty, noTrack0,
                    shortButReadable, noRecord16})});
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(sameBytes(diskAOut + diskLetter('D'), result.out));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(files(), diskAFiles);
}

TEST_F(D88ExtractTest, ExaminesOnlyTheFirst64Images) {
    std::vector<Image> images(64, identifiedAs('E'));
    images.push_back(d88build::standardDisk('A'));
    const testutil::RunResult result = run({input(images)});
    std::string expected;
    for (int i = 0; i < 64; ++i) {
        expected += diskLetter('E');
    }
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(sameBytes(expected, result.out));
    EXPECT_TRUE(files().empty());
}

TEST_F(D88ExtractTest, ExtractsDiskA) {
    const Image image = d88build::standardDisk('A');
    const std::string path = input({image});
    const std::string before = testutil::readFile(path);
    const testutil::RunResult result = run({path});
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(sameBytes(diskAOut, result.out));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(files(), diskAFiles);
    EXPECT_TRUE(sameBytes(records(image, 0, 2, 4), output("IPL")));
    EXPECT_TRUE(sameBytes(records(image, 53, 1, 4), output("MUS00F")));
    EXPECT_TRUE(sameBytes(records(image, 53, 5, 4), output("MUS00P")));
    EXPECT_EQ(testutil::readFile(path), before) << "the image file is only read";
}

TEST_F(D88ExtractTest, ExtractsDiskB) {
    Image image = d88build::standardDisk('B');
    // GAME must not reach track index 7.
    image.tracks[7].clear();
    const testutil::RunResult result = run({input({image})});
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(sameBytes(diskBOut, result.out));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(files(), diskBFiles);
    const std::string game = output("GAME");
    ASSERT_EQ(game.size(), 24576u);
    EXPECT_TRUE(sameBytes(records(image, 1, 1, 96), game));
    EXPECT_TRUE(sameBytes(records(image, 0, 9, 4), output("PSGDRV")));
    EXPECT_TRUE(sameBytes(records(image, 75, 9, 4), output("MUS01F")));
    EXPECT_TRUE(sameBytes(records(image, 75, 13, 4), output("MUS01P")));
    EXPECT_TRUE(sameBytes(records(image, 76, 1, 4), output("MUS02F")));
    EXPECT_TRUE(sameBytes(records(image, 76, 5, 4), output("MUS02P")));
    EXPECT_TRUE(sameBytes(records(image, 76, 9, 4), output("MUS03F")));
    EXPECT_TRUE(sameBytes(records(image, 76, 13, 4), output("MUS03P")));
}

TEST_F(D88ExtractTest, ExistingFileIsReplacedOrKept) {
    ASSERT_TRUE(d88build::writeFile(work.file("IPL"), Bytes(5000, 'o')));
    const Image image = d88build::standardDisk('A');
    EXPECT_EQ(run({input({image})}).status, 0);
    EXPECT_TRUE(sameBytes(records(image, 0, 2, 4), output("IPL")));

    ASSERT_TRUE(d88build::writeFile(work.file("IPL"), Bytes(5000, 'o')));
    Image noIpl = image;
    noIpl.tracks[0].erase(noIpl.tracks[0].begin() + 1); // record 2
    const testutil::RunResult result = run({input({noIpl})});
    EXPECT_TRUE(sameBytes(diskA + cutting({"MUS00F", "MUS00P"}), result.out));
    EXPECT_EQ(output("IPL"), std::string(5000, 'o'));
}

TEST_F(D88ExtractTest, TwoDiskAImagesTheLaterWins) {
    const Image first = d88build::standardDisk('A');
    Image second = d88build::standardDisk('A');
    for (int track : {0, 53}) {
        second.tracks[track] = d88build::standardTrack(track, 16, 0x77);
    }
    second.tracks[0][15].data[0] = 'A';
    second.tracks[53].erase(second.tracks[53].begin() + 4); // no MUS00P in the second
    const testutil::RunResult result = run({input({first, second})});
    EXPECT_TRUE(sameBytes(diskAOut + diskA + cutting({"IPL", "MUS00F"}), result.out));
    EXPECT_TRUE(sameBytes(records(second, 0, 2, 4), output("IPL")));
    EXPECT_TRUE(sameBytes(records(second, 53, 1, 4), output("MUS00F")));
    EXPECT_TRUE(sameBytes(records(first, 53, 5, 4), output("MUS00P")));
}

// A file that ends inside a run: the output holds what was read, not what
// the reads of the disk B before it left in the buffer, and a warning says so.
TEST_F(D88ExtractTest, TruncatedRunWritesWhatWasRead) {
    const Image first = d88build::standardDisk('B');
    const Image image = d88build::standardDisk('A', 54); // track 53 comes last
    Bytes bytes = d88build::build({first});
    const Bytes second = d88build::build(image);
    const std::size_t cut = second.size() - 13 * (16 + 256) - 100; // inside record 3's data
    bytes.insert(bytes.end(), second.begin(), second.begin() + cut);
    const testutil::RunResult result = run({input(bytes)}, true);
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(sameBytes(diskBOut + diskA + cutting({"IPL", "MUS00F"}) +
                              "d88extract: MUS00F: short: only 512 of 1024 bytes could be read\n"
                              "d88extract: MUS00P: missing: track 53 has no sector 1A-01-05-01 "
                              "(C-H-R-N)\n",
                          result.out));
    EXPECT_TRUE(sameBytes(records(image, 53, 1, 2), output("MUS00F")));
    EXPECT_FALSE(testutil::fileExists(work.file("MUS00P")));
}

// Standard output is flushed before each line on standard error, so that
// both streams into one pipe read in the order of events: here the
// recognition line, then IPL's report, then the other files.
TEST_F(D88ExtractTest, ErrorLinesFollowTheOutputBeforeThem) {
    Image image = d88build::standardDisk('A');
    image.tracks[0].erase(image.tracks[0].begin() + 1); // IPL's first sector, R 2
    const testutil::RunResult result = run({input({image})}, true);
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(sameBytes(diskA + missing("IPL", 0, "00-00-02-01") + cutting({"MUS00F", "MUS00P"}),
                          result.out));
}

TEST_F(D88ExtractTest, ExtractsTheSampleSet) {
    const testutil::RunResult result = run({std::string(SAMPLE_D88_PATH)});
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(sameBytes(diskAOut + diskBOut + diskLetter('C') + userDisk, result.out));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(files().size(), 11u);
    EXPECT_EQ(output("IPL").substr(0, 9), "T000 R02 ");
}

// --- Runs set up beyond their arguments ------------------------------------

using testutil::Launch;
using testutil::substitutedFd;

testutil::RunResult launch(const std::vector<std::string>& args, const std::string& cwd,
                           const Launch& setup) {
    return testutil::launch(tool, args, cwd, setup);
}

// Runs the tool as a user without privileges: root runs a copy of it as
// nobody, which a build folder under /root (mode 0700) would hide. `skip`
// tells why the run could not be made, empty when it was.
testutil::RunResult launchUnprivileged(const std::vector<std::string>& args, const std::string& cwd,
                                       Launch setup, std::string& skip) {
    testutil::TempDir copyDir;
    std::string program = tool;
    if (geteuid() == 0) {
        setup.user = 65534;
        program = testutil::copyForEveryUser(tool, copyDir);
        if (program.empty()) {
            skip = "could not copy " + tool + " for user nobody";
            return testutil::RunResult();
        }
    }
    const testutil::RunResult result = testutil::launch(program, args, cwd, setup);
    if (result.status == 125) {
        skip = "could not change to user nobody";
    } else if (result.status == testutil::unreachableProgram) {
        skip = "user nobody cannot reach " + program + " (its folder " + copyDir.path() +
               " lies in one closed to others)";
    }
    return result;
}

// --- Truthful extraction: missing, short and suspect files (issue 9) -------

// The file set of disk A written whole, and of disk B.
const std::vector<std::string> allFiles = {"GAME",   "IPL",    "MUS00F", "MUS00P",
                                           "MUS01F", "MUS01P", "MUS02F", "MUS02P",
                                           "MUS03F", "MUS03P", "PSGDRV"};

// A file written from `count` records of the image from record r of
// track on (stepping tracks after record 16).
struct Written {
    const char* name;
    int track, r, count;
};

const std::vector<Written> diskAWritten = {
    {"IPL", 0, 2, 4}, {"MUS00F", 53, 1, 4}, {"MUS00P", 53, 5, 4}};

struct Damage {
    const char* name;
    Image (*image)();
    std::string out;
    std::string err;
    std::vector<Written> files;
};

Image withoutMus00fRecord1() {
    Image image = d88build::standardDisk('A');
    image.tracks[53].erase(image.tracks[53].begin());
    return image;
}

Image mus00fRecord1Of100Bytes() {
    Image image = d88build::standardDisk('A');
    image.tracks[53][0].data.resize(100);
    return image;
}

Image gameCutAtTrack3Record5() {
    Image image = d88build::standardDisk('B');
    image.tracks[3].erase(image.tracks[3].begin() + 4);
    return image;
}

// Disk A whose IPL sector 3 (track 0, record 3) carries a status byte and
// a deleted-data mark.
template <int status, int deleted> Image iplSector3Flagged() {
    Image image = d88build::standardDisk('A');
    image.tracks[0][2].status = status;
    image.tracks[0][2].deleted = deleted;
    // A later flagged sector of the same file is not the one named.
    image.tracks[0][3].status = 0xB0;
    return image;
}

std::string suspectIpl(const std::string& words) {
    return "d88extract: IPL: suspect: sector 00-00-03-01 on track 0: " + words + "\n";
}

const Damage damages[] = {
    {"MissingFirstSector",
     withoutMus00fRecord1,
     diskA + cutting({"IPL", "MUS00P"}),
     missing("MUS00F", 53, "1A-01-01-01"),
     {{"IPL", 0, 2, 4}, {"MUS00P", 53, 5, 4}}},
    {"FirstSectorHeldShort",
     mus00fRecord1Of100Bytes,
     diskA + cutting({"IPL", "MUS00P"}),
     "d88extract: MUS00F: missing: sector 1A-01-01-01 on track 53 holds only 100 of 256 bytes\n",
     {{"IPL", 0, 2, 4}, {"MUS00P", 53, 5, 4}}},
    // A short file holds the bytes before the gap.
    {"ShortRun",
     gameCutAtTrack3Record5,
     diskBOut,
     "d88extract: GAME: short: only 9216 of 24576 bytes could be read\n",
     {{"GAME", 1, 1, 36},
      {"PSGDRV", 0, 9, 4},
      {"MUS01F", 75, 9, 4},
      {"MUS01P", 75, 13, 4},
      {"MUS02F", 76, 1, 4},
      {"MUS02P", 76, 5, 4},
      {"MUS03F", 76, 9, 4},
      {"MUS03P", 76, 13, 4}}},
    // A suspect file holds the bytes read.
    {"StatusDeletedData", iplSector3Flagged<0x10, 0>, diskAOut, suspectIpl("deleted data"),
     diskAWritten},
    {"StatusIdCrcError", iplSector3Flagged<0xA0, 0>, diskAOut, suspectIpl("ID CRC error"),
     diskAWritten},
    {"StatusDataCrcError", iplSector3Flagged<0xB0, 0>, diskAOut, suspectIpl("data CRC error"),
     diskAWritten},
    {"StatusNoAddressMark", iplSector3Flagged<0xE0, 0>, diskAOut, suspectIpl("no address mark"),
     diskAWritten},
    {"StatusNoDataMark", iplSector3Flagged<0xF0, 0>, diskAOut, suspectIpl("no data mark"),
     diskAWritten},
    {"StatusWithoutAName", iplSector3Flagged<0x23, 0>, diskAOut, suspectIpl("status 0x23"),
     diskAWritten},
    {"DeletedMark", iplSector3Flagged<0, 0x10>, diskAOut, suspectIpl("deleted data"), diskAWritten},
    {"StatusAndDeletedMark", iplSector3Flagged<0xA0, 0x10>, diskAOut,
     suspectIpl("ID CRC error, deleted data"), diskAWritten},
    // The status byte and the mark say the same: named once.
    {"StatusDeletedDataAndDeletedMark", iplSector3Flagged<0x10, 0x10>, diskAOut,
     suspectIpl("deleted data"), diskAWritten},
};

void PrintTo(const Damage& item, std::ostream* out) {
    *out << item.name;
}

class DamagedFileTest : public D88ExtractTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedFileTest, ReportsTheFileAndEndsWithStatus2) {
    const Damage& item = GetParam();
    const Image image = item.image();
    const testutil::RunResult result = run({input({image})});
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(sameBytes(item.out, result.out));
    EXPECT_EQ(result.err, item.err);
    std::vector<std::string> expected;
    for (const Written& file : item.files) {
        expected.push_back(file.name);
        EXPECT_TRUE(sameBytes(records(image, file.track, file.r, file.count), output(file.name)))
            << file.name;
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files(), expected);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DamagedFileTest, ::testing::ValuesIn(damages),
                         [](const ::testing::TestParamInfo<Damage>& info) {
                             return std::string(info.param.name);
                         });

// The same D88 file through a pipe (/dev/stdin, a process substitution's
// /dev/fd/N, a FIFO) gives what it gives as a file: output, status, files.
TEST_F(D88ExtractTest, PipesReadAsTheFile) {
    if (testutil::windowsTools()) {
        GTEST_SKIP() << "POSIX only: pipes named /dev/stdin and /dev/fd/N";
    }
    Image damagedB = d88build::standardDisk('B');
    damagedB.tracks[76][2].status = 0xB0;
    const Bytes bytes =
        d88build::build({d88build::standardDisk('A'), damagedB, d88build::standardDisk('U')});
    const std::string path = input(bytes);
    const testutil::RunResult asFile = run({path});
    ASSERT_EQ(asFile.status, 2);
    ASSERT_EQ(asFile.err,
              "d88extract: MUS02F: suspect: sector 26-00-03-01 on track 76: data CRC error\n");
    std::vector<std::pair<std::string, std::string>> expectedFiles;
    for (const std::string& name : files()) {
        expectedFiles.emplace_back(name, output(name));
    }
    ASSERT_EQ(expectedFiles.size(), 11u);

    const std::string fifo = inputs.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Way {
        const char* name;
        Launch::Input via;
        std::string argument;
        // Descriptors below the substituted one taken first, as a shell
        // that left 3 and 4 open has them: the pipe then is made there.
        bool crowded = false;
    };
    for (const Way& way :
         {Way{"stdin", Launch::Input::stdinPipe, "/dev/stdin"},
          Way{"fd", Launch::Input::fdPipe, "/dev/fd/" + std::to_string(substitutedFd)},
          Way{"fd, 3 and 4 taken", Launch::Input::fdPipe,
              "/dev/fd/" + std::to_string(substitutedFd), true},
          Way{"fifo", Launch::Input::fifo, fifo}}) {
        SCOPED_TRACE(way.name);
        testutil::TempDir folder;
        Launch setup;
        setup.via = way.via;
        setup.feed = testutil::bytes(bytes);
        setup.fifoPath = fifo;
        std::vector<int> taken;
        while (way.crowded) {
            const int fd = open("/dev/null", O_RDONLY);
            if (fd < 0 || fd >= substitutedFd) {
                if (fd >= 0) {
                    close(fd);
                }
                break;
            }
            taken.push_back(fd);
        }
        const testutil::RunResult result = launch({way.argument}, folder.path(), setup);
        for (const int fd : taken) {
            close(fd);
        }
        EXPECT_EQ(result.status, asFile.status);
        EXPECT_TRUE(sameBytes(asFile.out, result.out));
        EXPECT_EQ(result.err, asFile.err);
        std::vector<std::pair<std::string, std::string>> got;
        for (const std::string& name : testutil::listDir(folder.path())) {
            got.emplace_back(name, testutil::readFile(folder.file(name)));
        }
        EXPECT_TRUE(got == expectedFiles);
    }
}

// A pipe whose copy cannot be made (here: a file-size limit) is a file that
// cannot be opened.
TEST_F(D88ExtractTest, PipeThatCannotBeCopiedCannotBeOpened) {
    if (testutil::windowsTools()) {
        GTEST_SKIP()
            << "POSIX only: a pipe named /dev/stdin, and TMPDIR (Windows copies into %TEMP%)";
    }
    testutil::TempDir copies;
    Launch setup;
    setup.via = Launch::Input::stdinPipe;
    setup.feed = testutil::readFile(SAMPLE_D88_PATH);
    setup.fileSizeLimit = 100000;
    setup.environment = {{"TMPDIR", copies.path()}};
    const testutil::RunResult result = launch({"/dev/stdin"}, work.path(), setup);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(sameBytes(openFailure + "d88extract: cannot copy /dev/stdin into " + copies.path() +
                              " (TMPDIR): File too large\n",
                          result.err));
    EXPECT_TRUE(files().empty());
    EXPECT_TRUE(testutil::listDir(copies.path()).empty());
}

// --- The Japanese texts on a terminal ---------------------------------------

struct TerminalRun {
    int status = -1;
    std::string terminal; // what the terminal showed, "\r\n" back to "\n"
};

// Runs the tool on a pseudo-terminal with LC_ALL=`locale`.
TerminalRun runOnTerminal(const std::vector<std::string>& args, const std::string& cwd,
                          const char* locale) {
    testutil::Argv argv(tool, args);
    std::fflush(nullptr);
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        alarm(30);
        unsetenv("LANG");
        unsetenv("LC_CTYPE");
        unsetenv("LANGUAGE");
        setenv("LC_ALL", locale, 1);
        if (chdir(cwd.c_str()) != 0) {
            _exit(126);
        }
        execv(tool.c_str(), argv.data());
        _exit(127);
    }
    TerminalRun result;
    if (pid < 0) {
        ADD_FAILURE() << "forkpty failed";
        return result;
    }
    std::string shown;
    char buffer[4096];
    ssize_t got;
    // Linux ends a terminal whose other side has closed with EIO.
    while ((got = read(master, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
        if (got > 0) {
            shown.append(buffer, static_cast<std::size_t>(got));
        }
    }
    close(master);
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    }
    for (std::size_t at = 0; at < shown.size(); ++at) {
        if (!(shown[at] == '\r' && at + 1 < shown.size() && shown[at + 1] == '\n')) {
            result.terminal.push_back(shown[at]);
        }
    }
    return result;
}

// The texts are Shift_JIS bytes wherever they go: a terminal with a UTF-8
// locale gets the same bytes as a file (showing them is the terminal's
// business).
TEST_F(D88ExtractTest, JapaneseTextsOnATerminalStayShiftJis) {
    const std::string sample = SAMPLE_D88_PATH;
    const std::string missingPath = inputs.file("missing.d88");
    const std::string sampleOut = diskAOut + diskBOut + diskLetter('C') + userDisk;
    struct Row {
        const char* locale;
        std::string path;
        int status;
        std::string terminal;
    };
    for (const Row& row : {
             Row{"C.UTF-8", sample, 0, sampleOut},
             Row{"C.UTF-8", missingPath, 1, openFailure},
             Row{"C", sample, 0, sampleOut},
         }) {
        SCOPED_TRACE(std::string(row.locale) + " " + row.path);
        testutil::TempDir folder;
        const TerminalRun result = runOnTerminal({row.path}, folder.path(), row.locale);
        EXPECT_EQ(result.status, row.status);
        EXPECT_TRUE(sameBytes(row.terminal, result.terminal));
    }
}

// --- Safe output files (issue 10) -------------------------------------------

struct Stamp {
    ino_t inode;
    timespec modified;
};

Stamp stampOf(const std::string& path) {
    struct stat info = {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return Stamp{info.st_ino, info.st_mtim};
}

mode_t modeOf(const std::string& path) {
    struct stat info = {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info.st_mode;
}

class SafeOutputTest : public D88ExtractTest {
  protected:
    void SetUp() override {
        set = input({d88build::standardDisk('A'), d88build::standardDisk('B')});
        setBytes = testutil::readFile(set);
        // The files a clean run writes, for comparing.
        testutil::TempDir reference;
        EXPECT_EQ(launch({set}, reference.path(), Launch()).status, 0);
        for (const std::string& name : allFiles) {
            contents[name] = testutil::readFile(reference.file(name));
        }
    }
    // What the set prints: every progress line, whatever becomes of the file.
    static std::string setOut() { return diskAOut + diskBOut; }
    // Every output but `except` holds what a clean run writes.
    void expectFilesWritten(const std::vector<std::string>& except = {}) {
        for (const std::string& name : allFiles) {
            if (std::find(except.begin(), except.end(), name) == except.end()) {
                // Checked first: reading a FIFO left in place would block.
                ASSERT_TRUE(S_ISREG(modeOf(work.file(name)))) << name;
                EXPECT_TRUE(sameBytes(contents[name], output(name))) << name;
            }
        }
    }
    testutil::RunResult runSet(const Launch& setup = Launch()) {
        return launch({set}, work.path(), setup);
    }

    std::string set;
    std::string setBytes;
    std::map<std::string, std::string> contents;
};

TEST_F(SafeOutputTest, InputNamedLikeAnOutputIsNeverReplaced) {
    for (const char* name : {"GAME", "IPL"}) {
        SCOPED_TRACE(name);
        testutil::TempDir folder;
        ASSERT_TRUE(d88build::writeFile(folder.file(name),
                                        d88build::Bytes(setBytes.begin(), setBytes.end())));
        const testutil::RunResult result = launch({name}, folder.path(), Launch());
        EXPECT_EQ(result.status, 2);
        EXPECT_TRUE(sameBytes(setOut(), result.out));
        EXPECT_EQ(result.err,
                  std::string("d88extract: cannot write ") + name + ": it is the input file\n");
        EXPECT_TRUE(sameBytes(setBytes, testutil::readFile(folder.file(name))));
        EXPECT_EQ(testutil::listDir(folder.path()), allFiles);
        for (const std::string& other : allFiles) {
            if (other != name) {
                EXPECT_TRUE(sameBytes(contents[other], testutil::readFile(folder.file(other))))
                    << other;
            }
        }
    }
}

TEST_F(SafeOutputTest, OutputThatLinksToTheInputIsLeftAlone) {
    ASSERT_EQ(symlink(set.c_str(), work.file("MUS01F").c_str()), 0);
    const testutil::RunResult result = runSet();
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(sameBytes(setOut(), result.out));
    EXPECT_EQ(result.err, "d88extract: cannot write MUS01F: it is the input file\n");
    EXPECT_TRUE(S_ISLNK(modeOf(work.file("MUS01F"))));
    EXPECT_TRUE(sameBytes(setBytes, testutil::readFile(set)));
    expectFilesWritten({"MUS01F"});
}

TEST_F(SafeOutputTest, FifoNamedLikeAnOutputIsReplacedWithoutAHang) {
    if (testutil::windowsTools()) {
        GTEST_SKIP() << "POSIX only: FIFOs";
    }
    ASSERT_EQ(mkfifo(work.file("MUS00F").c_str(), 0644), 0);
    const testutil::RunResult result = runSet();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    expectFilesWritten();
}

// A directory of an output's name stays an error; a write that fails (here
// at a file-size limit below GAME's 24,576 bytes) keeps the old file and
// leaves no temporary file behind. Each is reported in order, and the walk
// goes on.
TEST_F(SafeOutputTest, UnwritableOutputsAreReportedAndTheWalkGoesOn) {
    if (testutil::windowsTools()) {
        GTEST_SKIP() << "POSIX only: RLIMIT_FSIZE";
    }
    ASSERT_EQ(mkdir(work.file("MUS00F").c_str(), 0755), 0);
    ASSERT_TRUE(d88build::writeFile(work.file("GAME"), Bytes(5000, 'o')));
    Launch setup;
    setup.fileSizeLimit = 20000;
    setup.merged = true;
    const testutil::RunResult result = runSet(setup);
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(sameBytes(
        diskA + cutting({"IPL", "MUS00F"}) + "d88extract: cannot write MUS00F: Is a directory\n" +
            cutting({"MUS00P"}) + diskB + cutting({"GAME"}) +
            "d88extract: cannot write GAME: File too large\n" +
            cutting({"PSGDRV", "MUS01F", "MUS01P", "MUS02F", "MUS02P", "MUS03F", "MUS03P"}),
        result.out));
    EXPECT_TRUE(S_ISDIR(modeOf(work.file("MUS00F"))));
    EXPECT_EQ(output("GAME"), std::string(5000, 'o'));
    EXPECT_EQ(files(), allFiles) << "no temporary file is left behind";
    expectFilesWritten({"MUS00F", "GAME"});
}

TEST_F(SafeOutputTest, IdenticalFilesAreLeftUntouched) {
    ASSERT_EQ(runSet().status, 0);
    std::map<std::string, Stamp> before;
    for (const std::string& name : allFiles) {
        before[name] = stampOf(work.file(name));
    }
    const testutil::RunResult again = runSet();
    EXPECT_EQ(again.status, 0);
    EXPECT_TRUE(sameBytes(setOut(), again.out));
    for (const std::string& name : allFiles) {
        const Stamp after = stampOf(work.file(name));
        EXPECT_EQ(after.inode, before[name].inode) << name;
        EXPECT_EQ(after.modified.tv_sec, before[name].modified.tv_sec) << name;
        EXPECT_EQ(after.modified.tv_nsec, before[name].modified.tv_nsec) << name;
    }
}

// A file of the right bytes that another user left (in a shared folder) is
// replaced by one of this user's own, not kept for its owner to change.
TEST_F(SafeOutputTest, IdenticalFilesOfAnotherUserAreReplaced) {
    if (testutil::windowsTools()) {
        GTEST_SKIP() << "POSIX only: files owned by another user";
    }
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to give a file to another user";
    }
    ASSERT_EQ(runSet().status, 0);
    const uid_t other = 4242;
    ASSERT_EQ(chown(work.file("GAME").c_str(), other, other), 0);
    const Stamp before = stampOf(work.file("GAME"));
    EXPECT_EQ(runSet().status, 0);
    struct stat info = {};
    ASSERT_EQ(lstat(work.file("GAME").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, geteuid());
    EXPECT_NE(info.st_ino, before.inode);
    expectFilesWritten();
}

TEST_F(SafeOutputTest, NewAndReplacedFilesGetTheModeOfANewFile) {
    if (testutil::windowsTools()) {
        GTEST_SKIP() << "POSIX only: permission bits and the umask";
    }
    ASSERT_TRUE(d88build::writeFile(work.file("IPL"), Bytes(1024, 'o')));
    ASSERT_EQ(chmod(work.file("IPL").c_str(), 0600), 0);
    Launch setup;
    setup.mask = 027;
    EXPECT_EQ(runSet(setup).status, 0);
    for (const std::string& name : allFiles) {
        EXPECT_EQ(modeOf(work.file(name)) & 07777, 0640u) << name;
    }
    expectFilesWritten();
}

// What Windows file names do that POSIX ones do not: a folder that holds
// the outputs' names in another case, or read-only, gets the files under
// the names as given, as the Linux tools' outputs are (a POSIX folder would
// hold both names); an input named with a device name is refused at once
// (a serial port would wait), one whose name ends in a dot or a space is
// read.
TEST_F(SafeOutputTest, WindowsNamesOfOutputsAndInputs) {
    if (!testutil::windowsTools()) {
        GTEST_SKIP() << "Windows only: names that differ only in case are one name there";
    }
    ASSERT_TRUE(d88build::writeFile(work.file("ipl"), d88build::Bytes(10, 'o')));
    ASSERT_TRUE(d88build::writeFile(
        work.file("game"), d88build::Bytes(contents["GAME"].begin(), contents["GAME"].end())));
    ASSERT_TRUE(d88build::writeFile(work.file("PSGDRV"), d88build::Bytes(10, 'o')));
    ASSERT_EQ(chmod(work.file("PSGDRV").c_str(), 0444), 0);
    const testutil::RunResult result = runSet();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(testutil::listDir(work.path()), allFiles);
    expectFilesWritten();

    for (const char* device : {"COM1", "nul", "Con.d88", "lpt2.D88", "sub/AUX"}) {
        SCOPED_TRACE(device);
        testutil::TempDir folder;
        const testutil::RunResult refused = launch({device}, folder.path(), Launch());
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.out, "");
        EXPECT_TRUE(sameBytes(openFailure, refused.err));
        EXPECT_EQ(testutil::listDir(folder.path()), std::vector<std::string>{});
    }
    for (const char* name : {"set.", "set ", "set. ."}) {
        SCOPED_TRACE(name);
        testutil::TempDir folder;
        ASSERT_TRUE(d88build::writeFile(folder.file(name),
                                        d88build::Bytes(setBytes.begin(), setBytes.end())));
        const testutil::RunResult read = launch({name}, folder.path(), Launch());
        EXPECT_EQ(read.status, 0);
        EXPECT_EQ(read.out, setOut());
    }
}

// The worst files that can be built within the format's limits. Each must
// end, with the output and files its bytes call for; how long each takes is
// for the timing runs, not for an assertion.

constexpr int maxRecords = d88build::fullRun;

using Files = std::vector<std::pair<std::string, std::string>>;

Files diskAContents(const Image& image) {
    return {{"IPL", records(image, 0, 2, 4)},
            {"MUS00F", records(image, 53, 1, 4)},
            {"MUS00P", records(image, 53, 5, 4)}};
}

Files diskBContents(const Image& image) {
    return {{"GAME", records(image, 1, 1, 96)},    {"MUS01F", records(image, 75, 9, 4)},
            {"MUS01P", records(image, 75, 13, 4)}, {"MUS02F", records(image, 76, 1, 4)},
            {"MUS02P", records(image, 76, 5, 4)},  {"MUS03F", records(image, 76, 9, 4)},
            {"MUS03P", records(image, 76, 13, 4)}, {"PSGDRV", records(image, 0, 9, 4)}};
}

const Image referenceA = d88build::standardDisk('A', 54);
const Image referenceB = d88build::standardDisk('B', 77);

// A record without data that no read of the tool asks for (record 0).
Record filler(int track) {
    Record record = d88build::sector(track >> 1, track & 1, 0, 1, 0);
    record.data.clear();
    return record;
}

// One disk B whose every table track holds 65,535 records, its own 16
// wanted ones last.
Bytes longTracks() {
    Image image;
    for (int track : d88build::diskBTracks()) {
        std::vector<Record> records(maxRecords - 16, filler(track));
        const std::vector<Record>& wanted = referenceB.tracks.at(track);
        records.insert(records.end(), wanted.begin(), wanted.end());
        image.tracks[track] = records;
    }
    return d88build::build(image);
}

// Disk B images chained through one another's headers: each header is also
// a record of count 65,535 on the tracks of the images before it, so every
// image's table tracks start at a different place of one walk into a run
// of 65,535 records, the 144 wanted ones last. Image k of n passes n - 1 - k
// headers first and so reaches all but the last n - 1 - k wanted records:
// track 76's R 16, R 15, ... The later images' walks overlap the earlier
// ones' but end elsewhere.
constexpr int chainedCount = 4;

Bytes chainedDiskBImages() {
    return d88build::chainedImages(chainedCount, d88build::fullRun - 144, 0);
}

std::string chainedShortReads() {
    std::string err;
    for (int missing = chainedCount - 1; missing > 0; --missing) {
        err += "d88extract: MUS03P: short: only " + std::to_string(256 * (4 - missing)) +
               " of 1024 bytes could be read\n";
    }
    return err;
}

// Images whose tracks all start at different records of one chain, each
// search after a track's first finding its sector among passed records; and
// the same with filler IDs that a hash by one fixed multiplier crowds into
// one cluster of slots, where every walk took seconds.
constexpr int staggeredCount = 8;

Bytes staggeredDiskBImages() {
    return d88build::staggeredImages(staggeredCount, d88build::FillerIds::counting);
}

Bytes crowdedIdDiskBImages() {
    return d88build::staggeredImages(staggeredCount, d88build::FillerIds::crowded);
}

// Disk A with 70,000 records on track 53, each counting records other than
// its own position + 1, alternately far more and fewer: MUS00F's four
// records are the last the scan reaches (positions 65,531 to 65,534),
// MUS00P's lie past them.
Bytes disagreeingCounts() {
    Image image = referenceA;
    std::vector<Record> records(maxRecords - 4, filler(53));
    const std::vector<Record>& wanted = referenceA.tracks.at(53);
    records.insert(records.end(), wanted.begin(), wanted.end());
    records.resize(70000, filler(53));
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i].count = i % 2 == 0 ? 0xFFFF : static_cast<int>(i > 1 ? i / 2 : 3);
    }
    image.tracks[53] = records;
    return d88build::build(image);
}

// Size fields of 0: the first header indexed 64 times, every track past the
// size of 0, so nothing is read; the disk B after it is never reached.
Bytes sizeFieldsOfZero() {
    Image zero = referenceA;
    zero.sizeField = 0;
    return d88build::build({zero, referenceB});
}

// A size field of 2^31 or more ends the index after its image, whose tracks
// lie outside the range of positions: neither it nor the disk B after it
// is recognised.
Bytes sizeField(std::int64_t size) {
    Image big = identifiedAs('C');
    big.sizeField = size;
    return d88build::build({referenceA, big, referenceB});
}

Bytes sizeFieldOf2To31() {
    return sizeField(0x80000000LL);
}

Bytes sizeFieldOf2To32Less1() {
    return sizeField(0xFFFFFFFFLL);
}

// Track offsets past the image: one past its size, 2^31, and -16 as a
// signed value; only PSGDRV's track 0 is left readable.
Bytes trackOffsetsPastTheImage() {
    Image image = referenceB;
    const std::uint32_t size = static_cast<std::uint32_t>(d88build::build(image).size());
    image.tableEntries[1] = size + 1;
    image.tableEntries[75] = 0x80000000u;
    image.tableEntries[76] = 0xFFFFFFF0u;
    return d88build::build(image);
}

struct WorstCase {
    const char* name;
    Bytes (*bytes)();
    std::string out;
    Files files;
    std::string err = ""; // one line for each file missing, short or suspect
};

std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

const WorstCase worstCases[] = {
    {"OneDiskBOf65535RecordTracks", longTracks, diskBOut, diskBContents(referenceB)},
    {"ChainedDiskBImagesOf65535RecordTracks", chainedDiskBImages, repeated(diskBOut, chainedCount),
     diskBContents(referenceB), chainedShortReads()},
    {"StaggeredDiskBImagesOf65535RecordTracks", staggeredDiskBImages,
     repeated(diskBOut, staggeredCount), diskBContents(referenceB)},
    {"StaggeredDiskBImagesWithCrowdedIds", crowdedIdDiskBImages, repeated(diskBOut, staggeredCount),
     diskBContents(referenceB)},
    {"RecordsThatDisagreeOnTheirCount",
     disagreeingCounts,
     diskA + cutting({"IPL", "MUS00F"}),
     {diskAContents(referenceA)[0], diskAContents(referenceA)[1]},
     missing("MUS00P", 53, "1A-01-05-01")},
    {"SizeFieldsOfZero", sizeFieldsOfZero, "", {}},
    {"SizeFieldOf2To31", sizeFieldOf2To31, diskAOut, diskAContents(referenceA)},
    {"SizeFieldOf2To32Less1", sizeFieldOf2To32Less1, diskAOut, diskAContents(referenceA)},
    {"TrackOffsetsPastTheImage",
     trackOffsetsPastTheImage,
     diskB + cutting({"PSGDRV"}),
     {diskBContents(referenceB).back()},
     missing("GAME", 1, "00-01-01-01") + missing("MUS01F", 75, "25-01-09-01") +
         missing("MUS01P", 75, "25-01-0D-01") + missing("MUS02F", 76, "26-00-01-01") +
         missing("MUS02P", 76, "26-00-05-01") + missing("MUS03F", 76, "26-00-09-01") +
         missing("MUS03P", 76, "26-00-0D-01")},
};

void PrintTo(const WorstCase& item, std::ostream* out) {
    *out << item.name;
}

class WorstCaseTest : public D88ExtractTest, public ::testing::WithParamInterface<WorstCase> {};

TEST_P(WorstCaseTest, EndsWithTheExpectedOutput) {
    const WorstCase& item = GetParam();
    const testutil::RunResult result = run({input(item.bytes())});
    EXPECT_EQ(result.status, item.err.empty() ? 0 : 2);
    EXPECT_TRUE(sameBytes(item.out, result.out));
    EXPECT_EQ(result.err, item.err);
    std::vector<std::string> names;
    for (const auto& [name, contents] : item.files) {
        names.push_back(name);
        EXPECT_TRUE(sameBytes(contents, output(name))) << name;
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(files(), names);
}

INSTANTIATE_TEST_SUITE_P(Files, WorstCaseTest, ::testing::ValuesIn(worstCases),
                         [](const ::testing::TestParamInfo<WorstCase>& info) {
                             return std::string(info.param.name);
                         });

// --- Interrupts, unwritable folders, other file systems, the pipe copy ------

// A signal ignored when the tool starts (nohup, a background job) stays
// ignored: the run goes on to its end.
TEST_F(SafeOutputTest, AnIgnoredInterruptStaysIgnored) {
    if (testutil::windowsTools()) {
        GTEST_SKIP() << "POSIX only: signals (Windows has console events)";
    }
    std::string reason;
    if (!testutil::canHoldOpens(reason)) {
        GTEST_SKIP() << reason;
    }
    Launch setup;
    setup.ignored = SIGHUP;
    setup.signalAtOpen = {SIGHUP, work.path(), ".IPL.d88x-"};
    const testutil::RunResult result = runSet(setup);
    EXPECT_TRUE(result.held);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.status, 0);
    expectFilesWritten();
    EXPECT_EQ(files(), allFiles);
}

// In a folder where no file can be created, each output says why: the
// directory named like one as a directory, every other as the folder's
// permission. Root may write anywhere, so root runs the tool as nobody.
TEST_F(SafeOutputTest, UnwritableFolderAndDirectoryOutputsSayWhy) {
    if (testutil::windowsTools()) {
        GTEST_SKIP() << "POSIX only: a folder made unwritable with its permission bits";
    }
    Launch setup;
    setup.merged = true;
    testutil::TempDir folder;
    ASSERT_EQ(mkdir(folder.file("MUS00F").c_str(), 0755), 0);
    ASSERT_EQ(chmod(folder.path().c_str(), 0555), 0);
    ASSERT_EQ(chmod(inputs.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(set.c_str(), 0644), 0);
    std::string skip;
    const testutil::RunResult result = launchUnprivileged({set}, folder.path(), setup, skip);
    chmod(folder.path().c_str(), 0755);
    if (!skip.empty()) {
        GTEST_SKIP() << skip;
    }
    EXPECT_EQ(result.status, 2);
    auto denied = [](const char* name) {
        return cutting({name}) + "d88extract: cannot write " + name + ": Permission denied\n";
    };
    EXPECT_TRUE(sameBytes(diskA + denied("IPL") + cutting({"MUS00F"}) +
                              "d88extract: cannot write MUS00F: Is a directory\n" +
                              denied("MUS00P") + diskB + denied("GAME") + denied("PSGDRV") +
                              denied("MUS01F") + denied("MUS01P") + denied("MUS02F") +
                              denied("MUS02P") + denied("MUS03F") + denied("MUS03P"),
                          result.out));
    EXPECT_EQ(testutil::listDir(folder.path()), std::vector<std::string>{"MUS00F"});
}

// The input is told from an output by device and inode together: two
// fresh tmpfs mounts number their first files alike, and an output there
// with the input's inode number is still written.
TEST_F(D88ExtractTest, AnOutputWithTheInputsInodeOnAnotherFileSystemIsWritten) {
    if (testutil::windowsTools()) {
        GTEST_SKIP() << "POSIX only: mount namespaces";
    }
    testutil::TempDir inputFolder;
    testutil::TempDir outputFolder;
    if (unshare(CLONE_NEWNS) != 0 ||
        mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        GTEST_SKIP() << "no mount namespace of this test's own: " << std::strerror(errno);
    }
    struct Mounted {
        std::string at;
        ~Mounted() { umount2(at.c_str(), MNT_DETACH); }
    };
    ASSERT_EQ(mount("tmpfs", inputFolder.path().c_str(), "tmpfs", 0, "size=8m"), 0);
    const Mounted inputMount{inputFolder.path()};
    ASSERT_EQ(mount("tmpfs", outputFolder.path().c_str(), "tmpfs", 0, "size=8m"), 0);
    const Mounted outputMount{outputFolder.path()};
    const Bytes bytes = d88build::build(d88build::standardDisk('A'));
    ASSERT_TRUE(d88build::writeFile(inputFolder.file("in.d88"), bytes));
    ASSERT_TRUE(d88build::writeFile(outputFolder.file("IPL"), Bytes(3, 'o')));
    struct stat input = {};
    struct stat output = {};
    ASSERT_EQ(stat(inputFolder.file("in.d88").c_str(), &input), 0);
    ASSERT_EQ(stat(outputFolder.file("IPL").c_str(), &output), 0);
    ASSERT_NE(input.st_dev, output.st_dev);
    if (input.st_ino != output.st_ino) {
        GTEST_SKIP() << "the two tmpfs mounts numbered their first files differently";
    }
    const testutil::RunResult result =
        launch({inputFolder.file("in.d88")}, outputFolder.path(), Launch());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(sameBytes(diskAOut, result.out));
    EXPECT_EQ(testutil::readFile(outputFolder.file("IPL")).size(), 1024u);
}

// The copy of a pipe is made under $TMPDIR when it is set (not empty), and
// under /tmp otherwise: a TMPDIR that does not exist leaves nowhere to copy
// to, so the pipe cannot be opened, and the message says where the copy was
// to go. The empty TMPDIR is tried by a user who may not create files in /,
// as root may.
TEST_F(SafeOutputTest, PipeCopyIsMadeUnderTmpdir) {
    if (testutil::windowsTools()) {
        GTEST_SKIP() << "POSIX only: TMPDIR (Windows copies into %TEMP%)";
    }
    testutil::TempDir copies;
    struct Row {
        const char* name;
        std::vector<std::pair<std::string, std::string>> environment;
        int status;
        std::string err;
        bool unprivileged = false;
    };
    const std::string missing = copies.file("missing");
    for (const Row& row : {Row{"empty", {{"TMPDIR", ""}}, 0, "", true},
                           Row{"a folder", {{"TMPDIR", copies.path()}}, 0, ""},
                           Row{"missing",
                               {{"TMPDIR", missing}},
                               1,
                               openFailure + "d88extract: cannot copy /dev/stdin into " + missing +
                                   " (TMPDIR): No such file or directory\n"}}) {
        SCOPED_TRACE(row.name);
        testutil::TempDir folder;
        Launch setup;
        setup.via = Launch::Input::stdinPipe;
        setup.feed = setBytes;
        setup.environment = row.environment;
        testutil::RunResult result;
        if (row.unprivileged) {
            // A pipe another user made cannot be opened by name: a FIFO
            // open to all stands in for it.
            testutil::TempDir fifoDir;
            const std::string fifo = fifoDir.file("fifo");
            ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
            ASSERT_EQ(chmod(fifo.c_str(), 0666), 0);
            ASSERT_EQ(chmod(fifoDir.path().c_str(), 0755), 0);
            ASSERT_EQ(chmod(folder.path().c_str(), 0777), 0);
            setup.via = Launch::Input::fifo;
            setup.fifoPath = fifo;
            std::string skip;
            result = launchUnprivileged({fifo}, folder.path(), setup, skip);
            if (!skip.empty()) {
                std::printf("skipped the row %s: %s\n", row.name, skip.c_str());
                continue;
            }
        } else {
            result = launch({"/dev/stdin"}, folder.path(), setup);
        }
        EXPECT_EQ(result.status, row.status);
        EXPECT_TRUE(sameBytes(row.err, result.err));
        if (row.status == 0) {
            EXPECT_TRUE(sameBytes(setOut(), result.out));
            EXPECT_EQ(testutil::listDir(folder.path()), allFiles);
        } else {
            EXPECT_EQ(result.out, "");
            EXPECT_TRUE(testutil::listDir(folder.path()).empty());
        }
    }
    EXPECT_TRUE(testutil::listDir(copies.path()).empty());
}

} // namespace
