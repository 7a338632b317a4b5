/*
 * The POSIX side of the platform interface, built mostly as thin wrappers over stat, open, rename,
 * unlink, poll and sigaction. describe, examine, followedId and openSameFile all build identities
 * with idOf from st_dev and st_ino, so their FileIds compare with one another. The interrupt calls
 * share file-scope state: the cleanup pointer, the actions install replaced (which restore puts
 * back), and a hold depth with the mask saved by the outermost hold. Holds nest and must be paired
 * with releases. restoreWriteSignals puts back what ignoreWriteSignals saved, so it needs that
 * call first.
 */
#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

FileId idOf(const struct stat& info) {
    FileId id;
    id.device = static_cast<std::uint64_t>(info.st_dev);
    id.inode = static_cast<std::uint64_t>(info.st_ino);
    return id;
}

} // namespace

const char* errorText(int error) {
    return error == reservedDeviceName ? "a reserved device name" : std::strerror(error);
}

std::FILE* openForReading(const char* path) {
    // "e": the descriptor is not handed to programs the caller starts.
    return std::fopen(path, "rbe");
}

StreamFacts describe(std::FILE* stream) {
    StreamFacts facts;
    struct stat opened;
    facts.known = fstat(fileno(stream), &opened) == 0;
    if (facts.known) {
        facts.id = idOf(opened);
        facts.regular = S_ISREG(opened.st_mode);
        // Only a regular file's st_size is a length; a pipe, terminal or device reports 0.
        facts.size = facts.regular ? opened.st_size : 0;
    }
    return facts;
}

bool canSeek(std::FILE* stream) {
    // A seek by 0 from the current place moves nothing; it fails (ESPIPE) on a pipe, FIFO or
    // terminal.
    return lseek(fileno(stream), 0, SEEK_CUR) >= 0;
}

std::int64_t seekToEnd(std::FILE* stream) {
    const off_t end = lseek(fileno(stream), 0, SEEK_END);
    // lseek's -1 on failure becomes 0, as does an empty file.
    return end > 0 ? end : 0;
}

TemporaryFolder temporaryFolder() {
    TemporaryFolder folder;
    const char* tmpdir = std::getenv("TMPDIR");
    // An empty TMPDIR names no folder: the default stands.
    if (tmpdir != nullptr && tmpdir[0] != '\0') {
        folder.path = tmpdir;
        folder.setting = "TMPDIR";
    } else {
        folder.path = "/tmp";
    }
    return folder;
}

std::FILE* unlinkedTemporary(const char* folder) {
    char name[4096];
    // snprintf returns the length it wanted, so a folder name too long for the buffer shows as
    // length >= 4096; no file is made under a cut-off name.
    const int length = std::snprintf(name, sizeof name, "%s/d88copy.XXXXXX", folder);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof name) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    // mkostemp replaces the XXXXXX, creates the file exclusively with mode 0600 and sets
    // close-on-exec.
    const int fd = ::mkostemp(name, O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    ::unlink(name);
    std::FILE* copy = ::fdopen(fd, "w+b");
    if (copy == nullptr) {
        // close may overwrite errno, so fdopen's error is kept across it.
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return copy;
}

std::FILE* unnamedTemporary() {
    const char* folder = temporaryFolder().path;
#ifdef O_TMPFILE
    // Any failure of this open, not just a missing O_TMPFILE, falls through to the named file,
    // which sets errno anew.
    const int fd = ::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        std::FILE* copy = ::fdopen(fd, "w+b");
        if (copy == nullptr) {
            const int error = errno;
            ::close(fd);
            errno = error;
        }
        return copy;
    }
#endif
    // A file system without unnamed files: a named one, removed at once.
    return unlinkedTemporary(folder);
}

bool randomBytes(void* data, std::size_t size) {
    return getentropy(data, size) == 0;
}

Clock now() {
    struct timespec time = {0, 0};
    // The zeroed timespec makes a failed call report 0 seconds and 0 nanoseconds.
    clock_gettime(CLOCK_REALTIME, &time);
    Clock clock;
    clock.seconds = static_cast<std::uint64_t>(time.tv_sec);
    clock.nanoseconds = static_cast<std::uint64_t>(time.tv_nsec);
    return clock;
}

std::uint64_t processNumber() {
    return static_cast<std::uint64_t>(getpid());
}

int examine(const char* path, Entry& entry) {
    struct stat info;
    // lstat reports a final link as a link instead of what it leads to.
    if (::lstat(path, &info) != 0) {
        return errno;
    }
    entry.kind = S_ISREG(info.st_mode)   ? Entry::Kind::regular
                 : S_ISDIR(info.st_mode) ? Entry::Kind::directory
                 : S_ISLNK(info.st_mode) ? Entry::Kind::link
                                         : Entry::Kind::other;
    entry.id = idOf(info);
    entry.size = info.st_size;
    // Compared with the effective user id, the one that governs permissions.
    entry.ownedByUser = info.st_uid == ::geteuid();
    return 0;
}

bool followedId(const char* path, FileId& id) {
    struct stat target;
    if (::stat(path, &target) != 0) {
        return false;
    }
    id = idOf(target);
    return true;
}

const char* baseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

