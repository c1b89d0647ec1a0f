// NMR-STAR 3 to the interface tables: every save frame's free tags become one row of their
// category's table and every loop row a row of its category's table, each row carrying the
// save frame's number (in file order, from 1) in the column Sf_ID.
#pragma once

#include <string>
#include <vector>

class DictionaryCategories;
class InterfaceFile;
class StarFileNode;

struct ConversionNotes {
    std::vector<std::string> lines; // one per category or tag left out, each said once
};

// False, with `error` set, when the tree holds no data block.
bool star_to_interface(StarFileNode* tree, const DictionaryCategories& dictionary,
                       InterfaceFile& out, ConversionNotes& notes, std::string& error);

// "_Category.Item" split at its first "."; false for a tag without one.
bool split_tag(const std::string& tag, std::string& category, std::string& item);

extern const char* const kSfIdColumn;
