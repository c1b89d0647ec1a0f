// Small hand-built STAR trees for the library's tests: loops from names and rows, blocks that
// hold them, and a probe node that records what its destructor saw.
#pragma once

#include "vorrant2.h"

#include <string>
#include <utility>
#include <vector>

namespace star_test {

using Row = std::vector<std::string>;

// A value given with its delimiter type.
struct Val {
    std::string text;
    DataValueNode::ValType type = DataValueNode::NON;
};

// A row of bare values; rows are not attached to anything.
inline LoopRowNode* makeRow(const std::vector<Val>& values, bool tabular = true) {
    auto* row = new LoopRowNode(tabular);
    for (const Val& v : values) {
        DataValueNode node(v.text);
        node.setDelimType(v.type);
        row->insertElementAt(static_cast<int>(row->size()), node);
    }
    return row;
}

inline LoopRowNode* makeRow(const Row& values, bool tabular = true) {
    std::vector<Val> vals;
    for (const auto& t : values)
        vals.push_back({t});
    return makeRow(vals, tabular);
}

// A loop with one level of names per entry of `levels`; rows are added afterwards.
inline DataLoopNode* makeLoopNames(const std::vector<std::vector<std::string>>& levels) {
    auto* loop = new DataLoopNode("tabulate");
    DataLoopNameListNode names;
    for (const auto& level : levels) {
        auto* list = new LoopNameListNode();
        for (const auto& n : level)
            list->insert(list->end(), new DataNameNode(n));
        names.insert(names.end(), list);
    }
    loop->setNames(names);
    return loop;
}

// A flat loop of bare values.
inline DataLoopNode* makeFlatLoop(const std::vector<std::string>& names,
                                  const std::vector<Row>& rows) {
    DataLoopNode* loop = makeLoopNames({names});
    LoopTableNode& table = loop->getVals();
    for (const Row& r : rows)
        table.insert(table.end(), makeRow(r));
    return loop;
}

// A data block named `name` (heading text data_<name>) holding the given nodes in order.
inline DataBlockNode* makeBlock(const std::string& name, std::vector<DataNode*> contents) {
    auto* list = new ASTlist<DataNode*>;
    for (DataNode* d : contents)
        list->AddToEnd(d);
    return new DataBlockNode(new DataHeadingNode("data_" + name), new DataListNode(list));
}

inline StarFileNode* makeFile(std::vector<BlockNode*> blocks) {
    auto* file = new StarFileNode();
    for (BlockNode* b : blocks)
        file->GiveMyDataBlockList()->insert(file->GiveMyDataBlockList()->end(), b);
    return file;
}

// Row values read through the cache-aware string access.
inline std::vector<Row> tableValues(LoopTableNode& table) {
    std::vector<Row> out;
    for (LoopRowNode* row : table) {
        Row r;
        for (size_t c = 0; c < row->size(); ++c)
            r.push_back(row->stringAt(static_cast<int>(c)));
        out.push_back(r);
    }
    return out;
}

inline std::vector<std::string> levelNames(DataLoopNode& loop, size_t level) {
    std::vector<std::string> out;
    for (DataNameNode* n : *loop.getNames()[level])
        out.push_back(n->myName());
    return out;
}

// The type codes of a search result, in order; deletes the list.
inline std::vector<int> typesOf(List<ASTnode*>* hits) {
    std::vector<int> out;
    for (ASTnode* n : *hits)
        out.push_back(n->myType());
    delete hits;
    return out;
}

// A data node whose destructor records what unlinking itself returned.
struct ProbeNode : DataNode {
    explicit ProbeNode(bool* unlinkResult) : result(unlinkResult) {}
    ~ProbeNode() override {
        if (result)
            *result = unlinkMe();
    }
    void Unparse(int, int) override {}
    std::string myName() const override { return "probe"; }
    ASTlist<DataValueNode*>* returnLoopValues(const std::string&) override { return nullptr; }
    int myLongestStr() const override { return 0; }
    bool* result;
};

} // namespace star_test
