// CifBuilder over compiled files: selection of dictionaries, counts of absent and unknown
// answers, ownership of answers, missing and damaged files, the lazy cache, and the one
// navigator that all CifBuilder objects of a process share.
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "DictionaryTestUtil.h"

using namespace dictionary_test;

namespace {

// Shares category T with the small dictionary but has another description and no items, so an
// answer tells which of the two dictionaries gave it.
const char* kSecondDictionary = R"(data_other.dic
_dictionary.title 'Other dictionary'
save_T
  _category.id T
  _category.description 'The other T.'
save_
)";

// Selection is by exact name, and a failed SetContext returns -1 and leaves the former selection
// in force.
TEST(CifBuilderSelection, DictionariesOfOneFileAreFoundByTheirExactNames) {
    velk_test::TempDir dir;
    velk_test::write_file(dir.file("small.dic"), SmallDictionaryText());
    velk_test::write_file(dir.file("other.dic"), kSecondDictionary);
    std::string path = dir.file("two.odb");
    // Compiled as small, other, but listed below as other, small: the names come back in sorted
    // order, not in the order of the sources.
    Compile({dir.file("small.dic"), dir.file("other.dic")}, path);

    CifBuilder dict(path.c_str());
    ASSERT_EQ(dict.BuildDictionaryList(), 0);
    EXPECT_EQ(dict.CountDictionaries(), 2u);
    DictList names(dict.GetDictionaryNames(), dict.CountDictionaries());
    EXPECT_EQ(Texts(names), (std::vector<std::string>{"other.dic", "small.dic"}));

    ASSERT_EQ(dict.SetContext("small.dic"), 0);
    EXPECT_EQ(Text(dict.GetCategoryDescription("T")), "Test category.");
    EXPECT_EQ(dict.SetContext("Small.dic"), -1);
    EXPECT_EQ(dict.SetContext("no.dic"), -1);
    EXPECT_EQ(Text(dict.GetDictionaryTitle()), "Small dictionary") << "the selection stays";

    ASSERT_EQ(dict.SetContext("other.dic"), 0);
    EXPECT_EQ(Text(dict.GetCategoryDescription("T")), "The other T.");
    // The item exists in small.dic but not here, so a look-up must not fall through to the
    // dictionary selected before.
    EXPECT_EQ(Text(dict.GetItemType("_T.ID")), "(null)");
    // Selected twice on purpose: choosing the current dictionary again must succeed and keep its
    // items answering.
    ASSERT_EQ(dict.SetContext("small.dic"), 0);
    ASSERT_EQ(dict.SetContext("small.dic"), 0);
    EXPECT_EQ(Text(dict.GetItemType("_T.ID")), "int");
}

// Minima and maxima of a range form one group with one count. The count can therefore be above
// zero while the list asked for is null, and a caller has to test the pointer before using the
// count.
TEST(CifBuilderAnswers, CountsFollowTheGroupEvenWhenAListIsAbsent) {
    velk_test::TempDir dir;
    OpenDictionary open(CompileText(dir, SmallDictionaryText()), "small.dic");
    ASSERT_EQ(open.selected, 0);
    CifBuilder& dict = open.builder;

    // 99 is a value no list here has, so a count that was left untouched would show.
    uWord n = 99;
    DictList mins(dict.GetItemRangeMin("_T.aa", n), n);
    EXPECT_EQ(Texts(mins), (std::vector<std::string>{"0", "10"}));
    n = 99;
    char** maxima = dict.GetItemRangeMax("_T.aa", n);
    EXPECT_EQ(maxima, nullptr);
    EXPECT_EQ(n, 2u) << "the count of the range group, from the minima";

    n = 99;
    // "_T.Ab" has three ranges, while "_T.AB" below is unknown and gives null with a count of 0.
    // Item names are matched with regard to case.
    DictList ranges(dict.GetItemRangeMin("_T.Ab", n), n);
    EXPECT_EQ(n, 3u);
    n = 99;
    EXPECT_EQ(dict.GetItemRangeMin("_T.AB", n), nullptr);
    EXPECT_EQ(n, 0u);
}

