// The CIF writer's exact output, pinned by size and SHA-256: the test entries (CIF entries read
// in, NMR-STAR entries turned into tables), every order and option of the writer, and values
// of every class the quoting rules tell apart. A faster writer must write these same bytes; a
// case that differs leaves its new text in the build folder under its name.
#include "CifFileObj.h"
#include "CifTextWriter.h"
#include "ISTable.h"
#include "Sha256.h"
#include "StarParser.h"
#include "TestSupport.h"
#include "vorrant2.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Builds CIF file objects in memory, writes each one once and compares the return code, the length
// and the SHA-256 of the bytes with a recorded row. A case pairs a Filler, which puts blocks and
// tables into an empty file object, with Options, which say how the object is built and which form
// of Write is called. The one test runs each case through WriteWith and looks its row up by the
// case's name, so the names in Cases and EXPECTED must agree exactly. Fillers run only at that
// point, not while the case list is built, and so they capture what they need by value. The
// NMR-STAR cases go through the parser's global variables, so they have to run one after another.
constexpr int CREATE_MODE = 2; // tables stay in memory

// What one write gave: the writer's result and the text it wrote (none when refused).
struct Written {
    // The recorded rows hold two codes: 1 with a text, and -2 with a size of 0 for a refused
    // write.
    int result = 0;
    std::string text;
};

// How the file object is made and written.
struct Options {
    // Goes to the file object's constructor, not to Write, so it has to be settled before the
    // object is filled.
    int lineLength = CifTextWriter::SITE_LINE_LENGTH;
    // Only the pointer is held here, so the string must live until WriteWith has run; the cases
    // use string literals.
    const char* nullString = "?";
    int sortFlag = 0;
    int emptyTable = 0;
    bool stream = false;            // the stream form of Write instead of the file form
    // Looked at only when stream is false, and sortFlag plays no part once this list is used.
    std::vector<std::string> order; // the category-order form when not empty
};

using Filler = std::function<void(CifFileObj&)>;

// Fills a fresh file object and writes it once in a private folder.
Written WriteWith(const Filler& fill, const Options& o) {
    // Declared before the file object because locals are destroyed in reverse order: the object
    // goes first, while the folder its path points into is still there.
    velk_test::TempDir dir;
    CifFileObj file(dir.file("t.odb").c_str(), CREATE_MODE, o.lineLength, o.nullString, 0, 0);
    // A fatal assertion inside a filler returns from the filler alone. The write below still takes
    // place with whatever was filled in, so such a case may report a second failure for its bytes.
    fill(file);
    Written w;
    const std::string path = dir.file("out.cif");
    if (o.stream) {
        std::ostringstream out;
        // The cast makes overload lookup start in CifFileObjBase, for this form and for the
        // category-order form below. The plain file form is looked up in CifFileObj itself, so the
        // cases cover calls through both types.
        w.result = static_cast<CifFileObjBase&>(file).Write(out, o.sortFlag, o.emptyTable);
        w.text = out.str();
        return w;
    }
    if (!o.order.empty()) {
        // The names are passed on just as listed, repeats included, so it is the writer that
        // decides what a repeated name does.
        ReVarCifArray<CifString> order;
        for (const std::string& name : o.order) {
            order.Add(CifString(name.c_str()));
        }
        w.result = static_cast<CifFileObjBase&>(file).Write(path.c_str(), order, o.emptyTable);
    } else {
        w.result = file.Write(path.c_str(), o.sortFlag, o.emptyTable);
    }
    // The file is read whatever the result was. A refused write that leaves no file gives an empty
    // text, while one that left bytes behind would no longer match its recorded size of 0.
    if (velk_test::file_exists(path)) {
        w.text = velk_test::read_file(path);
    }
    return w;
}

// The lambda keeps its own copy of the name because it runs long after this function has returned.
// The ASSERT macros need a function returning void, which the Filler type provides.
Filler ReadEntry(const std::string& name) {
    return [name](CifFileObj& file) {
        char* diags = nullptr;
        ASSERT_EQ(file.Read(velk_test::testdata_path(name).c_str(), diags), 0) << name;
        // The caller owns the text that Read may hand back through diags. Where it left the
        // pointer null, delete[] does nothing.
        delete[] diags;
    };
}

// Builds a table on the heap, with the cells given row by row. Callers hand the pointer to
// WriteTable and do not delete it themselves. A row may be shorter than the column list, in which
// case its remaining cells are not set, but it must not be longer, since each value's position is
// used as its column index.
ISTable* MakeTable(const std::string& name, const std::vector<std::string>& columns,
                   const std::vector<std::vector<std::string>>& rows) {
    auto* t = new ISTable(name.c_str(), 0);
    for (const std::string& c : columns) {
        t->AddColumn(c.c_str());
    }
    for (const auto& row : rows) {
        // AddRow's result is used as the number of rows including the new one, so the first call
        // gives 1 and the row's index is 0.
        const int r = t->AddRow() - 1;
        for (size_t c = 0; c < row.size(); ++c) {
            // The length is passed along with the pointer, so that a value such as "ab\0cd" is
            // handed over as five bytes instead of being measured up to its NUL. UpdateCell takes
            // the column before the row.
            CifString v(row[c].data(), static_cast<unsigned>(row[c].size()));
            t->UpdateCell(v, static_cast<int>(c), r);
        }
    }
    return t;
}

// An NMR-STAR entry as tables, much as the converters lay it out: a block per save frame, a
// one-row table per category of the frame's free tags and a table per loop (named after its
// category, and numbered where a frame holds several of one category; tags without a
// category, as in NMR-STAR 2.1, go to the tables "free" and "loop").
class StarTables {
public:
    // Keeps a reference only, so the file object must outlive this one.
    explicit StarTables(CifFileObj& file) : _file(file) {}

