// One STAR text parsed by the project's STAR parser: the tree it gives, owned here, or the
// parser's findings as one message when the text is not STAR.
#pragma once

#include <memory>
#include <string>
#include <vector>

class BlockNode;
class StarFileNode;

// The first data block of a tree (null when it has none), with its name without "data_";
// the names of later data blocks are added to `later` when it is given.
BlockNode* first_data_block(StarFileNode* tree, std::string& name,
                            std::vector<std::string>* later = nullptr);

class StarDocument {
public:
    ~StarDocument();
    StarDocument(const StarDocument&) = delete;
    StarDocument& operator=(const StarDocument&) = delete;

    // Null, with `error` set ("<path>: line N: text" for each finding), when the file cannot be
    // read or holds a syntax error; warnings do not refuse a file.
    static std::unique_ptr<StarDocument> parse(const std::string& path, std::string& error);

    StarFileNode* tree() const { return tree_; }

private:
    explicit StarDocument(StarFileNode* tree) : tree_(tree) {}
    StarFileNode* tree_;
};
