// The shift-versus-coordinate gate with the site's comparer run as a real process: passing,
// warning, failing, missing and hanging comparers, the staff's bypass file, and the file lookups.
#include <filesystem>
#include <unistd.h>

#include <gtest/gtest.h>

#include "../site/SiteChanges.h"
#include "BoundedWaits.h"
#include "CoordinateShiftGate.h"
#include "UploadSite.h"

namespace {

using namespace upload_test;
using deposition_test::MakeTable;
using velk_test::file_exists;
using velk_test::read_file;

// Holds the atoms N, H and CA of residue SER 2 and nothing else. The cases below depend on this: a
// shift for N or H finds its coordinate, while one for HB2 does not and gives a warning.
const char kCoordinates[] = "data_t\nloop_\n_atom_site.group_PDB\n_atom_site.label_atom_id\n"
                            "_atom_site.label_comp_id\n_atom_site.label_seq_id\n"
                            "ATOM N SER 2\nATOM H SER 2\nATOM CA SER 2\n";

// Each row is for residue 2 SER, so the atom name alone decides whether a shift has a counterpart
// in kCoordinates. For example, {"N", "HB2"} gives the rows "2 SER N" and "2 SER HB2", of which
// only the first matches.
std::string shift_file(const std::vector<const char*>& atoms)
{
    std::string text = "data_s\nsave_x\n   loop_\n      _Atom_chem_shift.Comp_index_ID\n"
                       "      _Atom_chem_shift.Comp_ID\n      _Atom_chem_shift.Atom_ID\n";
    for (const char* a : atoms) text += std::string("      2 SER ") + a + "\n";
    return text + "   stop_\nsave_\n";
}

// Rows are given in column order, file name and then category. The caller keeps ownership and must
// hold the pointer for as long as the gate uses the raw table.
std::unique_ptr<ISTable> file_table(const deposition_test::Rows& rows)
{
    return std::unique_ptr<ISTable>(MakeTable({"Upload_data", {"Data_file_name", "Data_file_Sf_category"}, rows}));
}

// A session with its upload folder already made, so that a test can write files there at once.
// Making one per case keeps the messages and bypass file of one case out of the next.
struct GateSession {
    std::string id;
    std::string uploads;
    GateSession() : id(session_test::new_session())
    {
        session_test::start_request("ufid=" + id);
        uploads = upload_dir(id);
        std::filesystem::create_directories(uploads);
    }
    // A message file that is missing reads the same as an empty one, so comparing with "" means
    // that the depositor was told nothing.
    std::string message() const { return file_exists(messages(id)) ? read_file(messages(id)) : ""; }
};

// The presence of the file is the switch; its content is empty. The result of the removal is
// ignored, so switching off what was never on does no harm.
void switch_file(const std::string& path, bool on)
{
    if (on) velk_test::write_file(path, "");
    else std::remove(path.c_str());
}

TEST(CoordinateShiftGate, ComparerOutcomesAndTheStaffBypass)
{
    ASSERT_SITE_LAID_OUT();
    // This switch lies under the site root and not in a session, so it would carry over to later
    // cases unless it is removed after each run.
    const std::string failSwitch = Site().root + "/velk/site/fail-harlomet";
    const struct {
        const char* what;
        std::vector<const char*> atoms;
        bool failing;
        bool bypass;
        // Status and message vary separately: bypassed errors give 0 but still leave a notice,
        // while warnings give 2 with or without the bypass.
        int status;
        const char* message; // "" for none
    } cases[] = {
        {"every shift atom in the coordinates", {"N", "H"}, false, false, 0, ""},
        {"a shift atom without a coordinate", {"N", "HB2"}, false, false, 2,
         "<div class='upload_warning_text'><h4>Warnings were reported attempting to compare the assigned chemical "
         "shifts to the coordinates.<br/></h4><ul><li>\n"},
        {"the comparer reports errors", {"N"}, true, false, 4,
         "Until the mismatches between the coordinate file and the Assigned chemical shifts are corrected, the upload "
         "cannot be accepted.\n</li></ul>\n</div>"},
        {"errors while staff bypass the checks", {"N"}, true, true, 0,
         "Notice:  This upload would normally have been rejected,\n"},
        {"warnings while staff bypass the checks", {"HB2"}, false, true, 2, "The comparason only contains warnings"},
    };
    for (const auto& c : cases) {
        GateSession s;
        velk_test::write_file(s.uploads + "coords.cif", kCoordinates);
        // The stored copy carries the prefix .proc. but the table row lists the plain name. The
        // space and semicolon would split the name if it reached a shell unquoted.
        velk_test::write_file(s.uploads + ".proc.my shifts; x.str", shift_file(c.atoms));
        switch_file(failSwitch, c.failing);
        switch_file(session_dir(s.id) + "bypass_upload_checks_enabled", c.bypass);
        auto files = file_table({{"my shifts; x.str", "NMR-STAR file/Assigned NMR chemical shifts"},
                                 {"coords", "Coordinate File"}});
        // With both paths null, the table is the only source of the file names.
        const int status = shift_vs_coord_check(s.uploads.c_str(), nullptr, nullptr, files.get());
        // Switched off before any check, so the site is restored whatever the checks find.
        switch_file(failSwitch, false);
        EXPECT_EQ(status, c.status) << c.what << read_file(scratch_dir(s.id) + std::to_string(getpid()) + "_coord_shift_check.html");
        if (*c.message == '\0') EXPECT_EQ(s.message(), "") << c.what;
        else EXPECT_NE(s.message().find(c.message), std::string::npos) << c.what << ": " << s.message();
        // The gate runs inside the test process, so getpid() gives the number in the report's
        // name. The cases share that number, and the session's own scratch folder keeps their
        // reports apart.
        const std::string report = std::to_string(getpid()) + "_coord_shift_check.html";
        EXPECT_TRUE(file_exists(scratch_dir(s.id) + report)) << c.what;
        if (c.status != 0) {
            EXPECT_NE(s.message().find("<a href='/qarn-velk/tmp/" + s.id + "/" + report +
                                       "'>To see the report, click here</a><br/>\n"),
                      std::string::npos)
                << c.what;
        }
    }
}

TEST(CoordinateShiftGate, TheTestEntryAgainstTheMmcifCoordinates)
{
    ASSERT_SITE_LAID_OUT();
    GateSession s;
    velk_test::write_file(s.uploads + "5i55.cif", testdata("mmcif-5i55.cif"));
    velk_test::write_file(s.uploads + ".proc.shifts.str", testdata("entry-15000-v3.str"));
    const std::string coords = s.uploads + "5i55.cif";
    const std::string shifts = s.uploads + "shifts.str";
    // The reverse of the table-driven calls: both paths are given and the table is null. The
    // shifts path is the plain name, although only the copy with the .proc. prefix was written.
    const int status = shift_vs_coord_check(s.uploads.c_str(), coords.c_str(), shifts.c_str(), nullptr);
    // Another protein's coordinates leave shift atoms without a match: warnings, not errors.
    EXPECT_EQ(status, kCompareWarnings) << s.message();
    EXPECT_NE(s.message().find("therefore will be accepted."), std::string::npos);
}

TEST(CoordinateShiftGate, AMissingComparerOrNothingToCompare)
{
    ASSERT_SITE_LAID_OUT();
    {
        GateSession s;
        // Without a shift file in the table there is nothing to compare, which counts as a pass
        // and not as an error.
        auto files = file_table({{"coords", "Coordinate File"}});
        EXPECT_EQ(shift_vs_coord_check(s.uploads.c_str(), nullptr, nullptr, files.get()), 0);
        EXPECT_EQ(s.message(), "");
    }
    GateSession s;
    const std::string comparer = Site().cgi + "/harlomet";
    std::filesystem::rename(comparer, comparer + ".kept");
    auto files = file_table({{"s.str", "NMR-STAR file/Assigned NMR chemical shifts"}, {"c", "Coordinate File"}});
    const int status = shift_vs_coord_check(s.uploads.c_str(), nullptr, nullptr, files.get());
    // Put back before the checks, because later tests run the same comparer.
    std::filesystem::rename(comparer + ".kept", comparer);
    EXPECT_EQ(status, kCompareAbnormal);
    EXPECT_NE(s.message().find("<div class='upload_error_text'><h4>ERRORS were reported"), std::string::npos);
    EXPECT_NE(s.message().find("Program exited abnormally (killed or crashed)<br/>\n"), std::string::npos);
}

// A comparer that hangs, with a process of its own behind it, is stopped at the site's bound with
// what it started: the coordinate upload is refused as on an abnormal end, and the depositor is
// told that the comparison was stopped, and after how long.
TEST(CoordinateShiftGate, AComparerThatHangsIsStoppedAtTheBound)
{
    ASSERT_SITE_LAID_OUT();
    GateSession s;
    const std::string mark = bounded_test::new_mark();
    // The bound is a global, so its value is kept and restored by hand for the tests that follow.
    const int keptBound = VELK_CONVERTER_TIME_LIMIT;
    VELK_CONVERTER_TIME_LIMIT = 1;
    int status = 0;
    {
        // Both sleeps inherit the exported mark, so either can be found afterwards. The exec makes
        // the second sleep take over the process the gate started, while the first is a separate
        // child that would survive if only that process were killed.
        const site_test::ReplacedProgram hanging(Site().cgi + "/harlomet",
                                                 std::string("#!/bin/bash\nexport ") + bounded_test::kMarkVariable +
                                                     "=" + mark + "\nsleep 600 &\nexec sleep 600\n");
        auto files = file_table({{"s.str", "NMR-STAR file/Assigned NMR chemical shifts"}, {"c", "Coordinate File"}});
        const auto ran = bounded_test::within(
            std::chrono::seconds(10), "the comparison",
            [&] { return shift_vs_coord_check(s.uploads.c_str(), nullptr, nullptr, files.get()); },
            [&] { bounded_test::end_processes_marked(mark); });
        status = ran.result;
        // At least the full bound must have passed, which shows that the comparer was waited for
        // and did not just fail to start.
        EXPECT_GE(ran.took, std::chrono::seconds(1));
    }
    VELK_CONVERTER_TIME_LIMIT = keptBound;
    EXPECT_EQ(status, kCompareAbnormal);
    EXPECT_TRUE(bounded_test::none_left(mark)) << "a process of the comparer was left";
    EXPECT_NE(s.message().find("<div class='upload_error_text'><h4>ERRORS were reported"), std::string::npos);
    EXPECT_NE(s.message().find("The comparison did not finish within 1 seconds and was stopped<br/>\n"),
              std::string::npos)
        << s.message();
    // A timeout returns the same status as a crash, so only the text tells them apart.
    EXPECT_EQ(s.message().find("Program exited abnormally"), std::string::npos) << s.message();
}

TEST(CoordinateShiftGate, ShiftAndCoordinateFilesOfTheUploadTable)
{
    auto files = file_table({{"a.str", "NMR-STAR file/Assigned NMR chemical shifts"},
                             {"c1", "Coordinate File"},
                             {"b.str", "NMR-STAR file/coupling constants"},
                             {"d.str", "NMR-STAR file/x:Assigned NMR chemical shifts"},
                             {"c2", "Coordinate File"}});
    // The category need not match as a whole: "x:" before the shift text is accepted, while
    // coupling constants are left out. Table order is kept.
    EXPECT_EQ(getAllShiftFiles(files.get()), (std::vector<std::string>{"a.str", "d.str"}));
    // Of several coordinate rows the last one wins, here c2 over c1.
    EXPECT_EQ(getCoordFile(files.get()), "c2");
    // A table without the category column gives empty results, even though it has a row named
    // a.str.
    auto lacking = std::unique_ptr<ISTable>(MakeTable({"Upload_data", {"Data_file_name"}, {{"a.str"}}}));
    EXPECT_TRUE(getAllShiftFiles(lacking.get()).empty());
    EXPECT_EQ(getCoordFile(lacking.get()), "");
}

} // namespace
