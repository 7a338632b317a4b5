// End-to-end tests of d88info, on built fixtures and on real D88 files: the
// --ids listing, the JSON (read with nlohmann::json) against an independent
// parse, damaged files for each anomaly kind and the edges of its rules,
// track lines and the file plan, the SVG map (read with libxml2) against
// the JSON, the command line and its streams.

#include "support/d88builder.h"
#include "support/fat12_disk.h"
#include "tests/json_walk.h"
#include "tests/support/d88parse.h"
#include "tests/testutil.h"
#include "tool/d88info.h"

#include <csignal>
#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <sstream>
#include <tuple>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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
// The JSON document, read with nlohmann::json: a syntax error or bytes that
// are not UTF-8 fail the parse. Members are taken with at(), so that a
// missing key fails the test.

using Json = nlohmann::json;

Json parseJson(const std::string& text) {
    Json value = Json::parse(text, nullptr, false);
    EXPECT_FALSE(value.is_discarded()) << "not valid JSON:\n" << text.substr(0, 4000);
    return value;
}

// An integer member; d88info writes no fractions or exponents.
long long number(const Json& value) {
    EXPECT_TRUE(value.is_number_integer()) << value.dump();
    return value.is_number() ? value.get<long long>() : -1;
}

// A string as the bytes it stands for: d88info writes a byte outside 0x20
// to 0x7E as \u00XX, which reaches the test as the UTF-8 of U+00XX.
std::string bytesOf(const Json& value) {
    EXPECT_TRUE(value.is_string()) << value.dump();
    if (!value.is_string()) {
        return std::string();
    }
    const std::string& utf8 = value.get_ref<const std::string&>();
    std::string bytes;
    for (std::size_t k = 0; k < utf8.size(); ++k) {
        const unsigned char lead = static_cast<unsigned char>(utf8[k]);
        if (lead < 0x80) {
            bytes.push_back(static_cast<char>(lead));
            continue;
        }
        if ((lead != 0xC2 && lead != 0xC3) || k + 1 == utf8.size()) {
            ADD_FAILURE() << "a character past U+00FF in " << value.dump();
            return bytes;
        }
        bytes.push_back(static_cast<char>((lead & 0x03) << 6 | (utf8[++k] & 0x3F)));
    }
    return bytes;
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
    const std::vector<d88parse::Image> parsed = d88parse::parseFile(bytes);
    EXPECT_EQ(number(file.at("size")), static_cast<long long>(bytes.size()));
    ASSERT_EQ(file.at("images").size(), parsed.size());
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        SCOPED_TRACE("image " + std::to_string(i));
        const Json& image = file.at("images").at(i);
        const d88parse::Image& want = parsed[i];
        EXPECT_EQ(number(image.at("index")), static_cast<long long>(i));
        EXPECT_EQ(number(image.at("offset")), want.offset);
        EXPECT_EQ(bytesOf(image.at("name")), want.name);
        EXPECT_EQ(bytesOf(image.at("name_hex")), hexOf(want.name));
        EXPECT_EQ(image.at("write_protected").get<bool>(), want.writeProtect != 0);
        EXPECT_EQ(number(image.at("media")), want.media);
        EXPECT_EQ(number(image.at("size")), static_cast<long long>(want.size));
        // The bytes of the size field that the file holds.
        const long long held = static_cast<long long>(bytes.size()) - want.offset;
        EXPECT_EQ(number(image.at("bytes")), std::min<long long>(want.size, held));
        ASSERT_EQ(image.at("tracks").size(), want.tracks.size());
        for (std::size_t t = 0; t < want.tracks.size(); ++t) {
            const Json& track = image.at("tracks").at(t);
            const d88parse::Track& wantTrack = want.tracks[t];
            SCOPED_TRACE("track " + std::to_string(wantTrack.track));
            EXPECT_EQ(number(track.at("track")), wantTrack.track);
            if (wantTrack.start < 0) {
                EXPECT_TRUE(track.at("start").is_null());
            } else {
                EXPECT_EQ(number(track.at("start")), wantTrack.start);
            }
            // A track whose records were listed before refers to them.
            const std::vector<const Json*> sectors = testutil::walkedRecords(file, track);
            ASSERT_EQ(sectors.size(), wantTrack.records.size());
            for (std::size_t k = 0; k < sectors.size(); ++k) {
                const Json& got = *sectors[k];
                const d88parse::Record& r = wantTrack.records[k];
                const long long fields[] = {r.c,       r.h,       r.r,      r.n,    r.count,
                                            r.density, r.deleted, r.status, r.size, r.data};
                const char* names[] = {"c",       "h",       "r",      "n",    "count",
                                       "density", "deleted", "status", "size", "data"};
                for (int f = 0; f < 10; ++f) {
                    EXPECT_EQ(number(got.at(names[f])), fields[f])
                        << "record " << k << " " << names[f];
                }
            }
        }
    }
}

// The kinds of the anomalies of a file and of all its images.
std::vector<std::string> anomalyKinds(const Json& file) {
    std::vector<std::string> kinds;
    for (const Json& anomaly : file.at("anomalies")) {
        kinds.push_back(anomaly.at("kind").get<std::string>());
    }
    for (const Json& image : file.at("images")) {
        for (const Json& anomaly : image.at("anomalies")) {
            kinds.push_back(anomaly.at("kind").get<std::string>());
        }
    }
    return kinds;
}

// ---------------------------------------------------------------------------
// The SVG map, read with libxml2: well-formed XML, ASCII, no ids; its
// cells (a rect of class "d88map-cell" titled "track T record K: ..."), the
// outlines of files (rects without fill, a solid stroke) and the colours of
// its legend, panel by panel.

struct MapRect {
    int image; // the panel, counted from 0
    double x, y, width, height;
    std::string fill, stroke;
};

struct MapCell {
    MapRect rect;
    int track, record; // record counted from 1, in stored order
};

struct SvgMap {
    std::vector<MapCell> cells;
    std::vector<MapRect> outlines;
    // The legend: each entry's words and the fill (or, without one, the
    // stroke) of the box before them.
    std::map<std::string, std::string> legend;
};

std::map<std::string, std::string> styleOf(const std::string& style) {
    std::map<std::string, std::string> properties;
    std::istringstream declarations(style);
    std::string declaration;
    while (std::getline(declarations, declaration, ';')) {
        const std::size_t colon = declaration.find(':');
        if (colon != std::string::npos) {
            properties[declaration.substr(0, colon)] = declaration.substr(colon + 1);
        }
    }
    return properties;
}

std::string attributeOf(xmlNode* node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    std::string text = value != nullptr ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return text;
}

std::string contentOf(xmlNode* node) {
    xmlChar* value = xmlNodeGetContent(node);
    std::string text = value != nullptr ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return text;
}

bool named(xmlNode* node, const char* name) {
    return node != nullptr && node->type == XML_ELEMENT_NODE &&
           std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

MapRect rectOf(xmlNode* node, int image) {
    const std::map<std::string, std::string> style = styleOf(attributeOf(node, "style"));
    auto value = [&](const char* name) {
        const std::string text = attributeOf(node, name);
        return text.empty() ? -1.0 : std::stod(text);
    };
    const auto fill = style.find("fill");
    const auto stroke = style.find("stroke");
    return {image,
            value("x"),
            value("y"),
            value("width"),
            value("height"),
            fill != style.end() ? fill->second : "",
            stroke != style.end() && style.count("stroke-dasharray") == 0 ? stroke->second : ""};
}

void collect(xmlNode* node, int& panel, int image, SvgMap& map) {
    for (; node != nullptr; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) {
            continue;
        }
        for (xmlAttr* attribute = node->properties; attribute != nullptr;
             attribute = attribute->next) {
            EXPECT_STRNE(reinterpret_cast<const char*>(attribute->name), "id");
        }
        if (named(node, "g") && attributeOf(node, "class") == "d88map-image") {
            collect(node->children, panel, panel, map);
            ++panel;
            continue;
        }
        if (named(node, "rect")) {
            const MapRect rect = rectOf(node, image);
            if (attributeOf(node, "class") == "d88map-cell") {
                MapCell cell{rect, -1, -1};
                EXPECT_EQ(std::sscanf(contentOf(node).c_str(), "track %d record %d:", &cell.track,
                                      &cell.record),
                          2)
                    << contentOf(node);
                map.cells.push_back(cell);
            } else if (rect.fill == "none" && !rect.stroke.empty()) {
                map.outlines.push_back(rect);
            }
        }
        if (named(node, "text")) {
            xmlNode* before = node->prev;
            while (before != nullptr && before->type != XML_ELEMENT_NODE) {
                before = before->prev;
            }
            if (named(before, "rect") && attributeOf(before, "class").empty()) {
                const MapRect box = rectOf(before, image);
                map.legend[contentOf(node)] = box.fill != "none" ? box.fill : box.stroke;
            }
        }
        collect(node->children, panel, image, map);
    }
}

