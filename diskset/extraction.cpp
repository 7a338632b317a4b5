/*
 * Maps the files of disks A and B to sector runs and reads them. A disk letter picks a table,
 * whose rows end at a row of -1 and an empty name. fileRun turns a row into a FileRun, readRun
 * reads it through readSectorRun, and fileState grades what came back from the byte count and the
 * RunReport. readIdentification reads record 16 at C 0, H 0 on track 0 of the selected image.
 */
#include "diskset/extraction.h"

// clang-format off
const FileEntry diskAFiles[] = {
    // track  startSector  sectorCount  name
    {  0,     2,           4,           "IPL"    },
    { 53,     1,           4,           "MUS00F" },
    { 53,     5,           4,           "MUS00P" },
    { -1,    -1,          -1,           ""       },
};

const FileEntry diskBFiles[] = {
    // track  startSector  sectorCount  name
    {  1,     1,          96,           "GAME"   },
    {  0,     9,           4,           "PSGDRV" },
    { 75,     9,           4,           "MUS01F" },
    { 75,    13,           4,           "MUS01P" },
    { 76,     1,           4,           "MUS02F" },
    { 76,     5,           4,           "MUS02P" },
    { 76,     9,           4,           "MUS03F" },
    { 76,    13,           4,           "MUS03P" },
    { -1,    -1,          -1,           ""       },
};
// clang-format on

namespace {

constexpr int identificationTrack = 0;
constexpr int identificationRecord = 16;

} // namespace

int readIdentification(diskimage::D88Reader& reader, unsigned char* dest) {
    reader.setSectorRange(firstRecord, lastRecord);
    return reader.readSector(identificationTrack, 0, 0, identificationRecord, sectorSizeCode, dest,
                             sectorSize);
}

char diskOf(int firstByte) {
    switch (firstByte) {
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'E':
    case 'U':
        return static_cast<char>(firstByte);
    default:
        return 0;
    }
}

// diskOf also accepts C, D, E and U, but only A and B have tables, so this returns null for those
// letters.
const FileEntry* fileTable(char disk) {
    switch (disk) {
    case 'A':
        return diskAFiles;
    case 'B':
        return diskBFiles;
    default:
        return nullptr;
    }
}

// Track index k is cylinder k >> 1 and head k & 1. The GAME row, track 1, starts at C 0, H 1, R 1
// and asks for 96 sectors' bytes.
FileRun fileRun(const FileEntry& row) {
    return FileRun{row.track,       row.track >> 1, row.track & 1,
                   row.startSector, sectorSizeCode, row.sectorCount * sectorSize};
}

int readRun(diskimage::D88Reader& reader, const FileRun& run, unsigned char* dest,
            diskimage::RunReport* report) {
    // Set before each run because readSectorRun steps from lastSector of one track to firstSector
    // of the next, and that range is reader state that any caller can change.
    reader.setSectorRange(firstRecord, lastRecord);
    return reader.readSectorRun(run.track, run.c, run.h, run.r, run.n, dest, run.bytes, report);
}

// Order matters: a run that delivered nothing is missing even if a sector was flagged, and a short
// run is short before it can be suspect.
FileState fileState(int wanted, int delivered, const diskimage::RunReport& report) {
    if (delivered <= 0) {
        return FileState::missing;
    }
    if (delivered < wanted) {
        return FileState::shortRead;
    }
    return report.flaggedTrack >= 0 ? FileState::suspect : FileState::complete;
}

const char* fileStateName(FileState state) {
    switch (state) {
    case FileState::complete:
        return "complete";
    case FileState::suspect:
        return "suspect";
    case FileState::shortRead:
        return "short";
    case FileState::missing:
        return "missing";
    }
    return "missing";
}

const char* statusWords(int status) {
    switch (status) {
    case diskimage::statusDeletedData:
        return "deleted data";
    case diskimage::statusIdCrcError:
        return "ID CRC error";
    case diskimage::statusDataCrcError:
        return "data CRC error";
    case diskimage::statusNoAddressMark:
        return "no address mark";
    case diskimage::statusNoDataMark:
        return "no data mark";
    default:
        // Null for 0 and for any byte not listed, so callers must test the result before printing
        // it.
        return nullptr;
    }
}
