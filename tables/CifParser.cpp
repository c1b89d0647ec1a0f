// The CIF parser's rule actions: categories become tables, items columns, pairs and
// loops rows; duplicate blocks, categories and items are repaired with a warning, and
// every message goes to the diagnostics text and the parse log.
#include "CifParser.h"

#include "CifScanFast.h"
#include "CifTextLayout.h"
#include "ISTable.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

std::atomic<CifParser*> CifParserP{nullptr};

namespace {

// The parse log's name; null when the process keeps no parse log.
std::atomic<const char*> parseLogName{"CifParser.log"};

} // namespace

CifParser::CifParser(FILE* in, CifTableStore& target, int verbose, const CifFileReadDef& def)
    : _unknownValue("."), _missingValue("?"), _target(target), _readDef(def), _in(in) {
    CifParser* none = nullptr;
    _refused = !CifParserP.compare_exchange_strong(none, this);
    Clear();
    if (!_refused) {
        OpenLog(parseLogName.load(), verbose);
    }
}

void CifParser::KeepNoParseLog() { parseLogName.store(nullptr); }

CifParser::~CifParser() {
    Reset();
    if (!_refused) {
        CifParserP.store(nullptr);
    }
}

void CifParser::Clear() {
    _inLoop = _numNames = _namePos = _numColumns = _numRows = 0;
    _posMap.clear();
    _loopColumnsInUse = 0;
    _plainIsCurrent = false;
    _plainValue = {};
    _specialValue = nullptr;
    _itemName.clear();
    _category.clear();
    const char* block = _target.GetDataBlock();
    _blockName = block != nullptr ? block : "";
    _table = nullptr;
    _skipping = false;
    _numErrors = _numWarnings = 0;
    _diagnostics.clear();
}

void CifParser::Reset() {
    Finish();
    _posMap.clear();
}

void CifParser::Finish() {
    if (_table != nullptr) {
        _ComplexWriteTable();
    }
}

int CifParser::Parse() {
    if (_refused) {
        return -1;
    }
    Restart(_in);
    return CifGrammar::Parse(*this);
}

int CifParser::Reduce(int rule) {
    switch (rule) {
    case CifGrammar::BODY_ASSIGNMENT:
        ProcessAssignments();
        return 0;
    case CifGrammar::ASSIGNMENT_PAIR:
        return ProcessItemValuePair();
    case CifGrammar::LOOP_HEADER_FIRST:
        return ProcessLoopDeclaration();
    case CifGrammar::LOOP_HEADER_NEXT:
        return ProcessItemNameList();
    case CifGrammar::VALUE_LIST_FIRST:
    case CifGrammar::VALUE_LIST_NEXT:
        return ProcessValueList();
    case CifGrammar::ITEM_NAME:
        ProcessItemName();
        return 0;
    case CifGrammar::LOOP_KEYWORD:
        ProcessLoop();
        return 0;
    case CifGrammar::VALUE_PLAIN:
        ProcessItemValue();
        return 0;
    case CifGrammar::VALUE_TEXT_FIELD:
        ProcessLsItemValue();
        return 0;
    case CifGrammar::VALUE_DOT:
        ProcessUnknownValue();
        return 0;
    case CifGrammar::VALUE_QUESTION:
        ProcessMissingValue();
        return 0;
    case CifGrammar::HEADING:
        ProcessDataBlockName();
        return 0;
    default:
        return 0;
    }
}

void CifParser::Message(const std::string& diagnostic, const std::string& logLine, bool warning) {
    _diagnostics += diagnostic;
    _diagnostics += '\n';
    if (_log.is_open()) {
        _log << logLine << '\n';
    }
    if (warning) {
        ++_numWarnings;
    }
}

void CifParser::Error(const char* msg) {
    std::string text = std::string("ERROR - ") + msg + AtLine();
    Message(text, text, false);
    ++_numErrors;
}

int CifParser::_CatComp(std::string_view a, std::string_view b) const {
    if (a.size() != b.size()) {
        return 1;
    }
    if (_target.GetCaseSensitivity() == 1) {
        for (size_t i = 0; i < a.size(); ++i) {
            if (std::tolower(static_cast<unsigned char>(a[i])) !=
                std::tolower(static_cast<unsigned char>(b[i]))) {
                return 1;
            }
        }
        return 0;
    }
    return a == b ? 0 : 1;
}

