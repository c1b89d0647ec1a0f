// The CIF writer and the dictionary checks of a table file: the file is handed to the
// writer and the checks through the table-store view of it.
#include "CifFileObjBase.h"

#include "CifConformance.h"
#include "CifTextLayout.h"
#include "CifTextWriter.h"

#include <cstring>

namespace {

// The copy is made with new[], so whoever keeps it must release it with delete[], as Reset does
// for _nullString. The text must not be null, because strlen reads it at once.
char* CopyText(const char* s) {
    char* copy = new char[std::strlen(s) + 1];
    std::strcpy(copy, s);
    return copy;
}

// Turns a name array the table file hands out into strings and releases it.
std::vector<std::string> TakeNames(char** names, int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) {
        // A null entry becomes an empty string instead of being left out, so each name keeps its
        // position; ListTables relies on that when it uses a block number as an index.
        out.emplace_back(names[i] != nullptr ? names[i] : "");
        delete[] names[i];
    }
    delete[] names;
    return out;
}

} // namespace

// Clear has to run before the settings are stored: it overwrites _nullString without releasing it
// and sets _verbose back to 0. OpenFile comes last, when the settings are in place.
CifFileObjBase::CifFileObjBase(const char* objFileName, int openMode, int maxLineLength,
                               const char* nullChar, int verbose, int caseSense)
    : TblFileObj(caseSense) {
    Clear();
    _verbose = verbose;
    _maxCifLineLength = maxLineLength;
    // A null or empty text leaves _nullString null, and the writers are then handed that null
    // pointer.
    if (nullChar != nullptr && *nullChar != '\0') {
        _nullString = CopyText(nullChar);
    }
    OpenFile(objFileName, openMode);
}

CifFileObjBase::CifFileObjBase(int caseSense) : TblFileObj(caseSense) {
    Clear();
}

CifFileObjBase::~CifFileObjBase() {
    Reset();
}

// Only forgets the pointers and frees nothing, so it suits a new object or one that Reset has
// already emptied.
void CifFileObjBase::Clear() {
    _nullString = nullptr;
    _cifIn = nullptr;
    _verbose = 0;
}

// Setting the pointer to null after the release lets Reset run again, for instance from the
// destructor, without freeing the text twice.
void CifFileObjBase::Reset() {
    delete[] _nullString;
    _nullString = nullptr;
}

// Each call builds its own writer from the store, line length and null text held at that moment,
// so no writer state carries over between calls.
int CifFileObjBase::Write(const char* cifFileName, int sortFlag, int emptyTable) {
    CifTextWriter writer(_store, _maxCifLineLength, _nullString);
    return writer.Write(cifFileName, sortFlag, emptyTable);
}

int CifFileObjBase::Write(std::ostream& out, int sortFlag, int emptyTable) {
    // Any non-zero flag means sorted: a flag of 5 reaches the writer as 1 through WriteSort.
    return sortFlag != 0 ? WriteSort(out, emptyTable) : WriteUnSort(out, emptyTable);
}

int CifFileObjBase::Write(const char* cifFileName, ReVarCifArray<CifString>& categoryOrder,
                          int emptyTable) {
    CifTextWriter writer(_store, _maxCifLineLength, _nullString);
    return writer.Write(cifFileName, categoryOrder, emptyTable);
}

int CifFileObjBase::Write(std::ostream& out, ReVarCifArray<CifString>& categoryOrder,
                          int emptyTable) {
    CifTextWriter writer(_store, _maxCifLineLength, _nullString);
    return writer.Write(out, categoryOrder, emptyTable);
}

int CifFileObjBase::WriteSort(std::ostream& out, int emptyTable) {
    CifTextWriter writer(_store, _maxCifLineLength, _nullString);
    return writer.Write(out, 1, emptyTable);
}

int CifFileObjBase::WriteUnSort(std::ostream& out, int emptyTable) {
    CifTextWriter writer(_store, _maxCifLineLength, _nullString);
    return writer.Write(out, 0, emptyTable);
}

int CifFileObjBase::DataChecking(CifFileObjBase* dictionary) {
    // Without a dictionary nothing is compared and the result is 0.
    if (dictionary == nullptr) {
        return 0;
    }
    return CifConformance::DataChecking(_store, dictionary->Store());
}

