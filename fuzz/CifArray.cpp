// Fuzz target: random edit sequences on a growable array of strings, including
// sources inside the array itself, checked against a std::vector model.
#include "ReVarCifArray.h"

#include "CifString.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Check(const ReVarCifArray<CifString>& a, const std::vector<std::string>& model) {
    if (a.Length() != model.size() || a.DimLength() < a.Length()) {
        std::abort();
    }
    for (unsigned i = 0; i < a.Length(); ++i) {
        if (std::string(a[i].Text(), a[i].Length()) != model[i]) {
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ReVarCifArray<CifString> a;
    std::vector<std::string> model;
    size_t at = 0;
    auto byte = [&] { return at < size ? data[at++] : uint8_t(0); };
    while (at < size) {
        uint8_t op = byte() % 8;
        unsigned pos = byte() % 32;
        unsigned n = byte() % 8;
        unsigned len = a.Length();
        switch (op) {
        case 0: {
            std::string text(pos % 5, char('a' + n));
            a.Add(CifString(text.c_str()));
            model.push_back(text);
            break;
        }
        case 1: // an element of the array itself, across a growth
            if (len > 0) {
                a.Add(a[pos % len]);
                model.push_back(model[pos % len]);
            }
            break;
        case 2: // a run of the array's own elements inserted before themselves
            if (len > 0) {
                unsigned from = pos % len;
                unsigned count = std::min(n, len - from);
                unsigned to = byte() % (len + 1);
                a.InsertNAt(to, a.Data() + from, count);
                std::vector<std::string> run(model.begin() + from, model.begin() + from + count);
                model.insert(model.begin() + to, run.begin(), run.end());
            }
            break;
        case 3:
            if (pos < len && n > 0) {
                model.erase(model.begin() + pos, model.begin() + std::min(len, pos + n));
            }
            a.DeleteAt(pos, n);
            break;
        case 4:
            a.Shrink(n);
            model.resize(len - std::min(len, n));
            break;
        case 5: // the array's own tail copied over itself
            if (len > 0) {
                unsigned from = pos % len;
                a.CopyN(a.Data() + from, len - from);
                model.erase(model.begin(), model.begin() + from);
            }
            break;
        case 6: {
            ReVarCifArray<CifString> copy(a);
            a = copy;
            break;
        }
        default: // more room (nothing shrinks an array, and the step doubles per growth)
            a.Realloc(a.DimLength() + pos, 1);
            break;
        }
        Check(a, model);
    }
    return 0;
}
