// Writes the sample D88 set: disk A, disk B, disk C and a user disk, one
// after another in one file. Every 256-byte sector starts with its track
// index and record number ("T053 R01 "), so each extracted file shows where
// its bytes came from.

#include "support/d88builder.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: %s OUTPUT.d88\n", argc > 0 ? argv[0] : "make_sample");
        return 1;
    }
    const std::vector<d88build::Image> images = {
        d88build::standardDisk('A', 80, "SAMPLE DISK A"),
        d88build::standardDisk('B', 80, "SAMPLE DISK B"),
        d88build::standardDisk('C', 80, "SAMPLE DISK C"),
        d88build::standardDisk('U', 80, "SAMPLE USER"),
    };
    if (!d88build::writeFile(argv[1], d88build::build(images))) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
