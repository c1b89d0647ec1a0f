// Loaders of the dictionary records from the dictionary object file, and the dictionary
// loader's name indices with their lazily filled caches of category, subcategory and item
// records.
#include "CifBuildReorganizer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "RecordFields.h"

using namespace dictionary_fields;

// The open object file that all loaders here read from, shared by every record. While it is null,
// the reads of word arrays, values and lists return FILE_NOT_OPEN and the index builders
// BUILD_LIST_ERROR.
FileNavigator* fnav = nullptr;

// Both arguments are taken as the strings themselves, not as pointers to array elements as a
// bsearch comparator over char* would get them. The comparison is by byte and case-sensitive, and
// the name lists must be sorted in this same order for Lookup to find anything.
int sCompare(const void* key, const void* element) {
    return std::strcmp(static_cast<const char*>(key), static_cast<const char*>(element));
}

namespace {

// A detail list that disagrees with its group's count.
constexpr int kGroupCountMismatch = -2;

// Reads the attribute word array of object `objectId` into `words`, zero-padded to
// `fields` words so that a short array reads as absent attributes, never past its end.
int ReadWords(Word*& words, uWord objectId, int fields) {
    // The old array goes first, so after a failed read `words` is null and LoadAttribute answers
    // INDEX_NOT_CONSTRUCTED instead of using the words of the former object.
    std::free(words);
    words = nullptr;
    if (fnav == nullptr) return FILE_NOT_OPEN;
    uWord n = 0;
    int status = 0;
    Word* read = fnav->GetWords(static_cast<Word>(objectId), n, status);
    if (read == nullptr) return status;
    // If 3 words are stored and 5 are expected, the last two become 0, which the loaders take as
    // an absent attribute.
    if (n < static_cast<uWord>(fields)) {
        Word* padded = static_cast<Word*>(std::calloc(fields, sizeof(Word)));
        if (padded != nullptr) std::memcpy(padded, read, n * sizeof(Word));
        std::free(read);
        read = padded;
    }
    words = read;
    return status;
}

// Loads one single-value attribute.
template <class R>
int LoadValue(R& r, const FieldBinding<R>& b) {
    // The former text is released before anything else, so loading an attribute again replaces it.
    FreeText(r.*(b.value));
    Word item = r.words[b.word];
    // A zero word means that the object has no such attribute, which counts as success.
    if (item == 0) return 0;
    if (fnav == nullptr) return FILE_NOT_OPEN;
    int status = 0;
    r.*(b.value) = fnav->GetString(item, status);
    return status;
}

// Loads one list attribute by its rule; the group count changes only on a good read.
template <class R>
int LoadList(R& r, const FieldBinding<R>& b, uWord* lengths, int fields) {
    // HeldEntries is given the lengths of the old list, so the release has to come before the
    // length is marked unknown.
    FreeList(r.*(b.list), HeldEntries(r, b, lengths));
    lengths[b.word] = kListLengthUnknown;
    // The detail list belongs to the old group count. It is released here, before that count can
    // change, and has to be loaded again afterwards.
    if (b.rule == ListRule::GroupCountWithDetail) {
        const FieldBinding<R>* detail = FindList(R::Bindings(), fields, b.detail);
        FreeList(r.*(detail->list), HeldEntries(r, *detail, lengths));
        lengths[detail->word] = kListLengthUnknown;
    }

    Word item = r.words[b.word];
    uWord n = 0;
    int status = 0;
    if (item != 0) {
        if (fnav == nullptr) return FILE_NOT_OPEN;
        r.*(b.list) = fnav->GetStrings(item, n, status);
        // Without a list the length is recorded as 0, whatever the read left in n.
        if (r.*(b.list) == nullptr) n = 0;
        lengths[b.word] = n;
    }

    switch (b.rule) {
    case ListRule::GroupCount:
    case ListRule::GroupCountWithDetail:
        // An absent attribute or a failed read leaves the group count as it was.
        if (item != 0 && status == 0) r.*(b.count) = n;
        return status;
    // A list of 3 entries in a group of 4 gives kGroupCountMismatch, and so does an absent list
    // unless the count is 0. The list stays loaded either way, and a mismatch takes precedence
    // over the read status.
    case ListRule::LocalCountChecked:
        return n != r.*(b.count) ? kGroupCountMismatch : status;
    case ListRule::LocalCountUnchecked:
        return status;
    }
    return status;
}

// The loader of word `word` of a record: -75 before its word array was read.
template <class R>
int LoadAttribute(R& r, uWord* lengths, int word, int fields) {
    if (r.words == nullptr) return INDEX_NOT_CONSTRUCTED;
    if (word < 0 || word >= fields) return INDEX_OUT_OF_RANGE;
    // Bindings are found by position, so entry number `word` of the table must describe that word.
    // An entry with neither a value nor a list loads nothing and returns 0.
    const FieldBinding<R>& b = R::Bindings()[word];
    if (b.value != nullptr) return LoadValue(r, b);
    if (b.list != nullptr) return LoadList(r, b, lengths, fields);
    return 0;
}

}  // namespace

