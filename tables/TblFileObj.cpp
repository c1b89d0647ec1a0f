// TblFileObj: opening and closing table files in their four modes, storing, fetching and
// deleting tables, and the data blocks. The directory's reading and writing are in
// TblFileObjDirectory.cpp.
#include "TblFileObj.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include "TableStatusCodes.h"
#include "jeq_misclib.h"

namespace {

// Results of the table file that have no status text of their own.
constexpr int GENERAL_FAILURE = -1;
constexpr int SHRINK_NO_READER = -2;
constexpr int NULL_TABLE_ID = -100;
constexpr int NOT_WRITABLE = -177;
constexpr int NO_STORE_TO_APPEND = -344;

// A new[] copy of text (the empty text for null), for the name lists handed to callers.
char* NewText(const char* text) {
    const char* from = text != nullptr ? text : "";
    const std::size_t n = std::strlen(from) + 1;
    char* copy = new char[n];
    std::memcpy(copy, from, n);
    return copy;
}

bool IsEmpty(const char* text) {
    return text == nullptr || *text == '\0';
}

// The first failure of a sequence of steps wins.
int FirstFailure(int sofar, int rc) {
    return sofar < 0 ? sofar : (rc < 0 ? rc : sofar);
}

// "_" block "_" name: the table id of a name in a block (given as its position's digits);
// "__" name without a block.
std::string IdOf(const std::string& block, const char* name) {
    std::string id("_");
    id += block;
    id += '_';
    id += name;
    return id;
}

const char* OrNone(const char* text) {
    return text != nullptr ? text : "(none)";
}

// Items the record run at `first` occupies, from the run's own layout (the three layouts the
// record reader knows); -1 when it cannot be read or does not fit in the store.
class RunLength {
public:
    RunLength(FileNavigator* nav, Word first) : _nav(nav), _first(first) {}

    int Count() {
        int err = 0;
        char* stored = _nav->GetString(_first, err);
        if (err != 0 || stored == nullptr) {
            std::free(stored);
            return -1;
        }
        const bool current = std::strstr(stored, " $$$2") != nullptr;
        const bool older = !current && std::strstr(stored, " $$$1") != nullptr;
        std::free(stored);
        const std::int64_t count =
            current ? Current() : (older ? Older(3, 7, 12) : Older(1, 5, 10));
        if (!_ok || count <= 0 || count > std::int64_t{_nav->GetNumItems()} - _first)
            return -1;
        return static_cast<int>(count);
    }

private:
    std::int64_t Word_(std::int64_t item) {
        int err = 0;
        const Word w = _nav->GetWord(static_cast<Word>(item), err);
        if (err != 0 || w < 0 || item > INT32_MAX)
            _ok = false;
        return _ok ? w : 0;
    }

    // Tag " $$$2": key items only for versions 3 and 4; index objects in the version-4 form
    // (seven words) for version 4, in the version-3 form (four words) otherwise.
    std::int64_t Current() {
        int err = 0;
        const Word version = _nav->GetWord(_first + 1, err);
        if (err != 0)
            return -1;
        const bool keyed = version == 3 || version == 4;
        const std::int64_t columnsAt = _first + (keyed ? 4 : 2);
        const std::int64_t columns = Word_(columnsAt);
        const std::int64_t indicesAt = columnsAt + 8 + columns;
        const std::int64_t indices = Word_(indicesAt);
        std::int64_t object = indicesAt + 3 + indices;
        const int header = version == 4 ? 7 : 4;
        for (std::int64_t i = 0; i < indices && _ok; ++i)
            object += header + 6 * Word_(object + header - 1);
        return object - _first;
    }

    // The two older layouts: fixed items, the cells of C columns, then B word arrays.
    std::int64_t Older(int columnsAt, int arraysAt, int fixed) {
        const std::int64_t columns = Word_(_first + columnsAt);
        int err = 0;
        const Word arrays = _nav->GetWord(_first + arraysAt, err);
        if (err != 0)
            _ok = false;
        return fixed + columns + (arrays > 0 ? arrays : 0);
    }

    FileNavigator* _nav;
    Word _first;
    bool _ok = true;
};

} // namespace

// ---------------------------------------------------------------- life

TblFileObj::TblFileObj(int caseSense) {
    Clear();
    _caseSense = caseSense;
}

TblFileObj::TblFileObj(const char* fileName, int mode, int caseSense) : TblFileObj(caseSense) {
    OpenFile(fileName, mode);
}

TblFileObj::~TblFileObj() {
    CloseFile(DONT_MAKE_BIN, 0);
    Reset();
}

void TblFileObj::Clear() {
    ForgetLastBlock();
    _f.Discard();
    _filename.Reset();
    _tableObjs.clear();
    _everHeld.Clear();
    _mode = -1;
    _fileIndex.numBlocks = 0;
    _fileIndex.numTables = 0;
    _fileIndex.tablesAllocated = 0;
    _tablesAllocated = 0;
    _statusInd = 0;
    _lastTableInMem = -1;
    _currentBlock.Set(" # 1");
}

