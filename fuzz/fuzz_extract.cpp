// libFuzzer target: the tool's whole identification-and-extraction pass.
//
// The input is written to a temporary file outside a temporary work
// directory, which the process enters once at the start; standard output
// goes to /dev/null. Each input is opened with the tool's reader and run
// through identifyAndExtract. Afterwards the work directory may hold only
// the eleven names of the tool's file tables, each a regular file of whole
// 256-byte sectors no longer than its table row, and the input file must be
// unchanged; anything else traps. The files are removed before the next
// input.

#include "tool/d88extract.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <initializer_list>
#include <sys/stat.h>
#include <unistd.h>

namespace {

char workDirectory[4096];
char inputDirectory[4096];
char inputPath[4200];

constexpr const char* knownNames[] = {"IPL",    "MUS00F", "MUS00P", "GAME",   "PSGDRV", "MUS01F",
                                      "MUS01P", "MUS02F", "MUS02P", "MUS03F", "MUS03P"};

void require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

void removeOutputs() {
    for (const char* name : knownNames) {
        std::remove(name);
    }
}

void removeDirectories() {
    removeOutputs();
    std::remove(inputPath);
    rmdir(inputDirectory);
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

bool sameFile(const char* path, const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return false;
    }
    unsigned char buffer[4096];
    std::size_t at = 0;
    bool same = true;
    std::size_t got;
    while (same && (got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        same = at + got <= size && std::memcmp(buffer, data + at, got) == 0;
        at += got;
    }
    std::fclose(file);
    return same && at == size;
}

void makeTemporaryDirectory(char* buffer, std::size_t size, const char* base, const char* kind) {
    std::snprintf(buffer, size, "%s/d88fuzz-%s.XXXXXX", base, kind);
    if (mkdtemp(buffer) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
}

// The process leaves its starting directory, so relative paths among the
// arguments (corpus directories, files, -artifact_prefix and the like) are
// made absolute, and crash files go to the starting directory unless told
// otherwise. The strings live as long as the process.
void makePathsAbsolute(int* argc, char*** argv) {
    char start[4096];
    if (getcwd(start, sizeof start) == nullptr) {
        std::perror("getcwd");
        std::abort();
    }
    const char* const pathFlags[] = {"-artifact_prefix=", "-exact_artifact_path=", "-dict=",
                                     "-seed_inputs=", "-merge_control_file="};
    char** args =
        static_cast<char**>(std::calloc(static_cast<std::size_t>(*argc) + 2, sizeof *args));
    bool prefixGiven = false;
    int count = 0;
    for (int i = 0; i < *argc; ++i) {
        const char* arg = (*argv)[i];
        // libFuzzer refuses a changed argv[0], so -fork and -jobs need the
        // program started by an absolute path.
        std::size_t pathAt = std::strlen(arg);
        if (i > 0 && arg[0] != '-') {
            pathAt = 0;
        }
        for (const char* flag : pathFlags) {
            if (std::strncmp(arg, flag, std::strlen(flag)) == 0) {
                pathAt = std::strlen(flag);
                prefixGiven = prefixGiven || std::strcmp(flag, "-artifact_prefix=") == 0;
            }
        }
        if (arg[pathAt] == '\0' || arg[pathAt] == '/') {
            args[count++] = (*argv)[i];
            continue;
        }
        const std::size_t size = std::strlen(arg) + std::strlen(start) + 2;
        char* absolute = static_cast<char*>(std::malloc(size));
        std::snprintf(absolute, size, "%.*s%s/%s", static_cast<int>(pathAt), arg, start,
                      arg + pathAt);
        args[count++] = absolute;
    }
    if (!prefixGiven) {
        const std::size_t size = std::strlen(start) + sizeof "-artifact_prefix=/";
        char* prefix = static_cast<char*>(std::malloc(size));
        std::snprintf(prefix, size, "-artifact_prefix=%s/", start);
        args[count++] = prefix;
    }
    *argc = count;
    *argv = args;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    makePathsAbsolute(argc, argv);
    const char* base = std::getenv("TMPDIR");
    if (base == nullptr || *base == '\0') {
        base = "/tmp";
    }
    makeTemporaryDirectory(workDirectory, sizeof workDirectory, base, "work");
    makeTemporaryDirectory(inputDirectory, sizeof inputDirectory, base, "input");
    std::snprintf(inputPath, sizeof inputPath, "%s/input.d88", inputDirectory);
    if (chdir(workDirectory) != 0 || std::freopen("/dev/null", "w", stdout) == nullptr) {
        std::perror(workDirectory);
        std::abort();
    }
    std::atexit(removeDirectories);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* input = std::fopen(inputPath, "wb");
    require(input != nullptr);
    require(size == 0 || std::fwrite(data, 1, size, input) == size);
    require(std::fclose(input) == 0);

    require(d88Reader.open(inputPath));
    identifyAndExtract();
    d88Reader.close();
    require(std::fflush(stdout) == 0);

    DIR* dir = opendir(".");
    require(dir != nullptr);
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        bool known = false;
        for (const char* name : knownNames) {
            known = known || std::strcmp(entry->d_name, name) == 0;
        }
        const long most = tableBytes(entry->d_name);
        require(known && most > 0);
        struct stat info;
        require(lstat(entry->d_name, &info) == 0 && S_ISREG(info.st_mode));
        require(info.st_size > 0 && info.st_size <= most && info.st_size % 256 == 0);
    }
    closedir(dir);
    removeOutputs();

    require(sameFile(inputPath, data, size));
    return 0;
}
