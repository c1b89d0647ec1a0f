// site/layout.sh as a process: folder names it cannot write safely into the configuration
// are refused before anything is made, and laying a site out again keeps the counters that
// depositions have advanced.
#include <string>

#include <gtest/gtest.h>

#include "SiteFixture.h"

namespace {

velk_test::RunResult Layout(const std::string& folder) {
    return velk_test::run_program(velk_test::source_path("site/layout.sh"), {VELK_BIN_DIR, folder});
}

TEST(SiteLayout, RefusesFolderNamesThatWouldBreakTheConfiguration) {
    velk_test::TempDir dir;
    for (const char* name : {"with blank", "quote'd", "semi;colon", "dollar$HOME", "new\nline"}) {
        SCOPED_TRACE(name);
        const std::string folder = dir.file(name);
        velk_test::RunResult r = Layout(folder);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("folder name"), std::string::npos);
        EXPECT_FALSE(velk_test::file_exists(folder));
    }
}

TEST(SiteLayout, LayingOutAgainKeepsTheCounters) {
    velk_test::TempDir dir;
    const std::string w = dir.file("site");
    ASSERT_EQ(Layout(w).status, 0);
    const std::string counter = w + "/velk/config/qarn-velk/depNum_QARN.txt";
    velk_test::write_file(counter, "41       ");
    velk_test::write_file(w + "/velk/sessions/qarn-velk/keep.txt", "session");
    velk_test::RunResult again = Layout(w);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(velk_test::read_file(counter), "41       ");
    EXPECT_EQ(velk_test::read_file(w + "/velk/sessions/qarn-velk/keep.txt"), "session");
}

} // namespace
