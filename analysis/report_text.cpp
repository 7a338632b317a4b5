// The default text report and the --check lines.

#include "analysis/report.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace inspect {

namespace {

using diskimage::SectorRecord;

// Paragraph keeps text within lineWidth - 1 columns, so the 80th column stays empty; labelWidth is
// the default column where phrases start after a label.
constexpr int lineWidth = 80;
constexpr int labelWidth = 18;

// Phrases joined by ", " after a label, wrapped before the 80th column and
// continued under the first phrase.
class Paragraph {
  public:
    // The label is written at once, so every path that builds a Paragraph must finish with end().
    // pad() moves to the indent column. For example, "  track 3" is 9 characters, so 9 spaces
    // bring it to column 18.
    Paragraph(Output& out, const char* label, int indent = labelWidth) : out(out), indent(indent) {
        out.text(label);
        column = static_cast<int>(std::strlen(label));
        pad();
    }
    // Each phrase is formatted into a 256-byte buffer, and vsnprintf cuts off longer text. The
    // pending separator is written first. Then the phrase either stays on the line or wraps under
    // the indent. The first phrase has no separator and never wraps.
    void phrase(const char* pattern, ...) __attribute__((format(printf, 2, 3))) {
        char text[256];
        va_list arguments;
        va_start(arguments, pattern);
        std::vsnprintf(text, sizeof text, pattern, arguments);
        va_end(arguments);
        const int length = static_cast<int>(std::strlen(text));
        if (!first) {
            out.text(separator);
            column += static_cast<int>(std::strlen(separator));
            // A separator set by separate() covers one phrase only; after it the comma comes back.
            separator = ",";
            // Wrap check: separator already counted, plus one space, plus the phrase. At column 71
            // after the comma, a 9-character phrase gives 71 + 1 + 9 = 81 > 79, so the separator
            // ends the line and the phrase starts the next one at the indent.
            if (column + 1 + length > lineWidth - 1) {
                out.put('\n');
                column = 0;
                pad();
            } else {
                out.put(' ');
                ++column;
            }
        }
        out.put(text, length);
        column += length;
        first = false;
    }
    void end() { out.put('\n'); }
    // What goes before the next phrase instead of a comma (a space follows).
    void separate(const char* text) { separator = text; }

