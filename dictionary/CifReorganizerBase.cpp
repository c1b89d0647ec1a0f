// The dictionary records: naming, clearing, releasing and the debug dumps of the
// dictionary, category, subcategory and item records, driven by their field tables.
#include "CifReorganizerBase.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "RecordFields.h"

using namespace dictionary_fields;

namespace {

using D = DictionaryObjBase;
using C = CategoryObjBase;
using S = SubcategoryObjBase;
using I = ItemObjBase;

// One row per field position, tying it to the member that holds it and, for a list, to the count
// it shares with its group. Clear, Reset, Entries, GroupCount and the dump all work from this
// table, so a new field needs a row here. The last three positions have no member.
constexpr FieldBinding<D> kDictionaryBindings[DICTIONARY_FIELDS] = {
    Value<D>(0, &D::title),
    Value<D>(1, &D::version),
    Value<D>(2, &D::description),
    List<D>(3, &D::historyVersion, &D::numHistory),
    List<D>(4, &D::historyUpdate, &D::numHistory),
    List<D>(5, &D::historyRevision, &D::numHistory),
    List<D>(6, &D::categories, &D::numCategories),
    List<D>(7, &D::subcategories, &D::numSubcategories),
    List<D>(8, &D::items, &D::numItems),
    List<D>(9, &D::methods, &D::numMethods),
    List<D>(10, &D::methodsId, &D::numMethods),
    List<D>(11, &D::methodsList, &D::numMethodsList),
    List<D>(12, &D::methodsListDetail, &D::numMethodsList),
    List<D>(13, &D::methodsListInline, &D::numMethodsList),
    List<D>(14, &D::methodsListCode, &D::numMethodsList),
    List<D>(15, &D::methodsListLanguage, &D::numMethodsList),
    List<D>(16, &D::categoryGroupList, &D::numCategoryGroupList),
    List<D>(17, &D::categoryGroupListParents, &D::numCategoryGroupList),
    List<D>(18, &D::categoryGroupListDescription, &D::numCategoryGroupList),
    List<D>(19, &D::itemStructureListCode, &D::numItemStructureList),
    List<D>(20, &D::itemStructureListIndex, &D::numItemStructureList),
    List<D>(21, &D::itemStructureListDimension, &D::numItemStructureList),
    List<D>(22, &D::itemTypeListCode, &D::numItemTypeList),
    List<D>(23, &D::itemTypeListPrimitiveCode, &D::numItemTypeList),
    List<D>(24, &D::itemTypeListConstruct, &D::numItemTypeList),
    List<D>(25, &D::itemTypeListDetail, &D::numItemTypeList),
    List<D>(26, &D::itemUnitsListCode, &D::numItemUnitsList),
    List<D>(27, &D::itemUnitsListDetail, &D::numItemUnitsList),
    List<D>(28, &D::itemUnitsConversionOperator, &D::numItemUnitsConversion),
    List<D>(29, &D::itemUnitsConversionFactor, &D::numItemUnitsConversion),
    List<D>(30, &D::itemUnitsConversionFromCode, &D::numItemUnitsConversion),
    List<D>(31, &D::itemUnitsConversionToCode, &D::numItemUnitsConversion),
    Unbound<D>(32),
    Unbound<D>(33),
    Unbound<D>(34),
};
// Stops the build when the table and the layout disagree, so a field has to be changed in both
// together. The table must stay constexpr for this test to work.
static_assert(MatchesLayout(kDictionaryBindings, kDictionaryLayout));

// The JEQ examples are counted by numExamplesJEQ, apart from the plain ones, so the two sets may
// differ in length. The detail lists carry a rule of their own, where the other lists take the
// default.
constexpr FieldBinding<C> kCategoryBindings[C::CATEGORY_FIELDS] = {
    Value<C>(0, &C::description),
    Value<C>(1, &C::mandatoryCode),
    List<C>(2, &C::keyItems, &C::numKeyItems),
    List<C>(3, &C::examplesCase, &C::numExamples),
    List<C>(4, &C::examplesDetail, &C::numExamples, ListRule::LocalCountUnchecked),
    List<C>(5, &C::categoryGroups, &C::numCategoryGroups),
    List<C>(6, &C::categoryMethods, &C::numCategoryMethods),
    Value<C>(7, &C::descriptionJEQ),
    List<C>(8, &C::examplesCaseJEQ, &C::numExamplesJEQ),
    List<C>(9, &C::examplesDetailJEQ, &C::numExamplesJEQ, ListRule::LocalCountUnchecked),
};
static_assert(MatchesLayout(kCategoryBindings, kCategoryLayout));

// Both example lists point at numExamples, so GroupCount gives the same answer for either, while
// Entries is worked out for each list separately.
constexpr FieldBinding<S> kSubcategoryBindings[S::SUBCATEGORY_FIELDS] = {
    Value<S>(0, &S::description),
    List<S>(1, &S::examplesCase, &S::numExamples),
    List<S>(2, &S::examplesDetail, &S::numExamples, ListRule::LocalCountUnchecked),
    List<S>(3, &S::methods, &S::numMethods),
};
static_assert(MatchesLayout(kSubcategoryBindings, kSubcategoryLayout));

// The two rows with GroupCountWithDetail also name the detail list that goes with them. If a
// detail member is renamed or moved, both its own row and the row of its case list must follow.
constexpr FieldBinding<I> kItemBindings[I::ITEM_FIELDS] = {
    Value<I>(0, &I::description),
    Value<I>(1, &I::type),
    Value<I>(2, &I::primitiveCode),
    Value<I>(3, &I::regex),
    List<I>(4, &I::examplesCase, &I::numExamples, ListRule::GroupCountWithDetail,
            &I::examplesDetail),
    List<I>(5, &I::examplesDetail, &I::numExamples, ListRule::LocalCountChecked),
    List<I>(6, &I::enumeration, &I::numEnumeration),
    List<I>(7, &I::enumerationDetail, &I::numEnumeration, ListRule::LocalCountChecked),
    Value<I>(8, &I::mandatoryCode),
    Value<I>(9, &I::defaultValue),
    Value<I>(10, &I::units),
    List<I>(11, &I::rangeMin, &I::numRange),
    List<I>(12, &I::rangeMax, &I::numRange),
    List<I>(13, &I::aliases, &I::numAliases),
    List<I>(14, &I::aliasesDictionary, &I::numAliases),
    List<I>(15, &I::aliasesDictionaryVersion, &I::numAliases),
    Value<I>(16, &I::itemStructure),
    Value<I>(17, &I::itemStructureOrganization),
    List<I>(18, &I::dependents, &I::numDependents),
    List<I>(19, &I::related, &I::numRelated),
    List<I>(20, &I::relatedFunctionCode, &I::numRelated, ListRule::LocalCountUnchecked),
    List<I>(21, &I::subcategories, &I::numSubcategories),
    List<I>(22, &I::linkedChildren, &I::numLinkedChildren),
    List<I>(23, &I::linkedParents, &I::numLinkedParents),
    List<I>(24, &I::methods, &I::numMethods),
    List<I>(25, &I::typeConditions, &I::numTypeConditions),
    Value<I>(26, &I::descriptionJEQ),
    List<I>(27, &I::examplesCaseJEQ, &I::numExamplesJEQ, ListRule::GroupCountWithDetail,
            &I::examplesDetailJEQ),
    List<I>(28, &I::examplesDetailJEQ, &I::numExamplesJEQ, ListRule::LocalCountChecked),
    List<I>(29, &I::enumerationJEQ, &I::numEnumerationJEQ),
    List<I>(30, &I::enumerationDetailJEQ, &I::numEnumerationJEQ, ListRule::LocalCountChecked),
};
static_assert(MatchesLayout(kItemBindings, kItemLayout));

// Finds the row by comparing member pointers and passes it on with the stored lengths, so the
// result is specific to this list and not to its group. A member without a row gives 0, which
// makes a loop over it do nothing.
template <class R, std::size_t N>
uWord EntriesIn(const R& r, const FieldBinding<R> (&bindings)[N], const uWord* lengths,
                char** R::*list) {
    const FieldBinding<R>* b = FindList(bindings, static_cast<int>(N), list);
    return b == nullptr ? 0 : SafeEntries(r, *b, lengths);
}

// Reads the count through the row. For &D::historyUpdate that is row 4 and numHistory, the same
// number as for historyVersion, even when one of the lists is shorter.
template <class R, std::size_t N>
uWord GroupCountIn(const R& r, const FieldBinding<R> (&bindings)[N], char** R::*list) {
    const FieldBinding<R>* b = FindList(bindings, static_cast<int>(N), list);
    return b == nullptr ? 0 : r.*(b->count);
}

// One list of a dump: header, then its readable entries.
template <class R, std::size_t N>
void DumpList(const R& r, const FieldBinding<R> (&bindings)[N], const uWord* lengths,
              const char* label, char** R::*list, bool skipNull = false) {
    // The row is used without a null test, so list must be bound in the table passed along with
    // it. The header gets the group count and the loop the entries, so a header may announce more
    // than follows.
    const FieldBinding<R>* b = FindList(bindings, static_cast<int>(N), list);
    PrintList(label, r.*(b->count), r.*list, SafeEntries(r, *b, lengths), skipNull);
}

// The label is printed even when there is no value. The value goes through Shown because it may be
// null, which %s does not accept.
void PrintSameLine(const char* label, const char* value) {
    std::printf("%s%s\n", label, Shown(value));
}

void PrintNextLine(const char* label, const char* value) {
    std::printf("%s\n%s\n", label, Shown(value));
}

// Leaves the line out for a null value, so in an item dump a missing line means that the field is
// not set.
void PrintWhenSet(const char* label, const char* value) {
    if (value != nullptr) PrintSameLine(label, value);
}

}  // namespace

