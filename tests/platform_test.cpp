// Unit tests of the POSIX platform layer's temporary files: where the copy
// of a pipe is made, and that no name leads to it.

#include "platform/platform.h"
#include "tests/testutil.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace {

// Sets an environment variable for the life of the object, then puts back
// what was there.
class ScopedVariable {
  public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        old_ = had_ ? old : "";
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedVariable() {
        if (had_) {
            setenv(name_, old_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    const char* name_;
    bool had_;
    std::string old_;
};

// $TMPDIR when it names a folder; an empty one names none, and /tmp stands.
TEST(Platform, TemporaryFolderIsTmpdirWhenSetAndNotEmpty) {
    struct Row {
        const char* tmpdir;
        const char* path;
        const char* setting;
    };
    for (const Row& row : {Row{nullptr, "/tmp", nullptr}, Row{"", "/tmp", nullptr},
                           Row{"/var/spool/copies", "/var/spool/copies", "TMPDIR"}}) {
        SCOPED_TRACE(row.tmpdir == nullptr ? "unset" : row.tmpdir);
        const ScopedVariable tmpdir("TMPDIR", row.tmpdir);
        const platform::TemporaryFolder folder = platform::temporaryFolder();
        EXPECT_STREQ(folder.path, row.path);
        EXPECT_STREQ(folder.setting, row.setting);
    }
}

// Where the file system has no unnamed files, the copy is made under a
// name and the name removed at once: it holds what is written, and the
// folder is empty from the start.
TEST(Platform, UnlinkedTemporaryLeavesNoName) {
    testutil::TempDir folder;
    std::FILE* copy = platform::unlinkedTemporary(folder.path().c_str());
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(testutil::listDir(folder.path()).empty());
    ASSERT_GE(std::fputs("copied bytes", copy), 0);
    std::rewind(copy);
    char back[16] = {};
    EXPECT_EQ(std::fread(back, 1, 12, copy), 12u);
    EXPECT_STREQ(back, "copied bytes");
    std::fclose(copy);
    EXPECT_TRUE(testutil::listDir(folder.path()).empty());
    EXPECT_EQ(platform::unlinkedTemporary(folder.file("missing").c_str()), nullptr);
}

} // namespace
