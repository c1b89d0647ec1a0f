// Tests of the package for the structure archive: a session with every kind of upload
// packaged into a folder whose files are compared with the expected names and contents.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StructurePackage.h"
#include "TestSupport.h"
#include "VelkGlobals.h"

namespace {

using velk_test::TempDir;
using velk_test::file_exists;
using velk_test::read_file;
using velk_test::write_file;

// Goes two ways: PackageMatchesExpectedFiles expects it back byte for byte as the deposited
// coordinate file, and CoordinateMergeCodes merges it as the upload of its two pdb cases.
const char kPdb[] =
    "HEADER    TEST\n"
    "REMARK   1 not kept\n"
    "HELIX    1   1 ALA A    1  GLY A    4  1\n"
    "ATOM      1  N   ALA A   1      11.104   6.134  -6.504  1.00  0.00           N\n"
    "  ATOM    2 indented line is not a record\n"
    "TER       2      ALA A   1\n"
    "END\n";

// The rows to be turned down stand between good ones, so a package that counted them would number
// its files wrongly. never.gif is named as an image although no such file is uploaded, and c3 has
// no extension to carry over.
const char kInterface[] =
    "data_qarn\n"
    "loop_\n_Upload_data.Data_file_name\n_Upload_data.Data_file_Sf_category\n"
    "_Upload_data.Data_file_syntax\n"
    "coords.pdb 'Coordinate File' pdb\n"
    "c1.mr 'Constraints File' xplor\n"
    "../secret.mr 'Constraints File' xplor\n"
    "c2.mr 'Constraints File' xplor\n"
    ". 'Constraints File' xplor\n"
    ".. 'Constraints File' xplor\n"
    "c3 'Constraints File' xplor\n"
    "img1.jpg Image jpg\n"
    "img2.png Image png\n"
    "shifts.str 'Assigned chemical shifts' NMR-STAR\n"
    "/etc/passwd Image jpg\n"
    "stop_\n"
    "loop_\n_Chem_comp.Image_file_name\n_Chem_comp.Image_file_format\n_Chem_comp.Name\n"
    "_Chem_comp.QOX_code\n_Chem_comp.Sf_framecode\n"
    "img1.jpg jpg ATP ATP chem_comp_ATP\n"
    "never.gif gif HEM HEM chem_comp_HEM\n"
    "'not applicable' ? ZN ZN chem_comp_ZN\n"
    "stop_\n"
    "_Entry.Replace_QOX_accession_code 1ABC\n"
    "_Entry.QOX_update_details 'Better model'\n"
    "loop_\n_Entity_db_link.Entity_ID\n_Entity_db_link.Database_code\n"
    "_Entity_db_link.Accession_code\n_Entity_db_link.Entry_relation_type\n"
    "1 UNP P12345 ?\n2 UNP ? x\n3 GB AB000 homolog\nstop_\n"
    "loop_\n_Assigned_chem_shift_list.Sf_framecode\n_Assigned_chem_shift_list.Data_file_name\n"
    "_Assigned_chem_shift_list.Entry_ID\nsave_cs shifts.str ?\nstop_\n";

// Stored as .proc.shifts.str beside the upload shifts.str, whose text is the single word
// "original". Since the two texts differ, a package that swapped them would fail the comparison.
const char kShifts[] = "data_s\nloop_\n_Atom_chem_shift.ID\n_Atom_chem_shift.Val\n"
                       "_Atom_chem_shift.Entry_ID\n1 8.1 ?\nstop_\n";

// A folder that cannot be opened gives an empty list, just like an empty one. Names that begin
// with a dot are left out, which drops the entries . and .. but also hidden files.
std::vector<std::string> listing(const std::string& dir) {
    std::vector<std::string> names;
    std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir.c_str()), closedir);
    while (dirent* e = d ? readdir(d.get()) : nullptr)
        if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    // readdir promises no order, while the test compares with names taken from a std::map. Both
    // sort by byte, so D_1000-1.png comes before D_1000.jpg because '-' is less than '.'.
    std::sort(names.begin(), names.end());
    return names;
}

