#include "diskimage/d88reader.h"

#include <cstdint>
#include <cstring>

namespace diskimage {

namespace {

constexpr std::int64_t maxPosition = INT32_MAX;

// Header field offsets.
constexpr int mediaTypeOffset = 0x1B;
constexpr int imageSizeOffset = 0x1C;
constexpr int trackTableOffset = 0x20;
constexpr int nameLength = 16;
constexpr int recordCountOffset = 0x04;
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

D88Reader::D88Reader()
    : imageFile(nullptr), filePosition(-1), selectedIndex(-1), indexedCount(0), firstSector(1),
      lastSector(16), imageOffsets(), selectedSize(0), selectedOffset(0), trackOffsets(),
      selectedMedia(-1), selectedName(), windowStart(0), windowLength(0) {}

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
    // Not known yet: the first read seeks, so that a stream that cannot
    // seek (a pipe) reads nothing, as with every later read.
    filePosition = -1;
    // Reads go through the window or straight to their destination, so the
    // stream's own buffer would only copy every byte twice.
    std::setvbuf(imageFile, nullptr, _IONBF, 0);

    const int previousCount = indexedCount;
    std::int64_t offset = 0;
    indexedCount = 0;
    while (indexedCount < maxImages) {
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
            break;
        }
        offset += size;
    }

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

void D88Reader::close() {
    if (imageFile != nullptr) {
        std::fclose(imageFile);
    }
    imageFile = nullptr;
    indexedCount = 0;
    selectedIndex = -1;
    selectedMedia = -1;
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

int D88Reader::readSector(int track, int c, int h, int r, int n, unsigned char* dest,
                          int capacity) {
    std::int64_t position = trackStart(track);
    if (position < 0 || capacity < 0) {
        return 0;
    }
    // Every record states how many records its track holds. The scan ends
    // at the first record whose position is its own count minus 1, at a
    // count of 0 or the end of the file, and after maxTrackRecords in any
    // case, so that records disagreeing on their count cannot keep it going.
    for (int i = 0; i < maxTrackRecords; ++i) {
        const unsigned char* header = headerAt(position);
        if (header == nullptr) {
            return 0;
        }
        const int count = readLe16(header + recordCountOffset);
        const int dataSize = readLe16(header + dataSizeOffset);
        if (count == 0) {
            return 0;
        }
        if (header[0] == c && header[1] == h && header[2] == r && header[3] == n) {
            const int length = dataSize < capacity ? dataSize : capacity;
            return readAt(position + sectorHeaderSize, dest, length);
        }
        if (i == count - 1) {
            return 0;
        }
        position += sectorHeaderSize + dataSize;
    }
    return 0;
}

int D88Reader::readSectorRun(int track, int c, int h, int r, int n, unsigned char* dest,
                             int length) {
    // 128 << 23 is the largest sector size that fits a signed 32-bit int.
    if (n < 0 || n > 23 || length <= 0) {
        return 0;
    }
    const int sectorSize = 128 << n;
    int total = 0;
    while (total < length) {
        const int piece = length - total < sectorSize ? length - total : sectorSize;
        if (readSector(track, c, h, r, n, dest + total, piece) < piece) {
            return total;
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
    std::int64_t position = trackStart(track);
    if (position < 0) {
        return 0;
    }
    // Ends like the scan of readSector; only whole entries are written.
    int total = 0;
    for (int i = 0; i < maxTrackRecords && capacity - total >= 4; ++i) {
        const unsigned char* header = headerAt(position);
        if (header == nullptr) {
            break;
        }
        const int count = readLe16(header + recordCountOffset);
        if (count == 0) {
            break;
        }
        std::memcpy(dest + total, header, 4);
        total += 4;
        if (i == count - 1) {
            break;
        }
        position += sectorHeaderSize + readLe16(header + dataSizeOffset);
    }
    return total;
}

const unsigned char* D88Reader::headerAt(std::int64_t position) {
    // The scans call this for every record: in the common case it is two
    // comparisons, and the header is parsed where it lies in the window.
    if (position < windowStart || position + sectorHeaderSize > windowStart + windowLength) {
        if (imageFile == nullptr || position < 0 || position > maxPosition ||
            fillWindow(position) < sectorHeaderSize) {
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
