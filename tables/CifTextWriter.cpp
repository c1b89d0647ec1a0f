// The CIF writer over a table file: the order of blocks and tables, the lossless
// check that comes before any byte is written, and a result that tells whether the
// file really was written.
#include "CifTextWriter.h"

#include "ISTable.h"
#include "jeq_misclib.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// A file opened for writing, written with write(2) in the layout's blocks.
class FileSink : public CifTextSink {
public:
    explicit FileSink(const char* path)
        : _fd(::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)) {}
    ~FileSink() override {
        if (_fd >= 0) {
            ::close(_fd);
        }
    }
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    bool IsOpen() const { return _fd >= 0; }
    bool Take(const char* data, size_t n) override {
        while (n != 0) {
            const ssize_t written = ::write(_fd, data, n);
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                return false;
            }
            data += written;
            n -= static_cast<size_t>(written);
        }
        return true;
    }
    // A late failure of the file system can show only when the file is closed.
    bool Close() {
        const int fd = _fd;
        _fd = -1;
        return ::close(fd) == 0;
    }

private:
    int _fd;
};

class StreamSink : public CifTextSink {
public:
    explicit StreamSink(std::ostream& out) : _out(out) {}
    bool Take(const char* data, size_t n) override {
        _out.write(data, static_cast<std::streamsize>(n));
        return _out.good();
    }

private:
    std::ostream& _out;
};

} // namespace

const char* CifTextWriter::Unwritable(std::string_view value) {
    // Only a value of several lines, or one holding a semicolon, can fail: most hold neither.
    if (value.find_first_of("\r\n;") == std::string_view::npos) {
        return nullptr;
    }
    static std::string unused;
    static const CifTextLayout layout(unused, SITE_LINE_LENGTH, "?");
    switch (layout.FaultOf(value)) {
    case CifTextLayout::ValueFault::NONE:
        return nullptr;
    case CifTextLayout::ValueFault::SEMICOLON_LINE:
        return "a line of it begins with \";\", which ends a text field of the archive's files";
    case CifTextLayout::ValueFault::CR_LF:
        break;
    }
    return "a line of it ends in a carriage return and a line feed (or the value ends in a carriage "
           "return), which a text field of the archive's interface file gives back as a line feed "
           "alone";
}

CifTextWriter::CifTextWriter(CifTableStore& store, int maxLineLength, const char* nullString)
    : _store(store), _maxLineLength(maxLineLength),
      _nullString(nullString != nullptr && *nullString != '\0' ? nullString : "?") {}

// Blocks by position, each with its tables in the order they were first stored. The file is
// listed once: its directory is read from memory afresh for each listing, which costs more than
// the list's growth (a few hundred KiB for a file of thousands of tables).
CifTextWriter::Plan CifTextWriter::InsertionOrder() {
    struct Lister : CifTableVisitor {
        Plan plan;
        Name Keep(std::string_view name) {
            Name n{plan.names.size(), name.size()};
            plan.names.append(name);
            return n;
        }
        void Block(std::string_view name) override {
            plan.blocks.push_back({Keep(name), plan.entries.size(), 0});
        }
        void Table(std::string_view name, ISTable* table) override {
            if (plan.blocks.empty()) {
                return;
            }
            plan.entries.push_back({Keep(name), table});
            ++plan.blocks.back().count;
        }
    } lister;
    _store.ListTables(lister);
    return std::move(lister.plan);
}

// Names in ascending order, byte for byte or without regard to case as the file's
// names compare; equal names keep their order.
bool CifTextWriter::NameBefore(const Plan& plan, Name a, Name b) {
    const std::string_view x = plan.Text(a);
    const std::string_view y = plan.Text(b);
    if (_store.GetCaseSensitivity() == 0) {
        return x < y;
    }
    const size_t n = std::min(x.size(), y.size());
    const int order = strncasecmp(x.data(), y.data(), n);
    return order != 0 ? order < 0 : x.size() < y.size();
}

void CifTextWriter::SortBlocks(Plan& plan) {
    std::stable_sort(plan.blocks.begin(), plan.blocks.end(),
                     [&](const Block& a, const Block& b) { return NameBefore(plan, a.name, b.name); });
}

CifTextWriter::Plan CifTextWriter::SortedOrder() {
    Plan plan = InsertionOrder();
    SortBlocks(plan);
    for (const Block& block : plan.blocks) {
        auto first = plan.entries.begin() + static_cast<std::ptrdiff_t>(block.first);
        std::stable_sort(first, first + static_cast<std::ptrdiff_t>(block.count),
                         [&](const Entry& a, const Entry& b) { return NameBefore(plan, a.name, b.name); });
    }
    return plan;
}

