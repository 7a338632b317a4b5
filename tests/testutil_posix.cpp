// The process launcher of the tests, on POSIX systems.

#include "tests/testutil.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testutil {

// Any non-empty value of D88_TEST_WINDOWS_TOOLS turns on the Wine runs.
bool windowsTools() {
    const char* folder = std::getenv("D88_TEST_WINDOWS_TOOLS");
    return folder != nullptr && *folder != '\0';
}

namespace {

// Runs `program` in this process: d88extract, d88info and d88fs are the Windows
// build's .exe files under Wine when windowsTools() says so.
void execProgram(const std::string& program, char** argv) {
    // find_last_of gives npos for a bare name, and npos + 1 wraps to 0, so the whole name is kept.
    const std::string base = program.substr(program.find_last_of('/') + 1);
    if (windowsTools() && (base == "d88extract" || base == "d88info" || base == "d88fs")) {
        // The arguments after argv[0] are passed on, with the .exe path in place of the program's
        // own name.
        std::vector<std::string> words = {
            "wine", std::string(std::getenv("D88_TEST_WINDOWS_TOOLS")) + "/" + base + ".exe"};
        for (char** arg = argv + 1; *arg != nullptr; ++arg) {
            words.emplace_back(*arg);
        }
        std::vector<char*> pointers;
        for (std::string& word : words) {
            pointers.push_back(&word[0]);
        }
        pointers.push_back(nullptr);
        // execvp searches PATH for wine; a return means the exec failed, and the caller then exits
        // with 127.
        execvp("wine", pointers.data());
        return;
    }
    execv(program.c_str(), argv);
}

// Wine gives a program the Windows path of its .exe as its name, whatever
// name it was started with: shown as the name the test started it with,
// so that messages that name the program compare alike.
void showAsLinuxName(RunResult& result, const std::string& program) {
    const std::string base = program.substr(program.find_last_of('/') + 1);
    if (!windowsTools() || (base != "d88extract" && base != "d88info" && base != "d88fs")) {
        return;
    }
    // Rebuilds the name Wine reports: the folder under drive Z:, with every slash turned into a
    // backslash.
    std::string windowsName =
        std::string("Z:") + std::getenv("D88_TEST_WINDOWS_TOOLS") + "/" + base + ".exe";
    for (char& c : windowsName) {
        c = c == '/' ? '\\' : c;
    }
    // d88info shows a backslash in a name as two.
    std::string escapedName;
    for (char c : windowsName) {
        escapedName += c == '\\' ? std::string("\\\\") : std::string(1, c);
    }
    for (const std::string* name : {&escapedName, &windowsName}) {
        for (std::string* text : {&result.out, &result.err}) {
            for (std::size_t at = text->find(*name); at != std::string::npos;
                 at = text->find(*name, at + program.size())) {
                text->replace(at, name->size(), program);
            }
        }
    }
}

} // namespace

namespace {

// Gives the exit code, or -1 when waitpid fails or the child did not exit normally.
int waitFor(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// Output goes to files rather than pipes, so that a child that writes a
// lot can never block on a full pipe.
struct Capture {
    // Members are initialized in declaration order, so the folder exists before both paths are
    // built inside it.
    TempDir dir;
    std::string outPath = dir.file("stdout");
    std::string errPath = dir.file("stderr");

    void redirectInChild(bool merged = false) const {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
        // With merged, stderr is a dup of stdout's open file, so both share one offset and their
        // writes interleave in order.
        const int err =
            merged ? dup(out) : ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Exit code 127 from the child marks a failed redirection.
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) {
            _exit(127);
        }
        ::close(out);
        ::close(err);
    }
    void collect(RunResult& result) const {
        result.out = readFile(outPath);
        result.err = readFile(errPath);
    }
};

} // namespace

RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::string& cwd, bool merged) {
    Capture capture;
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    // Flushing stdio before fork keeps buffered output from being written twice, once by each
    // process.
    std::fflush(nullptr);
    RunResult result;
    const pid_t pid = fork();
    if (pid == 0) {
        capture.redirectInChild(merged);
        // 126 tells a failed chdir apart from a failed exec, which gives 127.
        if (chdir(cwd.c_str()) != 0) {
            _exit(126);
        }
        execProgram(program, argv.data());
        _exit(127);
    }
    result.status = waitFor(pid);
    capture.collect(result);
    showAsLinuxName(result, program);
    return result;
}

RunResult runInChild(int (*body)(void*), void* context) {
    Capture capture;
    std::fflush(nullptr);
    RunResult result;
    const pid_t pid = fork();
    if (pid == 0) {
        capture.redirectInChild();
        // body runs with stdout and stderr already in the capture files; the flush is needed
        // because _exit skips stdio's own flushing.
        const int status = body(context);
        std::fflush(nullptr);
        _exit(status);
    }
    result.status = waitFor(pid);
    capture.collect(result);
    return result;
}

