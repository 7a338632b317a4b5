// End-to-end tests of d88info, on built fixtures and on real D88 files: the
// --ids listing, the JSON against an independent parse, one damaged file
// for each anomaly kind, the SVG map, the command line and its streams.

#include "support/d88builder.h"
#include "tests/testutil.h"
#include "tool/d88info.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <map>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

using d88build::Bytes;
using d88build::Image;
using d88build::Record;

namespace {

const std::string tool = D88INFO_PATH;
const std::string sample = SAMPLE_D88_PATH;

testutil::RunResult runInfo(const std::vector<std::string>& args, const std::string& cwd) {
    std::vector<std::string> argv = {tool};
    argv.insert(argv.end(), args.begin(), args.end());
    return testutil::run(tool, argv, cwd);
}

// ---------------------------------------------------------------------------
// A small JSON reader: enough for the inspector's document, strict about
// its syntax.

struct Json {
    enum class Type { null, boolean, number, string, array, object } type = Type::null;
    bool boolean = false;
    long long number = 0;
    std::string text; // a string's bytes; \u00XX gives the byte XX
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> members;

    const Json& operator[](const std::string& key) const {
        for (const auto& [name, value] : members) {
            if (name == key) {
                return value;
            }
        }
        static const Json missing;
        ADD_FAILURE() << "no key " << key;
        return missing;
    }
    bool has(const std::string& key) const {
        for (const auto& member : members) {
            if (member.first == key) {
                return true;
            }
        }
        return false;
    }
    const Json& operator[](std::size_t index) const { return items.at(index); }
    std::size_t size() const { return type == Type::array ? items.size() : members.size(); }
    bool isNull() const { return type == Type::null; }
};

class JsonParser {
  public:
    explicit JsonParser(const std::string& text) : text(text) {}
    bool parse(Json& value) {
        if (!parseValue(value)) {
            return false;
        }
        skipSpace();
        return at == text.size();
    }
    std::size_t where() const { return at; }

  private:
    void skipSpace() {
        while (at < text.size() && std::strchr(" \t\r\n", text[at]) != nullptr) {
            ++at;
        }
    }
    bool take(char c) {
        skipSpace();
        if (at < text.size() && text[at] == c) {
            ++at;
            return true;
        }
        return false;
    }
    bool literal(const char* word) {
        const std::size_t length = std::strlen(word);
        if (text.compare(at, length, word) == 0) {
            at += length;
            return true;
        }
        return false;
    }
    bool parseString(std::string& out) {
        if (!take('"')) {
            return false;
        }
        while (at < text.size() && text[at] != '"') {
            const unsigned char c = static_cast<unsigned char>(text[at]);
            if (c < 0x20) {
                return false;
            }
            if (c != '\\') {
                out.push_back(static_cast<char>(c));
                ++at;
                continue;
            }
            if (++at >= text.size()) {
                return false;
            }
            const char escaped = text[at++];
            switch (escaped) {
            case '"':
            case '\\':
            case '/':
                out.push_back(escaped);
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 'u': {
                if (at + 4 > text.size()) {
                    return false;
                }
                const int code = std::stoi(text.substr(at, 4), nullptr, 16);
                if (code > 0xFF) {
                    return false; // the inspector writes only \u00XX
                }
                out.push_back(static_cast<char>(code));
                at += 4;
                break;
            }
            default:
                return false;
            }
        }
        return take('"');
    }
    bool parseValue(Json& value) {
        skipSpace();
        if (at >= text.size()) {
            return false;
        }
        const char c = text[at];
        if (c == '{') {
            ++at;
            value.type = Json::Type::object;
            if (take('}')) {
                return true;
            }
            do {
                std::string key;
                Json member;
                if (!parseString(key) || !take(':') || !parseValue(member)) {
                    return false;
                }
                value.members.emplace_back(key, std::move(member));
            } while (take(','));
            return take('}');
        }
        if (c == '[') {
            ++at;
            value.type = Json::Type::array;
            if (take(']')) {
                return true;
            }
            do {
                Json item;
                if (!parseValue(item)) {
                    return false;
                }
                value.items.push_back(std::move(item));
            } while (take(','));
            return take(']');
        }
        if (c == '"') {
            value.type = Json::Type::string;
            return parseString(value.text);
        }
        if (literal("null")) {
            value.type = Json::Type::null;
            return true;
        }
        if (literal("true") || literal("false")) {
            value.type = Json::Type::boolean;
            value.boolean = text[at - 1] == 'e' && text[at - 2] == 'u';
            return true;
        }
        std::size_t end = at;
        if (end < text.size() && text[end] == '-') {
            ++end;
        }
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) {
            ++end;
        }
        if (end == at) {
            return false;
        }
        value.type = Json::Type::number;
        value.number = std::stoll(text.substr(at, end - at));
        at = end;
        return true;
    }

    const std::string& text;
    std::size_t at = 0;
};

// Whether the bytes are well-formed UTF-8.
bool validUtf8(const std::string& text) {
    std::size_t k = 0;
    while (k < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[k]);
        int length = lead < 0x80                    ? 1
                     : lead >= 0xC2 && lead <= 0xDF ? 2
                     : lead >= 0xE0 && lead <= 0xEF ? 3
                     : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                    : 0;
        if (length == 0 || k + length > text.size()) {
            return false;
        }
        for (int j = 1; j < length; ++j) {
            if ((static_cast<unsigned char>(text[k + j]) & 0xC0) != 0x80) {
                return false;
            }
        }
        k += length;
    }
    return true;
}

Json parseJson(const std::string& text) {
    Json value;
    JsonParser parser(text);
    EXPECT_TRUE(validUtf8(text));
    EXPECT_TRUE(parser.parse(value)) << "JSON syntax error at byte " << parser.where();
    return value;
}

// ---------------------------------------------------------------------------
// An independent parse of a D88 file, written from the layout: the images
// one after another (at most 64, each at the previous one's offset plus its
// size field, none past 2^31 - 1), each track from its table entry, its
// records walked until one states a count of 0, the one whose position is
// its count minus 1, a header the file does not hold whole or that passes
// 2^31, or 65,535 records.

