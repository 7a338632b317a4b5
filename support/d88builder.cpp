/*
 * Assembles D88 disk images in memory: sector and textBlock make record data, standardTrack and
 * standardDisk fill whole tracks with labelled 256-byte sectors, and build serialises an Image.
 * The serialised image is a 0x2B0-byte header followed by each track's records, each a 16-byte
 * header plus its data. Track table entries at 0x20 + 4 × track get the offset where that track
 * starts, raw tableEntries then overwrite them, and the size field at 0x1C is written last. The
 * vector overload concatenates images, and writeFile stores the bytes at a path.
 */
#include "support/d88builder.h"

#include <cstdio>

namespace d88build {

namespace {

void putLe16(Bytes& out, std::size_t at, std::uint32_t value) {
    out[at] = static_cast<std::uint8_t>(value);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Low half first, so the 32-bit value is little-endian like the 16-bit one.
void putLe32(Bytes& out, std::size_t at, std::uint32_t value) {
    putLe16(out, at, value & 0xFFFF);
    putLe16(out, at + 2, value >> 16);
}

} // namespace

Record sector(int c, int h, int r, int n, std::uint8_t fill) {
    Record record;
    record.c = static_cast<std::uint8_t>(c);
    record.h = static_cast<std::uint8_t>(h);
    record.r = static_cast<std::uint8_t>(r);
    record.n = static_cast<std::uint8_t>(n);
    // Size codes past 23 stand for no sector size (nor a shift that fits):
    // such records get no data.
    if (n >= 0 && n <= 23) {
        // Size code 1 gives 256 bytes and size code 3 gives 1024.
        record.data.assign(static_cast<std::size_t>(128) << n, fill);
    }
    return record;
}

Bytes textBlock(const std::string& text, int size, std::uint8_t fill) {
    Bytes bytes(static_cast<std::size_t>(size), fill);
    for (std::size_t i = 0; i < text.size() && i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(text[i]);
    }
    return bytes;
}

std::vector<Record> standardTrack(int track, int count, std::uint8_t fill) {
    std::vector<Record> records;
    for (int r = 1; r <= count; ++r) {
        // Track 5 becomes C 2, H 1; the 256 bytes for size code 1 are then replaced by the
        // labelled block.
        Record record = sector(track >> 1, track & 1, r, 1, fill);
        char label[32];
        // Track 5, record 3 gives "T005 R03 ", and the rest of the 256 bytes is fill.
        std::snprintf(label, sizeof label, "T%03d R%02d ", track, r);
        record.data = textBlock(label, 256, fill);
        records.push_back(record);
    }
    return records;
}

Image standardDisk(char identifier, int trackCount, const std::string& name) {
    Image image;
    image.name = name;
    for (int track = 0; track < trackCount; ++track) {
        image.tracks[track] = standardTrack(track);
    }
    // Index 15 is the sixteenth record, R 16, of track 0; its text is padded with zero bytes, not
    // the track's fill.
    image.tracks[0][15].data = textBlock(std::string(1, identifier) + " identification", 256);
    return image;
}

Bytes build(const Image& image) {
    constexpr std::size_t headerSize = 0x2B0;
    Bytes out(headerSize, 0);
    // The name is cut to 17 bytes, and the rest of that area stays zero.
    for (std::size_t i = 0; i < image.name.size() && i < 17; ++i) {
        out[i] = static_cast<std::uint8_t>(image.name[i]);
    }
    out[0x1B] = image.media;
    for (const auto& [track, records] : image.tracks) {
        // The offset is taken before the track's records are appended, so it points at the first
        // record header; the map yields tracks in ascending order.
        putLe32(out, 0x20 + 4 * static_cast<std::size_t>(track),
                static_cast<std::uint32_t>(out.size()));
        for (const Record& record : records) {
            const std::size_t at = out.size();
            out.resize(at + 16, 0);
            out[at] = record.c;
            out[at + 1] = record.h;
            out[at + 2] = record.r;
            out[at + 3] = record.n;
            // A count of -1 stores the number of records in this track.
            putLe16(out, at + 4, record.count < 0 ? records.size() : record.count);
            out[at + 6] = record.density;
            out[at + 7] = record.deleted;
            out[at + 8] = record.status;
            // Only the field follows dataSize; the full data vector is appended either way.
            putLe16(out, at + 14, record.dataSize < 0 ? record.data.size() : record.dataSize);
            out.insert(out.end(), record.data.begin(), record.data.end());
        }
    }
    // Raw entries go in after the computed ones so they win, and tracks with no records can still
    // get one.
    for (const auto& [track, entry] : image.tableEntries) {
        putLe32(out, 0x20 + 4 * static_cast<std::size_t>(track), entry);
    }
    out.insert(out.end(), image.tail.begin(), image.tail.end());
    // This is computed after the tail is appended, so the default size counts it; an image with no
    // tracks and no tail gives 0x2B0.
    const std::uint64_t size = image.sizeField < 0 ? out.size() : image.sizeField;
    putLe32(out, 0x1C, static_cast<std::uint32_t>(size));
    return out;
}

Bytes build(const std::vector<Image>& images) {
    Bytes out;
    for (const Image& image : images) {
        // Each image's size field counts only its own bytes, not those of the images before it.
        const Bytes bytes = build(image);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

bool writeFile(const std::string& path, const Bytes& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    // An empty vector's data() may be null, which fwrite must not get.
    const bool written =
        bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

} // namespace d88build
