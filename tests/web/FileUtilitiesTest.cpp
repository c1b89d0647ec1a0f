// File utilities: byte copies and their thrown names, path parts, the restart-folder test, root
// names of uploaded files and the cleaning of posted values.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <future>
#include <memory>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "FileUtilities.h"
#include "FormValueCleaning.h"
#include "TestSupport.h"

using velk_test::file_exists;
using velk_test::read_file;
using velk_test::TempDir;
using velk_test::write_file;

namespace {

TEST(CopyFile, CopiesEveryByte)
{
    TempDir dir;
    // The explicit length 6 keeps the bytes after the embedded NUL, where a plain literal would
    // end at "a". The three contents cover an empty file, binary bytes with CR, LF and 0xff, and
    // 300000 bytes.
    const std::string contents[] = {"", std::string("a\0b\r\n\xff", 6), std::string(300000, 'x')};
    for (const std::string& content : contents) {
        write_file(dir.file("src"), content);
        // The old destination is longer than the first two contents, so a copy that failed to
        // truncate would leave a tail of this text behind.
        write_file(dir.file("dst"), "old and longer content than some sources");
        copyfile(dir.file("src"), dir.file("dst"));
        EXPECT_EQ(read_file(dir.file("dst")), content);
    }
}

TEST(CopyFile, ThrowsTheNameOfTheFileThatFails)
{
    TempDir dir;
    write_file(dir.file("src"), "data");
    const std::string missing = dir.file("missing");
    const std::string unwritable = dir.file("no-such-dir/dst");
    struct Case {
        std::string src, dst, thrown;
    };
    // The first case fails on the source and the second on the destination, whose directory is
    // never created, so the expected name shows which of the two could not be used.
    const Case cases[] = {{missing, dir.file("dst"), missing}, {dir.file("src"), unwritable, unwritable}};
    for (const Case& c : cases) {
        try {
            // Both strings live in the table, outside the try block, so a thrown pointer to either
            // argument is still valid in the handler.
            copyfile(c.src.c_str(), c.dst.c_str());
            ADD_FAILURE() << "no throw for " << c.src << " -> " << c.dst;
        } catch (const char* name) {
            EXPECT_STREQ(name, c.thrown.c_str());
        }
    }
    EXPECT_FALSE(file_exists(dir.file("dst"))) << "a missing source creates nothing";
}

TEST(CopyFile, CopyOntoItselfKeepsTheFile)
{
    TempDir dir;
    write_file(dir.file("entry.cif"), "data_entry\n");
    // The "/./" makes the two paths differ as text while naming one file, so comparing the strings
    // would not reveal it. Truncating the destination before reading would lose the data.
    copyfile(dir.file("entry.cif"), dir.path() + "/./entry.cif");
    EXPECT_EQ(read_file(dir.file("entry.cif")), "data_entry\n");
}

TEST(PathParts, BaseDirAndExtension)
{
    struct Case {
        const char* path;
        const char* base;
        const char* dir;
        const char* ext;
    };
    // One trailing slash is ignored, so "/a/b/" gives "b" and "/a". The extension runs from the
    // last dot of the whole path, not of the base name, hence ".d/tool" for "/a/b.d/tool".
    const Case cases[] = {
        {"/a/b/tool", "tool", "/a/b", ""},
        {"/a/b.d/tool", "tool", "/a/b.d", ".d/tool"},
        {"/a/b/", "b", "/a", ""},
        {"name.cif.gz", "name.cif.gz", ".", ".gz"},
        {"/", "", "/", ""},
        {".", "", ".", "."},
        {"", "", ".", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(base_name(c.path), c.base) << c.path;
        // The std::string form must agree with the C string form above.
        EXPECT_EQ(base_name(std::string(c.path)), c.base) << c.path;
        EXPECT_EQ(dir_name(c.path), c.dir) << c.path;
        EXPECT_EQ(file_ext(c.path), c.ext) << c.path;
    }
}

TEST(Exists, OnlyReadableFiles)
{
    TempDir dir;
    write_file(dir.file("f"), "x");
    EXPECT_TRUE(exists(dir.file("f")));
    EXPECT_FALSE(exists(dir.file("g")));
    EXPECT_FALSE(exists(nullptr));
}

TEST(IsDirectory, DirectoriesAndTheEmptyPath)
{
    TempDir dir;
    write_file(dir.file("f"), "x");
    struct Case {
        const char* path;
        int result;
    };
    const std::string d = dir.path(), f = dir.file("f"), m = dir.file("missing");
    // An empty path counts as a directory, while a null one does not.
    const Case cases[] = {{d.c_str(), 1}, {"", 1}, {f.c_str(), 0}, {m.c_str(), 0}, {nullptr, 0}};
    for (const Case& c : cases) EXPECT_EQ(is_directory(c.path), c.result) << (c.path ? c.path : "null");
}

TEST(RootIdName, NamePartUpToTheFirstDot)
{
    struct Case {
        const char* path;
        const char* root;  // null: no name
    };
    // Directories are dropped before the first dot is sought, so "a.b/c" gives "c". A leading dot
    // leaves an empty name, which differs from the null returned when nothing follows the last
    // slash.
    const Case cases[] = {
        {"/s/upload/shifts.str.gz", "shifts"}, {"entry", "entry"}, {"a.b/c", "c"},
        {".hidden", ""},   {"/s/dir/", nullptr}, {"", nullptr}, {nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // The caller owns the returned array and frees it with delete[].
        std::unique_ptr<char[]> root(jeq_root_id_name(c.path));
        if (c.root == nullptr) {
            EXPECT_EQ(root, nullptr) << (c.path ? c.path : "null");
        } else {
            ASSERT_NE(root, nullptr) << c.path;
            EXPECT_STREQ(root.get(), c.root) << c.path;
        }
    }
}

TEST(StripSpecialChars, CleansPostedValues)
{
    struct Case {
        const char* value;
        const char* cleaned;
    };
    // A "?" followed by nothing or only blanks means no value, but a blank before it keeps it: "
    // ?" becomes "?". Inner tabs turn into spaces, inner line breaks stay, and other control bytes
    // vanish without closing the gap, which leaves two spaces in "bell and  esc". Bytes from 0x7f
    // up are kept, even at the end.
    const Case cases[] = {
        {nullptr, ""},
        {"", ""},
        {" \t\n\r ", ""},
        {"?", ""},
        {"?   ", ""},
        {"   ?", "?"},
        {"??", "??"},
        {"  a\tb  ", "a b"},
        {"line1\r\nline2\n", "line1\r\nline2"},
        {"bell\a and \x1b esc", "bell and  esc"},
        {"\x01lead", "lead"},
        {"caf\xc3\xa9 \xa0", "caf\xc3\xa9 \xa0"},
        {" a\x7f", "a\x7f"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<char[]> out(strip_special_chars(c.value));
        // A null value also yields an allocated empty string, so callers get an array to free in
        // each of these cases.
        ASSERT_NE(out, nullptr);
        EXPECT_STREQ(out.get(), c.cleaned) << (c.value ? c.value : "null");
    }
}

} // namespace
