// File names of the disks' directories as UTF-8 path components.

#include "fs/names.h"

#include <string>

#include <gtest/gtest.h>

namespace {

std::string sjis(const std::string& bytes) {
    return fs::componentName(reinterpret_cast<const unsigned char*>(bytes.data()),
                             static_cast<int>(bytes.size()), fs::Charset::shiftJis);
}

std::string jis(const std::string& bytes) {
    return fs::componentName(reinterpret_cast<const unsigned char*>(bytes.data()),
                             static_cast<int>(bytes.size()), fs::Charset::jisX0201);
}

TEST(FsNames, DecodesAndEscapes) {
    struct Case {
        std::string bytes;
        std::string shiftJis;
        std::string jisX0201;
    };
    const Case cases[] = {
        {"GAME    ", "GAME", "GAME"},
        // "テスト" in Shift_JIS; as JIS X 0201 its bytes are no name.
        {"\x83\x65\x83\x58\x83\x67", "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88", "%83e%83X%83g"},
        // Half-width katakana "ｱｲ" in both.
        {"\xB1\xB2", "\xEF\xBD\xB1\xEF\xBD\xB2", "\xEF\xBD\xB1\xEF\xBD\xB2"},
        // A lead byte with no trail, and a pair that stands for nothing.
        {"A\x81", "A%81", "A%81"},
        {"\x85\x40", "%85@", "%85@"},
        // Bytes no file name may hold, and '%' itself.
        {std::string("a/b\0c\x1F\x7F%", 8), "a%2Fb%00c%1F%7F%25", "a%2Fb%00c%1F%7F%25"},
        // Dots alone would lead out of the folder.
        {"..      ", "%2E%2E", "%2E%2E"},
        {".", "%2E", "%2E"},
        {"..A", "..A", "..A"},
        {"        ", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(sjis(c.bytes), c.shiftJis);
        EXPECT_EQ(jis(c.bytes), c.jisX0201);
    }
}

TEST(FsNames, EntryNameJoinsAndUnescapeUndoes) {
    const unsigned char name[] = "README  ";
    const unsigned char ext[] = "TXT";
    const unsigned char blank[] = "   ";
    EXPECT_EQ(fs::entryName(name, 8, ext, 3, fs::Charset::shiftJis), "README.TXT");
    EXPECT_EQ(fs::entryName(name, 8, blank, 3, fs::Charset::shiftJis), "README");
    EXPECT_EQ(fs::unescape("a%2Fb%25%zz%4"), "a/b%%zz%4");
}

} // namespace
