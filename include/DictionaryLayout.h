// Word layout of the dictionary object file: which word of an object's attribute array
// names the item of which attribute, of what kind, in which group of parallel lists.
// The loaders read by it and the dictionary compiler writes by it.
#pragma once

#include "ItemStoreCodes.h"

// Describes, as constant tables, how the attributes of four kinds of object (dictionary, category,
// subcategory, item) map to words of each object's attribute array. A row ties a word number to an
// attribute name, to the kind of value its item holds and to the group of lists it runs parallel
// with. Code that walks the table for an object can therefore handle every attribute by kind,
// without a case per name. The enum of word numbers repeats a few dictionary rows for direct
// access, so both must change together.
enum class AttributeKind { String, Strings, UWords };

// A group has meaning only inside its own table: "examples" occurs in three of them, for unrelated
// lists. Rows of one group share an index, so entry 2 of "examplesCase" belongs with entry 2 of
// "examplesDetail". Compare group texts by content, since equal literals need not share an
// address.
struct AttributeLayout {
    int word;
    // Unique within a table but not across them: "description" is a row of all four.
    const char* name;    // attribute name of the records
    AttributeKind kind;
    const char* group;   // lists of one group are parallel; null for a single value
};

// Must stay one more than the highest word below, 34. With a larger bound the missing rows would
// be zero-filled, giving word 0 and a null name; with a smaller one the table does not compile.
inline constexpr int DICTIONARY_FIELDS = 35;

// Words of the dictionary object that the loaders and the compiler address by number.
enum DictionaryWord : int {
    // The enum is unscoped, so its values convert to int and can index an array of words directly.
    DICT_CATEGORIES = 6,
    DICT_SUBCATEGORIES = 7,
    DICT_ITEMS = 8,
    // The id lists run in the opposite order to the name lists: items pair 8 with 32,
    // subcategories 7 with 33, categories 6 with 34.
    DICT_ITEM_IDS = 32,
    DICT_SUBCATEGORY_IDS = 33,
    DICT_CATEGORY_IDS = 34,
};

// Each row stands at the index equal to its word, so kDictionaryLayout[DICT_ITEMS] is the "items"
// row; keep that when adding one. Word numbers are positions in stored files, so renumbering would
// make existing files read wrongly. Similar names do not imply one group: words 9 and 10 are
// parallel, while 11 to 15 form a separate set.
inline constexpr AttributeLayout kDictionaryLayout[DICTIONARY_FIELDS] = {
    {0, "title", AttributeKind::String, nullptr},
    {1, "version", AttributeKind::String, nullptr},
    {2, "description", AttributeKind::String, nullptr},
    {3, "historyVersion", AttributeKind::Strings, "history"},
    {4, "historyUpdate", AttributeKind::Strings, "history"},
    {5, "historyRevision", AttributeKind::Strings, "history"},
    {6, "categories", AttributeKind::Strings, "categories"},
    {7, "subcategories", AttributeKind::Strings, "subcategories"},
    {8, "items", AttributeKind::Strings, "items"},
    {9, "methods", AttributeKind::Strings, "methods"},
    {10, "methodsId", AttributeKind::Strings, "methods"},
    {11, "methodsList", AttributeKind::Strings, "method list"},
    {12, "methodsListDetail", AttributeKind::Strings, "method list"},
    {13, "methodsListInline", AttributeKind::Strings, "method list"},
    {14, "methodsListCode", AttributeKind::Strings, "method list"},
    {15, "methodsListLanguage", AttributeKind::Strings, "method list"},
    {16, "categoryGroupList", AttributeKind::Strings, "category group list"},
    {17, "categoryGroupListParents", AttributeKind::Strings, "category group list"},
    {18, "categoryGroupListDescription", AttributeKind::Strings, "category group list"},
    {19, "itemStructureListCode", AttributeKind::Strings, "item structure list"},
    {20, "itemStructureListIndex", AttributeKind::Strings, "item structure list"},
    {21, "itemStructureListDimension", AttributeKind::Strings, "item structure list"},
    {22, "itemTypeListCode", AttributeKind::Strings, "item type list"},
    {23, "itemTypeListPrimitiveCode", AttributeKind::Strings, "item type list"},
    {24, "itemTypeListConstruct", AttributeKind::Strings, "item type list"},
    {25, "itemTypeListDetail", AttributeKind::Strings, "item type list"},
    {26, "itemUnitsListCode", AttributeKind::Strings, "item units list"},
    {27, "itemUnitsListDetail", AttributeKind::Strings, "item units list"},
    {28, "itemUnitsConversionOperator", AttributeKind::Strings, "units conversion"},
    {29, "itemUnitsConversionFactor", AttributeKind::Strings, "units conversion"},
    {30, "itemUnitsConversionFromCode", AttributeKind::Strings, "units conversion"},
    {31, "itemUnitsConversionToCode", AttributeKind::Strings, "units conversion"},
    {32, "itemIds", AttributeKind::UWords, "items"},
    {33, "subcategoryIds", AttributeKind::UWords, "subcategories"},
    {34, "categoryIds", AttributeKind::UWords, "categories"},
};

