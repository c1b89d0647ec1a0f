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

CifTextWriter::CifTextWriter(CifTableStore& store, int maxLineLength, const char* nullString)
    : _store(store), _maxLineLength(maxLineLength),
      _nullString(nullString != nullptr && *nullString != '\0' ? nullString : "?") {}

// Blocks by position, each with its tables in the order they were first stored.
CifTextWriter::Plan CifTextWriter::InsertionOrder() {
    Plan plan;
    for (CifTableStore::ListedBlock& block : _store.TablesByBlock()) {
        Block& b = plan.emplace_back();
        b.name = std::move(block.name);
        b.tables.reserve(block.tables.size());
        for (CifTableStore::ListedTable& t : block.tables) {
            b.tables.push_back({std::move(t.name), t.table});
        }
    }
    return plan;
}

// Names in ascending order, byte for byte or without regard to case as the file's
// names compare; equal names keep their order.
void CifTextWriter::SortBlocks(Plan& plan) {
    const bool folded = _store.GetCaseSensitivity() != 0;
    std::stable_sort(plan.begin(), plan.end(), [folded](const Block& a, const Block& b) {
        return folded ? strcasecmp(a.name.c_str(), b.name.c_str()) < 0
                      : std::strcmp(a.name.c_str(), b.name.c_str()) < 0;
    });
}

CifTextWriter::Plan CifTextWriter::SortedOrder() {
    Plan plan = InsertionOrder();
    SortBlocks(plan);
    const bool folded = _store.GetCaseSensitivity() != 0;
    for (Block& block : plan) {
        std::stable_sort(block.tables.begin(), block.tables.end(),
                         [folded](const Entry& a, const Entry& b) {
                             return folded ? strcasecmp(a.name.c_str(), b.name.c_str()) < 0
                                           : std::strcmp(a.name.c_str(), b.name.c_str()) < 0;
                         });
    }
    return plan;
}

// Blocks sorted; in each, the listed categories that the block holds (matched byte
// for byte, in list order, a name listed twice written twice), then its other tables
// in the order they were first stored.
CifTextWriter::Plan CifTextWriter::CategoryOrder(ReVarCifArray<CifString>& categoryOrder) {
    Plan plan = InsertionOrder();
    SortBlocks(plan);
    for (Block& block : plan) {
        const std::vector<Entry>& stored = block.tables;
        std::vector<Entry> tables;
        std::vector<bool> written(stored.size(), false);
        for (unsigned i = 0; i < categoryOrder.Length(); ++i) {
            const char* listed = categoryOrder[i].Text();
            auto it = std::find_if(stored.begin(), stored.end(),
                                   [listed](const Entry& e) { return e.name == listed; });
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

// Every name and live cell is checked before the first byte is written.
bool CifTextWriter::IsWritable(const Plan& plan, int emptyTable) {
    std::string unused;
    CifTextLayout layout(unused, _maxLineLength, _nullString);
    for (const Block& block : plan) {
        if (!CifTextLayout::IsWritableBlockName(block.name)) {
            return false;
        }
        for (const Entry& entry : block.tables) {
            ISTable* t = entry.table;
            if (t == nullptr || (t->GetNumRows() == 0 && emptyTable == 0)) {
                continue;
            }
            if (!layout.IsWritableTable(entry.name, CifISTableSource(*t))) {
                return false;
            }
        }
    }
    return true;
}

// The text goes out in the layout's fixed blocks, so the memory taken does not grow with
// the file.
bool CifTextWriter::WritePlan(CifTextSink& sink, const Plan& plan, int emptyTable) {
    CifTextLayout layout(sink, _maxLineLength, _nullString);
    for (const Block& block : plan) {
        layout.WriteBlockHeading(block.name);
        for (const Entry& entry : block.tables) {
            layout.WriteSeparator();
            if (entry.table != nullptr) {
                layout.WriteTable(entry.name, CifISTableSource(*entry.table), emptyTable);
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
    if (!IsWritable(plan, emptyTable)) {
        jeq_log_message(1, "CIF file %s not written: a name or value has no lossless CIF form",
                        cifFileName);
        return NOT_WRITABLE;
    }
    FileSink file(cifFileName);
    bool ok = file.IsOpen() && WritePlan(file, plan, emptyTable);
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
    if (!IsWritable(plan, emptyTable)) {
        return NOT_WRITABLE;
    }
    StreamSink sink(out);
    WritePlan(sink, plan, emptyTable);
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
