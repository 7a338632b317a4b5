// d88info on files whose tracks lead into one another's records, and on
// files that are not D88 files: every record listed once in every output
// but --ids, the output in proportion to the file, and a verdict for what
// is not a D88 file. Each test runs the built d88info as a process.

#include "support/d88builder.h"
#include "support/hostile.h"
#include "support/other_kinds.h"
#include "tests/json_walk.h"
#include "tests/support/d88parse.h"
#include "tests/testutil.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using d88build::Bytes;
using d88build::Image;
using nlohmann::json;

const std::string tool = D88INFO_PATH;

testutil::RunResult runInfo(const std::vector<std::string>& args, const std::string& cwd) {
    std::vector<std::string> argv = {tool};
    argv.insert(argv.end(), args.begin(), args.end());
    return testutil::run(tool, argv, cwd);
}

std::size_t countOf(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + what.size())) {
        ++count;
    }
    return count;
}

void putLe(Bytes& bytes, std::size_t at, std::uint64_t value, int size);

// Two images of 16-byte record headers, each the data of the one before
// it: every record leads to one of the next few (its data size), so that
// walks part and meet, and states a small count (or 0 or 65,535), so that
// walks that meet at different places end apart. The tracks start at
// records picked at random, some at one record.
Bytes randomChains(unsigned seed) {
    std::mt19937 random(seed);
    auto below = [&](int bound) { return static_cast<int>(random() % bound); };
    constexpr int header = 688;
    constexpr int slots = 240;
    Bytes bytes;
    for (int image = 0; image < 2; ++image) {
        const std::size_t offset = bytes.size();
        bytes.resize(offset + header + 16 * slots, 0);
        putLe(bytes, offset + 28, header + 16 * slots, 4);
        for (int track = 0; track < 164; ++track) {
            if (below(4) != 0) {
                putLe(bytes, offset + 32 + 4 * track, header + 16 * below(slots), 4);
            }
        }
        for (int slot = 0; slot < slots; ++slot) {
            const std::size_t at = offset + header + 16 * slot;
            const int roll = below(40);
            const int count = roll == 0 ? 0 : roll == 1 ? 65535 : 1 + below(12);
            bytes[at] = static_cast<std::uint8_t>(image);
            bytes[at + 2] = static_cast<std::uint8_t>(slot);
            bytes[at + 3] = 1;
            putLe(bytes, at + 4, count, 2);
            putLe(bytes, at + 14, 16 * below(4), 2);
        }
    }
    return bytes;
}

// One run of 70,000 data-less records whose counts (50,000 for the first
// 13, then 3) end no walk from record 0 or 10: each ends after 65,535
// records, the second 10 records past the first.
Bytes cappedRun() {
    Image image;
    d88build::Record record;
    for (int k = 0; k < 70000; ++k) {
        record.c = static_cast<std::uint8_t>(k >> 16);
        record.h = static_cast<std::uint8_t>(k >> 8);
        record.r = static_cast<std::uint8_t>(k);
        record.count = k < 13 ? 50000 : 3;
        image.tracks[0].push_back(record);
    }
    image.tableEntries[1] = 688 + 16 * 10;
    return d88build::build({image});
}

// Files whose tracks start at records of other tracks and images, and
// walks that run into records listed before.
struct SharedRecordsCase {
    const char* name;
    Bytes (*bytes)();
};

const SharedRecordsCase sharedRecordsCases[] = {
    // Every track of three images starts at another record of one chain.
    {"staggered", [] { return d88build::staggeredTracks(3, 600, false); }},
    // The same with each image's tracks in reverse order: every walk but the
    // first of an image meets the start of the track walked before it.
    {"reversed", [] { return d88build::staggeredTracks(3, 600, true); }},
    // Images whose tracks start at the next image's header.
    {"chained", [] { return d88build::chainedImages(5, 300, 40); }},
    // Tracks 0 to 6, 75 and 76 all at one run.
    {"one run", [] { return d88build::slowestRunDisk(200, 0); }},
    {"capped run", cappedRun},
    {"random chains 1", [] { return randomChains(1); }},
    {"random chains 2", [] { return randomChains(2); }},
    {"random chains 3", [] { return randomChains(3); }},
    {"random chains 4", [] { return randomChains(4); }},
};

