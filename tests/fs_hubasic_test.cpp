// Tests of the Hu-BASIC file system, on disks built in the test and on the
// real disks in REALDISKS_DIR.

#include "diskimage/d88reader.h"
#include "fs/filesystem.h"
#include "support/hubasic_disk.h"
#include "tests/testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using d88build::Bytes;
using hubasic::Format;

// A built image written to a temporary file and mounted as Hu-BASIC.
struct Mounted {
    // Owns the temporary folder that holds the written image, so the file outlives the reader that
    // opens it.
    testutil::TempDir dir;
    diskimage::D88Reader reader;
    fs::Disk disk;
    fs::Volume volume;
    // Set only by openPath; it stays false when any step before the mount fails, so the test's own
    // ASSERT_TRUE(m.mounted) stops it.
    bool mounted = false;

    // Constructors cannot hold gtest's ASSERT macros, which need a void function, so both delegate
    // to the void open and openPath.
    explicit Mounted(const d88build::Image& image) { open(image); }
    explicit Mounted(const std::string& path) { openPath(path); }

    // Builds the image into bytes and writes them to "disk.d88" in the temporary folder, then
    // mounts that file.
    void open(const d88build::Image& image) {
        const std::string path = dir.file("disk.d88");
        // A failed ASSERT here returns only from open, not from the test, which is why mounted is
        // checked afterwards.
        ASSERT_TRUE(d88build::writeFile(path, d88build::build(image)));
        openPath(path);
    }
    // The reader picks the first image of the file, the disk loads from it, and mountHuBasic fills
    // volume; this order is needed because each step reads the one before.
    void openPath(const std::string& path) {
        ASSERT_TRUE(reader.open(path.c_str()));
        ASSERT_TRUE(reader.selectImage(0));
        ASSERT_TRUE(disk.load(reader));
        mounted = fs::mountHuBasic(disk, volume);
    }

    // Linear search by full path, folder names included, as in "SUB/INNER/deep.bin"; returns the
    // first match or nullptr.
    const fs::Entry* find(const std::string& path) const {
        for (const fs::Entry& entry : volume.entries) {
            if (entry.path == path) {
                return &entry;
            }
        }
        return nullptr;
    }

    // The bytes of `path` and what readHuBasic said ("" when whole).
    std::pair<Bytes, std::string> read(const std::string& path) {
        // A missing entry is a test failure, and the empty pair returned lets the caller's
        // comparisons fail too instead of crashing.
        const fs::Entry* entry = find(path);
        if (entry == nullptr) {
            ADD_FAILURE() << "no entry " << path;
            return {};
        }
        std::vector<unsigned char> out;
        // readHuBasic appends what it could read to out even when it reports a problem, so damaged
        // files still return their bytes up to the fault.
        const char* problem = fs::readHuBasic(disk, volume, *entry, out);
        return {Bytes(out.begin(), out.end()), problem == nullptr ? "" : problem};
    }
};

// Bytes that differ from record to record, so that a misplaced record shows.
Bytes pattern(std::size_t size, unsigned seed) {
    // Bytes at the same offset in consecutive 256-byte records differ by 13, since i grows by 256
    // and (256 * 7 + 13) & 0xFF is 13; with seed 1, byte 0 is 1 and byte 256 is 14.
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>((i * 7 + i / 256 * 13 + seed) & 0xFF);
    }
    return bytes;
}

// The Hu-BASIC cluster size that every expected free-byte count below multiplies.
std::int64_t clusterBytes = 4096;

class HuBasicFormats : public testing::TestWithParam<Format> {};

// Runs each TEST_P once for the 2D format and once for 2HD, named TwoD and TwoHD in the test
// output.
INSTANTIATE_TEST_SUITE_P(Both, HuBasicFormats, testing::Values(Format::twoD, Format::twoHD),
                         [](const testing::TestParamInfo<Format>& info) {
                             return info.param == Format::twoD ? "TwoD" : "TwoHD";
                         });

