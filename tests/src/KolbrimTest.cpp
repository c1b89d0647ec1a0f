// Runs the table converter as a process on the sample mapping dictionaries and entries: the
// command line's refusals, a conversion in each direction against expected CIF text, the
// starting content of the output, table files named directly, the flags, and the files that
// must stay byte for byte as they were.
#include "TestSupport.h"
#include "TextPatterns.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <set>
#include <string>
#include <vector>

using velk_test::file_exists;
using velk_test::files_in;
using velk_test::program_path;
using velk_test::read_file;
using velk_test::run_program;
using velk_test::source_path;
using velk_test::TempDir;
using velk_test::testdata_path;
using velk_test::write_file;

namespace {

// Workspace copies all four into its folder: the two mapping dictionaries and one input per
// direction. The inputs have different base names, so their table files, entry.odb and
// pdbx-entry.odb, do not collide.
const char* const SAMPLE_FILES[] = {"nmrif-mapping.cif", "pdbx-mapping.cif", "entry.nmrif",
                                    "pdbx-entry.cif"};

// The converter prints this same text for two kinds of clash: input against output, and one
// dictionary against the other. The string is compared byte for byte, so the double spaces after
// the full stops matter.
const std::string SAME_NAMES = "Error: Input and output base filenames must be different.  This "
                               "program will not work if the names differ only by their "
                               "extensions.\n";

// Sample inputs come from data/sample/kolbrim, while the reference results read by expected() are
// kept beside the tests. An edit to a sample usually means the matching reference text has to be
// revisited too.
std::string sample(const std::string& name) {
    return read_file(source_path("data/sample/kolbrim/" + name));
}

// Names are relative to tests/src/kolbrim. UnmappedInputTablesChangeNothing uses it for reference
// results and also for the tails it appends to the sample inputs.
std::string expected(const std::string& name) {
    return read_file(source_path("tests/src/kolbrim/" + name));
}

// A folder holding copies of the sample files; the converter runs inside it.
struct Workspace {
    // As a member, the folder already exists when the constructor body starts copying into it. A
    // test that builds a new Workspace per case therefore sees no output or table file from the
    // case before.
    TempDir dir;
    Workspace() {
        for (const char* name : SAMPLE_FILES) {
            write_file(dir.file(name), sample(name));
        }
    }
    // Running with the folder as the current directory lets the arguments be bare file names. The
    // converter echoes those names in its messages, so the expected texts can be written out
    // without the path of the temporary folder.
    velk_test::RunResult kolbrim(const std::vector<std::string>& args) {
        velk_test::RunOptions options;
        options.cwd = dir.path();
        return run_program(program_path("kolbrim"), args, options);
    }
    // Takes a snapshot of the named files, keyed by name. Tests take one before and one after a
    // run and compare the two maps with ==, so a single changed byte in one of the files fails the
    // check.
    std::map<std::string, std::string> contents(const std::vector<std::string>& names) {
        std::map<std::string, std::string> bytes;
        for (const std::string& name : names) {
            bytes[name] = read_file(dir.file(name));
        }
        return bytes;
    }
};

// Builds the whole standard output expected from a run that reaches the writing step. The table
// arguments are .odb names, also when the command line named text files: entry.nmrif appears as
// entry.odb. inputBlock is the block name found in the input, and outBlock is the one the output
// gets.
std::string progress(const std::string& inputTable, const std::string& inputText,
                     const std::string& inputBlock, const std::string& srcDict,
                     const std::string& srcBlock, const std::string& destDict,
                     const std::string& destBlock, const std::string& outTable,
                     const std::string& outBlock) {
    std::string text = "Opening input input file: " + inputTable + "\n";
    // Pass an empty inputText when the command line names the input's table file directly. No text
    // file is read then, and the converter leaves out the source file line.
    if (!inputText.empty()) {
        text += "Opening input source file: " + inputText + "\n";
    }
    // The wording and order must match the converter exactly, as the result is compared with ==.
    // The 'okay' diagnostics are fixed text, so a complaint about the input, the destination
    // dictionary or the stub in those lines makes the comparison fail.
    return text + "Diagnostics reading input are: 'okay'\n" + inputBlock + "\n" +
           "Opening input src_dictionary file: " + srcDict + "\n" +
           "Now Getting Block Name = " + srcBlock + "\n" +
           "Opening input dest_dict file: " + destDict + "\n" +
           "Diagnostics reading dest_dict file '" + destDict + "' are: 'okay'\n" + destBlock +
           "\n" + "Opening output file: " + outTable + "\n" +
           "Diagnostics reading stub output are: 'okay'\n" +
           "output block name is set to: " + outBlock + "\n" + "Closing files, writing out.\n";
}

struct DirectionCase {
    // Arguments in command line order: conversion type, entry id, source dictionary, destination
    // dictionary, input, output. The test body picks the files it must find unchanged by position,
    // at indexes 2 to 4.
    std::vector<std::string> args;
    std::string output;
    std::string expectedFile;
    std::string progress;
    // The error stream starts with these lines: the input's name, then what the steps of the
    // direction report.
    std::string errStart;
    // Lines the interface-side post-cooking writes later on, among traces of other steps (one
    // holds an object's address); when empty, the error stream is errStart alone.
    std::string errHolds;
};

// The sample PDBx mapping gives struct no entry_id, so the post-cooking's join of struct on it
// reports the missing column.
const std::string NO_STRUCT_ENTRY_ID = "Join column name entry_id does not exist on the table "
                                       "struct\n";

// Checks status, both streams, the output file and the untouched inputs for one run per direction.
// The dictionaries swap places with the direction: the one describing the input's side comes
// first.
TEST(Kolbrim, ConvertsTheSampleEntryInEachDirection) {
    // The first case gives the id as 2xyz and expects 2XYZ as the block name, which pins the
    // change to upper case. The input's own block name, 15000, shows up in the progress text but
    // not as the output's block.
    const DirectionCase cases[] = {
        {{"new-nmrif-to-pdbx", "2xyz", "nmrif-mapping.cif", "pdbx-mapping.cif", "entry.nmrif",
          "out.pdbx"},
         "out.pdbx",
         "expected-pdbx.cif",
         progress("entry.odb", "entry.nmrif", "15000", "nmrif-mapping.odb", "nmrif_mapping",
                  "pdbx-mapping.odb", "pdbx_mapping", "out.odb", "2XYZ"),
         "g_in_fname = entry.odb\n" + NO_STRUCT_ENTRY_ID},
        {{"new-pdbx-to-nmrif", "15000", "pdbx-mapping.cif", "nmrif-mapping.cif", "pdbx-entry.cif",
          "out.nmrif"},
         "out.nmrif",
         "expected-nmrif.cif",
         progress("pdbx-entry.odb", "pdbx-entry.cif", "2XYZ", "pdbx-mapping.odb", "pdbx_mapping",
                  "nmrif-mapping.odb", "nmrif_mapping", "out.odb", "15000"),
         "g_in_fname = pdbx-entry.odb\n",
         // The sample holds no Sample_component table to number.
         "{ BEGIN make_sf_ids_from_local_ids( void )\n"
         "} END make_sf_ids_from_local_ids( void )\n"
         "Error: attempt to call populate_ordinal on a null table ptr.\n"},
    };
    for (const DirectionCase& c : cases) {
        Workspace ws;
        // Both dictionaries and the entry file. The converter makes .odb files from them in the
        // same folder, so the snapshot covers the text files themselves, which must come through
        // the run unchanged.
        std::vector<std::string> inputs = {c.args[2], c.args[3], c.args[4]};
        auto before = ws.contents(inputs);
        auto r = ws.kolbrim(c.args);
        EXPECT_EQ(r.status, 0) << c.args[0] << "\n" << r.err;
        EXPECT_EQ(r.out, c.progress) << c.args[0];
        // An empty errHolds asks for an exact match, so any extra line on the error stream fails
        // the case. The other branch has to be looser because the traces there include an address
        // that differs between runs.
        if (c.errHolds.empty()) {
            EXPECT_EQ(r.err, c.errStart) << c.args[0];
        } else {
            // Calling rfind with position 0 can match at the very start and nowhere else, so a
            // result of 0 means that the error stream begins with errStart.
            EXPECT_EQ(r.err.rfind(c.errStart, 0), 0u) << c.args[0] << "\n" << r.err;
            // The search starts behind errStart, so the lines must come later in the stream. For
            // the second case errStart is 28 characters long, and the search begins at index 28.
            EXPECT_NE(r.err.find(c.errHolds, c.errStart.size()), std::string::npos)
                << c.args[0] << "\n"
                << r.err;
        }
        EXPECT_EQ(read_file(ws.dir.file(c.output)), expected(c.expectedFile)) << c.args[0];
        EXPECT_EQ(ws.contents(inputs), before) << c.args[0];
    }
}

struct UnmappedCase {
    const char* name; // the reference files are unmapped-<name>.stdout, .stderr and -out.<suffix>
    // Content the test writes under the name in args[4] before the run. The dictionaries need no
    // such step, because Workspace has already put them in the folder.
    std::string inputText;
    std::vector<std::string> args;
};

// Entries full of tables the mappings never name (a whole PDBx entry with its atom_site, and
// the samples followed by unmapped tables with every fault the reader reports) give the
// output, progress lines, reader diagnostics and messages recorded from a converter that kept
// every input table in memory. The trace's table address varies from run to run.
TEST(Kolbrim, UnmappedInputTablesChangeNothing) {
    // Base name of two reference inputs, unmapped-tail.nmrif and unmapped-tail.cif. Each is
    // appended to the sample of its own format, so the mapped tables at the front stay those of
    // the plain sample.
    const std::string tail = "unmapped-tail";
    const UnmappedCase cases[] = {
        {"5i55", read_file(testdata_path("mmcif-5i55.cif")),
         {"new-pdbx-to-nmrif", "15000", "pdbx-mapping.cif", "nmrif-mapping.cif", "5i55.cif",
          "5i55-out.nmrif"}},
        {"noisy", sample("entry.nmrif") + expected(tail + ".nmrif"),
         {"new-nmrif-to-pdbx", "2XYZ", "nmrif-mapping.cif", "pdbx-mapping.cif", "noisy.nmrif",
          "noisy-out.pdbx"}},
        {"noisy-pdbx", sample("pdbx-entry.cif") + expected(tail + ".cif"),
         {"new-pdbx-to-nmrif", "15000", "pdbx-mapping.cif", "nmrif-mapping.cif",
          "noisy-pdbx.cif", "noisy-out.nmrif"}},
    };
    for (const UnmappedCase& c : cases) {
        Workspace ws;
        // This has to come before the run, since none of these input names is among the files that
        // Workspace copies.
        write_file(ws.dir.file(c.args[4]), c.inputText);
        auto r = ws.kolbrim(c.args);
        const std::string ref = std::string("unmapped-") + c.name;
        const std::string& output = c.args[5];
        EXPECT_EQ(r.status, 0) << c.name << "\n" << r.err;
        EXPECT_EQ(r.out, expected(ref + ".stdout")) << c.name;
        // Each hexadecimal address is cut down to a bare 0x before comparing, so 0x55d0c8 becomes
        // 0x. The .stderr reference files must hold the shortened form, and a newly recorded one
        // needs the same replacement.
        EXPECT_EQ(velk_test::re_replace(r.err, "0x[0-9a-f]+", "0x"), expected(ref + ".stderr")) << c.name;
        // The reference name takes its stem from the case and its suffix from the output. For
        // noisy-pdbx the output noisy-out.nmrif is compared with unmapped-noisy-pdbx-out.nmrif,
        // which keeps it apart from the reference of the noisy case.
        EXPECT_EQ(read_file(ws.dir.file(output)),
                  expected(ref + "-out" + output.substr(output.rfind('.'))))
            << c.name;
    }
}

// The table files made from the text files serve as inputs themselves, and stay unchanged.
TEST(Kolbrim, TableFilesNamedDirectly) {
    Workspace ws;
    // This first run creates the three .odb files that the second run takes as input. It is an
    // ASSERT because the rest of the test has nothing to work on if it fails.
    ASSERT_EQ(ws.kolbrim({"new-nmrif-to-pdbx", "2XYZ", "nmrif-mapping.cif", "pdbx-mapping.cif",
                          "entry.nmrif", "first.pdbx"})
                  .status,
              0);
    std::vector<std::string> tableFiles = {"nmrif-mapping.odb", "pdbx-mapping.odb", "entry.odb"};
    // The snapshot must be taken between the two runs: the files do not exist before the first,
    // and the second is the one that must leave them alone.
    auto before = ws.contents(tableFiles);
    auto r = ws.kolbrim({"new-nmrif-to-pdbx", "2XYZ", "nmrif-mapping.odb", "pdbx-mapping.odb",
                         "entry.odb", "second.odb"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, progress("entry.odb", "", "15000", "nmrif-mapping.odb", "nmrif_mapping",
                              "pdbx-mapping.odb", "pdbx_mapping", "second.odb", "2XYZ"));
    // The g_in_fname line that starts the error stream for the text input entry.nmrif is absent
    // here, where the input is named as a table file. What remains is the join message of the
    // post-cooking.
    EXPECT_EQ(r.err, NO_STRUCT_ENTRY_ID);
    // The output's text twin of second.odb is second.cif.
    EXPECT_EQ(read_file(ws.dir.file("second.cif")), read_file(ws.dir.file("first.pdbx")));
    EXPECT_EQ(ws.contents(tableFiles), before);
}

// A "." in a folder name is no suffix: the twin of run.cif.d/entry is made in its folder.
TEST(Kolbrim, TwinOfAFileInADottedFolderStaysInIt) {
    Workspace ws;
    // The folder must exist before the entry is written into it, so a failure stops the test here.
    ASSERT_EQ(mkdir(ws.dir.file("run.cif.d").c_str(), 0700), 0);
    write_file(ws.dir.file("run.cif.d/entry"), sample("entry.nmrif"));
    auto r = ws.kolbrim({"new-nmrif-to-pdbx", "2XYZ", "nmrif-mapping.cif", "pdbx-mapping.cif",
                         "run.cif.d/entry", "out.pdbx"});
    EXPECT_EQ(r.status, 0) << r.err;
    // With no suffix to replace, .odb is added to the full name: run.cif.d/entry becomes
    // run.cif.d/entry.odb.
    EXPECT_EQ(r.err.rfind("g_in_fname = run.cif.d/entry.odb\n", 0), 0u) << r.err;
    EXPECT_TRUE(file_exists(ws.dir.file("run.cif.d/entry.odb")));
    // This is the name that would result if the last dot of the whole path were taken as the start
    // of a suffix: run.cif.d/entry would be cut to run.cif and then given .odb.
    EXPECT_FALSE(file_exists(ws.dir.file("run.cif.odb")));
    // The block header is enough to show that the run produced its output. The full converted text
    // is compared in the test of the two directions.
    EXPECT_EQ(read_file(ws.dir.file("out.pdbx")).rfind("data_2XYZ\n", 0), 0u);
}

// One command line that must end with status 1. err is the complete error stream, not just its
// end, so a message added before or after the refusal fails the case.
struct RefusalCase {
    const char* what;
    std::vector<std::string> args;
    std::string err;
    // The default lets the cases that need no folder leave this member out of their initializer.
    const char* folder = nullptr; // made in the workspace before the run
};

// Most cases also require an empty standard output and an unchanged set of file names. Together
// these show that the refusal comes before the first progress line and before a table or output
// file is created.
TEST(Kolbrim, RefusedCommandLinesTouchNoFile) {
    const std::vector<std::string> dicts = {"nmrif-mapping.cif", "pdbx-mapping.cif"};
    // Comparing err in full also fixes what is printed ahead of a refusal. The unknown suffix
    // nmrif-mapping.txt is reported without a g_in_fname line, while the missing absent.cif is
    // reported after one. Name clashes are judged on table files: entry.nmrif and entry.cif both
    // lead to entry.odb.
    const RefusalCase cases[] = {
        {"five arguments",
         {"new-nmrif-to-pdbx", "2XYZ", "nmrif-mapping.cif", "pdbx-mapping.cif", "entry.nmrif"},
         "Usage: kolbrim convert-type qox_id src_dict_file dest_dict_file input-file output-file "
         "dovy_hacks_flag ligand_and_nonstd_res_flag\n"
         "  convert-type is of the form 'new|old' concatenated with -nmrif-to-pdbx or "
         "-pdbx-to-nmrif\n"
         "     (for example: old-pdbx-to-nmrif\n"
         "       'old' means start from an existing output file and clobber only those tables "
         "that are in the mapping.\n"
         "       'new' means wipe out the output file and clobber all the tables, starting a "
         "new one from scratch.\n"
         "       -pdbx-to-nmrif and -nmrif-to-pdbx describe the direction of conversion.\n"
         ")  It will be able to determine file type from extension\n"
         " (cif or odb) and act accordingly.\n"
         " dovy_hacks_flag is a flag ('Y' or 'y') that turns on additional 'post-cooking' of "
         "the data. May be omitted.\n"
         " ligand_and_nonstd_res_flag is a flag ('Y' or 'y') that says this is a ligand or a "
         "nonstandard residue file from Qox being converted, rather than a full pdbx file.\n"},
        {"no direction",
         {"new-nmrif-to-cif", "2XYZ", "nmrif-mapping.cif", "pdbx-mapping.cif", "entry.nmrif",
          "out.pdbx"},
         "Invalid conversion\n"},
        {"input and output share a table file",
         {"new-nmrif-to-pdbx", "2XYZ", "nmrif-mapping.cif", "pdbx-mapping.cif", "entry.nmrif",
          "entry.cif"},
         "g_in_fname = entry.odb\n" + SAME_NAMES},
        {"dictionaries share a table file",
         {"new-nmrif-to-pdbx", "2XYZ", "nmrif-mapping.cif", "nmrif-mapping.odb", "entry.nmrif",
          "out.pdbx"},
         "g_in_fname = entry.odb\n" + SAME_NAMES},
        {"no known suffix",
         {"new-nmrif-to-pdbx", "2XYZ", "nmrif-mapping.txt", "pdbx-mapping.cif", "entry.nmrif",
          "out.pdbx"},
         "Error: the src_dict_file 'nmrif-mapping.txt' names neither a CIF text file nor a "
         "table file.\n"},
        {"a file that is its own twin",
         {"new-nmrif-to-pdbx", "2XYZ", "nmrif-mapping.cif", "pdbx-mapping.cif", "entry.cif.odb",
          "out.pdbx"},
         "g_in_fname = entry.cif.odb\n"
         "Error: 'entry.cif.odb' cannot be both the text file and the table file.\n"},
        {"a missing table file",
         {"new-nmrif-to-pdbx", "2XYZ", "nmrif-mapping.cif", "pdbx-mapping.cif", "missing.odb",
          "out.pdbx"},
         "cannot open missing.odb: No such file or directory\n"},
        {"a missing input text file",
         {"new-nmrif-to-pdbx", "2XYZ", "nmrif-mapping.cif", "pdbx-mapping.cif", "gone.nmrif",
          "out.pdbx"},
         "g_in_fname = gone.odb\ncannot open gone.nmrif: No such file or directory\n"},
        {"a missing dictionary",
         {"new-nmrif-to-pdbx", "2XYZ", "nmrif-mapping.cif", "absent.cif", "entry.nmrif",
          "out.pdbx"},
         "g_in_fname = entry.odb\ncannot open absent.cif: No such file or directory\n"},
        {"an input that is a folder",
         {"new-nmrif-to-pdbx", "2XYZ", "nmrif-mapping.cif", "pdbx-mapping.cif", "folder.nmrif",
          "out.pdbx"},
         "g_in_fname = folder.odb\ncannot open folder.nmrif: Is a directory\n",
         "folder.nmrif"},
        {"an old run without its template",
         {"old-nmrif-to-pdbx", "2XYZ", "nmrif-mapping.cif", "pdbx-mapping.cif", "entry.nmrif",
          "out.pdbx"},
         "g_in_fname = entry.odb\n"
         "Error opening starting template output file 'out.pdbx': No such file or directory\n"},
    };
    for (const RefusalCase& c : cases) {
        Workspace ws;
        if (c.folder != nullptr) {
            ASSERT_EQ(mkdir(ws.dir.file(c.folder).c_str(), 0700), 0);
        }
        // Taken after the folder is made, so the test's own preparation cannot look like a change
        // caused by the converter.
        std::set<std::string> before = files_in(ws.dir.path());
        auto r = ws.kolbrim(c.args);
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
        // The template is opened as the output, a step the progress text places after the input
        // and both dictionaries. That run may therefore already have printed lines and made table
        // files, so just its status and error text are checked. Wrapping what in a string compares
        // the characters, not the pointers.
        if (std::string(c.what) != "an old run without its template") {
            EXPECT_EQ(r.out, "") << c.what;
            EXPECT_EQ(files_in(ws.dir.path()), before) << c.what;
        }
    }
}

// A new run starts from the one-line stub, whatever the output held; an old run keeps the
// template's tables that receive nothing and clears those that do.
TEST(Kolbrim, StartingContentOfTheOutput) {
    // The two tables play different roles: the conversion fills struct, while exptl receives
    // nothing from it. The text SOLUTION NMR can therefore show whether the template's content
    // survived.
    const std::string templateText = "data_OLD\n"
                                     "_struct.title 'old title'\n"
                                     "_exptl.method 'SOLUTION NMR'\n";
    struct Case {
        const char* type;
        // A new run names the block after the id, in upper case. An old run keeps the template's
        // block name, so OLD is expected although the command line says 2xyz.
        const char* block;
        bool keepsExptl;
    } cases[] = {{"new-nmrif-to-pdbx", "2XYZ", false}, {"old-nmrif-to-pdbx", "OLD", true}};
    for (const Case& c : cases) {
        Workspace ws;
        // The template is written for the new run as well, to prove that existing content of the
        // output file is discarded there.
        write_file(ws.dir.file("out.pdbx"), templateText);
        auto r = ws.kolbrim(
            {c.type, "2xyz", "nmrif-mapping.cif", "pdbx-mapping.cif", "entry.nmrif", "out.pdbx"});
        EXPECT_EQ(r.status, 0) << c.type << r.err;
        std::string out = read_file(ws.dir.file("out.pdbx"));
        EXPECT_EQ(out.rfind(std::string("data_") + c.block + "\n", 0), 0u) << c.type;
        // The old title must be gone either way: a new run drops the whole template, and an old
        // run clears struct before filling it.
        EXPECT_EQ(out.find("old title"), std::string::npos) << c.type;
        EXPECT_NE(out.find("Solution structure of protein X"), std::string::npos) << c.type;
        // Comparing the search result with the flag covers both directions: exptl has to be
        // present after an old run and absent after a new one.
        EXPECT_EQ(out.find("SOLUTION NMR") != std::string::npos, c.keepsExptl) << c.type;
        // The message about replacing a template table must appear in the old run and must not
        // appear in the new one, which has no template tables to replace. The count of 1 is the
        // single struct row of templateText.
        EXPECT_EQ(r.err.find("erasseme: The table 'struct' in the starting template file has 1 "
                             "rows and also exists in the output file, so I'm clobbering it.\n") !=
                      std::string::npos,
                  c.keepsExptl)
            << c.type;
    }
}

// The flag is the eighth argument, so the seventh has to be filled too; n leaves the extra
// post-cooking off. The value 11800.5 marks the ligand mappings: it is in the output just when the
// flag took effect.
TEST(Kolbrim, LigandFlagCarriesLigandMappings) {
    // The flag must be exactly Y or y. The case yes starts with the right letter and still counts
    // as off, as do 1 and N.
    struct Case {
        const char* flag;
        bool carried;
    } cases[] = {{"Y", true}, {"y", true}, {"yes", false}, {"1", false}, {"N", false}};
    for (const Case& c : cases) {
        Workspace ws;
        auto r = ws.kolbrim({"new-nmrif-to-pdbx", "2XYZ", "nmrif-mapping.cif", "pdbx-mapping.cif",
                             "entry.nmrif", "out.pdbx", "n", c.flag});
        EXPECT_EQ(r.status, 0) << c.flag;
        EXPECT_EQ(read_file(ws.dir.file("out.pdbx")).find("11800.5") != std::string::npos,
                  c.carried)
            << c.flag;
    }
}

// One run that must end with status 1. Unlike a RefusalCase, it gives just the end of the error
// stream, so lines printed before the failure are not checked.
struct FailureCase {
    const char* what;
    std::vector<std::string> args;
    // Extra files by name and content, added to the samples before the run. An empty map means the
    // samples suffice, as when the output's folder does not exist.
    std::map<std::string, std::string> files;
    std::string errEnd;
    bool converted = false; // the failure comes after the conversion
};

// These failures include ones found while files are being read, created or written. The closing
// progress line tells how far a run got: it must be present exactly when converted is set.
TEST(Kolbrim, FailuresEndWithStatusOne) {
    const FailureCase cases[] = {
        {"a dictionary without tables",
         {"new-nmrif-to-pdbx", "2XYZ", "empty.cif", "pdbx-mapping.cif", "entry.nmrif", "out.pdbx"},
         {{"empty.cif", "data_empty\n"}},
         "Can't find a table in the source dictionary file.  Cannot continue.\n"},
        {"an input without a data block",
         {"new-nmrif-to-pdbx", "2XYZ", "nmrif-mapping.cif", "pdbx-mapping.cif", "blank.nmrif",
          "out.pdbx"},
         {{"blank.nmrif", "# nothing\n"}},
         "Error: the input file 'blank.nmrif' holds no data block.\n"},
        {"an input text file that cannot be read",
         {"new-nmrif-to-pdbx", "2XYZ", "nmrif-mapping.cif", "pdbx-mapping.cif", "gone.nmrif",
          "out.pdbx"},
         {},
         "cannot open gone.nmrif: No such file or directory\n"},
        {"an output that cannot be created",
         {"new-nmrif-to-pdbx", "2XYZ", "nmrif-mapping.cif", "pdbx-mapping.cif", "entry.nmrif",
          "nowhere/out.pdbx"},
         {},
         "Error: Cannot create the output file 'nowhere/out.pdbx': No such file or directory\n"},
        // A column name with a blank has no CIF form: nothing can be written.
        {"an output that cannot be written",
         {"new-nmrif-to-pdbx", "2XYZ", "nmrif-mapping.cif", "bad-mapping.cif", "entry.nmrif",
          "out.pdbx"},
         {{"bad-mapping.cif", "data_bad\nloop_\n_m.originaltag\n_m.qarnQoxMatchId\n"
                              "'_entry.bad name' M_entry_id\n"}},
         "Error: Cannot write the output file 'out.pdbx'.\n",
         true},
    };
    for (const FailureCase& c : cases) {
        Workspace ws;
        for (const auto& [name, text] : c.files) {
            write_file(ws.dir.file(name), text);
        }
        auto r = ws.kolbrim(c.args);
        EXPECT_EQ(r.status, 1) << c.what;
        // Both sizes are unsigned, so if the error stream were shorter than errEnd, the
        // subtraction below would wrap to a huge position and substr would throw. Stopping here
        // prints the actual text instead.
        ASSERT_GE(r.err.size(), c.errEnd.size()) << c.what << "\n" << r.err;
        EXPECT_EQ(r.err.substr(r.err.size() - c.errEnd.size()), c.errEnd) << c.what;
        // The converter prints this line before it writes, so it appears even when the writing
        // itself then fails, as in the last case.
        EXPECT_EQ(r.out.find("Closing files, writing out.") != std::string::npos, c.converted)
            << c.what;
    }
}

// A fatal error of the post-cooking (an upload list without file names) ends the run before
// the output is written: the output text file keeps only the stub of the new run.
TEST(Kolbrim, FatalPostCookingErrorWritesNoOutput) {
    Workspace ws;
    // The added loop has the Data_file_Sf_category column but no Data_file_name column, which is
    // what triggers the error. The leading line break keeps loop_ apart from the sample's last
    // line.
    write_file(ws.dir.file("upload.nmrif"), sample("entry.nmrif") +
                                               "\nloop_\n_Upload_data.Data_file_Sf_category\n"
                                               " 'Coordinate File'\n");
    auto r = ws.kolbrim({"new-nmrif-to-pdbx", "2XYZ", "nmrif-mapping.cif", "pdbx-mapping.cif",
                         "upload.nmrif", "out.pdbx"});
    // Here any status other than zero is accepted, whereas the failure table above asks for
    // exactly 1.
    EXPECT_NE(r.status, 0);
    const std::string fatal = "Missing Data_file_Sf_category and/or Data_file_name column(s)\n";
    // Guards the subtraction in the next check, which would wrap if the error stream were shorter
    // than the message.
    ASSERT_GE(r.err.size(), fatal.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - fatal.size()), fatal);
    EXPECT_EQ(r.out.find("Closing files, writing out."), std::string::npos);
    // The stub is already on disk when the post-cooking fails, so the file exists and holds
    // nothing but its block header, with none of the converted tables.
    EXPECT_EQ(read_file(ws.dir.file("out.pdbx")), "data_2XYZ\n");
}

} // namespace
