#include "diskimage/d88reader.h"

#include <cstdint>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace diskimage {

namespace {

constexpr std::int64_t maxPosition = D88Reader::maxPosition;

// Header field offsets.
constexpr int writeProtectOffset = 0x1A;
constexpr int mediaTypeOffset = 0x1B;
constexpr int imageSizeOffset = 0x1C;
constexpr int trackTableOffset = 0x20;
constexpr int nameLength = 16;
constexpr int recordCountOffset = 0x04;
constexpr int densityOffset = 0x06;
constexpr int deletedOffset = 0x07;
constexpr int statusOffset = 0x08;
constexpr int dataSizeOffset = 0x0E;

// The same 32 bits as a signed value, without relying on how a narrowing
// conversion treats values of 2^31 and more.
std::int32_t asSigned32(std::uint32_t value) {
    if (value <= static_cast<std::uint32_t>(INT32_MAX)) {
        return static_cast<std::int32_t>(value);
    }
    return static_cast<std::int32_t>(value - 0x80000000u) + INT32_MIN;
}

} // namespace

int readLe16(const unsigned char* bytes) {
    return bytes[0] | bytes[1] << 8;
}

std::uint32_t readLe32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

SectorRecord decodeSectorHeader(const unsigned char* bytes, std::int64_t position) {
    SectorRecord record;
    record.id = SectorId{bytes[0], bytes[1], bytes[2], bytes[3]};
    record.count = readLe16(bytes + recordCountOffset);
    record.density = bytes[densityOffset];
    record.deleted = bytes[deletedOffset];
    record.status = bytes[statusOffset];
    record.dataSize = readLe16(bytes + dataSizeOffset);
    record.header = position;
    record.data = position + sectorHeaderSize;
    return record;
}

D88Reader::D88Reader()
    : imageFile(nullptr), filePosition(-1), selectedIndex(-1), indexedCount(0), firstSector(1),
      lastSector(16), imageOffsets(), selectedSize(0), selectedOffset(0), trackOffsets(),
      selectedMedia(-1), selectedName(), selectedWriteProtect(-1), openedSize(0), openedIndexEnd(0),
      openedPastLimit(false), windowStart(0), windowLength(0) {}

D88Reader::~D88Reader() {
    if (imageFile != nullptr) {
        std::fclose(imageFile);
    }
}

bool D88Reader::open(const char* path) {
    if (path == nullptr) {
        close();
        return true;
    }
    if (imageFile != nullptr) {
        std::fclose(imageFile);
        imageFile = nullptr;
    }
    windowLength = 0;
    imageFile = std::fopen(path, "rb");
    if (imageFile == nullptr) {
        return false;
    }
    // Not known yet: the first read seeks.
    filePosition = -1;
    // Reads go through the window or straight to their destination, so the
    // stream's own buffer would only copy every byte twice.
    std::setvbuf(imageFile, nullptr, _IONBF, 0);

    const int previousCount = indexedCount;
    // A pipe, a FIFO or a terminal cannot seek, and every read seeks: such
    // input is first copied into a file that can.
    if (lseek(fileno(imageFile), 0, SEEK_CUR) < 0 && !copyToTemporary()) {
        if (imageFile != nullptr) {
            std::fclose(imageFile);
            imageFile = nullptr;
        }
        indexedCount = previousCount;
        windowLength = 0;
        return false;
    }
    struct stat status;
    openedSize = fstat(fileno(imageFile), &status) == 0 ? status.st_size : 0;
    openedPastLimit = false;

    std::int64_t offset = 0;
    indexedCount = 0;
    while (true) {
        if (indexedCount == maxImages) {
            unsigned char header[imageHeaderSize];
            openedPastLimit = readFile(offset, header, imageHeaderSize) == imageHeaderSize;
            break;
        }
        imageOffsets[indexedCount] = static_cast<std::int32_t>(offset);
        // Read apart from the window: filling it here for every image would
        // fetch a whole window to use 688 bytes, and selectImage fills it
        // anyway.
        unsigned char header[imageHeaderSize];
        if (readFile(offset, header, imageHeaderSize) < imageHeaderSize) {
            break;
        }
        ++indexedCount;
        // Positions are kept in 32 signed bits: a size that would carry the
        // next image past 2^31 - 1 ends the sequence here.
        const std::int64_t size = readLe32(header + imageSizeOffset);
        if (size > maxPosition - offset) {
            offset = -1;
            break;
        }
        offset += size;
    }
    openedIndexEnd = offset;

    // A stream that opens but cannot be read (a directory) is a file that
    // cannot be opened, not an empty one.
    if (std::ferror(imageFile)) {
        std::fclose(imageFile);
        imageFile = nullptr;
        indexedCount = previousCount;
        windowLength = 0;
        return false;
    }
    return true;
}