ISTable* CifParser::NewTable(std::string_view category) {
    std::string name(category);
    _columnIndex.clear();
    _ownIndex = false;
    return new ISTable(name.c_str(), _target.GetCaseSensitivity() == 1 ? 1 : 0);
}

// Column lookup by name. A table this parser made looks its names up itself, under the
// same case rule as the file object's; a table copied from the file object may follow
// another rule, so its names are indexed here under the file object's rule.
std::string CifParser::ColumnKey(std::string_view name) const {
    std::string key(name);
    if (_target.GetCaseSensitivity() == 1) {
        for (char& c : key) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return key;
}

CifParser::ItemCString CifParser::ItemText(std::string_view name) const {
    return ItemCString(name, _itemName);
}

int CifParser::FindColumn(std::string_view name) const {
    if (!_ownIndex) {
        int col = _table->GetColumnIndex(ItemText(name).c_str());
        return col >= 0 ? col : -1;
    }
    auto it = _target.GetCaseSensitivity() == 1 ? _columnIndex.find(ColumnKey(name))
                                                : _columnIndex.find(name);
    return it == _columnIndex.end() ? -1 : it->second;
}

const CifString& CifParser::SharedNames::Get(std::string_view name) {
    if (2 * (_names.size() + 1) > _slots.size()) {
        Grow();
    }
    const size_t hash = std::hash<std::string_view>()(name);
    const size_t mask = _slots.size() - 1;
    size_t slot = hash & mask;
    for (; _slots[slot] != 0; slot = (slot + 1) & mask) {
        const size_t at = _slots[slot] - 1;
        const CifString& held = _names[at];
        if (_hashes[at] == hash && held.Length() == name.size() &&
            std::memcmp(held.Text(), name.data(), name.size()) == 0) {
            return held;
        }
    }
    _names.emplace_back(name.data(), static_cast<unsigned>(name.size()));
    _hashes.push_back(hash);
    _slots[slot] = static_cast<uint32_t>(_names.size());
    return _names.back();
}

void CifParser::SharedNames::Grow() {
    _slots.assign(std::max<size_t>(64, 2 * _slots.size()), 0);
    const size_t mask = _slots.size() - 1;
    for (size_t at = 0; at < _names.size(); ++at) {
        size_t slot = _hashes[at] & mask;
        while (_slots[slot] != 0) {
            slot = (slot + 1) & mask;
        }
        _slots[slot] = static_cast<uint32_t>(at + 1);
    }
}

int CifParser::AddColumn(std::string_view name) {
    int col = _table->AddColumn(ColumnName(name), ISTable::DEFAULT_OPTIONS);
    if (col >= 0 && _ownIndex) {
        _columnIndex.emplace(ColumnKey(name), col);
    }
    return col;
}

void CifParser::IndexColumns() {
    _ownIndex = true;
    _columnIndex.clear();
    ReVarCifArray<CifString>* names = _table->GetColumnNames();
    for (unsigned i = 0; i < names->Length(); ++i) {
        _columnIndex.emplace(ColumnKey((*names)[i].Text()), static_cast<int>(i));
    }
    delete names;
}

// The filter at a category start: 2 when every wanted category has been read (the
// parse ends), else 0 with `wanted` telling whether to keep the category.
int CifParser::ConsultFilter(std::string_view category, bool& wanted) {
    if (_readDef.AreAllCatsRead()) {
        return 2;
    }
    std::string name(category);
    wanted = _readDef.Category_OK(name.c_str()) && _readDef.Datablock_OK(_blockName.c_str());
    if (wanted) {
        _readDef.IncreaseNumReadCats();
    }
    return 0;
}

// The stored text of the last value: a value token's text, "." or "?", a text
// field; an empty text becomes "?". The special strings are shared, not copied.
CifString CifParser::CurrentValue() {
    if (_plainIsCurrent) {
        if (_plainValue.empty()) {
            return _missingValue;
        }
        return _shared.Get(CifSharedValues::KeyOf(_plainValue.data(), _plainValue.size()),
                           _plainValue.data());
    }
    if (_specialValue == nullptr || _specialValue->Length() == 0) {
        return _missingValue;
    }
    return *_specialValue;
}

// The last value as the next value of a loop column whose last value is `last`: a value
// equal to the column's previous one shares its string, as loops repeat values down their
// columns and a shared string costs no allocation.
inline void CifParser::PutLoopValue(CifSharedValues::Last& last) {
    if (_plainIsCurrent) {
        if (_plainValue.empty()) {
            last.Set(_missingKey, _missingValue);
            return;
        }
        // The token's text lies in the scanner's buffer, which has room to look ahead.
        const char* p = _plainValue.data();
        CifSharedValues::Key k = CifSharedValues::KeyInBuffer(p, _plainValue.size());
        if (!last.Holds(k, p)) {
            _shared.Put(last, k, p);
        }
    } else if (_specialValue == nullptr || _specialValue->Length() == 0) {
        last.Set(_missingKey, _missingValue);
    } else if (_specialValue == &_unknownValue) {
        last.Set(_unknownKey, _unknownValue);
    } else {
        last.Set(CifSharedValues::Key(), *_specialValue); // a text field is never shared
    }
}

// Ends the loop table being filled: every column takes the values it has not yet taken,
// and the cells of its last row that received no value get the empty text.
void CifParser::FlushLoopValues() {
    if (_table != nullptr && !_skipping && _loopColumnsInUse > 0) {
        for (size_t c = 0; c < _loopColumnsInUse; ++c) {
            HandOverRun(_loopColumns[c], static_cast<int>(c));
        }
        // A "loop_" keyword has already reset the column count, and then (as ever) no
        // column is padded.
        for (int c = 0; c < _numColumns; ++c) {
            PadColumn(c, _numRows);
        }
        // A column that took several runs grew by steps; the room left over goes back.
        for (size_t c = 0; c < _loopColumnsInUse; ++c) {
            if (_loopColumns[c].runs > 1) {
                _table->FitColumn(static_cast<int>(c));
            }
        }
    }
    _loopColumnsInUse = 0;
}

// The column's last value as its next cell. A null string (an allocation that failed) is
// left out, as the table would refuse it.
inline void CifParser::PutLoopCell(LoopColumn& column, int col) {
    if (column.last.value.IsNull()) {
        return;
    }
    ::new (static_cast<void*>(&column.run[column.count])) CifString(column.last.value);
    if (++column.count == LOOP_RUN) {
        HandOverRun(column, col);
    }
}

void CifParser::HandOverRun(LoopColumn& column, int col) {
    if (column.count > 0) {
        _table->TakeCells(reinterpret_cast<CifString*>(column.run.get()), column.count, col);
        column.count = 0;
        ++column.runs;
    }
}

void CifParser::PadColumn(int col, int rows) {
    int have = _table->ColumnLength(col);
    if (have >= 0 && have < rows) {
        ReVarCifArray<CifString> empties;
        for (int i = have; i < rows; ++i) {
            empties.Add(_emptyValue);
        }
        _table->AppendToColumn(empties, col);
    }
}

// Hands the current table to the file object. A table the file object refuses is
// reported as an error and released, never dropped in silence.
void CifParser::_ComplexWriteTable() {
    FlushLoopValues();
    if (_skipping) {
        KeepSkipped();
    } else if (_table != nullptr) {
        const char* block = _target.GetDataBlock();
        int result = _target.WriteTable(_table, block, _category.c_str());
        if (result >= 0) {
            StoredTable& stored = _storedHere[StoredKey(_category)];
            stored.ownIndex = _ownIndex;
            stored.index = std::move(_columnIndex);
        } else {
            if (!_tableBorrowed) {
                delete _table;
            }
            _storedHere.erase(StoredKey(_category));
            std::string blockName = block != nullptr ? block : "";
            std::string text = "ERROR - Table " + _category + " could not be stored in datablock " +
                               blockName + " (status " + std::to_string(result) + ")" + AtLine();
            Message(text, text, false);
            ++_numErrors;
        }
    }
    _table = nullptr;
    _tableBorrowed = false;
    _category.clear();
}

// A category that is not stored keeps its names (and no values) for the rest of the block.
void CifParser::KeepSkipped() {
    SkippedTable& kept = _skippedHere[StoredKey(_category)];
    kept.table.reset(_table);
    kept.ownIndex = _ownIndex;
    kept.index = std::move(_columnIndex);
    _skipping = false;
}

void CifParser::StoreOnly(const std::vector<std::string>& categories) {
    _storeAll = false;
    _storedCategories.clear();
    for (const std::string& name : categories) {
        std::string folded(name);
        for (char& c : folded) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        _storedCategories.insert(std::move(folded));
    }
}

// A category without a name is stored whatever the list says: the file object refuses it,
// and that refusal is reported.
bool CifParser::Stores(std::string_view category) const {
    if (_storeAll || category.empty()) {
        return true;
    }
    std::string folded(category);
    for (char& c : folded) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return _storedCategories.find(folded) != _storedCategories.end();
}

// Whether the current block already holds the category, stored or not. A block that a
// heading of this text added holds only what this parser stored in it.
bool CifParser::CategoryMet(const std::string& category) const {
    if (_blockIsNew) {
        std::string key = StoredKey(category);
        return _storedHere.count(key) != 0 || _skippedHere.count(key) != 0;
    }
    return _target.IsTablePresent(_target.GetDataBlock(), category.c_str()) != 0 ||
           (!_skippedHere.empty() && _skippedHere.count(StoredKey(category)) != 0);
}

// A not-stored category met again is taken up with the names it had.
ISTable* CifParser::TakeUpSkipped(const std::string& category) {
    auto skipped = _skippedHere.find(StoredKey(category));
    if (skipped == _skippedHere.end()) {
        return nullptr;
    }
    ISTable* t = skipped->second.table.release();
    _ownIndex = skipped->second.ownIndex;
    _columnIndex = std::move(skipped->second.index);
    _skippedHere.erase(skipped);
    _skipping = true;
    return t;
}

// Key of a category of the current block among the tables this parser stored; a heading
// forgets the keys of the block before, as a block is never met again.
std::string CifParser::StoredKey(std::string_view category) const {
    return ColumnKey(category);
}

// The stored table of a category met again. A table this read stored itself is taken
// up again where it lies, so a file that goes back and forth between categories costs
// no copy per return; any other table is copied and replaces the stored one when it is
// stored again, so a failed store leaves it as it was.
ISTable* CifParser::TakeUpStored(const std::string& category) {
    const char* block = _target.GetDataBlock();
    auto stored = _storedHere.find(StoredKey(category));
    if (stored != _storedHere.end()) {
        ISTable* t = _target.GetTablePtr(block, category.c_str());
        if (t != nullptr) {
            _tableBorrowed = true;
            _ownIndex = stored->second.ownIndex;
            _columnIndex = std::move(stored->second.index);
            return t;
        }
    }
    ISTable* copy = _target.GetTable(block, category.c_str());
    if (copy != nullptr) {
        _table = copy;
        IndexColumns();
    }
    return copy;
}

void CifParser::ProcessItemName() {
    _itemName.assign(TokenText());
}

void CifParser::ProcessLoop() {
    _numNames = _namePos = _numColumns = 0;
}

void CifParser::ProcessItemValue() {
    _plainIsCurrent = true;
    _plainValue = TokenText();
    _specialValue = nullptr;
}

void CifParser::ProcessLsItemValue() {
    _plainIsCurrent = false;
    const std::string& text = TextField();
    _textFieldValue = CifString(text.data(), static_cast<unsigned>(text.size()));
    _specialValue = &_textFieldValue;
}

void CifParser::ProcessUnknownValue() {
    _plainIsCurrent = false;
    _specialValue = &_unknownValue;
}

void CifParser::ProcessMissingValue() {
    _plainIsCurrent = false;
    _specialValue = &_missingValue;
}

void CifParser::ProcessAssignments() {
    if (_namePos != 0) {
        Warning("Warning - Number of data values is not exact multiples of the number of "
                "data names   (look above line " +
                std::to_string(_lineNo) + ")");
    }
}

int CifParser::ProcessItemValuePair() {
    _numNames = 1;
    _namePos = 0;
    std::string_view keyword;
    if (!CifTextLayout::KeywordOfItem(_itemName, keyword)) {
        Warning("Warning - Syntax error" + AtLine() + " item " + _itemName);
        return 0;
    }
    std::string_view category = CifTextLayout::CategoryOfItem(_itemName);
    bool sameCategory = _table != nullptr && _CatComp(category, _category) == 0;
    if (!sameCategory) {
        bool wanted = false;
        if (ConsultFilter(category, wanted) == 2) {
            return 2;
        }
        if (!wanted) {
            return 0;
        }
        // Whether the block holds the category changes only when a table is stored,
        // which happens only between categories.
        _currentStored = CategoryMet(std::string(category));
    }
    if (_currentStored) {
        Warning("Warning - Duplicate category name " + std::string(category) + AtLine());
    }
    if (sameCategory) {
        if (_inLoop) {
            Warning("Warning - Duplicate category name " + std::string(category) + AtLine());
        }
        FlushLoopValues();
    } else {
        std::string name(category);
        _ComplexWriteTable();
        _table = _currentStored ? TakeUpSkipped(name) : nullptr;
        if (_table == nullptr && _currentStored) {
            _table = TakeUpStored(name);
        }
        if (_table == nullptr) {
            _table = NewTable(name);
            _skipping = !Stores(name);
        }
        _category = name;
    }
    _inLoop = 0;

    CifString value = CurrentValue();
    int liveRows = _table->GetNumRows();
    int col;
    bool added;
    if (_ownIndex) {
        col = FindColumn(keyword);
        added = col < 0;
        if (added) {
            col = AddColumn(keyword);
        }
    } else {
        // The table refuses a name it holds, so adding is the lookup.
        col = AddColumn(keyword);
        added = col >= 0;
        if (!added) {
            col = FindColumn(keyword);
        }
    }
    if (added) {
        if (_skipping) {
            return 0;
        }
        if (liveRows <= 1 && col >= 0 && !value.IsNull()) {
            _table->AppendCell(value, col);
            return 0;
        }
        for (int r = 0; r < (liveRows == 0 ? 1 : liveRows); ++r) {
            _pairValues.Add(value);
        }
        _table->AppendToColumn(_pairValues, col);
        _pairValues.Clear();
    } else {
        Warning("Warning - Duplicate item name " + _itemName + AtLine());
        for (int r = 0; r < liveRows; ++r) {
            _table->UpdateCell(value, col, r);
        }
    }
    return 0;
}

int CifParser::ProcessLoopDeclaration() {
    _inLoop = 1;
    _ComplexWriteTable();
    std::string category(CifTextLayout::CategoryOfItem(_itemName));
    bool wanted = false;
    if (ConsultFilter(category, wanted) == 2) {
        return 2;
    }
    if (!wanted) {
        return 0;
    }
    if (CategoryMet(category)) {
        Warning("Warning - Duplicate category name " + category + AtLine());
        return 0;
    }
    _category = category;
    _table = NewTable(category);
    _skipping = !Stores(category);
    _currentStored = false;
    _numRows = 0;
    _posMap.clear();
    _loopColumnsInUse = 0;
    return ProcessItemNameList();
}

// One name of a loop header: a new column, or a position whose values are dropped.
int CifParser::ProcessItemNameList() {
    if (_table == nullptr) {
        return 0;
    }
    int pos = -1;
    std::string_view keyword;
    if (_CatComp(CifTextLayout::CategoryOfItem(_itemName), _category) != 0) {
        Message("Warning - Wrong category" + AtLine() + " item " + _itemName,
                "Warning - Wrong category" + AtLine() + " at item " + _itemName, true);
    } else if (!CifTextLayout::KeywordOfItem(_itemName, keyword)) {
        Message("Warning - Syntax error" + AtLine() + " item " + _itemName,
                "Warning - Syntax error" + AtLine() + " at item " + _itemName, true);
    } else if (_ownIndex ? FindColumn(keyword) >= 0 : AddColumn(keyword) < 0) {
        // (A table that looks its names up itself refuses a name it holds: adding is the
        // lookup.)
        Warning("Warning - Duplicate item name " + _itemName + AtLine());
    } else {
        if (_ownIndex) {
            AddColumn(keyword);
        }
        if (_loopColumns.size() <= _loopColumnsInUse) {
            _loopColumns.emplace_back();
            _loopColumns.back().run.reset(new RawCell[LOOP_RUN]); // left raw: no page touched
        }
        LoopColumn& column = _loopColumns[_loopColumnsInUse++];
        column.last.Set(CifSharedValues::Key(), _emptyValue);
        column.count = 0;
        column.runs = 0;
        pos = ++_numColumns;
    }
    _posMap.push_back(pos);
    ++_numNames;
    return 0;
}

// One loop value: column 1 starts a row; a dropped position drops its value.
inline void CifParser::TakeLoopValue() {
    if (_table == nullptr || _numNames == 0) {
        return;
    }
    int k = _posMap[static_cast<size_t>(_namePos)];
    if (k == 1) {
        ++_numRows;
    }
    if (k > 0 && _numRows > 0 && !_skipping) {
        // Every column gets one value per row in header order, so the value belongs
        // at the end of its column.
        int col = k - 1;
        LoopColumn& column = _loopColumns[static_cast<size_t>(col)];
        PutLoopValue(column.last);
        PutLoopCell(column, col);
    }
    if (++_namePos == _numNames) {
        _namePos = 0;
    }
}

int CifParser::ProcessValueList() {
    TakeLoopValue();
    return 0;
}

// Whether every name of the loop being read added a column in header order, and its
// values are stored: then the n-th value of a row belongs to column n.
bool CifParser::DenseLoop() const {
    if (_table == nullptr || _skipping || _numNames == 0 ||
        _posMap.size() < static_cast<size_t>(_numNames) ||
        _loopColumnsInUse < static_cast<size_t>(_numNames)) {
        return false;
    }
    for (int i = 0; i < _numNames; ++i) {
        if (_posMap[static_cast<size_t>(i)] != i + 1) {
            return false;
        }
    }
    return true;
}

int CifParser::TakeLoopValues(unsigned& taken) {
    auto asRule = [this](int token, std::string_view text) {
        switch (token) {
        case VALUE:
            _plainIsCurrent = true;
            _plainValue = text;
            _specialValue = nullptr;
            break;
        case DOT:
            ProcessUnknownValue();
            break;
        case QUESTION:
            ProcessMissingValue();
            break;
        default:
            ProcessLsItemValue();
            break;
        }
    };
    if (!DenseLoop()) {
        auto generic = [&](int token, std::string_view text) {
            asRule(token, text);
            ++taken;
            TakeLoopValue();
        };
        return TakeValues(generic);
    }
    // TakeLoopValue for a dense loop: the position is the column.
    LoopColumn* columns = _loopColumns.data();
    int col = _namePos;
    const int names = _numNames;
    int rows = _numRows;
    // Inlined: the sink runs for every value of the file.
    auto dense = [&](int token, std::string_view text) __attribute__((always_inline)) {
        if (col == 0) {
            ++rows;
        }
        LoopColumn& column = columns[col];
        if (token == VALUE && !text.empty()) {
            // The text lies in the scanner's buffer, which has room to look ahead.
            CifSharedValues::Key k = CifSharedValues::KeyInBuffer(text.data(), text.size());
            if (!column.last.Holds(k, text.data())) {
                _shared.Put(column.last, k, text.data());
            }
        } else {
            asRule(token, text);
            PutLoopValue(column.last);
        }
        PutLoopCell(column, col);
        if (++col == names) {
            col = 0;
        }
        ++taken;
    };
    int next = TakeValues(dense);
    _namePos = col;
    _numRows = rows;
    return next;
}

void CifParser::ProcessDataBlockName() {
    if (_table != nullptr && _logVerbose && _log.is_open()) {
        _log << " Save category " << _category << " in " << _blockName << '\n';
    }
    _ComplexWriteTable();
    _skippedHere.clear();
    _storedHere.clear();
    _blockIsNew = true;
    std::string_view heading = TokenText();
    CifString got;
    if (heading.size() > 5) {
        std::string name(heading.substr(5));
        got = _target.AddDataBlock(name.c_str());
        if (name != got.Text()) {
            Warning("Warning - Duplicate datablock name " + name + AtLine() + " replaced with " +
                    got.Text());
        }
    } else {
        got = _target.AddDataBlock("");
        Warning("Warning - Empty datablock name at line " + std::to_string(_lineNo) +
                " replaced with " + got.Text());
    }
    _blockName = got.Text();
    _target.SetDataBlock(_blockName.c_str());
    _category.clear();
}