  private:
    // A label as long as the indent or longer still gets one space, so phrases then start after
    // the label, not at the indent column. On a continuation line, column is 0, so the loop pads
    // all the way to the indent.
    void pad() {
        if (column >= indent) {
            out.put(' ');
            ++column;
        }
        while (column < indent) {
            out.put(' ');
            ++column;
        }
    }
    Output& out;
    int indent;
    int column = 0;
    bool first = true;
    const char* separator = ",";
};

// Writes each recorded place of one kind on its own line, then the rest, count minus places. For
// example, a count of 12 with 5 places gives five lines and then "and 7 more".
void places(Output& out, const Anomalies& anomalies, int kind, const char* indent) {
    for (int k = 0; k < anomalies.places[kind]; ++k) {
        out.text(indent);
        out.text(anomalies.where[kind][k]);
        out.put('\n');
    }
    const std::int64_t more = anomalies.count[kind] - anomalies.places[kind];
    if (more > 0) {
        out.text(indent);
        out.put("and ");
        out.grouped(more);
        out.put(" more\n");
    }
}

// With no anomalies, a "none" line is written only when sayNone is set. The image block passes
// true and the file block passes false, so an empty file block prints nothing. Otherwise the
// heading is followed by each kind with a nonzero count, and its places are indented two spaces
// deeper.
void anomalyBlock(Output& out, const Anomalies& anomalies, const char* heading, const char* indent,
                  bool sayNone) {
    if (!anomalies.any()) {
        if (sayNone) {
            Paragraph line(out, heading);
            line.phrase("none");
            line.end();
        }
        return;
    }
    out.text(heading);
    out.put('\n');
    // inner is the caller's indent plus two spaces. The indents passed here are a few spaces, well
    // within 32 bytes.
    char inner[32];
    std::snprintf(inner, sizeof inner, "%s  ", indent);
    for (int kind = 0; kind < kindCount; ++kind) {
        if (anomalies.count[kind] == 0) {
            continue;
        }
        out.text(indent);
        out.text(kindWords(static_cast<Kind>(kind)));
        out.put(": ");
        out.grouped(anomalies.count[kind]);
        out.put('\n');
        places(out, anomalies, kind, inner);
    }
}

// "0-79", "0-78 even", "0-3, 7, 9-12": the present tracks of the image.
void presentTracks(Paragraph& line, const ImageFacts& image) {
    // The even-step form needs more than two present tracks and a gap of exactly 2 between every
    // pair of neighbours. Tracks 0, 2, …, 78 give "0-78 even only", with the parity taken from the
    // lowest. Tracks 0 and 2 alone fall through to "0, 2".
    bool evenStep = image.present > 2;
    int previous = -1;
    for (int track = 0; track < diskimage::trackTableSize; ++track) {
        if (image.tracks[track].state == TrackState::absent) {
            continue;
        }
        if (previous >= 0 && track - previous != 2) {
            evenStep = false;
        }
        previous = track;
    }
    if (evenStep) {
        line.phrase("%d-%d %s only", image.lowestPresent, image.highestPresent,
                    image.lowestPresent % 2 == 0 ? "even" : "odd");
        return;
    }
    // Otherwise each maximal run of present tracks becomes one phrase. Present 0, 1, 2, 3, 7, 9,
    // 10 gives "0-3", "7" and "9-10", joined with commas by Paragraph.
    int track = 0;
    while (track < diskimage::trackTableSize) {
        if (image.tracks[track].state == TrackState::absent) {
            ++track;
            continue;
        }
        int last = track;
        while (last + 1 < diskimage::trackTableSize &&
               image.tracks[last + 1].state != TrackState::absent) {
            ++last;
        }
        if (last == track) {
            line.phrase("%d", track);
        } else {
            line.phrase("%d-%d", track, last);
        }
        track = last + 1;
    }
}

// Two values get names; a negative value, the caller's way of marking a mix, reads as mixed
// density; any other value is shown in hex.
void densityPhrase(Paragraph& line, int density) {
    if (density == 0x00) {
        line.phrase("MFM");
    } else if (density == 0x40) {
        line.phrase("FM");
    } else if (density < 0) {
        line.phrase("mixed density");
    } else {
        line.phrase("density 0x%02X", density);
    }
}

// The first phrase gives the size. A negative sizeCode reads as mixed sizes, and a code that
// sectorBytes rejects is shown raw. For the R order, a track in order gives a range, or one R for
// a single record. Otherwise up to 16 R values are listed from records, with " ..." when more
// exist. With records null, as for runs, it only says the R order is out of order.
void shapePhrases(Paragraph& line, const TrackFacts& track, const SectorRecord* records) {
    if (track.sizeCode >= 0 && sectorBytes(track.sizeCode) >= 0) {
        char records[32];
        char bytes[32];
        line.phrase("%s x %s bytes", groupedText(records, track.records),
                    groupedText(bytes, sectorBytes(track.sizeCode)));
    } else if (track.sizeCode >= 0) {
        char records[32];
        line.phrase("%s records of N 0x%02X", groupedText(records, track.records), track.sizeCode);
    } else {
        char records[32];
        line.phrase("%s records of mixed sizes", groupedText(records, track.records));
    }
    if (track.inOrder) {
        if (track.records == 1) {
            line.phrase("R%d", track.firstR);
        } else {
            line.phrase("R%d-%d in order", track.firstR, track.lastR);
        }
    } else if (records != nullptr) {
        char order[256];
        int used = std::snprintf(order, sizeof order, "R order");
        const int shown = track.records < 16 ? track.records : 16;
        for (int k = 0; k < shown; ++k) {
            used += std::snprintf(order + used, sizeof order - used, " %d", records[k].id.r);
        }
        if (shown < track.records) {
            std::snprintf(order + used, sizeof order - used, " ...");
        }
        line.phrase("%s", order);
    } else {
        line.phrase("R out of order");
    }
}

// "track 3 from record 5" or, in an earlier image, "image 0 track 3 from
// record 5".
struct RecordText {
    char text[64];
};

// Returns the text inside a struct, by value, so it can be passed straight into one phrase call
// with no buffer at the caller. The record index is 0-based and printed 1-based, so index 4 reads
// "record 5". The image number appears only when the record belongs to another image.
RecordText recordWords(const RecordRef& record, const ImageFacts& image) {
    RecordText words;
    if (record.image == image.index) {
        std::snprintf(words.text, sizeof words.text, "track %d from record %d", record.track,
                      record.record + 1);
    } else {
        std::snprintf(words.text, sizeof words.text, "image %d track %d from record %d",
                      record.image, record.track, record.record + 1);
    }
    return words;
}

// Notes come in a fixed order: density; C and H, only when idsFollowIndex is false; count
// agreement; why the walk ended; duplicates; records cut short; overlap; shared or joined records;
// and last flagged or "clean". "clean" depends only on flagged being 0, so it can follow other
// notes.
void trackNotes(Paragraph& line, const TrackFacts& track, const ImageFacts& image) {
    densityPhrase(line, track.density);
    if (!track.idsFollowIndex) {
        if (track.uniformCH) {
            line.phrase("C %d H %d", track.firstC, track.firstH);
        } else {
            line.phrase("C and H vary");
        }
    }
    if (!track.countsAgree) {
        line.phrase("records disagree on the count");
    } else if (track.firstCount != track.records) {
        line.phrase("count says %d", track.firstCount);
    }
    switch (track.end) {
    case WalkEnd::count:
        break;
    case WalkEnd::zeroCount:
        line.phrase("ends at a record with count 0");
        break;
    case WalkEnd::fileEnd:
        line.phrase("the file ends after record %d", track.records);
        break;
    case WalkEnd::rangeEnd:
        line.phrase("ends at 2^31");
        break;
    case WalkEnd::limit:
        line.phrase("listing stops after 65,535 records");
        break;
    // The joins phrase below covers this end.
    case WalkEnd::joined: // said after the other notes
        break;
    }
    if (track.duplicates > 0) {
        char count[32];
        line.phrase("%s duplicate ID%s", groupedText(count, track.duplicates),
                    track.duplicates == 1 ? "" : "s");
    }
    if (track.cutShort > 0) {
        char count[32];
        line.phrase("%s cut short", groupedText(count, track.cutShort));
    }
    // An overlap track already names the track it starts inside on its own line, so "runs into" is
    // left out for it.
    if (track.overlaps >= 0 && track.state != TrackState::overlap) {
        line.phrase("runs into track %d", track.overlaps);
    }
    if (track.sameAs.image >= 0) {
        line.phrase("after the records of %s", recordWords(track.sameAs, image).text);
    }
    if (track.joins.image >= 0) {
        line.phrase("then the records of %s", recordWords(track.joins, image).text);
    }
    if (track.flagged > 0) {
        char count[32];
        line.phrase("%s flagged", groupedText(count, track.flagged));
    } else {
        line.phrase("clean");
    }
}

// What is said about one record on its detail line, empty for none.
void recordDetail(const SectorRecord& record, std::int64_t fileSize, char* text, int size) {
    // Starts from describeFlags' words and adds at most one note about where the data ends.
    // Running past maxPosition + 1 is checked before running past the file end. held is clamped to
    // 0 when the data starts past the end. Example: data at 1000, 256 bytes, file size 1100 gives
    // "data cut short, 100 of 256 bytes in the file".
    describeFlags(record, true, text, size);
    const std::int64_t dataEnd = record.data + record.dataSize;
    if (dataEnd > diskimage::D88Reader::maxPosition + 1) {
        const int used = static_cast<int>(std::strlen(text));
        std::snprintf(text + used, size - used, "%sdata runs past 2^31", used > 0 ? ", " : "");
    } else if (dataEnd > fileSize) {
        const int used = static_cast<int>(std::strlen(text));
        const std::int64_t held = fileSize > record.data ? fileSize - record.data : 0;
        std::snprintf(text + used, size - used, "%sdata cut short, %lld of %d %s in the file",
                      used > 0 ? ", " : "", static_cast<long long>(held), record.dataSize,
                      bytesWord(record.dataSize));
    }
}

// One line for each flagged or cut-short record; neighbours with the same
// words share a line, so that a run of thousands of records stays one line
// whether their IDs repeat or count up.
//
// An image shows at most TextImage::detailLines such lines, so that the
// summary stays in proportion on files of thousands of flagged records with
// unlike IDs; past them, each track says in one line how many it leaves out.
void recordDetails(Output& out, const SectorRecord* records, const int* places, int count,
                   std::int64_t fileSize, int& linesLeft) {
    char text[200];
    char next[200];
    int k = 0;
    while (k < count) {
        recordDetail(records[k], fileSize, text, sizeof text);
        if (text[0] == '\0') {
            ++k;
            continue;
        }
        // Once the image's lines are used up (linesLeft <= 0), this counts this record and every
        // later record on the track with detail text. While lines remain, the loop does not run
        // and left stays 1.
        std::int64_t left = 1;
        for (int later = k + 1; linesLeft <= 0 && later < count; ++later) {
            recordDetail(records[later], fileSize, next, sizeof next);
            left += next[0] != '\0';
        }
        // Past the image's lines, one line for the rest of the track, unless
        // one record is left: its own line says more.
        if (left > 1) {
            char number[32];
            out.format("      and %s more records with details, not shown; --json lists them\n",
                       groupedText(number, left));
            return;
        }
        // linesLeft can drop below zero here, because one last record past the budget is still
        // shown on its own line.
        --linesLeft;
        int last = k;
        bool sameId = true;
        // A group grows while the next record's detail text matches exactly. sameId stays true
        // only while every record joined has the same raw ID bytes as the first, compared with
        // memcmp.
        while (last + 1 < count) {
            recordDetail(records[last + 1], fileSize, next, sizeof next);
            if (std::strcmp(next, text) != 0) {
                break;
            }
            ++last;
            sameId =
                sameId && std::memcmp(&records[last].id, &records[k].id, sizeof records[k].id) == 0;
        }
        const diskimage::SectorId& id = records[k].id;
        const diskimage::SectorId& lastId = records[last].id;
        char label[96];
        // places[] holds each record's 0-based position on the track, printed plus 1. Examples:
        // "record 5 (00-00-05-01):", "records 3-40 (…):" for a repeated ID, and "… to …" when the
        // IDs differ.
        if (last == k) {
            std::snprintf(label, sizeof label,
                          "      record %d (%02X-%02X-%02X-%02X):", places[k] + 1, id.c, id.h, id.r,
                          id.n);
        } else if (sameId) {
            char from[32];
            char to[32];
            std::snprintf(label, sizeof label, "      records %s-%s (%02X-%02X-%02X-%02X):",
                          groupedText(from, places[k] + 1), groupedText(to, places[last] + 1), id.c,
                          id.h, id.r, id.n);
        } else {
            char from[32];
            char to[32];
            std::snprintf(label, sizeof label,
                          "      records %s-%s (%02X-%02X-%02X-%02X to %02X-%02X-%02X-%02X):",
                          groupedText(from, places[k] + 1), groupedText(to, places[last] + 1), id.c,
                          id.h, id.r, id.n, lastId.c, lastId.h, lastId.r, lastId.n);
        }
        // Indent 8 puts wrapped detail text under column 8. The labels are longer than that, so
        // the first phrase follows the label after a single space.
        Paragraph line(out, label, 8);
        line.phrase("%s", text);
        line.end();
        k = last + 1;
    }
}

void trackLine(Output& out, const ImageFacts& image, int index, const TrackRecords& listed,
               TextImage& text) {
    const TrackFacts& track = image.tracks[index];
    char label[32];
    std::snprintf(label, sizeof label, "  track %d", index);
    // Each case below that returns has already written the label, so each one that prints a reason
    // calls end() before returning.
    Paragraph line(out, label);
    switch (track.state) {
    case TrackState::absent:
        return;
    case TrackState::outside:
        line.phrase("entry 0x%X points outside the image", track.entry);
        line.end();
        return;
    case TrackState::overlap:
        // An overlapping track with records of its own goes on to the shape and notes like a
        // walked one; with none, its single line ends here.
        if (track.records > 0) {
            // Its own records past those it shares, listed here.
            line.phrase("starts inside track %d, at 0x%llX", track.overlaps,
                        static_cast<unsigned long long>(track.start));
            break;
        }
        line.phrase("starts inside track %d, at 0x%llX: its records are not listed again",
                    track.overlaps, static_cast<unsigned long long>(track.start));
        line.end();
        return;
    case TrackState::same:
        line.phrase("starts at %s: the same records, listed there",
                    recordWords(track.sameAs, image).text);
        line.end();
        return;
    case TrackState::walked:
        break;
    }
    // When a track has no records, the end picks the reason. Any end other than zeroCount or
    // rangeEnd is read as the file ending at the track's start.
    if (track.records == 0) {
        switch (track.end) {
        case WalkEnd::zeroCount:
            line.phrase("no records: the first says its track holds 0");
            break;
        case WalkEnd::rangeEnd:
            line.phrase("starts at 0x%llX, past 2^31",
                        static_cast<unsigned long long>(track.start));
            break;
        default:
            line.phrase("starts at 0x%llX, where the file ends",
                        static_cast<unsigned long long>(track.start));
            break;
        }
        line.end();
        return;
    }
    shapePhrases(line, track, listed.records);
    trackNotes(line, track, image);
    line.end();
    // Detail lines follow the track line only when something is flagged or cut short. They draw on
    // the image-wide detailLinesLeft budget.
    if (track.flagged > 0 || track.cutShort > 0) {
        recordDetails(out, listed.records, listed.places, listed.count, image.fileSize,
                      text.detailLinesLeft);
    }
}

// members counts the present tracks in first..last. When it is below the span, absent tracks lie
// inside the run: gaps all of 2 give "even only" or "odd only", and anything else gives "N of
// them". Example: tracks 0-78 with 40 members at step 2 gives "tracks 0-78", "even only". The
// first track's shape stands for the whole run, and records is null, so no R list appears. "clean"
// is printed unconditionally, and textTrack sends only tracks that pass regularTrack here.
void runLine(Output& out, const ImageFacts& image, int first, int last, int members) {
    const TrackFacts& track = image.tracks[first];
    char label[32];
    if (first == last) {
        std::snprintf(label, sizeof label, "  track %d", first);
    } else {
        std::snprintf(label, sizeof label, "  tracks %d-%d", first, last);
    }
    Paragraph line(out, label);
    if (members < last - first + 1) {
        bool stepTwo = true;
        int previous = -1;
        for (int t = first; t <= last; ++t) {
            if (image.tracks[t].state != TrackState::absent) {
                if (previous >= 0 && t - previous != 2) {
                    stepTwo = false;
                }
                previous = t;
            }
        }
        if (stepTwo) {
            line.phrase("%s only", first % 2 == 0 ? "even" : "odd");
        } else {
            line.phrase("%d of them", members);
        }
    }
    shapePhrases(line, track, nullptr);
    densityPhrase(line, track.density);
    line.phrase("clean");
    line.end();
}

// The run of tracks of one regular shape held back, in one line.
void endRun(Output& out, const ImageFacts& image, TextImage& text) {
    // A runFirst of -1 means no run is held. Resetting it after printing stops a run from printing
    // twice, since both textTrack and textImageEnd call this.
    if (text.runFirst >= 0) {
        runLine(out, image, text.runFirst, text.runLast, text.runMembers);
        text.runFirst = -1;
    }
}

// Where a file's run stopped: "track 0 00-00-0B-01 not found".
void stopWords(char* text, int size, const diskimage::RunReport& report) {
    // Each ID field is masked to a byte, so a wider or negative value still prints as two hex
    // digits.
    std::snprintf(text, size, "track %d %02X-%02X-%02X-%02X ", report.stopTrack,
                  report.stopC & 0xFF, report.stopH & 0xFF, report.stopR & 0xFF,
                  report.stopN & 0xFF);
    const int used = static_cast<int>(std::strlen(text));
    // A positive stopHeld means the sector was found but held too few bytes; zero means it was not
    // found.
    if (report.stopHeld > 0) {
        std::snprintf(text + used, size - used, "holds only %d %s", report.stopHeld,
                      bytesWord(report.stopHeld));
    } else {
        std::snprintf(text + used, size - used, "not found");
    }
}

// The first flagged sector of a file's run: "track 75 25-01-0E-01 status
// 0xB0 data CRC error".
void flaggedWords(char* text, int size, const diskimage::RunReport& report) {
    char words[80];
    describeFlags(report.flagged, false, words, sizeof words);
    const diskimage::SectorId& id = report.flagged.id;
    std::snprintf(text, size, "track %d %02X-%02X-%02X-%02X %s", report.flaggedTrack, id.c, id.h,
                  id.r, id.n, words);
}

// With no planned files, nothing is written. Otherwise the heading carries the identified disk
// character. Each file's label is four spaces plus its name, with phrases at column 12. The
// grouped byte count is right-aligned in six columns. Every state other than complete adds the
// stop words or the flagged-sector words.
void filePlan(Output& out, const ImageFacts& image) {
    if (image.fileCount == 0) {
        return;
    }
    out.put("  files of disk ");
    out.put(image.identified);
    out.put(", as d88extract reads them\n");
    for (int k = 0; k < image.fileCount; ++k) {
        const PlannedFile& file = image.files[k];
        // The label is sized as the name field plus the four leading spaces.
        char label[sizeof file.row->name + 4];
        std::snprintf(label, sizeof label, "    %s", file.row->name);
        Paragraph line(out, label, 12);
        char bytes[32];
        char words[160];
        groupedText(bytes, file.wanted);
        line.phrase("%6s bytes from track %d R%d", bytes, file.row->track, file.row->startSector);
        switch (file.state) {
        case FileState::complete:
            line.phrase("complete");
            break;
        case FileState::shortRead:
            line.phrase("short: %d %s readable", file.delivered, bytesWord(file.delivered));
            stopWords(words, sizeof words, file.report);
            line.phrase("%s", words);
            break;
        case FileState::missing:
            line.phrase("missing");
            stopWords(words, sizeof words, file.report);
            line.phrase("%s", words);
            break;
        case FileState::suspect:
            line.phrase("suspect");
            flaggedWords(words, sizeof words, file.report);
            line.phrase("%s", words);
            break;
        }
        line.end();
    }
}

} // namespace

