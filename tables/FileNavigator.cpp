// Item store navigator: typed items in 8192-byte blocks, an item index in memory written at
// close, crash-safe placement in update mode and strict checks of damaged files.
#include "FileNavigator.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Held in 64 bits so that block number times block size is computed without wrapping at 32 bits.
constexpr std::uint64_t kBlock = BLKSIZE;
// With 8192-byte blocks and 32-byte entries this is 256 with no remainder, which is what allows
// consecutive index blocks to be read and written as one plain array of entries.
constexpr std::uint64_t kEntriesPerBlock = kBlock / sizeof(FileNavigator::Index);
// AppendPosition clamps to this value, WriteItemAt refuses an item that would end past it, and
// GrowIndex derives its cap on entries from it.
constexpr std::uint64_t kFormatLimit = std::uint64_t{1} << 32; // byte positions are 32-bit

// Buffers built under CBuffer are released to callers as plain C memory, so the error paths must
// give them back with free as well, not with delete.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using CBuffer = std::unique_ptr<T, FreeDeleter>;

// An array of C strings from the C allocator, released with its strings unless handed out.
class CStringArray {
public:
    // The zeroed slots matter: the destructor may run before all strings are in place, and free on
    // a null slot does nothing.
    explicit CStringArray(uWord n)
        : _items(static_cast<char**>(std::calloc(n, sizeof(char*)))), _n(n) {}
    // Runs when GetStrings gives up halfway: the strings copied so far go first, then the array.
    // After release() the pointer is null and nothing is freed here.
    ~CStringArray() {
        if (_items == nullptr)
            return;
        for (uWord i = 0; i < _n; ++i)
            std::free(_items[i]);
        std::free(_items);
    }
    // A copy would own the same strings, and both destructors would free them.
    CStringArray(const CStringArray&) = delete;
    CStringArray& operator=(const CStringArray&) = delete;
    char** get() const { return _items; }
    // The caller takes over the array and each string in it; the null left behind disarms the
    // destructor.
    char** release() { return std::exchange(_items, nullptr); }

private:
    char** _items;
    uWord _n;
};

// Pairs a status code with its log text. PrintError searches the table by code, so the order of
// the rows has no effect, and a code without a row is logged as unknown with its number.
struct StatusText {
    int code;
    const char* text;
};

constexpr StatusText kStatusTexts[] = {
    {NO_ERROR, "No error"},
    {FILENAME_INVALID, "Invalid filename"},
    {FILE_OPEN_ERROR, "Error opening file"},
    {LSEEK_ERROR, "Lseek error"},
    {FILE_NOT_OPEN, "File not open"},
    {READ_BLOCK_OUT_OF_RANGE, "Attempting to read beyond block boundary"},
    {WRITE_BLOCK_OUT_OF_RANGE, "Attempting to write beyond block boundary"},
    {STRING_NULL_BEFORE_WRITE, "Attempting to write a null string"},
    {STRINGS_NULL_BEFORE_WRITE, "Attempting to write a null array of strings"},
    {WORDS_NULL_BEFORE_WRITE, "Attempting to write a null array of words"},
    {UWORDS_NULL_BEFORE_WRITE, "Attempting to write a null array of unsigned words"},
    {MINIMUM_BYTES_NOT_READ, "Minimum bytes not read"},
    {FILE_NOT_READ_MODE, "File is not read mode"},
    {FILE_IS_READ_MODE, "File is read mode"},
    {FILE_NOT_WRITE_MODE, "File is not write mode"},
    {ALLOCATION_ERROR, "Allocation error"},
    {FILE_WRITE_ERROR, "Error writing file"},
    {FILE_READ_ERROR, "Error reading file"},
    {FILE_HEADER_SIZE_INCONSISTENT, "File header size inconsistent"},
    {FILE_HEADER_INCONSISTENCY, "File header inconsistency"},
    {HEADER_NOT_READ_YET, "Header has not been read yet"},
    {INDEX_OUT_OF_RANGE, "Index out of range"},
    {NOT_ENOUGH_BYTES_READ, "Not enough bytes read"},
    {EXPECTED_STRING_TYPE, "Expected a string"},
    {EXPECTED_STRINGS_TYPE, "Expected strings"},
    {EXPECTED_WORD_TYPE, "Expected a word"},
    {EXPECTED_WORDS_TYPE, "Expected words"},
    {EXPECTED_UWORD_TYPE, "Expected an unsigned word"},
    {EXPECTED_UWORDS_TYPE, "Expected unsigned words"},
    {STRING_TYPE_INTEGRITY_ERROR, "String integrity error"},
    {STRINGS_TYPE_INTEGRITY_ERROR, "Strings integrity error"},
    {WORD_TYPE_INTEGRITY_ERROR, "Word integrity error"},
    {WORDS_TYPE_INTEGRITY_ERROR, "Words integrity error"},
    {UWORD_TYPE_INTEGRITY_ERROR, "Unsigned word integrity error"},
    {UWORDS_TYPE_INTEGRITY_ERROR, "Unsigned words integrity error"},
    {DATA_ITEM_HAS_BEEN_DELETED, "Data item has been deleted"},
    {INDEX_NOT_CONSTRUCTED, "Index not constructed"},
    {BUILD_LIST_ERROR, "List building error"},
    {KEYS_NOT_SET, "Keys not set"},
    {UWORD_OVERFLOW, "uWord datatype overflow error"},
};

// Both writing modes open the file read-write because a partly used block may have to be read back
// before it is written. Only WRITE_MODE truncates; UPDATE_MODE keeps the stored items and creates
// the file if there is none.
struct ModeFlags {
    int mode;
    int flags;
};

// open(2) flags per mode; any other mode opens read-only as READ_MODE.
constexpr ModeFlags kModeFlags[] = {
    {READ_MODE, O_RDONLY},
    {WRITE_MODE, O_RDWR | O_CREAT | O_TRUNC},
    {UPDATE_MODE, O_RDWR | O_CREAT},
};

// Adding 3 and clearing the two low bits rounds up to a multiple of 4: 17 becomes 20, while 20
// stays 20.
std::uint64_t RoundUp4(std::uint64_t n) {
    return (n + 3) & ~std::uint64_t{3};
}

// Takes the absolute block number because a deleted entry holds it negated, yet its bytes still
// occupy the same place. Block -3 with offset 100 gives 3 * 8192 + 100 = 24676. The value is
// widened before llabs so that the most negative 32-bit number has a positive counterpart.
std::uint64_t StartOf(const FileNavigator::Index& e) {
    return static_cast<std::uint64_t>(std::llabs(static_cast<long long>(e.blockNumber))) * kBlock +
           e.offset;
}

// Goes through memcpy because an offset taken from a file need not be aligned for a word. The
// caller must have checked that offset + 4 lies within the bytes read.
uWord WordAt(const char* buffer, std::uint64_t offset) {
    uWord w;
    std::memcpy(&w, buffer + offset, sizeof w);
    return w;
}

// The sign of the block number is the deletion mark. This works because block 0 holds the header
// and items start at block 1, so no item has a block number that negation leaves unchanged.
bool IsDeleted(const FileNavigator::Index& e) {
    return e.blockNumber < 0;
}

} // namespace

// The bytes of one item: the prefix word, then either one byte run (word arrays, a string)
// or, for a strings item, n length words followed by the n strings.
struct FileNavigator::Payload {
    // The meaning depends on the kind of item: the value itself for a single word, the byte length
    // for a string, the element count for arrays and strings items. A single word needs nothing
    // more, hence the default length of 4.
    uWord prefix = 0;
    std::uint64_t length = 4; // the entry's `length`: prefix word plus payload bytes
    // Borrowed, like the two pointers below: the payload owns nothing, so the caller's data and
    // any measured lengths must outlive the write or comparison.
    const char* bytes = nullptr;
    std::uint64_t byteCount = 0;
    const uWord* lengths = nullptr; // strings item: one length per string
    // A non-null pointer here selects the strings layout in WriteItemAt and Holds; otherwise they
    // use bytes and byteCount.
    const char* const* strings = nullptr;
    uWord count = 0;
};

// The checks an operation makes before it touches anything, each with its own code.
enum class FileNavigator::Check {
    Open,            // FILE_NOT_OPEN
    ReadableMode,    // READ or UPDATE, else FILE_NOT_READ_MODE
    AppendableMode,  // not READ, else FILE_IS_READ_MODE
    ChangeableMode,  // WRITE or UPDATE, else FILE_NOT_WRITE_MODE
    Index,           // HEADER_NOT_READ_YET
    NullData,        // the form's own null-data code
    AppendSlot,      // 0 <= k <= next, else INDEX_OUT_OF_RANGE
    Existing,        // 0 <= k < next, else INDEX_OUT_OF_RANGE
    Deleted,         // DATA_ITEM_HAS_BEEN_DELETED
    Kind,            // the form's EXPECTED_..._TYPE
    ValueOverflow,   // UWORD_OVERFLOW for a single unsigned value
    CountOverflow,   // UWORD_OVERFLOW for the element count
    ElementOverflow, // UWORD_OVERFLOW for any element
};