struct ParsedRecord {
    int c, h, r, n, count, density, deleted, status, size;
    long long data;
};

struct ParsedTrack {
    int track;
    std::uint32_t entry;
    long long start; // -1 when the entry points outside the image
    std::vector<ParsedRecord> records;
};

struct ParsedImage {
    long long offset;
    std::string name;
    int writeProtect, media;
    std::uint32_t size;
    std::vector<ParsedTrack> tracks;
};

std::uint32_t le32(const std::string& bytes, long long at) {
    std::uint32_t value = 0;
    for (int k = 3; k >= 0; --k) {
        value = value << 8 | static_cast<unsigned char>(bytes[at + k]);
    }
    return value;
}

int le16(const std::string& bytes, long long at) {
    return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}

std::vector<ParsedImage> parseD88(const std::string& bytes) {
    const long long limit = 0x7FFFFFFFLL;
    const long long fileSize = static_cast<long long>(bytes.size());
    std::vector<ParsedImage> images;
    long long offset = 0;
    while (images.size() < 64 && offset + 688 <= fileSize) {
        ParsedImage image;
        image.offset = offset;
        for (int k = 0; k < 16 && bytes[offset + k] != '\0'; ++k) {
            image.name.push_back(bytes[offset + k]);
        }
        image.writeProtect = static_cast<unsigned char>(bytes[offset + 0x1A]);
        image.media = static_cast<unsigned char>(bytes[offset + 0x1B]);
        image.size = le32(bytes, offset + 0x1C);
        for (int track = 0; track < 164; ++track) {
            const std::uint32_t entry = le32(bytes, offset + 0x20 + 4 * track);
            if (entry == 0) {
                continue;
            }
            ParsedTrack parsed{track, entry, -1, {}};
            // Entries of 2^31 or more, and entries past a size of less than
            // 2^31, point outside the image.
            if (entry < 0x80000000u && image.size < 0x80000000u && entry <= image.size &&
                offset + entry <= limit) {
                parsed.start = offset + entry;
                long long position = parsed.start;
                for (int index = 0; index < 65535; ++index) {
                    if (position + 16 > fileSize || position + 16 > limit + 1) {
                        break;
                    }
                    ParsedRecord record;
                    record.c = static_cast<unsigned char>(bytes[position]);
                    record.h = static_cast<unsigned char>(bytes[position + 1]);
                    record.r = static_cast<unsigned char>(bytes[position + 2]);
                    record.n = static_cast<unsigned char>(bytes[position + 3]);
                    record.count = le16(bytes, position + 4);
                    record.density = static_cast<unsigned char>(bytes[position + 6]);
                    record.deleted = static_cast<unsigned char>(bytes[position + 7]);
                    record.status = static_cast<unsigned char>(bytes[position + 8]);
                    record.size = le16(bytes, position + 14);
                    record.data = position + 16;
                    if (record.count == 0) {
                        break;
                    }
                    parsed.records.push_back(record);
                    if (index == record.count - 1) {
                        break;
                    }
                    position = record.data + record.size;
                }
            }
            image.tracks.push_back(parsed);
        }
        images.push_back(image);
        if (image.size > limit - offset) {
            break;
        }
        offset += image.size;
    }
    return images;
}

std::string hexOf(const std::string& bytes) {
    std::string out;
    char pair[3];
    for (unsigned char byte : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", byte);
        out += pair;
    }
    return out;
}

// Every fact of the parse in the JSON of one file, every record's fields.
void expectJsonMatchesParse(const Json& file, const std::string& bytes) {
    const std::vector<ParsedImage> parsed = parseD88(bytes);
    EXPECT_EQ(file["size"].number, static_cast<long long>(bytes.size()));
    ASSERT_EQ(file["images"].size(), parsed.size());
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        SCOPED_TRACE("image " + std::to_string(i));
        const Json& image = file["images"][i];
        const ParsedImage& want = parsed[i];
        EXPECT_EQ(image["index"].number, static_cast<long long>(i));
        EXPECT_EQ(image["offset"].number, want.offset);
        EXPECT_EQ(image["name"].text, want.name);
        EXPECT_EQ(image["name_hex"].text, hexOf(want.name));
        EXPECT_EQ(image["write_protected"].boolean, want.writeProtect != 0);
        EXPECT_EQ(image["media"].number, want.media);
        EXPECT_EQ(image["size"].number, static_cast<long long>(want.size));
        ASSERT_EQ(image["tracks"].size(), want.tracks.size());
        for (std::size_t t = 0; t < want.tracks.size(); ++t) {
            const Json& track = image["tracks"][t];
            const ParsedTrack& wantTrack = want.tracks[t];
            SCOPED_TRACE("track " + std::to_string(wantTrack.track));
            EXPECT_EQ(track["track"].number, wantTrack.track);
            if (wantTrack.start < 0) {
                EXPECT_TRUE(track["start"].isNull());
            } else {
                EXPECT_EQ(track["start"].number, wantTrack.start);
            }
            const Json& sectors = track["sectors"];
            ASSERT_EQ(sectors.size(), wantTrack.records.size());
            for (std::size_t k = 0; k < sectors.size(); ++k) {
                const Json& got = sectors[k];
                const ParsedRecord& r = wantTrack.records[k];
                const long long fields[] = {r.c,       r.h,       r.r,      r.n,    r.count,
                                            r.density, r.deleted, r.status, r.size, r.data};
                const char* names[] = {"c",       "h",       "r",      "n",    "count",
                                       "density", "deleted", "status", "size", "data"};
                for (int f = 0; f < 10; ++f) {
                    EXPECT_EQ(got[names[f]].number, fields[f]) << "record " << k << " " << names[f];
                }
            }
        }
    }
}

