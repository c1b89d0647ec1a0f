// CifString: the byte string of every table and CIF routine. Copies share one
// reference-counted representation and detach on their first change; a failed
// allocation leaves the string bound to one shared, static null representation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

class CifString;

// The shared representation: the count, the string's length, capacity and growth step, and
// its bytes, in one block, so that a string itself is one pointer and a table cell costs one
// word. A substring view is a representation of its own, marked in its count, that holds
// where its text lies in the bytes of the representation it views (its base, on which it
// holds a count).
class StrRep {
    friend class CifString;

    // The count's marks: a view, and a block from an allocator put in place of the store's.
    static constexpr uint32_t VIEW = 0x80000000u;
    static constexpr uint32_t FOREIGN = 0x40000000u;
    static constexpr uint32_t COUNT = 0x3FFFFFFFu;

    uint32_t refcnt;
    uint32_t len;
    uint32_t dimlen;
    uint32_t grow_by;
    char data[16]; // the block holds as many bytes as its dimension; a view its text and base

    constexpr StrRep() : refcnt(1), len(0), dimlen(0), grow_by(0), data{} {}
    // A block for dim data bytes (through the allocator in place), counted once, its fields
    // and bytes left for the caller to fill; null when refused.
    static StrRep* Make(unsigned dim) noexcept;
    static void Free(StrRep* block) noexcept;

    bool IsView() const { return (refcnt & VIEW) != 0; }
    // The data bytes as the block holds them, past the declared array where the block is
    // larger: taken through a plain pointer, which the bounds checks do not hold to 16.
    char* Bytes() { return data; }
    char* Text() { return IsView() ? ViewText() : Bytes(); }
    char* ViewText() const;
    StrRep* ViewBase() const;

    static StrRep null_rep;
};

class CifString {
public:
    CifString() : CifString(1u, 1) {}
    explicit CifString(unsigned dim, int growBy = 1);
    CifString(const char* s, int growBy = 1);
    CifString(const char* s, unsigned n, int growBy = 1);
    // Copies and destruction only count: inline, as every table cell copy goes through them.
    CifString(const CifString& s) : rep(s.rep) { ++rep->refcnt; }
    CifString(const CifString& s, unsigned pos, unsigned n, int growBy);
    ~CifString() { Unbind(); }

    CifString& operator=(const CifString& s) {
        if (rep != s.rep) {
            ++s.rep->refcnt;
            Unbind();
            rep = s.rep;
        }
        return *this;
    }
    CifString& operator=(const char* s);
    void Copy(const char* s);
    void CopyN(const char* s, unsigned n);
    void Copy(const CifString& s);
    void Copy(const CifString* s);
    CifString Clone() const;

    unsigned InsReplAt(unsigned pos, const char* s, unsigned n, int insert);
    void InsertAt(unsigned pos, const char* s, unsigned n) { InsReplAt(pos, s, n, 1); }
    CifString& operator+=(const char* s);
    CifString& operator+=(const CifString& s);
    CifString& operator+=(char c);
    CifString& operator+=(int value);
    CifString& operator+=(long value);
    CifString& operator+=(long long value);
    CifString& operator+=(double value);
    unsigned DeleteAt(unsigned pos, unsigned n);
    void Clear() { DeleteAt(0, rep->len); }
    void Fill(const char* pattern, unsigned patLen, unsigned start, unsigned count);
    void RemoveBlanks();
    void ToLower();
    void ToUpper();
    int Realloc(unsigned dim, int keep);
    int GrowBy(unsigned n);
    int EnsureUnique();

    unsigned Length() const { return rep->len; }
    char* Text() { return rep->Text(); }
    const char* Text() const { return rep->Text(); }
    // Where the string's bytes begin, for a prefetch hint: its representation, whose bytes
    // follow its few header bytes (a view's lie elsewhere, which the hint then misses). Unlike
    // Text() it reads nothing of the representation, which may not be in the cache yet.
    const void* Storage() const { return rep; }
    char& operator[](unsigned i);
    int IsNull() const { return rep == &StrRep::null_rep; }
    int IsUnique() const {
        return ((rep->refcnt & StrRep::COUNT) == 1 && (!rep->IsView() || ViewIsUnique())) ||
               IsNull();
    }
    int LineCount();
    void PermanentWrite(FILE* f);
    void PermanentRead(FILE* f);

    // Capacity in characters and growth step: observable because the growth
    // arithmetic is part of the string's contract.
    unsigned DimLength() const { return rep->dimlen; }
    unsigned GrowStep() const { return rep->grow_by; }

    friend int Compare(const CifString& a, const CifString& b, unsigned count);
    friend int Compare(const CifString& a, const CifString& b);
    friend int CompareNoCase(const CifString& a, const CifString& b, unsigned count);
    friend int CompareNoCase(const CifString& a, const CifString& b);
    friend int Match(const CifString& s, const CifString& pattern, char wildcard);
    friend CifString operator+(const CifString& a, const CifString& b);

private:
    int Alloc(unsigned dim, int growBy, unsigned keep = 0);
    void Unbind() {
        if ((--rep->refcnt & StrRep::COUNT) == 0) {
            ReleaseRep();
        }
    }
    void ReleaseRep();
    void Rebind(StrRep* fresh);
    int Detach();
    bool ViewIsUnique() const;
    void Init(const char* s, size_t n, int growBy);
    void BindNull();
    void GrowForInsert(unsigned n);
    template <class Value>
    CifString& AppendFormatted(const char* format, Value value);

    StrRep* rep;
};

// Whether a stored value says nothing: none, empty, or a CIF null ("?" not given, "." not
// applicable). Such a value names nothing and is no value to check, convert or keep.
bool is_null_value(const char* text);
bool is_null_value(std::string_view text);
// A string's text is its Length() bytes, which in a view are not followed by a NUL byte; a NUL
// byte within them ends the text, as it ends a cell's text everywhere else. No null text is
// longer than one byte, so two bytes settle it.
inline bool is_null_value(const CifString& text) {
    const std::string_view head(text.Text(), text.Length() < 2 ? text.Length() : 2);
    return is_null_value(head.substr(0, head.find('\0')));
}

int Compare(const CifString& a, const CifString& b, unsigned count);
int Compare(const CifString& a, const CifString& b);
int operator==(const CifString& a, const CifString& b);
int operator!=(const CifString& a, const CifString& b);
int CompareNoCase(const CifString& a, const CifString& b, unsigned count);
int CompareNoCase(const CifString& a, const CifString& b);
int CompareNoCase(const char* a, const char* b, unsigned count);
int CompareNoCase(const char* a, const char* b);
int Match(const CifString& s, const CifString& pattern, char wildcard);
int MatchNoCase(const CifString& s, const CifString& pattern, char wildcard);
CifString operator+(const CifString& a, const CifString& b);

// Storage of every representation is obtained through this function (zero-filled
// blocks, null for none); tests replace it to make allocation fail. The default one is
// served by malloc directly, the string clearing what it does not write itself. A null
// argument restores the default. Returns the function that was in place.
using CifStringAllocator = void* (*)(size_t bytes);
CifStringAllocator SetCifStringAllocator(CifStringAllocator allocator);
