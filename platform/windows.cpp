#include "platform/platform.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>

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
    case ERROR_BAD_DEVICE:
        return reservedDeviceName;
    default:
        return EIO;
    }
}

bool isSeparator(wchar_t c) {
    return c == L'/' || c == L'\\';
}

// Whether a path is in the \\?\ (literal) or \\.\ (device) namespace: the
// system takes its names as they are.
bool isLiteral(const wchar_t* path) {
    return isSeparator(path[0]) && isSeparator(path[1]) && (path[2] == L'?' || path[2] == L'.') &&
           isSeparator(path[3]);
}

// Whether the last component of `path` is a name Windows keeps for a device
// in every folder: CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9 (and
// with a superscript 1, 2 or 3), CONIN$ and CONOUT$, in any case, with or
// without an extension, a drive or trailing spaces. Any name in the device
// namespace (\\.\NAME) is a device; none in the literal one (\\?\) is.
bool namesDevice(const wchar_t* path) {
    if (isLiteral(path)) {
        return path[2] == L'.';
    }
    const wchar_t* base = path[0] != 0 && path[1] == L':' ? path + 2 : path;
    for (const wchar_t* at = path; *at != 0; ++at) {
        if (isSeparator(*at)) {
            base = at + 1;
        }
    }
    std::size_t length = 0;
    while (base[length] != 0 && base[length] != L'.' && base[length] != L':') {
        ++length;
    }
    while (length > 0 && base[length - 1] == L' ') {
        --length;
    }
    wchar_t name[8];
    if (length < 3 || length > 7) {
        return false;
    }
    for (std::size_t k = 0; k < length; ++k) {
        const wchar_t c = base[k];
        name[k] = c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
    }
    name[length] = 0;
    static const wchar_t* const devices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    for (const wchar_t* device : devices) {
        if (std::wcscmp(name, device) == 0) {
            return true;
        }
    }
    const wchar_t digit = name[3];
    return length == 4 &&
           (std::wcsncmp(name, L"COM", 3) == 0 || std::wcsncmp(name, L"LPT", 3) == 0) &&
           ((digit >= L'1' && digit <= L'9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3);
}

// Whether a component of `path` ends in a dot or a space (not "." or
// ".."): the system would drop those, and open another name.
bool hasTrimmedName(const wchar_t* path) {
    const wchar_t* start = path;
    for (const wchar_t* at = path;; ++at) {
        if (isSeparator(*at) || *at == 0) {
            const std::ptrdiff_t length = at - start;
            const bool step = (length == 1 && start[0] == L'.') ||
                              (length == 2 && start[0] == L'.' && start[1] == L'.');
            if (length > 0 && !step && (at[-1] == L'.' || at[-1] == L' ')) {
                return true;
            }
            if (*at == 0) {
                return false;
            }
            start = at + 1;
        }
    }
}

// Appends `text` (of `length` characters) to `out` (pathRoom characters
// with the ending zero); false when it does not fit.
bool append(wchar_t* out, std::size_t& used, const wchar_t* text, std::size_t length) {
    if (used + length >= static_cast<std::size_t>(pathRoom)) {
        return false;
    }
    std::memcpy(out + used, text, length * sizeof(wchar_t));
    used += length;
    out[used] = 0;
    return true;
}

// `path` made into the \\?\ path of the same file, so that the system takes
// each name as it is (a trailing dot or space included): made absolute from
// the current folder (or the drive's), "." and ".." resolved, every
// separator a backslash. False when it is too long.
bool literalPath(wchar_t* path) {
    wchar_t full[pathRoom];
    std::size_t used = 0;
    full[0] = 0;
    const wchar_t* rest = path;
    const bool drive = path[0] != 0 && path[1] == L':';
    if (drive && isSeparator(path[2])) {
        // C:\folder: already absolute.
    } else if (isSeparator(path[0]) && isSeparator(path[1])) {
        // \\server\share\folder.
    } else {
        wchar_t folder[pathRoom];
        DWORD length = 0;
        if (drive) {
            // C:folder: from that drive's current folder.
            const wchar_t driveOnly[3] = {path[0], L':', 0};
            length = GetFullPathNameW(driveOnly, pathRoom, folder, nullptr);
            rest = path + 2;
        } else {
            length = GetCurrentDirectoryW(pathRoom, folder);
        }
        if (length == 0 || length >= static_cast<DWORD>(pathRoom)) {
            return false;
        }
        if (isSeparator(path[0])) {
            // \folder: from the root of the current drive (or share).
            length = folder[1] == L':' ? 2 : length;
        }
        if (!append(full, used, folder, length) || !append(full, used, L"\\", 1)) {
            return false;
        }
    }
    if (!append(full, used, rest, std::wcslen(rest))) {
        return false;
    }
    // The root stays: "C:\" or "\\server\share\"; then each name.
    wchar_t out[pathRoom];
    std::size_t done = 0;
    std::size_t at = 0;
    if (isSeparator(full[0]) && isSeparator(full[1])) {
        if (!append(out, done, L"\\\\?\\UNC", 7)) {
            return false;
        }
        at = 1;
        for (int parts = 0; parts < 2; ++parts) {
            std::size_t end = at + 1;
            while (full[end] != 0 && !isSeparator(full[end])) {
                ++end;
            }
            if (!append(out, done, L"\\", 1) || !append(out, done, full + at + 1, end - at - 1)) {
                return false;
            }
            at = end;
        }
    } else {
        if (!append(out, done, L"\\\\?\\", 4) || !append(out, done, full, 2)) {
            return false;
        }
        at = 2;
    }
    const std::size_t root = done;
    while (full[at] != 0) {
        while (isSeparator(full[at])) {
            ++at;
        }
        std::size_t end = at;
        while (full[end] != 0 && !isSeparator(full[end])) {
            ++end;
        }
        const std::size_t length = end - at;
        if (length == 2 && full[at] == L'.' && full[at + 1] == L'.') {
            while (done > root && out[done - 1] != L'\\') {
                --done;
            }
            if (done > root) {
                --done;
            }
            out[done] = 0;
        } else if (length > 0 && !(length == 1 && full[at] == L'.')) {
            if (!append(out, done, L"\\", 1) || !append(out, done, full + at, length)) {
                return false;
            }
        }
        at = end;
    }
    if (done == root && !append(out, done, L"\\", 1)) {
        return false;
    }
    std::memcpy(path, out, (done + 1) * sizeof(wchar_t));
    return true;
}

// `path` as UTF-16 in `wide` (pathRoom characters), in the \\?\ form when a
// name in it ends in a dot or a space; false, with errno set, when it is
// too long, not UTF-8, or names a device (reservedDeviceName).
bool widen(const char* path, wchar_t* wide) {
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, pathRoom) <= 0) {
        errno = GetLastError() == ERROR_INSUFFICIENT_BUFFER ? ENAMETOOLONG : ENOENT;
        return false;
    }
    if (namesDevice(wide)) {
        errno = reservedDeviceName;
        return false;
    }
    if (!isLiteral(wide) && hasTrimmedName(wide) && !literalPath(wide)) {
        errno = ENAMETOOLONG;
        return false;
    }
    return true;
}