// ---------------------------------------------------------------- category loader

CategoryBuildObj::CategoryBuildObj() = default;

CategoryBuildObj::CategoryBuildObj(const char* block, const char* categoryId) {
    // The qualified name fixes the call to this class's version, with no virtual dispatch while
    // the object is under construction.
    CategoryBuildObj::SetId(block, categoryId);
}

CategoryBuildObj::~CategoryBuildObj() { Reset(); }

void CategoryBuildObj::SetId(const char* block, const char* categoryId) {
    CategoryObjBase::SetId(block, categoryId);
}

int CategoryBuildObj::LoadWord(int word) {
    // The base type is named explicitly because the binding table describes the members of
    // CategoryObjBase, not those of this class.
    return LoadAttribute<CategoryObjBase>(*this, listLength_, word, CATEGORY_FIELDS);
}

// Reads the word array, then loads the attributes in ascending word order. Only the status of the
// word array is returned; the result of a single attribute can be had by calling LoadWord for it.
// If the array could not be read, each LoadWord returns at once.
int CategoryBuildObj::GetObject(uWord objectId) {
    int status = ReadWords(words, objectId, CATEGORY_FIELDS);
    for (int word = 0; word < CATEGORY_FIELDS; ++word) LoadWord(word);
    return status;
}

// ---------------------------------------------------------------- subcategory loader

SubcategoryBuildObj::SubcategoryBuildObj() = default;

SubcategoryBuildObj::SubcategoryBuildObj(const char* block, const char* subcategoryId) {
    SubcategoryBuildObj::SetId(block, subcategoryId);
}

SubcategoryBuildObj::~SubcategoryBuildObj() { Reset(); }

void SubcategoryBuildObj::SetId(const char* block, const char* subcategoryId) {
    SubcategoryObjBase::SetId(block, subcategoryId);
}

int SubcategoryBuildObj::LoadWord(int word) {
    return LoadAttribute<SubcategoryObjBase>(*this, listLength_, word, SUBCATEGORY_FIELDS);
}

// Works as the category loader does, with the subcategory's own number of words and bindings.
int SubcategoryBuildObj::GetObject(uWord objectId) {
    int status = ReadWords(words, objectId, SUBCATEGORY_FIELDS);
    for (int word = 0; word < SUBCATEGORY_FIELDS; ++word) LoadWord(word);
    return status;
}

// ---------------------------------------------------------------- item loader

ItemBuildObj::ItemBuildObj() = default;

ItemBuildObj::ItemBuildObj(const char* block, const char* itemName) {
    ItemBuildObj::SetName(block, itemName);
}

ItemBuildObj::~ItemBuildObj() { Reset(); }

