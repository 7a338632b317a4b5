// Tests of the fat12 file system, on disks built in the test and on the
// real disks, whose listing and bytes are compared with what mtools gives.

#include "fs/filesystem.h"
#include "support/fat12_disk.h"
#include "tests/testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using fat12build::Bytes;
using fat12build::Fat12Disk;
using fat12build::File;
using fat12build::Format;

// A disk image written to a temporary file and mounted.
struct Mounted {
    // The temporary directory is declared first, so it exists before a constructor body writes the
    // image into it, and it is destroyed after the other members.
    testutil::TempDir dir;
    diskimage::D88Reader reader;
    fs::Disk disk;
    fs::Volume volume;
    // Stays false unless opening the file, selecting image 0, indexing the disk and mountFat12 all
    // succeed; tests assert on it before they touch volume.
    bool mounted = false;

    // Writes the image to disk.d88 in the temporary directory and mounts that file; if the write
    // fails, the failure is recorded, the open then fails and mounted stays false.
    explicit Mounted(const d88build::Image& image) { open(write(image)); }
    explicit Mounted(const std::string& path) { open(path); }

    void open(const std::string& path) {
        // The && chain stops at the first step that fails, so a file that cannot be opened,
        // selected or indexed never reaches mountFat12.
        if (reader.open(path.c_str()) && reader.selectImage(0) && disk.load(reader)) {
            mounted = fs::mountFat12(disk, volume);
        }
    }

    // Uses EXPECT rather than ASSERT because the function returns a value; the path is returned
    // even when writing failed.
    std::string write(const d88build::Image& image) {
        const std::string path = dir.file("disk.d88");
        EXPECT_TRUE(d88build::writeFile(path, d88build::build(image)));
        return path;
    }

    // A linear search over the listing by exact path that gives the first match, or nullptr when
    // there is none; deleted entries are found by their shown name, such as "?ONE.TMP".
    const fs::Entry* find(const std::string& path) const {
        for (const fs::Entry& entry : volume.entries) {
            if (entry.path == path) {
                return &entry;
            }
        }
        return nullptr;
    }

    // The bytes readFat12 gives, and its problem ("" when none).
    std::string read(const fs::Entry& entry, std::string* problem = nullptr) {
        std::vector<unsigned char> out;
        // readFat12 fills out with whatever it could read and returns either null or a text naming
        // the problem; the bytes are returned in both cases, which lets the damage tests check the
        // part read before the fault.
        const char* why = fs::readFat12(disk, volume, entry, out);
        if (problem != nullptr) {
            *problem = why == nullptr ? "" : why;
        }
        return std::string(out.begin(), out.end());
    }
};

// Bytes that differ from sector to sector and from file to file.
Bytes pattern(std::size_t size, int seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        // The i * 7 term repeats every 256 bytes, so i / 509 is added to make bytes 512 apart
        // differ: with seed 0, byte 0 is 0 and byte 512 is (3584 + 1) & 0xFF = 1, so a sector read
        // from the wrong place shows.
        bytes[i] = static_cast<std::uint8_t>(
            (i * 7 + i / 509 + static_cast<std::size_t>(seed) * 31) & 0xFF);
    }
    return bytes;
}

// Turns builder bytes into a string, the form read returns, so the two can be compared directly.
std::string text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

const char* formatName(Format format) {
    // Gives the part of each parameterised test name that names the geometry; "?" is returned only
    // for a value outside the four listed.
    switch (format) {
    case Format::pc98_2hd:
        return "pc98_2hd";
    case Format::dd640:
        return "dd640";
    case Format::dd720:
        return "dd720";
    case Format::hd1440:
        return "hd1440";
    }
    return "?";
}

// Every geometry, with a BPB and 0x55AA, with a BPB alone, and with
// neither (found by its geometry and the FAT's first bytes).
struct Shape {
    Format format;
    // Whether the boot sector holds a BPB.
    bool bpb;
    // Whether the boot sector ends in 0x55AA; without a BPB the disk must be found by its geometry
    // and the FAT's first bytes.
    bool signature;
};

class Fat12Shapes : public ::testing::TestWithParam<Shape> {};

