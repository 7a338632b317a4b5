// The --map picture: one SVG document with a panel for each image of a
// file. A panel draws the image's tracks as rows (track index 0 at the top)
// and their records as cells in stored order, each cell coloured by the
// record's state; absent tracks, tracks that share records with an earlier
// one and tracks outside the image are drawn as such, and the sectors of
// the files of disks A and B are outlined and labelled.
//
// The document is plain SVG 1.1 in ASCII: no ids, no style sheet, no
// external references, and every colour and size in a style attribute,
// which a page's style sheet does not override, so that it shows the same
// standalone and inlined into an HTML page (classes start with "d88map-"
// and carry no style).

#include "analysis/report.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace inspect {

namespace {

using diskimage::SectorRecord;

constexpr int pageWidth = 960;
constexpr int gridLeft = 56;
constexpr int gridRight = pageWidth - 16;
constexpr int gridWidth = gridRight - gridLeft;
constexpr int rowHeight = 10;
constexpr int gridTop = 92; // from the panel's top
constexpr int panelBottom = 24;
constexpr int samePanelHeight = 44;
constexpr int fileLineHeight = 20;

// Cell colours by record state, and the others of the picture.
constexpr const char* cleanFill = "#7cc47c";
constexpr const char* deletedFill = "#f0ad4e";
constexpr const char* errorFill = "#d9534f";
constexpr const char* oddSizeFill = "#9c7bd6";
constexpr const char* cutShortFill = "#3c3c3c";
constexpr const char* absentFill = "#f1f1f1";
constexpr const char* sharedFill = "#b9c8f2";
constexpr const char* outsideFill = "#f6cccc";
constexpr const char* emptyFill = "#fafafa";
constexpr const char* outlineColour = "#14307a";
constexpr const char* problemColour = "#b00000";
// File labels: bold, with a white halo over the cells.
constexpr const char* labelStyle =
    ";font-weight:bold;stroke:#fff;stroke-width:2.5;paint-order:stroke";

// A coordinate with two decimals at most.
void coordinate(Output& out, double value) {
    const long long hundredths = static_cast<long long>(value * 100 + (value >= 0 ? 0.5 : -0.5));
    out.number(hundredths / 100);
    const int fraction = static_cast<int>(hundredths % 100);
    if (fraction != 0) {
        out.put('.');
        out.put(static_cast<char>('0' + fraction / 10));
        if (fraction % 10 != 0) {
            out.put(static_cast<char>('0' + fraction % 10));
        }
    }
}

void rect(Output& out, double x, double y, double width, double height, const char* fill,
          const char* extra = "") {
    out.put("<rect x=\"");
    coordinate(out, x);
    out.put("\" y=\"");
    coordinate(out, y);
    out.put("\" width=\"");
    coordinate(out, width);
    out.put("\" height=\"");
    coordinate(out, height);
    out.put("\" style=\"fill:");
    out.text(fill);
    out.text(extra);
    out.put("\"/>");
}

// The opening tag of text at (x, y): size in pixels, anchor "start",
// "middle" or "end", colour, and more style declarations in `extra`.
void textStart(Output& out, double x, double y, int size, const char* anchor, const char* fill,
               const char* extra = "") {
    out.put("<text x=\"");
    coordinate(out, x);
    out.put("\" y=\"");
    coordinate(out, y);
    out.format("\" style=\"font-size:%dpx;text-anchor:%s;fill:%s%s\">", size, anchor, fill, extra);
}

// Text inside an element, with & < > as entities: an anomaly kind's words
// ("data sizes other than 128 << N") as the summary shows them.
void xmlText(Output& out, const char* text) {
    for (const char* at = text; *at != '\0'; ++at) {
        switch (*at) {
        case '&':
            out.put("&amp;");
            break;
        case '<':
            out.put("&lt;");
            break;
        case '>':
            out.put("&gt;");
            break;
        default:
            out.put(*at);
        }
    }
}

enum class CellState { clean, deleted, error, oddSize, cutShort };

CellState cellState(const SectorRecord& record, std::int64_t fileSize) {
    const std::int64_t dataEnd = record.data + record.dataSize;
    if (dataEnd > fileSize || dataEnd > diskimage::D88Reader::maxPosition + 1) {
        return CellState::cutShort;
    }
    if (record.status != 0 && record.status != diskimage::statusDeletedData) {
        return CellState::error;
    }
    if (record.status != 0 || record.deleted != 0) {
        return CellState::deleted;
    }
    if (record.dataSize != sectorBytes(record.id.n)) {
        return CellState::oddSize;
    }
    return CellState::clean;
}

const char* cellFill(CellState state) {
    switch (state) {
    case CellState::clean:
        return cleanFill;
    case CellState::deleted:
        return deletedFill;
    case CellState::error:
        return errorFill;
    case CellState::oddSize:
        return oddSizeFill;
    case CellState::cutShort:
        return cutShortFill;
    }
    return cleanFill;
}

void legend(Output& out, double y) {
    struct Item {
        const char* fill;
        const char* stroke;
        const char* words;
    };
    static const Item items[] = {
        {cleanFill, nullptr, "clean"},
        {deletedFill, nullptr, "deleted mark"},
        {errorFill, nullptr, "error status"},
        {oddSizeFill, nullptr, "odd data size"},
        {cutShortFill, nullptr, "truncated"},
        {absentFill, "#c8c8c8", "absent track"},
        {sharedFill, nullptr, "shares an earlier track"},
        {"none", outlineColour, "file of disk A or B"},
    };
    double x = gridLeft;
    for (const Item& item : items) {
        char extra[80] = "";
        if (item.stroke != nullptr) {
            std::snprintf(extra, sizeof extra, ";stroke:%s;stroke-width:1.5", item.stroke);
        }
        rect(out, x, y, 10, 10, item.fill, extra);
        textStart(out, x + 14, y + 9, 10, "start", "#333");
        out.text(item.words);
        out.put("</text>\n");
        x += 14 + 5.4 * static_cast<double>(std::strlen(item.words)) + 10;
    }
}

} // namespace