void TblFileObj::Reset() {
    _f.Discard(); // no item index or header is written on this object's account
    _filename.Reset();
    _currentBlock.Reset();
    _tableObjs.clear();
    _everHeld.Clear();
    Clear();
}

// ---------------------------------------------------------------- opening and closing

bool TblFileObj::StoreCanRead() const {
    const int m = _f.StoreMode();
    return Store() != nullptr && (m == READ_MODE || m == UPDATE_MODE);
}

bool TblFileObj::StoreCanAppend() const {
    const int m = _f.StoreMode();
    return Store() != nullptr && (m == WRITE_MODE || m == UPDATE_MODE);
}

int TblFileObj::OpenFile(const char* fileName, int mode) {
    _openStatus = OpenStore(fileName, mode);
    return _openStatus;
}

int TblFileObj::OpenStore(const char* fileName, int mode) {
    _mode = mode;
    _filename.Set(fileName);
    if (mode == WRITE_MODE) {
        // Nothing is opened; a store that is open stays open (and keeps the file locked).
        ClearDirectory();
        return NO_ERROR;
    }
    TableFileStore::Lease fresh;
    const int rc =
        TableFileStore::Acquire(fileName, mode == PERM_WRITE_MODE ? WRITE_MODE : mode, &_f, fresh);
    if (rc != NO_ERROR)
        return rc;
    ReleaseStoreFor(fresh);
    _f = std::move(fresh);
    ClearDirectory();
    if (mode == PERM_WRITE_MODE)
        return NO_ERROR;
    return _ReadFileIndex();
}

// Lets go of the store this object held before `fresh` was given out: joined again, it only
// loses one hold; another file's store is closed (its index and header written).
void TblFileObj::ReleaseStoreFor(const TableFileStore::Lease& fresh) {
    if (!_f)
        return;
    if (fresh.SameStore(_f)) {
        _f.Discard();
        return;
    }
    const int rc = _f.Close();
    if (rc < 0)
        jeq_log_message(1, "Table file: closing the earlier store failed with code %d", rc);
}

int TblFileObj::CloseFile(int writeFlag, int shrink) {
    int rc = NO_ERROR;
    if (_mode == WRITE_MODE) {
        if (writeFlag == 0)
            return NO_ERROR; // tables stay in memory; whatever store is open stays unwritten
        rc = OpenForCreate();
        if (rc < 0)
            return rc;
        rc = WriteAllTables();
        rc = FirstFailure(rc, WriteDirectoryAndClose());
    } else if (!_f) {
        return NO_ERROR;
    } else if (_mode == UPDATE_MODE || _mode == PERM_WRITE_MODE) {
        rc = WriteChangedTables();
        // A close that stored nothing new leaves the file as it was: no directory, no index.
        const bool unchanged = _mode == UPDATE_MODE && DirectoryIsCurrent();
        rc = FirstFailure(rc, unchanged ? CloseStore() : WriteDirectoryAndClose());
    } else {
        rc = CloseStore();
    }
    _mode = -1;
    if (shrink != 0)
        rc = FirstFailure(rc, _ShrinkFile(_filename.Get()));
    return rc;
}

// Create mode's write: the file is opened in the store's create mode (locked, then emptied).
// A store this object already holds on the same file is replaced without writing its index.
int TblFileObj::OpenForCreate() {
    TableFileStore::Lease fresh;
    const int rc = TableFileStore::Acquire(_filename.Get(), WRITE_MODE, &_f, fresh);
    if (rc < 0) {
        jeq_log_message(1, "Table file %s cannot be created (code %d); nothing was written",
                        OrNone(_filename.Get()), rc);
        return rc;
    }
    ReleaseStoreFor(fresh);
    _f = std::move(fresh);
    return NO_ERROR;
}

// Writes the directory and closes the store. A directory that could not be written whole is
// not made the file's last items: the store is dropped unwritten and the file keeps the
// tables it had.
int TblFileObj::WriteDirectoryAndClose() {
    const int rc = _WriteFileIndex();
    if (rc < 0) {
        jeq_log_message(1, "Table file %s: writing the directory failed with code %d",
                        OrNone(_filename.Get()), rc);
        _f.Discard();
        return rc;
    }
    return CloseStore();
}

int TblFileObj::CloseStore() {
    const int rc = _f.Close();
    if (rc < 0)
        jeq_log_message(1, "Table file %s: closing the store failed with code %d",
                        OrNone(_filename.Get()), rc);
    return rc;
}

