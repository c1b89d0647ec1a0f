// Entry point of every test program: each run works in a private folder of its
// own, so files the code under test leaves in the working folder (parse logs,
// temporary tables) never meet those of tests running beside it.
#include <gtest/gtest.h>

#include "TestSupport.h"

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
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
