// Helpers the dictionary records, loaders and access object share: C-allocated copies,
// and walks over a record's field bindings (release, clear, safe list lengths, dumps).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CifReorganizerBase.h"

namespace dictionary_fields {

// A zero-filled C-allocated copy of s; null for null s or when memory runs out.
inline char* CopyText(const char* s) {
    if (s == nullptr) return nullptr;
    std::size_t n = std::strlen(s);
    char* copy = static_cast<char*>(std::calloc(n + 1, 1));
    if (copy != nullptr) std::memcpy(copy, s, n);
    return copy;
}

inline void FreeText(char*& s) {
    std::free(s);
    s = nullptr;
}

// Releases the first n entries of a list (null entries skipped), then the array.
inline void FreeList(char**& list, uWord n) {
    if (list == nullptr) return;
    for (uWord i = 0; i < n; ++i) std::free(list[i]);
    std::free(list);
    list = nullptr;
}

template <class R>
const FieldBinding<R>* FindList(const FieldBinding<R>* bindings, int n, char** R::*list) {
    for (int i = 0; i < n; ++i)
        if (bindings[i].list != nullptr && bindings[i].list == list) return &bindings[i];
    return nullptr;
}

// Entries a list really holds: its recorded length, or its group count when unknown.
template <class R>
uWord HeldEntries(const R& r, const FieldBinding<R>& b, const uWord* lengths) {
    if (r.*(b.list) == nullptr) return 0;
    uWord length = lengths[b.word];
    return length == kListLengthUnknown ? r.*(b.count) : length;
}

// Entries that may be read as the group's: the group count, cut to what the list holds.
template <class R>
uWord SafeEntries(const R& r, const FieldBinding<R>& b, const uWord* lengths) {
    uWord held = HeldEntries(r, b, lengths);
    uWord count = r.*(b.count);
    return held < count ? held : count;
}

template <class R>
void ReleaseBoundFields(R& r, const FieldBinding<R>* bindings, int n, uWord* lengths) {
    for (int i = 0; i < n; ++i) {
        const FieldBinding<R>& b = bindings[i];
        if (b.value != nullptr) FreeText(r.*(b.value));
        if (b.list != nullptr) {
            FreeList(r.*(b.list), HeldEntries(r, b, lengths));
            lengths[b.word] = kListLengthUnknown;
        }
    }
}

template <class R>
void ClearBoundFields(R& r, const FieldBinding<R>* bindings, int n, uWord* lengths) {
    for (int i = 0; i < n; ++i) {
        const FieldBinding<R>& b = bindings[i];
        if (b.value != nullptr) r.*(b.value) = nullptr;
        if (b.list != nullptr) r.*(b.list) = nullptr;
        if (b.count != nullptr) r.*(b.count) = 0;
    }
    for (int i = 0; i < n; ++i) lengths[i] = kListLengthUnknown;
}

// Table entries: a single-value field, or a list with its group count.
template <class R>
constexpr FieldBinding<R> Value(int word, char* R::*field) {
    return {word, field, nullptr, nullptr, ListRule::GroupCount, nullptr};
}
template <class R>
constexpr FieldBinding<R> List(int word, char** R::*list, uWord R::*count,
                               ListRule rule = ListRule::GroupCount, char** R::*detail = nullptr) {
    return {word, nullptr, list, count, rule, detail};
}
template <class R>
constexpr FieldBinding<R> Unbound(int word) {
    return {word, nullptr, nullptr, nullptr, ListRule::GroupCount, nullptr};
}

// True when every binding sits at its word and has the kind of the file layout.
template <class R, std::size_t N>
constexpr bool MatchesLayout(const FieldBinding<R> (&bindings)[N],
                             const AttributeLayout (&layout)[N]) {
    for (std::size_t i = 0; i < N; ++i) {
        if (bindings[i].word != static_cast<int>(i) || layout[i].word != static_cast<int>(i))
            return false;
        bool isValue = bindings[i].value != nullptr;
        bool isList = bindings[i].list != nullptr;
        switch (layout[i].kind) {
        case AttributeKind::String: if (!isValue || isList) return false; break;
        case AttributeKind::Strings: if (isValue || !isList) return false; break;
        case AttributeKind::UWords: if (isValue || isList) return false; break;
        }
    }
    return true;
}

inline const char* Shown(const char* s) { return s != nullptr ? s : "(null)"; }

// "<label><count>)" and one "  #i : value" line per entry.
inline void PrintList(const char* label, uWord count, char* const* list, uWord entries,
                      bool skipNull = false) {
    std::printf("%s%u)\n", label, count);
    if (list == nullptr) return;
    for (uWord i = 0; i < entries; ++i) {
        if (skipNull && list[i] == nullptr) continue;
        std::printf("  #%u : %s\n", i, Shown(list[i]));
    }
}

}  // namespace dictionary_fields