using RecordKey = std::tuple<int, int, int>; // image, track, record

// The IDs ("CC-HH-RR-NN") of every record a walk of the track passes.
std::vector<std::string> walkIds(const json& file, const json& track) {
    std::vector<std::string> ids;
    for (const json* record : testutil::walkedRecords(file, track)) {
        char text[16];
        std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X", (*record)["c"].get<int>(),
                      (*record)["h"].get<int>(), (*record)["r"].get<int>(),
                      (*record)["n"].get<int>());
        ids.push_back(text);
    }
    return ids;
}

TEST(D88InfoBound, EveryRecordIsListedOnce) {
    for (const SharedRecordsCase& item : sharedRecordsCases) {
        SCOPED_TRACE(item.name);
        testutil::TempDir dir;
        ASSERT_TRUE(d88build::writeFile(dir.file("in.d88"), item.bytes()));
        const testutil::RunResult result = runInfo({"--json", "in.d88"}, dir.path());
        ASSERT_EQ(result.status, 0) << result.err;
        const json document = json::parse(result.out);
        const json& file = document["files"][0];

        // Where each record header was listed; no header twice.
        std::map<std::int64_t, RecordKey> listed;
        int references = 0;
        for (const json& image : file["images"]) {
            for (const json& track : image["tracks"]) {
                const json& sectors = track["sectors"];
                for (std::size_t k = 0; k < sectors.size(); ++k) {
                    const std::int64_t header = sectors[k]["data"].get<std::int64_t>() - 16;
                    const RecordKey key{image["index"].get<int>(), track["track"].get<int>(),
                                        static_cast<int>(k)};
                    const bool fresh = listed.emplace(header, key).second;
                    EXPECT_TRUE(fresh) << "record at " << header << " listed again by image "
                                       << image["index"] << " track " << track["track"];
                }
            }
        }
        for (const json& image : file["images"]) {
            for (const json& track : image["tracks"]) {
                const int index = image["index"].get<int>();
                const int number = track["track"].get<int>();
                if (track["start"].is_null()) {
                    continue;
                }
                // A track that starts at a record listed by another says so.
                const auto own = listed.find(track["start"].get<std::int64_t>());
                if (own != listed.end() && own->second != RecordKey{index, number, 0}) {
                    EXPECT_TRUE(track.contains("same_records_as")) << index << " " << number;
                }
                // Where its walk goes on into records listed by others after
                // its first own ones.
                std::vector<RecordKey> walk;
                for (const json* record : testutil::walkedRecords(file, track)) {
                    walk.push_back(listed.at(record->at("data").get<std::int64_t>() - 16));
                }
                auto owned = [&](const RecordKey& key) {
                    return std::get<0>(key) == index && std::get<1>(key) == number;
                };
                const auto firstOwn = std::find_if(walk.begin(), walk.end(), owned);
                const auto then = std::find_if_not(firstOwn, walk.end(), owned);
                for (const char* key : {"same_records_as", "continues_as"}) {
                    const bool start = std::string(key) == "same_records_as";
                    const bool expected = start ? !walk.empty() && !owned(walk.front())
                                                : firstOwn != walk.end() && then != walk.end();
                    ASSERT_EQ(track.contains(key), expected)
                        << key << " of " << index << " " << number;
                    if (!expected) {
                        continue;
                    }
                    ++references;
                    const json& ref = track[key];
                    const RecordKey target{ref["image"].get<int>(), ref["track"].get<int>(),
                                           ref["record"].get<int>()};
                    // Listed before, and the record the walk goes on at.
                    EXPECT_LT(std::make_tuple(std::get<0>(target), std::get<1>(target)),
                              std::make_tuple(index, number));
                    EXPECT_EQ(start ? walk.front() : *then, target)
                        << key << " of " << index << " " << number;
                }
            }
        }
        EXPECT_GT(references, 0);

        // --ids lists every walk in full: exactly the records the JSON's
        // references lead through.
        const testutil::RunResult ids = runInfo({"--ids", "in.d88"}, dir.path());
        ASSERT_EQ(ids.status, 0);
        std::istringstream lines(ids.out);
        std::string line;
        int image = -1;
        int tracksSeen = 0;
        while (std::getline(lines, line)) {
            if (line.rfind("image ", 0) == 0) {
                image = std::stoi(line.substr(6));
                continue;
            }
            const int number = std::stoi(line.substr(8, 3));
            std::vector<std::string> listedIds;
            std::istringstream words(line.substr(line.find(':') + 1));
            for (std::string id; words >> id;) {
                listedIds.push_back(id);
            }
            EXPECT_EQ(listedIds, walkIds(file, testutil::jsonTrack(file, image, number)))
                << "image " << image << " track " << number;
            ++tracksSeen;
        }
        EXPECT_GT(tracksSeen, 0);

        // The summary names each such track in one line and lists each
        // flagged record of the file in one place; the map draws each record
        // once.
        const testutil::RunResult text = runInfo({"in.d88"}, dir.path());
        EXPECT_EQ(text.status, 0);
        const testutil::RunResult map = runInfo({"--map", "map.svg", "in.d88"}, dir.path());
        EXPECT_EQ(map.status, 0);
        const std::string svg = testutil::readFile(dir.file("map.svg"));
        EXPECT_EQ(countOf(svg, "class=\"d88map-cell\""), listed.size());
    }
}

