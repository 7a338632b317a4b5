// File names of the disks' directories as UTF-8 path components.
//
// FAT12 names are Shift_JIS; the BASIC file systems' names are JIS X 0201
// (ASCII with half-width katakana at 0xA1 to 0xDF). A byte that cannot
// stand in a path component on any host (NUL, '/', control bytes, DEL) or
// that the character set does not decode is written as %XX, and '%' as
// %25, so that the component names the bytes it came from and can be
// typed back. A component of dots alone ("." or "..") has its dots
// written as %2E, so that no name leads out of its folder.

#ifndef FS_NAMES_H
#define FS_NAMES_H

#include <string>

namespace fs {

enum class Charset { shiftJis, jisX0201 };

// `length` bytes of a name field as one path component, trailing spaces
// dropped.
std::string componentName(const unsigned char* bytes, int length, Charset charset);

// A name and extension field as one component: the name, then '.' and the
// extension when the extension is not blank (both without their trailing
// spaces).
std::string entryName(const unsigned char* name, int nameLength, const unsigned char* ext,
                      int extLength, Charset charset);

// The bytes of a component with %XX escapes undone: what the host name was
// made from. Used to match a path typed by a user.
std::string unescape(const std::string& component);

} // namespace fs

#endif
