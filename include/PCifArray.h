// The array family of plain values (int, unsigned int, char), copied by
// assignment and never destroyed: PCifArray, VarPCifArray, DymVarPCifArray and
// the growable ReVarPCifArray (ReVarPCifArray<int> is the library's list of row
// and column numbers). Same levels, capacities and steps as the CifArray family.
#pragma once

#include "CifArrayCore.h"

template <class T>
class PCifArray {
public:
    PCifArray(T* buffer, unsigned length) : data(buffer), len(length) {}
    virtual ~PCifArray() {}

    virtual void CopyN(const T* src, unsigned n) {
        unsigned m = std::min(n, DimLength());
        for (unsigned i = 0; i < m; ++i) {
            data[i] = src[i];
        }
    }
    virtual unsigned DimLength() const { return len; }

    unsigned Length() const { return len; }
    T* Data() { return data; }
    const T* Data() const { return data; }
    T& operator[](unsigned i) { return data[i]; }
    const T& operator[](unsigned i) const { return data[i]; }
    void Copy(const PCifArray& a) { CopyN(a.data, a.len); }

protected:
    PCifArray(const PCifArray&) = default;
    PCifArray& operator=(const PCifArray&) = default;

    T* data;
    unsigned len;
};

template <class T>
class VarPCifArray : public cif_array_core::VarLevel<T, PCifArray<T>> {
public:
    using cif_array_core::VarLevel<T, PCifArray<T>>::VarLevel;
};

template <class T>
class DymVarPCifArray : public cif_array_core::DymLevel<T, VarPCifArray<T>> {
public:
    using cif_array_core::DymLevel<T, VarPCifArray<T>>::DymLevel;
};

template <class T>
class ReVarPCifArray : public cif_array_core::ReVarLevel<T, DymVarPCifArray<T>, PCifArray<T>, T> {
    using Level = cif_array_core::ReVarLevel<T, DymVarPCifArray<T>, PCifArray<T>, T>;

public:
    ReVarPCifArray() = default;
    // Starts with room for `capacity` elements (none: no storage until the first element).
    explicit ReVarPCifArray(unsigned capacity) : Level(capacity) {}
    ReVarPCifArray(const ReVarPCifArray&) = default;
    ReVarPCifArray& operator=(const ReVarPCifArray&) = default;
    using Level::operator=;
};
