#include "analysis/analysis.h"

#include "writers/output.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace inspect {

namespace {

using diskimage::D88Reader;
using diskimage::SectorRecord;

constexpr std::int64_t maxPosition = D88Reader::maxPosition;

// Every walk lists into this one buffer: room for the most records a walk
// visits, so that memory does not grow with the file.
SectorRecord recordBuffer[diskimage::maxTrackRecords];

// The packed IDs of a long track, sorted to find duplicates.
std::uint32_t idBuffer[diskimage::maxTrackRecords];

// Takes the track starts of every image of the open file, each with the
// first track that starts there, and each image's offset and rows.
void collectStarts(D88Reader& reader, FileFacts& file) {
    file.sweep.clear();
    for (int index = 0; index < file.images; ++index) {
        reader.selectImage(index);
        file.imageOffsets[index] = reader.imageOffset();
        file.imageRows[index] = 0;
        for (int track = 0; track < diskimage::trackTableSize; ++track) {
            if (reader.trackEntry(track) != 0) {
                file.imageRows[index] = track + 1;
            }
            const std::int64_t start = reader.trackStart(track);
            if (start >= 0) {
                file.sweep.addStart(start, index * diskimage::trackTableSize + track);
            }
        }
    }
}

constexpr RecordRef noRecord = {-1, -1, -1};

// Where a record the sweep names is listed: image, track and index.
RecordRef listedRef(const Sweep& sweep, const Sweep::Listed& listed) {
    if (listed.start < 0) {
        return noRecord;
    }
    const int rank = sweep.rank(listed.start);
    return RecordRef{rank / diskimage::trackTableSize, rank % diskimage::trackTableSize,
                     listed.record};
}

// The places in its walk of the records a track lists (its owned records),
// beside recordBuffer.
int placeBuffer[diskimage::maxTrackRecords];

// Sector data of a file of the plan: the longest row.
unsigned char runBuffer[longestFile * sectorSize];

// Data bytes a track can hold at the media's data rate and rotation speed
// (2D, 2DD, 1D, 1DD: 250 kbit/s at 300 rpm; 2HD: 500 kbit/s at 360 rpm),
// before any gaps; a track holding more cannot come from such a disk.
std::int64_t trackCapacity(int media) {
    return media == 0x20 ? 10416 : 6250;
}

// The track table indexes of a 40-cylinder disk (with a few spare
// cylinders) of two sides, for 2D and 1D media.
constexpr int shortMediaTracks = 84;

std::uint32_t packedId(const SectorRecord& record) {
    return static_cast<std::uint32_t>(record.id.c) << 24 |
           static_cast<std::uint32_t>(record.id.h) << 16 |
           static_cast<std::uint32_t>(record.id.r) << 8 | record.id.n;
}

unsigned long long hexValue(std::int64_t position) {
    return static_cast<unsigned long long>(position);
}

void findDuplicates(ImageFacts& image, int track, const SectorRecord* records, const int* places,
                    int count) {
    TrackFacts& facts = image.tracks[track];
    // Short tracks, the common case, compare pairwise; long ones are sorted.
    if (count <= 64) {
        for (int k = 1; k < count; ++k) {
            for (int earlier = 0; earlier < k; ++earlier) {
                if (packedId(records[earlier]) == packedId(records[k])) {
                    ++facts.duplicates;
                    const diskimage::SectorId& id = records[k].id;
                    image.anomalies.add(
                        Kind::duplicateId,
                        "track %d record %d (%02X-%02X-%02X-%02X) repeats record %d", track,
                        places[k] + 1, id.c, id.h, id.r, id.n, places[earlier] + 1);
                    break;
                }
            }
        }
        return;
    }
    for (int k = 0; k < count; ++k) {
        idBuffer[k] = packedId(records[k]);
    }
    std::sort(idBuffer, idBuffer + count);
    for (int k = 1; k < count; ++k) {
        if (idBuffer[k] == idBuffer[k - 1]) {
            ++facts.duplicates;
            const std::uint32_t id = idBuffer[k];
            image.anomalies.add(
                Kind::duplicateId, "track %d: %02X-%02X-%02X-%02X more than once", track,
                static_cast<unsigned>(id >> 24), static_cast<unsigned>(id >> 16 & 0xFF),
                static_cast<unsigned>(id >> 8 & 0xFF), static_cast<unsigned>(id & 0xFF));
        }
    }
}

// Sums up the records of a walked track into its facts and the anomalies.
// Its facts of the walk (start, end, span, references) are set before.
void sumUp(D88Reader& reader, ImageFacts& image, int track, const SectorRecord* records,
           const int* places, int count) {
    TrackFacts& facts = image.tracks[track];
    Anomalies& anomalies = image.anomalies;
    const std::int64_t fileSize = reader.fileSize();
    facts.records = count;
    if (count > 0) {
        const SectorRecord& first = records[0];
        facts.firstCount = first.count;
        facts.sizeCode = first.id.n;
        facts.density = first.density;
        facts.firstR = first.id.r;
        facts.firstC = first.id.c;
        facts.firstH = first.id.h;
        facts.lastR = records[count - 1].id.r;
    }
    for (int k = 0; k < count; ++k) {
        const SectorRecord& record = records[k];
        const diskimage::SectorId& id = record.id;
        if (record.count != facts.firstCount) {
            facts.countsAgree = false;
            anomalies.add(Kind::countMismatch,
                          "track %d record %d (%02X-%02X-%02X-%02X) says %d, record 1 says %d",
                          track, places[k] + 1, id.c, id.h, id.r, id.n, record.count,
                          facts.firstCount);
        }
        if (id.n != facts.sizeCode) {
            facts.sizeCode = -1;
        }
        if (record.density != facts.density) {
            facts.density = -1;
        }
        if (k > 0 && id.r != records[k - 1].id.r + 1) {
            facts.inOrder = false;
        }
        if (id.c != (track >> 1) || id.h != (track & 1)) {
            facts.idsFollowIndex = false;
        }
        if (id.c != facts.firstC || id.h != facts.firstH) {
            facts.uniformCH = false;
        }
        const std::int64_t expected = sectorBytes(id.n);
        if (record.dataSize != expected) {
            if (expected < 0) {
                anomalies.add(Kind::dataSize,
                              "track %d record %d (%02X-%02X-%02X-%02X): %d %s, N names no size",
                              track, places[k] + 1, id.c, id.h, id.r, id.n, record.dataSize,
                              bytesWord(record.dataSize));
            } else {
                anomalies.add(Kind::dataSize,
                              "track %d record %d (%02X-%02X-%02X-%02X): %d %s, N says %lld", track,
                              places[k] + 1, id.c, id.h, id.r, id.n, record.dataSize,
                              bytesWord(record.dataSize), static_cast<long long>(expected));
            }
        }
        if (record.flagged()) {
            char words[80];
            describeFlags(record, false, words, sizeof words);
            anomalies.add(Kind::flaggedSector, "track %d record %d (%02X-%02X-%02X-%02X): %s",
                          track, places[k] + 1, id.c, id.h, id.r, id.n, words);
        }
        if (flaggedRecord(record)) {
            ++facts.flagged;
        }
        const std::int64_t dataEnd = record.data + record.dataSize;
        if (dataEnd > maxPosition + 1) {
            ++facts.cutShort;
            anomalies.add(Kind::outOfRange,
                          "track %d record %d (%02X-%02X-%02X-%02X): data runs past 2^31", track,
                          places[k] + 1, id.c, id.h, id.r, id.n);
        } else if (dataEnd > fileSize) {
            ++facts.cutShort;
            const std::int64_t held = fileSize > record.data ? fileSize - record.data : 0;
            anomalies.add(Kind::truncatedData,
                          "track %d record %d (%02X-%02X-%02X-%02X): %d %s, the file holds %lld",
                          track, places[k] + 1, id.c, id.h, id.r, id.n, record.dataSize,
                          bytesWord(record.dataSize), static_cast<long long>(held));
        }
        facts.dataBytes += record.dataSize;
    }

    // Why the walk ended, said by the track that owns its last record.
    const std::int64_t next = facts.stopsAt;
    const int walked = facts.walkRecords;
    if (facts.end == WalkEnd::zeroCount) {
        if (walked > 0) {
            facts.countsAgree = false;
            anomalies.add(Kind::countMismatch,
                          "track %d record %d at 0x%llX says 0 and ends the track, record 1 "
                          "says %d",
                          track, walked + 1, hexValue(next), facts.firstCount);
        }
    } else if (facts.end == WalkEnd::rangeEnd) {
        anomalies.add(Kind::outOfRange, "track %d: record %d at 0x%llX lies past 2^31", track,
                      walked + 1, hexValue(next));
    } else if (facts.end == WalkEnd::fileEnd) {
        // "record 4 of 2" where the records disagree on their count: the
        // walk went on past the count the last record read states.
        const int stated = count > 0 ? records[count - 1].count : 0;
        if (count > 0 && walked + 1 <= stated) {
            anomalies.add(Kind::truncatedHeader,
                          "track %d: the file ends before record %d of %d, at 0x%llX", track,
                          walked + 1, stated, hexValue(next));
        } else if (count > 0) {
            anomalies.add(Kind::truncatedHeader,
                          "track %d: the file ends before record %d, at 0x%llX (the last record "
                          "read says %d)",
                          track, walked + 1, hexValue(next), stated);
        } else {
            anomalies.add(Kind::truncatedHeader, "track %d starts at 0x%llX, where the file ends",
                          track, hexValue(next));
        }
    }

    // Records whose R counts up by one have distinct IDs.
    if (!facts.inOrder) {
        findDuplicates(image, track, records, places, count);
    }

    image.flaggedRecords += facts.flagged;
}

void planFiles(D88Reader& reader, ImageFacts& image, const FileEntry* table) {
    for (const FileEntry* row = table; row->startSector > 0 && image.fileCount < 8; ++row) {
        PlannedFile& file = image.files[image.fileCount++];
        file.row = row;
        FileRun run = fileRun(*row);
        if (run.bytes > static_cast<int>(sizeof runBuffer)) {
            run.bytes = sizeof runBuffer;
        }
        file.wanted = run.bytes;
        file.report.places = file.taken;
        file.report.placesRoom = longestFile;
        file.delivered = readRun(reader, run, runBuffer, &file.report);
        file.state = fileState(file.wanted, file.delivered, file.report);
    }
}

} // namespace

