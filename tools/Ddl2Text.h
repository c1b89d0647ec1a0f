// The smallest reader of dictionary text in the DDL2 layout that the dictionary compiler
// needs: data blocks, save frames, single items and loops of CIF syntax, each category
// gathered as a table of text values. The library's CIF reader has no save frames.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace ddl2 {

// One category of a block or frame: named columns and rows of values.
struct Table {
    std::vector<std::string> columns;  // lower-case keywords, in first-seen order
    std::vector<std::vector<std::string>> rows;
    int line = 0;  // where the category first appears

    int Column(const std::string& keyword) const;  // position, or -1
};

// A data block or a save frame: its categories by lower-case name.
struct Frame {
    std::string name;
    int line = 0;
    std::map<std::string, Table> tables;

    const Table* Find(const std::string& category) const;
};

struct Block {
    Frame own;                  // the items outside any save frame
    std::vector<Frame> frames;  // the save frames, in text order
};

// A fault in the text, with the line it was found on.
struct SyntaxError {
    int line;
    std::string message;
};

// Reads the whole text into data blocks. False with `error` set on the first fault.
bool ReadDdl2(const std::string& text, std::vector<Block>& blocks, SyntaxError& error);

}  // namespace ddl2
