// In-memory records of the dictionary object file's objects: a dictionary, a category, a
// subcategory and an item, each owning C-allocated copies of its attributes.
// Everything a record owns comes from the C allocator and is released with free().
#pragma once

#include <cstddef>

#include "DictionaryLayout.h"
#include "ItemStoreCodes.h"

// How a loader treats the group count of a list (the group's lists are parallel).
enum class ListRule {
    GroupCount,            // the list's length becomes the group count
    GroupCountWithDetail,  // as GroupCount; loading it also drops the paired detail list
    LocalCountChecked,     // a detail list: its length must equal the group count, else -2
    LocalCountUnchecked,   // a detail list whose length is not compared
};

// Binds word `word` of an object's attribute array to the record field it fills.
template <class Record>
struct FieldBinding {
    int word;
    char* Record::*value;   // single-value attribute, or null
    char** Record::*list;   // list attribute, or null
    uWord Record::*count;   // the list's group count
    ListRule rule;
    char** Record::*detail; // GroupCountWithDetail: the detail list dropped with it
};

// Marks a list whose real length is not known (set by hand): its group count is trusted.
inline constexpr uWord kListLengthUnknown = 0xFFFFFFFFu;

class DictionaryObjBase {
public:
    Word* words;
    char* name;
    char* title;
    char* version;
    char* description;
    uWord numHistory;
    char** historyVersion;
    char** historyUpdate;
    char** historyRevision;
    uWord numSubcategories;
    char** subcategories;
    uWord numCategories;
    char** categories;
    uWord numItems;
    char** items;
    uWord numMethods;
    char** methods;
    char** methodsId;
    uWord numMethodsList;
    char** methodsList;
    char** methodsListDetail;
    char** methodsListInline;
    char** methodsListCode;
    char** methodsListLanguage;
    uWord numCategoryGroupList;
    char** categoryGroupList;
    char** categoryGroupListParents;
    char** categoryGroupListDescription;
    uWord numItemStructureList;
    char** itemStructureListCode;
    char** itemStructureListIndex;
    char** itemStructureListDimension;
    uWord numItemTypeList;
    char** itemTypeListCode;
    char** itemTypeListPrimitiveCode;
    char** itemTypeListConstruct;
    char** itemTypeListDetail;
    uWord numItemUnitsList;
    char** itemUnitsListCode;
    char** itemUnitsListDetail;
    uWord numItemUnitsConversion;
    char** itemUnitsConversionOperator;
    char** itemUnitsConversionFactor;
    char** itemUnitsConversionFromCode;
    char** itemUnitsConversionToCode;

    DictionaryObjBase();
    explicit DictionaryObjBase(const char* name);
    virtual ~DictionaryObjBase();
    DictionaryObjBase(const DictionaryObjBase&) = delete;
    DictionaryObjBase& operator=(const DictionaryObjBase&) = delete;

    virtual void SetName(const char* name);
    virtual void Clear();
    virtual void Reset();
    void PrintObject();

    // Entries of `list` that may be read: the group count, or fewer when the file's list
    // was shorter than its group.
    uWord Entries(char** DictionaryObjBase::*list) const;
    // The count of the group `list` belongs to.
    uWord GroupCount(char** DictionaryObjBase::*list) const;
    static const FieldBinding<DictionaryObjBase>* Bindings();  // DICTIONARY_FIELDS entries

protected:
    uWord listLength_[DICTIONARY_FIELDS];  // real length of each loaded list, by word
};

class CategoryObjBase {
public:
    static const int CATEGORY_FIELDS = 10;

    Word* words;
    char* id;
    char* dataBlock;
    char* description;
    char* descriptionJEQ;
    char* mandatoryCode;
    uWord numKeyItems;
    char** keyItems;
    uWord numExamples;
    char** examplesCase;
    char** examplesDetail;
    uWord numExamplesJEQ;
    char** examplesCaseJEQ;
    char** examplesDetailJEQ;
    uWord numCategoryGroups;
    char** categoryGroups;
    uWord numCategoryMethods;
    char** categoryMethods;

