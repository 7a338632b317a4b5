// libFuzzer target: every D88Reader operation over an arbitrary file.
//
// The input is written to a memory file and opened on the reader kept
// across inputs, closed first; the index the reader builds is checked against one walked here over
// the input's bytes. Every image is selected (and some indexes that are not there), its header
// fields and track table checked against the input's bytes through the
// accessors, and its identification sector read. Three images are read
// through: the sector runs of the tool's file tables with a RunReport,
// runs and single sectors with IDs, lengths, size codes and sector ranges
// taken from the input (FuzzedDataProvider takes them from its last bytes),
// and every track listed with listSectorIds and listSectorRecords, each
// listed record checked against the raw header bytes where it says it lies
// and read by its ID, which must give the first listed record of that ID
// (each distinct ID once for each distinct track start: the work stays in
// proportion to the records listed).
// Then the first half of the input is opened on the same reader.
//
// Every destination is a heap block of exactly the size passed (kept for
// later calls of that size), so that AddressSanitizer reports any access
// past either end of it; a result outside its bounds traps.

#include "diskimage/d88reader.h"
#include "tool/d88extract.h"

#include "fuzz/memory_file.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fuzzer/FuzzedDataProvider.h>
#include <initializer_list>

using diskimage::D88Reader;
using diskimage::SectorRecord;

namespace {

constexpr std::int64_t maxPosition = D88Reader::maxPosition;

MemoryFile inputFile;
MemoryFile halfFile;
// One reader for every input, as a tool keeps one for all its files: a
// reader's first sector search allocates its track index (two blocks of
// 256 KiB), which for a reader per input would be a mapping made, touched
// and returned each time, most of this target's time under
// AddressSanitizer. Each input starts by closing it; a fresh reader's
// state is checked once, at start-up.
D88Reader* shared;

// A failed requirement names its line, then traps.
void require(bool condition, int line = __builtin_LINE()) {
    if (!condition) {
        std::fprintf(stderr, "%s:%d: requirement failed\n", __FILE__, line);
        __builtin_trap();
    }
}

// The bytes of the file the reader has open.
struct FileView {
    const std::uint8_t* data;
    std::size_t size;
};

// A destination of exactly `size` elements (none for a size of 0 or less),
// kept for the next call that asks for the same size: AddressSanitizer's
// redzones lie right at both ends of it as of a block made for the call,
// while most calls cost no allocation (which under AddressSanitizer fills
// and later quarantines every block, much of this target's time). Its bytes
// are as the last call left them; no check reads them. Blocks are kept by
// size in a few slots, a size that takes a slot freeing the block there, so
// that an input allocates about as many blocks as it frees.
template <typename T> T* exactBlock(int size) {
    struct Slot {
        int size = -1;
        T* block = nullptr;
    };
    constexpr int slotBits = 6;
    static Slot slots[1 << slotBits];
    const int length = size > 0 ? size : 0;
    Slot& slot = slots[static_cast<std::uint32_t>(length) * 2654435761u >> (32 - slotBits)];
    if (slot.size != length) {
        delete[] slot.block;
        slot.block = new T[static_cast<std::size_t>(length)];
        slot.size = length;
    }
    return slot.block;
}

int le16(const std::uint8_t* bytes) {
    return bytes[0] | bytes[1] << 8;
}

std::uint32_t le32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(le16(bytes)) | static_cast<std::uint32_t>(le16(bytes + 2))
                                                         << 16;
}

// A record the reader decoded must match the 16 header bytes of the file
// at record.header, field by field.
void requireRecordMatches(const SectorRecord& record, const FileView& file) {
    require(record.header >= 0 &&
            record.header + diskimage::sectorHeaderSize <= static_cast<std::int64_t>(file.size));
    require(record.header + diskimage::sectorHeaderSize <= maxPosition + 1);
    const std::uint8_t* raw = file.data + record.header;
    require(record.id.c == raw[0] && record.id.h == raw[1] && record.id.r == raw[2] &&
            record.id.n == raw[3]);
    require(record.count == le16(raw + 4));
    require(record.density == raw[6] && record.deleted == raw[7] && record.status == raw[8]);
    require(record.dataSize == le16(raw + 14));
    require(record.data == record.header + diskimage::sectorHeaderSize);
}