// The map's content; a document that is not well-formed XML, holds a byte
// outside ASCII or an id fails the test.
SvgMap parseSvg(const std::string& text) {
    for (unsigned char c : text) {
        if (c >= 0x80) {
            ADD_FAILURE() << "a byte outside ASCII";
            break;
        }
    }
    SvgMap map;
    xmlDoc* document = xmlReadMemory(text.data(), static_cast<int>(text.size()), "map.svg", nullptr,
                                     XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (document == nullptr) {
        const xmlError* error = xmlGetLastError();
        ADD_FAILURE() << "not well-formed: " << (error != nullptr ? error->message : "?");
        return map;
    }
    xmlNode* root = xmlDocGetRootElement(document);
    EXPECT_TRUE(named(root, "svg"));
    int panel = 0;
    collect(root, panel, -1, map);
    xmlFreeDoc(document);
    return map;
}

// Whether the outline's box holds the middle of the cell.
bool outlines(const MapRect& outline, const MapCell& cell) {
    const double x = cell.rect.x + cell.rect.width / 2;
    const double y = cell.rect.y + cell.rect.height / 2;
    return outline.image == cell.rect.image && x > outline.x && x < outline.x + outline.width &&
           y > outline.y && y < outline.y + outline.height;
}

// The tracks of an image in its JSON that the map draws with cells: those
// that do not start inside an earlier one (drawn as a bar). An image at
// the offset of an earlier one is drawn there.
std::vector<const Json*> drawnTracks(const Json& image) {
    std::vector<const Json*> drawn;
    if (!image.at("same_as").is_null()) {
        return drawn;
    }
    std::vector<std::pair<long long, long long>> spans;
    for (const Json& track : image.at("tracks")) {
        const Json& sectors = track.at("sectors");
        if (track.at("start").is_null()) {
            continue;
        }
        const long long start = number(track.at("start"));
        bool inside = false;
        for (const auto& [from, to] : spans) {
            inside = inside || start == from || (start > from && start < to);
        }
        if (inside) {
            continue;
        }
        long long end = start;
        if (sectors.size() > 0) {
            const Json& last = sectors.at(sectors.size() - 1);
            end = number(last.at("data")) + number(last.at("size"));
        }
        spans.emplace_back(start, end);
        drawn.push_back(&track);
    }
    return drawn;
}

// Records in the JSON of a file, of the tracks the map draws with cells.
std::size_t drawnRecords(const Json& file) {
    std::size_t count = 0;
    for (const Json& image : file.at("images")) {
        for (const Json* track : drawnTracks(image)) {
            count += track->at("sectors").size();
        }
    }
    return count;
}

// The legend's words for what the cell of a record shows: data the file
// (or the range of positions) does not hold whole, a status other than
// 0x10 deleted data, a deleted mark or that status, a data size other than
// 128 << N, or none of these.
std::string cellWords(const Json& record, long long fileSize) {
    const long long end = number(record.at("data")) + number(record.at("size"));
    const long long status = number(record.at("status"));
    const long long n = number(record.at("n"));
    if (end > fileSize || end > 0x80000000LL) {
        return "truncated";
    }
    if (status != 0 && status != 0x10) {
        return "error status";
    }
    if (status != 0 || number(record.at("deleted")) != 0) {
        return "deleted mark";
    }
    if (n > 23 || number(record.at("size")) != 128LL << n) {
        return "odd data size";
    }
    return "clean";
}

using CellKey = std::tuple<int, int, int>; // image, track, record from 1

// The cells of the records that the run of a planned file took: its
// whole sectors, R1 to R16 of a track, then the next track, each the first
// record of its ID.
std::vector<CellKey> cellsOfRun(int imageIndex, const Json& image, const Json& planned) {
    std::vector<CellKey> cells;
    const long long sectors = number(planned.at("read")) / 256;
    const long long first = number(planned.at("sector")) - 1;
    for (long long k = 0; k < sectors; ++k) {
        const long long track = number(planned.at("track")) + (first + k) / 16;
        const long long r = (first + k) % 16 + 1;
        for (const Json* drawn : drawnTracks(image)) {
            if (number(drawn->at("track")) != track) {
                continue;
            }
            const Json& records = drawn->at("sectors");
            for (std::size_t at = 0; at < records.size(); ++at) {
                const Json& record = records.at(at);
                if (number(record.at("c")) == track >> 1 && number(record.at("h")) == (track & 1) &&
                    number(record.at("r")) == r && number(record.at("n")) == 1) {
                    cells.emplace_back(imageIndex, static_cast<int>(track),
                                       static_cast<int>(at + 1));
                    break;
                }
            }
        }
    }
    return cells;
}

// The map of one file against its JSON: one cell for each record of the
// tracks drawn with cells, each coloured as the legend says for the
// record's state; each sector a file's run took outlined once, in the
// legend's colour when the file is complete and in another when it is not;
// no other cell outlined.
void expectMapMatchesJson(const SvgMap& map, const Json& file) {
    const long long fileSize = number(file.at("size"));
    ASSERT_EQ(map.legend.count("clean"), 1u);
    ASSERT_EQ(map.legend.count("file of disk A or B"), 1u);
    const std::string fileColour = map.legend.at("file of disk A or B");
    std::map<CellKey, std::string> expected; // cell -> legend words
    std::map<CellKey, std::string> outlined; // cell -> outline colour, "" when not
    int imageIndex = 0;
    for (const Json& image : file.at("images")) {
        for (const Json* track : drawnTracks(image)) {
            const Json& records = track->at("sectors");
            for (std::size_t k = 0; k < records.size(); ++k) {
                const CellKey key(imageIndex, static_cast<int>(number(track->at("track"))),
                                  static_cast<int>(k + 1));
                expected[key] = cellWords(records.at(k), fileSize);
                outlined[key] = "";
            }
        }
        for (const Json& planned : image.at("files")) {
            const bool complete = planned.at("state") == "complete";
            for (const CellKey& key : cellsOfRun(imageIndex, image, planned)) {
                outlined[key] = complete ? fileColour : "another colour";
            }
        }
        ++imageIndex;
    }
    std::map<CellKey, std::string> drawn;
    for (const MapCell& cell : map.cells) {
        const CellKey key(cell.rect.image, cell.track, cell.record);
        SCOPED_TRACE(::testing::Message() << "image " << cell.rect.image << " track " << cell.track
                                          << " record " << cell.record);
        EXPECT_EQ(drawn.count(key), 0u) << "drawn twice";
        const auto want = expected.find(key);
        if (want == expected.end()) {
            ADD_FAILURE() << "a cell for no record";
            continue;
        }
        EXPECT_EQ(cell.rect.fill, map.legend.at(want->second)) << want->second;
        drawn[key] = cell.rect.fill;
        std::string colour;
        int covering = 0;
        for (const MapRect& outline : map.outlines) {
            if (outlines(outline, cell)) {
                ++covering;
                colour = outline.stroke;
            }
        }
        const std::string& wantColour = outlined.at(key);
        if (wantColour.empty()) {
            EXPECT_EQ(covering, 0) << "outlined";
        } else {
            EXPECT_EQ(covering, 1) << "not outlined once";
            if (wantColour == fileColour) {
                EXPECT_EQ(colour, fileColour);
            } else {
                EXPECT_NE(colour, fileColour);
            }
        }
    }
    EXPECT_EQ(drawn.size(), expected.size());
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
    // The JSON gives each name byte as two hex digits, bytes of 0x80 and
    // more too.
    const testutil::RunResult json = runInfo({"--json", "in.d88"}, dir.path());
    EXPECT_EQ(json.status, 0);
    const Json document = parseJson(json.out);
    const Json& listed = document.at("files").at(0).at("images");
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed.at(0).at("name_hex"), "41225C01E97A");
    EXPECT_EQ(listed.at(1).at("name_hex"), "5349585445454E2043484152532E2E2E");
    EXPECT_EQ(listed.at(2).at("name_hex"), "207E7F");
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
        {{"--map", "a.d88"},
         "d88info: --map a.d88: no D88 file to draw (the name after --map is the map's)\n" + usage},
    };
    for (const Case& item : usageErrors) {
        SCOPED_TRACE(::testing::PrintToString(item.args));
        const testutil::RunResult result = runInfo(item.args, dir.path());
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, item.err);
    }
    EXPECT_FALSE(testutil::fileExists(dir.file("m.svg")));
    const Bytes diskA = d88build::build(d88build::standardDisk('A'));
    EXPECT_TRUE(testutil::sameBytes(testutil::bytes(diskA), testutil::readFile(dir.file("a.d88"))));

    // A mode given twice is that mode; "-" alone is a file's name.
    const testutil::RunResult json = runInfo({"--json", "a.d88"}, dir.path());
    ASSERT_EQ(json.status, 0);
    const testutil::RunResult twice = runInfo({"--json", "--json", "a.d88"}, dir.path());
    EXPECT_EQ(twice.status, 0);
    EXPECT_EQ(twice.err, "");
    EXPECT_EQ(twice.out, json.out);
    ASSERT_TRUE(d88build::writeFile(dir.file("-"), diskA));
    const testutil::RunResult dash = runInfo({"--check", "-"}, dir.path());
    EXPECT_EQ(dash.status, 0);
    EXPECT_EQ(dash.err, "");
    EXPECT_EQ(dash.out, "");
    const testutil::RunResult dashJson = runInfo({"--json", "-"}, dir.path());
    EXPECT_EQ(dashJson.status, 0);
    EXPECT_NE(dashJson.out.find("\"path\":\"-\""), std::string::npos);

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

    // An empty file is not a D88 file.
    ASSERT_TRUE(d88build::writeFile(dir.file("empty.d88"), {}));
    const testutil::RunResult empty = runInfo({"empty.d88"}, dir.path());
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.out, "empty.d88: 0 bytes\nnot a D88 file: the file is empty\n");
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
    const Json& files = json.at("files").at(0).at("images").at(0).at("files");
    ASSERT_EQ(files.size(), 8u);
    const char* states[] = {"complete", "complete", "suspect", "complete",
                            "complete", "short",    "missing", "missing"};
    for (std::size_t k = 0; k < 8; ++k) {
        EXPECT_EQ(files.at(k).at("state").get<std::string>(), states[k])
            << files.at(k).at("name").get<std::string>();
    }
    EXPECT_EQ(number(files.at(5).at("read")), 512);
    EXPECT_EQ(number(files.at(5).at("stop").at("r")), 7);
    EXPECT_EQ(number(files.at(2).at("flagged").at("status")), 0xB0);
}

