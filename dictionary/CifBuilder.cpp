// The dictionary access object: the file's list of dictionaries, the current dictionary,
// and the copying accessors over the records its loaders read lazily. The process-wide
// navigator is shared by reference count, so that no CifBuilder frees it under another.
#include "CifBuilder.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "RecordFields.h"

using namespace dictionary_fields;

namespace {

// SetContext returns this for a null name, an empty list or a name that is not listed.
// GetAllDictionaries tests just for nonzero, so another nonzero code would be skipped there too.
constexpr int kNoSuchDictionary = -1;

// AcquireNavigator raises the count and ReleaseNavigator lowers it, one step for each builder
// whose sharesNavigator_ is set. OpenFile reads it to learn whether another builder is alive,
// since the caller itself accounts for one.
int gNavigatorUsers = 0;     // live CifBuilder objects that share `fnav`
std::string gNavigatorFile;  // the file `fnav` has open; empty when none

}  // namespace

// ---------------------------------------------------------------- lifecycle

CifBuilder::CifBuilder(const char* fileName) {
    // Clear has to run first: OpenFile frees the list pointers through DropDictionaries, which
    // would otherwise be uninitialised, and a Clear after AcquireNavigator would wipe
    // sharesNavigator_ and lose the share.
    Clear();
    AcquireNavigator();
    // The status is not kept. When no dictionary list was found, location stays 0 and
    // BuildDictionaryList reports it with BUILD_LIST_ERROR.
    OpenFile(fileName);
}

// Opens nothing, so OpenFile must come before BuildDictionaryList. The object still counts as a
// navigator user from here on, which affects what other builders may open.
CifBuilder::CifBuilder() {
    Clear();
    AcquireNavigator();
}

// Reset calls ReleaseNavigator a second time, which does nothing because the flag is already down.
// The navigator may be gone before DropDictionaries deletes the records, so their destructors must
// not reach through fnav.
CifBuilder::~CifBuilder() {
    ReleaseNavigator();
    Reset();
}

// Called once per object, by the constructors. A second call would count the same builder twice
// while ReleaseNavigator gives back one share, and the navigator would never be deleted.
void CifBuilder::AcquireNavigator() {
    if (fnav == nullptr) fnav = new FileNavigator();
    ++gNavigatorUsers;
    sharesNavigator_ = true;
}

// The last user closes and deletes the navigator; the others leave it to those still using it.
void CifBuilder::ReleaseNavigator() {
    // Makes a repeated release harmless. Without the flag, the destructor's two calls would take
    // two shares off the count and could delete a navigator that another builder still uses.
    if (!sharesNavigator_) return;
    sharesNavigator_ = false;
    // With two builders the first release takes the count from 2 to 1 and stops here; the second
    // takes it to 0 and goes on to close the file.
    if (--gNavigatorUsers > 0) return;
    gNavigatorUsers = 0;
    if (fnav != nullptr) {
        fnav->CloseFile();
        delete fnav;
        fnav = nullptr;
    }
    // A name left behind would make a later OpenFile believe that the new navigator already has
    // this file open, and skip opening it.
    gNavigatorFile.clear();
}

// Forgets the members without freeing anything, so it is meant for a new object or one that
// DropDictionaries and ReleaseNavigator have already emptied. On a loaded object it would leak the
// list and the records.
void CifBuilder::Clear() {
    location = 0;
    dictionaries = {0, nullptr, nullptr, nullptr};
    // Slot numbers start at 1 because a 0 in dictionaries.memIds means that the dictionary has not
    // been loaded yet.
    lastInMem = 1;
    dictionaryObjs = nullptr;
    context = nullptr;
    current = nullptr;
    sharesNavigator_ = false;
}

// Frees the list and the loaded records but keeps location, so BuildDictionaryList can read the
// list again from the same file. Pointers to records obtained earlier are dead afterwards. A
// second call finds null pointers and no slots to delete.
void CifBuilder::DropDictionaries() {
    FreeList(dictionaries.keys, dictionaries.numKeys);
    std::free(dictionaries.objectIds);
    std::free(dictionaries.memIds);
    if (dictionaryObjs != nullptr) {
        // Slot 0 is never filled. With lastInMem at 3, slots 1 and 2 hold records made with new,
        // hence delete here and free for the array itself.
        for (uWord slot = 1; slot < lastInMem; ++slot) delete dictionaryObjs[slot];
        std::free(dictionaryObjs);
    }
    std::free(context);
    dictionaries = {0, nullptr, nullptr, nullptr};
    dictionaryObjs = nullptr;
    lastInMem = 1;
    context = nullptr;
    // current points at one of the records just deleted and owns nothing, so it is reset and not
    // freed.
    current = nullptr;
}

