// A file in memory for the fuzz targets: each input is written to an
// anonymous memory-backed file (memfd_create) and opened by its
// /proc/self/fd path, so that no input costs a disk write.

#ifndef FUZZ_MEMORY_FILE_H
#define FUZZ_MEMORY_FILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

struct MemoryFile {
    int fd;
    char path[64]; // /proc/self/fd/N: opening it opens the file anew
};

// A new empty memory file; aborts when the system has none to give.
inline MemoryFile createMemoryFile(const char* name) {
    MemoryFile file;
    file.fd = memfd_create(name, 0);
    if (file.fd < 0) {
        std::perror("memfd_create");
        std::abort();
    }
    std::snprintf(file.path, sizeof file.path, "/proc/self/fd/%d", file.fd);
    return file;
}

// Makes the file hold exactly these bytes. False when it cannot.
inline bool setContent(const MemoryFile& file, const std::uint8_t* data, std::size_t size) {
    if (ftruncate(file.fd, 0) != 0) {
        return false;
    }
    std::size_t done = 0;
    while (done < size) {
        const ssize_t wrote = pwrite(file.fd, data + done, size - done, static_cast<off_t>(done));
        if (wrote <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

// Whether the file holds exactly these bytes.
inline bool hasContent(const MemoryFile& file, const std::uint8_t* data, std::size_t size) {
    unsigned char buffer[4096];
    std::size_t at = 0;
    while (true) {
        const ssize_t got = pread(file.fd, buffer, sizeof buffer, static_cast<off_t>(at));
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            return at == size;
        }
        const std::size_t length = static_cast<std::size_t>(got);
        if (at + length > size || std::memcmp(buffer, data + at, length) != 0) {
            return false;
        }
        at += length;
    }
}

// Makes a new work directory NAME.XXXXXX under /dev/shm where that is
// writable (so that files written there stay in memory), else under TMPDIR
// or /tmp, into `path` (`size` bytes), enters it and sends standard output
// to /dev/null; aborts when it cannot.
inline void enterWorkDirectory(char* path, std::size_t size, const char* name) {
    struct stat shm;
    const char* base = std::getenv("TMPDIR");
    if (stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) && access("/dev/shm", W_OK) == 0) {
        base = "/dev/shm";
    } else if (base == nullptr || *base == '\0') {
        base = "/tmp";
    }
    std::snprintf(path, size, "%s/%s.XXXXXX", base, name);
    if (mkdtemp(path) == nullptr || chdir(path) != 0 ||
        std::freopen("/dev/null", "w", stdout) == nullptr) {
        std::perror(path);
        std::abort();
    }
}

#endif
