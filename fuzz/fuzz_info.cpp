// libFuzzer target: d88info's analysis against the reader, and its reports.
//
// The input is written to a memory file and opened twice: once for the
// analysis, once for the reader's own listings, which are the truth here.
// Every image of the file goes through d88info's own pass
// (inspect::inspectFile), with every report at once. The records the
// tracks list (with the place of each in its walk) are collected by header
// position as the pass walks them: no header may be listed twice. Then, for every track with a
// start, its walk is rebuilt from the collected records alone: from the track's start, the record
// listed there, the next header after its data, for as many records as the
// track's walk length says. That must be exactly what the reader's
// listSectorRecords gives for the track, field by field. The record a
// track lists must be one of its own walk at the place walkTrack gives, and
// the track that lists a record must be the first, images before tracks,
// whose walk passes it. A track's references follow from that: sameAs
// names where the record at its start is listed unless the track lists it
// itself; joins names the first record of its walk that another track lists
// after the first record it lists itself. Its record count, where its walk
// stops and why are checked likewise.
//
// The report writers take that pass, each on a stream to /dev/null: the
// JSON for every image, the summary, --check and the map as d88info gives
// them. On files of one image at most, the command itself runs too
// (d88info --ids --map, from option parsing to the map file written in a
// work directory of the process's own, under /dev/shm where that exists,
// else under TMPDIR or /tmp); it must succeed and leave only the map, which
// is removed. Standard output goes to /dev/null, and the input must be
// unchanged. The process leaves its starting directory: start it with
// absolute paths (corpus, -artifact_prefix=).
//
// Any mismatch traps, naming the line of the failed requirement.

#include "analysis/analysis.h"
#include "analysis/driver.h"
#include "analysis/report.h"
#include "diskimage/d88reader.h"
#include "tool/d88info.h"
#include "writers/output.h"

#include "fuzz/memory_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

using diskimage::D88Reader;
using diskimage::SectorRecord;
using inspect::RecordRef;
using inspect::TrackFacts;
using inspect::TrackState;
using inspect::WalkEnd;