// ---------------------------------------------------------------- dictionary record

DictionaryObjBase::DictionaryObjBase() { DictionaryObjBase::Clear(); }

// Clear has to come first, because SetName frees the old name and would otherwise free an
// uninitialised pointer.
DictionaryObjBase::DictionaryObjBase(const char* dictionaryName) {
    DictionaryObjBase::Clear();
    DictionaryObjBase::SetName(dictionaryName);
}

// Derived parts are already destroyed at this point, so the virtual Clear inside Reset resolves to
// this class's version.
DictionaryObjBase::~DictionaryObjBase() { DictionaryObjBase::Reset(); }

// The record keeps its own copy. The old name is freed before copying, so the argument must not be
// the record's current name.
void DictionaryObjBase::SetName(const char* dictionaryName) {
    std::free(name);
    name = CopyText(dictionaryName);
}

// Sets the members to empty without freeing them; on a loaded record it leaks, and Reset is the
// call to use. Members that have no row in the table, such as words and name, must be listed here
// by hand.
void DictionaryObjBase::Clear() {
    words = nullptr;
    name = nullptr;
    ClearBoundFields(*this, kDictionaryBindings, DICTIONARY_FIELDS, listLength_);
}

// Frees what the record owns and leaves it empty and ready for reuse. A member added outside the
// table needs a free here as well as a line in Clear.
void DictionaryObjBase::Reset() {
    std::free(words);
    std::free(name);
    ReleaseBoundFields(*this, kDictionaryBindings, DICTIONARY_FIELDS, listLength_);
    Clear();  // virtual: a derived record is cleared as a whole
}