// Update and write-through modes: every marked table is appended again, in directory order,
// and its object released. The entry is written by its own id, so a block whose name another
// block shares (after RenameBlock) keeps its tables. A table handed back exactly as its run
// is stored is not appended again (it stays loaded): rewriting it would only grow the file.
int TblFileObj::WriteChangedTables() {
    int rc = NO_ERROR;
    for (int pos = 0; pos < EntryCount(); ++pos) {
        if (!IsLive(pos) || Entry(pos).GetModified() != 1)
            continue;
        TableInfo& e = Entry(pos);
        ISTable* t = SlotObject(e);
        if (t != nullptr && StoreCanRead() && t->SameAsStoredRun(e.GetObjectId(), Store())) {
            e.SetModified(0);
            continue;
        }
        int numItems = -1;
        const int first = t != nullptr ? AppendRun(t, numItems) : GENERAL_FAILURE;
        if (first < 0) {
            jeq_log_message(1, "Table file %s: table %s was not written (code %d)",
                            OrNone(_filename.Get()), OrNone(e.GetName()), first);
            rc = FirstFailure(rc, first);
            continue;
        }
        e.SetObjectId(first);
        e.SetNumItems(numItems);
        e.SetModified(0);
        DropObject(e, t);
    }
    return rc;
}

// Create mode: the record run of every table, in directory order, into the emptied file.
int TblFileObj::WriteAllTables() {
    int rc = NO_ERROR;
    for (int pos = 0; pos < EntryCount(); ++pos) {
        if (!IsLive(pos))
            continue;
        TableInfo& e = Entry(pos);
        ISTable* t = SlotObject(e);
        int numItems = -1;
        const int r = t != nullptr ? AppendRun(t, numItems) : GENERAL_FAILURE;
        if (r < 0) {
            jeq_log_message(1, "Table file %s: table %s was not written (code %d)",
                            OrNone(_filename.Get()), OrNone(e.GetName()), r);
            rc = FirstFailure(rc, r);
            continue;
        }
        e.SetObjectId(r);
        e.SetNumItems(numItems);
    }
    return rc;
}

// Appends t's record run: the item number of its first item (numItems receives the run's
// length), or the store's negative code.
int TblFileObj::AppendRun(ISTable* t, int& numItems) {
    FileNavigator* nav = Store();
    const int first = t->WriteObject(nav);
    if (first < 0)
        return first;
    numItems = nav->GetNumItems() - first;
    return first;
}

// ---------------------------------------------------------------- compaction

namespace {

// Makes an empty file of a name of its own beside the table file, with the table file's
// permissions, for the compacted copy: two processes compacting one file at once must never
// write into each other's copy, nor rename one that the other is still writing.
std::string ReserveCompactionName(const char* fileName) {
    std::string name = std::string(fileName) + ".tmpXXXXXX";
    const int fd = mkstemp(name.data());
    if (fd < 0)
        return std::string();
    struct stat st {};
    if (stat(fileName, &st) == 0)
        fchmod(fd, st.st_mode & 07777);
    close(fd);
    return name;
}

} // namespace

int TblFileObj::_ShrinkFile(const char* fileName) {
    if (IsEmpty(fileName))
        return GENERAL_FAILURE;
    TblFileObj reader(0);
    if (reader.OpenFile(fileName, READ_MODE) < 0)
        return SHRINK_NO_READER;
    const std::string tmp = ReserveCompactionName(fileName);
    if (tmp.empty()) {
        jeq_log_message(1, "Table file %s was not compacted: no file for the copy could be made beside it", fileName);
        return GENERAL_FAILURE;
    }
    int rc = reader.CopyInto(tmp.c_str());
    if (rc < 0) {
        jeq_log_message(1, "Table file %s was not compacted (code %d)", fileName, rc);
        std::remove(tmp.c_str());
        return rc;
    }
    // The rename happens while the reader still holds the file, so no change made after the
    // copy is lost; processes already waiting for the lock then find the old file unlinked.
    rc = std::rename(tmp.c_str(), fileName) == 0 ? NO_ERROR : GENERAL_FAILURE;
    reader.CloseFile(DONT_MAKE_BIN, 0);
    return rc;
}

// Writes a copy of every block (by position) and every live table (under its own id) of this
// object's file into a new file made in create mode. Stops at the first table that cannot be
// read, so a compacted file never lacks a table.
int TblFileObj::CopyInto(const char* fileName) {
    TblFileObj writer(0);
    writer.OpenFile(fileName, WRITE_MODE);
    for (uWord b = 0; b < _fileIndex.numBlocks; ++b) {
        writer._fileIndex.blocks.Add(BlockInfo((*_fileIndex.blocks.Data())[b].GetName(), 0));
        ++writer._fileIndex.numBlocks;
    }
    for (int pos = 0; pos < EntryCount(); ++pos) {
        if (!IsLive(pos))
            continue;
        TableInfo& e = Entry(pos);
        std::unique_ptr<ISTable> t(_GetTable(e.GetId()));
        if (!t)
            return GENERAL_FAILURE;
        TableInfo copy(e.GetId(), 0);
        copy.SetBlock(e.GetBlock());
        copy.SetName(e.GetName());
        copy.SetNumItems(-1);
        writer.AddEntry(copy, t.release(), true);
    }
    return writer.CloseFile(MAKE_BIN, 0);
}