// Last-error codes for what widen's errno says, for the callers that go on
// as after a failed system call.
DWORD lastErrorOf(int error) {
    return error == ENAMETOOLONG         ? ERROR_FILENAME_EXCED_RANGE
           : error == reservedDeviceName ? ERROR_BAD_DEVICE
                                         : ERROR_INVALID_NAME;
}

HANDLE openHandle(const char* path, DWORD access, DWORD flags) {
    wchar_t wide[pathRoom];
    if (!widen(path, wide)) {
        SetLastError(lastErrorOf(errno));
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

// Where the last name of `path` starts.
const wchar_t* lastName(const wchar_t* path) {
    const wchar_t* base = path;
    for (const wchar_t* at = path; *at != 0; ++at) {
        if (isSeparator(*at) || (*at == L':' && !isLiteral(path))) {
            base = at + 1;
        }
    }
    return base;
}

// The name the folder holds for `path`'s entry, in `stored` (MAX_PATH
// characters), when it is the same name in another case; false when the
// entry is stored as named, or cannot be looked up.
bool storedInOtherCase(const wchar_t* path, wchar_t* stored) {
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(path, &found);
    if (search == INVALID_HANDLE_VALUE) {
        return false;
    }
    FindClose(search);
    const wchar_t* name = lastName(path);
    if (std::wcscmp(found.cFileName, name) == 0 ||
        CompareStringOrdinal(found.cFileName, -1, name, -1, TRUE) != CSTR_EQUAL) {
        return false;
    }
    std::memcpy(stored, found.cFileName, sizeof found.cFileName);
    return true;
}

bool storedAsNamed(const wchar_t* path) {
    wchar_t stored[MAX_PATH];
    return !storedInOtherCase(path, stored);
}

// Renames the entry at `path`, when it is stored under the name in another
// case, to the name as `path` gives it. Windows renames it in one step;
// Wine takes the two names for one and does nothing, so the entry goes
// through a name of its own first (and back if the second step fails).
void giveNameAsAsked(const wchar_t* path) {
    wchar_t stored[MAX_PATH];
    if (!storedInOtherCase(path, stored)) {
        return;
    }
    wchar_t storedPath[pathRoom];
    wchar_t stepPath[pathRoom];
    const std::size_t folder = static_cast<std::size_t>(lastName(path) - path);
    std::size_t used = 0;
    storedPath[0] = 0;
    if (!append(storedPath, used, path, folder) ||
        !append(storedPath, used, stored, std::wcslen(stored))) {
        return;
    }
    if (MoveFileExW(storedPath, path, 0) && !storedInOtherCase(path, stored)) {
        return;
    }
    wchar_t suffix[] = L".d88case-00000000";
    const DWORD process = GetCurrentProcessId();
    for (int k = 0; k < 8; ++k) {
        suffix[9 + k] = L"0123456789abcdef"[process >> (28 - 4 * k) & 15];
    }
    std::memcpy(stepPath, storedPath, (used + 1) * sizeof(wchar_t));
    if (append(stepPath, used, suffix, std::wcslen(suffix)) &&
        MoveFileExW(storedPath, stepPath, 0) && !MoveFileExW(stepPath, path, 0)) {
        MoveFileExW(stepPath, storedPath, 0);
    }
}

} // namespace

const char* errorText(int error) {
    return error == reservedDeviceName ? "a reserved device name" : std::strerror(error);
}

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
    // A device reached by another name (a \\.\ path) is not read either: a
    // serial port or the console would wait for input.
    if (GetFileType(handle) == FILE_TYPE_CHAR) {
        CloseHandle(handle);
        errno = reservedDeviceName;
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

TemporaryFolder temporaryFolder() {
    static char path[4 * (MAX_PATH + 1)];
    TemporaryFolder folder;
    wchar_t wide[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, wide);
    if (length == 0 || length > MAX_PATH ||
        WideCharToMultiByte(CP_UTF8, 0, wide, -1, path, sizeof path, nullptr, nullptr) == 0) {
        path[0] = '\0';
    }
    folder.path = path;
    const char* tmp = std::getenv("TMP");
    const char* temp = std::getenv("TEMP");
    folder.setting = tmp != nullptr && tmp[0] != '\0'     ? "TMP"
                     : temp != nullptr && temp[0] != '\0' ? "TEMP"
                                                          : nullptr;
    return folder;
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
    wchar_t wide[pathRoom];
    if (!widen(path, wide)) {
        return errno;
    }
    // The entry itself: a reparse point (a symbolic link, a junction) is
    // opened, not followed; a folder opens too.
    const HANDLE handle = CreateFileW(
        wide, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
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
    // A file found under the name in another case ("ipl" for "IPL") is
    // replaced, never kept, so that it ends up with the name as given.
    if (entry.kind == Entry::Kind::regular && !storedAsNamed(wide)) {
        entry.kind = Entry::Kind::other;
    }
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

int readFrom(int fd, void* data, int size) {
    return _read(fd, data, static_cast<unsigned>(size));
}

int writeTo(int fd, const void* data, int size) {
    return _write(fd, data, static_cast<unsigned>(size));
}

int closeFile(int fd) {
    return _close(fd) == 0 ? 0 : errno;
}

std::FILE* writingStream(int fd) {
    return _fdopen(fd, "wb");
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
    if (!MoveFileExW(wideFrom, wideTo, MOVEFILE_REPLACE_EXISTING)) {
        const DWORD error = GetLastError();
        // A read-only file is replaced as a POSIX rename replaces it: its
        // attribute is taken off for the move, and put back if it fails.
        const DWORD attributes = GetFileAttributesW(wideTo);
        if (error != ERROR_ACCESS_DENIED || attributes == INVALID_FILE_ATTRIBUTES ||
            (attributes & FILE_ATTRIBUTE_READONLY) == 0 ||
            (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
            !SetFileAttributesW(wideTo, attributes & ~FILE_ATTRIBUTE_READONLY)) {
            return errnoOf(error);
        }
        if (!MoveFileExW(wideFrom, wideTo, MOVEFILE_REPLACE_EXISTING)) {
            const DWORD again = GetLastError();
            SetFileAttributesW(wideTo, attributes);
            return errnoOf(again);
        }
    }
    // A file that was stored under the name in another case kept that
    // name: it is given the name as asked. The file is in place whether or
    // not that works.
    giveNameAsAsked(wideTo);
    return 0;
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
    // when the tool flushes it, in one write each time: the report writer
    // flushes each piece it hands over, and each piece ends on a whole
    // character, so that no double-byte character arrives in two writes.
    // Set once, before any output.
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
    // The system's code of the failed write, as the C library kept it
    // (later calls may have changed the last error since): Windows says
    // ERROR_NO_DATA, Wine ERROR_PIPE_NOT_CONNECTED.
    const auto pipeGone = [](unsigned long code) {
        return code == ERROR_NO_DATA || code == ERROR_BROKEN_PIPE ||
               code == ERROR_PIPE_NOT_CONNECTED;
    };
    return error == EINVAL && (pipeGone(_doserrno) || pipeGone(GetLastError())) ? EPIPE : error;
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
