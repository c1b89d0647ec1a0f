// Member bodies of ASTlist<T>; instantiated once for the node pointer types in ListInstances.cpp.
#pragma once

#include "ASTlist.h"
#include "List.tpp"

#include <cassert>

template <class T>
ASTlist<T>::ASTlist() : parent(nullptr) {}

template <class T>
ASTlist<T>::ASTlist(ASTnode* par) : parent(par) {}

// The converting constructors start empty: copying the elements would give one node two owners.
template <class T>
ASTlist<T>::ASTlist(const ASTlist<T>& other) : List<T>(), parent(other.parent) {}

template <class T>
ASTlist<T>::ASTlist(const List<T>&) : List<T>(), parent(nullptr) {}

template <class T>
ASTlist<T>::~ASTlist() = default;

template <class T>
ASTnode* ASTlist<T>::myParent() const {
    return parent;
}

template <class T>
void ASTlist<T>::setParent(ASTnode* par) {
    parent = par;
}

template <class T>
void ASTlist<T>::adopt(T node) {
    node->setParent(parent);
}

// Walks the other list with its own cursor and puts that cursor back afterwards.
template <class T>
void ASTlist<T>::adoptAll(List<T>& other) {
    other.MemorizeCurrent();
    other.Reset();
    while (!other.AtEnd()) {
        adopt(other.Current());
        other.Next();
    }
    other.RestoreCurrent();
}

template <class T>
void ASTlist<T>::insert(iterator pos, const T& x) {
    adopt(x);
    List<T>::insert(pos, x);
}

template <class T>
void ASTlist<T>::insert(iterator pos, iterator first, iterator last) {
    for (iterator it = first; it != last; ++it)
        adopt(*it);
    List<T>::insert(pos, first, last);
}

template <class T>
void ASTlist<T>::insert(iterator pos, size_t n, const T& x) {
    adopt(x);
    List<T>::insert(pos, n, x);
}

template <class T>
void ASTlist<T>::AddToEnd(T addMe) {
    assert(addMe != nullptr);
    adopt(addMe);
    List<T>::AddToEnd(addMe);
}

template <class T>
void ASTlist<T>::AddToEnd(ASTlist<T>& appendMe) {
    appendMe.MemorizeCurrent();
    appendMe.Reset();
    while (!appendMe.AtEnd()) {
        AddToEnd(appendMe.Current());
        appendMe.Next();
    }
    appendMe.RestoreCurrent();
}

template <class T>
void ASTlist<T>::AddToEnd(List<T>& appendMe) {
    adoptAll(appendMe);
    List<T>::AddToEnd(appendMe);
}

template <class T>
void ASTlist<T>::Insert(T addMe) {
    assert(addMe != nullptr);
    adopt(addMe);
    List<T>::Insert(addMe);
}

template <class T>
void ASTlist<T>::Insert(ASTlist<T>& appendMe) {
    adoptAll(appendMe);
    List<T>::Insert(appendMe);
}

template <class T>
void ASTlist<T>::Insert(List<T>& appendMe) {
    adoptAll(appendMe);
    List<T>::Insert(appendMe);
}

template <class T>
void ASTlist<T>::InsertAfter(T addMe) {
    assert(addMe != nullptr);
    adopt(addMe);
    List<T>::InsertAfter(addMe);
}

template <class T>
void ASTlist<T>::InsertAfter(ASTlist<T>& appendMe) {
    adoptAll(appendMe);
    List<T>::InsertAfter(appendMe);
}

template <class T>
void ASTlist<T>::InsertAfter(List<T>& appendMe) {
    adoptAll(appendMe);
    List<T>::InsertAfter(appendMe);
}

template <class T>
void ASTlist<T>::AlterCurrent(T setToMe) {
    adopt(setToMe);
    List<T>::AlterCurrent(setToMe);
}
