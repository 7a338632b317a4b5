// What d88extract knows about the disk set, as facts both tools use: which
// disk an image is (the first byte of its identification sector), the file
// tables of disks A and B, where each file's run of sectors starts, what
// became of a file read, and the words for a sector's status byte.
// d88extract acts on them; d88info and its reports show them.

#ifndef DISKSET_EXTRACTION_H
#define DISKSET_EXTRACTION_H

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

// Every sector of the set: 256 bytes (size code 1), records 1 to 16 on a
// track.
constexpr int sectorSize = 256;
constexpr int sectorSizeCode = 1;
constexpr int firstRecord = 1;
constexpr int lastRecord = 16;

// The most sectors a row of the tables reads (GAME).
constexpr int longestFile = 96;

// Sets the reader's numbering range to the set's and reads the selected
// image's identification sector (track 0, C 0, H 0, R 16, N 1) into
// `dest`, which has room for sectorSize bytes. Returns the bytes it holds,
// 0 when the image has none.
int readIdentification(diskimage::D88Reader& reader, unsigned char* dest);

// The disk whose identification sector starts with `firstByte`: 'A' to
// 'E', 'U' for a user disk, 0 for a byte that names no disk of the set.
char diskOf(int firstByte);

// The file table of `disk`: diskAFiles for 'A', diskBFiles for 'B', null
// for every other disk.
const FileEntry* fileTable(char disk);

// Where a run of sectors starts and how many bytes it takes.
struct FileRun {
    int track;
    int c, h, r, n;
    int bytes;
};

// A row's run: its track, cylinder track >> 1, head track & 1, record
// startSector, size code 1, and sectorCount sectors of 256 bytes.
FileRun fileRun(const FileEntry& row);

// Reads the run into `dest` (room for run.bytes) with the set's numbering
// range, as readSectorRun does. Returns the bytes of the sectors read
// whole.
int readRun(diskimage::D88Reader& reader, const FileRun& run, unsigned char* dest,
            diskimage::RunReport* report);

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

#endif
