// Tests of the F-BASIC file system: disks built in the test, damaged ones,
// and the real disks.

#include "fs/filesystem.h"
#include "fs_disks.h"
#include "support/d88builder.h"
#include "support/fbasic_disk.h"
#include "support/n88basic_disk.h"

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using d88build::Bytes;
using fsdisks::haveRealDisks;
using fsdisks::Opened;
using fsdisks::pattern;
using fsdisks::realDisk;

constexpr int clusterBytes = 8 * 256;

// Wraps fs::readFBasic, which returns null on success or a reason string on failure, and turns
// null into an empty string so tests can compare problems with "". The bytes are returned even on
// failure, because the damage test checks the part read before the fault.
std::vector<unsigned char> readEntry(Opened& opened, const fs::Volume& volume,
                                     const fs::Entry& entry, std::string& problem) {
    std::vector<unsigned char> out;
    const char* why = fs::readFBasic(opened.disk, volume, entry, out);
    problem = why == nullptr ? "" : why;
    return out;
}

// Fields of each planned file, as the expectations below show: name, type byte (0 BASIC, 1 data, 2
// machine code), a byte where 0xFF means ascii, a byte where 0xFF means random access, the
// contents, whether it is deleted, and an explicit cluster chain. An empty chain lets the builder
// choose the clusters.
TEST(FsFBasic, ListsAndReadsFiles) {
    d88build::fbasic::Plan plan;
    plan.files = {
        {"LOADER", 0, 0xFF, 0x00, pattern(10, 1), false, {}},
        // Three whole clusters and three sectors of a fourth.
        {"MAIN", 2, 0x00, 0x00, pattern(3 * clusterBytes + 2 * 256 + 5, 2), false, {}},
        // A chain that runs backwards and jumps.
        {"SCORES", 1, 0xFF, 0xFF, pattern(2 * clusterBytes + 1, 3), false, {151, 140, 145}},
        // Half-width katakana: ｹﾞｰﾑ.
        {"\xB9\xDE\xB0\xD1", 0, 0x00, 0x00, pattern(2 * 256, 4), false, {}},
        {"OLD", 2, 0x00, 0x00, pattern(300, 5), true, {}},
        // A type byte no BASIC writes: still a file.
        {"ODD", 0xFF, 0x00, 0x00, pattern(256, 6), false, {}},
    };
    const d88build::fbasic::Built built = d88build::fbasic::make(plan);
    Opened opened(built.image);
    fs::Volume volume;
    ASSERT_TRUE(fs::mountFBasic(opened.disk, volume));
    EXPECT_EQ(volume.kind, fs::Kind::fBasic);
    ASSERT_EQ(volume.entries.size(), plan.files.size());
    // Names are shown as UTF-8, so the half-width katakana bytes become three-byte sequences. A
    // deleted entry's first name byte is zero, so "OLD" is listed as "%00LD".
    const char* paths[] = {"LOADER", "MAIN",
                           "SCORES", "\xEF\xBD\xB9\xEF\xBE\x9E\xEF\xBD\xB0\xEF\xBE\x91",
                           "%00LD",  "ODD"};
    const char* types[] = {"BASIC", "machine code", "data", "BASIC", "machine code", "unknown"};
    const char* attributes[] = {"ascii",  "binary", "ascii, random access",
                                "binary", "binary", "binary"};
    int used = 0;
    for (std::size_t i = 0; i < volume.entries.size(); ++i) {
        const fs::Entry& entry = volume.entries[i];
        SCOPED_TRACE(paths[i]);
        EXPECT_EQ(entry.path, paths[i]);
        EXPECT_EQ(entry.type, plan.files[i].type);
        EXPECT_EQ(entry.typeText, types[i]);
        EXPECT_EQ(entry.attributeText, attributes[i]);
        // F-BASIC entries carry no load or exec address, so both are -1 for every file.
        EXPECT_EQ(entry.load, -1);
        EXPECT_EQ(entry.exec, -1);
        EXPECT_FALSE(entry.damaged) << entry.problem;
        std::string problem;
        const std::vector<unsigned char> bytes = readEntry(opened, volume, entry, problem);
        // Deleted entries get no size, and reading one fails with a reason instead of returning
        // stale clusters.
        if (plan.files[i].deleted) {
            EXPECT_TRUE(entry.deleted);
            EXPECT_EQ(entry.size, -1);
            EXPECT_EQ(problem, "it is deleted");
            continue;
        }
        // The builder's contents, not the planned pattern, are the reference for both the listed
        // size and the bytes read.
        EXPECT_EQ(entry.size, static_cast<std::int64_t>(built.contents[i].size()));
        EXPECT_EQ(problem, "");
        EXPECT_EQ(bytes, built.contents[i]);
        // Only live files count toward used clusters, so the clusters of the deleted OLD must come
        // back as free space.
        used += static_cast<int>(built.clusters[i].size());
    }
    // nameBytes keeps the raw name field padded with spaces to eight bytes, unlike path.
    EXPECT_EQ(volume.entries[0].nameBytes, "LOADER  ");
    EXPECT_EQ(volume.freeBytes,
              static_cast<std::int64_t>(d88build::fbasic::clusterCount - used) * clusterBytes);
}