double SvgMap::rowTop(int track) const {
    return panelTop + gridTop + track * rowHeight;
}

void SvgMap::trackBar(Output& out, int track, const char* fill, const char* stroke,
                      const char* words) const {
    char extra[80] = "";
    if (stroke != nullptr) {
        std::snprintf(extra, sizeof extra, ";stroke:%s;stroke-dasharray:2 2", stroke);
    }
    rect(out, gridLeft, rowTop(track), barWidth, rowHeight - 1, fill, extra);
    if (words != nullptr) {
        textStart(out, gridLeft + 4, rowTop(track) + rowHeight - 2, 8, "start", "#333");
        out.text(words);
        out.put("</text>");
    }
    out.put('\n');
}

// The cells of a track with a tooltip each: a rect holding a title.
void SvgMap::cellsWithTitles(Output& out, int track, const SectorRecord* records, int count,
                             std::int64_t fileSize) const {
    const double gap = cellWidth >= 4 ? 1 : 0;
    for (int k = 0; k < count; ++k) {
        const SectorRecord& record = records[k];
        const diskimage::SectorId& id = record.id;
        out.put("<rect class=\"d88map-cell\" x=\"");
        coordinate(out, gridLeft + k * cellWidth);
        out.put("\" y=\"");
        coordinate(out, rowTop(track));
        out.put("\" width=\"");
        coordinate(out, cellWidth - gap);
        out.format(
            "\" height=\"%d\" style=\"fill:%s\"><title>track %d record %d: %02X-%02X-%02X-%02X, "
            "%d %s",
            rowHeight - 1, cellFill(cellState(record, fileSize)), track, k + 1, id.c, id.h, id.r,
            id.n, record.dataSize, bytesWord(record.dataSize));
        char words[160];
        describeFlags(record, true, words, sizeof words);
        if (words[0] != '\0') {
            out.put(", ");
            out.text(words);
        }
        out.put("</title></rect>\n");
    }
}

