#include "platform/platform.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <windows.h>

#include <bcrypt.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

namespace platform {

namespace {

// Paths are UTF-8 in the tools and UTF-16 for the system: room for the
// longest path the tools build (see writers/outfile.cpp).
constexpr int pathRoom = 4096 + 64;

int errnoOf(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
        return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    default:
        return EIO;
    }
}

// `path` as UTF-16 in `wide` (pathRoom characters); false, with errno
// set, when it is too long or not UTF-8.
bool widen(const char* path, wchar_t* wide) {
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, pathRoom) > 0) {
        return true;
    }
    errno = GetLastError() == ERROR_INSUFFICIENT_BUFFER ? ENAMETOOLONG : ENOENT;
    return false;
}

HANDLE openHandle(const char* path, DWORD access, DWORD flags) {
    wchar_t wide[pathRoom];
    if (!widen(path, wide)) {
        SetLastError(errno == ENAMETOOLONG ? ERROR_FILENAME_EXCED_RANGE : ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    // Never inherited: no security attributes.
    return CreateFileW(wide, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, flags, nullptr);
}

FileId idOf(const BY_HANDLE_FILE_INFORMATION& info) {
    FileId id;
    id.device = info.dwVolumeSerialNumber;
    id.inode = static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    return id;
}

// A C descriptor for `handle` (closed on failure); -1 with errno set.
int descriptorOf(HANDLE handle, int flags) {
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        errno = EMFILE;
    }
    return fd;
}

HANDLE handleOf(std::FILE* stream) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

} // namespace

std::FILE* openForReading(const char* path) {
    const HANDLE handle = openHandle(path, GENERIC_READ, FILE_ATTRIBUTE_NORMAL);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = errnoOf(GetLastError());
        // A folder cannot be opened as a file: said as POSIX systems say it.
        Entry entry;
        if (errno == EACCES && examine(path, entry) == 0 && entry.kind == Entry::Kind::directory) {
            errno = EISDIR;
        }
        return nullptr;
    }
    const int fd = descriptorOf(handle, _O_RDONLY);
    std::FILE* stream = fd >= 0 ? _fdopen(fd, "rb") : nullptr;
    if (fd >= 0 && stream == nullptr) {
        _close(fd);
    }
    return stream;
}

StreamFacts describe(std::FILE* stream) {
    StreamFacts facts;
    const HANDLE handle = handleOf(stream);
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info)) {
        facts.known = true;
        facts.id = idOf(info);
        facts.regular = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
        facts.size = facts.regular
                         ? static_cast<std::int64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow
                         : 0;
    }
    return facts;
}

bool canSeek(std::FILE* stream) {
    return GetFileType(handleOf(stream)) == FILE_TYPE_DISK;
}

std::int64_t seekToEnd(std::FILE* stream) {
    const long long end = _lseeki64(_fileno(stream), 0, SEEK_END);
    return end > 0 ? end : 0;
}

std::FILE* unnamedTemporary() {
    wchar_t name[MAX_PATH + 32];
    const DWORD length = GetTempPathW(MAX_PATH + 1, name);
    if (length == 0 || length > MAX_PATH) {
        errno = ENOENT;
        return nullptr;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::uint64_t bits = 0;
        randomBytes(&bits, sizeof bits);
        bits ^= now().nanoseconds;
        wchar_t* at = name + length;
        for (const wchar_t* prefix = L"d88copy-"; *prefix != 0; ++prefix) {
            *at++ = *prefix;
        }
        for (int k = 0; k < 16; ++k) {
            *at++ = L"0123456789abcdef"[bits >> (60 - 4 * k) & 15];
        }
        *at = 0;
        // Removed by the system when closed, whatever ends the process.
        const HANDLE handle =
            CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS) {
                continue;
            }
            errno = errnoOf(GetLastError());
            return nullptr;
        }
        const int fd = descriptorOf(handle, _O_RDWR);
        std::FILE* copy = fd >= 0 ? _fdopen(fd, "w+b") : nullptr;
        if (fd >= 0 && copy == nullptr) {
            _close(fd);
        }
        return copy;
    }
    errno = EEXIST;
    return nullptr;
}

