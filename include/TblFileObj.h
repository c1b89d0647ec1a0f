// TblFileObj: the table file object. It opens a table file (an item store holding one record
// run per table and a closing directory of tables and data blocks) in one of four modes,
// keeps the directory in two trees, loads tables on first use and keeps them, takes new and
// changed tables, and writes what changed when it is closed.
//
// Ownership: tables in the object's slots belong to it. GetTablePtr hands such a table out;
// it stays valid until it is replaced or deleted, until CloseFile in update mode writes it,
// or until the object is destroyed. GetTable returns a new table the caller deletes.
// WriteTable takes over its table when the result is 0 or more (never destroying a table it
// already holds as that very object); on a negative result the table stays the caller's.
// GetBlockName, GetBlockNames and both GetTableNames return arrays made with new[] of texts
// made with new[]: the caller releases each text and the array with delete[].
//
// Locks: read mode holds a shared lock on the file, update and write-through modes an
// exclusive one, from the open to the close. Create mode opens nothing until
// CloseFile(MAKE_BIN), which locks the file exclusively, empties it, writes it and releases
// it. Within one process a file has one store, shared by every object that opens it (see
// TableFileStore.h), so reopening a file never lets go of its lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BTreeObj.h"
#include "BlockInfo.h"
#include "CifString.h"
#include "FileNavigator.h"
#include "ISTable.h"
#include "OwnedText.h"
#include "TableFileStore.h"
#include "TableInfo.h"

class RunSink;

class TblFileObj {
public:
    static const int TABLES_INCR = 250;
    static const int BLOCKS_INCR = 100;
    static const int MAKE_BIN = 1;
    static const int DONT_MAKE_BIN = 0;

    // The directory of the file.
    struct _fileIndexS {
        uWord numBlocks;
        uWord numTables;
        uWord tablesAllocated;
        BTreeObj<TableInfo> tables;
        BTreeObj<BlockInfo> blocks;
    };

    // Opens fileName in mode (1 read, 2 create, 3 update, 4 write-through); the result of the
    // open is not reported: a file that fails to open leaves an object without tables.
    TblFileObj(const char* fileName, int mode, int caseSense);
    explicit TblFileObj(int caseSense);
    // Closes as CloseFile(DONT_MAKE_BIN, 0) does (update and write-through modes write what
    // changed; create mode writes nothing) and releases everything.
    virtual ~TblFileObj();
    TblFileObj(const TblFileObj&) = delete;
    TblFileObj& operator=(const TblFileObj&) = delete;

    // 0, a negative item-store code, or the directory reader's code: FILE_HEADER_INCONSISTENCY
    // (-21) for a file without a directory, after which an update-mode object stays usable as
    // a new, empty file. A successful open replaces whatever directory the object had.
    int OpenFile(const char* fileName, int mode);
    // The result of the last OpenFile, the constructor's included: a caller that must not
    // take an unreadable file for an empty one asks here (0 for an object never opened).
    int OpenStatus() const { return _openStatus; }
    // Writes what the mode asks for and closes the file. The write request matters only in
    // create mode; a nonzero shrink compacts the file after closing. 0, or the first negative
    // code of the writes, the close and the compaction (each failure is logged as an error).
    int CloseFile(int writeFlag, int shrink);
    void Clear();
    void Reset();

    // ---- tables (the table name must not be empty)
    ISTable* GetTablePtr(const char* blockName, const char* tableName);
    ISTable* GetTablePtr(const char* tableName);
    ISTable* GetTable(const char* blockName, const char* tableName);
    int WriteTable(ISTable* t, const char* blockName, const char* tableName);
    int WriteTable(ISTable* t, const char* tableName);
    int DeleteTable(const char* blockName, const char* tableName);
    int DeleteTable(const char* tableName);
    int IsTablePresent(const char* blockName, const char* tableName);
    int IsTablePresent(const char* tableName);
    char** GetTableNames(int& n);
    char** GetTableNames(const char* blockName, int& n);
    // The table names of every block, by block position, each in the order first stored:
    // one pass over the directory, for callers that walk the whole file.
    std::vector<std::vector<std::string>> TableNamesByBlock();
    // The same walk handing each table over with the stored table itself (loaded when first
    // asked for, null when it cannot be loaded), so a caller walking the whole file looks
    // nothing up by name and copies no name: visit gets the block position, the table name
    // (valid during the call) and the table, block after block.
    void VisitTablesByBlock(const std::function<void(int, const char*, ISTable*)>& visit);

