// Fixed-size block access to one file under a whole-file record lock: the lowest layer of
// the item store, and the only coordination between processes that open one table file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "ItemStoreCodes.h"

inline constexpr int BLKSIZE = 8192;       // bytes per block
inline constexpr int WORDSPERBLOCK = 2048; // 32-bit words per block
// Block positions are 32-bit unsigned byte offsets in the format: 4 GiB, 524,288 blocks.
inline constexpr std::int64_t MAX_BLOCKS = (std::int64_t{1} << 32) / BLKSIZE;

// The element type of the block buffer. Despite its name it is 32 bits wide, so the
// buffer is one block of 8192 bytes.
using Word64 = std::int32_t;

// Locks and descriptors (rules for every layer above this one):
//
// - OpenFile takes a blocking fcntl lock on the whole file: shared when the file is opened
//   read-only (by the access mode, O_ACCMODE), exclusive otherwise. A file opened with
//   O_TRUNC is emptied only once the lock is held. Waits interrupted by a signal resume.
// - fcntl locks belong to the process, and closing any descriptor of a file drops every
//   lock the process holds on it. BlockIO therefore keeps, per process, one record per
//   file (device and inode): every BlockIO of the process that has the file open is
//   counted there, the lock is the strongest any of them needs, and no descriptor of the
//   file is closed until the last of them closes. Reopening a file on the object that has
//   it open, or opening it on a second object, never drops a lock; when an exclusive user
//   closes and shared users remain, the lock turns shared.
// - The lock separates processes only. Two objects of one process on one file see each
//   other's writes only through the file, so a caller keeps one open item store per file
//   per process: close the store before opening the same file again (the table-file layer
//   must close its old store first; a store closed after a reopen would write its index
//   behind the back of the reopened one). Never open a file in a truncating mode while
//   this process still reads it.
// - Locks are not inherited by a forked child; a child that inherits an open BlockIO
//   holds no lock through it, and its CloseFile only closes the child's descriptor.
//
// Staged bytes (the append path of the item store): StageBlockPart keeps bytes in one
// contiguous run in memory and writes the run with a single write once it passes
// STAGE_LIMIT, at Flush and Sync, and before any other write. Reads see staged bytes as if
// they were in the file. A run that cannot be written is kept for reads, but from then on
// every StageBlockPart, Flush, Sync and write answers FILE_WRITE_ERROR until the file is
// closed, so that nothing is ever written after bytes the caller already counted as stored
// were lost. CloseFile drops a run that was not flushed.
class BlockIO {
public:
    BlockIO();
    ~BlockIO();
    BlockIO(const BlockIO&) = delete;
    BlockIO& operator=(const BlockIO&) = delete;

    // Opens fileName with the open(2) flags (permission 0600 for a new file) and locks it.
    // 0, or FILENAME_INVALID, FILE_OPEN_ERROR, LSEEK_ERROR. On a failure in the open or
    // the lock the file that was open before stays open and locked.
    int OpenFile(const char* fileName, int flags);
    // Closes the descriptor (the lock goes with the last user of the file in this process).
    void CloseFile();
    // Stores the address of the block buffer in *where; the address never changes.
    void AssociateBuffer(char** where);
    // Brings block n into the buffer: bytes read (8192, fewer for a short last block, 0 past
    // the end), or FILE_NOT_OPEN, READ_BLOCK_OUT_OF_RANGE, FILE_READ_ERROR. Reads and writes
    // are positioned (pread, pwrite): one system call each, no separate seek. Staged bytes
    // read as the file holds them once they are written (see above).
    int ReadBlock(Word n);
    // Writes the buffer as block n: 8192, or FILE_NOT_OPEN, WRITE_BLOCK_OUT_OF_RANGE,
    // FILE_WRITE_ERROR (a failed or short write).
    int WriteBlock(Word n);
    // Writes 8192 bytes from data as block n; the buffer and its block number stay as they
    // were. As WriteBlock(n), and STRING_NULL_BEFORE_WRITE for null data.
    int WriteBlock(Word n, char* data);
    // Writes count whole blocks from data as blocks n to n + count - 1 with one write; the
    // buffer's block number is forgotten when it is one of them. 0, or a code as WriteBlock.
    int WriteBlocks(Word n, Word count, const char* data);
    int GetCurrentBlockNumber() { return _currentBlock; }
    int GetNumBlocks() { return _numBlocks; }

    // Writes bytes from to end - 1 of the buffer into block n (0 <= from < end <= 8192): the
    // end of an item in a block whose other bytes are already in the file or not yet due.
    // Bytes written, or a code as WriteBlock.
    int WriteBlockPart(Word n, int from, int end);
    // Reads len bytes at byte position pos straight into dest with one read (the buffer is
    // not used), staged bytes included. Bytes delivered (fewer at the end of the file), or a
    // code.
    std::int64_t ReadSpan(std::uint64_t pos, std::size_t len, char* dest);
    // Bytes the file holds: its size at the open, grown by the blocks written or staged since.
    std::uint64_t GetFileSize() const { return _fileSize; }
    // Zeroes the buffer and marks it as holding no block, before it is filled anew.
    void DiscardBuffer();
    // Forces the data written and staged so far to the disk: 0 or FILE_WRITE_ERROR.
    int Sync();

    // As WriteBlockPart, but the bytes may wait in the staged run. Bytes that lie a few
    // bytes after the run's end continue it (the bytes between are staged as zeros). The
    // part's length, or a code as WriteBlockPart; FILE_WRITE_ERROR when a write of the run
    // fails now or failed before.
    int StageBlockPart(Word n, int from, int end);
    // Writes the staged run to the file: 0, or FILE_WRITE_ERROR (now or earlier).
    int Flush();

private:
    int WriteBytes(Word n, int from, int end, const char* data);
    void ReleaseDescriptor();
    void DropStaged();
    std::int64_t ReadThroughStaged(std::uint64_t pos, std::size_t len, char* dest);

    int _fd;
    Word _numBlocks;
    Word _currentBlock;
    Word64 _buffer[WORDSPERBLOCK];
    std::uint64_t _fileSize;
    int _ownerPid; // the process that opened _fd (and holds its lock)

    std::unique_ptr<char[]> _staged; // allocated at the first stage, kept for reuse
    std::uint64_t _stagedStart;      // file position of the run's first byte
    std::size_t _stagedLength;       // bytes in the run; 0 when nothing waits
    bool _stageFailed;               // a run could not be written since the open
};

// A staged run is written once it holds this many bytes.
inline constexpr std::size_t STAGE_LIMIT = std::size_t{256} << 10;
