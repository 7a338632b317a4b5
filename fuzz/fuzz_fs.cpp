// libFuzzer target: the file-system layer over an arbitrary file.
//
// The input is written to a memory file and opened with the reader. Each
// image is selected in turn and indexed with fs::Disk::load, mounted with
// fs::mount, and every entry of the volume read with fs::readFile. What
// the interface promises is checked on every input:
//
// - the disk's sectors are in ascending (C, H, R) order, one for each ID,
//   each found again by find and read back no larger than its record;
// - a volume of no kind says why, and holds no entries; one of a kind has
//   a name for it;
// - every entry's path is UTF-8 without a NUL byte, and a damaged entry
//   says why; no more entries are listed than the disk's bytes can hold
//   (a directory entry takes at least 16 bytes);
// - readFile appends to what its buffer held; a file read whole gives
//   exactly the entry's size; a read, whole or cut short, never gives more
//   than the entry's size where the entry records one, nor more than the
//   disk holds.
//
// Loops that never end show as libFuzzer's time-outs; any mismatch traps,
// naming the line of the failed requirement.

#include "diskimage/d88reader.h"
#include "fs/filesystem.h"

#include "fuzz/memory_file.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

MemoryFile inputFile;
// One reader and one disk index for every input, as a tool keeps them.
diskimage::D88Reader* reader;
fs::Disk* disk;
std::vector<unsigned char> contents;

// A failed requirement names its line, then traps.
void require(bool condition, int line = __builtin_LINE()) {
    if (!condition) {
        std::fprintf(stderr, "%s:%d: requirement failed\n", __FILE__, line);
        __builtin_trap();
    }
}

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing past U+10FFFF) without a NUL byte.
bool isUtf8(const std::string& text) {
    std::size_t k = 0;
    while (k < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[k]);
        if (lead == 0) {
            return false;
        }
        int more = 0;
        std::uint32_t value = 0;
        if (lead < 0x80) {
            ++k;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            more = 1;
            value = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2;
            value = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3;
            value = lead & 0x07;
        } else {
            return false;
        }
        if (text.size() - k <= static_cast<std::size_t>(more)) {
            return false;
        }
        for (int m = 1; m <= more; ++m) {
            const unsigned char next = static_cast<unsigned char>(text[k + m]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            value = value << 6 | (next & 0x3F);
        }
        const std::uint32_t least = more == 1 ? 0x80 : more == 2 ? 0x800 : 0x10000;
        if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
            return false;
        }
        k += static_cast<std::size_t>(more) + 1;
    }
    return true;
}

// The disk's index: sorted, one sector per ID, each found and read back.
// Returns the bytes its sectors hold.
std::int64_t checkDisk(fs::Disk& index) {
    const std::vector<fs::Sector>& sectors = index.sectors();
    std::int64_t bytes = 0;
    int previous = -1;
    unsigned char data[1 << 16];
    for (const fs::Sector& sector : sectors) {
        require(sector.c >= 0 && sector.c <= 255 && sector.h >= 0 && sector.h <= 1 &&
                sector.r >= 0 && sector.r <= 255);
        const int key = sector.c << 9 | sector.h << 8 | sector.r;
        require(key > previous);
        previous = key;
        require(sector.dataSize >= 0 && sector.dataSize <= 0xFFFF);
        require(index.find(sector.c, sector.h, sector.r) == &sector);
        bytes += sector.dataSize;
        require(index.cylinders > sector.c && index.heads > sector.h);
    }
    // Reads of a few sectors: the first, the last, one in the middle.
    if (!sectors.empty()) {
        for (std::size_t at : {std::size_t{0}, sectors.size() / 2, sectors.size() - 1}) {
            const fs::Sector& sector = sectors[at];
            const int got = index.read(sector.c, sector.h, sector.r, data, sizeof data);
            require(got >= 0 && got <= sector.dataSize);
            require(index.read(sector.c, sector.h, sector.r, data, 3) <= 3);
        }
    }
    require(index.find(0, 2, 1) == nullptr && index.find(-1, 0, 1) == nullptr &&
            index.find(256, 0, 1) == nullptr);
    return bytes;
}

void checkVolume(fs::Disk& index, std::int64_t diskBytes) {
    fs::Volume volume;
    fs::mount(index, volume);
    if (volume.kind == fs::Kind::none) {
        require(!volume.reason.empty() && volume.entries.empty());
        require(fs::kindName(volume.kind) == nullptr);
        return;
    }
    require(fs::kindName(volume.kind) != nullptr && fs::kindTitle(volume.kind) != nullptr);
    require(isUtf8(volume.label));
    require(static_cast<std::int64_t>(volume.entries.size()) <= diskBytes / 16 + 1);
    for (const fs::Entry& entry : volume.entries) {
        require(!entry.path.empty() && isUtf8(entry.path));
        require(!entry.damaged || !entry.problem.empty());
        require(entry.size >= -1);
        // What the buffer held before stays in front.
        contents.assign(3, 0xA5);
        const char* stopped = fs::readFile(index, volume, entry, contents);
        require(contents.size() >= 3 && contents[0] == 0xA5 && contents[1] == 0xA5 &&
                contents[2] == 0xA5);
        const std::int64_t read = static_cast<std::int64_t>(contents.size()) - 3;
        require(read <= diskBytes);
        if (entry.size >= 0) {
            require(read <= entry.size);
            if (stopped == nullptr && !entry.deleted && !entry.directory) {
                require(read == entry.size);
            }
        }
    }
}

} // namespace

// AddressSanitizer's defaults for these targets: no allocation stacks and
// a small quarantine (see fuzz_reader.cpp). ASAN_OPTIONS overrides them.
extern "C" const char* __asan_default_options() {
    return "malloc_context_size=0:quarantine_size_mb=8";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    inputFile = createMemoryFile("input.d88");
    reader = new diskimage::D88Reader;
    disk = new fs::Disk;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    require(setContent(inputFile, data, size));
    require(reader->open(inputFile.path));
    require(!disk->load(*reader));
    const int images = reader->imageCount();
    for (int image = 0; image < images; ++image) {
        require(reader->selectImage(image));
        require(disk->load(*reader));
        checkVolume(*disk, checkDisk(*disk));
    }
    reader->close();
    // What this input allocated goes with it, so that libFuzzer does not
    // rerun it for leaks.
    contents = std::vector<unsigned char>();
    *disk = fs::Disk();
    return 0;
}