namespace {

// "  file system     FAT12 \"LABEL\", 12 files, 217,101 bytes" for an image
// that holds a file system this tool knows; nothing for one that does not.
void fileSystemLine(Output& out, const fs::Volume& volume) {
    // A volume of kind none prints nothing. The label is quoted, with quote and backslash escaped
    // by a backslash; other bytes go out as they are.
    if (volume.kind == fs::Kind::none) {
        return;
    }
    const fs::VolumeTotals totals = fs::totals(volume);
    out.put("  file system     ");
    out.text(fs::kindTitle(volume.kind));
    if (!volume.label.empty()) {
        // The label is UTF-8 with the bytes no name may hold already escaped.
        out.put(" \"");
        for (const char c : volume.label) {
            if (c == '"' || c == '\\') {
                out.put('\\');
            }
            out.put(c);
        }
        out.put('"');
    }
    out.put(", ");
    volumeTotalsText(out, totals);
    out.put('\n');
}

} // namespace

// Singular words only for exactly 1. The damaged count appears only when it is positive, for
// example "12 files, 217,101 bytes, 2 damaged".
void volumeTotalsText(Output& out, const fs::VolumeTotals& totals) {
    out.grouped(totals.files);
    out.text(totals.files == 1 ? " file, " : " files, ");
    out.grouped(totals.bytes);
    out.text(totals.bytes == 1 ? " byte" : " bytes");
    if (totals.damaged > 0) {
        out.put(", ");
        out.grouped(totals.damaged);
        out.put(" damaged");
    }
}

