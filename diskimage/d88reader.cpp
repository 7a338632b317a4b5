#include "diskimage/d88reader.h"

#include "platform/platform.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <type_traits>
#include <utility>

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

// How many of the `length` bytes from `position` on lie inside the range of
// positions, [0, 2^31): no byte past it is ever read, and a sector header
// must lie wholly inside it. 0 for a position outside it or a length of 0
// or less.
std::int64_t bytesInRange(std::int64_t position, std::int64_t length) {
    if (position < 0 || position > maxPosition || length <= 0) {
        return 0;
    }
    return length < maxPosition + 1 - position ? length : maxPosition + 1 - position;
}

// A sector ID as one 32-bit key: C, H, R, N from the low byte up. Where
// wchar_t has 32 bits the key is one wide character, which takes the four
// bytes unchanged, and a track's keys are searched with wmemchr.
D88Reader::IdKey wideId(SectorId id) {
    const std::uint32_t bits =
        static_cast<std::uint32_t>(id.c) | static_cast<std::uint32_t>(id.h) << 8 |
        static_cast<std::uint32_t>(id.r) << 16 | static_cast<std::uint32_t>(id.n) << 24;
    if constexpr (std::is_same<D88Reader::IdKey, wchar_t>::value) {
        return static_cast<wchar_t>(asSigned32(bits));
    } else {
        return bits;
    }
}

// The first of `count` keys that equals `key`, or null: wmemchr where keys
// are wide characters, else a plain search.
// The 32 bits of a key as wideId packs them.
std::uint32_t keyBits(D88Reader::IdKey key) {
    return static_cast<std::uint32_t>(key);
}

template <typename Key> const Key* findKey(const Key* keys, Key key, std::size_t count) {
    if constexpr (std::is_same<Key, wchar_t>::value) {
        return std::wmemchr(keys, key, count);
    } else {
        for (std::size_t k = 0; k < count; ++k) {
            if (keys[k] == key) {
                return keys + k;
            }
        }
        return nullptr;
    }
}

// The slot of a position in a table of 2^bits slots: Fibonacci hashing (the
// top bits of the product with 2^64 / golden ratio, which spreads runs of
// evenly spaced positions over the whole table) of the position XORed with
// the reader's random seed. With the bare position, a file could place
// far-apart records (as chained64's are) where they all land in one cluster
// of slots, as crowded64 does with IDs for a table by ID, and every probe
// would walk it; it cannot aim at a seed it does not know.
std::uint32_t hashSlot(std::uint32_t key, int bits, std::uint64_t seed) {
    const std::uint32_t mixed = key ^ static_cast<std::uint32_t>(seed);
    return static_cast<std::uint32_t>((mixed * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}

// A random seed for hashSlot. Should the system give no random bytes, the
// time and an address stand in: they vary from run to run too.
std::uint64_t randomSeed() {
    std::uint64_t value = 0;
    if (!platform::randomBytes(&value, sizeof value)) {
        const platform::Clock now = platform::now();
        value = now.nanoseconds * 0x9E3779B97F4A7C15ull ^ now.seconds ^
                reinterpret_cast<std::uintptr_t>(&now);
    }
    return value;
}

// The header cache starts with 2^6 slots and doubles while it is half
// full, up to 2^20 slots (20 MiB, 524,288 headers): as many as a file of
// 2 GiB holds when they are spaced 4 KiB apart. Most files put only a few
// headers in it (those of images far apart): a larger first table would
// cost more to clear than the whole extraction of a small set.
constexpr int headerCacheMinBits = 6;
constexpr int headerCacheMaxBits = 20;

} // namespace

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
      lastSector(16), imageOffsets(), selectedSize(0), selectedOffset(0), trackTable(),
      selectedMedia(-1), selectedName(), selectedWriteProtect(-1), openedSize(0), openedIndexEnd(0),
      openedPastLimit(false), openedKnown(false), openCopyFailed(false), openedFile(),
      windowStart(0), windowLength(0), windowData(window), windowCapacity(windowSize),
      parkedStart(0), parkedLength(0), aheadBlock(nullptr),
      aheadBlockSize(0), trackIndex{-1, 0, nullptr, nullptr, false}, lastFill(),
      headerCache(nullptr), headerCacheBits(0), headerCacheUsed(0), hashSeed(randomSeed()) {}

D88Reader::~D88Reader() {
    if (imageFile != nullptr) {
        std::fclose(imageFile);
    }
    std::free(trackIndex.ids);
    std::free(trackIndex.headers);
    std::free(headerCache);
    std::free(aheadBlock);
}

bool D88Reader::setReadAhead(int bytes) {
    if (bytes < windowSize) {
        bytes = windowSize;
    }
    if (bytes > maxReadAhead) {
        bytes = maxReadAhead;
    }
    if (bytes > aheadBlockSize) {
        unsigned char* block =
            static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(bytes)));
        if (block == nullptr) {
            return false;
        }
        std::free(aheadBlock);
        aheadBlock = block;
        aheadBlockSize = bytes;
        // What the old block held is gone.
        windowLength = 0;
        parkedLength = 0;
    }
    // The buffer set aside keeps its bytes and where they lie: a caller
    // that switches between the two for each image (d88info) finds the
    // bytes the small window read for the image again.
    unsigned char* const data = bytes > windowSize ? aheadBlock : window;
    if (data != windowData) {
        std::swap(windowStart, parkedStart);
        std::swap(windowLength, parkedLength);
        windowData = data;
    }
    windowCapacity = bytes;
    if (windowLength > windowCapacity) {
        windowLength = windowCapacity;
    }
    return true;
}