// A number as the text outputs write it, commas between groups.
long long groupedNumber(const std::string& text) {
    std::string digits;
    for (const char c : text) {
        if (c != ',') {
            digits += c;
        }
    }
    return std::stoll(digits);
}

// What the JSON lists of one image: its records, the flagged ones and those
// whose data size is not 128 << N.
struct ListedCounts {
    long long records = 0;
    long long flagged = 0;
    long long dataSize = 0;
};

long long jsonAnomalyCount(const json& image, const std::string& kind) {
    for (const json& anomaly : image["anomalies"]) {
        if (anomaly["kind"] == kind) {
            return anomaly["count"].get<long long>();
        }
    }
    return 0;
}

// The number after `label` in the first line that holds it at or after
// `from` and before `to`, or 0.
long long numberAfter(const std::string& text, const std::string& label, std::size_t from,
                      std::size_t to) {
    const std::size_t at = text.find(label, from);
    if (at == std::string::npos || at >= to) {
        return 0;
    }
    std::size_t end = at + label.size();
    while (end < text.size() &&
           (std::isdigit(static_cast<unsigned char>(text[end])) != 0 || text[end] == ',')) {
        ++end;
    }
    return groupedNumber(text.substr(at + label.size(), end - at - label.size()));
}

// Every record a walk reaches is counted once, and alike, by the summary,
// --check, the JSON (its records and its anomalies) and the map: on the
// files above, on a track whose entry points inside another track's data at
// flagged records of its own, and on one long chain whose tracks start at
// assorted records, so that walks from inside track 0 go on past it.
TEST(D88InfoBound, EveryOutputCountsTheSameRecords) {
    std::vector<SharedRecordsCase> cases(std::begin(sharedRecordsCases),
                                         std::end(sharedRecordsCases));
    cases.push_back({"records inside data", [] { return d88build::recordsInsideData(4); }});
    cases.push_back({"assorted starts", [] { return d88build::assortedStarts(70000); }});
    cases.push_back({"interleaved", [] { return d88build::interleavedChains(20, 6); }});
    for (const SharedRecordsCase& item : cases) {
        SCOPED_TRACE(item.name);
        testutil::TempDir dir;
        ASSERT_TRUE(d88build::writeFile(dir.file("in.d88"), item.bytes()));
        const testutil::RunResult result = runInfo({"--json", "in.d88"}, dir.path());
        ASSERT_EQ(result.status, 0) << result.err;
        const json file = json::parse(result.out)["files"][0];
        std::map<int, ListedCounts> listed;
        long long total = 0;
        for (const json& image : file["images"]) {
            ListedCounts& counts = listed[image["index"].get<int>()];
            for (const json& track : image["tracks"]) {
                for (const json& record : track["sectors"]) {
                    const int n = record["n"].get<int>();
                    ++counts.records;
                    counts.flagged += record["status"] != 0 || record["deleted"] != 0;
                    counts.dataSize += n > 23 || record["size"].get<long long>() != 128LL << n;
                }
            }
            total += counts.records;
            SCOPED_TRACE("image " + std::to_string(image["index"].get<int>()));
            EXPECT_EQ(jsonAnomalyCount(image, "flagged-sector"), counts.flagged);
            EXPECT_EQ(jsonAnomalyCount(image, "data-size"), counts.dataSize);
        }
        ASSERT_GT(total, 0);

        const testutil::RunResult text = runInfo({"in.d88"}, dir.path());
        ASSERT_EQ(text.status, 0);
        const testutil::RunResult check = runInfo({"--check", "in.d88"}, dir.path());
        for (const auto& [index, counts] : listed) {
            SCOPED_TRACE("image " + std::to_string(index));
            const std::string heading = "\nimage " + std::to_string(index) + " at ";
            const std::size_t from = text.out.find(heading.substr(2));
            ASSERT_NE(from, std::string::npos);
            const std::size_t to = text.out.find("\nimage ", from + 1);
            if (text.out.compare(text.out.find(':', from), 22, ": the same image as im") == 0) {
                EXPECT_EQ(counts.records, 0);
                continue;
            }
            const std::size_t tracks = text.out.find("  tracks ", from);
            ASSERT_LT(tracks, to);
            // "...; N sectors", the number perhaps on a line of its own.
            const std::size_t sectors = text.out.find(" sectors", tracks);
            ASSERT_LT(sectors, to);
            const std::size_t number = text.out.find_last_of(" \n", sectors - 1) + 1;
            EXPECT_EQ(groupedNumber(text.out.substr(number, sectors - number)), counts.records);
            EXPECT_EQ(numberAfter(text.out,
                                  "    flagged sectors (status byte or deleted mark): ", from, to),
                      counts.flagged);
            EXPECT_EQ(numberAfter(text.out, "    data sizes other than 128 << N: ", from, to),
                      counts.dataSize);
            const std::string image = "in.d88: image " + std::to_string(index) + ": ";
            EXPECT_EQ(numberAfter(check.out, image + "flagged-sector (", 0, std::string::npos),
                      counts.flagged);
            EXPECT_EQ(numberAfter(check.out, image + "data-size (", 0, std::string::npos),
                      counts.dataSize);
        }

        const testutil::RunResult map = runInfo({"--map", "map.svg", "in.d88"}, dir.path());
        EXPECT_EQ(map.status, 0);
        EXPECT_EQ(countOf(testutil::readFile(dir.file("map.svg")), "class=\"d88map-cell\""),
                  static_cast<std::size_t>(total));
    }
}