namespace {

constexpr int tracks = diskimage::trackTableSize;
// The map d88info draws, in the work directory.
constexpr char mapFile[] = "map.svg";

MemoryFile inputFile;
char workDirectory[4096];

void removeWorkDirectory() {
    std::remove(mapFile);
    if (chdir("/") == 0) {
        rmdir(workDirectory);
    }
}

// A failed requirement names its line, removes the work directory (a trap
// skips the handlers of atexit), then traps.
void require(bool condition, int line = __builtin_LINE()) {
    if (!condition) {
        std::fprintf(stderr, "%s:%d: requirement failed\n", __FILE__, line);
        removeWorkDirectory();
        __builtin_trap();
    }
}

D88Reader analysed;
D88Reader truth;

// A record as a track listed it.
struct Listed {
    SectorRecord record;
    int image;
    int track;
    int index; // among the records that track lists
    int place; // in that track's walk, as walkTrack gives it
};
std::unordered_map<std::int64_t, Listed> listed;
// The first track, as image * tracks + track, whose walk passes a header.
std::unordered_map<std::int64_t, int> firstPasser;
// The facts of every track of every image, and the headers each track
// lists, in order.
std::vector<TrackFacts> facts;
std::vector<std::vector<std::int64_t>> listedBy;

// The reader's listing of one track.
SectorRecord walk[diskimage::maxTrackRecords];

bool sameRecord(const SectorRecord& a, const SectorRecord& b) {
    return a.id.c == b.id.c && a.id.h == b.id.h && a.id.r == b.id.r && a.id.n == b.id.n &&
           a.count == b.count && a.density == b.density && a.deleted == b.deleted &&
           a.status == b.status && a.dataSize == b.dataSize && a.header == b.header &&
           a.data == b.data;
}

bool sameRef(const RecordRef& a, const RecordRef& b) {
    return a.image == b.image && a.track == b.track && a.record == b.record;
}

constexpr RecordRef noRecord = {-1, -1, -1};

RecordRef refTo(const Listed& entry) {
    return RecordRef{entry.image, entry.track, entry.index};
}

const Listed& listedAt(std::int64_t header) {
    const auto found = listed.find(header);
    require(found != listed.end());
    return found->second;
}

// The report writers, each on a stream to /dev/null.
std::FILE* devNull;
Output textOut;
Output checkOut;
Output jsonOut;
Output mapOut;
inspect::SvgMap svgMap;
inspect::Pass pass;

// What a track lists, as the driver walks it: collected by header.
void trackWalked(void*, const inspect::ImageFacts& image, int track,
                 const inspect::TrackRecords& listedNow) {
    const int count = listedNow.count;
    require(count >= 0 && count <= diskimage::maxTrackRecords);
    require(image.tracks[track].records == count);
    const std::size_t rank = static_cast<std::size_t>(image.index) * tracks + track;
    if (listedBy.size() <= rank) {
        facts.resize(rank + 1);
        listedBy.resize(rank + 1);
    }
    std::vector<std::int64_t>& headers = listedBy[rank];
    for (int k = 0; k < count; ++k) {
        const Listed entry{listedNow.records[k], image.index, track, k, listedNow.places[k]};
        require(listed.emplace(listedNow.records[k].header, entry).second);
        headers.push_back(listedNow.records[k].header);
    }
}

// The facts of every track of an image, once the image is walked.
void imageDone(void*, const inspect::ImageFacts& image) {
    const std::size_t first = static_cast<std::size_t>(image.index) * tracks;
    if (facts.size() < first + tracks) {
        facts.resize(first + tracks);
        listedBy.resize(first + tracks);
    }
    for (int track = 0; track < tracks; ++track) {
        facts[first + track] = image.tracks[track];
    }
}

// Runs d88info's pass over every image with every report at once: the
// JSON on every image, the summary, --check and the map on the images they
// report (an image at the offset of an earlier one only says so there),
// and collects what each track lists.
void analyse() {
    textOut.begin(devNull);
    checkOut.begin(devNull);
    jsonOut.begin(devNull);
    mapOut.begin(devNull);
    JsonWriter json(jsonOut);
    inspect::jsonBegin(json);
    svgMap = inspect::SvgMap();
    facts.clear();
    listedBy.clear();
    inspect::Reports reports;
    reports.text = &textOut;
    reports.json = &json;
    reports.check = &checkOut;
    reports.map = &mapOut;
    reports.svg = &svgMap;
    reports.trackWalked = trackWalked;
    reports.imageDone = imageDone;
    inspect::inspectFile(analysed, inputFile.path, reports, pass);
    const inspect::FileFacts& file = pass.file;
    require(file.images == (file.notD88 ? 0 : analysed.imageCount()));
    facts.resize(static_cast<std::size_t>(file.images) * tracks);
    listedBy.resize(facts.size());
    inspect::jsonEnd(json);
    for (Output* out : {&textOut, &checkOut, &jsonOut, &mapOut}) {
        require(out->finish());
    }
}

// The track, as image * tracks + track, that lists the record at `header`.
int listerOf(std::int64_t header) {
    const Listed& entry = listedAt(header);
    return entry.image * tracks + entry.track;
}

int le16At(const std::uint8_t* data, std::int64_t position) {
    return data[position] | data[position + 1] << 8;
}

// Why a walk of `count` records, listed by the reader into `walk`, ends for
// track `rank`, as its facts must say.
WalkEnd expectedEnd(int rank, int count, std::int64_t start, const std::uint8_t* data,
                    std::size_t size) {
    if (count > 0) {
        const SectorRecord& last = walk[count - 1];
        if (listerOf(last.header) != rank) {
            return WalkEnd::joined;
        }
        if (D88Reader::lastOfWalk(last, count - 1)) {
            return count == last.count ? WalkEnd::count : WalkEnd::limit;
        }
    }
    const std::int64_t next = count > 0 ? walk[count - 1].data + walk[count - 1].dataSize : start;
    const std::int64_t headerEnd = next + diskimage::sectorHeaderSize;
    if (headerEnd > D88Reader::maxPosition + 1) {
        return WalkEnd::rangeEnd;
    }
    if (headerEnd > static_cast<std::int64_t>(size)) {
        return WalkEnd::fileEnd;
    }
    // A whole header where the reader stopped: its count is 0.
    require(le16At(data, next + 4) == 0);
    return WalkEnd::zeroCount;
}

// Every track's walk rebuilt from the listed records, against the reader.
void checkWalks(const std::uint8_t* data, std::size_t size) {
    const int images = pass.file.images;
    for (int index = 0; index < images; ++index) {
        require(truth.selectImage(index));
        for (int track = 0; track < tracks; ++track) {
            const int rank = index * tracks + track;
            const TrackFacts& known = facts[rank];
            const std::int64_t start = truth.trackStart(track);
            require(known.entry == truth.trackEntry(track));
            require(known.start == start);
            const int count = truth.listSectorRecords(track, walk, diskimage::maxTrackRecords);
            if (start < 0) {
                require(count == 0 && listedBy[rank].empty());
                require(known.state ==
                        (known.entry == 0 ? TrackState::absent : TrackState::outside));
                continue;
            }
            require(known.walkRecords == count);
            // The walk from the listed records alone.
            std::int64_t header = start;
            int ownFirst = -1;
            RecordRef joins = noRecord;
            for (int k = 0; k < count; ++k) {
                const Listed& entry = listedAt(header);
                require(sameRecord(entry.record, walk[k]));
                header = entry.record.data + entry.record.dataSize;
                const int lister = listerOf(walk[k].header);
                // The first track whose walk passes a record lists it.
                const auto first = firstPasser.emplace(walk[k].header, rank).first;
                require(first->second == lister);
                if (lister == rank && ownFirst < 0) {
                    ownFirst = k;
                } else if (lister != rank && ownFirst >= 0 && joins.image < 0) {
                    joins = refTo(entry);
                }
            }
            // The records it lists lie on its walk where walkTrack says.
            for (const std::int64_t listedHeader : listedBy[rank]) {
                const int place = listedAt(listedHeader).place;
                require(place >= 0 && place < count && walk[place].header == listedHeader);
            }
            const RecordRef sameAs =
                count > 0 && listerOf(start) != rank ? refTo(listedAt(start)) : noRecord;
            require(sameRef(known.sameAs, sameAs));
            require(sameRef(known.joins, joins));
            require(known.stopsAt ==
                    (count > 0 ? walk[count - 1].data + walk[count - 1].dataSize : start));
            require(known.end == expectedEnd(rank, count, start, data, size));
            require(known.state != TrackState::same ||
                    (listedBy[rank].empty() && sameAs.image >= 0));
        }
    }
    // Every listed record lies on a walk.
    require(firstPasser.size() == listed.size());
}

// d88info's exit status for one command line.
int runInfo(std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), "d88info");
    arguments.push_back(inputFile.path);
    std::vector<char*> argv;
    for (const char* argument : arguments) {
        argv.push_back(const_cast<char*>(argument));
    }
    argv.push_back(nullptr);
    return runD88Info(static_cast<int>(argv.size()) - 1, argv.data());
}

