// The bytes the writer writes, recorded as a size and a SHA-256 per case: the test entries as
// parsed, copied, re-indented, with other column pads, other table settings and edited values,
// each node written alone, and small texts for the layout's edge cases (skipped texts put back,
// comments, numbers, quoting, text fields, long values and values larger than the writer's
// buffers, nested and empty loops, tables built through the interface, tables of more values than
// a measure keeps the kinds of and fields of every width). A case whose output differs writes it
// into the build folder.
#include "ParseHelpers.h"
#include "Sha256.h"
#include "TestSupport.h"
#include "TreeBuilders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace star_test;

namespace {

using VT = DataValueNode::ValType;
using Tree = std::unique_ptr<StarFileNode>;

Tree parsed(const std::string& text) {
    Parsed p = parseText(text);
    EXPECT_EQ(p.result, 0) << text.substr(0, 200);
    return std::move(p.tree);
}

Tree entry(const char* name) {
    return parsed(velk_test::read_file(velk_test::testdata_path(name)));
}

std::string writeAt(ASTnode& node, int indent) {
    std::ostringstream out;
    os = &out;
    node.Unparse(indent);
    os = nullptr;
    return out.str();
}

// Sets the column pad for one case and puts the usual one back.
struct ColumnPad {
    explicit ColumnPad(int spaces) { setColumnPadSpaces(spaces); }
    ~ColumnPad() { setColumnPadSpaces(1); }
};

template <class Node>
std::vector<Node*> nodesOf(ASTnode& root, ASTnode::ASTtype type) {
    List<ASTnode*>* hits = root.searchForType(type);
    std::vector<Node*> nodes;
    for (ASTnode* n : *hits)
        nodes.push_back(static_cast<Node*>(n));
    delete hits;
    return nodes;
}

std::vector<LoopRowNode*> rowsOf(LoopTableNode& table) {
    std::vector<LoopRowNode*> rows;
    for (LoopRowNode* row : table) {
        rows.push_back(row);
        if (row->myLoop())
            for (LoopRowNode* inner : rowsOf(*row->myLoop()))
                rows.push_back(inner);
    }
    return rows;
}

// Texts that edits put into values: ones that need quotes or a text field, reserved words, bytes
// no bare word holds, numbers of every shape the column widths tell apart, and long ones.
const std::vector<std::string>& editTexts() {
    // clang-format off
    static const std::vector<std::string> texts = {
        "", " 12", "12 ", "a b", "\n", "x\ny", "it's", "\"q\"", "'q'", "both ' and \"",
        "$", "$frame", "_tag", "#c", "data_", "Save_x", "STOP_", "global_", "loop_1",
        "a\x01", "a\x7f", "\xc3\xa9t\xc3\xa9", std::string("a\0b", 3), ";x", "x;", "\n;x",
        "a\rb", "a\r", "1.5e3", "-.5", "+", ".", "-", "+.", "007", "-12.50",
        "123456789012345678901234567890.5", std::string(70, 'w'), std::string(17, '9'),
        "[list]", "x]$", "\t1", "1\t", "O'Brien", "semi;colon", " ", "\t", "\x01", "\x7f",
        "\v", "\xff", "_", "#", "'", "+1", "1.", ".5", "-0", "1.2.", "a\xff" "b",
    };
    // clang-format on
    return texts;
}

// Every few values of every loop and every few items get one of the edit texts: loop values
// through the row's storage (which picks a delimiter) or through the cached node and a flush
// (which keeps the stored one), items through the item (which keeps it too).
void editValues(StarFileNode& tree) {
    const std::vector<std::string>& texts = editTexts();
    size_t next = 0;
    for (DataLoopNode* loop : nodesOf<DataLoopNode>(tree, ASTnode::DATALOOPNODE)) {
        std::vector<LoopRowNode*> rows = rowsOf(loop->getVals());
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t c = 0; c < rows[r]->size(); ++c) {
                if ((r * 7 + c) % 5 != 0)
                    continue;
                const std::string& t = texts[next++ % texts.size()];
                if (next % 2 == 0)
                    rows[r]->setStringAt(static_cast<int>(c), t);
                else
                    (*rows[r])[c]->setValue(t);
            }
    }
    ValCache::flushValCache();
    size_t k = 0;
    for (DataItemNode* item : nodesOf<DataItemNode>(tree, ASTnode::DATAITEMNODE))
        if (k++ % 3 == 0)
            item->setValue(texts[next++ % texts.size()]);
}

