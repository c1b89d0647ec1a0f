// The CIF parser: turns the scanner's tokens into tables of a table file (one table
// per category, grouped by data block), repairs what it can, and reports every problem
// as a line of its diagnostics text and of the parse log "CifParser.log".
#pragma once

#include "CifFileReadDef.h"
#include "CifGrammar.h"
#include "CifScanner.h"
#include "CifSharedValues.h"
#include "CifString.h"
#include "CifTableStore.h"
#include "ReVarCifArray.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class ISTable;

class CifParser : public CifScanner {
public:
    // Truncates "CifParser.log" in the working directory and becomes the process's
    // live parser. Only one parser may be live at a time: a second one is refused
    // (IsRefused), opens no log and parses nothing.
    CifParser(FILE* in, CifTableStore& target, int verbose, const CifFileReadDef& def);
    ~CifParser() override;

    int IsRefused() const { return _refused ? 1 : 0; }

    // From now on the process's parsers write no "CifParser.log": for programs whose working
    // folder is no place for it (the CGI programs, whose callers get the diagnostics text).
    static void KeepNoParseLog();

    // From now on only the categories named here (compared without regard to case) are
    // stored. Every other category is still read and checked in full, with the same
    // messages, but its values are dropped and it leaves no table: a caller that needs a
    // few categories of a large file gets the same diagnostics at a fraction of the memory.
    // A category the file object already held before the read is always stored.
    void StoreOnly(const std::vector<std::string>& categories);

    // 0 when all input was accepted, 1 when the parse ended early (end of input while
    // skipping after an error, or the filter's early stop), 2 on stack overflow,
    // -1 for a refused parser.
    int Parse();
    // Stores the table still being built (as destruction would), so that a failure
    // to store it reaches the diagnostics text before it is read.
    void Finish();
    void Error(const char* msg);

    const std::string& GetDiagnostics() const { return _diagnostics; }
    int GetNumErrors() const { return _numErrors; }
    int GetNumWarnings() const { return _numWarnings; }

    // Rule actions; those that can end the parse return 0 or 2.
    void ProcessAssignments();
    int ProcessItemValuePair();
    int ProcessLoopDeclaration();
    int ProcessItemNameList();
    int ProcessValueList();
    void ProcessItemName();
    void ProcessLoop();
    void ProcessItemValue();
    void ProcessLsItemValue();
    void ProcessUnknownValue();
    void ProcessMissingValue();
    void ProcessDataBlockName();

    void Clear();
    void Reset();

private:
    friend class CifGrammar;
    // Loop values as long as they come, each through the actions of its rules; the first
    // token that is no value is returned, and `taken` counts the values.
    int TakeLoopValues(unsigned& taken);

    // A name handed on as a C string: one that ends where the current item name ends is
    // used in place, any other is copied.
    class ItemCString {
    public:
        ItemCString(std::string_view name, const std::string& item)
            : _view(name), _inPlace(name.data() + name.size() == item.data() + item.size()) {
            if (!_inPlace) {
                _copy.assign(name);
            }
        }
        const char* c_str() const { return _inPlace ? _view.data() : _copy.c_str(); }

    private:
        std::string_view _view;
        bool _inPlace;
        std::string _copy;
    };
    int Reduce(int rule);
    void SyntaxError() { Error("syntax error"); }

    // Stores the table being built into the file object's current block.
    void _ComplexWriteTable();
    int _CatComp(std::string_view a, std::string_view b) const;
    ISTable* NewTable(std::string_view category);
    std::string ColumnKey(std::string_view name) const;
    // A name as a C string: a keyword of the current item name already is one.
    ItemCString ItemText(std::string_view name) const;
    int FindColumn(std::string_view name) const;
    int AddColumn(std::string_view name);
    void IndexColumns();
    std::string StoredKey(std::string_view category) const;
    ISTable* TakeUpStored(const std::string& category);
    int ConsultFilter(std::string_view category, bool& wanted);
    bool Stores(std::string_view category) const;
    bool CategoryMet(const std::string& category) const;
    ISTable* TakeUpSkipped(const std::string& category);
    void KeepSkipped();
    void FlushLoopValues();
    void PadColumn(int col, int rows);
    CifString CurrentValue();
    inline void PutLoopValue(CifSharedValues::Last& last);
    bool DenseLoop() const;
    void Message(const std::string& diagnostic, const std::string& logLine, bool warning);
    void Warning(const std::string& text) { Message(text, text, true); }
    std::string AtLine() const { return " at line " + std::to_string(_lineNo); }

