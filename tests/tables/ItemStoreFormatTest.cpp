// Item store file format: exact bytes of written files, the placement of items and of the
// index, files laid out by another writer, and where updates put new items and the index.
#include "FileNavigator.h"

#include <gtest/gtest.h>

#include <functional>

#include "ItemStoreTestUtil.h"
#include "TestSupport.h"

using namespace itemstore_test;
using velk_test::read_file;
using velk_test::TempDir;
using velk_test::write_file;

namespace {

constexpr std::size_t kBlock = 8192;

std::string Block(const std::string& start) {
    std::string b = start;
    b.resize(kBlock, '\0');
    return b;
}

// Writes a new file through the navigator and returns its bytes.
std::string WriteNewFile(const std::string& path, const std::function<void(FileNavigator&)>& fill) {
    FileNavigator nav;
    EXPECT_EQ(nav.OpenFile(path.c_str(), WRITE_MODE, 0), 0);
    EXPECT_EQ(nav.ReadFileHeader(), 0);
    fill(nav);
    EXPECT_EQ(nav.CloseFile(), 0);
    return read_file(path);
}

TEST(ItemStoreFormat, WorkedExampleBytes) {
    TempDir dir;
    const std::string file = WriteNewFile(dir.file("f"), [](FileNavigator& nav) {
        Word item = -1;
        EXPECT_EQ(nav.WriteString("abc", item), 0);
        EXPECT_EQ(item, 0);
        EXPECT_EQ(nav.WriteWord(7, item), 0);
        EXPECT_EQ(item, 1);
    });
    const std::string expected = Block(Words({2, 1, 64, 2, 0, 0, 0, 0})) +
                                 Block(Words({3}) + "abc" + '\0' + Words({7})) +
                                 Block(Words({1, 0, 7, 2, 8, 0, 0, 0, 1, 8, 4, 7, 4, 0, 0, 0}));
    ASSERT_EQ(file.size(), 24576u);
    EXPECT_TRUE(SameBytes(file, expected));
}

TEST(ItemStoreFormat, BytesOfEachItemKind) {
    struct Case {
        const char* kind;
        std::function<int(FileNavigator&, Word&)> write;
        std::string bytes; // block 1 from offset 0
        std::vector<std::uint32_t> entry;
    };
    static char a[] = "a", bc[] = "bc";
    static char* strings[] = {a, nullptr, bc};
    static Word words[] = {1, -2, 3};
    static uWord uwords[] = {0, 7};
    const Case cases[] = {
        {"string",
         [](FileNavigator& n, Word& i) { return n.WriteString("hello", i); },
         Words({5}) + "hello",
         {1, 0, 9, STRING_TYPE, 12, 0, 0, 0}},
        {"empty string",
         [](FileNavigator& n, Word& i) { return n.WriteString("", i); },
         Words({0}),
         {1, 0, 4, STRING_TYPE, 4, 0, 0, 0}},
        {"strings",
         [](FileNavigator& n, Word& i) { return n.WriteStrings(strings, 3, i); },
         Words({3, 1, 0, 2}) + "abc",
         {1, 0, 19, STRINGS_TYPE, 20, 0, 0, 0}},
        {"word",
         [](FileNavigator& n, Word& i) { return n.WriteWord(-5, i); },
         Words({0xfffffffbu}),
         {1, 0, 4, WORD_TYPE, 4, 0, 0, 0}},
        {"words",
         [](FileNavigator& n, Word& i) { return n.WriteWords(words, 3, i); },
         Words({3, 1, 0xfffffffeu, 3}),
         {1, 0, 16, WORDS_TYPE, 16, 0, 0, 0}},
        {"empty words",
         [](FileNavigator& n, Word& i) { return n.WriteWords(words, 0, i); },
         Words({0}),
         {1, 0, 4, WORDS_TYPE, 4, 0, 0, 0}},
        {"uword",
         [](FileNavigator& n, Word& i) { return n.WriteUWord(MAX_UWORD, i); },
         Words({0x7fffffffu}),
         {1, 0, 4, UWORD_TYPE, 4, 0, 0, 0}},
        {"uwords",
         [](FileNavigator& n, Word& i) { return n.WriteUWords(uwords, 2, i); },
         Words({2, 0, 7}),
         {1, 0, 12, UWORDS_TYPE, 12, 0, 0, 0}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const std::string file = WriteNewFile(dir.file("f"), [&](FileNavigator& nav) {
            Word item = -1;
            EXPECT_EQ(c.write(nav, item), 0) << c.kind;
            EXPECT_EQ(item, 0) << c.kind;
        });
        ASSERT_EQ(file.size(), 3 * kBlock) << c.kind;
        EXPECT_EQ(HeaderOf(file), (std::vector<std::uint32_t>{2, 1, 32, 1})) << c.kind;
        EXPECT_TRUE(SameBytes(file.substr(kBlock, kBlock), Block(c.bytes))) << c.kind;
        EXPECT_EQ(EntryOf(file, 0), c.entry) << c.kind;
    }
}

TEST(ItemStoreFormat, FileWithoutItems) {
    TempDir dir;
    const std::string path = dir.file("f");
    const std::string file = WriteNewFile(path, [](FileNavigator&) {});
    EXPECT_TRUE(SameBytes(file, Block(Words({1, 1, 0, 0})) + Block("")));
    FileNavigator nav;
    ASSERT_EQ(nav.OpenFile(path.c_str(), READ_MODE, 0), 0);
    ASSERT_EQ(nav.ReadFileHeader(), 0);
    int err = 0;
    nav.GetWord(0, err);
    EXPECT_EQ(err, INDEX_OUT_OF_RANGE);
}

TEST(ItemStoreFormat, IndexOfMoreThanOneBlock) {
    TempDir dir;
    const std::string path = dir.file("f");
    const std::string file = WriteNewFile(path, [](FileNavigator& nav) {
        Word item;
        for (Word i = 0; i < 257; ++i)
            ASSERT_EQ(nav.WriteWord(i * 3, item), 0);
    });
    EXPECT_EQ(HeaderOf(file), (std::vector<std::uint32_t>{2, 2, 8224, 257}));
    EXPECT_EQ(file.size(), 4 * kBlock);
    EXPECT_EQ(WordsAt(file, 3 * kBlock, 8),
              (std::vector<std::uint32_t>{1, 1024, 4, 7, 4, 0, 0, 0}));
    EXPECT_TRUE(SameBytes(file.substr(3 * kBlock + 32), std::string(kBlock - 32, '\0')));

    FileNavigator nav;
    ASSERT_EQ(nav.OpenFile(path.c_str(), READ_MODE, 0), 0);
    ASSERT_EQ(nav.ReadFileHeader(), 0);
    for (Word i = 0; i < 257; ++i) {
        int err = -1;
        EXPECT_EQ(nav.GetWord(i, err), i * 3);
        EXPECT_EQ(err, 0);
    }
}

// Indexes of whole blocks only: no partly filled block follows them.
TEST(ItemStoreFormat, IndexThatFillsItsLastBlock) {
    TempDir dir;
    for (const std::uint32_t count : {256u, 512u}) {
        const std::string path = dir.file("f");
        const std::string file = WriteNewFile(path, [&](FileNavigator& nav) {
            Word item;
            for (Word i = 0; i < static_cast<Word>(count); ++i)
                ASSERT_EQ(nav.WriteWord(i + 5, item), 0);
        });
        const std::uint32_t blocks = count / 256;
        EXPECT_EQ(HeaderOf(file), (std::vector<std::uint32_t>{2, blocks, 32 * count, count}));
        ASSERT_EQ(file.size(), (2 + blocks) * kBlock) << count;
        for (std::uint32_t i : {0u, 255u, count - 1})
            EXPECT_EQ(EntryOf(file, i), (std::vector<std::uint32_t>{1, 4 * i, 4, 7, 4, 0, 0, 0}))
                << count << " entry " << i;
        EXPECT_EQ(WordAt(file, kBlock + 4 * (count - 1)), count + 4);
    }
}

TEST(ItemStoreFormat, ItemsRunAcrossBlocks) {
    struct Case {
        std::size_t stringLength;
        std::vector<std::uint32_t> nextEntry; // the word item written after the string
        std::uint32_t indexBlock;
    };
    const Case cases[] = {
        // 9004 bytes: all of block 1 and 812 bytes of block 2.
        {9000, {2, 812, 4, WORD_TYPE, 4, 0, 0, 0}, 3},
        // Ends exactly at the end of block 1: the next item starts block 2, no gap block.
        {8188, {2, 0, 4, WORD_TYPE, 4, 0, 0, 0}, 3},
        // 8190 bytes round up to the block end.
        {8186, {2, 0, 4, WORD_TYPE, 4, 0, 0, 0}, 3},
        // 8188 bytes leave one word in block 1, which the next item takes.
        {8184, {1, 8188, 4, WORD_TYPE, 4, 0, 0, 0}, 2},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const std::string text(c.stringLength, 'k');
        const std::string path = dir.file("f");
        const std::string file = WriteNewFile(path, [&](FileNavigator& nav) {
            Word item;
            ASSERT_EQ(nav.WriteString(text.c_str(), item), 0);
            ASSERT_EQ(nav.WriteWord(42, item), 0);
        });
        EXPECT_EQ(WordAt(file, 0), c.indexBlock) << c.stringLength;
        EXPECT_EQ(EntryOf(file, 1), c.nextEntry) << c.stringLength;
        EXPECT_TRUE(SameBytes(file.substr(kBlock + 4, c.stringLength), text));

        FileNavigator nav;
        ASSERT_EQ(nav.OpenFile(path.c_str(), READ_MODE, 0), 0);
        ASSERT_EQ(nav.ReadFileHeader(), 0);
        int err = -1;
        char* back = nav.GetString(0, err);
        ASSERT_NE(back, nullptr);
        EXPECT_TRUE(SameBytes(back, text));
        std::free(back);
        EXPECT_EQ(nav.GetWord(1, err), 42);
    }

    // A lone item that fills block 1 exactly puts the index at block 2.
    const std::string file = WriteNewFile(dir.file("g"), [](FileNavigator& nav) {
        Word item;
        ASSERT_EQ(nav.WriteString(std::string(8188, 'x').c_str(), item), 0);
    });
    EXPECT_EQ(HeaderOf(file), (std::vector<std::uint32_t>{2, 1, 32, 1}));
    EXPECT_EQ(file.size(), 3 * kBlock);
}

TEST(ItemStoreFormat, ADeletedLastItemStillTakesItsSpace) {
    TempDir dir;
    const std::string file = WriteNewFile(dir.file("f"), [](FileNavigator& nav) {
        Word item;
        ASSERT_EQ(nav.WriteString("abcdef", item), 0);
        ASSERT_EQ(nav.Delete(0), 0);
        ASSERT_EQ(nav.WriteWord(1, item), 0);
    });
    EXPECT_EQ(EntryOf(file, 0),
              (std::vector<std::uint32_t>{0xffffffffu, 0, 10, STRING_TYPE, 12, 0, 0, 0}));
    EXPECT_EQ(EntryOf(file, 1), (std::vector<std::uint32_t>{1, 12, 4, WORD_TYPE, 4, 0, 0, 0}));
}

// A file as another writer may lay it out: the bytes that carry no data hold junk, the
// reserved fields are set, and the index does not follow the items directly.
std::string ForeignFile() {
    std::string file(6 * kBlock, '\xee');
    PutWord(file, 0, 4); // index at block 4
    PutWord(file, 4, 1);
    PutWord(file, 8, 96);
    PutWord(file, 12, 3);
    for (int i = 0; i < 4; ++i)
        PutWord(file, 16 + 4 * i, 0xa0 + i);
    // Item 0: a string of 8190 bytes from block 1 offset 8, running into block 2.
    PutWord(file, kBlock + 8, 8190);
    file.replace(kBlock + 12, 8190, std::string(8190, 's'));
    // Item 1: words {5, -6} at block 2 offset 20 (after the string, with a gap).
    file.replace(2 * kBlock + 20, 12, Words({2, 5, static_cast<std::uint32_t>(-6)}));
    // Item 2: strings {"xy", ""} at block 3 offset 100.
    file.replace(3 * kBlock + 100, 14, Words({2, 2, 0}) + "xy");
    const std::string index = Words({1, 8, 8194, STRING_TYPE, 8196, 9, 9, 9}) +
                              Words({2, 20, 12, WORDS_TYPE, 12, 9, 9, 9}) +
                              Words({3, 100, 14, STRINGS_TYPE, 16, 9, 9, 9});
    file.replace(4 * kBlock, index.size(), index);
    return file;
}

TEST(ItemStoreFormat, ReadsAFileOfAnotherWriter) {
    TempDir dir;
    const std::string path = dir.file("f");
    write_file(path, ForeignFile());
    FileNavigator nav;
    ASSERT_EQ(nav.OpenFile(path.c_str(), READ_MODE, 0), 0);
    ASSERT_EQ(nav.ReadFileHeader(), 0);
    int err = -1;
    char* s = nav.GetString(0, err);
    ASSERT_NE(s, nullptr) << err;
    EXPECT_TRUE(SameBytes(s, std::string(8190, 's')));
    std::free(s);
    uWord n = 0;
    Word* w = nav.GetWords(1, n, err);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(w[0], 5);
    EXPECT_EQ(w[1], -6);
    std::free(w);
    char** list = nav.GetStrings(2, n, err);
    ASSERT_EQ(n, 2u);
    EXPECT_STREQ(list[0], "xy");
    EXPECT_STREQ(list[1], "");
    std::free(list[0]);
    std::free(list[1]);
    std::free(list);
}

TEST(ItemStoreFormat, UpdatesGoAfterTheIndexInForce) {
    TempDir dir;
    const std::string path = dir.file("f");
    write_file(path, ForeignFile());
    const std::string before = read_file(path);
    {
        FileNavigator nav;
        ASSERT_EQ(nav.OpenFile(path.c_str(), UPDATE_MODE, 0), 0);
        ASSERT_EQ(nav.ReadFileHeader(), 0);
        Word item = -1;
        ASSERT_EQ(nav.WriteWord(77, item), 0);
        EXPECT_EQ(item, 3);
        ASSERT_EQ(nav.Delete(1), 0);
        ASSERT_EQ(nav.CloseFile(), 0);
    }
    const std::string after = read_file(path);
    // The new item starts the block after the old index, the new index follows it, and
    // every block of the old file up to the end of its index is as it was.
    EXPECT_EQ(WordsAt(after, 0, 8),
              (std::vector<std::uint32_t>{6, 1, 128, 4, 0xa0, 0xa1, 0xa2, 0xa3}));
    EXPECT_TRUE(SameBytes(after.substr(kBlock, 4 * kBlock), before.substr(kBlock, 4 * kBlock)));
    EXPECT_EQ(WordAt(after, 5 * kBlock), 77u);
    EXPECT_EQ(EntryOf(after, 1), (std::vector<std::uint32_t>{static_cast<std::uint32_t>(-2), 20, 12,
                                                             WORDS_TYPE, 12, 9, 9, 9}));
    EXPECT_EQ(EntryOf(after, 3), (std::vector<std::uint32_t>{5, 0, 4, WORD_TYPE, 4, 0, 0, 0}));
    EXPECT_EQ(after.size(), 7 * kBlock);
}

TEST(ItemStoreFormat, AnUpdateWithoutChangesLeavesTheFileAsItWas) {
    TempDir dir;
    const std::string path = dir.file("f");
    write_file(path, ForeignFile());
    FileNavigator nav;
    ASSERT_EQ(nav.OpenFile(path.c_str(), UPDATE_MODE, 0), 0);
    ASSERT_EQ(nav.ReadFileHeader(), 0);
    int err = -1;
    uWord n = 0;
    std::free(nav.GetWords(1, n, err));
    EXPECT_EQ(n, 2u);
    ASSERT_EQ(nav.CloseFile(), 0);
    EXPECT_TRUE(SameBytes(read_file(path), ForeignFile()));
}

} // namespace