// Each loop, table, row, item and save frame written on its own, one after another.
std::string eachNodeAlone(StarFileNode& tree) {
    std::string out;
    for (SaveFrameNode* frame : nodesOf<SaveFrameNode>(tree, ASTnode::SAVEFRAMENODE))
        out += writeNode(*frame);
    for (DataItemNode* item : nodesOf<DataItemNode>(tree, ASTnode::DATAITEMNODE)) {
        out += writeNode(*item);
        out += writeNode(*item->myNameNodePtr());
        out += writeNode(*item->myValueNodePtr());
    }
    for (DataLoopNode* loop : nodesOf<DataLoopNode>(tree, ASTnode::DATALOOPNODE)) {
        out += writeNode(*loop);
        out += writeAt(loop->getVals(), 2);
        out += writeNode(loop->getNames());
        for (LoopRowNode* row : rowsOf(loop->getVals()))
            out += writeAt(*row, 1);
    }
    return out;
}

// Loop settings the parser never makes: rows several to a line, linear rows, tables not
// indented, loops without their stop_, by turns.
void varyTables(StarFileNode& tree) {
    int k = 0;
    for (DataLoopNode* loop : nodesOf<DataLoopNode>(tree, ASTnode::DATALOOPNODE)) {
        switch (k++ % 5) {
        case 0:
            loop->setRowsPerLine(3);
            break;
        case 1:
            loop->setTabFlag(false);
            break;
        case 2:
            loop->setIndentFlag(false);
            break;
        case 3:
            loop->setShowStop(false);
            break;
        default:
            loop->setRowsPerLine(0);
            break;
        }
    }
}

// Each save frame gains a long text field made of the entry's own lines, as large entries have.
std::string withTextFields(const std::string& entryText) {
    std::string field = "_Note.Text\n;\n";
    size_t from = 0;
    for (int line = 0; line < 60 && from < entryText.size(); ++line) {
        size_t end = entryText.find('\n', from);
        std::string l = entryText.substr(from, end - from);
        field += (l.empty() || l[0] != ';' ? l : "  " + l) + "\n";
        from = end + 1;
    }
    field += ";\n";
    std::string out;
    from = 0;
    while (from < entryText.size()) {
        size_t end = entryText.find('\n', from);
        end = end == std::string::npos ? entryText.size() : end + 1;
        std::string line = entryText.substr(from, end - from);
        out += line;
        if (line.rfind("save_", 0) == 0 && line.size() > 6)
            out += field;
        from = end;
    }
    return out;
}

const char* const kSkipTexts =
    "#<START-SKIP>\nbefore the heading\n#<END-SKIP>\n"
    "data_s\n"
    "#<START-SKIP>\nafter the heading\n#<END-SKIP>\n"
    "_a 1\n"
    "#<START-SKIP>\nbetween items\n#<END-SKIP>\n"
    "_b 2\n"
    "loop_\n"
    "#<START-SKIP>\namong the names\n#<END-SKIP>\n"
    "_x _y _z\n"
    "#<START-SKIP>\nbefore the rows\n#<END-SKIP>\n"
    "1 2 3\n"
    "#<START-SKIP>\none\n#<END-SKIP>\n\n#<START-SKIP>\ntwo\n#<END-SKIP>\n\n"
    "#<START-SKIP>\nthree\n#<END-SKIP>\n\n#<START-SKIP>\nfour\n#<END-SKIP>\n\n"
    "#<START-SKIP>\nfive\n#<END-SKIP>\n\n#<START-SKIP>\nsix\n#<END-SKIP>\n"
    "4 5 6\n7\n"
    "#<START-SKIP>\ninside a row\n#<END-SKIP>\n"
    "8 9\n"
    "stop_\n"
    "loop_ _n 1\n#<START-SKIP>\nafter the last row\n#<END-SKIP>\nstop_\n"
    "save_f\n"
    "#<START-SKIP>\nin a frame\n#<END-SKIP>\n"
    "_c 3\nloop_ _m 1 \n#<START-SKIP>\nin a frame's loop\n#<END-SKIP>\n2 stop_\n"
    "save_\n"
    "#<START-SKIP>\nat the end\n#<END-SKIP>\n";

