// CifString: reference counting, copy on write, the doubling growth rule, byte
// orderings, the one-wildcard match and the " <length> <bytes>\n" text form.
#include "CifString.h"

#include "SmallBlocks.h"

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

// With the default allocator in place the block comes unfilled from the small-block store
// (calloc never takes that fast path); every caller writes or clears the dim data bytes. A
// block from another allocator is marked, so that it goes back to the C allocator.
StrRep* StrRep::Make(unsigned dim) noexcept {
    size_t bytes = offsetof(StrRep, data) + std::max(dim, 1u);
    bool own = g_allocator == zeroed_block;
    void* block = own ? small_blocks::Take(bytes) : g_allocator(bytes);
    if (block == nullptr) {
        return nullptr;
    }
    auto* rep = static_cast<StrRep*>(block);
    rep->refcnt = own ? 1 : 1 | FOREIGN;
    return rep;
}

void StrRep::Free(StrRep* block) noexcept {
    if (block == &null_rep) {
        return;
    }
    if (block->refcnt & FOREIGN) {
        std::free(block);
        return;
    }
    size_t data = block->IsView() ? sizeof block->data : size_t(block->dimlen) + 1;
    small_blocks::Give(block, offsetof(StrRep, data) + data);
}

// A view's data hold where its text lies and the representation it lies in.
char* StrRep::ViewText() const {
    char* at = nullptr;
    std::memcpy(&at, data, sizeof at);
    return at;
}

StrRep* StrRep::ViewBase() const {
    StrRep* base = nullptr;
    std::memcpy(&base, data + sizeof(char*), sizeof base);
    return base;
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
    StrRep* fresh = StrRep::Make(dim);
    if (fresh == nullptr) {
        BindNull();
        return 0;
    }
    rep = fresh;
    keep = std::min(keep, dim);
    std::memset(rep->Bytes() + keep, 0, dim - keep);
    rep->len = 0;
    rep->dimlen = dim - 1;
    rep->grow_by = growBy < 0 ? 0 : static_cast<uint32_t>(growBy);
    return 1;
}

void CifString::BindNull() {
    rep = &StrRep::null_rep;
    ++rep->refcnt;
}

// The last binding is gone: the null representation is never freed and keeps a count; a
// view lets go of the representation its text lies in.
void CifString::ReleaseRep() {
    if (IsNull()) {
        rep->refcnt = 1;
        return;
    }
    if (rep->IsView()) {
        StrRep* base = rep->ViewBase();
        StrRep::Free(rep);
        rep = base;
        Unbind();
        return;
    }
    StrRep::Free(rep);
}

void CifString::Rebind(StrRep* fresh) {
    Unbind();
    rep = fresh;
}

// A view is the only holder of its text when no other string holds the view or its base.
bool CifString::ViewIsUnique() const {
    return rep->IsView() && (rep->refcnt & StrRep::COUNT) == 1 &&
           (rep->ViewBase()->refcnt & StrRep::COUNT) == 1;
}

// ---- construction --------------------------------------------------------

