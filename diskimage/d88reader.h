// Read access to D88 disk-image files.
//
// A D88 file is a sequence of images, one right after the other, with no
// file header. Each image starts with a fixed header:
//
//   offset  size     field
//   0x00    16       disk name, NUL-terminated when shorter
//   0x10    1        name terminator
//   0x11    9        reserved
//   0x1A    1        write-protect flag
//   0x1B    1        media type
//   0x1C    4        image size in bytes, header included (LE32)
//   0x20    164 * 4  track table: offset of each track from the image's
//                    start (LE32); 0 marks an absent track
//   0x2B0            end of header
//
// A track is a run of sector records, each a 16-byte sector header followed
// by the sector's data:
//
//   offset  size     field
//   0x00    1        C  cylinder    (C, H, R, N: the sector ID,
//   0x01    1        H  head         compared as stored)
//   0x02    1        R  record
//   0x03    1        N  size code   (128 << N bytes)
//   0x04    2        records in this track (LE16)
//   0x06    1        density
//   0x07    1        deleted-data mark
//   0x08    1        controller status
//   0x09    5        reserved
//   0x0E    2        bytes of data that follow this header (LE16)
//   0x10             sector data

#ifndef DISKIMAGE_D88READER_H
#define DISKIMAGE_D88READER_H

#include "platform/platform.h"

#include <cstdint>
#include <cstdio>
#include <type_traits>

namespace diskimage {

constexpr int imageHeaderSize = 688;
constexpr int trackTableSize = 164;
constexpr int sectorHeaderSize = 16;
constexpr int maxImages = 64;

// A track scan gives up after this many records, whatever their counts say.
constexpr int maxTrackRecords = 65535;

// Little-endian field readers; any alignment, any host byte order.
inline int readLe16(const unsigned char* bytes) {
    return bytes[0] | bytes[1] << 8;
}

inline std::uint32_t readLe32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

struct SectorId {
    std::uint8_t c, h, r, n;
};

// Values of the controller status byte that a dump records for a sector.
constexpr int statusDeletedData = 0x10;
constexpr int statusIdCrcError = 0xA0;
constexpr int statusDataCrcError = 0xB0;
constexpr int statusNoAddressMark = 0xE0;
constexpr int statusNoDataMark = 0xF0;

// One sector record of a track: its 16-byte header decoded, and where it
// lies in the file. Only decodeSectorHeader fills it.
struct SectorRecord {
    SectorId id;
    int count;           // records in the track, as this record states it
    int density;         // density byte, raw (0x00 double, 0x40 single)
    int deleted;         // deleted-data mark, raw (0x10 by convention)
    int status;          // controller status byte, raw (0 clean)
    int dataSize;        // bytes of data that follow the header
    std::int64_t header; // file offset of the header
    std::int64_t data;   // file offset of the data: header + sectorHeaderSize

    // A nonzero status byte or deleted-data mark.
    bool flagged() const { return status != 0 || deleted != 0; }
};

// Decodes the sectorHeaderSize bytes of a sector header stored at file
// offset `position`.
SectorRecord decodeSectorHeader(const unsigned char* bytes, std::int64_t position);

// Where a sector lies: the track index it was asked for on, and the file
// position of its record's header.
struct SectorPlace {
    int track;
    std::int64_t header;
};

// What a sector run met beside the bytes it delivered.
struct RunReport {
    // Whether a sector ended the run before its length, and that sector:
    // not found (held 0 bytes) or stored with fewer bytes than the piece
    // asked of it. Arguments that refuse the run (a size code outside 0 to
    // 23, a length of 0 or less) stop nothing: stopped is then false.
    bool stopped;
    int stopTrack;
    int stopC, stopH, stopR, stopN;
    int stopHeld;
    // The first sector taken whole into the run whose record is flagged
    // (nonzero status or deleted mark); flaggedTrack -1 when there is none.
    int flaggedTrack;
    SectorRecord flagged;
    // The sectors taken whole into the run: how many, and where the first
    // `placesRoom` of them lie, in run order, written to `places` when the
    // caller points it at room for them before the run (the run changes
    // neither field).
    int taken;
    SectorPlace* places = nullptr;
    int placesRoom = 0;
};

class D88Reader {
  public:
    // A sector ID as the track index keeps it: one wide character where
    // wchar_t has 32 bits (searched with wmemchr), else 32 plain bits.
    using IdKey = std::conditional<sizeof(wchar_t) == 4, wchar_t, std::uint32_t>::type;

