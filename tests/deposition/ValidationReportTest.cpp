// The validation report over the site's own validator, sfcheck, translator and converters:
// sections appear and disappear with the files they leave (validator working or switched off,
// converters without their tools), plot lines by the files found, model counts, and the
// sfcheck script whose here-document keeps the session's folder name literal.
#include <cstdlib>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "ValidationReport.h"
#include "../web/StreamCapture.h"
#include "TestSupport.h"
#include "VelkGlobals.h"

namespace {

using velk_test::file_exists;
using velk_test::read_file;
using velk_test::TempDir;
using velk_test::write_file;

// A minimal reflection file with two reflections. StructureFactorCheckKeepsTheFolderNameLiteral is
// the one test that writes it into the session folder. The others pass the same name
// "new-entry-sf" to the report with no such file on disk, so they can expect no SFCHECK section.
constexpr const char* kSfCif = "data_sf\nloop_\n_refln.index_h\n_refln.index_k\n_refln.index_l\n1 0 0\n0 1 0\n";

// A session folder with the imported coordinates and the globals the report reads; the
// site's outside programs from the source tree, their argument log in the temporary folder.
class ValidationReport : public ::testing::Test {
protected:
    TempDir tmp;
    // ufid is read anew by validation(), seed() and report(), so a test may change it first and
    // all three then follow the new folder name.
    std::string session, argLog, ufid = "S1";

    // The three folders must exist before anything is written into them, and the globals must be
    // set before report() runs, because they are its route to the folders and programs.
    void SetUp() override
    {
        session = tmp.path() + "/session/";
        mkdir(session.c_str(), 0770);
        mkdir((tmp.path() + "/scratch").c_str(), 0770);
        mkdir((tmp.path() + "/sys").c_str(), 0770);
        argLog = tmp.file("outside.log");
        // Passed through the environment because the outside programs run as child processes and
        // inherit it from the test.
        setenv("VELK_OUTSIDE_LOG", argLog.c_str(), 1);
        const std::string dovy = velk_test::source_path("site/programs/dovy");
        velk_set_text(VELK_SYS_TMP_PATH, (tmp.path() + "/sys/").c_str());
        velk_set_text(HT_SESSION_TMP_ROOT_PATH, (tmp.path() + "/scratch/").c_str());
        velk_set_text(VELK_SESSION_PATH, session.c_str());
        // This is the web side of the session folder and is fixed, so expected links keep "S1"
        // even when a test changes ufid.
        velk_set_text(VELK_SESSION_REL_TMP_PATH, "/qarn-velk/tmp/S1/");
        velk_set_text(HT_DOVYAPPS_PATH, dovy.c_str());
        // Program name and first arguments share one string here, so the path of the source tree
        // must not hold blanks.
        velk_set_text(HT_TRANSLATOR_NAME, (dovy + "/bin/corvix-v8.01-O  -path " + dovy).c_str());
        velk_set_text(HT_VALIDATOR_NAME, (dovy + "/bin/validation-v8  -path " + dovy).c_str());
        velk_set_text(VELK_QARN_LOCAL_BIN, velk_test::source_path("site/programs").c_str());
        write_file(session + "new-entry.cif", read_file(velk_test::testdata_path("mmcif-5i55.cif")));
    }
    // Both variables belong to the whole process. Left set, VELK_FAIL_VALIDATOR would switch the
    // validator off for later tests in the same run.
    void TearDown() override
    {
        unsetenv("VELK_OUTSIDE_LOG");
        unsetenv("VELK_FAIL_VALIDATOR");
    }

