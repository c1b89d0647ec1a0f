// Fuzz target for the CIF scanner: any bytes must scan to an end token without
// crashing, reading out of bounds or looping.
#include "CifScanner.h"

#include <cstdint>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    std::string copy(reinterpret_cast<const char*>(data), size);
    FILE* f = fmemopen(copy.data(), copy.size(), "r");
    if (f == nullptr) {
        return 0;
    }
    CifScanner s;
    s.Restart(f);
    // Every token consumes input, so there are at most size + 2 of them.
    for (size_t n = 0; n <= size + 2; ++n) {
        int t = s.Lex();
        if (t == CifScanner::END) {
            break;
        }
        if (t == CifScanner::TEXTFIELD && s.TextField().size() > size) {
            __builtin_trap();
        }
        if (n == size + 2) {
            __builtin_trap();
        }
    }
    std::fclose(f);
    return 0;
}
