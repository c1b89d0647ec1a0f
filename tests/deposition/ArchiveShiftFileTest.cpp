// Tests of the archive's chemical-shift file: several uploads added one call at a time,
// the result compared with the expected CIF text and read back by the STAR library.
#include <sys/stat.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ArchiveShiftFile.h"
#include "DataLoopNode.h"
#include "DataValueNode.h"
#include "DepositionFixtures.h"
#include "StarFileNode.h"
#include "StarParser.h"
#include "TestSupport.h"
#include "vorrant2.h"

namespace {

using deposition_test::OpenFile;
using deposition_test::TableSpec;
using deposition_test::WriteTables;
using velk_test::TempDir;
using velk_test::read_file;
using velk_test::write_file;

const TableSpec kReferences{"Chem_shift_reference",
                            {"Sf_framecode", "Sf_ID", "Entry_ID", "ID", "Proton_shifts_flag"},
                            {{"chem_shift_reference_1", "1", "?", "1", "yes"}}};
const TableSpec kReferenceLines{
    "Chem_shift_ref",
    {"Sf_ID", "Atom_type", "Indirect_shift_ratio", "sd_Correction_val", "Entry_ID"},
    {{"1", "H", "1.0", "x", "?"}, {"2", "N", "0.1", "x", "?"}, {"1", "C", "0.25", "x", "?"}}};
const TableSpec kLists{
    "Assigned_chem_shift_list",
    {"Sf_framecode", "Sf_ID", "Data_file_name", "Entry_ID", "Sample_condition_list_label", "ID"},
    {{"save_shifts", "1", "a.str", "?", "$cond", "1"},
     {"save_shifts", "2", "b.str", "?", "$cond", "2"},
     {"save_shifts", "3", "c.str", "?", "$cond", "3"}}};

// One shift loop block: no Atom_isotope_number, an sd_ column and a column outside the list.
std::string shift_block(const std::string& name, const std::string& first) {
    return "data_" + name +
           "\nloop_\n_Atom_chem_shift.ID\n_Atom_chem_shift.Atom_ID\n_Atom_chem_shift.Val\n"
           "_Atom_chem_shift.sd_Val\n_Atom_chem_shift.Sf_ID\n_Atom_chem_shift.Extra_column\n"
           "_Atom_chem_shift.Assigned_chem_shift_list_ID\n_Atom_chem_shift.Entry_ID\n"
           "1 H " + first + " s 1 e 7 ?\n2 N 120.5 s 1 e 7 ?\nstop_\n";
}

struct StarBlocks {
    std::vector<std::string> names;
    std::vector<std::string> values; // every _Atom_chem_shift.<tag> value, in file order
};

// The file read back by the project's STAR library.
StarBlocks read_back(const std::string& path, const std::string& tag) {
    StarBlocks out;
    FILE* in = std::fopen(path.c_str(), "r");
    EXPECT_NE(in, nullptr);
    if (in == nullptr) return out;
    yyin = in;
    const int rc = yyparse();
    std::fclose(in);
    yyin = nullptr;
    EXPECT_EQ(rc, 0);
    std::unique_ptr<StarFileNode> tree(AST);
    AST = nullptr;
    if (!tree) return out;
    for (BlockNode* block : *tree->GiveMyDataBlockList()) {
        out.names.push_back(block->myName());
        for (DataNode* node : *block->GiveMyDataList()) {
            if (!node->isOfType(ASTnode::DATALOOPNODE)) continue;
            std::unique_ptr<ASTlist<DataValueNode*>> column(
                static_cast<DataLoopNode*>(node)->returnLoopValues(tag));
            if (column)
                for (DataValueNode* v : *column) out.values.push_back(v->myValue());
        }
    }
    return out;
}

struct ArchiveShiftFileTest : ::testing::Test {
    TempDir tmp;
    std::string session = tmp.file("Table-db.odb");
    std::string dest = tmp.file("pkg/D_1-shifts-deposited.cif");
    void SetUp() override {
        mkdir(tmp.file("pkg").c_str(), 0770);
        mkdir(tmp.file("upload").c_str(), 0770);
    }
    void append(const std::string& own, const std::string& text, std::ostream& log) {
        const std::string src = tmp.file("upload/.proc." + own);
        write_file(src, text);
        std::unique_ptr<CifFileObj> fobj = OpenFile(session, READ_MODE);
        EXPECT_EQ(append_shift_file(fobj.get(), "30123", src.c_str(), dest.c_str(), log), 1);
    }
};

// Four uploads, the last with two blocks and no list row of its own: reference block first,
// blocks named after the list framecodes with "_dup" for repeats, 33 loop columns in order,
// banned tags gone and every entry id the data bank's number.
TEST_F(ArchiveShiftFileTest, FourUploadsMatchExpectedFile) {
    WriteTables(session, "qarn", {kReferences, kReferenceLines, kLists});
    std::ostringstream log;
    append("a.str", shift_block("a", "8.10"), log);
    const std::string afterFirst = read_file(dest);
    append("b.str", shift_block("b", "8.20"), log);
    append("c.str", shift_block("c", "8.30"), log);
    append("my file", shift_block("m1", "8.40") + shift_block("m2", "8.50"), log);

    EXPECT_EQ(read_file(dest),
              read_file(velk_test::source_path("tests/deposition/expected/archive-shifts.cif")));
    // A later call keeps what the first call wrote in front.
    EXPECT_EQ(read_file(dest).compare(0, afterFirst.find("data_shifts"), afterFirst, 0,
                                      afterFirst.find("data_shifts")),
              0);

    const StarBlocks ids = read_back(dest, "_Atom_chem_shift.Entry_ID");
    EXPECT_EQ(ids.names, (std::vector<std::string>{"data_chem_shift_reference_1", "data_shifts",
                                                   "data_shifts_dup", "data_shifts_dup_dup",
                                                   "data_assigned_chem_shift_list_4",
                                                   "data_assigned_chem_shift_list_4_dup"}));
    EXPECT_EQ(ids.values, std::vector<std::string>(10, "30123"));
    EXPECT_EQ(read_back(dest, "_Atom_chem_shift.Val").values,
              (std::vector<std::string>{"8.10", "120.5", "8.20", "120.5", "8.30", "120.5", "8.40",
                                        "120.5", "8.50", "120.5"}));
    EXPECT_TRUE(read_back(dest, "_Atom_chem_shift.sd_Val").values.empty());
    EXPECT_TRUE(read_back(dest, "_Atom_chem_shift.Extra_column").values.empty());

    EXPECT_NE(log.str().find("  DID NOT FIND an assigned chem shift to match the filename my file\n"),
              std::string::npos);
    // The debug copy of the work file lies beside the package folder.
    const std::string marker = "to a temp debug name (";
    const std::size_t at = log.str().rfind(marker);
    ASSERT_NE(at, std::string::npos);
    const std::string copy = log.str().substr(at + marker.size(),
                                              log.str().find(')', at) - at - marker.size());
    EXPECT_EQ(copy.rfind(tmp.path() + "/pkg.debug-shift-obj-", 0), 0u) << copy;
    EXPECT_EQ(read_file(copy), read_file(dest + "-tmp.obj.erase_this_file"));
}

// Without reference and list tables in the session, the blocks keep their bare-word names:
// blanks become "_" and several blocks of one file are numbered from 1.
TEST_F(ArchiveShiftFileTest, BareWordBlockNames) {
    WriteTables(session, "qarn", {});
    std::ostringstream log;
    append("my file", shift_block("m1", "8.40") + shift_block("m2", "8.50"), log);
    EXPECT_EQ(read_back(dest, "_Atom_chem_shift.ID").names,
              (std::vector<std::string>{"data_my_file_1", "data_my_file_2"}));
    EXPECT_NE(log.str().find("  bareWordDestBlockName my_file_2\n"), std::string::npos);
}

// A source whose parse log holds only warnings keeps its shifts; one with an error is
// reported in the log.
TEST_F(ArchiveShiftFileTest, WarningsDoNotDropTheSource) {
    WriteTables(session, "qarn", {});
    struct Case {
        const char* own;
        std::string text;
        std::size_t values; // shift values in the destination after the call
        bool reported;
    } cases[] = {
        {"warned.str", "data_w\n_Note.text one\n_Note.text two\n" + shift_block("w2", "8.1").substr(7),
         2, false},
        {"broken.str", "data_e\n_Note.text\n;never closed\n", 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.own);
        std::ostringstream log;
        append(c.own, c.text, log);
        EXPECT_EQ(read_back(dest, "_Atom_chem_shift.Val").values.size(), c.values) << log.str();
        EXPECT_EQ(log.str().find("Cannot open ") != std::string::npos, c.reported) << log.str();
    }
}

} // namespace
