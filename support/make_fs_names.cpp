// Writes a D88 file of two file-system disks whose file names need the
// host's Unicode names: a FAT12 disk with Shift_JIS names (kanji, hiragana,
// half-width katakana) in the root and in a folder, and a Hu-BASIC disk
// with JIS X 0201 katakana names. Each file holds every byte value (LF, CR
// and 0x1A among them). For comparing d88fs built for different systems.

#include "support/d88builder.h"
#include "support/fat12_disk.h"
#include "support/hubasic_disk.h"

#include <cstdio>

namespace {

d88build::Bytes everyByte(int seed) {
    d88build::Bytes data;
    for (int k = 0; k < 700; ++k) {
        data.push_back(static_cast<std::uint8_t>(k + seed));
    }
    return data;
}

d88build::Image fat12Disk() {
    fat12build::Fat12Disk disk;
    disk.format = fat12build::Format::dd720;
    disk.label = "NAMES";
    // "kanji" (kanji), "geemu" (katakana with a long vowel mark), "memo" in
    // half-width katakana, and a folder "nihon" (kanji) holding "hiragana".
    disk.files.push_back({"\x8A\xBF\x8E\x9A.TXT", everyByte(1)});
    disk.files.push_back({"\x83\x51\x81\x5B\x83\x80.BIN", everyByte(2)});
    disk.files.push_back({"\xD2\xD3", everyByte(3)});
    disk.files.push_back(fat12build::folder("\x93\xFA\x96\x7B"));
    disk.files.push_back({"\x93\xFA\x96\x7B/\x82\xD0\x82\xE7\x82\xAA\x82\xC8.DAT", everyByte(4)});
    d88build::Image image = fat12build::build(disk);
    image.name = "SHIFT_JIS NAMES";
    return image;
}

d88build::Image huBasicDisk() {
    hubasic::Disk disk;
    disk.imageName = "KATAKANA NAMES";
    // "kana" and "geemu" in half-width katakana.
    disk.files.push_back(hubasic::file("\xB6\xC5", "BIN", everyByte(5)));
    disk.files.push_back(hubasic::file("\xB9\xDE\xB0\xD1", "", everyByte(6), 0x04));
    return hubasic::build(disk);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: %s OUTPUT.d88\n", argc > 0 ? argv[0] : "make_fs_names");
        return 1;
    }
    if (!d88build::writeFile(argv[1], d88build::build({fat12Disk(), huBasicDisk()}))) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
