// Writing the tools' output files as careful extractors do: each file is
// written under a temporary name beside it and renamed over it, so that
// the entry is replaced, never followed or opened for writing, the input
// is never replaced, and a failure or an interrupt leaves the old file as
// it was. Also the process set-up both tools share: standard descriptors
// that are never free for a file, and the interrupts that remove the
// temporary file being written.

#ifndef WRITERS_OUTFILE_H
#define WRITERS_OUTFILE_H

#include "platform/platform.h"

#include <cstdint>

namespace outfile {

// The reason given when an output's path is the input or links to it.
extern const char inputReason[];

// The entry at an output's path, as check found it.
using Entry = platform::Entry;

// A file being written under a temporary name. One at a time: the
// interrupt handlers know only the latest.
struct Replacement {
    const char* path = nullptr;
    int fd = -1;
};

// Checks the entry at `path` before it is replaced: not the input (the
// file `input` names, null when there is none) nor a link to it, not a
// directory. Null when it may be replaced, else why not.
// `exists` tells whether there is an entry; `entry` is what was found.
const char* check(const char* path, const platform::FileId* input, Entry& entry, bool& exists);

// Creates the temporary file for `path`, exclusively, with the mode a new
// file gets; its descriptor goes to `file.fd`. Null when done, else why
// not, and nothing was created.
const char* create(Replacement& file, const char* path);

// Closes the temporary file (unless the caller did, setting `file.fd` to
// -1) and renames it over the path. `writeError` is
// the errno of a failed write to it (0 for none): then, or when closing or
// renaming fails, the temporary file is removed and the reason returned.
// Null when the path now holds the new file.
const char* commit(Replacement& file, int writeError);

// Closes and removes the temporary file: the old file stays as it was.
void abandon(Replacement& file);

// The errno of the first failed write of `count` bytes to `fd`, or 0.
int writeAll(int fd, const unsigned char* data, int count);

// Puts `count` bytes of `data` in the file `path` as a tool writes an
// output: checked (never the input, never a folder), then a temporary file
// renamed over it, so that the entry is replaced, never followed or opened
// for writing, and a failure leaves the old file as it was. A regular file
// of this user's own that already holds exactly these bytes is left
// untouched. Null when the path holds the bytes, else why not.
const char* writeFile(const char* path, const platform::FileId* input, const unsigned char* data,
                      int count);

// Opens /dev/null on each of the descriptors 0 to 2 that is closed, so
// that no file the tool opens takes one of them. It is opened for the
// other direction, so that reading standard input or writing standard
// output still fails as it would on the closed descriptor.
void fillStandardDescriptors();

// While installed, SIGINT, SIGTERM and SIGHUP (on Windows Ctrl+C,
// Ctrl+Break and the console closing) remove the temporary file being
// written and then end the process as they would have, by the same signal
// with its default action. A signal ignored when install is called stays
// ignored. One installed at a time.
struct InterruptCleanup {
    void install();
    // Puts back the actions install found.
    void restore();
};

} // namespace outfile

#endif