const char* kindName(Kind kind) {
    static const char* const names[kindCount] = {
        "truncated-header", "truncated-data",    "out-of-range",   "data-size",
        "count-mismatch",   "duplicate-id",      "flagged-sector", "track-overlap",
        "track-outside",    "size-field",        "one-sided",      "geometry",
        "trailing-bytes",   "images-past-limit", "not-d88",
    };
    return names[static_cast<int>(kind)];
}

const char* kindWords(Kind kind) {
    static const char* const words[kindCount] = {
        "truncated record headers",
        "records with data cut short",
        "records past 2^31, which no read reaches",
        "data sizes other than 128 << N",
        "records that disagree on their count",
        "duplicate sector IDs",
        "flagged sectors (status byte or deleted mark)",
        "overlapping tracks",
        "tracks outside the image",
        "size field that disagrees with the bytes present",
        "one-sided layout under a two-sided media byte",
        "geometry the media byte does not allow",
        "bytes after the last image",
        "images past the 64th",
        "not a D88 file",
    };
    return words[static_cast<int>(kind)];
}

void Anomalies::clear() {
    for (int k = 0; k < kindCount; ++k) {
        count[k] = 0;
        places[k] = 0;
    }
}

bool Anomalies::any() const {
    for (int k = 0; k < kindCount; ++k) {
        if (count[k] > 0) {
            return true;
        }
    }
    return false;
}