// One damaged file for each kind of anomaly, and files at the edges of a
// rule: the kinds the file shows, in the order of the JSON, and for the
// kind the case is about its count and its first places, which the JSON,
// --check (ending with 2) and the text give alike, the text with the
// kind's words.
struct Damage {
    const char* name;
    const char* kind;
    long long count;
    std::vector<std::string> places;
    std::vector<std::string> kinds;
    bool (*write)(const std::string& path);
};

// The text's words for each kind, and whether it is the file's rather than
// an image's.
struct KindWords {
    const char* words;
    bool ofFile;
};
const std::map<std::string, KindWords> kindWords = {
    {"truncated-header", {"truncated record headers", false}},
    {"truncated-data", {"records with data cut short", false}},
    {"out-of-range", {"records past 2^31, which no read reaches", false}},
    {"data-size", {"data sizes other than 128 << N", false}},
    {"count-mismatch", {"records that disagree on their count", false}},
    {"duplicate-id", {"duplicate sector IDs", false}},
    {"flagged-sector", {"flagged sectors (status byte or deleted mark)", false}},
    {"track-overlap", {"overlapping tracks", false}},
    {"track-outside", {"tracks outside the image", false}},
    {"size-field", {"size field that disagrees with the bytes present", false}},
    {"one-sided", {"one-sided layout under a two-sided media byte", false}},
    {"geometry", {"geometry the media byte does not allow", false}},
    {"not-d88", {"not a D88 file", true}},
    {"trailing-bytes", {"bytes after the last image", true}},
    {"images-past-limit", {"images past the 64th", true}},
};

bool writeDisk(const std::string& path, const Image& image) {
    return d88build::writeFile(path, d88build::build(image));
}

// An image of size field 2^31 - 1 whose only track starts at `start`
// with `records`; the file ends at `end`, the bytes before the track a
// hole.
bool writeFarTrack(const std::string& path, std::uint32_t start, const std::vector<Record>& records,
                   long long end) {
    Image header;
    header.sizeField = 0x7FFFFFFF;
    header.tableEntries[0] = start;
    Image track;
    track.tracks[0] = records;
    const Bytes built = d88build::build(track);
    const Bytes bytes(built.begin() + 0x2B0, built.end());
    if (!d88build::writeFile(path, d88build::build(header))) {
        return false;
    }
    const int fd = ::open(path.c_str(), O_WRONLY);
    const bool written =
        fd >= 0 &&
        pwrite(fd, bytes.data(), bytes.size(), start) == static_cast<ssize_t>(bytes.size()) &&
        ftruncate(fd, end) == 0;
    return fd >= 0 && ::close(fd) == 0 && written;
}

// A track of one 256-byte record whose count says 2, ending where the next
// header would start at `next`, where the file ends.
bool writeTrackEndingAt(const std::string& path, long long next) {
    Record record = d88build::sector(0, 0, 1, 1, 0x5A);
    record.count = 2;
    return writeFarTrack(path, static_cast<std::uint32_t>(next - 272), {record}, next);
}