// Megabyte files that would make outputs out of proportion: 10,496 tracks
// that each start at another record of one run of 65,535 (in order and
// reversed), a record header every 4 bytes (262,000 records, all walked),
// 65,000 flagged records with unlike IDs. Every output stays in proportion
// to the file. A file size limit a little past the largest bound stops a
// runaway output (the run then fails) before it fills the disk.
TEST(D88InfoBound, OutputInProportionOnHostileMegabytes) {
    constexpr long mib = 1 << 20;
    struct Mode {
        std::vector<std::string> args;
        long most;
    };
    const Mode modes[] = {
        {{"in.d88"}, 2 * mib},
        {{"--check", "in.d88"}, 2 * mib},
        {{"--json", "in.d88"}, 32 * mib},
        {{"--map", "map.svg", "in.d88"}, 32 * mib},
    };
    const SharedRecordsCase files[] = {
        {"staggered", [] { return d88build::staggeredTracks(64, d88build::fullRun, false); }},
        {"reversed", [] { return d88build::staggeredTracks(64, d88build::fullRun, true); }},
        {"every 4 bytes", [] { return d88build::headerEvery4Bytes(1 << 20); }},
        {"flagged, unlike IDs", [] { return d88build::flaggedUnlikeIds(1 << 20); }},
    };
    for (const SharedRecordsCase& item : files) {
        SCOPED_TRACE(item.name);
        testutil::TempDir dir;
        const Bytes bytes = item.bytes();
        ASSERT_LE(bytes.size(), static_cast<std::size_t>(1.1 * mib));
        ASSERT_TRUE(d88build::writeFile(dir.file("in.d88"), bytes));
        for (const Mode& mode : modes) {
            SCOPED_TRACE(mode.args[0]);
            testutil::Launch setup;
            setup.fileSizeLimit = 33 * mib;
            const testutil::RunResult result = testutil::launch(tool, mode.args, dir.path(), setup);
            EXPECT_EQ(result.status, mode.args[0] == "--check" ? 2 : 0) << result.err;
            const long written =
                mode.args[0] == "--map"
                    ? static_cast<long>(testutil::readFile(dir.file("map.svg")).size())
                    : static_cast<long>(result.out.size());
            EXPECT_GT(written, 0);
            EXPECT_LT(written, mode.most);
        }
    }
}

