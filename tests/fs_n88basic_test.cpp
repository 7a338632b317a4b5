// Tests of the N88-BASIC family file system: disks built in the test for
// every geometry, damaged ones, and the real disks.

#include "fs/filesystem.h"
#include "fs_disks.h"
#include "support/d88builder.h"
#include "support/fbasic_disk.h"
#include "support/n88basic_disk.h"

#include <cstddef>
#include <cstdio>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using d88build::Bytes;
using d88build::n88basic::Geometry;

using fsdisks::Opened;
using fsdisks::pattern;

// Wraps readN88Basic, turning a null problem into "" so it can be compared as a string.
std::vector<unsigned char> readEntry(Opened& opened, const fs::Volume& volume,
                                     const fs::Entry& entry, std::string& problem) {
    std::vector<unsigned char> out;
    const char* why = fs::readN88Basic(opened.disk, volume, entry, out);
    problem = why == nullptr ? "" : why;
    return out;
}

// The first size bytes of bytes; size must not exceed bytes.size().
std::vector<unsigned char> prefix(const Bytes& bytes, std::int64_t size) {
    return std::vector<unsigned char>(bytes.begin(),
                                      bytes.begin() + static_cast<std::ptrdiff_t>(size));
}

struct GeometryCase {
    Geometry geometry;
    const char* title;
    // Clusters the file system keeps for itself, subtracted when counting the clusters files may
    // use.
    int reserved; // clusters of the directory track, and of 2HD's index track
};

const GeometryCase geometries[] = {
    {Geometry::pc6001_1d, "PC-6001 1D", 2},
    {Geometry::pc8801_2d, "PC-8801 2D", 2},
    {Geometry::pc9801_2dd, "PC-9801 2DD", 1},
    {Geometry::pc98_2hd, "2HD", 2},
};

int clusterBytes(Geometry geometry) {
    // Sectors are 256 bytes in every geometry here, so the cluster size follows from the sectors
    // per cluster.
    return d88build::n88basic::layout(geometry).sectorsPerCluster * 256;
}