void Anomalies::add(Kind kind, const char* pattern, ...) {
    const int k = static_cast<int>(kind);
    ++count[k];
    if (places[k] < maxPlaces) {
        va_list arguments;
        va_start(arguments, pattern);
        std::vsnprintf(where[k][places[k]], placeSize, pattern, arguments);
        va_end(arguments);
        ++places[k];
    }
}

bool regularTrack(const TrackFacts& track) {
    return track.state == TrackState::walked && track.records > 0 && track.end == WalkEnd::count &&
           track.countsAgree && track.firstCount == track.records && track.sizeCode >= 0 &&
           track.density >= 0 && track.inOrder && track.idsFollowIndex && track.flagged == 0 &&
           track.duplicates == 0 && track.cutShort == 0 && track.overlaps < 0;
}

bool sameShape(const TrackFacts& a, const TrackFacts& b) {
    return a.records == b.records && a.sizeCode == b.sizeCode && a.density == b.density &&
           a.firstR == b.firstR;
}

void describeFlags(const SectorRecord& record, bool withSize, char* text, int size) {
    int used = 0;
    auto append = [&](const char* pattern, auto... values) {
        if (used < size) {
            const int wrote = std::snprintf(text + used, size - used, pattern, values...);
            used += wrote > 0 ? wrote : 0;
        }
    };
    text[0] = '\0';
    if (record.status != 0) {
        const char* words = statusWords(record.status);
        append("status 0x%02X", record.status);
        if (words != nullptr) {
            append(" %s", words);
        }
    }
    if (record.deleted != 0) {
        append("%sdeleted mark 0x%02X", used > 0 ? ", " : "", record.deleted);
    }
    const std::int64_t expected = sectorBytes(record.id.n);
    if (withSize && record.dataSize != expected) {
        if (expected < 0) {
            append("%sdata size %d, N names no size", used > 0 ? ", " : "", record.dataSize);
        } else {
            append("%sdata size %d, N says %lld", used > 0 ? ", " : "", record.dataSize,
                   static_cast<long long>(expected));
        }
    }
}