// Members are initialised in the order they are declared, so tmp must stay above the two paths
// built from it.
struct StructurePackageTest : ::testing::Test {
    TempDir tmp;
    std::string session = tmp.file("session");
    std::string pkg = tmp.file("pkg");
    void SetUp() override {
        mkdir(session.c_str(), 0770);
        mkdir((session + "/upload").c_str(), 0770);
        mkdir(pkg.c_str(), 0770);
        // create_dovy_cvs is given no session folder, so the uploads are found through this
        // global. It needs the trailing slash, and it must be cleared in TearDown so that the path
        // does not carry over to a later test in the same process.
        velk_set_text(VELK_SESSION_PATH, (session + "/").c_str());
    }
    void TearDown() override { velk_set_text(VELK_SESSION_PATH, ""); }
    void upload(const std::string& name, const std::string& text) {
        write_file(session + "/upload/" + name, text);
    }
};

TEST_F(StructurePackageTest, PackageMatchesExpectedFiles) {
    const std::map<std::string, std::string> uploads = {
        {"coords.pdb", kPdb},        {"c1.mr", "assign 1\n"}, {"c2.mr", "assign 2\n"},
        {"c3", "assign 3\n"},        {"img1.jpg", "JPG\xff"}, {"img2.png", "PNG\x89"},
        {"shifts.str", "original\n"}, {".proc.shifts.str", kShifts}};
    for (const auto& [name, text] : uploads) upload(name, text);
    // This is the file that ../secret.mr reaches from the upload folder. Because it exists, its
    // absence from the package comes from the refusal and not from a failed open.
    write_file(session + "/secret.mr", "not for the archive\n");
    write_file(tmp.file("nmrif.cif"), kInterface);
    write_file(tmp.file("pdbx.cif"), "data_D_1000\n_struct.title 'A test'\n");

    std::ostringstream log;
    create_dovy_cvs(tmp.file("nmrif.cif"), (pkg + "/").c_str(), "D_1000", "30123",
                    tmp.file("pdbx.cif").c_str(), log);

    // The first file of a kind gets no number and refused rows use none up: c1.mr is plain,
    // ../secret.mr is skipped, c2.mr gets 1, then . and .. are skipped and c3 gets 2. In the
    // ligand table the image that was not uploaded becomes a dot and the "not applicable" row is
    // dropped. The database link of entity 2 is dropped for its null accession code, while the
    // null relation type of entity 1 stays as ?.
    const std::map<std::string, std::string> expected = {
        {"D_1000-coords-deposited.pdb", kPdb},
        {"D_1000-constr-deposited.mr", "assign 1\n"},
        {"D_1000-constr-deposited1.mr", "assign 2\n"},
        {"D_1000-constr-deposited2", "assign 3\n"},
        {"D_1000.jpg", "JPG\xff"},
        {"D_1000-1.png", "PNG\x89"},
        {"D_1000-shifts-original.shifts.str", "original\n"},
        {"D_1000-shifts-deposited.cif",
         read_file(velk_test::source_path("tests/deposition/expected/package-shifts.cif"))},
        {"D_1000-deposited.cif",
         read_file(velk_test::source_path("tests/deposition/expected/package-deposited.cif"))},
        {"D_1000-ligand-info.txt",
         "file_name\tfile_format\tligand_name\tQOX_code\tQARN_ID\n"
         "D_1000.jpg\tjpg\tATP\tATP\tchem_comp_ATP\t\n"
         ".\tgif\tHEM\tHEM\tchem_comp_HEM\t\n"},
        {"D_1000-update-info.str",
         "data_D_1000_update_info\n#\n_Entry.Replace_QOX_accession_code    1ABC\n"
         "_Entry.QOX_update_details\n;\nBetter model\n;\n"},
        {"D_1000-database-info.txt",
         "entity_id\tdb_code\taccession_code\trelation_type\tentry_ID\n"
         "1\tUNP\tP12345\t?\tD_1000\n3\tGB\tAB000\thomolog\tD_1000\n"},
    };
    std::vector<std::string> names;
    for (const auto& [name, text] : expected) {
        names.push_back(name);
        EXPECT_EQ(read_file(pkg + "/" + name), text) << name;
    }
    // Nothing else: no work files left, no file taken from outside the upload folder.
    EXPECT_EQ(listing(pkg), names) << log.str();
    // The line end after the name makes the match exact; without it the search for .. would
    // already be met by the line for ../secret.mr.
    for (const char* refused : {"../secret.mr", "/etc/passwd", ".."})
        EXPECT_NE(log.str().find(std::string("Refused upload file name ") + refused + "\n"),
                  std::string::npos)
            << refused;
}