    D88Reader();
    ~D88Reader();
    D88Reader(const D88Reader&) = delete;
    D88Reader& operator=(const D88Reader&) = delete;

    // Closes any file open before, then opens the file and indexes up to
    // maxImages images in it. True when the file could be opened and read
    // (also when it holds no image) and for a null path, which closes the
    // reader; false when it cannot be opened or read (a directory, for one).
    // The selection is left as it was: select an image before reading.
    bool open(const char* path);

    // Whether the last open failed while copying a stream that cannot seek
    // (a pipe) into a temporary file (platform::temporaryFolder says where):
    // errno then tells why the copy could not be made or written.
    bool copyFailed() const { return openCopyFailed; }

    // Closes the file and forgets the images and the selection.
    void close();

    // Number of images indexed by the last open, 0 to maxImages.
    int imageCount() const;

    // Makes image `index` the selected one. False with no file open (nothing
    // changes) or an index out of range (no image is selected afterwards).
    bool selectImage(int index);

    // Record numbers of a track's first and last sector, used by
    // readSectorRun to step from one track to the next.
    void setSectorRange(int first, int last);

    // Reads the sector with ID (c, h, r, n) on track `track` of the selected
    // image into dest, at most `capacity` bytes. Returns the number of bytes
    // stored; 0 when the sector is absent or empty or nothing could be read.
    int readSector(int track, int c, int h, int r, int n, unsigned char* dest, int capacity);

    // Reads `length` bytes of consecutive sectors of 128 << n bytes each,
    // starting with (c, h, r, n) on `track` and going on from lastSector of
    // a track to firstSector of the next, head 0 to head 1 to the next
    // cylinder. Returns the bytes of the sectors that were read whole: the
    // length, fewer when a sector is missing or short, 0 when the first one
    // is, when n lies outside 0 to 23, or when the length is 0 or less.
    // With `report`, also says where the run stopped, which sector read
    // was flagged first and where the sectors it took lie.
    int readSectorRun(int track, int c, int h, int r, int n, unsigned char* dest, int length,
                      RunReport* report = nullptr);

    // The selected image's name (at most 16 bytes), its media type byte
    // (-1 when no image is selected) and its index (-1 likewise).
    const char* imageName() const;
    int mediaType() const;
    int selectedImage() const;

    // Writes the sector IDs of track `track` of the selected image to dest in
    // stored order, 4 bytes each (C, H, R, N), never past `capacity` bytes.
    // Returns the number of bytes written.
    int listSectorIds(int track, unsigned char* dest, int capacity);

    // Writes the records of track `track` of the selected image to dest in
    // stored order, at most `capacity` of them: exactly the records that
    // listSectorIds lists and that readSector searches. Returns how many.
    int listSectorRecords(int track, SectorRecord* dest, int capacity);

    // Where track `track` of the selected image begins in the file, or -1
    // when it cannot be read (absent, or its entry points outside the
    // image). A start past the range of positions holds no record.
    std::int64_t trackStart(int track) const;

    // The selected image's raw track-table entry, 0 for an absent track or
    // a track index outside the table.
    std::uint32_t trackEntry(int track) const;

    // The selected image's write-protect byte (-1 when no image is
    // selected), its raw size field, and its offset in the file.
    int writeProtect() const;
    std::uint32_t sizeField() const;
    std::int64_t imageOffset() const;

    // The file as the last successful open found it: its length in bytes;
    // where an image after the last indexed one would start (its offset
    // plus its size field), -1 when that lies past the range of positions;
    // and whether a further whole image header lies there although
    // maxImages were indexed.
    std::int64_t fileSize() const;
    std::int64_t indexEnd() const;
    bool imagesPastLimit() const;

    // Whether a track walk reads a sector header at file position
    // `position`: the file as opened holds its sectorHeaderSize bytes and
    // they lie below 2^31. A listing that stops before its records' count
    // says stops at a position where this is false, at a record with a count
    // of 0 (where it is true), or after maxTrackRecords records.
    bool holdsHeader(std::int64_t position) const;