const char* groupedText(char* text, std::int64_t value) {
    *groupedDecimal(text, value) = '\0';
    return text;
}

std::int64_t sectorBytes(int n) {
    return n >= 0 && n <= 23 ? static_cast<std::int64_t>(128) << n : -1;
}

const char* mediaName(int media) {
    switch (media) {
    case 0x00:
        return "2D";
    case 0x10:
        return "2DD";
    case 0x20:
        return "2HD";
    case 0x30:
        return "1D";
    case 0x40:
        return "1DD";
    default:
        return nullptr;
    }
}

namespace {

// Takes a track's facts of its walk from the sweep: its state, where its
// records are listed, what it shares with earlier tracks of the image.
void prepareTrack(ImageFacts& image, int track) {
    TrackFacts& facts = image.tracks[track];
    if (facts.state != TrackState::walked) {
        return;
    }
    const Sweep& sweep = *image.sweep;
    const int start = sweep.find(facts.start);
    facts.walk = start;
    const Sweep::WalkResult& walk = sweep.result(start);
    const RecordRef walkFirst = listedRef(sweep, walk.first);
    const RecordRef walkThen = listedRef(sweep, walk.then);
    // A track at the start of an earlier one walks alike: its records are
    // all owned by earlier tracks.
    const bool first = sweep.rank(start) == image.index * diskimage::trackTableSize + track;
    const int owned = first ? walk.owned : 0;
    facts.walkRecords = walk.records;
    facts.stopsAt = walk.spanEnd;
    facts.end = walk.end;
    if (walk.records > 0 && owned == 0) {
        facts.sameAs = walkFirst;
    } else if (first && walkFirst.image >= 0 &&
               (walkFirst.image != image.index || walkFirst.track != track)) {
        facts.sameAs = walkFirst;
    }
    if (first) {
        facts.joins = walkThen;
    }
    // The walk's end is said by the track that owns its last record.
    if (walk.records > 0 && !(first && walk.endOwned)) {
        facts.end = WalkEnd::joined;
    }
    // A track that starts where an earlier track's records lie shares them:
    // it is named, and its records are left to the earlier track. One that
    // starts at or past the end of them all shares nothing, unless an
    // earlier track without records starts at the same place.
    const bool pastEarlier = facts.start >= image.walkedEnd && !image.walkedEmpty;
    for (int earlier = 0; earlier < track && !pastEarlier; ++earlier) {
        const TrackFacts& other = image.tracks[earlier];
        if (other.state == TrackState::walked &&
            (facts.start == other.start ||
             (facts.start > other.start && facts.start < other.spanEnd))) {
            facts.state = TrackState::overlap;
            facts.overlaps = earlier;
            image.anomalies.add(Kind::trackOverlap, "track %d starts inside track %d, at 0x%llX",
                                track, earlier, hexValue(facts.start));
            break;
        }
    }
    // A track at the start of an earlier one of this image that is not
    // walked either (its records are listed in an earlier image) shares it.
    for (int earlier = 0;
         earlier < track && facts.state == TrackState::walked && facts.sameAs.image >= 0;
         ++earlier) {
        const TrackFacts& other = image.tracks[earlier];
        if (other.state == TrackState::same && other.start == facts.start) {
            facts.state = TrackState::overlap;
            facts.overlaps = earlier;
            image.anomalies.add(Kind::trackOverlap, "track %d starts inside track %d, at 0x%llX",
                                track, earlier, hexValue(facts.start));
        }
    }
    if (owned == 0 && facts.sameAs.image >= 0) {
        if (facts.state == TrackState::walked) {
            facts.state = TrackState::same;
        }
        return;
    }
    facts.records = owned;
    facts.spanEnd = walk.ownedEnd;
    const int count = owned;
    Anomalies& anomalies = image.anomalies;
    const std::int64_t imageEnd = image.offset + image.sizeField;
    if (count > 0 && facts.spanEnd > imageEnd) {
        anomalies.add(Kind::trackOutside,
                      "track %d: records run to 0x%llX, past the image's end at 0x%llX", track,
                      hexValue(facts.spanEnd), hexValue(imageEnd));
    }
    if (facts.state == TrackState::overlap) {
        // Its records that no earlier walk passes are its own: listed and
        // summed up here like those of any track. The bytes it shares are
        // summed up with the track it starts inside.
        image.sectors += count;
        return;
    }
    // A track that starts before an earlier one and runs into it. Tracks
    // stored one after another start at or past the end of every earlier one.
    const bool afterEarlier = facts.start >= image.walkedEnd;
    if (count > 0 && facts.spanEnd > image.walkedEnd) {
        image.walkedEnd = facts.spanEnd;
    }
    if (count == 0) {
        image.walkedEmpty = true;
    }
    for (int earlier = 0; earlier < track && count > 0 && !afterEarlier; ++earlier) {
        const TrackFacts& other = image.tracks[earlier];
        if (other.state == TrackState::walked && other.records > 0 && facts.start < other.spanEnd &&
            other.start < facts.spanEnd) {
            facts.overlaps = earlier;
            anomalies.add(Kind::trackOverlap, "track %d runs into track %d, 0x%llX to 0x%llX",
                          track, earlier, hexValue(facts.start), hexValue(facts.spanEnd));
            break;
        }
    }
    // A walk that met a record of an earlier track of this image runs into
    // that track, wherever it started.
    if (facts.overlaps < 0 && facts.joins.image == image.index) {
        facts.overlaps = facts.joins.track;
        anomalies.add(Kind::trackOverlap, "track %d runs into track %d, 0x%llX to 0x%llX", track,
                      facts.joins.track, hexValue(facts.start), hexValue(facts.spanEnd));
    }
    image.sectors += count;
}

} // namespace

