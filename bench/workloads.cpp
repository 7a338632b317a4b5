// Writes the benchmark's workload files, built with the project's own D88
// builder, into a folder as NAME.d88, and prints each path. bench/run.py
// times the tools on them; they also serve strace, perf and the like.
//
// Usage: d88bench_workloads DIR [NAME...]   (no NAME: all of them)

#include "support/d88builder.h"
#include "support/hostile.h"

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