    CategoryObjBase();
    CategoryObjBase(const char* dataBlock, const char* id);
    virtual ~CategoryObjBase();
    CategoryObjBase(const CategoryObjBase&) = delete;
    CategoryObjBase& operator=(const CategoryObjBase&) = delete;

    virtual void SetId(const char* dataBlock, const char* id);
    void Clear();
    void Reset();
    void PrintObject();

    uWord Entries(char** CategoryObjBase::*list) const;
    // The count of the group `list` belongs to.
    uWord GroupCount(char** CategoryObjBase::*list) const;
    static const FieldBinding<CategoryObjBase>* Bindings();  // CATEGORY_FIELDS entries

protected:
    uWord listLength_[CATEGORY_FIELDS];
};

class SubcategoryObjBase {
public:
    static const int SUBCATEGORY_FIELDS = 4;

    Word* words;
    char* id;
    char* dataBlock;
    char* description;
    uWord numExamples;
    char** examplesCase;
    char** examplesDetail;
    uWord numMethods;
    char** methods;

    SubcategoryObjBase();
    SubcategoryObjBase(const char* dataBlock, const char* id);
    virtual ~SubcategoryObjBase();
    SubcategoryObjBase(const SubcategoryObjBase&) = delete;
    SubcategoryObjBase& operator=(const SubcategoryObjBase&) = delete;

    virtual void SetId(const char* dataBlock, const char* id);
    void Clear();
    void Reset();
    void PrintObject();

    uWord Entries(char** SubcategoryObjBase::*list) const;
    // The count of the group `list` belongs to.
    uWord GroupCount(char** SubcategoryObjBase::*list) const;
    static const FieldBinding<SubcategoryObjBase>* Bindings();  // SUBCATEGORY_FIELDS entries

protected:
    uWord listLength_[SUBCATEGORY_FIELDS];
};

// A descendant item of an item record; no operation fills it.
struct ItemDescendant {
    char* name;
    Word number;
};

class ItemObjBase {
public:
    static const int ITEM_FIELDS = 31;

    Word* words;
    char* name;
    char* keyword;
    char* category;
    char* dataBlock;
    Word numDescendants;
    ItemDescendant* descendants;
    char* description;
    char* descriptionJEQ;
    char* type;
    char* primitiveCode;
    char* regex;
    char* mandatoryCode;
    char* defaultValue;
    char* units;
    char* itemStructure;
    char* itemStructureOrganization;
    uWord numExamples;
    char** examplesCase;
    char** examplesDetail;
    uWord numExamplesJEQ;
    char** examplesCaseJEQ;
    char** examplesDetailJEQ;
    uWord numEnumeration;
    char** enumeration;
    char** enumerationDetail;
    uWord numEnumerationJEQ;
    char** enumerationJEQ;
    char** enumerationDetailJEQ;
    uWord numRange;
    char** rangeMin;
    char** rangeMax;
    uWord numAliases;
    char** aliases;
    char** aliasesDictionary;
    char** aliasesDictionaryVersion;
    uWord numDependents;
    char** dependents;
    uWord numRelated;
    char** related;
    char** relatedFunctionCode;
    uWord numSubcategories;
    char** subcategories;
    uWord numLinkedChildren;
    char** linkedChildren;
    uWord numLinkedParents;
    char** linkedParents;
    uWord numMethods;
    char** methods;
    uWord numTypeConditions;
    char** typeConditions;

    ItemObjBase();
    ItemObjBase(const char* dataBlock, const char* name);
    virtual ~ItemObjBase();
    ItemObjBase(const ItemObjBase&) = delete;
    ItemObjBase& operator=(const ItemObjBase&) = delete;

    virtual void SetName(const char* dataBlock, const char* name);
    void Clear();
    void Reset();
    void PrintObject();

    uWord Entries(char** ItemObjBase::*list) const;
    // The count of the group `list` belongs to.
    uWord GroupCount(char** ItemObjBase::*list) const;
    static const FieldBinding<ItemObjBase>* Bindings();  // ITEM_FIELDS entries

protected:
    uWord listLength_[ITEM_FIELDS];
};
