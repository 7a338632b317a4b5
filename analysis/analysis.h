// The inspector's analysis of a D88 file: the facts of each image, a walk
// over each track that sums up its records, the anomalies found, and the
// plan of the files of disks A and B as d88extract would find them. The
// text, JSON and SVG writers of d88info all report from these facts; every
// byte of the file comes through the reader.

#ifndef ANALYSIS_ANALYSIS_H
#define ANALYSIS_ANALYSIS_H

#include "analysis/sweep.h"
#include "diskimage/d88reader.h"
#include "diskimage/verdict.h"
#include "diskset/extraction.h"
#include "fs/filesystem.h"

#include <cstdint>

namespace inspect {

// What can be odd about a file, an image or a track. The names (kindName)
// appear in the JSON output; more may be added, none renamed.
enum class Kind {
    // Of an image.
    truncatedHeader, // a track's records end at a header the file does not hold whole
    truncatedData,   // a record's data runs past the end of the file
    outOfRange,      // records or data at or past 2^31, which no read reaches
    dataSize,        // data size other than 128 << N
    countMismatch,   // records of a track disagree on their count
    duplicateId,     // the same sector ID twice on a track
    flaggedSector,   // nonzero status byte or deleted-data mark
    trackOverlap,    // a track shares bytes with an earlier track
    trackOutside,    // a track entry points outside the image, or its records run past it
    sizeField,       // the size field disagrees with the bytes present
    oneSided,        // only even tracks under a two-sided media byte
    geometry,        // other geometry that the media byte cannot hold
    // Of a file.
    trailingBytes,   // bytes after the last image
    imagesPastLimit, // a further image after the 64th
    notD88,          // the first image header is not one of a D88 file
};
constexpr int kindCount = 15;

// "truncated-header", ...
const char* kindName(Kind kind);
// "truncated record header", ...
const char* kindWords(Kind kind);

// The anomalies of one image or one file: a count for each kind and the
// first few places, as text.
struct Anomalies {
    static constexpr int maxPlaces = 3;
    static constexpr int placeSize = 120;
    std::int64_t count[kindCount];
    int places[kindCount];
    char where[kindCount][maxPlaces][placeSize];