TEST(D88InfoBound, SharedTracksTakeOneLineInTheSummary) {
    testutil::TempDir dir;
    ASSERT_TRUE(d88build::writeFile(dir.file("in.d88"), d88build::staggeredTracks(2, 400, true)));
    const testutil::RunResult text = runInfo({"in.d88"}, dir.path());
    ASSERT_EQ(text.status, 0);
    // Image 0's track 1 starts before track 0 and runs into it; image 1's
    // tracks start at records image 0's walks listed.
    EXPECT_NE(text.out.find("runs into track 0, then the records of track 0 from record 1,\n"),
              std::string::npos)
        << text.out.substr(0, 3000);
    EXPECT_NE(text.out.find("\n  track 5         starts at image 0 track 0 from record 197: "
                            "the same records, listed there\n"),
              std::string::npos)
        << text.out.substr(text.out.find("image 1 at"), 3000);
    // A line for each present track of each image, no record line but for
    // the walks of image 0.
    EXPECT_EQ(countOf(text.out, "\n  track "), 2u * 164u);
    const std::size_t second = text.out.find("\nimage 1 at");
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(text.out.find("\n      record", second), std::string::npos);
}

// After a row's cells, the map says what the row's walk shares: the track
// it starts inside, or where the records it runs into are drawn.
TEST(D88InfoBound, MapRowsNameWhatTheyShare) {
    struct Case {
        const char* name;
        Bytes (*bytes)();
        const char* note;
    };
    const Case cases[] = {
        // Image 0's track 1 starts before track 0 and runs into it.
        {"reversed", [] { return d88build::staggeredTracks(2, 400, true); },
         ">then track 0 from record 1</text>"},
        // Track 1 starts inside track 0 and walks 10 records past it.
        {"capped run", cappedRun, ">starts inside track 0</text>"},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        testutil::TempDir dir;
        ASSERT_TRUE(d88build::writeFile(dir.file("in.d88"), item.bytes()));
        ASSERT_EQ(runInfo({"--map", "map.svg", "in.d88"}, dir.path()).status, 0);
        EXPECT_NE(testutil::readFile(dir.file("map.svg")).find(item.note), std::string::npos);
    }
}

void putLe(Bytes& bytes, std::size_t at, std::uint64_t value, int size) {
    for (int k = 0; k < size; ++k) {
        bytes[at + k] = static_cast<std::uint8_t>(value >> (8 * k));
    }
}

// Why each kind of support/other_kinds.h is not a D88 file.
const std::map<std::string, std::string> notD88Reasons = {
    {"wav", "byte 0x10, which ends the disk name, is 0x10, not 0"},
    {"bmp", "the write-protect byte is 0x01, neither 0x00 nor 0x10"},
    {"crlf-text", "the media byte is 0x61, none of 0x00, 0x10, 0x20, 0x30 and 0x40"},
    {"text", "the media byte is 0x61, none of 0x00, 0x10, 0x20, 0x30 and 0x40"},
    {"png", "reserved byte 0x12 is 0x01, not 0"},
    {"zip", "the write-protect byte is 0x0A, neither 0x00 nor 0x10"},
    {"elf", "the write-protect byte is 0x40, neither 0x00 nor 0x10"},
    {"pdf", "the media byte is 0x54, none of 0x00, 0x10, 0x20, 0x30 and 0x40"},
    {"tar", "track 31's entry 0x30 points into the header"},
    {"random", "the media byte is 0x8D, none of 0x00, 0x10, 0x20, 0x30 and 0x40"},
    {"zeros", "the size field 0 is smaller than a header, and no track is listed"},
    {"empty", "the file is empty"},
    {"1-byte", "the file holds 1 byte, fewer than a 688-byte image header"},
    {"6-bytes", "the file holds 6 bytes, fewer than a 688-byte image header"},
    {"42-bytes", "the file holds 42 bytes, fewer than a 688-byte image header"},
    {"d88-header-less-1", "the file holds 687 bytes, fewer than a 688-byte image header"},
};