TEST(FsN88Basic, ListsAndReadsEveryGeometry) {
    for (const GeometryCase& geometry : geometries) {
        SCOPED_TRACE(geometry.title);
        const d88build::n88basic::Layout layout = d88build::n88basic::layout(geometry.geometry);
        const int perCluster = clusterBytes(geometry.geometry);
        const int count = layout.clusterCount;
        d88build::n88basic::Plan plan;
        plan.geometry = geometry.geometry;
        // Each file is name, extension, attribute byte, data, deleted flag and, when not empty,
        // the clusters to use in that order.
        plan.files = {
            {"ONE", "BAS", 0x80, pattern(10, 1), false, {}},
            // Three whole clusters and three sectors of a fourth.
            {"MANY", "", 0x01, pattern(3 * perCluster + 2 * 256 + 5, 2), false, {}},
            // A chain that runs backwards and jumps.
            {"FRAG",
             "DAT",
             0x00,
             pattern(2 * perCluster + 1, 3),
             false,
             {count - 1, count - 5, count - 3}},
            // Half-width katakana: ｱｲｳ.ﾃｽ, write-protected tokenized BASIC.
            {"\xB1\xB2\xB3", "\xC3\xBD", 0x90, pattern(1, 4), false, {}},
            {"OLD", "", 0x80, pattern(300, 5), true, {}},
        };
        // built.contents holds each file as the disk stores it, and built.clusters the clusters
        // each file was given.
        const d88build::n88basic::Built built = d88build::n88basic::make(plan);
        Opened opened(built.image);
        fs::Volume volume;
        ASSERT_TRUE(fs::mountN88Basic(opened.disk, volume));
        EXPECT_EQ(volume.kind, fs::Kind::n88Basic);
        ASSERT_EQ(volume.entries.size(), 5u);
        // The deleted file's name starts with a 0x00 byte, shown as "%00" before the rest of
        // "OLD"; the katakana come back as UTF-8.
        const char* paths[] = {"ONE.BAS", "MANY", "FRAG.DAT",
                               "\xEF\xBD\xB1\xEF\xBD\xB2\xEF\xBD\xB3.\xEF\xBE\x83\xEF\xBD\xBD",
                               "%00LD"};
        // Attribute 0x80 reads as BASIC, 0x01 as machine code and 0x00 as ascii; the read-only
        // 0x90 is still BASIC.
        const char* types[] = {"BASIC", "machine code", "ascii", "BASIC", "BASIC"};
        int used = 0;
        for (std::size_t i = 0; i < volume.entries.size(); ++i) {
            const fs::Entry& entry = volume.entries[i];
            SCOPED_TRACE(paths[i]);
            EXPECT_EQ(entry.path, paths[i]);
            EXPECT_EQ(entry.typeText, types[i]);
            EXPECT_FALSE(entry.damaged) << entry.problem;
            std::string problem;
            const std::vector<unsigned char> bytes = readEntry(opened, volume, entry, problem);
            if (plan.files[i].deleted) {
                EXPECT_TRUE(entry.deleted);
                // A deleted entry has no size, -1, and cannot be read.
                EXPECT_EQ(entry.size, -1);
                EXPECT_EQ(problem, "it is deleted");
                continue;
            }
            EXPECT_FALSE(entry.deleted);
            // The listed size is that of the stored contents, not of the data given to the plan.
            EXPECT_EQ(entry.size, static_cast<std::int64_t>(built.contents[i].size()));
            EXPECT_EQ(problem, "");
            EXPECT_EQ(bytes, built.contents[i]);
            used += static_cast<int>(built.clusters[i].size());
        }
        // The raw name field is 6 bytes of name and 3 of extension, padded with spaces.
        EXPECT_EQ(volume.entries[0].nameBytes, "ONE   BAS");
        EXPECT_EQ(volume.entries[0].attributes, 0x80);
        EXPECT_EQ(volume.entries[0].attributeText, "binary");
        EXPECT_EQ(volume.entries[3].attributeText, "binary, read-only");
        EXPECT_EQ(volume.entries[1].attributeText, "machine code");
        // With the example of 2D, 160 clusters less 2 reserved less those used, times 2048 bytes.
        EXPECT_EQ(volume.freeBytes,
                  static_cast<std::int64_t>(count - geometry.reserved - used) * perCluster);
    }
}

TEST(FsN88Basic, HoldsTheLargestFileTheDiskHolds) {
    for (const GeometryCase& geometry : geometries) {
        SCOPED_TRACE(geometry.title);
        const int count = d88build::n88basic::layout(geometry.geometry).clusterCount;
        d88build::n88basic::Plan plan;
        plan.geometry = geometry.geometry;
        // Every cluster not reserved, so the file fills the disk and freeBytes must be 0.
        const std::size_t size =
            static_cast<std::size_t>(count - geometry.reserved) * clusterBytes(geometry.geometry);
        plan.files = {{"ALL", "", 0x01, pattern(size, 9), false, {}}};
        const d88build::n88basic::Built built = d88build::n88basic::make(plan);
        ASSERT_FALSE(built.image.tracks.empty());
        Opened opened(built.image);
        fs::Volume volume;
        ASSERT_TRUE(fs::mountN88Basic(opened.disk, volume));
        ASSERT_EQ(volume.entries.size(), 1u);
        EXPECT_EQ(volume.entries[0].size, static_cast<std::int64_t>(size));
        EXPECT_FALSE(volume.entries[0].damaged);
        EXPECT_EQ(volume.freeBytes, 0);
        std::string problem;
        EXPECT_EQ(readEntry(opened, volume, volume.entries[0], problem), built.contents[0]);
        EXPECT_EQ(problem, "");
    }
}