void beginFile(D88Reader& reader, const char* path, FileFacts& file, int sweepReadAhead) {
    file.path = path;
    file.size = reader.fileSize();
    file.images = reader.imageCount();
    file.anomalies.clear();
    // One rule for every tool (diskimage/verdict.h): a file that is not a
    // D88 file has no image, only the reason.
    file.verdict = diskimage::judgeFile(reader);
    file.notD88 = !file.verdict.d88;
    if (file.notD88) {
        file.images = 0;
        file.anomalies.add(Kind::notD88, "%s", file.verdict.reason);
    }
    // Selecting an image fills the window at its header: with a large
    // window, 64 images cost 64 large reads (8 MB on set64) before the
    // sweep reads the file once more.
    if (sweepReadAhead > 0) {
        reader.setReadAhead(0);
    }
    collectStarts(reader, file);
    if (sweepReadAhead > 0) {
        reader.setReadAhead(sweepReadAhead);
    }
    file.sweep.run(reader);
    // The file's own anomalies are known from the index, so that a report
    // can show them before the images.
    const std::int64_t end = reader.indexEnd();
    if (file.notD88) {
        return;
    }
    if (reader.imagesPastLimit()) {
        file.anomalies.add(Kind::imagesPastLimit, "another image header at 0x%llX is not read",
                           hexValue(end));
    } else if (end >= 0 && end < file.size) {
        const long long bytes = static_cast<long long>(file.size - end);
        file.anomalies.add(Kind::trailingBytes, "%lld byte%s at 0x%llX", bytes,
                           bytes == 1 ? "" : "s", hexValue(end));
    }
}

