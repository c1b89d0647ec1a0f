// Block file: 8192-byte blocks of one file behind a whole-file fcntl lock, with a per-process
// record of open files so that no close ever drops a lock another user still needs, and a
// staged run that gathers appended bytes into large writes.
#include "BlockIO.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One descriptor of a file held by this process.
struct Descriptor {
    int fd;
    int accessMode; // O_RDONLY, O_WRONLY or O_RDWR
    bool inUse;     // false: its user has closed, the close waits for the last user
};

// One file (device and inode) as this process has it open, with the lock it holds.
struct OpenFileRecord {
    dev_t dev;
    ino_t ino;
    pid_t pid;
    std::vector<Descriptor> descriptors;
    short held; // F_RDLCK or F_WRLCK
};

// Never destroyed, so objects destroyed at exit can still release their files.
std::vector<OpenFileRecord>& OpenFiles() {
    static auto* files = new std::vector<OpenFileRecord>;
    return *files;
}

short LockNeeded(int accessMode) {
    return accessMode == O_RDONLY ? F_RDLCK : F_WRLCK;
}

// Blocking whole-file lock request; a wait interrupted by a signal is resumed.
bool SetLock(int fd, short type, int command) {
    struct flock request {};
    request.l_type = type;
    request.l_whence = SEEK_SET;
    request.l_start = 0;
    request.l_len = 0;
    while (fcntl(fd, command, &request) == -1) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

std::vector<OpenFileRecord>::iterator FindRecordOf(int fd) {
    auto& files = OpenFiles();
    const pid_t self = getpid();
    return std::find_if(files.begin(), files.end(), [&](const OpenFileRecord& r) {
        return r.pid == self && std::any_of(r.descriptors.begin(), r.descriptors.end(),
                                            [&](const Descriptor& d) { return d.fd == fd; });
    });
}

void CloseAll(const OpenFileRecord& record) {
    for (const auto& d : record.descriptors)
        close(d.fd); // Linux releases the descriptor even when close reports EINTR
}

// Registers a freshly opened descriptor and makes sure the process holds the lock it
// needs. On failure the descriptor is closed, unless closing it would drop the lock of
// another user of the same file, in which case it waits in the record for their close.
bool AcquireLock(int fd, int accessMode) {
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        close(fd);
        return false;
    }
    auto& files = OpenFiles();
    const pid_t self = getpid();
    auto it = std::find_if(files.begin(), files.end(), [&](const OpenFileRecord& r) {
        return r.pid == self && r.dev == st.st_dev && r.ino == st.st_ino;
    });
    const short need = LockNeeded(accessMode);
    try {
        if (it == files.end()) {
            if (!SetLock(fd, need, F_SETLKW)) {
                close(fd);
                return false;
            }
            files.push_back({st.st_dev, st.st_ino, self, {{fd, accessMode, true}}, need});
            return true;
        }
        bool locked = true;
        if (need == F_WRLCK && it->held == F_RDLCK) {
            locked = SetLock(fd, F_WRLCK, F_SETLKW);
            if (locked)
                it->held = F_WRLCK;
        }
        it->descriptors.push_back({fd, accessMode, locked});
        return locked;
    } catch (const std::bad_alloc&) {
        if (it == files.end())
            close(fd);
        return false; // a descriptor of a shared file that could not be recorded stays open
    }
}

// Ends one user's hold on its descriptor: the last user closes every descriptor of the
// file (and so the lock); otherwise an exclusive lock no user needs any more turns shared.
void ReleaseLock(int fd) {
    auto it = FindRecordOf(fd);
    if (it == OpenFiles().end()) {
        close(fd); // inherited across fork: the lock belongs to the parent
        return;
    }
    bool anyInUse = false;
    bool exclusiveInUse = false;
    for (auto& d : it->descriptors) {
        if (d.fd == fd)
            d.inUse = false;
        if (d.inUse) {
            anyInUse = true;
            exclusiveInUse = exclusiveInUse || LockNeeded(d.accessMode) == F_WRLCK;
        }
    }
    if (!anyInUse) {
        CloseAll(*it);
        OpenFiles().erase(it);
        return;
    }
    if (exclusiveInUse || it->held == F_RDLCK)
        return;
    for (const auto& d : it->descriptors) {
        if (d.accessMode != O_WRONLY) {
            if (SetLock(d.fd, F_RDLCK, F_SETLK))
                it->held = F_RDLCK;
            return;
        }
    }
}