const char* const kNumbers =
    "data_n\n"
    "loop_ _i _f _mixed _sign _odd _wide\n"
    "1 1.5 abc +3 1e5 12345678901234567890.123456789\n"
    "22 -0.25 12.5 -4. . 1\n"
    "333 .125 . +.5 + -1.\n"
    "-4444 10 -7 - -. 0.000000000000000000000000000000000000000000000000000000000000000001\n"
    "0 0.0 1.2.3 +- 1,5 .\n"
    "stop_\n"
    "loop_ _only_points _only_ints _neg\n. 1 -1\n. 22 -22\n. 333 -.333\nstop_\n"
    "_item_number 12.5\n_item_word x\n";

const char* const kQuoting = "data_q\n"
                             "_single 'a b'\n_double \"it's\"\n_frame $frame_1\n_bare_dollar x$\n"
                             "_text\n;\ntwo\nlines\n;\n"
                             "_text_semi\n;;starts with a semicolon\n;\n"
                             "_empty_text\n;\n;\n"
                             "loop_ _q _t _f _b\n"
                             "'a b' \"c d\" $f1 plain\n"
                             "\"x\" 'y' $long_frame_code_name_here w\n"
                             "'quoted with O'Brien' \"say \"no\".\" $f3 'it'\n"
                             ";\ntext in a loop\n;\n;\nanother\n\n;\n $f4 z\n"
                             "stop_\n"
                             "loop_ _only_text\n;\nx\n;\n;\ny\n;\nstop_\n";

// Values of every length from 0 to 80 in each delimiter, so that every copy and fill length and
// every end of a row's storage is met; a tag longer than the others; a wide row.
std::string longValues() {
    std::string text = "data_long\n_short 1\n_" + std::string(90, 't') + " 2\n";
    text += "loop_ _bare _single _double _frame _n\n";
    for (int n = 1; n <= 80; ++n) {
        std::string v(static_cast<size_t>(n), static_cast<char>('a' + n % 26));
        text += v + " '" + v + "' \"" + v + "\" $" + v + " " +
                std::string(static_cast<size_t>(n), '7') + "\n";
    }
    text += "stop_\nloop_\n";
    for (int c = 0; c < 300; ++c)
        text += "_c" + std::to_string(c) + "\n";
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 300; ++c)
            text += std::to_string(r * c) + (c % 17 == 16 ? "\n" : " ");
    text += "\nstop_\n";
    return text;
}

const char* const kNested =
    "data_nest\n"
    "loop_ _a _b loop_ _c loop_ _d _e\n"
    "1 x 10 100 p 101 q stop_ 11 stop_\n"
    "2 y stop_\n"
    "3 zz 30 300 'r s' stop_ 31 310 t stop_ stop_\n"
    "stop_\n"
    "loop_ _o loop_ _i\n1 stop_ 2 a b stop_ stop_\n"
    "global_\n_g 1\nloop_ _gl 1 2 stop_\n"
    "data_frames\n"
    "save_first\n_Saveframe_category first\n_x 1\nloop_ _Saveframe_category _y 1 2 stop_\n"
    "loop_ _z 3 stop_\n_after 4\nsave_\n"
    "save_second\nloop_ _only 1 stop_\nsave_\n"
    "_Saveframe_category block_level\n";

// Comments on every kind of node that keeps one, of one and of several lines.
std::string withComments() {
    Tree tree = parsed(std::string(kNested) + kNumbers);
    int k = 0;
    for (ASTnode* node : nodesOf<ASTnode>(*tree, ASTnode::ASTNODE)) {
        std::string comment = k % 2 ? "# one line " + std::to_string(k)
                                    : "# first " + std::to_string(k) + "\n# second\n";
        node->setPreComment(comment);
        ++k;
    }
    return writeNode(*tree) + writeAt(*tree, 3);
}

