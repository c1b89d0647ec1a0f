// The peer-linked copy that carries input line numbers: every positioned node of the copy gets
// the input line of its source node, the source keeps its own numbers, messages are mapped.
#include "MessageList.h"
#include "ParsedTree.h"
#include "ShiftExtraction.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

DataLoopNode* first_loop(StarFileNode* tree) {
    std::unique_ptr<List<ASTnode*>> loops(tree->searchForType(ASTnode::DATALOOPNODE));
    return loops->size() ? static_cast<DataLoopNode*>((*loops)[0]) : nullptr;
}

StarFileNode* small_tree() {
    auto* loop = new DataLoopNode("tabulate");
    DataLoopNameListNode names;
    auto* level = new LoopNameListNode();
    for (const char* tag : {"_Atom_chem_shift.Comp_ID", "_Atom_chem_shift.Val"})
        level->insert(level->end(), new DataNameNode(tag));
    names.insert(names.end(), level);
    loop->setNames(names);
    LoopTableNode& table = loop->getVals();
    const char* rows[][2] = {{"ALA", "8.2"}, {"GLY", "4.0"}, {"SER", "4.5"}};
    int line = 3;
    for (auto& r : rows) {
        auto* row = new LoopRowNode(true);
        for (const char* v : r) {
            DataValueNode value(v);
            row->insertElementAt(static_cast<int>(row->size()), value);
        }
        row->setLineNum(line++);
        table.insert(table.end(), row);
    }
    auto* items = new ASTlist<DataNode*>;
    items->AddToEnd(loop);
    auto* block = new DataBlockNode(new DataHeadingNode("data_upload_chemical_shift_syntax_check"),
                                    new DataListNode(items));
    auto* file = new StarFileNode();
    file->GiveMyDataBlockList()->insert(file->GiveMyDataBlockList()->end(), block);
    return file;
}

TEST(ParsedTree, CopyCarriesInputLinesAndMessagesAreMapped) {
    g_keepLines = {{10, 11}, {20, 30}}; // extracted lines 2-3 and 4-14
    std::unique_ptr<StarFileNode> parsed(small_tree());
    std::vector<StarErrEntry> messages(4);
    const int lines[] = {3, -1, 0, 5};
    for (int i = 0; i < 4; ++i)
        messages[i].lineNum = lines[i];

    std::unique_ptr<StarFileNode> copy(remakeWithOriginalLineNumbers(parsed.get(), messages));
    ASSERT_TRUE(copy);
    LoopTableNode& copied = first_loop(copy.get())->getVals();
    LoopTableNode& source = first_loop(parsed.get())->getVals();
    ASSERT_EQ(copied.size(), 3u);
    const int expected[] = {11, 20, 21};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(copied[i]->getLineNum(), expected[i]) << "row " << i;
        EXPECT_EQ((*copied[i])[1]->getLineNum(), expected[i]) << "value of row " << i;
        EXPECT_EQ(source[i]->getLineNum(), 3 + i) << "source row " << i;
        EXPECT_EQ(source[i]->myParallelCopy(), copied[i]);
    }
    EXPECT_EQ(messages[0].lineNum, 11);
    EXPECT_EQ(messages[1].lineNum, -1);
    EXPECT_EQ(messages[2].lineNum, 8);
    EXPECT_EQ(messages[3].lineNum, 21);
    copy.reset();
    g_keepLines.clear();
}

TEST(ParsedTree, WithoutATreeOnlyMessagesAreMapped) {
    g_keepLines = {{4, 11}};
    std::vector<StarErrEntry> messages(1);
    messages[0].lineNum = 2;
    EXPECT_EQ(remakeWithOriginalLineNumbers(nullptr, messages), nullptr);
    EXPECT_EQ(messages[0].lineNum, 4);
    g_keepLines.clear();
}

} // namespace
