/*
 * Decides whether a file is a D88 file by checking the first image header's fields in a fixed
 * order and returning at the first one that fails, with a reason written into the verdict. A file
 * that passes every check gets d88 set and an empty reason. The reader overload reads the header
 * through D88Reader and hands it to the byte overload, so both judge the same bytes.
 */
#include "diskimage/verdict.h"

#include <cstdio>

namespace diskimage {

namespace {

constexpr int nameEndOffset = 0x10;
constexpr int reservedEnd = 0x1A;
constexpr int writeProtectOffset = 0x1A;
constexpr int mediaOffset = 0x1B;
constexpr int sizeOffset = 0x1C;
constexpr int tableOffset = 0x20;

// The header of writers whose track table has 160 entries ends here; their
// first track starts here, as the others' starts at imageHeaderSize.
constexpr std::uint32_t shortHeaderSize = 0x2A0;
// Entries 160 to 163 of such a header are the first record's bytes.
constexpr int shortTableSize = 160;

// snprintf cuts the reason to reasonSize - 1 bytes, and d88 stays false. Patterns with a single %u
// ignore b.
FileVerdict notD88(const char* pattern, unsigned a, unsigned b = 0) {
    FileVerdict verdict;
    std::snprintf(verdict.reason, sizeof verdict.reason, pattern, a, b);
    return verdict;
}

} // namespace

FileVerdict judgeFile(const unsigned char* header, std::int64_t fileSize) {
    if (fileSize <= 0) {
        return notD88("the file is empty", 0);
    }
    // Checked before any field is read, since a shorter header holds fewer bytes than the later
    // checks index.
    if (fileSize < imageHeaderSize) {
        return notD88(fileSize == 1 ? "the file holds %u byte, fewer than a %u-byte image header"
                                    : "the file holds %u bytes, fewer than a %u-byte image header",
                      static_cast<unsigned>(fileSize), imageHeaderSize);
    }
    const unsigned media = header[mediaOffset];
    // The two tests together leave only the multiples of 0x10 up to 0x40: the remainder refuses
    // 0x08, the bound refuses 0x50.
    if (media > 0x40 || media % 0x10 != 0) {
        return notD88("the media byte is 0x%02X, none of 0x00, 0x10, 0x20, 0x30 and 0x40", media);
    }
    const unsigned writeProtect = header[writeProtectOffset];
    if (writeProtect != 0x00 && writeProtect != 0x10) {
        return notD88("the write-protect byte is 0x%02X, neither 0x00 nor 0x10", writeProtect);
    }
    if (header[nameEndOffset] != 0) {
        return notD88("byte 0x10, which ends the disk name, is 0x%02X, not 0",
                      header[nameEndOffset]);
    }
    for (int at = nameEndOffset + 1; at < reservedEnd; ++at) {
        if (header[at] != 0) {
            return notD88("reserved byte 0x%02X is 0x%02X, not 0", static_cast<unsigned>(at),
                          header[at]);
        }
    }
    // The track that starts first, and the first entry into the header.
    std::uint32_t lowest = 0;
    // Entries of tracks 160 to 163 that lie below 0x2A0 are neither refused nor counted, since a
    // 160-entry header keeps record bytes there.
    for (int track = 0; track < trackTableSize; ++track) {
        const std::uint32_t entry = readLe32(header + tableOffset + 4 * track);
        if (entry == 0) {
            continue;
        }
        if (entry < shortHeaderSize && track < shortTableSize) {
            return notD88("track %u's entry 0x%X points into the header",
                          static_cast<unsigned>(track), entry);
        }
        if (entry >= shortHeaderSize && (lowest == 0 || entry < lowest)) {
            lowest = entry;
        }
    }
    const std::uint32_t size = readLe32(header + sizeOffset);
    // A size field below 0x2A0 is excused only when the earliest track starts right after one of
    // the two header lengths. Size 0 with a track at 0x2B0 passes; size 0 with the first track at
    // 0x300 is refused, and the reason names 0x300.
    if (size < shortHeaderSize && lowest != shortHeaderSize &&
        lowest != static_cast<std::uint32_t>(imageHeaderSize)) {
        if (lowest == 0) {
            return notD88("the size field %u is smaller than a header, and no track is listed",
                          size);
        }
        return notD88("the size field %u is smaller than a header, and no track starts at 0x2B0 "
                      "(the first at 0x%X)",
                      size, lowest);
    }
    FileVerdict verdict;
    verdict.d88 = true;
    return verdict;
}

FileVerdict judgeFile(D88Reader& reader) {
    // Zero-filled so that bytes past a short file's end read as 0, although the length check
    // refuses such a file before any field is read.
    unsigned char header[imageHeaderSize] = {};
    const std::int64_t size = reader.fileSize();
    reader.readBytes(0, header, size < imageHeaderSize ? static_cast<int>(size) : imageHeaderSize);
    return judgeFile(header, size);
}

} // namespace diskimage