// One disk holds a one-sector file, a long contiguous file, a fragmented one, two Shift_JIS names,
// an empty file, a deleted one and a folder with two files; the test checks the volume fields, the
// listing order, each file's bytes and the free space.
TEST_P(Fat12Shapes, ListsAndReadsEveryKindOfFile) {
    const Shape shape = GetParam();
    const fat12build::Geometry g = fat12build::geometry(shape.format);
    // The cluster size in bytes; every file size below is counted from it, so the same plan fits
    // every geometry.
    const int cluster = g.clusterSize();
    Fat12Disk plan;
    plan.format = shape.format;
    plan.bpb = shape.bpb;
    plan.signature = shape.signature;
    plan.label = "VOLUME";
    File one{"ONE.TXT", pattern(static_cast<std::size_t>(g.sectorSize), 1)};
    File many{"MANY.BIN", pattern(static_cast<std::size_t>(cluster) * 23 + 5, 2)};
    File fragmented{"FRAG.DAT", pattern(static_cast<std::size_t>(cluster) * 3 - 1, 3)};
    // Puts FRAG.DAT's three clusters out of ascending order, so a read must follow the FAT rather
    // than take clusters in a row.
    fragmented.clusters = {300, 200, 250};
    // Shift_JIS: "テスト.TXT", and a name whose first byte 0xE5 is stored as 0x05.
    File japanese{"\x83\x65\x83\x58\x83\x67.TXT", fat12build::bytesOf("katakana")};
    File e5{"\xE5\x40.DOC", fat12build::bytesOf("kanji")};
    File empty{"EMPTY", {}};
    File gone{"GONE.TMP", pattern(100, 4)};
    gone.deleted = true;
    File inside{"SUB/IN.TXT", pattern(static_cast<std::size_t>(cluster) + 1, 5)};
    File hidden{"SUB/HIDDEN.SYS", fat12build::bytesOf("x")};
    // 0x27 sets the read-only (0x01), hidden (0x02), system (0x04) and archive (0x20) bits, the
    // four words checked in attributeText below.
    hidden.attributes = 0x27;
    plan.files = {one,    many,  fragmented, japanese, e5, empty, gone, fat12build::folder("SUB"),
                  inside, hidden};
    Mounted disk(fat12build::build(plan));
    ASSERT_TRUE(disk.mounted);
    EXPECT_EQ(disk.volume.kind, fs::Kind::fat12);
    EXPECT_EQ(disk.volume.label, "VOLUME");
    EXPECT_EQ(disk.volume.sectorSize, g.sectorSize);
    EXPECT_EQ(disk.volume.clusterCount, g.clusterCount);

    std::vector<std::string> paths;
    for (const fs::Entry& entry : disk.volume.entries) {
        paths.push_back(entry.path);
        EXPECT_FALSE(entry.damaged) << entry.path << ": " << entry.problem;
        // No entry of this volume carries a type, so each one reports -1.
        EXPECT_EQ(entry.type, -1);
    }
    // The listing follows the plan's order, with a folder's files right after the folder;
    // Shift_JIS names come back as UTF-8, and the deleted file's first character shows as '?'.
    const std::vector<std::string> expected = {
        "ONE.TXT",          "MANY.BIN",      "FRAG.DAT", "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.TXT",
        "\xE8\x95\x81.DOC", "EMPTY",         "?ONE.TMP", "SUB",
        "SUB/IN.TXT",       "SUB/HIDDEN.SYS"};
    EXPECT_EQ(paths, expected);

    // Parallel to expected; null where no bytes are compared, for the deleted file and the folder,
    // which are only looked up.
    const File* files[] = {&one,   &many,   &fragmented, &japanese, &e5,
                           &empty, nullptr, nullptr,     &inside,   &hidden};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const fs::Entry* entry = disk.find(expected[i]);
        ASSERT_NE(entry, nullptr) << expected[i];
        if (files[i] == nullptr) {
            continue;
        }
        std::string problem;
        EXPECT_TRUE(testutil::sameBytes(text(files[i]->data), disk.read(*entry, &problem)))
            << expected[i];
        EXPECT_EQ(problem, "") << expected[i];
        // The reported size is taken from the directory entry and equals the data length of every
        // file written.
        EXPECT_EQ(entry->size, static_cast<std::int64_t>(files[i]->data.size()));
    }

    const fs::Entry& e5Entry = *disk.find("\xE8\x95\x81.DOC");
    // The stored 8.3 name keeps the 0x05 that stands for a leading 0xE5, padded with spaces to
    // eight characters and followed by the three-character extension: 11 bytes in all.
    EXPECT_EQ(e5Entry.nameBytes, std::string("\x05\x40      DOC", 11));
    const fs::Entry& deleted = *disk.find("?ONE.TMP");
    EXPECT_TRUE(deleted.deleted);
    // A deleted entry still reports the size in its directory entry, although its clusters count
    // as free.
    EXPECT_EQ(deleted.size, 100);
    // A first stored byte of 0xE5 marks the entry deleted; it took the place of the G of GONE.
    EXPECT_EQ(deleted.nameBytes, std::string("\xE5ONE    TMP", 11));
    const fs::Entry& folder = *disk.find("SUB");
    EXPECT_TRUE(folder.directory);
    EXPECT_EQ(folder.attributes, 0x10);
    EXPECT_EQ(folder.attributeText, "directory");
    const fs::Entry& hiddenEntry = *disk.find("SUB/HIDDEN.SYS");
    EXPECT_EQ(hiddenEntry.attributes, 0x27);
    EXPECT_EQ(hiddenEntry.attributeText, "read-only, hidden, system, archive");

    // Clusters in use: the files' own, one for the folder; the deleted
    // file's are free.
    std::int64_t used = 1;
    for (const File* file : {&one, &many, &fragmented, &japanese, &e5, &inside, &hidden}) {
        // Rounds each size up to whole clusters: with C the cluster size, MANY.BIN's 23 * C + 5
        // bytes take 24 clusters, FRAG.DAT's 3 * C - 1 take 3 and IN.TXT's C + 1 take 2; the empty
        // file takes none and is left out.
        used += (static_cast<std::int64_t>(file->data.size()) + cluster - 1) / cluster;
    }
    // Free space is counted in whole clusters: the clusters not in use times the cluster size.
    EXPECT_EQ(disk.volume.freeBytes, (g.clusterCount - used) * cluster);
}