const Damage damages[] = {
    {"truncated-header",
     "truncated-header",
     1,
     {"track 1: the file ends before record 16 of 16, at 0x23A0"},
     {"truncated-header", "truncated-data", "size-field"},
     [](const std::string& path) {
         Bytes bytes = d88build::build(d88build::standardDisk('A', 2));
         bytes.resize(bytes.size() - 272 - 8); // the last record and 8 bytes before
         return d88build::writeFile(path, bytes);
     }},
    {"truncated-data",
     "truncated-data",
     1,
     {"track 1 record 16 (00-01-10-01): 256 bytes, the file holds 156"},
     {"truncated-data", "size-field"},
     [](const std::string& path) {
         Bytes bytes = d88build::build(d88build::standardDisk('A', 2));
         bytes.resize(bytes.size() - 100);
         return d88build::writeFile(path, bytes);
     }},
    {"out-of-range",
     "out-of-range",
     1,
     {"track 0 record 1 (00-00-01-01): data runs past 2^31"},
     {"trailing-bytes", "out-of-range", "track-outside"},
     [](const std::string& path) {
         // Starts 16 bytes below 2^31, its data past it.
         return writeFarTrack(path, 0x7FFFFFF0, {d88build::sector(0, 0, 1, 1, 0x5A)},
                              0x7FFFFFF0LL + 272);
     }},
    // Data that ends exactly at 2^31 is read whole: past the image's end
    // (its size field is 2^31 - 1), not past the range of positions.
    {"data-ending-at-2^31",
     "track-outside",
     1,
     {"track 0: records run to 0x80000000, past the image's end at 0x7FFFFFFF"},
     {"trailing-bytes", "track-outside"},
     [](const std::string& path) {
         return writeFarTrack(path, 0x80000000u - 272, {d88build::sector(0, 0, 1, 1, 0x5A)},
                              0x80000000LL);
     }},
    // The last header below 2^31 starts at 2^31 - 16; the file ends before.
    {"header-at-7FFFFFE0",
     "truncated-header",
     1,
     {"track 0: the file ends before record 2 of 2, at 0x7FFFFFE0"},
     {"truncated-header", "size-field"},
     [](const std::string& path) { return writeTrackEndingAt(path, 0x7FFFFFE0); }},
    {"header-at-7FFFFFF0",
     "truncated-header",
     1,
     {"track 0: the file ends before record 2 of 2, at 0x7FFFFFF0"},
     {"truncated-header", "size-field"},
     [](const std::string& path) { return writeTrackEndingAt(path, 0x7FFFFFF0); }},
    {"header-at-7FFFFFF1",
     "out-of-range",
     1,
     {"track 0: record 2 at 0x7FFFFFF1 lies past 2^31"},
     {"out-of-range", "size-field"},
     [](const std::string& path) { return writeTrackEndingAt(path, 0x7FFFFFF1); }},
    // Records that disagree on their count: the walk passed the count the
    // last record states before the file ended.
    {"truncated-header-past-its-count",
     "truncated-header",
     1,
     {"track 0: the file ends before record 4, at 0x5E0 (the last record read says 2)"},
     {"truncated-header", "count-mismatch"},
     [](const std::string& path) {
         Image disk;
         disk.tracks[0] = d88build::standardTrack(0, 3);
         disk.tracks[0][0].count = 5;
         disk.tracks[0][1].count = 5;
         disk.tracks[0][2].count = 2;
         return writeDisk(path, disk);
     }},
    {"data-size-of-1",
     "data-size",
     1,
     {"track 1 record 4 (00-01-04-01): 1 byte, N says 256"},
     {"data-size"},
     [](const std::string& path) {
         Image disk = d88build::standardDisk('A', 2);
         disk.tracks[1][3].data.resize(1);
         return writeDisk(path, disk);
     }},
    {"data-size",
     "data-size",
     1,
     {"track 1 record 4 (00-01-04-01): 1000 bytes, N says 256"},
     {"data-size"},
     [](const std::string& path) {
         Image disk = d88build::standardDisk('A', 2);
         disk.tracks[1][3].data.resize(1000);
         return writeDisk(path, disk);
     }},
    {"count-mismatch",
     "count-mismatch",
     1,
     {"track 1 record 4 (00-01-04-01) says 9, record 1 says 16"},
     {"count-mismatch"},
     [](const std::string& path) {
         Image disk = d88build::standardDisk('A', 2);
         disk.tracks[1][3].count = 9;
         return writeDisk(path, disk);
     }},
    // Three records of one ID: two repeat the first.
    {"duplicate-id",
     "duplicate-id",
     2,
     {"track 1 record 6 (00-01-05-01) repeats record 5",
      "track 1 record 7 (00-01-05-01) repeats record 5"},
     {"duplicate-id"},
     [](const std::string& path) {
         Image disk = d88build::standardDisk('A', 2);
         disk.tracks[1][5].r = 5;
         disk.tracks[1][6].r = 5;
         return writeDisk(path, disk);
     }},
    // The same on a track of more than 64 records.
    {"duplicate-id-long-track",
     "duplicate-id",
     2,
     {"track 0: 00-00-07-00 more than once", "track 0: 00-00-07-00 more than once"},
     {"duplicate-id"},
     [](const std::string& path) {
         Image disk;
         disk.media = 0x20;
         for (int r = 1; r <= 66; ++r) {
             disk.tracks[0].push_back(d88build::sector(0, 0, r == 9 || r == 40 ? 7 : r, 0, 0));
         }
         return writeDisk(path, disk);
     }},
    {"flagged-sector",
     "flagged-sector",
     1,
     {"track 1 record 3 (00-01-03-01): status 0xE0 no address mark"},
     {"flagged-sector"},
     [](const std::string& path) {
         Image disk = d88build::standardDisk('A', 2);
         disk.tracks[1][2].status = 0xE0;
         return writeDisk(path, disk);
     }},
    {"track-overlap",
     "track-overlap",
     1,
     {"track 5 starts inside track 0, at 0x3C0"},
     {"track-overlap"},
     [](const std::string& path) {
         Image disk = d88build::standardDisk('A', 2);
         disk.tableEntries[5] = 0x2B0 + 272; // track 0's second record
         return writeDisk(path, disk);
     }},
    // A track that starts at record 3 of a track cut by the file's end,
    // where record 6's count ends a walk from record 3 but not track 0's:
    // its walk is records 3 to 6, not the rest of track 0.
    {"track-overlap-ended-by-a-count",
     "track-overlap",
     1,
     {"track 1 starts inside track 0, at 0x4D0"},
     {"truncated-header", "count-mismatch", "track-overlap"},
     [](const std::string& path) {
         Image disk;
         disk.tracks[0] = d88build::standardTrack(0, 8);
         for (Record& record : disk.tracks[0]) {
             record.count = 100;
         }
         disk.tracks[0][5].count = 4;
         disk.tableEntries[1] = 0x2B0 + 2 * 272;
         return writeDisk(path, disk);
     }},
    // Two table entries at one record that says its track holds 0.
    {"track-overlap-at-count-0",
     "track-overlap",
     1,
     {"track 2 starts inside track 1, at 0x13B0"},
     {"track-overlap"},
     [](const std::string& path) {
         Image disk;
         disk.tracks[0] = d88build::standardTrack(0);
         disk.tracks[1] = {d88build::sector(0, 1, 1, 1, 0)};
         disk.tracks[1][0].count = 0;
         disk.tableEntries[2] = 0x2B0 + 16 * 272;
         return writeDisk(path, disk);
     }},
    {"track-outside",
     "track-outside",
     1,
     {"track 9: entry 0x100000 points outside the image (size 9392)"},
     {"track-outside"},
     [](const std::string& path) {
         Image disk = d88build::standardDisk('A', 2);
         disk.tableEntries[9] = 0x100000;
         return writeDisk(path, disk);
     }},
    {"size-field",
     "size-field",
     1,
     {"size field 9393; the file holds 9392 bytes from 0x0"},
     {"size-field"},
     [](const std::string& path) {
         Image disk = d88build::standardDisk('A', 2);
         disk.sizeField = 0x2B0 + 2 * 16 * 272 + 1;
         return writeDisk(path, disk);
     }},
    {"one-sided",
     "one-sided",
     1,
     {"only even tracks, 0 to 2, under media 0x00 2D"},
     {"one-sided"},
     [](const std::string& path) {
         Image disk;
         for (int track : {0, 2}) {
             disk.tracks[track] = d88build::standardTrack(track);
         }
         return writeDisk(path, disk);
     }},
    {"geometry",
     "geometry",
     1,
     {"track 0 holds 8,192 data bytes; a 2D track at most 6,250"},
     {"geometry"},
     [](const std::string& path) {
         Image disk;
         for (int r = 1; r <= 8; ++r) {
             disk.tracks[0].push_back(d88build::sector(0, 0, r, 3, 0)); // 8 x 1,024 on 2D
         }
         return writeDisk(path, disk);
     }},
    // A 2D disk holds tracks 0 to 83.
    {"geometry-track-84",
     "geometry",
     1,
     {"tracks up to 84 present; media 2D holds tracks 0 to 83"},
     {"geometry"},
     [](const std::string& path) { return writeDisk(path, d88build::standardDisk('C', 85)); }},
    // A 2HD track holds 10,416 bytes: 8 x 1,024 fit, 26 x 512 do not.
    {"geometry-2hd-capacity",
     "geometry",
     1,
     {"track 2 holds 13,312 data bytes; a 2HD track at most 10,416"},
     {"geometry"},
     [](const std::string& path) {
         Image disk;
         disk.media = 0x20;
         for (int r = 1; r <= 8; ++r) {
             disk.tracks[0].push_back(d88build::sector(0, 0, r, 3, 0));
         }
         for (int r = 1; r <= 26; ++r) {
             disk.tracks[2].push_back(d88build::sector(1, 0, r, 2, 0));
         }
         disk.tracks[1] = {d88build::sector(0, 1, 1, 3, 0)}; // two-sided
         return writeDisk(path, disk);
     }},
    // Even tracks alone under the other two-sided media bytes.
    {"one-sided-2dd",
     "one-sided",
     1,
     {"only even tracks, 0 to 4, under media 0x10 2DD"},
     {"one-sided"},
     [](const std::string& path) {
         Image disk;
         disk.media = 0x10;
         for (int track : {0, 2, 4}) {
             disk.tracks[track] = d88build::standardTrack(track);
         }
         return writeDisk(path, disk);
     }},
    {"one-sided-2hd",
     "one-sided",
     1,
     {"only even tracks, 0 to 2, under media 0x20 2HD"},
     {"one-sided"},
     [](const std::string& path) {
         Image disk;
         disk.media = 0x20;
         for (int track : {0, 2}) {
             disk.tracks[track] = d88build::standardTrack(track);
         }
         return writeDisk(path, disk);
     }},
    {"not-d88",
     "not-d88",
     1,
     {"the file holds 100 bytes, fewer than a 688-byte image header"},
     {"not-d88"},
     [](const std::string& path) { return d88build::writeFile(path, Bytes(100, 0)); }},
    {"trailing-bytes",
     "trailing-bytes",
     1,
     {"1 byte at 0x24B0"},
     {"trailing-bytes"},
     [](const std::string& path) {
         Bytes bytes = d88build::build(d88build::standardDisk('A', 2));
         bytes.push_back(0);
         return d88build::writeFile(path, bytes);
     }},
    {"images-past-limit",
     "images-past-limit",
     1,
     {"another image header at 0xF000 is not read"},
     {"images-past-limit"},
     [](const std::string& path) {
         Image small;
         small.tracks[0] = d88build::standardTrack(0, 1);
         return d88build::writeFile(path, d88build::build(std::vector<Image>(65, small)));
     }},
};

// The anomalies of one kind in the JSON of a file, or null.
const Json* anomalyOf(const Json& file, const std::string& kind) {
    for (const Json& anomaly : file.at("anomalies")) {
        if (anomaly.at("kind") == kind) {
            return &anomaly;
        }
    }
    for (const Json& image : file.at("images")) {
        for (const Json& anomaly : image.at("anomalies")) {
            if (anomaly.at("kind") == kind) {
                return &anomaly;
            }
        }
    }
    return nullptr;
}

TEST(D88Info, EachAnomalyKindInJsonAndCheck) {
    testutil::TempDir dir;
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        const std::string path = dir.file(std::string(damage.name) + ".d88");
        ASSERT_TRUE(damage.write(path));
        const testutil::RunResult json = runInfo({"--json", path}, dir.path());
        EXPECT_EQ(json.status, 0);
        const Json document = parseJson(json.out);
        ASSERT_EQ(document.at("files").size(), 1u);
        const Json& file = document.at("files").at(0);
        EXPECT_EQ(anomalyKinds(file), damage.kinds);
        const Json* anomaly = anomalyOf(file, damage.kind);
        ASSERT_NE(anomaly, nullptr);
        EXPECT_EQ(number(anomaly->at("count")), damage.count);
        EXPECT_EQ(anomaly->at("where"), Json(damage.places));
        // Small files: every fact against the independent parse.
        if (number(file.at("size")) < (1 << 24)) {
            expectJsonMatchesParse(file, testutil::readFile(path));
        }

        const testutil::RunResult check = runInfo({"--check", path}, dir.path());
        EXPECT_EQ(check.status, 2);
        EXPECT_EQ(check.err, "");
        const KindWords& words = kindWords.at(damage.kind);
        std::string line = path + (words.ofFile ? ": " : ": image 0: ") + damage.kind + " (" +
                           std::to_string(damage.count) + ")";
        for (std::size_t k = 0; k < damage.places.size(); ++k) {
            line += (k == 0 ? ": " : "; ") + damage.places[k];
        }
        if (damage.count > static_cast<long long>(damage.places.size())) {
            line += "; and " + std::to_string(damage.count - damage.places.size()) + " more";
        }
        EXPECT_NE(check.out.find(line + "\n"), std::string::npos) << line << "\nin:\n" << check.out;

        // The default text names it in words, with the places; a file that
        // is not a D88 file says so and why in its heading.
        const testutil::RunResult text = runInfo({path}, dir.path());
        EXPECT_EQ(text.status, 0);
        const std::string indent = words.ofFile ? "  " : "    ";
        std::string block =
            "\n" + indent + words.words + ": " + std::to_string(damage.count) + "\n";
        for (const std::string& place : damage.places) {
            block += indent + "  " + place + "\n";
        }
        if (damage.kind == std::string("not-d88")) {
            block = "\nnot a D88 file: " + damage.places.at(0) + "\n";
        }
        EXPECT_NE(text.out.find(block), std::string::npos) << block << "\nin:\n" << text.out;
    }
}

