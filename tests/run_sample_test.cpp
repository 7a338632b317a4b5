// The run-sample target's script: d88extract's Shift_JIS messages shown
// converted to UTF-8 when the locale names UTF-8 and iconv is there, as
// they are otherwise, the tool's exit status kept, then d88fs's listing of
// the sample FAT12 disk and the files it got, and the closing lines saying
// where the files are and how to go on. Each run has a clean environment,
// so the result does not depend on the locale of the test.

#include "tests/testutil.h"

#include <cstdio>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

using testutil::hex;
using testutil::sameBytes;

namespace {

const std::string tool = D88EXTRACT_PATH;
const std::string fsTool = D88FS_PATH;
const std::string fsSample = SAMPLE_FS_D88_PATH;
const std::string script = RUN_SAMPLE_SCRIPT;

// "...を認識しました.\n" in Shift_JIS and in UTF-8.
const std::string recognisedSjis = hex("82 F0 94 46 8E AF 82 B5 82 DC 82 B5 82 BD 2E 0A");
const std::string recognisedUtf8 =
    hex("E3 82 92 E8 AA 8D E8 AD 98 E3 81 97 E3 81 BE E3 81 97 E3 81 9F 2E 0A");
// The message that the file cannot be opened, likewise.
const std::string openFailureSjis = hex(
    "83 74 83 40 83 43 83 8B 82 F0 83 49 81 5B 83 76 83 93 82 C5 82 AB 82 DC 82 B9 82 F1 2E 0A");
const std::string openFailureUtf8 =
    hex("E3 83 95 E3 82 A1 E3 82 A4 E3 83 AB E3 82 92 E3 82 AA E3 83 BC E3 83 97 E3 83 B3 E3 81 "
        "A7 E3 81 8D E3 81 BE E3 81 9B E3 82 93 2E 0A");

// What d88extract writes for the sample set, with the given ending of the
// recognition lines.
std::string sampleOutput(const std::string& recognised) {
    return "Disk A" + recognised + "cutting ... IPL\ncutting ... MUS00F\ncutting ... MUS00P\n" +
           "Disk B" + recognised +
           "cutting ... GAME\ncutting ... PSGDRV\ncutting ... MUS01F\ncutting ... MUS01P\n"
           "cutting ... MUS02F\ncutting ... MUS02P\ncutting ... MUS03F\ncutting ... MUS03P\n"
           "Disk C" +
           recognised + "User Disk" + recognised;
}

const std::string pipe = "2>&1 | iconv -f SHIFT_JIS -t UTF-8";

// The closing lines, with the iconv pipe in the command when the output
// was converted and as a note otherwise.
std::string closing(bool converted) {
    std::string out = "\nTo extract your own D88 file, run d88extract in an empty folder:\n"
                      "  mkdir my-disks && cd my-disks\n"
                      "  " +
                      tool + " /path/to/your.d88";
    out =
        converted ? out + " " + pipe + "\n" : out + "\n(on a UTF-8 terminal, add: " + pipe + ")\n";
    return out + "To list and get the files of any disk:\n  " + fsTool +
           " ls /path/to/your.d88\n  " + fsTool + " get -C my-files /path/to/your.d88\n";
}

// d88fs on the sample FAT12 disk: its listing as d88fs gives it, and the
// files it wrote into files/.
std::string fileSystemPart() {
    testutil::TempDir scratch;
    const testutil::RunResult listing =
        testutil::run(fsTool, {fsTool, "ls", fsSample}, scratch.path());
    EXPECT_EQ(listing.status, 0);
    return "\nd88fs: the files of any disk, here of " + fsSample + ":\n$ d88fs ls " + fsSample +
           "\n" + listing.out + "$ d88fs get -C files " + fsSample +
           "\nfiles/README.TXT\nfiles/HELLO.BAS\nfiles/GAME.DAT\nfiles/DOCS/\nfiles/DOCS/"
           "\xEF\xBE\x92\xEF\xBE\x93.TXT\n";
}

struct Case {
    const char* name;
    std::vector<std::string> environment; // besides PATH
    bool withIconv;
    bool imageExists;
    bool converted;
};

// clang-format off
const Case cases[] = {
    {"Utf8Lang",             {"LANG=C.UTF-8"},                  true,  true,  true},
    {"Utf8CtypeLowerCase",   {"LC_CTYPE=en_US.utf8"},           true,  true,  true},
    {"PlainLang",            {"LANG=C"},                        true,  true,  false},
    {"NoLocale",             {},                                true,  true,  false},
    {"LcAllOverridesLang",   {"LC_ALL=C", "LANG=C.UTF-8"},      true,  true,  false},
    {"LcAllUtf8OverCtype",   {"LC_ALL=C.UTF-8", "LC_CTYPE=C"},  true,  true,  true},
    {"NoIconv",              {"LANG=C.UTF-8"},                  false, true,  false},
    {"FailureUtf8",          {"LANG=C.UTF-8"},                  true,  false, true},
    {"FailurePlain",         {"LANG=C"},                        true,  false, false},
};
// clang-format on

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class RunSampleTest : public ::testing::TestWithParam<Case> {};

TEST_P(RunSampleTest, ConvertsOnUtf8AndKeepsTheStatus) {
    const Case& c = GetParam();
    testutil::TempDir scratch;
    // A PATH of the commands the script uses, with or without iconv.
    const std::string bin = scratch.file("bin");
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    std::vector<std::string> commands = {"rm", "mkdir", "ls"};
    if (c.withIconv) {
        commands.push_back("iconv");
    }
    for (const std::string& command : commands) {
        const std::string target = "/usr/bin/" + command;
        ASSERT_EQ(access(target.c_str(), X_OK), 0) << target;
        ASSERT_EQ(symlink(target.c_str(), (bin + "/" + command).c_str()), 0);
    }
    const std::string folder = scratch.file("sample-out");
    const std::string image =
        c.imageExists ? std::string(SAMPLE_D88_PATH) : scratch.file("none.d88");

    std::vector<std::string> argv = {"env", "-i", "PATH=" + bin};
    argv.insert(argv.end(), c.environment.begin(), c.environment.end());
    argv.insert(argv.end(), {"/bin/sh", script, tool, image, folder, fsTool, fsSample});
    const testutil::RunResult result = testutil::run("/usr/bin/env", argv, scratch.path());

    // Converted, both streams go through iconv to standard output; as they
    // are, the tool's one error line stays on standard error.
    std::string toolOut;
    std::string toolErr;
    if (!c.imageExists) {
        (c.converted ? toolOut : toolErr) = c.converted ? openFailureUtf8 : openFailureSjis;
    } else {
        toolOut = sampleOutput(c.converted ? recognisedUtf8 : recognisedSjis);
    }
    const std::string opening = toolOut + "\nThe files are in " + folder + ":\n";
    const std::string ending = fileSystemPart() + closing(c.converted);
    EXPECT_EQ(result.status, c.imageExists ? 0 : 1);
    ASSERT_GE(result.out.size(), opening.size() + ending.size()) << result.out;
    EXPECT_TRUE(sameBytes(opening, result.out.substr(0, opening.size())));
    EXPECT_TRUE(sameBytes(ending, result.out.substr(result.out.size() - ending.size())));
    EXPECT_TRUE(sameBytes(toolErr, result.err));
    // d88extract's 11 files and d88fs's folder.
    EXPECT_EQ(testutil::listDir(folder).size(), c.imageExists ? 12u : 1u);
    EXPECT_EQ(testutil::listDir(folder + "/files"),
              (std::vector<std::string>{"DOCS", "GAME.DAT", "HELLO.BAS", "README.TXT"}));
}

INSTANTIATE_TEST_SUITE_P(Locales, RunSampleTest, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

} // namespace

// A conversion that fails (bytes that are no Shift_JIS) fails the target,
// although the tool ended with 0.
TEST(RunSample, AFailedConversionIsTheStatus) {
    testutil::TempDir scratch;
    const std::string fake = scratch.file("fake-d88extract");
    {
        std::FILE* file = std::fopen(fake.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs("#!/bin/sh\nprintf '\\202\\n'\n", file);
        std::fclose(file);
    }
    ASSERT_EQ(chmod(fake.c_str(), 0755), 0);
    const testutil::RunResult result =
        testutil::run("/usr/bin/env",
                      {"env", "-i", "PATH=/usr/bin:/bin", "LANG=C.UTF-8", "/bin/sh", script, fake,
                       std::string(SAMPLE_D88_PATH), scratch.file("sample-out"), fsTool, fsSample},
                      scratch.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("iconv"), std::string::npos) << result.err;
    EXPECT_EQ(result.out.rfind("\nThe files are in ", 0), 0u) << result.out;
}
