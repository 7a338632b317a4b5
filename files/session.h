// What the commands of files/ share within a run: the D88 file open, the
// image's sectors and file system, standard output and standard error,
// and the steps every command takes with them.

#ifndef FILES_SESSION_H
#define FILES_SESSION_H

#include "diskimage/d88reader.h"
#include "fs/filesystem.h"
#include "writers/output.h"

#include <string>
#include <vector>

namespace files {

#ifdef _WIN32
constexpr bool windowsHost = true;
#else
constexpr bool windowsHost = false;
#endif

extern diskimage::D88Reader reader;
extern fs::Disk disk;
extern fs::Volume volume;
extern Output out;
extern Output err;
// The bytes of the file being read, kept from file to file.
extern std::vector<unsigned char> fileBytes;

// Standard error, one line at a time, after standard output so far.
Output& errBegin();
void errEnd();
// "d88fs: FILE: WHAT" on standard error.
void fileProblem(const char* file, const char* what);
// "d88fs: IMAGE:PATH: REASON" on standard error.
void entryProblem(int image, const std::string& path, const char* reason);
// "d88fs: cannot write PATH: REASON" on standard error.
void cannotWrite(const std::string& path, const char* reason);

// Opens the D88 file; 0 when done, 1 when it cannot be opened (said on
// standard error).
int openInput(const char* path);
// "not a D88 file: REASON" for the open file.
std::string notD88Words();
// Whether the open file holds D88 images at all.
bool isD88();
// Opens the D88 file for get, cat and flat: 0 when it is open and holds D88
// images, else the exit status, with what is wrong said on standard error
// (1: it cannot be opened; 2: it is not a D88 file).
int openD88(const char* path);
// Selects image `index` and indexes its sectors.
void loadSectors(int index, bool sequential);
// Selects image `index`, indexes its sectors and mounts its file system.
void loadImage(int index);
// Checks an image index against the file; says what is wrong when false.
bool imageExists(const char* file, int index);
// A file's bytes through its file system; null when read whole, else why
// not (and the bytes up to the fault are in fileBytes).
const char* readEntry(const fs::Entry& entry);
// "REASON; N bytes read" for a damaged file, with ", no file written"
// where get writes none for it (nothing of it could be read).
void damagedEntry(int image, const fs::Entry& entry, const char* reason, bool written = true);
// The entries in use with exactly this path (or, typed with %XX escapes
// undone, these bytes), in directory order.
std::vector<std::size_t> entriesAt(const char* path);

} // namespace files

#endif