// Clear comes last: it lowers sharesNavigator_ without giving the share back, so running it before
// ReleaseNavigator would leave the count one too high for good.
void CifBuilder::Reset() {
    ReleaseNavigator();
    DropDictionaries();
    Clear();
}

// Returns FILE_NOT_OPEN without a navigator, FILE_OPEN_ERROR when other builders hold a different
// file, and otherwise the status of reading item 0. The old dictionaries are dropped before these
// checks, so a refused call also leaves the builder with an empty list.
int CifBuilder::OpenFile(const char* fileName) {
    // Zeroed before the early returns, so that after a failure BuildDictionaryList refuses to read
    // at a position from the previous file.
    location = 0;
    DropDictionaries();  // dictionaries of a file opened before belong to that file
    if (fnav == nullptr) return FILE_NOT_OPEN;

    int status = 0;
    // The count covers builders, not readers: one made by the default constructor that has opened
    // nothing still counts. When no file is open the name is empty, and even a shared navigator
    // may open one.
    bool othersUseFile = gNavigatorUsers > 1 && !gNavigatorFile.empty();
    // When the names match, the open file is shared as it stands and just item 0 is read below.
    // The comparison is on the text, so two spellings of one path count as different files.
    if (othersUseFile) {
        // Reopening would pull the file from under the other CifBuilder objects.
        if (fileName == nullptr || gNavigatorFile != fileName) return FILE_OPEN_ERROR;
    } else {
        fnav->CloseFile();
        gNavigatorFile.clear();
        // The name is recorded just for a successful open, so after a failed one it stays empty
        // and the next builder tries to open its own file instead of sharing.
        if (fnav->OpenFile(fileName, READ_MODE, 0) == 0) gNavigatorFile = fileName;
        fnav->ReadFileHeader();
    }
    // With first = 12, the ids are read from item 12 and the names from item 13. The upper bound
    // keeps location + 1 from overflowing, and 0 is excluded because it marks a builder without a
    // list.
    Word first = fnav->GetWord(0, status);
    // Item 0 names the dictionary list L and L + 1: anything else leaves the file without
    // dictionaries.
    if (status == 0 && first > 0 && first < INT_MAX) location = first;
    return status;
}

// ---------------------------------------------------------------- dictionary list

int CifBuilder::BuildDictionaryList() {
    // The old list and its records go before the new one is read, so a failing call leaves no
    // dictionaries at all, not the earlier ones.
    DropDictionaries();
    if (location == 0 || fnav == nullptr) return BUILD_LIST_ERROR;

    uWord numIds = 0;
    uWord numNames = 0;
    int status = 0;
    uWord* ids = fnav->GetUWords(location, numIds, status);
    char** names = fnav->GetStrings(location + 1, numNames, status);
    // names[i] belongs to ids[i], so lists of different lengths cannot be paired and are rejected
    // as a whole.
    if (ids == nullptr || names == nullptr || numIds != numNames) {
        std::free(ids);
        // Keeps FreeList from being given a count for an array that does not exist.
        if (names == nullptr) numNames = 0;
        FreeList(names, numNames);
        return BUILD_LIST_ERROR;
    }
    uWord* memIds = static_cast<uWord*>(std::calloc(numIds, sizeof(uWord)));
    // One slot more than there are dictionaries, since slot 0 stays unused: 5 dictionaries need 6
    // slots, numbered 1 to 5. The zeroes from calloc in memIds mean that nothing is loaded yet.
    auto** objs = static_cast<DictionaryBuildObj**>(
        std::calloc(static_cast<std::size_t>(numIds) + 1, sizeof(DictionaryBuildObj*)));
    // For an empty list calloc may return null, depending on the platform, and the list is then
    // reported as an error.
    if (memIds == nullptr || objs == nullptr) {
        std::free(ids);
        FreeList(names, numNames);
        std::free(memIds);
        std::free(objs);
        return BUILD_LIST_ERROR;
    }
    // The arrays now belong to this object and are freed by DropDictionaries.
    dictionaries = {numIds, names, ids, memIds};
    dictionaryObjs = objs;
    return 0;
}