// This is the bound for indexing the list. GroupCount can be larger when the file held a shorter
// list than its group.
uWord DictionaryObjBase::Entries(char** DictionaryObjBase::*list) const {
    return EntriesIn(*this, kDictionaryBindings, listLength_, list);
}

// The count of the whole group, suited to headers and to walking parallel lists together, but not
// to indexing one list without a check against Entries.
uWord DictionaryObjBase::GroupCount(char** DictionaryObjBase::*list) const {
    return GroupCountIn(*this, kDictionaryBindings, list);
}

// The returned pointer no longer carries the table's length, so callers have to stop at
// DICTIONARY_FIELDS.
const FieldBinding<DictionaryObjBase>* DictionaryObjBase::Bindings() { return kDictionaryBindings; }

void DictionaryObjBase::PrintObject() {
    struct Labelled {
        const char* label;
        char** D::*list;
    };
    // The order of the rows is the order of the output, and it differs from the field table, which
    // lists the categories and subcategories in the same place but is not consulted for order.
    // Each list must be bound in kDictionaryBindings, as DumpList relies on it.
    static const Labelled kLists[] = {
        {"HistoryVersion: (", &D::historyVersion},
        {"HistoryUpdate: (", &D::historyUpdate},
        {"HistoryRevision: (", &D::historyRevision},
        {"Categories: (", &D::categories},
        {"SubCategories: (", &D::subcategories},
        {"Items: (", &D::items},
        {"MethodsDB: (", &D::methods},
        {"MethodsID: (", &D::methodsId},
        {"MethodsList: (", &D::methodsList},
        {"MethodsListDetail: (", &D::methodsListDetail},
        {"MethodsListInline: (", &D::methodsListInline},
        {"MethodsListCode: (", &D::methodsListCode},
        {"MethodsListLanguage: (", &D::methodsListLanguage},
        {"CategoryGroupList: (", &D::categoryGroupList},
        {"CategoryGroupListParents: (", &D::categoryGroupListParents},
        {"CategoryGroupListDescription: (", &D::categoryGroupListDescription},
        {"ItemStructureListCode: (", &D::itemStructureListCode},
        {"ItemStructureListIndex: (", &D::itemStructureListIndex},
        {"ItemStructureListDimension: (", &D::itemStructureListDimension},
        {"ItemTypeListCode: (", &D::itemTypeListCode},
        {"ItemTypeListPrimitiveCode: (", &D::itemTypeListPrimitiveCode},
        {"ItemTypeListConstruct: (", &D::itemTypeListConstruct},
        {"ItemTypeListDetail: (", &D::itemTypeListDetail},
        {"ItemUnitsListCode: (", &D::itemUnitsListCode},
        {"ItemUnitsListDetail: (", &D::itemUnitsListDetail},
        {"ItemUnitsConversionOperator: (", &D::itemUnitsConversionOperator},
        {"ItemUnitsConversionFactor: (", &D::itemUnitsConversionFactor},
        {"ItemUnitsConversionFromCode: (", &D::itemUnitsConversionFromCode},
        {"ItemUnitsConversionToCode: (", &D::itemUnitsConversionToCode},
    };
    // With 29 rows this is 26, so the conversion factor, from-code and to-code lists skip null
    // entries while the conversion operator list does not. A row appended at the end would shift
    // the cut and change which lists are affected.
    const std::size_t kSkipNullFrom = std::size(kLists) - 3;  // the last three lists

    PrintSameLine("Dictionary/Datablock Name: ", name);
    PrintSameLine("Title: ", title);
    PrintSameLine("Version: ", version);
    PrintSameLine("Description: ", description);
    for (std::size_t i = 0; i < std::size(kLists); ++i)
        DumpList(*this, kDictionaryBindings, listLength_, kLists[i].label, kLists[i].list,
                 i >= kSkipNullFrom);
    // Pushes the dump out of the stdio buffer, so it appears even if the program stops abnormally
    // soon after.
    std::fflush(stdout);
}

