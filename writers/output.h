// A buffered writer for the inspector's reports: plain bytes, decimal and
// hex numbers and JSON strings appended to a buffer that goes out to a
// stream in large pieces. Formatting by hand rather than through printf
// keeps a JSON listing of every record of a 22 MB file near the cost of
// reading it.

#ifndef WRITERS_OUTPUT_H
#define WRITERS_OUTPUT_H

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>

// The most bytes decimal() and groupedDecimal() write: "-9223372036854775808"
// and "-9,223,372,036,854,775,808".
constexpr std::size_t decimalRoom = 20;
constexpr std::size_t groupedRoom = 26;

// `value` in decimal, written at `at`; returns the end.
inline char* decimal(char* at, std::int64_t value) {
    return std::to_chars(at, at + decimalRoom, value).ptr;
}
// `value` in decimal with commas between groups of three digits
// ("-1,234,567"), written at `at`; returns the end.
char* groupedDecimal(char* at, std::int64_t value);

class Output {
  public:
    Output() = default;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Starts writing to `stream` with an empty buffer and no error.
    void begin(std::FILE* stream);

    void put(char c) {
        if (used == bufferSize) {
            drain();
        }
        buffer[used++] = c;
    }
    // A string literal, its length known when compiled.
    template <std::size_t size> void put(const char (&text)[size]) { put(text, size - 1); }
    void put(const char* bytes, std::size_t length) {
        if (length <= bufferSize - used) {
            std::memcpy(buffer + used, bytes, length);
            used += length;
        } else {
            putLong(bytes, length);
        }
    }
    // A NUL-terminated string not known when compiled.
    void text(const char* text) { put(text, std::strlen(text)); }
    // A decimal number.
    void number(std::int64_t value) {
        if (value >= 0 && value < 10 && used < bufferSize) {
            buffer[used++] = static_cast<char>('0' + value);
        } else {
            commit(decimal(reserve(decimalRoom), value));
        }
    }
    // Room for `length` bytes written directly at the returned pointer;
    // commit(end) then takes them up to `end`. At most bufferSize - 256
    // bytes (a full buffer may keep up to 255 when it drains).
    char* reserve(std::size_t length) {
        if (bufferSize - used < length) {
            drain();
        }
        return buffer + used;
    }
    void commit(char* end) { used = static_cast<std::size_t>(end - buffer); }
    // A decimal number with commas between groups of three digits.
    void grouped(std::int64_t value) { commit(groupedDecimal(reserve(groupedRoom), value)); }
    // Upper-case hex digits, at least `digits` of them.
    void hex(std::uint64_t value, int digits);
    // printf-style text of at most 1,024 bytes.
    void format(const char* pattern, ...) __attribute__((format(printf, 2, 3)));
    // A JSON string: bytes 0x20 to 0x7E as they are (quote and backslash
    // escaped), every other byte as \u00XX, so that the string is ASCII and
    // each byte stands for itself.
    void jsonBytes(const char* bytes, std::size_t length);
    // A JSON string of text that is UTF-8 where it can be: well-formed UTF-8
    // sequences are kept, control characters and bytes that are not part of
    // one are written as \u00XX.
    void jsonText(const char* text);
    // A path (or any text of the command line) for a terminal: printable
    // ASCII and well-formed UTF-8 as they are, a backslash as \\, control
    // characters (C0, DEL, C1) and bytes that are not part of a well-formed
    // UTF-8 sequence as \xHH, so that no byte of it can move the cursor,
    // change colours or start a line.
    void pathText(const char* text);

    // Hands the buffer to the stream and flushes it. False when anything
    // written since begin could not be written; error() then holds errno.
    bool finish();
    // True once a write to the stream has failed; later output is dropped.
    bool failed() const { return writeFailed; }
    int error() const { return writeError; }

  private:
    // Hands the buffer to the stream: whole, or (to make room) up to the
    // end of a whole character, the rest kept.
    void drain(bool whole = false);
    void putLong(const char* bytes, std::size_t length);

    static constexpr std::size_t bufferSize = 65536;
    std::FILE* stream = nullptr;
    std::size_t used = 0;
    bool writeFailed = false;
    int writeError = 0;
    char buffer[bufferSize];
};

// JSON written through an Output with its nesting tracked, so that commas
// and closing brackets come out right. An array or object is either on one
// line or a listing: each value of a listing on a line of its own, indented
// one space for each listing open, and its closing bracket on a new line
// when it holds any value.
class JsonWriter {
  public:
    explicit JsonWriter(Output& target) : out(target) {}
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    // Before a value written straight to `out`: the comma after the value
    // before it and, in a listing, the new line.
    void value();
    // "name": in the open object; the value follows.
    template <std::size_t size> void key(const char (&name)[size]) {
        value();
        out.put('"');
        out.put(name, size - 1);
        out.put("\":");
        keyed = true;
    }
    // Whether the next value goes after an earlier one of the innermost
    // open listing: then listingSeparator writes what value() would.
    bool midListing() const {
        return !keyed && depth > 0 && levels[depth - 1].listing && levels[depth - 1].any;
    }
    // Room listingSeparator needs.
    static constexpr std::size_t separatorRoom = 2 + 16;
    // The comma and the new line before a value in the middle of a listing
    // (midListing()), written at `at`, which has separatorRoom bytes
    // reserved; returns the end. A long listing's values (a track's records)
    // are written in place this way, each with one reserve.
    char* listingSeparator(char* at) const {
        *at++ = ',';
        *at++ = '\n';
        const int indent = listings < maxDepth ? listings : maxDepth;
        for (int k = 0; k < indent; ++k) {
            *at++ = ' ';
        }
        return at;
    }
    // '[' or '{' as a value.
    void open(char bracket, bool listing = false);
    // The innermost open array or object; with `ownLine`, a listing's
    // bracket goes on a new line even when it holds no value.
    void close(bool ownLine = false);
    void number(std::int64_t number) {
        value();
        out.number(number);
    }
    void null() {
        value();
        out.put("null");
    }
    void boolean(bool truth) {
        value();
        out.text(truth ? "true" : "false");
    }
    void text(const char* text) {
        value();
        out.jsonText(text);
    }

    Output& out;

  private:
    void newLine(int indent);

    struct Level {
        char closer;
        bool listing;
        bool any; // holds a value
    };
    // Deeper than any document of the inspector.
    static constexpr int maxDepth = 16;
    static_assert(separatorRoom == 2 + maxDepth, "a comma, a new line and the deepest indent");
    Level levels[maxDepth] = {};
    int depth = 0;
    int listings = 0;   // listings open
    bool keyed = false; // a key waits for its value
};

#endif
