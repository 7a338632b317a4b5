// Helpers shared by the tests: temporary directories, running a program as
// a process, reading files, and byte comparisons that show a hex dump.

#ifndef TESTS_TESTUTIL_H
#define TESTS_TESTUTIL_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace testutil {

// A fresh directory under $TMPDIR (or /tmp), removed with its contents.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

struct RunResult {
    int status = -1;   // exit status, or -1 when the process did not exit normally
    int signal = 0;    // the signal that ended the process, 0 when none did
    bool held = false; // Launch::signalAtOpen: the open was seen and signalled
    std::string out;
    std::string err;
};

// Whether the end-to-end tests run the Windows build of the tools under
// Wine: D88_TEST_WINDOWS_TOOLS names the folder of d88extract.exe,
// d88info.exe and d88fs.exe (.ci/windows). Cases that need what only POSIX
// systems have (FIFOs, terminals, signals, resource limits, /dev/full, file
// modes and owners) are skipped then.
bool windowsTools();

// Runs `program` with `args` (args[0] is the program's name as it is told)
// in directory `cwd` and collects its exit status and output. With
// `merged`, stdout and stderr go to one file, collected in `out`.
RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::string& cwd, bool merged = false);

// Runs `body` in a child process with stdout and stderr captured; the
// child's exit status is what body returns.
RunResult runInChild(int (*body)(void*), void* context);

// Where the input comes from, where standard output goes, and the limits
// the process starts with. Every run has a time limit, so that a hang
// fails instead of stalling the suite.
struct Launch {
    // With a pipe or FIFO, `feed` is written into it by a separate process
    // while the tool runs; the tool's argument names the reading end.
    enum class Input { path, stdinPipe, fdPipe, fifo } via = Input::path;
    std::string feed;
    std::string fifoPath;
    // `closed`: the tool starts with descriptor 1 closed.
    enum class Output { file, devFull, closedPipe, closed } out = Output::file;
    long fileSizeLimit = -1;
    mode_t mask = 022;
    // Standard error into the same file as standard output.
    bool merged = false;
    // With a user ID of 0 or more, the tool runs as that user and group (the
    // launcher must be root to change them).
    long user = -1;
    // A signal the tool starts with ignored (as under nohup), 0 for none.
    int ignored = 0;
    // Environment variables set for the tool (name, value).
    std::vector<std::pair<std::string, std::string>> environment;
    // With a signal: when the tool opens a file whose name starts with
    // `prefix` in folder `dir`, the open is held (a fanotify permission
    // event) while the signal is sent, then let go. See canHoldOpens.
    struct SignalAtOpen {
        int signal = 0;
        std::string dir;
        std::string prefix;
    } signalAtOpen;
};

// Whether this process may hold other processes' opens (fanotify
// permission events need CAP_SYS_ADMIN), or why not.
bool canHoldOpens(std::string& reason);

// The descriptor a process substitution such as <(unzip -p ...) passes.
constexpr int substitutedFd = 5;

// The argument vector of `program` (its own name as argv[0]) and `args`,
// null-terminated, for execv; it points into `strings`, so it is not copied.
struct Argv {
    Argv(const std::string& program, const std::vector<std::string>& args);
    Argv(const Argv&) = delete;
    Argv& operator=(const Argv&) = delete;
    char** data() { return pointers.data(); }

    std::vector<std::string> strings;
    std::vector<char*> pointers;
};

// Runs `program` (its own name as argv[0], then `args`) in `cwd` as `setup`
// says, with a 30-second alarm; collects its exit status and output.
RunResult launch(const std::string& program, const std::vector<std::string>& args,
                 const std::string& cwd, const Launch& setup);

std::string readFile(const std::string& path);
bool fileExists(const std::string& path);
// Names in the directory, sorted, without "." and "..".
std::vector<std::string> listDir(const std::string& path);

// Bytes from hex pairs: "44 69 2E 0A".
std::string hex(const char* pairs);
std::string bytes(const std::vector<std::uint8_t>& data);

// Compares two byte strings; on a mismatch the message holds hex dumps.
::testing::AssertionResult sameBytes(const std::string& expected, const std::string& actual);

} // namespace testutil

#endif