    // Parses one NMR-STAR file and turns each save frame of each data block into a block of
    // tables. Input and result pass through the parser's globals yyin and AST, so two calls must
    // not overlap. Nodes in a data block that are not save frames are passed over.
    void Add(const std::string& path) {
        // The deleter closes the file on each way out, including a failed assertion; a null
        // pointer from a failed fopen is never passed to fclose.
        std::unique_ptr<FILE, int (*)(FILE*)> in(std::fopen(path.c_str(), "r"), std::fclose);
        ASSERT_TRUE(in) << path;
        yyin = in.get();
        // A global switch, turned off for the length of the parse and set to true again once the
        // tree has been taken over.
        star_syntax_print = false;
        ASSERT_EQ(yyparse(), 0) << path;
        yyin = nullptr;
        // Takes ownership of the parsed tree and then clears the global, so that AST does not keep
        // pointing at nodes that are freed when this function ends. Frame copies names and values
        // into strings, so the tables do not depend on the tree.
        std::unique_ptr<StarFileNode> tree(AST);
        AST = nullptr;
        star_syntax_print = true;
        for (BlockNode* block : *tree->GiveMyDataBlockList()) {
            for (DataNode* node : *block->GiveMyDataList()) {
                if (node->isOfType(ASTnode::SAVEFRAMENODE)) {
                    // The downcast is valid only because the node's type has just been checked;
                    // Frame relies on the same pairing for its items and loops.
                    Frame(node->myName(), *static_cast<SaveFrameNode*>(node)->GiveMyDataList());
                }
            }
        }
    }

private:
    // Collects a table's text before the ISTable is made, since the free tags of one category can
    // be spread over the frame and each one adds a column.
    struct Table {
        std::vector<std::string> columns;
        std::vector<std::vector<std::string>> rows;
    };

    // Cuts a tag at its first dot and drops the leading underscore: "_Entry.ID" has its dot at 6,
    // which gives the category "Entry" (five characters from 1) and the item "ID". A tag without a
    // dot, such as "_Title", gives the category passed as `without` and the item "Title". The tag
    // must not be empty, because substr(1) would then throw.
    static void Split(const std::string& tag, std::string& category, std::string& item,
                      const char* without) {
        const size_t dot = tag.find('.');
        category = dot == std::string::npos ? without : tag.substr(1, dot - 1);
        item = dot == std::string::npos ? tag.substr(1) : tag.substr(dot + 1);
    }

    void Frame(const std::string& name, ASTlist<DataNode*>& nodes) {
        // Drops all up to the first underscore, so "save_entry_1" becomes "entry_1". Without an
        // underscore find gives npos, npos + 1 wraps round to 0 and the whole name is kept.
        const std::string block = name.substr(name.find('_') + 1);
        _file.AddDataBlock(block.c_str());
        // A vector keeps the tables in the order in which they first appear in the frame, and they
        // are handed to the file in that order. A map keyed by name would sort them and change the
        // bytes written.
        std::vector<std::pair<std::string, Table>> tables;
        // Holds positions in `tables`, not pointers, because push_back may move the elements.
        std::map<std::string, size_t> freeTable;
        std::map<std::string, int> loopsOf;
        for (DataNode* node : nodes) {
            std::string category, item;
            if (node->isOfType(ASTnode::DATAITEMNODE)) {
                auto& tagged = *static_cast<DataItemNode*>(node);
                Split(tagged.myName(), category, item, "free");
                // Finds the category's table or reserves the next position for it. With two tables
                // collected, a new category is mapped to 2 and the push_back just below fills that
                // position, so nothing may be added to `tables` between the two steps. For a known
                // category emplace changes nothing and `at` refers to the earlier entry.
                auto [at, added] = freeTable.emplace(category, tables.size());
                if (added) {
                    // The table starts with no columns and a single empty row, which the rows[0]
                    // below depends on.
                    tables.push_back({category, Table{{}, {{}}}});
                }
                // Taken after the push_back, which could have moved the table, and not kept beyond
                // this node.
                Table& t = tables[at->second].second;
                DataValueNode* value = tagged.myValueNodePtr();
                t.columns.push_back(item);
                // Column and value are added together, so the row stays as long as the column
                // list. A tag without a value node gets the text "?" in its cell rather than an
                // empty cell.
                t.rows[0].push_back(value != nullptr ? value->valueText() : "?");
            } else if (node->isOfType(ASTnode::DATALOOPNODE)) {
                auto& loop = *static_cast<DataLoopNode*>(node);
                // Only the first list of names is used. A loop without names is left out, as it
                // would give a table with neither columns nor a category to name it by.
                if (loop.getNames().empty() || loop.getNames()[0]->empty()) {
                    continue;
                }
                Table t;
                for (DataNameNode* n : *loop.getNames()[0]) {
                    // Each call overwrites `category`, so after the loop it holds the category of
                    // the last name, and the table is named after that one.
                    Split(n->myName(), category, item, "loop");
                    t.columns.push_back(item);
                }
                for (LoopRowNode* row : loop.getVals()) {
                    std::vector<std::string> values;
                    for (size_t c = 0; c < row->size(); ++c) {
                        values.push_back((*row)[c]->valueText());
                    }
                    t.rows.push_back(values);
                }
                // Reads the count before raising it: the first loop of a category "Atom" sees 0
                // and keeps the plain name, the second sees 1 and becomes "Atom_2", the third
                // "Atom_3".
                const int seen = loopsOf[category]++;
                tables.push_back(
                    {seen == 0 ? category : category + "_" + std::to_string(seen + 1), t});
            }
        }
        // Done only after the whole frame has been read, because a free tag that comes after a
        // loop can still add a column to a table begun before it.
        for (auto& [tableName, t] : tables) {
            _file.WriteTable(MakeTable(tableName, t.columns, t.rows), block.c_str(),
                             tableName.c_str());
        }
    }