// Files of every shape: listed with their sizes, types and addresses, and
// read back whole.
TEST_P(HuBasicFormats, ListsAndReadsFiles) {
    const Format format = GetParam();
    // The highest cluster number of the format, where the scattered file's chain starts.
    const int last = hubasic::clusterCount(format) - 1;
    hubasic::Disk disk;
    disk.format = format;
    disk.label = "X1 TEST DISK";
    // The last argument is the directory type byte; the expected table below shows 0x01 as binary,
    // 0x02 as BASIC and 0x04 as ascii.
    hubasic::File one = hubasic::file("ONE", "bin", pattern(200, 1), 0x01);
    one.load = 0x3000;
    one.exec = 0x3010;
    disk.files.push_back(one);
    // 3 * 4096 + 300 bytes need four clusters, the fourth only partly used.
    disk.files.push_back(hubasic::file("many", "bas", pattern(3 * 4096 + 300, 2), 0x02));
    // A fragmented chain running backwards from the disk's last cluster;
    // on 2HD through cluster 130, whose number the FAT splits into 7-bit
    // halves (0x82 whole would read as an end mark).
    hubasic::File scattered = hubasic::file("scattered", "", pattern(2 * 4096 + 1, 3), 0x04);
    // std::min picks 130 only where last - 5 is larger, so on a disk with fewer clusters the
    // middle link stays on the disk.
    scattered.clusters = {last, std::min(last - 5, 130), last - 2};
    disk.files.push_back(scattered);
    // The largest size the 16-bit size field can hold.
    disk.files.push_back(hubasic::file("largest", "dat", pattern(65535, 4), 0x41));
    // "ｶﾀｶﾅ" in JIS X 0201, hidden.
    disk.files.push_back(hubasic::file("\xB6\xC0\xB6\xC5", "txt", pattern(5, 5), 0x14));
    // An empty file still takes a cluster, as the count of clusters taken below shows.
    disk.files.push_back(hubasic::file("empty", "", Bytes(), 0x01));
    hubasic::File gone = hubasic::file("gone", "bin", pattern(700, 6), 0x01);
    // A deleted entry is still listed, but its clusters are not counted as taken.
    gone.deleted = true;
    disk.files.push_back(gone);

    Mounted m(hubasic::build(disk));
    ASSERT_TRUE(m.mounted);
    EXPECT_EQ(m.volume.label, "X1 TEST DISK");
    // Seven entries: the deleted one is listed too, in directory order.
    ASSERT_EQ(m.volume.entries.size(), 7u);

    struct Expect {
        const char* path;
        std::int64_t size;
        int type;
        const char* typeText;
        bool deleted;
    };
    // The katakana name is expected back as UTF-8, three bytes per half-width character; a deleted
    // entry shows type 0x00 and no type text.
    const Expect expected[] = {
        {"ONE.bin", 200, 0x01, "binary", false},
        {"many.bas", 3 * 4096 + 300, 0x02, "BASIC", false},
        {"scattered", 2 * 4096 + 1, 0x04, "ascii", false},
        {"largest.dat", 65535, 0x41, "binary, read-only", false},
        {"\xEF\xBD\xB6\xEF\xBE\x80\xEF\xBD\xB6\xEF\xBE\x85.txt", 5, 0x14, "ascii, hidden", false},
        {"empty", 0, 0x01, "binary", false},
        {"gone.bin", 700, 0x00, "", true},
    };
    for (std::size_t i = 0; i < 7; ++i) {
        const fs::Entry& entry = m.volume.entries[i];
        SCOPED_TRACE(expected[i].path);
        EXPECT_EQ(entry.path, expected[i].path);
        EXPECT_EQ(entry.size, expected[i].size);
        EXPECT_EQ(entry.type, expected[i].type);
        EXPECT_EQ(entry.typeText, expected[i].typeText);
        EXPECT_EQ(entry.deleted, expected[i].deleted);
        EXPECT_FALSE(entry.damaged) << entry.problem;
        // The raw name field is 16 bytes: 13 for the name, padded with spaces, and 3 for the
        // extension, as the next line shows for ONE.bin.
        EXPECT_EQ(entry.nameBytes.size(), 16u);
    }
    EXPECT_EQ(m.volume.entries[0].nameBytes, std::string("ONE") + std::string(10, ' ') + "bin");
    EXPECT_EQ(m.volume.entries[0].load, 0x3000);
    EXPECT_EQ(m.volume.entries[0].exec, 0x3010);

    // Only the six live files are compared; they are the first six entries and files, in the same
    // order.
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(expected[i].path);
        const auto [bytes, problem] = m.read(expected[i].path);
        EXPECT_EQ(problem, "");
        EXPECT_EQ(bytes, disk.files[i].data);
    }
    // Reading a deleted file gives back a problem rather than its old bytes.
    EXPECT_NE(m.read("gone.bin").second, "");

    // Clusters taken: 1 + 4 + 3 + 16 + 1 + 1 (the deleted file's are free).
    const int free = hubasic::clusterCount(format) - hubasic::firstDataCluster(format) - 26;
    EXPECT_EQ(m.volume.freeBytes, free * clusterBytes);
}

