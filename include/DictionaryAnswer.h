// Holders for the answers of the dictionary access object, which come from the C
// allocator: a text, and a list of texts with its count. Each releases with free().
#pragma once

#include <cstdlib>
#include <memory>

#include "ItemStoreCodes.h"

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// One answer text; null when the dictionary had none.
using DictText = std::unique_ptr<char, FreeDeleter>;

// One answer list: `size()` entries (the count the accessor wrote), released as a whole.
// The count is taken by reference and read only once the accessor has run, so that
// `DictList list(dict.GetItemRangeMin(name, n), n);` holds the count the call wrote.
class DictList {
public:
    DictList() = default;
    DictList(char** list, const uWord& n) : list_(list), n_(list != nullptr ? n : 0) {}
    ~DictList() { Release(); }
    DictList(const DictList&) = delete;
    DictList& operator=(const DictList&) = delete;
    DictList(DictList&& other) noexcept : list_(other.list_), n_(other.n_) {
        other.list_ = nullptr;
        other.n_ = 0;
    }
    DictList& operator=(DictList&& other) noexcept {
        if (this != &other) {
            Release();
            list_ = other.list_;
            n_ = other.n_;
            other.list_ = nullptr;
            other.n_ = 0;
        }
        return *this;
    }

    bool empty() const { return list_ == nullptr; }
    uWord size() const { return n_; }
    const char* operator[](uWord i) const { return list_[i]; }
    char** get() const { return list_; }

private:
    void Release() {
        if (list_ == nullptr) return;
        for (uWord i = 0; i < n_; ++i) std::free(list_[i]);
        std::free(list_);
        list_ = nullptr;
        n_ = 0;
    }

    char** list_ = nullptr;
    uWord n_ = 0;
};
