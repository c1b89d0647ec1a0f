// The dictionary compiler as a process: its command line, the faults of dictionary text it
// reports with file and line, files it leaves alone on failure, and DDL2 forms it reads.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CifBuilder.h"
#include "DictionaryAnswer.h"
#include "TestSupport.h"

namespace {

using velk_test::RunResult;
using velk_test::TempDir;

// Takes no working directory, so the tests that expect files to be read or written pass full
// paths.
RunResult RunCompiler(const std::vector<std::string>& args) {
    return velk_test::run_program(velk_test::program_path("dictcompile"), args);
}

// Turns an answer of the dictionary reader into a string that can be compared. The text is copied
// into the result before `held` goes out of scope, and a null answer becomes "(null)", since a
// std::string must not be built from a null pointer.
std::string Answer(char* text) {
    DictText held(text);
    return held ? held.get() : "(null)";
}

TEST(DictCompileCommandLine, WrongCommandLinesExitWithTwo) {
    struct Case {
        const char* label;
        std::vector<std::string> args;
    };
    // The names in.dic and out.odb are never created here. A status of 2 rather than the 1 given
    // for an unreadable input shows that the command line is judged first.
    const Case cases[] = {
        {"nothing", {}},
        {"no output", {"in.dic"}},
        {"no input", {"-o", "out.odb"}},
        {"output flag without value", {"in.dic", "-o"}},
        {"unknown option", {"-x", "-o", "out.odb", "in.dic"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RunResult r = RunCompiler(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err, "");
    }
    // Help is the exception to the rule that an output and an input are needed: it succeeds
    // without either, and its text goes to standard output, not to the error stream.
    RunResult help = RunCompiler({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: dictcompile -o"), std::string::npos);
}

// Each faulty text is refused with its line, and an earlier output file stays as it was.
TEST(DictCompileFaults, FaultyTextIsReportedWithItsLine) {
    struct Case {
        const char* label;
        const char* text;
        const char* where;    // "file:line" suffix expected in the message
        const char* message;  // part of the message
    };
    const Case cases[] = {
        {"unclosed text field", "data_d\n_dictionary.title\n;\nopen\n", ":3:", "text field is not closed"},
        {"unclosed quote", "data_d\n_dictionary.title 'open\n", ":2:", "quoted value"},
        {"loop of wrong length", "data_d\nloop_\n_item_units_list.code\n_item_units_list.detail\n a b c\n",
         ":2:", "3 values for 2 names"},
        {"save frame not closed", "data_d\nsave_T\n_category.id T\n", ":2:", "not closed"},
        {"save frame inside another", "data_d\nsave_T\n_category.id T\nsave_U\n", ":4:", "inside save frame"},
        {"item without value", "data_d\n_dictionary.title\n_dictionary.version 1\n", ":2:", "has no value"},
        {"item given twice", "data_d\n_dictionary.title a\n_dictionary.title b\n", ":3:", "given twice"},
        {"value without name", "data_d\nstray\n", ":2:", "has no item name"},
        {"frame of nothing", "data_d\nsave_x\n_item_units_list.code K\nsave_\n", ":2:",
         "defines no category, subcategory or item"},
        {"two types for one item",
         "data_d\nsave_i\n_item.name '_T.a'\nloop_\n_item_type.code\n int\n float\nsave_\n", ":4:",
         "has 2 values for _T.a"},
        {"item defined twice",
         "data_d\nsave_a\n_item.name '_T.a'\nsave_\nsave_b\n_item.name '_T.a'\nsave_\n", ":6:",
         "item _T.a is defined twice"},
        {"category without id", "data_d\nsave_T\n_category.description x\nsave_\n", ":3:", "needs exactly one value"},
        {"global block", "global_\n", ":1:", "not used in dictionary text"},
        {"save frame before a block", "save_T\nsave_\n", ":1:", "before the first data block"},
        {"item before a block", "_dictionary.title x\n", ":1:", "before the first data block"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        velk_test::write_file(dir.file("d.dic"), c.text);
        // The marker text lets the last check tell an untouched output from one that was removed,
        // emptied or rewritten.
        velk_test::write_file(dir.file("out.odb"), "earlier");
        RunResult r = RunCompiler({"-o", dir.file("out.odb"), dir.file("d.dic")});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(std::string("d.dic") + c.where), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(velk_test::read_file(dir.file("out.odb")), "earlier");
    }
}

TEST(DictCompileFaults, UnreadableInputsDuplicatesAndUnwritableOutput) {
    TempDir dir;
    // The two files differ in name and title but share the block name same.dic. Each is usable
    // alone, and the clash arises only when both are given to one run.
    velk_test::write_file(dir.file("a.dic"), "data_same.dic\n_dictionary.title a\n");
    velk_test::write_file(dir.file("b.dic"), "data_same.dic\n_dictionary.title b\n");

    RunResult missing = RunCompiler({"-o", dir.file("out.odb"), dir.file("absent.dic")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("cannot read"), std::string::npos);

    RunResult twice = RunCompiler({"-o", dir.file("out.odb"), dir.file("a.dic"), dir.file("b.dic")});
    EXPECT_EQ(twice.status, 1);
    EXPECT_NE(twice.err.find("dictionary same.dic is defined twice"), std::string::npos) << twice.err;
    // Covers both runs above, since the one with the absent input names the same output path.
    EXPECT_FALSE(velk_test::file_exists(dir.file("out.odb")));

    // a.dic has no fault of its own, so the refusal comes from the output path, whose folders were
    // never made.
    RunResult nowhere = RunCompiler({"-o", dir.file("no/such/dir/out.odb"), dir.file("a.dic")});
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_NE(nowhere.err.find("cannot write"), std::string::npos);
}

// DDL2 forms: one frame defining several items with per-item rows, two blocks in one
// text, CRLF line ends, and a rewritten output read anew.
TEST(DictCompileForms, SharedFramesBlocksAndLineEnds) {
    TempDir dir;
    // The name columns tie rows to items: in the second loop `_P.x` gets int and `_P.y` gets
    // float. The description has no name column and stands once in the frame, so it applies to
    // both items.
    std::string text =
        "data_one.dic\r\n"
        "save_pair\r\n"
        "  loop_\r\n  _item.name\r\n  _item.mandatory_code\r\n   '_P.x' yes\r\n   '_P.y' no\r\n"
        "  loop_\r\n  _item_type.name\r\n  _item_type.code\r\n   '_P.x' int\r\n   '_P.y' float\r\n"
        "  _item_description.description\r\n;\r\nShared text.\r\n;\r\n"
        "save_\r\n"
        "data_two.dic\r\n_dictionary.title 'Second'\r\n";
    velk_test::write_file(dir.file("d.dic"), text);
    ASSERT_EQ(RunCompiler({"-o", dir.file("out.odb"), dir.file("d.dic")}).status, 0);
    {
        // The inner scope ends this reader's life before the output file is written again below.
        CifBuilder dict(dir.file("out.odb").c_str());
        // The list is built before a context is chosen, and the questions after SetContext are
        // answered from the dictionary it named: first one.dic, then two.dic.
        ASSERT_EQ(dict.BuildDictionaryList(), 0);
        EXPECT_EQ(dict.CountDictionaries(), 2u);
        ASSERT_EQ(dict.SetContext("one.dic"), 0);
        EXPECT_EQ(Answer(dict.GetItemType("_P.x")), "int");
        EXPECT_EQ(Answer(dict.GetItemType("_P.y")), "float");
        EXPECT_EQ(Answer(dict.GetItemMandatoryCode("_P.y")), "no");
        // The line end after the opening semicolon belongs to the value, the one before the
        // closing semicolon does not, and the carriage returns are gone. The text stored as CRLF
        // lines thus reads back as a newline followed by Shared text.
        EXPECT_EQ(Answer(dict.GetItemDescription("_P.y")), "\nShared text.");
        ASSERT_EQ(dict.SetContext("two.dic"), 0);
        EXPECT_EQ(Answer(dict.GetDictionaryTitle()), "Second");
    }
    // Same input and output paths as before, now with a single other block, so the second run must
    // replace the earlier table file.
    velk_test::write_file(dir.file("d.dic"), "data_three.dic\n_dictionary.title Third\n");
    ASSERT_EQ(RunCompiler({"-o", dir.file("out.odb"), dir.file("d.dic")}).status, 0);
    CifBuilder dict(dir.file("out.odb").c_str());
    ASSERT_EQ(dict.BuildDictionaryList(), 0);
    // A context of -1 for one.dic shows that the old dictionaries were not carried over into the
    // new output.
    EXPECT_EQ(dict.SetContext("one.dic"), -1);
    ASSERT_EQ(dict.SetContext("three.dic"), 0);
    EXPECT_EQ(Answer(dict.GetDictionaryTitle()), "Third");
}

}  // namespace