    CifFileObj& _file;
};

// The file is opened and parsed anew each time the filler runs, so the sorted and narrow cases do
// not share tables with the plain one.
Filler StarEntry(const std::string& name) {
    return [name](CifFileObj& file) { StarTables(file).Add(velk_test::testdata_path(name)); };
}

// One value in each layout: a one-row table whose names differ in length, and a loop that
// puts it after values of other widths and beside itself.
Filler OneValue(const std::string& v) {
    // In "loop", column v holds the value, then "x", then the value again, so it is set both
    // beside a short neighbour and above one. Column w repeats it, which puts two values that may
    // need quotes or a text field next to each other in the first row.
    return [v](CifFileObj& file) {
        file.AddDataBlock("v");
        file.WriteTable(MakeTable("one", {"a", "longer_name"}, {{v, "x"}}), "v", "one");
        file.WriteTable(
            MakeTable("loop", {"n", "v", "w"}, {{"1", v, v}, {"22", "x", v}, {"333", v, "y"}}), "v",
            "loop");
    };
}

// Tables without live rows, deleted rows, a column of nulls and rows past the line length.
void TableShapes(CifFileObj& file) {
    file.AddDataBlock("shapes");
    // Stays without tables. WriteTable names the block it writes to, so the tables below still go
    // to "shapes", although this block was added later.
    file.AddDataBlock("no_tables");
    file.WriteTable(MakeTable("empty", {"a", "bb"}, {}), "shapes", "empty");
    ISTable* firstGone = MakeTable("first_gone", {"a", "bb"}, {{"1", "2"}, {"3", "4"}});
    // Leaves one live row that is not the first one added. Code that took row 0 for the only row
    // of a table would write the wrong values here.
    firstGone->DeleteRow(0);
    file.WriteTable(firstGone, "shapes", "first_gone");
    ISTable* someGone =
        MakeTable("some_gone", {"a"}, {{"1"}, {"22"}, {"333"}, {"4444"}, {"55555"}});
    someGone->DeleteRow(1);
    someGone->DeleteRow(3);
    file.WriteTable(someGone, "shapes", "some_gone");
    file.WriteTable(MakeTable("nulls", {"a", "b", "c"}, {{"", "1", ""}, {"", "22", "x y"}}),
                    "shapes", "nulls");
    std::vector<std::string> columns, wide, narrow;
    // The wide values are 1 to 7 characters long in turn, for example "a" for column 0 and "ii"
    // for column 8. All thirty come to 115 characters before any separator, which is already more
    // than the 80 of the narrow case. The narrow row cycles through a value with a quote, a null
    // and a plain "x".
    for (int c = 0; c < 30; ++c) {
        columns.push_back("c" + std::to_string(c));
        wide.push_back(
            std::string(static_cast<size_t>(c % 7 + 1), static_cast<char>('a' + c % 26)));
        narrow.push_back(c % 3 == 0 ? "it's" : c % 3 == 1 ? "" : "x");
    }
    // The narrow row stands between two wide ones, so the columns take their widths from its
    // neighbours while its own values are short, quoted or null.
    file.WriteTable(MakeTable("wide", columns, {wide, narrow, wide}), "shapes", "wide");
    // A further block with a plain table, so that the output after the long rows is pinned too.
    file.AddDataBlock("after");
    file.WriteTable(MakeTable("one", {"a"}, {{"1"}}), "after", "one");
}

// Loops whose rows come to the line length or just past it (at a line length of 40), columns
// of nulls only, nulls beside values, and quoted values narrower and wider than their column,
// some quoted without counting two bytes wider (a tab, a leading "#").
void RowLengths(CifFileObj& file) {
    file.AddDataBlock("rows");
    // Three of these make 36 characters, which at a line length of 40 leaves four for all that
    // stands between and after them. "one_past" adds one character to the last value and changes
    // nothing else, so the two tables differ just at the limit.
    const std::string twelve(12, 'a');
    const std::string eleven(11, 'b');
    file.WriteTable(
        MakeTable("at_the_end", {"a", "b", "c"}, {{twelve, twelve, twelve}, {"1", "", "x"}}),
        "rows", "at_the_end");
    file.WriteTable(
        MakeTable("one_past", {"a", "b", "c"}, {{twelve, twelve, twelve + "c"}, {"1", "", "x"}}),
        "rows", "one_past");
    // Columns a and c hold nothing but nulls and the middle row is null throughout, so the length
    // of the null string alone sets the width they need: one character for "?", six for "(none)".
    file.WriteTable(
        MakeTable("nulls", {"a", "b", "c"}, {{"", "1", ""}, {"", "", ""}, {"", "x", ""}}), "rows",
        "nulls");
    file.WriteTable(MakeTable("quoted", {"a", "b", "c", "d"},
                              {{"x y", eleven, "a\tb", "#h"},
                               {"1", "it's", "longer\tvalue", "#"},
                               {"p q r", "", "t", "plain_longer"}}),
                    "rows", "quoted");
    // In column a each value needs quotes and none is wider than three characters, so no long
    // plain value makes room for the quotes: "a\tb" takes five characters once quoted.
    file.WriteTable(
        MakeTable("wide_quoted", {"a", "b"}, {{"a\tb", "1"}, {"#c", "22"}, {"x\ty", "333"}}),
        "rows", "wide_quoted");
}