// d88info --ids --map on the input: it must succeed and leave the map alone
// in the work directory, a regular file, which is then removed.
void runCommand() {
    require(runInfo({"--ids", "--map", mapFile}) == 0);
    DIR* dir = opendir(".");
    require(dir != nullptr);
    int entries = 0;
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        ++entries;
        require(std::strcmp(entry->d_name, mapFile) == 0);
        struct stat info;
        require(lstat(entry->d_name, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0);
    }
    closedir(dir);
    require(entries == 1);
    std::remove(mapFile);
}

} // namespace

// AddressSanitizer's defaults for these targets: no allocation stacks and
// a small quarantine. Every input makes blocks of its own sizes, and
// recording a stack and keeping 256 MiB of freed blocks for each cost more
// than the checks; an access outside a block is still reported where it
// happens. ASAN_OPTIONS overrides them.
extern "C" const char* __asan_default_options() {
    return "malloc_context_size=0:quarantine_size_mb=8";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    inputFile = createMemoryFile("input.d88");
    enterWorkDirectory(workDirectory, sizeof workDirectory, "d88fuzz-info");
    std::atexit(removeWorkDirectory);
    devNull = std::fopen("/dev/null", "w");
    // Every record of the file is walked, as d88info reads ahead for it.
    if (devNull == nullptr || !analysed.setReadAhead(128 * 1024)) {
        std::perror("/dev/null");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    require(setContent(inputFile, data, size));

    require(analysed.open(inputFile.path) && truth.open(inputFile.path));
    analyse();
    checkWalks(data, size);
    analysed.close();
    truth.close();
    // What this input's checks allocated goes with it: libFuzzer reruns,
    // under LeakSanitizer, every input that leaves more blocks allocated than
    // it found, which the collections kept to the next input made most of
    // them do.
    listed.clear();
    firstPasser.clear();
    listedBy.clear();

    // The command itself, on files of one image at most: it changes its
    // reader's buffer for each image, which costs a mapping of memory each
    // time under AddressSanitizer.
    if (pass.file.images <= 1) {
        runCommand();
    }
    require(hasContent(inputFile, data, size));
    return 0;
}
