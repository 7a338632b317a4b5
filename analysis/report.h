// The inspector's reports of the facts of analysis/analysis.h: the default text,
// the --check lines, the JSON document and the SVG disk map.

#ifndef ANALYSIS_REPORT_H
#define ANALYSIS_REPORT_H

#include "analysis/analysis.h"
#include "writers/output.h"

namespace inspect {

// Default text, readable on an 80-column terminal, written as the analysis
// goes: an image's heading when it begins, each track's line (and a line
// for each flagged record) as it is walked, its files and anomalies when
// it ends.
void textFileHeading(Output& out, const FileFacts& file);
// A run of tracks of one regular shape, held back until it ends.
// And the lines of flagged records an image still shows.
struct TextImage {
    static constexpr int detailLines = 256;
    int runFirst = -1;
    int runLast = -1;
    int runMembers = 0;
    int detailLinesLeft = detailLines;
};
void textImageBegin(Output& out, const ImageFacts& image, TextImage& text);
void textTrack(Output& out, const ImageFacts& image, int track, const TrackRecords& listed,
               TextImage& text);
void textImageEnd(Output& out, const ImageFacts& image, TextImage& text);
// An image at the offset of an earlier one, not walked again.
void textSameImage(Output& out, const ImageFacts& image);
void textFileEnd(Output& out, const FileFacts& file);

// --check: one line for each problem (anomaly kind, incomplete file of a
// recognised disk), each starting with the path. Return how many lines
// were written.
int checkImage(Output& out, const FileFacts& file, const ImageFacts& image);
int checkFile(Output& out, const FileFacts& file);

// --json, streamed: the document's start and end, each file's start and
// end, each image's header, each listed track (its records, or with
// `withRecords` false only how many it lists), the image's end.
// The files d88extract leaves from one D88 file: each file name of disks A
// and B that an image writes (every file whose first sector can be read),
// with the image whose copy stays, the last written in image order; an
// image at the offset of an earlier one counts as that earlier one.
struct WrittenFiles {
    static constexpr int most = 16; // the names of the two tables
    int count = 0;
    const char* names[most] = {};
    int images[most] = {};

    void clear() { count = 0; }
    // Called for every image in order, after its files are planned.
    void note(const ImageFacts& image);
};

void jsonBegin(JsonWriter& json);
void jsonEnd(JsonWriter& json);
void jsonFileBegin(JsonWriter& json, const FileFacts& file);
void jsonFileEnd(JsonWriter& json, const FileFacts& file, const WrittenFiles& written);
void jsonImageBegin(JsonWriter& json, const ImageFacts& image);
void jsonTrack(JsonWriter& json, const ImageFacts& image, int track,
               const diskimage::SectorRecord* records, int count, bool withRecords = true);
void jsonImageEnd(JsonWriter& json, const ImageFacts& image);
// The "filesystem" object of an image, as d88fs ls --json writes it.
void fileSystemJson(JsonWriter& json, const fs::Volume& volume);

// --map: an SVG document holding one panel for each image of the file.
// The layout of the map being drawn: where the next panel starts, the
// panels' heights (from svgBegin, taken from the file's facts) and the scale
// of the cells of the panel being drawn.
struct SvgMap {
    int panelTop = 0;
    double cellWidth = 0;
    double barWidth = 0; // of the bars drawn for tracks without cells
    int widestRecords = 0;
    int rows = 0; // the panel's rows of tracks
    // A map draws at most maxCells records of a file as cells, so that it
    // stays in proportion on files of a record header every few bytes; the
    // rest of a row is one bar that says how many it leaves out.
    static constexpr int maxCells = 131072;
    int cellsLeft = maxCells;
    int panelHeights[diskimage::maxImages] = {};

    // The top of a track's row in the panel being drawn.
    double rowTop(int track) const;
    // A bar across the grid for a track drawn without cells.
    void trackBar(Output& out, int track, const char* fill, const char* stroke,
                  const char* words) const;
    // The cells of a track with a tooltip each.
    void cellsWithTitles(Output& out, int track, const diskimage::SectorRecord* records, int count,
                         std::int64_t fileSize) const;
    // The records of `file` that lie on `track`, outlined, and its label.
    void fileOutline(Output& out, const PlannedFile& file, int track,
                     const diskimage::SectorRecord* records, int count) const;
};
// Drawn as the analysis goes: an image's title, scale and axis when it
// begins, each track's row as it is walked, its anomalies and the labels of
// files without cells when it ends.
void svgBegin(Output& out, SvgMap& map, const FileFacts& file);
void svgImageBegin(Output& out, SvgMap& map, const ImageFacts& image);
void svgTrack(Output& out, SvgMap& map, const ImageFacts& image, int track,
              const TrackRecords& listed);
void svgImageEnd(Output& out, SvgMap& map, const ImageFacts& image);
void svgEnd(Output& out);
// Whether the first `count` bytes of a file (up to 512 are enough) are
// those every map svgBegin starts has: so that --map replaces a map and
// nothing else.
bool isSvgMap(const unsigned char* bytes, int count);

// Shared by the writers.
// The name as d88info has always quoted it: "..." with \" \\ and \xHH;
// with `xml`, also & < > as entities, for text inside an XML element.
void quotedName(Output& out, const char* name, int length, bool xml = false);

// "N files, N bytes" and ", N damaged" where any are: what a file system
// holds, in the words of d88info's summary and d88fs's listing.
void volumeTotalsText(Output& out, const fs::VolumeTotals& totals);
// "disk A", "user disk", "not a disk of the set (first byte 0x41)",
// "no identification sector".
void identificationWords(Output& out, const ImageFacts& image);

} // namespace inspect

#endif