// Files at the edges of the rules that show no anomaly: --check silent with
// 0, none in the JSON.
TEST(D88Info, CleanFilesShowNoAnomaly) {
    struct Clean {
        const char* name;
        Image image;
    };
    std::vector<Clean> cases = {
        {"80-tracks", d88build::standardDisk('A', 80)},
        // A 2D disk holds tracks 0 to 83.
        {"track-83", d88build::standardDisk('C', 84)},
        // One even track is no one-sided layout.
        {"track-0-alone", Image()},
        // Tracks stored in the order 0, 2, 1 do not overlap.
        {"stored-0-2-1", d88build::standardDisk('C', 4)},
    };
    cases[2].image.tracks[0] = d88build::standardTrack(0);
    Image& stored = cases[3].image;
    std::swap(stored.tracks[1], stored.tracks[2]);
    stored.tableEntries[1] = 0x2B0 + 2 * 16 * 272;
    stored.tableEntries[2] = 0x2B0 + 16 * 272;
    testutil::TempDir dir;
    std::vector<std::string> args = {"--check", sample};
    for (const Clean& item : cases) {
        SCOPED_TRACE(item.name);
        const std::string path = dir.file(std::string(item.name) + ".d88");
        ASSERT_TRUE(writeDisk(path, item.image));
        args.push_back(path);
        const Json document = parseJson(runInfo({"--json", path}, dir.path()).out);
        EXPECT_TRUE(anomalyKinds(document.at("files").at(0)).empty());
    }
    const testutil::RunResult check = runInfo(args, dir.path());
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.out, "");
    EXPECT_EQ(check.err, "");
}

// Track lines and the tracks' summary: what is unusual about a track is
// said on its own line, and records of one ID with different flags each
// get a detail line, while neighbours with the same words share one.
TEST(D88Info, TrackLinesSayWhatIsUnusual) {
    struct Case {
        const char* name;
        Image image;
        std::vector<std::string> lines;
    };
    std::vector<Case> cases = {
        {"wrong-head",
         d88build::standardDisk('C', 4),
         {"  tracks 0-2      16 x 256 bytes, R1-16 in order, MFM, clean\n",
          "  track 3         16 x 256 bytes, R1-16 in order, MFM, C 1 H 0, clean\n"}},
        {"tracks-0-and-2", Image(), {"  tracks          2 of 164 present: 0, 2; 32 sectors\n"}},
        {"tracks-0-2-4",
         Image(),
         {"  tracks          3 of 164 present: 0-4 even only; 48 sectors\n"}},
        {"flags-of-one-id",
         d88build::standardDisk('C', 2),
         {"      record 5 (00-01-05-01): status 0xB0 data CRC error\n"
          "      record 6 (00-01-05-01): deleted mark 0x10\n",
          "      records 8-9 (00-01-08-01): status 0xB0 data CRC error\n"}},
    };
    for (Record& record : cases[0].image.tracks[3]) {
        record.h = 0;
    }
    for (int track : {0, 2}) {
        cases[1].image.tracks[track] = d88build::standardTrack(track);
    }
    for (int track : {0, 2, 4}) {
        cases[2].image.tracks[track] = d88build::standardTrack(track);
    }
    std::vector<Record>& track = cases[3].image.tracks[1];
    track[4].status = 0xB0;
    track[5].r = 5;
    track[5].deleted = 0x10;
    track[7].status = 0xB0;
    track[8].r = 8;
    track[8].status = 0xB0;
    testutil::TempDir dir;
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        const std::string path = dir.file(std::string(item.name) + ".d88");
        ASSERT_TRUE(writeDisk(path, item.image));
        const testutil::RunResult text = runInfo({path}, dir.path());
        EXPECT_EQ(text.status, 0);
        EXPECT_EQ(text.err, "");
        for (const std::string& line : item.lines) {
            EXPECT_NE(text.out.find(line), std::string::npos) << line << "\nin:\n" << text.out;
        }
    }
}

// The plan of one file of disk A or B in the JSON, the text and --check:
// where its run stopped and what held the sector there, and the first
// flagged sector it took with its status and deleted mark.
TEST(D88Info, FilePlanInJsonTextAndCheck) {
    struct Case {
        const char* name;
        Image image;
        int file;          // its index in the plan
        const char* json;  // the planned file
        const char* text;  // its lines in the text
        const char* check; // all of --check, with PATH for the file's path
    };
    std::vector<Case> cases = {
        {"ipl-100-bytes", d88build::standardDisk('A', 80), 0,
         R"({"name":"IPL","bytes":1024,"read":0,"state":"missing","track":0,"sector":2,
             "stop":{"track":0,"c":0,"h":0,"r":2,"n":1,"held":100},"flagged":null})",
         "    IPL      1,024 bytes from track 0 R2, missing,\n"
         "            track 0 00-00-02-01 holds only 100 bytes\n",
         "PATH: image 0: data-size (1): track 0 record 2 (00-00-02-01): 100 bytes, N says 256\n"
         "PATH: image 0, disk A: IPL missing: 0 of 1024 bytes, track 0 00-00-02-01 holds only "
         "100 bytes\n"},
        {"status-B0", d88build::standardDisk('B', 80), 2,
         R"({"name":"MUS01F","bytes":1024,"read":1024,"state":"suspect","track":75,"sector":9,
             "stop":null,"flagged":{"track":75,"c":37,"h":1,"r":10,"n":1,"status":176,"deleted":0}})",
         "    MUS01F   1,024 bytes from track 75 R9, suspect,\n"
         "            track 75 25-01-0A-01 status 0xB0 data CRC error\n",
         "PATH: image 0: flagged-sector (1): track 75 record 10 (25-01-0A-01): status 0xB0 data "
         "CRC error\n"
         "PATH: image 0, disk B: MUS01F suspect: track 75 25-01-0A-01 status 0xB0 data CRC "
         "error\n"},
        {"deleted-mark", d88build::standardDisk('A', 80), 1,
         R"({"name":"MUS00F","bytes":1024,"read":1024,"state":"suspect","track":53,"sector":1,
             "stop":null,"flagged":{"track":53,"c":26,"h":1,"r":3,"n":1,"status":0,"deleted":16}})",
         "    MUS00F   1,024 bytes from track 53 R1, suspect,\n"
         "            track 53 1A-01-03-01 deleted mark 0x10\n",
         "PATH: image 0: flagged-sector (1): track 53 record 3 (1A-01-03-01): deleted mark 0x10\n"
         "PATH: image 0, disk A: MUS00F suspect: track 53 1A-01-03-01 deleted mark 0x10\n"},
        {"short", d88build::standardDisk('B', 80), 5,
         R"({"name":"MUS02P","bytes":1024,"read":512,"state":"short","track":76,"sector":5,
             "stop":{"track":76,"c":38,"h":0,"r":7,"n":1,"held":0},"flagged":null})",
         "    MUS02P   1,024 bytes from track 76 R5, short: 512 bytes readable,\n"
         "            track 76 26-00-07-01 not found\n",
         "PATH: image 0, disk B: MUS02P short: 512 of 1024 bytes, track 76 26-00-07-01 not found\n"
         "PATH: image 0, disk B: MUS03F missing: 0 of 1024 bytes, track 76 26-00-09-01 not found\n"
         "PATH: image 0, disk B: MUS03P missing: 0 of 1024 bytes, track 76 26-00-0D-01 not "
         "found\n"},
        // The plan's file alone makes --check end with 2.
        {"only-a-file", d88build::standardDisk('A', 80), 2,
         R"({"name":"MUS00P","bytes":1024,"read":0,"state":"missing","track":53,"sector":5,
             "stop":{"track":53,"c":26,"h":1,"r":5,"n":1,"held":0},"flagged":null})",
         "    MUS00P   1,024 bytes from track 53 R5, missing,\n"
         "            track 53 1A-01-05-01 not found\n",
         "PATH: image 0, disk A: MUS00P missing: 0 of 1024 bytes, track 53 1A-01-05-01 not "
         "found\n"},
    };
    cases[0].image.tracks[0][1].data.resize(100);
    cases[1].image.tracks[75][9].status = 0xB0;
    cases[2].image.tracks[53][2].deleted = 0x10;
    cases[3].image.tracks[76].resize(6);
    cases[4].image.tracks[53].resize(4);
    testutil::TempDir dir;
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        const std::string path = dir.file(std::string(item.name) + ".d88");
        ASSERT_TRUE(writeDisk(path, item.image));
        const Json document = parseJson(runInfo({"--json", path}, dir.path()).out);
        const Json& image = document.at("files").at(0).at("images").at(0);
        EXPECT_EQ(image.at("files").at(item.file), Json::parse(item.json));
        const testutil::RunResult text = runInfo({path}, dir.path());
        EXPECT_EQ(text.status, 0);
        EXPECT_NE(text.out.find(item.text), std::string::npos) << item.text << "\nin:\n"
                                                               << text.out;
        const testutil::RunResult check = runInfo({"--check", path}, dir.path());
        EXPECT_EQ(check.status, 2);
        EXPECT_EQ(check.err, "");
        std::string expected = item.check;
        for (std::size_t at = expected.find("PATH"); at != std::string::npos;
             at = expected.find("PATH")) {
            expected.replace(at, 4, path);
        }
        EXPECT_EQ(check.out, expected);
    }
}

