// Member bodies of List<T>; instantiated once for the library's element types in
// ListInstances.cpp, so users see only the declarations in List.h.
#pragma once

#include "List.h"

#include <algorithm>
#include <cassert>
#include <iterator>

template <class T>
List<T>::List() : myCurrent(0), remember(0) {}

template <class T>
List<T>::List(const List<T>& other) : Base(), myCurrent(0), remember(0) {
    reserve(other.size());
    for (const T& x : other)
        insert(end(), x);
    myCurrent = remember = static_cast<int>(size());
}

template <class T>
List<T>::List(const std::vector<T>& other) : Base(), myCurrent(0), remember(0) {
    reserve(other.size());
    for (const T& x : other)
        insert(end(), x);
    myCurrent = remember = static_cast<int>(size());
}

template <class T>
List<T>::~List() = default;

template <class T>
List<T>& List<T>::operator=(const List<T>& other) {
    if (this == &other)
        return *this;
    Base::assign(other.begin(), other.end());
    // Nothing assigns lists; a fresh assignment starts like a copy, at the end.
    myCurrent = remember = static_cast<int>(size());
    return *this;
}

template <class T>
void List<T>::Reset() {
    myCurrent = 0;
}

template <class T>
void List<T>::Next() {
    if (designatesElement())
        ++myCurrent;
}

template <class T>
void List<T>::Prev() {
    if (myCurrent != 0)
        --myCurrent;
}

template <class T>
bool List<T>::AtEnd() const {
    return static_cast<size_t>(myCurrent) == size();
}

template <class T>
bool List<T>::AtStart() const {
    return myCurrent == 0;
}

template <class T>
T List<T>::Current() {
    if (static_cast<size_t>(myCurrent) > size())
        myCurrent = static_cast<int>(size());
    if (designatesElement())
        return (*this)[myCurrent];
    return T();
}

template <class T>
void List<T>::MemorizeCurrent() {
    remember = myCurrent;
}

template <class T>
void List<T>::RestoreCurrent() {
    myCurrent = remember;
}

template <class T>
bool List<T>::SeekTo(T obj) {
    for (size_t i = 0; i < size(); ++i) {
        if ((*this)[i] == obj) {
            myCurrent = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

template <class T>
bool List<T>::Lookup(T k) {
    return std::find(begin(), end(), k) != end();
}

template <class T>
T List<T>::Last() const {
    if (empty())
        return T();
    return back();
}

template <class T>
int List<T>::Length() const {
    return static_cast<int>(size());
}

template <class T>
void List<T>::AddToEnd(T k) {
    Base::push_back(k);
}

template <class T>
void List<T>::AddToEnd(List<T>& appendMe) {
    insert(end(), appendMe.begin(), appendMe.end());
}

template <class T>
void List<T>::Append(List<T>& appendMe) {
    AddToEnd(appendMe);
}

// Insert keeps the cursor on the element it designated; a cursor at the end stays there.
template <class T>
void List<T>::Insert(T k) {
    bool atEnd = !designatesElement();
    size_t at = std::min(static_cast<size_t>(myCurrent), size());
    insert(begin() + at, k);
    if (atEnd)
        myCurrent = static_cast<int>(size());
}

template <class T>
void List<T>::Insert(List<T>& appendMe) {
    bool atEnd = !designatesElement();
    size_t at = std::min(static_cast<size_t>(myCurrent), size());
    insert(begin() + at, appendMe.begin(), appendMe.end());
    if (atEnd)
        myCurrent = static_cast<int>(size());
}

template <class T>
void List<T>::InsertAfter(T k) {
    size_t at = std::min(static_cast<size_t>(myCurrent) + 1, size());
    insert(begin() + at, k);
    myCurrent = static_cast<int>(at);
}

template <class T>
void List<T>::InsertAfter(List<T>& appendMe) {
    size_t at = std::min(static_cast<size_t>(myCurrent) + 1, size());
    insert(begin() + at, appendMe.begin(), appendMe.end());
    myCurrent = static_cast<int>(at);
}

template <class T>
void List<T>::RemoveCurrent() {
    assert(size() != 0);
    if (designatesElement())
        erase(begin() + myCurrent);
}

template <class T>
void List<T>::AlterCurrent(T k) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
    assert(myCurrent < size()); // the cursor is never negative
#pragma GCC diagnostic pop
    (*this)[myCurrent] = k;
}

template <class T>
void List<T>::FreeList() {
    erase(begin(), end());
    myCurrent = 0;
}

template <class T>
void List<T>::insert(iterator pos, const T& x) {
    auto idx = pos - begin();
    if (designatesElement() && myCurrent >= idx)
        ++myCurrent;
    Base::insert(pos, x);
}

template <class T>
void List<T>::insert(iterator pos, iterator first, iterator last) {
    auto idx = pos - begin();
    if (designatesElement() && myCurrent >= idx)
        myCurrent += static_cast<int>(std::distance(first, last));
    Base::insert(pos, first, last);
}

template <class T>
void List<T>::insert(iterator pos, size_t n, const T& x) {
    auto idx = pos - begin();
    if (static_cast<size_t>(myCurrent) <= size() && myCurrent >= idx)
        myCurrent += static_cast<int>(n);
    Base::insert(pos, n, x);
}

template <class T>
void List<T>::erase(iterator pos) {
    auto idx = pos - begin();
    if (designatesElement() && myCurrent > idx)
        --myCurrent;
    Base::erase(pos);
}

template <class T>
void List<T>::erase(iterator first, iterator last) {
    auto idx = first - begin();
    if (designatesElement() && myCurrent > idx)
        myCurrent = std::max(0, myCurrent - static_cast<int>(std::distance(first, last)));
    Base::erase(first, last);
}
