// Writes disk B with every sector after track 0 holding all 256 byte
// values, among them LF (0x0A), CR (0x0D) and 0x1A, the end-of-file mark of
// old text files: a file written or read in text mode comes out longer or
// cut short. For comparing the tools built for different systems.

#include "support/d88builder.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: %s OUTPUT.d88\n", argc > 0 ? argv[0] : "make_byte_values");
        return 1;
    }
    d88build::Image disk = d88build::standardDisk('B', 80, "BYTE VALUES");
    for (auto& track : disk.tracks) {
        if (track.first == 0) {
            continue;
        }
        for (d88build::Record& record : track.second) {
            for (std::size_t k = 0; k < record.data.size(); ++k) {
                record.data[k] = static_cast<std::uint8_t>(k + static_cast<std::size_t>(record.r));
            }
        }
    }
    if (!d88build::writeFile(argv[1], d88build::build(disk))) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