// Tables and loops built through the interface: a table of rows of different lengths, empty loops
// in blocks and frames, a value whose delimiter code names none, rows alone without column widths.
std::string builtTrees() {
    DataLoopNode* plain = makeFlatLoop({"_a", "_b"}, {{"1", "2"}, {"3", "4"}});
    LoopTableNode& table = plain->getVals();
    DataLoopNode* empty = makeLoopNames({{"_e1", "_e2"}, {"_inner"}});
    DataLoopNode* quoted = makeLoopNames({{"_q"}});
    quoted->getVals().insert(quoted->getVals().end(),
                             makeRow(std::vector<Val>{{"a b", VT::DOUBLE}}));
    quoted->getVals().insert(quoted->getVals().end(),
                             makeRow(std::vector<Val>{{"", VT::SEMICOLON}}));
    quoted->getVals().insert(quoted->getVals().end(),
                             makeRow(std::vector<Val>{{"no line end", VT::SEMICOLON}}));
    quoted->getVals().insert(quoted->getVals().end(),
                             makeRow(std::vector<Val>{{";\n", VT::SEMICOLON}}));
    auto* odd = new DataItemNode("_odd", "text");
    odd->myValueNodePtr()->setDelimType(static_cast<VT>(7));
    auto* zero = new DataItemNode("_zero", "text");
    zero->myValueNodePtr()->setDelimType(static_cast<VT>(0));
    auto* frameList = new ASTlist<DataNode*>;
    frameList->AddToEnd(makeLoopNames({{"_in_frame"}}));
    frameList->AddToEnd(new DataItemNode("_f", "1"));
    auto* frame =
        new SaveFrameNode(new SaveHeadingNode("save_built"), new SaveFrameListNode(frameList));
    Tree file(makeFile({makeBlock("built", {plain, empty, quoted, odd, zero, frame})}));
    std::string out = writeNode(*file);
    out += writeAt(*file, 1);
    for (LoopRowNode* row : rowsOf(table))
        out += writeNode(*row);
    LoopTableNode loose(true);
    loose.insert(loose.end(), makeRow(Row{"x", "1.5"}));
    loose.insert(loose.end(), makeRow(Row{"yy", "-2"}));
    loose.insert(loose.end(), makeRow(Row{"5", "6", "longer", "row"}));
    loose.insert(loose.end(), makeRow(Row{"7"}));
    out += writeAt(loose, 2);
    return out;
}

// Values larger than the writer's buffers, in an item and in loop columns (bare, a text field,
// quoted), whose widths make every row of their loop large too.
std::string largeValues() {
    std::string lines;
    for (int i = 0; i < 1500; ++i)
        lines += "line " + std::to_string(i) + " of a long text\n";
    return "data_big\n_item " + std::string(25000, 'w') + "\nloop_ _a _b _c\n1 " +
           std::string(20000, 'x') + " short\n2\n;\n" + lines + ";\n'q'\n3 'quoted " +
           std::string(17000, 'y') + "' z\n4 . 1.5\nstop_\n";
}

// A loop of more values than a table's measure keeps the kinds of, its values of the shapes the
// columns tell apart, at every place of its rows' storage; and a loop whose fields are from 17 to
// 32 bytes wide, and wider.
std::string largeAndWideTables() {
    const std::vector<std::string> shapes = {
        ".",     "7",   "-3",       "+",        "1.25", "-0.5",     ".5",     "5.",
        "-",     "+.",  "12345678", "1234.567", "word", "x",        "$frame", "1e5",
        "1.2.3", "'q'", "\"a b\"",  "abc.def",  "-.",   "00012345", "SER",    "9.3070"};
    std::string text = "data_large\nloop_\n";
    const size_t cols = 21;
    for (size_t c = 0; c < cols; ++c)
        text += "_t.c" + std::to_string(c) + "\n";
    for (size_t r = 0; r < 3300; ++r) {
        for (size_t c = 0; c < cols; ++c) {
            // Each column of one shape, but in every 13th row.
            const std::string& shape = shapes[(c * 5 + (r % 13 == 0 ? r / 13 : 0)) % shapes.size()];
            // Rows of different lengths, so that the values stand at every place of a block.
            text += (c == r % cols && shape[0] != '\'' && shape[0] != '"' && shape[0] != '$'
                         ? shape + std::to_string(r % 97)
                         : shape) +
                    (c + 1 == cols ? "\n" : " ");
        }
    }
    // Short values only, in narrow fields.
    text += "stop_\nloop_ _s.id _s.dot _s.word _s.number\n";
    for (size_t r = 0; r < 17000; ++r)
        text += std::to_string(r % 1000) + " . " + (r % 3 ? "ab" : "c") + " " +
                std::to_string(r % 7) + "." + std::to_string(r % 11) + "\n";
    text += "stop_\nloop_ _w.word _w.number _w.short _w.wide\n";
    for (size_t r = 0; r < 40; ++r) {
        text += std::string(15 + r % 17, static_cast<char>('a' + r % 26)) + " " +
                std::to_string(r * 7919) + "." + std::string(r % 14, '5') + " " +
                std::to_string(r % 10) + " " + std::string(r % 3 ? 3 : 33 + r, 'z') + "\n";
    }
    text += "stop_\n";
    return text;
}