bool randomBytes(void* data, std::size_t size) {
    return BCryptGenRandom(nullptr, static_cast<PUCHAR>(data), static_cast<ULONG>(size),
                           BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}

Clock now() {
    FILETIME time;
    GetSystemTimePreciseAsFileTime(&time);
    // 100 ns units since 1601; 11,644,473,600 s before 1970.
    const std::uint64_t ticks =
        static_cast<std::uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
    Clock clock;
    clock.seconds = ticks / 10000000 - 11644473600ull;
    clock.nanoseconds = ticks % 10000000 * 100;
    return clock;
}

std::uint64_t processNumber() {
    return GetCurrentProcessId();
}

int examine(const char* path, Entry& entry) {
    // The entry itself: a reparse point (a symbolic link, a junction) is
    // opened, not followed; a folder opens too.
    const HANDLE handle =
        openHandle(path, 0, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS);
    if (handle == INVALID_HANDLE_VALUE) {
        return errnoOf(GetLastError());
    }
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(handle, &info) != 0;
    const DWORD type = GetFileType(handle);
    const DWORD error = GetLastError();
    CloseHandle(handle);
    if (!known) {
        return errnoOf(error);
    }
    const DWORD attributes = info.dwFileAttributes;
    entry.kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? Entry::Kind::link
                 : (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0   ? Entry::Kind::directory
                 : type == FILE_TYPE_DISK                         ? Entry::Kind::regular
                                                                  : Entry::Kind::other;
    entry.id = idOf(info);
    entry.size = static_cast<std::int64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    entry.ownedByUser = true;
    return 0;
}

bool followedId(const char* path, FileId& id) {
    const HANDLE handle = openHandle(path, 0, FILE_FLAG_BACKUP_SEMANTICS);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    if (known) {
        id = idOf(info);
    }
    return known;
}

const char* baseName(const char* path) {
    const char* base = path;
    for (const char* at = path; *at != '\0'; ++at) {
        if (*at == '/' || *at == '\\' || *at == ':') {
            base = at + 1;
        }
    }
    return base;
}

int openSameFile(const char* path, const Entry& entry) {
    const HANDLE handle = openHandle(path, GENERIC_READ, FILE_FLAG_OPEN_REPARSE_POINT);
    if (handle == INVALID_HANDLE_VALUE) {
        return -1;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
        !(idOf(info) == entry.id)) {
        CloseHandle(handle);
        return -1;
    }
    return descriptorOf(handle, _O_RDONLY);
}

int createExclusive(const char* path) {
    wchar_t wide[pathRoom];
    if (!widen(path, wide)) {
        return -1;
    }
    // Others may read it, and the interrupt cleanup may delete it while it
    // is open.
    const HANDLE handle = CreateFileW(wide, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = errnoOf(GetLastError());
        return -1;
    }
    const int fd = descriptorOf(handle, _O_WRONLY);
    if (fd < 0) {
        DeleteFileW(wide);
    }
    return fd;
}

int replace(const char* from, const char* to) {
    wchar_t wideFrom[pathRoom];
    wchar_t wideTo[pathRoom];
    if (!widen(from, wideFrom) || !widen(to, wideTo)) {
        return errno;
    }
    return MoveFileExW(wideFrom, wideTo, MOVEFILE_REPLACE_EXISTING) ? 0 : errnoOf(GetLastError());
}

void removeEntry(const char* path) {
    wchar_t wide[pathRoom];
    if (widen(path, wide)) {
        DeleteFileW(wide);
    }
}

int makeFolder(const char* path) {
    wchar_t wide[pathRoom];
    if (!widen(path, wide)) {
        return errno;
    }
    return CreateDirectoryW(wide, nullptr) ? 0 : errnoOf(GetLastError());
}

int removeLink(const char* path) {
    wchar_t wide[pathRoom];
    if (!widen(path, wide)) {
        return errno;
    }
    if (DeleteFileW(wide)) {
        return 0;
    }
    // A link to a folder is removed as a folder is; only a reparse point
    // is, so that no real folder goes.
    const DWORD attributes = GetFileAttributesW(wide);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
        RemoveDirectoryW(wide)) {
        return 0;
    }
    return errnoOf(GetLastError());
}

void prepareStandardStreams() {
    for (int fd = 0; fd < 3; ++fd) {
        const intptr_t handle = _get_osfhandle(fd);
        if (handle == -1 || handle == -2) {
            const int opened = _open("NUL", fd == 0 ? _O_WRONLY : _O_RDONLY);
            if (opened >= 0 && opened != fd) {
                _dup2(opened, fd);
                _close(opened);
            }
        }
        // Bytes as they are: no CR before LF, no end at 0x1A.
        _setmode(fd, _O_BINARY);
    }
    // The C library buffers standard error too when it is not a console:
    // each message goes out as written, after the output before it (which
    // the tools flush first), in one write. A console gets standard output
    // when the tool flushes it, whole lines in one write each, never a
    // double-byte character in two. Set once, before any output.
    static bool buffered = false;
    if (!buffered) {
        std::setvbuf(stderr, nullptr, _IONBF, 0);
        if (GetFileType(handleOf(stdout)) == FILE_TYPE_CHAR) {
            std::setvbuf(stdout, nullptr, _IOFBF, 65536);
        }
        buffered = true;
    }
}

namespace {

void (*volatile interruptCleanup)() = nullptr;
SRWLOCK interruptLock = SRWLOCK_INIT;
int holdDepth = 0;

// Runs on a thread of its own. The lock is never given back: the process
// ends once the default handler runs, and the main thread must not make
// another temporary file before that.
BOOL WINAPI cleanUpAndEnd(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT ||
        event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        AcquireSRWLockExclusive(&interruptLock);
        if (interruptCleanup != nullptr) {
            interruptCleanup();
        }
    }
    return FALSE;
}

} // namespace

