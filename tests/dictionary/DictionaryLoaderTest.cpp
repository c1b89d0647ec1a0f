// The loaders over compiled files: group counts when parallel lists disagree, absent and
// unreadable attributes, the lazy cache of the dictionary loader, and missing id lists.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DictionaryTestUtil.h"

using namespace dictionary_test;

namespace {

// A compiled small dictionary with the navigator open through a CifBuilder, so that
// loaders can be driven directly.
class LoaderTest : public ::testing::Test {
protected:
    // Only compiles the file. A test patches the result first and calls Open afterwards, so the
    // builder reads the patched bytes.
    void SetUp() override { path_ = CompileText(dir_, SmallDictionaryText()); }
    void Open() { open_ = std::make_unique<OpenDictionary>(path_, "small.dic"); }

    // Members are destroyed in reverse order, so the builder in open_ goes before the directory
    // that holds its file.
    velk_test::TempDir dir_;
    std::string path_;
    std::unique_ptr<OpenDictionary> open_;
};

// One count serves the cases and the details of an example group, and the cases decide it. With 3
// cases and 2 details the loader refuses the details with -2 and leaves the count at 3, since a
// loop to 3 over two details would run past their end.
TEST_F(LoaderTest, DetailListsThatDisagreeWithTheirGroup) {
    Word id = 0, ab = 0;
    {
        Patcher p(path_);
        id = p.Item("small.dic", "_T.ID");
        p.SetWord(id, 5, p.AppendStrings({"first", "second"}));  // 3 examples, 2 details
        ab = p.Item("small.dic", "_T.Ab");
        p.SetWord(ab, 4, 0);                                      // details without examples
        p.SetWord(ab, 5, p.AppendStrings({"d1", "d2"}));
    }
    Open();

    ItemBuildObj three;
    EXPECT_EQ(three.GetObject(static_cast<uWord>(id)), 0);
    EXPECT_EQ(three.numExamples, 3u);
    EXPECT_EQ(three.GetExamplesDetail(), -2);
    EXPECT_EQ(three.numExamples, 3u);

    ItemBuildObj none;
    EXPECT_EQ(none.GetObject(static_cast<uWord>(ab)), 0);
    EXPECT_EQ(none.numExamples, 0u);
    EXPECT_EQ(none.examplesCase, nullptr);
    EXPECT_EQ(none.GetExamplesDetail(), -2);

    uWord n = 0;
    CifBuilder& dict = open_->builder;
    DictList details(dict.GetItemExamplesDetail("_T.ID", n), n);
    // Through CifBuilder the two stored details still come back, although the loader above refused
    // them.
    EXPECT_EQ(Texts(details), (std::vector<std::string>{"first", "second"}));
    DictList cases(dict.GetItemExamplesCase("_T.ID", n), n);
    EXPECT_EQ(n, 3u);
    // The 9 is a marker: the getter has to write 0 itself, not merely leave the caller's count
    // alone.
    n = 9;
    EXPECT_EQ(dict.GetItemExamplesDetail("_T.Ab", n), nullptr);
    EXPECT_EQ(n, 0u) << "the examples group has no cases";
}

// Separates two failures: a word of 0 means the attribute is absent, which is a result of 0 with a
// null field, while a word that names an item of the wrong kind gives an error code.
TEST_F(LoaderTest, LoaderResultsForAbsentAndUnreadableAttributes) {
    Word aa = 0;
    {
        Patcher p(path_);
        aa = p.Item("small.dic", "_T.aa");
        p.SetWord(aa, 2, 0);                      // no primitive code
        p.SetWord(aa, 9, p.Location() + 1);       // default value names a strings item
        p.SetWord(aa, 6, p.AppendString("one"));  // enumeration names a string item
    }
    Open();
    ItemBuildObj item;
    ASSERT_EQ(item.GetObject(static_cast<uWord>(aa)), 0);
    EXPECT_STREQ(item.type, "int") << "the type stays without its primitive code";
    EXPECT_EQ(item.primitiveCode, nullptr);
    EXPECT_EQ(item.GetPrimitiveCode(), 0);
    EXPECT_EQ(item.GetDefaultValue(), EXPECTED_STRING_TYPE);
    EXPECT_EQ(item.defaultValue, nullptr);
    EXPECT_EQ(item.GetEnumeration(), EXPECTED_STRINGS_TYPE);
    EXPECT_EQ(item.enumeration, nullptr);
    EXPECT_EQ(item.numEnumeration, 0u) << "a failed read leaves the group count as it was";

    int err = 0;
    // Word item 0 holds the location of the dictionary id list, an unsigned array, so GetObject
    // rejects it as an attribute array. After that the getters answer INDEX_NOT_CONSTRUCTED, just
    // as for an object that was never read.
    Word location = fnav->GetWord(0, err);  // the dictionary id list: no word array
    ItemBuildObj notAnObject;
    EXPECT_EQ(notAnObject.GetObject(static_cast<uWord>(location)), EXPECTED_WORDS_TYPE);
    EXPECT_EQ(notAnObject.GetType(), INDEX_NOT_CONSTRUCTED);
    EXPECT_EQ(notAnObject.type, nullptr);

    DictionaryBuildObj unread;
    EXPECT_EQ(unread.GetTitle(), INDEX_NOT_CONSTRUCTED);
    EXPECT_EQ(unread.BuildItemList(), INDEX_NOT_CONSTRUCTED);
    EXPECT_EQ(unread.GetItem("_T.ID"), nullptr);
}

TEST_F(LoaderTest, ItemsAreLoadedOnceAndFoundByTheirExactName) {
    Word small = 0;
    {
        Patcher p(path_);
        small = p.Dictionary("small.dic");
    }
    Open();
    DictionaryBuildObj dict;
    dict.SetName("small.dic");
    ASSERT_EQ(dict.GetObject(static_cast<uWord>(small)), 0);
    EXPECT_STREQ(dict.title, "Small dictionary");
    EXPECT_STREQ(dict.version, "1.0");
    // The counter is one more than the number of loaded items: 1 here, 2 after the first GetItem,
    // and still 2 after a repeated or failed lookup.
    EXPECT_EQ(dict.lastItemInMem, 1u);

    ItemBuildObj* first = dict.GetItem("_T.ID");
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->name, "_T.ID");
    EXPECT_STREQ(first->dataBlock, "small.dic");
    EXPECT_EQ(dict.GetItem("_T.ID"), first);
    EXPECT_EQ(dict.lastItemInMem, 2u);
    // Both names differ from existing items only in case, _T.ID and _T.aa, and must not match
    // them.
    EXPECT_EQ(dict.GetItem("_t.id"), nullptr);
    EXPECT_EQ(dict.GetItem("_T.AA"), nullptr);
    EXPECT_EQ(dict.lastItemInMem, 2u);
    CategoryBuildObj* category = dict.GetCategory("T");
    ASSERT_NE(category, nullptr);
    EXPECT_EQ(category->numKeyItems, 1u);
    EXPECT_NE(dict.GetSubcategory("pair"), nullptr);
}