// ---------------------------------------------------------------- category record

CategoryObjBase::CategoryObjBase() { Clear(); }

// The block comes first and the id second, as in SetId. Clear runs before, so that SetId frees
// null pointers and not garbage.
CategoryObjBase::CategoryObjBase(const char* block, const char* categoryId) {
    Clear();
    CategoryObjBase::SetId(block, categoryId);
}

CategoryObjBase::~CategoryObjBase() { Reset(); }

// Replaces both parts of the identity and leaves the loaded fields alone; call Reset first when
// the record is to describe another category. Neither argument may be the record's own string,
// since both are freed before the copies are made.
void CategoryObjBase::SetId(const char* block, const char* categoryId) {
    std::free(id);
    std::free(dataBlock);
    id = CopyText(categoryId);
    dataBlock = CopyText(block);
}

// Frees nothing, so it is right just for a new record or at the end of Reset. The three pointers
// above the table call have no rows and are emptied by hand.
void CategoryObjBase::Clear() {
    words = nullptr;
    id = nullptr;
    dataBlock = nullptr;
    ClearBoundFields(*this, kCategoryBindings, CATEGORY_FIELDS, listLength_);
}

// Clear at the end nulls the freed pointers. Without it the destructor, which calls Reset again,
// would free them a second time.
void CategoryObjBase::Reset() {
    std::free(words);
    std::free(id);
    std::free(dataBlock);
    ReleaseBoundFields(*this, kCategoryBindings, CATEGORY_FIELDS, listLength_);
    Clear();
}

// CifBuilder::CopyList uses this to decide how many strings to copy, so it must not exceed what
// the list really holds.
uWord CategoryObjBase::Entries(char** CategoryObjBase::*list) const {
    return EntriesIn(*this, kCategoryBindings, listLength_, list);
}