void finishFile(D88Reader&, FileFacts&) {}

void beginImage(D88Reader& reader, FileFacts& file, int index, ImageFacts& image) {
    reader.selectImage(index);
    image.index = index;
    image.offset = reader.imageOffset();
    image.fileSize = file.size;
    const char* name = reader.imageName();
    image.nameLength = static_cast<int>(std::strlen(name));
    std::memcpy(image.name, name, image.nameLength + 1);
    image.writeProtect = reader.writeProtect();
    image.media = reader.mediaType();
    image.sizeField = reader.sizeField();
    const std::int64_t available = file.size > image.offset ? file.size - image.offset : 0;
    image.bytesPresent = image.sizeField < available ? image.sizeField : available;
    image.sameAs = -1;
    for (int earlier = 0; earlier < index; ++earlier) {
        if (file.imageOffsets[earlier] == image.offset) {
            image.sameAs = earlier;
            break;
        }
    }
    file.imageOffsets[index] = image.offset;

    image.present = 0;
    image.lowestPresent = -1;
    image.highestPresent = -1;
    image.evenOnly = true;
    image.sectors = 0;
    image.flaggedRecords = 0;
    image.fileCount = 0;
    image.walkedEnd = -1;
    image.walkedEmpty = false;
    image.anomalies.clear();
    image.sweep = &file.sweep;

    if (image.sizeField < static_cast<std::uint32_t>(diskimage::imageHeaderSize)) {
        image.anomalies.add(Kind::sizeField, "size field %u is smaller than the %d-byte header",
                            image.sizeField, diskimage::imageHeaderSize);
    } else if (image.sizeField > available) {
        image.anomalies.add(Kind::sizeField, "size field %u; the file holds %lld bytes from 0x%llX",
                            image.sizeField, static_cast<long long>(available),
                            hexValue(image.offset));
    }

    for (int track = 0; track < diskimage::trackTableSize; ++track) {
        TrackFacts& facts = image.tracks[track];
        facts = TrackFacts();
        facts.entry = reader.trackEntry(track);
        facts.start = reader.trackStart(track);
        facts.overlaps = -1;
        facts.walk = -1;
        facts.sameAs = noRecord;
        facts.joins = noRecord;
        facts.countsAgree = true;
        facts.inOrder = true;
        facts.idsFollowIndex = true;
        facts.uniformCH = true;
        if (facts.entry == 0) {
            facts.state = TrackState::absent;
            continue;
        }
        ++image.present;
        if (image.lowestPresent < 0) {
            image.lowestPresent = track;
        }
        image.highestPresent = track;
        if (track % 2 != 0) {
            image.evenOnly = false;
        }
        if (facts.start < 0) {
            facts.state = TrackState::outside;
            image.anomalies.add(Kind::trackOutside,
                                "track %d: entry 0x%X points outside the image (size %u)", track,
                                facts.entry, image.sizeField);
        } else {
            facts.state = TrackState::walked;
        }
    }

    // The identification, read as d88extract reads it.
    image.idHeld = readIdentification(reader, runBuffer);
    image.idByte = image.idHeld > 0 ? runBuffer[0] : -1;
    image.identified = image.idHeld > 0 ? diskOf(image.idByte) : 0;
    if (const FileEntry* table = fileTable(image.identified)) {
        planFiles(reader, image, table);
    }
    for (int track = 0; track < diskimage::trackTableSize; ++track) {
        prepareTrack(image, track);
    }
}

