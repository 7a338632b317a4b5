#include "tool/d88info.h"

#include <csignal>

int main(int argc, char** argv) {
    // A reader of standard output that goes away is a write error that
    // runD88Info reports, not a reason to die silently.
    std::signal(SIGPIPE, SIG_IGN);
    return runD88Info(argc, argv);
}