uWord CategoryObjBase::GroupCount(char** CategoryObjBase::*list) const {
    return GroupCountIn(*this, kCategoryBindings, list);
}

// To be walked with CATEGORY_FIELDS as the limit, since the pointer does not tell the table's
// length.
const FieldBinding<CategoryObjBase>* CategoryObjBase::Bindings() { return kCategoryBindings; }

// Prints the case and detail lists as separate blocks, where the item dump puts each detail under
// its case. A cleared record is still printed, with its labels and no real values.
void CategoryObjBase::PrintObject() {
    PrintSameLine("Id: ", id);
    PrintSameLine("DataBlock: ", dataBlock);
    PrintNextLine("Description: ", description);
    PrintNextLine("JEQ Description: ", descriptionJEQ);
    PrintSameLine("Mandatory Code: ", mandatoryCode);
    DumpList(*this, kCategoryBindings, listLength_, "Keys: (", &C::keyItems);
    DumpList(*this, kCategoryBindings, listLength_, "ExamplesCase: (", &C::examplesCase);
    DumpList(*this, kCategoryBindings, listLength_, "ExamplesDetail: (", &C::examplesDetail);
    DumpList(*this, kCategoryBindings, listLength_, "ExamplesCase JEQ: (", &C::examplesCaseJEQ);
    DumpList(*this, kCategoryBindings, listLength_, "ExamplesDetail JEQ: (",
             &C::examplesDetailJEQ);
    DumpList(*this, kCategoryBindings, listLength_, "CategoryGroups: (", &C::categoryGroups);
    DumpList(*this, kCategoryBindings, listLength_, "CategoryMethods: (", &C::categoryMethods);
    std::fflush(stdout);
}

// ---------------------------------------------------------------- subcategory record

SubcategoryObjBase::SubcategoryObjBase() { Clear(); }

// Clear gives SetId null pointers to free; the strings passed in are copied and stay with the
// caller.
SubcategoryObjBase::SubcategoryObjBase(const char* block, const char* subcategoryId) {
    Clear();
    SubcategoryObjBase::SetId(block, subcategoryId);
}

SubcategoryObjBase::~SubcategoryObjBase() { Reset(); }

// The id and the block are set as a pair, and the old copies are freed first, so the arguments
// must not point at them.
void SubcategoryObjBase::SetId(const char* block, const char* subcategoryId) {
    std::free(id);
    std::free(dataBlock);
    id = CopyText(subcategoryId);
    dataBlock = CopyText(block);
}

// The list lengths are handed over with the table, so that they are reset along with the lists
// they describe; a stale length beside a null list would mislead Entries.
void SubcategoryObjBase::Clear() {
    words = nullptr;
    id = nullptr;
    dataBlock = nullptr;
    ClearBoundFields(*this, kSubcategoryBindings, SUBCATEGORY_FIELDS, listLength_);
}

// Safe to repeat: after the first call the pointers are null, and free accepts null.
void SubcategoryObjBase::Reset() {
    std::free(words);
    std::free(id);
    std::free(dataBlock);
    ReleaseBoundFields(*this, kSubcategoryBindings, SUBCATEGORY_FIELDS, listLength_);
    Clear();
}

uWord SubcategoryObjBase::Entries(char** SubcategoryObjBase::*list) const {
    return EntriesIn(*this, kSubcategoryBindings, listLength_, list);
}

uWord SubcategoryObjBase::GroupCount(char** SubcategoryObjBase::*list) const {
    return GroupCountIn(*this, kSubcategoryBindings, list);
}

const FieldBinding<SubcategoryObjBase>* SubcategoryObjBase::Bindings() {
    return kSubcategoryBindings;
}

// Headers show numExamples for both example lists, even when the file held fewer details than
// cases.
void SubcategoryObjBase::PrintObject() {
    PrintSameLine("Id: ", id);
    PrintSameLine("DataBlock: ", dataBlock);
    PrintNextLine("Description: ", description);
    DumpList(*this, kSubcategoryBindings, listLength_, "ExamplesCase: (", &S::examplesCase);
    DumpList(*this, kSubcategoryBindings, listLength_, "ExamplesDetail: (", &S::examplesDetail);
    DumpList(*this, kSubcategoryBindings, listLength_, "SubcategoryMethods: (", &S::methods);
    std::fflush(stdout);
}