int OpenRetrying(const char* fileName, int flags) {
    int fd;
    do {
        fd = open(fileName, flags, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool SeekTo(int fd, std::uint64_t pos) {
    return lseek(fd, static_cast<off_t>(pos), SEEK_SET) == static_cast<off_t>(pos);
}

// Reads up to len bytes at pos with positioned reads (one system call for a whole span),
// resuming after signals and partial reads; -1 on an error.
std::int64_t ReadFully(int fd, std::uint64_t pos, char* dest, std::size_t len) {
    std::size_t done = 0;
    while (done < len) {
        ssize_t got = pread(fd, dest + done, len - done, static_cast<off_t>(pos + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(done);
}

// Writes all len bytes at pos, resuming after signals and partial writes; false when the
// file takes fewer (full disk, size limit, I/O error).
bool WriteFully(int fd, std::uint64_t pos, const char* data, std::size_t len) {
    std::size_t done = 0;
    while (done < len) {
        ssize_t put = pwrite(fd, data + done, len - done, static_cast<off_t>(pos + done));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (put == 0)
            return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

// Room for a run just below the limit plus one more block part and the gap before it.
constexpr std::size_t kStageCapacity = STAGE_LIMIT + BLKSIZE + 4;
// Items start at the next multiple of 4 after their predecessor: a part that starts at most
// this far after the run's end continues the run.
constexpr std::uint64_t kStageGap = 3;

} // namespace

BlockIO::BlockIO()
    : _fd(-1), _numBlocks(0), _currentBlock(-1), _buffer{}, _fileSize(0), _ownerPid(0),
      _stagedStart(0), _stagedLength(0), _stageFailed(false) {}

BlockIO::~BlockIO() {
    CloseFile();
}

int BlockIO::OpenFile(const char* fileName, int flags) {
    if (fileName == nullptr)
        return FILENAME_INVALID;
    const int accessMode = flags & O_ACCMODE;
    const bool truncate = (flags & O_TRUNC) != 0 && accessMode != O_RDONLY;
    // Truncation waits for the lock: another process may still be reading the file.
    int fd = OpenRetrying(fileName, (flags & ~O_TRUNC) | O_CLOEXEC);
    if (fd < 0)
        return FILE_OPEN_ERROR;
    if (!AcquireLock(fd, accessMode))
        return FILE_OPEN_ERROR;
    if (truncate) {
        int rc;
        do {
            rc = ftruncate(fd, 0);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            ReleaseLock(fd);
            return FILE_OPEN_ERROR;
        }
    }

    CloseFile();
    _fd = fd;
    _ownerPid = static_cast<int>(getpid());
    off_t size = lseek(fd, 0, SEEK_END);
    if (size < 0)
        return LSEEK_ERROR;
    _fileSize = static_cast<std::uint64_t>(size);
    // An empty file counts 0 blocks, any other S / 8192 + 1 (one more than the whole
    // blocks for an exact multiple; that block reads as 0 bytes).
    std::uint64_t blocks = _fileSize == 0 ? 0 : _fileSize / BLKSIZE + 1;
    _numBlocks = static_cast<Word>(std::min<std::uint64_t>(blocks, INT32_MAX));
    if (!SeekTo(fd, 0))
        return LSEEK_ERROR;
    _currentBlock = -1;
    return NO_ERROR;
}

void BlockIO::ReleaseDescriptor() {
    if (_ownerPid == static_cast<int>(getpid()))
        ReleaseLock(_fd);
    else
        close(_fd); // a forked child's copy: the lock is the parent's
}

void BlockIO::DropStaged() {
    _stagedStart = 0;
    _stagedLength = 0;
    _stageFailed = false;
}

void BlockIO::CloseFile() {
    if (_fd >= 0)
        ReleaseDescriptor();
    // Staged bytes that were not flushed belong to nothing a header points at yet.
    DropStaged();
    _fd = -1;
    _numBlocks = 0;
    _currentBlock = -1;
    _fileSize = 0;
}

void BlockIO::AssociateBuffer(char** where) {
    if (where != nullptr)
        *where = reinterpret_cast<char*>(_buffer);
}

int BlockIO::ReadBlock(Word n) {
    if (n >= 0 && n == _currentBlock)
        return BLKSIZE;
    if (_fd < 0)
        return FILE_NOT_OPEN;
    if (n < 0 || n + std::int64_t{1} > _numBlocks)
        return READ_BLOCK_OUT_OF_RANGE;
    _currentBlock = n;
    std::int64_t got = ReadThroughStaged(static_cast<std::uint64_t>(n) * BLKSIZE, BLKSIZE,
                                         reinterpret_cast<char*>(_buffer));
    if (got < 0) {
        _currentBlock = -1;
        return FILE_READ_ERROR;
    }
    return static_cast<int>(got);
}

// Reads a span as the file will hold it once the staged run is written: the file's bytes,
// with the run's bytes over them, and zeros where the file ends before the run starts.
std::int64_t BlockIO::ReadThroughStaged(std::uint64_t pos, std::size_t len, char* dest) {
    const std::uint64_t end = pos + len;
    const std::uint64_t runEnd = _stagedStart + _stagedLength;
    if (_stagedLength == 0 || pos >= runEnd)
        return ReadFully(_fd, pos, dest, len);
    std::int64_t got = 0;
    if (pos < _stagedStart || end > runEnd) { // part of the span is the file's
        got = ReadFully(_fd, pos, dest, len);
        if (got < 0)
            return -1;
    }
    // Every byte up to the run's end (or the span's) exists once the run is written.
    const std::uint64_t valid = std::min(end, runEnd) - pos;
    const auto gotBytes = static_cast<std::uint64_t>(got);
    if (gotBytes < valid)
        std::memset(dest + gotBytes, 0, valid - gotBytes);
    const std::uint64_t lo = std::max(pos, _stagedStart);
    if (lo < end)
        std::memcpy(dest + (lo - pos), _staged.get() + (lo - _stagedStart),
                    std::min(end, runEnd) - lo);
    return std::max(got, static_cast<std::int64_t>(valid));
}

int BlockIO::Flush() {
    if (_fd < 0)
        return FILE_NOT_OPEN;
    if (_stageFailed)
        return FILE_WRITE_ERROR;
    if (_stagedLength == 0)
        return NO_ERROR;
    if (!WriteFully(_fd, _stagedStart, _staged.get(), _stagedLength)) {
        _stageFailed = true; // the run stays for reads; nothing more may be written
        return FILE_WRITE_ERROR;
    }
    _stagedLength = 0;
    return NO_ERROR;
}

int BlockIO::StageBlockPart(Word n, int from, int end) {
    if (_fd < 0)
        return FILE_NOT_OPEN;
    if (n < 0 || n >= MAX_BLOCKS || from < 0 || end > BLKSIZE || from >= end)
        return WRITE_BLOCK_OUT_OF_RANGE;
    if (_staged == nullptr) {
        _staged.reset(new (std::nothrow) char[kStageCapacity]);
        if (_staged == nullptr)
            return WriteBlockPart(n, from, end); // no memory for a run: write at once
    }
    _currentBlock = n;
    const std::uint64_t pos = static_cast<std::uint64_t>(n) * BLKSIZE + from;
    const auto len = static_cast<std::size_t>(end - from);
    const std::uint64_t runEnd = _stagedStart + _stagedLength;
    if ((_stagedLength > 0 && (pos < _stagedStart || pos > runEnd + kStageGap)) || _stageFailed) {
        if (Flush() != NO_ERROR) {
            _currentBlock = -1;
            return FILE_WRITE_ERROR;
        }
    }
    if (_stagedLength == 0)
        _stagedStart = pos;
    const auto at = static_cast<std::size_t>(pos - _stagedStart);
    if (at > _stagedLength)
        std::memset(_staged.get() + _stagedLength, 0, at - _stagedLength);
    std::memcpy(_staged.get() + at, reinterpret_cast<const char*>(_buffer) + from, len);
    _stagedLength = std::max(_stagedLength, at + len);
    _numBlocks = std::max<Word>(_numBlocks, n + 1);
    _fileSize = std::max<std::uint64_t>(_fileSize, pos + len);
    if (_stagedLength >= STAGE_LIMIT && Flush() != NO_ERROR) {
        _currentBlock = -1;
        return FILE_WRITE_ERROR;
    }
    return static_cast<int>(len);
}

int BlockIO::WriteBytes(Word n, int from, int end, const char* data) {
    _numBlocks = std::max<Word>(_numBlocks, n + 1);
    // Staged bytes go first, so that a write over them wins and the file's order holds.
    if (int rc = Flush(); rc != NO_ERROR)
        return rc;
    const std::uint64_t start = static_cast<std::uint64_t>(n) * BLKSIZE;
    if (!WriteFully(_fd, start + from, data + from, static_cast<std::size_t>(end - from)))
        return FILE_WRITE_ERROR;
    _fileSize = std::max<std::uint64_t>(_fileSize, start + end);
    return end - from;
}

int BlockIO::WriteBlock(Word n) {
    if (_fd < 0)
        return FILE_NOT_OPEN;
    if (n < 0 || n >= MAX_BLOCKS)
        return WRITE_BLOCK_OUT_OF_RANGE;
    _currentBlock = n;
    int rc = WriteBytes(n, 0, BLKSIZE, reinterpret_cast<const char*>(_buffer));
    if (rc < 0)
        _currentBlock = -1; // the file may now hold only part of the buffer
    return rc;
}

int BlockIO::WriteBlockPart(Word n, int from, int end) {
    if (_fd < 0)
        return FILE_NOT_OPEN;
    if (n < 0 || n >= MAX_BLOCKS || from < 0 || end > BLKSIZE || from >= end)
        return WRITE_BLOCK_OUT_OF_RANGE;
    _currentBlock = n;
    int rc = WriteBytes(n, from, end, reinterpret_cast<const char*>(_buffer));
    if (rc < 0)
        _currentBlock = -1;
    return rc;
}

int BlockIO::WriteBlock(Word n, char* data) {
    if (_fd < 0)
        return FILE_NOT_OPEN;
    if (n < 0 || n >= MAX_BLOCKS)
        return WRITE_BLOCK_OUT_OF_RANGE;
    if (data == nullptr)
        return STRING_NULL_BEFORE_WRITE;
    if (n == _currentBlock)
        _currentBlock = -1; // the buffer no longer matches the file
    return WriteBytes(n, 0, BLKSIZE, data);
}

int BlockIO::WriteBlocks(Word n, Word count, const char* data) {
    if (_fd < 0)
        return FILE_NOT_OPEN;
    if (n < 0 || count < 0 || std::int64_t{n} + count > MAX_BLOCKS)
        return WRITE_BLOCK_OUT_OF_RANGE;
    if (data == nullptr)
        return STRING_NULL_BEFORE_WRITE;
    if (count == 0)
        return NO_ERROR;
    if (_currentBlock >= n && _currentBlock - std::int64_t{n} < count)
        _currentBlock = -1; // the buffer no longer matches the file
    _numBlocks = std::max<Word>(_numBlocks, n + count);
    if (int rc = Flush(); rc != NO_ERROR)
        return rc;
    const std::uint64_t start = static_cast<std::uint64_t>(n) * BLKSIZE;
    const std::uint64_t bytes = static_cast<std::uint64_t>(count) * BLKSIZE;
    if (!WriteFully(_fd, start, data, bytes))
        return FILE_WRITE_ERROR;
    _fileSize = std::max(_fileSize, start + bytes);
    return NO_ERROR;
}

std::int64_t BlockIO::ReadSpan(std::uint64_t pos, std::size_t len, char* dest) {
    if (_fd < 0)
        return FILE_NOT_OPEN;
    std::int64_t got = ReadThroughStaged(pos, len, dest);
    return got < 0 ? std::int64_t{FILE_READ_ERROR} : got;
}

void BlockIO::DiscardBuffer() {
    std::memset(_buffer, 0, sizeof _buffer);
    _currentBlock = -1;
}

int BlockIO::Sync() {
    if (_fd < 0)
        return FILE_NOT_OPEN;
    if (Flush() != NO_ERROR)
        return FILE_WRITE_ERROR;
    int rc;
    do {
        rc = fdatasync(_fd);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? NO_ERROR : FILE_WRITE_ERROR;
}
