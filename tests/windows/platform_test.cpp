// The Windows platform layer on names that the system treats specially:
// device names, names ending in a dot or a space, a name stored in another
// case, and read-only files. Run under Wine (or Windows) in a fresh folder.

#include "platform/platform.h"
#include "tests/testutil.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include <direct.h>
#include <io.h>
#include <windows.h>

namespace {

using testutil::TempDir;

// Creates `path` through the platform layer and writes `bytes` to it.
bool create(const std::string& path, const std::string& bytes) {
    const int fd = platform::createExclusive(path.c_str());
    if (fd < 0) {
        return false;
    }
    const bool written = _write(fd, bytes.data(), static_cast<unsigned>(bytes.size())) ==
                         static_cast<int>(bytes.size());
    return _close(fd) == 0 && written;
}

// The bytes of `path` as openForReading gives them, or "(cannot open: ...)".
std::string readThrough(const std::string& path) {
    std::FILE* file = platform::openForReading(path.c_str());
    if (file == nullptr) {
        return std::string("(cannot open: ") + platform::errorText(errno) + ")";
    }
    std::string bytes;
    char block[256];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
        bytes.append(block, got);
    }
    std::fclose(file);
    return bytes;
}

// An absolute ASCII path as a \\?\ path, whose names the system takes as
// they are.
std::wstring literal(const std::string& path) {
    std::wstring wide = L"\\\\?\\";
    for (const char c : path) {
        wide += c == '/' ? L'\\' : static_cast<wchar_t>(c);
    }
    return wide;
}

// Device names, in any case, with an extension, a folder, a drive or
// trailing spaces: never opened, examined or created. Each would reach a
// device (COM1 waits for a serial port), not a file.
TEST(WindowsNames, DeviceNamesAreRefusedAsInputsAndOutputs) {
    const TempDir dir;
    const std::vector<std::string> devices = {"COM1",
                                              "com9",
                                              "Com3",
                                              "LPT1",
                                              "lpt3.d88",
                                              "NUL",
                                              "nul.svg",
                                              "CON",
                                              "con.d88.txt",
                                              "AUX",
                                              "PRN",
                                              "prn.map",
                                              "CONIN$",
                                              "conout$",
                                              "COM1 .d88",
                                              "NUL:",
                                              "C:NUL",
                                              "COM\xC2\xB9",
                                              "LPT\xC2\xB2.txt",
                                              dir.file("COM2"),
                                              dir.file("sub/aux.d88"),
                                              dir.path() + "\\Nul",
                                              "\\\\.\\NUL"};
    for (const std::string& name : devices) {
        SCOPED_TRACE(name);
        errno = 0;
        EXPECT_EQ(platform::openForReading(name.c_str()), nullptr);
        EXPECT_EQ(errno, platform::reservedDeviceName);
        platform::Entry entry;
        EXPECT_EQ(platform::examine(name.c_str(), entry), platform::reservedDeviceName);
        errno = 0;
        EXPECT_EQ(platform::createExclusive(name.c_str()), -1);
        EXPECT_EQ(errno, platform::reservedDeviceName);
    }
    EXPECT_STREQ(platform::errorText(platform::reservedDeviceName), "a reserved device name");
    EXPECT_EQ(testutil::listDir(dir.path()), std::vector<std::string>{});

    // Names that only look like them are files.
    const std::vector<std::string> files = {"COM10", "COM0", "lpt0.d88", "CONSOLE", "NULL.d88",
                                            "xCOM1", "LPT",  "AUX1.d88", "my.CON",  "com1x"};
    for (const std::string& name : files) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(create(dir.file(name), name));
        EXPECT_EQ(readThrough(dir.file(name)), name);
    }
}