void CifString::Init(const char* s, size_t n, int growBy) {
    uint64_t dim = dimension_for(n, growBy);
    if (dim == 0) {
        BindNull();
        return;
    }
    if (Alloc(static_cast<unsigned>(dim), growBy, static_cast<unsigned>(n)) == 1 && n > 0) {
        std::memcpy(rep->Bytes(), s, n);
        rep->len = static_cast<uint32_t>(n);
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

// The view shares the bytes of s (its text is not terminated where the view ends); a view
// of a view lies in the same base.
CifString::CifString(const CifString& s, unsigned pos, unsigned n, int growBy) {
    if (s.IsNull()) {
        BindNull();
        return;
    }
    StrRep* fresh = StrRep::Make(sizeof fresh->data);
    if (fresh == nullptr) {
        BindNull();
        return;
    }
    pos = std::min(pos, s.Length());
    n = std::min(n, s.Length() - pos);
    char* at = const_cast<char*>(s.Text()) + pos;
    StrRep* base = s.rep->IsView() ? s.rep->ViewBase() : s.rep;
    ++base->refcnt;
    fresh->refcnt |= StrRep::VIEW;
    fresh->len = fresh->dimlen = n;
    fresh->grow_by = growBy < 0 ? 0 : static_cast<uint32_t>(growBy);
    std::memcpy(fresh->data, &at, sizeof at);
    std::memcpy(fresh->data + sizeof at, &base, sizeof base);
    rep = fresh;
}

// ---- assignment and copying ----------------------------------------------

CifString& CifString::operator=(const char* s) {
    Copy(s);
    return *this;
}

void CifString::Copy(const char* s) {
    CopyN(s, s != nullptr ? std::strlen(s) : 0);
}

// The string becomes empty first, so a detaching string copies none of its old bytes: a
// shared one takes an empty representation of its own (the null one when refused).
void CifString::CopyN(const char* s, unsigned n) {
    if (IsNull()) {
        // stays null: the insertion below accepts nothing
    } else if (IsUnique()) {
        rep->len = 0;
    } else {
        CifString own(1u, 1);
        *this = own;
    }
    InsReplAt(0, s, n, 1);
}

void CifString::Copy(const CifString& s) {
    CopyN(s.Text(), s.Length());
}

void CifString::Copy(const CifString* s) {
    if (s != nullptr) {
        Copy(*s);
    }
}

CifString CifString::Clone() const {
    // The dimension dimlen leaves room for dimlen - 1 characters: a growable
    // clone grows into the last one, a fixed-size one gets the room it needs.
    unsigned dimlen = DimLength();
    CifString copy(GrowStep() == 0 ? dimlen + 1 : dimlen, static_cast<int>(GrowStep()));
    copy.CopyN(Text(), Length());
    return copy;
}

// ---- editing -------------------------------------------------------------

int CifString::EnsureUnique() {
    if (IsUnique()) {
        return 1;
    }
    return Detach();
}

int CifString::Detach() {
    CifString own(1u, 1);
    own.CopyN(Text(), Length());
    if (own.IsNull() || own.Length() != Length()) {
        return 0;
    }
    *this = own;
    return 1;
}

void CifString::GrowForInsert(unsigned n) {
    uint32_t room = rep->dimlen - rep->len;
    if (room >= n || rep->grow_by == 0) {
        return;
    }
    uint64_t need = n - room;
    uint64_t step = rep->grow_by;
    if (need < 2 * step) {
        need = 2 * step;
    }
    need = (need + step - 1) / step * step;
    rep->grow_by = static_cast<uint32_t>(std::min<uint64_t>(2 * step, UINT32_MAX));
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
    char* text = Text();
    uint32_t len = rep->len;
    bool own = s != nullptr && points_into(s, text, size_t(rep->dimlen) + 1);
    uint32_t off = own ? static_cast<uint32_t>(s - text) : 0;
    if (own) {
        n = std::min(n, len - std::min(off, len));
    }
    if (insert) {
        GrowForInsert(n);
        text = Text();
    }
    if (own) {
        s = text + off;
    }
    if (pos > len) {
        pos = len;
    }
    uint32_t dimlen = rep->dimlen;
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
        rep->len = len;
        text[len] = '\0';
    }
    return n;
}

CifString& CifString::operator+=(const char* s) {
    InsReplAt(Length(), s, s != nullptr ? std::strlen(s) : 0, 1);
    return *this;
}

CifString& CifString::operator+=(const CifString& s) {
    InsReplAt(Length(), s.Text(), s.Length(), 1);
    return *this;
}

CifString& CifString::operator+=(char c) {
    InsReplAt(Length(), &c, 1, 1);
    return *this;
}

template <class Value>
CifString& CifString::AppendFormatted(const char* format, Value value) {
    char buffer[512]; // holds "%lf" of any double (at most 317 characters)
    int n = std::snprintf(buffer, sizeof buffer, format, value);
    if (n > 0) {
        InsReplAt(Length(), buffer, std::min<unsigned>(n, sizeof buffer - 1), 1);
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
    uint32_t len = Length();
    if (pos >= len || n == 0) {
        return 0;
    }
    if (!EnsureUnique()) {
        return 0;
    }
    char* text = Text();
    uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(uint64_t(pos) + n, len));
    std::memmove(text + pos, text + end, len - end);
    len -= end - pos;
    rep->len = len;
    text[len] = '\0';
    return end - pos;
}

void CifString::Fill(const char* pattern, unsigned patLen, unsigned start, unsigned count) {
    if (DimLength() == 0 || patLen == 0 || pattern == nullptr || !EnsureUnique() ||
        DimLength() == 0) {
        return;
    }
    uint32_t dimlen = rep->dimlen;
    char* text = Text();
    if (count == 0) {
        count = dimlen;
    }
    start = std::min(start, dimlen - 1);
    count = std::min(count, dimlen - start);
    for (unsigned i = 0; i < count; ++i) {
        text[start + i] = pattern[i % patLen];
    }
    rep->len = start + count;
    text[rep->len] = '\0';
}

void CifString::RemoveBlanks() {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
    if (std::none_of(Text(), Text() + Length(), blank) || !EnsureUnique()) {
        return;
    }
    char* text = Text();
    char* end = std::remove_if(text, text + rep->len, blank);
    rep->len = static_cast<uint32_t>(end - text);
    text[rep->len] = '\0';
}

void CifString::ToLower() {
    if (!EnsureUnique()) {
        return;
    }
    char* text = Text();
    for (uint32_t i = 0; i < rep->len; ++i) {
        text[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    }
}

void CifString::ToUpper() {
    if (!EnsureUnique()) {
        return;
    }
    char* text = Text();
    for (uint32_t i = 0; i < rep->len; ++i) {
        text[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    }
}

int CifString::Realloc(unsigned dim, int keep) {
    if (GrowStep() == 0) {
        return 0;
    }
    if (dim == 0) {
        dim = 1;
    }
    StrRep* fresh = StrRep::Make(dim);
    if (fresh == nullptr) {
        return 0;
    }
    uint32_t len = 0;
    if (keep) {
        len = std::min(Length(), dim - 1);
        std::memcpy(fresh->Bytes(), Text(), len);
    }
    std::memset(fresh->Bytes() + len, 0, dim - len);
    fresh->len = len;
    fresh->dimlen = dim - 1;
    fresh->grow_by = rep->grow_by;
    Rebind(fresh);
    return 1;
}

int CifString::GrowBy(unsigned n) {
    uint64_t dim = uint64_t(DimLength()) + n + 1;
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
    return Text()[i];
}

int CifString::LineCount() {
    return static_cast<int>(std::count(Text(), Text() + Length(), '\n'));
}

void CifString::PermanentWrite(FILE* f) {
    std::fprintf(f, " %d ", static_cast<int>(Length()));
    std::fwrite(Text(), 1, Length(), f);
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
    unsigned k = std::min({a.Length(), b.Length(), count});
    int d = std::memcmp(a.Text(), b.Text(), k);
    if (d != 0) {
        return d < 0 ? -1 : 1;
    }
    if (k >= count) {
        return 0;
    }
    // One string ended: its end reads as byte 0 against the other's next byte.
    unsigned ca = k < a.Length() ? static_cast<unsigned char>(a.Text()[k]) : 0u;
    unsigned cb = k < b.Length() ? static_cast<unsigned char>(b.Text()[k]) : 0u;
    return ca > cb ? 1 : (ca == cb ? 0 : -1);
}

int Compare(const CifString& a, const CifString& b) {
    return Compare(a, b, std::max(a.Length(), b.Length()));
}

int operator==(const CifString& a, const CifString& b) {
    return Compare(a, b) == 0;
}

int operator!=(const CifString& a, const CifString& b) {
    return Compare(a, b) != 0;
}

int CompareNoCase(const CifString& a, const CifString& b, unsigned count) {
    return fold_compare(a.Text(), a.Length(), b.Text(), b.Length(), count);
}

int CompareNoCase(const CifString& a, const CifString& b) {
    return fold_compare(a.Text(), a.Length(), b.Text(), b.Length(), std::max(a.Length(), b.Length()));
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
    unsigned k = pattern.Length();
    const char* p = pattern.Text();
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
    CifString sum(a.Length() + b.Length(), 1);
    sum += a;
    sum += b;
    return sum;
}

bool is_null_value(const char* text) {
    // No null text is longer than one byte, so two bytes settle it.
    return text == nullptr || is_null_value(std::string_view(text, strnlen(text, 2)));
}

bool is_null_value(std::string_view text) {
    return text.empty() || text == "?" || text == ".";
}
