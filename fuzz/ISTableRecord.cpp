// Fuzz target of the table record-run reader: a damaged table file must never crash the
// reader, and whatever it reads must be a table whose indices find every live row they
// hold, that takes edits, and that writes a run which reads back whole.
//
// Input, as for the item store target: 32 header bytes for block 0, a 2-byte little-endian
// length L, L bytes laid out from block 1 on (the items), the rest from block 2 on (the
// index). Inputs of three blocks or more are taken as a whole file.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "FileNavigator.h"
#include "ISTable.h"

namespace {

constexpr std::size_t kBlock = 8192;

std::string LayOut(const std::uint8_t* data, std::size_t size) {
    if (size >= 3 * kBlock)
        return std::string(reinterpret_cast<const char*>(data), size);
    std::string file(3 * kBlock, '\0');
    const std::size_t header = size < 32 ? size : 32;
    file.replace(0, header, reinterpret_cast<const char*>(data), header);
    if (size < 34)
        return file;
    const std::size_t itemBytes = std::min<std::size_t>(data[32] | data[33] << 8, size - 34);
    file.replace(kBlock, std::min(itemBytes, kBlock), reinterpret_cast<const char*>(data + 34),
                 std::min(itemBytes, kBlock));
    const std::size_t indexBytes = std::min(size - 34 - itemBytes, kBlock);
    file.replace(2 * kBlock, indexBytes, reinterpret_cast<const char*>(data + 34 + itemBytes),
                 indexBytes);
    return file;
}

bool WriteFile(const char* path, const std::string& bytes) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    const bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    close(fd);
    return ok;
}

// Opens the indices for the search oracle.
struct Probe : ISTable {
    using ISTable::_indices;
    using ISTable::_listsOfColumns;
    using ISTable::Search;

    // Every live row held by a consistent index is found through it by its own cells.
    void CheckSearches() {
        for (int i = 0; i < GetNumIndices(); ++i) {
            const ReVarPCifArray<int>& list = _listsOfColumns[i];
            if (_indices[i].NumElements() != GetNumRows() || list.Length() == 0)
                continue;
            bool columnsValid = true;
            for (unsigned j = 0; j < list.Length(); ++j)
                columnsValid = columnsValid && list[j] >= 0 && list[j] < GetNumColumns();
            if (!columnsValid)
                continue;
            int checked = 0;
            for (unsigned row = 0; row < _numRows && checked < 16; ++row) {
                if (IsDelete(static_cast<int>(row)) != 0)
                    continue;
                ++checked;
                Values values;
                Cols cols;
                for (unsigned j = 0; j < list.Length(); ++j) {
                    CifString cell;
                    STable::GetCell(cell, list[j], static_cast<int>(row));
                    values.Add(cell);
                    cols.Add(list[j]);
                }
                int err = 0;
                Rows* found = Search(i, values, cols, err);
                bool hit = false;
                for (unsigned k = 0; found != nullptr && k < found->Length(); ++k)
                    hit = hit || (*found)[k] == static_cast<int>(row);
                delete found;
                if (!hit)
                    std::abort();
            }
        }
    }
};

void Edit(ISTable& t) {
    CifString value("fuzz value");
    t.AddRow();
    ReVarCifArray<CifString> row;
    row.Add(value);
    row.Add(CifString(""));
    t.FillRow(row, 0);
    t.UpdateCell(value, 0, 0);
    t.DeleteRow(0);
    t.InsertColumn("fuzz", 0);
    t.CompressTable();
    int err = 0;
    delete t.SearchColumn(value, 1, err);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* path = "istable-fuzz.odb";
    const char* again = "istable-fuzz-again.odb";
    if (!WriteFile(path, LayOut(data, size)))
        return 0;
    Probe t;
    {
        FileNavigator nav;
        if (nav.OpenFile(path, READ_MODE, 0) != 0 || nav.ReadFileHeader() != 0)
            return 0;
        t.GetObject(0, &nav);
        nav.CloseFile();
    }
    t.CheckSearches();
    Edit(t);
    t.CheckSearches();

    Word first = -1;
    {
        FileNavigator nav;
        if (nav.OpenFile(again, WRITE_MODE, 0) != 0 || nav.ReadFileHeader() != 0)
            return 0;
        first = t.WriteObject(&nav);
        if (nav.CloseFile() != 0 || first < 0)
            return 0;
    }
    FileNavigator nav;
    if (nav.OpenFile(again, READ_MODE, 0) != 0 || nav.ReadFileHeader() != 0)
        std::abort();
    ISTable back(0);
    if (back.GetObject(first, &nav) != 0 || back.GetNumRows() != t.GetNumRows())
        std::abort();
    return 0;
}
