// The inspector: what d88info reports about the images of D88 files.

#ifndef TOOL_D88INFO_H
#define TOOL_D88INFO_H

// The whole d88info command: arguments, output, exit status.
int runD88Info(int argc, char** argv);

#endif
