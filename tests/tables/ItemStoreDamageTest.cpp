// Damaged item store files: headers, counts and item lengths that disagree with each other
// or with the file's size are refused with their codes, never read past or over-allocated.
#include "FileNavigator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "ItemStoreTestUtil.h"
#include "TestSupport.h"

using namespace itemstore_test;
using velk_test::read_file;
using velk_test::TempDir;
using velk_test::write_file;

namespace {

constexpr std::size_t kBlock = 8192;
constexpr std::size_t kIndex = 2 * kBlock; // the index block of the sample file

// Items: 0 string "hello", 1 words {1,2,3}, 2 strings {"ab","c"}, 3 uwords {5}, 4 word 9.
std::string SampleFile(const std::string& path) {
    FileNavigator nav;
    nav.OpenFile(path.c_str(), WRITE_MODE, 0);
    nav.ReadFileHeader();
    Word item;
    nav.WriteString("hello", item);
    Word words[] = {1, 2, 3};
    nav.WriteWords(words, 3, item);
    char ab[] = "ab", c[] = "c";
    char* strings[] = {ab, c};
    nav.WriteStrings(strings, 2, item);
    uWord uwords[] = {5};
    nav.WriteUWords(uwords, 1, item);
    nav.WriteWord(9, item);
    nav.CloseFile();
    return read_file(path);
}

// Field f (0 blockNumber, 1 offset, 2 length, ...) of index entry i.
std::size_t EntryField(int i, int f) {
    return kIndex + 32 * i + 4 * f;
}
// Byte position of the first word of item i in the sample file.
std::size_t ItemStart(std::size_t offset) {
    return kBlock + offset;
}

TEST(ItemStoreDamage, BrokenHeadersAreRefused) {
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
        int code;
    };
    const Case cases[] = {
        {"truncated inside the index", [](std::string& f) { f.resize(kIndex + 100); },
         FILE_HEADER_INCONSISTENCY},
        {"index block cut off", [](std::string& f) { f.resize(kIndex); },
         FILE_HEADER_INCONSISTENCY},
        {"count above the index length", [](std::string& f) { PutWord(f, 12, 6); },
         FILE_HEADER_SIZE_INCONSISTENT},
        {"index length not whole entries", [](std::string& f) { PutWord(f, 8, 161); },
         FILE_HEADER_SIZE_INCONSISTENT},
        {"more index blocks than entries need", [](std::string& f) { PutWord(f, 4, 3); },
         FILE_HEADER_SIZE_INCONSISTENT},
        {"no index blocks", [](std::string& f) { PutWord(f, 4, 0); },
         FILE_HEADER_SIZE_INCONSISTENT},
        {"index in the header block", [](std::string& f) { PutWord(f, 0, 1); },
         FILE_HEADER_SIZE_INCONSISTENT},
        {"counts consistent but the index runs past the file",
         [](std::string& f) {
             PutWord(f, 4, 2);
             PutWord(f, 8, 300 * 32);
             PutWord(f, 12, 300);
         },
         FILE_HEADER_INCONSISTENCY},
        {"index far outside the file", [](std::string& f) { PutWord(f, 0, 1000000); },
         FILE_HEADER_INCONSISTENCY},
        {"count near 2^32 with a wrapped length",
         [](std::string& f) {
             PutWord(f, 4, 16777216);
             PutWord(f, 8, 0xffffffe0u);
             PutWord(f, 12, 0xffffffffu);
         },
         FILE_HEADER_SIZE_INCONSISTENT},
    };
    TempDir dir;
    const std::string path = dir.file("f");
    for (const auto& c : cases) {
        std::string file = SampleFile(path);
        c.damage(file);
        write_file(path, file);
        FileNavigator nav;
        ASSERT_EQ(nav.OpenFile(path.c_str(), UPDATE_MODE, 0), 0) << c.what;
        EXPECT_EQ(nav.ReadFileHeader(), c.code) << c.what;
        // No index is held afterwards, and the damaged file is not overwritten.
        int err = 0;
        nav.GetWord(4, err);
        EXPECT_EQ(err, HEADER_NOT_READ_YET) << c.what;
        Word item = -1;
        EXPECT_EQ(nav.WriteWord(1, item), HEADER_NOT_READ_YET) << c.what;
        EXPECT_EQ(nav.CloseFile(), HEADER_NOT_READ_YET) << c.what;
        EXPECT_TRUE(SameBytes(read_file(path), file)) << c.what;
    }
}

TEST(ItemStoreDamage, AFileShorterThanTwoBlocksHoldsNoItems) {
    TempDir dir;
    const std::string path = dir.file("f");
    std::string file = SampleFile(path);
    file.resize(2 * kBlock - 1);
    write_file(path, file);
    FileNavigator nav;
    ASSERT_EQ(nav.OpenFile(path.c_str(), READ_MODE, 0), 0);
    EXPECT_EQ(nav.ReadFileHeader(), 0);
    int err = 0;
    nav.GetWord(0, err);
    EXPECT_EQ(err, INDEX_OUT_OF_RANGE);
}

