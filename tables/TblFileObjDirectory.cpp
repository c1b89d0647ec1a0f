// TblFileObj: the table file's directory, the last seven items of the file (table ids, table
// names, block ids, block names, two order lists written empty, first item of each run),
// written at every close that changes the file and read at every open for reading or update.
#include "TblFileObj.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr Word DIRECTORY_ITEMS = 7;

// A strings item as handed out by the item store (C allocator), released with the holder.
class StringsItem {
public:
    StringsItem(FileNavigator* nav, Word item, int& err) : _texts(nav->GetStrings(item, _n, err)) {
        if (err != 0)
            _n = 0;
    }
    ~StringsItem() {
        for (uWord i = 0; _texts != nullptr && i < _n; ++i)
            std::free(_texts[i]);
        std::free(_texts);
    }
    StringsItem(const StringsItem&) = delete;
    StringsItem& operator=(const StringsItem&) = delete;
    uWord Count() const { return _n; }
    char** Texts() const { return _texts; }
    const char* At(uWord i) const {
        return _texts != nullptr && _texts[i] != nullptr ? _texts[i] : "";
    }

private:
    uWord _n = 0;
    char** _texts;
};

// A words item as handed out by the item store.
class WordsItem {
public:
    WordsItem(FileNavigator* nav, Word item, int& err) : _values(nav->GetWords(item, _n, err)) {
        if (err != 0)
            _n = 0;
    }
    ~WordsItem() { std::free(_values); }
    WordsItem(const WordsItem&) = delete;
    WordsItem& operator=(const WordsItem&) = delete;
    uWord Count() const { return _n; }
    Word At(uWord i) const { return _values[i]; }

private:
    uWord _n = 0;
    Word* _values;
};

// Where each stored entry goes: identity for an empty order list, else the list itself,
// which must hold every position from 0 to n - 1 once. False for a damaged list.
bool PlaceOrder(const WordsItem& order, uWord n, std::vector<uWord>& storedAt) {
    storedAt.assign(n, n);
    if (order.Count() == 0) {
        for (uWord i = 0; i < n; ++i)
            storedAt[i] = i;
        return true;
    }
    if (order.Count() != n)
        return false;
    for (uWord i = 0; i < n; ++i) {
        const Word p = order.At(i);
        if (p < 0 || static_cast<uWord>(p) >= n || storedAt[static_cast<uWord>(p)] != n)
            return false;
        storedAt[static_cast<uWord>(p)] = i;
    }
    return true;
}

char g_emptyText[] = "";

char* OrEmpty(char* text) {
    return text != nullptr ? text : g_emptyText;
}

} // namespace

// A block name holding "#" marks the file as one whose blocks were named by AddDataBlock:
// flag 1 for "name # k" (the first "#" at the third character or later), flag 2 for " # k".
void TblFileObj::NoteBlockNameFlags(char** names, uWord m) {
    for (uWord i = 0; i < m; ++i) {
        const char* name = names != nullptr && names[i] != nullptr ? names[i] : "";
        const char* hash = std::strchr(name, '#');
        if (hash != nullptr)
            _statusInd |= hash - name >= 2 ? 1 : 2;
    }
}

