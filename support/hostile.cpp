/*
 * Builds D88 images whose track tables and record headers make d88extract's track scans as long as
 * possible, for benchmarks and worst-case tests. Most builders describe d88build::Image values and
 * let build lay them out: a header of headerSize bytes, then each track's records. They then point
 * table entries at chosen offsets, give header names bytes that also read as a record, or drop a
 * built header so a run directly follows the previous image. interleavedChains and
 * headerEvery4Bytes write raw bytes instead, putting the size at 0x1C and the table at 0x20
 * themselves, and writeSparseFile saves the large results with holes.
 */
#include "support/hostile.h"

#include "diskset/extraction.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <set>

namespace d88build {

namespace {

// 0x20 bytes before the track table plus 164 four-byte entries: 32 + 656 = 688.
constexpr int headerSize = 688;

// Writes the low `size` bytes of value little-endian at `at`; the caller must have sized the
// buffer.
void putLe(Bytes& bytes, std::size_t at, std::uint64_t value, int size) {
    for (int k = 0; k < size; ++k) {
        bytes[at + k] = static_cast<std::uint8_t>(value >> (8 * k));
    }
}

// Fillers first and the 144 wanted records last, so a scan from the first record passes every
// filler before it finds anything it asks for.
std::vector<Record> run(int fillers, int fillerData) {
    std::vector<Record> records;
    records.reserve(static_cast<std::size_t>(fillers) + 144);
    Record filler;
    filler.c = filler.h = filler.r = filler.n = 0xEE;
    filler.count = fullRun;
    filler.data.assign(static_cast<std::size_t>(fillerData), 0);
    records.insert(records.end(), static_cast<std::size_t>(fillers), filler);
    const std::vector<Record> wanted = diskBWantedRecords();
    records.insert(records.end(), wanted.begin(), wanted.end());
    return records;
}

// Every track read starts at the same record, so each walk repeats the whole run.
void pointWantedTracksAt(Image& image, std::uint32_t offset) {
    for (int track : diskBTracks()) {
        image.tableEntries[track] = offset;
    }
}

} // namespace

// Computed once. The loop stops at the row whose startSector is not positive. last is the offset
// of a row's final sector from firstRecord, and tracks row->track through row->track + last /
// lastRecord are covered. The set also keeps track 0, drops repeats and sorts.
const std::vector<int>& diskBTracks() {
    static const std::vector<int> tracks = [] {
        std::set<int> covered = {0};
        for (const FileEntry* row = diskBFiles; row->startSector > 0; ++row) {
            const int last = row->startSector - firstRecord + row->sectorCount - 1;
            for (int track = row->track; track <= row->track + last / lastRecord; ++track) {
                covered.insert(track);
            }
        }
        return std::vector<int>(covered.begin(), covered.end());
    }();
    return tracks;
}

std::vector<Record> diskBWantedRecords() {
    std::vector<Record> records;
    for (int track : diskBTracks()) {
        std::vector<Record> onTrack = standardTrack(track);
        if (track == 0) {
            onTrack[15].data = textBlock("B identification", 256);
        }
        for (Record& record : onTrack) {
            // Each wanted record states a full run too, so a scan starting at one of them also
            // walks as far as it can.
            record.count = fullRun;
            records.push_back(record);
        }
    }
    return records;
}

Bytes slowestRunDisk(int fillers, int fillerData) {
    Image image;
    image.name = "SLOWEST DISK B";
    image.tracks[0] = run(fillers, fillerData);
    // headerSize is where build puts track 0's first record, which is the first filler.
    pointWantedTracksAt(image, headerSize);
    return build(image);
}

Bytes chainedImages(int images, int fillers, int fillerData) {
    std::vector<Image> headers(static_cast<std::size_t>(images));
    for (Image& image : headers) {
        // As a record: ID "CHN?" matches nothing the tool asks for, count
        // FF FF, data size 02A0 (672), so that header and data span 688.
        image.name = std::string("CHN\x01\xFF\xFF"
                                 "CHAINED\x00\xA0\x02",
                                 16);
        // The size field ends this image right after its header, so the next header lies where
        // this image's table points.
        image.sizeField = headerSize;
        pointWantedTracksAt(image, headerSize);
    }
    // The headers are back to back; the run's own header is cut so its first filler directly
    // follows the last header.
    Bytes out = build(headers);
    // The run, as the track of an image whose header is dropped.
    Image last;
    last.tracks[0] = run(fillers, fillerData);
    const Bytes tail = build(last);
    out.insert(out.end(), tail.begin() + headerSize, tail.end());
    return out;
}

Bytes staggeredImages(int images, FillerIds ids) {
    constexpr int ownRecords = 8;
    std::vector<Image> headers(static_cast<std::size_t>(images));
    for (Image& image : headers) {
        // As a record: ID "STG?" matches nothing the tool asks for, count
        // FF FF, data size 02A0 (672), so that header and data span 688.
        image.name = std::string("STG\x01\xFF\xFF"
                                 "STAGGER\x00\xA0\x02",
                                 16);
        Record empty;
        empty.c = empty.h = empty.n = 0xDD;
        empty.count = fullRun;
        for (int k = 0; k < ownRecords; ++k) {
            empty.r = static_cast<std::uint8_t>(k);
            image.tracks[0].push_back(empty);
        }
        // Header plus eight 16-byte records without data; the next image starts there.
        image.sizeField = headerSize + ownRecords * 16;
        int record = 0;
        // The nine tracks take the eight records and then offset 688 + 128, the next image's
        // header.
        for (int track : diskBTracks()) {
            image.tableEntries[track] = static_cast<std::uint32_t>(headerSize + 16 * record++);
        }
    }
    Bytes out = build(headers);

    std::vector<Record> wanted = diskBWantedRecords();
    // Reverses each track's 16 records, so R16 comes first and a search for R1 passes the rest of
    // its track.
    for (auto track = wanted.begin(); track != wanted.end(); track += 16) {
        std::reverse(track, track + 16);
    }
    // The fillers make up fullRun together with each image's header and eight records and the 144
    // wanted records.
    const int fillers = fullRun - images * (ownRecords + 1) - static_cast<int>(wanted.size());
    std::vector<Record> records;
    Record filler;
    filler.count = fullRun;
    std::uint32_t id = 0;
    for (int k = 0; k < fillers; ++k, ++id) {
        // Moves to the next id whose 64-bit product with the multiplier has its top 17 bits below
        // 256. id only grows, so the IDs stay distinct.
        if (ids == FillerIds::crowded) {
            // N is never 1, the size code of every wanted record.
            while ((id * 0x9E3779B97F4A7C15ull) >> 47 >= 256 || id >> 24 == 1) {
                ++id;
            }
            filler.c = static_cast<std::uint8_t>(id);
            filler.h = static_cast<std::uint8_t>(id >> 8);
            filler.r = static_cast<std::uint8_t>(id >> 16);
            filler.n = static_cast<std::uint8_t>(id >> 24);
        } else {
            // C and H count k up, which keeps them distinct while k is below 65,536.
            filler.c = static_cast<std::uint8_t>(k);
            filler.h = static_cast<std::uint8_t>(k >> 8);
            filler.r = filler.n = 0xEE;
        }
        records.push_back(filler);
    }
    records.insert(records.end(), wanted.begin(), wanted.end());
    // The run, as the track of an image whose header is dropped.
    Image last;
    last.tracks[0] = records;
    const Bytes tail = build(last);
    out.insert(out.end(), tail.begin() + headerSize, tail.end());
    return out;
}

Bytes staggeredTracks(int images, int records, bool reversed) {
    constexpr int tracks = 164;
    std::vector<Image> list(static_cast<std::size_t>(images));
    int left = records;
    for (int index = 0; index < images; ++index) {
        Image& image = list[static_cast<std::size_t>(index)];
        image.name = std::string("STK\x01\xFF\xFF"
                                 "STAGGER\x00\xA0\x02",
                                 16);
        // All but the last image take the share rounded up and the last takes the rest: 65,535
        // records over 64 images are 63 shares of 1,024 and one of 1,023.
        const int share = index + 1 < images ? (records + images - 1) / images : left;
        left -= share;
        Record empty;
        // C holds the image index and H and R the position, so IDs differ across the whole run.
        empty.c = static_cast<std::uint8_t>(index);
        empty.n = 0xDD;
        empty.count = fullRun;
        for (int k = 0; k < share; ++k) {
            empty.h = static_cast<std::uint8_t>(k >> 8);
            empty.r = static_cast<std::uint8_t>(k);
            image.tracks[0].push_back(empty);
        }
        // Ends the image after its share, so the next header follows directly.
        image.sizeField = headerSize + 16 * share;
        for (int track = 0; track < tracks; ++track) {
            // Track t starts at record t of this image's share, or at record 163 - t when
            // reversed.
            const int record = reversed ? tracks - 1 - track : track;
            image.tableEntries[track] = static_cast<std::uint32_t>(headerSize + 16 * record);
        }
    }
    return build(list);
}

Bytes recordsInsideData(int inner) {
    Image records;
    for (int k = 0; k < inner; ++k) {
        Record record;
        record.c = 9;
        record.h = 9;
        record.r = static_cast<std::uint8_t>(k + 1);
        record.n = 0;
        record.status = 0xB0;
        record.data.assign(16, 0x11);
        records.tracks[0].push_back(record);
    }
    // The records as stored, without the header they were built under.
    Bytes stored = build(records);
    stored.erase(stored.begin(), stored.begin() + headerSize);
    Image image;
    image.name = "INSIDE";
    image.tracks[0] = standardTrack(0, 2);
    Bytes& data = image.tracks[0][0].data;
    std::copy(stored.begin(), stored.end(), data.begin());
    // 688 + 16 skips the header of track 0's first record and lands on the first inner record.
    image.tableEntries[1] = headerSize + 16;
    return build(image);
}

Bytes assortedStarts(int records) {
    Image image;
    image.name = "ASSORTED";
    Record record;
    record.n = 0;
    record.count = fullRun;
    for (int k = 0; k < records; ++k) {
        record.c = static_cast<std::uint8_t>(k >> 16);
        record.h = static_cast<std::uint8_t>(k >> 8);
        record.r = static_cast<std::uint8_t>(k);
        image.tracks[0].push_back(record);
    }
    // Starts past the chain are skipped and the rest take tracks from 1 upward: with 30,000
    // records, tracks 1 to 5 start at 10, 500, 4,000, 20,000 and 7.
    const int starts[] = {10, 500, 4000, 20000, 34465, 60000, 7, 65534, 69990};
    int track = 1;
    for (const int start : starts) {
        if (start < records) {
            image.tableEntries[track++] = static_cast<std::uint32_t>(headerSize + 16 * start);
        }
    }
    return build(image);
}

Bytes interleavedChains(int tracks, int rows) {
    // A 16-byte header plus 65,535 data bytes, so each record's data ends at the next row's record
    // for the same track.
    constexpr int stride = 65551;
    // The last row starts at 688 + stride * (rows - 1) and holds only the 16-byte headers.
    const std::size_t size =
        headerSize + static_cast<std::size_t>(stride) * (rows - 1) + 16 * tracks;
    Bytes bytes(size, 0);
    putLe(bytes, 0x1C, size, 4);
    for (int t = 0; t < tracks; ++t) {
        putLe(bytes, 0x20 + 4 * t, headerSize + 16 * t, 4);
    }
    for (int i = 0; i < rows; ++i) {
        for (int t = 0; t < tracks; ++t) {
            const std::size_t at = headerSize + 16 * t + static_cast<std::size_t>(stride) * i;
            // C and H come from t, R is the row counted from 1 and N is 0xFF; the count goes at +4
            // and the data size at +14.
            bytes[at] = static_cast<std::uint8_t>(t >> 1);
            bytes[at + 1] = static_cast<std::uint8_t>(t & 1);
            bytes[at + 2] = static_cast<std::uint8_t>(i + 1);
            bytes[at + 3] = 0xFF;
            putLe(bytes, at + 4, rows, 2);
            // The last row's data would run past the file: it holds none.
            putLe(bytes, at + 14, i + 1 < rows ? stride - 16 : 0, 2);
        }
    }
    return bytes;
}

Bytes headerEvery4Bytes(int bytes) {
    Bytes out(static_cast<std::size_t>(bytes), 0);
    // Each 4-byte step is FF FF 00 01. Read as a header at any step, bytes 4-5 give a count of
    // 65,535 and bytes 14-15 a data size of 0x0100, that is 256.
    for (std::size_t at = headerSize; at + 4 <= out.size(); at += 4) {
        out[at] = 0xFF;
        out[at + 1] = 0xFF;
        out[at + 3] = 1;
    }
    putLe(out, 0x1C, out.size(), 4);
    // A walk steps 16 + 256 = 272 = 68 * 4 bytes, so the 68 starts cover each 4-byte position
    // once.
    for (int t = 0; t < 68; ++t) {
        putLe(out, 0x20 + 4 * t, headerSize + 4 * t, 4);
    }
    return out;
}

Bytes flaggedUnlikeIds(int bytes) {
    Image image;
    image.name = "FLAGGED";
    // Only whole 16-byte records fit after the header; any remainder is dropped.
    const int records = (bytes - headerSize) / 16;
    Record record;
    record.count = fullRun;
    for (int k = 0; k < records; ++k) {
        record.c = static_cast<std::uint8_t>(k >> 16);
        record.h = static_cast<std::uint8_t>(k >> 8);
        record.r = static_cast<std::uint8_t>(k);
        record.n = 1;
        record.status = k % 2 == 0 ? 0xB0 : 0;
        record.deleted = k % 2 == 0 ? 0 : 0x10;
        image.tracks[0].push_back(record);
    }
    // Track t starts at record 4,096 t, for as many tracks as the records and the 164 table
    // entries allow.
    for (int t = 1; t < 164 && 4096 * t < records; ++t) {
        image.tableEntries[t] = static_cast<std::uint32_t>(headerSize + 16 * 4096 * t);
    }
    return build(image);
}

bool writeSparseFile(const std::string& path, const Bytes& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) {
        return false;
    }
    constexpr std::size_t block = 4096;
    bool ok = true;
    // Blocks are 4,096 bytes counted from the file's start. An all-zero block is skipped with a
    // seek, which leaves a hole; any other block is written in one call, and a short write counts
    // as failure.
    for (std::size_t at = 0; ok && at < bytes.size(); at += block) {
        const std::size_t length = std::min(block, bytes.size() - at);
        const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(at);
        const bool zero = std::all_of(begin, begin + static_cast<std::ptrdiff_t>(length),
                                      [](std::uint8_t byte) { return byte == 0; });
        if (zero) {
            ok = lseek(fd, static_cast<off_t>(length), SEEK_CUR) >= 0;
        } else {
            ok = write(fd, bytes.data() + at, length) == static_cast<ssize_t>(length);
        }
    }
    // A file that ends in a hole still gets its full length.
    ok = ok && ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
    // The file is closed even after a failure; the result is true only if every step and the close
    // succeeded.
    return close(fd) == 0 && ok;
}

} // namespace d88build
