#include "tool/d88extract.h"

#include "platform/platform.h"
#include "writers/outfile.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

unsigned char transferBuffer[transferBufferSize];

diskimage::D88Reader d88Reader;

namespace {

// The Japanese texts, Shift_JIS bytes handed to the stream as they are:
// "wo ninshiki shimashita." (has been recognised) and "fairu wo oopun
// dekimasen." (the file cannot be opened). How a terminal shows them is the
// terminal's business.
constexpr char recognisedText[] = "\x82\xF0\x94\x46\x8E\xAF\x82\xB5\x82\xDC\x82\xB5\x82\xBD.\n";
constexpr char openFailureText[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76\x83\x93"
    "\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1.\n";

constexpr char programName[] = "d88extract";

// State of one run, reset by startRun.
struct RunState {
    // A file of a recognised disk was missing, short or suspect.
    bool incomplete;
    // An output file could not be written (or is the input).
    bool outputFailed;
    // errno of the first failed write to standard output, 0 for none.
    int stdoutError;
};
RunState state = {false, false, 0};

void startRun() {
    state = RunState{false, false, 0};
    // A stream error of an earlier run in this process is not this run's.
    std::clearerr(stdout);
}

// Standard output: every write is checked, and the first failure is kept
// for the one report at the end of the run.
void noteStdout(bool failed) {
    if (failed && state.stdoutError == 0) {
        state.stdoutError = platform::writeFailure(errno != 0 ? errno : EIO);
    }
}

void putOut(const char* text) {
    noteStdout(std::fputs(text, stdout) == EOF);
}

void flushOut() {
    noteStdout(std::fflush(stdout) != 0);
}

// One line on standard error, "d88extract: " first, after standard output
// has been flushed, in one write.
__attribute__((format(printf, 1, 2))) void report(const char* format, ...) {
    flushOut();
    char line[512];
    int length = std::snprintf(line, sizeof line, "%s: ", programName);
    va_list args;
    va_start(args, format);
    std::vsnprintf(line + length, sizeof line - length - 1, format, args);
    va_end(args);
    length = static_cast<int>(std::strlen(line));
    line[length] = '\n';
    line[length + 1] = '\0';
    std::fputs(line, stderr);
}

void cannotWrite(const char* name, const char* reason) {
    report("cannot write %s: %s", name, reason);
    state.outputFailed = true;
}

// "data CRC error", "deleted data", "status 0x23", or both words when the
// status byte and the deleted-data mark say different things.
void flagWords(const diskimage::SectorRecord& record, char* text, std::size_t size) {
    const char* words = statusWords(record.status);
    if (record.status == 0) {
        std::snprintf(text, size, "%s", statusWords(diskimage::statusDeletedData));
    } else if (words != nullptr) {
        std::snprintf(text, size, "%s", words);
    } else {
        std::snprintf(text, size, "status 0x%02X", record.status);
    }
    if (record.status != 0 && record.deleted != 0 &&
        record.status != diskimage::statusDeletedData) {
        const std::size_t used = std::strlen(text);
        std::snprintf(text + used, size - used, ", %s", statusWords(diskimage::statusDeletedData));
    }
}

// Puts `count` bytes of `data` in the file `path` with the shared writer
// (writers/outfile.h); reports what goes wrong.
bool writeOutput(const char* path, const unsigned char* data, int count) {
    const char* failure = outfile::writeFile(path, d88Reader.openedId(), data, count);
    if (failure != nullptr) {
        cannotWrite(path, failure);
        return false;
    }
    return true;
}

void extractTable(const FileEntry* table) {
    for (const FileEntry* row = table; row->startSector > 0; ++row) {
        const FileRun run = fileRun(*row);
        extractFile(row->name, run.track, run.c, run.h, run.r, run.n, 0, run.bytes);
    }
}

void printRecognised(const char* disk) {
    putOut(disk);
    putOut(recognisedText);
}

} // namespace

bool extractFile(const char* name, int track, int c, int h, int r, int n, int skip, int length) {
    if (skip < 0 || length < 0 || skip > transferBufferSize - length) {
        return false;
    }
    diskimage::RunReport run;
    const int wanted = skip + length;
    const int delivered =
        readRun(d88Reader, FileRun{track, c, h, r, n, wanted}, transferBuffer, &run);
    const FileState fileCondition = fileState(wanted, delivered, run);
    if (delivered == 0) {
        // Nothing to report when no sector was asked for at all.
        if (run.stopped) {
            state.incomplete = true;
            const int first = wanted < (128 << run.stopN) ? wanted : 128 << run.stopN;
            if (run.stopHeld == 0) {
                report("%s: %s: track %d has no sector %02X-%02X-%02X-%02X (C-H-R-N)", name,
                       fileStateName(fileCondition), run.stopTrack, run.stopC, run.stopH, run.stopR,
                       run.stopN);
            } else {
                report("%s: %s: sector %02X-%02X-%02X-%02X on track %d holds only %d of %d bytes",
                       name, fileStateName(fileCondition), run.stopC, run.stopH, run.stopR,
                       run.stopN, run.stopTrack, run.stopHeld, first);
            }
        }
        return false;
    }
    // Three pieces rather than a format: this line is most of what a
    // re-run that finds its files in place does besides reading.
    putOut("cutting ... ");
    putOut(name);
    putOut("\n");
    flushOut();

    // A run that stopped short leaves the rest of the buffer holding older
    // data; the file gets only what this run read.
    const int count = delivered > skip ? delivered - skip : 0;
    if (count < length) {
        state.incomplete = true;
        report("%s: %s: only %d of %d bytes could be read", name,
               fileStateName(FileState::shortRead), count, length);
    } else if (fileCondition == FileState::suspect) {
        state.incomplete = true;
        char words[64];
        flagWords(run.flagged, words, sizeof words);
        report("%s: %s: sector %02X-%02X-%02X-%02X on track %d: %s", name,
               fileStateName(fileCondition), run.flagged.id.c, run.flagged.id.h, run.flagged.id.r,
               run.flagged.id.n, run.flaggedTrack, words);
    }
    return writeOutput(name, transferBuffer + skip, count) && fileCondition == FileState::complete;
}

void identifyAndExtract() {
    const int count = d88Reader.imageCount();
    for (int index = 0; index < count; ++index) {
        d88Reader.selectImage(index);
        if (readIdentification(d88Reader, transferBuffer) == 0) {
            continue;
        }
        const char disk = diskOf(transferBuffer[0]);
        if (disk == 'U') {
            printRecognised("User Disk");
        } else if (disk != 0) {
            char name[] = "Disk ?";
            name[5] = disk;
            printRecognised(name);
        }
        if (const FileEntry* table = fileTable(disk)) {
            extractTable(table);
        }
    }
}

namespace {

int runCommand(int argc, char** argv) {
    if (argc != 2 || argv[1] == nullptr) {
        // A program started with no arguments at all, or with an empty
        // name (what Linux makes of an empty argument vector), has no name
        // to show.
        const char* name =
            argc > 0 && argv[0] != nullptr && argv[0][0] != '\0' ? argv[0] : programName;
        std::fprintf(stderr, "Usage: %s [d88file]\n", name);
        return 1;
    }
    if (!d88Reader.open(argv[1])) {
        const int error = errno;
        flushOut();
        std::fputs(openFailureText, stderr);
        // Input that cannot seek is copied first: where that failed, the
        // folder is named with the setting that chose it.
        if (d88Reader.copyFailed()) {
            const platform::TemporaryFolder folder = platform::temporaryFolder();
            report("cannot copy %s into %s%s%s%s: %s", argv[1], folder.path,
                   folder.setting != nullptr ? " (" : "",
                   folder.setting != nullptr ? folder.setting : "",
                   folder.setting != nullptr ? ")" : "", std::strerror(error));
        }
        return 1;
    }
    identifyAndExtract();
    d88Reader.close();
    return state.incomplete || state.outputFailed ? 2 : 0;
}

} // namespace

int runD88Extract(int argc, char** argv) {
    startRun();
    outfile::fillStandardDescriptors();
    // An interrupt removes the temporary file being written.
    outfile::InterruptCleanup interrupts;
    interrupts.install();
    // A reader of standard output that goes away must not end the run (the
    // failed writes are reported instead), nor may a file-size limit end it
    // half-way through a file (the failed write removes the temporary file).
    platform::ignoreWriteSignals();

    int status = runCommand(argc, argv);
    flushOut();
    if (state.stdoutError != 0) {
        report("cannot write standard output: %s", std::strerror(state.stdoutError));
        if (status == 0) {
            status = 2;
        }
    }

    platform::restoreWriteSignals();
    interrupts.restore();
    return status;
}
