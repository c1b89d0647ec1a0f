// Coordinate and constraints files through the upload chain, called as the upload program calls
// it for other files: the precheck and its refusals, the site's translator and table converter
// with the converted tables inserted, the empty constraints file, the previous coordinate file,
// the shift-versus-coordinate gate with its folder of rejected uploads, and the two files'
// names in Deposited_data_files.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "CifBuilder.h"
#include "CifViewObj.h"
#include "CoordinateShiftGate.h"
#include "CoordinateUpload.h"
#include "DepositedFiles.h"
#include "HangingProgram.h"
#include "SessionHold.h"
#include "UploadFolderChanges.h"
#include "UploadProcessing.h"
#include "UploadSite.h"
#include "UploadState.h"
#include "WebEscape.h"
#include "TextPatterns.h"
#include "../site/SiteChanges.h"

namespace {

using namespace upload_test;
using velk_test::file_exists;
using velk_test::read_file;

// The test structure entry, its method made NMR as the deposition's method requires.
std::string nmr_mmcif()
{
    return velk_test::re_replace(testdata("mmcif-5i55.cif"), "'X-RAY DIFFRACTION'", "'SOLUTION NMR'");
}

std::string pdb_atom(int serial, const char* atom, double x, double y, double z)
{
    char line[96];
    std::snprintf(line, sizeof line, "ATOM  %5d  %-3s SER A   2    %8.3f%8.3f%8.3f  1.00  0.00           %c\n",
                  serial, atom, x, y, z, atom[0]);
    return line;
}

std::string nmr_pdb()
{
    return "HEADER    TEST PEPTIDE\nEXPDTA    SOLUTION NMR\n" + pdb_atom(1, "N", 11.104, 13.207, 2.1) +
           pdb_atom(2, "CA", 12.56, 13.207, 2.1) + pdb_atom(3, "C", 13.1, 14.6, 2.1) + "END\n";
}

// A session after the editor driver, and processSubmission run on it as the upload program runs
// it: the received file in a folder of its own, the session's dictionary, table file and view
// open, the table file closed afterwards and the upload folder brought in step with it.
struct ChainSession {
    std::string id = edited_session();
    velk_test::TempDir received;
    bool replaceEntered = false; // the depositor has allowed an upload to replace entered data

    ChainSession() { std::filesystem::create_directories(upload_dir(id)); }

    bool submit(const std::string& name, const std::string& content, const char* category, const char* syntax,
                bool suppressPrecheck = false)
    {
        const std::string path = received.file(name);
        velk_test::write_file(path, content);
        session_test::start_request("ufid=" + id);
        global_overwriteFlg = true;
        g_enteredData = {replaceEntered ? EnteredData::Replace : EnteredData::Ask, false};
        CifBuilder dictionary(VELK_MDATA_DICT_PATH);
        dictionary.BuildDictionaryList();
        dictionary.SetContext(VELK_MDATA_DICT_NAME);
        CifFileObj file(VELK_TABLE_OBJECT_FILE_PATH, UPDATE_MODE, 140, "?", 0, 0);
        CifViewObj view(VELK_VIEW_OBJECT_FILE_PATH, VELK_VIEW_NAME, 0);
        std::unique_ptr<char[]> block(file.GetBlockName(0));
        ISTable* uploads = file.GetTablePtr(block.get(), "Upload_data");
        UploadFolderChanges changes(upload_dir(id), VELK_TABLE_OBJECT_FILE_PATH);
        const bool recorded = processSubmission(nullptr, dictionary, &file, &view, &uploads, path.c_str(), category,
                                                NOT_EXCLUSIVE, syntax, upload_dir(id).c_str(), true, suppressPrecheck,
                                                changes);
        if (file.CloseFile(TblFileObj::MAKE_BIN, 0) == 0) changes.Commit();
        return recorded;
    }

