// The --json document, written as the tracks are walked: one JSON value
// for the whole run, one line for each file, image, track and record.

#include "tool/report.h"

#include <cstring>

namespace inspect {

namespace {

// Writes a JSON array with one object for each kind whose count is nonzero, in kind order, each on
// its own line after `indent`; with none it is just "[]". "count" is the tally, while "where"
// lists only the first places[kind] entries of where[kind].
void anomaliesJson(Output& out, const Anomalies& anomalies, const char* indent) {
    out.put('[');
    bool first = true;
    for (int kind = 0; kind < kindCount; ++kind) {
        if (anomalies.count[kind] == 0) {
            continue;
        }
        out.text(first ? "\n" : ",\n");
        first = false;
        out.text(indent);
        out.put("{\"kind\":\"");
        out.text(kindName(static_cast<Kind>(kind)));
        out.put("\",\"count\":");
        out.number(anomalies.count[kind]);
        out.put(",\"where\":[");
        for (int k = 0; k < anomalies.places[kind]; ++k) {
            if (k > 0) {
                out.put(',');
            }
            out.jsonText(anomalies.where[kind][k]);
        }
        out.put("]}");
    }
    if (!first) {
        out.put('\n');
        // The closing bracket one level out.
        const char* at = indent;
        while (at[0] != '\0' && at[1] != '\0') {
            out.put(*at++);
        }
    }
    out.put(']');
}

// Leaves the object open, so that callers can add their own fields ("held", or "status" and
// "deleted") and close it with '}'.
void sectorIdJson(Output& out, int track, int c, int h, int r, int n) {
    out.put("{\"track\":");
    out.number(track);
    out.put(",\"c\":");
    out.number(c);
    out.put(",\"h\":");
    out.number(h);
    out.put(",\"r\":");
    out.number(r);
    out.put(",\"n\":");
    out.number(n);
}

// {"image":I,"track":T,"record":K}
void recordRefJson(Output& out, const RecordRef& record) {
    out.put("{\"image\":");
    out.number(record.image);
    out.put(",\"track\":");
    out.number(record.track);
    out.put(",\"record\":");
    out.number(record.record);
    out.put('}');
}

// "stop" and "flagged" are each an object or null: a run that did not stop gives a null stop, and
// a negative flaggedTrack gives a null flagged.
void plannedFileJson(Output& out, const PlannedFile& file) {
    out.put("{\"name\":");
    out.jsonText(file.row->name);
    out.put(",\"bytes\":");
    out.number(file.wanted);
    out.put(",\"read\":");
    out.number(file.delivered);
    out.put(",\"state\":\"");
    out.text(fileStateName(file.state));
    out.put("\",\"track\":");
    out.number(file.row->track);
    out.put(",\"sector\":");
    out.number(file.row->startSector);
    out.put(",\"stop\":");
    const diskimage::RunReport& report = file.report;
    if (report.stopped) {
        sectorIdJson(out, report.stopTrack, report.stopC, report.stopH, report.stopR, report.stopN);
        out.put(",\"held\":");
        out.number(report.stopHeld);
        out.put('}');
    } else {
        out.put("null");
    }
    out.put(",\"flagged\":");
    if (report.flaggedTrack >= 0) {
        const diskimage::SectorId& id = report.flagged.id;
        sectorIdJson(out, report.flaggedTrack, id.c, id.h, id.r, id.n);
        out.put(",\"status\":");
        out.number(report.flagged.status);
        out.put(",\"deleted\":");
        out.number(report.flagged.deleted);
        out.put('}');
    } else {
        out.put("null");
    }
    out.put('}');
}

// The longest record line: ten fields, the data offset up to 19 digits.
constexpr std::size_t recordRoom = 160;

// Copies `length` bytes without a terminator and returns the end, so calls can be chained.
char* literal(char* at, const char* text, std::size_t length) {
    std::memcpy(at, text, length);
    return at + length;
}

// sizeof counts the literal's terminating NUL, hence the - 1; it works only on string literals,
// not on pointers.
#define LITERAL(at, text) literal(at, text, sizeof text - 1)

// One record's line, at most recordRoom bytes, written in place: the
// listing of a large file is mostly these.
char* recordJson(char* at, const diskimage::SectorRecord& record) {
    // The leading newline and four spaces put each record on its own line, one level inside its
    // track.
    at = LITERAL(at, "\n    {\"c\":");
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

#undef LITERAL

} // namespace

// Calls must nest in this order: jsonBegin, then for each file jsonFileBegin, its images
// (jsonImageBegin, jsonTrack for each track, jsonImageEnd), jsonFileEnd, and finally jsonEnd.
void jsonBegin(Output& out) {
    out.put("{\"files\":[");
}

void jsonEnd(Output& out) {
    out.put("\n]}\n");
}

// `first` picks the separator, so no comma comes before the first file; the object stays open
// until jsonFileEnd.
void jsonFileBegin(Output& out, const FileFacts& file, bool first) {
    out.text(first ? "\n {\"path\":" : ",\n {\"path\":");
    out.jsonText(file.path);
    out.put(",\"size\":");
    out.number(file.size);
    out.put(",\"images\":[");
}

void jsonFileEnd(Output& out, const FileFacts& file) {
    // The bracket goes on its own line only when image lines were written, so a file without
    // images gives "[]".
    out.text(file.images > 0 ? "\n ],\"anomalies\":" : "],\"anomalies\":");
    anomaliesJson(out, file.anomalies, "  ");
    out.put('}');
}

void jsonImageBegin(Output& out, const ImageFacts& image, bool first) {
    out.text(first ? "\n  {\"index\":" : ",\n  {\"index\":");
    out.number(image.index);
    out.put(",\"offset\":");
    out.number(image.offset);
    out.put(",\"name\":");
    // The name appears twice: as a JSON string of its raw bytes, and as two hex digits per byte,
    // so that bytes 'A' and 'B' give "4142".
    out.jsonBytes(image.name, image.nameLength);
    out.put(",\"name_hex\":\"");
    for (int k = 0; k < image.nameLength; ++k) {
        out.hex(static_cast<unsigned char>(image.name[k]), 2);
    }
    out.put("\",\"write_protected\":");
    out.text(image.writeProtect != 0 ? "true" : "false");
    out.put(",\"write_protect\":");
    out.number(image.writeProtect);
    out.put(",\"media\":");
    out.number(image.media);
    out.put(",\"media_name\":");
    const char* media = mediaName(image.media);
    if (media != nullptr) {
        out.put('"');
        out.text(media);
        out.put('"');
    } else {
        out.put("null");
    }
    out.put(",\"size\":");
    out.number(image.sizeField);
    out.put(",\"bytes\":");
    out.number(image.bytesPresent);
    out.put(",\"identified\":");
    // identified is a single character, and 0 means none; a negative idByte or sameAs is written
    // as null.
    if (image.identified != 0) {
        out.put('"');
        out.put(image.identified);
        out.put('"');
    } else {
        out.put("null");
    }
    out.put(",\"id_byte\":");
    if (image.idByte >= 0) {
        out.number(image.idByte);
    } else {
        out.put("null");
    }
    out.put(",\"same_as\":");
    if (image.sameAs >= 0) {
        out.number(image.sameAs);
    } else {
        out.put("null");
    }
    out.put(",\"tracks\":[");
}

void jsonTrack(Output& out, const ImageFacts& image, int track,
               const diskimage::SectorRecord* records, int count, bool first) {
    const TrackFacts& facts = image.tracks[track];
    out.text(first ? "\n   {\"track\":" : ",\n   {\"track\":");
    out.number(track);
    out.put(",\"entry\":");
    out.number(facts.entry);
    out.put(",\"start\":");
    if (facts.start >= 0) {
        out.number(facts.start);
    } else {
        out.put("null");
    }
    // Unlike "start", these keys are left out rather than written as null when the image index is
    // negative.
    if (facts.sameAs.image >= 0) {
        out.put(",\"same_records_as\":");
        recordRefJson(out, facts.sameAs);
    }
    out.put(",\"sectors\":[");
    for (int k = 0; k < count; ++k) {
        // Each record is written straight into recordRoom reserved bytes, including a leading
        // comma after the first, and commit keeps only the bytes up to where it ended.
        char* at = out.reserve(recordRoom);
        if (k > 0) {
            *at++ = ',';
        }
        at = recordJson(at, records[k]);
        out.commit(at);
    }
    out.text(count > 0 ? "\n   ]" : "]");
    if (facts.joins.image >= 0) {
        out.put(",\"continues_as\":");
        recordRefJson(out, facts.joins);
    }
    out.put('}');
}

void jsonImageEnd(Output& out, const ImageFacts& image) {
    bool anyTrack = false;
    // Whether any track line was written is judged by whether any track in the table has a nonzero
    // entry; this decides if the closing bracket gets its own line.
    for (int track = 0; track < diskimage::trackTableSize; ++track) {
        anyTrack = anyTrack || image.tracks[track].entry != 0;
    }
    out.text(anyTrack ? "\n  ],\"files\":[" : "],\"files\":[");
    for (int k = 0; k < image.fileCount; ++k) {
        out.text(k == 0 ? "\n   " : ",\n   ");
        plannedFileJson(out, image.files[k]);
    }
    out.text(image.fileCount > 0 ? "\n  ],\"anomalies\":" : "],\"anomalies\":");
    anomaliesJson(out, image.anomalies, "   ");
    out.put('}');
}

} // namespace inspect