// Each output says the file is not a D88 file and why, in the same words:
// the summary in its heading, --check as its one problem, the JSON as its
// verdict and its one anomaly, --ids instead of the images, the map in its
// heading; no image anywhere.
TEST(D88InfoBound, FilesThatAreNotD88Files) {
    for (const d88build::OtherFile& item : d88build::otherKinds()) {
        SCOPED_TRACE(item.name);
        ASSERT_EQ(notD88Reasons.count(item.name), 1u);
        const std::string reason = notD88Reasons.at(item.name);
        testutil::TempDir dir;
        ASSERT_TRUE(d88build::writeFile(dir.file("in.bin"), item.bytes));

        const testutil::RunResult jsonRun = runInfo({"--json", "in.bin"}, dir.path());
        ASSERT_EQ(jsonRun.status, 0) << jsonRun.err;
        const json file = json::parse(jsonRun.out)["files"][0];
        EXPECT_EQ(file["verdict"], json({{"d88", false}, {"reason", reason}}));
        EXPECT_EQ(file["images"], json::array());
        EXPECT_EQ(file["anomalies"], json::array({{{"kind", "not-d88"},
                                                   {"count", 1},
                                                   {"where", {reason}},
                                                   {"words", "not a D88 file"}}}));

        const testutil::RunResult text = runInfo({"in.bin"}, dir.path());
        EXPECT_EQ(text.status, 0);
        char size[32];
        std::snprintf(size, sizeof size, "%zu", item.bytes.size());
        std::string grouped = size;
        for (int at = static_cast<int>(grouped.size()) - 3; at > 0; at -= 3) {
            grouped.insert(static_cast<std::size_t>(at), ",");
        }
        EXPECT_EQ(text.out, "in.bin: " + grouped + (item.bytes.size() == 1 ? " byte" : " bytes") +
                                "\nnot a D88 file: " + reason + "\n");
        EXPECT_EQ(text.err, "");

        const testutil::RunResult check = runInfo({"--check", "in.bin"}, dir.path());
        EXPECT_EQ(check.status, 2);
        EXPECT_EQ(check.out, "in.bin: not-d88 (1): " + reason + "\n");

        const testutil::RunResult ids = runInfo({"--ids", "in.bin"}, dir.path());
        EXPECT_EQ(ids.status, 0);
        EXPECT_EQ(ids.out, "not a D88 file: " + reason + "\n");

        const testutil::RunResult map = runInfo({"--map", "map.svg", "in.bin"}, dir.path());
        EXPECT_EQ(map.status, 0);
        const std::string svg = testutil::readFile(dir.file("map.svg"));
        EXPECT_NE(svg.find("not a D88 file: " + reason), std::string::npos);
        EXPECT_EQ(svg.find("d88map-image"), std::string::npos);
    }
}