// ---------------------------------------------------------------- slots

size_t TblFileObj::AddressSet::SlotOf(uintptr_t key) const {
    return static_cast<size_t>((key >> 4) * 0x9E3779B97F4A7C15ULL >> 20) & (_slots.size() - 1);
}

bool TblFileObj::AddressSet::Contains(const void* p) const {
    const auto key = reinterpret_cast<uintptr_t>(p);
    if (_count == 0 || key == 0)
        return false;
    for (size_t i = SlotOf(key);; i = (i + 1) & (_slots.size() - 1)) {
        if (_slots[i] == key)
            return true;
        if (_slots[i] == 0)
            return false;
    }
}

void TblFileObj::AddressSet::Insert(const void* p) {
    const auto key = reinterpret_cast<uintptr_t>(p);
    if (key == 0 || Contains(p))
        return;
    if (2 * (_count + 1) > _slots.size()) {
        std::vector<uintptr_t> old(std::max<size_t>(64, 2 * _slots.size()), 0);
        old.swap(_slots);
        _count = 0;
        for (uintptr_t k : old)
            if (k != 0)
                Insert(reinterpret_cast<const void*>(k));
    }
    size_t i = SlotOf(key);
    while (_slots[i] != 0)
        i = (i + 1) & (_slots.size() - 1);
    _slots[i] = key;
    ++_count;
}

void TblFileObj::AddressSet::Clear() {
    _slots.clear();
    _count = 0;
}

void TblFileObj::_ManageTableSpace() {
    if (_lastTableInMem < _tablesAllocated - 1)
        return;
    int capacity = _tablesAllocated;
    while (_lastTableInMem >= capacity - 1)
        capacity += TABLES_INCR;
    _tableObjs.resize(static_cast<std::size_t>(capacity));
    _tablesAllocated = capacity;
}

ISTable* TblFileObj::SlotObject(const TableInfo& e) const {
    const int slot = e.GetMemId();
    if (slot < 0 || slot > _lastTableInMem)
        return nullptr;
    return _tableObjs[static_cast<std::size_t>(slot)].get();
}

int TblFileObj::TakeSlot(ISTable* t) {
    _ManageTableSpace();
    ++_lastTableInMem;
    _tableObjs[static_cast<std::size_t>(_lastTableInMem)].reset(t);
    _everHeld.Insert(t);
    return _lastTableInMem;
}

// The entry's slot takes t; an earlier object there that is not t itself is destroyed.
void TblFileObj::PutInSlot(TableInfo& e, ISTable* t) {
    const int slot = e.GetMemId();
    if (slot >= 0 && slot <= _lastTableInMem) {
        auto& held = _tableObjs[static_cast<std::size_t>(slot)];
        if (held.get() != t) {
            held.reset(t);
            _everHeld.Insert(t);
        }
        return;
    }
    e.SetMemId(TakeSlot(t));
}

// The entry no longer keeps an object; t is destroyed (with the slot that held it, if any).
void TblFileObj::DropObject(TableInfo& e, ISTable* t) {
    const int slot = e.GetMemId();
    if (slot >= 0 && slot <= _lastTableInMem &&
        _tableObjs[static_cast<std::size_t>(slot)].get() == t)
        _tableObjs[static_cast<std::size_t>(slot)].reset();
    else
        delete t;
    e.SetMemId(-1);
}

// A table handed in that this object already keeps for another entry leaves that entry (which
// loads it again from the file when asked), so that no object is ever owned twice.
void TblFileObj::DetachFromOtherEntries(ISTable* t, const TableInfo* keeper) {
    if (!_everHeld.Contains(t))
        return; // never kept: no slot to search
    for (int slot = 0; slot <= _lastTableInMem; ++slot) {
        auto& held = _tableObjs[static_cast<std::size_t>(slot)];
        if (held.get() != t || (keeper != nullptr && keeper->GetMemId() == slot))
            continue;
        (void)held.release();
        for (int pos = 0; pos < EntryCount(); ++pos) {
            if (IsLive(pos) && Entry(pos).GetMemId() == slot) {
                Entry(pos).SetMemId(-1);
                Entry(pos).SetModified(0);
            }
        }
    }
}

void TblFileObj::RemoveSlot(int slot) {
    auto at = _tableObjs.begin() + slot;
    at->reset();
    _tableObjs.erase(at);
    _tableObjs.emplace_back();
    --_lastTableInMem;
    for (int pos = 0; pos < EntryCount(); ++pos) {
        if (IsLive(pos) && Entry(pos).GetMemId() > slot)
            Entry(pos).SetMemId(Entry(pos).GetMemId() - 1);
    }
}

