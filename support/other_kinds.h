// Files of other kinds than D88, built byte by byte: the first bytes of
// a sound, a picture, an archive, an executable, a document, text, random
// bytes, zeros, and files shorter than a D88 image header. What a tool must
// call "not a D88 file", whatever their sizes happen to say when read as a
// D88 header.

#ifndef SUPPORT_OTHER_KINDS_H
#define SUPPORT_OTHER_KINDS_H

#include "support/d88builder.h"

#include <string>
#include <vector>

namespace d88build {

struct OtherFile {
    std::string name;
    Bytes bytes;
};

// Each kind once, in a fixed order: "wav", "bmp", "crlf-text", "text",
// "png", "zip", "elf", "pdf", "tar", "random", "zeros", "empty", "1-byte",
// "6-bytes", "42-bytes", "d88-header-less-1".
std::vector<OtherFile> otherKinds();

} // namespace d88build

#endif
