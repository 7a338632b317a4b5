// cat and flat: one file's bytes, or an image's sectors, on standard
// output.

#include "files/files.h"
#include "files/session.h"

namespace files {

// Returns openD88's nonzero status as it is; after that, 2 for a missing image, an image without a
// file system, a path with no entry, a folder, or a file read short. When several entries match
// the path, the first one found is written.
int cat(const char* file, const Selection& selection) {
    if (const int status = openD88(file)) {
        return status;
    }
    if (!imageExists(file, selection.image)) {
        return 2;
    }
    loadImage(selection.image);
    if (volume.kind == fs::Kind::none) {
        entryProblem(selection.image, selection.path, volume.reason.c_str());
        return 2;
    }
    const std::vector<std::size_t> found = entriesAt(selection.path);
    if (found.empty()) {
        entryProblem(selection.image, selection.path, "no such file");
        return 2;
    }
    const fs::Entry& entry = volume.entries[found.front()];
    if (entry.directory) {
        entryProblem(selection.image, selection.path, "is a folder");
        return 2;
    }
    const char* damage = readEntry(entry);
    // The bytes readEntry gathered go out before any damage is reported, so a partly readable file
    // still gives what could be read, and the status is then 2.
    out.put(reinterpret_cast<const char*>(fileBytes.data()), fileBytes.size());
    if (damage != nullptr) {
        damagedEntry(selection.image, entry, damage);
        return 2;
    }
    return 0;
}

// Walks the image's sectors in the order disk.sectors() lists them, writing each one's data back
// to back.
int flat(const char* file, int image) {
    const Selection selection{image, nullptr};
    if (const int status = openD88(file)) {
        return status;
    }
    if (!imageExists(file, selection.image)) {
        return 2;
    }
    loadSectors(selection.image, true);
    // A sector's bytes are read into this 64 KiB buffer, so a read never delivers more than sizeof
    // data.
    static unsigned char data[65536];
    int status = 0;
    for (const fs::Sector& sector : disk.sectors()) {
        // Once standard output has failed, writing further sectors is pointless.
        if (out.failed()) {
            break;
        }
        const int got = disk.read(sector.c, sector.h, sector.r, data, sizeof data);
        out.put(reinterpret_cast<const char*>(data), static_cast<std::size_t>(got));
        // A short sector still gives the bytes it did deliver, and the loop goes on to the rest.
        // Example: sector 00-01-05 that delivers 128 of its 256 bytes writes those 128 bytes,
        // prints "holds 128 of its 256 bytes" and sets the status to 2.
        if (got < sector.dataSize) {
            Output& line = errBegin();
            line.pathText(file);
            line.put(": image ");
            line.number(selection.image);
            line.format(": sector %02X-%02X-%02X holds %d of its %d bytes", sector.c, sector.h,
                        sector.r, got, sector.dataSize);
            errEnd();
            status = 2;
        }
    }
    return status;
}

} // namespace files