// A single file of every cluster: with 152 clusters that is 152 * 2048 = 311296 bytes, leaving no
// free space. This checks that the last cluster and the size sum do not overflow or stop one
// short.
TEST(FsFBasic, HoldsTheLargestFileTheDiskHolds) {
    d88build::fbasic::Plan plan;
    const std::size_t size =
        static_cast<std::size_t>(d88build::fbasic::clusterCount) * clusterBytes;
    plan.files = {{"ALL", 2, 0, 0, pattern(size, 9), false, {}}};
    const d88build::fbasic::Built built = d88build::fbasic::make(plan);
    // A plan too large for the disk would presumably give an empty image, so stop before opening
    // it.
    ASSERT_FALSE(built.image.tracks.empty());
    Opened opened(built.image);
    fs::Volume volume;
    ASSERT_TRUE(fs::mountFBasic(opened.disk, volume));
    ASSERT_EQ(volume.entries.size(), 1u);
    EXPECT_EQ(volume.entries[0].size, static_cast<std::int64_t>(size));
    EXPECT_EQ(volume.freeBytes, 0);
    std::string problem;
    EXPECT_EQ(readEntry(opened, volume, volume.entries[0], problem), built.contents[0]);
    EXPECT_EQ(problem, "");
}

TEST(FsFBasic, ListsAFullDirectory) {
    // 232 entries over both heads of cylinder 1; 152 clusters for files.
    d88build::fbasic::Plan plan;
    // Each live file takes exactly one cluster, so files 0 to 151 fill the disk. Files from
    // clusterCount on are marked deleted, because no cluster is left for them.
    for (int i = 0; i < d88build::fbasic::directoryEntries; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "FILE%03d", i);
        plan.files.push_back(
            {name, 1, 0, 0, pattern(256, i), i >= d88build::fbasic::clusterCount, {}});
    }
    Opened opened(d88build::fbasic::make(plan).image);
    fs::Volume volume;
    ASSERT_TRUE(fs::mountFBasic(opened.disk, volume));
    ASSERT_EQ(volume.entries.size(), static_cast<std::size_t>(d88build::fbasic::directoryEntries));
    // Entries 151 and 152 sit on either side of the live/deleted boundary.
    EXPECT_EQ(volume.entries[151].path, "FILE151");
    EXPECT_EQ(volume.entries[151].size, 256);
    EXPECT_TRUE(volume.entries[152].deleted);
    EXPECT_EQ(volume.freeBytes, 0);
    for (const fs::Entry& entry : volume.entries) {
        EXPECT_FALSE(entry.damaged) << entry.path << ": " << entry.problem;
    }
}