    // ---- data blocks
    int GetNumBlocks() const { return static_cast<int>(_fileIndex.numBlocks); }
    char* GetBlockName(int i);
    char** GetBlockNames(int& n);
    int GetBlockOrder(const char* blockName);
    CifString AddDataBlock(const char* blockName);
    int RenameBlock(const char* newName, int i);
    int IsBlockPresent(const char* blockName);
    void SetDataBlock(const char* blockName);
    void SetDataBlock(int i);

    const char* GetDataBlock() const { return _currentBlock.Get(); }
    const char* GetFileName() const { return _filename.Get(); }
    int GetFileMode() const { return _mode; }
    int GetCaseSensitivity() const { return _caseSense; }
    int GetStatusInd() const { return _statusInd; }

    void PrintHeaderInfo();

protected:
    char* _BuildTableId(const char* block, const char* name, int lookUp);
    char* _GetInternalBlockId(const char* blockName);
    char* _GetExternalBlockName(const char* id);
    int _IsBlockPresent(const char* blockName);
    int _IsTablePresent(const char* block, const char* name);
    int _GetIndexFromId(const char* id);
    int _GetIndexFromName(const char* block, const char* name);
    char** _GetTableIds(int& n);
    char** _GetTableBlockNames(int& n);
    void _AddDataBlock(const char* blockName);
    void _ManageTableSpace();
    int _ReadFileIndex();
    int _WriteFileIndex();
    ISTable* _GetTablePtr(const char* id);
    ISTable* _GetTable(const char* id);
    int _DeleteTable(const char* id);
    int _WriteTable(ISTable* t, const char* blockName, const char* tableName, int keep);
    int _ShrinkFile(const char* fileName);

    TableFileStore::Lease _f; // the open item store, or none
    OwnedText _filename;
    int _mode;
    OwnedText _currentBlock;
    _fileIndexS _fileIndex;
    std::vector<std::unique_ptr<ISTable>> _tableObjs; // the slots; size is _tablesAllocated
    int _lastTableInMem;
    int _tablesAllocated;
    int _caseSense;
    int _statusInd;
    int _openStatus = 0;

private:
    // Addresses in an open-addressing table that only grows until it is emptied.
    class AddressSet {
    public:
        void Insert(const void* p);
        bool Contains(const void* p) const;
        void Clear();

    private:
        size_t SlotOf(uintptr_t key) const;
        std::vector<uintptr_t> _slots; // 0 for an empty slot
        size_t _count = 0;
    };
    // Every object a slot took since the slots were last emptied (a superset of the objects
    // held now), so that a table never kept costs no search through the slots.
    AddressSet _everHeld;

    FileNavigator* Store() const { return _f.Nav(); }
    bool StoreCanRead() const;
    bool StoreCanAppend() const;
    void ReleaseStoreFor(const TableFileStore::Lease& fresh);
    int OpenForCreate();
    int WriteDirectoryAndClose();
    void EmitDirectory(RunSink& out);
    bool DirectoryIsCurrent();
    int CloseStore();
    int OpenStore(const char* fileName, int mode);
    int WriteChangedTables();
    int WriteAllTables();
    int AppendRun(ISTable* t, int& numItems);
    int CopyInto(const char* fileName);

    // Directory entries by position in the table tree (directory order).
    TableInfo& Entry(int position);
    bool IsLive(int position);
    int EntryCount() { return static_cast<int>(_fileIndex.tables.Data()->Length()); }
    int EntryBlock(int position);
    std::vector<std::vector<int>> PositionsByBlock();
    ISTable* TableAt(int position);
    int FindBlock(const char* blockName);
    // The last block name found and its position: a reader stores table after table into one
    // block. Adding a block leaves it right (an equal name joins after the first); renaming
    // and emptying the directory forget it.
    std::string _lastBlockName;
    int _lastBlockPos = -1;
    void ForgetLastBlock() { _lastBlockPos = -1; }
    int FindTable(const std::string& id);
    std::string TableId(const char* blockName, const char* tableName, bool& ok);
    void AddEntry(TableInfo& e, ISTable* t, bool keep);
    void ClearDirectory();
    char** ListEntries(int& n, const char* (*pick)(const TableInfo&));

    // Slots.
    ISTable* SlotObject(const TableInfo& e) const;
    int TakeSlot(ISTable* t);
    void PutInSlot(TableInfo& e, ISTable* t);
    void DropObject(TableInfo& e, ISTable* t);
    void DetachFromOtherEntries(ISTable* t, const TableInfo* keeper);
    void RemoveSlot(int slot);
    std::unique_ptr<ISTable> LoadTable(const TableInfo& e, int* numItems);

    // Directory reading.
    void NoteBlockNameFlags(char** names, uWord m);
};
