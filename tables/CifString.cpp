// CifString: reference counting, copy on write, the doubling growth rule, byte
// orderings, the one-wildcard match and the " <length> <bytes>\n" text form.
#include "CifString.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

void* zeroed_block(size_t bytes) {
    return std::calloc(1, bytes);
}

CifStringAllocator g_allocator = zeroed_block;

// Dimension of a string built from n characters: n + 1, raised to the next
// multiple of the growth step; 0 when it does not fit the 32-bit fields.
uint64_t dimension_for(uint64_t n, int growBy) {
    uint64_t dim = n + 1;
    if (growBy > 0) {
        dim = (dim + growBy - 1) / growBy * growBy;
    }
    return dim > UINT32_MAX ? 0 : dim;
}

// Address comparison that is defined for unrelated buffers.
bool points_into(const char* p, const char* begin, size_t size) {
    auto a = reinterpret_cast<uintptr_t>(p);
    auto b = reinterpret_cast<uintptr_t>(begin);
    return a >= b && a < b + size;
}

int fold_compare(const char* a, unsigned alen, const char* b, unsigned blen, unsigned count) {
    auto fold = [](const char* s, unsigned n, unsigned i) {
        return static_cast<signed char>(i < n ? std::toupper(static_cast<unsigned char>(s[i])) : 0);
    };
    unsigned m = std::min(alen, blen);
    unsigned i = 0;
    for (; i < m && i < count; ++i) {
        signed char ca = fold(a, alen, i);
        signed char cb = fold(b, blen, i);
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
    }
    if (i >= count) {
        return 0;
    }
    signed char ca = fold(a, alen, i);
    signed char cb = fold(b, blen, i);
    return ca > cb ? 1 : (ca == cb ? 0 : -1);
}

bool begins_with(const CifString& s, const char* run, unsigned n) {
    return s.Length() >= n && std::memcmp(s.Text(), run, n) == 0;
}

bool contains_at_some_position(const CifString& s, const char* run, unsigned n) {
    for (unsigned i = 0; i < s.Length(); ++i) {
        if (s.Length() - i >= n && std::memcmp(s.Text() + i, run, n) == 0) {
            return true;
        }
    }
    return false;
}

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

} // namespace

constinit StrRep StrRep::null_rep;

// With the default allocator in place the block comes unfilled from malloc (calloc never
// takes the allocator's fast path); every caller writes or clears the dim data bytes.
void* StrRep::operator new(size_t size, unsigned dim) noexcept {
    size_t bytes = std::max(size, offsetof(StrRep, data) + std::max(dim, 1u));
    void* block = g_allocator == zeroed_block ? std::malloc(bytes) : g_allocator(bytes);
    if (block == nullptr) {
        ++null_rep.refcnt;
        return &null_rep;
    }
    return block;
}

void StrRep::operator delete(void* block) noexcept {
    if (block != &null_rep) {
        std::free(block);
    }
}

CifStringAllocator SetCifStringAllocator(CifStringAllocator allocator) {
    CifStringAllocator old = g_allocator;
    g_allocator = allocator != nullptr ? allocator : zeroed_block;
    return old;
}

// ---- binding -------------------------------------------------------------

// The first `keep` data bytes are left for the caller to write; the rest read as zero.
int CifString::Alloc(unsigned dim, int growBy, unsigned keep) {
    if (dim == 0) {
        dim = 1;
    }
    rep = new (dim) StrRep;
    text = rep->data;
    len = 0;
    if (IsNull()) {
        dimlen = 0;
        grow_by = 0;
        return 0;
    }
    keep = std::min(keep, dim);
    std::memset(text + keep, 0, dim - keep);
    dimlen = dim - 1;
    grow_by = growBy < 0 ? 0 : growBy;
    return 1;
}

void CifString::BindNull() {
    rep = &StrRep::null_rep;
    ++rep->refcnt;
    text = rep->data;
    len = dimlen = grow_by = 0;
}

void CifString::Bind(const CifString& s) {
    rep = s.rep;
    text = rep->data;
    ++rep->refcnt;
}

// The last binding is gone: the null representation is never freed and keeps a count.
void CifString::ReleaseRep() {
    if (IsNull()) {
        rep->refcnt = 1;
        return;
    }
    delete rep;
}

