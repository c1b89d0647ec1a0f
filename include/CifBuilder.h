// The access object of the data dictionary: opens a dictionary object file read-only,
// selects a dictionary by name and answers questions about it and about its items,
// categories and subcategories, each answer a fresh copy.
//
// Ownership: every string and array an accessor returns comes from the C allocator and
// belongs to the caller, who releases each string and then the array with free() (or holds
// them in DictText / DictList of DictionaryAnswer.h). A returned array has exactly the
// count written to n entries.
//
// One dictionary object file per process: all CifBuilder objects share the process-wide
// navigator `fnav`. A CifBuilder made while another lives shares its open file when it
// names the same file; for another file it opens nothing (its open answers
// FILE_OPEN_ERROR and it has no dictionaries). The navigator is closed and deleted with the
// last CifBuilder.
#pragma once

#include "CifBuildReorganizer.h"

class CifBuilder {
public:
    explicit CifBuilder(const char* fileName);
    CifBuilder();
    ~CifBuilder();
    CifBuilder(const CifBuilder&) = delete;
    CifBuilder& operator=(const CifBuilder&) = delete;

    // 0, or the navigator's negative code (then there are no dictionaries).
    int OpenFile(const char* fileName);
    // 0, or BUILD_LIST_ERROR (-80) when the file's list of dictionaries cannot be read.
    int BuildDictionaryList();
    // 0, or -1 when there is no dictionary of that exact name (the selection stays).
    int SetContext(const char* name);
    char** GetDictionaryNames();
    uWord CountDictionaries();

    char* GetItemDescription(const char* name);
    char* GetItemDescriptionJEQ(const char* name);
    char* GetItemType(const char* name);
    char* GetItemPrimitiveCode(const char* name);
    char* GetItemRegex(const char* name);
    char* GetItemMandatoryCode(const char* name);
    char* GetItemDefaultValue(const char* name);
    char* GetItemUnits(const char* name);
    char* GetItemItemStructure(const char* name);
    char* GetItemItemStructureOrganization(const char* name);
    char** GetItemExamplesCase(const char* name, uWord& n);
    char** GetItemExamplesDetail(const char* name, uWord& n);
    char** GetItemEnumeration(const char* name, uWord& n);
    char** GetItemEnumerationDetail(const char* name, uWord& n);
    char** GetItemExamplesCaseJEQ(const char* name, uWord& n);
    char** GetItemExamplesDetailJEQ(const char* name, uWord& n);
    char** GetItemEnumerationJEQ(const char* name, uWord& n);
    char** GetItemEnumerationDetailJEQ(const char* name, uWord& n);
    char** GetItemRangeMin(const char* name, uWord& n);
    char** GetItemRangeMax(const char* name, uWord& n);
    char** GetItemAliases(const char* name, uWord& n);
    char** GetItemAliasesDictionary(const char* name, uWord& n);
    char** GetItemAliasesDictionaryVersion(const char* name, uWord& n);
    char** GetItemDependents(const char* name, uWord& n);
    char** GetItemRelated(const char* name, uWord& n);
    char** GetItemRelatedFunctionCode(const char* name, uWord& n);
    char** GetItemSubcategories(const char* name, uWord& n);
    char** GetItemLinkedChildren(const char* name, uWord& n);
    char** GetItemLinkedParents(const char* name, uWord& n);
    char** GetItemMethods(const char* name, uWord& n);
    char** GetItemTypeConditions(const char* name, uWord& n);

    char* GetCategoryDescription(const char* id);
    char* GetCategoryDescriptionJEQ(const char* id);
    char* GetCategoryMandatoryCode(const char* id);
    char** GetCategoryKeys(const char* id, uWord& n);
    char** GetCategoryExamplesCase(const char* id, uWord& n);
    char** GetCategoryExamplesDetail(const char* id, uWord& n);
    char** GetCategoryExamplesCaseJEQ(const char* id, uWord& n);
    char** GetCategoryExamplesDetailJEQ(const char* id, uWord& n);
    char** GetCategoryCategoryGroups(const char* id, uWord& n);
    char** GetCategoryMethods(const char* id, uWord& n);

    char* GetSubcategoryDescription(const char* id);
    char** GetSubcategoryExamplesCase(const char* id, uWord& n);
    char** GetSubcategoryExamplesDetail(const char* id, uWord& n);
    char** GetSubcategoryMethods(const char* id, uWord& n);

    char* GetDictionaryTitle();
    char* GetDictionaryVersion();
    char* GetDictionaryDescription();
    char** GetDictionaryHistoryVersion(uWord& n);
    char** GetDictionaryHistoryUpdate(uWord& n);
    char** GetDictionaryHistoryRevision(uWord& n);
    char** GetDictionarySubcategories(uWord& n);
    char** GetDictionaryCategories(uWord& n);
    char** GetDictionaryItems(uWord& n);
    char** GetDictionaryMethods(uWord& n);
    char** GetDictionaryMethodsId(uWord& n);
    char** GetDictionaryMethodsList(uWord& n);
    char** GetDictionaryMethodsListDetail(uWord& n);
    char** GetDictionaryMethodsListInline(uWord& n);
    char** GetDictionaryMethodsListCode(uWord& n);
    char** GetDictionaryMethodsListLanguage(uWord& n);
    char** GetDictionaryCategoryGroupList(uWord& n);
    char** GetDictionaryCategoryGroupListParents(uWord& n);
    char** GetDictionaryCategoryGroupListDescription(uWord& n);
    char** GetDictionaryItemStructureListCode(uWord& n);
    char** GetDictionaryItemStructureListIndex(uWord& n);
    char** GetDictionaryItemStructureListDimension(uWord& n);
    char** GetDictionaryItemTypeListCode(uWord& n);
    char** GetDictionaryItemTypeListPrimitiveCode(uWord& n);
    char** GetDictionaryItemTypeListConstruct(uWord& n);
    char** GetDictionaryItemTypeListDetail(uWord& n);
    char** GetDictionaryItemUnitsListCode(uWord& n);
    char** GetDictionaryItemUnitsListDetail(uWord& n);
    char** GetDictionaryItemUnitsConversionOperator(uWord& n);
    char** GetDictionaryItemUnitsConversionFactor(uWord& n);
    char** GetDictionaryItemUnitsConversionFromCode(uWord& n);
    char** GetDictionaryItemUnitsConversionToCode(uWord& n);

    // Debug dump of every dictionary of the file to standard output.
    void GetAllDictionaries();

private:
    Word location;
    itemList dictionaries;
    uWord lastInMem;
    DictionaryBuildObj** dictionaryObjs;
    char* context;
    DictionaryBuildObj* current;

    bool sharesNavigator_;  // counted among the users of the process-wide navigator

    static char* CopyString(const char* s);
    static char** CopyStrings(const char* const* values, uWord n);
    void Clear();
    void Reset();
    void AcquireNavigator();
    void ReleaseNavigator();
    void DropDictionaries();

    template <class Record>
    static char** CopyList(const Record& record, char** Record::*list, uWord& n);
    char* DictionaryValue(char* DictionaryObjBase::*field);
    char** DictionaryList(char** DictionaryObjBase::*list, uWord& n);
    template <class Record, class Obj>
    char* ObjectValue(Obj* obj, char* Record::*field);
    template <class Record, class Obj>
    char** ObjectList(Obj* obj, char** Record::*list, uWord& n);
    ItemBuildObj* FindItem(const char* name);
    CategoryBuildObj* FindCategory(const char* id);
    SubcategoryBuildObj* FindSubcategory(const char* id);
};
