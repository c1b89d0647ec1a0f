// CifViewObj: the interface view, the definition of the web forms: its data groups,
// categories and items with their names and codes, and the rules that change the codes
// according to what the depositor has entered. CIFVIEWOBJITEM is the record in which the
// view hands a category's items to the form programs.
//
// The view lives in five tables of one data block of a view table file (View-db.odb):
// "jeq_view_category_group", "jeq_view_category", "jeq_view_item" (required) and
// "enumeration_ties", "mandatory_code_override" (optional). It is built once from view
// CIF text and then opened read-only; a read-only open reads no CIF.
//
// Ownership: the single-value lookups (CifString*) answer with strings that belong to the
// view; callers never free them. Lists, texts and record arrays are new objects the caller
// releases: lists with delete, texts and arrays with delete[].
// Messages go to standard error; when tracing is on (SetDebug) the evaluation of the
// overrides traces its work there as well.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "CifString.h"
#include "ISTable.h"
#include "PCifArray.h"
#include "ReVarCifArray.h"

class CifFileObj;
class ViewTrigger;

// One form item. A plain record: arrays of it are made with new[] and freed with delete[].
// The three texts hold at most VIEW_TEXT_SIZE - 1 characters and their terminating zero;
// longer names are cut, with a warning in the log.
struct CIFVIEWOBJITEM {
    char category[4096];
    char item[4096];
    char viewName[4096];
    int mandatoryCode;      // 2 hidden, 1 mandatory, 0 optional
    int allowAlternateCode; // 3 MY, 2 MN, 1 Y, 4 YA, 0 otherwise
    int multipleSelection;  // not used by the view; set to 0
    char* defaultValue;     // null; the form programs fill it from the dictionary
};

inline constexpr size_t VIEW_TEXT_SIZE = sizeof(CIFVIEWOBJITEM::item);

class CifViewObj {
public:
    using Names = ReVarCifArray<CifString>;

    // Opens an existing view table file read-only and binds the view tables of the block.
    // A file that cannot be opened leaves the view empty: its queries answer absent.
    CifViewObj(const char* objFileName, const char* blockName, int verbose);
    // Builds a view table file from view CIF text; the file is written by Close. The parse
    // messages are kept (GetViewDiagnostics). A null or empty name leaves the view empty.
    CifViewObj(const char* viewFileName, const char* objFileName, const char* blockName,
               int verbose);
    // Releases what the view holds (Reset); writes nothing.
    ~CifViewObj();
    CifViewObj(const CifViewObj&) = delete;
    CifViewObj& operator=(const CifViewObj&) = delete;

    // Closes the view table file: a view built from CIF text is written. 0, or the negative
    // status of the close. The view is not queried afterwards.
    int Close();
    void Clear();
    void Reset();
    void SetDebug(bool on) { debug_this_func = on; }
    // A new copy (delete[]) of the parse messages of the view CIF text, or null.
    char* GetViewDiagnostics();
    int GetNumViewCategories();

    // ---- single values, owned by the view; null when absent
    CifString* GetViewCategory(const char* category);
    CifString* GetViewGroup(const char* category);
    CifString* GetViewItem(const char* item);
    CifString* GetGroupViewName(const char* group);
    CifString* GetGroupHelpText(const char* group);
    CifString* GetGroupDisplayCode(const char* group);
    CifString* GetGroupMandatoryCode(const char* group);
    CifString* GetGroupClass(const char* group);
    CifString* GetGroupDescription(const char* group);
    CifString* GetGroupReplicable(const char* group);

    // ---- integer values; -1 when absent
    int GetItemMandatoryCode(const char* item);
    int GetItemAllowAlternateValue(const char* item);
    int GetItemFormCode(const char* item);
    int GetItemSfNameFlg(const char* item);
    int GetItemSfIdFlg(const char* item);
    int GetCategoryMandatoryCode(const char* category);
    int GetCategoryDisplayCode(const char* category);
    int GetCategoryInitialRows(const char* category);
    int GetCategoryIndex(const char* category);
    int GetViewCategoryIndex(const char* categoryViewName);