TEST(FsN88Basic, ListsAFullDirectory) {
    // 2D: 12 sectors of 16 entries, and 158 clusters for files; 2HD: 22
    // sectors.
    for (const GeometryCase& geometry : {geometries[1], geometries[3]}) {
        SCOPED_TRACE(geometry.title);
        const d88build::n88basic::Layout layout = d88build::n88basic::layout(geometry.geometry);
        // Sixteen 16-byte entries per directory sector.
        const int entries = layout.directorySectors * 16;
        const int files = layout.clusterCount - geometry.reserved;
        d88build::n88basic::Plan plan;
        plan.geometry = geometry.geometry;
        for (int i = 0; i < entries; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "F%03d", i);
            // Entries past the number of free clusters are deleted, so every live 256-byte file
            // gets one cluster and the directory and the disk fill together.
            plan.files.push_back({name, "", 0x00, pattern(256, i), i >= files, {}});
        }
        const d88build::n88basic::Built built = d88build::n88basic::make(plan);
        Opened opened(built.image);
        fs::Volume volume;
        ASSERT_TRUE(fs::mountN88Basic(opened.disk, volume));
        ASSERT_EQ(volume.entries.size(), static_cast<std::size_t>(entries));
        // The name was written as "F%03d", so this matches only while files - 1 has three digits,
        // as 157 does for 2D.
        EXPECT_EQ(volume.entries[files - 1].path, "F" + std::to_string(files - 1));
        EXPECT_EQ(volume.entries[files - 1].size, 256);
        EXPECT_TRUE(volume.entries[files].deleted);
        EXPECT_EQ(volume.freeBytes, 0);
        for (const fs::Entry& entry : volume.entries) {
            EXPECT_FALSE(entry.damaged) << entry.path << ": " << entry.problem;
        }
    }
}

TEST(FsN88Basic, SaysEveryAttributeBit) {
    struct Case {
        int attributes;
        const char* type;
        const char* words;
    };
    const Case cases[] = {
        {0x00, "ascii", "ascii"},
        {0x80, "BASIC", "binary"},
        {0x01, "machine code", "machine code"},
        {0x91, "machine code", "machine code, read-only"},
        {0xF0, "BASIC", "binary, read-only, protected, verify"},
        {0x6C, "ascii", "ascii, protected, verify, bits 0x0C"},
    };
    d88build::n88basic::Plan plan;
    for (const Case& row : cases) {
        // Every file gets the name "A"; only the attribute byte changes from row to row.
        plan.files.push_back(
            {"A", "", static_cast<std::uint8_t>(row.attributes), pattern(1, 1), false, {}});
    }
    Opened opened(d88build::n88basic::make(plan).image);
    fs::Volume volume;
    ASSERT_TRUE(fs::mountN88Basic(opened.disk, volume));
    ASSERT_EQ(volume.entries.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // 0x10 reads as read-only, 0x20 as protected and 0x40 as verify; bits with no word, such
        // as 0x0C in 0x6C, are shown in hex.
        EXPECT_EQ(volume.entries[i].attributes, cases[i].attributes);
        EXPECT_EQ(volume.entries[i].typeText, cases[i].type);
        EXPECT_EQ(volume.entries[i].attributeText, cases[i].words);
    }
}

TEST(FsN88Basic, AShorterImageHasFewerClusters) {
    // A PC-6001 or PC-8001 disk of 35 cylinders: 70 clusters, 2 reserved.
    d88build::n88basic::Plan plan;
    plan.geometry = Geometry::pc6001_1d;
    plan.files = {{"ONE", "", 0x80, pattern(3000, 1), false, {}}};
    d88build::Image image = d88build::n88basic::make(plan).image;
    // PC-6001 1D has one head, so track indexes are cylinder * 2; dropping cylinders 35 to 39
    // leaves 35 cylinders of two clusters each.
    for (int cylinder = 35; cylinder < 40; ++cylinder) {
        image.tracks.erase(cylinder * 2);
    }
    Opened opened(image);
    fs::Volume volume;
    ASSERT_TRUE(fs::mountN88Basic(opened.disk, volume));
    EXPECT_EQ(volume.clusterCount, 70);
    // 70 clusters less 2 reserved and the 2 that 3000 bytes take, at 2048 bytes each.
    EXPECT_EQ(volume.freeBytes, (70 - 2 - 2) * 2048);
    ASSERT_EQ(volume.entries.size(), 1u);
    // 3000 bytes are listed as 12 whole sectors, 3072 bytes.
    EXPECT_EQ(volume.entries[0].size, 12 * 256);
}