// Input for RunChecks. Each operation fills in only what its own checks look at, and the defaults
// for null data, value and count pass their checks. That is why CheckUpdate can run one list for
// all update forms.
struct FileNavigator::CheckContext {
    Word item = 0;
    uWord dataType = NO_TYPE;
    int kindError = 0;
    bool dataNull = false;
    int nullError = 0;
    uWord value = 0;
    uWord count = 0;
    // Read only for indexes below count, so null is fine while count is 0.
    const uWord* elements = nullptr;
};

// Reset can run on the fresh object because the initializers have already set the index pointer to
// null and verbose to 0, so there is no index to free and the log is left alone. The block object
// gets the address of _buffer, not its value, which is still null at this point.
FileNavigator::FileNavigator()
    : _indexInfo{}, _indices(nullptr), _verbose(0), _indicesAllocated(0), _currentOffset(0),
      _currentBlock(1), _nextDataItemIndex(0), _filename(nullptr), _buffer(nullptr),
      _mode(READ_MODE), _indexValid(false), _changed(false), _startedEmpty(false),
      _firstFreeBlock(0), _writtenFrom(0) {
    Reset();
    _theBlock.AssociateBuffer(&_buffer);
}

// Drops the index held in memory without writing it. A writer must call CloseFile first, or the
// file keeps the header it had and the new items cannot be found.
FileNavigator::~FileNavigator() {
    Reset();
}

// Resets the bookkeeping but not the _indices pointer. Once entries have been allocated, call Free
// instead, otherwise the memory is lost when the next index is loaded.
void FileNavigator::Clear() {
    _indexInfo = _header{2, 1, 0, 0, {0, 0, 0, 0}};
    _indicesAllocated = 0;
    _currentBlock = 1;
    _currentOffset = 0;
    _nextDataItemIndex = 0;
    _indexValid = false;
    _changed = false;
    _startedEmpty = false;
    _firstFreeBlock = 0;
}

// Works with no index loaded too, since free accepts null. Afterwards the Index check fails until
// ReadFileHeader has run again.
void FileNavigator::Free() {
    std::free(_indices);
    _indices = nullptr;
    Clear();
}

// Brings the object back to the unopened state; the null _filename is what the Open check looks
// at. The name itself is not freed, because OpenFile only borrowed the pointer. The verbose
// setting is kept.
void FileNavigator::Reset() {
    _filename = nullptr;
    _mode = READ_MODE;
    _theBlock.CloseFile();
    if (_verbose && _log.is_open())
        _log.close();
    Free();
}

// Opens the file but does not load its index. ReadFileHeader has to follow, for a new file as
// well, because appends and reads are refused with HEADER_NOT_READ_YET until an index is held. A
// null name is rejected without disturbing a file that is already open.
int FileNavigator::OpenFile(const char* fileName, int mode, int verbose) {
    if (fileName == nullptr) {
        if (_filename == nullptr)
            _mode = READ_MODE;
        return FILENAME_INVALID;
    }
    _verbose = verbose;
    // Reset closes the log together with the file, so it is reopened here in append mode and
    // earlier messages stay.
    if (_verbose && !_log.is_open())
        _log.open("FileNavigator.log", std::ios::app);

    const auto* chosen = std::find_if(std::begin(kModeFlags), std::end(kModeFlags),
                                      [&](const ModeFlags& m) { return m.mode == mode; });
    // An unlisted mode is stored as READ_MODE, not as given, so that the later mode checks agree
    // with the read-only descriptor.
    _mode = chosen == std::end(kModeFlags) ? READ_MODE : mode;
    const int flags = chosen == std::end(kModeFlags) ? O_RDONLY : chosen->flags;

    int rc = _theBlock.OpenFile(fileName, flags);
    if (rc != NO_ERROR)
        return rc;
    // An index left from a previously opened file must not be applied to this one.
    Free();
    // Keeps the pointer, not a copy of the text. Here it serves as the sign that a file is open.
    _filename = fileName;
    return NO_ERROR;
}

// Gives a file without items a zeroed index with some room. The capacity must not be 0, because
// GrowIndex doubles it and 2 * 0 would count as no growth. _startedEmpty makes CloseFile write an
// index and header even when nothing was appended.
int FileNavigator::HoldEmptyIndex() {
    _indices = static_cast<Index*>(std::calloc(INDEX_INCREMENT, sizeof(Index)));
    if (_indices == nullptr)
        return ALLOCATION_ERROR;
    _indicesAllocated = INDEX_INCREMENT;
    _indexValid = true;
    _startedEmpty = true;
    return NO_ERROR;
}

