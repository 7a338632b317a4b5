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

// d88info --json PATH: the inspector's JSON document on stdout.
EMSCRIPTEN_KEEPALIVE int d88web_info_json(const char* path) {
    char program[] = "d88info";
    char option[] = "--json";
    char* argv[] = {program, option, const_cast<char*>(path), nullptr};
    return finish(runD88Info(3, argv));
}

// d88info --map SVG PATH: the disk map picture written to SVG.
EMSCRIPTEN_KEEPALIVE int d88web_info_map(const char* svg, const char* path) {
    char program[] = "d88info";
    char option[] = "--map";
    char* argv[] = {program, option, const_cast<char*>(svg), const_cast<char*>(path), nullptr};
    return finish(runD88Info(4, argv));
}

} // extern "C"
