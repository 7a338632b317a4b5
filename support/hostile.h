// The slowest D88 files for d88extract: every track it reads starts at one
// long run of records, so that each sector it asks for costs a walk over
// the whole run. Built with the project's builder for the benchmark and the
// end-to-end worst-case tests.

#ifndef SUPPORT_HOSTILE_H
#define SUPPORT_HOSTILE_H

#include "support/d88builder.h"

#include <string>
#include <vector>

namespace d88build {

// Records in a full-length run: the most a track scan visits.
constexpr int fullRun = 65535;

// The tracks whose sectors d88extract reads from a disk B, in order: track
// 0 for the identification sector and every track that a row of its file
// table (diskBFiles of diskset/extraction.h) reads, today 0 to 6, 75 and 76.
const std::vector<int>& diskBTracks();

// Records 1 to 16 of each track d88extract reads on disk B (0 to 6, 75 and
// 76), 144 in all, with C and H of their track; the identification sector
// (track 0, R 16) begins with 'B'. Every record states a count of 65,535.
std::vector<Record> diskBWantedRecords();

// One disk B image whose tracks 0 to 6, 75 and 76 all start at one run:
// `fillers` records with ID EE-EE-EE-EE and `fillerData` zero bytes of data
// each, then diskBWantedRecords(), last. fullRun - 144 fillers of 8,176
// bytes make the full 512 MiB run.
Bytes slowestRunDisk(int fillers, int fillerData);

// `images` image headers back to back, each with a size field of 688 and
// its tracks 0 to 6, 75 and 76 at offset 688, that is at the next header.
// Name bytes 4-5 (FF FF) and 14-15 (A0 02) make each header also a record
// of count 65,535 with 672 bytes of data, so every image's tracks walk the
// headers after it; then follows the run of slowestRunDisk.
Bytes chainedImages(int images, int fillers, int fillerData);

// How the fillers of staggeredImages are named: each its own ID either way.
enum class FillerIds {
    counting, // R and N EE, C and H counting up
    crowded,  // IDs that a hash by one fixed multiplier (Fibonacci hashing,
              // 0x9E3779B97F4A7C15) puts into the first 256 of 2^17 slots,
              // so that a table by ID probes one cluster that grows with
              // every record
};

// `images` disk B images, each a header and eight empty records, whose
// tracks 0 to 6, 75 and 76 start at those eight records and at what
// follows them (the next image's header, a record as in chainedImages), so
// that every track starts at a different record of one chain. The chain
// goes on into fillers named by `ids` and then diskBWantedRecords(), the
// records of each track in reverse order (R16 first): 65,535 records from
// the first image's first record to the last, so that every walk reaches
// every wanted record, and every search of a track but the first finds its
// sector among the records its walk has passed.
Bytes staggeredImages(int images, FillerIds ids);

// `images` images (at most 64) that chain into one run of `records`
// data-less records (each stating a count of 65,535): each image is a
// header that is also a record (as in chainedImages) and its share of the
// run, at least 164, and its 164 tracks start at the first 164 records of
// its share, track t at record t, or with `reversed` at record 163 - t, so
// that each track's walk meets the starts of the tracks walked before it.
// 64 images and fullRun records make 1,092,592 bytes.
Bytes staggeredTracks(int images, int records, bool reversed);

// One image whose track 0 holds two records of 256 bytes; record 1's data
// begins with `inner` records with status 0xB0 (data CRC error), IDs
// 09-09-R-00 and 16 data bytes each, stating a count of `inner`; track 1's
// entry points at them, inside track 0's data, so that its walk passes
// records no other walk passes.
Bytes recordsInsideData(int inner);

// One image of one chain of `records` data-less records, each with its own
// ID and stating a count of 65,535, track 0 at its first record and tracks
// 1 to 9 at records 10, 500, 4,000, 20,000, 34,465, 60,000, 7, 65,534 and
// 69,990 (those past the chain's end left out): the walks from those inside
// track 0's reach go on past it to records of their own.
Bytes assortedStarts(int records);

// One image whose `tracks` tracks walk as many interleaved chains: track
// t's record i lies at 688 + 16t + 65,551i (each record's 65,535 data bytes
// reach the next record of its chain), `rows` records each, counting
// `rows`. Every walk crosses the whole file; 164 tracks of 8,000 rows make
// 524 MB, written sparse.
Bytes interleavedChains(int tracks, int rows);

// `bytes` bytes of one image whose records lie every 4 bytes: from 688 on
// the bytes repeat FF FF 00 01, so that a header at any position 688 + 4k
// is a record (ID FF-FF-00-01, a count of 65,535, 256 data bytes) whose
// walk goes on 272 bytes later; the 68 tracks at 688 + 4t for t < 68 walk
// every one of them once, to the end of the file.
Bytes headerEvery4Bytes(int bytes);

// One image of `bytes` bytes of flagged data-less records with unlike IDs:
// each has its own R and C and H, status 0xB0 or deleted mark 0x10 in
// turn, a count of 65,535; tracks every 4,096 records.
Bytes flaggedUnlikeIds(int bytes);

// Writes the bytes to a new file at `path`, leaving aligned 4 KiB blocks of
// zeros as holes, so that a 512 MiB run costs half its size on disk.
bool writeSparseFile(const std::string& path, const Bytes& bytes);

} // namespace d88build

#endif
