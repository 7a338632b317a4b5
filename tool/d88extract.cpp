#include "tool/d88extract.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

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

unsigned char transferBuffer[transferBufferSize];

diskimage::D88Reader d88Reader;

namespace {

// Console texts. The Japanese parts are Shift_JIS bytes: "wo ninshiki
// shimashita." (has been recognised) and "fairu wo oopun dekimasen." (the
// file cannot be opened).
#define RECOGNISED "\x82\xF0\x94\x46\x8E\xAF\x82\xB5\x82\xDC\x82\xB5\x82\xBD.\n"
constexpr char diskAMessage[] = "Disk A" RECOGNISED;
constexpr char diskBMessage[] = "Disk B" RECOGNISED;
constexpr char diskCToEFormat[] = "Disk %c" RECOGNISED;
constexpr char userDiskMessage[] = "User Disk" RECOGNISED;
#undef RECOGNISED
constexpr char openFailureMessage[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76\x83\x93"
    "\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1.\n";

constexpr char programName[] = "d88extract";

constexpr int sectorSize = 256;
constexpr int identificationTrack = 0;
constexpr int identificationRecord = 16;

// Set when an output file could not be written; the run then ends with 2.
bool outputFailed = false;

void reportWriteFailure(const char* name, int error) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: cannot write %s: %s\n", programName, name, std::strerror(error));
    outputFailed = true;
}

void extractTable(const FileEntry* table) {
    for (const FileEntry* row = table; row->startSector > 0; ++row) {
        extractFile(row->name, row->track, row->track >> 1, row->track & 1, row->startSector, 1, 0,
                    row->sectorCount * sectorSize);
    }
}

} // namespace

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
        return nullptr;
    }
}

bool extractFile(const char* name, int track, int c, int h, int r, int n, int skip, int length) {
    if (skip < 0 || length < 0 || skip > transferBufferSize - length) {
        return false;
    }
    const int delivered = d88Reader.readSectorRun(track, c, h, r, n, transferBuffer, skip + length);
    if (delivered == 0) {
        return false;
    }
    std::printf("cutting ... %s\n", name);
    std::fflush(stdout);

    // A run that stopped short leaves the rest of the buffer holding older
    // data; the file gets only what this run read.
    const int count = delivered > skip ? delivered - skip : 0;
    if (count < length) {
        std::fprintf(stderr, "%s: %s: only %d of %d bytes could be read\n", programName, name,
                     count, length);
    }

    std::FILE* out = std::fopen(name, "wb");
    if (out == nullptr) {
        reportWriteFailure(name, errno);
        return false;
    }
    // One fwrite hands over the whole file: unbuffered, it goes out as one
    // write, without the stream first asking the system for a buffer size.
    std::setvbuf(out, nullptr, _IONBF, 0);
    int error = 0;
    if (std::fwrite(transferBuffer + skip, 1, count, out) != static_cast<std::size_t>(count)) {
        error = errno;
    }
    if (std::fclose(out) != 0 && error == 0) {
        error = errno;
    }
    if (error != 0) {
        reportWriteFailure(name, error);
        return false;
    }
    return true;
}

void identifyAndExtract() {
    const int count = d88Reader.imageCount();
    for (int index = 0; index < count; ++index) {
        d88Reader.selectImage(index);
        d88Reader.setSectorRange(1, 16);
        if (d88Reader.readSector(identificationTrack, 0, 0, identificationRecord, 1, transferBuffer,
                                 sectorSize) == 0) {
            continue;
        }
        const int identifier = transferBuffer[0];
        switch (identifier) {
        case 0x41: // A
            std::fputs(diskAMessage, stdout);
            extractTable(diskAFiles);
            break;
        case 0x42: // B
            std::fputs(diskBMessage, stdout);
            extractTable(diskBFiles);
            break;
        case 0x43: // C
        case 0x44: // D
        case 0x45: // E
            std::printf(diskCToEFormat, identifier);
            break;
        case 0x55: // U
            std::fputs(userDiskMessage, stdout);
            break;
        default:
            break;
        }
    }
}

int runD88Extract(int argc, char** argv) {
    if (argc != 2) {
        // A program started with no arguments at all has no name to show.
        const char* name = argc > 0 && argv[0] != nullptr ? argv[0] : programName;
        std::fprintf(stderr, "Usage: %s [d88file]\n", name);
        return 1;
    }
    if (!d88Reader.open(argv[1])) {
        std::fputs(openFailureMessage, stderr);
        return 1;
    }
    outputFailed = false;
    identifyAndExtract();
    return outputFailed ? 2 : 0;
}
