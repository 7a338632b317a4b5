// d88fs ls | get | cat | flat: the files of any disk's file system.
//
// The commands themselves are files/ (the listings, the files written out,
// over the file systems of fs/); this file reads the command line, checks
// its operands and calls them.

#include "tool/d88fs.h"

#include "files/files.h"
#include "platform/platform.h"
#include "tool/d88info.h"
#include "writers/outfile.h"
#include "writers/output.h"

#include <cstdio>
#include <cstring>
#include <vector>

using files::Selection;

namespace {

// The prefix of every error line, and the name shown in the usage when argv[0] is missing or
// empty.
constexpr char programName[] = "d88fs";
// toolVersion from d88info.h follows this text, so d88fs and d88info report the same version.
constexpr char versionText[] = "d88fs (d88extract) ";
// After "Usage: " or its indent and the program's name, one line each.
const char* const usageLines[] = {
    " ls   [--json] [--all] FILE.d88 [IMAGE]\n",
    " get  [-C DIR] FILE.d88 [IMAGE[:PATH]...]\n",
    " cat  FILE.d88 IMAGE:PATH\n",
    " flat FILE.d88 IMAGE\n",
};
constexpr char helpText[] =
    "Lists and copies out the files of the file systems on the images of a D88\n"
    "file: FAT12 (MS-DOS, FM TOWNS, MSX-DOS), N88-BASIC, Hu-BASIC and F-BASIC.\n"
    "\n"
    "  ls     each image: its file system, its files and its free space\n"
    "         --all  deleted files too     --json  as one JSON document\n"
    "  get    writes the files (all, by default) under DIR (default .); with\n"
    "         several images, each image's files in a folder named by its index\n"
    "  cat    one file's bytes on standard output\n"
    "  flat   the image's sectors in C, H, R order on standard output\n"
    "  --help this text      --version the version\n"
    "\n"
    "IMAGE is the image's index as ls and d88info show it, PATH a file's path as\n"
    "ls shows it. Input that cannot seek (a pipe) is copied to a temporary file\n"
    "first. A path that starts with '-' is given after \"--\" or as ./-NAME.\n"
    "\n"
    "Exit status: 0 every file asked for was read whole; 1 usage error or a file\n"
    "that cannot be opened; 2 a file damaged or not found, or an output that\n"
    "cannot be written.\n";

// The first of the four lines starts with "Usage: " and the rest with seven spaces, so the program
// names line up; the bound 4 must match the entries of usageLines.
void usage(Output& to, const char* name) {
    for (int k = 0; k < 4; ++k) {
        to.text(k == 0 ? "Usage: " : "       ");
        to.pathText(name);
        to.text(usageLines[k]);
    }
}

// "d88fs: WHAT" and the usage on standard error; status 1.
int usageError(const char* name, const char* what, const char* argument = nullptr) {
    // Standard output is finished before anything goes to standard error.
    files::standardOutput().finish();
    Output& line = files::standardError();
    line.begin(stderr);
    // The prefix is always programName, while the usage lines below show the name the program was
    // started under.
    line.text(programName);
    line.put(": ");
    line.text(what);
    if (argument != nullptr) {
        line.pathText(argument);
    }
    line.put('\n');
    usage(line, name);
    line.finish();
    return 1;
}

// --- The command line -------------------------------------------------------

enum class Command { none, ls, get, cat, flat };

struct Options {
    Command command = Command::none;
    bool json = false;
    bool all = false;
    const char* directory = ".";
    bool help = false;
    bool version = false;
    // Every argument after the command that is not an option lands here in order, including a
    // second word such as "ls".
    std::vector<const char*> operands; // the file, then images and paths
};

// IMAGE or IMAGE:PATH: a decimal index of at most three digits, and the
// path after the first ':' (null without one). False when it is neither.
bool parseSelection(const char* text, Selection& selection) {
    // Traces: "12:dir/a" gives image 12 and path "dir/a"; "007" gives 7; "1234" fails at its
    // fourth digit; "3x" and "a" fail; "3:" fails on its empty path.
    int index = 0;
    int digits = 0;
    const char* at = text;
    for (; *at >= '0' && *at <= '9'; ++at) {
        if (++digits > 3) {
            return false;
        }
        index = index * 10 + (*at - '0');
    }
    if (digits == 0 || (*at != '\0' && *at != ':')) {
        return false;
    }
    selection.image = index;
    selection.path = *at == ':' ? at + 1 : nullptr;
    return selection.path == nullptr || *selection.path != '\0';
}

// Reads the command and its options; null when they are fine, else what
// is wrong, with the argument at fault in `bad`.
const char* parseCommandLine(int argc, char** argv, Options& options, const char*& bad) {
    // After "--", every argument is an operand (or the command), even one starting with '-'.
    bool optionsEnd = false;
    for (int k = 1; k < argc; ++k) {
        const char* arg = argv[k];
        // A lone "-" is an operand, not an option.
        if (optionsEnd || arg[0] != '-' || arg[1] == '\0') {
            if (options.command != Command::none) {
                options.operands.push_back(arg);
                continue;
            }
            static const struct {
                const char* name;
                Command command;
            } commands[] = {{"ls", Command::ls},
                            {"get", Command::get},
                            {"cat", Command::cat},
                            {"flat", Command::flat}};
            // The names differ, so at most one matches and no break is needed.
            for (const auto& known : commands) {
                if (std::strcmp(arg, known.name) == 0) {
                    options.command = known.command;
                }
            }
            // The first argument that is not an option must be a command, so "d88fs FILE.d88"
            // fails here with the file's name shown.
            if (options.command == Command::none) {
                bad = arg;
                return "unknown command ";
            }
            continue;
        }
        if (std::strcmp(arg, "--") == 0) {
            optionsEnd = true;
        } else if (std::strcmp(arg, "--help") == 0) {
            options.help = true;
        } else if (std::strcmp(arg, "--version") == 0) {
            options.version = true;
        } else if (options.command == Command::ls && std::strcmp(arg, "--json") == 0) {
            options.json = true;
        } else if (options.command == Command::ls && std::strcmp(arg, "--all") == 0) {
            options.all = true;
        } else if (options.command == Command::get && std::strncmp(arg, "-C", 2) == 0) {
            if (arg[2] != '\0') {
                options.directory = arg + 2;
            } else if (k + 1 < argc) {
                options.directory = argv[++k];
            } else {
                // `bad` stays null here, so usageError prints the message without an argument.
                return "-C needs a folder";
            }
            if (options.directory[0] == '\0') {
                return "-C needs a folder";
            }
        } else {
            bad = arg;
            return "unknown option ";
        }
    }
    return nullptr;
}

// --- The commands' operands ---------------------------------------------------

int runLs(const Options& options, const char* shownName) {
    // ls takes the file and optionally one bare image index; an IMAGE:PATH there is rejected as
    // not an image index.
    const std::size_t operands = options.operands.size();
    // The -1 reaches files::list unchanged when no image is named.
    Selection only{-1, nullptr};
    if (operands < 1 || operands > 2 ||
        (operands == 2 && (!parseSelection(options.operands[1], only) || only.path != nullptr))) {
        // With two operands the second one is at fault; with none or more than two the count is.
        return operands == 2 ? usageError(shownName, "not an image index: ", options.operands[1])
                             : usageError(shownName, "ls takes a file and at most one image");
    }
    return files::list(options.operands[0], only.image, options.json, options.all);
}

int runGet(const Options& options, const char* shownName) {
    // Only the file is required; with no selections an empty list is passed to files::get.
    if (options.operands.empty()) {
        return usageError(shownName, "get needs a file");
    }
    std::vector<Selection> selections;
    // Each operand after the file is checked before anything is read, so one bad selection stops
    // the run with status 1.
    for (std::size_t k = 1; k < options.operands.size(); ++k) {
        Selection selection{};
        if (!parseSelection(options.operands[k], selection)) {
            return usageError(shownName, "not IMAGE or IMAGE:PATH: ", options.operands[k]);
        }
        selections.push_back(selection);
    }
    return files::get(options.operands[0], selections, options.directory);
}

int runCat(const Options& options, const char* shownName) {
    Selection selection{};
    // cat needs exactly one selection, and it must carry a path.
    if (options.operands.size() != 2 || !parseSelection(options.operands[1], selection) ||
        selection.path == nullptr) {
        return usageError(shownName, "cat takes a file and one IMAGE:PATH");
    }
    return files::cat(options.operands[0], selection);
}

int runFlat(const Options& options, const char* shownName) {
    Selection selection{};
    // flat takes an image index only; a selection with a path is rejected.
    if (options.operands.size() != 2 || !parseSelection(options.operands[1], selection) ||
        selection.path != nullptr) {
        return usageError(shownName, "flat takes a file and one image");
    }
    return files::flat(options.operands[0], selection.image);
}

int runCommand(int argc, char** argv) {
    // An empty or missing argv[0] falls back to programName so the usage always shows a name.
    const char* shownName =
        argc > 0 && argv[0] != nullptr && argv[0][0] != '\0' ? argv[0] : programName;
    Options options;
    const char* bad = nullptr;
    const char* problem = parseCommandLine(argc, argv, options, bad);
    // A parse error is reported before --help or --version are looked at.
    if (problem != nullptr) {
        return usageError(shownName, problem, bad);
    }
    if (options.help || options.version) {
        Output& out = files::standardOutput();
        // With both options, --help wins and nothing else is run.
        if (options.help) {
            usage(out, shownName);
            out.put('\n');
            out.text(helpText);
        } else {
            out.text(versionText);
            out.text(toolVersion);
            out.put('\n');
        }
        return 0;
    }
    switch (options.command) {
    case Command::ls:
        return runLs(options, shownName);
    case Command::get:
        return runGet(options, shownName);
    case Command::cat:
        return runCat(options, shownName);
    case Command::flat:
        return runFlat(options, shownName);
    // No command was given (no arguments at all, or only options), which falls through to the bare
    // usage below.
    case Command::none:
        break;
    }
    // Unlike usageError, no message line comes first: just the usage on standard error and status
    // 1.
    files::standardOutput().finish();
    Output& err = files::standardError();
    err.begin(stderr);
    usage(err, shownName);
    err.finish();
    return 1;
}

} // namespace

int runD88Fs(int argc, char** argv) {
    // Descriptors 0 to 2 are filled before anything can open a file onto one of them.
    outfile::fillStandardDescriptors();
    // An interrupt removes the temporary file being written.
    outfile::InterruptCleanup interrupts;
    interrupts.install();
    // A reader of standard output that goes away, or a file-size limit met,
    // is a failed write that the run reports, not the end of it.
    platform::ignoreWriteSignals();
    // beginRun resets the shared state; the command's status passes through endRun, and what
    // endRun returns is the run's status.
    files::beginRun();
    const int status = files::endRun(runCommand(argc, argv));

    // Undone in the reverse order of setup, so a later run in the same process starts from the
    // signals as they were found.
    platform::restoreWriteSignals();
    interrupts.restore();
    return status;
}
