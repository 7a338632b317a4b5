// Writes the files the web page's browser tests open, with the project's own
// D88 builder, into the folder given as the only argument:
//
//   set.d88      disk A, disk B and a user disk (80 tracks each), 1.05 MB
//   damaged.d88  disk A, then a disk B with trouble: track 76 absent (its four
//                files missing), track 6 holding records 1 to 8 only (GAME
//                short), a data CRC error on track 75 R 9 (MUS01F suspect)
//                and a deleted-data mark on track 75 R 13 (MUS01P suspect)
//   twice.d88    disk B twice: first with track 6 holding records 1 to 8 only
//                (GAME short), then whole; the second's files replace the
//                first's, as d88extract writes them in image order
//   other.d88    a well-formed image that is no disk of the set (first byte
//                of its identification sector 'Z')
//   not-d88.txt  a short text file, no D88 file at all
//   big.d88      disk A and disk B, 154 tracks of 26 sectors of 256 bytes
//                each (2HD), 2.18 MB: the page's timing workload
//   same.d88     disk A, then a disk B whose size field is 0, so that the
//                next image header lies where its own does: images 2 to 63
//                are the same image as image 1
//   hostile.d88  64 disk B images whose tracks each start at a different
//                record of one run of 65,535 records, 1.09 MB: a file whose
//                every track, listed in full, makes a report of gigabytes
//
// With --large first, it writes only
//
//   large.d88    one disk B whose tracks all start at one run of 65,535
//                records of 16 KiB each, 1.07 GB (1 GiB less 2 MiB), as a
//                sparse file: the page's memory workload

#include "support/d88builder.h"
#include "support/hostile.h"

#include <cstdio>
#include <string>

namespace {

using d88build::Image;

// Tracks 0 to trackCount - 1 of `perTrack` standard records each, with the
// identification sector (track 0, R 16) starting with `identifier`.
Image disk(char identifier, const std::string& name, int trackCount, int perTrack) {
    Image image = d88build::standardDisk(identifier, trackCount, name);
    if (perTrack != 16) {
        for (int track = 0; track < trackCount; ++track) {
            image.tracks[track] = d88build::standardTrack(track, perTrack);
        }
        image.tracks[0][15].data =
            d88build::textBlock(std::string(1, identifier) + " identification", 256);
    }
    return image;
}

bool write(const std::string& folder, const char* name, const d88build::Bytes& bytes) {
    const std::string path = folder + "/" + name;
    if (!d88build::writeFile(path, bytes)) {
        std::perror(path.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const bool large = argc == 3 && std::string(argv[1]) == "--large";
    if (argc != 2 && !large) {
        std::fprintf(stderr, "Usage: %s [--large] FOLDER\n",
                     argc > 0 ? argv[0] : "make_web_fixtures");
        return 1;
    }
    const std::string folder = argv[argc - 1];
    if (large) {
        // Each filler a 16-byte header and 16,368 bytes of zeros.
        const d88build::Bytes run = d88build::slowestRunDisk(d88build::fullRun - 144, 16368);
        const std::string path = folder + "/large.d88";
        if (!d88build::writeSparseFile(path, run)) {
            std::perror(path.c_str());
            return 1;
        }
        return 0;
    }

    const d88build::Bytes set = d88build::build({
        disk('A', "WEB DISK A", 80, 16),
        disk('B', "WEB DISK B", 80, 16),
        disk('U', "WEB USER", 80, 16),
    });

    Image broken = disk('B', "DAMAGED B", 80, 16);
    broken.tracks.erase(76);
    broken.tracks[6].resize(8);
    broken.tracks[75][8].status = 0xB0;
    broken.tracks[75][12].deleted = 0x10;
    const d88build::Bytes damaged = d88build::build({disk('A', "GOOD A", 80, 16), broken});

    Image firstB = disk('B', "FIRST B", 80, 16);
    firstB.tracks[6].resize(8);
    const d88build::Bytes twice = d88build::build({firstB, disk('B', "SECOND B", 80, 16)});

    const d88build::Bytes other = d88build::build(disk('Z', "OTHER GAME", 80, 16));

    Image zeroSized = disk('B', "ZERO SIZE B", 80, 16);
    zeroSized.sizeField = 0;
    const d88build::Bytes same = d88build::build({disk('A', "FIRST A", 80, 16), zeroSized});

    const std::string text = "This is a text file, not a D88 disk image.\n";
    const d88build::Bytes notD88(text.begin(), text.end());

    Image bigA = disk('A', "BIG DISK A", 154, 26);
    Image bigB = disk('B', "BIG DISK B", 154, 26);
    bigA.media = bigB.media = 0x20;
    const d88build::Bytes big = d88build::build({bigA, bigB});

    const bool ok =
        write(folder, "set.d88", set) && write(folder, "damaged.d88", damaged) &&
        write(folder, "twice.d88", twice) && write(folder, "other.d88", other) &&
        write(folder, "not-d88.txt", notD88) && write(folder, "big.d88", big) &&
        write(folder, "same.d88", same) &&
        write(folder, "hostile.d88", d88build::staggeredImages(64, d88build::FillerIds::counting));
    return ok ? 0 : 1;
}