// The one file is as large as the whole data area, clusterCount clusters, so every cluster is
// allocated and freeBytes must be 0.
TEST_P(Fat12Shapes, ReadsTheLargestFileTheDiskHolds) {
    const Shape shape = GetParam();
    const fat12build::Geometry g = fat12build::geometry(shape.format);
    Fat12Disk plan;
    plan.format = shape.format;
    plan.bpb = shape.bpb;
    plan.signature = shape.signature;
    const File all{"ALL.BIN",
                   pattern(static_cast<std::size_t>(g.clusterCount) * g.clusterSize(), 6)};
    plan.files = {all};
    Mounted disk(fat12build::build(plan));
    ASSERT_TRUE(disk.mounted);
    ASSERT_EQ(disk.volume.entries.size(), 1u);
    EXPECT_FALSE(disk.volume.entries[0].damaged);
    std::string problem;
    EXPECT_TRUE(testutil::sameBytes(text(all.data), disk.read(disk.volume.entries[0], &problem)));
    EXPECT_EQ(problem, "");
    EXPECT_EQ(disk.volume.freeBytes, 0);
}

// Fills every root directory slot, rootEntries of them, with files of 0, 1 or 2 bytes in turn; all
// must be listed in order with their bytes, including the empty ones, which own no cluster.
TEST_P(Fat12Shapes, ListsAFullRootDirectory) {
    const Shape shape = GetParam();
    const fat12build::Geometry g = fat12build::geometry(shape.format);
    Fat12Disk plan;
    plan.format = shape.format;
    plan.bpb = shape.bpb;
    plan.signature = shape.signature;
    for (int i = 0; i < g.rootEntries; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "F%04d.TXT", i);
        plan.files.push_back(File{name, pattern(static_cast<std::size_t>(i % 3), i)});
    }
    Mounted disk(fat12build::build(plan));
    ASSERT_TRUE(disk.mounted);
    ASSERT_EQ(disk.volume.entries.size(), static_cast<std::size_t>(g.rootEntries));
    for (int i = 0; i < g.rootEntries; ++i) {
        const fs::Entry& entry = disk.volume.entries[static_cast<std::size_t>(i)];
        EXPECT_FALSE(entry.damaged) << entry.path;
        EXPECT_EQ(disk.read(entry), text(plan.files[static_cast<std::size_t>(i)].data))
            << entry.path;
    }
}

// Nine shapes: every format both with a BPB and 0x55AA and with neither, plus a PC-98 2HD disk
// with a BPB and no signature.
INSTANTIATE_TEST_SUITE_P(
    Geometries, Fat12Shapes,
    ::testing::Values(Shape{Format::pc98_2hd, true, true}, Shape{Format::pc98_2hd, true, false},
                      Shape{Format::pc98_2hd, false, false}, Shape{Format::dd640, true, true},
                      Shape{Format::dd640, false, false}, Shape{Format::dd720, true, true},
                      Shape{Format::dd720, false, false}, Shape{Format::hd1440, true, true},
                      Shape{Format::hd1440, false, false}),
    [](const ::testing::TestParamInfo<Shape>& info) {
        // Builds names such as pc98_2hd_bpb_55aa or dd720_nobpb; gtest needs each name unique and
        // made of letters, digits and underscores, which these are.
        return std::string(formatName(info.param.format)) + (info.param.bpb ? "_bpb" : "_nobpb") +
               (info.param.signature ? "_55aa" : "");
    });

// What the damaged disks start from (PC-98 2HD, one sector a cluster):
// A.BIN in clusters 2-4, B.BIN in 5-7, the folder DIR in 8, DIR/C.TXT in 9.
Fat12Disk damagedBase() {
    // With 1024-byte clusters, each 3072-byte file takes three clusters and the 1000-byte C.TXT
    // one, so the cluster numbers in the damage rows below refer to this layout.
    Fat12Disk plan;
    plan.files = {File{"A.BIN", pattern(3072, 11)}, File{"B.BIN", pattern(3072, 12)},
                  fat12build::folder("DIR"), File{"DIR/C.TXT", pattern(1000, 13)}};
    return plan;
}

// One row for each kind of damage: the change to the plan, the entry that must be marked damaged,
// its exact problem text and how many bytes a read still gives.
struct Damage {
    const char* name;
    std::function<void(Fat12Disk&)> change;
    const char* path;    // the entry that is damaged
    const char* problem; // what the listing and the reading say
    std::int64_t intact; // the bytes read before the fault
    // How many entries of the whole listing must be damaged; 1, except where many entries share
    // one fault.
    std::size_t damagedCount;
};

// Queues raw bytes for the directory entry of path at offset; in a FAT directory entry, offset 26
// holds the 16-bit start cluster and offset 28 the 32-bit size, both little-endian.
void setEntry(Fat12Disk& plan, const char* path, int offset, Bytes bytes) {
    plan.entryPatches.push_back({path, offset, std::move(bytes)});
}