// The kinds of the anomalies of a file and of all its images.
std::vector<std::string> anomalyKinds(const Json& file) {
    std::vector<std::string> kinds;
    for (const Json& anomaly : file["anomalies"].items) {
        kinds.push_back(anomaly["kind"].text);
    }
    for (const Json& image : file["images"].items) {
        for (const Json& anomaly : image["anomalies"].items) {
            kinds.push_back(anomaly["kind"].text);
        }
    }
    return kinds;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// ---------------------------------------------------------------------------
// The SVG map: well-formed XML (checked here: balanced tags, quoted
// attributes, known entities, ASCII), its cells counted.

bool wellFormedXml(const std::string& text, std::string& problem) {
    std::vector<std::string> open;
    std::size_t at = 0;
    bool root = false;
    while (at < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c >= 0x80) {
            problem = "a byte outside ASCII";
            return false;
        }
        if (c == '&') {
            const std::size_t end = text.find(';', at);
            const std::string entity =
                end == std::string::npos ? "" : text.substr(at, end - at + 1);
            if (entity != "&amp;" && entity != "&lt;" && entity != "&gt;" && entity != "&quot;" &&
                entity != "&apos;") {
                problem = "entity " + text.substr(at, 8);
                return false;
            }
            at = end + 1;
            continue;
        }
        if (c == '>') {
            problem = "a stray >";
            return false;
        }
        if (c != '<') {
            ++at;
            continue;
        }
        const std::size_t end = text.find('>', at);
        if (end == std::string::npos) {
            problem = "an unclosed tag";
            return false;
        }
        std::string tag = text.substr(at + 1, end - at - 1);
        at = end + 1;
        if (!tag.empty() && tag[0] == '/') {
            if (open.empty() || open.back() != tag.substr(1)) {
                problem = "</" + tag.substr(1) + "> closes nothing open";
                return false;
            }
            open.pop_back();
            continue;
        }
        const bool selfClosing = !tag.empty() && tag.back() == '/';
        if (selfClosing) {
            tag.pop_back();
        }
        std::size_t k = 0;
        while (k < tag.size() && (std::isalnum(static_cast<unsigned char>(tag[k])) ||
                                  tag[k] == '-' || tag[k] == ':')) {
            ++k;
        }
        const std::string name = tag.substr(0, k);
        if (name.empty()) {
            problem = "a tag without a name";
            return false;
        }
        // Attributes: name="value", separated by spaces, each name once.
        std::vector<std::string> attributes;
        while (k < tag.size()) {
            if (tag[k] == ' ' || tag[k] == '\n') {
                ++k;
                continue;
            }
            const std::size_t equals = tag.find('=', k);
            if (equals == std::string::npos || equals + 1 >= tag.size() || tag[equals + 1] != '"') {
                problem = "an unquoted attribute in <" + name;
                return false;
            }
            const std::string attribute = tag.substr(k, equals - k);
            if (contains(attributes, attribute) || attribute == "id") {
                problem = "attribute " + attribute + " in <" + name;
                return false;
            }
            attributes.push_back(attribute);
            const std::size_t close = tag.find('"', equals + 2);
            if (close == std::string::npos ||
                tag.substr(equals + 2, close - equals - 2).find('<') != std::string::npos) {
                problem = "a bad attribute value in <" + name;
                return false;
            }
            k = close + 1;
        }
        if (open.empty() && root) {
            problem = "a second root element";
            return false;
        }
        root = true;
        if (!selfClosing) {
            open.push_back(name);
        }
    }
    if (!open.empty()) {
        problem = "<" + open.back() + "> never closed";
        return false;
    }
    return root;
}

