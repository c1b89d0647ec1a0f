// Item store navigator: numbered, typed items (words, word arrays, strings, string lists) in
// a file of 8192-byte blocks, with the item index kept in memory and written at close.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "BlockIO.h"
#include "ItemStoreCodes.h"

// Open modes of the item store (and of the table file).
inline constexpr int READ_MODE = 1;
inline constexpr int WRITE_MODE = 2;      // create: the file is emptied
inline constexpr int UPDATE_MODE = 3;     // read and append; created when missing
inline constexpr int PERM_WRITE_MODE = 4; // a table-file mode; the store opens it read-only

// Item kind codes as stored in the index (3 to 6 are declared, never stored).
inline constexpr uWord NO_TYPE = 0;
inline constexpr uWord STRINGS_TYPE = 1;
inline constexpr uWord STRING_TYPE = 2;
inline constexpr uWord INT_TYPE = 3;
inline constexpr uWord LONG_TYPE = 4;
inline constexpr uWord FLOAT_TYPE = 5;
inline constexpr uWord DOUBLE_TYPE = 6;
inline constexpr uWord WORD_TYPE = 7;
inline constexpr uWord WORDS_TYPE = 8;
inline constexpr uWord UWORD_TYPE = 9;
inline constexpr uWord UWORDS_TYPE = 10;

inline constexpr uWord INDEX_INCREMENT = 1000; // first index capacity, growth step under pressure
inline constexpr uWord WORDSIZE = 4;
inline constexpr uWord MAX_UWORD = 2147483647; // largest value an unsigned word item may hold

// How the store stays readable whatever happens to the process:
// - In update mode new items go after the end of the file's current item index (not over
//   it), the new index after them, and the header last (after the data reached the disk).
//   A process that dies at any point, or a store destroyed without CloseFile, leaves a
//   header that still describes a complete index: the file opens with its old content, or
//   with the new content once the header is written. Readers use only the index, so files
//   stay readable both ways; an updated file keeps its old index blocks as dead space.
//   An update-mode store closed without changes is left as it was. (Update* rewrites of an
//   item in place are the exception: they change bytes the index in force points at.)
// - Appended bytes gather in memory and reach the file in large writes (when enough have
//   gathered, before a rewrite in place, and at CloseFile before the index); reads of items
//   appended in the same open see them at once. Every write is checked. An append whose
//   bytes fail to reach the file while it runs returns a negative code and no item number.
//   Appended bytes lost to a failed write (of that append or an earlier one) make every
//   later write of the open fail: further appends are refused the same way, and CloseFile
//   returns a negative code without writing the index or the header. A write failure found
//   only at CloseFile (the last appended bytes, the index or the header) likewise makes it
//   return a negative code. In each case the previous header stays in force: the file keeps
//   its old content.
// - The header, the index and every item are checked against the file's real size before
//   anything is allocated or copied; a damaged file gives a negative code, never a crash.
// - A store whose ReadFileHeader failed holds no index: item operations answer
//   HEADER_NOT_READ_YET and CloseFile writes nothing.
// Memory handed out by the Get operations comes from the C allocator; release it with free().
// An index that cannot grow (memory limit) gives ALLOCATION_ERROR; the store never ends the
// process. Locks: see BlockIO.h. For the table-file layer: keep one open store per file per
// process, and close a store before opening its file again; a store closed after another
// one opened the same file would write its index behind the other's back.
class FileNavigator {
public:
    // Block 0, bytes 0 to 31.
    struct _header {
        uWord fileIndexBlock;
        uWord fileIndexNumBlocks;
        uWord fileIndexLength;
        uWord numIndices;
        uWord reserved[4];
    };
    // One item index entry, 32 bytes; blockNumber is negated for a deleted item.
    struct Index {
        Word blockNumber;
        uWord offset;
        uWord length;
        uWord dataType;
        uWord vLength;
        uWord reserved[3];
    };

    FileNavigator();
    ~FileNavigator();
    FileNavigator(const FileNavigator&) = delete;
    FileNavigator& operator=(const FileNavigator&) = delete;

    int OpenFile(const char* fileName, int mode, int verbose);
    // What tells one committed content of the store in fileName from the next: the file
    // (device and inode) and its header. Every close that writes an index writes a new
    // header (the new index always lies past the old one), so the text changes with every
    // close that wrote the file, and stays the same through one stopped before its header.
    // "" when the file cannot be opened.
    static std::string CommittedState(const char* fileName);
    int ReadFileHeader();
    int CloseFile();
    // The number of items the store holds, deleted ones included (the number the next
    // appended item gets); 0 until ReadFileHeader has succeeded.
    Word GetNumItems() const { return _indexValid ? static_cast<Word>(_nextDataItemIndex) : 0; }
    // Whether an item was appended, rewritten or deleted since the file was opened.
    bool HasChanges() const { return _changed; }

