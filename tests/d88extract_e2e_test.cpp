// End-to-end tests: the built d88extract runs as a process in a fresh
// directory; exit status, stdout and stderr are compared byte for byte, and
// so are the files it leaves there.

#include "support/d88builder.h"
#include "support/hostile.h"
#include "tests/testutil.h"

#include <algorithm>
#include <sys/stat.h>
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
// stepping tracks after record 16.
std::string records(const Image& image, int track, int r, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        const std::vector<Record>& onTrack = image.tracks.at(track);
        out += testutil::bytes(onTrack.at(r - 1).data);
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
    const std::string valid = input({d88build::standardDisk('A')});
    for (const auto& args : std::vector<std::vector<std::string>>{{}, {valid, valid}, {"", ""}}) {
        const testutil::RunResult result = run(args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "Usage: " + tool + " [d88file]\n");
    }
    // The name is the one the program was started under.
    const testutil::RunResult renamed = testutil::run(tool, {"some name"}, work.path());
    EXPECT_EQ(renamed.err, "Usage: some name [d88file]\n");
    EXPECT_TRUE(files().empty());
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

TEST_F(D88ExtractTest, FilesWithoutAWholeImageHeaderPrintNothing) {
    for (int size : {0, 1, 687}) {
        const testutil::RunResult result = run({input(Bytes(size, 'A'))});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");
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
    // buffer, and must not be taken for disk A again.
    const testutil::RunResult result = run({input(
        {d88build::standardDisk('A'), sizeCode0, noRecord16, empty, noTrack0, shortButReadable})});
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(sameBytes(diskAOut + diskLetter('D'), result.out));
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

TEST_F(D88ExtractTest, MissingFirstSectorSkipsOnlyThatFile) {
    Image image = d88build::standardDisk('A');
    image.tracks[53].erase(image.tracks[53].begin()); // record 1
    const testutil::RunResult result = run({input({image})});
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(sameBytes(diskA + cutting({"IPL", "MUS00P"}), result.out));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(files(), (std::vector<std::string>{"IPL", "MUS00P"}));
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
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(sameBytes(diskBOut + diskA + cutting({"IPL", "MUS00F"}) +
                              "d88extract: MUS00F: only 512 of 1024 bytes could be read\n",
                          result.out));
    EXPECT_TRUE(sameBytes(records(image, 53, 1, 2), output("MUS00F")));
    EXPECT_FALSE(testutil::fileExists(work.file("MUS00P")));
}

TEST_F(D88ExtractTest, UnwritableOutputsAreReportedAndTheWalkGoesOn) {
    ASSERT_EQ(mkdir(work.file("MUS00F").c_str(), 0755), 0);
    ASSERT_EQ(symlink("/dev/full", work.file("GAME").c_str()), 0);
    const testutil::RunResult result =
        run({input({d88build::standardDisk('A'), d88build::standardDisk('B')})}, true);
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(sameBytes(
        diskA + cutting({"IPL", "MUS00F"}) + "d88extract: cannot write MUS00F: Is a directory\n" +
            cutting({"MUS00P"}) + diskB + cutting({"GAME"}) +
            "d88extract: cannot write GAME: No space left on device\n" +
            cutting({"PSGDRV", "MUS01F", "MUS01P", "MUS02F", "MUS02P", "MUS03F", "MUS03P"}),
        result.out));
    EXPECT_EQ(files().size(), 11u);
}

TEST_F(D88ExtractTest, ExtractsTheSampleSet) {
    const testutil::RunResult result = run({std::string(SAMPLE_D88_PATH)});
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(sameBytes(diskAOut + diskBOut + diskLetter('C') + userDisk, result.out));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(files().size(), 11u);
    EXPECT_EQ(output("IPL").substr(0, 9), "T000 R02 ");
}

// The worst files that can be built within the format's limits. Each must
// end, with the output and files its bytes call for; how long each takes is
// for the timing runs, not for an assertion.

constexpr int maxRecords = 65535;

// The tracks the disk B table reads.
const int diskBTracks[] = {0, 1, 2, 3, 4, 5, 6, 75, 76};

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
    for (int track : diskBTracks) {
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
        err += "d88extract: MUS03P: only " + std::to_string(256 * (4 - missing)) +
               " of 1024 bytes could be read\n";
    }
    return err;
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
    std::string err = "";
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
    {"RecordsThatDisagreeOnTheirCount",
     disagreeingCounts,
     diskA + cutting({"IPL", "MUS00F"}),
     {diskAContents(referenceA)[0], diskAContents(referenceA)[1]}},
    {"SizeFieldsOfZero", sizeFieldsOfZero, "", {}},
    {"SizeFieldOf2To31", sizeFieldOf2To31, diskAOut, diskAContents(referenceA)},
    {"SizeFieldOf2To32Less1", sizeFieldOf2To32Less1, diskAOut, diskAContents(referenceA)},
    {"TrackOffsetsPastTheImage",
     trackOffsetsPastTheImage,
     diskB + cutting({"PSGDRV"}),
     {diskBContents(referenceB).back()}},
};

void PrintTo(const WorstCase& item, std::ostream* out) {
    *out << item.name;
}

class WorstCaseTest : public D88ExtractTest, public ::testing::WithParamInterface<WorstCase> {};

TEST_P(WorstCaseTest, EndsWithTheExpectedOutput) {
    const WorstCase& item = GetParam();
    const testutil::RunResult result = run({input(item.bytes())});
    EXPECT_EQ(result.status, 0);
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

} // namespace