int TblFileObj::_ReadFileIndex() {
    FileNavigator* nav = Store();
    if (nav == nullptr)
        return FILE_NOT_OPEN;
    if (_mode != READ_MODE && _mode != UPDATE_MODE)
        return FILE_NOT_READ_MODE;
    // The directory in force ends at the committed item count: later items of a shared store
    // belong to users that have not closed yet.
    const Word n = _f.Committed();
    if (n < DIRECTORY_ITEMS)
        return FILE_HEADER_INCONSISTENCY;

    int err = 0;
    StringsItem ids(nav, n - 7, err);
    if (err != 0)
        return err;
    StringsItem names(nav, n - 6, err);
    if (err != 0)
        return err;
    StringsItem blockIds(nav, n - 5, err);
    if (err != 0)
        return err;
    StringsItem blockNames(nav, n - 4, err);
    if (err != 0)
        return err;
    WordsItem tableOrder(nav, n - 3, err);
    if (err != 0)
        return err;
    WordsItem blockOrder(nav, n - 2, err);
    if (err != 0)
        return err;
    WordsItem firstItems(nav, n - 1, err);
    if (err != 0)
        return err;

    // A directory whose lists disagree is damaged: no table of it is trusted.
    const uWord tables = firstItems.Count();
    const uWord blocks = blockNames.Count();
    std::vector<uWord> tableAt;
    std::vector<uWord> blockAt;
    if (ids.Count() != tables || names.Count() != tables || blockIds.Count() != tables ||
        !PlaceOrder(tableOrder, tables, tableAt) || !PlaceOrder(blockOrder, blocks, blockAt))
        return FILE_HEADER_INCONSISTENCY;

    NoteBlockNameFlags(blockNames.Texts(), blocks);
    if (blocks > 0)
        _currentBlock.Set(blockNames.At(0));
    _ManageTableSpace();
    _fileIndex.numTables = tables;
    for (uWord p = 0; p < tables; ++p) {
        const uWord i = tableAt[p];
        TableInfo e(ids.At(i), _caseSense);
        e.SetName(names.At(i));
        e.SetBlock(blockIds.At(i));
        e.SetObjectId(firstItems.At(i));
        e.SetMemId(-1);
        e.SetNumItems(-1);
        e.SetModified(0);
        _fileIndex.tables.Add(e);
    }
    _fileIndex.numBlocks = blocks;
    for (uWord p = 0; p < blocks; ++p)
        _fileIndex.blocks.Add(BlockInfo(blockNames.At(blockAt[p]), _caseSense));
    return NO_ERROR;
}

int TblFileObj::_WriteFileIndex() {
    FileNavigator* nav = Store();
    if (nav == nullptr)
        return FILE_NOT_OPEN;
    if (_mode == READ_MODE)
        return NO_ERROR;
    std::vector<char*> ids;
    std::vector<char*> names;
    std::vector<char*> blockIds;
    std::vector<Word> firstItems;
    for (int pos = 0; pos < EntryCount(); ++pos) {
        if (!IsLive(pos))
            continue;
        const TableInfo& e = Entry(pos);
        ids.push_back(OrEmpty(e.GetId()));
        names.push_back(OrEmpty(e.GetName()));
        blockIds.push_back(OrEmpty(e.GetBlock()));
        firstItems.push_back(e.GetObjectId());
    }
    std::vector<char*> blockNames;
    for (uWord b = 0; b < _fileIndex.numBlocks; ++b)
        blockNames.push_back(OrEmpty((*_fileIndex.blocks.Data())[b].GetName()));

    // The store refuses null arrays even when they are empty.
    char* noText = g_emptyText;
    Word noWord = 0;
    const auto strings = [&](std::vector<char*>& list, Word& item) {
        return nav->WriteStrings(list.empty() ? &noText : list.data(),
                                 static_cast<uWord>(list.size()), item);
    };
    const auto words = [&](std::vector<Word>& list, Word& item) {
        return nav->WriteWords(list.empty() ? &noWord : list.data(),
                               static_cast<uWord>(list.size()), item);
    };
    std::vector<Word> noOrder;
    Word item = -1;
    int rc = strings(ids, item);
    if (rc == NO_ERROR)
        rc = strings(names, item);
    if (rc == NO_ERROR)
        rc = strings(blockIds, item);
    if (rc == NO_ERROR)
        rc = strings(blockNames, item);
    if (rc == NO_ERROR)
        rc = words(noOrder, item);
    if (rc == NO_ERROR)
        rc = words(noOrder, item);
    if (rc == NO_ERROR)
        rc = words(firstItems, item);
    if (rc != NO_ERROR)
        return rc;
    _f.SetCommitted(item + 1);
    return NO_ERROR;
}
