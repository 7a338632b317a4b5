// d88info [--ids | --json | --check] [--map FILE.svg] FILE...: what is in
// D88 files, for people who archive disks and for finding out why
// d88extract passes an image over.
//
// The reports themselves are written by tool/report_*.cpp from the facts
// of tool/analysis.cpp; this file reads the command line, runs the files
// through them, writes the --ids listing and maps failures to the exit
// status. runD88Info may be called many times in one process (the web
// page does): every run starts from a clean state and closes what it
// opened.

#include "tool/d88info.h"

#include "tool/d88extract.h"

#include "diskimage/d88reader.h"
#include "tool/analysis.h"
#include "tool/output.h"
#include "tool/report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

constexpr char programName[] = "d88info";
// The version of the package (toolVersion).
constexpr char versionText[] = "d88info (d88extract) ";
constexpr char usagePattern[] = "Usage: %s [--ids | --json | --check] [--map FILE.svg] FILE...\n";
constexpr char helpText[] =
    "Shows what D88 disk-image files hold: for each image its header, a summary\n"
    "of its tracks, the files of disks A and B as d88extract would read them, and\n"
    "anomalies with their counts and first places.\n"
    "\n"
    "  (no option)      that summary, for an 80-column terminal\n"
    "  --ids            the sector IDs (C-H-R-N) of every track, one line each\n"
    "  --json           every fact and every record as one JSON document\n"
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

enum class Mode { text, ids, json, check };

struct Options {
    Mode mode = Mode::text;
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
            options.error = "unknown option";
            options.errorArgument = arg;
            return false;
        }
        if (options.mode != Mode::text && options.mode != mode) {
            options.error = "--ids, --json and --check exclude each other";
            return false;
        }
        options.mode = mode;
    }
    return true;
}

// The k-th path of the command line (0 first), as parseOptions counts them.
const char* pathAt(int argc, char** argv, int wanted) {
    bool optionsEnd = false;
    int seen = 0;
    for (int k = 1; k < argc; ++k) {
        const char* arg = argv[k];
        if (!optionsEnd && arg[0] == '-' && arg[1] != '\0') {
            if (std::strcmp(arg, "--") == 0) {
                optionsEnd = true;
            } else if (std::strcmp(arg, "--map") == 0) {
                ++k;
            }
            continue;
        }
        if (seen++ == wanted) {
            return arg;
        }
    }
    return nullptr;
}

constexpr int readAhead = 128 * 1024;

diskimage::D88Reader reader;
Output out;
Output mapOut;
inspect::FileFacts fileFacts;
inspect::ImageFacts imageFacts;

// Room for the most records a track scan visits.
unsigned char idBuffer[diskimage::maxTrackRecords * 4];

// The listing of the first d88info: image lines and their tracks' IDs.
void listIds() {
    for (int index = 0; index < reader.imageCount() && !out.failed(); ++index) {
        reader.selectImage(index);
        out.put("image ");
        out.number(reader.selectedImage());
        out.put(": name ");
        const char* name = reader.imageName();
        inspect::quotedName(out, name, static_cast<int>(std::strlen(name)));
        out.put(" media 0x");
        out.hex(static_cast<unsigned>(reader.mediaType()), 2);
        out.put('\n');
        for (int track = 0; track < diskimage::trackTableSize; ++track) {
            const int bytes = reader.listSectorIds(track, idBuffer, sizeof idBuffer);
            if (bytes == 0) {
                continue;
            }
            out.put("  track ");
            if (track < 100) {
                out.text(track < 10 ? "  " : " ");
            }
            out.number(track);
            out.put(':');
            for (int at = 0; at < bytes; at += 4) {
                out.put(' ');
                out.hex(idBuffer[at], 2);
                out.put('-');
                out.hex(idBuffer[at + 1], 2);
                out.put('-');
                out.hex(idBuffer[at + 2], 2);
                out.put('-');
                out.hex(idBuffer[at + 3], 2);
            }
            out.put('\n');
        }
    }
}

// Runs the images of the open file through the analysis and the reports
// of `mode`; with `map`, also draws them. Returns the --check lines.
int inspectFile(JsonWriter& json, inspect::SvgMap& svgMap, const char* path, Mode mode, bool map,
                bool firstFile) {
    using namespace inspect;
    FileFacts& file = fileFacts;
    ImageFacts& image = imageFacts;
    beginFile(reader, path, file);
    int problems = 0;
    if (mode == Mode::text) {
        if (!firstFile) {
            out.put('\n');
        }
        textFileHeading(out, file);
    } else if (mode == Mode::json) {
        jsonFileBegin(json, file);
    }
    if (map) {
        svgBegin(mapOut, svgMap, file);
    }
    for (int index = 0; index < file.images && !out.failed(); ++index) {
        // The identification is read as d88extract reads it, with its small
        // window: then far-apart records that the track 0 of many images
        // leads to come from the reader's header cache rather than from a
        // large read each time. The walks and the file plan read ahead.
        reader.setReadAhead(0);
        beginImage(reader, file, index, image);
        reader.setReadAhead(readAhead);
        // An image at the offset of an earlier one is that image again:
        // only the JSON lists it in full.
        if (image.sameAs >= 0 && mode != Mode::json) {
            if (mode == Mode::text) {
                textSameImage(out, image);
            }
            if (map) {
                svgImage(mapOut, svgMap, reader, image);
            }
            continue;
        }
        if (mode == Mode::json) {
            jsonImageBegin(json, image);
        }
        for (int track = 0; track < diskimage::trackTableSize && !out.failed(); ++track) {
            const diskimage::SectorRecord* records = nullptr;
            const int count = walkTrack(reader, image, track, &records);
            if (mode == Mode::json && image.tracks[track].entry != 0) {
                jsonTrack(json, image, track, records, count);
            }
        }
        finishImage(reader, image);
        switch (mode) {
        case Mode::json:
            jsonImageEnd(json, image);
            break;
        case Mode::text:
            textImage(out, reader, image);
            break;
        case Mode::check:
            problems += checkImage(out, file, image);
            break;
        case Mode::ids:
            break;
        }
        if (map) {
            svgImage(mapOut, svgMap, reader, image);
        }
    }
    finishFile(reader, file);
    switch (mode) {
    case Mode::json:
        jsonFileEnd(json, file);
        break;
    case Mode::text:
        textFileEnd(out, file);
        break;
    case Mode::check:
        problems += checkFile(out, file);
        break;
    case Mode::ids:
        break;
    }
    if (map) {
        svgEnd(mapOut);
    }
    return problems;
}