// The image index open must build, walked here over the file's bytes.
struct Index {
    int count = 0;
    std::int64_t offsets[diskimage::maxImages] = {};
    std::int64_t end = 0;
    bool pastLimit = false;
};

Index indexOf(const FileView& file) {
    Index index;
    const std::int64_t size = static_cast<std::int64_t>(file.size);
    std::int64_t offset = 0;
    while (true) {
        if (offset + diskimage::imageHeaderSize > size) {
            break;
        }
        if (index.count == diskimage::maxImages) {
            index.pastLimit = true;
            break;
        }
        index.offsets[index.count++] = offset;
        const std::int64_t imageSize = le32(file.data + offset + 0x1C);
        if (imageSize > maxPosition - offset) {
            offset = -1;
            break;
        }
        offset += imageSize;
    }
    index.end = offset;
    return index;
}

void requireIndex(const D88Reader& reader, const Index& index, const FileView& file) {
    require(reader.imageCount() == index.count);
    require(reader.fileSize() == static_cast<std::int64_t>(file.size));
    require(reader.indexEnd() == index.end);
    require(reader.imagesPastLimit() == index.pastLimit);
}

// A value in [low, high], or now and then one of the extremes of int.
int pick(FuzzedDataProvider& parameters, int low, int high) {
    switch (parameters.ConsumeIntegral<std::uint8_t>()) {
    case 0xFE:
        return INT_MIN;
    case 0xFF:
        return INT_MAX;
    default:
        return parameters.ConsumeIntegralInRange(low, high);
    }
}

// A length for a destination block: up to 40,000 (past the reader's window
// of 8 KiB, which larger reads bypass), or now and then the most negative
// int (a block as large as INT_MAX is not made).
int length(FuzzedDataProvider& parameters) {
    return parameters.ConsumeIntegral<std::uint8_t>() == 0xFE
               ? INT_MIN
               : parameters.ConsumeIntegralInRange(-1, 40000);
}

// readSectorRun into an exact block, with the bounds its result must keep
// (the length, or whole sectors short of it) and a report that agrees.
int checkedRun(D88Reader& reader, const FileView& file, int track, int c, int h, int r, int n,
               int length) {
    diskimage::RunReport report;
    const int got =
        reader.readSectorRun(track, c, h, r, n, exactBlock<unsigned char>(length), length, &report);
    require(got >= 0 && got <= (length > 0 ? length : 0));
    if (n < 0 || n > 23 || length <= 0) {
        require(got == 0 && !report.stopped && report.stopTrack == -1 && report.flaggedTrack == -1);
        return got;
    }
    const int sectorSize = 128 << n;
    require(got == length || got % sectorSize == 0);
    // A run read whole reports no stop; one that stopped says where.
    require(report.stopped == (got < length));
    if (got == length) {
        require(report.stopTrack == -1);
    } else {
        const int piece = length - got < sectorSize ? length - got : sectorSize;
        require(report.stopHeld >= 0 && report.stopHeld < piece);
        if (got == 0) {
            require(report.stopTrack == track && report.stopC == c && report.stopH == h &&
                    report.stopR == r && report.stopN == n);
        }
    }
    if (report.flaggedTrack >= 0) {
        require(got > 0 && report.flagged.flagged());
        requireRecordMatches(report.flagged, file);
    }
    return got;
}

int checkedRead(D88Reader& reader, int track, int c, int h, int r, int n, int capacity) {
    const int got =
        reader.readSector(track, c, h, r, n, exactBlock<unsigned char>(capacity), capacity);
    require(got >= 0 && got <= (capacity > 0 ? capacity : 0));
    return got;
}