// A worked row: "loop" sets FAT entry 3 to 2, so A.BIN's chain runs 2, 3, 2, and clusters 2 and 3,
// 2048 bytes, are read before the repeat is met; in crossLink, B.BIN's chain runs 5, 6 and then
// into A.BIN's cluster 3, again after 2048 bytes.
const Damage damages[] = {
    {"loop", [](Fat12Disk& s) { s.fatEntries[3] = 2; }, "A.BIN", "its cluster chain loops", 2048,
     1},
    {"loopToItself", [](Fat12Disk& s) { s.fatEntries[2] = 2; }, "A.BIN", "its cluster chain loops",
     1024, 1},
    {"outOfRange", [](Fat12Disk& s) { s.fatEntries[3] = 0xFF0; }, "A.BIN",
     "its chain leaves the disk", 2048, 1},
    {"pastLastCluster", [](Fat12Disk& s) { s.fatEntries[3] = 1300; }, "A.BIN",
     "its chain leaves the disk", 2048, 1},
    {"crossLink", [](Fat12Disk& s) { s.fatEntries[6] = 3; }, "B.BIN",
     "its chain crosses another file's", 2048, 1},
    {"crossAtStart",
     [](Fat12Disk& s) {
         // B.BIN now starts at cluster 3, inside A.BIN's chain, so none of it is read: intact is
         // 0.
         setEntry(s, "B.BIN", 26, {0x03, 0x00});
     },
     "B.BIN", "its chain crosses another file's", 0, 1},
    {"earlyEnd", [](Fat12Disk& s) { s.fatEntries[3] = 0xFFF; }, "A.BIN",
     "its chain ends before its size", 2048, 1},
    {"freeInChain", [](Fat12Disk& s) { s.fatEntries[3] = 0; }, "A.BIN",
     "its chain runs into a free cluster", 2048, 1},
    {"badInChain", [](Fat12Disk& s) { s.fatEntries[3] = 0xFF7; }, "A.BIN",
     "its chain runs into a bad cluster", 2048, 1},
    {"impossibleSize",
     [](Fat12Disk& s) {
         // A size of 0xFFFFFFFF bytes; the chain itself is whole, so a read still gives all 3072
         // bytes along with the problem.
         setEntry(s, "A.BIN", 28, {0xFF, 0xFF, 0xFF, 0xFF});
     },
     "A.BIN", "its size is larger than the disk", 3072, 1},
    {"startZero",
     [](Fat12Disk& s) {
         // Clusters 0 and 1 are not data clusters, so a start at either one is out of range before
         // any byte is read.
         setEntry(s, "A.BIN", 26, {0x00, 0x00});
     },
     "A.BIN", "its start cluster is out of range", 0, 1},
    {"startOne",
     [](Fat12Disk& s) {
         setEntry(s, "A.BIN", 26, {0x01, 0x00});
     },
     "A.BIN", "its start cluster is out of range", 0, 1},
    {"startPastDisk",
     [](Fat12Disk& s) {
         // 0x0FFF is a start far past the last cluster of the disk.
         setEntry(s, "A.BIN", 26, {0xFF, 0x0F});
     },
     "A.BIN", "its start cluster is out of range", 0, 1},
    {"folderContainsItself",
     [](Fat12Disk& s) {
         File self = fat12build::folder("DIR/SELF");
         // The new folder starts at cluster 8, the cluster of DIR, its own parent, so walking it
         // would enter DIR again.
         self.start = 8;
         s.files.push_back(self);
     },
     "DIR/SELF", "the folder contains itself or its parent", 0, 1},
    {"folderContainsRoot",
     [](Fat12Disk& s) {
         File up = fat12build::folder("DIR/UP");
         // A start of 0 names the root, which holds DIR, this folder's parent.
         up.start = 0;
         s.files.push_back(up);
     },
     "DIR/UP", "the folder contains itself or its parent", 0, 1},
    {"folderChainLoops", [](Fat12Disk& s) { s.fatEntries[8] = 8; }, "DIR",
     "its cluster chain loops", 0, 1},
    {"folderCrossesAFile",
     [](Fat12Disk& s) {
         // DIR now starts at cluster 2, A.BIN's first; with one damaged entry in all, A.BIN must
         // stay whole and DIR is the entry given the problem.
         setEntry(s, "DIR", 26, {0x02, 0x00});
     },
     "DIR", "its chain crosses another file's", 0, 1},
    {"nestedFortyDeep",
     [](Fat12Disk& s) {
         // Builds D01 to D40, each inside the one before, and a file at the bottom; the row
         // expects the 32nd folder to be the one marked as nesting too deep, and no other entry to
         // be damaged.
         std::string path;
         for (int depth = 1; depth <= 40; ++depth) {
             char name[8];
             std::snprintf(name, sizeof name, "D%02d", depth);
             path += (depth > 1 ? "/" : "") + std::string(name);
             s.files.push_back(fat12build::folder(path));
         }
         s.files.push_back(File{path + "/E.TXT", pattern(100, 15)});
     },
     "D01/D02/D03/D04/D05/D06/D07/D08/D09/D10/D11/D12/D13/D14/D15/D16/D17/D18/D19/D20/D21/D22/D23/"
     "D24/D25/D26/D27/D28/D29/D30/D31/D32",
     "its folders nest too deep", 0, 1},
    {"tenThousandEntries",
     [](Fat12Disk& s) {
         s.files.push_back(fat12build::folder("MANY"));
         // Ten thousand 1024-byte files in MANY, each starting at cluster 2, which A.BIN already
         // uses; the row expects 10000 damaged entries and names the last file.
         for (int i = 0; i < 10000; ++i) {
             char name[32];
             std::snprintf(name, sizeof name, "MANY/F%05d", i);
             File file{name, {}};
             file.size = 1024;
             file.start = 2;
             s.files.push_back(file);
         }
     },
     "MANY/F09999", "its chain crosses another file's", 0, 10000},
};