// The records of `file` that lie on `track`, outlined: those its run took
// from this track. The label goes on the file's first outline, or on its
// first track when nothing was read.
void SvgMap::fileOutline(Output& out, const PlannedFile& file, int track,
                         const SectorRecord* records, int count) const {
    const FileEntry& row = *file.row;
    const bool problem = file.state != FileState::complete;
    // The headers of the sectors taken from this track, by file position:
    // the order in which the track's records are listed.
    std::int64_t headers[longestFile];
    int here = 0;
    const int taken = file.report.taken < longestFile ? file.report.taken : longestFile;
    for (int k = 0; k < taken; ++k) {
        if (file.taken[k].track == track) {
            headers[here++] = file.taken[k].header;
        }
    }
    std::sort(headers, headers + here);
    const bool labelHere = track == row.track;
    bool labelled = false;
    int segmentStart = -1;
    int segmentEnd = -1;
    auto flush = [&]() {
        if (segmentStart < 0) {
            return;
        }
        rect(out, gridLeft + segmentStart * cellWidth + 0.5, rowTop(track) - 0.5,
             (segmentEnd - segmentStart + 1) * cellWidth - 1, rowHeight, "none",
             problem ? ";stroke:#b00000;stroke-width:1.5" : ";stroke:#14307a;stroke-width:1.5");
        out.put('\n');
        if (labelHere && !labelled) {
            textStart(out, gridLeft + segmentStart * cellWidth + 3, rowTop(track) + rowHeight - 2,
                      8, "start", problem ? problemColour : outlineColour, labelStyle);
            out.text(row.name);
            if (problem) {
                out.put(' ');
                out.text(fileStateName(file.state));
            }
            out.put("</text>\n");
            labelled = true;
        }
        segmentStart = -1;
    };
    if (here > 0) {
        int next = 0;
        for (int k = 0; k < count; ++k) {
            while (next < here && headers[next] < records[k].header) {
                ++next;
            }
            const bool inFile = next < here && headers[next] == records[k].header;
            if (inFile && segmentStart >= 0 && k == segmentEnd + 1) {
                segmentEnd = k;
            } else if (inFile) {
                flush();
                segmentStart = segmentEnd = k;
            }
        }
        flush();
    }
    if (labelHere && !labelled) {
        // Where the first sector would stand on a track of records in order.
        const double column = row.startSector - 1 < widestRecords ? row.startSector - 1 : 0;
        textStart(out, gridLeft + column * cellWidth + 3, rowTop(track) + rowHeight - 2, 8, "start",
                  problem ? problemColour : outlineColour, labelStyle);
        out.text(row.name);
        out.put(' ');
        out.text(fileStateName(file.state));
        out.put("</text>\n");
    }
}

// How every map begins, and its title, the next line.
constexpr char mapStart[] = "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"";
constexpr char mapTitle[] = "<title>D88 disk map</title>\n";

bool isSvgMap(const unsigned char* bytes, int count) {
    const int startLength = static_cast<int>(sizeof mapStart) - 1;
    if (count < startLength || std::memcmp(bytes, mapStart, startLength) != 0) {
        return false;
    }
    // The first line ends before the title.
    const int titleLength = static_cast<int>(sizeof mapTitle) - 1;
    for (int at = startLength; at < count; ++at) {
        if (bytes[at] == '\n') {
            return count - (at + 1) >= titleLength &&
                   std::memcmp(bytes + at + 1, mapTitle, titleLength) == 0;
        }
    }
    return false;
}

void svgBegin(Output& out, SvgMap& map, const FileFacts& file) {
    map.cellsLeft = SvgMap::maxCells;
    int height = 8;
    for (int index = 0; index < file.images; ++index) {
        bool same = false;
        for (int earlier = 0; earlier < index; ++earlier) {
            same = same || file.imageOffsets[earlier] == file.imageOffsets[index];
        }
        // An image's rows: its tracks up to the highest present one.
        const int rows = file.imageRows[index] > 0 ? file.imageRows[index] : 1;
        map.panelHeights[index] = same ? samePanelHeight : gridTop + rows * rowHeight + panelBottom;
        height += map.panelHeights[index];
    }
    if (file.images == 0) {
        height += samePanelHeight;
    }
    // The file's own anomalies (bytes after the last image, ...) head the
    // map, one line.
    const bool fileLine = file.images > 0 && file.anomalies.any();
    if (fileLine) {
        height += fileLineHeight;
    }
    out.put(mapStart);
    out.format("%d\" height=\"%d\" viewBox=\"0 0 %d %d\" font-family=\"DejaVu Sans, Verdana, "
               "Arial, sans-serif\">\n",
               pageWidth, height, pageWidth, height);
    out.put(mapTitle);
    rect(out, 0, 0, pageWidth, height, "#ffffff");
    out.put('\n');
    map.panelTop = 8;
    if (fileLine) {
        textStart(out, 12, map.panelTop + 14, 11, "start", problemColour);
        out.put("file anomalies:");
        for (int kind = 0; kind < kindCount; ++kind) {
            if (file.anomalies.count[kind] == 0) {
                continue;
            }
            out.put(' ');
            xmlText(out, kindWords(static_cast<Kind>(kind)));
            out.put(" (");
            out.grouped(file.anomalies.count[kind]);
            out.put(')');
            if (file.anomalies.places[kind] > 0) {
                out.put(": ");
                out.text(file.anomalies.where[kind][0]);
            }
        }
        out.put("</text>\n");
        map.panelTop += fileLineHeight;
    }
    if (file.notD88) {
        textStart(out, 12, map.panelTop + 20, 12, "start", "#333");
        out.put("not a D88 file: ");
        out.text(file.anomalies.where[static_cast<int>(Kind::notD88)][0]);
        out.put("</text>\n");
    }
}