// Damage, each row on a disk of three files: FIRST (four clusters, the
// last one half used), SECOND (two clusters) and THIRD (one sector).
struct Damage {
    // Label shown by SCOPED_TRACE for the row.
    const char* what;
    // Edit applied to a copy of the plan before building. It may be null.
    std::function<void(d88build::fbasic::Plan&, const std::vector<std::vector<int>>&)> plan;
    // Edit applied to the built image after building. It may be null.
    std::function<void(d88build::Image&, const std::vector<std::vector<int>>&)> image;
    std::size_t file; // the damaged one
    // Reason expected both on the listed entry and from a read.
    const char* problem;
    std::int64_t size; // bytes listed and read
};

TEST(FsFBasic, ReportsDamagedChains) {
    d88build::fbasic::Plan base;
    base.files = {{"FIRST", 2, 0, 0, pattern(3 * clusterBytes + 4 * 256, 1), false, {}},
                  {"SECOND", 2, 0, 0, pattern(2 * clusterBytes, 2), false, {}},
                  {"THIRD", 2, 0, 0, pattern(1, 3), false, {}}};
    // The undamaged chains tell each row which cluster to edit. The rows assume make lays out the
    // edited plan the same way it laid out base.
    const std::vector<std::vector<int>> chains = d88build::fbasic::make(base).clusters;
    using Chains = const std::vector<std::vector<int>>&;
    using Plan = d88build::fbasic::Plan;
    // Sets the FAT byte of the cluster at position at in file index's chain. A negative value -n
    // instead names the n-th cluster of FIRST's chain. For example, fat(0, 2, -1) points FIRST's
    // third cluster back at its first, so three clusters are read before the loop is seen.
    auto fat = [](int index, int at, int value) {
        return [=](Plan& plan, Chains c) {
            plan.fat[c[index][at]] =
                static_cast<std::uint8_t>(value < 0 ? c[0][-value - 1] : value);
        };
    };
    // Each expected size is what comes before the fault. A bad link after two clusters gives 2 *
    // 2048. A bad end mark on the fourth cluster gives three clusters. SECOND joining FIRST's
    // second cluster keeps SECOND's own first cluster. A start cluster of 152 gives nothing.
    const Damage rows[] = {
        {"a loop back to the first cluster", fat(0, 2, -1), nullptr, 0, "its cluster chain loops",
         3 * clusterBytes},
        {"a link past the last cluster", fat(0, 1, 0x98), nullptr, 0, "its chain leaves the disk",
         2 * clusterBytes},
        {"an end mark of more sectors than a cluster has", fat(0, 3, 0xC8), nullptr, 0,
         "its chain ends with a bad end mark", 3 * clusterBytes},
        {"a chain that runs into a free cluster", fat(0, 1, 0xFF), nullptr, 0,
         "its chain ends without an end mark", clusterBytes},
        {"a chain that joins an earlier file's", fat(1, 0, -2), nullptr, 1,
         "its chain crosses another file's", clusterBytes},
        {"a start past the last cluster", [](Plan& plan, Chains) { plan.entry[14] = 152; }, nullptr,
         0, "its start cluster is out of range", 0},
        {"a sector missing from the image", nullptr,
         [](d88build::Image& image, Chains c) {
             // Cluster k is half of track 4 + k / 2.
             auto& records = image.tracks[4 + c[0][1] / 2];
             // Each track holds two clusters of eight sectors. Position (c % 2) * 8 + 2 is
             // therefore the third sector of cluster c. For c = 5 that is record 10 of track 6, so
             // the read stops after one cluster and two sectors. This assumes the track's records
             // are stored in sector order.
             records.erase(records.begin() + (c[0][1] % 2) * 8 + 2);
         },
         0, "its data is missing from the image", clusterBytes + 2 * 256},
    };
    // The same damage must show up when mounting and when reading. The damaged file yields exactly
    // the prefix before the fault, and the other two files stay intact.
    for (const Damage& row : rows) {
        SCOPED_TRACE(row.what);
        Plan plan = base;
        if (row.plan) {
            row.plan(plan, chains);
        }
        d88build::fbasic::Built built = d88build::fbasic::make(plan);
        if (row.image) {
            row.image(built.image, chains);
        }
        Opened opened(built.image);
        fs::Volume volume;
        ASSERT_TRUE(fs::mountFBasic(opened.disk, volume));
        ASSERT_EQ(volume.entries.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            const fs::Entry& entry = volume.entries[i];
            SCOPED_TRACE(entry.path);
            std::string problem;
            const std::vector<unsigned char> bytes = readEntry(opened, volume, entry, problem);
            if (i == row.file) {
                EXPECT_TRUE(entry.damaged);
                EXPECT_EQ(entry.problem, row.problem);
                EXPECT_EQ(problem, row.problem);
                EXPECT_EQ(entry.size, row.size);
                EXPECT_EQ(bytes,
                          std::vector<unsigned char>(built.contents[i].begin(),
                                                     built.contents[i].begin() +
                                                         static_cast<std::ptrdiff_t>(row.size)));
            } else {
                EXPECT_FALSE(entry.damaged) << entry.problem;
                EXPECT_EQ(problem, "");
                EXPECT_EQ(bytes, built.contents[i]);
            }
        }
    }
}