// gtest prints a failing parameter through a PrintTo it finds for the type; this prints the row's
// name instead of the raw bytes of a struct that holds a std::function.
void PrintTo(const Damage& row, std::ostream* out) {
    *out << row.name;
}

class Fat12Damage : public ::testing::TestWithParam<Damage> {};

TEST_P(Fat12Damage, SaysWhatIsWrongAndReadsUpToTheFault) {
    const Damage& row = GetParam();
    Fat12Disk plan = damagedBase();
    row.change(plan);
    const auto started = std::chrono::steady_clock::now();
    Mounted disk(fat12build::build(plan));
    ASSERT_TRUE(disk.mounted);
    std::size_t damaged = 0;
    std::set<std::string> seen;
    // Each row first checks the whole listing: no path appears twice, no read is longer than its
    // entry's size, and a problem text comes back exactly for the damaged entries.
    for (const fs::Entry& entry : disk.volume.entries) {
        EXPECT_TRUE(seen.insert(entry.path).second) << "listed twice: " << entry.path;
        damaged += entry.damaged ? 1 : 0;
        // Every entry reads at most its size, and a damaged one at most the
        // bytes before its fault.
        std::string problem;
        const std::string bytes = disk.read(entry, &problem);
        EXPECT_LE(static_cast<std::int64_t>(bytes.size()), entry.size);
        EXPECT_EQ(problem.empty(), !entry.damaged) << entry.path;
    }
    EXPECT_EQ(damaged, row.damagedCount);
    const fs::Entry* entry = disk.find(row.path);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->damaged);
    EXPECT_EQ(entry->problem, row.problem);
    // The damaged files' bytes come from A.BIN or B.BIN, so the intact prefix is compared with the
    // pattern the file was built from.
    const Bytes whole = std::string(row.path) == "B.BIN" ? pattern(3072, 12) : pattern(3072, 11);
    // Folders and empty files have no data to read, so only the listing checks above apply to
    // them.
    if (!entry->directory && entry->size > 0) {
        std::string problem;
        const std::string bytes = disk.read(*entry, &problem);
        EXPECT_EQ(problem, row.problem);
        ASSERT_EQ(static_cast<std::int64_t>(bytes.size()), row.intact);
        // The MANY files were given no data of their own, so there is nothing to compare their
        // prefix with.
        if (std::string(row.path).find("MANY/") != 0) {
            EXPECT_TRUE(testutil::sameBytes(text(whole).substr(0, bytes.size()), bytes));
        }
    }
    // The other files are whole.
    for (const char* path : {"A.BIN", "B.BIN", "DIR/C.TXT"}) {
        const fs::Entry* other = disk.find(path);
        // Skips the row's own entry and any other entry the change also spoiled; each remaining
        // base file must read its full size with no problem.
        if (other != nullptr && std::string(path) != row.path && !other->damaged) {
            std::string problem;
            EXPECT_EQ(static_cast<std::int64_t>(disk.read(*other, &problem).size()), other->size);
            EXPECT_EQ(problem, "");
        }
    }
    // Every row, including the one with 10000 entries, must build, mount, list and read within
    // five seconds of steady-clock time.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

INSTANTIATE_TEST_SUITE_P(Rows, Fat12Damage, ::testing::ValuesIn(damages),
                         [](const ::testing::TestParamInfo<Damage>& info) {
                             // Names each instance after its row; the names in the table are
                             // unique, as gtest requires.
                             return std::string(info.param.name);
                         });

// Random FAT entries and directory bytes: every listing ends, no file reads
// more than its size, and a damaged file no more than its bytes before the
// fault.
TEST(Fat12, RandomDamageStaysBounded) {
    // A fixed seed makes the 60 rounds the same on every run, so a failure can be repeated.
    std::uint32_t state = 12345;
    auto next = [&state]() {
        // A linear congruential step; state >> 16 of a 32-bit state leaves 16 bits, so next() is
        // never negative and the % below stays in range.
        state = state * 1103515245u + 12345u;
        return static_cast<int>(state >> 16);
    };
    for (int round = 0; round < 60; ++round) {
        Fat12Disk plan = damagedBase();
        plan.files.push_back(fat12build::folder("DIR/DEEP"));
        plan.files.push_back(File{"DIR/DEEP/D.BIN", pattern(5000, 14)});
        for (int i = 0; i < 12; ++i) {
            // Twelve values from 0 to 0xFFF go into FAT entries 2 to 15, the clusters of every
            // file and folder here (A.BIN 2 to 4 up to D.BIN's five clusters, 11 to 15), so free,
            // bad, end and out-of-range marks and loops all turn up.
            plan.fatEntries[2 + next() % 14] = next() % 0x1000;
        }
        // Root entries (logical sector 5) and the folders' clusters (sectors
        // 17 and 19).
        for (int i = 0; i < 6; ++i) {
            // Cycles between the root and the two folders; with cluster c at logical sector 11 +
            // (c - 2), as the next test works out for cluster 6, DIR's cluster 8 is sector 17 and
            // cluster 10 is sector 19; one random byte is written at an offset from 0 to 255.
            const int sector = i % 3 == 0 ? 5 : i % 3 == 1 ? 17 : 19;
            plan.sectorPatches.push_back(
                {sector, next() % 256, {static_cast<std::uint8_t>(next())}});
        }
        Mounted disk(fat12build::build(plan));
        ASSERT_TRUE(disk.mounted);
        for (const fs::Entry& entry : disk.volume.entries) {
            std::string problem;
            const std::string bytes = disk.read(entry, &problem);
            EXPECT_LE(static_cast<std::int64_t>(bytes.size()), entry.size) << entry.path;
            if (entry.damaged && !entry.directory) {
                // For a damaged file, entry.intact is the volume's own count of bytes before the
                // fault, and no read may give more.
                EXPECT_LE(static_cast<std::int64_t>(bytes.size()), entry.intact) << entry.path;
            }
            // A deleted entry reports a problem on reading, as a damaged one does, so only an
            // entry that is neither must read with an empty problem.
            EXPECT_EQ(problem.empty(), !entry.damaged && !entry.deleted) << entry.path;
        }
    }
}