bool D88Reader::copyToTemporary() {
    std::FILE* copy = std::tmpfile();
    if (copy == nullptr) {
        return false;
    }
    std::setvbuf(copy, nullptr, _IONBF, 0);
    // Bytes past the range of positions could never be read: the copy
    // stops there, as reads of a regular file do.
    std::int64_t copied = 0;
    while (copied <= maxPosition) {
        const std::int64_t room = maxPosition + 1 - copied;
        const std::size_t want = room < windowSize ? static_cast<std::size_t>(room) : windowSize;
        const std::size_t got = std::fread(window, 1, want, imageFile);
        if (got == 0) {
            break;
        }
        if (std::fwrite(window, 1, got, copy) != got) {
            std::fclose(copy);
            return false;
        }
        copied += static_cast<std::int64_t>(got);
    }
    windowLength = 0;
    if (std::ferror(imageFile)) {
        std::fclose(copy);
        return false;
    }
    std::fclose(imageFile);
    imageFile = copy;
    filePosition = -1;
    return true;
}

void D88Reader::close() {
    if (imageFile != nullptr) {
        std::fclose(imageFile);
    }
    imageFile = nullptr;
    indexedCount = 0;
    selectedIndex = -1;
    selectedMedia = -1;
    selectedWriteProtect = -1;
    windowLength = 0;
}

int D88Reader::imageCount() const {
    return indexedCount;
}

bool D88Reader::selectImage(int index) {
    if (imageFile == nullptr) {
        return false;
    }
    selectedOffset = -1;
    selectedIndex = -1;
    selectedMedia = -1;
    selectedWriteProtect = -1;
    selectedSize = 0;
    selectedName[0] = '\0';
    if (index < 0 || index >= indexedCount) {
        return false;
    }

    selectedOffset = imageOffsets[index];
    // open read this header whole; zeroes stand in should the file have
    // shrunk since.
    unsigned char header[imageHeaderSize] = {};
    readAt(selectedOffset, header, imageHeaderSize);
    for (int k = 0; k < trackTableSize; ++k) {
        trackOffsets[k] = asSigned32(readLe32(header + trackTableOffset + 4 * k));
    }
    selectedMedia = header[mediaTypeOffset];
    selectedWriteProtect = header[writeProtectOffset];
    selectedSize = asSigned32(readLe32(header + imageSizeOffset));
    int length = 0;
    while (length < nameLength && header[length] != 0) {
        selectedName[length] = static_cast<char>(header[length]);
        ++length;
    }
    std::memset(selectedName + length, 0, nameLength - length);
    selectedIndex = index;
    return true;
}

void D88Reader::setSectorRange(int first, int last) {
    firstSector = first;
    lastSector = last;
}

std::int64_t D88Reader::trackStart(int track) const {
    if (imageFile == nullptr || track < 0 || track >= trackTableSize) {
        return -1;
    }
    // 0 marks an absent track. A negative entry (2^31 or more as stored)
    // would point before the image, and one past the image's size outside
    // it; an entry equal to the size is still scanned. A size of 2^31 or
    // more lies outside the range of positions and holds no track.
    const std::int32_t offset = trackOffsets[track];
    if (offset <= 0 || offset > selectedSize) {
        return -1;
    }
    const std::int64_t start = static_cast<std::int64_t>(selectedOffset) + offset;
    return start <= maxPosition ? start : -1;
}