std::size_t countOf(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

// Records in the JSON of a file, of the tracks that do not start inside an
// earlier one (those the map draws as a bar).
std::size_t drawnRecords(const Json& file) {
    std::size_t count = 0;
    for (const Json& image : file["images"].items) {
        std::vector<std::pair<long long, long long>> spans;
        for (const Json& track : image["tracks"].items) {
            const Json& sectors = track["sectors"];
            if (track["start"].isNull()) {
                continue;
            }
            const long long start = track["start"].number;
            bool inside = false;
            for (const auto& [from, to] : spans) {
                inside = inside || start == from || (start > from && start < to);
            }
            if (inside) {
                continue;
            }
            long long end = start;
            if (sectors.size() > 0) {
                const Json& last = sectors[sectors.size() - 1];
                end = last["data"].number + last["size"].number;
            }
            spans.emplace_back(start, end);
            count += sectors.size();
        }
    }
    return count;
}

// ---------------------------------------------------------------------------

TEST(D88Info, IdsListsImagesAndTracks) {
    Image first;
    first.name = std::string("A\"\\\x01\xE9z", 6);
    first.media = 0x20;
    for (int r : {3, 1, 2}) {
        first.tracks[0].push_back(d88build::sector(0, 0, r, 1, 0));
    }
    first.tracks[163] = {d88build::sector(0x51, 1, 0xF5, 3, 0)};
    first.tracks[7] = {d88build::sector(3, 1, 1, 1, 0)};
    first.tracks[7][0].count = 0; // a count of 0 lists nothing
    Image second;
    second.name = "SIXTEEN CHARS...X";
    // The edges of the printable range, and hex digits that are letters.
    Image third;
    third.name = " ~\x7F";
    third.media = 0xAB;
    const std::vector<Image> images = {first, second, third};
    testutil::TempDir dir;
    ASSERT_TRUE(d88build::writeFile(dir.file("in.d88"), d88build::build(images)));
    const testutil::RunResult result = runInfo({"--ids", "in.d88"}, dir.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "image 0: name \"A\\\"\\\\\\x01\\xE9z\" media 0x20\n"
                          "  track   0: 00-00-03-01 00-00-01-01 00-00-02-01\n"
                          "  track 163: 51-01-F5-03\n"
                          "image 1: name \"SIXTEEN CHARS...\" media 0x00\n"
                          "image 2: name \" ~\\x7F\" media 0xAB\n");
}

TEST(D88Info, CommandLine) {
    testutil::TempDir dir;
    ASSERT_TRUE(
        d88build::writeFile(dir.file("a.d88"), d88build::build(d88build::standardDisk('A'))));
    const std::string usage =
        "Usage: " + tool + " [--ids | --json | --check] [--map FILE.svg] FILE...\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case usageErrors[] = {
        {{}, usage},
        {{"--json"}, usage},
        {{"--bogus", "a.d88"}, "d88info: unknown option --bogus\n" + usage},
        {{"--json", "--check", "a.d88"},
         "d88info: --ids, --json and --check exclude each other\n" + usage},
        {{"a.d88", "--map"}, "d88info: --map needs a file name\n" + usage},
        {{"--map", "m.svg", "a.d88", "a.d88"}, "d88info: --map draws one file\n" + usage},
    };
    for (const Case& item : usageErrors) {
        SCOPED_TRACE(::testing::PrintToString(item.args));
        const testutil::RunResult result = runInfo(item.args, dir.path());
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, item.err);
    }
    EXPECT_FALSE(testutil::fileExists(dir.file("m.svg")));

    // --help and --version answer on stdout whatever else is given.
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"--help"}, {"a.d88", "--help"}}) {
        const testutil::RunResult help = runInfo(args, dir.path());
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.err, "");
        EXPECT_EQ(help.out.rfind(usage, 0), 0u);
        EXPECT_NE(help.out.find("--check"), std::string::npos);
        EXPECT_NE(help.out.find("Exit status"), std::string::npos);
    }
    const testutil::RunResult version = runInfo({"--version"}, dir.path());
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.err, "");
    EXPECT_EQ(version.out.rfind("d88info ", 0), 0u);

    // Unreadable files are named with the reason; the others are still
    // reported, and the run ends with 1.
    ASSERT_TRUE(
        d88build::writeFile(dir.file("--help"), d88build::build(d88build::standardDisk('B'))));
    const testutil::RunResult mixed =
        runInfo({"--check", "missing.d88", "a.d88", ".", "--", "--help"}, dir.path());
    EXPECT_EQ(mixed.status, 1);
    EXPECT_EQ(mixed.out, "");
    EXPECT_EQ(mixed.err, "d88info: cannot open missing.d88: No such file or directory\n"
                         "d88info: cannot open .: Is a directory\n");
    const testutil::RunResult named = runInfo({"./--help"}, dir.path());
    EXPECT_EQ(named.status, 0);
    EXPECT_NE(named.out.find("disk B"), std::string::npos);

    // An empty file holds no image.
    ASSERT_TRUE(d88build::writeFile(dir.file("empty.d88"), {}));
    const testutil::RunResult empty = runInfo({"empty.d88"}, dir.path());
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.out, "empty.d88: 0 bytes, 0 images\n\nfile anomalies\n  no image: 1\n"
                         "    the file holds 0 bytes, fewer than a 688-byte image header\n");
}

