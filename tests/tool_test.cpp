// In-process tests of the tool's entry and extractFile refusals.

#include "support/d88builder.h"
#include "tests/testutil.h"
#include "tool/d88extract.h"

#include <gtest/gtest.h>

namespace {

TEST(ToolEntry, UsageWithoutAnyArgumentsNamesTheTool) {
    // Linux replaces an empty argument vector with one empty name, so the
    // case is driven in-process.
    const testutil::RunResult result = testutil::runInChild(
        [](void*) {
            char* argv[] = {nullptr};
            return runD88Extract(0, argv);
        },
        nullptr);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Usage: d88extract [d88file]\n");
}

TEST(ToolEntry, ExtractFileRefusesSpansOutsideTheBuffer) {
    testutil::TempDir dir;
    const std::string path = dir.file("a.d88");
    ASSERT_TRUE(d88build::writeFile(path, d88build::build(d88build::standardDisk('A', 80))));
    ASSERT_TRUE(d88Reader.open(path.c_str()));
    ASSERT_TRUE(d88Reader.selectImage(0));
    struct Span {
        int skip, length;
    };
    for (const Span& span : {Span{-256, 512}, Span{0, -1}, Span{256, transferBufferSize - 255},
                             Span{INT32_MAX, INT32_MAX}, Span{0, 0}}) {
        const std::string name = dir.file("out");
        EXPECT_FALSE(extractFile(name.c_str(), 0, 0, 0, 1, 1, span.skip, span.length))
            << span.skip << " + " << span.length;
        EXPECT_FALSE(testutil::fileExists(name));
    }
    d88Reader.close();
}

} // namespace
