// The check and validation drivers on sessions of the laid-out demonstration site, called as
// the operation driver calls them: the apology page that ends the process, the check page
// of imported coordinates, and the validation redirect with the report it points to.
#include <cstdlib>
#include <optional>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "CifStateObj.h"
#include "SessionSiteHarness.h"
#include "ValidationDrivers.h"

namespace {

using session_test::StdoutCapture;
using site_test::Site;
using velk_test::file_exists;
using velk_test::read_file;
using velk_test::TempDir;

// A session after sorbane with the site's mmCIF test entry imported as coordinates.
std::string session_with_coordinates()
{
    const std::string id = session_test::new_session();
    velk_test::write_file(session_test::sessions() + id + "/new-entry.cif",
                          read_file(velk_test::testdata_path("mmcif-5i55.cif")));
    return id;
}


// The parameter table of the request just handled: a reset of the globals only forgets it.
void release_request()
{
    for (int i = 0; i < nentries; ++i) release_entry(entries[i]);
    nentries = 0;
}

// Runs fn with the session's state open as the operation driver holds it; its standard output.
template <typename Fn>
std::string drive(const std::string& id, const TempDir& tmp, Fn fn)
{
    session_test::start_request("ufid=" + id);
    CifStateObj state(VELK_STATE_OBJECT_FILE_PATH, "state", CifStateObj::MODE_UPDATE, 0);
    state.SetSessionFormatCoords("cif");
    state.SetSessionFormatSF("cif");
    StdoutCapture out(tmp.file("answer"));
    fn(&state);
    std::string answer = out.text();
    state.Close();
    release_request();
    return answer;
}

// The driver ends the process, whose exit would also remove the laid-out site of this test
// program: the death test runs in a fresh process that never lays it out, and the answer goes
// to a file named by the parent.
TEST(DataCheckDriver, WithoutImportedFilesApologisesAndEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The death test's child runs this test again and ends inside the driver, so only the
    // parent makes the folder; the child writes into the parent's.
    std::optional<TempDir> tmp;
    if (std::getenv("VALIDATION_TEST_ANSWER") == nullptr) {
        tmp.emplace();
        setenv("VALIDATION_TEST_ANSWER", tmp->file("answer").c_str(), 1);
    }
    const std::string answerFile = std::getenv("VALIDATION_TEST_ANSWER");
    EXPECT_EXIT(
        {
            velk_reset_globals();
            UPD_HANDLE upd{};
            StdoutCapture out(answerFile);
            velk_data_check_drv("S1", &upd, nullptr);
        },
        ::testing::ExitedWithCode(0), "");
    unsetenv("VALIDATION_TEST_ANSWER");
    const std::string answer = read_file(answerFile);
    EXPECT_TRUE(answer.starts_with("Content-type: text/html\nWindow-target: _top\n\n")) << answer;
    EXPECT_NE(answer.find("<center><font size=8>Sorry, unable to up-load your input file  ...</font></center>"),
              std::string::npos)
        << answer;
    EXPECT_NE(answer.find("DOVY Data Syntax Check"), std::string::npos);
    EXPECT_NE(answer.find(">Continue<"), std::string::npos) << answer;
}

TEST(DataCheckDriver, CoordinatesOnlyGiveTheCheckPage)
{
    ASSERT_SITE_LAID_OUT();
    TempDir tmp;
    const std::string id = session_with_coordinates();
    const std::string answer = drive(id, tmp, [&](CifStateObj* s) {
        UPD_HANDLE upd{};
        upd.iDATA = 1;
        velk_data_check_drv(id.c_str(), &upd, s);
    });
    EXPECT_TRUE(answer.starts_with("Content-type: text/html\nWindow-target: _top\n\n")) << answer;
    EXPECT_NE(answer.find("Continue to Validation or Deposition"), std::string::npos) << answer;
    EXPECT_EQ(answer.find("Sorry, unable"), std::string::npos);
}

TEST(ValidationDriver, RedirectsToTheReportItWrote)
{
    ASSERT_SITE_LAID_OUT();
    TempDir tmp;
    const std::string id = session_with_coordinates();
    const std::string answer = drive(id, tmp, [&](CifStateObj* s) {
        UPD_HANDLE upd{};
        upd.iDATA = 1;
        velk_validation_drv(id.c_str(), &upd, s, 0);
    });
    EXPECT_EQ(answer, "Location: /qarn-velk/tmp/" + id + "/validation-report.html\n\nWindow-target: _top\n\n");
    const std::string scratch = Site().root + "/velk/scratch/qarn-velk/" + id + "/";
    const std::string report = read_file(scratch + "validation-report.html");
    EXPECT_NE(report.find("VELK Validation Report"), std::string::npos);
    EXPECT_NE(report.find("<h2>Structure Summary</h2>"), std::string::npos) << report;
    EXPECT_NE(report.find("href=\"/qarn-velk/tmp/" + id + "/validation/new-entry.letter\""), std::string::npos);
    EXPECT_TRUE(report.ends_with("</HTML>\n")) << report;
    // The report is served from the document root through the scratch link.
    EXPECT_TRUE(file_exists(Site().htdocs + "/qarn-velk/tmp/" + id + "/validation-report.html"));
}

TEST(ValidationDriver, AReportThatCannotBeWrittenGivesAnErrorPage)
{
    ASSERT_SITE_LAID_OUT();
    TempDir tmp;
    const std::string id = session_with_coordinates();
    const std::string answer = drive(id, tmp, [&](CifStateObj* s) {
        velk_set_text(VELK_SESSION_TMP_PATH, (tmp.path() + "/missing/").c_str());
        UPD_HANDLE upd{};
        velk_validation_drv(id.c_str(), &upd, s, 0);
    });
    EXPECT_TRUE(answer.starts_with("Content-type: text/html")) << answer;
    EXPECT_NE(answer.find("The validation report could not be written."), std::string::npos) << answer;
    EXPECT_EQ(answer.find("Location:"), std::string::npos);
}

} // namespace