// The default text: the sample set, whole.
TEST(D88Info, SummaryOfTheSampleSet) {
    testutil::TempDir dir;
    const testutil::RunResult result = runInfo({sample}, dir.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    std::string expected = sample + ": 1,395,392 bytes, 4 images\n";
    const char* names[] = {"SAMPLE DISK A", "SAMPLE DISK B", "SAMPLE DISK C", "SAMPLE USER"};
    const char* ids[] = {"disk A", "disk B", "disk C", "user disk"};
    const char* offsets[] = {"0x0", "0x552B0", "0xAA560", "0xFF810"};
    for (int image = 0; image < 4; ++image) {
        expected += std::string("\nimage ") + std::to_string(image) + " at " + offsets[image] +
                    ": \"" + names[image] + "\"\n  identification  " + ids[image] +
                    "\n"
                    "  write-protect   off (0x00)\n"
                    "  media           0x00 (2D)\n"
                    "  size            348,848 bytes by its size field, 348,848 present\n"
                    "  tracks          80 of 164 present: 0-79; 1,280 sectors\n"
                    "  tracks 0-79     16 x 256 bytes, R1-16 in order, MFM, clean\n";
        if (image == 0) {
            expected += "  files of disk A, as d88extract reads them\n"
                        "    IPL      1,024 bytes from track 0 R2, complete\n"
                        "    MUS00F   1,024 bytes from track 53 R1, complete\n"
                        "    MUS00P   1,024 bytes from track 53 R5, complete\n";
        } else if (image == 1) {
            expected += "  files of disk B, as d88extract reads them\n"
                        "    GAME    24,576 bytes from track 1 R1, complete\n"
                        "    PSGDRV   1,024 bytes from track 0 R9, complete\n"
                        "    MUS01F   1,024 bytes from track 75 R9, complete\n"
                        "    MUS01P   1,024 bytes from track 75 R13, complete\n"
                        "    MUS02F   1,024 bytes from track 76 R1, complete\n"
                        "    MUS02P   1,024 bytes from track 76 R5, complete\n"
                        "    MUS03F   1,024 bytes from track 76 R9, complete\n"
                        "    MUS03P   1,024 bytes from track 76 R13, complete\n";
        }
        expected += "  anomalies       none\n";
    }
    EXPECT_EQ(result.out, expected);
}

// A disk B with a flagged sector, a short file and an irregular track:
// each on its own line, the file plan saying what d88extract would get.
TEST(D88Info, IrregularTracksAndTheFilePlan) {
    Image disk = d88build::standardDisk('B', 80, "DAMAGED B");
    disk.tracks[75][9].status = 0xB0;  // MUS01F: suspect
    disk.tracks[76].resize(6);         // MUS02F whole, MUS02P short, the rest missing
    disk.tracks[77][4].deleted = 0x10; // a deleted mark outside the files
    std::swap(disk.tracks[78][0], disk.tracks[78][1]); // R2 R1 R3 ...
    testutil::TempDir dir;
    ASSERT_TRUE(d88build::writeFile(dir.file("b.d88"), d88build::build(disk)));
    const testutil::RunResult result = runInfo({"b.d88"}, dir.path());
    EXPECT_EQ(result.status, 0);
    const std::string out = result.out;
    const char* lines[] = {
        "  tracks 0-74     16 x 256 bytes, R1-16 in order, MFM, clean\n",
        "  track 75        16 x 256 bytes, R1-16 in order, MFM, 1 flagged\n"
        "      record 10 (25-01-0A-01): status 0xB0 data CRC error\n",
        "  track 76        6 x 256 bytes, R1-6 in order, MFM, clean\n",
        "  track 77        16 x 256 bytes, R1-16 in order, MFM, 1 flagged\n"
        "      record 5 (26-01-05-01): deleted mark 0x10\n",
        "  track 78        16 x 256 bytes,\n"
        "                  R order 2 1 3 4 5 6 7 8 9 10 11 12 13 14 15 16, MFM, clean\n",
        "  track 79        16 x 256 bytes, R1-16 in order, MFM, clean\n",
        "    MUS01F   1,024 bytes from track 75 R9, suspect,\n"
        "            track 75 25-01-0A-01 status 0xB0 data CRC error\n",
        "    MUS02P   1,024 bytes from track 76 R5, short: 512 bytes readable,\n"
        "            track 76 26-00-07-01 not found\n",
        "    MUS03F   1,024 bytes from track 76 R9, missing,\n"
        "            track 76 26-00-09-01 not found\n",
        "    flagged sectors (status byte or deleted mark): 2\n"
        "      track 75 record 10 (25-01-0A-01): status 0xB0 data CRC error\n"
        "      track 77 record 5 (26-01-05-01): deleted mark 0x10\n",
    };
    for (const char* line : lines) {
        EXPECT_NE(out.find(line), std::string::npos) << line << "\nin:\n" << out;
    }
    const testutil::RunResult check = runInfo({"--check", "b.d88"}, dir.path());
    EXPECT_EQ(check.status, 2);
    EXPECT_EQ(check.out,
              "b.d88: image 0: flagged-sector (2): track 75 record 10 (25-01-0A-01): status 0xB0 "
              "data CRC error; track 77 record 5 (26-01-05-01): deleted mark 0x10\n"
              "b.d88: image 0, disk B: MUS01F suspect: track 75 25-01-0A-01 status 0xB0 data CRC "
              "error\n"
              "b.d88: image 0, disk B: MUS02P short: 512 of 1024 bytes, track 76 26-00-07-01 not "
              "found\n"
              "b.d88: image 0, disk B: MUS03F missing: 0 of 1024 bytes, track 76 26-00-09-01 not "
              "found\n"
              "b.d88: image 0, disk B: MUS03P missing: 0 of 1024 bytes, track 76 26-00-0D-01 not "
              "found\n");
    const Json json = parseJson(runInfo({"--json", "b.d88"}, dir.path()).out);
    const Json& files = json["files"][0]["images"][0]["files"];
    ASSERT_EQ(files.size(), 8u);
    const char* states[] = {"complete", "complete", "suspect", "complete",
                            "complete", "short",    "missing", "missing"};
    for (std::size_t k = 0; k < 8; ++k) {
        EXPECT_EQ(files[k]["state"].text, states[k]) << files[k]["name"].text;
    }
    EXPECT_EQ(files[5]["read"].number, 512);
    EXPECT_EQ(files[5]["stop"]["r"].number, 7);
    EXPECT_EQ(files[2]["flagged"]["status"].number, 0xB0);
}

// One damaged file for each kind of anomaly: the kind appears in the JSON
// and in --check, which ends with 2.
struct Damage {
    const char* kind;
    Bytes (*build)();
};

Bytes diskBytes(const Image& image) {
    return d88build::build(image);
}

const Damage damages[] = {
    {"truncated-header",
     [] {
         Bytes bytes = diskBytes(d88build::standardDisk('A', 2));
         bytes.resize(bytes.size() - 272 - 8); // into the last header
         return bytes;
     }},
    {"truncated-data",
     [] {
         Bytes bytes = diskBytes(d88build::standardDisk('A', 2));
         bytes.resize(bytes.size() - 100);
         return bytes;
     }},
    {"out-of-range", [] { return Bytes(); }}, // a sparse file, written by the test
    {"data-size",
     [] {
         Image disk = d88build::standardDisk('A', 2);
         disk.tracks[1][3].data.resize(200);
         return diskBytes(disk);
     }},
    {"count-mismatch",
     [] {
         Image disk = d88build::standardDisk('A', 2);
         disk.tracks[1][3].count = 9;
         return diskBytes(disk);
     }},
    {"duplicate-id",
     [] {
         Image disk = d88build::standardDisk('A', 2);
         disk.tracks[1][5].r = 5;
         return diskBytes(disk);
     }},
    {"flagged-sector",
     [] {
         Image disk = d88build::standardDisk('A', 2);
         disk.tracks[1][2].status = 0xE0;
         return diskBytes(disk);
     }},
    {"track-overlap",
     [] {
         Image disk = d88build::standardDisk('A', 2);
         disk.tableEntries[5] = 0x2B0 + 272; // track 0's second record
         return diskBytes(disk);
     }},
    {"track-outside",
     [] {
         Image disk = d88build::standardDisk('A', 2);
         disk.tableEntries[9] = 0x100000;
         return diskBytes(disk);
     }},
    {"size-field",
     [] {
         Image disk = d88build::standardDisk('A', 2);
         disk.sizeField = 0x2B0 + 2 * 16 * 272 + 1;
         return diskBytes(disk);
     }},
    {"one-sided",
     [] {
         Image disk;
         for (int track : {0, 2, 4, 6}) {
             disk.tracks[track] = d88build::standardTrack(track);
         }
         return diskBytes(disk);
     }},
    {"geometry",
     [] {
         Image disk;
         for (int r = 1; r <= 8; ++r) {
             disk.tracks[0].push_back(d88build::sector(0, 0, r, 3, 0)); // 8 x 1,024 on 2D
         }
         return diskBytes(disk);
     }},
    {"no-image", [] { return Bytes(100, 0); }},
    {"trailing-bytes",
     [] {
         Bytes bytes = diskBytes(d88build::standardDisk('A', 2));
         bytes.push_back(0);
         return bytes;
     }},
    {"images-past-limit",
     [] {
         Image small;
         small.tracks[0] = d88build::standardTrack(0, 1);
         return d88build::build(std::vector<Image>(65, small));
     }},
};

// An image whose only track starts 16 bytes below 2^31, its data past it;
// the bytes before are a hole in the file.
bool writeFarTrack(const std::string& path) {
    Image header;
    header.sizeField = 0x7FFFFFFF;
    header.tableEntries[0] = 0x7FFFFFF0;
    Image track;
    track.tracks[0] = {d88build::sector(0, 0, 1, 1, 0x5A)};
    const Bytes built = d88build::build(track);
    const Bytes record(built.begin() + 0x2B0, built.end());
    if (!d88build::writeFile(path, d88build::build(header))) {
        return false;
    }
    const int fd = ::open(path.c_str(), O_WRONLY);
    const bool written = fd >= 0 && pwrite(fd, record.data(), record.size(), 0x7FFFFFF0) ==
                                        static_cast<ssize_t>(record.size());
    return fd >= 0 && ::close(fd) == 0 && written;
}

TEST(D88Info, EachAnomalyKindInJsonAndCheck) {
    testutil::TempDir dir;
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.kind);
        const std::string path = dir.file(std::string(damage.kind) + ".d88");
        if (std::string(damage.kind) == "out-of-range") {
            ASSERT_TRUE(writeFarTrack(path));
        } else {
            ASSERT_TRUE(d88build::writeFile(path, damage.build()));
        }
        const testutil::RunResult json = runInfo({"--json", path}, dir.path());
        EXPECT_EQ(json.status, 0);
        const Json document = parseJson(json.out);
        ASSERT_EQ(document["files"].size(), 1u);
        EXPECT_TRUE(contains(anomalyKinds(document["files"][0]), damage.kind));
        const testutil::RunResult check = runInfo({"--check", path}, dir.path());
        EXPECT_EQ(check.status, 2);
        EXPECT_EQ(check.err, "");
        EXPECT_NE(check.out.find(": " + std::string(damage.kind) + " ("), std::string::npos)
            << check.out;
        // The default text names it too, in words, with the places.
        const testutil::RunResult text = runInfo({path}, dir.path());
        EXPECT_EQ(text.status, 0);
        EXPECT_NE(text.out.find("anomalies"), std::string::npos);
    }
    // A clean file: no anomaly anywhere, --check silent with 0.
    ASSERT_TRUE(d88build::writeFile(dir.file("clean.d88"),
                                    d88build::build(d88build::standardDisk('A', 80))));
    const testutil::RunResult check = runInfo({"--check", "clean.d88", sample}, dir.path());
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.out, "");
    EXPECT_EQ(check.err, "");
    EXPECT_TRUE(
        anomalyKinds(parseJson(runInfo({"--json", "clean.d88"}, dir.path()).out)["files"][0])
            .empty());
}

