// Writes the fuzz seed corpus into the directory given: D88 files made by
// the project's own builder, good and damaged, small enough to be mutated
// quickly (disks keep only the tracks the tool reads).

#include "support/d88builder.h"
#include "support/hostile.h"

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

using d88build::Bytes;
using d88build::Image;
using d88build::Record;

namespace {

// standardDisk with only the given tracks kept.
Image trimmedDisk(char identifier, int trackCount, const std::vector<int>& keep) {
    Image image = d88build::standardDisk(identifier, trackCount);
    for (auto it = image.tracks.begin(); it != image.tracks.end();) {
        bool kept = false;
        for (int track : keep) {
            kept = kept || it->first == track;
        }
        it = kept ? std::next(it) : image.tracks.erase(it);
    }
    return image;
}

Image diskA() {
    return trimmedDisk('A', 54, {0, 53});
}

Image diskB() {
    return trimmedDisk('B', 77, d88build::diskBTracks());
}

// An image holding only a one-byte identification sector.
Image identifiedAs(char identifier) {
    Image image;
    Record record = d88build::sector(0, 0, 16, 1, 0);
    record.data = {static_cast<std::uint8_t>(identifier)};
    image.tracks[0] = {record};
    return image;
}

Bytes prefix(const Bytes& bytes, std::size_t length) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
}

std::uint32_t builtSize(const Image& image) {
    return static_cast<std::uint32_t>(d88build::build(image).size());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: %s DIRECTORY\n", argc > 0 ? argv[0] : "make_fuzz_corpus");
        return 1;
    }
    const std::string dir = argv[1];
    std::vector<std::pair<std::string, Bytes>> seeds;
    const auto add = [&seeds](const std::string& name, const Bytes& bytes) {
        seeds.emplace_back(name, bytes);
    };

    // Good files.
    const Bytes a = d88build::build(diskA());
    add("disk-a", a);
    add("disk-b", d88build::build(diskB()));
    add("set-a-c-u-d", d88build::build({diskA(), trimmedDisk('C', 1, {0}), trimmedDisk('U', 1, {0}),
                                        trimmedDisk('D', 1, {0})}));
    std::vector<Image> many;
    for (int i = 0; i < 65; ++i) {
        many.push_back(identifiedAs("ABCDEU"[i % 6]));
    }
    add("65-images", d88build::build(many));

    // Files that end early: in the image header, in a sector header, in the
    // data of a sector of MUS00F.
    add("empty", Bytes());
    add("short-header", prefix(a, 687));
    add("cut-in-sector-header", prefix(a, a.size() - 15 * (16 + 256) + 8));
    add("cut-in-sector-data", prefix(a, a.size() - 13 * (16 + 256) - 100));

    // Records that disagree on their count, a count of 0, counts that run
    // past the end of the file.
    Image counts = diskA();
    const int disagreeing[] = {9, 2, 9, 9, 7, 0xFFFF, 1, 16};
    for (std::size_t i = 0; i < counts.tracks[53].size(); ++i) {
        counts.tracks[53][i].count = disagreeing[i % 8];
    }
    counts.tracks[0][3].count = 0;
    add("counts-disagree", d88build::build(counts));
    Image endless = diskA();
    for (Record& record : endless.tracks[53]) {
        record.count = 0xFFFF;
    }
    add("counts-past-the-end", d88build::build(endless));

    // Size fields of 0 (the same header indexed 64 times) and of 2^31 or
    // more (the index ends after that image).
    Image zero = identifiedAs('A');
    zero.sizeField = 0;
    add("size-0", d88build::build({zero, identifiedAs('B')}));
    for (std::int64_t size : {0x7FFFFFFFLL, 0x80000000LL, 0xFFFFFFFFLL}) {
        Image big = identifiedAs('C');
        big.sizeField = size;
        char name[32];
        std::snprintf(name, sizeof name, "size-%08llx", static_cast<unsigned long long>(size));
        add(name, d88build::build({identifiedAs('U'), big, identifiedAs('D')}));
    }

    // Track-table entries past the image, of 2^31, negative as signed
    // values, and equal to the image size (scanned into the next image).
    Image far = diskA();
    far.tableEntries[53] = builtSize(diskA()) + 1;
    far.tableEntries[0] = 0x80000000u;
    add("tracks-past-the-image", d88build::build(far));
    Image back = identifiedAs('A');
    back.tableEntries[0] = 0xFFFFFFF0u;
    add("track-negative", d88build::build({identifiedAs('C'), back}));
    Image atEnd = identifiedAs('C');
    atEnd.tableEntries[0] = builtSize(atEnd);
    add("track-at-image-end", d88build::build({atEnd, diskA()}));

    // Data-size fields that disagree with the data stored, size codes other
    // than 1, and a record whose data is longer than a track.
    Image odd = diskA();
    odd.tracks[0][1].dataSize = 0x1234;
    odd.tracks[53][0].dataSize = 0;
    odd.tracks[53][2].n = 0;
    odd.tracks[53].push_back(d88build::sector(26, 1, 17, 7, 0x5A));
    add("odd-sizes", d88build::build(odd));

    // A sector larger than the reader's window of 8,192 bytes.
    Image large = identifiedAs('A');
    large.tracks[0].insert(large.tracks[0].begin(), d88build::sector(0, 0, 1, 8, 0x6B));
    add("large-sector", d88build::build(large));

    // Images that overlap: a size field of one header makes the next image
    // start inside the first one's tracks.
    Image overlap = diskA();
    overlap.sizeField = 688 + 16 + 256;
    add("overlapping-images", d88build::build(overlap));

    // Tracks that start inside one another's records, so that their walks
    // meet, at different places, and part where a record's count ends one
    // of them: 40 data-less records on track 0 with counts of 1 to 12, and
    // 24 more tracks starting at records picked by a fixed sequence, some
    // before the start of a lower track.
    Image meeting;
    std::uint32_t state = 12345;
    const auto nextPick = [&state](int range) {
        state = state * 1103515245u + 12345u;
        return static_cast<int>((state >> 16) % static_cast<std::uint32_t>(range));
    };
    for (int k = 0; k < 40; ++k) {
        Record record = d88build::sector(0, 0, k + 1, 0xFF, 0);
        record.count = 1 + nextPick(12);
        meeting.tracks[0].push_back(record);
    }
    for (int track = 1; track <= 24; ++track) {
        meeting.tableEntries[track] = 688 + 16 * nextPick(40);
    }
    add("walks-meet-and-part", d88build::build(meeting));

    // Images that chain into one run of records, each track starting at a
    // different record of it, in order and reversed.
    add("staggered-tracks", d88build::staggeredTracks(2, 328, false));
    add("staggered-tracks-reversed", d88build::staggeredTracks(2, 328, true));

    int failures = 0;
    for (const auto& [name, bytes] : seeds) {
        const std::string path = dir + "/" + name + ".d88";
        if (!d88build::writeFile(path, bytes)) {
            std::perror(path.c_str());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
