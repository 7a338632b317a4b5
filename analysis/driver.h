// d88info's run over its files: each file opened, its images run through
// the analysis (analysis.h) and the reports of the chosen mode
// (report.h) in one pass, the --ids listing, the map written through the
// shared writer (writers/outfile.h), and what failed said on standard
// error. The front end (tool/d88info.cpp) reads the command line.

#ifndef ANALYSIS_DRIVER_H
#define ANALYSIS_DRIVER_H

#include "writers/output.h"

#include <vector>

namespace inspect {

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

} // namespace inspect

#endif