    // The result ends in a slash so that callers can append a bare file name. With the default
    // ufid it is the temporary folder followed by "/scratch/S1/validation/".
    std::string validation() const { return tmp.path() + "/scratch/" + ufid + "/validation/"; }
    // Puts plot files in place before the report runs. Each gets the same PostScript first line
    // whatever its extension, so the tests that use it depend on file names and not on contents.
    // The two mkdir calls go from outer to inner folder, and their results are ignored because a
    // second call finds the folders already there.
    void seed(std::initializer_list<const char*> names) const
    {
        mkdir((tmp.path() + "/scratch/" + ufid).c_str(), 0770);
        mkdir(validation().c_str(), 0770);
        for (const char* n : names) write_file(validation() + n, "%!PS\n");
    }
    // Runs the report on a captured stream and returns the whole page as one string, which is
    // empty if nothing was printed. The entry names are fixed and match the files that SetUp and
    // the tests write into the session folder.
    std::string report(const char* fType = "cif", int preCheck = 1)
    {
        return velk_test::capture([&](FILE* io) {
            mk_validation_report(io, ufid.c_str(), "NEW-ENTRY", "new-entry", fType, "new-entry-sf", "cif", preCheck,
                                 nullptr, nullptr);
        });
    }
};

// Expected link prefix: VELK_SESSION_REL_TMP_PATH as SetUp sets it, followed by "validation/". It
// has to be changed together with that global.
const std::string kWeb = "/qarn-velk/tmp/S1/validation/";

TEST_F(ValidationReport, SectionsFollowTheValidatorsFiles)
{
    // The failing case has to come last, because the loop sets VELK_FAIL_VALIDATOR and nothing
    // unsets it before TearDown.
    const struct {
        bool validatorFails;
        bool summary;      // "Structure Summary" with the atlas and letter links
        bool protein;      // the validator's first PROCHECK plot
    } cases[] = {{false, true, true}, {true, false, false}};
    for (const auto& c : cases) {
        if (c.validatorFails) setenv("VELK_FAIL_VALIDATOR", "1", 1);
        // Without this the plots and letter of the first round would still be there in the second,
        // and its sections would appear although the validator failed.
        std::system(("rm -rf '" + tmp.path() + "/scratch/S1'").c_str());
        const std::string page = report();
        // Comparing "found" with the flag lets one expectation demand the section in the first
        // round and its absence in the second.
        EXPECT_EQ(page.find("<h2>Structure Summary</h2>\n<ul>\n<li><font size=4>Atlas <a href=\"" + kWeb +
                            "new-entry.html\" target=\"_blank\">summary</a> </font>\n<li><font size=4>Validation <a "
                            "href=\"" + kWeb + "new-entry.letter\" target=\"_blank\">summary letter</a> </font>\n</ul>\n") !=
                      std::string::npos,
                  c.summary)
            << page;
        // The converters find no ImageMagick or Ghostscript here: PostScript links only.
        EXPECT_EQ(page.find("<li><font size=4>Ramachandran plot <a href=\"" + kWeb + "new-entry_01.ps\">(PS)</a> </font>\n") !=
                      std::string::npos,
                  c.protein)
            << page;
        EXPECT_EQ(page.find("SFCHECK"), std::string::npos);
        EXPECT_EQ(page.find("Nucleic Acid"), std::string::npos);
        // Checked in both rounds, so the copied coordinates and the error file must be there even
        // when the validator fails.
        EXPECT_TRUE(file_exists(validation() + "new-entry.cif"));
        EXPECT_TRUE(file_exists(validation() + "VALIDATION1.ERR"));
    }
    // The log puts each argument in brackets, which shows where one argument ends and the next
    // begins.
    EXPECT_NE(read_file(argLog).find("validation-v8 [-path]"), std::string::npos);
    EXPECT_NE(read_file(argLog).find("[-view] [2] [-public] [-s] [-p] [-o] [2] [-filename] [new-entry] [-f]"),
              std::string::npos)
        << read_file(argLog);
}

TEST_F(ValidationReport, PlotLinesAndNucleicAcidSectionsFollowTheFilesFound)
{
    // The set mixes complete and partial plots: bond has all three formats, angle lacks the GIF,
    // bond-A lacks the PDF, tor-ring has PostScript alone, and angle-A and mor have no PostScript
    // at all.
    seed({"new-entry-bond.ps", "new-entry-bond.gif", "new-entry-bond.pdf", "new-entry-angle.ps", "new-entry-angle.pdf",
          "new-entry-bond-A.ps", "new-entry-bond-A.gif", "new-entry-angle-A.gif", "new-entry-tor-ring.ps",
          "new-entry-mor.pdf"});
    const std::string page = report();
    // Builds one expected plot line. The PostScript link is part of every line, while the GIF and
    // PDF links are added by flag in that order.
    const auto line = [&](const std::string& legend, const std::string& base, bool gif, bool pdf) {
        std::string l = "<li><font size=4>" + legend + " <a href=\"" + kWeb + base + ".ps\">(PS)</a> ";
        if (gif) l += "<a href=\"" + kWeb + base + ".gif\" target=\"_blank\">(GIF)</a> ";
        if (pdf) l += "<a href=\"" + kWeb + base + ".pdf\" target=\"_blank\">(PDF)</a> ";
        return l + "</font>\n";
    };
    // The heading and its three lines are searched as one string, so a changed order or an extra
    // line between them fails as well as a missing one.
    EXPECT_NE(page.find("<br><h2>Nucleic Acid Validation Report</h2>\n<ul>\n<li><h3>Bond Distance and Angle "
                        "Comparisons</h3>\n<ul>\n" +
                        line("Sugar and phosphate bond lengths", "new-entry-bond", true, true) +
                        line("Sugar and phosphate bond angles", "new-entry-angle", false, true) +
                        line("Adenine bond distances", "new-entry-bond-A", true, false) + "<br><br><b>"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("<li><h3>Torsion Angle Comparisons</h3>\n<ul>\n" +
                        line("Torsion rings for backbone torsion angles", "new-entry-tor-ring", false, false) +
                        "<br><br>\n"),
              std::string::npos)
        << page;
    // new-entry-angle-A has just a GIF and new-entry-mor just a PDF. Without the PostScript file a
    // plot gets no line, and a section with no lines gets no heading.
    EXPECT_EQ(page.find("Adenine bond angles"), std::string::npos);
    EXPECT_EQ(page.find("Base Morphology"), std::string::npos);
    // Guards the joining of the web path, which already ends in a slash, with the folder name.
    EXPECT_EQ(page.find("//validation"), std::string::npos);
}

TEST_F(ValidationReport, LegendsFollowTheModelCount)
{
    // Plot 04 carries a different legend for a set of models than for a single structure. Zero
    // MODEL records count as a single structure.
    const struct {
        int models;
        const char* fourth;
    } cases[] = {{3, "Chi1 frequency distributions"}, {1, "Main-chain parameters"}, {0, "Main-chain parameters"}};
    for (const auto& c : cases) {
        std::string pdb;
        // With models at 0 the loop adds nothing and the file holds just "END".
        for (int m = 1; m <= c.models; ++m) pdb += "MODEL        " + std::to_string(m) + "\nENDMDL\n";
        write_file(session + "new-entry.pdb", pdb + "END\n");
        seed({"new-entry_01.ps", "new-entry_04.ps"});
        const std::string page = report("pdb");
        EXPECT_NE(page.find("<li><font size=4>" + std::string(c.fourth) + " <a href=\"" + kWeb + "new-entry_04.ps\">"),
                  std::string::npos)
            << c.models << page;
    }
}

// The session's folder name holds shell syntax; the sfcheck script's lines stay literal.
TEST_F(ValidationReport, StructureFactorCheckKeepsTheFolderNameLiteral)
{
    // A shell that expanded this name would replace $HOME and run the command in backquotes,
    // leaving a file named pwned. The two checks for that file below rely on this.
    ufid = "S$HOME`touch pwned`!x";
    write_file(session + "new-entry-sf.cif", kSfCif);
    const std::string page = report();
    const std::string script = read_file(validation() + "sfcheck/SF-SCRIPT.csh");
    // In csh, quotes in the here-document word switch off substitution in its lines, and the
    // closing line must repeat the word with its quotes. That is why the expected end is 'EOF' and
    // not EOF.
    EXPECT_NE(script.find("<<'EOF'\nY\n" + validation() + "new-entry.pdb\n" + validation() + "new-entry-sf.cif\n\n'EOF'\n"),
              std::string::npos)
        << script;
    const std::string log = read_file(argLog);
    // Shows the same from the other end: the program received the folder name unchanged on its
    // input.
    EXPECT_NE(log.find("sfcheck [Y] [" + validation() + "new-entry.pdb] [" + validation() + "new-entry-sf.cif]"),
              std::string::npos)
        << log;
    EXPECT_FALSE(file_exists(validation() + "sfcheck/pwned"));
    EXPECT_FALSE(file_exists(validation() + "pwned"));
    EXPECT_TRUE(file_exists(validation() + "sfcheck.ps"));
    EXPECT_NE(page.find("<li><font size=4>SFCHECK <a href=\"/qarn-velk/tmp/S1/validation/sfcheck.ps\">summary report</a></font>\n"),
              std::string::npos)
        << page;
}

TEST_F(ValidationReport, NoReportForASessionIdThatIsNotAPlainName)
{
    // Joined to the scratch path, ".." would lead to its parent, "a/b" to a nested folder, and the
    // empty id to the scratch folder itself.
    for (const char* id : {"..", "a/b", ""}) {
        ufid = id;
        EXPECT_EQ(report(), "") << id;
    }
    // This is where the validation folder would land for the empty id.
    EXPECT_FALSE(file_exists(tmp.path() + "/scratch/validation"));
}

} // namespace