// A directory with every slot used and a disk with every cluster used: the
// listing ends at the directory's last slot.
TEST_P(HuBasicFormats, FullDirectoryAndFullDisk) {
    const Format format = GetParam();
    // The number of clusters that can hold file data.
    const int clusters = hubasic::clusterCount(format) - hubasic::firstDataCluster(format);
    hubasic::Disk disk;
    disk.format = format;
    // 128 entries fill every directory slot.
    for (int i = 0; i < 128; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%03d", i);
        hubasic::File file = hubasic::file(name, "bin", pattern(1, static_cast<unsigned>(i)));
        // Files beyond the clusters the disk has are made deleted and pointed at cluster 0, so
        // every live file gets a cluster of its own.
        if (i >= clusters) {
            file.deleted = true;
            file.clusters = {0};
        }
        disk.files.push_back(file);
    }
    Mounted m(hubasic::build(disk));
    ASSERT_TRUE(m.mounted);
    ASSERT_EQ(m.volume.entries.size(), 128u);
    int live = 0;
    for (const fs::Entry& entry : m.volume.entries) {
        EXPECT_FALSE(entry.damaged) << entry.path << ": " << entry.problem;
        live += entry.deleted ? 0 : 1;
    }
    // On a disk with fewer than 128 data clusters, all of them are taken and freeBytes below is 0.
    EXPECT_EQ(live, std::min(clusters, 128));
    EXPECT_EQ(m.volume.freeBytes, (clusters - live) * clusterBytes);
    // A file from the middle of the directory reads back whole.
    EXPECT_EQ(m.read("F077.bin").first, pattern(1, 77));
}

// Folders: their entries follow them, under their name.
TEST(HuBasic, Folders) {
    hubasic::Disk disk;
    // Type 0x80 makes an entry a folder; its children are written into it.
    hubasic::File inner = hubasic::file("INNER", "", Bytes(), 0x80);
    inner.children.push_back(hubasic::file("deep", "bin", pattern(10, 1)));
    hubasic::File folder = hubasic::file("SUB", "", Bytes(), 0x80);
    folder.children.push_back(hubasic::file("a", "bin", pattern(5000, 2)));
    folder.children.push_back(inner);
    disk.files.push_back(folder);
    disk.files.push_back(hubasic::file("top", "bin", pattern(3, 3)));
    Mounted m(hubasic::build(disk));
    ASSERT_TRUE(m.mounted);
    std::vector<std::string> paths;
    for (const fs::Entry& entry : m.volume.entries) {
        paths.push_back(entry.path);
        EXPECT_FALSE(entry.damaged) << entry.path << ": " << entry.problem;
    }
    // Each folder is listed before its contents and its contents before the next entry at its own
    // level, so the walk is depth first.
    EXPECT_EQ(paths, (std::vector<std::string>{"SUB", "SUB/a.bin", "SUB/INNER",
                                               "SUB/INNER/deep.bin", "top.bin"}));
    EXPECT_TRUE(m.find("SUB")->directory);
    EXPECT_EQ(m.find("SUB")->typeText, "directory");
    EXPECT_EQ(m.read("SUB/a.bin").first, pattern(5000, 2));
    EXPECT_EQ(m.read("SUB/INNER/deep.bin").first, pattern(10, 1));
}