TEST(FsN88Basic, StopsAtTheEndOfTheDirectory) {
    // An entry whose first byte is 0xFF ends the directory: the entry after
    // it is not read.
    d88build::n88basic::Plan plan;
    plan.files = {{"A", "", 0, pattern(1, 1), false, {}},
                  {"B", "", 0, pattern(1, 2), false, {}},
                  {"C", "", 0, pattern(1, 3), false, {}}};
    // Byte 16 is the first byte of the second 16-byte entry, B's.
    plan.entry[16] = 0xFF;
    Opened opened(d88build::n88basic::make(plan).image);
    fs::Volume volume;
    ASSERT_TRUE(fs::mountN88Basic(opened.disk, volume));
    ASSERT_EQ(volume.entries.size(), 1u);
    EXPECT_EQ(volume.entries[0].path, "A");
}

// Damage, each row on a 2D disk of three files: FIRST (four clusters, the
// last one half used), SECOND (two clusters) and THIRD (one sector).
struct Damage {
    // Either plan or image may be null: one changes the plan before building, the other the built
    // image.
    const char* what;
    // Changes the plan or the image, given each file's clusters.
    std::function<void(d88build::n88basic::Plan&, const std::vector<std::vector<int>>&)> plan;
    std::function<void(d88build::Image&, const std::vector<std::vector<int>>&)> image;
    std::size_t file; // the damaged one
    const char* problem;
    std::int64_t size; // bytes listed and read
};

