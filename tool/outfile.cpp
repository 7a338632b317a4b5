#include "tool/outfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace outfile {

const char inputReason[] = "it is the input file";

namespace {

// The name of the temporary file being written, and whether there is one:
// what the interrupt handler removes. Both change only while the handled
// signals are blocked, so the handler never sees a file created but not
// yet named here, nor a name already renamed away.
char temporaryName[4096 + 32];
volatile std::sig_atomic_t temporaryOpen = 0;

const int handledSignals[3] = {SIGINT, SIGTERM, SIGHUP};

// Blocks the handled signals until the matching unblock.
struct SignalBlock {
    SignalBlock() {
        sigset_t set;
        sigemptyset(&set);
        for (int signal : handledSignals) {
            sigaddset(&set, signal);
        }
        sigprocmask(SIG_BLOCK, &set, &saved);
    }
    ~SignalBlock() { sigprocmask(SIG_SETMASK, &saved, nullptr); }
    SignalBlock(const SignalBlock&) = delete;
    SignalBlock& operator=(const SignalBlock&) = delete;

    sigset_t saved;
};

extern "C" void removeAndReraise(int signal) {
    // Only async-signal-safe calls: unlink of the name prepared beforehand,
    // then the default action, taken when the handler returns and the
    // signal is no longer blocked.
    if (temporaryOpen != 0) {
        ::unlink(temporaryName);
    }
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    raise(signal);
}

} // namespace

bool sameFile(const struct stat& info, std::uint64_t device, std::uint64_t inode) {
    return static_cast<std::uint64_t>(info.st_dev) == device &&
           static_cast<std::uint64_t>(info.st_ino) == inode;
}

const char* check(const char* path, const Identity& input, struct stat& entry, bool& exists) {
    exists = false;
    if (::lstat(path, &entry) != 0) {
        return errno == ENOENT ? nullptr : std::strerror(errno);
    }
    exists = true;
    if (input.known) {
        // The entry itself, or a symbolic link that leads to the input.
        struct stat target;
        if (sameFile(entry, input.device, input.inode) ||
            (S_ISLNK(entry.st_mode) && ::stat(path, &target) == 0 &&
             sameFile(target, input.device, input.inode))) {
            return inputReason;
        }
    }
    if (S_ISDIR(entry.st_mode)) {
        return std::strerror(EISDIR);
    }
    return nullptr;
}

const char* create(Replacement& file, const char* path) {
    file.path = path;
    file.fd = -1;
    // Not for secrecy: a name another process is unlikely to hold. The
    // process ID is asked for once (it is a system call every time).
    static std::uint64_t process = 0;
    static std::uint64_t counter = 0;
    if (process == 0) {
        process = static_cast<std::uint64_t>(getpid()) << 32 | 1;
    }
    const char* slash = std::strrchr(path, '/');
    const int directoryLength = slash != nullptr ? static_cast<int>(slash - path + 1) : 0;
    const char* base = path + directoryLength;
    for (int attempt = 0; attempt < 100; ++attempt) {
        struct timespec now = {0, 0};
        clock_gettime(CLOCK_REALTIME, &now);
        std::uint64_t mix = process ^ ++counter << 48 ^ static_cast<std::uint64_t>(now.tv_nsec) ^
                            static_cast<std::uint64_t>(now.tv_sec) << 20 ^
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
        const SignalBlock block;
        const int length = std::snprintf(temporaryName, sizeof temporaryName, "%.*s.%s.d88x-%s",
                                         directoryLength, path, base, suffix);
        if (length < 0 || static_cast<std::size_t>(length) >= sizeof temporaryName) {
            return std::strerror(ENAMETOOLONG);
        }
        // Exclusively: never an existing name, never through a link.
        file.fd = ::open(temporaryName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (file.fd >= 0) {
            temporaryOpen = 1;
            return nullptr;
        }
        // Only a name already taken is worth another try.
        if (errno != EEXIST) {
            return std::strerror(errno);
        }
    }
    return std::strerror(EEXIST);
}

const char* commit(Replacement& file, int writeError) {
    int error = writeError;
    if (file.fd >= 0 && ::close(file.fd) != 0 && error == 0) {
        error = errno;
    }
    file.fd = -1;
    if (error == 0) {
        const SignalBlock block;
        if (std::rename(temporaryName, file.path) == 0) {
            temporaryOpen = 0;
            return nullptr;
        }
        error = errno;
    }
    abandon(file);
    return std::strerror(error);
}

void abandon(Replacement& file) {
    if (file.fd >= 0) {
        ::close(file.fd);
        file.fd = -1;
    }
    const SignalBlock block;
    if (temporaryOpen != 0) {
        ::unlink(temporaryName);
        temporaryOpen = 0;
    }
}

int writeAll(int fd, const unsigned char* data, int count) {
    while (count > 0) {
        const ssize_t written = ::write(fd, data, static_cast<std::size_t>(count));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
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

void fillStandardDescriptors() {
    // One call tells which of the three are closed.
    struct pollfd standard[3];
    for (int fd = 0; fd < 3; ++fd) {
        standard[fd] = {fd, 0, 0};
    }
    if (poll(standard, 3, 0) < 0) {
        return;
    }
    for (int fd = 0; fd < 3; ++fd) {
        if ((standard[fd].revents & POLLNVAL) == 0) {
            continue;
        }
        // The lowest free descriptor is this one, the lower ones being open.
        const int opened = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (opened >= 0 && opened != fd) {
            ::close(opened);
        }
    }
}

void InterruptCleanup::install() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = removeAndReraise;
    sigemptyset(&action.sa_mask);
    for (int signal : handledSignals) {
        sigaddset(&action.sa_mask, signal);
    }
    for (int k = 0; k < 3; ++k) {
        installed[k] = sigaction(handledSignals[k], &action, &previous[k]) == 0;
        // A signal the caller ignores (nohup, a background job) stays
        // ignored.
        if (installed[k] && previous[k].sa_handler == SIG_IGN) {
            sigaction(handledSignals[k], &previous[k], nullptr);
            installed[k] = false;
        }
    }
}

void InterruptCleanup::restore() {
    for (int k = 0; k < 3; ++k) {
        if (installed[k]) {
            sigaction(handledSignals[k], &previous[k], nullptr);
            installed[k] = false;
        }
    }
}

} // namespace outfile