// Values of every class the writer tells apart: bare, quoted, text fields, nulls, reserved
// words and starts, line ends of each kind, lengths about the line length, a NUL byte inside,
// and the values the archive check refuses.
const std::vector<std::pair<const char*, std::string>> VALUES = {
    {"plain", "plain"},
    {"number", "1.5e-3"},
    {"point", "."},
    {"question mark", "?"},
    {"null", ""},
    {"blank inside", "with blank"},
    {"leading blanks", "  lead"},
    {"trailing blank", "trail "},
    {"single quote inside", "it's"},
    {"quote last", "x'"},
    {"lone quote", "'"},
    {"lone double quote", "\""},
    {"both quotes", "a'b\"c"},
    {"quotes and a blank", "it's \"q\" here"},
    {"double quote then blank", "\"q\" w"},
    {"underscore first", "_under"},
    {"lone underscore", "_"},
    {"semicolon first", ";semi"},
    {"lone semicolon", ";"},
    {"hash first", "#hash"},
    {"data_ heading", "data_x"},
    {"data_ in capitals", "DATA_"},
    {"loop_", "loop_"},
    {"save_ frame", "save_frame"},
    {"global_", "global_"},
    {"stop_", "stop_"},
    {"stop_ with more", "stop_x"},
    {"reserved word in capitals", "GLOBAL_x"},
    {"frame code start", "$abc"},
    {"lone dollar", "$"},
    {"list start", "[x"},
    {"list end", "]x"},
    {"tab", "a\tb"},
    {"lone tab", "\t"},
    {"control byte", "a\x01"
                     "b"},
    {"delete byte", "a\x7f"
                    "b"},
    {"carriage return", "cr\rhere"},
    {"quote then tab", "a'\tb"},
    {"quote then blank", "a' b"},
    {"quote and blank only", "' "},
    {"two lines", "two\nlines"},
    {"ends in a line feed", "ends\n"},
    {"starts with a line feed", "\nstarts"},
    {"CR and LF apart", "a\rb\nc"},
    {"line feed then CR", "a\n\rb"},
    {"CR after a quote", "it's\rx"},
    {"semicolon first of two lines", ";x\ny"},
    {"quotes in a text field", "quote 'in' text\nfield"},
    {"semicolons inside lines", "a;b\nc;"},
    {"semicolon after a blank", "x\n ;indented"},
    {"later line begins with a semicolon", "Buffer notes\n; 50 mM NaCl"},
    {"semicolon first with both quotes", ";it's \"q\""},
    {"CR LF line end", "first\r\nsecond"},
    {"ends in CR", "first\r"},
    {"semicolon after CR", "first\r;second"},
    {"NUL inside", std::string("ab\0cd", 5)},
    {"NUL inside, blank before it", std::string("a b\0c", 5)},
    {"length M - 4 quoted", std::string(135, 'q') + " "},
    {"length M - 3 quoted", std::string(136, 'q') + " "},
    {"length M - 2", std::string(138, 'x')},
    {"length M - 1", std::string(139, 'x')},
    {"length M", std::string(140, 'y')},
    {"length M + 1", std::string(141, 'y')},
    {"long with a blank", std::string(300, 'z') + " and more"},
    {"UTF-8", "\xc3\xa9t\xc3\xa9"},
};

// Copies of the mmCIF entry in one file, each under a block name of its own: many blocks of
// small categories and key-value pairs, each table's forms following the one before's.
Filler EntryCopies(int copies) {
    return [copies](CifFileObj& file) {
        const std::string entry = velk_test::read_file(velk_test::testdata_path("mmcif-5i55.cif"));
        // Drops the first line, which must be the entry's data_ heading, and keeps the line feed
        // that ends it, so that a new heading can be put straight in front. The file must contain
        // a line feed, since substr throws when given npos.
        const std::string body = entry.substr(entry.find('\n'));
        std::string text;
        for (int i = 0; i < copies; ++i) {
            // The entry has to end in a line feed for the next heading to start a line. The names
            // copy0 to copy3 are equally long, and the recorded 309744 bytes are 4 times 77436,
            // one byte more per copy than the 77435 of the entry written alone.
            text += "data_copy" + std::to_string(i) + body;
        }
        // Read takes a path, so the joined text goes through a file. This folder belongs to the
        // filler and is separate from the one WriteWith makes.
        velk_test::TempDir dir;
        const std::string path = dir.file("copies.cif");
        velk_test::write_file(path, text);
        char* diags = nullptr;
        ASSERT_EQ(file.Read(path.c_str(), diags), 0);
        delete[] diags;
    };
}