D88Reader::TrackScan D88Reader::beginTrack(int track) const {
    return TrackScan{trackStart(track), 0};
}

bool D88Reader::nextRecord(TrackScan& scan, SectorRecord& record) {
    if (scan.position < 0 || scan.index >= maxTrackRecords) {
        return false;
    }
    const unsigned char* header = headerAt(scan.position);
    if (header == nullptr) {
        return false;
    }
    record = decodeSectorHeader(header, scan.position);
    if (record.count == 0) {
        scan.position = -1;
        return false;
    }
    // Every record states how many records its track holds; the walk ends
    // after the first one whose position is its own count minus 1. The cap
    // of maxTrackRecords ends it when the records disagree on their count.
    scan.position = scan.index == record.count - 1 ? -1 : record.data + record.dataSize;
    ++scan.index;
    return true;
}

bool D88Reader::findSector(int track, int c, int h, int r, int n, SectorRecord& record) {
    TrackScan scan = beginTrack(track);
    while (nextRecord(scan, record)) {
        if (record.id.c == c && record.id.h == h && record.id.r == r && record.id.n == n) {
            return true;
        }
    }
    return false;
}

int D88Reader::readSector(int track, int c, int h, int r, int n, unsigned char* dest,
                          int capacity) {
    SectorRecord record;
    if (capacity < 0 || !findSector(track, c, h, r, n, record)) {
        return 0;
    }
    return readAt(record.data, dest, record.dataSize < capacity ? record.dataSize : capacity);
}

int D88Reader::readSectorRun(int track, int c, int h, int r, int n, unsigned char* dest, int length,
                             RunReport* report) {
    RunReport ignored;
    RunReport& out = report != nullptr ? *report : ignored;
    out.stopTrack = -1;
    out.stopC = out.stopH = out.stopR = out.stopN = out.stopHeld = 0;
    out.flaggedTrack = -1;
    out.flagged = SectorRecord();
    // 128 << 23 is the largest sector size that fits a signed 32-bit int.
    if (n < 0 || n > 23 || length <= 0) {
        return 0;
    }
    const int sectorSize = 128 << n;
    int total = 0;
    while (total < length) {
        const int piece = length - total < sectorSize ? length - total : sectorSize;
        SectorRecord record;
        int held = 0;
        if (findSector(track, c, h, r, n, record)) {
            held = readAt(record.data, dest + total,
                          record.dataSize < piece ? record.dataSize : piece);
        }
        if (held < piece) {
            out.stopTrack = track;
            out.stopC = c;
            out.stopH = h;
            out.stopR = r;
            out.stopN = n;
            out.stopHeld = held;
            return total;
        }
        if (out.flaggedTrack < 0 && record.flagged()) {
            out.flaggedTrack = track;
            out.flagged = record;
        }
        total += piece;
        // A sector was found, so track, c, h and r are within a byte's
        // range here and none of the steps can overflow.
        if (r == lastSector) {
            ++track;
            if (h == 0) {
                h = 1;
            } else {
                h = 0;
                ++c;
            }
            r = firstSector;
        } else {
            ++r;
        }
    }
    return total;
}

const char* D88Reader::imageName() const {
    return selectedName;
}

int D88Reader::mediaType() const {
    return selectedMedia;
}

int D88Reader::selectedImage() const {
    return selectedIndex;
}

int D88Reader::listSectorIds(int track, unsigned char* dest, int capacity) {
    // Only whole entries are written.
    int total = 0;
    TrackScan scan = beginTrack(track);
    SectorRecord record;
    while (capacity - total >= 4 && nextRecord(scan, record)) {
        dest[total] = record.id.c;
        dest[total + 1] = record.id.h;
        dest[total + 2] = record.id.r;
        dest[total + 3] = record.id.n;
        total += 4;
    }
    return total;
}