TEST(Fat12, AMissingSectorEndsTheFileThere) {
    d88build::Image image = fat12build::build(damagedBase());
    // B.BIN's second cluster, cluster 6: logical sector 11 + 4 = 15, the
    // last record of cylinder 0, head 1 (track 1).
    std::vector<d88build::Record>& track = image.tracks[1];
    // Index 7 is the eighth record of track 1; with logical sectors 8 to 15 on that track, this
    // removes sector 15, B.BIN's second cluster.
    track.erase(track.begin() + 7);
    Mounted disk(image);
    ASSERT_TRUE(disk.mounted);
    const fs::Entry* entry = disk.find("B.BIN");
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->damaged);
    EXPECT_EQ(entry->problem, "a sector of its chain is missing");
    std::string problem;
    // Only the first cluster, 5, is read: 1024 bytes of B.BIN's pattern, and then the read stops
    // with the same problem the listing gives.
    EXPECT_TRUE(testutil::sameBytes(text(pattern(1024, 12)), disk.read(*entry, &problem)));
    EXPECT_EQ(problem, "a sector of its chain is missing");
}

// Disks that are not FAT12, or that only look like it, are not claimed;
// a header that names the wrong media does not matter.
struct Claim {
    const char* name;
    // Built when the row runs, since each maker patches a fresh plan or image.
    std::function<d88build::Image()> make;
    // Whether mountFat12 must accept the disk.
    bool claimed;
};

// Each row changes one thing detection looks at; only the D88 header's media byte is expected not
// to matter.
const Claim claims[] = {
    {"basicDisk", [] { return d88build::standardDisk('B', 80); }, false},
    {"noBpbWrongMediaByte",
     [] {
         Fat12Disk plan;
         plan.bpb = false;
         // Sector 1 is the first FAT sector; without a BPB the media byte at its start must fit
         // the geometry, and here it is replaced by 0xF9.
         plan.sectorPatches.push_back({1, 0, {0xF9}});
         return fat12build::build(plan);
     },
     false},
    {"noBpbFatNotStartingFF",
     [] {
         Fat12Disk plan;
         plan.format = Format::dd720;
         plan.bpb = false;
         // The FAT's second byte becomes 0x00, so the FAT no longer opens with the bytes a no-BPB
         // disk is found by.
         plan.sectorPatches.push_back({1, 1, {0x00}});
         return fat12build::build(plan);
     },
     false},
    {"bpbWithThreeFatsOnAnUnknownShape",
     [] {
         Fat12Disk plan;
         plan.format = Format::dd720;
         // Offset 0x10 of the boot sector is the BPB's count of FATs, set here to 3.
         plan.sectorPatches.push_back({0, 0x10, {3}});
         // 8 records a track: the shape of 640 KB disks, whose media byte
         // the FAT does not hold.
         d88build::Image image = fat12build::build(plan);
         for (auto& [track, records] : image.tracks) {
             // Drops the last record of each track, leaving each one a record short.
             records.pop_back();
         }
         return image;
     },
     false},
    {"bpbMediaNotInFat",
     [] {
         Fat12Disk plan;
         plan.format = Format::hd1440;
         // The FAT's first byte becomes 0xF8, so it no longer matches the media byte that the BPB
         // gives.
         plan.sectorPatches.push_back({1, 0, {0xF8}});
         return fat12build::build(plan);
     },
     false},
    {"headerSays2D",
     [] {
         d88build::Image image = fat12build::build(Fat12Disk());
         // 0x00 in the D88 header's media field; the row expects the disk to be claimed anyway.
         image.media = 0x00;
         return image;
     },
     true},
};

// Prints the row's name in failure messages, as for the damage rows.
void PrintTo(const Claim& row, std::ostream* out) {
    *out << row.name;
}

class Fat12Claims : public ::testing::TestWithParam<Claim> {};

TEST_P(Fat12Claims, ClaimsOnlyFat12Disks) {
    // The mounted flag is the claim: it is true only when mountFat12 accepted the indexed disk.
    Mounted disk(GetParam().make());
    EXPECT_EQ(disk.mounted, GetParam().claimed);
}

INSTANTIATE_TEST_SUITE_P(Rows, Fat12Claims, ::testing::ValuesIn(claims),
                         [](const ::testing::TestParamInfo<Claim>& info) {
                             return std::string(info.param.name);
                         });