// Blocks of many small categories with the values of every class dealt out among them: tables
// without rows, one-row tables and loops of a few rows (a longer one now and then, a row
// deleted here and there), so that every form meets every other at a table's edge. With
// `refused`, the last table ends in a value the writer refuses.
Filler SmallCategories(bool refused) {
    return [refused](CifFileObj& file) {
        std::vector<std::string> values;
        for (const auto& [name, v] : VALUES) {
            // Unwritable gives a null pointer for a value that can be written. The others must
            // stay out, since a single refused value makes the whole write fail and would leave
            // nothing to compare.
            if (CifTextWriter::Unwritable(v) == nullptr) {
                values.push_back(v);
            }
        }
        // Runs on through all tables and blocks, so a cell's value depends on how many cells came
        // before it. Adding, removing or moving an entry in VALUES, or changing a table's size,
        // shifts what later cells get and so changes the recorded bytes of these cases.
        size_t k = 0;
        // Every fourth value is a plain one of a width of its own, so that some rows are plain.
        auto next = [&] {
            // The count goes up first, so the first cell gets values[1], the fourth gets "v4" and
            // the thousandth "v0". Multiples of four never reach `values`; if its size were
            // divisible by four, the entries at 0, 4, 8 and so on would never be dealt out. With
            // 65 values, of which four are recorded as refused, 61 remain and each index can come
            // up.
            ++k;
            return k % 4 == 0 ? "v" + std::to_string(k % 1000) : values[k % values.size()];
        };
        for (int b = 0; b < 6; ++b) {
            const std::string block = "small" + std::to_string(b);
            file.AddDataBlock(block.c_str());
            for (int t = 0; t < 14; ++t) {
                // Gives 1 to 4 columns: block 2, table 3 has 1 + 5 % 4 = 2.
                const size_t numCols = 1 + static_cast<size_t>(b + t) % 4;
                // Tables 6 and 13 of each block get 70 rows, the others 0 to 5. Block 1, table 5
                // has 12 % 6 = 0 rows and block 2, table 3 has 17 % 6 = 5. As 7 leaves 1 when
                // divided by 6, the row counts move on by one from block to block, and the same
                // table takes another form next to its neighbours.
                const size_t numRows = t % 7 == 6 ? 70 : static_cast<size_t>(b * 7 + t) % 6;
                std::vector<std::string> columns;
                for (size_t c = 0; c < numCols; ++c) {
                    columns.push_back("item_" + std::to_string(c));
                }
                std::vector<std::vector<std::string>> rows(numRows);
                for (auto& row : rows) {
                    for (size_t c = 0; c < numCols; ++c) {
                        row.push_back(next());
                    }
                }
                // This is the last table of the last block, and with t at 13 it has 70 rows, so
                // back() is valid. Its row 1 is not deleted, because 13 % 3 is 1. All tables
                // before it can be written, so the case shows that a refusal at the very end still
                // leaves no bytes behind.
                if (refused && b == 5 && t == 13) {
                    rows.back().back() = "Buffer notes\n; 50 mM NaCl";
                }
                const std::string name = "cat_" + std::to_string(t);
                ISTable* table = MakeTable(name, columns, rows);
                // With at least three rows, row 1 is neither the first nor the last, so the gap
                // lies inside the table and two or more live rows remain.
                if (numRows >= 3 && t % 3 == 0) {
                    table->DeleteRow(1);
                }
                file.WriteTable(table, block.c_str(), name.c_str());
            }
        }
    };
}

// One recorded row, found by its name. The hash alone would tell a difference; the result and size
// beside it show at once whether a write was refused or changed its length.
struct Expected {
    const char* name;
    int result;
    size_t size;
    const char* sha256;
};

