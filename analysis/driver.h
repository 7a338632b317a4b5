// d88info's run over its files: each file opened, its images run through
// the analysis (analysis.h) and the reports of the chosen mode
// (report.h) in one pass, the --ids listing, the map written through the
// shared writer (writers/outfile.h), and what failed said on standard
// error. The front end (tool/d88info.cpp) reads the command line.

#ifndef ANALYSIS_DRIVER_H
#define ANALYSIS_DRIVER_H

#include "analysis/analysis.h"
#include "analysis/report.h"
#include "diskimage/d88reader.h"
#include "fs/filesystem.h"
#include "writers/output.h"

#include <vector>

namespace inspect {

// The reports one pass over a file writes, each on its stream (null: not
// written), and whom it tells what each track lists.
struct Reports {
    Output* text = nullptr;     // the summary
    bool firstFile = true;      // false: a blank line before the summary's heading
    JsonWriter* json = nullptr; // the file's object of the JSON document
    bool jsonRecords = true;    // false: each track's record counts, not its records
    Output* check = nullptr;    // the --check lines
    Output* map = nullptr;      // the map's panels, laid out in `svg`
    SvgMap* svg = nullptr;
    // A failure to write this stream ends the pass (but for the map, which
    // is always drawn whole).
    const Output* stopOnFailure = nullptr;
    // Told each track's records as the pass walks them, and each image's
    // facts once it is walked and its file system mounted.
    void* context = nullptr;
    void (*trackWalked)(void* context, const ImageFacts& image, int track,
                        const TrackRecords& listed) = nullptr;
    void (*imageDone)(void* context, const ImageFacts& image) = nullptr;
};

// What a pass keeps, from file to file: the facts of the file and of its
// image being inspected, the files d88extract would leave, and the image's
// sectors by ID for its file system.
struct Pass {
    FileFacts file;
    ImageFacts image;
    WrittenFiles written;
    fs::Disk disk;
};

// Runs every image of the file open in `reader` (at `path`) through the
// analysis and `reports` in one pass, as d88info does: an image at the
// offset of an earlier one is walked only for the JSON, and the summary
// only names it. Returns how many --check lines were written.
int inspectFile(diskimage::D88Reader& reader, const char* path, const Reports& reports, Pass& pass);

// What d88info writes on standard output: the summary, the sector IDs,
// the JSON document or the --check lines.
enum class Mode { text, ids, json, check };

// What one run is asked for.
struct Request {
    Mode mode = Mode::text;
    bool noSectors = false;         // --json lists no track's records, only their counts
    const char* mapPath = nullptr;  // also a map of the (one) file, written there
    std::vector<const char*> paths; // the D88 files, in order
};

// Runs `request` over its files and returns d88info's exit status: 0 done
// (with --check: no problem found); 1 a file that cannot be read, or
// output that cannot be written; 2 --check found a problem. Standard
// output must have been begun (standardOutput().begin(stdout)). Every run
// starts from a clean state and closes what it opened, so that a process
// may run it again and again.
int inspectFiles(const Request& request);

// The writers of standard output and standard error the runs use.
Output& standardOutput();
Output& standardError();

// Ends standard output's writing, then begins "d88info: BEFORE PATH: REASON"
// and a newline on standard error (without PATH or REASON when null), the
// path shown as pathText shows it; the caller may add lines, then finishes
// the returned stream.
Output& beginComplaint(const char* before, const char* path, const char* reason);

} // namespace inspect

#endif
