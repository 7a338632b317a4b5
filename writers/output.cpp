#include "writers/output.h"

#include "platform/platform.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

void Output::begin(std::FILE* target) {
    stream = target;
    used = 0;
    writeFailed = false;
    writeError = 0;
}

void Output::drain(bool whole) {
    // Unless `whole`, the buffer goes out up to its last byte below 0x40 among its last
    // 256 (such a byte is part of no multi-byte character, in Shift_JIS or
    // in UTF-8), and the rest waits for the next: each piece then ends on a
    // whole character and goes out in one write, so that a console never
    // gets half a character (Windows consoles show such halves as two wrong
    // characters). Text without such a byte goes out as it is.
    std::size_t count = used;
    if (!whole) {
        const std::size_t searched = used < 256 ? used : 256;
        for (std::size_t at = used; at > used - searched; --at) {
            if (static_cast<unsigned char>(buffer[at - 1]) < 0x40) {
                count = at;
                break;
            }
        }
    }
    if (count > 0 && !writeFailed) {
        errno = 0;
        if (std::fwrite(buffer, 1, count, stream) != count || std::fflush(stream) != 0) {
            writeFailed = true;
            writeError = platform::writeFailure(errno != 0 ? errno : EIO);
        }
    }
    std::memmove(buffer, buffer + count, used - count);
    used -= count;
}

void Output::putLong(const char* bytes, std::size_t length) {
    while (length > 0) {
        if (used == bufferSize) {
            drain();
        }
        const std::size_t room = bufferSize - used;
        const std::size_t piece = length < room ? length : room;
        std::memcpy(buffer + used, bytes, piece);
        used += piece;
        bytes += piece;
        length -= piece;
    }
}

char* groupedDecimal(char* at, std::int64_t value) {
    char digits[decimalRoom];
    const char* const end = decimal(digits, value);
    const char* from = digits;
    if (*from == '-') {
        *at++ = *from++;
    }
    // A comma before each group of three digits but the first.
    for (std::ptrdiff_t left = end - from; left > 0; --left) {
        *at++ = *from++;
        if (left > 1 && (left - 1) % 3 == 0) {
            *at++ = ',';
        }
    }
    return at;
}

void Output::hex(std::uint64_t value, int digits) {
    static const char symbols[] = "0123456789ABCDEF";
    char text[16];
    int at = sizeof text;
    do {
        text[--at] = symbols[value & 15];
        value >>= 4;
        --digits;
    } while ((value != 0 || digits > 0) && at > 0);
    put(text + at, sizeof text - at);
}

void Output::format(const char* pattern, ...) {
    char text[1024];
    va_list arguments;
    va_start(arguments, pattern);
    const int length = std::vsnprintf(text, sizeof text, pattern, arguments);
    va_end(arguments);
    if (length > 0) {
        put(text, static_cast<std::size_t>(length) < sizeof text ? length : sizeof text - 1);
    }
}

namespace {

// Writes \u00XX for one byte.
void escapedByte(Output& out, unsigned char byte) {
    out.put("\\u00", 4);
    out.hex(byte, 2);
}

// The length of the well-formed UTF-8 sequence at `text` (a lead byte of
// 0xC2 or more), or 0 when the bytes there are not one.
int utf8Length(const unsigned char* text) {
    const unsigned char lead = text[0];
    int length;
    unsigned char low = 0x80, high = 0xBF; // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) {
            low = 0xA0;
        } else if (lead == 0xED) {
            high = 0x9F; // no surrogates
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) {
            low = 0x90;
        } else if (lead == 0xF4) {
            high = 0x8F;
        }
    } else {
        return 0;
    }
    if (text[1] < low || text[1] > high) {
        return 0;
    }
    // The terminating NUL fails these checks, so no byte past it is read.
    for (int k = 2; k < length; ++k) {
        if (text[k] < 0x80 || text[k] > 0xBF) {
            return 0;
        }
    }
    return length;
}

} // namespace