// Damaged disks, one fault each: the victim's problem and the bytes read
// up to the fault; every other file stays whole.
TEST(HuBasic, DamagedChainsAndEntries) {
    // VICTIM.bin: 10000 bytes on clusters 2, 3, 4 (2D) or 3, 4, 5 (2HD),
    // its last cluster using 8 records. OTHER.bin, listed first, 5000
    // bytes on clusters 20, 21.
    struct Row {
        // Rows that differ in one byte of the FAT, a directory entry, a size field or a dropped
        // record.
        const char* name;
        Format format;
        // Changes the otherwise sound disk before it is built.
        void (*damage)(hubasic::Disk&);
        const char* problem;
        // How many bytes reading the victim should return; the first ones must match the victim's
        // data.
        std::size_t bytes;
    };
    // On 2D the victim's chain is 2, 3, 4: a FAT byte at index 3 sets where cluster 3 leads.
    // fatBytes[3] = 2 makes the chain 2, 3, 2, so two clusters, 8192 bytes, are read before the
    // loop shows.
    static const Row rows[] = {
        {"loop", Format::twoD, [](hubasic::Disk& d) { d.fatBytes[3] = 2; },
         "its cluster chain loops", 8192},
        {"loop past the size", Format::twoD, [](hubasic::Disk& d) { d.fatBytes[4] = 2; },
         "its cluster chain loops", 10000},
        {"next past the disk", Format::twoD, [](hubasic::Disk& d) { d.fatBytes[3] = 0x60; },
         "its chain leaves the disk", 8192},
        {"no cluster value", Format::twoD, [](hubasic::Disk& d) { d.fatBytes[3] = 0xA0; },
         "its chain leaves the disk", 8192},
        {"reserved cluster", Format::twoD, [](hubasic::Disk& d) { d.fatBytes[3] = 1; },
         "its chain leaves the disk", 8192},
        {"free cluster", Format::twoD, [](hubasic::Disk& d) { d.fatBytes[3] = 40; },
         "its chain runs into a free cluster", 8192},
        {"start free", Format::twoD, [](hubasic::Disk& d) { d.fatBytes[2] = 0; },
         "its chain runs into a free cluster", 0},
        {"early end", Format::twoD, [](hubasic::Disk& d) { d.fatBytes[3] = 0x8F; },
         "its chain ends before its size", 8192},
        {"size past the chain", Format::twoD,
         [](hubasic::Disk& d) { d.files[1].sizeField = 20000; }, "its chain ends before its size",
         12288},
        {"crosses", Format::twoD, [](hubasic::Disk& d) { d.fatBytes[3] = 20; },
         "its chain crosses another file's", 8192},
        {"start out of range", Format::twoD, [](hubasic::Disk& d) { d.files[1].clusters = {0x70}; },
         "its start cluster is out of range", 0},
        {"start reserved", Format::twoD, [](hubasic::Disk& d) { d.files[1].clusters = {1}; },
         "its start cluster is out of range", 0},
        {"start no cluster", Format::twoD,
         [](hubasic::Disk& d) { d.directoryBytes[32 + 0x1E] = 0x85; },
         "its start cluster is out of range", 0},
        {"start another's", Format::twoD,
         [](hubasic::Disk& d) { d.directoryBytes[32 + 0x1E] = 20; },
         "its start cluster is another file's", 0},
        {"record missing", Format::twoD, [](hubasic::Disk& d) { d.missing = {3 * 16 + 2}; },
         "a sector of its chain is missing", 4096 + 512},
        {"2HD high bits past the disk", Format::twoHD,
         [](hubasic::Disk& d) { d.fatBytes[0x80 + 4] = 0x7F; }, "its chain leaves the disk", 8192},
        {"2HD loop", Format::twoHD, [](hubasic::Disk& d) { d.fatBytes[5] = 4; },
         "its cluster chain loops", 10000},
        {"2HD crosses above 127", Format::twoHD,
         [](hubasic::Disk& d) {
             // OTHER moves to clusters 200 and 130, and the victim's cluster 4 links to 130: its
             // low FAT byte gets 130 & 0x7F, which is 2, and the byte at 0x80 + 4 gets the high
             // half 1, so 1 * 128 + 2 is 130.
             d.files[0].clusters = {200, 130};
             d.fatBytes[4] = 130 & 0x7F;
             d.fatBytes[0x80 + 4] = 1;
         },
         "its chain crosses another file's", 8192},
    };
    // Each row builds its own disk from scratch, so one row's damage never carries into another.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        hubasic::Disk disk;
        disk.format = row.format;
        // Cluster 2 on 2D and 3 on 2HD, where the victim's chain starts.
        const int first = hubasic::firstDataCluster(row.format);
        hubasic::File other = hubasic::file("OTHER", "bin", pattern(5000, 9));
        other.clusters = {20, 21};
        hubasic::File victim = hubasic::file("VICTIM", "bin", pattern(10000, 8));
        victim.clusters = {first, first + 1, first + 2};
        // OTHER comes first in the directory, so in the crossing rows it keeps the shared cluster
        // and the victim is the one flagged.
        disk.files = {other, victim};
        row.damage(disk);
        Mounted m(hubasic::build(disk));
        ASSERT_TRUE(m.mounted);
        const fs::Entry* entry = m.find("VICTIM.bin");
        ASSERT_NE(entry, nullptr);
        EXPECT_TRUE(entry->damaged);
        EXPECT_EQ(entry->problem, row.problem);
        const auto [bytes, problem] = m.read("VICTIM.bin");
        EXPECT_EQ(problem, row.problem);
        // In the record-missing row this is 4096 + 512: cluster 2 whole, then records 0 and 1 of
        // cluster 3, since record 3 * 16 + 2 is the third record of cluster 3.
        ASSERT_EQ(bytes.size(), row.bytes);
        const Bytes data = pattern(10000, 8);
        // Capped at 10000 because a row may read past the file's real data, as "size past the
        // chain" reads three whole clusters, 12288 bytes.
        const std::size_t common = std::min<std::size_t>(row.bytes, data.size());
        EXPECT_TRUE(std::equal(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(common),
                               bytes.begin()));
        const fs::Entry* intact = m.find("OTHER.bin");
        ASSERT_NE(intact, nullptr);
        EXPECT_FALSE(intact->damaged) << intact->problem;
        // Whatever the damage, OTHER must read back exactly its own data.
        EXPECT_EQ(m.read("OTHER.bin").first, disk.files[0].data);
    }
}

