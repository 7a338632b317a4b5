// What the tools ask of the operating system, behind one interface:
// opening the input and telling what it is, creating, replacing and
// removing output files, random bytes, the standard streams, the signals
// or console events that end a run, and the command line.
// platform/posix.cpp implements it with POSIX calls, platform/windows.cpp
// with the Win32 API; the rest of the code is the same on both. Paths are
// byte strings as the command line gave them; on Windows they are UTF-8,
// which the UTF-16 command line is converted to and opens convert back.

#ifndef PLATFORM_PLATFORM_H
#define PLATFORM_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace platform {

// Which file a name leads to: device and inode numbers, on Windows the
// volume serial number and the file index. Two names with equal identities
// lead to one file.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

inline bool operator==(const FileId& a, const FileId& b) {
    return a.device == b.device && a.inode == b.inode;
}

// The errno the Windows layer sets for a path whose last component is a
// name Windows keeps for a device (`CON`, `NUL`, `COM1`, `LPT1.txt` ...):
// such a path is neither opened nor created. errorText says what it means.
constexpr int reservedDeviceName = 0x4456;

// What an errno value means, for a message: std::strerror's text, and for
// reservedDeviceName "a reserved device name".
const char* errorText(int error);

// --- The input ----------------------------------------------------------

// Opens `path` for reading in binary mode; programs the process starts do
// not inherit it. Null, with errno set, when it cannot be opened.
std::FILE* openForReading(const char* path);

// What an open stream is: its identity (`known` false when it cannot be
// told), whether it is a regular file, and then its length.
struct StreamFacts {
    bool known = false;
    FileId id;
    bool regular = false;
    std::int64_t size = 0;
};
StreamFacts describe(std::FILE* stream);

// Whether the stream can seek (a pipe, a FIFO or a terminal cannot), and
// where a seek to its end lands (0 when it does not).
bool canSeek(std::FILE* stream);
std::int64_t seekToEnd(std::FILE* stream);

// A new file for reading and writing in binary mode that no name leads to
// once it is made, deleted when closed: under $TMPDIR (when set and not
// empty) or /tmp, on Windows in the folder of %TMP% or %TEMP%. Null, with
// errno set, when it cannot be made.
std::FILE* unnamedTemporary();

// The folder unnamedTemporary makes its file in, for messages: on POSIX
// systems $TMPDIR when it is set and not empty, else /tmp; on Windows the
// folder GetTempPath gives, from %TMP%, else %TEMP%, else the system's.
// `setting` names the environment variable that chose it, null when none
// did. Valid until the next call.
struct TemporaryFolder {
    const char* path = nullptr;
    const char* setting = nullptr;
};
TemporaryFolder temporaryFolder();

#ifndef _WIN32
// What unnamedTemporary falls back on where the file system has no unnamed
// files (no O_TMPFILE): a file made under a fresh name in `folder` and
// removed at once, so that no name leads to it. Null, with errno set, when
// it cannot be made.
std::FILE* unlinkedTemporary(const char* folder);
#endif

// Fills `data` with `size` random bytes from the system; false when it
// gives none.
bool randomBytes(void* data, std::size_t size);

// The wall-clock time, and a number no other process running now has.
struct Clock {
    std::uint64_t seconds = 0;
    std::uint64_t nanoseconds = 0;
};
Clock now();
std::uint64_t processNumber();

// --- Output files -------------------------------------------------------

// The entry at a path itself, a final link not followed.
struct Entry {
    enum class Kind { regular, directory, link, other };
    Kind kind = Kind::other;
    FileId id;
    std::int64_t size = 0;
    // Whether this process's user owns it (always so on Windows, where a
    // file has no single owning user the tools compare with).
    bool ownedByUser = false;
};

// Examines the entry at `path`: 0, or the errno of the failure (ENOENT
// when there is no entry).
int examine(const char* path, Entry& entry);

// The identity of what `path` leads to, links followed; false when it
// leads nowhere.
bool followedId(const char* path, FileId& id);

// Where the last component of `path` starts: after the last '/', on
// Windows also after the last '\' or a drive's ':'.
const char* baseName(const char* path);

// Opens the entry at `path` for reading, without following a link and
// without waiting on a FIFO, only when it is still the regular file
// examined as `entry`. A descriptor for readFrom and closeFile, or -1.
int openSameFile(const char* path, const Entry& entry);

// Reads up to `size` bytes from the descriptor `fd` into `data`, a read
// that a signal interrupts tried again: how many it gave (0 at the end),
// or -1 with errno set.
int readFrom(int fd, void* data, int size);

// Writes up to `size` bytes of `data` to the descriptor `fd`, a write
// that a signal interrupts tried again: how many it took, or -1 with
// errno set.
int writeTo(int fd, const void* data, int size);

// Closes a descriptor of openSameFile or createExclusive: 0, or the errno
// of the failure.
int closeFile(int fd);

// A stream that writes to the descriptor `fd` of createExclusive in binary
// mode, which fclose then closes; null, with errno set and the descriptor
// still open, when it cannot be made.
std::FILE* writingStream(int fd);

// Creates `path` for writing in binary mode, exclusively (never an existing
// name, never through a link), with the permissions a new file gets; not
// inherited by programs the process starts. A descriptor for writeTo,
// writingStream and closeFile, or -1 with errno set (EEXIST when the name
// is taken).
int createExclusive(const char* path);

// Renames `from` over `to` in one step: the entry `to` itself is replaced,
// whatever it is or leads to. 0, or the errno of the failure.
int replace(const char* from, const char* to);

// Removes the entry `path`. Safe in an interrupt handler.
void removeEntry(const char* path);

// Creates the folder `path` with the permissions a new folder gets. 0, or
// the errno of the failure (EEXIST when any entry has the name).
int makeFolder(const char* path);

// Removes the link `path` itself (on Windows a symbolic link or junction
// to a folder too), never what it leads to. 0, or the errno of the failure.
int removeLink(const char* path);

// --- The process --------------------------------------------------------

// Descriptors 0 to 2 found closed are opened on the null device, for the
// other direction, so that no file the tool opens takes one of them and
// reading standard input or writing standard output still fails. On
// Windows the three are also put in binary mode, and standard output to a
// console is buffered until flushed, so that each message reaches the
// console in one write.
void prepareStandardStreams();

// While installed, an interrupt (SIGINT, SIGTERM, SIGHUP; on Windows
// Ctrl+C, Ctrl+Break, the console closing) calls `cleanup` and then ends
// the process as it would have without it. One that is ignored when
// install is called stays ignored. One installation at a time; restore
// puts back what install found.
void installInterruptCleanup(void (*cleanup)());
void restoreInterrupts();

// Between hold and release, `cleanup` does not run: an interrupt waits
// until release.
void holdInterrupts();
void releaseInterrupts();

// While ignored, a reader of standard output that goes away, or a file-size
// limit met, makes writes fail instead of ending the process (SIGPIPE,
// SIGXFSZ; a failed write is all Windows ever gives).
void ignoreWriteSignals();
void restoreWriteSignals();

// The errno to report for a write to a stream that failed with `error`:
// where the reader of a pipe went away, EPIPE on every platform (the C
// library on Windows says EINVAL).
int writeFailure(int error);

// Runs `run` with the command line: on POSIX `argc` and `argv` as they are,
// on Windows the UTF-16 command line converted to UTF-8.
int runMain(int argc, char** argv, int (*run)(int, char**));

} // namespace platform

#endif