TEST(ItemStoreDamage, BrokenItemsAreRefused) {
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
        Word item;
        uWord kind;
        int code;
    };
    const Case cases[] = {
        {"string length near 2^32, entry length agreeing",
         [](std::string& f) {
             PutWord(f, ItemStart(0), 0xfffffff0u);
             PutWord(f, EntryField(0, 2), 0xfffffff4u);
         },
         0, STRING_TYPE, NOT_ENOUGH_BYTES_READ},
        {"string length whose length + 4 wraps to the entry length",
         [](std::string& f) {
             PutWord(f, ItemStart(0), 0xfffffffcu);
             PutWord(f, EntryField(0, 2), 0);
         },
         0, STRING_TYPE, STRING_TYPE_INTEGRITY_ERROR},
        {"string length disagreeing with the entry",
         [](std::string& f) { PutWord(f, ItemStart(0), 6); }, 0, STRING_TYPE,
         STRING_TYPE_INTEGRITY_ERROR},
        {"string starting in the last bytes of a block",
         [](std::string& f) { PutWord(f, EntryField(0, 1), 8190); }, 0, STRING_TYPE,
         MINIMUM_BYTES_NOT_READ},
        {"string in a block past the end of the file",
         [](std::string& f) { PutWord(f, EntryField(0, 0), 5000); }, 0, STRING_TYPE,
         MINIMUM_BYTES_NOT_READ},
        {"word count whose size wraps to the entry length",
         [](std::string& f) {
             PutWord(f, ItemStart(12), 0x40000000u);
             PutWord(f, EntryField(1, 2), 4);
         },
         1, WORDS_TYPE, WORDS_TYPE_INTEGRITY_ERROR},
        {"word count far beyond the file, entry length agreeing",
         [](std::string& f) {
             PutWord(f, ItemStart(12), 0x3ffffff0u);
             PutWord(f, EntryField(1, 2), 0xffffffc4u);
         },
         1, WORDS_TYPE, NOT_ENOUGH_BYTES_READ},
        {"unsigned word count disagreeing with the entry",
         [](std::string& f) { PutWord(f, ItemStart(44), 2); }, 3, UWORDS_TYPE,
         UWORDS_TYPE_INTEGRITY_ERROR},
        {"string list count near 2^32",
         [](std::string& f) { PutWord(f, ItemStart(28), 0xffffffffu); }, 2, STRINGS_TYPE,
         NOT_ENOUGH_BYTES_READ},
        {"string list member length beyond the file",
         [](std::string& f) { PutWord(f, ItemStart(32), 0x7fffffffu); }, 2, STRINGS_TYPE,
         NOT_ENOUGH_BYTES_READ},
        {"string list member lengths summing past 2^32",
         [](std::string& f) {
             PutWord(f, ItemStart(32), 0xffffffffu);
             PutWord(f, ItemStart(36), 0xffffffffu);
         },
         2, STRINGS_TYPE, NOT_ENOUGH_BYTES_READ},
        {"string list starting in the last bytes of a block",
         [](std::string& f) { PutWord(f, EntryField(2, 1), 8190); }, 2, STRINGS_TYPE,
         MINIMUM_BYTES_NOT_READ},
        {"word starting in the last bytes of a block",
         [](std::string& f) { PutWord(f, EntryField(4, 1), 8190); }, 4, WORD_TYPE,
         NOT_ENOUGH_BYTES_READ},
        {"word offset that wraps in 32 bits",
         [](std::string& f) { PutWord(f, EntryField(4, 1), 0xfffffffcu); }, 4, WORD_TYPE,
         NOT_ENOUGH_BYTES_READ},
        {"most negative block number",
         [](std::string& f) { PutWord(f, EntryField(4, 0), 0x80000000u); }, 4, WORD_TYPE,
         DATA_ITEM_HAS_BEEN_DELETED},
    };
    TempDir dir;
    const std::string path = dir.file("f");
    for (const auto& c : cases) {
        std::string file = SampleFile(path);
        c.damage(file);
        write_file(path, file);
        FileNavigator nav;
        ASSERT_EQ(nav.OpenFile(path.c_str(), READ_MODE, 0), 0) << c.what;
        ASSERT_EQ(nav.ReadFileHeader(), 0) << c.what;
        int err = 0;
        uWord n = 77;
        switch (c.kind) {
        case STRING_TYPE:
            EXPECT_EQ(nav.GetString(c.item, err), nullptr) << c.what;
            break;
        case STRINGS_TYPE:
            EXPECT_EQ(nav.GetStrings(c.item, n, err), nullptr) << c.what;
            EXPECT_EQ(n, 0u) << c.what;
            break;
        case WORDS_TYPE:
            EXPECT_EQ(nav.GetWords(c.item, n, err), nullptr) << c.what;
            EXPECT_EQ(n, 0u) << c.what;
            break;
        case UWORDS_TYPE:
            EXPECT_EQ(nav.GetUWords(c.item, n, err), nullptr) << c.what;
            EXPECT_EQ(n, 0u) << c.what;
            break;
        default:
            EXPECT_EQ(nav.GetWord(c.item, err), 0) << c.what;
        }
        EXPECT_EQ(err, c.code) << c.what;
        // The navigator stays usable for the items that are intact.
        if (c.item != 4) {
            EXPECT_EQ(nav.GetWord(4, err), 9) << c.what;
        }
    }
}

} // namespace