// ---- The real disks against mtools.

std::string findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    // Uses /usr/bin:/bin when PATH is unset.
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t from = 0;
    // One PATH segment each pass; when no colon is left, find gives npos, clamped to the end, so
    // the last segment is still tried and from then moves past the end to stop. For "/a::/b" it
    // tries /a, skips the empty middle segment, then tries /b.
    while (from <= dirs.size()) {
        const std::size_t colon = std::min(dirs.find(':', from), dirs.size());
        const std::string candidate = dirs.substr(from, colon - from) + "/" + name;
        struct stat info;
        // Only a regular file counts, and the first match in PATH order wins; the execute bit is
        // not checked.
        if (colon > from && ::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            return candidate;
        }
        from = colon + 1;
    }
    // An empty string means the program was not found; callers test empty().
    return "";
}

testutil::RunResult mtools(const std::string& program, const std::vector<std::string>& args,
                           const std::string& cwd) {
    testutil::Launch setup;
    // Setting MTOOLS_SKIP_CHECK to 1 makes mtools skip most of its sanity checks of the disk.
    setup.environment.push_back({"MTOOLS_SKIP_CHECK", "1"});
    return testutil::launch(program, args, cwd, setup);
}

// Lays the image's sectors out flat, as mtools reads an image, and compares
// the listing (without deleted entries), the label, the free space and every
// file's bytes with what mtools gives.
void compareWithMtools(Mounted& disk) {
    const std::string mdir = findProgram("mdir");
    const std::string mcopy = findProgram("mcopy");
    const std::string mlabel = findProgram("mlabel");
    ASSERT_FALSE(mdir.empty() || mcopy.empty() || mlabel.empty());
    // The image's sectors in ascending (C, H, R) order, as mtools reads a
    // flat image.
    const std::string flat = disk.dir.file("flat.img");
    {
        std::FILE* out = std::fopen(flat.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        // Each sector is read at the volume's sector size and must come back whole, so each
        // sector's offset in the flat file is its index in sectors() times that size.
        const int size = disk.volume.sectorSize;
        std::vector<unsigned char> data(static_cast<std::size_t>(size));
        for (const fs::Sector& sector : disk.disk.sectors()) {
            const int got = disk.disk.read(sector.c, sector.h, sector.r, data.data(), size);
            ASSERT_EQ(got, size);
            ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), out), data.size());
        }
        ASSERT_EQ(std::fclose(out), 0);
    }

    // The listing: paths (a folder's with '/'), without deleted entries.
    const testutil::RunResult bare = mtools(mdir, {"-i", flat, "-/", "-b", "::"}, disk.dir.path());
    ASSERT_EQ(bare.status, 0) << bare.err;
    std::vector<std::string> theirs;
    std::size_t from = 0;
    // Splits the output into lines; if the last line has no newline, find gives npos, substr takes
    // the rest and from jumps to the end.
    while (from < bare.out.size()) {
        const std::size_t end = bare.out.find('\n', from);
        std::string line = bare.out.substr(from, end - from);
        from = end == std::string::npos ? bare.out.size() : end + 1;
        // Keeps only lines starting with "::/" and strips that prefix, which leaves paths in the
        // same form as entry.path.
        if (line.rfind("::/", 0) == 0) {
            theirs.push_back(line.substr(3));
        }
    }
    std::vector<std::string> ours;
    for (const fs::Entry& entry : disk.volume.entries) {
        EXPECT_FALSE(entry.damaged) << entry.path << ": " << entry.problem;
        if (entry.deleted) {
            continue;
        }
        // A folder's path gets a trailing '/' so that it matches mdir's bare output.
        ours.push_back(entry.directory ? entry.path + "/" : entry.path);
    }
    // mtools lists a folder's files after its whole parent; here they
    // follow the folder: the same paths, in another order.
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    EXPECT_EQ(ours, theirs);

    // The label and the free space.
    const testutil::RunResult label = mtools(mlabel, {"-s", "-i", flat, "::"}, disk.dir.path());
    ASSERT_EQ(label.status, 0) << label.err;
    std::string name = label.out;
    const std::string lead = " Volume label is ";
    if (name.rfind(lead, 0) == 0) {
        name = name.substr(lead.size());
    }
    while (!name.empty() && (name.back() == ' ' || name.back() == '\n')) {
        name.pop_back();
    }
    EXPECT_EQ(disk.volume.label, name);
    const testutil::RunResult full = mtools(mdir, {"-i", flat, "-/", "::"}, disk.dir.path());
    ASSERT_EQ(full.status, 0) << full.err;
    // The free space is read from the last line of the output that contains " bytes free".
    const std::size_t freeAt = full.out.rfind(" bytes free");
    ASSERT_NE(freeAt, std::string::npos) << full.out;
    // If no newline comes before it, rfind gives npos, and adding 1 wraps to 0, the start of the
    // output.
    const std::size_t lineStart = full.out.rfind('\n', freeAt) + 1;
    std::string digits;
    // Keeps only digits, so grouping characters between them drop out: "  1 234 567 bytes free"
    // gives "1234567".
    for (std::size_t i = lineStart; i < freeAt; ++i) {
        if (full.out[i] >= '0' && full.out[i] <= '9') {
            digits += full.out[i];
        }
    }
    EXPECT_EQ(std::to_string(disk.volume.freeBytes), digits);

    // Every file's bytes.
    const std::string copied = disk.dir.file("copied");
    ASSERT_EQ(::mkdir(copied.c_str(), 0755), 0);
    const testutil::RunResult copy =
        mtools(mcopy, {"-s", "-n", "-i", flat, "::/", copied + "/"}, disk.dir.path());
    ASSERT_EQ(copy.status, 0) << copy.err;
    for (const fs::Entry& entry : disk.volume.entries) {
        if (entry.deleted || entry.directory) {
            continue;
        }
        std::string problem;
        const std::string bytes = disk.read(entry, &problem);
        EXPECT_EQ(problem, "") << entry.path;
        EXPECT_EQ(static_cast<std::int64_t>(bytes.size()), entry.size) << entry.path;
        // Each file copied by mcopy is found under copied/ by its listed path, and its bytes must
        // equal what readFat12 gives.
        EXPECT_TRUE(testutil::sameBytes(testutil::readFile(copied + "/" + entry.path), bytes))
            << entry.path;
    }
}