// Writes the files to `folder` and runs d88info --json on all of them at
// once; expects each to be taken for a D88 file: its verdict, images listed
// and no not-d88 anomaly.
void expectD88(const std::string& folder, const std::vector<std::pair<std::string, Bytes>>& files) {
    std::vector<std::string> args = {"--json"};
    for (std::size_t k = 0; k < files.size(); ++k) {
        const std::string name = "f" + std::to_string(k) + ".d88";
        ASSERT_TRUE(d88build::writeFile(folder + "/" + name, files[k].second));
        args.push_back(name);
    }
    const testutil::RunResult result = runInfo(args, folder);
    ASSERT_EQ(result.status, 0) << result.err;
    const json document = json::parse(result.out);
    ASSERT_EQ(document["files"].size(), files.size());
    for (std::size_t k = 0; k < files.size(); ++k) {
        SCOPED_TRACE(files[k].first);
        const json& file = document["files"][k];
        EXPECT_EQ(file["verdict"], json({{"d88", true}, {"reason", nullptr}}));
        EXPECT_FALSE(file["images"].empty());
        for (const json& anomaly : file["anomalies"]) {
            EXPECT_NE(anomaly["kind"], "not-d88") << anomaly.dump();
        }
    }
}

// The header of writers whose track table has 160 entries: 672 bytes, the
// tracks 16 bytes nearer the start, entries 160 to 163 the first record's
// header.
Bytes withShortHeader(const Bytes& bytes) {
    Bytes out = bytes;
    out.erase(out.begin() + 0x2A0, out.begin() + 0x2B0);
    putLe(out, 0x1C, out.size(), 4);
    for (int track = 0; track < 160; ++track) {
        const std::size_t at = 0x20 + 4 * static_cast<std::size_t>(track);
        const std::uint32_t entry = d88parse::le32(out, static_cast<long long>(at));
        if (entry != 0) {
            putLe(out, at, entry - 16, 4);
        }
    }
    return out;
}