void ItemBuildObj::SetName(const char* block, const char* itemName) {
    ItemObjBase::SetName(block, itemName);
}

int ItemBuildObj::LoadWord(int word) {
    return LoadAttribute<ItemObjBase>(*this, listLength_, word, ITEM_FIELDS);
}

// Same sequence as for categories: words first, because each attribute load looks up its position
// there. A returned 0 speaks for the word array, not for each attribute.
int ItemBuildObj::GetObject(uWord objectId) {
    int status = ReadWords(words, objectId, ITEM_FIELDS);
    for (int word = 0; word < ITEM_FIELDS; ++word) LoadWord(word);
    return status;
}

// ---------------------------------------------------------------- dictionary loader

namespace {

// Forgets the pointers without releasing them. The keys are borrowed from the dictionary's name
// list, and the two id arrays must have been freed by DropIndex beforehand.
void ClearIndex(itemList& index) {
    index.numKeys = 0;
    index.keys = nullptr;
    index.objectIds = nullptr;
    index.memIds = nullptr;
}

// Names a freshly made record as the dictionary's object of that name.
void NameObject(ItemBuildObj* obj, const char* dictionary, const char* key) {
    // The overloads let the Lookup template name any kind of record: items through SetName,
    // categories and subcategories through SetId.
    obj->SetName(dictionary, key);
}
void NameObject(CategoryBuildObj* obj, const char* dictionary, const char* key) {
    obj->SetId(dictionary, key);
}
void NameObject(SubcategoryBuildObj* obj, const char* dictionary, const char* key) {
    obj->SetId(dictionary, key);
}

}  // namespace

DictionaryBuildObj::DictionaryBuildObj() { DictionaryBuildObj::Clear(); }

DictionaryBuildObj::DictionaryBuildObj(const char* dictionaryName) {
    // The index and cache pointers must be null before any later call can try to release them.
    DictionaryBuildObj::Clear();
    DictionaryBuildObj::SetName(dictionaryName);
}

DictionaryBuildObj::~DictionaryBuildObj() { DictionaryBuildObj::Reset(); }

void DictionaryBuildObj::SetName(const char* dictionaryName) {
    DictionaryObjBase::SetName(dictionaryName);
}

// Only sets the starting state and frees nothing, so on a filled dictionary the memory has to be
// released first, as Reset does.
void DictionaryBuildObj::Clear() {
    DictionaryObjBase::Clear();
    ClearIndex(itemIndex);
    ClearIndex(subcategoryIndex);
    ClearIndex(categoryIndex);
    itemObjs = nullptr;
    subcategoryObjs = nullptr;
    categoryObjs = nullptr;
    // Counters hold the next free cache slot. They start at 1 because a memIds entry of 0 means
    // that the record has not been loaded yet.
    lastItemInMem = 1;
    lastSubcategoryInMem = 1;
    lastCategoryInMem = 1;
}

// The indices go first, while the slot counters still tell how many records to delete and before
// the base class deals with the name lists that the keys point to.
void DictionaryBuildObj::Reset() {
    DropIndex(itemIndex, itemObjs, lastItemInMem);
    DropIndex(subcategoryIndex, subcategoryObjs, lastSubcategoryInMem);
    DropIndex(categoryIndex, categoryObjs, lastCategoryInMem);
    DictionaryObjBase::Reset();  // ends in the virtual Clear, which empties the indices
}

int DictionaryBuildObj::LoadWord(int word) {
    if (word >= DICT_ITEM_IDS) return 0;  // the id lists belong to the index builders
    // A name list is the keys of its index: reloading it empties the index, which its
    // builder then fills again, so that no search runs over a released list.
    switch (word) {
    // After such a reload, lookups of this kind return null until the matching builder has run.
    case DICT_ITEMS: DropIndex(itemIndex, itemObjs, lastItemInMem); break;
    case DICT_SUBCATEGORIES:
        DropIndex(subcategoryIndex, subcategoryObjs, lastSubcategoryInMem);
        break;
    case DICT_CATEGORIES: DropIndex(categoryIndex, categoryObjs, lastCategoryInMem); break;
    default: break;
    }
    return LoadAttribute<DictionaryObjBase>(*this, listLength_, word, DICTIONARY_FIELDS);
}