// Makes the named dictionary current and creates its record on first use; later calls find it in
// memory. When the name is refused, the previous context and current dictionary stay in force, so
// callers must check the result before using the accessors.
int CifBuilder::SetContext(const char* name) {
    if (name == nullptr || dictionaries.numKeys == 0 || dictionaries.keys == nullptr)
        return kNoSuchDictionary;
    // A binary search, so the names in the file have to be sorted in the order of sCompare; a name
    // out of order may be missed.
    int i = binSearch(name, dictionaries.keys, dictionaries.numKeys, sizeof(char*), sCompare);
    if (i < 0) return kNoSuchDictionary;

    // Freed before the copy is made, so name must not point to the context string itself.
    std::free(context);
    context = CopyString(name);
    if (dictionaries.memIds[i] != 0) {
        current = dictionaryObjs[dictionaries.memIds[i]];
        return 0;
    }
    auto* dictionary = new DictionaryBuildObj();
    dictionary->SetName(name);
    dictionary->GetObject(dictionaries.objectIds[i]);
    // The first dictionary loaded, say i = 3, gets slot 1 and memIds[3] = 1, and lastInMem moves
    // to 2. Each i takes a slot at most once, so the numKeys + 1 slots suffice.
    dictionaries.memIds[i] = lastInMem;
    dictionaryObjs[lastInMem] = dictionary;
    ++lastInMem;
    current = dictionary;
    return 0;
}

// The caller frees each string and the array, and takes the length from CountDictionaries. An
// empty list gives null.
char** CifBuilder::GetDictionaryNames() {
    return CopyStrings(dictionaries.keys, dictionaries.numKeys);
}

uWord CifBuilder::CountDictionaries() { return dictionaries.numKeys; }

// Loads and dumps the dictionaries in list order. It works through SetContext, so the caller's
// current dictionary is replaced by the last one selected, and the loaded records stay in memory
// until the list is dropped.
void CifBuilder::GetAllDictionaries() {
    for (uWord i = 0; i < dictionaries.numKeys; ++i) {
        if (SetContext(dictionaries.keys[i]) != 0 || current == nullptr) continue;
        current->GetAllCategories();
        current->GetAllSubcategories();
        current->GetAllItems();
        current->PrintObject();
    }
}

// ---------------------------------------------------------------- copying helpers

char* CifBuilder::CopyString(const char* s) { return CopyText(s); }

// Null stands for a null input, a zero count and a failed allocation alike. The copy is
// independent of the record and is released by the caller.
char** CifBuilder::CopyStrings(const char* const* values, uWord n) {
    if (values == nullptr || n == 0) return nullptr;
    auto** copy = static_cast<char**>(std::calloc(n, sizeof(char*)));
    if (copy == nullptr) return nullptr;
    for (uWord i = 0; i < n; ++i) copy[i] = CopyString(values[i]);
    return copy;
}

// n = the list's group count; the copy holds the entries the list really has, and n is cut
// to them when the file's list was shorter than its group.
template <class Record>
char** CifBuilder::CopyList(const Record& record, char** Record::*list, uWord& n) {
    // With a group count of 5 and 3 entries present, the copy has 3 strings and n becomes 3. When
    // null is returned, n keeps the group count, so callers must test the pointer before looping
    // up to n.
    n = record.GroupCount(list);
    if (record.*list == nullptr || n == 0) return nullptr;
    uWord entries = record.Entries(list);
    char** copy = CopyStrings(record.*list, entries);
    if (copy != nullptr) n = entries;
    return copy;
}

char* CifBuilder::DictionaryValue(char* DictionaryObjBase::*field) {
    return current == nullptr ? nullptr : CopyString(current->*field);
}

// Without a current dictionary n keeps the value the caller gave it, whereas ObjectList zeroes it
// first. The returned pointer is what tells whether there is a list.
char** CifBuilder::DictionaryList(char** DictionaryObjBase::*list, uWord& n) {
    if (current == nullptr) return nullptr;
    return CopyList<DictionaryObjBase>(*current, list, n);
}

// Record is named by the caller and Obj deduced, which lets a member pointer of the base record be
// applied to the derived object that the Find methods return. An object that was not found gives
// null.
template <class Record, class Obj>
char* CifBuilder::ObjectValue(Obj* obj, char* Record::*field) {
    return obj == nullptr ? nullptr : CopyString(obj->*field);
}

