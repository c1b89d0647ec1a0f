// Forwarding of the converter's table-file view to the CIF table file object; the name lists
// the object hands out are copied and released at once.
#include "CifTableFile.h"

#include "CifFileObj.h"

namespace {

// A list of names made with new[], each name made with new[]: released on scope exit.
class NameArray {
public:
    NameArray(char** names, int n) : _names(names), _n(names == nullptr ? 0 : n) {}
    ~NameArray() {
        for (int i = 0; i < _n; ++i) {
            delete[] _names[i];
        }
        delete[] _names;
    }
    NameArray(const NameArray&) = delete;
    NameArray& operator=(const NameArray&) = delete;

    std::vector<std::string> strings() const {
        std::vector<std::string> result;
        for (int i = 0; i < _n; ++i) {
            result.emplace_back(_names[i] == nullptr ? "" : _names[i]);
        }
        return result;
    }

private:
    char** _names;
    int _n;
};

} // namespace

std::vector<std::string> CifTableFile::GetBlockNames() {
    int n = 0;
    char** names = _file->GetBlockNames(n);
    return NameArray(names, n).strings();
}

std::vector<std::string> CifTableFile::GetTableNames(const char* block) {
    int n = 0;
    char** names = _file->GetTableNames(block, n);
    return NameArray(names, n).strings();
}

ISTable* CifTableFile::GetTablePtr(const char* block, const char* name) {
    return _file->GetTablePtr(block, name);
}

bool CifTableFile::IsTablePresent(const char* block, const char* name) {
    return _file->IsTablePresent(block, name) != 0;
}

int CifTableFile::WriteTable(ISTable* table, const char* block, const char* name) {
    return _file->WriteTable(table, block, name);
}

int CifTableFile::DeleteTable(const char* block, const char* name) {
    return _file->DeleteTable(block, name);
}