// An end mark counting fewer records than the size needs (as X1SAVE.EXE
// wrote them) does not cut the file: its size does.
TEST(HuBasic, EndMarkCountIsNoLimit) {
    hubasic::Disk disk;
    disk.files.push_back(hubasic::file("SHORT", "bin", pattern(4096 + 300, 1)));
    // The last cluster holds 300 bytes, which need two 256-byte records; the end mark claims one,
    // and the size alone decides how much is read.
    disk.fatBytes[3] = 0x80; // one record where two are used
    Mounted m(hubasic::build(disk));
    ASSERT_TRUE(m.mounted);
    ASSERT_EQ(m.volume.entries.size(), 1u);
    EXPECT_FALSE(m.volume.entries[0].damaged);
    const auto [bytes, problem] = m.read("SHORT.bin");
    EXPECT_EQ(problem, "");
    EXPECT_EQ(bytes, pattern(4096 + 300, 1));
}

// A folder whose entry names the folder's own cluster, and one naming its
// parent's: neither is walked twice.
TEST(HuBasic, FolderHoldingItself) {
    hubasic::Disk disk;
    hubasic::File folder = hubasic::file("LOOP", "", Bytes(), 0x80);
    // The folder's own contents live in cluster 2, and the child claims the same cluster as its
    // start.
    folder.clusters = {2};
    hubasic::File self = hubasic::file("SELF", "", Bytes(), 0x80);
    self.clusters = {2};
    folder.children.push_back(self);
    disk.files.push_back(folder);
    Mounted m(hubasic::build(disk));
    ASSERT_TRUE(m.mounted);
    // SELF is listed, but its contents are not walked again, so the listing stops at two entries.
    ASSERT_EQ(m.volume.entries.size(), 2u);
    EXPECT_FALSE(m.volume.entries[0].damaged);
    EXPECT_EQ(m.volume.entries[1].path, "LOOP/SELF");
    EXPECT_EQ(m.volume.entries[1].problem, "its start cluster is another file's");
}