void CifString::NewBinding(const CifString& s) {
    if (rep != s.rep) {
        Unbind();
        Bind(s);
    }
}

// ---- construction --------------------------------------------------------

void CifString::Init(const char* s, size_t n, int growBy) {
    uint64_t dim = dimension_for(n, growBy);
    if (dim == 0) {
        BindNull();
        return;
    }
    if (Alloc(static_cast<unsigned>(dim), growBy, static_cast<unsigned>(n)) == 1 && n > 0) {
        std::memcpy(text, s, n);
        len = static_cast<uint32_t>(n);
    }
}

CifString::CifString(unsigned dim, int growBy) {
    Alloc(dim, growBy);
}

CifString::CifString(const char* s, int growBy) {
    Init(s, s != nullptr ? std::strlen(s) : 0, growBy);
}

CifString::CifString(const char* s, unsigned n, int growBy) {
    Init(s, s != nullptr ? n : 0, growBy);
}

CifString::CifString(const CifString& s, unsigned pos, unsigned n, int growBy) {
    Bind(s);
    pos = std::min(pos, s.len);
    n = std::min(n, s.len - pos);
    text = s.text + pos;
    len = dimlen = n;
    grow_by = growBy < 0 ? 0 : growBy;
}

// ---- assignment and copying ----------------------------------------------

CifString& CifString::operator=(const char* s) {
    Copy(s);
    return *this;
}

void CifString::Copy(const char* s) {
    CopyN(s, s != nullptr ? std::strlen(s) : 0);
}

void CifString::CopyN(const char* s, unsigned n) {
    // Zeroing the length first keeps a detaching string from copying its old bytes.
    len = 0;
    InsReplAt(0, s, n, 1);
}

void CifString::Copy(const CifString& s) {
    CopyN(s.text, s.len);
}

void CifString::Copy(const CifString* s) {
    if (s != nullptr) {
        Copy(*s);
    }
}

CifString CifString::Clone() const {
    // The dimension dimlen leaves room for dimlen - 1 characters: a growable
    // clone grows into the last one, a fixed-size one gets the room it needs.
    CifString copy(grow_by == 0 ? dimlen + 1 : dimlen, static_cast<int>(grow_by));
    copy.CopyN(text, len);
    return copy;
}

// ---- editing -------------------------------------------------------------

int CifString::EnsureUnique() {
    if (rep->refcnt == 1 || IsNull()) {
        return 1;
    }
    CifString own(1u, 1);
    own.CopyN(text, len);
    if (own.IsNull() || own.len != len) {
        return 0;
    }
    NewBinding(own);
    text = own.text;
    len = own.len;
    dimlen = own.dimlen;
    grow_by = own.grow_by;
    return 1;
}

void CifString::GrowForInsert(unsigned n) {
    uint32_t room = dimlen - len;
    if (room >= n || grow_by == 0) {
        return;
    }
    uint64_t need = n - room;
    uint64_t step = grow_by;
    if (need < 2 * step) {
        need = 2 * step;
    }
    need = (need + step - 1) / step * step;
    grow_by = static_cast<uint32_t>(std::min<uint64_t>(2 * step, UINT32_MAX));
    if (need <= UINT32_MAX) {
        GrowBy(static_cast<unsigned>(need)); // a refusal shows as a shorter insertion
    }
}

unsigned CifString::InsReplAt(unsigned pos, const char* s, unsigned n, int insert) {
    if (!EnsureUnique()) {
        return 0;
    }
    if (s == nullptr) {
        n = 0;
    }
    // The source may be this string's own characters (appending a string to
    // itself): remember where, so it can be found again after a growth.
    bool own = s != nullptr && points_into(s, text, size_t(dimlen) + 1);
    uint32_t off = own ? static_cast<uint32_t>(s - text) : 0;
    if (own) {
        n = std::min(n, len - std::min(off, len));
    }
    if (insert) {
        GrowForInsert(n);
    }
    if (own) {
        s = text + off;
    }
    if (pos > len) {
        pos = len;
    }
    if (insert) {
        n = std::min(n, dimlen - len);
        if (pos < len) {
            std::memmove(text + pos + n, text + pos, len - pos);
        }
        if (own) {
            // Source bytes at or after pos have just moved n places right.
            uint32_t before = off < pos ? std::min(n, pos - off) : 0;
            std::memcpy(text + pos, text + off, before);
            std::memcpy(text + pos + before, text + off + before + n, n - before);
        } else {
            std::memcpy(text + pos, s, n);
        }
        len += n;
    } else {
        n = std::min(n, dimlen - pos);
        std::memmove(text + pos, s, n);
        len = std::max(len, pos + n);
    }
    if (!IsNull()) {
        text[len] = '\0';
    }
    return n;
}

