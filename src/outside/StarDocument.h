// One STAR text parsed by the project's STAR parser: the tree it gives, owned here, or the
// parser's findings as one message when the text is not STAR.
#pragma once

#include <memory>
#include <string>

class StarFileNode;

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