// The reader's state when no image is selected: nothing can be read.
void requireNoSelection(D88Reader& reader) {
    require(reader.selectedImage() == -1);
    require(reader.mediaType() == -1);
    require(reader.writeProtect() == -1);
    require(checkedRead(reader, 0, 0, 0, 16, 1, 256) == 0);
    unsigned char ids[4];
    require(reader.listSectorIds(0, ids, 4) == 0);
    SectorRecord record;
    require(reader.listSectorRecords(0, &record, 1) == 0);
    for (int track : {0, 1, 163}) {
        require(reader.trackStart(track) == -1 && reader.trackEntry(track) == 0);
    }
}

constexpr int allIds = 4 * diskimage::maxTrackRecords;
unsigned char everyId[allIds];
unsigned char firstData[40960];

// Every record a listing can hold: a global of exactly the most a track
// scan visits, so that AddressSanitizer's redzone after it catches a
// listing that runs past its capacity.
SectorRecord everyRecord[diskimage::maxTrackRecords];
// Their IDs as one number each above their place in the listing, sorted:
// equal IDs side by side, the first listed first.
std::uint64_t byId[diskimage::maxTrackRecords];
// The track starts whose records were read back by ID in this listing of
// every track.
std::int64_t startsReadBack[diskimage::trackTableSize + 2];

// Every listed record's ID reads the data of the first listed record with
// that ID, as much of it as the file holds. Each distinct ID is read once:
// a later record with the same ID makes the same call. Sorting the IDs
// finds the first of each in n log n; a search per record was quadratic in
// the records of a track, the most of this target's time.
void readBackById(D88Reader& reader, int track, int listed, const FileView& file) {
    for (int k = 0; k < listed; ++k) {
        byId[k] =
            static_cast<std::uint64_t>(le32(everyId + 4 * k)) << 32 | static_cast<std::uint32_t>(k);
    }
    std::sort(byId, byId + listed);
    for (int k = 0; k < listed; ++k) {
        if (k > 0 && byId[k] >> 32 == byId[k - 1] >> 32) {
            continue;
        }
        const SectorRecord& first = everyRecord[byId[k] & 0xFFFFFFFFu];
        const int read = reader.readSector(track, first.id.c, first.id.h, first.id.r, first.id.n,
                                           firstData, static_cast<int>(sizeof firstData));
        std::int64_t expected = first.dataSize < 40960 ? first.dataSize : 40960;
        const std::int64_t held = static_cast<std::int64_t>(file.size) - first.data;
        expected = held < expected ? (held > 0 ? held : 0) : expected;
        require(read == expected);
        require(read == 0 || std::memcmp(firstData, file.data + first.data, read) == 0);
    }
}

// Every track listed: listSectorIds whole and into a smaller odd capacity,
// which must give the same IDs cut to whole entries; listSectorRecords
// whole, which must give the same records, each where the one before it
// ends, the first at the track's start, each matching the file's bytes,
// and into a small exact block, which must give the first of them. Every
// listed record's ID is read as large as a block can be, which takes in
// records larger than the reader's window: it must give the data of the
// first listed record with that ID, cut where the file ends. A walk
// depends only on where it starts, so the reads are checked once for each
// start: many tracks of a fuzzed file share one.
void listEveryTrack(D88Reader& reader, FuzzedDataProvider& parameters, const FileView& file) {
    int startsDone = 0;
    for (int track = -1; track <= diskimage::trackTableSize; ++track) {
        const int total = reader.listSectorIds(track, everyId, allIds);
        require(total >= 0 && total <= allIds && total % 4 == 0);
        const int ids = total / 4;
        const int listed = reader.listSectorRecords(track, everyRecord, diskimage::maxTrackRecords);
        require(listed == ids);
        const std::int64_t start = reader.trackStart(track);
        require(start >= 0 || ids == 0);
        for (int k = 0; k < listed; ++k) {
            const SectorRecord& record = everyRecord[k];
            const unsigned char* id = everyId + 4 * k;
            require(record.id.c == id[0] && record.id.h == id[1] && record.id.r == id[2] &&
                    record.id.n == id[3]);
            requireRecordMatches(record, file);
            require(record.header ==
                    (k == 0 ? start : everyRecord[k - 1].data + everyRecord[k - 1].dataSize));
        }
        if (ids == 0) {
            // Nothing to cut short: no exact blocks, which cost a lookup
            // and at times an allocation, for the many tracks without
            // records.
            continue;
        }
        const int capacity = 4 * parameters.ConsumeIntegralInRange(0, 40) + 1 + (track + 3) % 3;
        const int fits = capacity / 4 * 4;
        const int got = reader.listSectorIds(track, exactBlock<unsigned char>(capacity), capacity);
        require(got == (total < fits ? total : fits));
        // Up to 40 records and one more, all of that when the parameters
        // are used up.
        const int most = ids < 40 ? ids + 1 : 41;
        const int room = most - parameters.ConsumeIntegralInRange(0, most);
        SectorRecord* const records = exactBlock<SectorRecord>(room);
        const int part = reader.listSectorRecords(track, records, room);
        require(part == (ids < room ? ids : room));
        for (int k = 0; k < part; ++k) {
            require(records[k].header == everyRecord[k].header &&
                    records[k].dataSize == everyRecord[k].dataSize);
        }

        if (std::find(startsReadBack, startsReadBack + startsDone, start) ==
            startsReadBack + startsDone) {
            startsReadBack[startsDone++] = start;
            readBackById(reader, track, listed, file);
        }
    }
}

