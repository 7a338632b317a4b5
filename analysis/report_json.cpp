// The --json document, written as the tracks are walked: one JSON value
// for the whole run, one line for each file, image, track and record.

#include "analysis/report.h"

#include <cstring>

namespace inspect {

namespace {

// Writes an array with one object for each anomaly kind whose count is not zero, in the order of
// the kinds, so an image or file without anomalies gets an empty array.
void anomaliesJson(JsonWriter& json, const Anomalies& anomalies) {
    json.open('[', true);
    for (int kind = 0; kind < kindCount; ++kind) {
        if (anomalies.count[kind] == 0) {
            continue;
        }
        json.open('{');
        json.key("kind");
        json.text(kindName(static_cast<Kind>(kind)));
        // The words the summary and the map use for the kind.
        json.key("words");
        json.text(kindWords(static_cast<Kind>(kind)));
        json.key("count");
        json.number(anomalies.count[kind]);
        json.key("where");
        json.open('[');
        // The "where" list takes anomalies.places[kind] strings, a number kept apart from "count",
        // so the two need not agree.
        for (int k = 0; k < anomalies.places[kind]; ++k) {
            json.text(anomalies.where[kind][k]);
        }
        // The first close ends the "where" array and the second the kind's object.
        json.close();
        json.close();
    }
    json.close();
}

// The fields of a sector ID on a track, in the open object.
void sectorIdJson(JsonWriter& json, int track, int c, int h, int r, int n) {
    json.key("track");
    json.number(track);
    json.key("c");
    json.number(c);
    json.key("h");
    json.number(h);
    json.key("r");
    json.number(r);
    json.key("n");
    json.number(n);
}

// {"image":I,"track":T,"record":K}
void recordRefJson(JsonWriter& json, const RecordRef& record) {
    json.open('{');
    json.key("image");
    json.number(record.image);
    json.key("track");
    json.number(record.track);
    json.key("record");
    json.number(record.record);
    json.close();
}

// Each planned file's object: "stop" is null unless the run report says the read stopped, and
// "flagged" is null unless flaggedTrack is zero or more.
void plannedFileJson(JsonWriter& json, const PlannedFile& file) {
    json.open('{');
    json.key("name");
    json.text(file.row->name);
    json.key("bytes");
    json.number(file.wanted);
    json.key("read");
    json.number(file.delivered);
    json.key("state");
    json.text(fileStateName(file.state));
    json.key("track");
    json.number(file.row->track);
    json.key("sector");
    json.number(file.row->startSector);
    json.key("stop");
    const diskimage::RunReport& report = file.report;
    if (report.stopped) {
        json.open('{');
        sectorIdJson(json, report.stopTrack, report.stopC, report.stopH, report.stopR,
                     report.stopN);
        json.key("held");
        json.number(report.stopHeld);
        json.close();
    } else {
        json.null();
    }
    json.key("flagged");
    if (report.flaggedTrack >= 0) {
        const diskimage::SectorId& id = report.flagged.id;
        json.open('{');
        sectorIdJson(json, report.flaggedTrack, id.c, id.h, id.r, id.n);
        json.key("status");
        json.number(report.flagged.status);
        json.key("deleted");
        json.number(report.flagged.deleted);
        json.close();
    } else {
        json.null();
    }
    json.close();
}

// The longest record line: ten fields, the data offset up to 19 digits.
constexpr std::size_t recordRoom = 160;
// The numbers of a track's line after its first key: four decimals and
// their keys.
constexpr std::size_t trackHeadRoom = 4 * decimalRoom + 32;

// Copies the bytes without any terminator and returns the place after them, so the writes of a
// line chain one after another.
char* literal(char* at, const char* text, std::size_t length) {
    std::memcpy(at, text, length);
    return at + length;
}

// sizeof on a string literal counts its terminating nul, hence the minus one: "{\"c\":" holds 5
// characters and sizeof gives 6. It works only on array literals, not on pointers.
#define LITERAL(at, text) literal(at, text, sizeof text - 1)

// One record's line, at most recordRoom bytes, written in place: the
// listing of a large file is mostly these.
char* recordJson(char* at, const diskimage::SectorRecord& record) {
    // Writes with no bounds check of its own, so the caller must have reserved recordRoom bytes
    // first and commits the returned end.
    at = LITERAL(at, "{\"c\":");
    at = decimal(at, record.id.c);
    at = LITERAL(at, ",\"h\":");
    at = decimal(at, record.id.h);
    at = LITERAL(at, ",\"r\":");
    at = decimal(at, record.id.r);
    at = LITERAL(at, ",\"n\":");
    at = decimal(at, record.id.n);
    at = LITERAL(at, ",\"count\":");
    at = decimal(at, record.count);
    at = LITERAL(at, ",\"density\":");
    at = decimal(at, record.density);
    at = LITERAL(at, ",\"deleted\":");
    at = decimal(at, record.deleted);
    at = LITERAL(at, ",\"status\":");
    at = decimal(at, record.status);
    at = LITERAL(at, ",\"size\":");
    at = decimal(at, record.dataSize);
    at = LITERAL(at, ",\"data\":");
    at = decimal(at, record.data);
    *at++ = '}';
    return at;
}

} // namespace

// A name already held keeps its place but takes the later image, so the last image in order wins:
// image 0 and image 2 both writing X leave X with image 2. An image at the offset of an earlier
// one is recorded as that earlier image, and missing files are never listed.
void WrittenFiles::note(const ImageFacts& image) {
    const int owner = image.sameAs >= 0 ? image.sameAs : image.index;
    for (int k = 0; k < image.fileCount; ++k) {
        const PlannedFile& file = image.files[k];
        if (file.state == FileState::missing) {
            continue;
        }
        int at = 0;
        while (at < count && std::strcmp(names[at], file.row->name) != 0) {
            ++at;
        }
        if (at == count) {
            // Once `most` names are held, a further new name is dropped, while names already held
            // still move to later images.
            if (count == most) {
                continue;
            }
            names[count++] = file.row->name;
        }
        images[at] = owner;
    }
}

// Leaves the outer object and its "files" array open; jsonEnd closes both, so the two must be
// called as a pair around all the files.
void jsonBegin(JsonWriter& json) {
    json.open('{');
    json.key("files");
    json.open('[', true);
}

void jsonEnd(JsonWriter& json) {
    json.close(true);
    json.close();
    json.out.put('\n');
}

// Leaves the file's object and its "images" array open for the images; jsonFileEnd closes them.
void jsonFileBegin(JsonWriter& json, const FileFacts& file) {
    json.open('{');
    json.key("path");
    json.text(file.path);
    json.key("size");
    json.number(file.size);
    // Whether it is a D88 file at all, and why not.
    json.key("verdict");
    json.open('{');
    json.key("d88");
    json.boolean(file.verdict.d88);
    json.key("reason");
    if (file.verdict.d88) {
        json.null();
    } else {
        json.text(file.verdict.reason);
    }
    json.close();
    json.key("images");
    json.open('[', true);
}

void jsonFileEnd(JsonWriter& json, const FileFacts& file, const WrittenFiles& written) {
    // This close ends the "images" array, so the keys that follow belong to the file's object; the
    // last close ends that object.
    json.close();
    // Which image's copy of each file d88extract leaves: a later image's
    // file of the same name replaces an earlier one's.
    json.key("written");
    json.open('[', true);
    for (int k = 0; k < written.count; ++k) {
        json.open('{');
        json.key("name");
        json.text(written.names[k]);
        json.key("image");
        json.number(written.images[k]);
        json.close();
    }
    json.close();
    json.key("anomalies");
    anomaliesJson(json, file.anomalies);
    json.close();
}

// The name is written twice: as JSON text from its raw bytes, and under "name_hex" as two hex
// digits per byte, so a 3-byte name gives 6 digits. The image object and its "tracks" array stay
// open for jsonTrack until jsonImageEnd.
void jsonImageBegin(JsonWriter& json, const ImageFacts& image) {
    Output& out = json.out;
    json.open('{');
    json.key("index");
    json.number(image.index);
    json.key("offset");
    json.number(image.offset);
    json.key("name");
    json.value();
    out.jsonBytes(image.name, image.nameLength);
    json.key("name_hex");
    json.value();
    out.put('"');
    for (int k = 0; k < image.nameLength; ++k) {
        out.hex(static_cast<unsigned char>(image.name[k]), 2);
    }
    out.put('"');
    json.key("write_protected");
    json.boolean(image.writeProtect != 0);
    json.key("write_protect");
    json.number(image.writeProtect);
    json.key("media");
    json.number(image.media);
    json.key("media_name");
    const char* media = mediaName(image.media);
    if (media != nullptr) {
        json.text(media);
    } else {
        json.null();
    }
    json.key("size");
    json.number(image.sizeField);
    json.key("bytes");
    json.number(image.bytesPresent);
    json.key("identified");
    // `identified` is a single character, made into a one-character string; zero means not
    // identified and gives null.
    if (image.identified != 0) {
        const char letter[2] = {image.identified, '\0'};
        json.text(letter);
    } else {
        json.null();
    }
    json.key("id_byte");
    // A negative idByte or sameAs stands for none and is written as null.
    if (image.idByte >= 0) {
        json.number(image.idByte);
    } else {
        json.null();
    }
    json.key("same_as");
    if (image.sameAs >= 0) {
        json.number(image.sameAs);
    } else {
        json.null();
    }
    json.key("tracks");
    json.open('[', true);
}

void jsonTrack(JsonWriter& json, const ImageFacts& image, int track,
               const diskimage::SectorRecord* records, int count, bool withRecords) {
    const TrackFacts& facts = image.tracks[track];
    json.open('{');
    // The first key through the writer, which then counts a value in the
    // object; the numbers after it written in place, as a record's are:
    // a fuzzed file has 164 tracks in each of its images.
    json.key("track");
    json.value();
    // The numbers after "track" are written straight into reserved space and committed at the
    // returned end, so this block must stay within trackHeadRoom; a negative start is written as
    // null.
    char* at = json.out.reserve(trackHeadRoom);
    at = decimal(at, track);
    at = LITERAL(at, ",\"entry\":");
    at = decimal(at, facts.entry);
    at = LITERAL(at, ",\"start\":");
    at = facts.start >= 0 ? decimal(at, facts.start) : LITERAL(at, "null");
    at = LITERAL(at, ",\"records\":");
    at = decimal(at, facts.walkRecords);
    json.out.commit(at);
    // Only a track whose records are those of another place gets "same_records_as".
    if (facts.sameAs.image >= 0) {
        json.key("same_records_as");
        recordRefJson(json, facts.sameAs);
    }
    if (withRecords) {
        json.key("sectors");
        json.open('[', true);
        for (int k = 0; k < count; ++k) {
            // After the listing's first record the separator and the record share one reservation;
            // the first record goes through json.value() so the writer counts it.
            if (json.midListing()) {
                char* at = json.out.reserve(JsonWriter::separatorRoom + recordRoom);
                json.out.commit(recordJson(json.listingSeparator(at), records[k]));
            } else {
                json.value();
                json.out.commit(recordJson(json.out.reserve(recordRoom), records[k]));
            }
        }
        json.close();
    } else {
        // The records it lists, those no earlier track's walk passes.
        json.key("listed");
        json.number(count);
    }
    if (facts.joins.image >= 0) {
        json.key("continues_as");
        recordRefJson(json, facts.joins);
    }
    json.close();
}

#undef LITERAL

void fileSystemJson(JsonWriter& json, const fs::Volume& volume) {
    json.open('{');
    json.key("kind");
    // An image without a recognised file system gets a null kind and the reason, and none of the
    // totals.
    if (volume.kind == fs::Kind::none) {
        json.null();
        json.key("reason");
        json.text(volume.reason.c_str());
    } else {
        const fs::VolumeTotals totals = fs::totals(volume);
        json.text(fs::kindName(volume.kind));
        json.key("label");
        json.text(volume.label.c_str());
        json.key("free_bytes");
        json.number(volume.freeBytes);
        json.key("file_count");
        json.number(totals.files);
        json.key("bytes");
        json.number(totals.bytes);
        json.key("damaged");
        json.number(totals.damaged);
    }
    json.close();
}

void jsonImageEnd(JsonWriter& json, const ImageFacts& image) {
    // The first close ends the "tracks" array opened by jsonImageBegin, so the sums, files, file
    // system and anomalies become keys of the image's object, which the last close ends.
    json.close();
    // The records of its walked tracks, as the summary and the map count them.
    json.key("sectors");
    json.number(image.sectors);
    json.key("files");
    json.open('[', true);
    for (int k = 0; k < image.fileCount; ++k) {
        plannedFileJson(json, image.files[k]);
    }
    json.close();
    json.key("filesystem");
    fileSystemJson(json, image.volume);
    json.key("anomalies");
    anomaliesJson(json, image.anomalies);
    json.close();
}

} // namespace inspect