void TblFileObj::ClearDirectory() {
    ForgetLastBlock();
    _tableObjs.clear();
    _everHeld.Clear();
    _tablesAllocated = 0;
    _lastTableInMem = -1;
    _fileIndex.tables.Clear();
    _fileIndex.blocks.Clear();
    _fileIndex.numTables = 0;
    _fileIndex.numBlocks = 0;
}

// ---------------------------------------------------------------- directory look-ups

TableInfo& TblFileObj::Entry(int position) {
    return (*_fileIndex.tables.Data())[static_cast<unsigned>(position)];
}

bool TblFileObj::IsLive(int position) {
    return (*_fileIndex.tables.Deleted())[static_cast<unsigned>(position)] == 0;
}

int TblFileObj::FindBlock(const char* blockName) {
    if (blockName == nullptr || _fileIndex.numBlocks == 0)
        return -1;
    if (_lastBlockPos >= 0 && _lastBlockName == blockName)
        return _lastBlockPos;
    const int pos = _fileIndex.blocks.Seek(BlockKey{blockName, _caseSense});
    if (pos >= 0) {
        _lastBlockName = blockName;
        _lastBlockPos = pos;
    }
    return pos;
}

int TblFileObj::FindTable(const std::string& id) {
    if (_fileIndex.numTables == 0)
        return -1;
    return _fileIndex.tables.Seek(TableKey{id.c_str(), _caseSense});
}

// The table id for a block name and table name: "_" block position "_" name, or "__" name for
// a missing block name; ok is false without a table name or for a block that does not exist.
std::string TblFileObj::TableId(const char* blockName, const char* tableName, bool& ok) {
    ok = !IsEmpty(tableName);
    if (!ok)
        return std::string();
    if (IsEmpty(blockName))
        return IdOf("", tableName);
    const int block = FindBlock(blockName);
    ok = block >= 0;
    return ok ? IdOf(std::to_string(block), tableName) : std::string();
}

char* TblFileObj::_BuildTableId(const char* block, const char* name, int lookUp) {
    if (IsEmpty(name))
        return nullptr;
    if (lookUp == 0 || IsEmpty(block))
        return NewText(IdOf(IsEmpty(block) ? "" : block, name).c_str());
    bool ok = false;
    const std::string id = TableId(block, name, ok);
    return ok ? NewText(id.c_str()) : nullptr;
}

char* TblFileObj::_GetInternalBlockId(const char* blockName) {
    if (IsEmpty(blockName))
        return nullptr;
    const int block = FindBlock(blockName);
    return block >= 0 ? NewText(std::to_string(block).c_str()) : nullptr;
}

char* TblFileObj::_GetExternalBlockName(const char* id) {
    if (IsEmpty(id))
        return nullptr;
    long position = 0;
    for (const char* p = id; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9' || position > INT32_MAX / 10)
            return nullptr;
        position = position * 10 + (*p - '0');
    }
    return GetBlockName(static_cast<int>(position));
}

int TblFileObj::_IsBlockPresent(const char* blockName) {
    return !IsEmpty(blockName) && FindBlock(blockName) >= 0 ? 1 : 0;
}

int TblFileObj::IsBlockPresent(const char* blockName) {
    return _IsBlockPresent(blockName);
}

int TblFileObj::_IsTablePresent(const char* block, const char* name) {
    bool ok = false;
    const std::string id = TableId(block, name, ok);
    return ok && FindTable(id) >= 0 ? 1 : 0;
}

int TblFileObj::IsTablePresent(const char* blockName, const char* tableName) {
    return _IsTablePresent(blockName, tableName);
}

int TblFileObj::IsTablePresent(const char* tableName) {
    return _IsTablePresent(_currentBlock.Get(), tableName);
}

int TblFileObj::_GetIndexFromId(const char* id) {
    if (id == nullptr)
        return NULL_TABLE_ID;
    return FindTable(id);
}

int TblFileObj::_GetIndexFromName(const char* block, const char* name) {
    bool ok = false;
    const std::string id = TableId(block, name, ok);
    return ok ? FindTable(id) : -1;
}

// ---------------------------------------------------------------- storing

int TblFileObj::WriteTable(ISTable* t, const char* tableName) {
    return WriteTable(t, _currentBlock.Get(), tableName);
}

int TblFileObj::WriteTable(ISTable* t, const char* blockName, const char* tableName) {
    if (t == nullptr || tableName == nullptr)
        return GENERAL_FAILURE;
    if (_mode == WRITE_MODE || _mode == PERM_WRITE_MODE)
        return _WriteTable(t, blockName, tableName, 1);
    if (_mode != UPDATE_MODE)
        return NOT_WRITABLE;
    if (*tableName == '\0')
        return GENERAL_FAILURE;
    bool ok = false;
    const std::string id = TableId(blockName, tableName, ok);
    const int pos = ok ? FindTable(id) : -1;
    if (pos < 0)
        return _WriteTable(t, blockName, tableName, 1);
    // A stored table taken again: kept, marked, and appended again when the file is closed.
    TableInfo& e = Entry(pos);
    DetachFromOtherEntries(t, &e);
    PutInSlot(e, t);
    e.SetModified(1);
    return 1;
}

