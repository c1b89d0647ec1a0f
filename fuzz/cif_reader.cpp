// Fuzz target for the CIF reader and writer: any bytes must parse without crashing;
// whatever tables come out, once written as CIF text, must read back unchanged.
#include "../tests/tables/CifMemoryTarget.h"
#include "CifParser.h"
#include "CifTextWriter.h"
#include "ISTable.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

using velk_test::MemoryTarget;

namespace {

std::string Read(const std::string& text, MemoryTarget& store) {
    std::string copy = text;
    FILE* f = copy.empty() ? std::fopen("/dev/null", "r") : fmemopen(copy.data(), copy.size(), "r");
    std::string diags;
    {
        CifParser parser(f, store, 0, CifFileReadDef());
        parser.Parse();
        parser.Finish();
        diags = parser.GetDiagnostics();
    }
    std::fclose(f);
    return diags;
}

const char* Cell(ISTable& t, int c, int r) {
    const char* v = "";
    t.GetCell(&v, c, r);
    return *v == '\0' ? "?" : v;
}

// Every table with rows in `a` is in `b` with the same columns and values.
void ExpectSame(MemoryTarget& a, MemoryTarget& b) {
    for (const std::string& block : a.BlockNames()) {
        for (const std::string& name : a.TableNames(block)) {
            ISTable* ta = a.GetTablePtr(block.c_str(), name.c_str());
            if (ta->GetNumRows() == 0) {
                continue;
            }
            ISTable* tb = b.GetTablePtr(block.c_str(), name.c_str());
            if (tb == nullptr || tb->GetNumRows() != ta->GetNumRows() ||
                tb->GetNumColumns() != ta->GetNumColumns()) {
                __builtin_trap();
            }
            for (int c = 0; c < ta->GetNumColumns(); ++c) {
                for (int r = 0; r < ta->GetNumRows(); ++r) {
                    if (std::strcmp(Cell(*ta, c, r), Cell(*tb, c, r)) != 0) {
                        __builtin_trap();
                    }
                }
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    MemoryTarget first;
    // Items before any heading go to a block with a name the writer can write.
    first.SetDataBlock("fuzz");
    Read(input, first);

    std::ostringstream out;
    CifTextWriter writer(first, 140, "?");
    if (writer.Write(out, 0, 0) != CifTextWriter::WRITTEN) {
        return 0;
    }
    MemoryTarget second;
    if (!Read(out.str(), second).empty()) {
        __builtin_trap();
    }
    ExpectSame(first, second);
    return 0;
}