CifString& CifString::operator+=(const char* s) {
    InsReplAt(len, s, s != nullptr ? std::strlen(s) : 0, 1);
    return *this;
}

CifString& CifString::operator+=(const CifString& s) {
    InsReplAt(len, s.text, s.len, 1);
    return *this;
}

CifString& CifString::operator+=(char c) {
    InsReplAt(len, &c, 1, 1);
    return *this;
}

template <class Value>
CifString& CifString::AppendFormatted(const char* format, Value value) {
    char buffer[512]; // holds "%lf" of any double (at most 317 characters)
    int n = std::snprintf(buffer, sizeof buffer, format, value);
    if (n > 0) {
        InsReplAt(len, buffer, std::min<unsigned>(n, sizeof buffer - 1), 1);
    }
    return *this;
}

CifString& CifString::operator+=(int value) {
    return AppendFormatted("%d", value);
}

CifString& CifString::operator+=(long value) {
    return AppendFormatted("%ld", value);
}

CifString& CifString::operator+=(long long value) {
    return AppendFormatted("%lld", value);
}

CifString& CifString::operator+=(double value) {
    return AppendFormatted("%lf", value);
}

unsigned CifString::DeleteAt(unsigned pos, unsigned n) {
    if (pos >= len || n == 0) {
        return 0;
    }
    if (!EnsureUnique()) {
        return 0;
    }
    uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(uint64_t(pos) + n, len));
    std::memmove(text + pos, text + end, len - end);
    len -= end - pos;
    text[len] = '\0';
    return end - pos;
}

void CifString::Fill(const char* pattern, unsigned patLen, unsigned start, unsigned count) {
    if (dimlen == 0 || patLen == 0 || pattern == nullptr || !EnsureUnique() || dimlen == 0) {
        return;
    }
    if (count == 0) {
        count = dimlen;
    }
    start = std::min(start, dimlen - 1);
    count = std::min(count, dimlen - start);
    for (unsigned i = 0; i < count; ++i) {
        text[start + i] = pattern[i % patLen];
    }
    len = start + count;
    text[len] = '\0';
}

void CifString::RemoveBlanks() {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
    if (std::none_of(text, text + len, blank) || !EnsureUnique()) {
        return;
    }
    char* end = std::remove_if(text, text + len, blank);
    len = static_cast<uint32_t>(end - text);
    text[len] = '\0';
}

