// ASTnode: the base of every STAR syntax-tree node (parent and peer links, flag word, type codes,
// generic searches, unlink/remove protocol) and ASTnodeWithPosBits, the packed source position.
#pragma once

#include "List.h"

#include <cstdint>
#include <string>

class ASTnode;

// One process-wide empty string; the default comment of every node.
extern const std::string ASTemptyString;

// Compares two strings ignoring letter case: -1, 0 or 1.
int strCmpInsensitive(const std::string& st1, const std::string& st2);

// The flag word every node carries.
struct StarBits {
    unsigned tFlag : 1;      // tabular printing of loop tables and rows
    unsigned indFlag : 1;    // indentation of loop tables
    unsigned isDeleting : 1; // set while the node is being destroyed
    unsigned isCache : 1;    // value node owned by the loop-row value cache
    unsigned delimType : 4;  // DataValueNode::ValType of a value node
    unsigned peerTarget : 1; // some node's peer link may point here
};

// Line (21 bits, low) and column (11 bits, high), both signed; all bits set reads as -1, -1.
struct StarPosBits {
    uint32_t word = 0xFFFFFFFFu;
};

class ASTnodeWithPosBits {
public:
    static constexpr int lineBits = 21;
    static constexpr int colBits = 11;

protected:
    // Inline: every node made or adopted reads or sets its position.
    int posBitsGetLineNum() const { return signExtend(posBits.word, lineBits); }
    void posBitsSetLineNum(int num) {
        posBits.word = (posBits.word & ~kLineMask) | (static_cast<uint32_t>(num) & kLineMask);
    }
    int posBitsGetColNum() const { return signExtend(posBits.word >> lineBits, colBits); }
    void posBitsSetColNum(int num) {
        posBits.word = (posBits.word & kLineMask) | (static_cast<uint32_t>(num) << lineBits);
    }

    StarPosBits posBits;

private:
    static constexpr uint32_t kLineMask = (1u << lineBits) - 1;
    static int signExtend(uint32_t value, int bits) {
        uint32_t sign = 1u << (bits - 1);
        value &= (1u << bits) - 1;
        return static_cast<int>(value ^ sign) - static_cast<int>(sign);
    }
};

class ASTnode {
public:
    enum ASTtype {
        ASTNODE = 0,
        BLOCKNODE = 1,
        DATABLOCKNODE = 2,
        DATAFILENODE = 3,
        DATAHEADINGNODE = 4,
        DATAITEMNODE = 5,
        DATALISTNODE = 6,
        DATALOOPNAMELISTNODE = 7,
        DATALOOPDEFLISTNODE = 7,
        DATALOOPNODE = 8,
        DATALOOPVALLISTNODE = 9,
        DATANAMENODE = 10,
        DATANODE = 11,
        DATAVALUENODE = 12,
        GLOBALBLOCKNODE = 13,
        GLOBALHEADINGNODE = 14,
        HEADINGNODE = 15,
        LOOPROWNODE = 16,
        ITERNODE = 16,
        LOOPNAMELISTNODE = 17,
        LOOPDEFLISTNODE = 17,
        LOOPTABLENODE = 18,
        LOOPITER = 18,
        LOOPVALLISTNODE = 19,
        SAVEFRAMELISTNODE = 20,
        SAVEFRAMENODE = 21,
        SAVEHEADINGNODE = 22,
        STARLISTNODE = 23,
        STARFILENODE = 24
    };

    ASTnode() : peer(nullptr), parent(nullptr), bitFields{} {}
    ASTnode(const ASTnode& copyFromMe);
    ASTnode& operator=(const ASTnode&) = delete;

    virtual void copyFrom(const ASTnode& copyFromMe);
    virtual ~ASTnode();
    virtual void Unparse(int indent) = 0;
    virtual ASTtype myType() const;
    virtual bool getDeleteStatus() const;
    virtual ASTnode* myParent() const;
    virtual void setParent(const ASTnode* p);
    virtual bool isOfType(ASTtype t) const;

    virtual List<ASTnode*>* searchByTag(const std::string& tag);
    virtual List<ASTnode*>* searchByTag(const char* tag);
    virtual List<ASTnode*>* searchByTagValue(const std::string& tag, const std::string& value);
    virtual List<ASTnode*>* searchByTagValue(const std::string& tag, const char* value);
    virtual List<ASTnode*>* searchByTagValue(const char* tag, const std::string& value);
    virtual List<ASTnode*>* searchByTagValue(const char* tag, const char* value);
    virtual List<ASTnode*>* searchForType(ASTtype type, int delim = -1);
    virtual List<ASTnode*>* searchForTypeByTag(ASTtype type, const std::string& tag);
    virtual List<ASTnode*>* searchForTypeByTag(ASTtype type, const char* tag);
    virtual List<ASTnode*>* searchForTypeByTagValue(ASTtype type, const std::string& tag,
                                                    const std::string& value);
    virtual List<ASTnode*>* searchForTypeByTagValue(ASTtype type, const std::string& tag,
                                                    const char* value);
    virtual List<ASTnode*>* searchForTypeByTagValue(ASTtype type, const char* tag,
                                                    const std::string& value);
    virtual List<ASTnode*>* searchForTypeByTagValue(ASTtype type, const char* tag,
                                                    const char* value);

    virtual bool removeChild(ASTnode* child);
    virtual bool unlinkChild(ASTnode* child);
    virtual bool removeMe();
    virtual bool unlinkMe();
    virtual ASTnode* myParallelCopy();

    virtual int getLineNum() const;
    virtual void setLineNum(int num);
    virtual int getColNum() const;
    virtual void setColNum(int num);
    virtual const std::string& getPreComment();
    virtual void setPreComment(const std::string& cmt);

    // Sets this node's peer link (one direction only).
    void setPeer(const ASTnode* to_this);
    bool NotVirtualIsOfType(ASTtype t) const { return t == ASTNODE; }
    bool getIsCache() const;
    void setIsCache(bool isIt);

protected:
    void printIndent(int indent);
    void printComment(int indent);

    // Appends the hits of a child's search to `into` and deletes the child's result list.
    static void takeHits(List<ASTnode*>* into, List<ASTnode*>* hits);
    // Makes two nodes each other's peer.
    static void linkPeers(ASTnode* a, ASTnode* b);

    ASTnode* peer;
    ASTnode* parent;
    StarBits bitFields;

private:
    List<ASTnode*>* typeSearchOverHits(ASTtype type, List<ASTnode*>* hits);
};

// The four position overrides of a node class that keeps its own ASTnodeWithPosBits word.
#define VORRANT_OWN_POSITION                                                                       \
    int getLineNum() const override {                                                              \
        return posBitsGetLineNum();                                                                \
    }                                                                                              \
    void setLineNum(int num) override {                                                            \
        posBitsSetLineNum(num);                                                                    \
    }                                                                                              \
    int getColNum() const override {                                                               \
        return posBitsGetColNum();                                                                 \
    }                                                                                              \
    void setColNum(int num) override {                                                             \
        posBitsSetColNum(num);                                                                     \
    }
