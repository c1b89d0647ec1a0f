// Entry point of every test program: each run works in a private folder of its
// own, so files the code under test leaves in the working folder (parse logs,
// temporary tables) never meet those of tests running beside it.
#include <gtest/gtest.h>

#include "TestSupport.h"

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // A death test's child process dies without cleaning up; it works in the folder of
    // the test that started it.
    if (!GTEST_FLAG_GET(internal_run_death_test).empty()) {
        return RUN_ALL_TESTS();
    }
    velk_test::TempDir folder;
    if (chdir(folder.path().c_str()) != 0) {
        std::perror(folder.path().c_str());
        return 1;
    }
    const int result = RUN_ALL_TESTS();
    // Leave the folder before it is removed with everything in it.
    if (chdir("/") != 0) {
        std::perror("/");
    }
    return result;
}
