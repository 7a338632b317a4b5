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