// The JEQ examples have a group of their own, so their count may differ from that of words 3 and
// 4.
inline constexpr AttributeLayout kCategoryLayout[10] = {
    {0, "description", AttributeKind::String, nullptr},
    {1, "mandatoryCode", AttributeKind::String, nullptr},
    {2, "keyItems", AttributeKind::Strings, "key items"},
    {3, "examplesCase", AttributeKind::Strings, "examples"},
    {4, "examplesDetail", AttributeKind::Strings, "examples"},
    {5, "categoryGroups", AttributeKind::Strings, "category groups"},
    {6, "categoryMethods", AttributeKind::Strings, "category methods"},
    {7, "descriptionJEQ", AttributeKind::String, nullptr},
    {8, "examplesCaseJEQ", AttributeKind::Strings, "JEQ examples"},
    {9, "examplesDetailJEQ", AttributeKind::Strings, "JEQ examples"},
};

// The same attribute can sit at another word in each table: "examplesCase" is 1 here, 3 for a
// category and 4 for an item.
inline constexpr AttributeLayout kSubcategoryLayout[4] = {
    {0, "description", AttributeKind::String, nullptr},
    {1, "examplesCase", AttributeKind::Strings, "examples"},
    {2, "examplesDetail", AttributeKind::Strings, "examples"},
    {3, "methods", AttributeKind::Strings, "methods"},
};

// "linkedChildren" and "linkedParents" are in separate groups, so entry k of one says nothing
// about entry k of the other. The three alias lists, words 13 to 15, do go together by index.
inline constexpr AttributeLayout kItemLayout[31] = {
    {0, "description", AttributeKind::String, nullptr},
    {1, "type", AttributeKind::String, nullptr},
    {2, "primitiveCode", AttributeKind::String, nullptr},
    {3, "regex", AttributeKind::String, nullptr},
    {4, "examplesCase", AttributeKind::Strings, "examples"},
    {5, "examplesDetail", AttributeKind::Strings, "examples"},
    {6, "enumeration", AttributeKind::Strings, "enumeration"},
    {7, "enumerationDetail", AttributeKind::Strings, "enumeration"},
    {8, "mandatoryCode", AttributeKind::String, nullptr},
    {9, "defaultValue", AttributeKind::String, nullptr},
    {10, "units", AttributeKind::String, nullptr},
    {11, "rangeMin", AttributeKind::Strings, "range"},
    {12, "rangeMax", AttributeKind::Strings, "range"},
    {13, "aliases", AttributeKind::Strings, "aliases"},
    {14, "aliasesDictionary", AttributeKind::Strings, "aliases"},
    {15, "aliasesDictionaryVersion", AttributeKind::Strings, "aliases"},
    {16, "itemStructure", AttributeKind::String, nullptr},
    {17, "itemStructureOrganization", AttributeKind::String, nullptr},
    {18, "dependents", AttributeKind::Strings, "dependents"},
    {19, "related", AttributeKind::Strings, "related"},
    {20, "relatedFunctionCode", AttributeKind::Strings, "related"},
    {21, "subcategories", AttributeKind::Strings, "subcategories"},
    {22, "linkedChildren", AttributeKind::Strings, "linked children"},
    {23, "linkedParents", AttributeKind::Strings, "linked parents"},
    {24, "methods", AttributeKind::Strings, "methods"},
    {25, "typeConditions", AttributeKind::Strings, "type conditions"},
    {26, "descriptionJEQ", AttributeKind::String, nullptr},
    {27, "examplesCaseJEQ", AttributeKind::Strings, "JEQ examples"},
    {28, "examplesDetailJEQ", AttributeKind::Strings, "JEQ examples"},
    {29, "enumerationJEQ", AttributeKind::Strings, "JEQ enumeration"},
    {30, "enumerationDetailJEQ", AttributeKind::Strings, "JEQ enumeration"},
};