// Tracks that all point into one run of 65,535 records, and 64 images at
// one offset (size field 0): the summary names the shared tracks and the
// repeated images instead of listing them again, so that its size stays in
// proportion to the file.
TEST(D88Info, SharedTracksAndImagesAreNamedNotListedAgain) {
    Image image;
    image.tracks[0].assign(65535, Record());
    for (Record& record : image.tracks[0]) {
        record.n = 0;
        record.dataSize = 0;
    }
    for (int track = 1; track < 164; ++track) {
        image.tableEntries[track] = track % 2 == 0 ? 0x2B0 : 0x2B0 + 16 * track;
    }
    testutil::TempDir dir;
    ASSERT_TRUE(d88build::writeFile(dir.file("run.d88"), d88build::build(image)));
    const testutil::RunResult text = runInfo({"run.d88"}, dir.path());
    EXPECT_EQ(text.status, 0);
    EXPECT_LT(text.out.size(), 30000u) << text.out.substr(0, 4000);
    EXPECT_NE(text.out.find("  track 1         starts inside track 0, at 0x2C0"), std::string::npos)
        << text.out.substr(0, 4000);
    const testutil::RunResult check = runInfo({"--check", "run.d88"}, dir.path());
    EXPECT_EQ(check.status, 2);
    EXPECT_LT(check.out.size(), 4000u);
    EXPECT_NE(check.out.find("track-overlap (163)"), std::string::npos) << check.out;

    image.sizeField = 0;
    ASSERT_TRUE(d88build::writeFile(dir.file("same.d88"), d88build::build(image)));
    const testutil::RunResult same = runInfo({"same.d88"}, dir.path());
    EXPECT_EQ(same.status, 0);
    EXPECT_LT(same.out.size(), 30000u);
    EXPECT_NE(same.out.find("\nimage 63 at 0x0: the same image as image 0\n"), std::string::npos);
}

