// Loaders of the dictionary records: each fills its record from one object of the open
// dictionary object file, and the dictionary loader finds and caches its categories,
// subcategories and items by name, loading each on first use.
// All reading goes through the process-wide navigator `fnav` that CifBuilder opens.
#pragma once

#include "CifReorganizerBase.h"
#include "FileNavigator.h"

// The one navigator of the process over the dictionary object file.
extern FileNavigator* fnav;

// Index of one sorted name list: names, their object ids and their cache slots.
struct _item_index_table {
    uWord numKeys;
    char** keys;       // sorted names (ascending strcmp order); not owned by the index
    uWord* objectIds;  // object id of each name
    uWord* memIds;     // cache slot of each loaded object; 0 while not loaded
};
using itemList = _item_index_table;

// strcmp of two zero-terminated strings: the comparison of every name lookup.
int sCompare(const void* key, const void* element);

class CategoryBuildObj : public CategoryObjBase {
public:
    CategoryBuildObj();
    CategoryBuildObj(const char* dataBlock, const char* id);
    ~CategoryBuildObj() override;

    void SetId(const char* dataBlock, const char* id) override;
    int GetObject(uWord objectId);

    int GetDescription() { return LoadWord(0); }
    int GetMandatoryCode() { return LoadWord(1); }
    int GetKeyItems() { return LoadWord(2); }
    int GetExamplesCase() { return LoadWord(3); }
    int GetExamplesDetail() { return LoadWord(4); }
    int GetCategoryGroups() { return LoadWord(5); }
    int GetCategoryMethods() { return LoadWord(6); }
    int GetDescriptionJEQ() { return LoadWord(7); }
    int GetExamplesCaseJEQ() { return LoadWord(8); }
    int GetExamplesDetailJEQ() { return LoadWord(9); }

private:
    int LoadWord(int word);
};

class SubcategoryBuildObj : public SubcategoryObjBase {
public:
    SubcategoryBuildObj();
    SubcategoryBuildObj(const char* dataBlock, const char* id);
    ~SubcategoryBuildObj() override;

    void SetId(const char* dataBlock, const char* id) override;
    int GetObject(uWord objectId);

    int GetDescription() { return LoadWord(0); }
    int GetExamplesCase() { return LoadWord(1); }
    int GetExamplesDetail() { return LoadWord(2); }
    int GetMethods() { return LoadWord(3); }

private:
    int LoadWord(int word);
};

class ItemBuildObj : public ItemObjBase {
public:
    ItemBuildObj();
    ItemBuildObj(const char* dataBlock, const char* name);
    ~ItemBuildObj() override;

    void SetName(const char* dataBlock, const char* name) override;
    int GetObject(uWord objectId);

    int GetDescription() { return LoadWord(0); }
    int GetType() { return LoadWord(1); }
    int GetPrimitiveCode() { return LoadWord(2); }
    int GetRegex() { return LoadWord(3); }
    int GetExamplesCase() { return LoadWord(4); }
    int GetExamplesDetail() { return LoadWord(5); }
    int GetEnumeration() { return LoadWord(6); }
    int GetEnumerationDetail() { return LoadWord(7); }
    int GetMandatoryCode() { return LoadWord(8); }
    int GetDefaultValue() { return LoadWord(9); }
    int GetUnits() { return LoadWord(10); }
    int GetRangeMin() { return LoadWord(11); }
    int GetRangeMax() { return LoadWord(12); }
    int GetAliases() { return LoadWord(13); }
    int GetAliasesDictionary() { return LoadWord(14); }
    int GetAliasesDictionaryVersion() { return LoadWord(15); }
    int GetItemStructure() { return LoadWord(16); }
    int GetItemStructureOrganization() { return LoadWord(17); }
    int GetDependents() { return LoadWord(18); }
    int GetRelated() { return LoadWord(19); }
    int GetRelatedFunctionCode() { return LoadWord(20); }
    int GetSubcategories() { return LoadWord(21); }
    int GetLinkedChildren() { return LoadWord(22); }
    int GetLinkedParents() { return LoadWord(23); }
    int GetMethods() { return LoadWord(24); }
    int GetTypeConditions() { return LoadWord(25); }
    int GetDescriptionJEQ() { return LoadWord(26); }
    int GetExamplesCaseJEQ() { return LoadWord(27); }
    int GetExamplesDetailJEQ() { return LoadWord(28); }
    int GetEnumerationJEQ() { return LoadWord(29); }
    int GetEnumerationDetailJEQ() { return LoadWord(30); }

private:
    int LoadWord(int word);
};