// Quote and backslash get a backslash. With xml, &, < and > become entities. Any other byte
// outside 0x20-0x7E is written as \x and two hex digits. The unsigned cast keeps bytes of 0x80 and
// above high, so byte 0x8A prints as \x8A rather than comparing as negative.
void quotedName(Output& out, const char* name, int length, bool xml) {
    out.put('"');
    for (int k = 0; k < length; ++k) {
        const unsigned char byte = static_cast<unsigned char>(name[k]);
        if (byte == '"' || byte == '\\') {
            out.put('\\');
            out.put(static_cast<char>(byte));
        } else if (xml && byte == '&') {
            out.put("&amp;");
        } else if (xml && byte == '<') {
            out.put("&lt;");
        } else if (xml && byte == '>') {
            out.put("&gt;");
        } else if (byte < 0x20 || byte > 0x7E) {
            out.put("\\x");
            out.hex(byte, 2);
        } else {
            out.put(static_cast<char>(byte));
        }
    }
    out.put('"');
}

// 'U' reads as a user disk, and any nonzero character as that disk. Zero means no disk was
// identified: a negative idByte then means no identification sector, and otherwise its first byte
// is shown in hex.
void identificationWords(Output& out, const ImageFacts& image) {
    switch (image.identified) {
    case 'U':
        out.put("user disk");
        return;
    case 0:
        break;
    default:
        out.put("disk ");
        out.put(image.identified);
        return;
    }
    if (image.idByte < 0) {
        out.put("no identification sector");
    } else {
        out.put("not a disk of the set (first byte 0x");
        out.hex(static_cast<unsigned>(image.idByte), 2);
        out.put(')');
    }
}