    std::string message() const { return file_exists(messages(id)) ? read_file(messages(id)) : ""; }
    void clear_message() const { std::remove(messages(id).c_str()); }
    // Name and syntax of the coordinate file, then of the constraints file.
    std::vector<std::string> deposited() const
    {
        const auto rows = table_rows(id, "Deposited_data_files");
        std::unique_ptr<CifFileObj> file = deposition_test::OpenFile(session_dir(id) + "Table-db.odb", READ_MODE);
        ISTable* t = file->GetTablePtr("new_entry", "Deposited_data_files");
        std::vector<std::string> out;
        for (const char* c : {"Atomic_coordinate_file_name", "Atomic_coordinate_file_syntax", "Constraint_file_name",
                              "Constraint_file_syntax"})
            out.push_back(rows.at(0).at(static_cast<std::size_t>(t->GetColumnIndex(c))));
        return out;
    }
    bool holds(const char* table, const std::string& name) const
    {
        for (const auto& row : table_rows(id, table))
            for (const std::string& cell : row)
                if (cell == name) return true;
        return false;
    }
};

const char kTitle[] = "Crystal Structure of the Virulent PSM-alpha3 Peptide Forming a Cross-alpha amyloid-like Fibril";
const std::vector<std::string> kNothingDeposited{"?", "?", "?", "?"};

// One coordinate file handed to the chain.
struct CoordinateCase {
    const char* what;
    const char* name;
    std::string content;
    const char* syntax;
};

TEST(CoordinateUpload, CoordinateFilesBecomeTheSessionsTables)
{
    ASSERT_SITE_LAID_OUT();
    const struct : CoordinateCase {
        const char* log;    // the translator's log among the session's work files ("" for none)
        const char* entity; // an entity name the session then holds ("" for none looked at)
    } cases[] = {
        {"mmCIF chosen as cif", "psm.cif", nmr_mmcif(), "cif", "mmcif_to_pdbx.out", ""},
        {"mmCIF chosen as mmCif (not prechecked)", "psm", nmr_mmcif(), "mmCif", "mmcif_to_pdbx.out", ""},
        {"PDB chosen as pdb", "peptide.ent", nmr_pdb(), "pdb", "pdb_to_pdbx.out", ""},
        {"PDB chosen as PDB", "peptide.pdb", nmr_pdb(), "PDB", "pdb_to_pdbx.out", ""},
        {"PDBx as it stands", "psm.pdbx", nmr_mmcif(), "pdbx", "", "Psm alpha-3"},
    };
    for (const auto& c : cases) {
        ChainSession s;
        EXPECT_TRUE(s.submit(c.name, c.content, kCoordinateCategory, c.syntax)) << c.what << s.message();
        // The only message is the report of what the forms took; the file itself is kept whole,
        // so none of its categories is reported as skipped.
        const std::string msg = s.message();
        EXPECT_NE(msg.find("The file <tt>" + std::string(c.name) + "</tt> was taken."), std::string::npos) << c.what << msg;
        EXPECT_EQ(msg.find("not taken by this site"), std::string::npos) << c.what << msg;
        EXPECT_EQ(msg.find("color:red"), std::string::npos) << c.what << msg;
        EXPECT_EQ(read_file(upload_dir(s.id) + c.name), c.content) << c.what;
        EXPECT_EQ(uploaded(s.id), (std::vector<std::vector<std::string>>{{c.name, kCoordinateCategory, c.syntax}}))
            << c.what;
        EXPECT_EQ(s.deposited(), (std::vector<std::string>{c.name, c.syntax, "?", "?"})) << c.what;
        // The converted tables stand beside the other work files of the session.
        EXPECT_TRUE(file_exists(session_dir(s.id) + c.name + ".nmrif")) << c.what;
        EXPECT_TRUE(file_exists(session_dir(s.id) + "kolbrim.out")) << c.what;
        if (*c.log) {
            EXPECT_TRUE(file_exists(session_dir(s.id) + c.log)) << c.what;
        }
        // The work folder is gone; the gate is for depositions to the structure archive only.
        for (const auto& e : std::filesystem::directory_iterator(session_dir(s.id)))
            EXPECT_EQ(e.path().filename().string().rfind(kConversionWorkFolderPrefix, 0), std::string::npos) << e.path();
        EXPECT_FALSE(file_exists(session_dir(s.id) + "rejected_upload")) << c.what;
        if (c.content != nmr_pdb()) {
            // What the translator keeps of an mmCIF file, and what the table converter maps.
            EXPECT_TRUE(s.holds("Entry", kTitle)) << c.what;
        }
        if (*c.entity) {
            EXPECT_TRUE(s.holds("Entity", c.entity)) << c.what;
        }
    }
}

TEST(CoordinateUpload, APrecheckRefusalKeepsTheFileOut)
{
    ASSERT_SITE_LAID_OUT();
    const struct : CoordinateCase {
        const char* problem;
    } cases[] = {
        {"an X-ray structure", "5i55.cif", testdata("mmcif-5i55.cif"), "cif",
         "Selected wrong method (NMR) for experimental type (X-RAY DIFFRACTION)"},
        {"mmCIF chosen as PDB", "psm.pdb", nmr_mmcif(), "pdb",
         "Selected file type is PDB, but the file is not in PDB format"},
        {"impossible atoms", "far.pdb", "EXPDTA    SOLUTION NMR\n" + pdb_atom(1, "N", 9999, -9999.5, 9998.1), "pdb",
         "Non-sense Coordinates:\n"},
        {"a name that is markup", "<b>x.cif", "data_x\n", "cif", "No Coordinates"},
    };
    for (const auto& c : cases) {
        ChainSession s;
        EXPECT_FALSE(s.submit(c.name, c.content, kCoordinateCategory, c.syntax)) << c.what;
        const std::string msg = s.message();
        EXPECT_EQ(msg.rfind("Error For File: " + html_escape(c.name) + "<br/>\n<pre>", 0), 0u) << c.what << msg;
        EXPECT_NE(msg.find(html_escape(c.problem)), std::string::npos) << c.what << msg;
        EXPECT_NE(msg.find("</pre>\n<h3>Uploading aborted.  Please correct above errors first.</h3>\n"),
                  std::string::npos)
            << c.what;
        EXPECT_FALSE(file_exists(upload_dir(s.id) + c.name)) << c.what;
        EXPECT_TRUE(uploaded(s.id).empty()) << c.what;
        EXPECT_EQ(s.deposited(), kNothingDeposited) << c.what;
        EXPECT_EQ(read_file(session_dir(s.id) + "progressBar.txt"), "Precheck Coordinate file...\n100\n") << c.what;
    }
    // Without the precheck the X-ray structure is taken.
    ChainSession s;
    EXPECT_TRUE(s.submit("5i55.cif", testdata("mmcif-5i55.cif"), kCoordinateCategory, "cif", true)) << s.message();
    EXPECT_EQ(s.deposited(), (std::vector<std::string>{"5i55.cif", "cif", "?", "?"}));
}

TEST(CoordinateUpload, ConstraintsFilesAreStoredAndNamedUnlessEmpty)
{
    ASSERT_SITE_LAID_OUT();
    ChainSession s;
    EXPECT_FALSE(s.submit("empty.tbl", "", kConstraintsCategory, "xplor"));
    EXPECT_EQ(s.message(), "<p style='color:red; font-size:1.2em;'>Zero-byte upload: the file <tt>empty.tbl</tt> "
                           "is empty and was not accepted.</p>\n");
    EXPECT_FALSE(file_exists(upload_dir(s.id) + "empty.tbl"));
    EXPECT_EQ(s.deposited(), kNothingDeposited);
    s.clear_message();

    const std::string restraints = "assign (resid 2 and name HA) (resid 5 and name HN) 2.5 0.7 1.0\n";
    EXPECT_TRUE(s.submit("noe's & more.tbl", restraints, kConstraintsCategory, "xplor"));
    EXPECT_EQ(s.message(), "");
    EXPECT_EQ(read_file(upload_dir(s.id) + "noe's & more.tbl"), restraints);
    EXPECT_EQ(uploaded(s.id), (std::vector<std::vector<std::string>>{{"noe's & more.tbl", kConstraintsCategory, "xplor"}}));
    EXPECT_EQ(s.deposited(), (std::vector<std::string>{"?", "?", "noe's & more.tbl", "xplor"}));
    // Restraints in mmCIF are neither prechecked nor converted as coordinates.
    EXPECT_TRUE(s.submit("restraints.cif", "data_r\n_Gen_dist_constraint.ID 1\n", kConstraintsCategory, "cif"));
    EXPECT_EQ(s.message(), "");
    EXPECT_EQ(s.deposited(), (std::vector<std::string>{"?", "?", "restraints.cif", "cif"}));
    EXPECT_FALSE(file_exists(session_dir(s.id) + "restraints.cif.nmrif"));
    // An empty file of another category is no constraints file.
    EXPECT_TRUE(s.submit("blank.png", "", "Image", ""));
}

TEST(CoordinateUpload, ANewCoordinateFileReplacesThePreviousOne)
{
    ASSERT_SITE_LAID_OUT();
    ChainSession s;
    ASSERT_TRUE(s.submit("first.pdb", nmr_pdb(), kCoordinateCategory, "pdb")) << s.message();
    // A refused file leaves the previous one as it was.
    EXPECT_FALSE(s.submit("xray.cif", testdata("mmcif-5i55.cif"), kCoordinateCategory, "cif"));
    EXPECT_TRUE(file_exists(upload_dir(s.id) + "first.pdb"));
    EXPECT_EQ(s.deposited(), (std::vector<std::string>{"first.pdb", "pdb", "?", "?"}));
    s.clear_message();

    // The second file's entities would replace the first one's: asked first, then allowed.
    EXPECT_FALSE(s.submit("second.cif", nmr_mmcif(), kCoordinateCategory, "cif"));
    EXPECT_NE(s.message().find("was not taken yet"), std::string::npos) << s.message();
    EXPECT_TRUE(file_exists(upload_dir(s.id) + "first.pdb"));
    EXPECT_EQ(s.deposited(), (std::vector<std::string>{"first.pdb", "pdb", "?", "?"}));
    s.replaceEntered = true;
    ASSERT_TRUE(s.submit("second.cif", nmr_mmcif(), kCoordinateCategory, "cif")) << s.message();
    EXPECT_FALSE(file_exists(upload_dir(s.id) + "first.pdb"));
    EXPECT_TRUE(file_exists(upload_dir(s.id) + "second.cif"));
    EXPECT_EQ(s.deposited(), (std::vector<std::string>{"second.cif", "cif", "?", "?"}));

    // A frozen coordinate file is never removed by a later one.
    {
        CifFileObj file((session_dir(s.id) + "Table-db.odb").c_str(), UPDATE_MODE, 140, "?", 0, 0);
        ISTable* t = file.GetTablePtr("new_entry", "Upload_data");
        ASSERT_GE(t->GetColumnIndex("Data_file_immutable_flag"), 0);
        const auto rows = deposition_test::RowsOf(t);
        const auto second = std::find_if(rows.begin(), rows.end(), [&](const auto& row) {
            return row.at(static_cast<std::size_t>(t->GetColumnIndex("Data_file_name"))) == "second.cif";
        });
        ASSERT_NE(second, rows.end());
        CifString yes("yes");
        t->UpdateCell(yes, t->GetColumnIndex("Data_file_immutable_flag"), static_cast<int>(second - rows.begin()));
        file.WriteTable(t, "new_entry", "Upload_data");
        file.CloseFile(TblFileObj::MAKE_BIN, 0);
    }
    ASSERT_TRUE(s.submit("third.pdb", nmr_pdb(), kCoordinateCategory, "pdb")) << s.message();
    EXPECT_TRUE(file_exists(upload_dir(s.id) + "second.cif"));
    EXPECT_EQ(s.deposited(), (std::vector<std::string>{"third.pdb", "pdb", "?", "?"}));
}

// A file without atoms, or one in no coordinate syntax, never becomes the coordinate file,
// whatever the letter case of its syntax and whether or not it is prechecked: the earlier
// coordinate file stays, named in Deposited_data_files.
TEST(CoordinateUpload, AFileWithoutAtomsNeverReplacesTheCoordinateFile)
{
    ASSERT_SITE_LAID_OUT();
    const std::string noAtoms = "HEADER    TEST PEPTIDE\nEXPDTA    SOLUTION NMR\nEND\n";
    const struct : CoordinateCase {
        bool suppressPrecheck;
        const char* told;
    } cases[] = {
        {{"empty, chosen as PDB", "empty.pdb", "", "PDB"}, false, "does not contain coordinates"},
        {{"no atoms, chosen as PDB", "bare.pdb", noAtoms, "PDB"}, false, "does not contain coordinates"},
        {{"no atoms, not prechecked", "bare.pdb", noAtoms, "pdb"}, true, "the file holds no atom coordinates."},
        {{"empty, not prechecked", "empty.pdb", "", "Pdb"}, true, "the file holds no atom coordinates."},
        {{"mmCIF without atoms, chosen as CIF", "bare.cif", "data_bare\n_exptl.method 'SOLUTION NMR'\n", "CIF"},
         false,
         "No Coordinates"},
        {{"no coordinate syntax", "peptide.xyz", nmr_pdb(), "xyz"}, true, "is not one of the coordinate formats"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ChainSession s;
        ASSERT_TRUE(s.submit("first.pdb", nmr_pdb(), kCoordinateCategory, "pdb")) << s.message();
        const std::string tables = read_file(session_dir(s.id) + "Table-db.odb");
        s.clear_message();
        EXPECT_FALSE(s.submit(c.name, c.content, kCoordinateCategory, c.syntax, c.suppressPrecheck));
        EXPECT_NE(s.message().find(c.told), std::string::npos) << s.message();
        EXPECT_EQ(read_file(upload_dir(s.id) + "first.pdb"), nmr_pdb());
        EXPECT_FALSE(file_exists(upload_dir(s.id) + c.name));
        EXPECT_EQ(s.deposited(), (std::vector<std::string>{"first.pdb", "pdb", "?", "?"}));
        EXPECT_EQ(uploaded(s.id), (std::vector<std::vector<std::string>>{{"first.pdb", kCoordinateCategory, "pdb"}}));
    }
}

TEST(CoordinateUpload, AFailingConversionIsToldAndNothingIsRecorded)
{
    ASSERT_SITE_LAID_OUT();
    const std::string corvixSwitch = Site().root + "/velk/site/fail-corvix";
    const std::string mapping = Site().config + "/nmrif-mapping.cif";
    const struct {
        const char* what;
        std::string off; // a site file put aside for the case
        bool translatorFails;
        const char* told;
    } cases[] = {
        {"the translator fails", "", true,
         "could not be converted from its coordinate format to PDBx: the translator failed (exit status 1)."},
        {"a mapping dictionary is missing", mapping, false,
         "could not be converted from PDBx to the deposition tables: the site's mapping dictionary "
         "nmrif-mapping.cif cannot be read."},
    };
    for (const auto& c : cases) {
        ChainSession s;
        if (c.translatorFails) velk_test::write_file(corvixSwitch, "");
        if (!c.off.empty()) std::filesystem::rename(c.off, c.off + ".kept");
        EXPECT_FALSE(s.submit("coords.pdb", nmr_pdb(), kCoordinateCategory, "pdb")) << c.what;
        std::remove(corvixSwitch.c_str());
        if (!c.off.empty()) std::filesystem::rename(c.off + ".kept", c.off);
        EXPECT_NE(s.message().find(c.told), std::string::npos) << c.what << s.message();
        EXPECT_NE(s.message().find("The upload was not accepted."), std::string::npos) << c.what;
        EXPECT_FALSE(file_exists(upload_dir(s.id) + "coords.pdb")) << c.what;
        EXPECT_TRUE(uploaded(s.id).empty()) << c.what;
        EXPECT_EQ(s.deposited(), kNothingDeposited) << c.what;
    }
}

// A PDB translator that hangs past the site's bound is ended with what it started: the
// depositor is told that the translation was stopped and after how long, and nothing of the
// upload is recorded.
TEST(CoordinateUpload, ATranslatorThatHangsIsStoppedAndNamed)
{
    ASSERT_SITE_LAID_OUT();
    ChainSession s;
    // Each submission reads the site's configuration anew: the bound is set there.
    const site_test::Configured bound(
        std::vector<std::pair<std::string, std::string>>{{"CONVERTER_TIME_LIMIT_SECONDS", "1"}});
    const std::string translator = Site().root + "/dovy/bin/corvix";
    const site_test::ReplacedProgram aside(translator, "");
    const bool recorded = bounded_test::ended_at_the_bound(
        translator, [&] { return s.submit("coords.pdb", nmr_pdb(), kCoordinateCategory, "pdb"); });
    EXPECT_FALSE(recorded);
    EXPECT_NE(s.message().find("could not be converted from its coordinate format to PDBx: the translator did not "
                               "finish within 1 seconds and was stopped."),
              std::string::npos)
        << s.message();
    EXPECT_NE(s.message().find("The upload was not accepted."), std::string::npos) << s.message();
    EXPECT_FALSE(file_exists(upload_dir(s.id) + "coords.pdb"));
    EXPECT_TRUE(uploaded(s.id).empty());
    EXPECT_EQ(s.deposited(), kNothingDeposited);
}

TEST(CoordinateUpload, HostileNamesReachNoShell)
{
    ASSERT_SITE_LAID_OUT();
    for (const char* name : {"x'; touch pwned; echo '.pdb", "$(touch pwned).pdb", "a!1 `touch pwned`.pdb", "-o 2.pdb"}) {
        ChainSession s;
        EXPECT_TRUE(s.submit(name, nmr_pdb(), kCoordinateCategory, "pdb")) << name << s.message();
        EXPECT_EQ(s.deposited(), (std::vector<std::string>{name, "pdb", "?", "?"})) << name;
        for (const std::string& dir : {upload_dir(s.id), session_dir(s.id), Site().cgi + "/"})
            EXPECT_FALSE(file_exists(dir + "pwned")) << name << " in " << dir;
    }
}

TEST(CoordinateUpload, TheGateKeepsRejectedFilesBesideTheUploads)
{
    ASSERT_SITE_LAID_OUT();
    const std::string failSwitch = Site().root + "/velk/site/fail-harlomet";
    const struct {
        const char* what;
        bool failing;
        bool bypass;
        bool rejected;
    } cases[] = {
        {"the comparer passes", false, false, false},
        {"the comparer reports errors", true, false, true},
        {"errors while staff bypass the checks", true, true, false},
    };
    for (const auto& c : cases) {
        ChainSession s;
        session_test::start_request("ufid=" + s.id);
        const std::string uploads = upload_dir(s.id);
        velk_test::write_file(uploads + "coords.pdb", nmr_pdb());
        velk_test::write_file(uploads + ".proc.shifts.str", testdata("entry-15000-v3.str"));
        const std::string pdbx = s.received.file("coords.pdb.cif");
        velk_test::write_file(pdbx, nmr_mmcif());
        if (c.failing) velk_test::write_file(failSwitch, "");
        if (c.bypass) velk_test::write_file(session_dir(s.id) + "bypass_upload_checks_enabled", "");
        auto files = std::unique_ptr<ISTable>(deposition_test::MakeTable(
            {"Upload_data", {"Data_file_name", "Data_file_Sf_category"},
             {{"shifts.str", "NMR-STAR file/Assigned NMR chemical shifts"}}}));
        const bool rejected = coordinate_gate_rejects(uploads.c_str(), "coords.pdb", pdbx, files.get());
        std::remove(failSwitch.c_str());
        EXPECT_EQ(rejected, c.rejected) << c.what << s.message();
        const std::string kept = session_dir(s.id) + "rejected_upload/";
        EXPECT_EQ(file_exists(kept + "coords.pdb"), c.rejected) << c.what;
        if (c.rejected) {
            EXPECT_EQ(read_file(kept + "coords.pdb"), nmr_pdb()) << c.what;
            struct stat st;
            ASSERT_EQ(stat(kept.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0755u) << c.what;
        }
        EXPECT_TRUE(file_exists(uploads + "coords.pdb")) << c.what;
    }
}

TEST(CoordinateUpload, DepositedFileNamesOfTheRowStep)
{
    ASSERT_SITE_LAID_OUT();
    ChainSession s;
    const struct {
        void (*set)(CifFileObj*, const char*, const char*);
        const char* name;
        const char* syntax;
        std::vector<std::string> deposited;
    } cases[] = {
        {setUploadCoord, "/tmp/upload/x/model 1.pdb", "pdb", {"model 1.pdb", "pdb", "?", "?"}},
        {setUploadConst, "restraints.tbl", "xplor", {"model 1.pdb", "pdb", "restraints.tbl", "xplor"}},
    };
    // The four values as the getters read them back from the stored file.
    const auto existing = [&] {
        CifFileObj file((session_dir(s.id) + "Table-db.odb").c_str(), READ_MODE, 140, "?", 0, 0);
        const auto text = [](const CifString& v) { return std::string(v.Text() != nullptr ? v.Text() : ""); };
        return std::vector<std::string>{text(getExistingCoordFileName(&file)), text(getExistingCoordFileSyn(&file)),
                                        text(getExistingConstFileName(&file)), text(getExistingConstFileSyn(&file))};
    };
    for (const auto& c : cases) {
        {
            CifFileObj file((session_dir(s.id) + "Table-db.odb").c_str(), UPDATE_MODE, 140, "?", 0, 0);
            c.set(&file, c.name, c.syntax);
            file.CloseFile(TblFileObj::MAKE_BIN, 0);
        }
        EXPECT_EQ(s.deposited(), c.deposited) << c.name;
        EXPECT_EQ(existing(), c.deposited) << c.name;
    }
    // A session without the table is left as it is, and its getters find nothing.
    drop_tables(s.id, {"Deposited_data_files"});
    EXPECT_EQ(existing(), (std::vector<std::string>{"", "", "", ""}));
    CifFileObj file((session_dir(s.id) + "Table-db.odb").c_str(), UPDATE_MODE, 140, "?", 0, 0);
    setUploadCoord(&file, "a.pdb", "pdb");
    EXPECT_EQ(file.GetTablePtr("new_entry", "Deposited_data_files"), nullptr);
}

} // namespace