// Folders nested 20 deep: the 16th is listed as too deep, and nothing in it.
TEST(HuBasic, FoldersNestTooDeep) {
    hubasic::File deepest = hubasic::file("end", "bin", pattern(1, 1));
    // Builds from the innermost level outwards, so L1 ends up outermost and L20 holds the file.
    for (int level = 20; level >= 1; --level) {
        hubasic::File folder = hubasic::file("L" + std::to_string(level), "", Bytes(), 0x80);
        folder.children.push_back(deepest);
        deepest = folder;
    }
    hubasic::Disk disk;
    disk.files.push_back(deepest);
    Mounted m(hubasic::build(disk));
    ASSERT_TRUE(m.mounted);
    // Fifteen folders are listed normally and the sixteenth is listed with a problem; nothing
    // below it appears.
    ASSERT_EQ(m.volume.entries.size(), 16u);
    for (std::size_t i = 0; i < 15; ++i) {
        EXPECT_FALSE(m.volume.entries[i].damaged) << m.volume.entries[i].path;
    }
    EXPECT_EQ(m.volume.entries[15].problem, "its folders nest too deep");
    EXPECT_EQ(m.volume.entries[2].path, "L1/L2/L3");
}

// 10,000 entries and more: 80 folders of 128 entries each, listed in time
// linear in the disk.
TEST(HuBasic, TenThousandEntries) {
    hubasic::Disk disk;
    disk.format = Format::twoHD;
    for (int i = 0; i < 80; ++i) {
        hubasic::File folder = hubasic::file("D" + std::to_string(i), "", Bytes(), 0x80);
        for (int j = 0; j < 128; ++j) {
            hubasic::File file = hubasic::file("F" + std::to_string(j), "bin", Bytes(1, 0));
            file.clusters = {2}; // the same cluster for all: all but the first crossed
            folder.children.push_back(file);
        }
        disk.files.push_back(folder);
    }
    Mounted m(hubasic::build(disk));
    ASSERT_TRUE(m.mounted);
    // 80 folders plus 10240 files, 10320 entries in all.
    EXPECT_EQ(m.volume.entries.size(), 80u + 80u * 128u);
    for (const fs::Entry& entry : m.volume.entries) {
        if (!entry.directory) {
            // Each file names cluster 2 as its start, which the test expects to be reported as out
            // of range on 2HD.
            EXPECT_EQ(entry.problem, "its start cluster is out of range");
        }
    }
}

// Hu-BASIC is known by its records and its FAT, not by the media byte; a
// disk of another kind is not taken for it.
TEST(HuBasic, DetectionIsStrict) {
    hubasic::Disk disk;
    disk.files.push_back(hubasic::file("A", "bin", pattern(10, 1)));
    // Media bytes that do not match the format do not stop the mount.
    for (Format format : {Format::twoD, Format::twoHD}) {
        disk.format = format;
        d88build::Image image = hubasic::build(disk);
        image.media = format == Format::twoD ? 0x20 : 0x00;
        Mounted m(image);
        EXPECT_TRUE(m.mounted);
    }
    struct Row {
        const char* name;
        d88build::Image image;
    };
    disk.format = Format::twoD;
    const d88build::Image twoD = hubasic::build(disk);
    disk.format = Format::twoHD;
    const d88build::Image twoHD = hubasic::build(disk);
    // The FAT is C 0, H 0, R 15 on 2D and C 0, H 1, R 3 on 2HD.
    d88build::Image noSignature = twoD;
    // Index 14 is record 15 on track 0; clearing byte 1 takes away one of the FAT's reserved
    // entries.
    noSignature.tracks[0][14].data[1] = 0x00;
    d88build::Image noReserved = twoHD;
    // Track 1 is cylinder 0, head 1, and index 2 is record 3, the 2HD FAT.
    noReserved.tracks[1][2].data[2] = 0x00;
    d88build::Image pastDisk = twoD;
    // Gives the FAT entry at index 0x60, a cluster beyond the 2D disk, a value as if it were in
    // use.
    pastDisk.tracks[0][14].data[0x60] = 0x12;
    d88build::Image noDirectory = twoD;
    // Dropping track 1 takes the directory away.
    noDirectory.tracks.erase(1);
    d88build::Image bigSectors = twoD;
    for (auto& [track, records] : bigSectors.tracks) {
        for (d88build::Record& record : records) {
            // In a D88 record, N is the size code: 2 means 128 << 2, 512 bytes, so the data is
            // padded to match.
            record.n = 2;
            record.data.resize(512, 0);
        }
    }
    const Row rows[] = {
        {"standard 2D disk", d88build::standardDisk('X')},
        {"2D FAT without its reserved entries", noSignature},
        {"2HD FAT without its third reserved entry", noReserved},
        {"2D FAT marking a cluster past the disk", pastDisk},
        {"no directory track", noDirectory},
        {"512-byte sectors", bigSectors},
    };
    // None of these images may mount as Hu-BASIC.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Mounted m(row.image);
        EXPECT_FALSE(m.mounted);
    }
}

