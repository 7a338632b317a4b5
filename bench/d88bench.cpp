// Benchmark of d88extract as a whole process. It builds the workloads with
// the project's D88 builder in a fresh temporary folder, then for each one
// times pairs of runs, each process started in a fresh empty folder with
// its output sent to /dev/null, the two of a pair in alternating order:
//
//   d88extract FILE  against  cat FILE   (reading the whole file once, the
//                                         yardstick)
//   floor FILE       against  cat FILE   (floor: opening the file and
//                                         reading one image header)
//
// and prints the medians, the median of the per-pair ratios against cat,
// and the instructions d88extract executes on the workload as counted by
// callgrind (a figure that machine noise does not move).
//
// Usage: d88bench D88EXTRACT FLOOR [--pairs N] [--warmup N] [--no-callgrind]
//                 [--only NAME] [--write-to DIR]
//
// With --write-to, the workload files are only written to DIR (as NAME.d88),
// for strace, perf and the like.

#include "support/d88builder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using d88build::Image;
using d88build::Record;

struct Workload {
    std::string name;
    std::string description;
    std::vector<Image> images;
    int expectedFiles;         // files d88extract must leave behind
    double maxRatio;           // target against cat; 0 when the target is a time
    double maxMilliseconds;    // target time; 0 when the target is a ratio
    long long maxInstructions; // target count; 0 for none
};

// A disk B whose tracks 0, 1 to 6, 75 and 76 (all that its files and its
// identification use) point at one shared run of the longest legal length,
// 65,535 records that all say so: first records without data whose IDs
// match nothing, then the sectors the tool asks for, so that every sector
// read walks nearly the whole run.
Image slowestDiskB() {
    const int tracks[] = {0, 1, 2, 3, 4, 5, 6, 75, 76};
    const int wanted = static_cast<int>(sizeof tracks / sizeof tracks[0]) * 16;
    std::vector<Record> run;
    Record unmatched;
    unmatched.c = unmatched.h = unmatched.r = unmatched.n = 0xFF;
    run.assign(65535 - wanted, unmatched);
    for (int track : tracks) {
        const std::vector<Record> records = d88build::standardTrack(track);
        run.insert(run.end(), records.begin(), records.end());
    }
    // Track 0, R 16 is the identification sector.
    run[65535 - wanted + 15].data = d88build::textBlock("B identification", 256);

    Image image;
    image.name = "SLOWEST DISK B";
    image.tracks[0] = run;
    for (int track : tracks) {
        if (track != 0) {
            image.tableEntries[track] = 0x2B0; // where the builder puts track 0
        }
    }
    return image;
}

std::vector<Workload> workloads() {
    std::vector<Workload> list;
    list.push_back(
        {"set3",
         "disk A, disk B, user disk; 80 tracks x 16 x 256 bytes each",
         {d88build::standardDisk('A'), d88build::standardDisk('B'), d88build::standardDisk('U')},
         11,
         0.8,
         0,
         400000});
    list.push_back(
        {"set3-small",
         "disk A, disk B (80 tracks each), user disk of track 0 only",
         {d88build::standardDisk('A'), d88build::standardDisk('B'), d88build::standardDisk('U', 1)},
         11,
         0.8,
         0,
         400000});
    Workload many{
        "set64", "64 images: disk A at 31, disk B at 63, user disks elsewhere", {}, 11, 0.55, 0, 0};
    for (int index = 0; index < 64; ++index) {
        const char identifier = index == 31 ? 'A' : index == 63 ? 'B' : 'U';
        many.images.push_back(d88build::standardDisk(identifier));
    }
    list.push_back(many);
    list.push_back({"slowest",
                    "disk B, needed tracks on one run of 65,535 records, wanted ones last",
                    {slowestDiskB()},
                    8,
                    0,
                    300,
                    0});
    return list;
}

[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "d88bench: %s %s: %s\n", what, detail.c_str(), std::strerror(errno));
    std::exit(1);
}

std::string makeTempDir(const std::string& base) {
    std::string pattern = base + "/d88bench.XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        fail("cannot create a folder in", base);
    }
    return buffer.data();
}

// Removes the files of a flat folder and the folder; returns how many files
// it held.
int removeDir(const std::string& path) {
    int files = 0;
    if (DIR* dir = opendir(path.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                std::remove((path + "/" + name).c_str());
                ++files;
            }
        }
        closedir(dir);
    }
    rmdir(path.c_str());
    return files;
}

std::string findInPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) {
            end = dirs.size();
        }
        const std::string candidate = dirs.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return "";
}