TEST(FsN88Basic, ReportsDamagedChains) {
    // 8 sectors of 256 bytes, the 2D cluster.
    const int cluster = 8 * 256;
    d88build::n88basic::Plan base;
    base.geometry = Geometry::pc8801_2d;
    base.files = {{"FIRST", "", 0x01, pattern(3 * cluster + 4 * 256, 1), false, {}},
                  {"SECOND", "", 0x01, pattern(2 * cluster, 2), false, {}},
                  {"THIRD", "", 0x01, pattern(1, 3), false, {}}};
    // The clusters the undamaged plan gives each file, so rows can name a file's clusters without
    // knowing their numbers.
    const std::vector<std::vector<int>> chains = d88build::n88basic::make(base).clusters;
    using Chains = const std::vector<std::vector<int>>&;
    using Plan = d88build::n88basic::Plan;
    // Sets the FAT byte of file index's cluster at position at; a negative value -k stands for
    // FIRST's k-th cluster, so -1 is c[0][0] and -2 is c[0][1].
    auto fat = [](int index, int at, int value) {
        return [=](Plan& plan, Chains c) {
            plan.fat[c[index][at]] =
                static_cast<std::uint8_t>(value < 0 ? c[0][-value - 1] : value);
        };
    };
    const Damage rows[] = {
        {"a loop back to the first cluster", fat(0, 2, -1), nullptr, 0, "its cluster chain loops",
         3 * cluster},
        {"a cluster pointing to itself",
         [](Plan& plan, Chains c) { plan.fat[c[0][0]] = static_cast<std::uint8_t>(c[0][0]); },
         nullptr, 0, "its cluster chain loops", cluster},
        {"a link past the last cluster", fat(0, 1, 0xB0), nullptr, 0, "its chain leaves the disk",
         2 * cluster},
        {"an end mark of no sectors", fat(0, 3, 0xC0), nullptr, 0,
         "its chain ends with a bad end mark", 3 * cluster},
        {"an end mark of more sectors than a cluster has", fat(0, 3, 0xC9), nullptr, 0,
         "its chain ends with a bad end mark", 3 * cluster},
        {"a chain that runs into a free cluster", fat(0, 1, 0xFF), nullptr, 0,
         "its chain ends without an end mark", cluster},
        {"a chain that runs into a reserved cluster", fat(0, 0, 74), nullptr, 0,
         "its chain ends without an end mark", cluster},
        {"a chain that joins an earlier file's", fat(1, 0, -2), nullptr, 1,
         "its chain crosses another file's", cluster},
        {"a start past the last cluster", [](Plan& plan, Chains) { plan.entry[10] = 0xB0; },
         nullptr, 0, "its start cluster is out of range", 0},
        {"a start on a free cluster", [](Plan& plan, Chains) { plan.entry[16 + 10] = 120; },
         nullptr, 1, "its chain ends without an end mark", 0},
        {"a sector missing from the image", nullptr,
         [](d88build::Image& image, Chains c) {
             // Cluster c[0][1] is the second half of track c / 2 or its
             // first: drop its third sector.
             const int track = c[0][1] / 2;
             // Two clusters of eight sectors share a track, so an odd cluster starts at sector
             // index 8; erasing index 2 past that start drops the cluster's third sector, and the
             // read gets one cluster and two sectors.
             auto& records = image.tracks[track];
             records.erase(records.begin() + (c[0][1] % 2) * 8 + 2);
         },
         0, "its data is missing from the image", cluster + 2 * 256},
        {"a sector shorter than its size", nullptr,
         [](d88build::Image& image, Chains c) {
             // The first sector of FIRST's first cluster is cut to 128 bytes, so nothing of FIRST
             // can be read.
             image.tracks[c[0][0] / 2][static_cast<std::size_t>((c[0][0] % 2) * 8)].data.resize(
                 128);
         },
         0, "its data is missing from the image", 0},
    };
    for (const Damage& row : rows) {
        SCOPED_TRACE(row.what);
        d88build::n88basic::Plan plan = base;
        // The chains stay those of the undamaged plan even after the plan is changed.
        if (row.plan) {
            row.plan(plan, chains);
        }
        d88build::n88basic::Built built = d88build::n88basic::make(plan);
        if (row.image) {
            row.image(built.image, chains);
        }
        Opened opened(built.image);
        fs::Volume volume;
        ASSERT_TRUE(fs::mountN88Basic(opened.disk, volume));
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
                // The damaged file reads exactly the first size bytes of its contents, no more.
                EXPECT_EQ(bytes, prefix(built.contents[i], row.size));
            } else {
                // Every other file must be untouched by the damage.
                EXPECT_FALSE(entry.damaged) << entry.problem;
                EXPECT_EQ(problem, "");
                EXPECT_EQ(bytes, built.contents[i]);
            }
        }
    }
}