// Both cases share one package folder, so the first must leave it empty for the check of the
// second to hold. The second input lacks only the Data_file_Sf_category column.
TEST_F(StructurePackageTest, MissingUploadTableOrColumns) {
    struct Case {
        const char* cif;
        const char* text;
    } cases[] = {
        {"data_x\n_Entry.ID 1\n", "create_dovy_cvs(): No _Upload_data table in input file!\n"},
        {"data_x\nloop_\n_Upload_data.Data_file_name\n_Upload_data.Data_file_syntax\na b\nstop_\n",
         "create_dovy_cvs(): Missing columns in _Upload_data table!\n"},
    };
    for (const Case& c : cases) {
        write_file(tmp.file("nmrif.cif"), c.cif);
        std::ostringstream log;
        create_dovy_cvs(tmp.file("nmrif.cif"), (pkg + "/").c_str(), "D_1", "1",
                        tmp.file("pdbx.cif").c_str(), log);
        EXPECT_NE(log.str().find(c.text), std::string::npos) << log.str();
        EXPECT_TRUE(listing(pkg).empty());
    }
}

// The codes belong to each function: -2 means no atom_site table in the upload for
// merge_cif_coords, but a deposit file with two blocks for merge_pdb_coords.
TEST_F(StructurePackageTest, CoordinateMergeCodes) {
    const std::string oneBlock = "data_p\n_struct.title t\n";
    const std::string atoms = "data_u\nloop_\n_atom_site.id\n_atom_site.type_symbol\n1 N\nstop_\n";
    struct Case {
        const char* what;
        bool pdb;
        std::string upload;
        std::string pdbx;
        int code;
        const char* text;
    } cases[] = {
        {"cif merged", false, atoms, oneBlock, 0, ""},
        {"cif two blocks", false, atoms + "data_v\n_x.y 1\n", oneBlock, -1,
         "2 data blocks in upload file "},
        {"cif no atom_site", false, "data_u\n_x.y 1\n", oneBlock, -2, "No atom_site table in upload file "},
        {"cif pdbx two blocks", false, atoms, oneBlock + "data_q\n_x.y 1\n", -3,
         "2 data blocks in deposit file "},
        {"pdb merged", true, kPdb, oneBlock, 0, ""},
        {"pdb pdbx two blocks", true, kPdb, oneBlock + "data_q\n_x.y 1\n", -2,
         "2 data blocks in deposit file "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(tmp.file("upl"), c.upload);
        // A successful merge changes the deposit file in place, so it is written anew for each
        // case.
        write_file(tmp.file("pdbx.cif"), c.pdbx);
        std::ostringstream log;
        const int code = c.pdb ? merge_pdb_coords(tmp.file("upl").c_str(), tmp.file("pdbx.cif").c_str(), log)
                               : merge_cif_coords(tmp.file("upl").c_str(), tmp.file("pdbx.cif").c_str(), log);
        EXPECT_EQ(code, c.code);
        // The message must open the log, which is why each case has its own stream. An empty text
        // is found at 0 in any log, so merged cases put no demand on it.
        EXPECT_EQ(log.str().find(c.text), 0u) << log.str();
        // A failed merge must leave the deposit file exactly as it was.
        if (code != 0) EXPECT_EQ(read_file(tmp.file("pdbx.cif")), c.pdbx);
        else EXPECT_NE(read_file(tmp.file("pdbx.cif")), c.pdbx);
    }
    std::ostringstream log;
    // The deposit file still has the two blocks of the last case, which alone would give -2. The
    // result -1 shows that the missing upload is reported first.
    EXPECT_EQ(merge_pdb_coords(tmp.file("missing").c_str(), tmp.file("pdbx.cif").c_str(), log), -1);
    EXPECT_EQ(log.str(), "Cannot open upload file " + tmp.file("missing") + "\n");
}

} // namespace