// Seconds on the monotonic clock.
double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Run {
    double seconds = 0;
    double cpuSeconds = 0; // user and system time of the process
    int status = -1;       // exit status, -1 when it did not exit normally
};

// Starts argv[0] in `cwd` with stdout to /dev/null and stderr to
// `errPath`, and times it from the spawn to the end of the wait.
Run runProcess(const std::vector<std::string>& args, const std::string& cwd,
               const char* errPath = "/dev/null") {
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

    Run result;
    const double start = now();
    pid_t pid = 0;
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    int status = 0;
    rusage usage{};
    if (error == 0 && wait4(pid, &status, 0, &usage) == pid) {
        result.seconds = now() - start;
        result.cpuSeconds =
            static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return result;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Medians over pairs of runs of a program and cat, alternating which goes
// first.
struct Pairs {
    double ratio = 0;      // of the program's wall time to cat's
    double seconds = 0;    // the program's wall time
    double catSeconds = 0; // cat's
    double cpuSeconds = 0;
    double catCpuSeconds = 0;
};

// Runs `program` and `cat` in turn, each in a fresh folder, `warmup` pairs
// untimed and then `rounds` pairs. False, with a message, when a run fails
// or the program does not leave `expectedFiles` files behind.
bool timePairs(const std::vector<std::string>& program, int expectedFiles,
               const std::vector<std::string>& cat, int rounds, int warmup,
               const std::string& workDir, Pairs& result) {
    std::vector<double> ratios, seconds[2], cpuSeconds[2];
    for (int round = -warmup; round < rounds; ++round) {
        Run runs[2];
        for (int turn = 0; turn < 2; ++turn) {
            const int which = (turn + round + warmup) % 2;
            const std::vector<std::string>& args = which == 0 ? program : cat;
            const std::string cwd = makeTempDir(workDir);
            runs[which] = runProcess(args, cwd);
            const int files = removeDir(cwd);
            const int expected = which == 0 ? expectedFiles : 0;
            if (runs[which].status != 0 || files != expected) {
                std::fprintf(stderr, "d88bench: %s %s: status %d, %d files (expected %d)\n",
                             args[0].c_str(), args[1].c_str(), runs[which].status, files, expected);
                return false;
            }
        }
        if (round >= 0) {
            ratios.push_back(runs[0].seconds / runs[1].seconds);
            for (int which = 0; which < 2; ++which) {
                seconds[which].push_back(runs[which].seconds);
                cpuSeconds[which].push_back(runs[which].cpuSeconds);
            }
        }
    }
    result.ratio = median(ratios);
    result.seconds = median(seconds[0]);
    result.catSeconds = median(seconds[1]);
    result.cpuSeconds = median(cpuSeconds[0]);
    result.catCpuSeconds = median(cpuSeconds[1]);
    return true;
}

// Instructions callgrind counts for d88extract on `file`, or -1.
long long instructionCount(const std::string& valgrind, const std::string& tool,
                           const std::string& file, const std::string& workDir) {
    const std::string cwd = makeTempDir(workDir);
    const std::string log = workDir + "/callgrind.log";
    const Run run =
        runProcess({valgrind, "--tool=callgrind", "--callgrind-out-file=/dev/null", tool, file},
                   cwd, log.c_str());
    removeDir(cwd);
    long long count = -1;
    if (std::FILE* in = std::fopen(log.c_str(), "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, in) != nullptr) {
            const char* found = std::strstr(line, "Collected :");
            if (found != nullptr) {
                std::string digits;
                for (const char* p = found + std::strlen("Collected :"); *p != '\0'; ++p) {
                    if (*p >= '0' && *p <= '9') {
                        digits += *p;
                    }
                }
                count = digits.empty() ? -1 : std::atoll(digits.c_str());
            }
        }
        std::fclose(in);
    }
    std::remove(log.c_str());
    return run.status == 0 ? count : -1;
}

std::string milliseconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f ms", seconds * 1e3);
    return text;
}

std::string grouped(long long value) {
    if (value < 0) {
        return "n/a";
    }
    std::string digits = std::to_string(value);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(static_cast<std::size_t>(at), ",");
    }
    return digits;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "Usage: %s D88EXTRACT FLOOR [--pairs N] [--warmup N] [--no-callgrind] "
                     "[--only NAME] [--write-to DIR]\n",
                     argc > 0 ? argv[0] : "d88bench");
        return 1;
    }
    char resolved[4096];
    const std::string tool = realpath(argv[1], resolved) != nullptr ? resolved : argv[1];
    const std::string floorProgram = realpath(argv[2], resolved) != nullptr ? resolved : argv[2];
    int pairs = 31;
    int warmup = 3;
    bool callgrind = true;
    std::string only;
    std::string writeTo;
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--pairs" && i + 1 < argc) {
            pairs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--warmup" && i + 1 < argc) {
            warmup = std::max(0, std::atoi(argv[++i]));
        } else if (arg == "--no-callgrind") {
            callgrind = false;
        } else if (arg == "--only" && i + 1 < argc) {
            only = argv[++i];
        } else if (arg == "--write-to" && i + 1 < argc) {
            writeTo = argv[++i];
        } else {
            std::fprintf(stderr, "d88bench: unknown argument %s\n", arg.c_str());
            return 1;
        }
    }
    if (!writeTo.empty()) {
        for (const Workload& workload : workloads()) {
            const std::string file = writeTo + "/" + workload.name + ".d88";
            if (!d88build::writeFile(file, d88build::build(workload.images))) {
                fail("cannot write", file);
            }
            std::printf("%s\n", file.c_str());
        }
        return 0;
    }
    const std::string cat = findInPath("cat");
    if (cat.empty()) {
        std::fprintf(stderr, "d88bench: cat not found\n");
        return 1;
    }
    const std::string valgrind = callgrind ? findInPath("valgrind") : "";

    const char* tmp = std::getenv("TMPDIR");
    const std::string workDir = makeTempDir(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp");

    std::printf("d88extract: %s\n%d pairs per program and workload after %d warm-up pairs; each "
                "process runs in a fresh folder.\n\n",
                tool.c_str(), pairs, warmup);
    for (const Workload& workload : workloads()) {
        std::printf("  %-10s %s\n", workload.name.c_str(), workload.description.c_str());
    }
    std::printf("\n%-10s %10s | %11s %11s %11s | %7s %7s %8s | %10s %10s | %12s\n", "workload",
                "bytes", "d88extract", "cat", "floor", "ratio", "floor", "target", "cpu d88x",
                "cpu cat", "instructions");

    bool allMet = true;
    for (const Workload& workload : workloads()) {
        if (!only.empty() && workload.name != only) {
            continue;
        }
        const std::string file = workDir + "/" + workload.name + ".d88";
        const d88build::Bytes bytes = d88build::build(workload.images);
        if (!d88build::writeFile(file, bytes)) {
            fail("cannot write", file);
        }

        Pairs toolPairs;
        Pairs floorPairs;
        if (!timePairs({tool, file}, workload.expectedFiles, {cat, file}, pairs, warmup, workDir,
                       toolPairs) ||
            !timePairs({floorProgram, file}, 0, {cat, file}, pairs, warmup, workDir, floorPairs)) {
            return 1;
        }
        const double ratio = toolPairs.ratio;
        const double toolTime = toolPairs.seconds;
        std::string target;
        bool met = true;
        char text[32];
        if (workload.maxRatio > 0) {
            met = ratio <= workload.maxRatio;
            std::snprintf(text, sizeof text, "<=%.2fx", workload.maxRatio);
        } else {
            met = toolTime * 1e3 <= workload.maxMilliseconds;
            std::snprintf(text, sizeof text, "<=%.0fms", workload.maxMilliseconds);
        }
        target = text;
        allMet = allMet && met;
        const long long instructions =
            valgrind.empty() ? -1 : instructionCount(valgrind, tool, file, workDir);
        const bool countMet = workload.maxInstructions == 0 || instructions < 0 ||
                              instructions <= workload.maxInstructions;
        allMet = allMet && countMet;
        std::printf("%-10s %10s | %11s %11s %11s | %6.3fx %6.3fx %8s%s | %10s %10s | %12s%s\n",
                    workload.name.c_str(), grouped(static_cast<long long>(bytes.size())).c_str(),
                    milliseconds(toolTime).c_str(), milliseconds(toolPairs.catSeconds).c_str(),
                    milliseconds(floorPairs.seconds).c_str(), ratio, floorPairs.ratio,
                    target.c_str(), met ? " " : "!", milliseconds(toolPairs.cpuSeconds).c_str(),
                    milliseconds(toolPairs.catCpuSeconds).c_str(), grouped(instructions).c_str(),
                    countMet ? "" : " !");
        std::fflush(stdout);
        std::remove(file.c_str());
    }
    removeDir(workDir);
    std::printf("\nTimes are medians of wall time from spawn to wait. ratio: median over the "
                "pairs of d88extract / cat; floor: the same for the floor process. cpu: median "
                "user + system time. Instruction target: <= 400,000 on the 3-image sets.\n%s\n",
                allMet ? "All targets met." : "Targets marked '!' were missed.");
    return 0;
}