// The store step: a block that does not exist is added and becomes current; in update and
// write-through modes the record run is appended now (create mode writes it at the close).
int TblFileObj::_WriteTable(ISTable* t, const char* blockName, const char* tableName, int keep) {
    if (t == nullptr || IsEmpty(blockName))
        return GENERAL_FAILURE;
    if (_mode != WRITE_MODE && _mode != UPDATE_MODE && _mode != PERM_WRITE_MODE)
        return NOT_WRITABLE;
    if (IsEmpty(tableName))
        return GENERAL_FAILURE;
    // The block is looked up once: nothing below adds or removes blocks.
    int block = FindBlock(blockName);
    if (block < 0) {
        _AddDataBlock(blockName);
        block = FindBlock(blockName);
    }
    SetDataBlock(blockName);
    const std::string blockId = std::to_string(block);
    const std::string id = block >= 0 ? IdOf(blockId, tableName) : std::string();
    int first = 0;
    int numItems = -1;
    if (_mode != WRITE_MODE) {
        if (!StoreCanAppend())
            return NO_STORE_TO_APPEND;
        first = AppendRun(t, numItems);
        if (first < 0) {
            jeq_log_message(1, "Table file %s: appending table %s failed with code %d",
                            OrNone(_filename.Get()), tableName, first);
            return first;
        }
    }
    const bool kept = keep != 0 && _mode != PERM_WRITE_MODE;
    const int pos = FindTable(id);
    if (pos >= 0) {
        TableInfo& e = Entry(pos);
        e.SetObjectId(first);
        e.SetNumItems(numItems);
        DetachFromOtherEntries(t, &e);
        if (kept)
            PutInSlot(e, t);
        else
            DropObject(e, t);
        return first;
    }
    TableInfo e(id.c_str(), _caseSense);
    e.SetObjectId(first);
    e.SetBlock(blockId.c_str());
    e.SetName(tableName);
    e.SetNumItems(numItems);
    AddEntry(e, t, kept);
    return first;
}

// A new directory entry, last in directory order; its object is kept in a new slot or
// destroyed. The directory takes e's texts over.
void TblFileObj::AddEntry(TableInfo& e, ISTable* t, bool keep) {
    DetachFromOtherEntries(t, nullptr);
    e.SetModified(0);
    if (keep) {
        e.SetMemId(TakeSlot(t));
    } else {
        e.SetMemId(-1);
        delete t;
    }
    ++_fileIndex.numTables;
    _fileIndex.tables.Add(std::move(e));
}

// ---------------------------------------------------------------- fetching

ISTable* TblFileObj::GetTablePtr(const char* tableName) {
    return GetTablePtr(_currentBlock.Get(), tableName);
}

ISTable* TblFileObj::GetTablePtr(const char* blockName, const char* tableName) {
    bool ok = false;
    const std::string id = TableId(blockName, tableName, ok);
    return ok ? _GetTablePtr(id.c_str()) : nullptr;
}

ISTable* TblFileObj::_GetTablePtr(const char* id) {
    if (IsEmpty(id))
        return nullptr;
    const int pos = FindTable(id);
    return pos < 0 ? nullptr : TableAt(pos);
}

// The table of a directory entry, kept in memory once loaded.
ISTable* TblFileObj::TableAt(int pos) {
    TableInfo& e = Entry(pos);
    if (ISTable* kept = SlotObject(e))
        return kept;
    int numItems = -1;
    ISTable* t = LoadTable(e, &numItems).release();
    if (t == nullptr)
        return nullptr;
    // The run's item count lets a later deletion mark exactly the run's items.
    e.SetNumItems(numItems);
    e.SetMemId(TakeSlot(t));
    return t;
}

ISTable* TblFileObj::GetTable(const char* blockName, const char* tableName) {
    bool ok = false;
    const std::string id = TableId(blockName, tableName, ok);
    return ok ? _GetTable(id.c_str()) : nullptr;
}

ISTable* TblFileObj::_GetTable(const char* id) {
    if (IsEmpty(id))
        return nullptr;
    const int pos = FindTable(id);
    if (pos < 0)
        return nullptr;
    TableInfo& e = Entry(pos);
    if (ISTable* kept = SlotObject(e)) {
        auto copy = std::make_unique<ISTable>(0);
        copy->Copy(kept);
        return copy.release();
    }
    return LoadTable(e, nullptr).release();
}