    CifString _unknownValue;
    CifString _missingValue;
    CifTableStore& _target;
    CifFileReadDef _readDef;
    ISTable* _table = nullptr;
    int _inLoop = 0;
    int _numNames = 0;
    int _namePos = 0;
    int _numColumns = 0;
    int _numRows = 0;
    std::vector<int> _posMap; // per loop name: 1-based column number, or -1
    // Per column of the loop being read: the last value put into it, and the values the
    // table has not yet taken. A column takes them a run at a time, so that a small loop's
    // columns are allocated once at their size. The first _loopColumnsInUse belong to
    // this loop; the others, with their run storage, are kept for later loops.
    static constexpr unsigned LOOP_RUN = 1024;
    struct alignas(CifString) RawCell {
        unsigned char bytes[sizeof(CifString)];
    };
    struct LoopColumn {
        CifSharedValues::Last last;
        std::unique_ptr<RawCell[]> run;
        unsigned count = 0; // strings constructed in run
        unsigned runs = 0;  // runs handed to the table in this loop
    };
    std::vector<LoopColumn> _loopColumns;
    size_t _loopColumnsInUse = 0;
    inline void PutLoopCell(LoopColumn& column, int col);
    void HandOverRun(LoopColumn& column, int col);
    inline void TakeLoopValue();
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    using ColumnIndex = std::unordered_map<std::string, int, NameHash, std::equal_to<>>;
    // Column names met in this read: every table with the column shares one string. Looked
    // up for every column of every table, so kept in one open-addressing table of positions
    // into the strings, which stay where they are.
    class SharedNames {
    public:
        const CifString& Get(std::string_view name);

    private:
        void Grow();
        std::deque<CifString> _names;
        std::vector<size_t> _hashes;   // of each name, by position
        std::vector<uint32_t> _slots;  // position + 1, 0 for an empty slot
    };
    SharedNames _columnNames;
    const CifString& ColumnName(std::string_view name) { return _columnNames.Get(name); }
    // Columns of _table by name (folded to lower case when names ignore case), kept only
    // for a table copied from the file object (_ownIndex).
    ColumnIndex _columnIndex;
    bool _ownIndex = false;
    bool _currentStored = false; // the block already holds _table's category
    bool _tableBorrowed = false; // _table belongs to the file object
    // Categories this read stored in the current block, with the column index of each table.
    struct StoredTable {
        bool ownIndex = false;
        ColumnIndex index;
    };
    std::unordered_map<std::string, StoredTable> _storedHere;
    // The current block is one a heading of this text added.
    bool _blockIsNew = false;
    // Set by StoreOnly: the categories to store, folded to lower case.
    bool _storeAll = true;
    std::unordered_set<std::string, NameHash, std::equal_to<>> _storedCategories;
    // _table is a category that is not stored: it gathers names, never values.
    bool _skipping = false;
    // Not-stored categories of the current block, by StoredKey, with their column names only,
    // so that meeting one again gives the warnings storing it would have given. A heading
    // drops them: a block is never met again.
    struct SkippedTable {
        std::unique_ptr<ISTable> table;
        bool ownIndex = false;
        ColumnIndex index;
    };
    std::unordered_map<std::string, SkippedTable> _skippedHere;
    CifString _emptyValue;
    CifSharedValues _shared;
    CifSharedValues::Key _unknownKey = CifSharedValues::KeyOf(".", 1);
    CifSharedValues::Key _missingKey = CifSharedValues::KeyOf("?", 1);
    bool _plainIsCurrent = false; // the last value was a VALUE token
    std::string_view _plainValue; // its text, valid until the next token
    const CifString* _specialValue = nullptr;
    CifString _textFieldValue;
    ReVarCifArray<CifString> _pairValues; // the values of a new item's column, reused
    std::string _itemName;
    std::string _category;
    std::string _blockName;
    std::string _diagnostics;
    int _numErrors = 0;
    int _numWarnings = 0;
    bool _refused = false;
    FILE* _in = nullptr;
};

// The live parser of the process, null when none.
extern std::atomic<CifParser*> CifParserP;
