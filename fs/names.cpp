/*
 * Turns fixed-width directory name fields into UTF-8 path components and back again. componentName
 * drops trailing spaces and escapes every byte of a name made only of dots. Otherwise it passes
 * printable ASCII through, tries a Shift_JIS pair from the table when that character set is
 * chosen, then a single-byte decode, and writes %XX for anything left. entryName joins two such
 * components, and unescape turns %XX back into bytes.
 */
#include "fs/names.h"

#include <cstdint>

namespace fs {

namespace {

// clang-format off
const std::uint16_t shiftJisTable[60][188] = {
#include "fs/shiftjis_table.inc"
};
// clang-format on

void putUtf8(std::string& out, unsigned code) {
    // Writes one, two or three bytes, so it covers code points up to 0xFFFF; for example, 0xFF61
    // gives EF BD A1.
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

void putEscape(std::string& out, unsigned byte) {
    static const char hex[] = "0123456789ABCDEF";
    out += '%';
    // Hex digits are uppercase, so '/' (0x2F) becomes %2F.
    out += hex[byte >> 4];
    out += hex[byte & 15];
}

// The code point of a single byte, 0 when it must be escaped.
unsigned singleByte(unsigned byte) {
    if (byte < 0x20 || byte == 0x7F || byte == '/' || byte == '%') {
        return 0;
    }
    if (byte < 0x80) {
        return byte;
    }
    if (byte >= 0xA1 && byte <= 0xDF) {
        // 0xA1 maps to U+FF61 and 0xDF maps to U+FF9F.
        return 0xFF61 + (byte - 0xA1); // half-width katakana
    }
    return 0;
}

// The code point of the Shift_JIS pair (lead, trail), 0 when none.
unsigned doubleByte(unsigned lead, unsigned trail) {
    int row;
    if (lead >= 0x81 && lead <= 0x9F) {
        row = static_cast<int>(lead - 0x81);
    } else if (lead >= 0xE0 && lead <= 0xFC) {
        // Lead bytes 0x81–0x9F give rows 0–30 and 0xE0–0xFC give rows 31–59, which fills the
        // table's 60 rows.
        row = static_cast<int>(lead - 0xE0 + 31);
    } else {
        return 0;
    }
    if (trail < 0x40 || trail > 0xFC || trail == 0x7F) {
        return 0;
    }
    // 0x7F is skipped, so trail 0x7E gives column 62 and 0x80 gives column 63; 0xFC gives column
    // 187, the last one.
    int column = static_cast<int>(trail - 0x40) - (trail > 0x7F ? 1 : 0);
    // A 0 entry means no character, and the caller then decodes the lead byte alone.
    return shiftJisTable[row][column];
}

} // namespace

std::string componentName(const unsigned char* bytes, int length, Charset charset) {
    while (length > 0 && bytes[length - 1] == ' ') {
        --length;
    }
    std::string out;
    out.reserve(static_cast<std::size_t>(length));
    // An empty name is not dots-only, so it stays empty; ".." becomes "%2E%2E".
    bool dotsOnly = length > 0;
    for (int i = 0; i < length; ++i) {
        dotsOnly = dotsOnly && bytes[i] == '.';
    }
    for (int i = 0; i < length; ++i) {
        unsigned byte = bytes[i];
        if (dotsOnly) {
            putEscape(out, byte);
            continue;
        }
        // Printable ASCII stands for itself in both character sets (no
        // Shift_JIS lead byte is below 0x81): most names are nothing else.
        if (byte >= 0x20 && byte < 0x7F && byte != '/' && byte != '%') {
            out += static_cast<char>(byte);
            continue;
        }
        // A lead byte at the very end is never paired. A failed pair leaves its trail byte for the
        // next turn of the loop.
        if (charset == Charset::shiftJis && i + 1 < length) {
            unsigned code = doubleByte(byte, bytes[i + 1]);
            if (code != 0) {
                putUtf8(out, code);
                ++i;
                continue;
            }
        }
        unsigned code = singleByte(byte);
        if (code != 0) {
            putUtf8(out, code);
        } else {
            putEscape(out, byte);
        }
    }
    return out;
}

std::string entryName(const unsigned char* name, int nameLength, const unsigned char* ext,
                      int extLength, Charset charset) {
    std::string out = componentName(name, nameLength, charset);
    std::string extension = componentName(ext, extLength, charset);
    // An all-space extension trims to empty, so no dot is added.
    if (!extension.empty()) {
        out += '.';
        out += extension;
    }
    return out;
}

std::string unescape(const std::string& component) {
    auto hexValue = [](char c) {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < component.size(); ++i) {
        // A '%' needs two hex digits after it, so "%4" and "%G1" stay as they are.
        if (component[i] == '%' && i + 2 < component.size() + 0 &&
            hexValue(component[i + 1]) >= 0 && hexValue(component[i + 2]) >= 0) {
            // Either case is accepted, so "%2e" gives '.'.
            out += static_cast<char>(hexValue(component[i + 1]) * 16 + hexValue(component[i + 2]));
            i += 2;
        } else {
            out += component[i];
        }
    }
    return out;
}

} // namespace fs