// Random damage to the FAT and the directory of disks of many files: every
// listing ends, every file reads exactly the bytes its listing gives (no
// cluster in two files), and says why it stops where it is damaged. Both
// BASICs of the 8-bit FAT, whose chains the same code walks.
TEST(FsN88Basic, RandomDamageStaysInEachFilesChain) {
    struct Module {
        const char* name;
        // Function pointers so one loop can test both file systems through the same checks.
        bool (*mount)(fs::Disk&, fs::Volume&);
        const char* (*read)(fs::Disk&, const fs::Volume&, const fs::Entry&,
                            std::vector<unsigned char>&);
    };
    const Module modules[] = {{"n88-basic", fs::mountN88Basic, fs::readN88Basic},
                              {"f-basic", fs::mountFBasic, fs::readFBasic}};
    // A fixed seed, so each run makes the same damage.
    std::mt19937 random(1234);
    // Values at and around the edges of link, end-mark, reserved and free ranges in an 8-bit FAT.
    const std::uint8_t values[] = {0x00, 0x01, 0x4A, 0x97, 0x98, 0x9F, 0xA0, 0xBF,
                                   0xC0, 0xC1, 0xC7, 0xC8, 0xD0, 0xFE, 0xFF};
    int mounted = 0;
    for (int round = 0; round < 60; ++round) {
        for (const Module& module : modules) {
            SCOPED_TRACE(std::string(module.name) + " round " + std::to_string(round));
            const bool n88 = module.mount == fs::mountN88Basic;
            // Clusters of the 2D disk each builder makes: 160 for N88-BASIC, 152 for F-BASIC.
            const int count = n88 ? 160 : 152;
            std::map<int, std::uint8_t> fat;
            std::map<int, std::uint8_t> entry;
            for (int i = 0; i < 6; ++i) {
                fat[static_cast<int>(random() % static_cast<unsigned>(count))] =
                    values[random() % sizeof values];
            }
            for (int i = 0; i < 3; ++i) {
                const int file = static_cast<int>(random() % 12);
                // The start cluster byte of a random file's entry: offset 10 of a 16-byte entry
                // for N88-BASIC, offset 14 of a 32-byte entry for F-BASIC.
                entry[n88 ? file * 16 + 10 : file * 32 + 14] = values[random() % sizeof values];
            }
            d88build::Image image;
            if (n88) {
                d88build::n88basic::Plan plan;
                for (int i = 0; i < 12; ++i) {
                    // File i has 1 + 1500 * i bytes, so the files span from one byte to several
                    // clusters.
                    plan.files.push_back(
                        {"F" + std::to_string(i), "", 0, pattern(1 + 1500 * i, i), false, {}});
                }
                plan.fat = fat;
                plan.entry = entry;
                image = d88build::n88basic::make(plan).image;
            } else {
                d88build::fbasic::Plan plan;
                for (int i = 0; i < 12; ++i) {
                    plan.files.push_back(
                        {"F" + std::to_string(i), 2, 0, 0, pattern(1 + 1500 * i, i), false, {}});
                }
                plan.fat = fat;
                plan.entry = entry;
                image = d88build::fbasic::make(plan).image;
            }
            Opened opened(image);
            fs::Volume volume;
            if (!module.mount(opened.disk, volume)) {
                continue; // too damaged to be a FAT
            }
            ++mounted;
            std::int64_t total = 0;
            for (const fs::Entry& file : volume.entries) {
                SCOPED_TRACE(file.path);
                std::vector<unsigned char> bytes;
                const char* problem = module.read(opened.disk, volume, file, bytes);
                // What a read returns must be exactly what the listing gave, damaged or not.
                EXPECT_EQ(static_cast<std::int64_t>(bytes.size()), file.size);
                EXPECT_EQ(problem != nullptr, file.damaged);
                EXPECT_EQ(problem == nullptr ? "" : problem, file.problem);
                total += file.size;
            }
            // Listed sizes plus free space can exceed the disk only if a cluster is counted twice,
            // which this rules out.
            EXPECT_LE(total + volume.freeBytes,
                      static_cast<std::int64_t>(count) * volume.sectorsPerCluster * 256);
        }
    }
    // Most damaged disks still read as the file system, files and all.
    EXPECT_GT(mounted, 100);
}

TEST(FsN88Basic, ReadsTheNextFatCopyWhenTheFirstIsNoFat) {
    d88build::n88basic::Plan plan;
    plan.files = {{"KEPT", "", 0x80, pattern(700, 1), false, {}}};
    d88build::n88basic::Built built = d88build::n88basic::make(plan);
    // 2D: the FAT copies are sectors 14 to 16 of C18 H1.
    built.image.tracks[37][13].data.assign(256, 0x00);
    Opened opened(built.image);
    fs::Volume volume;
    ASSERT_TRUE(fs::mountN88Basic(opened.disk, volume));
    ASSERT_EQ(volume.entries.size(), 1u);
    // 700 bytes are listed as three whole sectors.
    EXPECT_EQ(volume.entries[0].size, 768);
    EXPECT_FALSE(volume.entries[0].damaged);
}

