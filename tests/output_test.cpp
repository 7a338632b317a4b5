// The report writer's number formats and its JSON nesting.

#include "writers/output.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace {

// What `write` puts out through an Output, as a string.
template <typename Write> std::string written(Write write) {
    std::FILE* stream = std::tmpfile();
    EXPECT_NE(stream, nullptr);
    std::unique_ptr<Output> out(new Output);
    out->begin(stream);
    write(*out);
    EXPECT_TRUE(out->finish());
    std::rewind(stream);
    std::string text;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, stream)) > 0) {
        text.append(buffer, got);
    }
    std::fclose(stream);
    return text;
}

TEST(OutputTest, NumbersPlainAndGrouped) {
    struct Case {
        std::int64_t value;
        const char* plain;
        const char* grouped;
    };
    const Case cases[] = {
        {0, "0", "0"},
        {7, "7", "7"},
        {999, "999", "999"},
        {1000, "1000", "1,000"},
        {65535, "65535", "65,535"},
        {123456, "123456", "123,456"},
        {1234567, "1234567", "1,234,567"},
        {-1, "-1", "-1"},
        {-999, "-999", "-999"},
        {-1000, "-1000", "-1,000"},
        {INT64_MAX, "9223372036854775807", "9,223,372,036,854,775,807"},
        {INT64_MIN, "-9223372036854775808", "-9,223,372,036,854,775,808"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(written([&](Output& out) { out.number(c.value); }), c.plain) << c.value;
        EXPECT_EQ(written([&](Output& out) { out.grouped(c.value); }), c.grouped) << c.value;
        char text[groupedRoom + 1] = {};
        EXPECT_EQ(std::string(text, groupedDecimal(text, c.value)), c.grouped) << c.value;
    }
}

// Commas between values at every level, listings one value a line indented
// by the listings open, empty containers closed on the spot unless asked.
TEST(OutputTest, JsonNesting) {
    EXPECT_EQ(written([](Output& out) {
                  JsonWriter json(out);
                  json.open('{');
                  json.key("a");
                  json.open('[', true);
                  json.open('{');
                  json.key("b");
                  json.number(1);
                  json.key("c");
                  json.open('[');
                  json.number(2);
                  json.null();
                  json.close();
                  json.key("d");
                  json.open('[', true);
                  json.close();
                  json.close();
                  json.open('[', true);
                  json.text("x");
                  json.boolean(false);
                  json.close();
                  json.close();
                  json.key("e");
                  json.open('[', true);
                  json.close(true);
                  json.close();
              }),
              "{\"a\":[\n {\"b\":1,\"c\":[2,null],\"d\":[]},\n [\n  \"x\",\n  false\n ]\n],"
              "\"e\":[\n]}");
}

} // namespace

namespace {

// Text longer than the buffer goes out in pieces that each end on a whole
// character, after a byte below 0x40, Shift_JIS and UTF-8 alike: a console
// shown a piece at a time never gets half a character. Without such a
// byte near the end, the buffer goes out as it is. Every byte arrives once,
// in order.
TEST(OutputTest, PiecesEndOnWholeCharacters) {
    struct Case {
        const char* name;
        std::string unit; // repeated until the text passes the buffer
        bool wholeCharacters;
    };
    const Case cases[] = {
        {"Shift_JIS kanji and a space", "\x8A\xBF\x8E\x9A\x83\x51 ", true},
        {"UTF-8 kanji and a line end", "\xE6\xBC\xA2\xE5\xAD\x97\xE3\x82\xB2\n", true},
        {"ASCII letters only", "abcdefg", false},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        std::string text;
        while (text.size() < 150000) {
            text += item.unit;
        }
        std::FILE* stream = std::tmpfile();
        ASSERT_NE(stream, nullptr);
        std::unique_ptr<Output> out(new Output);
        out->begin(stream);
        // In pieces of 7 bytes, across the buffer's end.
        for (std::size_t at = 0; at < text.size(); at += 7) {
            out->put(text.data() + at, text.size() - at < 7 ? text.size() - at : 7);
        }
        // What went out before the end: whole units when the text has
        // bytes below 0x40, else whole buffers.
        const long before = std::ftell(stream);
        ASSERT_GT(before, 65536 - 256);
        if (item.wholeCharacters) {
            EXPECT_EQ(static_cast<std::size_t>(before) % item.unit.size(), 0u);
        } else {
            EXPECT_EQ(before % 65536, 0);
        }
        ASSERT_TRUE(out->finish());
        std::rewind(stream);
        std::string back(text.size() + 1, '\0');
        EXPECT_EQ(std::fread(&back[0], 1, back.size(), stream), text.size());
        back.resize(text.size());
        EXPECT_EQ(back, text);
        std::fclose(stream);
    }
}

} // namespace
