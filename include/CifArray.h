// The array family of constructed elements (strings, index trees, lists): a view
// over a caller's buffer (CifArray), a variable length within a fixed capacity
// (VarCifArray) and storage owned by the array (DymVarCifArray). The growable
// level is in ReVarCifArray.h. Capacities and steps are part of the contract, so
// the family keeps its own storage rather than a standard container.
#pragma once

#include "CifArrayCore.h"

template <class T>
class CifArray {
public:
    CifArray(T* buffer, unsigned length) : data(buffer), len(length) {}
    virtual ~CifArray() {}

    // Assigns the first min(n, DimLength()) elements; the length does not change.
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
    void Copy(const CifArray& a) { CopyN(a.data, a.len); }

protected:
    CifArray(const CifArray&) = default;
    CifArray& operator=(const CifArray&) = default;

    T* data;
    unsigned len;
};

template <class T>
class VarCifArray : public cif_array_core::VarLevel<T, CifArray<T>> {
public:
    using cif_array_core::VarLevel<T, CifArray<T>>::VarLevel;
};

template <class T>
class DymVarCifArray : public cif_array_core::DymLevel<T, VarCifArray<T>> {
public:
    using cif_array_core::DymLevel<T, VarCifArray<T>>::DymLevel;
};
