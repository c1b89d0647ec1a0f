// The dictionary records on their own (empty, released, partly filled by hand) and the
// exact debug dumps of all four records, through GetAllDictionaries on a tiny dictionary.
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "DictionaryTestUtil.h"

using namespace dictionary_test;

namespace {

// Fills dictionary records by hand to check how they start, release and print, then compiles a
// tiny dictionary and compares its whole dump with a fixed text. A record owns what is put into
// its fields, so strings and lists given to it must come from malloc, never from a literal; Copy
// makes such strings. The dump test depends on two texts that must change together, the dictionary
// source and the expected output.
char* Copy(const char* s) {
    char* c = static_cast<char*>(std::malloc(std::strlen(s) + 1));
    std::strcpy(c, s);
    return c;
}

// The first round checks the constructed state, the second the state after Reset. The Reset at the
// end of the second round then runs on records that are already empty.
TEST(DictionaryRecords, FreshRecordsAreEmptyAndResetTwiceIsHarmless) {
    ItemObjBase item;
    CategoryObjBase category;
    SubcategoryObjBase subcategory;
    DictionaryObjBase dictionary;
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(item.words, nullptr);
        EXPECT_EQ(item.name, nullptr);
        EXPECT_EQ(item.descendants, nullptr);
        EXPECT_EQ(item.numRange, 0u);
        // Entries takes a pointer to a list member and gives the number of entries that can be
        // read from it, 0 for an absent list.
        EXPECT_EQ(item.Entries(&ItemObjBase::rangeMin), 0u);
        EXPECT_EQ(category.keyItems, nullptr);
        EXPECT_EQ(subcategory.numExamples, 0u);
        EXPECT_EQ(dictionary.items, nullptr);
        item.Reset();
        category.Reset();
        subcategory.Reset();
        dictionary.Reset();
    }
}

// A record filled by hand: three example cases and no details; Reset releases exactly the
// case list (the sanitizers report a leak or a release of the absent list).
TEST(DictionaryRecords, ResetReleasesOnlyWhatIsPresent) {
    ItemObjBase item("d.dic", "_T.a");
    // The count belongs to the cases and the details together. The details stay null here, so
    // Reset must test each list for null and not trust the count of 3.
    item.numExamples = 3;
    item.examplesCase = static_cast<char**>(std::malloc(3 * sizeof(char*)));
    item.examplesCase[0] = Copy("a");
    // A present list may hold a null entry, which Reset has to pass over on its way to the third
    // one.
    item.examplesCase[1] = nullptr;
    item.examplesCase[2] = Copy("c");
    item.numDescendants = 1;
    item.descendants = static_cast<ItemDescendant*>(std::malloc(sizeof(ItemDescendant)));
    // The name inside the descendant is a separate allocation, so it has to be released before the
    // array that holds it.
    item.descendants[0] = {Copy("_T.b"), 4};
    item.Reset();
    // Count and pointer are cleared together; a count left at 3 beside a null list would mislead
    // the next reader.
    EXPECT_EQ(item.numExamples, 0u);
    EXPECT_EQ(item.examplesCase, nullptr);
    EXPECT_EQ(item.name, nullptr);
    // A record can be named and used again after Reset.
    item.SetName("d.dic", "_T.a");
    EXPECT_STREQ(item.dataBlock, "d.dic");
}

// The name decides whether anything is printed: a type alone, without a name, gives no output at
// all.
TEST(DictionaryRecords, AnItemWithoutANamePrintsNothing) {
    ItemObjBase item;
    item.type = Copy("int");
    testing::internal::CaptureStdout();
    item.PrintObject();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Gives nearly every kind of attribute a value, and leaves a few out to fix how gaps are printed.
// The item has no JEQ description, which prints as (null). The category's JEQ example has no
// detail, so the dump shows the shared count (1) with no entry below it. The second range, "10 .",
// has an open upper bound, and the dot is kept as text in RangeMax[1]. An added attribute needs
// its line in kTinyDump too.
const char* kTinyDictionary = R"DIC(data_tiny.dic
_dictionary.title tiny
_dictionary.version 2
_datablock.description 'A tiny dictionary.'
loop_
_dictionary_history.version
_dictionary_history.update
_dictionary_history.revision
 1 2024-01-01 first
loop_
_item_type_list.code
_item_type_list.primitive_code
_item_type_list.construct
_item_type_list.detail
 int numb '[0-9]+' whole
loop_
_item_units_conversion.from_code
_item_units_conversion.to_code
_item_units_conversion.operator
_item_units_conversion.factor
 K C - 273.15
save_T
  _category.id T
  _category.description 'Category T.'
  _category.description_jeq 'Extended T.'
  _category.mandatory_code yes
  _category_key.name '_T.a'
  loop_
  _category_examples.case
  _category_examples.detail
   'case 1' 'detail 1'
  _category_examples_jeq.case 'jeq case'
  _category_group.id g
  _category_methods.method_id m
save_
save_s
  _sub_category.id s
  _sub_category.description 'Sub s.'
  _sub_category_examples.case 'sub case'
  _sub_category_methods.method_id sm
save_
save__T.a
  _item.name '_T.a'
  _item.category_id T
  _item.mandatory_code yes
  _item_description.description 'Item a.'
  _item_type.code int
  _item_default.value 5
  _item_units.code K
  loop_
  _item_range.minimum
  _item_range.maximum
   0 9
   10 .
  _item_aliases.alias_name '_old.a'
  _item_aliases.dictionary old.dic
  _item_aliases.version 1.0
  _item_dependent.dependent_name '_T.b'
  _item_related.related_name '_T.c'
  _item_related.function_code alternate
  _item_sub_category.id s
  _item_methods.method_id m
  _item_type_conditions.code esd
  _item_structure.code vector
  _item_structure.organization rowwise
  loop_
  _item_examples.case
  _item_examples.detail
   1 one
   2 two
  loop_
  _item_enumeration.value
   1
  _item_enumeration_jeq.value 1
  _item_enumeration_jeq.detail 'one again'
  _item_examples_jeq.case 7
  loop_
  _item_linked.child_name
  _item_linked.parent_name
   '_U.a' '_T.a'
save_
)DIC";

