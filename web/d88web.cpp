// The web page's entry points into the tools: each runs a tool's own entry
// (runD88Extract, runD88Info) in-process with the arguments the page asks
// for, in the module's current folder, then flushes the standard streams so
// that the page has every byte the tool wrote before the call returns. The
// page captures those bytes through the module's stdout and stderr
// callbacks; the tools' code is used as it is.

#include "tool/d88extract.h"
#include "tool/d88info.h"

#include <emscripten/emscripten.h>

#include <cstdio>

namespace {

int finish(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    return status;
}

} // namespace

extern "C" {

// d88extract PATH: the files of disks A and B go into the current folder.
EMSCRIPTEN_KEEPALIVE int d88web_extract(const char* path) {
    char program[] = "d88extract";
    char* argv[] = {program, const_cast<char*>(path), nullptr};
    return finish(runD88Extract(2, argv));
}

// d88info --json --no-sectors --map SVG PATH: one pass over the file gives
// the inspector's JSON document on stdout, each track's records counted
// but not listed, and the disk map picture written to SVG.
EMSCRIPTEN_KEEPALIVE int d88web_info(const char* svg, const char* path) {
    char program[] = "d88info";
    char json[] = "--json";
    char counts[] = "--no-sectors";
    char map[] = "--map";
    char* argv[] = {program, json, counts, map, const_cast<char*>(svg), const_cast<char*>(path),
                    nullptr};
    return finish(runD88Info(6, argv));
}

} // extern "C"
