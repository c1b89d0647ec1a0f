// Helpers of the item store tests: little-endian file bytes, header and index entries read
// straight from a file, child processes and lock probes from another process.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "FileNavigator.h"

namespace itemstore_test {

// Little-endian bytes of 32-bit words.
inline std::string Words(std::initializer_list<std::uint32_t> words) {
    std::string out;
    for (std::uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<char>((w >> (8 * i)) & 0xff));
    return out;
}

inline std::uint32_t WordAt(const std::string& bytes, std::size_t pos) {
    std::uint32_t w = 0;
    std::memcpy(&w, bytes.data() + pos, 4);
    return w;
}

inline void PutWord(std::string& bytes, std::size_t pos, std::uint32_t w) {
    std::memcpy(bytes.data() + pos, &w, 4);
}

inline std::vector<std::uint32_t> WordsAt(const std::string& bytes, std::size_t pos, int n) {
    std::vector<std::uint32_t> out;
    for (int i = 0; i < n; ++i)
        out.push_back(WordAt(bytes, pos + 4 * i));
    return out;
}

// Byte-for-byte equality that names the first differing offset instead of printing files.
inline ::testing::AssertionResult SameBytes(const std::string& actual,
                                            const std::string& expected) {
    if (actual == expected)
        return ::testing::AssertionSuccess();
    std::size_t i = 0;
    while (i < actual.size() && i < expected.size() && actual[i] == expected[i])
        ++i;
    return ::testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size()
                                         << ", first difference at byte " << i;
}

// Header words {fileIndexBlock, fileIndexNumBlocks, fileIndexLength, numIndices} of a file.
inline std::vector<std::uint32_t> HeaderOf(const std::string& file) {
    return WordsAt(file, 0, 4);
}

// Index entry i of a file as its 8 words.
inline std::vector<std::uint32_t> EntryOf(const std::string& file, std::uint32_t i) {
    const std::uint32_t indexBlock = WordAt(file, 0);
    return WordsAt(file, indexBlock * 8192ull + i * 32ull, 8);
}

// Runs body in a forked child; returns its exit status, or 128 + the signal that ended it.
inline int RunInChild(const std::function<int()>& body) {
    pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Whether another process could lock the whole file now (shared or exclusive), asked from a
// child so that this process's own locks count as foreign.
inline bool OtherProcessCanLock(const std::string& path, short type) {
    return RunInChild([&] {
               int fd = open(path.c_str(), type == F_RDLCK ? O_RDONLY : O_RDWR);
               if (fd < 0)
                   return 2;
               struct flock probe {};
               probe.l_type = type;
               probe.l_whence = SEEK_SET;
               return fcntl(fd, F_SETLK, &probe) == 0 ? 0 : 1;
           }) == 0;
}

// A pipe a child writes one byte to when it reaches a point; the parent waits with a limit.
class Signal {
public:
    Signal() {
        if (pipe(_fds) != 0)
            _fds[0] = _fds[1] = -1;
    }
    ~Signal() {
        close(_fds[0]);
        close(_fds[1]);
    }
    void Raise() const {
        char c = 1;
        (void)!write(_fds[1], &c, 1);
    }
    bool Wait(int millis) const {
        struct pollfd p {
            _fds[0], POLLIN, 0
        };
        if (poll(&p, 1, millis) != 1)
            return false;
        char c;
        return read(_fds[0], &c, 1) == 1;
    }

private:
    int _fds[2];
};

} // namespace itemstore_test
