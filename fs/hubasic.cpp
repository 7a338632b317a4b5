#include "fs/filesystem.h"

namespace fs {

bool mountHuBasic(Disk&, Volume&) {
    return false;
}

const char* readHuBasic(Disk&, const Volume&, const Entry&, std::vector<unsigned char>&) {
    return "not built yet";
}

} // namespace fs
