// The extraction tool: recognises the disks of a D88 file and copies the
// files of disks A and B into the current directory.

#ifndef TOOL_D88EXTRACT_H
#define TOOL_D88EXTRACT_H

#include "diskimage/d88reader.h"

// One file of a disk: `sectorCount` sectors of 256 bytes from record
// `startSector` of track index `track` on. A row whose startSector is 0 or
// less ends a table.
struct FileEntry {
    int track;
    int startSector;
    int sectorCount;
    char name[260];
};

extern const FileEntry diskAFiles[];
extern const FileEntry diskBFiles[];

constexpr int transferBufferSize = 327680;

// Every sector read of the tool lands at the start of this buffer. It is
// never cleared between reads.
extern unsigned char transferBuffer[transferBufferSize];

// The one reader of the run.
extern diskimage::D88Reader d88Reader;

// Reads `skip` + `length` bytes of consecutive sectors from (c, h, r, n) on
// `track` of the selected image and writes the last `length` of them to the
// file `name` in the current directory. False when nothing could be read
// (no file is then touched), when skip and length do not fit the transfer
// buffer, and when the file could not be written (reported on stderr).
bool extractFile(const char* name, int track, int c, int h, int r, int n, int skip, int length);

// What became of one file of a table, in the words d88extract and the
// inspector report it: read whole from clean sectors; read whole, but a
// sector was flagged (nonzero status or deleted mark); cut short after at
// least one sector; or its first sector could not be read at all.
enum class FileState { complete, suspect, shortRead, missing };

// The state of a run that asked for `wanted` bytes and delivered
// `delivered` (the result of readSectorRun with `report`).
FileState fileState(int wanted, int delivered, const diskimage::RunReport& report);

// "complete", "suspect", "short", "missing".
const char* fileStateName(FileState state);

// Words for a sector's controller status byte ("data CRC error"), or null
// for a value without a name (shown by its hex).
const char* statusWords(int status);

// Identifies every image of the open file and extracts disks A and B.
void identifyAndExtract();

// The whole command: argument check, open, identification, exit status
// (0 done, 1 usage or open failure, 2 some output file not written).
int runD88Extract(int argc, char** argv);

#endif