// Recorded from the writer before it was made faster.
const Expected EXPECTED[] = {
    {"mmcif-5i55", 1, 77435, "04dd9b6a82a9b6be41fe70d8aaca73f66713ba0f189491351fcd468cc2d0a158"},
    {"mmcif-5i55 sorted", 1, 77435,
     "91750d5c249d97002c4f452c36163f385333f55f65719ae59bf2d83b1382df23"},
    {"mmcif-5i55 to a stream", 1, 77435,
     "04dd9b6a82a9b6be41fe70d8aaca73f66713ba0f189491351fcd468cc2d0a158"},
    {"mmcif-5i55 line length 80", 1, 77488,
     "6a6dc486c9e3361475ec6f6dd3fafb8096a9ae5215e65d05e72a8aa36cf72ab4"},
    {"mmcif-5i55 category order", 1, 77930,
     "fb759c5da7f20fa0d5b5d566d3dfb2c4b3f21734983f031aa519cd6109ceb920"},
    {"mmcif-5i55 copies", 1, 309744,
     "5661fe14568f1a207b71c3102f3c29028587ca06f879bef41472ccdb48ee94ad"},
    {"mmcif-5i55 copies sorted to a stream", 1, 309744,
     "33aa06017083acadbd1484d479758396d55d79540bd0d1b5ad9fc1042e18e389"},
    {"row lengths", 1, 606, "16dd6c49ea0bee839f7e243043b6031e3169121b31a79747bb25223a474ddc8c"},
    {"row lengths line length 40", 1, 579,
     "8b26251c4680d07ab43efd1c94670b1612385a8712de8a994057db4af24a0765"},
    {"row lengths line length 40, null written as (none)", 1, 629,
     "c240f2a3e52a88c21fc6b8e500121048e92975412ec188797854482493101b38"},
    {"small categories, null written as (none)", 1, 61349,
     "8f86890767ab04705938013ecd226249c1353872b9e389df37737394bd55683f"},
    {"small categories", 1, 61184,
     "393365718447c3afa868c782c63d1527d6a69f5ce54d04a83df7ab7ea0e382b8"},
    {"small categories line length 80", 1, 61156,
     "28a6d24d1c560fbc9f0eb106bc12d3dad21d8ce868034f6ac3f19cee8737c23f"},
    {"small categories, empty tables, null written as .", 1, 61583,
     "225eaad4daf41b306b7cfc3135c8d67f69ab272c0cd5b133e5322f8dcb9b7822"},
    {"small categories, the last value refused", -2, 0,
     "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"ALA", 1, 5266, "d3ea25ee7081f7c689afaf8bceebb8fd2e387f1153b3dce3bab4f1948ba5ae34"},
    {"ATP", 1, 9496, "f7e8770c0510dc58d31c6f4f7e48544dbbddc1edda9719873f8e258fd4c16ee3"},
    {"HEM", 1, 12939, "aa5eeccc97146168cc080a31bf5dcd7e143c9404c3355522d95168900cd84a87"},
    {"TYR", 1, 6688, "df56f65bb20ff26da5638beb67e3f538b9decc57347fdf136801f810e162b636"},
    {"entry-15000-v3", 1, 74689,
     "9b16e3340e3a23c696047d8ccd8553046e0a72f2dcbb1479ae7eeb61bb0f2b19"},
    {"entry-15000-v3 sorted", 1, 74689,
     "26fff4b84a032238134dee03c73bf6ee7cf1a91b3cd283b06105f064ce990f7d"},
    {"entry-15000-v3 line length 80", 1, 74754,
     "d69913be33f4f74caea714d5a08a4deea1b2c379cc8cd4687fa441129899b22d"},
    {"entry-15000-v21", 1, 26011,
     "2957d272a155d729e6d357eca35422086e9f65020f7bb7e16620529fe046d79e"},
    {"table shapes", 1, 1047, "bc5d36e2d4821e3792a2fc6b392643d40a3f674b1e882a39d7ff542beff2112e"},
    {"table shapes, empty tables", 1, 1075,
     "7e54dacefeb9f95446fd236f84da22e33aa76b0896986341e3ebdf01f6b3021b"},
    {"table shapes, empty tables, null written as .", 1, 1075,
     "499a30ae07babf29df9a1929033e66dd2dcc7c1d47a5e58eb2104df5f980be10"},
    {"table shapes line length 80 to a stream", 1, 1048,
     "488500c14900c3e24c9b9b12ee0340622a76aacc9e908474bb7f29581a7c039e"},
    {"value: plain", 1, 148, "435a0fbbf2aa733fbe45c27fc1425bc26528b777aa45aced407574854a2f03ab"},
    {"value: number", 1, 155, "2eab2e20346b63d902e2fb9534572daedfa491077c0fa4e3c52b424f1f01576b"},
    {"value: point", 1, 120, "adcc6f6f27244ba044297d77a48e906ca7d3a126f1a0a3af308eeee6047ea11d"},
    {"value: question mark", 1, 120,
     "883f1bb5eb9cae45e39e5a0aa9c49a6dba45c6289e331a189203b27d21b0e297"},
    {"value: null", 1, 120, "883f1bb5eb9cae45e39e5a0aa9c49a6dba45c6289e331a189203b27d21b0e297"},
    {"value: blank inside", 1, 197,
     "0c85b8ec38c96c959f860aa59663dc77748ce19c7b74f171aa5044b092ee83ae"},
    {"value: leading blanks", 1, 169,
     "e98ce6a7f3532cb0a519fb6b0afab6bb33a55a44cd1e0967e9c7bcfda755c564"},
    {"value: trailing blank", 1, 169,
     "146c13c22203c2c6db63c663156770bee416a16b331ab1bb72392ab8086c9035"},
    {"value: single quote inside", 1, 155,
     "9432f5719b15725770061b2bdf98ede9f93b1171ea991e188fb897930ef87c4b"},
    {"value: quote last", 1, 141,
     "c990451b230db993ae615fa5fa09ba0d154843c513f702c7456bd127b3b25234"},
    {"value: lone quote", 1, 134,
     "d364db4f7d8681f24cfd9289e805006d081f9ff82d51bc12e9a5924bb80caa11"},
    {"value: lone double quote", 1, 134,
     "0655427a10b38f9dc48f678047b124d0722834315256f7e55588417283b909ec"},
    {"value: both quotes", 1, 162,
     "cfeaa990c891882c28b983c2862fe8ac46a380a8348ef796181c6b1f61fa7c23"},
    {"value: quotes and a blank", 1, 224,
     "d6732464bfbea733dc5e3196595ba72913ecf1d64affa41bf370063b52224f4b"},
    {"value: double quote then blank", 1, 168,
     "1baa83ec429054173b9005948634f4c71ee251460daa329f102e9ef5a81a48ae"},
    {"value: underscore first", 1, 169,
     "5b05c8559848c3de4966ace4a824487ae52395cdc0eb65116f52bd9f272e1f44"},
    {"value: lone underscore", 1, 134,
     "7b5dcf10b959723642d7a4e0beb1be8ebc115992f749d48984d9202d40b153e6"},
    {"value: semicolon first", 1, 158,
     "544915deac82bd8cb88c4495232996a738e92d45dd999ca975e619beb736b483"},
    {"value: lone semicolon", 1, 130,
     "a6f9e00301b15c27991f5ef09a73d49373506123cb42c5e62073254cd1fba66d"},
    {"value: hash first", 1, 158,
     "64bb6764181b280cada82a62a28e39139ab6471779fa08f3b72c8a5c2ec89380"},
    {"value: data_ heading", 1, 169,
     "dfec7e3a041392343cbd1f5bb5651334cde45b41f87b60b1b475168183578416"},
    {"value: data_ in capitals", 1, 162,
     "9852f3e224501484d7154a40c10b6e65d69318cf1dbe5d1194e2cfb29cb500a0"},
    {"value: loop_", 1, 162, "6532192c7efab95dc4491e5b865e5b16c06705253e2ac90ad023746b77cafa00"},
    {"value: save_ frame", 1, 197,
     "441976f82c456c1923463598d1f389b7b463962636abe19e499cce531d08e140"},
    {"value: global_", 1, 176, "6d0ca5d9fd75b96033b1b292f802cc66ea9279e2ae9ecbb09e173edff6b7353a"},
    {"value: stop_", 1, 162, "83a3ce16c360bc0c3d68a66b1a170e43ec2589fc664dbb51f22623a6e54754a3"},
    {"value: stop_ with more", 1, 169,
     "58c411ebcf799e8f17ffcb46966b48386d7aeada358a531bbfeb5eceb1a71249"},
    {"value: reserved word in capitals", 1, 183,
     "35f2daddff29ebb82c9fbfae7619e564db684837bdd546b2a43b3fcb34aba41c"},
    {"value: frame code start", 1, 151,
     "64018540d161a798cc6231e2be1b6f0ce5a7f34d4f63a03971257b97bbeea2c2"},
    {"value: lone dollar", 1, 130,
     "cf3a2d7ccd1c578147ac441567554f5776f305d5e608dbf678b5f7a9c8a685d1"},
    {"value: list start", 1, 137,
     "04371ade7a4a941ef5752f9e5d3caf7575cc102967894cc2ecd62d2bfe03f023"},
    {"value: list end", 1, 137, "72cb1525c0fffeb7fca6594bdf87074ea8c22bf06d9ff575ba940a0a43e56e05"},
    {"value: tab", 1, 144, "31a22c113eb7e49f9c56811ff1ae968073e176166db2f60d9566a5f6b0f7b752"},
    {"value: lone tab", 1, 130, "89690cb414dfeade10006879ad8cf96f60d312a16e388474bdfaa23b93ad52d9"},
    {"value: control byte", 1, 144,
     "159af88a003150e4a001834128b40f08485c768d814edceef70feb0924b325d2"},
    {"value: delete byte", 1, 144,
     "3b511ebd41a8074e718c43456c260424f324a199e5a420aca14d9e8a74c2d652"},
    {"value: carriage return", 1, 178,
     "4f7bee1a5468942440e6b77c4090afe53fa2d21701adea552269b64ab6fdedc2"},
    {"value: quote then tab", 1, 161,
     "9d9dc5bc3b3f04d8678f4059fb0b487161e508cc8cf78eb22c6662b4b5a898b5"},
    {"value: quote then blank", 1, 161,
     "85b6f57d179e1fb5e3c7716acd93804d947af097073b55f36ad9e034abdcdd61"},
    {"value: quote and blank only", 1, 147,
     "83de1df8fbd76dbdb95194111225ce009626fca27c2470ddd348f5dbec38e091"},
    {"value: two lines", 1, 196,
     "77a28fab23333094999c9da1c7c0b5e115523c14d0e7261254f625f95ab183f3"},
    {"value: ends in a line feed", 1, 168,
     "1956954ec1133a31beef76fa07e36d2e37d6cfb62d7478fe03f307b05d47ee2c"},
    {"value: starts with a line feed", 1, 182,
     "d27aed44887dfd1964120968d964f597107dda9d0267fca04fbbaa3be4e0c730"},
    {"value: CR and LF apart", 1, 168,
     "a04296bb428fce653ca744fd3386c1b0c54747fb03229bbc0b7e2b3903ca3479"},
    {"value: line feed then CR", 1, 161,
     "adbe298848098dd1883ec4dc7826e833c57c581c45c5bcecceb544ff0355390d"},
    {"value: CR after a quote", 1, 175,
     "287b27e18f008da7b3fdf75f48c158d6130681705a98445ac624008e1ac607db"},
    {"value: semicolon first of two lines", 1, 161,
     "e65e87b8005adc3932c3f76c7a12378c551e6c4af4882b15bf7787f2ab22f5b6"},
    {"value: quotes in a text field", 1, 280,
     "f4b307a03bb37b2a75df7846cd0b52809b45c6402090a8bb9947da39893b9a1e"},
    {"value: semicolons inside lines", 1, 175,
     "962e81b4e04890fe23d5740c9aa822d7b89164bc7f54c5db84ec51b236ae4c01"},
    {"value: semicolon after a blank", 1, 217,
     "abe22a7ca1562968d50fa44aa22b3d7dec80a652e19573f7b51d682acae5ce51"},
    {"value: later line begins with a semicolon", -2, 0,
     "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"value: semicolon first with both quotes", 1, 196,
     "a24b9c0dfd0cf9c1a0b71e392d364e0d6aaaa4b689fceb60eae2529f48e58308"},
    {"value: CR LF line end", -2, 0,
     "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"value: ends in CR", -2, 0,
     "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"value: semicolon after CR", -2, 0,
     "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"value: NUL inside", 1, 127,
     "8ca13a4fc982e6ba1852e0431742f198c1a7a718963505b9209eaa6facdee55f"},
    {"value: NUL inside, blank before it", 1, 148,
     "0520739aefe8609677b678372eda84916d695beb63ba84cb2a66e1ab2af2036f"},
    {"value: length M - 4 quoted", 1, 948,
     "e92346656cb6124feb7227373b7e277f25c1b9b52519cc8d97e678c9e84d8e51"},
    {"value: length M - 3 quoted", 1, 816,
     "d988f5b6f543155bdd16b04d9822b06c2a9fa73aee8caa39c782d0aff8646b09"},
    {"value: length M - 2", 1, 948,
     "65a8ed2c77f5a42e0d36c82aaf9b206fa480273e9d6dfcca6dbb7dfb1bedad96"},
    {"value: length M - 1", 1, 816,
     "42bbe40300f2a02e384936446dd971545f6bd0817a6ea9f45ad7497c9b45b7ba"},
    {"value: length M", 1, 831, "c6d2cfd81bfac7ef5b02cb8f51df189c9f9b2c3f7748f25a5490e895e8b64e8d"},
    {"value: length M + 1", 1, 836,
     "b73335d49304a85a01866f3b2a355e63081c56a832f1f9bbc0ac539d8d432410"},
    {"value: long with a blank", 1, 1676,
     "eaebdc953d8c759c8a8511c00e887b00a1c3a689b2a677ec0748629c915807a7"},
    {"value: UTF-8", 1, 148, "a23c01fe1b6f8efa84b9e8a1770cd6bee628194b62af80698377920b89affa1e"},
};

// The name serves as key into EXPECTED, as trace text in failures and as the base of the kept
// file's name, so it must be unique.
struct Case {
    std::string name;
    Filler fill;
    Options options;
};

// Makes the whole list of cases. Nothing is read or written here: the fillers only store names and
// values, and the files are opened when the test calls them.
std::vector<Case> Cases() {
    Options sorted;
    sorted.sortFlag = 1;
    Options stream;
    stream.stream = true;
    Options narrow;
    narrow.lineLength = 80;
    Options empty;
    empty.emptyTable = 1;
    // Sets two options at once. For the table shapes the size stays at 1075 bytes, the same as
    // with "?", because both null strings are one character long; only the hash tells the two
    // cases apart.
    Options point;
    point.nullString = ".";
    point.emptyTable = 1;
    Options order;
    // "entity" is listed twice, so the treatment of a repeated name is pinned as well. The
    // recorded file has 77930 bytes, 495 more than the entry written without an order.
    order.order = {"atom_site", "entity", "missing", "entity", "cell"};
    std::vector<Case> cases = {
        {"mmcif-5i55", ReadEntry("mmcif-5i55.cif"), {}},
        {"mmcif-5i55 sorted", ReadEntry("mmcif-5i55.cif"), sorted},
        {"mmcif-5i55 to a stream", ReadEntry("mmcif-5i55.cif"), stream},
        {"mmcif-5i55 line length 80", ReadEntry("mmcif-5i55.cif"), narrow},
        {"mmcif-5i55 category order", ReadEntry("mmcif-5i55.cif"), order},
        {"ALA", ReadEntry("chem-comp/ALA.cif"), {}},
        {"ATP", ReadEntry("chem-comp/ATP.cif"), {}},
        {"HEM", ReadEntry("chem-comp/HEM.cif"), {}},
        {"TYR", ReadEntry("chem-comp/TYR.cif"), {}},
        {"mmcif-5i55 copies", EntryCopies(4), {}},
        {"mmcif-5i55 copies sorted to a stream", EntryCopies(4),
         [] {
             // The lambda is called on the spot, which allows options used by a single case to be
             // set where that case is listed.
             Options o;
             o.sortFlag = 1;
             o.stream = true;
             return o;
         }()},
        {"row lengths", RowLengths, {}},
        {"row lengths line length 40", RowLengths,
         [] {
             Options o;
             o.lineLength = 40;
             return o;
         }()},
        {"row lengths line length 40, null written as (none)", RowLengths,
         [] {
             Options o;
             o.lineLength = 40;
             // Longer than one character, so that nulls affect column widths and line breaks: at a
             // line length of 40 the file grows from 579 to 629 bytes.
             o.nullString = "(none)";
             return o;
         }()},
        {"small categories", SmallCategories(false), {}},
        {"small categories, null written as (none)", SmallCategories(false),
         [] {
             Options o;
             o.nullString = "(none)";
             return o;
         }()},
        {"small categories line length 80", SmallCategories(false), narrow},
        {"small categories, empty tables, null written as .", SmallCategories(false), point},
        {"small categories, the last value refused", SmallCategories(true), {}},
        {"entry-15000-v3", StarEntry("entry-15000-v3.str"), {}},
        {"entry-15000-v3 sorted", StarEntry("entry-15000-v3.str"), sorted},
        {"entry-15000-v3 line length 80", StarEntry("entry-15000-v3.str"), narrow},
        {"entry-15000-v21", StarEntry("entry-15000-v21.str"), {}},
        {"table shapes", TableShapes, {}},
        {"table shapes, empty tables", TableShapes, empty},
        {"table shapes, empty tables, null written as .", TableShapes, point},
        {"table shapes line length 80 to a stream", TableShapes,
         [] {
             Options o;
             o.lineLength = 80;
             o.stream = true;
             return o;
         }()},
    };
    // Each value gets a case of its own with the default options, so a new entry in VALUES also
    // needs a row named "value: " plus its name in EXPECTED.
    for (const auto& [name, value] : VALUES) {
        cases.push_back({std::string("value: ") + name, OneValue(value), {}});
    }
    return cases;
}

// Where a differing case's new text is left: the build folder, named after the case.
std::string KeptPath(const std::string& name) {
    std::string file;
    for (char c : name) {
        // Letters, digits and hyphens stay and each other byte becomes an underscore, so "value:
        // tab" gives "value__tab". Names that differ only in replaced characters would share one
        // file. The cast is needed because isalnum is undefined for negative char values.
        file += std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' ? c : '_';
    }
    // For a path that ends in a separator the first parent_path only removes that separator, so
    // two calls are needed to climb one folder.
    const std::filesystem::path dir =
        std::filesystem::path(velk_test::program_path("")).parent_path().parent_path() /
        "cif-written-bytes";
    // Does nothing when the folder is already there. As this function is called only for a case
    // that differs, a run in which all cases match does not create it.
    std::filesystem::create_directories(dir);
    return (dir / (file + ".cif")).string();
}

TEST(CifWrittenBytes, TheWriterWritesTheBytesItAlwaysWrote) {
    std::map<std::string, const Expected*> expected;
    // The map points into the static array, so the pointers stay valid. If two rows had the same
    // name, the later one would count.
    for (const Expected& e : EXPECTED) {
        expected[e.name] = &e;
    }
    for (const Case& c : Cases()) {
        // Adds the case's name to each failure raised in this pass, including those from
        // assertions inside the fillers, which do not know which case they serve.
        SCOPED_TRACE(c.name);
        const Written w = WriteWith(c.fill, c.options);
        const std::string sha = velk_test::sha256_hex(w.text);
        // Laid out like a row of EXPECTED, so that the row for a new or intentionally changed case
        // can be copied from the failure message.
        const std::string line = "    {\"" + c.name + "\", " + std::to_string(w.result) + ", " +
                                 std::to_string(w.text.size()) + ", \"" + sha + "\"},";
        auto found = expected.find(c.name);
        // The check against end() comes first and guards the uses of `found` after it. A case
        // without a row therefore counts as different and prints the row it needs.
        const bool same = found != expected.end() && found->second->result == w.result &&
                          found->second->size == w.text.size() && sha == found->second->sha256;
        if (!same) {
            const std::string kept = KeptPath(c.name);
            // For a refused write the text is empty, and so is the file left here.
            velk_test::write_file(kept, w.text);
            // ADD_FAILURE does not end the test, so one run reports all cases that differ and
            // keeps the text of each.
            ADD_FAILURE() << "written differently; the text is in " << kept << "; as written now:\n"
                          << line;
        }
    }
}

} // namespace
