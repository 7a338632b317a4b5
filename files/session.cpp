// The state and the steps the commands of files/ share (files/session.h),
// and a run's beginning and end.

#include "files/session.h"

#include "diskimage/verdict.h"
#include "files/files.h"
#include "fs/names.h"
#include "platform/platform.h"

#include <cerrno>
#include <cstdio>

namespace files {

namespace {

constexpr char programName[] = "d88fs";
constexpr int readAhead = 128 * 1024;

} // namespace

diskimage::D88Reader reader;
fs::Disk disk;
fs::Volume volume;
Output out;
Output err;
std::vector<unsigned char> fileBytes;

// --- Messages ------------------------------------------------------------

Output& errBegin() {
    out.finish();
    err.begin(stderr);
    err.text(programName);
    err.put(": ");
    return err;
}

void errEnd() {
    err.put('\n');
    err.finish();
}

// "d88fs: FILE: WHAT" on standard error.
void fileProblem(const char* file, const char* what) {
    Output& line = errBegin();
    line.pathText(file);
    line.put(": ");
    line.text(what);
    errEnd();
}

// "d88fs: IMAGE:PATH: REASON" on standard error.
void entryProblem(int image, const std::string& path, const char* reason) {
    Output& line = errBegin();
    line.number(image);
    line.put(':');
    line.pathText(path.c_str());
    line.put(": ");
    line.text(reason);
    errEnd();
}

void cannotWrite(const std::string& path, const char* reason) {
    Output& line = errBegin();
    line.text("cannot write ");
    line.pathText(path.c_str());
    line.put(": ");
    line.text(reason);
    errEnd();
}

// --- The input ---------------------------------------------------------------

// Opens the D88 file; 0 when done, 1 when it cannot be opened (said on
// standard error).
int openInput(const char* path) {
    errno = 0;
    if (!reader.open(path)) {
        const int error = errno;
        Output& line = errBegin();
        line.text("cannot open ");
        line.pathText(path);
        line.put(": ");
        line.text(error != 0 ? platform::errorText(error) : "cannot be read");
        errEnd();
        return 1;
    }
    return 0;
}

// What the open file is, as every tool judges it.
diskimage::FileVerdict verdict;

// "not a D88 file: REASON" for the open file.
std::string notD88Words() {
    return std::string("not a D88 file: ") + verdict.reason;
}

// Whether the open file holds D88 images at all.
bool isD88() {
    verdict = diskimage::judgeFile(reader);
    return verdict.d88 && reader.imageCount() > 0;
}

int openD88(const char* path) {
    if (openInput(path) != 0) {
        return 1;
    }
    if (!isD88()) {
        fileProblem(path, notD88Words().c_str());
        return 2;
    }
    return 0;
}

// Selects image `index` and indexes its sectors. The index walks every
// track of the image, and flat reads them in much the same order: large
// reads ahead make that a few system calls per megabyte. The reads of a
// file system's directory and files jump about the image: small reads.
void loadSectors(int index, bool sequential) {
    reader.selectImage(index);
    reader.setReadAhead(readAhead);
    disk.load(reader);
    if (!sequential) {
        reader.setReadAhead(0);
    }
}

// Selects image `index`, indexes its sectors and mounts its file system.
void loadImage(int index) {
    loadSectors(index, false);
    fs::mount(disk, volume);
}

// Checks an image index against the file; says what is wrong when false.
bool imageExists(const char* file, int index) {
    if (index < reader.imageCount()) {
        return true;
    }
    Output& line = errBegin();
    line.pathText(file);
    line.text(": no image ");
    line.number(index);
    line.text(reader.imageCount() == 1 ? " (the file holds 1 image)" : " (the file holds ");
    if (reader.imageCount() != 1) {
        line.number(reader.imageCount());
        line.text(" images)");
    }
    errEnd();
    return false;
}

// A file's bytes through its file system; null when read whole, else why
// not (and the bytes up to the fault are in fileBytes).
const char* readEntry(const fs::Entry& entry) {
    fileBytes.clear();
    const char* failure = fs::readFile(disk, volume, entry, fileBytes);
    if (failure == nullptr && entry.damaged) {
        failure = entry.problem.empty() ? "damaged" : entry.problem.c_str();
    }
    return failure;
}

// "REASON; N bytes read" for a damaged file.
void damagedEntry(int image, const fs::Entry& entry, const char* reason, bool written) {
    Output& line = errBegin();
    line.number(image);
    line.put(':');
    line.pathText(entry.path.c_str());
    line.put(": ");
    line.text(reason);
    line.put("; ");
    line.grouped(static_cast<std::int64_t>(fileBytes.size()));
    line.text(fileBytes.size() == 1 ? " byte read" : " bytes read");
    if (!written) {
        line.put(", no file written");
    }
    errEnd();
}

// The entries in use with exactly this path (or, typed with %XX escapes
// undone, these bytes), in directory order.
std::vector<std::size_t> entriesAt(const char* path) {
    std::vector<std::size_t> found;
    const std::string wanted = path;
    const std::string bytes = fs::unescape(wanted);
    for (std::size_t k = 0; k < volume.entries.size(); ++k) {
        const fs::Entry& entry = volume.entries[k];
        if (!entry.deleted && entry.path == wanted) {
            found.push_back(k);
        }
    }
    if (found.empty()) {
        for (std::size_t k = 0; k < volume.entries.size(); ++k) {
            const fs::Entry& entry = volume.entries[k];
            if (!entry.deleted && fs::unescape(entry.path) == bytes) {
                found.push_back(k);
            }
        }
    }
    return found;
}

// --- The run -------------------------------------------------------------------

void beginRun() {
    // A failure of an earlier run in this process is not this run's.
    std::clearerr(stdout);
    out.begin(stdout);
}

int endRun(int status) {
    if (!out.finish()) {
        Output& line = errBegin();
        line.text("cannot write standard output: ");
        line.text(platform::errorText(out.error()));
        errEnd();
        if (status == 0) {
            status = 2;
        }
    }
    reader.close();
    disk = fs::Disk();
    volume = fs::Volume();
    fileBytes = std::vector<unsigned char>();
    return status;
}

Output& standardOutput() {
    return out;
}

Output& standardError() {
    return err;
}

} // namespace files