bool sameFile(const char* a, const char* b) {
    struct stat first;
    struct stat second;
    return stat(a, &first) == 0 && stat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

void reportStdoutFailure() {
    std::fprintf(stderr, "%s: cannot write to standard output: %s\n", programName,
                 std::strerror(out.error()));
}

} // namespace

int runD88Info(int argc, char** argv) {
    const char* shownName =
        argc > 0 && argv[0] != nullptr && argv[0][0] != '\0' ? argv[0] : programName;
    // A failure of an earlier run in this process is not this run's.
    std::clearerr(stdout);
    out.begin(stdout);

    Options options;
    if (!parseOptions(argc, argv, options)) {
        if (options.errorArgument != nullptr) {
            std::fprintf(stderr, "%s: %s %s\n", programName, options.error, options.errorArgument);
        } else {
            std::fprintf(stderr, "%s: %s\n", programName, options.error);
        }
        std::fprintf(stderr, usagePattern, shownName);
        return 1;
    }
    if (options.help || options.version) {
        if (options.help) {
            out.format(usagePattern, shownName);
            out.text(helpText);
        } else {
            out.text(versionText);
            out.text(toolVersion);
            out.put('\n');
        }
        if (!out.finish()) {
            reportStdoutFailure();
            return 1;
        }
        return 0;
    }
    if (options.paths == 0 || (options.mapPath != nullptr && options.paths != 1)) {
        if (options.paths > 1) {
            std::fprintf(stderr, "%s: --map draws one file\n", programName);
        }
        std::fprintf(stderr, usagePattern, shownName);
        return 1;
    }

    bool unreadable = false;
    bool mapFailed = false;
    int problems = 0;
    JsonWriter json(out);
    inspect::SvgMap svgMap;
    if (options.mode == Mode::json) {
        inspect::jsonBegin(json);
    }
    bool firstFile = true;
    // Every record of every file is walked: large reads ahead make that a
    // few system calls per megabyte. Without the memory the walk is the same,
    // only slower.
    reader.setReadAhead(readAhead);
    for (int k = 0; k < options.paths && !out.failed(); ++k) {
        const char* path = pathAt(argc, argv, k);
        errno = 0;
        if (!reader.open(path)) {
            const int error = errno;
            out.finish();
            std::fprintf(stderr, "%s: cannot open %s: %s\n", programName, path,
                         error != 0 ? std::strerror(error) : "cannot be read");
            unreadable = true;
            continue;
        }
        std::FILE* mapFile = nullptr;
        if (options.mapPath != nullptr) {
            // Opening the map for writing would empty the input first.
            if (sameFile(options.mapPath, path)) {
                std::fprintf(stderr, "%s: cannot write map %s: it is the input file\n", programName,
                             options.mapPath);
                reader.close();
                return 1;
            }
            mapFile = std::fopen(options.mapPath, "wb");
            if (mapFile == nullptr) {
                std::fprintf(stderr, "%s: cannot write map %s: %s\n", programName, options.mapPath,
                             std::strerror(errno));
                reader.close();
                return 1;
            }
            mapOut.begin(mapFile);
        }
        if (options.mode == Mode::ids) {
            if (options.paths > 1) {
                out.put("file ");
                out.text(path);
                out.put('\n');
            }
            listIds();
        }
        // With --ids only the map needs the analysis.
        if (options.mode != Mode::ids || mapFile != nullptr) {
            problems +=
                inspectFile(json, svgMap, path, options.mode, mapFile != nullptr, firstFile);
        }
        firstFile = false;
        reader.close();
        if (mapFile != nullptr) {
            const bool written = mapOut.finish();
            const int error = mapOut.error();
            if (std::fclose(mapFile) != 0 || !written) {
                std::fprintf(stderr, "%s: cannot write map %s: %s\n", programName, options.mapPath,
                             std::strerror(written ? errno : error));
                mapFailed = true;
            }
        }
    }
    if (options.mode == Mode::json) {
        inspect::jsonEnd(json);
    }
    if (!out.finish()) {
        reportStdoutFailure();
        return 1;
    }
    if (unreadable || mapFailed) {
        return 1;
    }
    return options.mode == Mode::check && problems > 0 ? 2 : 0;
}
