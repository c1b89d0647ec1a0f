// The interface format in memory: one data block of tables, each table named after its
// category with named columns of text; written as CIF text through the table library.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CifFileObj;
class ISTable;

// A category's rows, column by column; a cell never set reads as the null value "?".
class InterfaceTable {
public:
    explicit InterfaceTable(std::string name) : name_(std::move(name)) {}

    const std::string& name() const { return name_; }
    const std::vector<std::string>& columns() const { return names_; }
    std::size_t rows() const { return rows_; }

    // The column's position, adding the column when the table has none of that name.
    std::size_t column(const std::string& item);
    // -1 when the table has no such column.
    long find_column(const std::string& item) const;
    void add_row() { ++rows_; }
    // Sets a cell of the last row.
    void set(std::size_t col, const std::string& value);
    const std::string& cell(std::size_t col, std::size_t row) const;

    // A new table holding the same columns and rows, owned by the caller; the cells move into
    // it, so that they are not held twice, and this table is left without rows.
    ISTable* take_table();

private:
    std::string name_;
    std::vector<std::string> names_;
    std::unordered_map<std::string, std::size_t> index_;
    std::vector<std::vector<std::string>> cells_;
    std::size_t rows_ = 0;
};

class InterfaceFile {
public:
    std::string block = "interface";

    // The table of that name, added at the end when new. A table stays where it is while
    // others are added, so a reference or pointer to it stays valid.
    InterfaceTable& table(const std::string& name);
    const InterfaceTable* find(const std::string& name) const;
    const std::deque<InterfaceTable>& tables() const { return tables_; }

    // Writes the block as CIF text at `path` through a temporary file beside it, so that
    // nothing is left at `path` when writing fails. False with `error` set on failure. The
    // tables' cells move into the writer: afterwards the tables are empty.
    bool write(const std::string& path, std::string& error);
    // The block as a table file held in memory, ready for the CIF writer; null with `error`
    // set when a table cannot be stored. `path` is the CIF file it stands for. The tables'
    // cells move into it, as with write.
    std::unique_ptr<CifFileObj> take_table_file(const std::string& path, std::string& error);
    // Reads the first data block of a CIF file. False with `error` set when the file cannot
    // be read or holds a syntax error.
    bool read(const std::string& path, std::string& error);

private:
    std::deque<InterfaceTable> tables_; // a deque: growth never moves the tables
    std::unordered_map<std::string, std::size_t> index_;
};

// The path with its last extension (from the last "." of the file name) replaced by
// `extension`, or `extension` appended when the file name has no ".".
std::string replace_extension(const std::string& path, const std::string& extension);
