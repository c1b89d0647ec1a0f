// An answer written to memory first and sent only once the request's work is stored, so that
// a request whose files could not be written (a full disk) never answers as if it had been.
#pragma once

#include <cstddef>
#include <cstdio>

class HeldPage {
public:
    HeldPage();
    ~HeldPage();
    HeldPage(const HeldPage&) = delete;
    HeldPage& operator=(const HeldPage&) = delete;

    // Where the answer is written: memory, or standard output when no memory could be had.
    FILE* stream() const { return stream_ != nullptr ? stream_ : stdout; }
    // Whether the answer is held back (false: it has gone to standard output already).
    bool held() const { return stream_ != nullptr; }
    // Ends the holding: the held answer goes to standard output when `send`, else it is dropped.
    void release(bool send);

private:
    char* text_ = nullptr;
    std::size_t size_ = 0;
    FILE* stream_ = nullptr;
};
