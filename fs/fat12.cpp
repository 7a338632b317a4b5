#include "fs/filesystem.h"

namespace fs {

bool mountFat12(Disk&, Volume&) {
    return false;
}

const char* readFat12(Disk&, const Volume&, const Entry&, std::vector<unsigned char>&) {
    return "not built yet";
}

} // namespace fs