int openSameFile(const char* path, const Entry& entry) {
    // O_NOFOLLOW fails on a link, O_NONBLOCK keeps the open of a FIFO from waiting for a writer,
    // and O_NOCTTY keeps a terminal from becoming the controlling one.
    const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat opened;
    // The name may have been replaced since examine; a differing identity or kind refuses the
    // descriptor.
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || !(idOf(opened) == entry.id)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int readFrom(int fd, void* data, int size) {
    while (true) {
        const ssize_t got = ::read(fd, data, static_cast<std::size_t>(size));
        // Only EINTR retries; any other error returns -1 with errno as read left it.
        if (got >= 0 || errno != EINTR) {
            return static_cast<int>(got);
        }
    }
}

int writeTo(int fd, const void* data, int size) {
    while (true) {
        const ssize_t written = ::write(fd, data, static_cast<std::size_t>(size));
        if (written >= 0 || errno != EINTR) {
            return static_cast<int>(written);
        }
    }
}

int closeFile(int fd) {
    return ::close(fd) == 0 ? 0 : errno;
}

std::FILE* writingStream(int fd) {
    return fdopen(fd, "wb");
}

int createExclusive(const char* path) {
    // O_EXCL with O_CREAT fails with EEXIST on any existing name, a dangling link included; 0666
    // is narrowed by the umask.
    return ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

int replace(const char* from, const char* to) {
    // rename replaces the entry at `to` in one step, so no moment passes with no file there.
    return std::rename(from, to) == 0 ? 0 : errno;
}

void removeEntry(const char* path) {
    ::unlink(path);
}

int makeFolder(const char* path) {
    // 0777 is narrowed by the umask.
    return ::mkdir(path, 0777) == 0 ? 0 : errno;
}

int removeLink(const char* path) {
    return ::unlink(path) == 0 ? 0 : errno;
}

void prepareStandardStreams() {
    // One call tells which of the three are closed.
    struct pollfd standard[3];
    for (int fd = 0; fd < 3; ++fd) {
        // With no events asked for, poll still sets POLLNVAL in revents for a closed descriptor.
        standard[fd] = {fd, 0, 0};
    }
    // When poll fails, the descriptors are left as they are.
    if (poll(standard, 3, 0) < 0) {
        return;
    }
    for (int fd = 0; fd < 3; ++fd) {
        if ((standard[fd].revents & POLLNVAL) == 0) {
            continue;
        }
        // The lowest free descriptor is this one, the lower ones being open.
        const int opened = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        // Any other number this open got is not one of the three and is closed again.
        if (opened >= 0 && opened != fd) {
            ::close(opened);
        }
    }
}

namespace {

const int handledSignals[3] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previousActions[3];
bool installedActions[3] = {false, false, false};
void (*volatile interruptCleanup)() = nullptr;

sigset_t heldMask;
// How many holds are open; only the outermost touches the signal mask.
int holdDepth = 0;

extern "C" void cleanUpAndReraise(int signal) {
    // Only async-signal-safe calls: the cleanup (an unlink of a name
    // prepared beforehand), then the default action, taken when the handler
    // returns and the signal is no longer blocked.
    if (interruptCleanup != nullptr) {
        interruptCleanup();
    }
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    // Without the default action in place, the raised signal would come back to this handler.
    sigaction(signal, &action, nullptr);
    raise(signal);
}

struct sigaction oldPipe;
struct sigaction oldFileSize;

} // namespace

void installInterruptCleanup(void (*cleanup)()) {
    interruptCleanup = cleanup;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = cleanUpAndReraise;
    sigemptyset(&action.sa_mask);
    // While the handler runs, the other two signals wait, so a second interrupt cannot start the
    // cleanup twice.
    for (int signal : handledSignals) {
        sigaddset(&action.sa_mask, signal);
    }
    for (int k = 0; k < 3; ++k) {
        installedActions[k] = sigaction(handledSignals[k], &action, &previousActions[k]) == 0;
        // A signal the caller ignores (nohup, a background job) stays
        // ignored.
        if (installedActions[k] && previousActions[k].sa_handler == SIG_IGN) {
            // The ignoring action goes back and is not marked installed, so restore leaves it
            // alone.
            sigaction(handledSignals[k], &previousActions[k], nullptr);
            installedActions[k] = false;
        }
    }
}

void restoreInterrupts() {
    for (int k = 0; k < 3; ++k) {
        if (installedActions[k]) {
            sigaction(handledSignals[k], &previousActions[k], nullptr);
            installedActions[k] = false;
        }
    }
}

void holdInterrupts() {
    // For example, hold, hold, release, release: only the first hold blocks and saves the mask,
    // only the last release restores it.
    if (holdDepth++ > 0) {
        return;
    }
    sigset_t set;
    sigemptyset(&set);
    for (int signal : handledSignals) {
        sigaddset(&set, signal);
    }
    sigprocmask(SIG_BLOCK, &set, &heldMask);
}

void releaseInterrupts() {
    if (--holdDepth == 0) {
        // Restoring the earlier mask delivers any interrupt that arrived during the hold, which
        // then runs the cleanup.
        sigprocmask(SIG_SETMASK, &heldMask, nullptr);
    }
}

int writeFailure(int error) {
    // POSIX write already reports EPIPE for a reader gone away.
    return error;
}

void ignoreWriteSignals() {
    struct sigaction ignore;
    std::memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &oldPipe);
    sigaction(SIGXFSZ, &ignore, &oldFileSize);
}

void restoreWriteSignals() {
    sigaction(SIGPIPE, &oldPipe, nullptr);
    sigaction(SIGXFSZ, &oldFileSize, nullptr);
}

int runMain(int argc, char** argv, int (*run)(int, char**)) {
    return run(argc, argv);
}

} // namespace platform
