// Scratch files: made privately in $TMPDIR (or /tmp), never reusing a name, removed with
// their owner; a missing folder is reported with the template that was tried.
#include "TempFile.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace {

// Points TMPDIR at a chosen folder for the life of a ScratchFolder, so the tests can steer where
// TempFile::create puts its files. The destructor restores the old value, or unsets the variable
// if it was not set before. The environment belongs to the whole process, so the change is visible
// to everything that runs in that scope.
class ScratchFolder {
public:
    explicit ScratchFolder(const char* value) {
        const char* old = std::getenv("TMPDIR");
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        setenv("TMPDIR", value, 1);
    }
    ~ScratchFolder() {
        if (had_)
            setenv("TMPDIR", old_.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

private:
    bool had_;
    std::string old_;
};

TEST(TempFile, PrivateFileInTheScratchFolderRemovedWithItsOwner) {
    velk_test::TempDir dir;
    ScratchFolder folder(dir.path().c_str());
    std::string path, path2;
    {
        auto a = TempFile::create("123_tmp.str.", path);
        auto b = TempFile::create("123_tmp.str.", path2);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(path.rfind(dir.path() + "/123_tmp.str.", 0), 0u) << path;
        EXPECT_NE(path, path2);
        struct stat st;
        // lstat does not follow links, so the check below proves that the path itself is a regular
        // file.
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        std::fputs("abc", a->stream());
        // Without the flush "abc" could still sit in the stream's buffer when the file is read by
        // its path.
        std::fflush(a->stream());
        EXPECT_EQ(velk_test::read_file(path), "abc");
    }
    EXPECT_FALSE(velk_test::file_exists(path));
    EXPECT_FALSE(velk_test::file_exists(path2));
}

TEST(TempFile, FolderDefaultsAndFailures) {
    {
        ScratchFolder empty("");
        EXPECT_EQ(temp_directory(), "/tmp");
    }
    ScratchFolder missing("/nonexistent-scratch");
    std::string path;
    EXPECT_EQ(TempFile::create("9-print.txt.", path), nullptr);
    // The path is filled in even on failure, with the X placeholders still in it.
    EXPECT_EQ(path, "/nonexistent-scratch/9-print.txt.XXXXXX");
}

} // namespace