TEST(FsN88Basic, ClaimsNoOtherDisk) {
    struct Case {
        const char* what;
        d88build::Image image;
    };
    d88build::Image zeros = d88build::n88basic::make({}).image;
    for (auto& [track, records] : zeros.tracks) {
        for (d88build::Record& record : records) {
            record.data.assign(256, 0x00);
        }
    }
    d88build::n88basic::Plan unreserved;
    // On 2D the directory track holds clusters 74 and 75; 0xFF marks them free.
    unreserved.fat[74] = 0xFF;
    unreserved.fat[75] = 0xFF;
    d88build::n88basic::Plan allReserved;
    for (int cluster = 0; cluster < 160; ++cluster) {
        allReserved.fat[cluster] = 0xFE;
    }
    d88build::n88basic::Plan garbage;
    for (int cluster = 0; cluster < 160; ++cluster) {
        if (cluster != 74 && cluster != 75) {
            // Values 0xA0 to 0xBF, none of them a cluster below 160 nor an end mark from 0xC0 up.
            garbage.fat[cluster] = static_cast<std::uint8_t>(0xA0 + cluster % 32);
        }
    }
    d88build::fbasic::Plan fbasic;
    fbasic.files = {{"PROGRAM", 0, 0, 0, pattern(5000, 1), false, {}}};
    const Case cases[] = {
        {"an F-BASIC disk", d88build::fbasic::make(fbasic).image},
        {"a disk of E5 sectors", d88build::standardDisk('X', 80)},
        {"a disk of zeros", zeros},
        {"a FAT whose directory track is not reserved", d88build::n88basic::make(unreserved).image},
        {"a FAT of reserved clusters alone", d88build::n88basic::make(allReserved).image},
        {"a FAT of values out of range", d88build::n88basic::make(garbage).image},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        Opened opened(row.image);
        fs::Volume volume;
        EXPECT_FALSE(fs::mountN88Basic(opened.disk, volume));
        // A refused disk must leave the volume of kind none and with no entries.
        EXPECT_EQ(volume.kind, fs::Kind::none);
        EXPECT_TRUE(volume.entries.empty());
    }
}

using fsdisks::haveRealDisks;
using fsdisks::realDisk;

TEST(FsN88Basic, MountsTheBlankPc6001Disk) {
    if (!haveRealDisks()) {
        GTEST_SKIP() << "no real disks at " << REALDISKS_DIR;
    }
    Opened opened(realDisk("blank1d.d88"));
    fs::Volume volume;
    // mount chooses among the file systems and must pick N88-BASIC here.
    fs::mount(opened.disk, volume);
    EXPECT_EQ(volume.kind, fs::Kind::n88Basic);
    EXPECT_STREQ(fs::kindName(volume.kind), "n88-basic");
    EXPECT_TRUE(volume.entries.empty());
    // 40 cylinders of two 8-sector clusters, the two of track 18 reserved.
    EXPECT_EQ(volume.freeBytes, 78 * 2048);
}

TEST(FsN88Basic, ClaimsNoRealDiskOfAnotherFileSystem) {
    if (!haveRealDisks()) {
        GTEST_SKIP() << "no real disks at " << REALDISKS_DIR;
    }
    for (const char* name : {"x1ndp_sample_2d.d88", "Legacy89DiskKit_test.d88", "TsugaruUtil.D77",
                             "FPUTEST.D77", "brown.d88", "2019_FM77AVDEMO_CaptainYS_V2.D77",
                             "x1t_crtcv_2d.d88", "x1t_crtcv_2hd.d88", "unformat_2hd.d88"}) {
        SCOPED_TRACE(name);
        Opened opened(realDisk(name));
        fs::Volume volume;
        // Each of these holds another file system, or none, and must not be mounted as N88-BASIC.
        EXPECT_FALSE(fs::mountN88Basic(opened.disk, volume));
    }
}

} // namespace