void svgImageBegin(Output& out, SvgMap& map, const ImageFacts& image) {
    map.rows = 0;
    const int top = map.panelTop;
    const int height = map.panelHeights[image.index];
    out.format("<g class=\"d88map-image\">\n");
    // Title: index, offset, name, identification.
    textStart(out, 12, top + 18, 15, "start", "#111", ";font-weight:bold");
    out.format("image %d at 0x%llX: ", image.index, static_cast<unsigned long long>(image.offset));
    quotedName(out, image.name, image.nameLength, true);
    out.put(" - ");
    {
        // The identification words are ASCII without markup characters but
        // the parenthesis.
        identificationWords(out, image);
    }
    out.put("</text>\n");
    if (image.sameAs >= 0) {
        textStart(out, 12, top + 36, 11, "start", "#333");
        out.format("the same image as image %d: drawn there</text>\n</g>\n", image.sameAs);
        map.panelTop += height;
        return;
    }
    const char* media = mediaName(image.media);
    textStart(out, 12, top + 36, 11, "start", "#333");
    out.format("media 0x%02X (%s), write-protect %s, %d of 164 tracks present, ", image.media,
               media != nullptr ? media : "unknown", image.writeProtect != 0 ? "on" : "off",
               image.present);
    out.grouped(image.sectors);
    out.put(" sectors, size field ");
    out.grouped(image.sizeField);
    out.put(' ');
    out.text(bytesWord(image.sizeField));
    out.put("</text>\n");
    legend(out, top + 60);

    // The scale: the longest track fills the grid's width.
    int widest = 0;
    for (int track = 0; track < diskimage::trackTableSize; ++track) {
        const TrackFacts& facts = image.tracks[track];
        if ((facts.state == TrackState::walked || facts.state == TrackState::overlap) &&
            facts.records > widest) {
            widest = facts.records;
        }
    }
    map.cellWidth = widest > 0 ? static_cast<double>(gridWidth) / widest : gridWidth;
    if (map.cellWidth > 48) {
        map.cellWidth = 48;
    }
    map.barWidth = widest >= 8 ? widest * map.cellWidth : gridWidth;
    map.widestRecords = widest;

    // Record positions above the grid, as many as fit.
    static const int steps[] = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000};
    int step = 1;
    for (int candidate : steps) {
        step = candidate;
        if (candidate * map.cellWidth >= 16) {
            break;
        }
    }
    textStart(out, gridLeft - 6, top + gridTop - 4, 8, "end", "#555");
    out.put("track</text>\n");
    for (int position = 1; position <= widest; ++position) {
        if (position == 1 || position % step == 0) {
            textStart(out, gridLeft + (position - 0.5) * map.cellWidth, top + gridTop - 4, 8,
                      "middle", "#555");
            out.number(position);
            out.put("</text>\n");
        }
    }

    map.rows = (map.panelHeights[image.index] - gridTop - panelBottom) / rowHeight;
}