// Building the list is not enough: until SetContext succeeds the getters return null. The two
// kinds of list treat the count differently, so a caller of GetDictionaryItems must set n
// beforehand.
TEST(CifBuilderAnswers, NothingIsAnsweredBeforeADictionaryIsSelected) {
    velk_test::TempDir dir;
    CifBuilder dict(CompileText(dir, SmallDictionaryText()).c_str());
    ASSERT_EQ(dict.BuildDictionaryList(), 0);
    uWord n = 77;
    EXPECT_EQ(dict.GetDictionaryItems(n), nullptr);
    EXPECT_EQ(n, 77u) << "a dictionary list leaves n as the caller set it";
    EXPECT_EQ(dict.GetDictionaryTitle(), nullptr);
    EXPECT_EQ(dict.GetItemType("_T.ID"), nullptr);
    n = 77;
    EXPECT_EQ(dict.GetItemRangeMin("_T.Ab", n), nullptr);
    EXPECT_EQ(n, 0u) << "an item list sets n to 0 first";
}

TEST(CifBuilderAnswers, EveryAnswerIsANewCopyOfTheCaller) {
    velk_test::TempDir dir;
    OpenDictionary open(CompileText(dir, SmallDictionaryText()), "small.dic");
    CifBuilder& dict = open.builder;

    // Answers belong to the caller and are released with std::free. The copy overwritten here is
    // exactly as long as "int", so "xyz" fits, and the next call must still give the stored text.
    char* first = dict.GetItemType("_T.ID");
    ASSERT_NE(first, nullptr);
    std::strcpy(first, "xyz");
    std::free(first);
    EXPECT_EQ(Text(dict.GetItemType("_T.ID")), "int");

    uWord n = 0;
    char** list = dict.GetItemExamplesCase("_T.ID", n);
    ASSERT_EQ(n, 3u);
    // Changing the first entry must not reach the cached item. If the builder handed out its own
    // strings, the second list would start with "X" instead of "1".
    list[0][0] = 'X';
    DictList released(list, n);
    uWord again = 0;
    DictList second(dict.GetItemExamplesCase("_T.ID", again), again);
    EXPECT_EQ(Texts(second), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_NE(second.get(), released.get());
}

// A file that cannot be used gives no dictionaries, never a crash.
TEST(CifBuilderDamagedFiles, UnusableFilesGiveNoDictionaries) {
    // One way of spoiling a file. The function gets the path of a freshly compiled sample and
    // changes or removes it in place before a builder opens it.
    struct Case {
        const char* label;
        std::function<void(const std::string&)> damage;
    };
    // Returns a closure that cuts the file to the given size. The inner lambda returns void, as
    // ASSERT_EQ requires, and a failed assertion leaves just that lambda.
    auto truncateTo = [](off_t size) {
        return [size](const std::string& path) { ASSERT_EQ(truncate(path.c_str(), size), 0); };
    };
    const Case cases[] = {
        {"missing file", [](const std::string& path) { std::remove(path.c_str()); }},
        {"empty file", truncateTo(0)},
        {"header block only", truncateTo(8192)},
        {"index cut off", truncateTo(16384)},
        {"odd length", truncateTo(20001)},
        {"garbage bytes",
         [](const std::string& path) {
             // Since 37 is odd, each run of 256 bytes holds every byte value once: the first is
             // 11, the second 48. The pattern is the same on every run.
             std::string bytes(40000, '\0');
             for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 37 + 11);
             velk_test::write_file(path, bytes);
         }},
        {"item 0 holds 0", [](const std::string& path) { Patcher(path).SetItemZero(0); }},
        {"item 0 negative", [](const std::string& path) { Patcher(path).SetItemZero(-7); }},
        {"item 0 largest word", [](const std::string& path) { Patcher(path).SetItemZero(INT_MAX); }},
        {"item 0 names a string",
         [](const std::string& path) {
             // The number stored in item 0 is valid and leads to an existing item, but to a string
             // where a list is expected, so a range check alone would not catch it.
             Patcher p(path);
             Word text = p.AppendString("not a list");
             p.SetItemZero(text);
         }},
        {"fewer names than ids",
         [](const std::string& path) {
             // The file is compiled again from two sources to get two dictionary ids. Its list of
             // names is then replaced by a single one, so pairing ids with names would run past
             // the end.
             velk_test::write_file(path + ".small.dic", SmallDictionaryText());
             Compile({SamplePath(), path + ".small.dic"}, path);
             Patcher p(path);
             p.ReplaceStrings(p.Location() + 1, {"cif_qarn.dic"});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new folder and sample per case, so that one kind of damage cannot carry over into the
        // next.
        velk_test::TempDir dir;
        std::string path = CompileSample(dir);
        c.damage(path);
        CifBuilder dict(path.c_str());
        // The constructor gives no result, so BuildDictionaryList is the first call that can
        // report the bad file. The calls after it must still be harmless: selection fails, counts
        // are 0 and answers are null.
        EXPECT_EQ(dict.BuildDictionaryList(), BUILD_LIST_ERROR);
        EXPECT_EQ(dict.SetContext("cif_qarn.dic"), -1);
        EXPECT_EQ(dict.CountDictionaries(), 0u);
        EXPECT_TRUE(DictList(dict.GetDictionaryNames(), dict.CountDictionaries()).empty());
        EXPECT_EQ(DictText(dict.GetItemType("_Entry.ID")), nullptr);
        uWord n = 5;
        EXPECT_EQ(dict.GetItemRangeMin("_Atom_chem_shift.Val", n), nullptr);
        EXPECT_EQ(n, 0u);
    }
}

// Opens through OpenFile instead of the constructor, which lets the caller see the negative code.
// A null path is reported in the same way as a missing file.
TEST(CifBuilderDamagedFiles, AMissingFileReportsTheNavigatorCode) {
    velk_test::TempDir dir;
    CifBuilder dict;
    EXPECT_LT(dict.OpenFile(dir.file("absent.odb").c_str()), 0);
    EXPECT_LT(dict.OpenFile(nullptr), 0);
    EXPECT_EQ(dict.BuildDictionaryList(), BUILD_LIST_ERROR);
}

// Damage inside one object leaves that object's attributes absent and the rest answering.
TEST(CifBuilderDamagedFiles, DamagedObjectsReadAsAbsentAttributes) {
    velk_test::TempDir dir;
    std::string path = CompileSample(dir);
    {
        // The inner block ends the Patcher before OpenDictionary opens the file, so the builder
        // meets the finished damage.
        Patcher p(path);
        // A word array cut short after the type word.
        Word val = p.Item("cif_qarn.dic", "_Atom_chem_shift.Val");
        // Keeps the first two words, so the type still reads as "float". Ranges and units would
        // lie beyond the end and must come back absent instead of being read past the array.
        std::vector<Word> words = p.WordsOf(val);
        words.resize(2);
        p.SetWords(val, words);
        // Attribute words naming an item of another kind, and no item at all.
        Word title = p.Item("cif_qarn.dic", "_Entry.Title");
        // Word 1 is the type and now names the list of dictionary names. Word 0 is the description
        // and now holds a number far beyond the items of the file. Both must read as null.
        p.SetWord(title, 1, p.Location() + 1);
        p.SetWord(title, 0, 9999999);
        // An empty strings item as the enumeration.
        p.SetWord(p.Item("cif_qarn.dic", "_Sample.Type"), 6, p.AppendStrings({}));
    }
    OpenDictionary open(path);
    ASSERT_EQ(open.selected, 0);
    CifBuilder& dict = open.builder;

    EXPECT_EQ(Text(dict.GetItemType("_Atom_chem_shift.Val")), "float");
    uWord n = 9;
    EXPECT_EQ(dict.GetItemRangeMin("_Atom_chem_shift.Val", n), nullptr);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(dict.GetItemUnits("_Atom_chem_shift.Val"), nullptr);

    EXPECT_EQ(dict.GetItemType("_Entry.Title"), nullptr);
    EXPECT_EQ(dict.GetItemDescription("_Entry.Title"), nullptr);
    // This word was left alone, which shows that damaged neighbours do not spoil the rest of the
    // object.
    EXPECT_EQ(Text(dict.GetItemMandatoryCode("_Entry.Title")), "yes");

    n = 9;
    EXPECT_EQ(dict.GetItemEnumeration("_Sample.Type", n), nullptr);
    EXPECT_EQ(n, 0u) << "an empty list reads as an absent one";
    EXPECT_EQ(Text(dict.GetItemType("_Sample.Type")), "line");
}

// Parallel lists of one group with other lengths than each other: answers never reach
// past a list, and nothing leaks (the sanitizers watch both).
TEST(CifBuilderDamagedFiles, ListsOfOneGroupWithDifferentLengths) {
    // Word 11 of an item leads to its minima, word 12 to its maxima and word 7 to its enumeration
    // details. Each SetWord points one of them at a new list of another length.
    velk_test::TempDir dir;
    std::string path = CompileText(dir, SmallDictionaryText());
    {
        Patcher p(path);
        Word ab = p.Item("small.dic", "_T.Ab");
        p.SetWord(ab, 12, p.AppendStrings({"9.0"}));  // 3 minima, 1 maximum
        Word aa = p.Item("small.dic", "_T.aa");
        p.SetWord(aa, 11, p.AppendStrings({"0"}));  // 1 minimum ...
        p.SetWord(aa, 12, p.AppendStrings({"1", "2", "3", "4"}));  // ... 4 maxima
        p.SetWord(aa, 7, p.AppendStrings({"one", "two", "three"}));  // 2 values, 3 details
    }
    OpenDictionary open(path, "small.dic");
    CifBuilder& dict = open.builder;

    uWord n = 0;
    // _T.Ab keeps three minima but has one maximum. The maxima are the last list of the group and
    // set its count to 1, so just "0.0" of the minima is answered.
    DictList abMin(dict.GetItemRangeMin("_T.Ab", n), n);
    EXPECT_EQ(Texts(abMin), (std::vector<std::string>{"0.0"})) << "the group count is the last list's";
    DictList abMax(dict.GetItemRangeMax("_T.Ab", n), n);
    EXPECT_EQ(Texts(abMax), (std::vector<std::string>{"9.0"}));

    // The opposite case: four maxima set the count to 4, but there is one minimum. The answer is
    // cut to that one entry and n becomes 1.
    DictList aaMin(dict.GetItemRangeMin("_T.aa", n), n);
    EXPECT_EQ(n, 1u) << "cut to the entries the list has";
    EXPECT_EQ(Texts(aaMin), (std::vector<std::string>{"0"}));
    DictList aaMax(dict.GetItemRangeMax("_T.aa", n), n);
    EXPECT_EQ(Texts(aaMax), (std::vector<std::string>{"1", "2", "3", "4"}));

    DictList values(dict.GetItemEnumeration("_T.aa", n), n);
    EXPECT_EQ(n, 2u);
    // There are three details but two enumeration values, so the detail "three" has no value to go
    // with and is dropped.
    DictList details(dict.GetItemEnumerationDetail("_T.aa", n), n);
    EXPECT_EQ(Texts(details), (std::vector<std::string>{"one", "two"}));
}

// Look-up depends on the names being stored in byte order. Anything that writes the item list must
// sort by bytes and not without regard to case.
TEST(CifBuilderDamagedFiles, NamesSortedWithoutRegardToCaseAreNotAllFound) {
    velk_test::TempDir dir;
    std::string path = CompileText(dir, SmallDictionaryText());
    {
        OpenDictionary open(path, "small.dic");
        uWord n = 0;
        DictList names(open.builder.GetDictionaryItems(n), n);
        EXPECT_EQ(Texts(names), (std::vector<std::string>{"_T.Ab", "_T.ID", "_T.aa"}))
            << "byte order puts capitals first";
    }
    {
        Patcher p(path);
        // Puts the same three names in an order that ignores case. A search by halves for "_T.aa"
        // would meet "_T.Ab" in the middle, find it smaller in byte order and go right, away from
        // the entry at the front.
        p.ReplaceStrings(p.WordsOf(p.Dictionary("small.dic"))[DICT_ITEMS], {"_T.aa", "_T.Ab", "_T.ID"});
    }
    OpenDictionary open(path, "small.dic");
    int found = 0;
    for (const char* name : {"_T.aa", "_T.Ab", "_T.ID"})
        if (DictText type(open.builder.GetItemType(name)); type) ++found;
    // The exact number found is left open. The point is that the wrong order loses at least one
    // name.
    EXPECT_LT(found, 3);
}

// A dictionary of many items with long descriptions, spread over many blocks of the file.
std::string ManyBlocksText(int items) {
    // Header of one dictionary, "big.dic", with one category that all generated items belong to.
    std::string text = "data_big.dic\nsave_Big\n _category.id Big\nsave_\n";
    for (int i = 0; i < items; ++i) {
        // Starting at 100 keeps the numbers at three digits for up to 900 items, so byte order and
        // numeric order agree: 40 items run from i100 to i139.
        std::string name = "_Big.i" + std::to_string(100 + i);
        // The type code t0, t1 and so on differs for each item, so an answer taken from the wrong
        // item would show. With 40 items the descriptions alone take 36000 bytes, more than four
        // blocks of 8192.
        text += "save_" + name + "\n _item.name '" + name + "'\n _item_type.code t" +
                std::to_string(i) + "\n _item_description.description '" + std::string(900, 'x') +
                "'\nsave_\n";
    }
    return text;
}

// After the first look-up an item is answered from memory: the file may lose its bytes.
TEST(CifBuilderCache, LookUpsAfterTheFirstDoNotReadTheFile) {
    velk_test::TempDir dir;
    std::string path = CompileText(dir, ManyBlocksText(40));
    OpenDictionary open(path, "big.dic");
    ASSERT_EQ(open.selected, 0);
    CifBuilder& dict = open.builder;
    EXPECT_EQ(Text(dict.GetItemType("_Big.i100")), "t0");
    EXPECT_EQ(Text(dict.GetItemType("_Big.i139")), "t39");  // another block into the buffer
    // Emptying the file while the builder has it open makes any later read fail, so a right answer
    // from here on must come from memory.
    ASSERT_EQ(truncate(path.c_str(), 0), 0);

    EXPECT_EQ(Text(dict.GetItemType("_Big.i100")), "t0");
    // The description was not asked for before the file was emptied: the first look-up of the type
    // loaded the whole item.
    EXPECT_EQ(Text(dict.GetItemDescription("_Big.i100")), std::string(900, 'x'));
    // Selecting the current dictionary again must not discard the cached items, as they could no
    // longer be read.
    EXPECT_EQ(dict.SetContext("big.dic"), 0);
    EXPECT_EQ(Text(dict.GetItemType("_Big.i139")), "t39");
    EXPECT_EQ(DictText(dict.GetItemType("_Big.i120")), nullptr)
        << "an item never asked for before is read now, from the emptied file";
}

// All CifBuilder objects share the one navigator; none frees it under another.
TEST(CifBuilderNavigator, ASecondBuilderOnTheSameFileSharesTheNavigator) {
    // The nested blocks fix the order of destruction: the second builder goes first, while the
    // first still needs the navigator.
    velk_test::TempDir dir;
    std::string path = CompileSample(dir);
    {
        OpenDictionary first(path);
        ASSERT_EQ(first.selected, 0);
        EXPECT_EQ(Text(first.builder.GetItemType("_Entry.ID")), "code");
        {
            OpenDictionary second(path);
            EXPECT_EQ(second.built, 0);
            EXPECT_EQ(Text(second.builder.GetItemUnits("_Atom_chem_shift.Val")), "ppm");
        }
        ASSERT_NE(fnav, nullptr);
        // The item has to be one not asked for before. A cached one would answer even if the
        // second builder had closed the file.
        EXPECT_EQ(Text(first.builder.GetItemType("_Citation.Year")), "int")
            << "a first look-up after the second builder is gone still reads the file";
    }
    EXPECT_EQ(fnav, nullptr) << "the last builder deletes the navigator";
}

// As the navigator is shared, it can serve one file at a time. A builder for another file is
// constructed but stays unusable, and the builder already there is not disturbed.
TEST(CifBuilderNavigator, ASecondBuilderOnAnotherFileIsRefused) {
    velk_test::TempDir dir;
    std::string sample = CompileSample(dir);
    std::string small = CompileText(dir, SmallDictionaryText());
    {
        OpenDictionary first(sample);
        ASSERT_EQ(first.selected, 0);
        {
            CifBuilder second(small.c_str());
            EXPECT_EQ(second.BuildDictionaryList(), BUILD_LIST_ERROR);
            EXPECT_EQ(second.SetContext("small.dic"), -1);
            // An explicit OpenFile is refused too, and here the caller gets the code that the
            // constructor could not return.
            EXPECT_EQ(second.OpenFile(small.c_str()), FILE_OPEN_ERROR);
        }
        EXPECT_EQ(Text(first.builder.GetItemType("_Software.Name")), "line");
    }
    // Works because the block above has ended, and with it the last builder that held the sample
    // file.
    OpenDictionary later(small, "small.dic");
    EXPECT_EQ(later.selected, 0) << "once the first is gone another file opens";
    EXPECT_EQ(Text(later.builder.GetItemType("_T.ID")), "int");
}

// A builder that is alone on the navigator may change files with OpenFile. Its list and selection
// are dropped at once, so BuildDictionaryList and SetContext have to be called again in that
// order.
TEST(CifBuilderNavigator, ReopeningDropsTheDictionariesOfTheFormerFile) {
    velk_test::TempDir dir;
    std::string sample = CompileSample(dir);
    std::string small = CompileText(dir, SmallDictionaryText());
    CifBuilder dict(sample.c_str());
    ASSERT_EQ(dict.BuildDictionaryList(), 0);
    ASSERT_EQ(dict.SetContext("cif_qarn.dic"), 0);
    EXPECT_EQ(dict.OpenFile(small.c_str()), 0);
    // Must be null even though the old file had this item: neither the old selection nor a cached
    // item may outlive the switch.
    EXPECT_EQ(dict.GetItemType("_Entry.ID"), nullptr);
    EXPECT_EQ(dict.SetContext("cif_qarn.dic"), -1);
    ASSERT_EQ(dict.BuildDictionaryList(), 0);
    ASSERT_EQ(dict.SetContext("small.dic"), 0);
    EXPECT_EQ(Text(dict.GetItemType("_T.aa")), "int");
}

}  // namespace