    // Copies the item's view name into the buffer of the given size (cut to size - 1
    // characters, with a warning in the log, when longer) and sets both codes: 1. When the
    // item is not found, or the buffer is null or of size 0: -1 and nothing is changed.
    int GetItemInfo(const char* item, char* viewName, size_t viewNameSize, int& mandatoryCode,
                    int& allowAlternateCode);

    // ---- lists (new, the caller deletes them); null when absent or nothing matches
    Names* GetGroups();
    Names* GetViewCategories();
    Names* GetCategories();
    Names* GetGroupCategories(const char* group);
    Names* GetGroupViewCategories(const char* group);
    Names* GetCategoryItems(const char* category);
    Names* GetCategoryViewItems(const char* category);
    Names* GetGroupsMandatory();
    Names* GetGroupsViewable();
    Names* GetGroupsViewable(const char* groupClass);
    Names* GetCategoriesMandatory();
    Names* GetCategoriesViewable();
    Names* GetGroupCategoriesViewable(const char* group);
    Names* GetGroupCategoryViewNamesViewable(const char* group);
    Names* GetCategoryItemsMandatory(const char* category);
    Names* GetCategoryItemsViewNamesMandatory(const char* category);
    Names* GetCategoryItemsViewable(const char* category);
    Names* GetCategoryItemViewNamesViewable(const char* category);

    // ---- form item records (new[], the caller frees them with delete[])
    CIFVIEWOBJITEM* BuildItemObjList(const char* category, int* count);
    CIFVIEWOBJITEM* BuildItemObjListTable(const char* category, int* count, ISTable* table);

    // ---- column order of a data table (new[], the caller frees it with delete[])
    int* GetItemColumnIndices(ISTable* table, Names* itemNames);
    int* GetItemColumnIndices(ISTable* table);

    // ---- repair of a data table after its view category; -1 table null or unnamed,
    // -2 empty default value, -3 the category has no view items
    int FixMissingColumns(ISTable* table, CifString defaultValue);
    int AddMissingColumns(ISTable* table, CifString defaultValue);
    int AddMissingTable(ISTable* table, CifString defaultValue);

    // ---- debugging aids
    // Copies the bound view tables into a table file in a new private folder of the
    // temporary directory and names that file on standard error.
    void DebugDumpViewFile();
    void PrintCurrentManCodes(const char* fileName);

    // ---- mandatory-code overrides
    // Evaluates the rules against the data file and changes the codes in memory. True when
    // a category filter is given and one of its rules is triggered by its own rows.
    bool ApplyManCodeOverrides(CifFileObj* dataFile, const char* block, const char* groupFilter,
                               int saveframeId, const char* categoryFilter, int row,
                               bool supersetCheck);
    void ApplyManCodeOverrides(CifFileObj* dataFile, const char* block, const char* groupFilter,
                               int saveframeId);
    void ApplyManCodeOverrides(CifFileObj* dataFile, const char* block, const char* groupFilter);
    int GetItemManCodeOverrideFor(Names& newCodes, Names& conditionalCategories,
                                  Names& conditionalItems, Names& conditionalValues,
                                  const char* group, const char* category, const char* item);
    void SetManCodeOverrideTriggerFields(CifFileObj* dataFile, const char* block, const char* group,
                                         const char* category, const char* item, int row);

    // ---- checkpoints of the item mandatory codes
    void checkpointManCodes(const char* name);
    void checkpointManCodes() { checkpointManCodes(DEFAULT_CHECKPOINT); }
    void rollbackManCodes(const char* name);
    void rollbackManCodes() { rollbackManCodes(DEFAULT_CHECKPOINT); }

    // ---- enumeration ties
    int GetEnumTiesFor(Names& enumCategories, Names& enumItems, const char* category,
                       const char* item);
    int GetEnumTiesComingFrom(Names& categories, Names& items, const char* enumCategory,
                              const char* enumItem);