    // Reads ahead `bytes` (8 KiB to 1 MiB) at a time from now on instead of
    // 8 KiB: for callers that walk every record of a file, which then costs
    // a few large reads rather than one per 8 KiB. Selections of far-apart
    // images cost more with it, so the extraction keeps the default. The
    // memory is allocated once, at the largest size asked for, and kept
    // across later calls, smaller ones included. False, with nothing
    // changed, when the memory cannot be had.
    bool setReadAhead(int bytes);

    // Which file the last successful open opened (for a pipe or FIFO its
    // own identity, not that of the temporary copy), so that a caller can
    // tell the input from a file it is about to replace. Null when no file
    // is open or the system cannot tell.
    const platform::FileId* openedId() const;

    // File positions are signed 32-bit values: no byte at or past 2^31 is
    // read, and a sector header must lie wholly below it.
    static constexpr std::int64_t maxPosition = INT32_MAX;

    // A walk over the records of one track, from its first record on, or
    // from any record of it: a walk depends only on where it stands and on
    // the place there, so a caller can go on with one from the middle.
    struct TrackScan {
        std::int64_t position; // next record's header; -1 when the walk is over
        int index;             // next record's place in the walk, 0 for the first
    };
    TrackScan beginTrack(int track) const;
    // The next record of the walk, or false when the track has ended: at a
    // record count of 0 (that record is not given), after the record whose
    // place is its own count minus 1, at a header the file does not hold
    // whole or that lies past the range of positions, and after
    // maxTrackRecords records in any case.
    bool nextRecord(TrackScan& scan, SectorRecord& record);
    // The record whose header lies at `position`, as a walk reads it; false
    // where every walk ends before it: a count of 0, or a header that
    // holdsHeader does not hold.
    bool recordAt(std::int64_t position, SectorRecord& record);
    // Reads the data of a record a walk gave into dest, at most `capacity`
    // bytes and never past its dataSize. Returns the bytes delivered: fewer
    // where the file ends first.
    int readRecordData(const SectorRecord& record, unsigned char* dest, int capacity);
    // Copies up to `length` bytes of the file from `position` on into dest:
    // only bytes the file held when it was opened, below 2^31. Returns how
    // many were copied.
    int readBytes(std::int64_t position, unsigned char* dest, int length) {
        return readAt(position, dest, length);
    }
    // Whether a walk ends after `record` as its record at place `index`.
    static bool lastOfWalk(const SectorRecord& record, int index) {
        return index == record.count - 1 || index == maxTrackRecords - 1;
    }

  private:
    // The first record of the track with this exact ID.
    bool findSector(int track, int c, int h, int r, int n, SectorRecord& record);
    // Copies a non-seekable stream (a pipe) into an unnamed temporary file
    // under $TMPDIR (when set and not empty) or /tmp, up to the range of
    // positions; the file replaces the stream. On failure errno says why,
    // and openCopyFailed whether the copy (not the stream) failed.
    bool copyToTemporary();
    // Closes what a failed open had opened and keeps the count of images
    // from before, as a file that cannot be opened leaves it; false.
    bool failOpen(int previousCount);
    // How many of the `length` bytes from `position` on the file held when
    // it was opened and lie inside the range of positions: the only bytes
    // ever read, so that every listing and read agrees with holdsHeader
    // (and a walk past the end costs no read) should the file grow.
    std::int64_t bytesHeld(std::int64_t position, std::int64_t length) const;
    // Copies up to `length` file bytes from `position` to dest; returns the
    // number delivered, fewer at the end of the file or of the range of
    // positions.
    int readAt(std::int64_t position, unsigned char* dest, int length);
    // Reads up to `length` bytes at `position` from the file itself,
    // bypassing the window; returns the number read.
    int readFile(std::int64_t position, unsigned char* dest, int length);
    // Whether the window holds the `length` bytes from `position` on.
    bool windowHolds(std::int64_t position, int length) const {
        return position >= windowStart && position + length <= windowStart + windowLength;
    }
    // Fills the window with file bytes that take in `position`: from there
    // on, or near the end of the file from as far back as fills it. Returns
    // how many bytes from `position` on it holds.
    int fillWindow(std::int64_t position);
    // The sectorHeaderSize file bytes at `position`: inside the window, in
    // the header cache, or else read into the window (and kept in the cache
    // once no other header came from that window). Null when the file holds fewer from there or the
    // header would pass the range of positions. Valid until the next call.
    const unsigned char* headerAt(std::int64_t position);
    // Forgets the track index and the header cache (the file changed).
    void dropCaches();