void D88Reader::dropCaches() {
    windowLength = 0;
    parkedLength = 0;
    lastFill.position = 0;
    trackIndex.start = -1;
    std::free(headerCache);
    headerCache = nullptr;
    headerCacheBits = 0;
    headerCacheUsed = 0;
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
    dropCaches();
    openedKnown = false;
    openCopyFailed = false;
    imageFile = platform::openForReading(path);
    if (imageFile == nullptr) {
        return false;
    }
    // Not known yet: the first read seeks.
    filePosition = -1;
    // Reads go through the window or straight to their destination, so the
    // stream's own buffer would only copy every byte twice.
    std::setvbuf(imageFile, nullptr, _IONBF, 0);

    const int previousCount = indexedCount;
    // What was opened, for callers that must not replace their input:
    // taken before a pipe gives way to its copy.
    const platform::StreamFacts opened = platform::describe(imageFile);
    openedKnown = opened.known;
    openedFile = opened.id;
    // A pipe, a FIFO or a terminal cannot seek, and every read seeks: such
    // input is first copied into a file that can. The length of what is
    // read then is that of a regular file as opened, or else where a seek
    // to the end lands (a block device, the copy).
    if (opened.known && opened.regular) {
        openedSize = opened.size;
        // A regular file opens at its first byte, where the first read
        // starts: no seek is needed for it.
        filePosition = 0;
    } else {
        if (!platform::canSeek(imageFile) && !copyToTemporary()) {
            return failOpen(previousCount);
        }
        openedSize = platform::seekToEnd(imageFile);
        filePosition = -1;
    }
    openedPastLimit = false;

    std::int64_t offset = 0;
    indexedCount = 0;
    while (true) {
        if (indexedCount == maxImages) {
            unsigned char header[imageHeaderSize];
            openedPastLimit = bytesHeld(offset, imageHeaderSize) == imageHeaderSize &&
                              readFile(offset, header, imageHeaderSize) == imageHeaderSize;
            break;
        }
        imageOffsets[indexedCount] = static_cast<std::int32_t>(offset);
        // The first header is read through the window, which then holds
        // what selecting the first image and reading its first track need
        // (a small file whole). Later headers are taken from the window
        // when it holds them, and else read apart from it: filling it for
        // every image of a many-image file would fetch a whole window to
        // use 688 bytes. The header, like every byte read, lies below 2^31.
        unsigned char header[imageHeaderSize];
        const bool windowed = offset == 0 || windowHolds(offset, imageHeaderSize);
        if (bytesHeld(offset, imageHeaderSize) < imageHeaderSize ||
            (windowed ? readAt(offset, header, imageHeaderSize)
                      : readFile(offset, header, imageHeaderSize)) < imageHeaderSize) {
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
        return failOpen(previousCount);
    }
    return true;
}

bool D88Reader::failOpen(int previousCount) {
    // errno tells the caller why: closing must not change it.
    const int error = errno;
    if (imageFile != nullptr) {
        std::fclose(imageFile);
        imageFile = nullptr;
    }
    errno = error;
    openedKnown = false;
    indexedCount = previousCount;
    windowLength = 0;
    parkedLength = 0;
    return false;
}

bool D88Reader::copyToTemporary() {
    std::FILE* copy = platform::unnamedTemporary();
    if (copy == nullptr) {
        openCopyFailed = true;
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
            openCopyFailed = true;
            const int error = errno;
            std::fclose(copy);
            errno = error;
            return false;
        }
        copied += static_cast<std::int64_t>(got);
    }
    // The copy went through `window`: neither buffer holds file bytes.
    windowLength = 0;
    parkedLength = 0;
    if (std::ferror(imageFile)) {
        const int error = errno;
        std::fclose(copy);
        errno = error;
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
    openedKnown = false;
    indexedCount = 0;
    // The selection goes too, its track table with it (imageName keeps the
    // name until the next selection), so that a file opened later reads
    // nothing until an image of its own is selected.
    selectedOffset = -1;
    selectedIndex = -1;
    selectedMedia = -1;
    selectedWriteProtect = -1;
    selectedSize = 0;
    dropCaches();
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
    // Kept as stored: an entry is decoded when it is asked for.
    std::memcpy(trackTable, header + trackTableOffset, sizeof trackTable);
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
    const std::uint32_t offset = readLe32(trackTable + 4 * track);
    if (offset == 0 || offset > static_cast<std::uint32_t>(INT32_MAX) ||
        static_cast<std::int64_t>(offset) > selectedSize) {
        return -1;
    }
    // A start past the range of positions gives no record: headerAt holds
    // every header to that range.
    return static_cast<std::int64_t>(selectedOffset) + offset;
}

D88Reader::TrackScan D88Reader::beginTrack(int track) const {
    return TrackScan{trackStart(track), 0};
}

bool D88Reader::recordAt(std::int64_t position, SectorRecord& record) {
    // headerAt's common case without the call: every walk asks this for
    // each of its records.
    const unsigned char* header = nullptr;
    if (windowHolds(position, sectorHeaderSize)) {
        lastFill.shared = true;
        header = windowData + (position - windowStart);
    } else {
        header = headerAt(position);
        if (header == nullptr) {
            return false;
        }
    }
    record = decodeSectorHeader(header, position);
    return record.count != 0;
}

bool D88Reader::nextRecord(TrackScan& scan, SectorRecord& record) {
    if (scan.position < 0 || scan.index < 0 || scan.index >= maxTrackRecords) {
        return false;
    }
    if (!recordAt(scan.position, record)) {
        scan.position = -1;
        return false;
    }
    // Every record states how many records its track holds; the walk ends
    // after the first one whose place is its own count minus 1. The cap of
    // maxTrackRecords ends it when the records disagree on their count.
    scan.position = lastOfWalk(record, scan.index) ? -1 : record.data + record.dataSize;
    ++scan.index;
    return true;
}

int D88Reader::readRecordData(const SectorRecord& record, unsigned char* dest, int capacity) {
    const int length = capacity < record.dataSize ? capacity : record.dataSize;
    if (length <= 0 || record.data < 0) {
        return 0;
    }
    return readAt(record.data, dest, length);
}

bool D88Reader::findSector(int track, int c, int h, int r, int n, SectorRecord& record) {
    const std::int64_t start = trackStart(track);
    // Stored bytes are 0 to 255: other requested values match nothing.
    if (start < 0 || c < 0 || c > 255 || h < 0 || h > 255 || r < 0 || r > 255 || n < 0 || n > 255) {
        return false;
    }
    const IdKey key = wideId(SectorId{static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(h),
                                      static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(n)});
    TrackIndex& index = trackIndex;
    if (index.ids == nullptr) {
        index.ids = static_cast<IdKey*>(std::malloc(maxTrackRecords * sizeof(IdKey)));
        index.headers =
            static_cast<std::int32_t*>(std::malloc(maxTrackRecords * sizeof(std::int32_t)));
    }
    if (index.ids == nullptr || index.headers == nullptr) {
        // Out of memory for the index: walk the track for this sector alone.
        TrackScan scan = beginTrack(track);
        while (nextRecord(scan, record)) {
            if (wideId(record.id) == key) {
                return true;
            }
        }
        return false;
    }
    if (index.start != start) {
        index.start = start;
        index.count = 0;
        // A track whose start lies in the last half of the window is read
        // from its start: its headers and then the data of a run read from
        // it come from one fill, where the walk would otherwise refill near
        // its end and the run's first data read fill again back at the
        // start.
        if (windowHolds(start, sectorHeaderSize) && !windowHolds(start, windowCapacity / 2) &&
            bytesHeld(start, windowCapacity) == windowCapacity) {
            // As headerAt fills: the header the last fill was made for is
            // kept when no other came from its window.
            if (lastFill.position > 0 && !lastFill.shared) {
                cacheHeader(lastFill.position, lastFill.bytes);
            }
            lastFill.position = 0;
            fillWindow(start);
        }
        // The walk of nextRecord, taking of each header only what the
        // index keeps: this is most of the work of reading a file of the
        // set. Positions of headers lie below 2^31.
        index.sequential = true;
        std::int64_t position = start;
        while (index.count < maxTrackRecords) {
            const unsigned char* bytes = headerAt(position);
            const int recordCount = bytes != nullptr ? readLe16(bytes + recordCountOffset) : 0;
            if (recordCount == 0) {
                break;
            }
            const IdKey id = wideId(SectorId{bytes[0], bytes[1], bytes[2], bytes[3]});
            index.ids[index.count] = id;
            index.headers[index.count] = static_cast<std::int32_t>(position);
            index.sequential = index.sequential &&
                               keyBits(id) == keyBits(index.ids[0]) +
                                                  (static_cast<std::uint32_t>(index.count) << 16);
            const bool last = index.count == recordCount - 1 || index.count == maxTrackRecords - 1;
            ++index.count;
            if (last) {
                break;
            }
            position += sectorHeaderSize + readLe16(bytes + dataSizeOffset);
        }
    }
    const IdKey* found = nullptr;
    if (index.sequential && index.count > 0) {
        // At most 65,535 records: k << 16 differs for each, so the one
        // place the key can be is where its distance from the first says.
        const std::uint32_t distance = keyBits(key) - keyBits(index.ids[0]);
        const std::uint32_t at = distance >> 16;
        if ((distance & 0xFFFF) == 0 && at < static_cast<std::uint32_t>(index.count)) {
            found = index.ids + at;
        }
    } else {
        found = findKey(index.ids, key, static_cast<std::size_t>(index.count));
    }
    if (found == nullptr) {
        return false;
    }
    // Read again, from the window or the header cache as a rule.
    const std::int64_t header = index.headers[found - index.ids];
    const unsigned char* bytes = headerAt(header);
    if (bytes == nullptr) {
        return false;
    }
    record = decodeSectorHeader(bytes, header);
    return true;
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
    out.stopped = false;
    out.stopTrack = -1;
    out.stopC = out.stopH = out.stopR = out.stopN = out.stopHeld = 0;
    out.flaggedTrack = -1;
    out.flagged = SectorRecord();
    out.taken = 0;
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
            out.stopped = true;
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
        if (out.taken < out.placesRoom) {
            out.places[out.taken] = SectorPlace{track, record.header};
        }
        ++out.taken;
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
    return readLe32(trackTable + 4 * track);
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
    return imageFile != nullptr && bytesHeld(position, sectorHeaderSize) == sectorHeaderSize;
}

std::int64_t D88Reader::bytesHeld(std::int64_t position, std::int64_t length) const {
    const std::int64_t inRange = bytesInRange(position, length);
    const std::int64_t inFile = openedSize - position;
    return inRange < inFile ? inRange : (inFile > 0 ? inFile : 0);
}

const platform::FileId* D88Reader::openedId() const {
    return imageFile != nullptr && openedKnown ? &openedFile : nullptr;
}

const unsigned char* D88Reader::headerAt(std::int64_t position) {
    // The scans call this for every record: in the common case it is two
    // comparisons, and the header is parsed where it lies in the window,
    // which holds only bytes of the file as opened and inside the range of
    // positions. A header must lie wholly inside them, wherever the window
    // stands, so that every listing and every read agree on which records
    // a track holds.
    if (windowHolds(position, sectorHeaderSize)) {
        lastFill.shared = true;
        return windowData + (position - windowStart);
    }
    if (bytesHeld(position, sectorHeaderSize) < sectorHeaderSize || imageFile == nullptr) {
        return nullptr;
    }
    if (const unsigned char* cached = cachedHeader(position)) {
        return cached;
    }
    // The header the last fill was made for is kept when no other header
    // came from that window: records so far apart cost a read each, and a
    // walk that passes them again finds them in the cache. Records close
    // together are left to the window, which brings hundreds with one read
    // where the cache would cost a probe each.
    if (lastFill.position > 0 && !lastFill.shared) {
        cacheHeader(lastFill.position, lastFill.bytes);
    }
    lastFill.position = 0;
    if (fillWindow(position) < sectorHeaderSize) {
        return nullptr;
    }
    const unsigned char* bytes = windowData + (position - windowStart);
    lastFill.position = static_cast<std::int32_t>(position);
    lastFill.shared = false;
    std::memcpy(lastFill.bytes, bytes, sectorHeaderSize);
    return bytes;
}

const unsigned char* D88Reader::cachedHeader(std::int64_t position) const {
    if (headerCacheUsed == 0) {
        return nullptr;
    }
    const std::uint32_t mask = (1u << headerCacheBits) - 1;
    // At most half the slots are used, so a free one ends every probe.
    for (std::uint32_t slot =
             hashSlot(static_cast<std::uint32_t>(position), headerCacheBits, hashSeed);
         ; slot = (slot + 1) & mask) {
        const CachedHeader& entry = headerCache[slot];
        if (entry.position == position) {
            return entry.bytes;
        }
        if (entry.position == 0) {
            return nullptr;
        }
    }
}

void D88Reader::cacheHeader(std::int64_t position, const unsigned char* bytes) {
    const int slotCount = headerCache != nullptr ? 1 << headerCacheBits : 0;
    if (2 * (headerCacheUsed + 1) > slotCount) {
        // Double the table up to its cap; a full one takes nothing more.
        const int bits = headerCache != nullptr ? headerCacheBits + 1 : headerCacheMinBits;
        if (bits > headerCacheMaxBits) {
            return;
        }
        // Zero bytes mark free slots: no header lies at position 0, since
        // every track starts past its image's first byte.
        CachedHeader* grown =
            static_cast<CachedHeader*>(std::calloc(std::size_t{1} << bits, sizeof(CachedHeader)));
        if (grown == nullptr) {
            return;
        }
        CachedHeader* old = headerCache;
        headerCache = grown;
        headerCacheBits = bits;
        headerCacheUsed = 0;
        for (int k = 0; k < slotCount; ++k) {
            if (old[k].position != 0) {
                cacheHeader(old[k].position, old[k].bytes);
            }
        }
        std::free(old);
    }
    const std::uint32_t mask = (1u << headerCacheBits) - 1;
    for (std::uint32_t slot =
             hashSlot(static_cast<std::uint32_t>(position), headerCacheBits, hashSeed);
         ; slot = (slot + 1) & mask) {
        CachedHeader& entry = headerCache[slot];
        if (entry.position == 0) {
            entry.position = static_cast<std::int32_t>(position);
            std::memcpy(entry.bytes, bytes, sectorHeaderSize);
            ++headerCacheUsed;
            return;
        }
    }
}

int D88Reader::readFile(std::int64_t position, unsigned char* dest, int length) {
    if (length <= 0) {
        return 0;
    }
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
    // Near the end of the file the window reaches back from `position`, so
    // that it is filled whole: a file no larger than the window is then read
    // once, however its records are visited.
    std::int64_t start = openedSize - windowCapacity;
    if (start > position) {
        start = position;
        // A walk through the file asks for the header just past the last
        // fill's end, where the record the fill ended in leads: reading on
        // from where the stream stands spares a seek for every fill, and
        // the window still holds at least half its capacity from `position`.
        if (filePosition >= 0 && filePosition < position &&
            position - filePosition <= windowCapacity / 2) {
            start = filePosition;
        }
    }
    if (start < 0) {
        start = 0;
    }
    windowStart = start;
    // Asking for no more than the file held at open spares the read that
    // would only find its end.
    windowLength = readFile(start, windowData, static_cast<int>(bytesHeld(start, windowCapacity)));
    const std::int64_t held = windowStart + windowLength - position;
    return held > 0 ? static_cast<int>(held) : 0;
}

int D88Reader::readAt(std::int64_t position, unsigned char* dest, int length) {
    length = static_cast<int>(bytesHeld(position, length));
    if (imageFile == nullptr) {
        return 0;
    }
    int done = 0;
    while (done < length) {
        const std::int64_t at = position + done;
        if (at < windowStart || at >= windowStart + windowLength) {
            const int remaining = length - done;
            if (remaining >= windowCapacity) {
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
        // Every step moves on by at least one byte, or the read ends.
        if (piece <= 0) {
            break;
        }
        std::memcpy(dest + done, windowData + offset, piece);
        done += piece;
    }
    return done;
}

} // namespace diskimage