void installInterruptCleanup(void (*cleanup)()) {
    interruptCleanup = cleanup;
    SetConsoleCtrlHandler(cleanUpAndEnd, TRUE);
}

void restoreInterrupts() {
    SetConsoleCtrlHandler(cleanUpAndEnd, FALSE);
}

void holdInterrupts() {
    if (holdDepth++ == 0) {
        AcquireSRWLockExclusive(&interruptLock);
    }
}

void releaseInterrupts() {
    if (--holdDepth == 0) {
        ReleaseSRWLockExclusive(&interruptLock);
    }
}

int writeFailure(int error) {
    const DWORD last = GetLastError();
    return error == EINVAL && (last == ERROR_NO_DATA || last == ERROR_BROKEN_PIPE) ? EPIPE : error;
}

void ignoreWriteSignals() {}

void restoreWriteSignals() {}

int runMain(int argc, char** argv, int (*run)(int, char**)) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        return run(argc, argv);
    }
    // Every argument as UTF-8, in one block after the pointers.
    std::size_t bytes = 0;
    for (int k = 0; k < count; ++k) {
        bytes += static_cast<std::size_t>(
            WideCharToMultiByte(CP_UTF8, 0, wide[k], -1, nullptr, 0, nullptr, nullptr));
    }
    const std::size_t pointers = (static_cast<std::size_t>(count) + 1) * sizeof(char*);
    char** args = static_cast<char**>(std::malloc(pointers + bytes));
    if (args == nullptr) {
        LocalFree(wide);
        return run(argc, argv);
    }
    char* text = reinterpret_cast<char*>(args) + pointers;
    int left = static_cast<int>(bytes);
    for (int k = 0; k < count; ++k) {
        args[k] = text;
        const int length =
            WideCharToMultiByte(CP_UTF8, 0, wide[k], -1, text, left, nullptr, nullptr);
        text += length;
        left -= length;
    }
    args[count] = nullptr;
    LocalFree(wide);
    const int status = run(count, args);
    std::free(args);
    return status;
}

} // namespace platform