// Every real disk and built files of every shape the tests use, whole, with
// a byte more, cut anywhere after the first header, and with a size field
// wrong either way, are D88 files.
TEST(D88InfoBound, D88FilesAreNeverCalledOtherwise) {
    testutil::TempDir dir;
    std::vector<std::pair<std::string, Bytes>> files;
    const std::string folder = REALDISKS_DIR;
    for (const std::string& name : testutil::listDir(folder)) {
        std::string lower = name;
        for (char& c : lower) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        if (lower.size() > 4 && (lower.substr(lower.size() - 4) == ".d88" ||
                                 lower.substr(lower.size() - 4) == ".d77")) {
            const std::string bytes = testutil::readFile(folder + "/" + name);
            files.emplace_back(name, Bytes(bytes.begin(), bytes.end()));
        }
    }
    if (files.empty()) {
        std::printf("[   NOTE   ] no real D88 files at %s: only built files are judged\n",
                    folder.c_str());
    }
    const Image diskA = d88build::standardDisk('A');
    files.emplace_back("set", d88build::build({diskA, d88build::standardDisk('B'),
                                               d88build::standardDisk('U', 2)}));
    files.emplace_back("chained", d88build::chainedImages(3, 20, 0));
    files.emplace_back("staggered", d88build::staggeredImages(2, d88build::FillerIds::counting));
    files.emplace_back("run", d88build::slowestRunDisk(10, 0));
    Image empty;
    empty.name = "UNFORMATTED";
    files.emplace_back("unformatted", d88build::build(empty));
    files.emplace_back("672-byte header", withShortHeader(d88build::build(diskA)));
    Image protectedDisk = d88build::standardDisk('B', 4, "SIXTEEN CHARS...");
    protectedDisk.media = 0x40;
    Bytes protectedBytes = d88build::build(protectedDisk);
    protectedBytes[0x1A] = 0x10;
    files.emplace_back("write-protected 1DD", protectedBytes);

    std::vector<std::pair<std::string, Bytes>> variants;
    for (const auto& [name, bytes] : files) {
        variants.emplace_back(name, bytes);
        // With a byte after it.
        Bytes longer = bytes;
        longer.push_back(0);
        variants.emplace_back(name + "+1", longer);
        // Cut after the header: right after it, in the first record header
        // of its lowest track and after it (every length up to 800 bytes:
        // the test below).
        std::uint32_t first = 0;
        for (int track = 0; track < 164; ++track) {
            const std::uint32_t entry = d88parse::le32(bytes, 0x20 + 4 * track);
            if (entry != 0 && (first == 0 || entry < first)) {
                first = entry;
            }
        }
        std::set<std::size_t> cuts;
        for (const std::size_t cut : {std::size_t{688}, std::size_t{703}, std::size_t{1024},
                                      std::size_t{4096}, static_cast<std::size_t>(first) + 16,
                                      (first + 16 + bytes.size()) / 2, bytes.size() - 1}) {
            cuts.insert(cut);
        }
        for (const std::size_t cut : cuts) {
            if (cut >= 688 && cut < bytes.size()) {
                variants.emplace_back(
                    name + " cut at " + std::to_string(cut),
                    Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
            }
        }
        // A size field wrong in either direction, while a track starts in
        // the file.
        if (first != 0) {
            for (const std::uint32_t size : {0u, 100u, 0x10000000u, 0xFFFFFFFFu}) {
                Bytes wrong = bytes;
                putLe(wrong, 0x1C, size, 4);
                variants.emplace_back(name + " size " + std::to_string(size), wrong);
            }
        }
    }
    expectD88(dir.path(), variants);
}

// Every real disk (and a disk with the 160-track header) cut at every length
// from a whole header to 800 bytes is a D88 file: --check, which shares the
// verdict with every output, names no file not-d88.
TEST(D88InfoBound, RealDisksCutAtEveryLengthAreD88Files) {
    testutil::TempDir dir;
    std::vector<std::pair<std::string, Bytes>> files;
    const std::string folder = REALDISKS_DIR;
    for (const std::string& name : testutil::listDir(folder)) {
        std::string lower = name;
        for (char& c : lower) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        if (lower.size() > 4 && (lower.substr(lower.size() - 4) == ".d88" ||
                                 lower.substr(lower.size() - 4) == ".d77")) {
            const std::string bytes = testutil::readFile(folder + "/" + name);
            files.emplace_back(name, Bytes(bytes.begin(), bytes.end()));
        }
    }
    if (files.empty()) {
        std::printf("[   NOTE   ] no real D88 files at %s: only a built file is cut\n",
                    folder.c_str());
    }
    files.emplace_back("672-byte header",
                       withShortHeader(d88build::build(d88build::standardDisk('A', 2))));
    std::vector<std::string> args = {"--check"};
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files) {
        for (std::size_t cut = 688; cut <= 800 && cut <= bytes.size(); ++cut) {
            const std::string file = std::to_string(names.size()) + ".d88";
            ASSERT_TRUE(d88build::writeFile(
                dir.file(file),
                Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut))));
            args.push_back(file);
            names.push_back(name + " cut at " + std::to_string(cut));
        }
    }
    ASSERT_GT(names.size(), 100u);
    const testutil::RunResult result = runInfo(args, dir.path());
    EXPECT_EQ(result.err, "");
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(": not-d88 ") != std::string::npos) {
            const std::size_t index = std::stoul(line.substr(0, line.find('.')));
            ADD_FAILURE() << names.at(index) << ": " << line;
        }
    }
}

} // namespace

namespace {

// The map heads with the file's own anomalies and each image's, geometry
// among them.
TEST(D88InfoBound, MapHeadsWithTheFileAndGeometryAnomalies) {
    testutil::TempDir dir;
    Image disk = d88build::standardDisk('U', 2);
    disk.tracks[84] = d88build::standardTrack(84);
    Bytes bytes = d88build::build(disk);
    const std::size_t size = bytes.size();
    bytes.push_back(0x1A);
    ASSERT_TRUE(d88build::writeFile(dir.file("in.d88"), bytes));
    const testutil::RunResult map = runInfo({"--map", "map.svg", "in.d88"}, dir.path());
    ASSERT_EQ(map.status, 0) << map.err;
    const std::string svg = testutil::readFile(dir.file("map.svg"));
    char line[96];
    std::snprintf(line, sizeof line,
                  ">file anomalies: bytes after the last image (1): 1 byte at 0x%zX</text>", size);
    EXPECT_NE(svg.find(line), std::string::npos) << svg.substr(0, 800);
    EXPECT_NE(svg.find(">anomalies: geometry the media byte does not allow (1)</text>"),
              std::string::npos)
        << svg.substr(0, 1200);
    // The file's line comes before the first panel.
    EXPECT_LT(svg.find(line), svg.find("d88map-image"));
}

} // namespace
