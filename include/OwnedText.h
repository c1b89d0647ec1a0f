// OwnedText: a NUL-terminated text owned by its holder, copied deeply, possibly null. The
// directory records of the table file keep their names and ids in it.
#pragma once

#include <cstring>
#include <memory>

class OwnedText {
public:
    OwnedText() = default;
    explicit OwnedText(const char* text) { Set(text); }
    OwnedText(const OwnedText& other) { Set(other.Get()); }
    OwnedText& operator=(const OwnedText& other) {
        if (this != &other)
            Set(other.Get());
        return *this;
    }
    OwnedText(OwnedText&&) noexcept = default;
    OwnedText& operator=(OwnedText&&) noexcept = default;

    // A copy of text replaces the held one (null holds nothing); text may be the held text.
    void Set(const char* text) {
        if (text == nullptr) {
            _text.reset();
            return;
        }
        const std::size_t n = std::strlen(text) + 1;
        std::unique_ptr<char[]> copy(new char[n]);
        std::memcpy(copy.get(), text, n);
        _text = std::move(copy);
    }
    void Reset() { _text.reset(); }
    char* Get() const { return _text.get(); }
    // The text, or the empty text when none is held.
    const char* Text() const { return _text ? _text.get() : ""; }

private:
    std::unique_ptr<char[]> _text;
};