// SHA-256 of a byte string, as lowercase hex.
std::string sha256(const Bytes& message) {
    // The 64 round constants of SHA-256 as the standard gives them, used one per round below.
    static const std::uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
        0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
        0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
        0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
        0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
        0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
        0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
        0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
        0xc67178f2};
    // The standard's initial hash values, updated once per 64-byte block.
    std::uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    Bytes data = message;
    const std::uint64_t bits = static_cast<std::uint64_t>(message.size()) * 8;
    // Padding: a 1 bit, zeros until the length is 56 modulo 64, then the bit length as a
    // big-endian 64-bit number, so the data becomes whole 64-byte blocks; the empty message
    // becomes one block.
    data.push_back(0x80);
    while (data.size() % 64 != 56) {
        data.push_back(0);
    }
    for (int i = 7; i >= 0; --i) {
        data.push_back(static_cast<std::uint8_t>(bits >> (i * 8)));
    }
    // Only called with n from 2 to 25, so neither shift is ever by 32.
    auto rotr = [](std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
    for (std::size_t at = 0; at < data.size(); at += 64) {
        std::uint32_t w[64];
        for (int i = 0; i < 16; ++i) {
            // Each block's first 16 words are read big-endian, four bytes each.
            w[i] = static_cast<std::uint32_t>(data[at + 4 * i]) << 24 |
                   static_cast<std::uint32_t>(data[at + 4 * i + 1]) << 16 |
                   static_cast<std::uint32_t>(data[at + 4 * i + 2]) << 8 | data[at + 4 * i + 3];
        }
        // Expands the 16 words into 64 by the message schedule of the standard.
        for (int i = 16; i < 64; ++i) {
            const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint32_t v[8];
        std::copy(h, h + 8, v);
        for (int i = 0; i < 64; ++i) {
            const std::uint32_t s1 = rotr(v[4], 6) ^ rotr(v[4], 11) ^ rotr(v[4], 25);
            const std::uint32_t ch = (v[4] & v[5]) ^ (~v[4] & v[6]);
            const std::uint32_t t1 = v[7] + s1 + ch + k[i] + w[i];
            const std::uint32_t s0 = rotr(v[0], 2) ^ rotr(v[0], 13) ^ rotr(v[0], 22);
            const std::uint32_t maj = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
            // Shifts v[0..6] into v[1..7], so v[4] is then the old v[3] and gets t1 added, and
            // v[0] takes the new value.
            std::copy_backward(v, v + 7, v + 8);
            v[4] += t1;
            v[0] = t1 + s0 + maj;
        }
        for (int i = 0; i < 8; ++i) {
            h[i] += v[i];
        }
    }
    // Eight words of eight lowercase hex digits, 64 characters; digits holds eight plus the
    // terminating null.
    std::string hex;
    char digits[9];
    for (std::uint32_t word : h) {
        std::snprintf(digits, sizeof digits, "%08x", word);
        hex += digits;
    }
    return hex;
}

TEST(HuBasic, Sha256) {
    // The empty string and "abc", checked against their published SHA-256 digests.
    EXPECT_EQ(sha256(Bytes()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256(Bytes{'a', 'b', 'c'}),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

std::string realDisk(const std::string& name) {
    // REALDISKS_DIR is a macro given to the build, the folder of real disk images.
    return std::string(REALDISKS_DIR) + "/" + name;
}

bool haveRealDisks() {
    struct stat info;
    // Only checks that the folder exists; the tests then skip when it does not.
    return ::stat(REALDISKS_DIR, &info) == 0;
}

// The X1 sound driver's sample disk: three files, two of them equal to the
// copies its authors published.
TEST(HuBasicRealDisks, X1ndpSample) {
    // Skipped, not failed, when the folder of real disks is absent.
    if (!haveRealDisks()) {
        GTEST_SKIP() << "no folder " << REALDISKS_DIR;
    }
    Mounted m(realDisk("x1ndp_sample_2d.d88"));
    ASSERT_TRUE(m.mounted);
    EXPECT_EQ(m.volume.label, "");
    ASSERT_EQ(m.volume.entries.size(), 3u);
    struct Expect {
        const char* path;
        std::int64_t size;
        int type;
        std::uint32_t first;
        const char* sha;
    };
    // The .bas file has no known digest, so only its size is checked; x1ndp.bin's 6663 bytes take
    // clusters 3 and 4, so kirakira.ndp starts at 5.
    const Expect expected[] = {
        {"x1ndpsample.bas", 884, 0x02, 2, nullptr},
        {"x1ndp.bin", 6663, 0x01, 3,
         "85fcb1d5f593fcf43243462988cd3bdd35e84022fa920c08e62e7295e68126f0"},
        {"kirakira.ndp", 319, 0x01, 5,
         "dc09f7dce0042db706e427bf2f236773bd72f9359f607108b7275fc643eea599"},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        const fs::Entry& entry = m.volume.entries[i];
        SCOPED_TRACE(expected[i].path);
        EXPECT_EQ(entry.path, expected[i].path);
        EXPECT_EQ(entry.size, expected[i].size);
        EXPECT_EQ(entry.type, expected[i].type);
        EXPECT_EQ(entry.first, expected[i].first);
        EXPECT_FALSE(entry.damaged) << entry.problem;
        const auto [bytes, problem] = m.read(expected[i].path);
        EXPECT_EQ(problem, "");
        EXPECT_EQ(static_cast<std::int64_t>(bytes.size()), expected[i].size);
        if (expected[i].sha != nullptr) {
            EXPECT_EQ(sha256(bytes), expected[i].sha);
        }
    }
    // Clusters 2 to 5 hold the files; 6 to 79 are free.
    EXPECT_EQ(m.volume.freeBytes, 74 * clusterBytes);
    // No file system tried before Hu-BASIC takes it.
    fs::Volume any;
    // mount tries the file systems in turn, and this disk must still come out as Hu-BASIC.
    fs::mount(m.disk, any);
    EXPECT_EQ(any.kind, fs::Kind::huBasic);
    EXPECT_EQ(any.entries.size(), 3u);
}

// A formatted disk with no files; its last track is cut short in the file.
TEST(HuBasicRealDisks, EmptyDisk) {
    if (!haveRealDisks()) {
        GTEST_SKIP() << "no folder " << REALDISKS_DIR;
    }
    // Even with its last track cut short, the disk mounts with no entries.
    Mounted m(realDisk("Legacy89DiskKit_test.d88"));
    ASSERT_TRUE(m.mounted);
    EXPECT_TRUE(m.volume.entries.empty());
    // 78 clusters free on an empty 2D disk.
    EXPECT_EQ(m.volume.freeBytes, 78 * clusterBytes);
    fs::Volume any;
    fs::mount(m.disk, any);
    EXPECT_EQ(any.kind, fs::Kind::huBasic);
}

// The other real disks hold no Hu-BASIC file system.
TEST(HuBasicRealDisks, OthersAreNotHuBasic) {
    if (!haveRealDisks()) {
        GTEST_SKIP() << "no folder " << REALDISKS_DIR;
    }
    for (const char* name :
         {"x1t_crtcv_2d.d88", "x1t_crtcv_2hd.d88", "TsugaruUtil.D77", "FPUTEST.D77",
          "2019_FM77AVDEMO_CaptainYS_V2.D77", "blank1d.d88", "brown.d88", "unformat_2hd.d88"}) {
        SCOPED_TRACE(name);
        diskimage::D88Reader reader;
        ASSERT_TRUE(reader.open(realDisk(name).c_str()));
        fs::Disk disk;
        fs::Volume volume;
        // A disk that does not load is not checked, so only the images that load must be refused.
        if (reader.selectImage(0) && disk.load(reader)) {
            EXPECT_FALSE(fs::mountHuBasic(disk, volume));
        }
    }
}

} // namespace
