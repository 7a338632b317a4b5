// In-process figures of the reader with Google Benchmark: its own cost,
// apart from process start-up. The files are built with the project's D88
// builder into a temporary folder (TMPDIR, else /tmp) and read through the
// page cache.
//
//   ReadSectorScan     every sector of disk B's 80 tracks, one readSector each
//   ReadSectorRun/A    the runs of disk A's file table, as d88extract reads them
//   ReadSectorRun/B    the same for disk B
//   SlowestScan        d88extract's reads on the slowest dense disk B: the
//                      identification sector and disk B's table, every sector
//                      found at the end of a run of 65,535 records
//   SpacedScan/N       the same with N filler records of 8,192 bytes each
//                      before the wanted ones (the full hostile run has 65,391)

#include "diskimage/d88reader.h"
#include "support/d88builder.h"
#include "support/hostile.h"
#include "tool/d88extract.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using diskimage::D88Reader;

// A temporary folder for the files, removed at exit.
std::string folder;
std::vector<std::string> written;

void removeFiles() {
    for (const std::string& path : written) {
        std::remove(path.c_str());
    }
    if (!folder.empty()) {
        rmdir(folder.c_str());
    }
}

// The path of a file holding `bytes`, written once per name.
std::string fileOf(const std::string& name, const d88build::Bytes& bytes) {
    if (folder.empty()) {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                              "/d88bench-reader.XXXXXX";
        if (mkdtemp(&pattern[0]) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        folder = pattern;
        std::atexit(removeFiles);
    }
    const std::string path = folder + "/" + name + ".d88";
    if (!d88build::writeFile(path, bytes)) {
        std::perror(path.c_str());
        std::exit(1);
    }
    written.push_back(path);
    return path;
}

const std::string& set3Path() {
    static const std::string path =
        fileOf("set3", d88build::build({d88build::standardDisk('A'), d88build::standardDisk('B'),
                                        d88build::standardDisk('U')}));
    return path;
}

void openAndSelect(D88Reader& reader, const std::string& path, int image, benchmark::State& state) {
    if (!reader.open(path.c_str()) || !reader.selectImage(image)) {
        state.SkipWithError("cannot open the workload file");
    }
    reader.setSectorRange(1, 16);
}

// Reads the runs of a file table; returns the bytes read.
long readTable(D88Reader& reader, const FileEntry* table) {
    long bytes = 0;
    for (const FileEntry* row = table; row->startSector > 0; ++row) {
        bytes += reader.readSectorRun(row->track, row->track >> 1, row->track & 1, row->startSector,
                                      1, transferBuffer, row->sectorCount * 256);
    }
    return bytes;
}

void ReadSectorScan(benchmark::State& state) {
    D88Reader reader;
    openAndSelect(reader, set3Path(), 1, state);
    unsigned char sector[256];
    long sectors = 0;
    for (auto _ : state) {
        for (int track = 0; track < 80; ++track) {
            for (int r = 1; r <= 16; ++r) {
                sectors += reader.readSector(track, track >> 1, track & 1, r, 1, sector,
                                             sizeof sector) == 256;
            }
        }
        benchmark::DoNotOptimize(sector);
    }
    state.SetItemsProcessed(sectors);
}
BENCHMARK(ReadSectorScan);

void ReadSectorRun(benchmark::State& state) {
    const bool diskA = state.range(0) == 0;
    D88Reader reader;
    openAndSelect(reader, set3Path(), diskA ? 0 : 1, state);
    long bytes = 0;
    for (auto _ : state) {
        bytes += readTable(reader, diskA ? diskAFiles : diskBFiles);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(bytes);
    state.SetLabel(diskA ? "disk A table" : "disk B table");
}
BENCHMARK(ReadSectorRun)->Arg(0)->Arg(1);

// What d88extract reads on one disk B image: its identification sector,
// then its file table.
void readDiskB(benchmark::State& state, const std::string& path) {
    D88Reader reader;
    openAndSelect(reader, path, 0, state);
    long bytes = 0;
    for (auto _ : state) {
        bytes += reader.readSector(0, 0, 0, 16, 1, transferBuffer, 256);
        bytes += readTable(reader, diskBFiles);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(bytes);
}

void SlowestScan(benchmark::State& state) {
    static const std::string path =
        fileOf("slowest", d88build::slowestRunDisk(d88build::fullRun - 144, 0));
    readDiskB(state, path);
}
BENCHMARK(SlowestScan)->Unit(benchmark::kMillisecond);

void SpacedScan(benchmark::State& state) {
    // Google Benchmark calls this more than once: each file is written once.
    static std::map<int, std::string> paths;
    const int fillers = static_cast<int>(state.range(0));
    if (paths.count(fillers) == 0) {
        paths[fillers] =
            fileOf("spaced-" + std::to_string(fillers), d88build::slowestRunDisk(fillers, 8176));
    }
    readDiskB(state, paths[fillers]);
}
BENCHMARK(SpacedScan)->Arg(1024)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