    void clear();
    bool any() const;
    // Counts one more of `kind`; the place is formatted only while fewer
    // than maxPlaces are kept.
    void add(Kind kind, const char* pattern, ...) __attribute__((format(printf, 3, 4)));
};

enum class TrackState {
    absent,  // table entry 0
    outside, // the entry points outside the image or past the range of positions
    overlap, // starts where an earlier track's records lie: what it shares is summed up
             // there, the records it owns here
    same,    // starts at a record listed before, in this image or an earlier one
    walked,  // its records were walked and summed up (there may be none)
};

// A record as listed before: record `record` (0 first) of track `track` of
// image `image`; image -1 for none.
struct RecordRef {
    int image;
    int track;
    int record;
};

// What a walk found on one track.
struct TrackFacts {
    std::uint32_t entry; // raw table entry
    std::int64_t start;  // file offset of the first record, -1 when outside
    TrackState state;
    int overlaps;         // the earlier track it shares bytes with, or -1
    RecordRef sameAs;     // the record listed before that it starts at, or image -1
    RecordRef joins;      // the record listed before that its walk goes on at after its first
                          // records of its own, or image -1
    int records;          // records listed: those its walk passes first of all tracks
    int walkRecords;      // records its walk passes
    int walk;             // its walk's start in the sweep, -1 when not walked
    std::int64_t stopsAt; // where its walk stopped: after the last record's data
    WalkEnd end;
    std::int64_t spanEnd; // position after the last listed record's data
    // The shape of the records, for the summary; meaningful when records > 0.
    int firstCount;      // count stated by the first record
    bool countsAgree;    // every record states the first one's count
    int sizeCode;        // N of every record, -1 when they differ
    int density;         // density byte of every record, -1 when they differ
    int firstR, lastR;   // R of the first and the last record
    bool inOrder;        // R counts up by one from record to record
    bool idsFollowIndex; // every C is track >> 1 and every H track & 1
    bool uniformCH;      // every record has the first one's C and H
    int firstC, firstH;
    int flagged;    // records with a detail line (flaggedRecord)
    int duplicates; // records whose ID an earlier record of the track has
    int cutShort;   // records whose data the file does not hold whole
    std::int64_t dataBytes;
};

// True when a track of records holds nothing to say beyond its shape: its
// count, sizes, order and IDs are as a formatter writes them.
bool regularTrack(const TrackFacts& track);
// True when two regular tracks have the same shape.
bool sameShape(const TrackFacts& a, const TrackFacts& b);

// One file of disk A or B as d88extract would read it.
struct PlannedFile {
    const FileEntry* row;
    int wanted;
    int delivered;
    FileState state;
    diskimage::RunReport report;
    // Where the sectors the run took lie (report.taken of them).
    diskimage::SectorPlace taken[longestFile];
};

struct ImageFacts {
    int index;
    std::int64_t offset;
    std::int64_t fileSize; // of the file that holds it
    char name[17];
    int nameLength;
    int writeProtect;
    int media;
    std::uint32_t sizeField;
    std::int64_t bytesPresent; // of the size field's bytes, those the file holds
    int sameAs;                // an earlier image at the same offset, or -1
    int idHeld;                // bytes the identification sector read gave
    int idByte;                // its first byte, -1 when it gave none
    char identified;           // 'A' to 'E' or 'U' for a disk of the set, else 0
    TrackFacts tracks[diskimage::trackTableSize];
    int present; // tracks with a nonzero table entry
    int lowestPresent, highestPresent;
    bool evenOnly;        // every present track has an even index
    std::int64_t sectors; // records of the walked tracks
    std::int64_t flaggedRecords;
    std::int64_t walkedEnd; // the furthest spanEnd of the walked tracks, -1 before
    bool walkedEmpty;       // a walked track had no records
    PlannedFile files[8];
    int fileCount;
    Anomalies anomalies;
    fs::Volume volume; // the file system found on it, kind none when none
    Sweep* sweep;      // the sweep of the file that holds it
};

struct FileFacts {
    const char* path;
    std::int64_t size;
    int images;
    std::int64_t imageOffsets[diskimage::maxImages];
    int imageRows[diskimage::maxImages]; // 1 + its highest track with an entry, 0 for none
    diskimage::FileVerdict verdict;      // whether it is a D88 file at all
    bool notD88;                         // it is not: no image is read
    Anomalies anomalies;
    Sweep sweep; // every walk of the file; its storage is kept from file to file
};

// Takes the facts of the file the reader has open, its own anomalies among
// them: not a D88 file, bytes after the last image, images past the 64th. With `sweepReadAhead`,
// the sweep, which reads every record, reads ahead that many bytes (D88Reader::setReadAhead) and
// everything else the small window; 0 leaves the reader's setting alone.
void beginFile(diskimage::D88Reader& reader, const char* path, FileFacts& file,
               int sweepReadAhead = 0);
// After the last image of the file.
void finishFile(diskimage::D88Reader& reader, FileFacts& file);

// Selects image `index`, takes its header facts, reads its identification
// sector and the files of disks A and B as d88extract does, and takes each
// track's facts of its walk from the file's sweep.
void beginImage(diskimage::D88Reader& reader, FileFacts& file, int index, ImageFacts& image);

// The records a walk listed for one track, in walk order, with the place
// of each in its walk (0 for the first); valid until the next walk.
struct TrackRecords {
    const diskimage::SectorRecord* records;
    const int* places;
    int count;
};

// Lists the records track `track` of the image owns and sums them up into
// image.tracks[track] and the anomalies (tracks in increasing order, each
// once, images likewise). No record is listed twice in a file: a record
// belongs to the first track, in this order, whose walk passes it; what a
// track shares with others (sameAs, joins, its state) is known from
// beginImage on. A track that starts where an earlier track's records lie
// in this image lists and sums up the records it owns, like any other.
TrackRecords walkTrack(diskimage::D88Reader& reader, ImageFacts& image, int track);

// After the last walkTrack: the image-wide anomalies.
void finishImage(diskimage::D88Reader& reader, ImageFacts& image);

// 128 << n, or -1 for a size code past 23.
std::int64_t sectorBytes(int n);

// What is flagged about one record, besides being cut short: a nonzero
// status, a deleted mark, a data size other than 128 << N.
inline bool flaggedRecord(const diskimage::SectorRecord& record) {
    return record.flagged() || record.dataSize != sectorBytes(record.id.n);
}

// Words for what is flagged about a record, "status 0xB0 data CRC error,
// deleted mark 0x10" and, with `withSize`, "data size 200, N says 256";
// empty when nothing is.
void describeFlags(const diskimage::SectorRecord& record, bool withSize, char* text, int size);

// The value with commas between groups of three digits ("1,024"), written
// to `text` (32 bytes) and returned.
const char* groupedText(char* text, std::int64_t value);

// "byte" for 1, else "bytes": "1 byte", "0 bytes", "256 bytes".
inline const char* bytesWord(std::int64_t count) {
    return count == 1 ? "byte" : "bytes";
}

// "2D", "2DD", "2HD", "1D", "1DD", or null.
const char* mediaName(int media);

} // namespace inspect

#endif
