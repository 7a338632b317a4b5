#include "tool/d88info.h"

#include <csignal>

int main(int argc, char** argv) {
    // A reader of standard output that goes away is a write error that
    // runD88Info reports, not a reason to die silently; so is a file-size
    // limit met while a pipe's input is copied.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    return runD88Info(argc, argv);
}