// Categories, subcategories, items, then the dictionary itself, each with its labels.
const char* kTinyDump = R"DUMP(Id: T
DataBlock: tiny.dic
Description: 
Category T.
JEQ Description: 
Extended T.
Mandatory Code: yes
Keys: (1)
  #0 : _T.a
ExamplesCase: (1)
  #0 : case 1
ExamplesDetail: (1)
  #0 : detail 1
ExamplesCase JEQ: (1)
  #0 : jeq case
ExamplesDetail JEQ: (1)
CategoryGroups: (1)
  #0 : g
CategoryMethods: (1)
  #0 : m
Id: s
DataBlock: tiny.dic
Description: 
Sub s.
ExamplesCase: (1)
  #0 : sub case
ExamplesDetail: (1)
SubcategoryMethods: (1)
  #0 : sm

Name: _T.a
DataBlock: tiny.dic
Description: 
Item a.
Description JEQ: 
(null)
Type: int
PrimitiveCode: numb
Regular expression: [0-9]+
MandatoryCode: yes
DefaultValue: 5
Units: K
ItemStructure: vector
ItemStructureOrganization: rowwise
RangeMin[0]: 0
RangeMax[0]: 9
RangeMin[1]: 10
RangeMax[1]: .
Alias[0]: _old.a
Alias[0]'s Dictionary: old.dic
Alias[0]'s Version: 1.0
Dependents[0]: _T.b
Related[0]: _T.c
RelatedFunctionCode: alternate
SubCategory[0]: s
Child[0]: _U.a
Method[0]: m
TypeCondition[0]: esd
Examples: (2)
  #0 : 
Case: 1
  #0 : 
Detail: one
  #1 : 
Case: 2
  #1 : 
Detail: two
Enumeration: (1)
  #0 : 
Value: 1
Examples JEQ: (1)
  #0 : 
Case: 7
Enumeration JEQ: (1)
  #0 : 
Value: 1
  #0 : 
Detail: one again
Dictionary/Datablock Name: tiny.dic
Title: tiny
Version: 2
Description: A tiny dictionary.
HistoryVersion: (1)
  #0 : 1
HistoryUpdate: (1)
  #0 : 2024-01-01
HistoryRevision: (1)
  #0 : first
Categories: (1)
  #0 : T
SubCategories: (1)
  #0 : s
Items: (1)
  #0 : _T.a
MethodsDB: (0)
MethodsID: (0)
MethodsList: (0)
MethodsListDetail: (0)
MethodsListInline: (0)
MethodsListCode: (0)
MethodsListLanguage: (0)
CategoryGroupList: (0)
CategoryGroupListParents: (0)
CategoryGroupListDescription: (0)
ItemStructureListCode: (0)
ItemStructureListIndex: (0)
ItemStructureListDimension: (0)
ItemTypeListCode: (1)
  #0 : int
ItemTypeListPrimitiveCode: (1)
  #0 : numb
ItemTypeListConstruct: (1)
  #0 : [0-9]+
ItemTypeListDetail: (1)
  #0 : whole
ItemUnitsListCode: (0)
ItemUnitsListDetail: (0)
ItemUnitsConversionOperator: (1)
  #0 : -
ItemUnitsConversionFactor: (1)
  #0 : 273.15
ItemUnitsConversionFromCode: (1)
  #0 : K
ItemUnitsConversionToCode: (1)
  #0 : C
)DUMP";

TEST(DictionaryDumps, EveryRecordDumpsWithItsLabels) {
    velk_test::TempDir dir;
    CifBuilder dict(CompileText(dir, kTinyDictionary).c_str());
    // Builds the dictionary list that GetAllDictionaries walks; no dictionary is selected with
    // SetContext. The check stands before the capture, so a failure here does not leave stdout
    // captured.
    ASSERT_EQ(dict.BuildDictionaryList(), 0);
    testing::internal::CaptureStdout();
    dict.GetAllDictionaries();
    // Compares the complete output, so labels, order, blank lines and the trailing newline all
    // count.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kTinyDump);
}

}  // namespace