// What the web page takes from --json: "written" names the image whose copy
// of each file d88extract leaves (the last image in order that reads the
// file's first sector; an image at an earlier one's offset counts as that
// one), and --no-sectors gives the same document with each track's count
// of listed records in place of the records.
TEST(D88Info, JsonSaysWhichCopyStaysAndCountsWithoutRecords) {
    Image whole = d88build::standardDisk('B', 80);
    Image noTrack76 = d88build::standardDisk('B', 80);
    noTrack76.tracks[76].clear();
    struct Case {
        const char* name;
        std::vector<Image> images;
        std::string written; // "NAME:IMAGE ..." in the order of first writing
    };
    const std::vector<Case> cases = {
        {"a-then-b",
         {d88build::standardDisk('A', 80), whole},
         "IPL:0 MUS00F:0 MUS00P:0 GAME:1 PSGDRV:1 MUS01F:1 MUS01P:1 MUS02F:1 MUS02P:1 MUS03F:1 "
         "MUS03P:1"},
        {"b-twice",
         {whole, whole},
         "GAME:1 PSGDRV:1 MUS01F:1 MUS01P:1 MUS02F:1 MUS02P:1 MUS03F:1 MUS03P:1"},
        // Track 76's four files cannot be read from the second image: the
        // first image's copies stay.
        {"later-missing",
         {whole, noTrack76},
         "GAME:1 PSGDRV:1 MUS01F:1 MUS01P:1 MUS02F:0 MUS02P:0 MUS03F:0 MUS03P:0"},
        {"other-disk", {d88build::standardDisk('Z', 80)}, ""},
    };
    testutil::TempDir dir;
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        const std::string path = dir.file(std::string(item.name) + ".d88");
        ASSERT_TRUE(d88build::writeFile(path, d88build::build(item.images)));
        const testutil::RunResult full = runInfo({"--json", path}, dir.path());
        ASSERT_EQ(full.status, 0);
        Json document = parseJson(full.out);
        std::string written;
        for (const Json& entry : document.at("files").at(0).at("written")) {
            written += (written.empty() ? "" : " ") + entry.at("name").get<std::string>() + ":" +
                       std::to_string(number(entry.at("image")));
        }
        EXPECT_EQ(written, item.written);
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
                 {"--json", "--no-sectors", path}, {"--no-sectors", "--json", path}}) {
            const testutil::RunResult brief = runInfo(args, dir.path());
            EXPECT_EQ(brief.status, 0);
            EXPECT_EQ(brief.err, "");
            Json expected = document;
            for (Json& image : expected.at("files").at(0).at("images")) {
                for (Json& track : image.at("tracks")) {
                    track["listed"] = track.at("sectors").size();
                    track.erase("sectors");
                }
            }
            EXPECT_EQ(parseJson(brief.out), expected);
        }
    }
    const testutil::RunResult alone = runInfo({"--no-sectors", "x.d88"}, dir.path());
    EXPECT_EQ(alone.status, 1);
    EXPECT_EQ(alone.err.rfind("d88info: --no-sectors goes with --json\nUsage: ", 0), 0u);
}

