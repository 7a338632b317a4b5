// libFuzzer target: every D88Reader operation over an arbitrary file.
//
// The input is written to a temporary file and opened; every image is
// selected (and some indexes that are not there) and its identification
// sector read. Three images are read through: the sector runs of the tool's
// file tables, runs and single sectors with IDs, lengths, size codes and
// sector ranges taken from the input's last bytes, the sector IDs of every
// track index and each track's first record. Then the first half of the
// input is opened on the same reader.
//
// Every destination is exactly as large as the size passed, so that
// AddressSanitizer reports any write past it; a result outside its bounds
// traps.

#include "diskimage/d88reader.h"
#include "tool/d88extract.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <sanitizer/asan_interface.h>
#include <unistd.h>

using diskimage::D88Reader;

namespace {

char directory[4096];
char inputPath[4200];
char halfPath[4200];

void require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

void removeFiles() {
    std::remove(inputPath);
    std::remove(halfPath);
    rmdir(directory);
}

bool writeFile(const char* path, const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

// Destinations of exactly the size passed, without a heap block each: a
// block is the last `size` bytes of a static arena, whose end is followed by
// AddressSanitizer's redzone and whose other bytes are poisoned, so that a
// write past the block's end is reported, and one before its start too
// (but for the up to 7 bytes that share its first 8-byte granule). No
// alignas here: AddressSanitizer leaves over-aligned globals without a
// redzone.
constexpr int arenaSize = 40960;
unsigned char arena[arenaSize];
int exposed = arenaSize;

unsigned char* exactBlock(int size) {
    size = size > 0 ? size : 0;
    require(size <= arenaSize);
    ASAN_POISON_MEMORY_REGION(arena + arenaSize - exposed, exposed);
    ASAN_UNPOISON_MEMORY_REGION(arena + arenaSize - size, size);
    exposed = size;
    return arena + arenaSize - size;
}

// Call parameters, taken from the input's last bytes backwards; zeroes once
// they are used up. The bytes are part of the file as well.
class Parameters {
  public:
    Parameters(const std::uint8_t* data, std::size_t size) : data_(data), left_(size) {}

    int byte() { return left_ > 0 ? data_[--left_] : 0; }

    // A value in [low, high], high - low below 65536.
    int within(int low, int high) {
        const int low8 = byte();
        const int high8 = byte();
        const unsigned value = static_cast<unsigned>(low8 | high8 << 8);
        return low + static_cast<int>(value % static_cast<unsigned>(high - low + 1));
    }

    // The same, or now and then one of the extremes of int.
    int pick(int low, int high) {
        switch (byte()) {
        case 0xFE:
            return INT_MIN;
        case 0xFF:
            return INT_MAX;
        default:
            return within(low, high);
        }
    }

    // A length for a destination block: up to 40,000 (past the reader's
    // window of 32,768 bytes, which larger reads bypass), or now and then
    // the most negative int (a block as large as INT_MAX is not made).
    int length() { return byte() == 0xFE ? INT_MIN : within(-1, 40000); }

  private:
    const std::uint8_t* data_;
    std::size_t left_;
};

// readSectorRun into an exact block, with the bounds its result must keep:
// the length, or whole sectors short of it.
int checkedRun(D88Reader& reader, int track, int c, int h, int r, int n, int length) {
    const int got = reader.readSectorRun(track, c, h, r, n, exactBlock(length), length);
    require(got >= 0 && got <= (length > 0 ? length : 0));
    if (got > 0) {
        require(n >= 0 && n <= 23);
        require(got == length || got % (128 << n) == 0);
    }
    return got;
}

int checkedRead(D88Reader& reader, int track, int c, int h, int r, int n, int capacity) {
    const int got = reader.readSector(track, c, h, r, n, exactBlock(capacity), capacity);
    require(got >= 0 && got <= (capacity > 0 ? capacity : 0));
    return got;
}

// The reader's state when no image is selected: nothing can be read.
void requireNoSelection(D88Reader& reader) {
    require(reader.selectedImage() == -1);
    require(reader.mediaType() == -1);
    require(checkedRead(reader, 0, 0, 0, 16, 1, 256) == 0);
    unsigned char ids[4];
    require(reader.listSectorIds(0, ids, 4) == 0);
}

constexpr int allIds = 4 * diskimage::maxTrackRecords;
unsigned char everyId[allIds];

// listSectorIds of every track, whole and into a smaller odd capacity,
// which must give the same IDs cut to whole entries.
void listEveryTrack(D88Reader& reader, Parameters& parameters) {
    for (int track = -1; track <= diskimage::trackTableSize; ++track) {
        const int total = reader.listSectorIds(track, everyId, allIds);
        require(total >= 0 && total <= allIds && total % 4 == 0);
        if (track < 0 || track >= diskimage::trackTableSize) {
            require(total == 0);
        }
        const int capacity = 4 * parameters.within(0, 40) + 1 + track % 3;
        unsigned char* part = exactBlock(capacity);
        const int got = reader.listSectorIds(track, part, capacity);
        const int fits = capacity > 0 ? capacity / 4 * 4 : 0;
        require(got == (total < fits ? total : fits));
        require(got == 0 || std::memcmp(part, everyId, got) == 0);
        // The track's first record, read as large as a block can be, which
        // takes in records larger than the reader's window.
        if (total >= 4) {
            checkedRead(reader, track, everyId[0], everyId[1], everyId[2], everyId[3], arenaSize);
        }
    }
}

// The identification sector, as the tool reads it, and as a run.
void readIdentification(D88Reader& reader) {
    reader.setSectorRange(1, 16);
    const int identification = checkedRead(reader, 0, 0, 0, 16, 1, 256);
    require(checkedRun(reader, 0, 0, 0, 16, 1, 256) == (identification == 256 ? 256 : 0));
}

void readThrough(D88Reader& reader, Parameters& parameters) {
    // The runs of the tool's file tables.
    reader.setSectorRange(1, 16);
    for (const FileEntry* table : {diskAFiles, diskBFiles}) {
        for (const FileEntry* row = table; row->startSector > 0; ++row) {
            checkedRun(reader, row->track, row->track >> 1, row->track & 1, row->startSector, 1,
                       row->sectorCount * 256);
        }
    }

    // Runs and reads with values from the input, inside and outside ranges.
    for (int k = 0; k < 3; ++k) {
        reader.setSectorRange(parameters.pick(-1, 256), parameters.pick(-1, 256));
        const int track = parameters.pick(-2, diskimage::trackTableSize + 1);
        const int c = parameters.pick(-1, 256);
        const int h = parameters.pick(-1, 256);
        const int r = parameters.pick(-1, 256);
        const int n = parameters.pick(-1, 24);
        checkedRun(reader, track, c, h, r, n, parameters.length());
        checkedRead(reader, track, c, h, r, n, parameters.length());
    }
    reader.setSectorRange(1, 16);
    listEveryTrack(reader, parameters);
}

void requireSelection(D88Reader& reader, int index, bool selected) {
    require(reader.selectedImage() == (selected ? index : -1));
    require(selected ? reader.mediaType() >= 0 && reader.mediaType() <= 255
                     : reader.mediaType() == -1);
    const char* name = reader.imageName();
    require(name != nullptr && std::memchr(name, 0, 17) != nullptr);
    require(selected || name[0] == '\0');
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* base = std::getenv("TMPDIR");
    std::snprintf(directory, sizeof directory, "%s/d88fuzz-reader.XXXXXX",
                  base != nullptr && *base != '\0' ? base : "/tmp");
    if (mkdtemp(directory) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    std::snprintf(inputPath, sizeof inputPath, "%s/input.d88", directory);
    std::snprintf(halfPath, sizeof halfPath, "%s/half.d88", directory);
    std::atexit(removeFiles);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    require(writeFile(inputPath, data, size));
    require(writeFile(halfPath, data, size / 2));
    Parameters parameters(data, size);

    D88Reader reader;
    require(reader.imageCount() == 0);
    require(!reader.selectImage(0));
    requireNoSelection(reader);

    require(reader.open(inputPath));
    const int count = reader.imageCount();
    require(count >= 0 && count <= diskimage::maxImages);
    require((count == 0) == (size < static_cast<std::size_t>(diskimage::imageHeaderSize)));
    requireNoSelection(reader);

    // Every image is selected and its identification sector read, as the
    // tool does; the first, the last and one the input chooses are read
    // through. (Reading every image through would let overlapping images
    // multiply the work of one input past the time limit.)
    const int chosen = parameters.within(0, count > 0 ? count - 1 : 0);
    for (int index = -1; index <= count; ++index) {
        const bool selected = reader.selectImage(index);
        require(selected == (index >= 0 && index < count));
        requireSelection(reader, index, selected);
        if (!selected) {
            requireNoSelection(reader);
            continue;
        }
        readIdentification(reader);
        if (index == 0 || index == count - 1 || index == chosen) {
            readThrough(reader, parameters);
        }
    }
    for (int index : {diskimage::maxImages, INT_MIN, INT_MAX}) {
        require(!reader.selectImage(index));
        requireSelection(reader, index, false);
        requireNoSelection(reader);
    }

    // Another file on the same reader, after selecting the last image:
    // opening it keeps the selection's index, media and name; reads with the
    // old image's track table stay within the new file; close then clears
    // index and media.
    const bool selected = reader.selectImage(count - 1);
    require(reader.open(halfPath));
    require(reader.imageCount() <= count);
    requireSelection(reader, count - 1, selected);
    readIdentification(reader);
    listEveryTrack(reader, parameters);
    reader.selectImage(0);
    reader.close();
    require(reader.imageCount() == 0);
    requireNoSelection(reader);
    require(reader.open(inputPath));
    require(reader.selectedImage() == -1 && reader.mediaType() == -1);
    return 0;
}