// For a file that is not a D88 file, the reason is the first recorded place of the notD88 kind.
// The heading stops there, and textFileEnd adds nothing more for such a file.
void textFileHeading(Output& out, const FileFacts& file) {
    out.pathText(file.path);
    out.put(": ");
    out.grouped(file.size);
    if (file.notD88) {
        const int kind = static_cast<int>(Kind::notD88);
        out.text(file.size == 1 ? " byte\nnot a D88 file: " : " bytes\nnot a D88 file: ");
        out.text(file.anomalies.where[kind][0]);
        out.put('\n');
        return;
    }
    out.text(file.size == 1 ? " byte, " : " bytes, ");
    out.number(file.images);
    out.text(file.images == 1 ? " image\n" : " images\n");
}

void textSameImage(Output& out, const ImageFacts& image) {
    out.format("\nimage %d at 0x%llX: the same image as image %d\n", image.index,
               static_cast<unsigned long long>(image.offset), image.sameAs);
}

// Must run before textTrack for the image, because it resets the held run and the detail-line
// budget. The field labels are padded to 18 columns, matching labelWidth, so they line up with
// Paragraph lines.
void textImageBegin(Output& out, const ImageFacts& image, TextImage& text) {
    text.runFirst = -1;
    text.detailLinesLeft = TextImage::detailLines;
    out.format("\nimage %d at 0x%llX: ", image.index,
               static_cast<unsigned long long>(image.offset));
    quotedName(out, image.name, image.nameLength);
    out.put("\n  identification  ");
    identificationWords(out, image);
    out.format("\n  write-protect   %s (0x%02X)\n", image.writeProtect != 0 ? "on" : "off",
               image.writeProtect);
    const char* media = mediaName(image.media);
    out.format("  media           0x%02X (%s)\n", image.media,
               media != nullptr ? media : "unknown");
    out.put("  size            ");
    out.grouped(image.sizeField);
    out.put(' ');
    out.text(bytesWord(image.sizeField));
    out.put(" by its size field, ");
    out.grouped(image.bytesPresent);
    out.put(" present\n");
    {
        Paragraph line(out, "  tracks");
        if (image.present == 0) {
            line.phrase("none of 164 present");
        } else {
            line.phrase("%d of 164 present", image.present);
            // The colon and semicolon replace the comma for one phrase each, giving for example
            // "40 of 164 present: 0-78 even only; 640 sectors".
            line.separate(":");
            presentTracks(line, image);
            line.separate(";");
            char sectors[32];
            line.phrase("%s sectors", groupedText(sectors, image.sectors));
        }
        line.end();
    }
}

