// ASTlist<T>: the child-node list of a syntax-tree node; a List<T> that makes every element it
// takes in point to the list's owner as its parent. It never owns the nodes it holds.
#pragma once

#include "List.h"

class ASTnode;

template <class T>
class ASTlist : public List<T> {
public:
    using iterator = typename List<T>::iterator;
    using const_iterator = typename List<T>::const_iterator;

    ASTlist();
    explicit ASTlist(ASTnode* par);
    ASTlist(const ASTlist<T>& other);
    explicit ASTlist(const List<T>& other);
    ~ASTlist();

    ASTnode* myParent() const;
    void setParent(ASTnode* par);

    void insert(iterator pos, const T& x);
    void insert(iterator pos, iterator first, iterator last);
    void insert(iterator pos, size_t n, const T& x);

    void AddToEnd(T addMe);
    void AddToEnd(ASTlist<T>& appendMe);
    void AddToEnd(List<T>& appendMe);
    void Insert(T addMe);
    void Insert(ASTlist<T>& appendMe);
    void Insert(List<T>& appendMe);
    void InsertAfter(T addMe);
    void InsertAfter(ASTlist<T>& appendMe);
    void InsertAfter(List<T>& appendMe);
    void AlterCurrent(T setToMe);

private:
    void adopt(T node);
    void adoptAll(List<T>& other);

    ASTnode* parent;
};