// The attributes must come before the indices, since each builder needs its name list and that
// list's length. The builders' results are not passed on; one that fails leaves its index empty,
// so lookups of that kind return null.
int DictionaryBuildObj::GetObject(uWord objectId) {
    int status = ReadWords(words, objectId, DICTIONARY_FIELDS);
    for (int word = 0; word < DICT_ITEM_IDS; ++word) LoadWord(word);
    BuildItemList();
    BuildSubcategoryList();
    BuildCategoryList();
    return status;
}

// Deletes the cached records as well as the id arrays, so pointers handed out earlier by the
// matching Get method become invalid. The keys are left alone, as the dictionary record owns them.
template <class Obj>
void DictionaryBuildObj::DropIndex(itemList& index, Obj**& objs, uWord& last) {
    if (objs != nullptr) {
        // Slots 1 to last - 1 are the filled ones; slot 0 is never used.
        for (uWord slot = 1; slot < last; ++slot) delete objs[slot];
        std::free(objs);
        objs = nullptr;
    }
    std::free(index.objectIds);
    std::free(index.memIds);
    ClearIndex(index);
    last = 1;
}

// Sets up three arrays that run in parallel: at position i stand a name, the object number of its
// record in the file, and its cache slot. Records themselves are not read here but on their first
// lookup.
template <class Obj>
int DictionaryBuildObj::BuildList(int idWord, char** names, uWord numNames, itemList& index,
                                  Obj**& objs, uWord& last) {
    // Dropping the old index first means that every error return below leaves an empty index, not
    // a stale one.
    DropIndex(index, objs, last);
    if (words == nullptr) return INDEX_NOT_CONSTRUCTED;
    Word item = words[idWord];
    if (item == 0 || fnav == nullptr) return BUILD_LIST_ERROR;

    uWord n = 0;
    int status = 0;
    uWord* ids = fnav->GetUWords(item, n, status);
    // An id list that cannot be read, or that is not as long as its name list, would let a
    // search run past one of the two: the index stays empty.
    if (ids == nullptr || names == nullptr || n != numNames) {
        std::free(ids);
        return BUILD_LIST_ERROR;
    }
    uWord* memIds = static_cast<uWord*>(std::calloc(n, sizeof(uWord)));
    // One slot more than there are names, because slot 0 stays free: 3 names use slots 1 to 3.
    Obj** cache = static_cast<Obj**>(std::calloc(static_cast<std::size_t>(n) + 1, sizeof(Obj*)));
    if (memIds == nullptr || cache == nullptr) {
        std::free(ids);
        std::free(memIds);
        std::free(cache);
        return BUILD_LIST_ERROR;
    }
    // The index is filled in only after everything has been read and allocated, so it is either
    // complete or empty. From here on it owns both id arrays, while the names stay borrowed.
    index.numKeys = n;
    index.keys = names;
    index.objectIds = ids;
    index.memIds = memIds;
    objs = cache;
    return 0;
}

// Pairs the item names with the word that holds their object numbers. Entries supplies the length
// of the loaded name list, which must match the number of ids.
int DictionaryBuildObj::BuildItemList() {
    return BuildList(DICT_ITEM_IDS, items, Entries(&DictionaryObjBase::items), itemIndex,
                     itemObjs, lastItemInMem);
}

int DictionaryBuildObj::BuildSubcategoryList() {
    return BuildList(DICT_SUBCATEGORY_IDS, subcategories,
                     Entries(&DictionaryObjBase::subcategories), subcategoryIndex,
                     subcategoryObjs, lastSubcategoryInMem);
}

