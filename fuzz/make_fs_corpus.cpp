// Writes fuzz_fs's seeds into the folder given: disks of each file system
// the project reads (FAT12, N88-BASIC, Hu-BASIC, F-BASIC), built with their
// builders, whole and damaged (a chain that loops, a deleted entry, a size
// past the chain). Tracks whose records hold one byte value throughout
// (formatted, never written) are left out, but for the first and the last,
// which keep the disk's shape, and the F-BASIC system tracks: the file
// systems find sectors by ID, and the seeds stay small enough for the fuzzer's input limit. Each
// seed is mounted once here, and the kind found printed, so that a seed that no longer mounts as
// its file system shows in the build log.

#include "diskimage/d88reader.h"
#include "fs/filesystem.h"
#include "support/d88builder.h"
#include "support/fat12_disk.h"
#include "support/fbasic_disk.h"
#include "support/hubasic_disk.h"
#include "support/n88basic_disk.h"

#include <cstdio>
#include <set>
#include <string>
#include <vector>

using d88build::Bytes;
using d88build::Image;

namespace {

bool blank(const std::vector<d88build::Record>& records) {
    if (records.empty() || records.front().data.empty()) {
        return false;
    }
    const unsigned char value = records.front().data.front();
    for (const d88build::Record& record : records) {
        for (unsigned char byte : record.data) {
            if (byte != value) {
                return false;
            }
        }
    }
    return true;
}

// The image without its blank tracks, but for the first, the last and
// those of `system` (where a file system looks for its own tracks whole).
Image compact(Image image, std::set<int> system) {
    if (image.tracks.empty()) {
        return image;
    }
    system.insert(image.tracks.begin()->first);
    system.insert(image.tracks.rbegin()->first);
    for (auto at = image.tracks.begin(); at != image.tracks.end();) {
        if (system.count(at->first) == 0 && blank(at->second)) {
            at = image.tracks.erase(at);
        } else {
            ++at;
        }
    }
    return image;
}

Bytes text(const std::string& words, std::size_t size) {
    Bytes bytes;
    while (bytes.size() < size) {
        bytes.insert(bytes.end(), words.begin(), words.end());
    }
    bytes.resize(size);
    return bytes;
}

struct Seed {
    std::string name;
    Image image;
    std::set<int> system; // tracks kept even when blank
};

std::vector<Seed> disks() {
    std::vector<Seed> out;

    {
        fat12build::Fat12Disk disk;
        disk.format = fat12build::Format::dd640;
        disk.label = "SEED";
        disk.files.push_back({"README.TXT", text("hello ", 700)});
        disk.files.push_back(fat12build::folder("DOCS"));
        disk.files.push_back({"DOCS/A.TXT", text("a", 1500)});
        fat12build::File gone("GONE.TXT", text("gone", 300));
        gone.deleted = true;
        disk.files.push_back(gone);
        out.push_back({"fat12-dd640.d88", fat12build::build(disk), {}});
        disk.fatEntries[3] = 3;
        disk.files[0].size = 100000;
        out.push_back({"fat12-damaged.d88", fat12build::build(disk), {}});
        fat12build::Fat12Disk hd;
        hd.files.push_back({"GAME.BIN", text("\x01\x02\x03", 3000)});
        out.push_back({"fat12-pc98.d88", fat12build::build(hd), {}});
    }
    {
        using namespace d88build::n88basic;
        Plan plan;
        plan.files.push_back({"HELLO", "BAS", 0x80, text("10 PRINT", 300), false, {}});
        plan.files.push_back({"DATA", "", 0x00, text("1,2,3\r\n", 2200), false, {}});
        plan.files.push_back({"OLD", "BAS", 0x80, text("x", 10), true, {}});
        const Built whole = make(plan);
        out.push_back({"n88basic-2d.d88", whole.image, {}});
        // The first file's first cluster points to itself.
        const int loop = whole.clusters.front().front();
        plan.fat[loop] = static_cast<std::uint8_t>(loop);
        out.push_back({"n88basic-damaged.d88", make(plan).image, {}});
    }
    {
        hubasic::Disk disk;
        disk.label = "SEED";
        disk.files.push_back(hubasic::file("HELLO", "BAS", text("10 PRINT", 400), 0x02));
        hubasic::File folder = hubasic::file("DIR", "", {}, 0x80);
        folder.children.push_back(hubasic::file("INNER", "BIN", text("\x10\x20", 600)));
        disk.files.push_back(folder);
        hubasic::File gone = hubasic::file("GONE", "TXT", text("gone", 100), 0x04);
        gone.deleted = true;
        disk.files.push_back(gone);
        out.push_back({"hubasic-2d.d88", hubasic::build(disk), {}});
        disk.files[0].sizeField = 60000;
        disk.fatBytes[hubasic::firstDataCluster(disk.format)] = 0x00;
        out.push_back({"hubasic-damaged.d88", hubasic::build(disk), {}});
    }
    {
        using namespace d88build::fbasic;
        Plan plan;
        File demo;
        demo.name = "DEMO";
        demo.type = 2;
        demo.data = text("\xC3\x00\x60", 2500);
        plan.files.push_back(demo);
        File listing;
        listing.name = "LIST";
        listing.ascii = 0xFF;
        listing.data = text("10 REM\r\n", 400);
        plan.files.push_back(listing);
        File gone = listing;
        gone.name = "GONE";
        gone.deleted = true;
        plan.files.push_back(gone);
        const Built whole = make(plan);
        out.push_back({"fbasic-2d.d88", whole.image, {2, 3}});
        const int loop = whole.clusters.front().front();
        plan.fat[loop] = static_cast<std::uint8_t>(loop);
        out.push_back({"fbasic-damaged.d88", make(plan).image, {2, 3}});
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fs_corpus FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    for (const Seed& seed : disks()) {
        const std::string path = folder + "/" + seed.name;
        const Bytes bytes = d88build::build(compact(seed.image, seed.system));
        if (!d88build::writeFile(path, bytes)) {
            std::fprintf(stderr, "make_fs_corpus: cannot write %s\n", path.c_str());
            return 1;
        }
        diskimage::D88Reader reader;
        fs::Disk disk;
        fs::Volume volume;
        if (reader.open(path.c_str()) && reader.selectImage(0) && disk.load(reader)) {
            fs::mount(disk, volume);
        }
        const char* kind = fs::kindName(volume.kind);
        std::printf("%s: %zu bytes, %s, %zu entries\n", seed.name.c_str(), bytes.size(),
                    kind != nullptr ? kind : volume.reason.c_str(), volume.entries.size());
    }
    return 0;
}
