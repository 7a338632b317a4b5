#include "fs/filesystem.h"

namespace fs {

bool mountN88Basic(Disk&, Volume&) {
    return false;
}

const char* readN88Basic(Disk&, const Volume&, const Entry&, std::vector<unsigned char>&) {
    return "not built yet";
}

} // namespace fs