template <class Record, class Obj>
char** CifBuilder::ObjectList(Obj* obj, char** Record::*list, uWord& n) {
    // Set before the null test, so a name that is not found yields n = 0 along with the null
    // pointer.
    n = 0;
    if (obj == nullptr) return nullptr;
    return CopyList<Record>(*obj, list, n);
}

// Looks in the current dictionary and no other, so SetContext must have succeeded before. The
// accessors read from the returned object and do not free it.
ItemBuildObj* CifBuilder::FindItem(const char* name) {
    return current == nullptr ? nullptr : current->GetItem(name);
}

CategoryBuildObj* CifBuilder::FindCategory(const char* id) {
    return current == nullptr ? nullptr : current->GetCategory(id);
}

SubcategoryBuildObj* CifBuilder::FindSubcategory(const char* id) {
    return current == nullptr ? nullptr : current->GetSubcategory(id);
}

// ---------------------------------------------------------------- item accessors

using I = ItemObjBase;
using C = CategoryObjBase;
using S = SubcategoryObjBase;
using D = DictionaryObjBase;

// clang-format off
char* CifBuilder::GetItemDescription(const char* name) { return ObjectValue<I>(FindItem(name), &I::description); }
char* CifBuilder::GetItemDescriptionJEQ(const char* name) { return ObjectValue<I>(FindItem(name), &I::descriptionJEQ); }
char* CifBuilder::GetItemType(const char* name) { return ObjectValue<I>(FindItem(name), &I::type); }
char* CifBuilder::GetItemPrimitiveCode(const char* name) { return ObjectValue<I>(FindItem(name), &I::primitiveCode); }
char* CifBuilder::GetItemRegex(const char* name) { return ObjectValue<I>(FindItem(name), &I::regex); }
char* CifBuilder::GetItemMandatoryCode(const char* name) { return ObjectValue<I>(FindItem(name), &I::mandatoryCode); }
char* CifBuilder::GetItemDefaultValue(const char* name) { return ObjectValue<I>(FindItem(name), &I::defaultValue); }
char* CifBuilder::GetItemUnits(const char* name) { return ObjectValue<I>(FindItem(name), &I::units); }
char* CifBuilder::GetItemItemStructure(const char* name) { return ObjectValue<I>(FindItem(name), &I::itemStructure); }
char* CifBuilder::GetItemItemStructureOrganization(const char* name) { return ObjectValue<I>(FindItem(name), &I::itemStructureOrganization); }
// Cases and details share one group count, and entry i of one belongs to entry i of the other, but
// each copy is cut to its own length: n can be 4 here and 2 for the details.
char** CifBuilder::GetItemExamplesCase(const char* name, uWord& n) { return ObjectList<I>(FindItem(name), &I::examplesCase, n); }
char** CifBuilder::GetItemExamplesDetail(const char* name, uWord& n) { return ObjectList<I>(FindItem(name), &I::examplesDetail, n); }
char** CifBuilder::GetItemEnumeration(const char* name, uWord& n) { return ObjectList<I>(FindItem(name), &I::enumeration, n); }
char** CifBuilder::GetItemEnumerationDetail(const char* name, uWord& n) { return ObjectList<I>(FindItem(name), &I::enumerationDetail, n); }
char** CifBuilder::GetItemExamplesCaseJEQ(const char* name, uWord& n) { return ObjectList<I>(FindItem(name), &I::examplesCaseJEQ, n); }
char** CifBuilder::GetItemExamplesDetailJEQ(const char* name, uWord& n) { return ObjectList<I>(FindItem(name), &I::examplesDetailJEQ, n); }
char** CifBuilder::GetItemEnumerationJEQ(const char* name, uWord& n) { return ObjectList<I>(FindItem(name), &I::enumerationJEQ, n); }
char** CifBuilder::GetItemEnumerationDetailJEQ(const char* name, uWord& n) { return ObjectList<I>(FindItem(name), &I::enumerationDetailJEQ, n); }
char** CifBuilder::GetItemRangeMin(const char* name, uWord& n) { return ObjectList<I>(FindItem(name), &I::rangeMin, n); }
char** CifBuilder::GetItemRangeMax(const char* name, uWord& n) { return ObjectList<I>(FindItem(name), &I::rangeMax, n); }
// The next two accessors return the dictionary and version for the same index; check each n
// separately before pairing them.
char** CifBuilder::GetItemAliases(const char* name, uWord& n) { return ObjectList<I>(FindItem(name), &I::aliases, n); }
char** CifBuilder::GetItemAliasesDictionary(const char* name, uWord& n) { return ObjectList<I>(FindItem(name), &I::aliasesDictionary, n); }
char** CifBuilder::GetItemAliasesDictionaryVersion(const char* name, uWord& n) { return ObjectList<I>(FindItem(name), &I::aliasesDictionaryVersion, n); }
char** CifBuilder::GetItemDependents(const char* name, uWord& n) { return ObjectList<I>(FindItem(name), &I::dependents, n); }
char** CifBuilder::GetItemRelated(const char* name, uWord& n) { return ObjectList<I>(FindItem(name), &I::related, n); }
char** CifBuilder::GetItemRelatedFunctionCode(const char* name, uWord& n) { return ObjectList<I>(FindItem(name), &I::relatedFunctionCode, n); }
char** CifBuilder::GetItemSubcategories(const char* name, uWord& n) { return ObjectList<I>(FindItem(name), &I::subcategories, n); }
char** CifBuilder::GetItemLinkedChildren(const char* name, uWord& n) { return ObjectList<I>(FindItem(name), &I::linkedChildren, n); }
char** CifBuilder::GetItemLinkedParents(const char* name, uWord& n) { return ObjectList<I>(FindItem(name), &I::linkedParents, n); }
char** CifBuilder::GetItemMethods(const char* name, uWord& n) { return ObjectList<I>(FindItem(name), &I::methods, n); }
char** CifBuilder::GetItemTypeConditions(const char* name, uWord& n) { return ObjectList<I>(FindItem(name), &I::typeConditions, n); }

