// The converter's table-file view over a CIF table file object: the object the converter
// opens for each of its four files, reached through the operations the conversion steps use.
#pragma once

#include "TableFile.h"

class CifFileObj;

class CifTableFile : public TableFile {
public:
    explicit CifTableFile(CifFileObj* file) : _file(file) {}

    CifFileObj* file() const { return _file; }

    std::vector<std::string> GetBlockNames() override;
    std::vector<std::string> GetTableNames(const char* block) override;
    ISTable* GetTablePtr(const char* block, const char* name) override;
    bool IsTablePresent(const char* block, const char* name) override;
    int WriteTable(ISTable* table, const char* block, const char* name) override;
    int DeleteTable(const char* block, const char* name) override;

private:
    CifFileObj* _file;
};
