// The web page's entry points into the tools: each runs a tool's own entry
// (runD88Extract, runD88Info, runD88Fs) in-process with the arguments the page asks
// for, in the module's current folder, then flushes the standard streams so
// that the page has every byte the tool wrote before the call returns. The
// page captures those bytes through the module's stdout and stderr
// callbacks; the tools' code is used as it is.

#include "tool/d88extract.h"
#include "tool/d88fs.h"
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

// d88fs ls --json PATH: each image's file system and files on stdout.
EMSCRIPTEN_KEEPALIVE int d88web_fs_ls(const char* path) {
    char program[] = "d88fs";
    char command[] = "ls";
    char json[] = "--json";
    char* argv[] = {program, command, json, const_cast<char*>(path), nullptr};
    return finish(runD88Fs(4, argv));
}

// d88fs get -C DIR PATH IMAGE: the files of one image, written under DIR
// with their folders.
EMSCRIPTEN_KEEPALIVE int d88web_fs_get(const char* dir, const char* path, const char* image) {
    char program[] = "d88fs";
    char command[] = "get";
    char option[] = "-C";
    char* argv[] = {program,   command, option, const_cast<char*>(dir), const_cast<char*>(path),
                    const_cast<char*>(image), nullptr};
    return finish(runD88Fs(6, argv));
}

} // extern "C"