// The identification sector, as the tool reads it, and as a run.
void readIdentification(D88Reader& reader, const FileView& file) {
    reader.setSectorRange(1, 16);
    const int identification = checkedRead(reader, 0, 0, 0, 16, 1, 256);
    require(checkedRun(reader, file, 0, 0, 0, 16, 1, 256) == (identification == 256 ? 256 : 0));
}

void readThrough(D88Reader& reader, FuzzedDataProvider& parameters, const FileView& file) {
    // The runs of the tool's file tables.
    reader.setSectorRange(1, 16);
    for (const FileEntry* table : {diskAFiles, diskBFiles}) {
        for (const FileEntry* row = table; row->startSector > 0; ++row) {
            checkedRun(reader, file, row->track, row->track >> 1, row->track & 1, row->startSector,
                       1, row->sectorCount * 256);
        }
    }

    // Runs and reads with values from the input, inside and outside ranges.
    for (int k = 0; k < 3; ++k) {
        const int first = pick(parameters, -1, 256);
        reader.setSectorRange(first, pick(parameters, -1, 256));
        const int track = pick(parameters, -2, diskimage::trackTableSize + 1);
        const int c = pick(parameters, -1, 256);
        const int h = pick(parameters, -1, 256);
        const int r = pick(parameters, -1, 256);
        const int n = pick(parameters, -1, 24);
        checkedRun(reader, file, track, c, h, r, n, length(parameters));
        checkedRead(reader, track, c, h, r, n, length(parameters));
    }
    reader.setSectorRange(1, 16);
    listEveryTrack(reader, parameters, file);
}

void requireSelection(D88Reader& reader, int index, bool selected) {
    require(reader.selectedImage() == (selected ? index : -1));
    require(selected ? reader.mediaType() >= 0 && reader.mediaType() <= 255
                     : reader.mediaType() == -1);
    const char* name = reader.imageName();
    require(name != nullptr && std::memchr(name, 0, 17) != nullptr);
    require(selected || name[0] == '\0');
}

