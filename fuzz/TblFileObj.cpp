// Fuzz target of the table file reader: a damaged table file (header, item index, directory
// or record runs) must open with a code or with tables that read back whole or not at all,
// and an update of it must close without reading or writing out of bounds.
//
// Input: the bytes of a table file (seeds are small valid files made by the library).
#include <cstdint>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "TblFileObj.h"

namespace {

void TouchEveryTable(TblFileObj& f) {
    int n = 0;
    char** blocks = f.GetBlockNames(n);
    for (int b = 0; b < n; ++b) {
        int m = 0;
        char** tables = f.GetTableNames(blocks[b], m);
        for (int t = 0; t < m; ++t) {
            if (ISTable* kept = f.GetTablePtr(blocks[b], tables[t]))
                kept->GetNumRows();
            delete f.GetTable(blocks[b], tables[t]);
            delete[] tables[t];
        }
        delete[] tables;
    }
    for (int b = 0; b < n; ++b)
        delete[] blocks[b];
    delete[] blocks;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* path = "tblfile-fuzz.odb";
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return 0;
    const bool written = write(fd, data, size) == static_cast<ssize_t>(size);
    close(fd);
    if (!written)
        return 0;
    {
        TblFileObj f(path, READ_MODE, 0);
        TouchEveryTable(f);
    }
    {
        // Update: load, store again, delete (marking the loaded run's items), add a table.
        TblFileObj f(path, UPDATE_MODE, 0);
        char* first = f.GetBlockName(0);
        int m = 0;
        char** tables = first != nullptr ? f.GetTableNames(first, m) : nullptr;
        if (m > 0) {
            if (ISTable* t = f.GetTablePtr(first, tables[0]))
                f.WriteTable(t, first, tables[0]);
            if (m > 1 && f.GetTablePtr(first, tables[m - 1]) != nullptr)
                f.DeleteTable(first, tables[m - 1]);
        }
        auto* extra = new ISTable("extra", 0);
        extra->AddColumn("a");
        if (f.WriteTable(extra, "fuzz", "extra") < 0)
            delete extra;
        f.CloseFile(TblFileObj::DONT_MAKE_BIN, 0);
        for (int t = 0; t < m; ++t)
            delete[] tables[t];
        delete[] tables;
        delete[] first;
    }
    TblFileObj again(path, READ_MODE, 0);
    TouchEveryTable(again);
    return 0;
}