TrackRecords walkTrack(D88Reader& reader, ImageFacts& image, int track) {
    TrackFacts& facts = image.tracks[track];
    if ((facts.state != TrackState::walked && facts.state != TrackState::overlap) ||
        facts.records == 0) {
        return TrackRecords{recordBuffer, placeBuffer, 0};
    }
    const Sweep& sweep = *image.sweep;
    const int count =
        sweep.listOwned(reader, facts.walk, recordBuffer, placeBuffer, diskimage::maxTrackRecords);
    sumUp(reader, image, track, recordBuffer, placeBuffer, count);
    return TrackRecords{recordBuffer, placeBuffer, count};
}

void finishImage(D88Reader&, ImageFacts& image) {
    const char* media = mediaName(image.media);
    if (media == nullptr) {
        image.anomalies.add(Kind::geometry, "media byte 0x%02X names none of 2D, 2DD, 2HD, 1D, 1DD",
                            image.media);
    }
    const bool twoSided = image.media == 0x00 || image.media == 0x10 || image.media == 0x20;
    if (twoSided && image.present >= 2 && image.evenOnly) {
        image.anomalies.add(Kind::oneSided, "only even tracks, %d to %d, under media 0x%02X %s",
                            image.lowestPresent, image.highestPresent, image.media, media);
    }
    if ((image.media == 0x00 || image.media == 0x30) && image.highestPresent >= shortMediaTracks) {
        image.anomalies.add(Kind::geometry,
                            "tracks up to %d present; media %s holds tracks 0 to %d",
                            image.highestPresent, media, shortMediaTracks - 1);
    }
    if (media != nullptr) {
        const std::int64_t capacity = trackCapacity(image.media);
        for (int track = 0; track < diskimage::trackTableSize; ++track) {
            const TrackFacts& facts = image.tracks[track];
            if ((facts.state == TrackState::walked || facts.state == TrackState::overlap) &&
                facts.dataBytes > capacity) {
                char bytes[32];
                char most[32];
                image.anomalies.add(
                    Kind::geometry, "track %d holds %s data bytes; a %s track at most %s", track,
                    groupedText(bytes, facts.dataBytes), media, groupedText(most, capacity));
            }
        }
    }
}

} // namespace inspect