class DictionaryBuildObj : public DictionaryObjBase {
public:
    itemList itemIndex;
    itemList subcategoryIndex;
    itemList categoryIndex;
    uWord lastItemInMem;
    uWord lastSubcategoryInMem;
    uWord lastCategoryInMem;
    ItemBuildObj** itemObjs;
    SubcategoryBuildObj** subcategoryObjs;
    CategoryBuildObj** categoryObjs;

    DictionaryBuildObj();
    explicit DictionaryBuildObj(const char* name);
    ~DictionaryBuildObj() override;

    void SetName(const char* name) override;
    void Clear() override;
    void Reset() override;
    int GetObject(uWord objectId);

    int GetTitle() { return LoadWord(0); }
    int GetVersion() { return LoadWord(1); }
    int GetDescription() { return LoadWord(2); }
    int GetHistoryVersion() { return LoadWord(3); }
    int GetHistoryUpdate() { return LoadWord(4); }
    int GetHistoryRevision() { return LoadWord(5); }
    int GetCategories() { return LoadWord(6); }
    int GetSubcategories() { return LoadWord(7); }
    int GetItems() { return LoadWord(8); }
    int GetMethods() { return LoadWord(9); }
    int GetMethodsId() { return LoadWord(10); }
    int GetMethodsList() { return LoadWord(11); }
    int GetMethodsListDetail() { return LoadWord(12); }
    int GetMethodsListInline() { return LoadWord(13); }
    int GetMethodsListCode() { return LoadWord(14); }
    int GetMethodsListLanguage() { return LoadWord(15); }
    int GetCategoryGroupList() { return LoadWord(16); }
    int GetCategoryGroupListParents() { return LoadWord(17); }
    int GetCategoryGroupListDescription() { return LoadWord(18); }
    int GetItemStructureListCode() { return LoadWord(19); }
    int GetItemStructureListIndex() { return LoadWord(20); }
    int GetItemStructureListDimension() { return LoadWord(21); }
    int GetItemTypeListCode() { return LoadWord(22); }
    int GetItemTypeListPrimitiveCode() { return LoadWord(23); }
    int GetItemTypeListConstruct() { return LoadWord(24); }
    int GetItemTypeListDetail() { return LoadWord(25); }
    int GetItemUnitsListCode() { return LoadWord(26); }
    int GetItemUnitsListDetail() { return LoadWord(27); }
    int GetItemUnitsConversionOperator() { return LoadWord(28); }
    int GetItemUnitsConversionFactor() { return LoadWord(29); }
    int GetItemUnitsConversionFromCode() { return LoadWord(30); }
    int GetItemUnitsConversionToCode() { return LoadWord(31); }

    // Index builders: 0, -75 without a word array, or BUILD_LIST_ERROR (-80) when the id
    // list is absent, unreadable or not as long as its name list.
    int BuildItemList();
    int BuildSubcategoryList();
    int BuildCategoryList();

    // The cached record of that exact name, loaded on first use; null for an unknown name.
    // The record stays owned by this dictionary loader.
    ItemBuildObj* GetItem(const char* name);
    SubcategoryBuildObj* GetSubcategory(const char* id);
    CategoryBuildObj* GetCategory(const char* id);

    // Debug dumps to standard output; each dumped record is emptied afterwards.
    int GetAllItems();
    int GetAllSubcategories();
    int GetAllCategories();

private:
    int LoadWord(int word);
    template <class Obj>
    int BuildList(int idWord, char** names, uWord numNames, itemList& index, Obj**& objs,
                  uWord& last);
    template <class Obj>
    Obj* Lookup(const char* key, itemList& index, Obj** objs, uWord& last);
    template <class Obj>
    void DropIndex(itemList& index, Obj**& objs, uWord& last);
    template <class Obj>
    int DumpAll(const char* kind, char** names, uWord numNames, Obj* (DictionaryBuildObj::*get)(const char*));
};