TEST(FsFBasic, ClaimsNoOtherDisk) {
    struct Case {
        const char* what;
        d88build::Image image;
    };
    // A layout that is right but has every byte zeroed, so the checks cannot rest on geometry
    // alone.
    d88build::Image zeros = d88build::fbasic::make({}).image;
    for (auto& [track, records] : zeros.tracks) {
        for (d88build::Record& record : records) {
            record.data.assign(256, 0x00);
        }
    }
    d88build::fbasic::Plan garbage;
    // Values from 0xA0 to 0xBF fill the FAT, a range the row treats as out of range for links and
    // end marks.
    for (int cluster = 0; cluster < d88build::fbasic::clusterCount; ++cluster) {
        garbage.fat[cluster] = static_cast<std::uint8_t>(0xA0 + cluster % 32);
    }
    d88build::Image twoDd = d88build::fbasic::make({}).image;
    // Adds tracks 80 to 159 to an otherwise empty F-BASIC image, making an 80-cylinder disk that
    // must not be claimed.
    for (int track = 80; track < 160; ++track) {
        twoDd.tracks[track] = d88build::standardTrack(track);
    }
    d88build::n88basic::Plan n88;
    n88.files = {{"PROG", "BAS", 0x80, pattern(5000, 1), false, {}}};
    const Case cases[] = {
        {"an N88-BASIC 2D disk", d88build::n88basic::make(n88).image},
        {"a disk of E5 sectors", d88build::standardDisk('X', 80)},
        {"a disk of zeros", zeros},
        {"a FAT of values out of range", d88build::fbasic::make(garbage).image},
        {"a disk of 80 cylinders", twoDd},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        Opened opened(row.image);
        fs::Volume volume;
        EXPECT_FALSE(fs::mountFBasic(opened.disk, volume));
        // A failed mount must leave the volume's kind at none, not half set.
        EXPECT_EQ(volume.kind, fs::Kind::none);
    }
}

