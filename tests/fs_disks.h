// Helpers of the file-system tests: a built image or a real disk opened and
// indexed, file contents, and where the real disks are.

#ifndef TESTS_FS_DISKS_H
#define TESTS_FS_DISKS_H

#include "diskimage/d88reader.h"
#include "fs/filesystem.h"
#include "support/d88builder.h"
#include "testutil.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace fsdisks {

// A built image (written to a temporary file) or a file on disk, opened
// with its first image selected and indexed.
class Opened {
  public:
    explicit Opened(const d88build::Image& image) : path_(dir_.file("disk.d88")) {
        EXPECT_TRUE(d88build::writeFile(path_, d88build::build(image)));
        open();
    }
    explicit Opened(const std::string& path) : path_(path) { open(); }
    fs::Disk disk;

  private:
    void open() {
        EXPECT_TRUE(reader_.open(path_.c_str()));
        EXPECT_TRUE(reader_.selectImage(0));
        EXPECT_TRUE(disk.load(reader_));
    }
    testutil::TempDir dir_;
    std::string path_;
    diskimage::D88Reader reader_;
};

// `size` bytes that differ from file to file (by seed) and from sector to
// sector, so that a sector read from the wrong place shows.
inline d88build::Bytes pattern(std::size_t size, int seed) {
    d88build::Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + static_cast<std::size_t>(seed) * 31 + i / 256);
    }
    return bytes;
}

inline std::string realDisk(const char* name) {
    return std::string(REALDISKS_DIR) + "/" + name;
}

inline bool haveRealDisks() {
    std::FILE* file = std::fopen(realDisk("PROVENANCE.md").c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    std::fclose(file);
    return true;
}

} // namespace fsdisks

#endif