    std::FILE* imageFile;
    // Where the stream stands after the last read, -1 when not known.
    std::int64_t filePosition;
    int selectedIndex;
    int indexedCount;
    int firstSector;
    int lastSector;
    std::int32_t imageOffsets[maxImages];
    std::int32_t selectedSize;
    std::int32_t selectedOffset;
    unsigned char trackTable[4 * trackTableSize]; // the selected image's, as stored
    int selectedMedia;
    char selectedName[17];
    int selectedWriteProtect;
    std::int64_t openedSize;
    std::int64_t openedIndexEnd;
    bool openedPastLimit;
    bool openedKnown;
    bool openCopyFailed;
    platform::FileId openedFile;

    // File bytes [windowStart, windowStart + windowLength), read in one
    // piece so that a track's headers are parsed from memory rather than
    // fetched one seek and one read at a time. 8 KiB holds an image header
    // with its track 0 (5,040 bytes for 16 sectors of 256 bytes) or a whole
    // such track; a larger window makes every image of a many-image file
    // copy, and the process fault in, more than it uses.
    static constexpr int windowSize = 8192;
    static constexpr int maxReadAhead = 1 << 20;
    std::int64_t windowStart;
    int windowLength;
    unsigned char window[windowSize];
    // Where window reads land: `window`, or aheadBlock with windowCapacity
    // bytes of it in use. The block setReadAhead allocated is kept until
    // the reader goes, whatever size is asked for later, so that a caller
    // switching between the two sizes for each image (d88info) allocates
    // it once: a block this large is a mapping of its own for the C
    // library and more so under AddressSanitizer.
    unsigned char* windowData;
    int windowCapacity;
    // Where the bytes of the buffer not in use lie, kept for when
    // setReadAhead switches back to it; length 0 for none.
    std::int64_t parkedStart;
    int parkedLength;
    unsigned char* aheadBlock;
    int aheadBlockSize;

    // The records of the last track searched, walked whole from its first
    // record on the first search there: their IDs, searched with one
    // wmemchr, and their header positions. staggered64 and crowded64 ask
    // for all 16 sectors of each of their tracks, which lie at the end of
    // 65,535 records; a walk per sector would pass them all 16 times. A walk
    // depends only on where it starts, so the key is the track's file
    // position, whichever image or track index leads there.
    struct TrackIndex {
        std::int64_t start;    // the track's first record; -1 for none
        int count;             // records on the track
        IdKey* ids;            // maxTrackRecords IDs, as wideId makes them; or null
        std::int32_t* headers; // maxTrackRecords header positions
        // Whether record k's ID is the first one's with R k higher (as
        // wideId counts, carrying into N): then every ID is there once, and
        // a search is the arithmetic of where it would be.
        bool sequential;
    };
    TrackIndex trackIndex;

    // Sector headers that cost a read of their own (no other header came
    // from the window filled for them), by file position: records spaced a
    // window or more apart are then read once, not once for every walk that
    // passes them. chained64 needs it: the tracks of its 64 images lead into
    // one run of 65,535 records 8 KiB apart.
    struct CachedHeader {
        std::int32_t position; // 0 for a free slot
        unsigned char bytes[sectorHeaderSize];
    };
    // The header headerAt last filled the window for (position 0: none),
    // and whether it has found another header in the window since.
    struct {
        std::int32_t position;
        bool shared;
        unsigned char bytes[sectorHeaderSize];
    } lastFill;
    CachedHeader* headerCache; // 2^headerCacheBits slots, open addressing; or null
    int headerCacheBits;
    int headerCacheUsed;
    const unsigned char* cachedHeader(std::int64_t position) const;
    // Keeps the header bytes unless the cache is full or memory runs out.
    void cacheHeader(std::int64_t position, const unsigned char* bytes);

    // The seed the header cache hashes positions with, drawn at random when
    // the reader is made, so that no file can crowd its positions together.
    std::uint64_t hashSeed;
};

} // namespace diskimage

#endif
