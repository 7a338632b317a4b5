// libFuzzer target: the tool's whole identification-and-extraction pass.
//
// The input is written to a memory file. The process enters a work
// directory of its own once at the start, under /dev/shm where that exists
// (so that the files the tool writes stay in memory too), else under
// TMPDIR or /tmp; standard output goes to /dev/null. Each input is opened
// with the tool's reader and run through identifyAndExtract. Afterwards
// the work directory may hold only the eleven names of the tool's file
// tables, each a regular file of whole 256-byte sectors no longer than its
// table row (so no temporary file may be left behind), and the input must
// be unchanged; anything else traps. The files are removed before the next
// input.
//
// The process leaves its starting directory: start it with absolute paths
// (corpus, -artifact_prefix=, and the program itself for -fork or -jobs).

#include "tool/d88extract.h"

#include "fuzz/memory_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <initializer_list>
#include <sys/stat.h>
#include <unistd.h>

namespace {

MemoryFile inputFile;
char workDirectory[4096];

constexpr const char* knownNames[] = {"IPL",    "MUS00F", "MUS00P", "GAME",   "PSGDRV", "MUS01F",
                                      "MUS01P", "MUS02F", "MUS02P", "MUS03F", "MUS03P"};

// A failed requirement names its line, then traps.
void require(bool condition, int line = __builtin_LINE()) {
    if (!condition) {
        std::fprintf(stderr, "%s:%d: requirement failed\n", __FILE__, line);
        __builtin_trap();
    }
}

void removeOutputs() {
    for (const char* name : knownNames) {
        std::remove(name);
    }
}

void removeWorkDirectory() {
    removeOutputs();
    if (chdir("/") == 0) {
        rmdir(workDirectory);
    }
}

// The bytes the tool's tables give the file `name`, 0 for a name they lack.
long tableBytes(const char* name) {
    for (const FileEntry* table : {diskAFiles, diskBFiles}) {
        for (const FileEntry* row = table; row->startSector > 0; ++row) {
            if (std::strcmp(row->name, name) == 0) {
                return 256L * row->sectorCount;
            }
        }
    }
    return 0;
}

} // namespace

// AddressSanitizer's defaults for these targets: no allocation stacks and
// a small quarantine. Every input makes blocks of its own sizes, and
// recording a stack and keeping 256 MiB of freed blocks for each cost more
// than the checks; an access outside a block is still reported where it
// happens. ASAN_OPTIONS overrides them.
extern "C" const char* __asan_default_options() {
    return "malloc_context_size=0:quarantine_size_mb=8";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    inputFile = createMemoryFile("input.d88");
    enterWorkDirectory(workDirectory, sizeof workDirectory, "d88fuzz-work");
    std::atexit(removeWorkDirectory);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    require(setContent(inputFile, data, size));

    require(d88Reader.open(inputFile.path));
    identifyAndExtract();
    d88Reader.close();
    require(std::fflush(stdout) == 0);

    DIR* dir = opendir(".");
    require(dir != nullptr);
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        const long most = tableBytes(entry->d_name);
        require(most > 0);
        struct stat info;
        require(lstat(entry->d_name, &info) == 0 && S_ISREG(info.st_mode));
        require(info.st_size > 0 && info.st_size <= most && info.st_size % 256 == 0);
    }
    closedir(dir);
    removeOutputs();

    require(hasContent(inputFile, data, size));
    return 0;
}