// Two walks that reach the end of the file together, each from a record of
// its own: track 1's record holds track 0's inside its data, and both end
// where the file ends. Each track says so, not only the one whose walk the
// other met there.
TEST(D88Info, WalksThatEndTogetherEachSayWhy) {
    const Bytes inner = {0, 0, 1, 0, 5, 0, 0, 0, 0, 0,  0,  0,  0,  0,  16, 0, // header, count 5
                         1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    Record outer = d88build::sector(0, 1, 1, 0, 0);
    outer.count = 5;
    outer.data = inner;
    Image image;
    image.tracks[1] = {outer};
    image.tableEntries[0] = 0x2B0 + 16;
    testutil::TempDir dir;
    ASSERT_TRUE(writeDisk(dir.file("together.d88"), image));
    const testutil::RunResult text = runInfo({"together.d88"}, dir.path());
    EXPECT_EQ(text.status, 0);
    const std::string ends = "the file ends after record 1";
    const std::size_t first = text.out.find(ends);
    ASSERT_NE(first, std::string::npos) << text.out;
    EXPECT_NE(text.out.find(ends, first + 1), std::string::npos) << text.out;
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
    // What each file is known to hold, as the folder's expected/anomalies.txt
    // lists it: "NAME KIND..." per line, '#' starting a comment.
    std::map<std::string, std::vector<std::string>> knownAnomalies;
    std::istringstream known(testutil::readFile(folder + "/expected/anomalies.txt"));
    for (std::string line; std::getline(known, line);) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::string disk;
        if (words >> disk) {
            for (std::string kind; words >> kind;) {
                knownAnomalies[disk].push_back(kind);
            }
            std::sort(knownAnomalies[disk].begin(), knownAnomalies[disk].end());
        }
    }
    testutil::TempDir dir;
    for (const std::string& name : disks) {
        SCOPED_TRACE(name);
        const std::string path = folder + "/" + name;
        const testutil::RunResult result = runInfo({"--json", path}, dir.path());
        ASSERT_EQ(result.status, 0);
        const Json document = parseJson(result.out);
        ASSERT_EQ(document.at("files").size(), 1u);
        const Json& file = document.at("files").at(0);
        EXPECT_EQ(file.at("path").get<std::string>(), path);
        expectJsonMatchesParse(file, testutil::readFile(path));
        std::vector<std::string> kinds = anomalyKinds(file);
        std::sort(kinds.begin(), kinds.end());
        const auto expected = knownAnomalies.find(name);
        EXPECT_EQ(kinds,
                  expected != knownAnomalies.end() ? expected->second : std::vector<std::string>());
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
        if (name.size() < 4 || name.substr(name.size() - 4) != ".txt" ||
            !testutil::fileExists(folder + "/" + disk)) {
            continue; // not the listing of a disk (anomalies.txt)
        }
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

// An image's file system: one line in the summary (none for a disk without
// one, so the set's disks read as before), the "filesystem" object in the
// JSON, and a --check line for each damaged file.
TEST(D88Info, ShowsEachImagesFileSystem) {
    testutil::TempDir dir;
    fat12build::Fat12Disk fat;
    fat.label = "AOMORI";
    fat.files.push_back({"ONE.TXT", fat12build::bytesOf("one")});
    fat.files.push_back({"TWO.BIN", Bytes(3000, 7)});
    fat.files.push_back({"LOOP.DAT", Bytes(5000, 9)});
    fat.files.back().clusters = {10, 11, 12, 13, 14};
    fat.fatEntries[12] = 11; // LOOP.DAT's chain loops back
    const std::vector<Image> images = {fat12build::build(fat), d88build::standardDisk('C', 4)};
    ASSERT_TRUE(d88build::writeFile(dir.file("in.d88"), d88build::build(images)));

    const testutil::RunResult text = runInfo({"in.d88"}, dir.path());
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(
        text.out.find("\n  file system     FAT12 \"AOMORI\", 3 files, 8,003 bytes, 1 damaged\n"),
        std::string::npos)
        << text.out;
    EXPECT_EQ(text.out.find("file system", text.out.find("image 1 ")), std::string::npos);

    const testutil::RunResult json = runInfo({"--json", "in.d88"}, dir.path());
    ASSERT_EQ(json.status, 0);
    const Json document = parseJson(json.out);
    const Json& jsonImages = document.at("files").at(0).at("images");
    EXPECT_EQ(
        jsonImages.at(0).at("filesystem"),
        Json::parse(
            R"({"kind":"fat12","label":"AOMORI","free_bytes":)" +
            std::to_string(jsonImages.at(0).at("filesystem").at("free_bytes").get<std::int64_t>()) +
            R"(,"file_count":3,"bytes":8003,"damaged":1})"));
    EXPECT_EQ(jsonImages.at(1).at("filesystem"),
              Json::parse(R"({"kind":null,"reason":"no file system this tool knows"})"));

    const testutil::RunResult check = runInfo({"--check", "in.d88"}, dir.path());
    EXPECT_EQ(check.status, 2);
    EXPECT_EQ(check.out, "in.d88: image 0: FAT12 file LOOP.DAT: its cluster chain loops\n");
}

// The map of the sample, of damaged disks and of the real files: well-formed
// XML with one cell for each record the JSON lists (but those of tracks that
// start inside an earlier one, drawn as a bar), each in the legend's colour
// for its state, and the sectors each planned file's run took outlined.
TEST(D88Info, MapIsWellFormedWithOneCellPerRecord) {
    testutil::TempDir dir;
    Image damaged = d88build::standardDisk('B', 80, "A&B <map>");
    damaged.tracks[3][2].status = 0xB0;
    damaged.tracks[4][5].deleted = 0x10;
    damaged.tracks[5][1].data.resize(100); // GAME ends before it
    damaged.tracks[7][3].status = 0x10;    // deleted data
    damaged.tracks.erase(20);
    damaged.tableEntries[30] = 0x2B0 + 272; // shares track 0's records
    Bytes bytes = d88build::build(damaged);
    bytes.resize(bytes.size() - 50);
    ASSERT_TRUE(d88build::writeFile(dir.file("damaged.d88"), bytes));
    // IPL's records stored R1 R2 X R3 R3 R4 R5: neither X nor the second R3
    // is read; MUS00F suspect.
    Image extra = d88build::standardDisk('A', 80, "EXTRA");
    std::vector<Record>& first = extra.tracks[0];
    first.insert(first.begin() + 3, first[2]);
    first.insert(first.begin() + 2, d88build::sector(0, 0, 0x20, 1, 0));
    extra.tracks[53][1].status = 0xB0;
    ASSERT_TRUE(writeDisk(dir.file("extra.d88"), extra));
    std::vector<std::string> inputs = {sample, dir.file("damaged.d88"), dir.file("extra.d88")};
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
        const SvgMap parsed = parseSvg(svg);
        EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u);
        const Json document = parseJson(result.out);
        EXPECT_EQ(parsed.cells.size(), drawnRecords(document.at("files").at(0)));
        expectMapMatchesJson(parsed, document.at("files").at(0));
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
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testutil::TempDir dir;
        ASSERT_TRUE(d88build::writeFile(dir.file("in.d88"), d88build::build(row.image)));
        const testutil::RunResult result = runInfo({"--map", "map.svg", "in.d88"}, dir.path());
        ASSERT_EQ(result.status, 0);
        const std::string svg = testutil::readFile(dir.file("map.svg"));
        // Each outline's stroke colour and width, in drawing order.
        const std::string style = "\" style=\"fill:none;stroke:";
        const std::string styleEnd = ";stroke-width:1.5\"/>";
        std::vector<std::string> found;
        for (std::size_t at = svg.find(style); at != std::string::npos;
             at = svg.find(style, at + 1)) {
            const std::string colour = svg.substr(at + style.size(), 7);
            if (svg.compare(at + style.size() + 7, styleEnd.size(), styleEnd) != 0) {
                continue;
            }
            const std::size_t width = svg.find(" width=\"", svg.rfind("<rect ", at)) + 8;
            found.push_back(colour + " " + svg.substr(width, svg.find('"', width) - width));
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

// Input that cannot seek is copied under $TMPDIR first: read as the file
// itself, leaving nothing there; where the folder is missing, the message
// names it and the setting.
TEST(D88Info, PipesAreCopiedUnderTmpdir) {
    if (testutil::windowsTools()) {
        GTEST_SKIP() << "POSIX only: a pipe named /dev/stdin, and TMPDIR";
    }
    testutil::TempDir dir;
    ASSERT_TRUE(
        d88build::writeFile(dir.file("a.d88"), d88build::build(d88build::standardDisk('A', 4))));
    const testutil::RunResult asFile = runInfo({"--json", "a.d88"}, dir.path());
    ASSERT_EQ(asFile.status, 0);
    testutil::TempDir copies;
    testutil::Launch setup;
    setup.via = testutil::Launch::Input::stdinPipe;
    setup.feed = testutil::readFile(dir.file("a.d88"));
    setup.environment = {{"TMPDIR", copies.path()}};
    const testutil::RunResult piped =
        testutil::launch(tool, {"--json", "/dev/stdin"}, dir.path(), setup);
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");
    std::string expected = asFile.out;
    expected.replace(expected.find("\"a.d88\""), 7, "\"/dev/stdin\"");
    EXPECT_EQ(piped.out, expected);
    EXPECT_TRUE(testutil::listDir(copies.path()).empty());

    setup.environment = {{"TMPDIR", copies.file("missing")}};
    const testutil::RunResult missing = testutil::launch(tool, {"/dev/stdin"}, dir.path(), setup);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "d88info: cannot open /dev/stdin: cannot copy it into " +
                               copies.file("missing") + " (TMPDIR): No such file or directory\n");
}

// --- The map written as d88extract writes its files --------------------------

// What becomes of the map's entry and of the run, for each kind of entry
// and each way the run can fail. The map is whole (the reference) or the
// old one, no temporary file is left, and a file that is not a map is never
// replaced. Standard output has no say: the map is whole whether it fails
// early (a large report) or at the end (a small one).
TEST(D88Info, MapIsWrittenThroughATemporaryFile) {
    testutil::TempDir dir;
    const std::string reference = dir.file("reference.svg");
    ASSERT_EQ(runInfo({"--map", reference, sample}, dir.path()).status, 0);
    const std::string whole = testutil::readFile(reference);
    ASSERT_GT(whole.size(), 100000u);
    // An earlier map, as every map begins.
    const std::string old = "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" "
                            "width=\"960\" height=\"8\">\n<title>D88 disk map</title>\n</svg>\n";
    const Bytes otherD88 = d88build::build(d88build::standardDisk('A', 2));
    const std::string other(otherD88.begin(), otherD88.end());
    using testutil::Launch;
    enum class Entry {
        none,
        oldFile,
        otherFile,
        emptyFile,
        outsideLink,
        inputLink,
        fifo,
        directory
    };
    enum class Left { whole, old, other, link, directory };
    struct Row {
        const char* name;
        Entry entry;
        std::vector<std::string> args;
        Launch setup;
        int status;
        std::string err;
        Left left;
        // Not for the Windows tools: FIFOs, RLIMIT_FSIZE, /dev/full and
        // /dev/stdin are POSIX only, and under Wine a write to a pipe whose
        // reader has gone does not fail.
        bool posixOnly = false;
    };
    Launch sizeLimit;
    sizeLimit.fileSizeLimit = 100000;
    Launch closedPipe;
    closedPipe.out = Launch::Output::closedPipe;
    Launch full;
    full.out = Launch::Output::devFull;
    Launch closedWithPipeInput;
    closedWithPipeInput.out = Launch::Output::closed;
    closedWithPipeInput.via = Launch::Input::stdinPipe;
    closedWithPipeInput.feed = testutil::readFile(sample);
    Launch closed;
    closed.out = Launch::Output::closed;
    const std::string brokenPipe = "d88info: cannot write to standard output: Broken pipe\n";
    const Row rows[] = {
        {"new", Entry::none, {"--map", "m.svg", sample}, Launch(), 0, "", Left::whole},
        {"old map", Entry::oldFile, {"--map", "m.svg", sample}, Launch(), 0, "", Left::whole},
        {"empty file", Entry::emptyFile, {"--map", "m.svg", sample}, Launch(), 0, "", Left::whole},
        {"a D88 file where the map's name goes",
         Entry::otherFile,
         {"--map", "m.svg", sample},
         Launch(),
         1,
         "d88info: will not replace m.svg: not an SVG map\n",
         Left::other},
        {"link outside",
         Entry::outsideLink,
         {"--map", "m.svg", sample},
         Launch(),
         0,
         "",
         Left::whole},
        {"link to the input",
         Entry::inputLink,
         {"--map", "m.svg", sample},
         Launch(),
         1,
         "d88info: cannot write map m.svg: it is the input file\n",
         Left::link},
        {"fifo", Entry::fifo, {"--map", "m.svg", sample}, Launch(), 0, "", Left::whole, true},
        {"directory",
         Entry::directory,
         {"--map", "m.svg", sample},
         Launch(),
         1,
         "d88info: cannot write map m.svg: Is a directory\n",
         Left::directory},
        {"file-size limit",
         Entry::oldFile,
         {"--map", "m.svg", sample},
         sizeLimit,
         1,
         "d88info: cannot write map m.svg: File too large\n",
         Left::old,
         true},
        {"standard output goes away during a large report",
         Entry::oldFile,
         {"--json", "--map", "m.svg", sample},
         closedPipe,
         1,
         brokenPipe,
         Left::whole,
         true},
        {"standard output goes away before a small report ends",
         Entry::oldFile,
         {"--map", "m.svg", sample},
         closedPipe,
         1,
         brokenPipe,
         Left::whole,
         true},
        {"standard output full",
         Entry::oldFile,
         {"--ids", "--map", "m.svg", sample},
         full,
         1,
         "d88info: cannot write to standard output: No space left on device\n",
         Left::whole,
         true},
        {"standard output closed",
         Entry::oldFile,
         {"--json", "--map", "m.svg", "/dev/stdin"},
         closedWithPipeInput,
         1,
         "d88info: cannot write to standard output: Bad file descriptor\n",
         Left::whole,
         true},
        {"standard output closed, nothing written",
         Entry::oldFile,
         {"--check", "--map", "m.svg", sample},
         closed,
         0,
         "",
         Left::whole},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.posixOnly && testutil::windowsTools()) {
            std::printf("skipped on Windows: %s\n", row.name);
            continue;
        }
        testutil::TempDir folder;
        testutil::TempDir outside;
        const std::string map = folder.file("m.svg");
        switch (row.entry) {
        case Entry::none:
            break;
        case Entry::oldFile:
            ASSERT_TRUE(d88build::writeFile(map, Bytes(old.begin(), old.end())));
            break;
        case Entry::otherFile:
            ASSERT_TRUE(d88build::writeFile(map, otherD88));
            break;
        case Entry::emptyFile:
            ASSERT_TRUE(d88build::writeFile(map, Bytes()));
            break;
        case Entry::outsideLink:
            ASSERT_TRUE(d88build::writeFile(outside.file("victim"), Bytes(old.begin(), old.end())));
            ASSERT_EQ(symlink(outside.file("victim").c_str(), map.c_str()), 0);
            break;
        case Entry::inputLink:
            ASSERT_EQ(symlink(sample.c_str(), map.c_str()), 0);
            break;
        case Entry::fifo:
            ASSERT_EQ(mkfifo(map.c_str(), 0644), 0);
            break;
        case Entry::directory:
            ASSERT_EQ(mkdir(map.c_str(), 0755), 0);
            break;
        }
        const testutil::RunResult result =
            testutil::launch(tool, row.args, folder.path(), row.setup);
        EXPECT_EQ(result.status, row.status);
        EXPECT_EQ(result.err, row.err);
        EXPECT_EQ(testutil::listDir(folder.path()), std::vector<std::string>{"m.svg"});
        struct stat entry = {};
        ASSERT_EQ(lstat(map.c_str(), &entry), 0);
        switch (row.left) {
        case Left::whole:
            ASSERT_TRUE(S_ISREG(entry.st_mode));
            EXPECT_TRUE(testutil::sameBytes(whole, testutil::readFile(map)));
            break;
        case Left::old:
            EXPECT_EQ(testutil::readFile(map), old);
            break;
        case Left::other:
            EXPECT_TRUE(testutil::sameBytes(other, testutil::readFile(map)));
            break;
        case Left::link:
            EXPECT_TRUE(S_ISLNK(entry.st_mode));
            break;
        case Left::directory:
            EXPECT_TRUE(S_ISDIR(entry.st_mode));
            break;
        }
        if (row.entry == Entry::outsideLink) {
            EXPECT_EQ(testutil::readFile(outside.file("victim")), old);
            EXPECT_EQ(testutil::listDir(outside.path()), std::vector<std::string>{"victim"});
        }
    }
}

// --- Paths shown safely ----------------------------------------------------

// A path reaches the terminal escaped wherever it is shown (the summary's
// heading, every --check line, the --ids line "file PATH", the messages):
// control characters (C0, DEL, C1) and bytes outside well-formed UTF-8 as
// \xHH, a backslash as \\, well-formed UTF-8 as it is. Each run gives what
// the same run with a plain name gives, the name escaped.
TEST(D88Info, PathsAreEscapedInEveryTextOutput) {
    if (testutil::windowsTools()) {
        GTEST_SKIP() << "POSIX only: names with control characters, backslashes and bytes outside "
                        "UTF-8, which Windows file names cannot hold";
    }
    const std::string plain = "plain-name";
    const std::string odd = "a\x1B[31mRED\x07\nb\\c\xE9\xC2\x9B\xE6\x97\xA5";
    const std::string shown = "a\\x1B[31mRED\\x07\\x0Ab\\\\c\\xE9\\xC2\\x9B\xE6\x97\xA5";
    Image damaged = d88build::standardDisk('A');
    damaged.tracks[0][1].status = 0xB0;
    damaged.tracks[53].clear();
    testutil::TempDir dir;
    for (const std::string& name : {plain, odd}) {
        ASSERT_TRUE(d88build::writeFile(dir.file(name + ".d88"), d88build::build(damaged)));
        ASSERT_EQ(mkdir(dir.file(name + ".svg").c_str(), 0755), 0);
    }
    auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        for (std::size_t at = text.find(from); at != std::string::npos;
             at = text.find(from, at + to.size())) {
            text.replace(at, from.size(), to);
        }
        return text;
    };
    const std::vector<std::vector<std::string>> rows = {
        {"NAME.d88"},         {"--check", "NAME.d88"},           {"--ids", "NAME.d88", "NAME.d88"},
        {"NAME-missing.d88"}, {"--map", "NAME.svg", "NAME.d88"}, {"--NAME"},
    };
    for (const std::vector<std::string>& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row));
        std::vector<std::string> plainArgs;
        std::vector<std::string> oddArgs;
        for (const std::string& arg : row) {
            plainArgs.push_back(replaced(arg, "NAME", plain));
            oddArgs.push_back(replaced(arg, "NAME", odd));
        }
        const testutil::RunResult expected = runInfo(plainArgs, dir.path());
        ASSERT_NE(expected.out + expected.err, "");
        EXPECT_NE((expected.out + expected.err).find(plain), std::string::npos);
        const testutil::RunResult result = runInfo(oddArgs, dir.path());
        EXPECT_EQ(result.status, expected.status);
        EXPECT_TRUE(testutil::sameBytes(replaced(expected.out, plain, shown), result.out));
        EXPECT_TRUE(testutil::sameBytes(replaced(expected.err, plain, shown), result.err));
    }
}

