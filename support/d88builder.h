// Builds D88 files byte by byte for tests, samples and benchmarks. Every
// header field can be set, including ones a well-formed file would never
// hold, so that damaged and hostile files can be made as easily as good ones.

#ifndef SUPPORT_D88BUILDER_H
#define SUPPORT_D88BUILDER_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace d88build {

using Bytes = std::vector<std::uint8_t>;

struct Record {
    std::uint8_t c = 0, h = 0, r = 1, n = 1;
    int count = -1;    // records-in-track field; -1: the records of the track
    int dataSize = -1; // data-size field; -1: data.size()
    std::uint8_t density = 0, deleted = 0, status = 0;
    Bytes data; // stored after the header, whatever dataSize says
};

struct Image {
    std::string name;                          // header bytes 0x00.. (at most 17)
    std::uint8_t media = 0;                    // header byte 0x1B
    std::int64_t sizeField = -1;               // header 0x1C; -1: the image's real size
    std::map<int, std::vector<Record>> tracks; // stored in track order
    std::map<int, std::uint32_t> tableEntries; // raw entries, over computed ones
    Bytes tail;                                // bytes after the last track
};

// A record of 128 << n bytes with the given fill byte; no data for size
// codes outside 0 to 23.
Record sector(int c, int h, int r, int n, std::uint8_t fill);

// Records 1 to `count` of `track` (C = track >> 1, H = track & 1, N = 1),
// each 256 bytes: "T<track> R<record>" then the fill byte.
std::vector<Record> standardTrack(int track, int count = 16, std::uint8_t fill = 0xE5);

// Bytes of the text followed by `fill` up to `size` bytes.
Bytes textBlock(const std::string& text, int size, std::uint8_t fill = 0);

// Image with tracks 0 to trackCount - 1 standard, and the identification
// sector (track 0, R 16) starting with `identifier`.
Image standardDisk(char identifier, int trackCount = 80, const std::string& name = "");

Bytes build(const Image& image);
Bytes build(const std::vector<Image>& images);

bool writeFile(const std::string& path, const Bytes& bytes);

} // namespace d88build

#endif