TEST(D88Info, JsonOfRealFilesAgreesWithAnIndependentParse) {
    const std::string folder = REALDISKS_DIR;
    std::vector<std::string> disks;
    for (const std::string& name : testutil::listDir(folder)) {
        const std::string lower = [&] {
            std::string text = name;
            for (char& c : text) {
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            return text;
        }();
        if (lower.size() > 4 && (lower.substr(lower.size() - 4) == ".d88" ||
                                 lower.substr(lower.size() - 4) == ".d77")) {
            disks.push_back(name);
        }
    }
    if (disks.empty()) {
        GTEST_SKIP() << "no real D88 files at " << folder;
    }
    // What each file is known to hold (see the folder's PROVENANCE.md).
    const std::map<std::string, std::vector<std::string>> knownAnomalies = {
        {"Legacy89DiskKit_test.d88", {"truncated-header"}},
        {"brown.d88", {"trailing-bytes"}},
        {"blank1d.d88", {"one-sided"}},
        {"TsugaruUtil.D77", {"geometry"}},
    };
    testutil::TempDir dir;
    for (const std::string& name : disks) {
        SCOPED_TRACE(name);
        const std::string path = folder + "/" + name;
        const testutil::RunResult result = runInfo({"--json", path}, dir.path());
        ASSERT_EQ(result.status, 0);
        const Json document = parseJson(result.out);
        ASSERT_EQ(document["files"].size(), 1u);
        const Json& file = document["files"][0];
        EXPECT_EQ(file["path"].text, path);
        expectJsonMatchesParse(file, testutil::readFile(path));
        const auto known = knownAnomalies.find(name);
        EXPECT_EQ(anomalyKinds(file),
                  known != knownAnomalies.end() ? known->second : std::vector<std::string>());
    }
}

// Sector IDs by (image, track), each "C-H-R-N" in upper-case hex,
// separated by spaces.
using Listing = std::map<std::pair<int, int>, std::string>;

// d88info --ids output.
Listing parseInfo(const std::string& text) {
    Listing listing;
    std::istringstream lines(text);
    std::string line;
    int image = -1;
    while (std::getline(lines, line)) {
        if (line.rfind("image ", 0) == 0) {
            ++image;
        } else if (line.rfind("  track ", 0) == 0) {
            const std::size_t colon = line.find(':');
            listing[{image, std::stoi(line.substr(8, colon - 8))}] = line.substr(colon + 2);
        }
    }
    return listing;
}

// The independent listing: "  T000 @0x0002b0 dens=00 n=16: 00 00 01 01 16 256 | ..."
Listing parseExpected(const std::string& text) {
    Listing listing;
    std::istringstream lines(text);
    std::string line;
    int image = -1;
    while (std::getline(lines, line)) {
        if (line.rfind("image @", 0) == 0) {
            ++image;
        } else if (line.rfind("  T", 0) == 0 && line.size() > 6 && std::isdigit(line[3])) {
            std::istringstream records(line.substr(line.find(": ") + 2));
            std::string ids;
            std::string record;
            while (std::getline(records, record, '|')) {
                std::istringstream fields(record);
                std::string field;
                std::string id;
                for (int i = 0; i < 4 && fields >> field; ++i) {
                    for (char& ch : field) {
                        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
                    }
                    id += (i ? "-" : "") + field;
                }
                ids += (ids.empty() ? "" : " ") + id;
            }
            listing[{image, std::stoi(line.substr(3, 3))}] = ids;
        }
    }
    return listing;
}

TEST(D88Info, IdsAgreeWithTheIndependentListingOfRealFiles) {
    const std::string folder = REALDISKS_DIR;
    const std::vector<std::string> listings = testutil::listDir(folder + "/expected");
    if (listings.empty()) {
        GTEST_SKIP() << "no real D88 files at " << folder;
    }
    testutil::TempDir dir;
    for (const std::string& name : listings) {
        SCOPED_TRACE(name);
        const std::string disk = name.substr(0, name.size() - 4); // without ".txt"
        const testutil::RunResult result = runInfo({"--ids", folder + "/" + disk}, dir.path());
        ASSERT_EQ(result.status, 0);
        const Listing expected = parseExpected(testutil::readFile(folder + "/expected/" + name));
        const Listing actual = parseInfo(result.out);
        EXPECT_EQ(actual.size(), expected.size());
        for (const auto& [key, ids] : expected) {
            const auto found = actual.find(key);
            ASSERT_NE(found, actual.end()) << "image " << key.first << " track " << key.second;
            EXPECT_EQ(found->second, ids) << "image " << key.first << " track " << key.second;
        }
    }
}

// The map of the sample, of a damaged disk and of the real files: well-formed
// XML with one cell for each record the JSON lists (but those of tracks that
// start inside an earlier one, drawn as a bar).
TEST(D88Info, MapIsWellFormedWithOneCellPerRecord) {
    testutil::TempDir dir;
    Image damaged = d88build::standardDisk('B', 80, "A&B <map>");
    damaged.tracks[3][2].status = 0xB0;
    damaged.tracks[4][5].deleted = 0x10;
    damaged.tracks[5][1].data.resize(100);
    damaged.tracks.erase(20);
    damaged.tableEntries[30] = 0x2B0 + 272; // shares track 0's records
    Bytes bytes = d88build::build(damaged);
    bytes.resize(bytes.size() - 50);
    ASSERT_TRUE(d88build::writeFile(dir.file("damaged.d88"), bytes));
    std::vector<std::string> inputs = {sample, dir.file("damaged.d88")};
    const std::string folder = REALDISKS_DIR;
    for (const std::string& name : testutil::listDir(folder)) {
        if (name.find(".d88") != std::string::npos || name.find(".D77") != std::string::npos) {
            inputs.push_back(folder + "/" + name);
        }
    }
    for (const std::string& input : inputs) {
        SCOPED_TRACE(input);
        const std::string map = dir.file("map.svg");
        const testutil::RunResult result = runInfo({"--json", "--map", map, input}, dir.path());
        ASSERT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        const std::string svg = testutil::readFile(map);
        std::string problem;
        EXPECT_TRUE(wellFormedXml(svg, problem)) << problem;
        EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u);
        EXPECT_EQ(countOf(svg, "<rect class=\"d88map-cell\""),
                  drawnRecords(parseJson(result.out)["files"][0]));
    }
    // The map may not replace its input.
    const testutil::RunResult self = runInfo({"--map", "damaged.d88", "damaged.d88"}, dir.path());
    EXPECT_EQ(self.status, 1);
    EXPECT_EQ(self.err, "d88info: cannot write map damaged.d88: it is the input file\n");
    EXPECT_EQ(testutil::readFile(dir.file("damaged.d88")), testutil::bytes(bytes));
}