void Output::jsonBytes(const char* bytes, std::size_t length) {
    put('"');
    for (std::size_t k = 0; k < length; ++k) {
        const unsigned char byte = static_cast<unsigned char>(bytes[k]);
        if (byte == '"' || byte == '\\') {
            put('\\');
            put(static_cast<char>(byte));
        } else if (byte < 0x20 || byte > 0x7E) {
            escapedByte(*this, byte);
        } else {
            put(static_cast<char>(byte));
        }
    }
    put('"');
}

void Output::jsonText(const char* text) {
    put('"');
    const unsigned char* at = reinterpret_cast<const unsigned char*>(text);
    while (*at != 0) {
        // A run of printable ASCII that needs no escape goes out as it is,
        // in one piece.
        const unsigned char* plain = at;
        while (*plain >= 0x20 && *plain < 0x7F && *plain != '\\' && *plain != '"') {
            ++plain;
        }
        if (plain != at) {
            put(reinterpret_cast<const char*>(at), static_cast<std::size_t>(plain - at));
            at = plain;
            continue;
        }
        const unsigned char byte = *at;
        if (byte == '"' || byte == '\\') {
            put('\\');
            put(static_cast<char>(byte));
            ++at;
        } else if (byte < 0x20 || byte == 0x7F) {
            escapedByte(*this, byte);
            ++at;
        } else if (byte < 0x80) {
            put(static_cast<char>(byte));
            ++at;
        } else if (const int length = utf8Length(at)) {
            put(reinterpret_cast<const char*>(at), length);
            at += length;
        } else {
            escapedByte(*this, byte);
            ++at;
        }
    }
    put('"');
}

void Output::pathText(const char* text) {
    const unsigned char* at = reinterpret_cast<const unsigned char*>(text);
    while (*at != 0) {
        // A run of printable ASCII goes out as it is, in one piece.
        const unsigned char* plain = at;
        while (*plain >= 0x20 && *plain < 0x7F && *plain != '\\') {
            ++plain;
        }
        if (plain != at) {
            put(reinterpret_cast<const char*>(at), static_cast<std::size_t>(plain - at));
            at = plain;
            continue;
        }
        const unsigned char byte = *at;
        const int length = byte < 0x80 ? 1 : utf8Length(at);
        // U+0080 to U+009F, the C1 controls, are 0xC2 0x80 to 0xC2 0x9F.
        const bool control =
            byte < 0x20 || byte == 0x7F || (length == 2 && byte == 0xC2 && at[1] < 0xA0);
        if (byte == '\\') {
            put("\\\\");
            ++at;
        } else if (length == 0 || control) {
            for (int k = 0; k < (length > 0 ? length : 1); ++k) {
                put("\\x");
                hex(at[k], 2);
            }
            at += length > 0 ? length : 1;
        } else {
            put(reinterpret_cast<const char*>(at), static_cast<std::size_t>(length));
            at += length;
        }
    }
}

bool Output::finish() {
    drain(true);
    if (stream != nullptr && !writeFailed) {
        errno = 0;
        if (std::fflush(stream) != 0 || std::ferror(stream)) {
            writeFailed = true;
            writeError = platform::writeFailure(errno != 0 ? errno : EIO);
        }
    }
    return !writeFailed;
}

void JsonWriter::newLine(int indent) {
    static const char spaces[] = "\n                ";
    out.put(spaces, 1 + static_cast<std::size_t>(indent < maxDepth ? indent : maxDepth));
}

void JsonWriter::value() {
    if (keyed) {
        keyed = false;
        return;
    }
    if (depth == 0) {
        return;
    }
    Level& level = levels[depth - 1];
    if (level.any) {
        out.put(',');
    }
    level.any = true;
    if (level.listing) {
        newLine(listings);
    }
}

void JsonWriter::open(char bracket, bool listing) {
    value();
    out.put(bracket);
    if (depth < maxDepth) {
        levels[depth++] = {bracket == '[' ? ']' : '}', listing, false};
        listings += listing ? 1 : 0;
    }
}

void JsonWriter::close(bool ownLine) {
    if (depth == 0) {
        return;
    }
    const Level level = levels[--depth];
    if (level.listing) {
        --listings;
        if (level.any || ownLine) {
            newLine(listings);
        }
    }
    out.put(level.closer);
}