// Blocks sorted; in each, the listed categories that the block holds (matched byte
// for byte, in list order, a name listed twice written twice), then its other tables
// in the order they were first stored.
CifTextWriter::Plan CifTextWriter::CategoryOrder(ReVarCifArray<CifString>& categoryOrder) {
    Plan plan = InsertionOrder();
    SortBlocks(plan);
    std::vector<Entry> ordered;
    for (Block& block : plan.blocks) {
        const size_t first = ordered.size();
        const Entry* stored = plan.entries.data() + block.first;
        std::vector<bool> written(block.count, false);
        for (unsigned i = 0; i < categoryOrder.Length(); ++i) {
            const std::string_view listed(categoryOrder[i].Text());
            for (size_t j = 0; j < block.count; ++j) {
                if (plan.Text(stored[j].name) == listed) {
                    ordered.push_back(stored[j]);
                    written[j] = true;
                    break;
                }
            }
        }
        for (size_t j = 0; j < block.count; ++j) {
            if (!written[j]) {
                ordered.push_back(stored[j]);
            }
        }
        block.first = first;
        block.count = ordered.size() - first;
    }
    plan.entries = std::move(ordered);
    return plan;
}

// Every name and live cell is checked before the first byte is written; the forms found
// are kept for the write.
bool CifTextWriter::Classify(const Plan& plan, int emptyTable, CifTableForms& forms) {
    // The widths of a one-row table are counted, then dropped: room for the widest one too.
    size_t rowCount = 0;
    size_t cells = 0;
    size_t loopColumns = 0;
    size_t widest = 0;
    for (const Entry& entry : plan.entries) {
        if (entry.table != nullptr) {
            const size_t rows = static_cast<size_t>(entry.table->GetNumRows());
            const size_t cols = static_cast<size_t>(entry.table->GetNumColumns());
            rowCount += rows;
            cells += rows * cols;
            loopColumns += rows >= 2 ? cols : 0;
            widest = std::max(widest, cols);
        }
    }
    forms.Reserve(rowCount, cells, loopColumns + widest);
    std::string unused;
    CifTextLayout layout(unused, _maxLineLength, _nullString);
    CifISTableSource source;
    for (const Block& block : plan.blocks) {
        if (!CifTextLayout::IsWritableBlockName(plan.Text(block.name))) {
            return false;
        }
        for (size_t i = block.first; i < block.first + block.count; ++i) {
            const Entry& entry = plan.entries[i];
            ISTable* t = entry.table;
            if (t == nullptr || (t->GetNumRows() == 0 && emptyTable == 0)) {
                continue;
            }
            source.Attach(*t);
            if (!layout.ClassifyTable(plan.Text(entry.name), source, forms)) {
                return false;
            }
        }
    }
    return true;
}

// The text goes out in the layout's fixed blocks, so the memory taken does not grow with
// the file.
bool CifTextWriter::WritePlan(CifTextSink& sink, const Plan& plan, int emptyTable,
                              CifTableForms& forms) {
    CifTextLayout layout(sink, _maxLineLength, _nullString);
    CifISTableSource source;
    for (const Block& block : plan.blocks) {
        layout.WriteBlockHeading(plan.Text(block.name));
        for (size_t i = block.first; i < block.first + block.count; ++i) {
            const Entry& entry = plan.entries[i];
            layout.WriteSeparator();
            if (entry.table != nullptr) {
                source.Attach(*entry.table);
                layout.WriteTable(plan.Text(entry.name), source, forms, emptyTable);
            }
        }
        layout.WriteSeparator();
    }
    return layout.Flush();
}

int CifTextWriter::WriteFile(const char* cifFileName, const Plan& plan, int emptyTable) {
    if (cifFileName == nullptr) {
        return WRITE_FAILED;
    }
    CifTableForms forms;
    if (!Classify(plan, emptyTable, forms)) {
        jeq_log_message(1, "CIF file %s not written: a name or value has no lossless CIF form",
                        cifFileName);
        return NOT_WRITABLE;
    }
    FileSink file(cifFileName);
    bool ok = file.IsOpen() && WritePlan(file, plan, emptyTable, forms);
    if (file.IsOpen()) {
        ok = file.Close() && ok;
    }
    if (!ok) {
        jeq_log_message(1, "Unable to write CIF file %s", cifFileName);
        return WRITE_FAILED;
    }
    return WRITTEN;
}

int CifTextWriter::WriteStream(std::ostream& out, const Plan& plan, int emptyTable) {
    CifTableForms forms;
    if (!Classify(plan, emptyTable, forms)) {
        return NOT_WRITABLE;
    }
    StreamSink sink(out);
    WritePlan(sink, plan, emptyTable, forms);
    out.flush();
    return out.good() ? WRITTEN : WRITE_FAILED;
}

int CifTextWriter::Write(const char* cifFileName, int sortFlag, int emptyTable) {
    return WriteFile(cifFileName, sortFlag != 0 ? SortedOrder() : InsertionOrder(), emptyTable);
}

int CifTextWriter::Write(std::ostream& out, int sortFlag, int emptyTable) {
    return WriteStream(out, sortFlag != 0 ? SortedOrder() : InsertionOrder(), emptyTable);
}

int CifTextWriter::Write(const char* cifFileName, ReVarCifArray<CifString>& categoryOrder,
                         int emptyTable) {
    return WriteFile(cifFileName, CategoryOrder(categoryOrder), emptyTable);
}

int CifTextWriter::Write(std::ostream& out, ReVarCifArray<CifString>& categoryOrder,
                         int emptyTable) {
    return WriteStream(out, CategoryOrder(categoryOrder), emptyTable);
}
