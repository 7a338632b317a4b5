// Writes the benchmark's workload files, built with the project's own D88
// builder, into a folder as NAME.d88, and prints each path. bench/run.py
// times the tools on them; they also serve strace, perf and the like.
//
// Usage: d88bench_workloads DIR [NAME...]   (no NAME: all of them)

#include "support/d88builder.h"
#include "support/fat12_disk.h"
#include "support/fbasic_disk.h"
#include "support/hostile.h"
#include "support/hubasic_disk.h"
#include "support/n88basic_disk.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using d88build::Image;

std::vector<Image> set3(int userTracks) {
    return {d88build::standardDisk('A'), d88build::standardDisk('B'),
            d88build::standardDisk('U', userTracks)};
}

// 64 images: disk A at index 31, disk B at 63, user disks elsewhere.
std::vector<Image> set64() {
    std::vector<Image> images;
    for (int index = 0; index < 64; ++index) {
        images.push_back(d88build::standardDisk(index == 31 ? 'A' : index == 63 ? 'B' : 'U'));
    }
    return images;
}

// --- Disks of file systems, for d88fs ---

// `size` bytes that differ from file to file and compress poorly.
d88build::Bytes content(std::size_t size, std::uint32_t seed) {
    d88build::Bytes bytes(size);
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::uint8_t& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

// "<prefix><number>" cut to `width` characters, zero-padded.
std::string numbered(const char* prefix, int number, int width) {
    std::string digits = std::to_string(number);
    std::string name = prefix;
    while (name.size() + digits.size() < static_cast<std::size_t>(width)) {
        name += '0';
    }
    return (name + digits).substr(0, static_cast<std::size_t>(width));
}

// Cluster counts the full disks' files take in turn.
constexpr int sizeCycle[] = {1, 2, 3, 5, 8, 1, 4};

// A FAT12 disk whose clusters all hold files: root files, then two
// folders of files, each of the next size of sizeCycle (the last one
// takes what is left), every file a few bytes short of its clusters.
d88build::Image fullFat12(fat12build::Format format, int rootFiles, int folderFiles) {
    const fat12build::Geometry g = fat12build::geometry(format);
    fat12build::Fat12Disk disk;
    disk.format = format;
    disk.label = "BENCH";
    const int folderClusters = ((folderFiles + 2) * 32 + g.clusterSize() - 1) / g.clusterSize();
    int budget = g.clusterCount - 2 * folderClusters;
    int turn = 0;
    auto add = [&](const std::string& path) {
        if (budget <= 0) {
            return;
        }
        const int clusters = std::min(budget, sizeCycle[turn % 7]);
        budget -= clusters;
        const std::size_t size = static_cast<std::size_t>(clusters) * g.clusterSize() -
                                 static_cast<std::size_t>(turn % 97);
        disk.files.push_back({path, content(size, static_cast<std::uint32_t>(turn))});
        ++turn;
    };
    for (int i = 0; i < rootFiles; ++i) {
        add(numbered("FILE", i, 8) + ".BIN");
    }
    for (const char* folder : {"DOCS", "GAMES"}) {
        disk.files.push_back(fat12build::folder(folder));
        for (int i = 0; i < folderFiles; ++i) {
            add(std::string(folder) + "/" + numbered("F", i, 8) + ".DAT");
        }
    }
    // What is left goes to one more root-sized share of the last file.
    if (budget > 0 && !disk.files.empty()) {
        fat12build::File& last = disk.files.back();
        const d88build::Bytes more =
            content(static_cast<std::size_t>(budget) * g.clusterSize(), 999);
        last.data.insert(last.data.end(), more.begin(), more.end());
    }
    return fat12build::build(disk);
}

// An N88-BASIC disk filled with files of 1 to 3 clusters; files are
// dropped from the end until the disk holds them.
d88build::Image fullN88(d88build::n88basic::Geometry geometry) {
    namespace n88 = d88build::n88basic;
    const n88::Layout shape = n88::layout(geometry);
    n88::Plan plan;
    plan.geometry = geometry;
    plan.name = "N88 BENCH";
    const int clusterBytes = shape.sectorsPerCluster * 256;
    for (int i = 0; i < shape.clusterCount && i < 150; ++i) {
        const int clusters = 1 + i % 3;
        plan.files.push_back({numbered("F", i, 6),
                              "BAS",
                              static_cast<std::uint8_t>(i % 2 ? 0x80 : 0x01),
                              content(static_cast<std::size_t>(clusters * clusterBytes - 100),
                                      static_cast<std::uint32_t>(i)),
                              false,
                              {}});
    }
    for (;;) {
        n88::Built built = n88::make(plan);
        if (!built.image.tracks.empty() || plan.files.empty()) {
            return built.image;
        }
        plan.files.pop_back();
    }
}

d88build::Image fullFBasic() {
    namespace fb = d88build::fbasic;
    fb::Plan plan;
    plan.name = "F-BASIC BENCH";
    for (int i = 0; i < fb::clusterCount && i < 200; ++i) {
        const int clusters = 1 + i % 3;
        fb::File file;
        file.name = numbered("PROG", i, 8);
        file.type = static_cast<std::uint8_t>(i % 3);
        file.data = content(static_cast<std::size_t>(clusters * fb::sectorsPerCluster * 256 - 50),
                            static_cast<std::uint32_t>(i));
        plan.files.push_back(file);
    }
    for (;;) {
        fb::Built built = fb::make(plan);
        if (!built.image.tracks.empty() || plan.files.empty()) {
            return built.image;
        }
        plan.files.pop_back();
    }
}

// A Hu-BASIC disk whose data clusters all hold files (at most 15 clusters
// each, as the size field holds 16 bits).
d88build::Image fullHuBasic(hubasic::Format format) {
    hubasic::Disk disk;
    disk.format = format;
    disk.label = "HU BENCH";
    int budget = hubasic::clusterCount(format) - hubasic::firstDataCluster(format);
    for (int i = 0; budget > 0 && i < 120; ++i) {
        const int clusters = std::min(budget, sizeCycle[i % 7]);
        budget -= clusters;
        disk.files.push_back(hubasic::file(numbered("FILE", i, 13), "BIN",
                                           content(static_cast<std::size_t>(clusters) * 4096 - 10,
                                                   static_cast<std::uint32_t>(i))));
        disk.files.back().load = 0x3000;
        disk.files.back().exec = 0x3000;
    }
    return hubasic::build(disk);
}

// 64 images of every file system and geometry, each full of files.
std::vector<Image> fileSystems64() {
    using fat12build::Format;
    namespace n88 = d88build::n88basic;
    std::vector<Image> images;
    for (int index = 0; index < 64; ++index) {
        switch (index % 11) {
        case 0:
            images.push_back(fullFat12(Format::pc98_2hd, 150, 60));
            break;
        case 1:
            images.push_back(fullFat12(Format::dd720, 90, 40));
            break;
        case 2:
            images.push_back(fullFat12(Format::hd1440, 180, 60));
            break;
        case 3:
            images.push_back(fullFat12(Format::dd640, 90, 40));
            break;
        case 4:
            images.push_back(fullN88(n88::Geometry::pc8801_2d));
            break;
        case 5:
            images.push_back(fullN88(n88::Geometry::pc98_2hd));
            break;
        case 6:
            images.push_back(fullN88(n88::Geometry::pc9801_2dd));
            break;
        case 7:
            images.push_back(fullN88(n88::Geometry::pc6001_1d));
            break;
        case 8:
            images.push_back(fullHuBasic(hubasic::Format::twoD));
            break;
        case 9:
            images.push_back(fullHuBasic(hubasic::Format::twoHD));
            break;
        default:
            images.push_back(fullFBasic());
            break;
        }
        images.back().name = numbered("DISK", index, 6);
    }
    return images;
}

// PC-98 2HD FAT12 (1024-byte sectors, 1,221 clusters) with `count` root
// files of `each` clusters in a row, the clusters named, each recorded
// `extra` clusters longer than its chain, so that what its chain runs
// into counts.
fat12build::Fat12Disk chainedFat12(int count, int each, int extra) {
    fat12build::Fat12Disk disk;
    disk.format = fat12build::Format::pc98_2hd;
    for (int i = 0; i < count; ++i) {
        fat12build::File file(
            numbered("CHAIN", i, 8) + ".DAT",
            content(static_cast<std::size_t>(each) * 1024, static_cast<std::uint32_t>(i)));
        for (int k = 0; k < each; ++k) {
            file.clusters.push_back(2 + i * each + k);
        }
        file.size = static_cast<std::int64_t>(each + extra) * 1024;
        disk.files.push_back(file);
    }
    return disk;
}

// Every file's chain loops back to its own first cluster.
d88build::Image fat12Loop() {
    fat12build::Fat12Disk disk = chainedFat12(180, 6, 6);
    for (const fat12build::File& file : disk.files) {
        disk.fatEntries[file.clusters.back()] = file.clusters.front();
    }
    return fat12build::build(disk);
}

// Every file's chain runs into the middle of another's: the first file's
// into the second's, each other's into the one before it.
d88build::Image fat12Crossed() {
    fat12build::Fat12Disk disk = chainedFat12(180, 6, 3);
    for (std::size_t i = 0; i < disk.files.size(); ++i) {
        const fat12build::File& other = disk.files[i == 0 ? 1 : i - 1];
        disk.fatEntries[disk.files[i].clusters.back()] = other.clusters[3];
    }
    return fat12build::build(disk);
}

// Every file's chain, and one folder's, leaves the disk (0xFF0, past the
// last cluster and below the reserved values).
d88build::Image fat12Leaves() {
    fat12build::Fat12Disk disk = chainedFat12(180, 6, 1);
    for (const fat12build::File& file : disk.files) {
        disk.fatEntries[file.clusters.back()] = 0xFF0;
    }
    fat12build::File away = fat12build::folder("AWAY");
    away.clusters = {1100};
    disk.files.push_back(away);
    disk.files.push_back({"AWAY/INSIDE.TXT", fat12build::bytesOf("inside")});
    disk.fatEntries[1100] = 0xFF0;
    return fat12build::build(disk);
}

// 60 folders, each holding itself (SELF), the root (UP, start 0), a file
// and a folder (SUB) that holds its grandparent (LOOP) and itself (ME).
d88build::Image fat12Self() {
    fat12build::Fat12Disk disk;
    disk.format = fat12build::Format::pc98_2hd;
    for (int i = 0; i < 60; ++i) {
        const std::string top = numbered("D", i, 8);
        const int own = 2 + i, sub = 100 + i;
        fat12build::File folder = fat12build::folder(top);
        folder.clusters = {own};
        disk.files.push_back(folder);
        fat12build::File self = fat12build::folder(top + "/SELF");
        self.start = own;
        disk.files.push_back(self);
        fat12build::File up = fat12build::folder(top + "/UP");
        up.start = 0;
        disk.files.push_back(up);
        for (int k = 0; k < 5; ++k) {
            disk.files.push_back({top + "/" + numbered("F", k, 8) + ".TXT",
                                  content(1000, static_cast<std::uint32_t>(i * 5 + k))});
        }
        fat12build::File inner = fat12build::folder(top + "/SUB");
        inner.clusters = {sub};
        disk.files.push_back(inner);
        fat12build::File loop = fat12build::folder(top + "/SUB/LOOP");
        loop.start = own;
        disk.files.push_back(loop);
        fat12build::File me = fat12build::folder(top + "/SUB/ME");
        me.start = sub;
        disk.files.push_back(me);
    }
    return fat12build::build(disk);
}

// One folder of 10,000 entries: the first 880 files of one cluster, the
// rest empty; all named alike when `sameName`.
d88build::Image fat12Many(bool sameName) {
    fat12build::Fat12Disk disk;
    disk.format = fat12build::Format::pc98_2hd;
    disk.files.push_back(fat12build::folder("MANY"));
    for (int i = 0; i < 10000; ++i) {
        const std::string name = sameName ? "SAME" : numbered("F", i, 8);
        disk.files.push_back(
            {"MANY/" + name + ".DAT",
             i < 880 ? content(1000, static_cast<std::uint32_t>(i)) : d88build::Bytes()});
    }
    return fat12build::build(disk);
}

// Every data cluster in one chain, in order, ended at the last cluster.
// The root holds a folder BIG whose chain is that one (its clusters all
// hold directory entries: 39,000 files, each starting somewhere in the
// chain and recording the whole disk as its size), then 190 files that
// start at the last cluster, the one before it, and so on.
d88build::Image fat12Shared() {
    const fat12build::Geometry g = fat12build::geometry(fat12build::Format::pc98_2hd);
    const int last = g.clusterCount + 1;
    const std::int64_t whole = static_cast<std::int64_t>(g.clusterCount) * 1024;
    fat12build::Fat12Disk disk;
    disk.format = fat12build::Format::pc98_2hd;
    fat12build::File big = fat12build::folder("BIG");
    big.clusters = {2};
    disk.files.push_back(big);
    for (int i = 0; i < 190; ++i) {
        fat12build::File file(numbered("SHARE", i, 8) + ".DAT", {});
        file.start = last - i;
        file.size = whole;
        file.clusters = {last - i};
        disk.files.push_back(file);
    }
    for (int n = 2; n < last; ++n) {
        disk.fatEntries[n] = n + 1;
    }
    disk.fatEntries[last] = 0xFFF;
    // BIG's entries, written over every data sector (after . and ..).
    int number = 0;
    for (int cluster = 2; cluster <= last; ++cluster) {
        d88build::Bytes sector(1024, 0);
        for (int slot = cluster == 2 ? 2 : 0; slot < 32; ++slot) {
            std::uint8_t* entry = sector.data() + slot * 32;
            const std::string name = numbered("F", number, 8) + "DAT";
            std::memcpy(entry, name.data(), 11);
            entry[11] = 0x20;
            const int start = 2 + (number * 7) % g.clusterCount;
            entry[26] = static_cast<std::uint8_t>(start);
            entry[27] = static_cast<std::uint8_t>(start >> 8);
            entry[28] = static_cast<std::uint8_t>(whole);
            entry[29] = static_cast<std::uint8_t>(whole >> 8);
            entry[30] = static_cast<std::uint8_t>(whole >> 16);
            ++number;
        }
        if (cluster == 2) {
            // Keep the builder's "." and "..".
            disk.sectorPatches.push_back(
                {g.dataStart, 64, d88build::Bytes(sector.begin() + 64, sector.end())});
        } else {
            disk.sectorPatches.push_back({g.dataStart + cluster - 2, 0, sector});
        }
    }
    return fat12build::build(disk);
}

// Folders nested as deep as the disk allows: folder d (one cluster, 2 + d)
// holds ".", "..", folder d + 1 and 29 empty files. Paths grow with the
// depth, so listing every path costs the square of the depth unless a
// module stops somewhere.
d88build::Image fat12Deep() {
    const fat12build::Geometry g = fat12build::geometry(fat12build::Format::pc98_2hd);
    const int depth = g.clusterCount;
    fat12build::Fat12Disk disk;
    disk.format = fat12build::Format::pc98_2hd;
    auto entry = [](std::uint8_t* at, const char* name, int attributes, int start) {
        std::memset(at, 0, 32);
        std::memset(at, ' ', 11);
        std::memcpy(at, name, std::min<std::size_t>(std::strlen(name), 11));
        at[11] = static_cast<std::uint8_t>(attributes);
        at[26] = static_cast<std::uint8_t>(start);
        at[27] = static_cast<std::uint8_t>(start >> 8);
    };
    d88build::Bytes root(1024, 0);
    entry(root.data(), "DEEPDIR", 0x10, 2);
    disk.sectorPatches.push_back({g.rootStart, 0, root});
    for (int d = 0; d < depth; ++d) {
        const int own = 2 + d;
        d88build::Bytes sector(1024, 0);
        entry(sector.data(), ".", 0x10, own);
        entry(sector.data() + 32, "..", 0x10, d == 0 ? 0 : own - 1);
        int slot = 2;
        if (d + 1 < depth) {
            entry(sector.data() + 64, "DEEPDIR", 0x10, own + 1);
            slot = 3;
        }
        for (; slot < 32; ++slot) {
            const std::string name = numbered("FILE", slot, 8) + "TXT";
            entry(sector.data() + slot * 32, name.c_str(), 0x20, 0);
        }
        disk.sectorPatches.push_back({g.dataStart + d, 0, sector});
        disk.fatEntries[own] = 0xFFF;
    }
    return fat12build::build(disk);
}

// Hu-BASIC 2HD: 120 folders of 127 files each (15,240 entries), every file
// starting at one cluster, so that all but the first cross it.
d88build::Image huMany() {
    hubasic::Disk disk;
    disk.format = hubasic::Format::twoHD;
    const int shared = 200;
    for (int i = 0; i < 120; ++i) {
        hubasic::File folder = hubasic::file(numbered("DIR", i, 13), "", {}, 0x80);
        for (int k = 0; k < 127; ++k) {
            hubasic::File file = hubasic::file(numbered("F", i * 127 + k, 13), "BIN",
                                               content(4000, static_cast<std::uint32_t>(k)));
            file.clusters = {shared};
            folder.children.push_back(file);
        }
        disk.files.push_back(folder);
    }
    return hubasic::build(disk);
}

// Hu-BASIC 2D: 30 folders, each holding a file, itself (SELF) and the
// folder before it (PREV), written over its directory's first record.
d88build::Image huSelf() {
    hubasic::Disk disk;
    disk.format = hubasic::Format::twoD;
    for (int i = 0; i < 30; ++i) {
        hubasic::File folder = hubasic::file(numbered("DIR", i, 13), "", {}, 0x80);
        folder.clusters = {2 + i};
        hubasic::File file =
            hubasic::file("DATA", "BIN", content(3000, static_cast<std::uint32_t>(i)));
        file.clusters = {40 + i};
        folder.children.push_back(file);
        disk.files.push_back(folder);
    }
    d88build::Image image = hubasic::build(disk);
    for (int i = 0; i < 30; ++i) {
        // Cluster k of a 2D disk is track k (16 records a cluster and a track).
        d88build::Bytes& first = image.tracks[2 + i][0].data;
        const int targets[2] = {2 + i, i == 0 ? 2 + 29 : 1 + i};
        const char* names[2] = {"SELF", "PREV"};
        for (int k = 0; k < 2; ++k) {
            std::uint8_t* entry = first.data() + 32 * (1 + k);
            std::fill(entry, entry + 32, 0x20);
            entry[0] = 0x80;
            std::memcpy(entry + 1, names[k], 4);
            entry[0x12] = entry[0x13] = 0;
            entry[0x1E] = static_cast<std::uint8_t>(targets[k] & 0x7F);
            entry[0x1F] = static_cast<std::uint8_t>(targets[k] >> 7);
        }
    }
    return image;
}

// An N88-BASIC 2D disk whose files' chains all loop (to their own first
// cluster) or, with `leave`, whose first eight files' chains point past
// the last cluster (more, and the FAT no longer looks like one).
d88build::Image n88Damaged(bool leave) {
    namespace n88 = d88build::n88basic;
    n88::Plan plan;
    plan.geometry = n88::Geometry::pc8801_2d;
    for (int i = 0; i < 50; ++i) {
        plan.files.push_back({numbered("F", i, 6),
                              "BIN",
                              0x01,
                              content(3 * 2048, static_cast<std::uint32_t>(i)),
                              false,
                              {}});
    }
    const n88::Built first = n88::make(plan);
    for (std::size_t i = 0; i < first.clusters.size() && (!leave || i < 8); ++i) {
        const std::vector<int>& chain = first.clusters[i];
        plan.fat[chain.back()] = static_cast<std::uint8_t>(leave ? 0xA0 : chain.front());
    }
    return n88::make(plan).image;
}

// An F-BASIC disk whose first nine files' chains run into the middle of
// another's (more, and the FAT no longer looks like one).
d88build::Image fbasicCrossed() {
    namespace fb = d88build::fbasic;
    fb::Plan plan;
    for (int i = 0; i < 50; ++i) {
        fb::File file;
        file.name = numbered("CROSS", i, 8);
        file.type = 2;
        file.data = content(3 * 2048, static_cast<std::uint32_t>(i));
        plan.files.push_back(file);
    }
    const fb::Built first = fb::make(plan);
    for (std::size_t i = 0; i < first.clusters.size() && i < 9; ++i) {
        const std::vector<int>& other = first.clusters[i == 0 ? 1 : i - 1];
        plan.fat[first.clusters[i].back()] = static_cast<std::uint8_t>(other[1]);
    }
    return fb::make(plan).image;
}

d88build::Bytes one(const Image& image) {
    return d88build::build(std::vector<Image>{image});
}

struct Workload {
    const char* name;
    bool sparse; // written with holes: most of it is zeros
    d88build::Bytes (*bytes)();
};

// clang-format off
const Workload workloads[] = {
    // Disk A, disk B, user disk; 80 tracks x 16 x 256 bytes each.
    {"set3",       false, [] { return d88build::build(set3(80)); }},
    // The same with a user disk of track 0 only: the ~0.7 MB reading.
    {"set3-small", false, [] { return d88build::build(set3(1)); }},
    {"set64",      false, [] { return d88build::build(set64()); }},
    // Disk B whose needed tracks share one run of 65,535 data-less records,
    // the wanted ones last: the slowest dense file.
    {"slowest",    false, [] { return d88build::slowestRunDisk(d88build::fullRun - 144, 0); }},
    // The same run with 8,176 data bytes per filler record (512 MiB).
    {"spaced-run", true,  [] { return d88build::slowestRunDisk(d88build::fullRun - 144, 8176); }},
    // 64 images chained through one another's headers into that run.
    {"chained64",  true,  [] { return d88build::chainedImages(64, d88build::fullRun - 144, 8176); }},
    // 64 images whose 576 tracks start at different records of one dense
    // run, wanted records in reverse order; and the same with filler IDs
    // crowded for a hash by a fixed multiplier.
    {"staggered64", false, [] { return d88build::staggeredImages(64, d88build::FillerIds::counting); }},
    {"crowded64",  false, [] { return d88build::staggeredImages(64, d88build::FillerIds::crowded); }},
    // 64 images whose 10,496 tracks each start at a different record of one
    // run of 65,535 data-less records; and the same with each image's tracks
    // in reverse order, so that every walk meets the tracks walked before.
    {"staggered-tracks", false, [] { return d88build::staggeredTracks(64, d88build::fullRun, false); }},
    {"reversed-tracks", false, [] { return d88build::staggeredTracks(64, d88build::fullRun, true); }},
    // 164 tracks walking 164 interleaved chains of 8,000 records (524 MB):
    // every walk crosses the whole file, so a listing that read each track's
    // records again would read the file once for each track.
    {"interleaved", true, [] { return d88build::interleavedChains(164, 8000); }},
    // 1 MiB with a record header every 4 bytes, all walked; and 1 MiB of
    // flagged records with unlike IDs.
    {"every-4-bytes", false, [] { return d88build::headerEvery4Bytes(1 << 20); }},
    {"flagged-unlike", false, [] { return d88build::flaggedUnlikeIds(1 << 20); }},
    // For d88fs: 64 images of every file system and geometry, full of
    // files; a full PC-98 2HD FAT12 disk; then the damaged disks.
    {"fs64",             false, [] { return d88build::build(fileSystems64()); }},
    {"fat12-full",       false, [] { return one(fullFat12(fat12build::Format::pc98_2hd, 150, 60)); }},
    {"fat12-loop",       false, [] { return one(fat12Loop()); }},
    {"fat12-crossed",    false, [] { return one(fat12Crossed()); }},
    {"fat12-leaves",     false, [] { return one(fat12Leaves()); }},
    {"fat12-self",       false, [] { return one(fat12Self()); }},
    {"fat12-10000",      false, [] { return one(fat12Many(false)); }},
    {"fat12-10000-same", false, [] { return one(fat12Many(true)); }},
    {"fat12-shared",     false, [] { return one(fat12Shared()); }},
    {"fat12-deep",       false, [] { return one(fat12Deep()); }},
    {"hu-many",          false, [] { return one(huMany()); }},
    {"hu-self",          false, [] { return one(huSelf()); }},
    {"n88-loop",         false, [] { return one(n88Damaged(false)); }},
    {"n88-leaves",       false, [] { return one(n88Damaged(true)); }},
    {"fbasic-crossed",   false, [] { return one(fbasicCrossed()); }},
};
// clang-format on

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "Usage: %s DIR [NAME...]\n",
                     argc > 0 ? argv[0] : "d88bench_workloads");
        return 1;
    }
    int written = 0;
    for (const Workload& workload : workloads) {
        bool wanted = argc == 2;
        for (int i = 2; i < argc; ++i) {
            wanted = wanted || std::strcmp(argv[i], workload.name) == 0;
        }
        if (!wanted) {
            continue;
        }
        const std::string path = std::string(argv[1]) + "/" + workload.name + ".d88";
        const d88build::Bytes bytes = workload.bytes();
        const bool ok = workload.sparse ? d88build::writeSparseFile(path, bytes)
                                        : d88build::writeFile(path, bytes);
        if (!ok) {
            std::perror(path.c_str());
            return 1;
        }
        std::printf("%s\n", path.c_str());
        ++written;
    }
    if (written != argc - 2 && argc > 2) {
        std::fprintf(stderr, "%s: unknown workload name among the arguments\n", argv[0]);
        return 1;
    }
    return 0;
}
