// d88info FILE.d88: lists the images of a D88 file and the sector IDs of
// every track, for seeing why d88extract passes an image over.
//
// Output, plain ASCII, one image after another:
//
//   image 0: name "TEST DISK" media 0x00
//     track   0: 00-00-01-01 00-00-02-01 ...
//
// The name is quoted, with \" \\ and \xHH for bytes outside 0x20 to 0x7E.
// A track line lists C-H-R-N of each record in stored order, in hex; tracks
// without readable records have no line.

#include "tool/d88info.h"

#include "diskimage/d88reader.h"

#include <cstdio>

namespace {

constexpr char programName[] = "d88info";

// Room for the most records a track scan visits.
unsigned char idBuffer[diskimage::maxTrackRecords * 4];

void printName(const char* name) {
    std::putchar('"');
    for (const char* p = name; *p != '\0'; ++p) {
        const unsigned char byte = static_cast<unsigned char>(*p);
        if (byte == '"' || byte == '\\') {
            std::printf("\\%c", byte);
        } else if (byte < 0x20 || byte > 0x7E) {
            std::printf("\\x%02X", byte);
        } else {
            std::putchar(byte);
        }
    }
    std::putchar('"');
}

void printImage(diskimage::D88Reader& reader, int index) {
    reader.selectImage(index);
    std::printf("image %d: name ", reader.selectedImage());
    printName(reader.imageName());
    std::printf(" media 0x%02X\n", reader.mediaType());
    for (int track = 0; track < diskimage::trackTableSize; ++track) {
        const int bytes = reader.listSectorIds(track, idBuffer, sizeof idBuffer);
        if (bytes == 0) {
            continue;
        }
        std::printf("  track %3d:", track);
        for (int at = 0; at < bytes; at += 4) {
            std::printf(" %02X-%02X-%02X-%02X", idBuffer[at], idBuffer[at + 1], idBuffer[at + 2],
                        idBuffer[at + 3]);
        }
        std::putchar('\n');
    }
}

diskimage::D88Reader reader;

} // namespace

int runD88Info(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: %s [d88file]\n",
                     argc > 0 && argv[0] != nullptr ? argv[0] : programName);
        return 1;
    }
    if (!reader.open(argv[1])) {
        std::fprintf(stderr, "%s: cannot open %s\n", programName, argv[1]);
        return 1;
    }
    for (int index = 0; index < reader.imageCount(); ++index) {
        printImage(reader, index);
    }
    return 0;
}