    char* GetString(Word item, int& err);
    char** GetStrings(Word item, uWord& n, int& err);
    // The strings item as stored, without a copy per string: lengths receives the n string
    // lengths and bytes the strings one after another (both are resized). 0 or the code
    // GetStrings would give; on failure both come back empty.
    int GetStringsBytes(Word item, std::vector<uWord>& lengths, std::vector<char>& bytes);
    Word GetWord(Word item, int& err);
    uWord GetUWord(Word item, int& err);
    Word* GetWords(Word item, uWord& n, int& err);
    uWord* GetUWords(Word item, uWord& n, int& err);

    int WriteString(const char* text, Word& item);
    int WriteStrings(char** texts, uWord n, Word& item, uWord* lengths = nullptr, uWord total = 0);
    int WriteWord(Word value, Word& item);
    int WriteUWord(uWord value, Word& item);
    int WriteWords(Word* values, uWord n, Word& item);
    int WriteUWords(uWord* values, uWord n, Word& item);

    // Whether the item holds exactly what the Write call of the same kind would store now:
    // kind, length and every byte (HoldsKind: the kind alone). False for an item that cannot
    // be read. The item's bytes are read once into a buffer the navigator keeps; nothing is
    // allocated per string.
    bool HoldsString(Word item, const char* text);
    bool HoldsStrings(Word item, char** texts, uWord n);
    bool HoldsWord(Word item, Word value);
    bool HoldsWords(Word item, const Word* values, uWord n);
    bool HoldsUWords(Word item, const uWord* values, uWord n);
    bool HoldsKind(Word item, uWord dataType);

    int Delete(Word item);
    int UpdateString(const char* text, Word item, Word& newItem);
    int UpdateStrings(char** texts, uWord n, Word item, Word& newItem);
    int UpdateWord(Word value, Word item, Word& newItem);
    int UpdateWords(Word* values, uWord n, Word item, Word& newItem);
    int UpdateUWord(uWord value, Word item, Word& newItem);
    int UpdateUWords(uWord* values, uWord n, Word item, Word& newItem);

    // In verbose mode writes " (<text of code>) " and a newline to "FileNavigator.log".
    void PrintError(int code);

    static Word SwapWord(Word value);
    static uWord SwapUWord(uWord value);
    static void SwapHeader(_header in, _header& out);
    static void SwapIndex(Index in, Index& out);

private:
    struct Position {
        uWord block;
        uWord offset;
    };
    // The bytes of one item to be written: a prefix word and up to three byte runs.
    struct Payload;
    enum class Check;
    struct CheckContext;

    void Clear();
    void Free();
    void Reset();
    int HoldEmptyIndex();
    int GetLastDataBuffer();
    int GetDataBufferAtIndex(Word item);
    int LoadBlock(uWord n);
    Position AppendPosition() const;
    int GrowIndex();
    int RunChecks(const Check* checks, std::size_t count, const CheckContext& context) const;
    int CheckUpdate(const CheckContext& context) const;
    int WriteItemAt(Word k, uWord dataType, const Payload& payload);
    int StoreBlockPart(uWord end, bool inPlace);
    int PutBytes(const char* data, std::uint64_t count, bool inPlace);
    int Append(uWord dataType, const Payload& payload, Word& item);
    int Relocate(uWord dataType, const Payload& payload, Word item, Word& newItem);
    int BeginRead(Word item, uWord dataType, int typeError, const Index*& entry, int& got);
    uWord ReadWordItem(Word item, uWord dataType, int typeError, int integrityError, int& err);
    int CopyItemBytes(const Index& entry, std::uint64_t from, std::uint64_t count, char* dest);
    bool ItemFitsFile(const Index& entry, std::uint64_t bytes) const;
    template <typename T>
    T* GetArray(Word item, uWord dataType, int typeError, int integrityError, uWord& n, int& err);
    template <typename T>
    int UpdateArray(const T* values, uWord n, Word item, Word& newItem, uWord dataType,
                    int typeError, int nullError);
    int WriteIndexAndHeader();
    bool Holds(Word item, uWord dataType, const Payload& payload);

    _header _indexInfo;
    Index* _indices;
    std::ofstream _log;
    int _verbose;
    uWord _indicesAllocated;
    uWord _currentOffset;
    uWord _currentBlock;
    uWord _nextDataItemIndex;
    const char* _filename;
    char* _buffer;
    int _mode;
    BlockIO _theBlock;

    bool _indexValid;      // ReadFileHeader succeeded since the open
    bool _changed;         // an item was appended, rewritten or deleted since the open
    bool _startedEmpty;    // the file held no items when its header was read
    uWord _firstFreeBlock; // first block after the index read at open: appends start there
    uWord _writtenFrom;    // first byte of the current block that the item being written uses
    std::vector<char> _compared; // the bytes of the item a Holds call compares
};

// Binary search over n pointers sorted by compare; compare(key, element) gets the stored
// pointer itself. The position of a match, or -1.
int binSearch(const void* key, const void* base, std::size_t n, std::size_t size,
              int (*compare)(const void*, const void*));
