// The inspector: what d88info reports about the images of D88 files.

#ifndef TOOL_D88INFO_H
#define TOOL_D88INFO_H

// The version of the package, which d88info --version shows.
constexpr char toolVersion[] = "1.1";

// The whole d88info command: arguments, output, exit status. While it runs,
// SIGINT, SIGTERM and SIGHUP remove the map's temporary file; descriptors
// 0 to 2 found closed are opened on /dev/null.
int runD88Info(int argc, char** argv);

#endif