int DictionaryBuildObj::BuildCategoryList() {
    return BuildList(DICT_CATEGORY_IDS, categories, Entries(&DictionaryObjBase::categories),
                     categoryIndex, categoryObjs, lastCategoryInMem);
}

// Finds a record by name and reads it from the file only the first time. If the first name asked
// for is at position 4, memIds[4] becomes 1, the record goes to objs[1] and `last` to 2; the next
// request for that name returns objs[1] without reading.
template <class Obj>
Obj* DictionaryBuildObj::Lookup(const char* key, itemList& index, Obj** objs, uWord& last) {
    if (key == nullptr || index.numKeys == 0 || index.keys == nullptr || objs == nullptr)
        return nullptr;
    // A binary search, so it relies on the keys being sorted in sCompare's order; a negative
    // result means that the name is not in the dictionary.
    int i = binSearch(key, index.keys, index.numKeys, sizeof(char*), sCompare);
    if (i < 0) return nullptr;
    if (index.memIds[i] != 0) return objs[index.memIds[i]];

    Obj* obj = new Obj();
    NameObject(obj, name, key);
    // The read status is not checked and the record is cached in any case. A non-null result
    // therefore says that the name exists, not that its attributes were loaded.
    obj->GetObject(index.objectIds[i]);
    index.memIds[i] = last;
    // The slot is within bounds, because a name takes a slot only once and the cache has one for
    // each name.
    objs[last] = obj;
    ++last;
    return obj;
}

// The dictionary keeps ownership: callers must not delete the record, nor use it after Reset, a
// reload of the item names or a rebuild of the item index. Null means an unknown name or an empty
// index.
ItemBuildObj* DictionaryBuildObj::GetItem(const char* itemName) {
    return Lookup(itemName, itemIndex, itemObjs, lastItemInMem);
}

// Same ownership and null result as GetItem, with the subcategory index and cache.
SubcategoryBuildObj* DictionaryBuildObj::GetSubcategory(const char* id) {
    return Lookup(id, subcategoryIndex, subcategoryObjs, lastSubcategoryInMem);
}

CategoryBuildObj* DictionaryBuildObj::GetCategory(const char* id) {
    return Lookup(id, categoryIndex, categoryObjs, lastCategoryInMem);
}

// Prints every record of one kind, fetching each through the given Get method and thus through the
// cache. A name that fails is reported and passed over, and the result is 0 even then.
template <class Obj>
int DictionaryBuildObj::DumpAll(const char* kind, char** names, uWord numNames,
                                Obj* (DictionaryBuildObj::*get)(const char*)) {
    if (names == nullptr) return 0;
    for (uWord i = 0; i < numNames; ++i) {
        Obj* obj = (this->*get)(names[i]);
        if (obj == nullptr) {
            std::printf("Failed to load %s %s\n", kind, Shown(names[i]));
            continue;
        }
        obj->PrintObject();
        // Releases the contents once they are printed, so a full dump does not hold all records in
        // memory at once. The object itself is still referenced by its cache slot and is deleted
        // by DropIndex.
        obj->Reset();
    }
    std::fflush(stdout);
    return 0;
}

// Takes the names from the loaded list, not from the index, so with names loaded but an empty
// index each one is reported as failed.
int DictionaryBuildObj::GetAllItems() {
    return DumpAll("item", items, Entries(&DictionaryObjBase::items),
                   &DictionaryBuildObj::GetItem);
}

int DictionaryBuildObj::GetAllSubcategories() {
    return DumpAll("subcategory", subcategories, Entries(&DictionaryObjBase::subcategories),
                   &DictionaryBuildObj::GetSubcategory);
}

int DictionaryBuildObj::GetAllCategories() {
    return DumpAll("category", categories, Entries(&DictionaryObjBase::categories),
                   &DictionaryBuildObj::GetCategory);
}