struct Case {
    const char* name;
    std::function<std::string()> write;
    size_t size;
    const char* sha256;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"entry 3.1", [] { return writeNode(*entry("entry-15000-v3.str")); }, 80144,
         "af3bfb89c86992436b433311c7ad53b19ee6b51828afb125f7849b3f0360c34e"},
        {"entry 2.1", [] { return writeNode(*entry("entry-15000-v21.str")); }, 28149,
         "6135de29b1dd3531997ba7ef3ac2c1cad3b408e4f9b72fec69b29bdb61077211"},
        {"entry 3.1, no column pad",
         [] {
             ColumnPad pad(0);
             return writeNode(*entry("entry-15000-v3.str"));
         },
         68647, "8dd2105e82f6553e04ee33878a47fc5002439d0667fe8533ab6a00ab944380a6"},
        {"entry 2.1, column pad 3 and -2",
         [] {
             Tree tree = entry("entry-15000-v21.str");
             std::string out;
             {
                 ColumnPad pad(3);
                 out = writeNode(*tree);
             }
             ColumnPad pad(-2);
             return out + writeNode(*tree);
         },
         59626, "18afecf8a65a2f65c23286a4f5bddd6f8e2321f2ffc8f321870f0cae1637d75f"},
        {"entry 3.1, linked copy",
         [] {
             Tree tree = entry("entry-15000-v3.str");
             StarFileNode copy(true, *tree);
             return writeNode(copy);
         },
         80144, "af3bfb89c86992436b433311c7ad53b19ee6b51828afb125f7849b3f0360c34e"},
        {"entry 3.1, from indent 2", [] { return writeAt(*entry("entry-15000-v3.str"), 2); }, 89054,
         "224d5327be23cc18f790f355393681e27dd4f1d0352770345f3dcc3ae4fe3bb7"},
        {"entry 2.1, from indent -1 and its tables from -3",
         [] {
             Tree tree = entry("entry-15000-v21.str");
             std::string out = writeAt(*tree, -1);
             for (DataLoopNode* loop : nodesOf<DataLoopNode>(*tree, ASTnode::DATALOOPNODE))
                 out += writeAt(loop->getVals(), -3);
             return out;
         },
         42870, "bffcf6c8daa946e9a38199680d6aac1d9456d9de5200e36f3b71dac7e38c8755"},
        {"entry 3.1, tables varied",
         [] {
             Tree tree = entry("entry-15000-v3.str");
             varyTables(*tree);
             return writeNode(*tree);
         },
         88251, "68900e5d54a3023ebd7a72ed3dc25afc1668f146354ef3beaf461218fd00c60f"},
        {"entry 3.1, each node alone", [] { return eachNodeAlone(*entry("entry-15000-v3.str")); },
         271306, "1319ceba4553c26b82a4ea834a9c36cf365aa513f03aa97e079c1232d66cd49f"},
        {"entry 3.1, edited values",
         [] {
             Tree tree = entry("entry-15000-v3.str");
             editValues(*tree);
             return writeNode(*tree);
         },
         245324, "01fdab5aeb9eefa30a400e07360dbf034804daedd4bb432109da094e7f830db3"},
        {"entry 2.1, edited values",
         [] {
             Tree tree = entry("entry-15000-v21.str");
             editValues(*tree);
             return writeNode(*tree) + eachNodeAlone(*tree);
         },
         566143, "f2e07ee374f40185a4b07abbb3c634c7b082ce43abcf117b1289b500a9aa9f22"},
        {"entry 3.1, text fields",
         [] {
             return writeNode(*parsed(withTextFields(
                 velk_test::read_file(velk_test::testdata_path("entry-15000-v3.str")))));
         },
         127005, "76f028f071213aaf6744fc6cbf03a87138afa71b4e842449504bb5d2a1784277"},
        {"skipped texts", [] { return writeNode(*parsed(kSkipTexts)); }, 786,
         "db6dd017bf54bdff518a699140198a1f82cf3865b9abcc02b1b7e793d3b9d09d"},
        {"numbers", [] { return writeNode(*parsed(kNumbers)); }, 896,
         "776ed56ceaf792b6c0d3ea5383b341c2a0b1ec302298b4ab0d6dfe60a3cd4fe3"},
        {"quoting and text fields", [] { return writeNode(*parsed(kQuoting)); }, 651,
         "bd4d160b1a44ad4b3e3253a8bbec33efc651a37393958e3e10076c3dda5fd228"},
        {"long values", [] { return writeNode(*parsed(longValues())); }, 40617,
         "49dc3f7407fa320a39a511a0897d7fd73fe696d8c19384e4874faa8116ba6e1c"},
        {"long values, no column pad",
         [] {
             ColumnPad pad(0);
             return writeNode(*parsed(longValues()));
         },
         39317, "31f4d36757432771def38a709120f8d17d1f36e01f3286551b8588595d928ab9"},
        {"values larger than the buffers", [] { return writeNode(*parsed(largeValues())); }, 121563,
         "8705f8a0dbd2a7764bcac8eeb89580f1ddb5a15938f30bf17d7d563f55cef5fa"},
        {"large and wide tables", [] { return writeNode(*parsed(largeAndWideTables())); }, 1567349,
         "d053d118141f9395c005879be12c732f6860fd9f744aef9cd14c3b93c4e051e5"},
        {"large and wide tables, edited and copied",
         [] {
             Tree tree = parsed(largeAndWideTables());
             editValues(*tree);
             StarFileNode copy(true, *tree);
             return writeNode(copy);
         },
         5661258, "b3699f3140c73ffa1a9eeaf19646bf362ba026aae7354b2636d068b5489459eb"},
        {"nested loops and frames", [] { return writeNode(*parsed(kNested)); }, 895,
         "9e034b268b8e2a4b0466ccf89244ae7f624d096f33d9a734aa8df6bc4e2a9cd8"},
        {"nested loops, each node alone", [] { return eachNodeAlone(*parsed(kNested)); }, 1986,
         "afc9eff180ae70de4ed33758788a1d0b88b56cea9e56f2e951c20fabd231779a"},
        {"comments", withComments, 9253,
         "e5b3a61e0a0fce014491795ee66059b1d5cd88a853b34a1298c6113c2d7f6ead"},
        {"built trees", builtTrees, 1847,
         "0db0e44cbd513a784037ef9100867c3587fb7c9408b1cd5026c64ff2d938397b"},
        {"edited fixtures",
         [] {
             Tree tree = parsed(std::string(kQuoting) + kNested + kNumbers);
             editValues(*tree);
             varyTables(*tree);
             return writeNode(*tree);
         },
         2485, "06e3b89f0a46fc8ce7042d3ab0550a5bd2b3ac199429ae5ba96004b021dba795"},
    };
    return all;
}

// Where a case's differing output goes, to be looked at: the build folder.
std::string keptOutputPath(const std::string& caseName) {
    std::string file;
    for (char c : caseName)
        file += std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
    std::filesystem::path dir = std::filesystem::path(VELK_BIN_DIR).parent_path() / "written-bytes";
    std::filesystem::create_directories(dir);
    return (dir / (file + ".str")).string();
}

TEST(WrittenBytes, DigestsAreThoseOfTheStandard) {
    EXPECT_EQ(velk_test::sha256_hex(""),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(velk_test::sha256_hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(velk_test::sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(velk_test::sha256_hex(std::string(1000, 'a')),
              "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3");
}

TEST(WrittenBytes, EveryCaseWritesTheRecordedBytes) {
    for (const Case& c : cases()) {
        std::string out = c.write();
        std::string digest = velk_test::sha256_hex(out);
        if (out.size() == c.size && digest == c.sha256)
            continue;
        std::string kept = keptOutputPath(c.name);
        velk_test::write_file(kept, out);
        ADD_FAILURE() << c.name << ": " << out.size() << " bytes, sha256 " << digest
                      << " (recorded: " << c.size << " bytes, " << c.sha256 << "); written to "
                      << kept;
    }
}

} // namespace
