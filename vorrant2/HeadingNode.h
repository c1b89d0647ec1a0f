// Headings of blocks and save frames: the heading text as written, keyword included
// ("data_entry", "global_", "save_assembly").
#pragma once

#include "ASTnode.h"

#include <string>

// Stores the heading text of a block or save frame in one string, and the derived classes differ
// only in the node type they report. Their copy constructors hand the work to HeadingNode, so the
// kind of a copy comes from the class being constructed, not from the text. Each isOfType asks its
// own NotVirtualIsOfType, which falls back to the base class, so a SaveHeadingNode answers to
// SAVEHEADINGNODE, HEADINGNODE and whatever ASTnode accepts.
class HeadingNode : public ASTnode, public ASTnodeWithPosBits {
public:
    explicit HeadingNode(const std::string& text);
    HeadingNode(HeadingNode& N);
    // With link true the copy is also joined to N through linkPeers; with false only the contents
    // are copied.
    HeadingNode(bool link, HeadingNode& N);
    ~HeadingNode() override;

    void Unparse(int indent) override;
    ASTtype myType() const override { return HEADINGNODE; }
    bool isOfType(ASTtype t) const override { return NotVirtualIsOfType(t); }
    VORRANT_OWN_POSITION

    virtual int myLongestStr() const { return static_cast<int>(myHeading.size()); }

    std::string myName() const { return myHeading; }
    // Replaces the whole text, so the caller must pass the keyword too: "save_x", not "x". The
    // node type stays as it was even if the new text begins with another keyword.
    void changeName(const std::string& name) { myHeading = name; }

    bool NotVirtualIsOfType(ASTtype t) const {
        return t == HEADINGNODE || ASTnode::NotVirtualIsOfType(t);
    }

private:
    using ASTnode::copyFrom;
    // Runs from HeadingNode's constructors, where a virtual call cannot reach a derived override.
    virtual bool copyFrom(HeadingNode& fromThis, bool linkWith);

    std::string myHeading;
};

class DataHeadingNode : public HeadingNode {
public:
    explicit DataHeadingNode(const std::string& text) : HeadingNode(text) {}
    DataHeadingNode(DataHeadingNode& N) : HeadingNode(N) {}
    DataHeadingNode(bool link, DataHeadingNode& N) : HeadingNode(link, N) {}
    ~DataHeadingNode() override = default;

    ASTtype myType() const override { return DATAHEADINGNODE; }
    bool isOfType(ASTtype t) const override { return NotVirtualIsOfType(t); }
    bool NotVirtualIsOfType(ASTtype t) const {
        return t == DATAHEADINGNODE || HeadingNode::NotVirtualIsOfType(t);
    }
};

class GlobalHeadingNode : public HeadingNode {
public:
    explicit GlobalHeadingNode(const std::string& text) : HeadingNode(text) {}
    GlobalHeadingNode(GlobalHeadingNode& N) : HeadingNode(N) {}
    GlobalHeadingNode(bool link, GlobalHeadingNode& N) : HeadingNode(link, N) {}
    ~GlobalHeadingNode() override = default;

    ASTtype myType() const override { return GLOBALHEADINGNODE; }
    bool isOfType(ASTtype t) const override { return NotVirtualIsOfType(t); }
    bool NotVirtualIsOfType(ASTtype t) const {
        return t == GLOBALHEADINGNODE || HeadingNode::NotVirtualIsOfType(t);
    }
};

class SaveHeadingNode : public HeadingNode {
public:
    explicit SaveHeadingNode(const std::string& text) : HeadingNode(text) {}
    SaveHeadingNode(SaveHeadingNode& N) : HeadingNode(N) {}
    SaveHeadingNode(bool link, SaveHeadingNode& N) : HeadingNode(link, N) {}
    ~SaveHeadingNode() override = default;

    ASTtype myType() const override { return SAVEHEADINGNODE; }
    bool isOfType(ASTtype t) const override { return NotVirtualIsOfType(t); }
    bool NotVirtualIsOfType(ASTtype t) const {
        return t == SAVEHEADINGNODE || HeadingNode::NotVirtualIsOfType(t);
    }
};
