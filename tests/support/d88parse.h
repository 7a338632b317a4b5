// A second reading of the D88 format for the tests, written from the layout
// and apart from the reader on purpose, so that a test can hold what the
// tools say against it. Header-only, over the bytes of a whole file (a
// std::string or a vector of bytes).
//
// The layout, as read here:
//
//   image header (0x2B0 = 688 bytes)
//     0x00  16  name, NUL-padded
//     0x1A   1  write protect (0 off)
//     0x1B   1  media type
//     0x1C   4  size of the image, header included (LE32)
//     0x20 656  164 track table entries (LE32), each an offset from the
//               image's start, 0 for no track
//   record header (16 bytes), then its data
//     0x00   4  C H R N
//     0x04   2  records on the track (LE16)
//     0x06   1  density, 0x07 deleted mark, 0x08 status
//     0x0E   2  size of the data that follows (LE16)
//
// The images follow one another, each at the previous one's offset plus its
// size field: at most 64, none past 2^31 - 1. A track's records are walked
// from its table entry, each header after the data of the one before.

#ifndef TESTS_SUPPORT_D88PARSE_H
#define TESTS_SUPPORT_D88PARSE_H

#include <cstdint>
#include <string>
#include <vector>

namespace d88parse {

constexpr long long imageHeaderSize = 0x2B0;
constexpr long long recordHeaderSize = 16;
constexpr int trackEntries = 164;
constexpr int mostImages = 64;
constexpr int mostRecords = 65535;
// No byte at or past 2^31 is read.
constexpr long long positionLimit = 0x7FFFFFFFLL;

template <typename Bytes> int byteAt(const Bytes& bytes, long long at) {
    return static_cast<unsigned char>(bytes[static_cast<std::size_t>(at)]);
}

template <typename Bytes> int le16(const Bytes& bytes, long long at) {
    return byteAt(bytes, at) | byteAt(bytes, at + 1) << 8;
}

template <typename Bytes> std::uint32_t le32(const Bytes& bytes, long long at) {
    std::uint32_t value = 0;
    for (int k = 3; k >= 0; --k) {
        value = value << 8 | static_cast<std::uint32_t>(byteAt(bytes, at + k));
    }
    return value;
}

struct Record {
    int c, h, r, n, count, density, deleted, status, size;
    long long header;
    long long data;
};

// Why a walk ended: the record at its count minus 1, `cap` records, a
// header stating a count of 0, a header the file does not hold whole, one
// that passes 2^31.
enum class WalkEnd { count, cap, zeroCount, fileEnd, rangeEnd };

struct Walk {
    std::vector<Record> records;
    WalkEnd end = WalkEnd::count;
    long long stopsAt = 0; // past the last record's data, or the header it stopped at
};

// The records of a track whose first header is at `start`, at most `cap`.
template <typename Bytes> Walk walkFrom(const Bytes& bytes, long long start, int cap) {
    Walk walk;
    const long long fileSize = static_cast<long long>(bytes.size());
    long long position = start;
    for (int index = 0;; ++index) {
        if (position + recordHeaderSize > positionLimit + 1) {
            walk.end = WalkEnd::rangeEnd;
            break;
        }
        if (position + recordHeaderSize > fileSize) {
            walk.end = WalkEnd::fileEnd;
            break;
        }
        Record record;
        record.c = byteAt(bytes, position);
        record.h = byteAt(bytes, position + 1);
        record.r = byteAt(bytes, position + 2);
        record.n = byteAt(bytes, position + 3);
        record.count = le16(bytes, position + 4);
        record.density = byteAt(bytes, position + 6);
        record.deleted = byteAt(bytes, position + 7);
        record.status = byteAt(bytes, position + 8);
        record.size = le16(bytes, position + 14);
        record.header = position;
        record.data = position + recordHeaderSize;
        if (record.count == 0) {
            walk.end = WalkEnd::zeroCount;
            break;
        }
        walk.records.push_back(record);
        position = record.data + record.size;
        if (index == record.count - 1 || index == cap - 1) {
            walk.end = index == record.count - 1 ? WalkEnd::count : WalkEnd::cap;
            break;
        }
    }
    walk.stopsAt = position;
    return walk;
}

struct Track {
    int track;
    std::uint32_t entry;
    long long start; // -1 when the entry points outside the image
    std::vector<Record> records;
};

struct Image {
    long long offset;
    std::string name;
    int writeProtect, media;
    std::uint32_t size;
    std::vector<Track> tracks; // those with an entry, in table order
};

// Every image of the file and every track with an entry, each walked on its
// own.
template <typename Bytes> std::vector<Image> parseFile(const Bytes& bytes) {
    const long long fileSize = static_cast<long long>(bytes.size());
    std::vector<Image> images;
    long long offset = 0;
    while (static_cast<int>(images.size()) < mostImages && offset + imageHeaderSize <= fileSize) {
        Image image;
        image.offset = offset;
        for (int k = 0; k < 16 && byteAt(bytes, offset + k) != 0; ++k) {
            image.name.push_back(static_cast<char>(byteAt(bytes, offset + k)));
        }
        image.writeProtect = byteAt(bytes, offset + 0x1A);
        image.media = byteAt(bytes, offset + 0x1B);
        image.size = le32(bytes, offset + 0x1C);
        for (int track = 0; track < trackEntries; ++track) {
            const std::uint32_t entry = le32(bytes, offset + 0x20 + 4 * track);
            if (entry == 0) {
                continue;
            }
            Track parsed{track, entry, -1, {}};
            // Entries of 2^31 or more, and entries past a size of less than
            // 2^31, point outside the image.
            if (entry < 0x80000000u && image.size < 0x80000000u && entry <= image.size &&
                offset + entry <= positionLimit) {
                parsed.start = offset + entry;
                parsed.records = walkFrom(bytes, parsed.start, mostRecords).records;
            }
            image.tracks.push_back(parsed);
        }
        images.push_back(image);
        if (image.size > positionLimit - offset) {
            break;
        }
        offset += image.size;
    }
    return images;
}

} // namespace d88parse

#endif
