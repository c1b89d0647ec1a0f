// The shared strings of a CIF read: a text the cache does not hold gets a string of its own.
#include "CifSharedValues.h"

void CifSharedValues::PutNew(Last& last, const Key& k, const char* p) {
    if (k.n > SHORT_MAX) {
        last.key = k;
        last.value = CifString(p, k.n);
        return;
    }
    Slot& slot = _slots[SlotOf(k)];
    slot.key = k;
    slot.value = CifString(p, k.n);
    last.Set(k, slot.value);
}
