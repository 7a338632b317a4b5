// d88fs: the files of the file systems on the images of a D88 file
// (FAT12, N88-BASIC, Hu-BASIC, F-BASIC), listed, copied out, shown, and
// the images' sectors written out flat.

#ifndef TOOL_D88FS_H
#define TOOL_D88FS_H

// The whole d88fs command: arguments, output, exit status (0 every file
// asked for read whole; 1 usage error or a file that cannot be opened;
// 2 a file damaged or missing, or an output that could not be written).
// Callable again and again in one process: every run starts afresh and
// closes what it opened. While it runs, SIGINT, SIGTERM and SIGHUP remove
// the temporary file being written, and a reader of standard output that
// goes away is a write error; descriptors 0 to 2 found closed are opened
// on /dev/null.
int runD88Fs(int argc, char** argv);

#endif
