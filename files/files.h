// The files of the file systems on the images of a D88 file (FAT12,
// N88-BASIC, Hu-BASIC, F-BASIC), as d88fs gives them: listed as text or
// JSON, written under a folder, one file or an image's sectors on standard
// output. The file systems themselves are read by fs/; this library opens
// the D88 file, runs its images through fs::mount and fs::readFile, writes
// the listings and, through the shared writer (writers/outfile.h), the
// files.
//
// A run is beginRun, commands, endRun. Each command opens the D88 file,
// writes to standard output and standard error ("d88fs: ..." lines) and
// returns d88fs's exit status: 0 every file asked for read whole; 1 a file
// that cannot be opened; 2 a file damaged or missing, or an output that
// could not be written.

#ifndef FILES_FILES_H
#define FILES_FILES_H

#include "writers/output.h"

#include <string>
#include <vector>

namespace files {

// An image, and a file's path on it (null: the whole image).
struct Selection {
    int image;
    const char* path;
};

// The host file name for one component of a file's path on a disk, as
// fs/names gives it (UTF-8, with '/', NUL, control bytes and '%' already
// written as %XX, and "." and ".." too). With `windows`, also what Windows
// refuses or changes in a name is written as %XX: the characters
// < > : " \ | ? *, dots and spaces at its end, and the first letter of a
// reserved device name (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, in
// any case, alone or before a '.'). An empty component (a name of blanks)
// is "%20". The bytes a name stands for are what fs::unescape makes of it.
std::string hostComponent(const std::string& component, bool windows);

// Starts a run: standard output buffered afresh, an earlier run's failure
// forgotten.
void beginRun();
// Ends a run: standard output flushed, and a failure to write it said on
// standard error (the status then 2 if it was 0); what the run opened is
// closed and its memory freed. Returns the run's status.
int endRun(int status);

// The writers of standard output and standard error the commands use:
// standard output is begun by beginRun, standard error for each message
// after standard output so far is finished.
Output& standardOutput();
Output& standardError();

// ls: each image (or only `image`, when not negative) with its file
// system, its files (`all`: deleted ones too) and its free space, as text
// or as one JSON document.
int list(const char* file, int image, bool asJson, bool all);
// get: the files of the selected images (every image's, when there is no
// selection) written under `folder`; with several images, each image's
// files in a folder named by its index.
int get(const char* file, const std::vector<Selection>& selections, const char* folder);
// cat: the bytes of one file on standard output.
int cat(const char* file, const Selection& selection);
// flat: every sector of an image, by (C, H, R), on standard output.
int flat(const char* file, int image);

} // namespace files

#endif
