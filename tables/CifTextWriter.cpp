// The CIF writer over a table file: the order of blocks and tables, the lossless
// check that comes before any byte is written, and a result that tells whether the
// file really was written.
#include "CifTextWriter.h"

#include "CifTextLayout.h"
#include "ISTable.h"
#include "jeq_misclib.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <fstream>

CifTextWriter::CifTextWriter(CifTableStore& store, int maxLineLength, const char* nullString)
    : _store(store), _maxLineLength(maxLineLength),
      _nullString(nullString != nullptr && *nullString != '\0' ? nullString : "?") {}

// Blocks by position, each with its tables in the order they were first stored.
CifTextWriter::Plan CifTextWriter::InsertionOrder() {
    Plan plan;
    for (auto& [block, tables] : _store.TablesByBlock()) {
        plan.push_back({std::move(block), std::move(tables)});
    }
    return plan;
}

// Names in ascending order, byte for byte or without regard to case as the file's
// names compare; equal names keep their order.
void CifTextWriter::SortNames(std::vector<std::string>& names) {
    bool folded = _store.GetCaseSensitivity() != 0;
    std::stable_sort(names.begin(), names.end(),
                     [folded](const std::string& a, const std::string& b) {
                         return folded ? strcasecmp(a.c_str(), b.c_str()) < 0
                                       : std::strcmp(a.c_str(), b.c_str()) < 0;
                     });
}

CifTextWriter::Plan CifTextWriter::SortedOrder() {
    Plan plan = InsertionOrder();
    std::stable_sort(plan.begin(), plan.end(), [this](const Block& a, const Block& b) {
        return _store.GetCaseSensitivity() != 0 ? strcasecmp(a.name.c_str(), b.name.c_str()) < 0
                                                : std::strcmp(a.name.c_str(), b.name.c_str()) < 0;
    });
    for (Block& block : plan) {
        SortNames(block.tables);
    }
    return plan;
}

// Blocks sorted; in each, the listed categories that the block holds (matched byte
// for byte, in list order, a name listed twice written twice), then its other tables
// in the order they were first stored.
CifTextWriter::Plan CifTextWriter::CategoryOrder(ReVarCifArray<CifString>& categoryOrder) {
    Plan plan = SortedOrder();
    for (Block& block : plan) {
        std::vector<std::string> stored = _store.TableNames(block.name);
        std::vector<std::string> tables;
        std::vector<bool> written(stored.size(), false);
        for (unsigned i = 0; i < categoryOrder.Length(); ++i) {
            auto it = std::find(stored.begin(), stored.end(), categoryOrder[i].Text());
            if (it != stored.end()) {
                tables.push_back(*it);
                written[static_cast<size_t>(it - stored.begin())] = true;
            }
        }
        for (size_t i = 0; i < stored.size(); ++i) {
            if (!written[i]) {
                tables.push_back(stored[i]);
            }
        }
        block.tables = std::move(tables);
    }
    return plan;
}

// Each table is read in place (no copy of its cells) and its bytes are classified in one
// pass; the check runs over every table before the first byte is written.
bool CifTextWriter::IsWritable(Plan& plan, int emptyTable) {
    std::string unused;
    CifTextLayout layout(unused, _maxLineLength, _nullString);
    for (Block& block : plan) {
        if (!CifTextLayout::IsWritableBlockName(block.name)) {
            return false;
        }
        block.found.clear();
        for (const std::string& name : block.tables) {
            ISTable* t = _store.GetTablePtr(block.name.c_str(), name.c_str());
            block.found.push_back(t);
            if (t == nullptr || (t->GetNumRows() == 0 && emptyTable == 0)) {
                continue;
            }
            CifISTableSource source(*t);
            if (!layout.IsWritableTable(name, source)) {
                return false;
            }
        }
    }
    return true;
}

// Each table's text is handed to the stream in one piece; the text buffer is reused, so
// its memory is taken once for the largest table rather than for the whole file.
int CifTextWriter::WritePlan(std::ostream& out, const Plan& plan, int emptyTable) {
    std::string text;
    CifTextLayout layout(text, _maxLineLength, _nullString);
    for (const Block& block : plan) {
        layout.WriteBlockHeading(block.name);
        for (size_t i = 0; i < block.tables.size(); ++i) {
            const std::string& name = block.tables[i];
            layout.WriteSeparator();
            ISTable* t = i < block.found.size() ? block.found[i]
                                                : _store.GetTablePtr(block.name.c_str(), name.c_str());
            if (t != nullptr) {
                CifISTableSource source(*t);
                layout.WriteTable(name, source, emptyTable);
            }
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            text.clear();
        }
        layout.WriteSeparator();
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        text.clear();
    }
    out.flush();
    return out.good() ? WRITTEN : WRITE_FAILED;
}

int CifTextWriter::WriteFile(const char* cifFileName, Plan plan, int emptyTable) {
    if (cifFileName == nullptr) {
        return WRITE_FAILED;
    }
    if (!IsWritable(plan, emptyTable)) {
        jeq_log_message(1, "CIF file %s not written: a name or value has no lossless CIF form",
                        cifFileName);
        return NOT_WRITABLE;
    }
    std::ofstream out(cifFileName, std::ios::out | std::ios::trunc | std::ios::binary);
    int result = out.is_open() ? WritePlan(out, plan, emptyTable) : WRITE_FAILED;
    out.close();
    if (result == WRITTEN && out.fail()) {
        result = WRITE_FAILED;
    }
    if (result != WRITTEN) {
        jeq_log_message(1, "Unable to write CIF file %s", cifFileName);
    }
    return result;
}

int CifTextWriter::Write(const char* cifFileName, int sortFlag, int emptyTable) {
    return WriteFile(cifFileName, sortFlag != 0 ? SortedOrder() : InsertionOrder(), emptyTable);
}

int CifTextWriter::Write(std::ostream& out, int sortFlag, int emptyTable) {
    Plan plan = sortFlag != 0 ? SortedOrder() : InsertionOrder();
    if (!IsWritable(plan, emptyTable)) {
        return NOT_WRITABLE;
    }
    return WritePlan(out, plan, emptyTable);
}

int CifTextWriter::Write(const char* cifFileName, ReVarCifArray<CifString>& categoryOrder,
                         int emptyTable) {
    return WriteFile(cifFileName, CategoryOrder(categoryOrder), emptyTable);
}

int CifTextWriter::Write(std::ostream& out, ReVarCifArray<CifString>& categoryOrder,
                         int emptyTable) {
    Plan plan = CategoryOrder(categoryOrder);
    if (!IsWritable(plan, emptyTable)) {
        return NOT_WRITABLE;
    }
    return WritePlan(out, plan, emptyTable);
}