// strings is complete before any pointer is taken, since growing it later could move the
// characters the pointers refer to.
Argv::Argv(const std::string& program, const std::vector<std::string>& args) : strings{program} {
    strings.insert(strings.end(), args.begin(), args.end());
    for (std::string& arg : strings) {
        pointers.push_back(&arg[0]);
    }
    pointers.push_back(nullptr);
}

bool canHoldOpens(std::string& reason) {
    // Makes the same fanotify_init call launch makes and closes it at once; a failure is described
    // through reason.
    const int listener = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
    if (listener < 0) {
        reason = std::string("fanotify permission events are not available here: ") +
                 std::strerror(errno);
        return false;
    }
    close(listener);
    return true;
}

namespace {

// Answers the permission events of `listener`, letting every open go on;
// the first open by `pid` of a file named `at.prefix`... in `at.dir` gets
// `at.signal` sent before it goes on. True when that happened; false when
// the process ended first.
bool holdOpenAndSignal(int listener, pid_t pid, const Launch::SignalAtOpen& at) {
    // A pidfd becomes readable when the process ends, so poll stops waiting once the tool is gone;
    // without a pidfd only the listener is watched.
    const int exited = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    const std::string wanted = at.dir + "/" + at.prefix;
    alignas(fanotify_event_metadata) char buffer[4096];
    while (true) {
        pollfd waits[2] = {{listener, POLLIN, 0}, {exited, POLLIN, 0}};
        // Gives up after 30 seconds with no event, or when the tool has ended and the listener has
        // nothing to read.
        if (poll(waits, exited >= 0 ? 2 : 1, 30000) <= 0 || (waits[0].revents & POLLIN) == 0) {
            break;
        }
        const ssize_t got = read(listener, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        bool signalled = false;
        const auto* event = reinterpret_cast<const fanotify_event_metadata*>(buffer);
        for (ssize_t left = got; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
            if (event->fd < 0) {
                continue;
            }
            char name[4096] = "";
            const std::string link = "/proc/self/fd/" + std::to_string(event->fd);
            // The event's descriptor is resolved to a path through /proc; a failed readlink leaves
            // an empty name, which matches nothing.
            const ssize_t length = readlink(link.c_str(), name, sizeof name - 1);
            name[length > 0 ? length : 0] = '\0';
            // rfind at position 0 is a prefix test, e.g. dir d and prefix out match d/out.bin and
            // d/output.
            if (!signalled && event->pid == pid && std::string(name).rfind(wanted, 0) == 0) {
                // The signal is sent while the open is still held, before the allow below lets it
                // go on.
                kill(pid, at.signal);
                signalled = true;
            }
            // Every event is answered, the matched one too, since an unanswered permission event
            // keeps the opening process blocked.
            const fanotify_response allow = {event->fd, FAN_ALLOW};
            EXPECT_EQ(write(listener, &allow, sizeof allow), static_cast<ssize_t>(sizeof allow));
            close(event->fd);
        }
        // Returns only after the whole batch is answered, so no other open read with it stays
        // held.
        if (signalled) {
            if (exited >= 0) {
                close(exited);
            }
            return true;
        }
    }
    if (exited >= 0) {
        close(exited);
    }
    return false;
}

} // namespace

RunResult launch(const std::string& program, const std::vector<std::string>& args,
                 const std::string& cwd, const Launch& setup) {
    TempDir capture;
    const std::string outPath = capture.file("stdout");
    const std::string errPath = capture.file("stderr");
    int feedPipe[2] = {-1, -1};
    if (setup.via == Launch::Input::stdinPipe || setup.via == Launch::Input::fdPipe) {
        // O_CLOEXEC keeps the pipe ends out of the tool, except where dup2 copies one onto 0 or 5,
        // as dup2's copy lacks the flag.
        EXPECT_EQ(pipe2(feedPipe, O_CLOEXEC), 0);
    }
    // A pipe whose reading end is closed before the tool starts: every
    // write to it fails with EPIPE (and would raise SIGPIPE).
    int deadPipe[2] = {-1, -1};
    if (setup.out == Launch::Output::closedPipe) {
        EXPECT_EQ(pipe2(deadPipe, O_CLOEXEC), 0);
        // Only its writing end is left, to become descriptor 1 in the child.
        close(deadPipe[0]);
    }
    Argv argv(program, args);
    // The listener for Launch::signalAtOpen, set up before the tool starts.
    int listener = -1;
    if (setup.signalAtOpen.signal != 0) {
        listener = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
        EXPECT_GE(listener, 0) << "fanotify_init";
        // FAN_EVENT_ON_CHILD extends the mark from the folder to the files directly in it.
        if (listener >= 0 &&
            fanotify_mark(listener, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD,
                          setup.signalAtOpen.dir.c_str()) != 0) {
            ADD_FAILURE() << "fanotify_mark " << setup.signalAtOpen.dir;
            close(listener);
            listener = -1;
        }
    }

    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // The tool must cope with the default dispositions by itself.
        signal(SIGPIPE, SIG_DFL);
        signal(SIGXFSZ, SIG_DFL);
        // An ignored disposition survives exec, so the tool starts with that signal ignored.
        if (setup.ignored != 0) {
            signal(setup.ignored, SIG_IGN);
        }
        for (const auto& [name, value] : setup.environment) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        // The alarm also survives exec, so a hanging tool gets SIGALRM after 30 seconds unless it
        // catches it.
        alarm(30);
        umask(setup.mask);
        // Opened with O_CLOEXEC, so only the dup2 copies on 1 and 2 reach the tool.
        const int out = setup.out == Launch::Output::devFull
                            ? open("/dev/full", O_WRONLY | O_CLOEXEC)
                        : setup.out == Launch::Output::closedPipe
                            ? deadPipe[1]
                            : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // With merged, err is out itself, and dup2 gives descriptors 1 and 2 the same open file.
        const int err = setup.merged
                            ? out
                            : open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) {
            _exit(127);
        }
        // Closed after dup2, so descriptor 1 is free when the tool starts while 2 still works.
        if (setup.out == Launch::Output::closed) {
            close(1);
        }
        if (setup.user >= 0) {
            const uid_t user = static_cast<uid_t>(setup.user);
            // Groups go before the user ID, as after setuid the process may no longer change them;
            // 125 marks that failure.
            if (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0) {
                _exit(125);
            }
        }
        if (feedPipe[0] >= 0) {
            // The child's copy of the writing end is closed, so the tool sees end of file once the
            // feeder is done.
            close(feedPipe[1]);
            const int target = setup.via == Launch::Input::stdinPipe ? 0 : substitutedFd;
            if (dup2(feedPipe[0], target) < 0) {
                _exit(127);
            }
        }
        // An exceeded RLIMIT_FSIZE raises SIGXFSZ, left at its default above.
        if (setup.fileSizeLimit >= 0) {
            const rlimit limit = {static_cast<rlim_t>(setup.fileSizeLimit),
                                  static_cast<rlim_t>(setup.fileSizeLimit)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                _exit(127);
            }
        }
        if (chdir(cwd.c_str()) != 0) {
            _exit(126);
        }
        execProgram(program, argv.data());
        _exit(127);
    }
    pid_t feeder = -1;
    // The feed comes from its own process, so a tool that reads slowly or not at all cannot block
    // the launcher; for a FIFO, opening the writing end waits until the tool opens it for reading.
    if (setup.via != Launch::Input::path) {
        feeder = fork();
        if (feeder == 0) {
            alarm(30);
            const int fd = setup.via == Launch::Input::fifo ? open(setup.fifoPath.c_str(), O_WRONLY)
                                                            : feedPipe[1];
            std::size_t done = 0;
            while (fd >= 0 && done < setup.feed.size()) {
                const ssize_t written =
                    write(fd, setup.feed.data() + done, setup.feed.size() - done);
                // A failed write ends the feed.
                if (written <= 0) {
                    break;
                }
                done += static_cast<std::size_t>(written);
            }
            _exit(0);
        }
    }
    // The parent drops its pipe ends, so the tool's reads end once the feeder's copy closes and
    // the tool holds the dead pipe's only writing end.
    for (int fd : {feedPipe[0], feedPipe[1], deadPipe[1]}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    RunResult result;
    if (listener >= 0) {
        // This runs while the tool is running, before waitpid; every open in the marked folder
        // waits on it meanwhile.
        result.held = holdOpenAndSignal(listener, pid, setup.signalAtOpen);
        // Closing the listener lets every open still held go on.
        close(listener);
    }
    int status = 0;
    // status stays -1 when the tool was ended by a signal, whose number goes to signal instead.
    if (waitpid(pid, &status, 0) == pid) {
        if (WIFEXITED(status)) {
            result.status = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            result.signal = WTERMSIG(status);
        }
    }
    if (feeder > 0) {
        // Whatever the tool left unread is of no more use.
        kill(feeder, SIGKILL);
        // Reaping the feeder leaves no zombie process behind.
        waitpid(feeder, nullptr, 0);
    }
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    showAsLinuxName(result, program);
    return result;
}

} // namespace testutil