// ---------------------------------------------------------------- item record

ItemObjBase::ItemObjBase() { Clear(); }

// The block comes before the item name, the reverse of the order in which SetName assigns them.
ItemObjBase::ItemObjBase(const char* block, const char* itemName) {
    Clear();
    ItemObjBase::SetName(block, itemName);
}

ItemObjBase::~ItemObjBase() { Reset(); }

// Replaces the name and the block but not keyword or category, which keep their values until
// Reset. The old strings are freed first, so the arguments must not be the record's own.
void ItemObjBase::SetName(const char* block, const char* itemName) {
    std::free(name);
    std::free(dataBlock);
    name = CopyText(itemName);
    dataBlock = CopyText(block);
}

// The members listed one by one have no row in kItemBindings. numDescendants and descendants are
// emptied together, because Reset and PrintObject use the number as the length of the array.
void ItemObjBase::Clear() {
    words = nullptr;
    name = nullptr;
    keyword = nullptr;
    category = nullptr;
    dataBlock = nullptr;
    numDescendants = 0;
    descendants = nullptr;
    ClearBoundFields(*this, kItemBindings, ITEM_FIELDS, listLength_);
}

void ItemObjBase::Reset() {
    std::free(words);
    std::free(name);
    std::free(keyword);
    std::free(category);
    std::free(dataBlock);
    // Each descendant owns its name, so the names go first; once the array is freed they could no
    // longer be reached. numDescendants must match the entries that were filled in.
    if (descendants != nullptr) {
        for (Word i = 0; i < numDescendants; ++i) std::free(descendants[i].name);
        std::free(descendants);
    }
    ReleaseBoundFields(*this, kItemBindings, ITEM_FIELDS, listLength_);
    // Has to follow the frees, as it drops the pointers and the descendant count that they depend
    // on.
    Clear();
}

uWord ItemObjBase::Entries(char** ItemObjBase::*list) const {
    return EntriesIn(*this, kItemBindings, listLength_, list);
}

// For examplesCase and examplesDetail alike this gives numExamples, so two lists of unequal length
// still report one count.
uWord ItemObjBase::GroupCount(char** ItemObjBase::*list) const {
    return GroupCountIn(*this, kItemBindings, list);
}

const FieldBinding<ItemObjBase>* ItemObjBase::Bindings() { return kItemBindings; }

namespace {

// "Label[i]: value" for each readable entry of a list.
void PrintIndexed(const char* label, char* const* list, uWord entries) {
    // The list may be absent altogether, and then nothing is printed, not even the label.
    if (list == nullptr) return;
    for (uWord i = 0; i < entries; ++i) std::printf("%s[%u]: %s\n", label, i, Shown(list[i]));
}

// "<label><count>)" and per entry "  #i : " / "<first>value", then the detail when present.
void PrintPairs(const char* label, uWord count, char* const* values, uWord valueEntries,
                const char* first, char* const* details, uWord detailEntries) {
    // The header shows the group count even when there are no values, so an empty group prints as
    // "Examples: (0)". With 3 values and 1 detail, #0 appears twice, once for the value and once
    // for its detail, and #1 and #2 once each.
    std::printf("%s%u)\n", label, count);
    if (values == nullptr) return;
    for (uWord i = 0; i < valueEntries; ++i) {
        std::printf("  #%u : \n%s%s\n", i, first, Shown(values[i]));
        // Details are checked against their own length as well as for null, since the list may be
        // shorter than the values or have gaps.
        if (details != nullptr && i < detailEntries && details[i] != nullptr)
            std::printf("  #%u : \nDetail: %s\n", i, details[i]);
    }
}

}  // namespace