int D88Reader::listSectorRecords(int track, SectorRecord* dest, int capacity) {
    int count = 0;
    TrackScan scan = beginTrack(track);
    while (count < capacity && nextRecord(scan, dest[count])) {
        ++count;
    }
    return count;
}

std::uint32_t D88Reader::trackEntry(int track) const {
    if (selectedIndex < 0 || track < 0 || track >= trackTableSize) {
        return 0;
    }
    return static_cast<std::uint32_t>(trackOffsets[track]);
}

int D88Reader::writeProtect() const {
    return selectedWriteProtect;
}

std::uint32_t D88Reader::sizeField() const {
    return static_cast<std::uint32_t>(selectedSize);
}

std::int64_t D88Reader::imageOffset() const {
    return selectedOffset;
}

std::int64_t D88Reader::fileSize() const {
    return openedSize;
}

std::int64_t D88Reader::indexEnd() const {
    return openedIndexEnd;
}

bool D88Reader::imagesPastLimit() const {
    return openedPastLimit;
}

bool D88Reader::holdsHeader(std::int64_t position) const {
    return imageFile != nullptr && position >= 0 &&
           position <= maxPosition + 1 - sectorHeaderSize &&
           position + sectorHeaderSize <= openedSize;
}

const unsigned char* D88Reader::headerAt(std::int64_t position) {
    // The scans call this for every record: in the common case it is two
    // comparisons, and the header is parsed where it lies in the window.
    // A header must lie wholly inside the range of positions, wherever the
    // window stands, so that every listing and every read agree on which
    // records a track holds.
    if (position < 0 || position > maxPosition + 1 - sectorHeaderSize) {
        return nullptr;
    }
    if (position < windowStart || position + sectorHeaderSize > windowStart + windowLength) {
        if (imageFile == nullptr || fillWindow(position) < sectorHeaderSize) {
            return nullptr;
        }
    }
    return window + (position - windowStart);
}

int D88Reader::readFile(std::int64_t position, unsigned char* dest, int length) {
    // The stream is unbuffered, so every fseek is a system call: skip it
    // when the stream already stands there, as it does for the refills of a
    // long scan. An end-of-file mark stays set until a seek clears it.
    if (position != filePosition || std::feof(imageFile)) {
        if (std::fseek(imageFile, static_cast<long>(position), SEEK_SET) != 0) {
            filePosition = -1;
            return 0;
        }
    }
    const std::size_t got = std::fread(dest, 1, static_cast<std::size_t>(length), imageFile);
    filePosition = std::ferror(imageFile) ? -1 : position + static_cast<std::int64_t>(got);
    return static_cast<int>(got);
}

int D88Reader::fillWindow(std::int64_t position) {
    windowStart = position;
    windowLength = readFile(position, window, windowSize);
    return windowLength;
}

int D88Reader::readAt(std::int64_t position, unsigned char* dest, int length) {
    if (imageFile == nullptr || position < 0 || position > maxPosition) {
        return 0;
    }
    if (length > maxPosition + 1 - position) {
        length = static_cast<int>(maxPosition + 1 - position);
    }
    int done = 0;
    while (done < length) {
        const std::int64_t at = position + done;
        if (at < windowStart || at >= windowStart + windowLength) {
            const int remaining = length - done;
            if (remaining >= windowSize) {
                // Large reads go straight to the destination.
                done += readFile(at, dest + done, remaining);
                break;
            }
            if (fillWindow(at) == 0) {
                break;
            }
        }
        const int offset = static_cast<int>(at - windowStart);
        const int available = windowLength - offset;
        const int piece = available < length - done ? available : length - done;
        std::memcpy(dest + done, window + offset, piece);
        done += piece;
    }
    return done;
}

} // namespace diskimage