// The selected image's header as the accessors give it, against the file's
// bytes at the offset the index walk found: the whole track table, or with
// `wholeTable` false (most images of a many-image file) a few entries.
void requireHeader(D88Reader& reader, std::int64_t offset, const FileView& file, bool wholeTable) {
    require(reader.imageOffset() == offset);
    const std::uint8_t* header = file.data + offset;
    require(reader.writeProtect() == header[0x1A]);
    require(reader.mediaType() == header[0x1B]);
    const std::uint32_t size = le32(header + 0x1C);
    require(reader.sizeField() == size);
    const char* name = reader.imageName();
    for (int k = 0; k < 16; ++k) {
        require(static_cast<std::uint8_t>(name[k]) == header[k]);
        if (header[k] == 0) {
            break;
        }
    }
    // A track starts where its entry says when the entry is positive and
    // no larger than the size field (read as signed 32 bits); else it cannot
    // be read. A start past the range of positions is still given: no
    // record lies there.
    const std::int64_t signedSize = size <= INT32_MAX ? static_cast<std::int64_t>(size) : -1;
    for (int track = -1; track <= diskimage::trackTableSize; ++track) {
        // Else -1, 0, 1, 53, 75, 76, 163 and 164.
        if (!wholeTable && track > 1 && track != 53 && track != 75 && track != 76 && track < 163) {
            track = track < 53 ? 53 : track < 75 ? 75 : 163;
        }
        const bool inTable = track >= 0 && track < diskimage::trackTableSize;
        const std::uint32_t entry = inTable ? le32(header + 0x20 + 4 * track) : 0;
        require(reader.trackEntry(track) == entry);
        const std::int64_t start = offset + entry;
        const bool readable =
            entry > 0 && entry <= INT32_MAX && static_cast<std::int64_t>(entry) <= signedSize;
        require(reader.trackStart(track) == (readable ? start : -1));
    }
}

} // namespace

// AddressSanitizer's defaults for these targets: no allocation stacks and
// a small quarantine. Every input makes blocks of its own sizes, and
// recording a stack and keeping 256 MiB of freed blocks for each cost more
// than the checks; an access outside a block is still reported where it
// happens. ASAN_OPTIONS overrides them.
extern "C" const char* __asan_default_options() {
    return "malloc_context_size=0:quarantine_size_mb=8";
}

// What a reader holds before any open, and again after close.
void requireEmpty(D88Reader& reader) {
    require(reader.imageCount() == 0);
    require(!reader.selectImage(0));
    requireNoSelection(reader);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    inputFile = createMemoryFile("input.d88");
    halfFile = createMemoryFile("half.d88");
    shared = new D88Reader;
    requireEmpty(*shared);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    require(setContent(inputFile, data, size));
    require(setContent(halfFile, data, size / 2));
    const FileView whole{data, size};
    const FileView half{data, size / 2};
    FuzzedDataProvider parameters(data, size);

    D88Reader& reader = *shared;
    reader.close();
    requireEmpty(reader);

    require(reader.open(inputFile.path));
    const Index index = indexOf(whole);
    requireIndex(reader, index, whole);
    const int count = reader.imageCount();
    requireNoSelection(reader);

    // Every image is selected and its identification sector read, as the
    // tool does; the first, the last and one the input chooses are read
    // through. (Reading every image through would let overlapping images
    // multiply the work of one input past the time limit.)
    const int chosen = parameters.ConsumeIntegralInRange(0, count > 0 ? count - 1 : 0);
    for (int image = -1; image <= count; ++image) {
        const bool selected = reader.selectImage(image);
        require(selected == (image >= 0 && image < count));
        requireSelection(reader, image, selected);
        if (!selected) {
            requireNoSelection(reader);
            continue;
        }
        const bool through = image == 0 || image == count - 1 || image == chosen;
        requireHeader(reader, index.offsets[image], whole, through);
        readIdentification(reader, whole);
        if (through) {
            readThrough(reader, parameters, whole);
        }
    }
    for (int image : {diskimage::maxImages, INT_MIN, INT_MAX}) {
        require(!reader.selectImage(image));
        requireSelection(reader, image, false);
        requireNoSelection(reader);
    }

    // Another file on the same reader, after selecting the last image:
    // opening it keeps the selection's index, media and name; reads with the
    // old image's track table stay within the new file; close then clears
    // index and media.
    const bool selected = reader.selectImage(count - 1);
    require(reader.open(halfFile.path));
    requireIndex(reader, indexOf(half), half);
    requireSelection(reader, count - 1, selected);
    readIdentification(reader, half);
    listEveryTrack(reader, parameters, half);
    reader.selectImage(0);
    reader.close();
    requireEmpty(reader);
    require(reader.open(inputFile.path));
    require(reader.selectedImage() == -1 && reader.mediaType() == -1);
    return 0;
}
