// Writes the sample D88 set: disk A, disk B, disk C and a user disk, one
// after another in one file. Every 256-byte sector starts with its track
// index and record number ("T053 R01 "), so each extracted file shows where
// its bytes came from. With a second path, also writes a disk with a file
// system for d88fs: a 720 KB FAT12 disk with a label, a folder and a file
// named in half-width katakana, made by the project's FAT12 builder.

#include "support/d88builder.h"
#include "support/fat12_disk.h"

#include <cstdio>

namespace {

d88build::Image fileSystemDisk() {
    using fat12build::bytesOf;
    fat12build::Fat12Disk disk;
    disk.format = fat12build::Format::dd720;
    disk.label = "SAMPLE";
    disk.files.push_back({"README.TXT", bytesOf("A FAT12 disk made by make_sample, the sample of "
                                                "the d88extract project.\r\n")});
    disk.files.push_back({"HELLO.BAS", bytesOf("10 PRINT \"HELLO\"\r\n20 END\r\n")});
    d88build::Bytes data;
    for (int k = 0; k < 5000; ++k) {
        data.push_back(static_cast<std::uint8_t>(k * 7));
    }
    disk.files.push_back({"GAME.DAT", data});
    disk.files.push_back(fat12build::folder("DOCS"));
    // "memo" in half-width katakana (JIS X 0201 bytes, Shift_JIS too).
    disk.files.push_back({"DOCS/\xD2\xD3.TXT", bytesOf("d88fs writes this name as UTF-8.\r\n")});
    d88build::Image image = fat12build::build(disk);
    image.name = "SAMPLE FAT12";
    return image;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "Usage: %s OUTPUT.d88 [FILESYSTEM.d88]\n",
                     argc > 0 ? argv[0] : "make_sample");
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
    if (argc == 3 && !d88build::writeFile(argv[2], d88build::build(fileSystemDisk()))) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