// Describes which file is at this path and which index its header points at, as device and inode
// in decimal, then four header words in hex. Device 1, inode 42 and words 5, 1, 32, 1 give
// "1:42:5:1:20:1". It opens its own descriptor, so the navigator's open file plays no part. The
// result is empty when the path cannot be opened or read, or when its last component is a symbolic
// link, which O_NOFOLLOW refuses.
std::string FileNavigator::CommittedState(const char* fileName) {
    const int fd = open(fileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return "";
    struct stat st {};
    _header header {};
    // A short read is accepted; the bytes it does not deliver keep the zeros the header was
    // initialized with.
    const bool read = fstat(fd, &st) == 0 && pread(fd, &header, sizeof header, 0) >= 0;
    close(fd);
    if (!read)
        return "";
    // A file shorter than a header reads as a header of zeros.
    std::string state = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    // Room for a colon, up to 8 hex digits and the terminator, 10 bytes in all.
    char word[16];
    for (const uWord w : {header.fileIndexBlock, header.fileIndexNumBlocks, header.fileIndexLength,
                          header.numIndices}) {
        std::snprintf(word, sizeof word, ":%x", w);
        state += word;
    }
    return state;
}

// Loads the index into memory and sets the point where new items may go. It must run after
// OpenFile and before any item operation. Calling it again discards the index in memory, including
// entries for items appended since. On failure no index is held, so CloseFile will not write one.
int FileNavigator::ReadFileHeader() {
    if (_filename == nullptr)
        return FILE_NOT_OPEN;
    Free();
    // A file shorter than two whole blocks holds no items, whatever its bytes say.
    if (_theBlock.GetNumBlocks() <= 2)
        return HoldEmptyIndex();
    // The size is cast to int so that a negative result compares as too small; compared as
    // unsigned it would look huge and pass.
    if (_theBlock.ReadBlock(0) < static_cast<int>(sizeof(_header)))
        return MINIMUM_BYTES_NOT_READ;
    std::memcpy(&_indexInfo, _buffer, sizeof(_header));
    // A header with no entries is a valid empty file. Its other fields are dropped for the
    // defaults, and since _firstFreeBlock is 0 again, items start at block 1.
    if (_indexInfo.numIndices == 0) {
        Clear();
        return HoldEmptyIndex();
    }

    // Every count of the header must agree with the others and with the file's real size
    // before anything is allocated: a damaged header must not size an allocation or a copy.
    const std::uint64_t n = _indexInfo.numIndices;
    // For 300 entries this gives 9600 bytes, and the next line gives (300 + 255) / 256 = 2 blocks.
    // In 64 bits even the largest 32-bit count cannot wrap.
    const std::uint64_t indexBytes = n * sizeof(Index);
    const std::uint64_t indexBlocks = (n + kEntriesPerBlock - 1) / kEntriesPerBlock;
    // An index with at least one entry cannot start before block 2: block 0 is the header and
    // block 1 holds the first item. The other two comparisons repeat the arithmetic of
    // WriteIndexAndHeader, so any change there has to be made here too.
    if (_indexInfo.fileIndexLength != indexBytes || _indexInfo.fileIndexBlock < 2 ||
        _indexInfo.fileIndexNumBlocks != indexBlocks) {
        Clear();
        return FILE_HEADER_SIZE_INCONSISTENT;
    }
    const std::uint64_t indexStart = std::uint64_t{_indexInfo.fileIndexBlock} * kBlock;
    // Compares the used bytes of the index rather than its whole blocks with the file size; the
    // calloc below therefore never exceeds what the file really contains.
    if (indexStart + indexBytes > _theBlock.GetFileSize()) {
        Clear();
        return FILE_HEADER_INCONSISTENCY;
    }
    _indices = static_cast<Index*>(std::calloc(n, sizeof(Index)));
    if (_indices == nullptr) {
        Clear();
        return ALLOCATION_ERROR;
    }
    // The index blocks are consecutive and each full one holds 256 entries: one read.
    if (_theBlock.ReadSpan(indexStart, indexBytes, reinterpret_cast<char*>(_indices)) !=
        static_cast<std::int64_t>(indexBytes)) {
        // Free rather than Clear from here on, since the entries are now allocated and may be
        // partly filled.
        Free();
        return FILE_HEADER_INCONSISTENCY;
    }
    // The capacity equals the count, so the first append after opening a file with items goes
    // through GrowIndex.
    _indicesAllocated = _indexInfo.numIndices;
    _nextDataItemIndex = _indexInfo.numIndices;
    // Appends go behind the previous item, so the last entry is also the one furthest into the
    // file. It may be a deleted one, hence the absolute value below.
    const Index& last = _indices[n - 1];
    _currentBlock = static_cast<uWord>(std::llabs(static_cast<long long>(last.blockNumber)));
    // Uses the reserved vLength, not length, because an item rewritten with a shorter value still
    // owns its full space.
    _currentOffset = last.offset + last.vLength;
    // New items go after the index that is now in force, so that it stays intact until a
    // new header replaces it.
    _firstFreeBlock = _indexInfo.fileIndexBlock + _indexInfo.fileIndexNumBlocks;
    _indexValid = true;
    return NO_ERROR;
}

// Runs the checks in list order and returns the code of the first that fails, so the order of a
// list decides which error a caller sees. Some checks depend on earlier ones: Deleted and Kind
// read the entry, so Index and Existing must come before them, and ElementOverflow reads the
// array, so NullData must come before it.
int FileNavigator::RunChecks(const Check* checks, std::size_t count, const CheckContext& c) const {
    const bool haveItem = c.item >= 0 && static_cast<uWord>(c.item) < _nextDataItemIndex;
    for (std::size_t i = 0; i < count; ++i) {
        switch (checks[i]) {
        case Check::Open:
            if (_filename == nullptr)
                return FILE_NOT_OPEN;
            break;
        case Check::ReadableMode:
            if (_mode != READ_MODE && _mode != UPDATE_MODE)
                return FILE_NOT_READ_MODE;
            break;
        case Check::AppendableMode:
            if (_mode == READ_MODE)
                return FILE_IS_READ_MODE;
            break;
        case Check::ChangeableMode:
            if (_mode != WRITE_MODE && _mode != UPDATE_MODE)
                return FILE_NOT_WRITE_MODE;
            break;
        case Check::Index:
            if (!_indexValid || _indices == nullptr)
                return HEADER_NOT_READ_YET;
            break;
        case Check::NullData:
            if (c.dataNull)
                return c.nullError;
            break;
        // Equality with the count is allowed here, unlike in Existing, because k == next names the
        // slot the next append will fill.
        case Check::AppendSlot:
            if (c.item < 0 || static_cast<uWord>(c.item) > _nextDataItemIndex)
                return INDEX_OUT_OF_RANGE;
            break;
        case Check::Existing:
            if (!haveItem)
                return INDEX_OUT_OF_RANGE;
            break;
        case Check::Deleted:
            if (IsDeleted(_indices[c.item]))
                return DATA_ITEM_HAS_BEEN_DELETED;
            break;
        case Check::Kind:
            if (_indices[c.item].dataType != c.dataType)
                return c.kindError;
            break;
        case Check::ValueOverflow:
            if (c.value > MAX_UWORD)
                return UWORD_OVERFLOW;
            break;
        case Check::CountOverflow:
            if (c.count > MAX_UWORD)
                return UWORD_OVERFLOW;
            break;
        case Check::ElementOverflow:
            // A count of 0 ends the loop before elements is touched, which is how forms without
            // elements pass this check.
            for (uWord e = 0; e < c.count; ++e) {
                if (c.elements[e] > MAX_UWORD)
                    return UWORD_OVERFLOW;
            }
            break;
        }
    }
    return NO_ERROR;
}

// ---- placement and writing -------------------------------------------------------------

FileNavigator::Position FileNavigator::AppendPosition() const {
    // Computes where the next item goes, and from the same rule where the index goes at close. If
    // the last item starts at block 1, offset 0 with vLength 12, the result is byte 8204, that is
    // block 1, offset 12. If the index read at open ended with block 2, _firstFreeBlock is 3 and
    // the result is block 3, offset 0.
    std::uint64_t pos = kBlock; // block 1, offset 0
    if (_nextDataItemIndex > 0) {
        const Index& last = _indices[_nextDataItemIndex - 1];
        // The multiple of 4 guarantees at least 4 bytes before the end of the block, so the prefix
        // word of an item is never split over two blocks. The read methods rely on this when they
        // take it from a single buffered block.
        pos = RoundUp4(StartOf(last) + last.vLength);
    }
    // Decides the place only for the first append after opening; later items already lie behind
    // that point.
    pos = std::max(pos, std::uint64_t{_firstFreeBlock} * kBlock);
    // At the limit WriteItemAt still gets a valid position and then refuses the item, because even
    // 4 more bytes end past it.
    pos = std::min(pos, kFormatLimit);
    return {static_cast<uWord>(pos / kBlock), static_cast<uWord>(pos % kBlock)};
}

// Sets the working position for an append and prepares the buffer for it. The position is worked
// out afresh from the last entry, so an in-place rewrite that moved it in between does not matter.
int FileNavigator::GetLastDataBuffer() {
    if (_filename == nullptr)
        return FILE_NOT_OPEN;
    if (_mode == READ_MODE)
        return FILE_IS_READ_MODE;
    if (_indices == nullptr)
        return HEADER_NOT_READ_YET;
    Position p = AppendPosition();
    _currentBlock = p.block;
    _currentOffset = p.offset;
    if (p.offset == 0) {
        // A fresh block holds no bytes of other items: nothing to read.
        _theBlock.DiscardBuffer();
        return NO_ERROR;
    }
    // The block holds the end of the previous item; appends keep it in the buffer.
    return LoadBlock(p.block);
}

// Brings block n into the buffer for a write into it. The last block of a file may be
// short (appends write only what they add): what lies past the end of the file is zeros.
int FileNavigator::LoadBlock(uWord n) {
    const int got = _theBlock.ReadBlock(static_cast<Word>(n));
    if (got < 0) {
        _theBlock.DiscardBuffer();
        return NOT_ENOUGH_BYTES_READ;
    }
    if (got < BLKSIZE)
        std::memset(_buffer + got, 0, BLKSIZE - got);
    return NO_ERROR;
}

// Sets the working position to the start of an existing item and loads its block, since other
// items may share it. It does not refuse a deleted item; CheckUpdate has done that before an
// update gets here.
int FileNavigator::GetDataBufferAtIndex(Word item) {
    if (_filename == nullptr)
        return FILE_NOT_OPEN;
    if (_mode == READ_MODE)
        return FILE_IS_READ_MODE;
    if (_indices == nullptr)
        return HEADER_NOT_READ_YET;
    if (item < 0 || static_cast<uWord>(item) >= _nextDataItemIndex)
        return INDEX_OUT_OF_RANGE;
    const Index& e = _indices[item];
    _currentBlock = static_cast<uWord>(std::llabs(static_cast<long long>(e.blockNumber)));
    _currentOffset = e.offset;
    return LoadBlock(_currentBlock);
}

// Doubles the capacity so that many appends need few reallocations. When the doubled index would
// exceed the soft RSS limit it adds only INDEX_INCREMENT: 1000 entries doubled need 64000 bytes,
// so under a limit of 50000 the small step is tried. The index can move, so pointers and
// references to entries are invalid after this call.
int FileNavigator::GrowIndex() {
    const std::uint64_t old = _indicesAllocated;
    struct rlimit limit {};
    // Stays at the maximum when the limit is unset or cannot be queried, so it then restricts
    // nothing.
    std::uint64_t soft = UINT64_MAX;
    if (getrlimit(RLIMIT_RSS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        soft = limit.rlim_cur;
    std::uint64_t grown = soft < 2 * old * sizeof(Index) ? old + INDEX_INCREMENT : 2 * old;
    // A 4 GiB file holds at most 2^27 entries of 32 bytes.
    grown = std::min<std::uint64_t>(grown, kFormatLimit / sizeof(Index));
    // The second condition holds once the capacity has reached the cap and cannot grow further.
    if (soft < grown * sizeof(Index) || grown <= old) {
        std::fputs("*** NOT ENOUGH MEMORY - PHYSICAL OR SWAP ***\n", stderr);
        return ALLOCATION_ERROR;
    }
    // realloc moves a large index by remapping its pages rather than copying them.
    auto* bigger = static_cast<Index*>(std::realloc(_indices, grown * sizeof(Index)));
    // A failed realloc leaves the old block valid. _indices is assigned only after this test, so
    // the items recorded so far can still be written at close.
    if (bigger == nullptr)
        return ALLOCATION_ERROR;
    // realloc leaves the added part undefined; zeroing it keeps unused entries in the state calloc
    // gives them.
    std::memset(bigger + old, 0, (grown - old) * sizeof(Index));
    _indices = bigger;
    _indicesAllocated = static_cast<uWord>(grown);
    return NO_ERROR;
}

// Hands the bytes of the item being written in the current block, from _writtenFrom to
// `end`, to the file: an append stages them (they reach the file in large writes), a
// rewrite in place writes them at once.
int FileNavigator::StoreBlockPart(uWord end, bool inPlace) {
    // `end` is one past the last byte, so a block filled to its end is passed as 8192.
    const auto n = static_cast<Word>(_currentBlock);
    const auto from = static_cast<int>(_writtenFrom);
    const auto to = static_cast<int>(end);
    return inPlace ? _theBlock.WriteBlockPart(n, from, to) : _theBlock.StageBlockPart(n, from, to);
}

// Copies bytes of the item being written into the block buffer at the working position,
// storing each block as it fills. A rewrite in place reads the next block first so that
// the bytes of other items in it survive; an append starts it empty.
int FileNavigator::PutBytes(const char* data, std::uint64_t count, bool inPlace) {
    // A full block is stored only when more bytes follow. Take an append at offset 8188: the
    // prefix fills the block to 8192 and the loop ends. The next call with 10 bytes first stores
    // bytes 8188 to 8192, moves to the next block with _writtenFrom at 0, and copies the 10 bytes
    // there. If nothing follows, WriteItemAt stores the final part instead.
    while (count > 0) {
        if (_currentOffset == kBlock) {
            int rc = StoreBlockPart(static_cast<uWord>(kBlock), inPlace);
            if (rc < 0)
                return rc;
            ++_currentBlock;
            _currentOffset = 0;
            _writtenFrom = 0;
            if (!inPlace) {
                _theBlock.DiscardBuffer();
            } else if (int rc = LoadBlock(_currentBlock); rc != NO_ERROR) {
                return rc;
            }
        }
        const std::uint64_t n = std::min<std::uint64_t>(count, kBlock - _currentOffset);
        // Null data stands for a run of zeros. It can occur when a caller gives a non-zero length
        // for a null string; the bytes must still be laid down to match the length table.
        if (data != nullptr) {
            std::memcpy(_buffer + _currentOffset, data, n);
            data += n;
        } else {
            std::memset(_buffer + _currentOffset, 0, n);
        }
        _currentOffset += static_cast<uWord>(n);
        count -= n;
    }
    return NO_ERROR;
}

// Writes the item as item k: k == next appends it, a smaller k rewrites item k in place.
// The index entry changes only when every byte reached the file.
int FileNavigator::WriteItemAt(Word k, uWord dataType, const Payload& payload) {
    // All item writes come through here. The steps are: make room in the index, load or start the
    // block, put prefix and data, store the last part, then record the entry. Until that last step
    // a failed append leaves the count unchanged, so the next append starts at the same place.
    const bool append = static_cast<uWord>(k) == _nextDataItemIndex;
    // Growing comes before any byte is placed, so running out of memory leaves the file as it was.
    if (append && _nextDataItemIndex == _indicesAllocated) {
        int rc = GrowIndex();
        if (rc != NO_ERROR)
            return rc;
    }
    int rc = append ? GetLastDataBuffer() : GetDataBufferAtIndex(k);
    if (!append && rc != NO_ERROR)
        return rc; // rewriting over a block we could not read would destroy its other items
    // Remembered now because PutBytes advances the working position, and the entry needs the place
    // where the item began.
    const Position start{_currentBlock, _currentOffset};
    if (std::uint64_t{start.block} * kBlock + start.offset + payload.length > kFormatLimit)
        return WRITE_BLOCK_OUT_OF_RANGE;

    // Bytes of the first block before this offset belong to earlier items and are not part of what
    // is stored.
    _writtenFrom = _currentOffset;
    rc = PutBytes(reinterpret_cast<const char*>(&payload.prefix), sizeof(uWord), !append);
    // A strings item of "ab" and "cde" is laid out as the word 2, the words 2 and 3, then the five
    // bytes abcde without terminators. That makes a length of 4 + 8 + 5 = 17. The loop stops at
    // the first string that fails.
    if (rc == NO_ERROR && payload.strings != nullptr) {
        rc = PutBytes(reinterpret_cast<const char*>(payload.lengths),
                      std::uint64_t{payload.count} * sizeof(uWord), !append);
        for (uWord i = 0; rc == NO_ERROR && i < payload.count; ++i)
            rc = PutBytes(payload.strings[i], payload.lengths[i], !append);
    } else if (rc == NO_ERROR) {
        rc = PutBytes(payload.bytes, payload.byteCount, !append);
    }
    // The last block: only its bytes of this item; the rest is in the file already or is
    // no item's yet. An append thus stores about what it adds.
    if (rc == NO_ERROR)
        rc = StoreBlockPart(_currentOffset, !append);
    if (rc < 0) {
        _theBlock.DiscardBuffer();
        return rc;
    }

    // Next working position: the item's end rounded up to a word, in the next block when
    // fewer than 4 bytes of this one remain.
    _currentOffset = static_cast<uWord>(RoundUp4(_currentOffset));
    if (_currentOffset + WORDSIZE > kBlock) {
        ++_currentBlock;
        _currentOffset = 0;
    }
    // Taken only after GrowIndex has run, since growth may have moved the entries.
    Index& e = _indices[k];
    if (append) {
        e = Index{static_cast<Word>(start.block), start.offset, 0, dataType, 0, {0, 0, 0}};
        // The reserved space is fixed when the item is appended and a rewrite does not change it.
        // An item of 17 bytes reserves 20, can later be rewritten with anything up to 20 bytes,
        // and after shrinking can grow back to 20.
        e.vLength = static_cast<uWord>(RoundUp4(payload.length));
        ++_nextDataItemIndex;
    }
    // Applies to both cases: a rewrite changes the length in use while block, offset and vLength
    // stay. The readers compare this value with the stored prefix.
    e.length = static_cast<uWord>(payload.length);
    _changed = true;
    return NO_ERROR;
}

// Reports the new item number only on success; on failure the caller's variable keeps its value.
int FileNavigator::Append(uWord dataType, const Payload& payload, Word& item) {
    const Word k = static_cast<Word>(_nextDataItemIndex);
    int rc = WriteItemAt(k, dataType, payload);
    if (rc == NO_ERROR)
        item = k;
    return rc;
}

// ---- public appends ----------------------------------------------------------------------

namespace {

// Builds the payload of a strings item; measures the strings when no lengths are given.
struct StringsLayout {
    // Owns the lengths measured here. The pointer below may refer to this buffer, so the layout
    // object must live until the payload built from it has been used.
    CBuffer<uWord> measured;
    const uWord* lengths = nullptr;
    std::uint64_t sum = 0;
};

// Finds the lengths of n strings and their sum, from the caller's table if there is one. With n ==
// 0 nothing is allocated, lengths may stay null and the sum is 0. The sum is added to out.sum, so
// the layout must be fresh.
int LayOutStrings(char** texts, uWord n, uWord* lengths, StringsLayout& out) {
    if (lengths == nullptr && n > 0) {
        out.measured.reset(static_cast<uWord*>(std::calloc(n, sizeof(uWord))));
        if (out.measured == nullptr)
            return ALLOCATION_ERROR;
        for (uWord i = 0; i < n; ++i) {
            // A null string counts as an empty one, so it is read back as "" and not as null.
            const std::size_t len = texts[i] == nullptr ? 0 : std::strlen(texts[i]);
            // The length table stores 32-bit words, and a longer string would be truncated without
            // notice.
            if (len > UINT32_MAX)
                return WRITE_BLOCK_OUT_OF_RANGE;
            out.measured.get()[i] = static_cast<uWord>(len);
        }
        lengths = out.measured.get();
    }
    out.lengths = lengths;
    for (uWord i = 0; i < n; ++i)
        out.sum += lengths[i];
    return NO_ERROR;
}

} // namespace

// Stores the text without its terminator; the length in the prefix word replaces it, and GetString
// adds the terminator again.
int FileNavigator::WriteString(const char* text, Word& item) {
    static constexpr Check kChecks[] = {Check::Open, Check::AppendableMode, Check::Index,
                                        Check::NullData, Check::AppendSlot};
    CheckContext c{.item = static_cast<Word>(_nextDataItemIndex),
                   .dataNull = text == nullptr,
                   .nullError = STRING_NULL_BEFORE_WRITE};
    int rc = RunChecks(kChecks, std::size(kChecks), c);
    if (rc != NO_ERROR)
        return rc;
    const std::uint64_t len = std::strlen(text);
    // The entry's 32-bit length also covers the prefix word, so 4 bytes have to be left for it.
    if (len > UINT32_MAX - 4)
        return WRITE_BLOCK_OUT_OF_RANGE;
    Payload p{
        .prefix = static_cast<uWord>(len), .length = 4 + len, .bytes = text, .byteCount = len};
    return Append(STRING_TYPE, p, item);
}

// The caller may pass measured lengths together with the total item size. Such a table must come
// from the C allocator, because it is freed here once the item is stored; on any error it stays
// with the caller. The strings themselves are not freed.
int FileNavigator::WriteStrings(char** texts, uWord n, Word& item, uWord* lengths, uWord total) {
    static constexpr Check kChecks[] = {Check::Open, Check::AppendableMode, Check::NullData,
                                        Check::Index, Check::AppendSlot};
    CheckContext c{.item = static_cast<Word>(_nextDataItemIndex),
                   .dataNull = texts == nullptr,
                   .nullError = STRINGS_NULL_BEFORE_WRITE};
    int rc = RunChecks(kChecks, std::size(kChecks), c);
    if (rc != NO_ERROR)
        return rc;
    StringsLayout layout;
    rc = LayOutStrings(texts, n, lengths, layout);
    if (rc != NO_ERROR)
        return rc;
    // For strings of 2 and 3 bytes this is 4 + 8 + 5 = 17, the value that a caller's total has to
    // equal.
    const std::uint64_t bytes = 4 + 4 * std::uint64_t{n} + layout.sum;
    // Given lengths come with their total, written as the entry's length: it must match,
    // or the next item would be placed over this one.
    if (lengths != nullptr && total != bytes)
        return STRINGS_TYPE_INTEGRITY_ERROR;
    Payload p{
        .prefix = n, .length = bytes, .lengths = layout.lengths, .strings = texts, .count = n};
    rc = Append(STRINGS_TYPE, p, item);
    // Only now may the table go, since the payload pointed at it throughout the append.
    if (rc == NO_ERROR && lengths != nullptr)
        std::free(lengths);
    return rc;
}

// The value travels in the prefix word, so the item is exactly 4 bytes. The cast keeps the bit
// pattern, -1 becoming 4294967295, and GetWord casts it back.
int FileNavigator::WriteWord(Word value, Word& item) {
    static constexpr Check kChecks[] = {Check::Open, Check::AppendableMode, Check::Index,
                                        Check::AppendSlot};
    CheckContext c{.item = static_cast<Word>(_nextDataItemIndex)};
    int rc = RunChecks(kChecks, std::size(kChecks), c);
    if (rc != NO_ERROR)
        return rc;
    return Append(WORD_TYPE, Payload{.prefix = static_cast<uWord>(value)}, item);
}

// Differs from WriteWord in the type recorded and in the range check on the value, which comes
// last so that state errors are reported first.
int FileNavigator::WriteUWord(uWord value, Word& item) {
    static constexpr Check kChecks[] = {Check::Open, Check::AppendableMode, Check::Index,
                                        Check::AppendSlot, Check::ValueOverflow};
    CheckContext c{.item = static_cast<Word>(_nextDataItemIndex), .value = value};
    int rc = RunChecks(kChecks, std::size(kChecks), c);
    if (rc != NO_ERROR)
        return rc;
    return Append(UWORD_TYPE, Payload{.prefix = value}, item);
}

namespace {

// Prefix word plus elements: 3 words take 4 + 12 = 16 bytes. Computed in 64 bits so that a huge
// count reaches the limit check in WriteItemAt as a large number rather than a wrapped small one.
template <typename T>
std::uint64_t ArrayBytes(uWord n) {
    return 4 + std::uint64_t{n} * sizeof(T);
}

} // namespace

// Copies the words as they lie in memory, in the byte order of the machine. An array of 0 elements
// is allowed if the pointer is not null; the item then holds only its count.
int FileNavigator::WriteWords(Word* values, uWord n, Word& item) {
    static constexpr Check kChecks[] = {Check::Open, Check::AppendableMode, Check::NullData,
                                        Check::Index, Check::AppendSlot};
    CheckContext c{.item = static_cast<Word>(_nextDataItemIndex),
                   .dataNull = values == nullptr,
                   .nullError = WORDS_NULL_BEFORE_WRITE};
    int rc = RunChecks(kChecks, std::size(kChecks), c);
    if (rc != NO_ERROR)
        return rc;
    Payload p{.prefix = n,
              .length = ArrayBytes<Word>(n),
              .bytes = reinterpret_cast<const char*>(values),
              .byteCount = 4 * std::uint64_t{n}};
    return Append(WORDS_TYPE, p, item);
}

// Like WriteWords, but the count and each element are checked against MAX_UWORD first. The null
// check stands before them in the list because ElementOverflow reads through the pointer.
int FileNavigator::WriteUWords(uWord* values, uWord n, Word& item) {
    static constexpr Check kChecks[] = {
        Check::Open,       Check::AppendableMode, Check::NullData,       Check::Index,
        Check::AppendSlot, Check::CountOverflow,  Check::ElementOverflow};
    CheckContext c{.item = static_cast<Word>(_nextDataItemIndex),
                   .dataNull = values == nullptr,
                   .nullError = UWORDS_NULL_BEFORE_WRITE,
                   .count = n,
                   .elements = values};
    int rc = RunChecks(kChecks, std::size(kChecks), c);
    if (rc != NO_ERROR)
        return rc;
    Payload p{.prefix = n,
              .length = ArrayBytes<uWord>(n),
              .bytes = reinterpret_cast<const char*>(values),
              .byteCount = 4 * std::uint64_t{n}};
    return Append(UWORDS_TYPE, p, item);
}

// ---- reading -----------------------------------------------------------------------------

int FileNavigator::BeginRead(Word item, uWord dataType, int kindError, const Index*& entry,
                             int& got) {
    // Common start of all reads: checks the item, then brings its first block into the buffer. The
    // read result goes back in `got` unjudged, negative on failure, because the callers report
    // different codes for it. `entry` points into the index and holds only until the index grows.
    static constexpr Check kChecks[] = {Check::Open,     Check::ReadableMode, Check::Index,
                                        Check::Existing, Check::Deleted,      Check::Kind};
    CheckContext c{.item = item, .dataType = dataType, .kindError = kindError};
    int rc = RunChecks(kChecks, std::size(kChecks), c);
    if (rc != NO_ERROR)
        return rc;
    entry = &_indices[item];
    // Needs no absolute value, since the Deleted check has ruled out negative block numbers.
    _currentBlock = static_cast<uWord>(entry->blockNumber);
    _currentOffset = entry->offset;
    got = _theBlock.ReadBlock(entry->blockNumber);
    return NO_ERROR;
}

// The readers call this before they allocate for variable-sized data, so that a damaged length
// cannot ask for more memory than the file could fill.
bool FileNavigator::ItemFitsFile(const Index& entry, std::uint64_t bytes) const {
    return StartOf(entry) + bytes <= _theBlock.GetFileSize();
}

// Copies count bytes of the item, from byte `from` of it on, into dest: the part in the
// buffered block from the buffer, the rest with one read.
int FileNavigator::CopyItemBytes(const Index& entry, std::uint64_t from, std::uint64_t count,
                                 char* dest) {
    // Take an item at block 1, offset 8000, from which 500 bytes after the prefix are wanted. The
    // position is 16196, offset 8004 in the block, so 188 bytes come from the buffer and the other
    // 312 are read from position 16384. Nothing is read from the file when the buffer holds the
    // whole range.
    std::uint64_t pos = StartOf(entry) + from;
    const int current = _theBlock.GetCurrentBlockNumber();
    // A negative number means that the buffer holds no usable block. If another block is buffered,
    // the whole range is read from the file.
    if (current >= 0 && pos / kBlock == static_cast<std::uint64_t>(current)) {
        const std::uint64_t n = std::min(count, kBlock - pos % kBlock);
        std::memcpy(dest, _buffer + pos % kBlock, n);
        pos += n;
        dest += n;
        count -= n;
    }
    if (count == 0)
        return NO_ERROR;
    return _theBlock.ReadSpan(pos, count, dest) == static_cast<std::int64_t>(count)
               ? NO_ERROR
               : NOT_ENOUGH_BYTES_READ;
}

// Returns a new terminated string that the caller releases with free, or null with the reason in
// err.
char* FileNavigator::GetString(Word item, int& err) {
    const Index* e = nullptr;
    int got = 0;
    err = BeginRead(item, STRING_TYPE, EXPECTED_STRING_TYPE, e, got);
    if (err != NO_ERROR)
        return nullptr;
    const std::uint64_t off = e->offset;
    if (got < 0 || static_cast<std::uint64_t>(got) < off + 4) {
        err = MINIMUM_BYTES_NOT_READ;
        return nullptr;
    }
    const std::uint64_t len = WordAt(_buffer, off);
    // A block read short is the last of the file, so an item running past it is cut off. A full
    // block says nothing yet: at offset 8000 a string of 500 bytes simply continues in the next
    // one.
    if (static_cast<std::uint64_t>(got) < off + 4 + len && got != BLKSIZE) {
        err = MINIMUM_BYTES_NOT_READ;
        return nullptr;
    }
    // The length is recorded twice, before the text and in the index. A difference means that one
    // of them is damaged, and neither can be used to size the copy.
    if (len + 4 != e->length) {
        err = STRING_TYPE_INTEGRITY_ERROR;
        return nullptr;
    }
    if (!ItemFitsFile(*e, 4 + len)) {
        err = NOT_ENOUGH_BYTES_READ;
        return nullptr;
    }
    // The extra zeroed byte is the terminator.
    CBuffer<char> text(static_cast<char*>(std::calloc(len + 1, 1)));
    if (text == nullptr) {
        err = ALLOCATION_ERROR;
        return nullptr;
    }
    err = CopyItemBytes(*e, 4, len, text.get());
    return err == NO_ERROR ? text.release() : nullptr;
}

// Reads either kind of word array. Once the item is accepted n becomes 0, and it gets the real
// count only after a complete copy, so n never promises elements that were not delivered. The
// result belongs to the caller and is released with free.
template <typename T>
T* FileNavigator::GetArray(Word item, uWord dataType, int kindError, int integrityError, uWord& n,
                           int& err) {
    const Index* e = nullptr;
    int got = 0;
    err = BeginRead(item, dataType, kindError, e, got);
    if (err != NO_ERROR)
        return nullptr; // n stays as it was when the item is refused outright
    n = 0;
    const std::uint64_t off = e->offset;
    if (got < 0 || static_cast<std::uint64_t>(got) < off + 4) {
        err = MINIMUM_BYTES_NOT_READ;
        return nullptr;
    }
    const uWord count = WordAt(_buffer, off);
    // An empty array gives null with err at NO_ERROR. Callers must therefore judge by err, not by
    // the pointer.
    if (count == 0)
        return nullptr;
    const std::uint64_t bytes = std::uint64_t{count} * sizeof(T);
    if (static_cast<std::uint64_t>(got) < off + 4 + bytes && got != BLKSIZE) {
        err = MINIMUM_BYTES_NOT_READ;
        return nullptr;
    }
    // Same cross-check as in GetString: 3 elements need an entry length of 16.
    if (bytes + 4 != e->length) {
        err = integrityError;
        return nullptr;
    }
    if (!ItemFitsFile(*e, 4 + bytes)) {
        err = NOT_ENOUGH_BYTES_READ;
        return nullptr;
    }
    CBuffer<T> values(static_cast<T*>(std::calloc(count, sizeof(T))));
    if (values == nullptr) {
        err = ALLOCATION_ERROR;
        return nullptr;
    }
    err = CopyItemBytes(*e, 4, bytes, reinterpret_cast<char*>(values.get()));
    if (err != NO_ERROR)
        return nullptr;
    n = count;
    return values.release();
}

Word* FileNavigator::GetWords(Word item, uWord& n, int& err) {
    return GetArray<Word>(item, WORDS_TYPE, EXPECTED_WORDS_TYPE, WORDS_TYPE_INTEGRITY_ERROR, n,
                          err);
}

uWord* FileNavigator::GetUWords(Word item, uWord& n, int& err) {
    return GetArray<uWord>(item, UWORDS_TYPE, EXPECTED_UWORDS_TYPE, UWORDS_TYPE_INTEGRITY_ERROR, n,
                           err);
}

// The one word a single-word item holds, after the checks both word kinds share.
uWord FileNavigator::ReadWordItem(Word item, uWord type, int expected, int integrity, int& err) {
    // Returns 0 on failure, which is also a valid stored value, so only err tells the two apart.
    const Index* e = nullptr;
    int got = 0;
    err = BeginRead(item, type, expected, e, got);
    if (err != NO_ERROR)
        return 0;
    if (got < 0 || static_cast<std::uint64_t>(got) < std::uint64_t{e->offset} + 4) {
        err = NOT_ENOUGH_BYTES_READ;
        return 0;
    }
    if (e->offset > kBlock - 4) {
        err = integrity;
        return 0;
    }
    return WordAt(_buffer, e->offset);
}

// The cast turns the stored bit pattern back into the signed value given to WriteWord.
Word FileNavigator::GetWord(Word item, int& err) {
    return static_cast<Word>(
        ReadWordItem(item, WORD_TYPE, EXPECTED_WORD_TYPE, WORD_TYPE_INTEGRITY_ERROR, err));
}

uWord FileNavigator::GetUWord(Word item, int& err) {
    return ReadWordItem(item, UWORD_TYPE, EXPECTED_UWORD_TYPE, UWORD_TYPE_INTEGRITY_ERROR, err);
}

// Returns the strings as one run of bytes plus their lengths, without an allocation per string.
// String i starts at the sum of the lengths before it: with lengths 2 and 3 the second starts at
// byte 2. No terminators are included. Both vectors end up empty on any error.
int FileNavigator::GetStringsBytes(Word item, std::vector<uWord>& lengths,
                                   std::vector<char>& bytes) {
    lengths.clear();
    bytes.clear();
    const Index* e = nullptr;
    int got = 0;
    int err = BeginRead(item, STRINGS_TYPE, EXPECTED_STRINGS_TYPE, e, got);
    if (err != NO_ERROR)
        return err;
    if (got < 0 || static_cast<std::uint64_t>(got) < std::uint64_t{e->offset} + 4)
        return MINIMUM_BYTES_NOT_READ;
    const uWord count = WordAt(_buffer, e->offset);
    if (count == 0)
        return NO_ERROR;
    const std::uint64_t lengthBytes = std::uint64_t{count} * sizeof(uWord);
    // Tested before the resize, because the count comes straight from the file. The string bytes
    // get their own test below, once their lengths are known.
    if (!ItemFitsFile(*e, 4 + lengthBytes))
        return NOT_ENOUGH_BYTES_READ;
    lengths.resize(count);
    err = CopyItemBytes(*e, 4, lengthBytes, reinterpret_cast<char*>(lengths.data()));
    std::uint64_t sum = 0;
    for (uWord len : lengths)
        sum += len;
    if (err == NO_ERROR && !ItemFitsFile(*e, 4 + lengthBytes + sum))
        err = NOT_ENOUGH_BYTES_READ;
    if (err == NO_ERROR && sum > 0) {
        bytes.resize(sum);
        err = CopyItemBytes(*e, 4 + lengthBytes, sum, bytes.data());
    }
    // A failure may come after the length table was filled; clearing both keeps the caller from
    // seeing lengths without their bytes.
    if (err != NO_ERROR) {
        lengths.clear();
        bytes.clear();
    }
    return err;
}

// Returns an array of n terminated strings; the caller frees each string and then the array. As
// with the word arrays, an item with 0 strings gives null and NO_ERROR.
char** FileNavigator::GetStrings(Word item, uWord& n, int& err) {
    const Index* e = nullptr;
    int got = 0;
    err = BeginRead(item, STRINGS_TYPE, EXPECTED_STRINGS_TYPE, e, got);
    if (err != NO_ERROR)
        return nullptr; // n stays as it was when the item is refused outright
    n = 0;
    if (got < 0 || static_cast<std::uint64_t>(got) < std::uint64_t{e->offset} + 4) {
        err = MINIMUM_BYTES_NOT_READ;
        return nullptr;
    }
    const uWord count = WordAt(_buffer, e->offset);
    if (count == 0)
        return nullptr;
    const std::uint64_t lengthBytes = std::uint64_t{count} * sizeof(uWord);
    // The length table must lie within the file before its size is used for an allocation; the
    // strings are tested the same way after their lengths are summed.
    if (!ItemFitsFile(*e, 4 + lengthBytes)) {
        err = NOT_ENOUGH_BYTES_READ;
        return nullptr;
    }
    CBuffer<uWord> lengths(static_cast<uWord*>(std::calloc(count, sizeof(uWord))));
    if (lengths == nullptr) {
        err = ALLOCATION_ERROR;
        return nullptr;
    }
    err = CopyItemBytes(*e, 4, lengthBytes, reinterpret_cast<char*>(lengths.get()));
    if (err != NO_ERROR)
        return nullptr;
    // 64 bits are needed: two lengths near the 32-bit maximum would wrap to a small sum and pass
    // the size test.
    std::uint64_t sum = 0;
    for (uWord i = 0; i < count; ++i)
        sum += lengths.get()[i];
    if (!ItemFitsFile(*e, 4 + lengthBytes + sum)) {
        err = NOT_ENOUGH_BYTES_READ;
        return nullptr;
    }
    // All string bytes with one read, then one copy per string.
    CBuffer<char> bytes(static_cast<char*>(std::malloc(std::max<std::uint64_t>(sum, 1))));
    CStringArray result(count);
    if (bytes == nullptr || result.get() == nullptr) {
        err = ALLOCATION_ERROR;
        return nullptr;
    }
    err = CopyItemBytes(*e, 4 + lengthBytes, sum, bytes.get());
    if (err != NO_ERROR)
        return nullptr;
    const char* from = bytes.get();
    for (uWord i = 0; i < count; ++i) {
        const uWord len = lengths.get()[i];
        // One byte more than the text, already zero, terminates the string. On a failure here the
        // result array frees the strings made so far.
        char* s = static_cast<char*>(std::calloc(std::uint64_t{len} + 1, 1));
        if (s == nullptr) {
            err = ALLOCATION_ERROR;
            return nullptr;
        }
        std::memcpy(s, from, len);
        from += len;
        result.get()[i] = s;
    }
    n = count;
    return result.release();
}

// ---- comparing -------------------------------------------------------------------------------

// The stored item against the payload a write would store: same kind, same length, then the
// bytes in the order the write lays them out.
bool FileNavigator::Holds(Word item, uWord dataType, const Payload& p) {
    // False means either different or not readable, and the cause is not reported; the error code
    // passed to BeginRead is only a filler. In WRITE_MODE the answer is false for any item, since
    // BeginRead refuses reads there. The call also changes the buffered block and the working
    // position.
    const Index* e = nullptr;
    int got = 0;
    if (BeginRead(item, dataType, EXPECTED_STRING_TYPE, e, got) != NO_ERROR)
        return false;
    // Differing lengths settle the matter without reading further. Equal ones also fix the size of
    // the scratch buffer below, which is a member and so keeps its capacity between calls.
    if (e->length != p.length || !ItemFitsFile(*e, p.length))
        return false;
    _compared.resize(p.length);
    if (CopyItemBytes(*e, 0, p.length, _compared.data()) != NO_ERROR)
        return false;
    const char* at = _compared.data();
    if (std::memcmp(at, &p.prefix, sizeof p.prefix) != 0)
        return false;
    at += sizeof p.prefix;
    // For single words the prefix was the whole item and bytes is null, so memcmp must not be
    // reached with a count of 0.
    if (p.strings == nullptr)
        return p.byteCount == 0 || std::memcmp(at, p.bytes, p.byteCount) == 0;
    const std::uint64_t lengthBytes = std::uint64_t{p.count} * sizeof(uWord);
    if (lengthBytes > 0 && std::memcmp(at, p.lengths, lengthBytes) != 0)
        return false;
    at += lengthBytes;
    for (uWord i = 0; i < p.count; ++i) {
        const uWord len = p.lengths[i];
        // A null string was measured as length 0, and the test keeps memcmp away from its pointer.
        if (len > 0 && std::memcmp(at, p.strings[i], len) != 0)
            return false;
        at += len;
    }
    return true;
}

// Builds the same payload as WriteString, so text and stored item are compared in the stored form.
// Null text matches nothing.
bool FileNavigator::HoldsString(Word item, const char* text) {
    if (text == nullptr)
        return false;
    const std::uint64_t len = std::strlen(text);
    if (len > UINT32_MAX - 4)
        return false;
    return Holds(item, STRING_TYPE,
                 Payload{.prefix = static_cast<uWord>(len),
                         .length = 4 + len,
                         .bytes = text,
                         .byteCount = len});
}

// Measures the strings itself. A null entry in the array therefore equals a stored empty string,
// just as it would be written.
bool FileNavigator::HoldsStrings(Word item, char** texts, uWord n) {
    if (texts == nullptr)
        return false;
    StringsLayout layout;
    if (LayOutStrings(texts, n, nullptr, layout) != NO_ERROR)
        return false;
    return Holds(item, STRINGS_TYPE,
                 Payload{.prefix = n,
                         .length = 4 + 4 * std::uint64_t{n} + layout.sum,
                         .lengths = layout.lengths,
                         .strings = texts,
                         .count = n});
}

// The prefix comparison in Holds covers the whole item here.
bool FileNavigator::HoldsWord(Word item, Word value) {
    return Holds(item, WORD_TYPE, Payload{.prefix = static_cast<uWord>(value)});
}

// A null pointer matches nothing, not even a stored empty array; a non-null pointer with n == 0
// does match one.
bool FileNavigator::HoldsWords(Word item, const Word* values, uWord n) {
    return values != nullptr && Holds(item, WORDS_TYPE,
                                      Payload{.prefix = n,
                                              .length = ArrayBytes<Word>(n),
                                              .bytes = reinterpret_cast<const char*>(values),
                                              .byteCount = 4 * std::uint64_t{n}});
}

bool FileNavigator::HoldsUWords(Word item, const uWord* values, uWord n) {
    return values != nullptr && Holds(item, UWORDS_TYPE,
                                      Payload{.prefix = n,
                                              .length = ArrayBytes<uWord>(n),
                                              .bytes = reinterpret_cast<const char*>(values),
                                              .byteCount = 4 * std::uint64_t{n}});
}

// True only for an existing item of this type that is not deleted. The contents are not examined,
// and the result of the block read is ignored.
bool FileNavigator::HoldsKind(Word item, uWord dataType) {
    const Index* e = nullptr;
    int got = 0;
    return BeginRead(item, dataType, EXPECTED_STRING_TYPE, e, got) == NO_ERROR;
}

// ---- deleting and updating ----------------------------------------------------------------

int FileNavigator::Delete(Word item) {
    // Only marks the entry in memory; the mark reaches the file when CloseFile writes the index.
    // The item keeps its number and its bytes, and its space is not given to new items, since
    // appends go behind the last entry.
    static constexpr Check kChecks[] = {Check::Open, Check::ChangeableMode, Check::Index,
                                        Check::Existing};
    int rc = RunChecks(kChecks, std::size(kChecks), CheckContext{.item = item});
    if (rc != NO_ERROR)
        return rc;
    // Deleting twice keeps the item deleted: negating again would bring it back.
    Index& e = _indices[item];
    if (!IsDeleted(e)) {
        e.blockNumber = -e.blockNumber;
        _changed = true;
    }
    return NO_ERROR;
}

// Appends the new value first and deletes the old item only then, so that a failed append
// loses nothing.
int FileNavigator::Relocate(uWord dataType, const Payload& payload, Word item, Word& newItem) {
    // The append gives the value a new item number at the end of the index, and the old number
    // stays behind as deleted. The old item must not be deleted already, because the negation
    // would revive it; CheckUpdate makes sure of that.
    Word appended = -1;
    int rc = Append(dataType, payload, appended);
    if (rc != NO_ERROR)
        return rc;
    // Looks the entry up again by number, since the append may have moved the index. _changed
    // needs no setting here because the successful append has set it.
    _indices[item].blockNumber = -_indices[item].blockNumber;
    newItem = appended;
    return NO_ERROR;
}

// The checks of every update form, in their order.
int FileNavigator::CheckUpdate(const CheckContext& context) const {
    // The list fits all forms because the checks that do not concern a form pass on the context's
    // defaults. Kind comes before Deleted here, so a deleted item of another type reports the type
    // error; BeginRead has them the other way round.
    static constexpr Check kChecks[] = {
        Check::Open,          Check::ChangeableMode, Check::Index,    Check::Existing,
        Check::Kind,          Check::Deleted,        Check::NullData, Check::ValueOverflow,
        Check::CountOverflow, Check::ElementOverflow};
    return RunChecks(kChecks, std::size(kChecks), context);
}

// On success newItem is the number to use from now on: the same as item after a rewrite in place,
// a new one after a move. It is -1 after any failure, when the old number remains the one to use.
int FileNavigator::UpdateString(const char* text, Word item, Word& newItem) {
    newItem = -1;
    CheckContext c{.item = item,
                   .dataType = STRING_TYPE,
                   .kindError = EXPECTED_STRING_TYPE,
                   .dataNull = text == nullptr,
                   .nullError = STRING_NULL_BEFORE_WRITE};
    int rc = CheckUpdate(c);
    if (rc != NO_ERROR)
        return rc;
    const std::uint64_t len = std::strlen(text);
    if (len > UINT32_MAX - 4)
        return WRITE_BLOCK_OUT_OF_RANGE;
    Payload p{
        .prefix = static_cast<uWord>(len), .length = 4 + len, .bytes = text, .byteCount = len};
    // Compares with the reserved space, not the current length. "hello" takes 9 bytes and reserves
    // 12, so a new text of up to 8 characters is rewritten in place, and one of 9 characters needs
    // 13 bytes and is moved.
    if (_indices[item].vLength >= p.length) {
        rc = WriteItemAt(item, STRING_TYPE, p);
        if (rc == NO_ERROR)
            newItem = item;
        return rc;
    }
    return Relocate(STRING_TYPE, p, item, newItem);
}

// Follows UpdateString, but the needed size covers the length table as well. Adding one empty
// string therefore costs 4 bytes and can be enough to move the item.
int FileNavigator::UpdateStrings(char** texts, uWord n, Word item, Word& newItem) {
    newItem = -1;
    CheckContext c{.item = item,
                   .dataType = STRINGS_TYPE,
                   .kindError = EXPECTED_STRINGS_TYPE,
                   .dataNull = texts == nullptr,
                   .nullError = STRING_NULL_BEFORE_WRITE};
    int rc = CheckUpdate(c);
    if (rc != NO_ERROR)
        return rc;
    StringsLayout layout;
    rc = LayOutStrings(texts, n, nullptr, layout);
    if (rc != NO_ERROR)
        return rc;
    const std::uint64_t bytes = 4 + 4 * std::uint64_t{n} + layout.sum;
    Payload p{
        .prefix = n, .length = bytes, .lengths = layout.lengths, .strings = texts, .count = n};
    if (_indices[item].vLength >= p.length) {
        rc = WriteItemAt(item, STRINGS_TYPE, p);
        if (rc == NO_ERROR)
            newItem = item;
        return rc;
    }
    return Relocate(STRINGS_TYPE, p, item, newItem);
}

// A word item appended here reserves exactly the 4 bytes needed, so it is rewritten in place and
// keeps its number. A move can only follow from an index entry read with a smaller vLength.
int FileNavigator::UpdateWord(Word value, Word item, Word& newItem) {
    newItem = -1;
    CheckContext c{.item = item, .dataType = WORD_TYPE, .kindError = EXPECTED_WORD_TYPE};
    int rc = CheckUpdate(c);
    if (rc != NO_ERROR)
        return rc;
    Payload p{.prefix = static_cast<uWord>(value)};
    if (_indices[item].vLength >= p.length) {
        rc = WriteItemAt(item, WORD_TYPE, p);
        if (rc == NO_ERROR)
            newItem = item;
        return rc;
    }
    return Relocate(WORD_TYPE, p, item, newItem);
}

// As UpdateWord, with the value placed in the context so that the range check in CheckUpdate
// applies to it.
int FileNavigator::UpdateUWord(uWord value, Word item, Word& newItem) {
    newItem = -1;
    CheckContext c{
        .item = item, .dataType = UWORD_TYPE, .kindError = EXPECTED_UWORD_TYPE, .value = value};
    int rc = CheckUpdate(c);
    if (rc != NO_ERROR)
        return rc;
    Payload p{.prefix = value};
    if (_indices[item].vLength >= p.length) {
        rc = WriteItemAt(item, UWORD_TYPE, p);
        if (rc == NO_ERROR)
            newItem = item;
        return rc;
    }
    return Relocate(UWORD_TYPE, p, item, newItem);
}

// The common body of both array updates. An item of 3 words reserves 16 bytes: up to 3 words are
// rewritten in place, and 4 words need 20 and are moved to a new number.
template <typename T>
int FileNavigator::UpdateArray(const T* values, uWord n, Word item, Word& newItem, uWord dataType,
                               int kindError, int nullError) {
    newItem = -1;
    CheckContext c{.item = item,
                   .dataType = dataType,
                   .kindError = kindError,
                   .dataNull = values == nullptr,
                   .nullError = nullError};
    // Only unsigned arrays hand over count and elements. For signed ones the defaults stay, so the
    // overflow checks pass without looking at the values, whose type would not fit the elements
    // pointer anyway.
    if constexpr (std::is_same_v<T, uWord>) {
        c.count = n;
        c.elements = values;
    }
    int rc = CheckUpdate(c);
    if (rc != NO_ERROR)
        return rc;
    Payload p{.prefix = n,
              .length = ArrayBytes<T>(n),
              .bytes = reinterpret_cast<const char*>(values),
              .byteCount = 4 * std::uint64_t{n}};
    if (_indices[item].vLength >= p.length) {
        rc = WriteItemAt(item, dataType, p);
        if (rc == NO_ERROR)
            newItem = item;
        return rc;
    }
    return Relocate(dataType, p, item, newItem);
}

int FileNavigator::UpdateWords(Word* values, uWord n, Word item, Word& newItem) {
    return UpdateArray<Word>(values, n, item, newItem, WORDS_TYPE, EXPECTED_WORDS_TYPE,
                             WORDS_NULL_BEFORE_WRITE);
}

int FileNavigator::UpdateUWords(uWord* values, uWord n, Word item, Word& newItem) {
    return UpdateArray<uWord>(values, n, item, newItem, UWORDS_TYPE, EXPECTED_UWORDS_TYPE,
                              UWORDS_NULL_BEFORE_WRITE);
}

// ---- closing -------------------------------------------------------------------------------

// Writes the index after the last item (and after the index read at open), makes it reach
// the disk, and only then writes the header that points at it.
int FileNavigator::WriteIndexAndHeader() {
    // With 300 items whose data ends at block 5, offset 120, the index takes 2 blocks from block 6
    // on. The header then records block 6, 2 blocks, 9600 bytes and 300 entries, the figures
    // ReadFileHeader checks. After reopening, items go to block 8 or later. With no items, one
    // index block is still written.
    const std::uint64_t n = _nextDataItemIndex;
    const std::uint64_t blocks = n == 0 ? 1 : (n + kEntriesPerBlock - 1) / kEntriesPerBlock;
    const Position end = AppendPosition();
    // The index starts on a block boundary, so a block partly used by items is left to them.
    const std::uint64_t first = end.offset == 0 ? end.block : std::uint64_t{end.block} + 1;
    if (first + blocks > static_cast<std::uint64_t>(MAX_BLOCKS))
        return WRITE_BLOCK_OUT_OF_RANGE;
    // The appended items first: a run that cannot be written (now or at an earlier append)
    // leaves the header that is in force untouched.
    if (int rc = _theBlock.Flush(); rc != NO_ERROR)
        return rc;

    // The full index blocks straight from the entries with one write, then the last block
    // (partly filled, or the one empty block of a file without items) through the buffer.
    const std::uint64_t full = n / kEntriesPerBlock;
    // Of 300 entries the first 256 go out here; the other 44 follow through the buffer.
    int rc = _theBlock.WriteBlocks(static_cast<Word>(first), static_cast<Word>(full),
                                   reinterpret_cast<const char*>(_indices));
    if (rc < 0)
        return rc;
    // Skipped when the count is a multiple of 256 other than 0, because then no partial block
    // remains.
    if (full < blocks) {
        const std::uint64_t from = full * kEntriesPerBlock;
        _theBlock.DiscardBuffer();
        std::memcpy(_buffer, _indices + from, (n - from) * sizeof(Index));
        rc = _theBlock.WriteBlock(static_cast<Word>(first + full));
        if (rc < 0)
            return rc;
    }
    // The order is what matters: if the header reached the disk first, a crash could leave it
    // pointing at index blocks that were never written.
    rc = _theBlock.Sync();
    if (rc != NO_ERROR)
        return rc;

    // Filled in only after the index has been written and synced, so an earlier failure does not
    // leave these fields describing an index that is not there.
    _indexInfo.fileIndexBlock = static_cast<uWord>(first);
    _indexInfo.fileIndexNumBlocks = static_cast<uWord>(blocks);
    _indexInfo.fileIndexLength = static_cast<uWord>(n * sizeof(Index));
    _indexInfo.numIndices = static_cast<uWord>(n);
    _theBlock.DiscardBuffer();
    std::memcpy(_buffer, &_indexInfo, sizeof _indexInfo);
    // From this write on the file refers to the new index; until then a reader finds the previous
    // one.
    rc = _theBlock.WriteBlock(0);
    if (rc < 0)
        return rc;
    // A second sync, so that success is reported only after the header too has been handed to the
    // disk.
    return _theBlock.Sync();
}

// Ends the session whatever happens: Reset runs after a failed write as well, so the code returned
// is the only trace of it and the close cannot be repeated.
int FileNavigator::CloseFile() {
    if (_filename == nullptr)
        return FILE_NOT_OPEN;
    int rc = NO_ERROR;
    // WRITE_MODE writes the index in any case, as opening has truncated the file. UPDATE_MODE
    // writes it only if an item changed or the file began without items; otherwise the file is
    // left untouched.
    if (_mode == WRITE_MODE || _mode == UPDATE_MODE) {
        if (!_indexValid)
            rc = HEADER_NOT_READ_YET; // never replace a file's index with one we did not read
        else if (_mode == WRITE_MODE || _changed || _startedEmpty)
            rc = WriteIndexAndHeader();
    }
    Reset();
    return rc;
}

// ---- diagnostics -----------------------------------------------------------------------------

void FileNavigator::PrintError(int code) {
    // Without verbose mode, or once Reset has closed the log, the call has no effect.
    if (!_verbose || !_log.is_open())
        return;
    if (code > 0)
        _log << "Invalid error code";
    _log << " (";
    const auto* found = std::find_if(std::begin(kStatusTexts), std::end(kStatusTexts),
                                     [&](const StatusText& s) { return s.code == code; });
    if (found != std::end(kStatusTexts))
        _log << found->text;
    else
        _log << "Unknown error code: " << code << " ";
    _log << ") " << '\n';
    // Pushes the line out at once, so it does not wait in the stream's buffer until the log is
    // closed.
    _log.flush();
}

// Reverses the four bytes: 1 becomes 16777216, and a second swap restores it. The work is done on
// the unsigned type, so the sign bit moves like any other.
Word FileNavigator::SwapWord(Word value) {
    return static_cast<Word>(__builtin_bswap32(static_cast<uWord>(value)));
}

uWord FileNavigator::SwapUWord(uWord value) {
    return __builtin_bswap32(value);
}

// Takes the source by value, so the same object may be passed for both arguments.
void FileNavigator::SwapHeader(_header in, _header& out) {
    out.fileIndexBlock = SwapUWord(in.fileIndexBlock);
    out.fileIndexNumBlocks = SwapUWord(in.fileIndexNumBlocks);
    out.fileIndexLength = SwapUWord(in.fileIndexLength);
    out.numIndices = SwapUWord(in.numIndices);
    for (int i = 0; i < 4; ++i)
        out.reserved[i] = SwapUWord(in.reserved[i]);
}

// All eight words are reversed, the reserved ones included. A swapped blockNumber no longer shows
// the deletion mark by its sign, so entries must be swapped back before IsDeleted or StartOf is
// used on them.
void FileNavigator::SwapIndex(Index in, Index& out) {
    out.blockNumber = SwapWord(in.blockNumber);
    out.offset = SwapUWord(in.offset);
    out.length = SwapUWord(in.length);
    out.dataType = SwapUWord(in.dataType);
    out.vLength = SwapUWord(in.vLength);
    for (int i = 0; i < 3; ++i)
        out.reserved[i] = SwapUWord(in.reserved[i]);
}

// Works on an array of pointers: compare gets the key and the stored pointer itself, not the
// address of the slot as with the standard bsearch. The elements must be sorted by that same
// comparison. The result is a position, or -1 if nothing matches; among equal elements it can be
// any of them.
int binSearch(const void* key, const void* base, std::size_t n, std::size_t /*size*/,
              int (*compare)(const void*, const void*)) {
    const auto* elements = static_cast<const void* const*>(base);
    long long lo = 0;
    // Signed, so that an empty array gives -1 and the loop does not start. With 5 elements and a
    // match at position 3, the first probe is 2, lo becomes 3, and the next probe (3 + 4) / 2 = 3
    // finds it.
    long long hi = static_cast<long long>(n) - 1;
    while (lo <= hi) {
        const long long mid = (lo + hi) / 2;
        const int r = compare(key, elements[mid]);
        if (r < 0)
            hi = mid - 1;
        else if (r > 0)
            lo = mid + 1;
        else
            return static_cast<int>(mid);
    }
    return -1;
}
