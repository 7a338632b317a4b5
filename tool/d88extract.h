// The extraction tool: recognises the disks of a D88 file and copies the
// files of disks A and B into the current directory.

#ifndef TOOL_D88EXTRACT_H
#define TOOL_D88EXTRACT_H

#include "diskimage/d88reader.h"
#include "diskset/extraction.h"

constexpr int transferBufferSize = 327680;

// Every sector read of the tool lands at the start of this buffer. It is
// never cleared between reads.
extern unsigned char transferBuffer[transferBufferSize];

// The one reader of the run.
extern diskimage::D88Reader d88Reader;

// Reads `skip` + `length` bytes of consecutive sectors from (c, h, r, n) on
// `track` of the selected image and writes the last `length` of them to the
// file `name` (relative to the current directory). A first sector that
// cannot be read leaves the file untouched; a run cut short or one that took
// in a flagged sector still writes what was read. Each of these is reported
// on stderr, as missing, short or suspect. The file is written to a new
// temporary file beside it and renamed over it; one that already holds
// exactly these bytes is left as it is, and the reader's input is never
// replaced. True when the file was written whole from clean sectors (or
// already held its bytes); false when skip and length do not fit the
// transfer buffer (nothing is reported or touched) and in every reported
// case.
bool extractFile(const char* name, int track, int c, int h, int r, int n, int skip, int length);

// Identifies every image of the open file and extracts disks A and B.
void identifyAndExtract();

// The whole command: argument check, open,
// identification, exit status (0 every file of every recognised disk A or
// B written whole from clean sectors; 1 usage or open failure; 2 a file
// missing, short, suspect or not written, or standard output not written).
// Callable again and again in one process: every run starts afresh, closes
// the input at its end, never exits, and ignores SIGPIPE and SIGXFSZ, and
// removes its temporary file on SIGINT, SIGTERM and SIGHUP, only while it
// runs. Descriptors 0 to 2 found closed are opened on /dev/null.
int runD88Extract(int argc, char** argv);

#endif