// ---------------------------------------------------------------- category accessors

char* CifBuilder::GetCategoryDescription(const char* id) { return ObjectValue<C>(FindCategory(id), &C::description); }
char* CifBuilder::GetCategoryDescriptionJEQ(const char* id) { return ObjectValue<C>(FindCategory(id), &C::descriptionJEQ); }
char* CifBuilder::GetCategoryMandatoryCode(const char* id) { return ObjectValue<C>(FindCategory(id), &C::mandatoryCode); }
// An id that the current dictionary does not hold gives null and n = 0, as for items.
char** CifBuilder::GetCategoryKeys(const char* id, uWord& n) { return ObjectList<C>(FindCategory(id), &C::keyItems, n); }
char** CifBuilder::GetCategoryExamplesCase(const char* id, uWord& n) { return ObjectList<C>(FindCategory(id), &C::examplesCase, n); }
char** CifBuilder::GetCategoryExamplesDetail(const char* id, uWord& n) { return ObjectList<C>(FindCategory(id), &C::examplesDetail, n); }
char** CifBuilder::GetCategoryExamplesCaseJEQ(const char* id, uWord& n) { return ObjectList<C>(FindCategory(id), &C::examplesCaseJEQ, n); }
char** CifBuilder::GetCategoryExamplesDetailJEQ(const char* id, uWord& n) { return ObjectList<C>(FindCategory(id), &C::examplesDetailJEQ, n); }
char** CifBuilder::GetCategoryCategoryGroups(const char* id, uWord& n) { return ObjectList<C>(FindCategory(id), &C::categoryGroups, n); }
char** CifBuilder::GetCategoryMethods(const char* id, uWord& n) { return ObjectList<C>(FindCategory(id), &C::categoryMethods, n); }

// ---------------------------------------------------------------- subcategory accessors

char* CifBuilder::GetSubcategoryDescription(const char* id) { return ObjectValue<S>(FindSubcategory(id), &S::description); }
char** CifBuilder::GetSubcategoryExamplesCase(const char* id, uWord& n) { return ObjectList<S>(FindSubcategory(id), &S::examplesCase, n); }
char** CifBuilder::GetSubcategoryExamplesDetail(const char* id, uWord& n) { return ObjectList<S>(FindSubcategory(id), &S::examplesDetail, n); }
char** CifBuilder::GetSubcategoryMethods(const char* id, uWord& n) { return ObjectList<S>(FindSubcategory(id), &S::methods, n); }

// ---------------------------------------------------------------- dictionary accessors

