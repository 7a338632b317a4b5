#include "platform/platform.h"
#include "tool/d88info.h"

int main(int argc, char** argv) {
    // A reader of standard output that goes away is a write error that
    // runD88Info reports, not a reason to die silently; so is a file-size
    // limit met while a pipe's input is copied.
    platform::ignoreWriteSignals();
    return platform::runMain(argc, argv, runD88Info);
}