void svgTrack(Output& out, SvgMap& map, const ImageFacts& image, int track,
              const TrackRecords& listed) {
    if (track >= map.rows) {
        return;
    }
    {
        const TrackFacts& facts = image.tracks[track];
        const int widest = map.widestRecords;
        textStart(out, gridLeft - 6, map.rowTop(track) + rowHeight - 2, 8, "end", "#444");
        out.number(track);
        out.put("</text>");
        char words[96];
        switch (facts.state) {
        case TrackState::absent:
            map.trackBar(out, track, absentFill, "#c8c8c8", nullptr);
            return;
        case TrackState::outside:
            map.trackBar(out, track, outsideFill, nullptr, "table entry points outside the image");
            return;
        case TrackState::overlap:
            // Drawn with its own records, those no earlier walk passes.
            if (facts.records > 0) {
                break;
            }
            std::snprintf(words, sizeof words, "shares the records of track %d", facts.overlaps);
            map.trackBar(out, track, sharedFill, nullptr, words);
            return;
        case TrackState::same:
            if (facts.sameAs.image == image.index) {
                std::snprintf(words, sizeof words, "the records of track %d from record %d",
                              facts.sameAs.track, facts.sameAs.record + 1);
            } else {
                std::snprintf(words, sizeof words,
                              "the records of image %d track %d from record %d", facts.sameAs.image,
                              facts.sameAs.track, facts.sameAs.record + 1);
            }
            map.trackBar(out, track, sharedFill, nullptr, words);
            return;
        case TrackState::walked:
            break;
        }
        if (facts.records == 0) {
            map.trackBar(out, track, emptyFill, "#c8c8c8",
                         facts.end == WalkEnd::zeroCount ? "no records"
                                                         : "no records: the file ends");
            return;
        }
        out.put('\n');
        const SectorRecord* records = listed.records;
        const int count = listed.count;
        const int drawn = count < map.cellsLeft ? count : map.cellsLeft;
        map.cellsWithTitles(out, track, records, drawn, image.fileSize);
        map.cellsLeft -= drawn;
        if (drawn < count) {
            out.put("<rect x=\"");
            coordinate(out, gridLeft + drawn * map.cellWidth);
            out.put("\" y=\"");
            coordinate(out, map.rowTop(track));
            out.put("\" width=\"");
            coordinate(out, (count - drawn) * map.cellWidth);
            out.format("\" height=\"%d\" style=\"fill:%s;stroke:#3c3c3c;stroke-dasharray:2 2\">"
                       "<title>track %d records %d-%d: not drawn; a map draws the first %d "
                       "records of a file as cells</title></rect>\n",
                       rowHeight - 1, sharedFill, track, drawn + 1, count, SvgMap::maxCells);
        }
        // After the cells, what the row's walk shares with others: the track
        // it starts inside, or where the records it starts at or goes on
        // into are drawn.
        const bool refersOn = facts.sameAs.image >= 0 || facts.end == WalkEnd::joined;
        if (facts.state == TrackState::overlap || refersOn) {
            textStart(out, gridLeft + count * map.cellWidth + 4, map.rowTop(track) + rowHeight - 2,
                      8, "start", "#333");
            if (facts.state == TrackState::overlap) {
                out.format("starts inside track %d", facts.overlaps);
            } else {
                const bool starts = facts.sameAs.image >= 0;
                const RecordRef& ref = starts ? facts.sameAs : facts.joins;
                out.text(starts ? "after " : "then ");
                if (ref.image != image.index) {
                    out.format("image %d ", ref.image);
                }
                out.format("track %d from record %d", ref.track, ref.record + 1);
            }
            out.put("</text>\n");
        }
        // Records the count promised but the file (or the range) ends before.
        if ((facts.end == WalkEnd::fileEnd || facts.end == WalkEnd::rangeEnd) &&
            facts.firstCount > count) {
            const int promised = facts.firstCount < widest ? facts.firstCount : widest;
            if (promised > count) {
                rect(out, gridLeft + count * map.cellWidth + 0.5, map.rowTop(track) + 0.5,
                     (promised - count) * map.cellWidth - 1, rowHeight - 2, "none",
                     ";stroke:#3c3c3c;stroke-dasharray:3 2");
            }
            textStart(out, gridLeft + count * map.cellWidth + 4, map.rowTop(track) + rowHeight - 2,
                      8, "start", "#3c3c3c");
            out.format("%s; the records say %d",
                       facts.end == WalkEnd::fileEnd ? "the file ends" : "2^31 ends the range",
                       facts.firstCount);
            out.put("</text>\n");
        }
        for (int k = 0; k < image.fileCount; ++k) {
            map.fileOutline(out, image.files[k], track, records, count);
        }
    }
}

void svgImageEnd(Output& out, SvgMap& map, const ImageFacts& image) {
    if (image.sameAs >= 0) {
        return;
    }
    const int top = map.panelTop;
    const int height = map.panelHeights[image.index];
    const int rows = map.rows;
    textStart(out, 12, top + 52, 11, "start", image.anomalies.any() ? problemColour : "#333");
    if (image.anomalies.any()) {
        out.put("anomalies:");
        bool first = true;
        for (int kind = 0; kind < kindCount; ++kind) {
            if (image.anomalies.count[kind] > 0) {
                out.text(first ? " " : ", ");
                first = false;
                xmlText(out, kindWords(static_cast<Kind>(kind)));
                out.put(" (");
                out.grouped(image.anomalies.count[kind]);
                out.put(')');
            }
        }
    } else {
        out.put("no anomalies");
    }
    out.put("</text>\n");
    // Files whose first track has no cells still get their label.
    for (int k = 0; k < image.fileCount; ++k) {
        const int track = image.files[k].row->track;
        if (track < rows &&
            (image.tracks[track].state != TrackState::walked || image.tracks[track].records == 0)) {
            map.fileOutline(out, image.files[k], track, nullptr, 0);
        }
    }
    out.put("</g>\n");
    map.panelTop += height;
}

void svgEnd(Output& out) {
    out.put("</svg>\n");
}

} // namespace inspect