char* CifBuilder::GetDictionaryTitle() { return DictionaryValue(&D::title); }
char* CifBuilder::GetDictionaryVersion() { return DictionaryValue(&D::version); }
char* CifBuilder::GetDictionaryDescription() { return DictionaryValue(&D::description); }
// The three history lists are parallel and share numHistory in the record, so index i names one
// history entry across them.
char** CifBuilder::GetDictionaryHistoryVersion(uWord& n) { return DictionaryList(&D::historyVersion, n); }
char** CifBuilder::GetDictionaryHistoryUpdate(uWord& n) { return DictionaryList(&D::historyUpdate, n); }
char** CifBuilder::GetDictionaryHistoryRevision(uWord& n) { return DictionaryList(&D::historyRevision, n); }
char** CifBuilder::GetDictionarySubcategories(uWord& n) { return DictionaryList(&D::subcategories, n); }
char** CifBuilder::GetDictionaryCategories(uWord& n) { return DictionaryList(&D::categories, n); }
char** CifBuilder::GetDictionaryItems(uWord& n) { return DictionaryList(&D::items, n); }
char** CifBuilder::GetDictionaryMethods(uWord& n) { return DictionaryList(&D::methods, n); }
char** CifBuilder::GetDictionaryMethodsId(uWord& n) { return DictionaryList(&D::methodsId, n); }
// This list and the four after it are counted by numMethodsList, while the two before it use
// numMethods; an index from one set does not apply to the other.
char** CifBuilder::GetDictionaryMethodsList(uWord& n) { return DictionaryList(&D::methodsList, n); }
char** CifBuilder::GetDictionaryMethodsListDetail(uWord& n) { return DictionaryList(&D::methodsListDetail, n); }
char** CifBuilder::GetDictionaryMethodsListInline(uWord& n) { return DictionaryList(&D::methodsListInline, n); }
char** CifBuilder::GetDictionaryMethodsListCode(uWord& n) { return DictionaryList(&D::methodsListCode, n); }
char** CifBuilder::GetDictionaryMethodsListLanguage(uWord& n) { return DictionaryList(&D::methodsListLanguage, n); }
char** CifBuilder::GetDictionaryCategoryGroupList(uWord& n) { return DictionaryList(&D::categoryGroupList, n); }
char** CifBuilder::GetDictionaryCategoryGroupListParents(uWord& n) { return DictionaryList(&D::categoryGroupListParents, n); }
char** CifBuilder::GetDictionaryCategoryGroupListDescription(uWord& n) { return DictionaryList(&D::categoryGroupListDescription, n); }
char** CifBuilder::GetDictionaryItemStructureListCode(uWord& n) { return DictionaryList(&D::itemStructureListCode, n); }
char** CifBuilder::GetDictionaryItemStructureListIndex(uWord& n) { return DictionaryList(&D::itemStructureListIndex, n); }
char** CifBuilder::GetDictionaryItemStructureListDimension(uWord& n) { return DictionaryList(&D::itemStructureListDimension, n); }
char** CifBuilder::GetDictionaryItemTypeListCode(uWord& n) { return DictionaryList(&D::itemTypeListCode, n); }
char** CifBuilder::GetDictionaryItemTypeListPrimitiveCode(uWord& n) { return DictionaryList(&D::itemTypeListPrimitiveCode, n); }
char** CifBuilder::GetDictionaryItemTypeListConstruct(uWord& n) { return DictionaryList(&D::itemTypeListConstruct, n); }
char** CifBuilder::GetDictionaryItemTypeListDetail(uWord& n) { return DictionaryList(&D::itemTypeListDetail, n); }
char** CifBuilder::GetDictionaryItemUnitsListCode(uWord& n) { return DictionaryList(&D::itemUnitsListCode, n); }
char** CifBuilder::GetDictionaryItemUnitsListDetail(uWord& n) { return DictionaryList(&D::itemUnitsListDetail, n); }
// The conversion lists have a count of their own, separate from that of the units lists above.
char** CifBuilder::GetDictionaryItemUnitsConversionOperator(uWord& n) { return DictionaryList(&D::itemUnitsConversionOperator, n); }
char** CifBuilder::GetDictionaryItemUnitsConversionFactor(uWord& n) { return DictionaryList(&D::itemUnitsConversionFactor, n); }
char** CifBuilder::GetDictionaryItemUnitsConversionFromCode(uWord& n) { return DictionaryList(&D::itemUnitsConversionFromCode, n); }
char** CifBuilder::GetDictionaryItemUnitsConversionToCode(uWord& n) { return DictionaryList(&D::itemUnitsConversionToCode, n); }
// clang-format on