// The outlines of the files on the map: exactly the records each run took,
// one rectangle for each stretch of neighbouring cells, "colour width"
// each (cells 48 wide, the legend's sample 10), blue for a complete file,
// red for another.
TEST(D88Info, MapOutlinesTheRecordsEachFileTook) {
    struct Row {
        const char* name;
        Image image;
        std::vector<std::string> outlines;
    };
    // Track 0 with a second R 3 after the first: only the first is read.
    Image extraR3 = d88build::standardDisk('A', 54);
    Record copy = extraR3.tracks[0][2];
    copy.data.assign(256, 0x33);
    extraR3.tracks[0].insert(extraR3.tracks[0].begin() + 3, copy);
    // GAME ends before R 16 of track 2, which holds only 100 bytes.
    Image shortGame = d88build::standardDisk('B', 77);
    shortGame.tracks[2][15].data.resize(100);
    const std::string blue = "#14307a ";
    const std::string red = "#b00000 ";
    const Row rows[] = {
        {"ExtraRecordInsideIpl",
         extraR3,
         {blue + "10", blue + "95", blue + "95", blue + "191", blue + "191"}},
        {"GameEndsAtAShortSector", // PSGDRV on track 0 first
         shortGame,
         {blue + "10", blue + "191", red + "767", red + "719", blue + "191", blue + "191",
          blue + "191", blue + "191", blue + "191", blue + "191"}},
    };
    const std::regex outline("<rect x=\"[^\"]*\" y=\"[^\"]*\" width=\"([^\"]*)\" "
                             "height=\"[^\"]*\" style=\"fill:none;stroke:(#[0-9a-f]{6});"
                             "stroke-width:1.5\"/>");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testutil::TempDir dir;
        ASSERT_TRUE(d88build::writeFile(dir.file("in.d88"), d88build::build(row.image)));
        const testutil::RunResult result = runInfo({"--map", "map.svg", "in.d88"}, dir.path());
        ASSERT_EQ(result.status, 0);
        const std::string svg = testutil::readFile(dir.file("map.svg"));
        std::vector<std::string> found;
        for (auto at = std::sregex_iterator(svg.begin(), svg.end(), outline);
             at != std::sregex_iterator(); ++at) {
            found.push_back((*at)[2].str() + " " + (*at)[1].str());
        }
        EXPECT_EQ(found, row.outlines);
    }
}

// Input through a pipe reads as the file does.
TEST(D88Info, ReadsPipes) {
    testutil::TempDir dir;
    const testutil::RunResult file = runInfo({"--json", sample}, dir.path());
    const testutil::RunResult piped = testutil::run(
        "/bin/sh", {"sh", "-c", "cat \"$1\" | \"$0\" --json /dev/stdin", tool, sample}, dir.path());
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");
    std::string expected = file.out;
    const std::string quoted = "\"path\":\"" + sample + "\"";
    expected.replace(expected.find(quoted), quoted.size(), "\"path\":\"/dev/stdin\"");
    EXPECT_TRUE(testutil::sameBytes(expected, piped.out));
}

TEST(D88Info, WriteErrorsOnStandardOutput) {
    testutil::TempDir dir;
    for (const char* mode : {"--json", "--ids", "--check"}) {
        SCOPED_TRACE(mode);
        const testutil::RunResult full = testutil::run(
            "/bin/sh", {"sh", "-c", "\"$0\" \"$1\" \"$2\" >/dev/full", tool, mode, sample},
            dir.path());
        // --check of a clean file writes nothing, so nothing fails.
        if (std::string(mode) == "--check") {
            EXPECT_EQ(full.status, 0);
            continue;
        }
        EXPECT_EQ(full.status, 1);
        EXPECT_EQ(full.err, "d88info: cannot write to standard output: No space left on device\n");
    }
    const testutil::RunResult full = testutil::run(
        "/bin/sh", {"sh", "-c", "\"$0\" \"$1\" >/dev/full", tool, sample}, dir.path());
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "d88info: cannot write to standard output: No space left on device\n");
    // A reader that went away: no death by SIGPIPE, the error reported.
    testutil::Launch closedPipe;
    closedPipe.out = testutil::Launch::Output::closedPipe;
    const testutil::RunResult closed =
        testutil::launch(tool, {"--json", sample}, dir.path(), closedPipe);
    EXPECT_EQ(closed.status, 1);
    EXPECT_EQ(closed.err, "d88info: cannot write to standard output: Broken pipe\n");
}

// The web page calls runD88Info in its own process, many times: each run
// gives what a fresh process gives.
TEST(D88Info, RunsInProcessMoreThanOnce) {
    testutil::TempDir dir;
    ASSERT_TRUE(
        d88build::writeFile(dir.file("a.d88"), d88build::build(d88build::standardDisk('A'))));
    struct Context {
        std::string map;
        std::string first, second;
    } context{dir.file("out.svg"), dir.file("a.d88"), sample};
    const testutil::RunResult twice = testutil::runInChild(
        [](void* opaque) {
            Context& c = *static_cast<Context*>(opaque);
            int status = 0;
            for (const std::string* input : {&c.first, &c.second, &c.first}) {
                std::vector<std::string> args = {"d88info", "--json", *input};
                std::vector<char*> argv;
                for (std::string& arg : args) {
                    argv.push_back(arg.data());
                }
                status |= runD88Info(static_cast<int>(argv.size()), argv.data());
                std::vector<std::string> mapArgs = {"d88info", "--map", c.map, *input};
                std::vector<char*> mapArgv;
                for (std::string& arg : mapArgs) {
                    mapArgv.push_back(arg.data());
                }
                status |= runD88Info(static_cast<int>(mapArgv.size()), mapArgv.data());
            }
            return status;
        },
        &context);
    EXPECT_EQ(twice.status, 0);
    const std::string first = runInfo({"--json", context.first}, dir.path()).out;
    const std::string second = runInfo({"--json", context.second}, dir.path()).out;
    const std::string text = runInfo({context.first}, dir.path()).out;
    const std::string textSample = runInfo({context.second}, dir.path()).out;
    EXPECT_TRUE(testutil::sameBytes(first + text + second + textSample + first + text, twice.out));
}

} // namespace