TEST(FsFBasic, ReadsTheFm77avDemoDisk) {
    if (!haveRealDisks()) {
        GTEST_SKIP() << "no real disks at " << REALDISKS_DIR;
    }
    Opened opened(realDisk("2019_FM77AVDEMO_CaptainYS_V2.D77"));
    fs::Volume volume;
    // Goes through the general fs::mount, so detection must pick F-BASIC over the other file
    // systems.
    fs::mount(opened.disk, volume);
    EXPECT_EQ(volume.kind, fs::Kind::fBasic);
    EXPECT_STREQ(fs::kindName(volume.kind), "f-basic");
    struct Expected {
        const char* path;
        int type;
        const char* attributes;
        std::int64_t size;
    };
    // Sizes from the FAT: whole clusters of 8 sectors, then the sectors the
    // end mark says are used.
    const Expected files[] = {
        {"DEMO2019", 0, "ascii", 1 * 256},   {"DM2019-0", 2, "binary", 129 * 256},
        {"DM2019-1", 2, "binary", 71 * 256}, {"DM2019-2", 2, "binary", 65 * 256},
        {"DM2019-3", 2, "binary", 7 * 256},  {"DM2019M", 2, "binary", 153 * 256},
        {"DM2019L", 2, "binary", 5 * 256},
    };
    ASSERT_EQ(volume.entries.size(), 7u);
    std::int64_t used = 0;
    for (std::size_t i = 0; i < 7; ++i) {
        const fs::Entry& entry = volume.entries[i];
        SCOPED_TRACE(files[i].path);
        EXPECT_EQ(entry.path, files[i].path);
        EXPECT_EQ(entry.type, files[i].type);
        EXPECT_EQ(entry.attributeText, files[i].attributes);
        EXPECT_EQ(entry.size, files[i].size);
        EXPECT_FALSE(entry.damaged) << entry.problem;
        EXPECT_FALSE(entry.deleted);
        std::string problem;
        const std::vector<unsigned char> bytes = readEntry(opened, volume, entry, problem);
        EXPECT_EQ(problem, "");
        EXPECT_EQ(static_cast<std::int64_t>(bytes.size()), files[i].size);
        // Each file owns whole clusters, so sectors round up to clusters. For example, 129 sectors
        // make 17 clusters, and the seven files use 58 in all, leaving 94 * 2048 bytes free.
        used += (entry.size + clusterBytes - 1) / clusterBytes;
    }
    EXPECT_EQ(volume.entries[5].nameBytes, "DM2019M ");
    EXPECT_EQ(volume.freeBytes, (152 - used) * clusterBytes);
    // The BASIC loader is ascii text; the machine-code files start with
    // the header LOADM reads: 0, length, load address.
    std::string problem;
    const std::vector<unsigned char> loader = readEntry(opened, volume, volume.entries[0], problem);
    // The loader's listed size is one sector, so the first 40 bytes are in range.
    const std::string text(loader.begin(), loader.begin() + 40);
    EXPECT_EQ(text.substr(0, 19), "\r\n10 CLEAR,&H6FFF\r\n");
    const std::vector<unsigned char> code = readEntry(opened, volume, volume.entries[1], problem);
    // Checks the first five bytes of DM2019-0 against the known header bytes.
    EXPECT_EQ(std::vector<unsigned char>(code.begin(), code.begin() + 5),
              (std::vector<unsigned char>{0x00, 0x80, 0x9A, 0x18, 0x00}));
}

// Blank, unformatted and other systems' real disks, in 2D and 2HD geometry, must all be refused.
TEST(FsFBasic, ClaimsNoRealDiskOfAnotherFileSystem) {
    if (!haveRealDisks()) {
        GTEST_SKIP() << "no real disks at " << REALDISKS_DIR;
    }
    for (const char* name : {"blank1d.d88", "x1ndp_sample_2d.d88", "Legacy89DiskKit_test.d88",
                             "TsugaruUtil.D77", "FPUTEST.D77", "brown.d88", "x1t_crtcv_2d.d88",
                             "x1t_crtcv_2hd.d88", "unformat_2hd.d88"}) {
        SCOPED_TRACE(name);
        Opened opened(realDisk(name));
        fs::Volume volume;
        EXPECT_FALSE(fs::mountFBasic(opened.disk, volume));
    }
}

} // namespace
