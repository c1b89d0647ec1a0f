// Item store navigator: round trips of every item kind, modes and their refusals, the order
// of checks, index growth under a memory limit, deletion and updates, binSearch, PrintError.
#include "FileNavigator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <sys/resource.h>

#include "ItemStoreTestUtil.h"
#include "TestSupport.h"

using namespace itemstore_test;
using velk_test::read_file;
using velk_test::TempDir;

namespace {

// Deleter for memory that the store hands out: the tests release it with std::free, so a plain
// std::unique_ptr, which would call delete, does not match.
struct Free {
    void operator()(void* p) const { std::free(p); }
};

// Takes ownership of s. The returned std::string is built before owned is destroyed, so the copy
// is complete when the buffer is freed. A null result becomes "<null>", which makes a refused read
// show up as a failed comparison instead of a crash.
std::string TakeString(char* s) {
    std::unique_ptr<char, Free> owned(s);
    return s == nullptr ? std::string("<null>") : std::string(s);
}

// Reads a strings item into a vector and releases what the store handed out.
std::vector<std::string> ReadStrings(FileNavigator& nav, Word item, int& err) {
    // A refused read leaves the count as it was, so it has to start at 0 here: the loop then runs
    // over nothing and the null list goes harmlessly to std::free.
    uWord n = 0;
    char** list = nav.GetStrings(item, n, err);
    std::vector<std::string> out;
    for (uWord i = 0; i < n; ++i) {
        out.emplace_back(list[i]);
        std::free(list[i]);
    }
    std::free(list);
    return out;
}

// The element type picks the getter at compile time. Word goes to GetWords and every other type to
// GetUWords, so uWord is the only other type that compiles into a meaningful call.
template <typename T>
std::vector<T> ReadArray(FileNavigator& nav, Word item, int& err) {
    uWord n = 0;
    T* values;
    if constexpr (std::is_same_v<T, Word>)
        values = nav.GetWords(item, n, err);
    else
        values = nav.GetUWords(item, n, err);
    // For an item of zero values the store gives null with a count of 0, and null + 0 forms an
    // empty range, so no special case is needed.
    std::vector<T> out(values, values + n);
    std::free(values);
    return out;
}

// Reading the header straight after opening is part of the protocol: until then reads, appends,
// updates and deletes answer HEADER_NOT_READ_YET. A failed ASSERT leaves just this helper, and the
// calling test goes on.
void Open(FileNavigator& nav, const std::string& path, int mode) {
    ASSERT_EQ(nav.OpenFile(path.c_str(), mode, 0), 0);
    ASSERT_EQ(nav.ReadFileHeader(), 0);
}

// A file with a string (item 0), a word (item 1) and a deleted string (item 2).
void WriteSmallFile(const std::string& path) {
    // A new file numbers its items from 0 in the order they are appended, which is what the
    // literal 2 in Delete relies on. The deleted item keeps its number, so the next append to this
    // file gets 3.
    FileNavigator nav;
    Open(nav, path, WRITE_MODE);
    Word item;
    ASSERT_EQ(nav.WriteString("text", item), 0);
    ASSERT_EQ(nav.WriteWord(11, item), 0);
    ASSERT_EQ(nav.WriteString("gone", item), 0);
    ASSERT_EQ(nav.Delete(2), 0);
    ASSERT_EQ(nav.CloseFile(), 0);
}

// Writes one item of each kind, plus two empty arrays, then reads the file in both modes that
// allow reading. Several values are larger than a block of 8192 bytes (the text alone has 20000),
// so the reads must join pieces from neighbouring blocks.
TEST(FileNavigator, EveryKindComesBackAsWritten) {
    TempDir dir;
    const std::string path = dir.file("f");
    std::string big(20000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>('a' + i % 26);
    // Lengths run from 0 to 16 and start over, so empty members lie among the others: member 17 is
    // empty again and member 18 is a single 'S'.
    std::vector<std::string> texts;
    for (int i = 0; i < 3000; ++i)
        texts.push_back(std::string(i % 17, static_cast<char>('A' + i % 26)));
    // These pointers lead into the buffers owned by texts, so texts must not be changed or resized
    // until the items are written.
    std::vector<char*> pointers;
    for (auto& t : texts)
        pointers.push_back(t.data());
    pointers[5] = nullptr; // a missing member reads back as an empty string
    std::vector<Word> words(5000);
    // Gives values of both signs: -1000000 for i = 0, the first positive one at i = 127 (5713),
    // and 38587081 for i = 4999.
    for (int i = 0; i < 5000; ++i)
        words[i] = i * 7919 - 1000000;
    std::vector<uWord> uwords(3000);
    // Counts down from the largest value the store accepts, so the top of the range is covered
    // without reaching the values it refuses.
    for (int i = 0; i < 3000; ++i)
        uwords[i] = MAX_UWORD - static_cast<uWord>(i);
    {
        // The block ends the life of this navigator before another one opens the same path below.
        FileNavigator nav;
        Open(nav, path, WRITE_MODE);
        Word item = -1;
        ASSERT_EQ(nav.WriteWord(-1, item), 0);
        ASSERT_EQ(nav.WriteString(big.c_str(), item), 0);
        ASSERT_EQ(nav.WriteStrings(pointers.data(), 3000, item), 0);
        ASSERT_EQ(nav.WriteWords(words.data(), 5000, item), 0);
        ASSERT_EQ(nav.WriteUWords(uwords.data(), 3000, item), 0);
        ASSERT_EQ(nav.WriteUWord(5, item), 0);
        // A count of 0 with a valid pointer is a proper item: it takes a number of its own, which
        // is why the eighth write below ends at 7.
        ASSERT_EQ(nav.WriteStrings(pointers.data(), 0, item), 0);
        ASSERT_EQ(nav.WriteUWords(uwords.data(), 0, item), 0);
        EXPECT_EQ(item, 7);
        ASSERT_EQ(nav.CloseFile(), 0);
    }
    // Member 5 was "FFFFF" here but went to the store as a null pointer, so the expectation is
    // emptied only now, after the write has used the other texts.
    texts[5].clear();
    for (int mode : {READ_MODE, UPDATE_MODE}) {
        FileNavigator nav;
        Open(nav, path, mode);
        // Starting from -1 shows that a successful getter sets the code to 0 itself. For item 0
        // the code is also what tells the stored value -1 from a failure.
        int err = -1;
        EXPECT_EQ(nav.GetWord(0, err), -1);
        EXPECT_EQ(err, 0);
        EXPECT_TRUE(SameBytes(TakeString(nav.GetString(1, err)), big));
        EXPECT_EQ(ReadStrings(nav, 2, err), texts);
        EXPECT_EQ(ReadArray<Word>(nav, 3, err), words);
        EXPECT_EQ(ReadArray<uWord>(nav, 4, err), uwords);
        EXPECT_EQ(nav.GetUWord(5, err), 5u);
        // The 99 must be overwritten with 0: an empty item is a success that reports its count,
        // unlike a refused item, which leaves the count alone.
        uWord n = 99;
        EXPECT_EQ(nav.GetStrings(6, n, err), nullptr);
        EXPECT_EQ(n, 0u);
        EXPECT_EQ(err, 0);
        n = 99;
        EXPECT_EQ(nav.GetUWords(7, n, err), nullptr);
        EXPECT_EQ(n, 0u);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(nav.CloseFile(), 0);
    }
}

// Runs one operation per case against a fresh small file and compares the code it returns.
// Refusals by mode and the two cases that UPDATE_MODE allows share the table, so a check that
// became too strict would show as well as one that became too loose.
TEST(FileNavigator, ModesRefuseWhatTheyDoNotAllow) {
    struct Case {
        int mode;
        const char* what;
        std::function<int(FileNavigator&)> op;
        int code;
    };
    // Returns the error code and drops the text. When the read is refused there is no text, and
    // std::free accepts null.
    auto get = [](FileNavigator& n) {
        int err = 0;
        std::free(n.GetString(0, err));
        return err;
    };
    auto append = [](FileNavigator& n) {
        Word item;
        return n.WriteString("x", item);
    };
    auto remove = [](FileNavigator& n) { return n.Delete(0); };
    // Aims at item 1 because that is the word in the small file. With item 0 or 2 an allowed mode
    // would still fail, on the kind or on the deletion.
    auto update = [](FileNavigator& n) {
        Word item;
        return n.UpdateWord(1, 1, item);
    };
    const Case cases[] = {
        {WRITE_MODE, "read", get, FILE_NOT_READ_MODE},
        {READ_MODE, "append", append, FILE_IS_READ_MODE},
        {READ_MODE, "delete", remove, FILE_NOT_WRITE_MODE},
        {READ_MODE, "update", update, FILE_NOT_WRITE_MODE},
        {PERM_WRITE_MODE, "append", append, FILE_IS_READ_MODE}, // opened as read mode
        {0, "delete", remove, FILE_NOT_WRITE_MODE},
        {UPDATE_MODE, "read", get, NO_ERROR},
        {UPDATE_MODE, "delete", remove, NO_ERROR},
    };
    TempDir dir;
    const std::string path = dir.file("f");
    // The file is written anew for each case, so a delete in one case cannot change what the next
    // one finds.
    for (const auto& c : cases) {
        WriteSmallFile(path);
        FileNavigator nav;
        Open(nav, path, c.mode);
        EXPECT_EQ(c.op(nav), c.code) << c.mode << " " << c.what;
    }
}

// Asks for items by the wrong kind, outside the range, or after deletion. The valid numbers are 0
// to 2, so 3 is the first one past the end; the deleted item 2 still counts as a place, with an
// error code of its own.
TEST(FileNavigator, ItemsOfTheWrongKindOrPlaceAreRefused) {
    TempDir dir;
    const std::string path = dir.file("f");
    WriteSmallFile(path);
    FileNavigator nav;
    Open(nav, path, READ_MODE);
    struct Case {
        const char* what;
        std::function<int()> read;
        int code;
    };
    uWord n = 0;
    int code = 0;
    // The getters take the code by reference. Going through a pointer lets each lambda write *err
    // twice in a comma expression: once as the argument, then as its result after the call is
    // done.
    int* err = &code;
    // The last case fixes an order: item 2 was a string and is read as a word, yet the answer is
    // the deletion and not the kind, so deletion is looked at first.
    const Case cases[] = {
        {"word of a string", [&] { return nav.GetWord(0, *err), *err; }, EXPECTED_WORD_TYPE},
        {"string of a word", [&] { return std::free(nav.GetString(1, *err)), *err; },
         EXPECTED_STRING_TYPE},
        {"strings of a word", [&] { return std::free(nav.GetStrings(1, n, *err)), *err; },
         EXPECTED_STRINGS_TYPE},
        {"words of a string", [&] { return std::free(nav.GetWords(0, n, *err)), *err; },
         EXPECTED_WORDS_TYPE},
        {"uword of a word", [&] { return nav.GetUWord(1, *err), *err; }, EXPECTED_UWORD_TYPE},
        {"uwords of a word", [&] { return std::free(nav.GetUWords(1, n, *err)), *err; },
         EXPECTED_UWORDS_TYPE},
        {"past the last item", [&] { return nav.GetWord(3, *err), *err; }, INDEX_OUT_OF_RANGE},
        {"negative item", [&] { return nav.GetWord(-1, *err), *err; }, INDEX_OUT_OF_RANGE},
        {"deleted item", [&] { return std::free(nav.GetString(2, *err)), *err; },
         DATA_ITEM_HAS_BEEN_DELETED},
        {"deleted item of another kind", [&] { return nav.GetWord(2, *err), *err; },
         DATA_ITEM_HAS_BEEN_DELETED},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.read(), c.code) << c.what;
    EXPECT_EQ(n, 0u); // a refused item leaves the caller's count alone
    // A start value other than 0 is needed here, since a getter that cleared the count would pass
    // the check above. Item 1 is refused for its kind and item 5 for its number, and both must
    // leave 77.
    n = 77;
    std::free(nav.GetStrings(1, n, *err));
    std::free(nav.GetUWords(5, n, *err));
    EXPECT_EQ(n, 77u);
}

// Many cases break two rules at once, so the code that comes back tells which check runs first.
// With the header unread, a null string gives HEADER_NOT_READ_YET while null arrays give their own
// null errors: the array writers look at the pointer before the header, the string writer after
// it.
TEST(FileNavigator, ChecksComeInTheirOrder) {
    TempDir dir;
    const std::string path = dir.file("f");
    struct Case {
        const char* state; // "closed", "no header" or "read mode"
        const char* what;
        std::function<int(FileNavigator&)> op;
        int code;
    };
    // The lambdas hold this by reference, so the loop can reset it before each case and see
    // afterwards whether a refused call touched it.
    Word item = 0;
    const Case cases[] = {
        {"closed", "string", [&](FileNavigator& n) { return n.WriteString(nullptr, item); },
         FILE_NOT_OPEN},
        {"closed", "close", [&](FileNavigator& n) { return n.CloseFile(); }, FILE_NOT_OPEN},
        {"closed", "header", [&](FileNavigator& n) { return n.ReadFileHeader(); }, FILE_NOT_OPEN},
        {"read mode", "null string", [&](FileNavigator& n) { return n.WriteString(nullptr, item); },
         FILE_IS_READ_MODE},
        {"no header", "null string", [&](FileNavigator& n) { return n.WriteString(nullptr, item); },
         HEADER_NOT_READ_YET},
        {"no header", "null strings",
         [&](FileNavigator& n) { return n.WriteStrings(nullptr, 1, item); },
         STRINGS_NULL_BEFORE_WRITE},
        {"no header", "null words",
         [&](FileNavigator& n) { return n.WriteWords(nullptr, 1, item); }, WORDS_NULL_BEFORE_WRITE},
        {"no header", "null uwords",
         [&](FileNavigator& n) { return n.WriteUWords(nullptr, 1, item); },
         UWORDS_NULL_BEFORE_WRITE},
        {"no header", "word", [&](FileNavigator& n) { return n.WriteWord(1, item); },
         HEADER_NOT_READ_YET},
        {"no header", "uword overflow",
         [&](FileNavigator& n) { return n.WriteUWord(1u << 31, item); }, HEADER_NOT_READ_YET},
        {"no header", "read",
         [&](FileNavigator& n) {
             int e;
             n.GetWord(0, e);
             return e;
         },
         HEADER_NOT_READ_YET},
        {"no header", "delete", [&](FileNavigator& n) { return n.Delete(0); }, HEADER_NOT_READ_YET},
        {"no header", "update",
         [&](FileNavigator& n) {
             Word moved;
             return n.UpdateString(nullptr, 0, moved);
         },
         HEADER_NOT_READ_YET},
        // A store without a valid index never writes one over the file.
        {"no header", "close", [&](FileNavigator& n) { return n.CloseFile(); },
         HEADER_NOT_READ_YET},
    };
    // Each case also compares the whole file before and after. A refused operation followed by a
    // close must not change a single byte, whichever state the navigator was in.
    for (const auto& c : cases) {
        WriteSmallFile(path);
        const std::string before = read_file(path);
        FileNavigator nav;
        // As a std::string the state is compared by its text; comparing the char pointers would
        // depend on how the literals are placed in memory.
        const std::string state = c.state;
        const int mode = state == "read mode" ? READ_MODE : UPDATE_MODE;
        // The "closed" cases skip the opening altogether, and the "no header" cases stop after it,
        // which leaves an open file whose index has not been read.
        if (state != "closed") {
            ASSERT_EQ(nav.OpenFile(path.c_str(), mode, 0), 0);
        }
        if (state == "read mode") {
            ASSERT_EQ(nav.ReadFileHeader(), 0);
        }
        item = 42;
        EXPECT_EQ(c.op(nav), c.code) << c.state << " " << c.what;
        EXPECT_EQ(item, 42) << c.state << " " << c.what;
        // The result is ignored on purpose: for the closed and the headerless states this call is
        // itself refused. What counts is the comparison of the file that follows.
        nav.CloseFile();
        EXPECT_TRUE(SameBytes(read_file(path), before)) << c.state << " " << c.what;
    }
    FileNavigator nav;
    EXPECT_EQ(nav.OpenFile(nullptr, UPDATE_MODE, 0), FILENAME_INVALID);
}

TEST(FileNavigator, UnsignedValuesAboveTheLimitAreRefused) {
    TempDir dir;
    const std::string path = dir.file("f");
    FileNavigator nav;
    Open(nav, path, WRITE_MODE);
    Word item = -1;
    // The value that is too large stands in the middle. The 1 before it is fine, so the array has
    // to be examined as a whole before anything is appended.
    uWord bad[] = {1, 1u << 31, 3};
    EXPECT_EQ(nav.WriteUWord(1u << 31, item), UWORD_OVERFLOW);
    EXPECT_EQ(nav.WriteUWords(bad, 3, item), UWORD_OVERFLOW);
    EXPECT_EQ(item, -1);
    EXPECT_EQ(nav.WriteUWord(MAX_UWORD, item), 0);
    EXPECT_EQ(item, 0); // nothing was appended by the refused writes
    Word updated = 0;
    // Item 0 exists and is of the right kind, so the size of the value is the only reason to
    // refuse. A failed update sets the returned number to -1, whereas a failed append leaves it
    // untouched.
    EXPECT_EQ(nav.UpdateUWord(1u << 31, 0, updated), UWORD_OVERFLOW);
    EXPECT_EQ(updated, -1);
    ASSERT_EQ(nav.CloseFile(), 0);
    // The same navigator can be opened again after CloseFile. Reading MAX_UWORD back shows that
    // the refused update left the stored value in place.
    Open(nav, path, READ_MODE);
    int err = -1;
    EXPECT_EQ(nav.GetUWord(0, err), MAX_UWORD);
}

TEST(FileNavigator, GivenLengthsAreCheckedAndTakenOver) {
    TempDir dir;
    const std::string path = dir.file("f");
    FileNavigator nav;
    Open(nav, path, WRITE_MODE);
    char ab[] = "ab", c[] = "c";
    char* texts[] = {ab, c};
    // Allocated with malloc because a successful WriteStrings takes the array over and frees it. A
    // vector or a local array must not be passed here.
    auto* lengths = static_cast<uWord*>(std::malloc(2 * sizeof(uWord)));
    lengths[0] = 2;
    lengths[1] = 1;
    Word item = -1;
    // A total that does not match would place the next item over this one.
    EXPECT_EQ(nav.WriteStrings(texts, 2, item, lengths, 4 + 8 + 2), STRINGS_TYPE_INTEGRITY_ERROR);
    // The correct total is 15: 4 bytes, then two lengths of 4 bytes each, then three letters
    // without terminators. The refused call gave 14, appended nothing and left lengths with the
    // caller, which is why the same array can be passed once more.
    EXPECT_EQ(item, -1);
    EXPECT_EQ(nav.WriteStrings(texts, 2, item, lengths, 4 + 8 + 3), 0); // frees lengths
    EXPECT_EQ(item, 0);
    ASSERT_EQ(nav.CloseFile(), 0);
    Open(nav, path, READ_MODE);
    int err = -1;
    EXPECT_EQ(ReadStrings(nav, 0, err), (std::vector<std::string>{"ab", "c"}));
}

TEST(FileNavigator, TheIndexGrowsPastItsFirstCapacity) {
    TempDir dir;
    const std::string path = dir.file("f");
    {
        FileNavigator nav;
        Open(nav, path, WRITE_MODE);
        Word item;
        for (Word i = 0; i < 2500; ++i) {
            ASSERT_EQ(nav.WriteWord(i, item), 0);
            ASSERT_EQ(item, i);
        }
        ASSERT_EQ(nav.CloseFile(), 0);
    }
    FileNavigator nav;
    Open(nav, path, UPDATE_MODE);
    Word item;
    ASSERT_EQ(nav.WriteWord(2500, item), 0); // a full index read from the file grows too
    EXPECT_EQ(item, 2500);
    int err = -1;
    // Every value equals its item number, so an index entry lost or shifted while the index grew
    // would show at exactly that item.
    for (Word i = 0; i <= 2500; ++i)
        ASSERT_EQ(nav.GetWord(i, err), i);
}

// The child process carries the lowered limit, so the test process keeps its own. The child
// answers with a number: 0 for success, and 10 to 14 to name the step that failed.
TEST(FileNavigator, AnIndexThatCannotGrowIsAnErrorNotAnExit) {
    TempDir dir;
    const std::string path = dir.file("f");
    int result = RunInChild([&] {
        struct rlimit limit {
            50000, RLIM_INFINITY
        };
        // Only the soft limit is lowered. Asking for an unlimited hard limit needs privileges
        // where the current one is finite, and the step then ends with 10.
        if (setrlimit(RLIMIT_RSS, &limit) != 0)
            return 10;
        FileNavigator nav;
        if (nav.OpenFile(path.c_str(), WRITE_MODE, 0) != 0 || nav.ReadFileHeader() != 0)
            return 11;
        Word item = -1;
        for (Word i = 0; i < 1000; ++i)
            if (nav.WriteWord(i, item) != 0)
                return 12;
        // Item 1000 is the first that needs a larger index. The append must report
        // ALLOCATION_ERROR and leave the marker -7 in place, without ending the process.
        item = -7;
        if (nav.WriteWord(1000, item) != ALLOCATION_ERROR || item != -7)
            return 13;
        // The failed append must not spoil the store: closing still succeeds, and the parent then
        // finds items up to 999 and nothing at 1000.
        return nav.CloseFile() == 0 ? 0 : 14;
    });
    EXPECT_EQ(result, 0);
    FileNavigator nav;
    Open(nav, path, READ_MODE);
    int err = -1;
    EXPECT_EQ(nav.GetWord(999, err), 999);
    nav.GetWord(1000, err);
    EXPECT_EQ(err, INDEX_OUT_OF_RANGE);
}

// An update keeps the item's number when the new value fits the room reserved for it. Otherwise
// the value is appended under a new number and the old item becomes deleted, so callers have to go
// on with the number they get back.
TEST(FileNavigator, UpdatesRewriteInPlaceOrMoveTheItem) {
    TempDir dir;
    const std::string path = dir.file("f");
    {
        FileNavigator nav;
        Open(nav, path, WRITE_MODE);
        Word item;
        ASSERT_EQ(nav.WriteString("hello", item), 0); // vLength 12: room for 8 letters
        Word words[] = {1, 2, 3};
        ASSERT_EQ(nav.WriteWords(words, 3, item), 0);
        ASSERT_EQ(nav.WriteString(std::string(9000, 'x').c_str(), item), 0);
        ASSERT_EQ(nav.CloseFile(), 0);
    }
    FileNavigator nav;
    Open(nav, path, UPDATE_MODE);
    Word moved = 0;
    // Eight letters fill the reserved room exactly: 4 + 8 = 12. The next text has twelve letters
    // and needs 16 bytes, so it moves to the end as item 3, the first free number after 0, 1 and
    // 2.
    EXPECT_EQ(nav.UpdateString("hi there", 0, moved), 0);
    EXPECT_EQ(moved, 0);
    EXPECT_EQ(nav.UpdateString("too long now", 0, moved), 0);
    EXPECT_EQ(moved, 3);
    Word more[] = {4, 5, 6, 7};
    // Item 1 was stored with three values, so four do not fit and the array becomes item 4.
    EXPECT_EQ(nav.UpdateWords(more, 4, 1, moved), 0);
    EXPECT_EQ(moved, 4);
    EXPECT_EQ(nav.UpdateString("short", 2, moved), 0); // in place across nothing else
    EXPECT_EQ(moved, 2);
    // Item 0 was given up when its text moved. Its number is not redirected to item 3: an update
    // through the old number is refused and yields -1.
    EXPECT_EQ(nav.UpdateString("x", 0, moved), DATA_ITEM_HAS_BEEN_DELETED);
    EXPECT_EQ(moved, -1);
    EXPECT_EQ(nav.UpdateWord(1, 3, moved), EXPECTED_WORD_TYPE);
    // Item 3 is a string by now, and the array is null as well. The answer names the kind, so the
    // kind is checked before the pointer; the next call has the right kind and gets as far as the
    // null check.
    EXPECT_EQ(nav.UpdateStrings(nullptr, 1, 3, moved), EXPECTED_STRINGS_TYPE);
    EXPECT_EQ(nav.UpdateString(nullptr, 3, moved), STRING_NULL_BEFORE_WRITE);
    ASSERT_EQ(nav.CloseFile(), 0);

    Open(nav, path, READ_MODE);
    int err = 0;
    std::free(nav.GetString(0, err));
    EXPECT_EQ(err, DATA_ITEM_HAS_BEEN_DELETED);
    EXPECT_EQ(TakeString(nav.GetString(3, err)), "too long now");
    EXPECT_EQ(TakeString(nav.GetString(2, err)), "short");
    EXPECT_EQ(ReadArray<Word>(nav, 4, err), (std::vector<Word>{4, 5, 6, 7}));
}

// Each write is followed by a read of item 0, which brings another block into the buffer. The next
// write must then pick up the earlier bytes of the last block again, or the neighbours already
// stored there would be lost.
TEST(FileNavigator, WritesBetweenReadsKeepTheLastBlockIntact) {
    TempDir dir;
    const std::string path = dir.file("f");
    WriteSmallFile(path);
    {
        FileNavigator nav;
        Open(nav, path, UPDATE_MODE);
        Word item = -1, moved = -1;
        ASSERT_EQ(nav.WriteString("hello", item), 0); // ends 3 bytes short of a word
        int err = -1;
        EXPECT_EQ(TakeString(nav.GetString(0, err)), "text"); // another block in the buffer
        // item is 3 here, the first number after the small file's three items. "hey" is shorter
        // than "hello", so it takes the same place and the number stays.
        ASSERT_EQ(nav.UpdateString("hey", item, moved), 0);   // rewritten in place
        EXPECT_EQ(moved, item);
        EXPECT_EQ(TakeString(nav.GetString(0, err)), "text");
        ASSERT_EQ(nav.WriteWord(-9, item), 0);
        EXPECT_EQ(TakeString(nav.GetString(0, err)), "text");
        ASSERT_EQ(nav.WriteString("after", item), 0);
        ASSERT_EQ(nav.CloseFile(), 0);
    }
    FileNavigator nav;
    Open(nav, path, READ_MODE);
    int err = -1;
    EXPECT_EQ(TakeString(nav.GetString(3, err)), "hey");
    EXPECT_EQ(nav.GetWord(4, err), -9);
    EXPECT_EQ(TakeString(nav.GetString(5, err)), "after");
    EXPECT_EQ(TakeString(nav.GetString(0, err)), "text");
}

// Items appended in one open read back at once, whether their bytes still wait in memory or
// already went out in a large write, with reads of older items in between; in the file every
// item then lies where the placement rule puts it.
TEST(FileNavigator, AppendedItemsReadBackBeforeAndAfterTheyReachTheFile) {
    TempDir dir;
    const std::string path = dir.file("f");
    WriteSmallFile(path);
    // The text starts with the item's own number, so no two items are equal and a mix-up shows.
    // Item 3 gives "3:" and 159 times 'd' (3 * 53 = 159), 161 bytes in all; the run of letters is
    // at most 3000 long.
    auto textOf = [](Word i) {
        return std::to_string(i) + ":" +
               std::string(static_cast<std::size_t>(i * 53 % 3001),
                           static_cast<char>('a' + i % 26));
    };
    const Word first = 3;
    // The texts average about 1500 letters, so this many of them add up to roughly three times
    // STAGE_LIMIT.
    const Word end = first + static_cast<Word>(3 * STAGE_LIMIT / 1500); // several large writes
    {
        FileNavigator nav;
        Open(nav, path, UPDATE_MODE);
        for (Word i = first; i < end; ++i) {
            Word item = -1;
            ASSERT_EQ(nav.WriteString(textOf(i).c_str(), item), 0);
            ASSERT_EQ(item, i);
            int err = -1;
            // Halfway between the first appended item and the newest: for i = 103 it is 3 + 50 =
            // 53. As i grows this item falls further behind, so it moves from bytes still in
            // memory to bytes already written.
            const Word older = first + (i - first) / 2;
            ASSERT_EQ(TakeString(nav.GetString(0, err)), "text") << i; // another block buffered
            ASSERT_EQ(TakeString(nav.GetString(i, err)), textOf(i)) << i;
            ASSERT_EQ(TakeString(nav.GetString(older, err)), textOf(older)) << i;
        }
        ASSERT_EQ(nav.CloseFile(), 0);
    }

    const std::string file = read_file(path);
    // Holds the position where the following item has to start, worked out from the entry of the
    // one before it.
    std::uint64_t next = 0;
    for (Word i = first; i < end; ++i) {
        const auto e = EntryOf(file, static_cast<std::uint32_t>(i));
        // An entry gives the block number and the offset inside the block, and blocks have 8192
        // bytes: block 2 with offset 100 is byte 16484 of the file.
        const std::uint64_t start = std::uint64_t{e[0]} * 8192 + e[1];
        const std::string text = textOf(i);
        if (i == first)
            EXPECT_EQ(e[1], 0u); // after the index of the small file
        else
            ASSERT_EQ(start, next) << i;
        ASSERT_EQ(e[2], 4 + text.size()) << i;
        ASSERT_EQ(WordAt(file, start), text.size()) << i;
        ASSERT_TRUE(SameBytes(file.substr(start + 4, text.size()), text)) << i;
        // Goes on from the reserved length, not the used one, and rounds up to a multiple of 4: a
        // sum of 165 becomes 168, while 168 stays as it is.
        next = (start + e[4] + 3) / 4 * 4;
    }
    FileNavigator nav;
    Open(nav, path, READ_MODE);
    for (Word i = first; i < end; ++i) {
        int err = -1;
        ASSERT_EQ(TakeString(nav.GetString(i, err)), textOf(i)) << i;
    }
}

// A second delete of the same item succeeds and does not bring it back. Item 2 was already deleted
// in the small file but still holds its number, so 3 is the first number out of range.
TEST(FileNavigator, DeletingTwiceKeepsTheItemDeleted) {
    TempDir dir;
    const std::string path = dir.file("f");
    WriteSmallFile(path);
    FileNavigator nav;
    Open(nav, path, UPDATE_MODE);
    EXPECT_EQ(nav.Delete(0), 0);
    EXPECT_EQ(nav.Delete(0), 0);
    EXPECT_EQ(nav.Delete(3), INDEX_OUT_OF_RANGE);
    int err = 0;
    std::free(nav.GetString(0, err));
    EXPECT_EQ(err, DATA_ITEM_HAS_BEEN_DELETED);
}

// The element arrives as the string itself, not as the address of its slot in the array, which is
// what bsearch from the standard library would pass. A comparator written for bsearch therefore
// does not fit binSearch.
int CompareStrings(const void* key, const void* element) {
    return std::strcmp(static_cast<const char*>(key), static_cast<const char*>(element));
}

TEST(FileNavigator, BinarySearchOverPointers) {
    // Used with a length of 0: the null must never reach the comparator, because strcmp cannot
    // take it.
    const char* none[] = {nullptr};
    const char* two[] = {"a", "c"};
    const char* five[] = {"b", "d", "f", "h", "j"};
    struct Case {
        const char* key;
        const char** base;
        std::size_t n;
        int found;
    };
    // Covers arrays of even and odd length, hits at both ends and in the middle, and keys that
    // fall between, below ("0") and above ("k") the elements. The result is the position, or -1
    // when the key is absent.
    const Case cases[] = {
        {"a", none, 0, -1}, {"b", two, 2, -1},  {"c", two, 2, 1},
        {"a", two, 2, 0},   {"b", five, 5, 0},  {"j", five, 5, 4},
        {"f", five, 5, 2},  {"k", five, 5, -1}, {"0", five, 5, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(binSearch(c.key, c.base, c.n, sizeof(char*), CompareStrings), c.found) << c.key;
}

TEST(FileNavigator, PrintErrorWritesItsLineOnlyWhenVerbose) {
    TempDir dir;
    // The log goes to the current folder under a fixed name. Changing the folder in a child
    // process keeps the file in the temporary folder without moving the test process.
    int result = RunInChild([&] {
        if (chdir(dir.path().c_str()) != 0)
            return 10;
        // The last argument of OpenFile decides whether PrintError writes. With 0 no log file may
        // even be created, which has to be checked before the verbose navigator makes one.
        FileNavigator quiet;
        quiet.OpenFile("quiet", UPDATE_MODE, 0);
        quiet.PrintError(FILE_NOT_OPEN);
        if (access("FileNavigator.log", F_OK) == 0)
            return 11;
        FileNavigator nav;
        if (nav.OpenFile("f", UPDATE_MODE, 1) != 0)
            return 12;
        // The braces turn the named codes into int, so that all members of the list have one type.
        // The lines are expected in call order; the unknown negative code gets the usual form, the
        // positive one a prefix of its own.
        for (int code : {int{FILE_NOT_OPEN}, int{NO_ERROR}, int{UWORD_OVERFLOW}, -13, 3})
            nav.PrintError(code);
        return 0;
    });
    ASSERT_EQ(result, 0);
    EXPECT_EQ(read_file(dir.file("FileNavigator.log")),
              " (File not open) \n"
              " (No error) \n"
              " (uWord datatype overflow error) \n"
              " (Unknown error code: -13 ) \n"
              "Invalid error code (Unknown error code: 3 ) \n");
}

} // namespace

// A stored item compared with what a write would store now: the same value matches, and
// a change anywhere (a count, a length, one byte, the kind) does not. The big strings item
// runs over block ends, so the comparison follows an item across blocks.
TEST(FileNavigator, StoredItemsMatchOnlyTheValueTheyHold) {
    TempDir dir;
    const std::string path = dir.file("f");
    std::vector<std::string> texts;
    // Lengths cycle from 0 to 12 and come to about 12000 letters; with 2000 lengths of 4 bytes the
    // item takes some 20000 bytes, more than two blocks.
    for (int i = 0; i < 2000; ++i)
        texts.push_back(std::string(static_cast<std::size_t>(i % 13), static_cast<char>('a' + i % 26)));
    // Takes the list by non-const reference because the pointers lead into its strings: a
    // temporary is rejected, and the list must outlive the result.
    const auto pointers = [](std::vector<std::string>& list) {
        std::vector<char*> out;
        for (auto& t : list)
            out.push_back(t.data());
        return out;
    };
    std::vector<char*> stored = pointers(texts);
    stored[3] = nullptr; // read back as an empty member, and compared as one
    Word words[] = {7, -1, 300000};
    uWord uwords[] = {1, 0, 5};
    {
        FileNavigator nav;
        Open(nav, path, WRITE_MODE);
        Word item = -1;
        ASSERT_EQ(nav.WriteString("name $$$2", item), 0);                           // 0
        ASSERT_EQ(nav.WriteStrings(stored.data(), 2000, item), 0);                   // 1
        ASSERT_EQ(nav.WriteWord(-5, item), 0);                                       // 2
        ASSERT_EQ(nav.WriteWords(words, 3, item), 0);                                // 3
        ASSERT_EQ(nav.WriteUWords(uwords, 3, item), 0);                              // 4
        ASSERT_EQ(nav.WriteStrings(stored.data(), 0, item), 0);                      // 5
        ASSERT_EQ(nav.WriteString("gone", item), 0);                                 // 6
        ASSERT_EQ(nav.Delete(6), 0);
        ASSERT_EQ(nav.CloseFile(), 0);
    }
    std::vector<std::string> changedText = texts;
    changedText[1999] += "x";
    std::vector<char*> changedPointers = pointers(changedText);
    // What the store should give back for stored: the same texts with member 3 empty, since a null
    // pointer went in for it.
    std::vector<std::string> emptied = texts;
    emptied[3].clear();
    std::vector<char*> emptiedPointers = pointers(emptied);
    Word otherWords[] = {7, -1, 300001};

    FileNavigator nav;
    Open(nav, path, UPDATE_MODE);
    struct Case {
        const char* what;
        bool holds;
    };
    // All comparisons run while this table is being built, and the loop merely reports them. Cases
    // that must not match are negated, so holds is expected to be true in each row.
    const Case cases[] = {
        {"same string", nav.HoldsString(0, "name $$$2")},
        {"string one byte off", !nav.HoldsString(0, "name $$$3")},
        {"string shorter", !nav.HoldsString(0, "name $$$")},
        {"same strings, a missing member as an empty one", nav.HoldsStrings(1, emptiedPointers.data(), 2000)},
        {"strings with the last one longer", !nav.HoldsStrings(1, changedPointers.data(), 2000)},
        {"strings with one fewer", !nav.HoldsStrings(1, stored.data(), 1999)},
        {"same word", nav.HoldsWord(2, -5)},
        {"other word", !nav.HoldsWord(2, 5)},
        {"same words", nav.HoldsWords(3, words, 3)},
        {"words with the last changed", !nav.HoldsWords(3, otherWords, 3)},
        {"same unsigned words", nav.HoldsUWords(4, uwords, 3)},
        {"unsigned words as words", !nav.HoldsWords(4, words, 3)},
        {"empty strings item", nav.HoldsStrings(5, stored.data(), 0)},
        {"a word where a string is", !nav.HoldsWord(0, 9)},
        {"the kind alone", nav.HoldsKind(2, WORD_TYPE) && !nav.HoldsKind(3, WORD_TYPE)},
        {"a deleted item", !nav.HoldsString(6, "gone")},
        {"past the last item", !nav.HoldsWord(7, 0)},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(c.holds) << c.what;
    // The store is open for updating, so a comparison that marked it as changed would make the
    // close write it again.
    EXPECT_FALSE(nav.HasChanges()) << "comparing changes nothing";

    // The same strings item as one run of bytes with its lengths.
    std::vector<uWord> lengths{99};
    std::vector<char> bytes{'x'};
    // Both vectors start with old content, which must be replaced and not extended. The bytes come
    // back joined without terminators, so the lengths are the only way to tell the members apart.
    ASSERT_EQ(nav.GetStringsBytes(1, lengths, bytes), 0);
    ASSERT_EQ(lengths.size(), 2000u);
    std::string joined;
    for (const std::string& t : emptied)
        joined += t;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), joined);
    EXPECT_EQ(lengths[3], 0u);
    EXPECT_EQ(lengths[1999], texts[1999].size());
    EXPECT_EQ(nav.GetStringsBytes(5, lengths, bytes), 0);
    EXPECT_TRUE(lengths.empty() && bytes.empty()) << "an empty strings item";
    // Filled again so that the refusal is seen to clear it. This differs from GetStrings, where a
    // refused item leaves the caller's count alone.
    lengths.assign(1, 9);
    EXPECT_EQ(nav.GetStringsBytes(0, lengths, bytes), EXPECTED_STRINGS_TYPE);
    EXPECT_TRUE(lengths.empty() && bytes.empty()) << "nothing of a refused item";
    // Closing a store that was opened for updating but never changed has to leave the file byte
    // for byte as it was.
    const std::string before = read_file(path);
    EXPECT_EQ(nav.CloseFile(), 0);
    EXPECT_EQ(read_file(path), before);
}
