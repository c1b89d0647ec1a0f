// The checker's use of the STAR parser and tree for one input: parsing the extracted file,
// mapping the tree's and the messages' line numbers back to the input, writing and releasing.
#pragma once

#include "StarLibrary.h"

#include <cstdio>
#include <vector>

// Parses `extracted` (positioned at its start) without echoing findings; the tree goes to AST.
// Returns the parser's result (0 when no finding is an error).
int parse_extracted_file(FILE* extracted);

// A peer-linked copy of `node` whose nodes carry input line numbers (null for a null `node`);
// the line numbers of the messages in `errRep` are mapped in place.
StarFileNode* remakeWithOriginalLineNumbers(StarFileNode* node, std::vector<StarErrEntry>& errRep);

// Writes the tree as STAR text to the writer's stream `os`.
void write_tree(StarFileNode* tree);
void release_tree(StarFileNode* tree);
