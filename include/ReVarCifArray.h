// ReVarCifArray: the growable array of constructed elements, the library's list
// of names and values (ReVarCifArray<CifString>). It starts with capacity 1 and
// step 1; each growth adds at least twice the step and makes the step the amount
// added, so single adds give capacities 1, 3, 7, 15, ...
#pragma once

#include "CifArray.h"

template <class T>
class ReVarCifArray
    : public cif_array_core::ReVarLevel<T, DymVarCifArray<T>, CifArray<T>, const T&> {
    using Level = cif_array_core::ReVarLevel<T, DymVarCifArray<T>, CifArray<T>, const T&>;

public:
    ReVarCifArray() = default;
    // Starts with room for `capacity` elements (none: no storage until the first element).
    explicit ReVarCifArray(unsigned capacity) : Level(capacity) {}
    ReVarCifArray(const ReVarCifArray&) = default;
    ReVarCifArray& operator=(const ReVarCifArray&) = default;
    using Level::operator=;
};