// Called for each track in order. A regular track of the same shape as the held run's first track
// only extends the run; absent tracks in between are passed over. A regular track of another shape
// prints the held run and starts a new one. An irregular track prints the held run, then its own
// line. A run reaching the last track waits for textImageEnd.
void textTrack(Output& out, const ImageFacts& image, int track, const TrackRecords& listed,
               TextImage& text) {
    const TrackFacts& facts = image.tracks[track];
    if (facts.state == TrackState::absent) {
        return;
    }
    // Following present tracks of one regular shape make one line, absent
    // ones between them passed over.
    if (regularTrack(facts)) {
        if (text.runFirst >= 0 && sameShape(image.tracks[text.runFirst], facts)) {
            text.runLast = track;
            ++text.runMembers;
            return;
        }
        endRun(out, image, text);
        text.runFirst = track;
        text.runLast = track;
        text.runMembers = 1;
        return;
    }
    endRun(out, image, text);
    trackLine(out, image, track, listed, text);
}

// Order: any held run, then the file system line, the file plan, and the anomaly block, which
// always appears and reads "none" when empty.
void textImageEnd(Output& out, const ImageFacts& image, TextImage& text) {
    endRun(out, image, text);
    fileSystemLine(out, image.volume);
    filePlan(out, image);
    anomalyBlock(out, image.anomalies, "  anomalies", "    ", true);
}

