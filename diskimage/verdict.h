// Whether a file is a D88 file at all, and why not: one rule for every
// tool and the web page.
//
// The rule reads what every D88 writer sets in the first image header,
// whatever the disk holds:
//
//   - the file holds a whole header (688 bytes);
//   - the media byte (0x1B) is 0x00, 0x10, 0x20, 0x30 or 0x40 (2D, 2DD,
//     2HD, 1D, 1DD);
//   - the write-protect byte (0x1A) is 0x00 or 0x10;
//   - the byte that ends the disk name (0x10) and the nine reserved bytes
//     after it (0x11 to 0x19) are 0;
//   - the size field covers at least a header (672 bytes, the header of
//     writers whose track table has 160 entries, or more), or else a track
//     starts where a writer puts the first one, right after the header
//     (0x2A0 or 0x2B0): a size field written wrong does not make a disk's
//     records anything else;
//   - no entry of tracks 0 to 159 points into the header (1 to 0x29F).
//
// Files of other kinds fail it at their first bytes: text has no byte 0x00
// there, and binary formats keep sizes, dimensions, checksums or magic
// numbers where a D88 header keeps zeros. A D88 file cut short anywhere
// after its first header passes it: nothing of it looks past the header.
// Damage past the header (tracks outside the image, in odd order, records
// cut short) is the inspector's business, not a reason to call a file
// something else.

#ifndef DISKIMAGE_VERDICT_H
#define DISKIMAGE_VERDICT_H

#include "diskimage/d88reader.h"

#include <cstdint>

namespace diskimage {

struct FileVerdict {
    bool d88 = false;
    // Why the file is not a D88 file, in words ("the media byte is 0x65,
    // none of ..."); empty for a D88 file.
    static constexpr int reasonSize = 112;
    char reason[reasonSize] = "";
};

// Judges a file of `fileSize` bytes from its first bytes: `header` holds
// the first imageHeaderSize of them, or all of them when the file is
// shorter.
FileVerdict judgeFile(const unsigned char* header, std::int64_t fileSize);

// Judges the file the reader has open, from the file as opened.
FileVerdict judgeFile(D88Reader& reader);

} // namespace diskimage

#endif