TEST_F(LoaderTest, ADictionaryWithoutItemIdsFindsNoItems) {
    Word small = 0;
    {
        Patcher p(path_);
        small = p.Dictionary("small.dic");
        // Removes only the item ids. The name list and the category and subcategory ids remain, so
        // just the item lookups fail.
        p.SetWord(small, DICT_ITEM_IDS, 0);
    }
    Open();
    DictionaryBuildObj dict;
    dict.SetName("small.dic");
    ASSERT_EQ(dict.GetObject(static_cast<uWord>(small)), 0);
    EXPECT_EQ(dict.BuildItemList(), BUILD_LIST_ERROR);
    EXPECT_EQ(dict.GetItem("_T.ID"), nullptr);
    EXPECT_EQ(dict.numItems, 3u) << "the names stay";
    EXPECT_NE(dict.GetCategory("T"), nullptr);
    EXPECT_NE(dict.GetSubcategory("pair"), nullptr);

    CifBuilder& builder = open_->builder;
    EXPECT_EQ(DictText(builder.GetItemType("_T.ID")), nullptr);
    EXPECT_EQ(Text(builder.GetCategoryDescription("T")), "Test category.");
}

// GetObject leaves a usable item index, but reading the names again with GetItems drops it.
// Lookups then find nothing until BuildItemList has run, so the two calls belong together.
TEST_F(LoaderTest, ReloadingANameListKeepsTheIndexSafe) {
    Word small = 0;
    {
        Patcher p(path_);
        small = p.Dictionary("small.dic");
    }
    Open();
    DictionaryBuildObj dict;
    dict.SetName("small.dic");
    ASSERT_EQ(dict.GetObject(static_cast<uWord>(small)), 0);
    ASSERT_NE(dict.GetItem("_T.aa"), nullptr);
    EXPECT_EQ(dict.GetItems(), 0);
    EXPECT_EQ(dict.GetItem("_T.aa"), nullptr) << "the index waits for its builder";
    EXPECT_EQ(dict.BuildItemList(), 0);
    ItemBuildObj* again = dict.GetItem("_T.aa");
    ASSERT_NE(again, nullptr);
    EXPECT_STREQ(again->type, "int");
}

TEST_F(LoaderTest, DumpedItemsStayCachedButEmpty) {
    Open();
    DictionaryBuildObj dict;
    dict.SetName("small.dic");
    Word small = 0;
    {
        int err = 0;
        Word location = fnav->GetWord(0, err);
        uWord n = 0;
        uWord* ids = fnav->GetUWords(location, n, err);
        ASSERT_EQ(n, 1u);
        small = static_cast<Word>(ids[0]);
        std::free(ids);
    }
    ASSERT_EQ(dict.GetObject(static_cast<uWord>(small)), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(dict.GetAllItems(), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Name: _T.ID\n"), std::string::npos);
    // GetAllItems emptied each record after printing it but kept it in the cache. GetItem
    // therefore returns a record with null fields instead of loading it again, and the counter
    // stays at 4 for three items.
    ItemBuildObj* item = dict.GetItem("_T.ID");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->name, nullptr);
    EXPECT_EQ(item->type, nullptr);
    EXPECT_EQ(dict.lastItemInMem, 4u);
}

}  // namespace