// --- The command line in linear time --------------------------------------

// 200,000 paths (none of which exists, so that each costs one failed open
// and one message) take well under a second of CPU time when the command
// line is read once; rescanning it for each path took seconds.
TEST(D88Info, ManyPathsTakeTimeInProportion) {
    constexpr int count = 200000;
    struct Context {
        std::vector<std::string> args;
    } context;
    context.args = {"d88info", "--check"};
    for (int k = 0; k < count; ++k) {
        context.args.push_back("missing/" + std::to_string(k));
    }
    rusage before = {};
    getrusage(RUSAGE_CHILDREN, &before);
    const testutil::RunResult result = testutil::runInChild(
        [](void* opaque) {
            std::vector<std::string>& args = static_cast<Context*>(opaque)->args;
            std::vector<char*> argv;
            for (std::string& arg : args) {
                argv.push_back(arg.data());
            }
            argv.push_back(nullptr);
            return runD88Info(static_cast<int>(args.size()), argv.data());
        },
        &context);
    rusage after = {};
    getrusage(RUSAGE_CHILDREN, &after);
    const double seconds =
        static_cast<double>(after.ru_utime.tv_sec - before.ru_utime.tv_sec) +
        static_cast<double>(after.ru_utime.tv_usec - before.ru_utime.tv_usec) / 1e6;
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), count);
    const std::string last = "d88info: cannot open missing/" + std::to_string(count - 1) +
                             ": No such file or directory\n";
    EXPECT_EQ(result.err.substr(result.err.size() - last.size()), last);
    EXPECT_LT(seconds, 3.0) << "user CPU time of " << count << " paths";
}

} // namespace

namespace {

// Device names are refused as inputs and as the map, at once (COM1 would
// wait for a serial port); a name ending in a dot or a space is read and
// written as named; a map named like a file in another case keeps the name
// as given.
TEST(D88Info, WindowsDeviceNamesAndNamesEndingInADot) {
    if (!testutil::windowsTools()) {
        GTEST_SKIP() << "Windows only: names the system keeps for devices";
    }
    testutil::TempDir dir;
    for (const char* device : {"COM1", "nul", "Con.d88", "LPT1.d88", "sub/aux"}) {
        SCOPED_TRACE(device);
        const testutil::RunResult input = runInfo({device}, dir.path());
        EXPECT_EQ(input.status, 1);
        EXPECT_EQ(input.out, "");
        EXPECT_EQ(input.err,
                  "d88info: cannot open " + std::string(device) + ": a reserved device name\n");
        const testutil::RunResult map = runInfo({"--map", device, sample}, dir.path());
        EXPECT_EQ(map.status, 1);
        EXPECT_EQ(map.err, "d88info: cannot write map " + std::string(device) +
                               ": a reserved device name\n");
    }
    EXPECT_EQ(testutil::listDir(dir.path()), std::vector<std::string>{});

    const std::string bytes = testutil::readFile(sample);
    ASSERT_TRUE(d88build::writeFile(dir.file("disk. "), Bytes(bytes.begin(), bytes.end())));
    // A map of its own, so that it may be replaced whatever guards the
    // replacement of other files.
    ASSERT_EQ(runInfo({"--map", "map.svg", "disk. "}, dir.path()).status, 0);
    ASSERT_EQ(testutil::listDir(dir.path()), (std::vector<std::string>{"disk. ", "map.svg"}));
    const testutil::RunResult named = runInfo({"--map", "Map.SVG", "disk. "}, dir.path());
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.err, "");
    EXPECT_EQ(testutil::listDir(dir.path()), (std::vector<std::string>{"Map.SVG", "disk. "}));
    EXPECT_NE(testutil::readFile(dir.file("Map.SVG")).find("<svg"), std::string::npos);
}

} // namespace