void textFileEnd(Output& out, const FileFacts& file) {
    // A file that is not a D88 file says so in its heading, and only that.
    if (file.anomalies.any() && !file.notD88) {
        out.put('\n');
        anomalyBlock(out, file.anomalies, "file anomalies", "  ", false);
    }
}

namespace {

// Writes one line for grep: the path, the image index when an image is given, the kind name, the
// count in parentheses, places joined by "; ", then the rest. Example with count 7 and 2 places:
// "(7): a; b; and 5 more".
void checkLine(Output& out, const FileFacts& file, const ImageFacts* image,
               const Anomalies& anomalies, int kind) {
    out.pathText(file.path);
    if (image != nullptr) {
        out.format(": image %d", image->index);
    }
    out.put(": ");
    out.text(kindName(static_cast<Kind>(kind)));
    out.put(" (");
    out.grouped(anomalies.count[kind]);
    out.put(')');
    for (int k = 0; k < anomalies.places[kind]; ++k) {
        out.put(k == 0 ? ": " : "; ");
        out.text(anomalies.where[kind][k]);
    }
    const std::int64_t more = anomalies.count[kind] - anomalies.places[kind];
    if (more > 0) {
        out.put("; and ");
        out.grouped(more);
        out.put(" more");
    }
    out.put('\n');
}

} // namespace

