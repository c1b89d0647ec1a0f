// The dictionary compiler: turns DDL2 dictionary text (read by Ddl2Text) into dictionary,
// category, subcategory and item objects, and writes them as a dictionary object file
// through the item store.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Ddl2Text.h"

namespace dictcompile {

// One attribute of an object: absent, a single text, or a list of texts.
struct Attribute {
    enum class State { Absent, Text, List } state = State::Absent;
    std::string text;
    std::vector<std::string> list;
};

// The attributes of one object, by word of its attribute array.
using Attributes = std::vector<Attribute>;

struct CompiledDictionary {
    std::string name;                               // the data block name
    Attributes own;                                 // words 0 to 31; 32 to 34 are written from the maps
    std::map<std::string, Attributes> categories;   // by id, in byte order
    std::map<std::string, Attributes> subcategories;
    std::map<std::string, Attributes> items;        // by name, in byte order
};

struct CompileError {
    std::string file;
    int line = 0;
    std::string message;
};

// Adds the dictionaries of one text's data blocks to `out` (by name, in byte order).
// False with `error` set on the first fault (a name given twice included).
bool CompileBlocks(const std::string& file, const std::vector<ddl2::Block>& blocks,
                   std::map<std::string, CompiledDictionary>& out, CompileError& error);

// Writes the dictionaries as a dictionary object file at `path` (through a temporary file
// beside it that replaces `path` only when complete). False with `message` on failure.
bool WriteObjectFile(const std::string& path,
                     const std::map<std::string, CompiledDictionary>& dictionaries,
                     std::string& message);

}  // namespace dictcompile
