// List<T>: the STAR library's sequence container, a vector with a built-in cursor and one
// remembered cursor position; insert and erase keep the cursor on the element it designated.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

template <class T>
class List : private std::vector<T> {
    using Base = std::vector<T>;

public:
    using value_type = typename Base::value_type;
    using size_type = typename Base::size_type;
    using reference = typename Base::reference;
    using const_reference = typename Base::const_reference;
    using iterator = typename Base::iterator;
    using const_iterator = typename Base::const_iterator;
    using reverse_iterator = typename Base::reverse_iterator;
    using const_reverse_iterator = typename Base::const_reverse_iterator;

    List();
    List(const List<T>& other);
    explicit List(const std::vector<T>& other);
    ~List();
    List<T>& operator=(const List<T>& other);

    // Cursor operations; none of them changes the elements.
    void Reset();
    void Next();
    void Prev();
    bool AtEnd() const;
    bool AtStart() const;
    T Current();
    void MemorizeCurrent();
    void RestoreCurrent();
    bool SeekTo(T obj);
    bool Lookup(T k);
    T Last() const;
    int Length() const;

    // Edits at the cursor.
    void AddToEnd(T k);
    void AddToEnd(List<T>& appendMe);
    void Insert(T k);
    void InsertAfter(T k);
    void Insert(List<T>& appendMe);
    void InsertAfter(List<T>& appendMe);
    void RemoveCurrent();
    void AlterCurrent(T k);
    void FreeList();

    // Vector-style access; none of these moves the cursor.
    using Base::back;
    using Base::begin;
    using Base::capacity;
    using Base::empty;
    using Base::end;
    using Base::front;
    using Base::rbegin;
    using Base::rend;
    using Base::reserve;
    using Base::size;
    using Base::operator[];

    // Vector-style edits that keep the cursor on its element.
    void insert(iterator pos, const T& x);
    void insert(iterator pos, iterator first, iterator last);
    void insert(iterator pos, size_t n, const T& x);
    void erase(iterator pos);
    void erase(iterator first, iterator last);

private:
    void Append(List<T>& appendMe);
    bool designatesElement() const { return static_cast<size_t>(myCurrent) < size(); }

    int myCurrent;
    int remember;
};