void CifString::ToLower() {
    if (!EnsureUnique()) {
        return;
    }
    for (uint32_t i = 0; i < len; ++i) {
        text[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    }
}

void CifString::ToUpper() {
    if (!EnsureUnique()) {
        return;
    }
    for (uint32_t i = 0; i < len; ++i) {
        text[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    }
}

int CifString::Realloc(unsigned dim, int keep) {
    if (grow_by == 0) {
        return 0;
    }
    if (dim == 0) {
        dim = 1;
    }
    StrRep* fresh = new (dim) StrRep;
    if (fresh == &StrRep::null_rep) {
        return 0;
    }
    if (keep) {
        if (len >= dim) {
            len = dim - 1;
        }
        std::memcpy(fresh->data, text, len);
    } else {
        len = 0;
    }
    std::memset(fresh->data + len, 0, dim - len);
    Unbind();
    rep = fresh;
    text = rep->data;
    dimlen = dim - 1;
    text[len] = '\0';
    return 1;
}

int CifString::GrowBy(unsigned n) {
    uint64_t dim = uint64_t(dimlen) + n + 1;
    if (dim > UINT32_MAX) {
        return 0;
    }
    return Realloc(static_cast<unsigned>(dim), 1);
}

// ---- queries -------------------------------------------------------------

char& CifString::operator[](unsigned i) {
    if (!EnsureUnique()) {
        // A byte of its own, so a write through it cannot unterminate the
        // null representation's empty text that every null string shows.
        static char scratch;
        scratch = '\0';
        return scratch;
    }
    return text[i];
}

int CifString::LineCount() {
    return static_cast<int>(std::count(text, text + len, '\n'));
}

void CifString::PermanentWrite(FILE* f) {
    std::fprintf(f, " %d ", static_cast<int>(len));
    std::fwrite(text, 1, len, f);
    std::fputc('\n', f);
}

void CifString::PermanentRead(FILE* f) {
    int n = 0;
    if (std::fscanf(f, "%d", &n) != 1 || n <= 0) {
        return;
    }
    std::fgetc(f); // the separating space
    std::unique_ptr<char, FreeDeleter> buffer(static_cast<char*>(std::calloc(size_t(n) + 1, 1)));
    if (!buffer) {
        return;
    }
    size_t got = std::fread(buffer.get(), 1, static_cast<size_t>(n), f);
    CopyN(buffer.get(), static_cast<unsigned>(got));
}

// ---- free functions ------------------------------------------------------

int Compare(const CifString& a, const CifString& b, unsigned count) {
    // memcmp orders bytes as unsigned char, as the comparison requires.
    unsigned k = std::min({a.len, b.len, count});
    int d = std::memcmp(a.text, b.text, k);
    if (d != 0) {
        return d < 0 ? -1 : 1;
    }
    if (k >= count) {
        return 0;
    }
    // One string ended: its end reads as byte 0 against the other's next byte.
    unsigned ca = k < a.len ? static_cast<unsigned char>(a.text[k]) : 0u;
    unsigned cb = k < b.len ? static_cast<unsigned char>(b.text[k]) : 0u;
    return ca > cb ? 1 : (ca == cb ? 0 : -1);
}

int Compare(const CifString& a, const CifString& b) {
    return Compare(a, b, std::max(a.len, b.len));
}

int operator==(const CifString& a, const CifString& b) {
    return Compare(a, b) == 0;
}

int operator!=(const CifString& a, const CifString& b) {
    return Compare(a, b) != 0;
}

int CompareNoCase(const CifString& a, const CifString& b, unsigned count) {
    return fold_compare(a.text, a.len, b.text, b.len, count);
}

int CompareNoCase(const CifString& a, const CifString& b) {
    return fold_compare(a.text, a.len, b.text, b.len, std::max(a.len, b.len));
}

int CompareNoCase(const char* a, const char* b, unsigned count) {
    a = a != nullptr ? a : "";
    b = b != nullptr ? b : "";
    auto alen = static_cast<unsigned>(std::strlen(a));
    auto blen = static_cast<unsigned>(std::strlen(b));
    return fold_compare(a, alen, b, blen, count);
}

int CompareNoCase(const char* a, const char* b) {
    return CompareNoCase(a, b, UINT32_MAX);
}

int Match(const CifString& s, const CifString& pattern, char wildcard) {
    unsigned k = pattern.len;
    const char* p = pattern.text;
    if (k == 0) {
        return 1; // no wildcard: every string begins with the empty pattern
    }
    bool leading = p[0] == wildcard;
    bool trailing = p[k - 1] == wildcard;
    if (leading && k == 1) {
        return 0; // the wildcard alone matches nothing
    }
    if (!leading) {
        return begins_with(s, p, trailing ? k - 1 : k);
    }
    return contains_at_some_position(s, p + 1, trailing ? k - 2 : k - 1);
}

int MatchNoCase(const CifString& s, const CifString& pattern, char wildcard) {
    CifString lowS(s);
    CifString lowPattern(pattern);
    lowS.ToLower();
    lowPattern.ToLower();
    return Match(lowS, lowPattern, wildcard);
}

CifString operator+(const CifString& a, const CifString& b) {
    CifString sum(a.len + b.len, 1);
    sum += a;
    sum += b;
    return sum;
}

bool is_null_value(const char* text) {
    return text == nullptr || text[0] == '\0' || std::strcmp(text, "?") == 0 || std::strcmp(text, ".") == 0;
}

bool is_null_value(std::string_view text) {
    return text.empty() || text == "?" || text == ".";
}