// Works on the two files passed in, not on this object's own store. Both pointers are dereferenced
// straight away, so neither may be null; ItemsChecking has the same precondition.
int CifFileObjBase::MandatoryCategoryChecking(CifFileObjBase* data, CifFileObjBase* dictionary,
                                              std::ofstream& log) {
    return CifConformance::MandatoryCategoryChecking(data->Store(), dictionary->Store(), log);
}

int CifFileObjBase::ItemsChecking(CifFileObjBase* data, CifFileObjBase* dictionary,
                                  std::ofstream& log) {
    return CifConformance::ItemsChecking(data->Store(), dictionary->Store(), log);
}

void CifFileObjBase::ConvertEscapedString(CifString& in, CifString& out) {
    CifConformance::ConvertEscapedString(in, out);
}

// The caller's buffer must hold the category name and its terminator: a name of 4 characters
// writes 5 bytes. A null item name gives an empty string and 0.
int CifFileObjBase::GetCategoryNameFromItemName(char* category, const char* itemName) {
    category[0] = '\0';
    if (itemName == nullptr) {
        return 0;
    }
    std::string_view name = CifTextLayout::CategoryOfItem(itemName);
    name.copy(category, name.size());
    // string_view::copy writes no terminator, so it is added here.
    category[name.size()] = '\0';
    return 1;
}

int CifFileObjBase::GetKeywordFromItemName(char* keyword, const char* itemName) {
    keyword[0] = '\0';
    std::string_view name;
    // The null test must come first, as the item name is turned into a string_view for
    // KeywordOfItem. On either failure the buffer keeps the empty string set above.
    if (itemName == nullptr || !CifTextLayout::KeywordOfItem(itemName, name)) {
        return 0;
    }
    name.copy(keyword, name.size());
    keyword[name.size()] = '\0';
    return 1;
}

int CifFileObjBase::FileStore::WriteTable(ISTable* t, const char* blockName,
                                          const char* tableName) {
    return _file.WriteTable(t, blockName, tableName);
}

int CifFileObjBase::FileStore::IsTablePresent(const char* blockName, const char* tableName) {
    return _file.IsTablePresent(blockName, tableName);
}

// CifParser treats the table from this call as its own copy, but the one from GetTablePtr as the
// stored table itself, so the two are not interchangeable.
ISTable* CifFileObjBase::FileStore::GetTable(const char* blockName, const char* tableName) {
    return _file.GetTable(blockName, tableName);
}

ISTable* CifFileObjBase::FileStore::GetTablePtr(const char* blockName, const char* tableName) {
    return _file.GetTablePtr(blockName, tableName);
}

CifString CifFileObjBase::FileStore::AddDataBlock(const char* blockName) {
    return _file.AddDataBlock(blockName);
}

void CifFileObjBase::FileStore::SetDataBlock(const char* blockName) {
    _file.SetDataBlock(blockName);
}

const char* CifFileObjBase::FileStore::GetDataBlock() {
    return _file.GetDataBlock();
}

int CifFileObjBase::FileStore::GetCaseSensitivity() {
    return _file.GetCaseSensitivity();
}

std::vector<std::string> CifFileObjBase::FileStore::BlockNames() {
    int n = 0;
    char** names = _file.GetBlockNames(n);
    // The count is used only when an array came back; with a null array, TakeNames gets 0 and
    // returns an empty list.
    return TakeNames(names, names != nullptr ? n : 0);
}

// One pass over the file's directory rather than one per block, no table looked up by
// name and no name copied.
void CifFileObjBase::FileStore::ListTables(CifTableVisitor& visitor) {
    const std::vector<std::string> blocks = BlockNames();
    size_t next = 0; // the first block not yet handed over
    _file.VisitTablesByBlock([&](int block, const char* name, ISTable* t) {
        // Announces every block up to the table's own, so blocks without tables are reported too.
        // With three blocks and tables only in block 1, the first table announces blocks 0 and 1,
        // and block 2 is left to the loop after the visit. This depends on tables arriving in
        // ascending block order.
        for (; next <= static_cast<size_t>(block) && next < blocks.size(); ++next) {
            visitor.Block(blocks[next]);
        }
        visitor.Table(name, t);
    });
    // Blocks after the last one with a table never reach the callback, so they are announced here.
    for (; next < blocks.size(); ++next) {
        visitor.Block(blocks[next]);
    }
}

std::vector<std::string> CifFileObjBase::FileStore::TableNames(const std::string& blockName) {
    int n = 0;
    char** names = _file.GetTableNames(blockName.c_str(), n);
    return TakeNames(names, names != nullptr ? n : 0);
}