// Reads an entry's record run into a new table. A table that cannot be read (no store that
// reads, or a run that does not read back whole) is reported as missing and logged, never
// handed out empty or in part.
std::unique_ptr<ISTable> TblFileObj::LoadTable(const TableInfo& e, int* numItems) {
    if (!StoreCanRead()) {
        jeq_log_message(1,
                        "Table file %s: table %s cannot be read, the file is not open for "
                        "reading",
                        OrNone(_filename.Get()), OrNone(e.GetName()));
        return nullptr;
    }
    auto t = std::make_unique<ISTable>(0);
    const int rc = t->GetObject(e.GetObjectId(), Store());
    if (rc < 0) {
        jeq_log_message(1, "Table file %s: table %s (item %d) cannot be read, code %d",
                        OrNone(_filename.Get()), OrNone(e.GetName()), e.GetObjectId(), rc);
        return nullptr;
    }
    if (numItems != nullptr)
        *numItems = RunLength(Store(), e.GetObjectId()).Count();
    return t;
}

// ---------------------------------------------------------------- deleting

int TblFileObj::DeleteTable(const char* tableName) {
    return DeleteTable(_currentBlock.Get(), tableName);
}

int TblFileObj::DeleteTable(const char* blockName, const char* tableName) {
    bool ok = false;
    const std::string id = TableId(blockName, tableName, ok);
    if (!ok)
        return TABLE_NOT_FOUND;
    return _DeleteTable(id.c_str());
}

int TblFileObj::_DeleteTable(const char* id) {
    if (IsEmpty(id))
        return GENERAL_FAILURE;
    const int pos = FindTable(id);
    if (pos < 0)
        return GENERAL_FAILURE;
    TableInfo& e = Entry(pos);
    const int slot = e.GetMemId();
    if (slot >= 0 && slot <= _lastTableInMem)
        RemoveSlot(slot);
    if (_mode == UPDATE_MODE && StoreCanAppend() && e.GetNumItems() >= 0) {
        for (int k = 0; k < e.GetNumItems(); ++k)
            Store()->Delete(e.GetObjectId() + k);
    }
    --_fileIndex.numTables;
    _fileIndex.tables.SetCurrent(pos);
    _fileIndex.tables.Delete();
    return NO_ERROR;
}

// ---------------------------------------------------------------- name lists

char** TblFileObj::ListEntries(int& n, const char* (*pick)(const TableInfo&)) {
    n = 0;
    if (_fileIndex.numTables == 0)
        return nullptr;
    char** out = new char*[_fileIndex.numTables];
    for (int pos = 0; pos < EntryCount() && n < static_cast<int>(_fileIndex.numTables); ++pos) {
        if (IsLive(pos))
            out[n++] = NewText(pick(Entry(pos)));
    }
    return out;
}

char** TblFileObj::GetTableNames(int& n) {
    return ListEntries(n, [](const TableInfo& e) -> const char* { return e.GetName(); });
}

char** TblFileObj::_GetTableIds(int& n) {
    return ListEntries(n, [](const TableInfo& e) -> const char* { return e.GetId(); });
}

char** TblFileObj::_GetTableBlockNames(int& n) {
    return ListEntries(n, [](const TableInfo& e) -> const char* { return e.GetBlock(); });
}

char** TblFileObj::GetTableNames(const char* blockName, int& n) {
    n = 0;
    const int block = FindBlock(blockName);
    if (_fileIndex.numTables == 0 || block < 0)
        return nullptr;
    const std::string blockId = std::to_string(block);
    char** out = new char*[_fileIndex.numTables];
    for (int pos = 0; pos < EntryCount() && n < static_cast<int>(_fileIndex.numTables); ++pos) {
        if (!IsLive(pos))
            continue;
        const TableInfo& e = Entry(pos);
        if (e.GetName() != nullptr && e.GetBlock() != nullptr && blockId == e.GetBlock())
            out[n++] = NewText(e.GetName());
    }
    return out;
}

// The directory entry's block position, or -1 for an entry without a name or with a block
// that is not one of the file's blocks.
int TblFileObj::EntryBlock(int pos) {
    if (!IsLive(pos))
        return -1;
    const TableInfo& e = Entry(pos);
    const char* block = e.GetBlock();
    if (e.GetName() == nullptr || block == nullptr || *block == '\0')
        return -1;
    // The entry names its block by position, as decimal text.
    unsigned long n = 0;
    for (const char* p = block; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9' || n >= _fileIndex.numBlocks)
            return -1;
        n = n * 10 + static_cast<unsigned long>(*p - '0');
    }
    return n < _fileIndex.numBlocks ? static_cast<int>(n) : -1;
}

// Entry positions grouped by block, each group in directory order.
std::vector<std::vector<int>> TblFileObj::PositionsByBlock() {
    std::vector<std::vector<int>> byBlock(_fileIndex.numBlocks);
    for (int pos = 0; pos < EntryCount(); ++pos) {
        const int block = EntryBlock(pos);
        if (block >= 0)
            byBlock[static_cast<unsigned>(block)].push_back(pos);
    }
    return byBlock;
}