void ItemObjBase::PrintObject() {
    // A record without a name or block, such as one just cleared, prints nothing at all, unlike
    // the category and subcategory dumps.
    if (name == nullptr || dataBlock == nullptr) return;
    auto entries = [this](char** I::*list) { return Entries(list); };

    std::printf("\n");
    PrintSameLine("Name: ", name);
    PrintSameLine("DataBlock: ", dataBlock);
    PrintWhenSet("Category: ", category);
    PrintWhenSet("Keyword: ", keyword);
    PrintNextLine("Description: ", description);
    PrintNextLine("Description JEQ: ", descriptionJEQ);
    PrintWhenSet("Type: ", type);
    PrintWhenSet("PrimitiveCode: ", primitiveCode);
    PrintWhenSet("Regular expression: ", regex);
    PrintSameLine("MandatoryCode: ", mandatoryCode);
    PrintSameLine("DefaultValue: ", defaultValue);
    PrintSameLine("Units: ", units);
    PrintSameLine("ItemStructure: ", itemStructure);
    PrintSameLine("ItemStructureOrganization: ", itemStructureOrganization);

    // Walks the group count so that minimum and maximum stay side by side, and checks each list
    // against its own length. With numRange = 3 and two maxima, the third round prints RangeMin[2]
    // alone.
    for (uWord i = 0; i < numRange; ++i) {
        if (rangeMin != nullptr && i < entries(&I::rangeMin))
            std::printf("RangeMin[%u]: %s\n", i, Shown(rangeMin[i]));
        if (rangeMax != nullptr && i < entries(&I::rangeMax))
            std::printf("RangeMax[%u]: %s\n", i, Shown(rangeMax[i]));
    }
    // The same scheme for three parallel lists: a missing dictionary or version drops its line,
    // and the alias is still printed.
    for (uWord i = 0; i < numAliases; ++i) {
        if (aliases != nullptr && i < entries(&I::aliases))
            std::printf("Alias[%u]: %s\n", i, Shown(aliases[i]));
        if (aliasesDictionary != nullptr && i < entries(&I::aliasesDictionary))
            std::printf("Alias[%u]'s Dictionary: %s\n", i, Shown(aliasesDictionary[i]));
        if (aliasesDictionaryVersion != nullptr && i < entries(&I::aliasesDictionaryVersion))
            std::printf("Alias[%u]'s Version: %s\n", i, Shown(aliasesDictionaryVersion[i]));
    }
    PrintIndexed("Dependents", dependents, entries(&I::dependents));
    for (uWord i = 0; i < numRelated; ++i) {
        if (related != nullptr && i < entries(&I::related))
            std::printf("Related[%u]: %s\n", i, Shown(related[i]));
        // This line carries no index; it belongs to the Related line printed just before it. A
        // null code is left out instead of being shown as empty.
        if (relatedFunctionCode != nullptr && i < entries(&I::relatedFunctionCode) &&
            relatedFunctionCode[i] != nullptr)
            std::printf("RelatedFunctionCode: %s\n", relatedFunctionCode[i]);
    }
    PrintIndexed("SubCategory", subcategories, entries(&I::subcategories));
    PrintIndexed("Child", linkedChildren, entries(&I::linkedChildren));
    PrintIndexed("Parent", linkedParents, entries(&I::linkedParents));
    PrintIndexed("Method", methods, entries(&I::methods));
    PrintIndexed("TypeCondition", typeConditions, entries(&I::typeConditions));

    // The count goes into the header and the two entry numbers limit the loops, so a header of 4
    // followed by fewer entries means that the file's list was shorter than its group.
    PrintPairs("Examples: (", numExamples, examplesCase, entries(&I::examplesCase), "Case: ",
               examplesDetail, entries(&I::examplesDetail));
    PrintPairs("Enumeration: (", numEnumeration, enumeration, entries(&I::enumeration),
               "Value: ", enumerationDetail, entries(&I::enumerationDetail));
    PrintPairs("Examples JEQ: (", numExamplesJEQ, examplesCaseJEQ, entries(&I::examplesCaseJEQ),
               "Case: ", examplesDetailJEQ, entries(&I::examplesDetailJEQ));
    PrintPairs("Enumeration JEQ: (", numEnumerationJEQ, enumerationJEQ,
               entries(&I::enumerationJEQ), "Value: ", enumerationDetailJEQ,
               entries(&I::enumerationDetailJEQ));
    // The heading depends on the array, not on the number, so an allocated array with
    // numDescendants at 0 prints the heading alone.
    if (descendants != nullptr) {
        std::printf("DECENDENTS: \n");
        for (Word i = 0; i < numDescendants; ++i)
            std::printf("%s  %d\n", Shown(descendants[i].name), descendants[i].number);
    }
    std::fflush(stdout);
}
