#include "writers/outfile.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace outfile {

const char inputReason[] = "it is the input file";

namespace {

// The name of the temporary file being written, and whether there is one:
// what the interrupt cleanup removes. Both change only while interrupts
// are held, so the cleanup never sees a file created but not yet named
// here, nor a name already renamed away.
char temporaryName[4096 + 32];
volatile std::sig_atomic_t temporaryOpen = 0;

// Holds interrupts until the matching release.
struct InterruptHold {
    InterruptHold() { platform::holdInterrupts(); }
    ~InterruptHold() { platform::releaseInterrupts(); }
    InterruptHold(const InterruptHold&) = delete;
    InterruptHold& operator=(const InterruptHold&) = delete;
};

// Runs in the interrupt handler: only the removal of the name prepared
// beforehand.
void removeTemporary() {
    if (temporaryOpen != 0) {
        platform::removeEntry(temporaryName);
    }
}

// Holds up to a page of an existing file at a time, for comparing it with
// the bytes to write.
alignas(4096) unsigned char compareBuffer[4096];

// Whether `path`, the regular file of `count` bytes that was examined as
// `entry` a moment ago, still is that file and holds exactly `data`. What
// opens must be that same file: something swapped in since (a FIFO fed with
// the right bytes) is replaced like any other entry. A read that returns
// fewer bytes than it asked for ends the file, so a file of fewer than a
// page costs one read.
bool holdsExactly(const char* path, const Entry& entry, const unsigned char* data, int count) {
    const int fd = platform::openSameFile(path, entry);
    if (fd < 0) {
        return false;
    }
    int done = 0;
    bool same = true;
    while (true) {
        const int left = count - done;
        const int want = left < static_cast<int>(sizeof compareBuffer)
                             ? left + 1
                             : static_cast<int>(sizeof compareBuffer);
        const int got = platform::readFrom(fd, compareBuffer, want);
        if (got < 0 || got > left ||
            std::memcmp(compareBuffer, data + done, static_cast<std::size_t>(got)) != 0) {
            same = false;
            break;
        }
        done += got;
        if (got < want) {
            break;
        }
    }
    platform::closeFile(fd);
    return same && done == count;
}

} // namespace

const char* check(const char* path, const platform::FileId* input, Entry& entry, bool& exists) {
    exists = false;
    const int error = platform::examine(path, entry);
    if (error != 0) {
        return error == ENOENT ? nullptr : platform::errorText(error);
    }
    exists = true;
    if (input != nullptr) {
        // The entry itself, or a link that leads to the input.
        platform::FileId target;
        if (entry.id == *input || (entry.kind == Entry::Kind::link &&
                                   platform::followedId(path, target) && target == *input)) {
            return inputReason;
        }
    }
    if (entry.kind == Entry::Kind::directory) {
        return std::strerror(EISDIR);
    }
    return nullptr;
}

const char* create(Replacement& file, const char* path) {
    file.path = path;
    file.fd = -1;
    // Not for secrecy: a name another process is unlikely to hold. The
    // process number is asked for once (it is a system call every time).
    static std::uint64_t process = 0;
    static std::uint64_t counter = 0;
    if (process == 0) {
        process = platform::processNumber() << 32 | 1;
    }
    const char* base = platform::baseName(path);
    const int directoryLength = static_cast<int>(base - path);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const platform::Clock now = platform::now();
        std::uint64_t mix = process ^ ++counter << 48 ^ now.nanoseconds ^ now.seconds << 20 ^
                            reinterpret_cast<std::uintptr_t>(&mix);
        mix = (mix ^ mix >> 30) * 0xBF58476D1CE4E5B9u;
        mix = (mix ^ mix >> 27) * 0x94D049BB133111EBu;
        mix ^= mix >> 31;
        static const char digits[] =
            "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
        char suffix[7];
        for (int k = 0; k < 6; ++k) {
            suffix[k] = digits[mix % 62];
            mix /= 62;
        }
        suffix[6] = '\0';
        const InterruptHold hold;
        const int length = std::snprintf(temporaryName, sizeof temporaryName, "%.*s.%s.d88x-%s",
                                         directoryLength, path, base, suffix);
        if (length < 0 || static_cast<std::size_t>(length) >= sizeof temporaryName) {
            return std::strerror(ENAMETOOLONG);
        }
        // Exclusively: never an existing name, never through a link.
        file.fd = platform::createExclusive(temporaryName);
        if (file.fd >= 0) {
            temporaryOpen = 1;
            return nullptr;
        }
        // Only a name already taken is worth another try.
        if (errno != EEXIST) {
            return platform::errorText(errno);
        }
    }
    return std::strerror(EEXIST);
}

const char* commit(Replacement& file, int writeError) {
    int error = writeError;
    if (file.fd >= 0) {
        const int closed = platform::closeFile(file.fd);
        if (error == 0) {
            error = closed;
        }
    }
    file.fd = -1;
    if (error == 0) {
        const InterruptHold hold;
        error = platform::replace(temporaryName, file.path);
        if (error == 0) {
            temporaryOpen = 0;
            return nullptr;
        }
    }
    abandon(file);
    return std::strerror(error);
}

void abandon(Replacement& file) {
    if (file.fd >= 0) {
        platform::closeFile(file.fd);
        file.fd = -1;
    }
    const InterruptHold hold;
    if (temporaryOpen != 0) {
        platform::removeEntry(temporaryName);
        temporaryOpen = 0;
    }
}

int writeAll(int fd, const unsigned char* data, int count) {
    while (count > 0) {
        const int written = platform::writeTo(fd, data, count);
        if (written < 0) {
            return errno;
        }
        if (written == 0) {
            return EIO;
        }
        data += written;
        count -= static_cast<int>(written);
    }
    return 0;
}

const char* writeFile(const char* path, const platform::FileId* input, const unsigned char* data,
                      int count) {
    Entry entry;
    bool exists = false;
    const char* failure = check(path, input, entry, exists);
    if (failure != nullptr) {
        return failure;
    }
    // Only a file of this user's own is kept as it is: one that another
    // user left in a shared folder stays theirs to change afterwards.
    if (exists && entry.kind == Entry::Kind::regular && entry.ownedByUser && entry.size == count &&
        holdsExactly(path, entry, data, count)) {
        return nullptr;
    }
    Replacement file;
    failure = create(file, path);
    if (failure == nullptr) {
        failure = commit(file, writeAll(file.fd, data, count));
    }
    return failure;
}

void fillStandardDescriptors() {
    platform::prepareStandardStreams();
}

void InterruptCleanup::install() {
    platform::installInterruptCleanup(removeTemporary);
}

void InterruptCleanup::restore() {
    platform::restoreInterrupts();
}

} // namespace outfile