std::vector<std::vector<std::string>> TblFileObj::TableNamesByBlock() {
    std::vector<std::vector<std::string>> byBlock;
    for (const std::vector<int>& positions : PositionsByBlock()) {
        std::vector<std::string>& names = byBlock.emplace_back();
        for (int pos : positions)
            names.emplace_back(Entry(pos).GetName());
    }
    return byBlock;
}

void TblFileObj::VisitTablesByBlock(const std::function<void(int, const char*, ISTable*)>& visit) {
    const std::vector<std::vector<int>> byBlock = PositionsByBlock();
    for (size_t block = 0; block < byBlock.size(); ++block)
        for (int pos : byBlock[block])
            visit(static_cast<int>(block), Entry(pos).GetName(), TableAt(pos));
}

// ---------------------------------------------------------------- data blocks

char* TblFileObj::GetBlockName(int i) {
    if (i < 0 || static_cast<uWord>(i) >= _fileIndex.numBlocks)
        return nullptr;
    return NewText((*_fileIndex.blocks.Data())[static_cast<unsigned>(i)].GetName());
}

char** TblFileObj::GetBlockNames(int& n) {
    n = static_cast<int>(_fileIndex.numBlocks);
    if (n == 0)
        return nullptr;
    char** out = new char*[static_cast<std::size_t>(n)];
    for (int i = 0; i < n; ++i)
        out[i] = NewText((*_fileIndex.blocks.Data())[static_cast<unsigned>(i)].GetName());
    return out;
}

int TblFileObj::GetBlockOrder(const char* blockName) {
    return FindBlock(blockName);
}

void TblFileObj::_AddDataBlock(const char* blockName) {
    if (_IsBlockPresent(blockName))
        return;
    _fileIndex.blocks.Add(BlockInfo(blockName != nullptr ? blockName : "", _caseSense));
    ++_fileIndex.numBlocks;
}

// An empty or taken name gets " # " and a number appended, counting up from the number of
// blocks plus one until the name is free, so two blocks never merge.
CifString TblFileObj::AddDataBlock(const char* blockName) {
    CifString r(blockName != nullptr ? blockName : "");
    if (IsEmpty(blockName))
        _statusInd |= 2;
    if (r.Length() == 0 || _IsBlockPresent(r.Text())) {
        const std::string base(r.Text());
        std::string candidate;
        for (long k = static_cast<long>(_fileIndex.numBlocks) + 1;; ++k) {
            candidate = base;
            candidate += " # ";
            candidate += std::to_string(k);
            if (!_IsBlockPresent(candidate.c_str()))
                break;
        }
        r = candidate.c_str();
        _statusInd |= 1;
    }
    _AddDataBlock(r.Text());
    return r;
}

int TblFileObj::RenameBlock(const char* newName, int i) {
    if (newName == nullptr || i < 0 || static_cast<uWord>(i) >= _fileIndex.numBlocks)
        return GENERAL_FAILURE;
    ForgetLastBlock();
    _fileIndex.blocks.SetCurrent(i);
    _fileIndex.blocks.ReplData(BlockInfo(newName, _caseSense));
    return 1;
}

void TblFileObj::SetDataBlock(const char* blockName) {
    if (blockName == nullptr || blockName == _currentBlock.Get())
        return;
    _currentBlock.Set(blockName);
}

void TblFileObj::SetDataBlock(int i) {
    std::unique_ptr<char[]> name(GetBlockName(i));
    if (name)
        _currentBlock.Set(name.get());
}

// ---------------------------------------------------------------- debugging

void TblFileObj::PrintHeaderInfo() {
    const char* banner = "****************************************************************";
    std::printf("%s\n", banner);
    std::printf("File name: %s\n", OrNone(_filename.Get()));
    std::printf("File mode: %d\n", _mode);
    std::printf("Current Data Block: %s\n", OrNone(_currentBlock.Get()));
    std::printf("numBlocks = %u\n", _fileIndex.numBlocks);
    std::printf("numTables = %u\n", _fileIndex.numTables);
    std::printf("numTablesAllocated  = %u\n", _fileIndex.tablesAllocated);
    for (uWord b = 0; b < _fileIndex.numBlocks; ++b)
        std::printf("Block [%u] %s\n", b, OrNone((*_fileIndex.blocks.Data())[b].GetName()));
    for (int pos = 0; pos < EntryCount(); ++pos) {
        if (!IsLive(pos))
            continue;
        const TableInfo& e = Entry(pos);
        std::printf("Table [%d] %s\n", pos, OrNone(e.GetId()));
        std::printf("block = %s\n", OrNone(e.GetBlock()));
        std::printf("name = %s\n", OrNone(e.GetName()));
        std::printf("objectId = %d\n", e.GetObjectId());
        std::printf("memId = %d\n", e.GetMemId());
        std::printf("numItems = %d\n", e.GetNumItems());
    }
    std::printf("%s\n", banner);
}