bool haveMtools() {
    return !findProgram("mdir").empty() && !findProgram("mcopy").empty() &&
           !findProgram("mlabel").empty();
}

class Fat12RealDisk : public ::testing::TestWithParam<const char*> {};

TEST_P(Fat12RealDisk, MatchesMtoolsOnTheFlattenedImage) {
    const std::string path = std::string(REALDISKS_DIR) + "/" + GetParam();
    // A missing disk or missing tools skips the test instead of failing it.
    if (!testutil::fileExists(path)) {
        GTEST_SKIP() << path << " is not there";
    }
    if (!haveMtools()) {
        GTEST_SKIP() << "mtools (Debian package mtools) is not installed";
    }
    Mounted disk(path);
    ASSERT_TRUE(disk.mounted);
    compareWithMtools(disk);
    int files = 0;
    int deleted = 0;
    for (const fs::Entry& entry : disk.volume.entries) {
        files += entry.deleted || entry.directory ? 0 : 1;
        deleted += entry.deleted ? 1 : 0;
    }
    EXPECT_GT(files, 0);
    // FPUTEST.D77 also has known contents: one deleted entry, the label AOMORI and a file
    // FPU2/MAIN.EXP inside a folder.
    if (std::string(GetParam()) == "FPUTEST.D77") {
        EXPECT_EQ(deleted, 1);
        EXPECT_EQ(disk.volume.label, "AOMORI");
        ASSERT_NE(disk.find("FPU2/MAIN.EXP"), nullptr);
    }
}

// The real disks of other file systems are left to their modules.
TEST(Fat12, DoesNotClaimTheOtherRealDisks) {
    for (const char* name : {"2019_FM77AVDEMO_CaptainYS_V2.D77", "x1ndp_sample_2d.d88",
                             "blank1d.d88", "brown.d88", "Legacy89DiskKit_test.d88",
                             "x1t_crtcv_2d.d88", "x1t_crtcv_2hd.d88", "unformat_2hd.d88"}) {
        const std::string path = std::string(REALDISKS_DIR) + "/" + name;
        // The first missing disk skips the whole test, so the disks after it in the list are not
        // checked.
        if (!testutil::fileExists(path)) {
            GTEST_SKIP() << path << " is not there";
        }
        Mounted disk(path);
        EXPECT_FALSE(disk.mounted) << name;
    }
}

// The builder's disks read the same through mtools: the builder writes
// what DOS writes.
TEST(Fat12, BuiltDisksMatchMtools) {
    if (!haveMtools()) {
        GTEST_SKIP() << "mtools (Debian package mtools) is not installed";
    }
    // Each format gets a fragmented file, a 40-cluster file, a deleted file, a folder with a file
    // and a root file after the folder, all read through both this code and mtools.
    for (Format format : {Format::pc98_2hd, Format::dd640, Format::dd720, Format::hd1440}) {
        SCOPED_TRACE(formatName(format));
        const int cluster = fat12build::geometry(format).clusterSize();
        Fat12Disk plan;
        plan.format = format;
        plan.label = "BUILT";
        File fragmented{"FRAG.DAT", pattern(static_cast<std::size_t>(cluster) * 3 - 1, 3)};
        fragmented.clusters = {300, 200, 250};
        File gone{"GONE.TMP", pattern(100, 4)};
        gone.deleted = true;
        plan.files = {File{"ONE.TXT", pattern(100, 1)},
                      File{"MANY.BIN", pattern(static_cast<std::size_t>(cluster) * 40 + 3, 2)},
                      fragmented,
                      gone,
                      fat12build::folder("SUB"),
                      File{"SUB/IN.TXT", pattern(static_cast<std::size_t>(cluster) + 1, 5)},
                      File{"LAST.TXT", fat12build::bytesOf("last")}};
        Mounted disk(fat12build::build(plan));
        ASSERT_TRUE(disk.mounted);
        compareWithMtools(disk);
    }
}

INSTANTIATE_TEST_SUITE_P(Disks, Fat12RealDisk, ::testing::Values("TsugaruUtil.D77", "FPUTEST.D77"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             // Names each instance after the file name up to its first dot, such
                             // as FPUTEST.
                             return name.substr(0, name.find('.'));
                         });

} // namespace