// Returns the number of lines written. It writes damaged file-system entries that are not deleted,
// then each anomaly kind with a nonzero count, then each planned file that is not complete. A
// suspect file shows its first flagged sector; short and missing files show delivered of wanted
// bytes and where the run stopped.
int checkImage(Output& out, const FileFacts& file, const ImageFacts& image) {
    int lines = 0;
    // Each damaged file of the image's file system, one line each.
    for (const fs::Entry& entry : image.volume.entries) {
        if (!entry.damaged || entry.deleted) {
            continue;
        }
        out.pathText(file.path);
        out.format(": image %d: %s file ", image.index, fs::kindTitle(image.volume.kind));
        out.text(entry.path.c_str());
        out.put(": ");
        out.text(entry.problem.c_str());
        out.put('\n');
        ++lines;
    }
    for (int kind = 0; kind < kindCount; ++kind) {
        if (image.anomalies.count[kind] > 0) {
            checkLine(out, file, &image, image.anomalies, kind);
            ++lines;
        }
    }
    for (int k = 0; k < image.fileCount; ++k) {
        const PlannedFile& planned = image.files[k];
        if (planned.state == FileState::complete) {
            continue;
        }
        // One line however long: the check output is for grep.
        out.pathText(file.path);
        out.format(": image %d, disk %c: %s %s: ", image.index, image.identified, planned.row->name,
                   fileStateName(planned.state));
        char words[160];
        if (planned.state == FileState::suspect) {
            flaggedWords(words, sizeof words, planned.report);
        } else {
            out.format("%d of %d bytes, ", planned.delivered, planned.wanted);
            stopWords(words, sizeof words, planned.report);
        }
        out.text(words);
        out.put('\n');
        ++lines;
    }
    return lines;
}

// Same as checkImage for the file-level anomalies only, without an image part, and returns the
// number of lines written.
int checkFile(Output& out, const FileFacts& file) {
    int lines = 0;
    for (int kind = 0; kind < kindCount; ++kind) {
        if (file.anomalies.count[kind] > 0) {
            checkLine(out, file, nullptr, file.anomalies, kind);
            ++lines;
        }
    }
    return lines;
}

} // namespace inspect
