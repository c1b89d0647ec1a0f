// The peer-linked copy that carries input line numbers: every positioned node of the copy gets
// the input line of its source node, the source keeps its own numbers, messages are mapped.
#include "ParsedTree.h"
#include "CheckerFiles.h"
#include "MessageList.h"
#include "ShiftExtraction.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Only the list of matches is owned here; the nodes in it stay the tree's, so the returned loop is
// valid as long as the tree is. Null when the tree holds no loop, which the tests below do not
// check for before they call getVals.
DataLoopNode* first_loop(StarFileNode* tree) {
    std::unique_ptr<List<ASTnode*>> loops(tree->searchForType(ASTnode::DATALOOPNODE));
    return loops->size() ? static_cast<DataLoopNode*>((*loops)[0]) : nullptr;
}

// Builds by hand what the parser would give for one loop of two tags and three rows, so that the
// line numbers are chosen here and not by the scanner. The caller owns the file node and, through
// it, everything inserted.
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
    // One message inside the first range, one with -1 for "no line", one before the first range
    // and one inside the second.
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
        // The source must still say 3, 4 and 5. Numbers mapped in place would be mapped a second
        // time by a later pass.
        EXPECT_EQ(source[i]->getLineNum(), 3 + i) << "source row " << i;
        // The link runs from a source row to its own copy, the same object and not merely an equal
        // one.
        EXPECT_EQ(source[i]->myParallelCopy(), copied[i]);
    }
    EXPECT_EQ(messages[0].lineNum, 11);
    EXPECT_EQ(messages[1].lineNum, -1);
    EXPECT_EQ(messages[2].lineNum, 8);
    EXPECT_EQ(messages[3].lineNum, 21);
    // The copy goes while the tree it is linked to still exists.
    copy.reset();
    // The ranges are global, so they are emptied for the tests that run after this one.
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

TEST(ParsedTree, ParsedShiftRowsCarryTheirInputLines) {
    // Two shift loops with other text between them; rows on input lines 6, 7 and 15.
    const std::string input = "data_x\n"
                              "save_a\n"
                              "   loop_\n"
                              "      _Atom_chem_shift.Comp_ID _Atom_chem_shift.Val\n"
                              "\n"
                              "      ALA 8.2\n"
                              "      GLY 4.0\n"
                              "   stop_\n"
                              "save_\n"
                              "save_b\n"
                              "   _Other.Tag 1\n"
                              "   loop_\n"
                              "      _Atom_chem_shift.Comp_ID _Atom_chem_shift.Val\n"
                              "\n"
                              "      SER 4.5\n"
                              "   stop_\n"
                              "save_\n";
    auto in = stream_with(input);
    FilePtr extracted(std::tmpfile());
    ExtractionResult result;
    ASSERT_TRUE(extract_shift_loops(in.get(), extracted.get(), result));
    // Writing left the stream at its end; without the rewind the parser would read nothing.
    std::rewind(extracted.get());
    yyin = extracted.get();
    star_syntax_print = false;
    ASSERT_EQ(yyparse(), 0);
    std::unique_ptr<StarFileNode> parsed(AST);
    // The tree now belongs to the unique_ptr, so the global must not keep pointing at it.
    AST = nullptr;
    std::unique_ptr<StarFileNode> copy(remakeWithOriginalLineNumbers(parsed.get(), starErrReport));

    std::unique_ptr<List<ASTnode*>> loops(copy->searchForType(ASTnode::DATALOOPNODE));
    ASSERT_EQ(loops->size(), 2u);
    std::vector<int> lines;
    // Rows of both loops are gathered into one list, in loop order, which also shows that no row
    // is lost or doubled.
    for (ASTnode* loop : *loops)
        for (LoopRowNode* row : static_cast<DataLoopNode*>(loop)->getVals())
            lines.push_back(row->getLineNum());
    EXPECT_EQ(lines, (std::vector<int>{6, 7, 15}));
    copy.reset();
    g_keepLines.clear();
}

} // namespace