// The system drops a trailing dot or space from a name; the layer keeps
// them, in the last name and in folders, with "." and ".." steps resolved.
TEST(WindowsNames, NamesEndingInADotOrASpaceAreOpenedAsNamed) {
    const TempDir dir;
    const std::vector<std::string> names = {"disk.", "disk ", "disk. ", "disk..", "d88 . ."};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(create(dir.file(name), "bytes of " + name));
        EXPECT_EQ(readThrough(dir.file(name)), "bytes of " + name);
        EXPECT_EQ(readThrough(dir.path() + "/./" + name), "bytes of " + name);
        platform::Entry entry;
        ASSERT_EQ(platform::examine(dir.file(name).c_str(), entry), 0);
        EXPECT_EQ(entry.kind, platform::Entry::Kind::regular);
        EXPECT_EQ(entry.size, static_cast<std::int64_t>(9 + name.size()));
    }
    // Each is a file of its own, none of them "disk".
    EXPECT_EQ(readThrough(dir.file("disk")).substr(0, 13), "(cannot open:");
    std::vector<std::string> expected = names;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(testutil::listDir(dir.path()), expected);

    // A folder whose name ends in a dot, reached from the current folder
    // with "..", and a file in it replaced and removed.
    const std::string folder = dir.file("folder.");
    ASSERT_NE(CreateDirectoryW(literal(folder).c_str(), nullptr), 0);
    ASSERT_TRUE(create(folder + "/new ", "new"));
    ASSERT_TRUE(create(folder + "/old.", "old"));
    EXPECT_EQ(platform::replace((folder + "/new ").c_str(), (folder + "/old.").c_str()), 0);
    EXPECT_EQ(readThrough(folder + "/../folder./old."), "new");
    platform::removeEntry((folder + "/old.").c_str());
    EXPECT_EQ(readThrough(folder + "/old.").substr(0, 13), "(cannot open:");
    ASSERT_EQ(_chdir(dir.path().c_str()), 0);
    ASSERT_TRUE(create("folder./here.", "here"));
    EXPECT_EQ(readThrough("folder./here."), "here");
    EXPECT_EQ(readThrough(".\\folder.\\..\\folder.\\here."), "here");
    ASSERT_EQ(_chdir("\\"), 0);

    // The folder holds "here." alone: once that is removed, the folder can
    // be (the TempDir's removal would not find these names).
    EXPECT_EQ(RemoveDirectoryW(literal(folder).c_str()), 0);
    platform::removeEntry((folder + "/here.").c_str());
    EXPECT_NE(RemoveDirectoryW(literal(folder).c_str()), 0);
    for (const std::string& name : names) {
        platform::removeEntry(dir.file(name).c_str());
    }
    EXPECT_EQ(testutil::listDir(dir.path()), std::vector<std::string>{});
}

// A folder holding "ipl" when "IPL" is written: the file is not kept as it
// is (it is examined as another kind of entry than a regular file), and
// the replacement is named "IPL".
TEST(WindowsNames, AFileStoredInAnotherCaseIsReplacedUnderTheNameAsGiven) {
    const TempDir dir;
    ASSERT_TRUE(create(dir.file("ipl"), "old"));
    platform::Entry entry;
    ASSERT_EQ(platform::examine(dir.file("IPL").c_str(), entry), 0);
    EXPECT_EQ(entry.kind, platform::Entry::Kind::other);
    ASSERT_EQ(platform::examine(dir.file("ipl").c_str(), entry), 0);
    EXPECT_EQ(entry.kind, platform::Entry::Kind::regular);

    ASSERT_TRUE(create(dir.file("new"), "new"));
    EXPECT_EQ(platform::replace(dir.file("new").c_str(), dir.file("IPL").c_str()), 0);
    EXPECT_EQ(testutil::listDir(dir.path()), std::vector<std::string>{"IPL"});
    EXPECT_EQ(readThrough(dir.file("IPL")), "new");
}

// A read-only file is replaced, as a rename replaces it on POSIX systems;
// the new file is not read-only. A failed replacement leaves it read-only.
TEST(WindowsNames, ReadOnlyFilesAreReplaced) {
    const TempDir dir;
    ASSERT_TRUE(create(dir.file("GAME"), "old"));
    const std::string gamePath = dir.file("GAME");
    const std::wstring game(gamePath.begin(), gamePath.end());
    ASSERT_NE(SetFileAttributesW(game.c_str(), FILE_ATTRIBUTE_READONLY), 0);
    ASSERT_TRUE(create(dir.file("new"), "new"));
    EXPECT_EQ(platform::replace(dir.file("new").c_str(), dir.file("GAME").c_str()), 0);
    EXPECT_EQ(readThrough(dir.file("GAME")), "new");
    EXPECT_EQ(GetFileAttributesW(game.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);

    ASSERT_NE(SetFileAttributesW(game.c_str(), FILE_ATTRIBUTE_READONLY), 0);
    EXPECT_NE(platform::replace(dir.file("missing").c_str(), dir.file("GAME").c_str()), 0);
    EXPECT_EQ(readThrough(dir.file("GAME")), "new");
    EXPECT_NE(GetFileAttributesW(game.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    SetFileAttributesW(game.c_str(), FILE_ATTRIBUTE_NORMAL);
}

} // namespace
