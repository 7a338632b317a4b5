/*
 * Names each Kind, sums a volume's files and hands mounting and reading to the per-file-system
 * modules. mount resets the volume, then tries the modules in a fixed order and keeps the first
 * that claims the disk; readFile picks its reader by the volume's kind, so it needs a volume that
 * mount filled from the same disk.
 */
#include "fs/filesystem.h"

namespace fs {

const char* kindName(Kind kind) {
    switch (kind) {
    case Kind::fat12:
        return "fat12";
    case Kind::n88Basic:
        return "n88-basic";
    case Kind::huBasic:
        return "hu-basic";
    case Kind::fBasic:
        return "f-basic";
    case Kind::none:
        break;
    }
    // Kind::none, and any value no case names, gives null.
    return nullptr;
}

const char* kindTitle(Kind kind) {
    switch (kind) {
    case Kind::fat12:
        return "FAT12";
    case Kind::n88Basic:
        return "N88-BASIC";
    case Kind::huBasic:
        return "Hu-BASIC";
    case Kind::fBasic:
        return "F-BASIC";
    case Kind::none:
        break;
    }
    return nullptr;
}

VolumeTotals totals(const Volume& volume) {
    VolumeTotals sums;
    for (const Entry& entry : volume.entries) {
        if (entry.deleted || entry.directory) {
            continue;
        }
        ++sums.files;
        // Only positive sizes are summed; a size of 0 or below adds nothing.
        sums.bytes += entry.size > 0 ? entry.size : 0;
        sums.damaged += entry.damaged ? 1 : 0;
    }
    return sums;
}

void mount(Disk& disk, Volume& volume) {
    // Starts from an empty volume so nothing from an earlier mount survives.
    volume = Volume();
    // FAT12 first: its boot sector or its media byte is the strongest sign.
    // The BASIC file systems are told apart by where their directory lies.
    if (mountFat12(disk, volume) || mountN88Basic(disk, volume) || mountHuBasic(disk, volume) ||
        mountFBasic(disk, volume)) {
        return;
    }
    // With no module claiming the disk, the volume keeps kind none and only the reason.
    volume = Volume();
    volume.reason = "no file system this tool knows";
}

const char* readFile(Disk& disk, const Volume& volume, const Entry& entry,
                     std::vector<unsigned char>& out) {
    switch (volume.kind) {
    case Kind::fat12:
        return readFat12(disk, volume, entry, out);
    case Kind::n88Basic:
        return readN88Basic(disk, volume, entry, out);
    case Kind::huBasic:
        return readHuBasic(disk, volume, entry, out);
    case Kind::fBasic:
        return readFBasic(disk, volume, entry, out);
    case Kind::none:
        break;
    }
    // A volume of kind none gets this text, and nothing is appended to out.
    return "no file system";
}

} // namespace fs
