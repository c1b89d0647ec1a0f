// PoolText: a text whose bytes come from the node pool. A tree holds a tag name per item and per
// loop column, most of them longer than a std::string keeps in place; from the pool each costs
// a few instructions where the C allocator, making and freeing it, costs a few hundred.
#pragma once

#include "NodePool.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

class PoolText {
public:
    PoolText() = default;
    explicit PoolText(std::string_view text) { assign(text); }
    PoolText(const PoolText& other) { assign(other.view()); }
    PoolText& operator=(const PoolText& other) {
        if (this != &other)
            assign(other.view());
        return *this;
    }
    ~PoolText() { vorrant_pool::give(bytes, len); }

    std::string_view view() const { return std::string_view(bytes ? bytes : "", len); }
    size_t size() const { return len; }
    std::string str() const { return std::string(view()); }

    // The text may lie in this one's own bytes.
    void assign(std::string_view text) {
        char* fresh = text.empty() ? nullptr : static_cast<char*>(vorrant_pool::take(text.size()));
        if (fresh)
            std::memcpy(fresh, text.data(), text.size());
        vorrant_pool::give(bytes, len);
        bytes = fresh;
        len = text.size();
    }

private:
    char* bytes = nullptr;
    size_t len = 0;
};
