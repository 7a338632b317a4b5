#include "fs/filesystem.h"

namespace fs {

bool mountFBasic(Disk&, Volume&) {
    return false;
}

const char* readFBasic(Disk&, const Volume&, const Entry&, std::vector<unsigned char>&) {
    return "not built yet";
}

} // namespace fs
