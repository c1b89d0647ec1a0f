// TblFileObj: the table file's directory, the last seven items of the file (table ids, table
// names, block ids, block names, two order lists written empty, first item of each run),
// written at every close that changes the file and read at every open for reading or update.
#include "TblFileObj.h"

#include <utility>

#include "RunSink.h"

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
    ForgetLastBlock();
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
        _fileIndex.tables.Add(std::move(e));
    }
    _fileIndex.numBlocks = blocks;
    for (uWord p = 0; p < blocks; ++p)
        _fileIndex.blocks.Add(BlockInfo(blockNames.At(blockAt[p]), _caseSense));
    return NO_ERROR;
}

// The seven items of the directory, from the live entries in directory order and the blocks
// by position.
void TblFileObj::EmitDirectory(RunSink& out) {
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

    for (std::vector<char*>* list : {&ids, &names, &blockIds, &blockNames})
        out.Strings(list->data(), static_cast<uWord>(list->size()));
    out.Words(nullptr, 0); // the table order and the block order, written empty
    out.Words(nullptr, 0);
    out.Words(firstItems.data(), static_cast<uWord>(firstItems.size()));
}

int TblFileObj::_WriteFileIndex() {
    FileNavigator* nav = Store();
    if (nav == nullptr)
        return FILE_NOT_OPEN;
    if (_mode == READ_MODE)
        return NO_ERROR;
    const Word before = nav->GetNumItems();
    RunAppender out(nav);
    EmitDirectory(out);
    if (out.Failure() != 0)
        return out.Failure();
    _f.SetCommitted(before + DIRECTORY_ITEMS);
    return NO_ERROR;
}

// True when the directory in force is the last thing in the store and says exactly what a
// new one would: nothing was appended or deleted since it was written, so the file needs
// no new directory.
bool TblFileObj::DirectoryIsCurrent() {
    FileNavigator* nav = Store();
    if (!StoreCanRead() || _f.StoreMode() != UPDATE_MODE)
        return false;
    const Word committed = _f.Committed();
    if (committed < DIRECTORY_ITEMS || nav->GetNumItems() != committed || nav->HasChanges())
        return false;
    RunMatcher out(nav, committed - DIRECTORY_ITEMS);
    EmitDirectory(out);
    return out.Same();
}
