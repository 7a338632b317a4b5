// d88info [--ids | --json | --check] [--map FILE.svg] FILE...: what is in
// D88 files, for people who archive disks and for finding out why
// d88extract passes an image over.
//
// The run over the files is analysis/driver.cpp, over the analysis and the
// reports of analysis/; this file reads the command line and calls it.
// runD88Info may be called many times in one process (the web page does):
// every run starts from a clean state and closes what it opened.

#include "tool/d88info.h"

#include "analysis/driver.h"
#include "writers/outfile.h"
#include "writers/output.h"

#include <cstdio>
#include <cstring>

namespace {

using inspect::Mode;

constexpr char programName[] = "d88info";
// The version of the package (toolVersion).
constexpr char versionText[] = "d88info (d88extract) ";
// After "Usage: " and the program's name.
constexpr char usageRest[] = " [--ids | --json | --check] [--map FILE.svg] FILE...\n";
constexpr char helpText[] =
    "Shows what D88 disk-image files hold: for each image its header, a summary\n"
    "of its tracks, the files of disks A and B as d88extract would read them, and\n"
    "anomalies with their counts and first places.\n"
    "\n"
    "  (no option)      that summary, for an 80-column terminal\n"
    "  --ids            the sector IDs (C-H-R-N) of every track, one line each\n"
    "  --json           every fact and every record as one JSON document\n"
    "  --no-sectors     with --json: each track's record counts without its records\n"
    "  --check          only the problems, one line each\n"
    "  --map FILE.svg   also draw a map of each image into FILE.svg (one input)\n"
    "  --help           this text\n"
    "  --version        the version\n"
    "\n"
    "Input that cannot seek (a pipe, /dev/stdin) is copied to a temporary file\n"
    "first. A path that starts with '-' is given after \"--\" or as ./-NAME.\n"
    "\n"
    "Exit status: 0 done (with --check: no problem found); 1 usage error, a file\n"
    "that cannot be read, or output that cannot be written; 2 --check found a\n"
    "problem.\n";

struct Options {
    Mode mode = Mode::text;
    bool noSectors = false; // --json lists no track's records, only their counts
    const char* mapPath = nullptr;
    bool help = false;
    bool version = false;
    int paths = 0;
    const char* error = nullptr; // what is wrong with the command line
    const char* errorArgument = nullptr;
};

// The option an argument is, or null for a path. Paths come after "--".
bool parseOptions(int argc, char** argv, Options& options) {
    bool optionsEnd = false;
    for (int k = 1; k < argc; ++k) {
        const char* arg = argv[k];
        if (optionsEnd || arg[0] != '-' || arg[1] == '\0') {
            ++options.paths;
            continue;
        }
        Mode mode = options.mode;
        if (std::strcmp(arg, "--") == 0) {
            optionsEnd = true;
            continue;
        } else if (std::strcmp(arg, "--help") == 0) {
            options.help = true;
            continue;
        } else if (std::strcmp(arg, "--version") == 0) {
            options.version = true;
            continue;
        } else if (std::strcmp(arg, "--ids") == 0) {
            mode = Mode::ids;
        } else if (std::strcmp(arg, "--json") == 0) {
            mode = Mode::json;
        } else if (std::strcmp(arg, "--check") == 0) {
            mode = Mode::check;
        } else if (std::strcmp(arg, "--no-sectors") == 0) {
            options.noSectors = true;
            continue;
        } else if (std::strcmp(arg, "--map") == 0) {
            if (k + 1 >= argc) {
                options.error = "--map needs a file name";
                return false;
            }
            options.mapPath = argv[++k];
            continue;
        } else if (std::strncmp(arg, "--map=", 6) == 0 && arg[6] != '\0') {
            options.mapPath = arg + 6;
            continue;
        } else {
            options.error = "unknown option ";
            options.errorArgument = arg;
            return false;
        }
        if (options.mode != Mode::text && options.mode != mode) {
            options.error = "--ids, --json and --check exclude each other";
            return false;
        }
        options.mode = mode;
    }
    if (options.noSectors && options.mode != Mode::json) {
        options.error = "--no-sectors goes with --json";
        return false;
    }
    return true;
}

// Where a walk over the paths of the command line stands.
struct PathCursor {
    int next = 1;
    bool optionsEnd = false;
};

// The next path of the command line, as parseOptions counts them, or null.
// A walk over all of them reads each argument once.
const char* nextPath(int argc, char** argv, PathCursor& at) {
    while (at.next < argc) {
        const char* arg = argv[at.next++];
        if (!at.optionsEnd && arg[0] == '-' && arg[1] != '\0') {
            if (std::strcmp(arg, "--") == 0) {
                at.optionsEnd = true;
            } else if (std::strcmp(arg, "--map") == 0) {
                ++at.next;
            }
            continue;
        }
        return arg;
    }
    return nullptr;
}

// "Usage: NAME [...] FILE...", the name as a path is shown.
void usage(Output& to, const char* name) {
    to.put("Usage: ");
    to.pathText(name);
    to.text(usageRest);
}

// "d88info: BEFORE PATH: REASON" and a newline on standard error (without
// PATH or REASON when null), the path shown as pathText shows it; then the
// usage line.
void complain(const char* before, const char* path, const char* reason, const char* usageName) {
    Output& err = inspect::beginComplaint(before, path, reason);
    usage(err, usageName);
    err.finish();
}

// The command itself, between runD88Info's set-up and its undoing.
int runInfo(int argc, char** argv) {
    const char* shownName =
        argc > 0 && argv[0] != nullptr && argv[0][0] != '\0' ? argv[0] : programName;
    // A failure of an earlier run in this process is not this run's.
    std::clearerr(stdout);
    Output& out = inspect::standardOutput();
    out.begin(stdout);

    Options options;
    if (!parseOptions(argc, argv, options)) {
        complain(options.error, options.errorArgument, nullptr, shownName);
        return 1;
    }
    if (options.help || options.version) {
        if (options.help) {
            usage(out, shownName);
            out.text(helpText);
        } else {
            out.text(versionText);
            out.text(toolVersion);
            out.put('\n');
        }
        if (!out.finish()) {
            std::fprintf(stderr, "%s: cannot write to standard output: %s\n", programName,
                         std::strerror(out.error()));
            return 1;
        }
        return 0;
    }
    if (options.paths == 0 || (options.mapPath != nullptr && options.paths != 1)) {
        if (options.paths > 1) {
            complain("--map draws one file", nullptr, nullptr, shownName);
        } else if (options.mapPath != nullptr) {
            complain("--map ", options.mapPath,
                     "no D88 file to draw (the name after --map is the map's)", shownName);
        } else {
            out.finish();
            Output& err = inspect::standardError();
            err.begin(stderr);
            usage(err, shownName);
            err.finish();
        }
        return 1;
    }

    inspect::Request request;
    request.mode = options.mode;
    request.noSectors = options.noSectors;
    request.mapPath = options.mapPath;
    PathCursor cursor;
    for (int k = 0; k < options.paths; ++k) {
        request.paths.push_back(nextPath(argc, argv, cursor));
    }
    return inspect::inspectFiles(request);
}

} // namespace

int runD88Info(int argc, char** argv) {
    outfile::fillStandardDescriptors();
    // An interrupt removes the temporary file of the map.
    outfile::InterruptCleanup interrupts;
    interrupts.install();
    const int status = runInfo(argc, argv);
    interrupts.restore();
    return status;
}