    static constexpr const char* INITIAL_CHECKPOINT = "INITIAL_LOAD";
    static constexpr const char* DEFAULT_CHECKPOINT = "checkpoint_man_code";
    static constexpr int NO_DATA_GROUP = 99999;
    static constexpr int NO_SAVEFRAME = -999;

protected:
    int _GetView(const char* blockName);
    // The part of the item name after its first '.' found from the third character on.
    int _GetKeywordFromItemName(CifString& keyword, const char* itemName);
    bool _GetIsDataGroup(const char* group);
    void _SetGroupMandatoryCode(const char* group, CifString code);
    void _SetCategoryMandatoryCode(const char* category, CifString code);
    void _SetItemMandatoryCode(const char* item, CifString code);

    bool debug_this_func;
    char* _viewFileName;
    char* _objFileName;
    char* _viewDiagnostics;
    char* _viewBlockId;
    int _verbose;
    int _firstDataGroup;
    CifFileObj* _fobj;
    ISTable* _groups;
    ISTable* _categories;
    ISTable* _items;
    ISTable* _enumTies;
    ISTable* _manCodeOver;

private:
    using Rows = ReVarPCifArray<int>;
    struct Rule;
    // The state of one walk over the rows of a trigger table.
    struct RowWalk {
        int saveframeId = NO_SAVEFRAME;
        int row = -1;
        bool countRows = false;      // a category filter is given
        bool saveframeCheck = false; // only rows of the saveframe count
        bool rowCheck = false;       // only the counted row equal to `row` counts
        int counter = -1;            // rows of the saveframe counted so far, less one
    };

    ISTable* Bound(ISTable* table) const { return _fobj != nullptr ? table : nullptr; }

    // Queries.
    int FirstRow(ISTable* table, const char* keyColumn, const char* name);
    CifString* Answer(ISTable* table, const char* keyColumn, const char* name,
                      const char* valueColumn);
    int ItemCode(const char* item, const char* column, int (*convert)(const char*));
    int CategoryCode(const char* category, const char* column, int (*convert)(const char*));
    int ItemFlag(const char* item, const char* column);
    Names* WholeColumn(ISTable* table, const char* column);
    Names* Selected(ISTable* table, const char* keyColumn, const char* key,
                    const char* valueColumn);
    Rows* CodeRows(ISTable* table, int keyCol, const char* key, int codeCol, const char* code);
    Names* SelectedViewable(ISTable* table, const char* keyColumn, const char* key,
                            const char* codeColumn, const char* valueColumn, bool mandatoryOnly);
    int RepairChecks(ISTable* table, const CifString& defaultValue, Names*& viewItems);
    int FillEmptyTable(ISTable* table, Names& viewItems, const CifString& defaultValue);

    // Overrides and codes.
    ViewTrigger& TriggerFor(const CifString& text);
    bool EvaluateRule(const Rule& rule, CifFileObj* dataFile, const char* block,
                      const char* groupFilter, int saveframeId, const char* categoryFilter, int row,
                      bool supersetCheck);
    bool ConditionMet(const Rule& rule, const ViewTrigger& trigger, CifFileObj* dataFile,
                      const char* block, RowWalk& walk);
    bool RowCounts(ISTable* table, int sfCol, int row, RowWalk& walk);
    void ApplyRule(const Rule& rule, bool superset);
    void ApplyToItems(const Rule& rule, bool superset);
    bool SupersetAllows(const CifString& item, const CifString& current, const CifString& newCode);
    CifString CurrentCodeLetter(const char* group, const char* category, const char* item);
    void SetElementCode(const char* group, const char* category, const char* item,
                        const CifString& code);
    void SetCode(ISTable* table, const char* keyColumn, const char* name, const char* codeColumn,
                 const CifString& code);

    // Answers handed out by the single-value lookups, one string per cell asked for.
    std::map<std::tuple<const ISTable*, int, int>, std::unique_ptr<CifString>> _answers;
    // Compiled triggers of the override rules, by trigger text.
    std::map<std::string, std::unique_ptr<ViewTrigger>> _triggers;
};
