// The site's small outside programs run from a laid-out site folder: each leaves the files its
// caller looks for, logs its arguments, exits with the status its caller reads, and fails when
// the site's fault setting names it.
#include "OutsideFiles.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using namespace outside_test;
using velk_test::RunOptions;
using velk_test::RunResult;
using velk_test::TempDir;

namespace {

// Every test builds its own Site, so the log, the fault settings, the tracking table and the
// session folder s1 of one test can't reach another. Each pair gives the source path under
// site/programs and then the place in W. The two differ for some programs: cgi-bin/harlomet goes
// into cgi-bin/qarn-velk. A program missing from this list isn't there for a test to run.
struct Site : SiteFolder {
    Site()
        : SiteFolder({"localbin", "dovy/bin", "dovy/sfcheck/bin", "cgi-bin/qarn-velk",
                      "velk/sessions/s1/upload"},
                     {{"omberlith", "localbin/omberlith"},
                      {"brisquent", "localbin/brisquent"},
                      {"kestrigal", "localbin/kestrigal"},
                      {"morvanth", "localbin/morvanth"},
                      {"lp", "localbin/lp"},
                      {"sklendor.py", "localbin/sklendor.py"},
                      {"dovy/bin/prefilter", "dovy/bin/prefilter"},
                      {"dovy/bin/Gaskrovel", "dovy/bin/Gaskrovel"},
                      {"dovy/bin/validation-v8", "dovy/bin/validation-v8"},
                      {"dovy/sfcheck/bin/sfcheck", "dovy/sfcheck/bin/sfcheck"},
                      {"cgi-bin/harlomet", "cgi-bin/qarn-velk/harlomet"},
                      {"cgi-bin/wembrinot", "cgi-bin/qarn-velk/wembrinot"}}) {}
};

// The 17 arguments are read by position, so a value added or dropped in the middle shifts the
// meaning of those after it. Counting from 0, index 11 is the "yes" that a test below turns to
// "no", and index 14 is a colon-separated list of data categories.
std::vector<std::string> omberlith_args() {
    std::vector<std::string> a = {"", "", "no", "no", "no", "no", "no", "no", "yes", "no",
                                  "QARN", "yes", "/conversion.html", "no",
                                  "Assigned chemical shifts:Coupling constants", "no", "0"};
    return a;
}

TEST(StandIns, UploadPageMakersWriteTheFormControls) {
    Site site;
    const std::string upload = site.w.file("velk/sessions/s1/upload");
    // The message file lies in s1, one level above the upload folder the program is started in,
    // and its text has to turn up in the page.
    velk_test::write_file(site.w.file("velk/sessions/s1/err_msg_to_usr.txt"),
                          "<p>The last upload was converted.</p>\n");
    RunResult r = site.run("localbin/omberlith", omberlith_args(), upload);
    ASSERT_EQ(r.status, 0) << r.err;
    // The two names joined by a colon in argument 14 come back as separate controls numbered from
    // 0: upload_category_0 and upload_category_1.
    for (const char* text :
         {"<p>The last upload was converted.</p>", "name=\"upload_fname\"",
          "name=\"upload_category\"", "<option value=\"NMR-STAR file\">",
          "name=\"upload_category_0\" value=\"Assigned chemical shifts\"",
          "name=\"upload_category_1\" value=\"Coupling constants\"",
          "name=\"upload_submit\" value=\"Upload File\"", "value=\"CONTINUE DEPOSITION\""})
        EXPECT_NE(r.out.find(text), std::string::npos) << text;
    // The log puts each argument in brackets, so the two empty leading arguments stay visible as
    // [] and can't be mistaken for absent ones.
    EXPECT_NE(site.log().find("omberlith [] [] [no]"), std::string::npos);

    std::vector<std::string> continued = omberlith_args();
    // Only index 11 changes from the first run, so the missing CONTINUE button below can be put
    // down to that argument alone.
    continued[11] = "no";
    EXPECT_EQ(site.run("localbin/omberlith", continued, upload).out.find("CONTINUE"),
              std::string::npos);
    RunResult instructions = site.run("localbin/brisquent", {"QARN", "Y"}, upload);
    EXPECT_EQ(instructions.status, 0);
    EXPECT_NE(instructions.out.find("CONTINUE DEPOSITION"), std::string::npos);

    // An empty file named fail- plus the program's name is enough to make it fail. This comes last
    // because the setting stays in force for every later omberlith run in this site.
    velk_test::write_file(site.w.file("velk/site/fail-omberlith"), "");
    EXPECT_EQ(site.run("localbin/omberlith", omberlith_args(), upload).status, 1);
}

// Four atoms of a single residue, serine 2 of chain A. Tests below rely on the count of 4, on the
// residue and atom names, and on the END line as the place to insert a further atom. PDB fields
// sit in fixed columns, so keep the spacing when editing.
const char* const kPdb =
    "ATOM      1  N   SER A   2      11.104   6.134  -6.504  1.00  0.00           N\n"
    "ATOM      2  H   SER A   2      11.500   6.000  -6.000  1.00  0.00           H\n"
    "ATOM      3  HB2 SER A   2      12.000   6.500  -7.000  1.00  0.00           H\n"
    "ATOM      4  HB3 SER A   2      12.100   6.600  -7.100  1.00  0.00           H\n"
    "END\n";

TEST(StandIns, PreCheckersLeaveAReportOnlyForAFailingFile) {
    Site site;
    const std::string dir = site.w.file("velk/sessions/s1");
    velk_test::write_file(dir + "/good.pdb", kPdb);
    velk_test::write_file(dir + "/empty.pdb", "REMARK nothing\n");
    // The input is named relative to the session folder, so the run depends on dir being its
    // working folder.
    RunResult good = site.run("dovy/bin/prefilter", {"-nmr", "-i", "good.pdb"}, dir);
    EXPECT_EQ(good.status, 0);
    // The absence of filter.err is itself the sign of a pass. The good file therefore goes first:
    // after the failing run below, the report would be there whatever the good file gave.
    EXPECT_FALSE(velk_test::file_exists(dir + "/filter.err"));
    // The four atoms share one residue, so the chain's sequence lists SER once.
    EXPECT_EQ(velk_test::read_file(dir + "/filter.out"), "Chain A: SER\n");
    EXPECT_EQ(site.run("dovy/bin/prefilter", {"-i", "empty.pdb"}, dir).status, 1);
    EXPECT_NE(velk_test::read_file(dir + "/filter.err").find("No ATOM"), std::string::npos);

    const std::string cif = velk_test::testdata_path("mmcif-5i55.cif");
    // The file after -diags is where complaints go, and it must not appear when the check passes.
    // Nothing here creates d.odb, so this run also passes without that file.
    EXPECT_EQ(site.run("dovy/bin/Gaskrovel",
                       {"-f", cif, "-diags", "xyz.err", "-dictobj", "d.odb", "-dflag", "xyz"}, dir)
                  .status, 0);
    EXPECT_FALSE(velk_test::file_exists(dir + "/xyz.err"));
    // The same coordinate file now fails because -dflag sf asks for structure factors, which it
    // does not hold. Its own report name keeps this result apart from the xyz run.
    EXPECT_EQ(site.run("dovy/bin/Gaskrovel", {"-f", cif, "-diags", "sf.err", "-dflag", "sf"}, dir)
                  .status, 1);
    EXPECT_NE(velk_test::read_file(dir + "/sf.err").find("no _refln category"), std::string::npos);
}

TEST(StandIns, ValidatorAndStructureFactorCheckWriteTheirReports) {
    Site site;
    const std::string dir = site.w.file("velk/sessions/s1");
    velk_test::write_file(dir + "/new-entry.cif",
                          velk_test::read_file(velk_test::testdata_path("mmcif-5i55.cif")));
    // The expected count is read from the copied file instead of being written as a number, so the
    // sample can be replaced without changing this test. A file without an atom_site table makes
    // at() throw.
    const std::size_t atoms = read_cif(dir + "/new-entry.cif").tables.at("atom_site").rows.size();
    // The value after -filename is the stem of the output names: new-entry gives new-entry.html,
    // new-entry.letter and new-entry_01.ps, all looked for in the session folder.
    RunResult v = site.run("dovy/bin/validation-v8",
                           {"-path", site.w.file("dovy"), "-view", "2", "-public", "-s", "-p", "-o", "2", "-filename",
                            "new-entry", "-f", dir + "/new-entry.cif"},
                           dir);
    ASSERT_EQ(v.status, 0) << v.err;
    EXPECT_NE(velk_test::read_file(dir + "/new-entry.html")
                  .find("<td>Atoms</td><td>" + std::to_string(atoms) + "</td>"),
              std::string::npos);
    // Comparing rfind at position 0 with 0 tests that the text starts with %!PS, the mark of a
    // PostScript file; finding it further in would not do.
    EXPECT_EQ(velk_test::read_file(dir + "/new-entry_01.ps").rfind("%!PS", 0), 0u);
    // A summary that checks nothing says so in every output and calls itself no validation.
    for (const char* output : {"/new-entry.html", "/new-entry.letter", "/new-entry_01.ps"}) {
        const std::string text = velk_test::read_file(dir + output);
        EXPECT_NE(text.find("No geometry was checked"), std::string::npos) << output;
        // The search is case-sensitive: it bars the capitalised word only.
        EXPECT_EQ(text.find("Validation"), std::string::npos) << output;
    }

    velk_test::write_file(dir + "/new-entry.pdb", kPdb);
    // The loop has two tags and four values on two lines, which gives the 2 reflection lines
    // expected in the report; the 4 atoms come from kPdb.
    velk_test::write_file(dir + "/sf.cif", "data_sf\nloop_\n_refln.index_h\n_refln.index_k\n1 2\n3 4\n");
    // This program takes no arguments and gets its answers on standard input, one per line and in
    // this order: Y, the coordinate file, the structure factor file, then an empty line.
    RunResult sf = site.run("dovy/sfcheck/bin/sfcheck", {}, dir,
                            "Y\n" + dir + "/new-entry.pdb\n" + dir + "/sf.cif\n\n");
    ASSERT_EQ(sf.status, 0) << sf.err;
    EXPECT_NE(velk_test::read_file(dir + "/sfcheck_report.ps").find("4 atoms, 2 reflection lines"),
              std::string::npos);
}

// A shift atom matches only the coordinate atom of the same residue number, residue name and
// atom name: "H" is not "HA", and residue 2 is not a glycine when the coordinates say serine.
TEST(StandIns, ShiftComparerCountsShiftAtomsWithoutCoordinates) {
    Site site;
    const std::string dir = site.w.file("velk/sessions/s1");
    // The extra atom goes in before END, giving the file a second residue, alanine 3, that has HA
    // but no H. The offset is found in one temporary copy of kPdb and used in another, which works
    // because both hold the same text.
    velk_test::write_file(dir + "/c.pdb",
                          std::string(kPdb).insert(std::string(kPdb).find("END"),
                                                   "ATOM      5  HA  ALA A   3      13.000   7.000  -8.000  1.00  0.00           H\n"));
    const struct {
        const char* atom; // residue number, residue, atom
        // True when the comparer should report the shift as having no coordinate atom. Both the
        // expected total and the expected list are drawn from this flag, so a new case needs no
        // other change.
        bool missing;
    } shifts[] = {
        {"2 SER H", false}, {"2 SER HB2", false}, {"3 ALA HA", false},
        {"2 SER CA", true},  // no such atom
        {"3 ALA H", true},   // only HA, which begins with H
        {"2 SER HB", true},  // only HB2 and HB3
        {"2 GLY N", true},   // residue 2 is a serine
        {"4 ALA HA", true},  // no residue 4
    };
    // The tags stand in the order of the words in each case: residue number, residue name, atom
    // name, and then the shift value added to every row.
    std::string star = "data_s\nsave_l\n loop_\n  _Atom_chem_shift.Comp_index_ID\n"
                       "  _Atom_chem_shift.Comp_ID\n  _Atom_chem_shift.Atom_ID\n  _Atom_chem_shift.Val\n";
    int missing = 0;
    for (const auto& shift : shifts) {
        star += std::string("  ") + shift.atom + " 8.1\n";
        // A bool adds 0 or 1, so the table as it stands gives 5 missing out of 8 shifts.
        missing += shift.missing;
    }
    velk_test::write_file(dir + "/.proc.s.str", star + " stop_\nsave_\n");
    RunResult r = site.run("cgi-bin/qarn-velk/harlomet",
                           {"--html", "--html", "--coordfile", "c.pdb", "--shiftfile", ".proc.s.str"},
                           dir);
    // Status 2 goes with a comparison that ran and found shifts without atoms.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find(std::to_string(std::size(shifts)) + " shifts, " + std::to_string(missing) +
                         " without a coordinate atom"),
              std::string::npos) << r.out;
    // Each shift must be listed exactly when it is missing, so a wrongly listed atom fails as well
    // as an omitted one. The closing tag in the search text makes the match exact: "3 ALA H" would
    // otherwise also be found in an entry for "3 ALA HA".
    for (const auto& shift : shifts)
        EXPECT_EQ(r.out.find(std::string("<li>") + shift.atom + "</li>") != std::string::npos, shift.missing)
            << shift.atom;
    RunResult missingFile = site.run("cgi-bin/qarn-velk/harlomet",
                                     {"--html", "--coordfile", "none.pdb", "--shiftfile", ".proc.s.str"},
                                     dir);
    // Only the bit of value 4 is tested, so the program may set other bits beside it when the
    // coordinate file does not exist.
    EXPECT_EQ(missingFile.status & 4, 4);
}

// The page the "Exit" and "Log out" links of the frameset and the deposit page open: it names
// the session's restart ID, and only a value that can be one.
TEST(StandIns, LeavingASessionNamesItsRestartId) {
    Site site;
    const struct {
        const char* query;
        const char* shown; // "" when no restart ID is shown
    } cases[] = {
        {"ufid=2026-12-18.localhost.8080.ab12&context=deposit-en", "<tt>2026-12-18.localhost.8080.ab12</tt>"},
        {"ufid=%3Cb%3Ex&context=deposit-en", ""},
        {"ufid=..", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        // As a CGI program it takes its request from the environment, so the argument list and
        // standard input are empty.
        RunResult r = site.run("cgi-bin/qarn-velk/wembrinot", {}, site.w.file("cgi-bin/qarn-velk"), "",
                               {{"QUERY_STRING", c.query}, {"REQUEST_METHOD", "GET"}});
        EXPECT_EQ(r.status, 0) << r.err;
        // The header has to be the very first output, and the empty line after it ends the
        // headers; anything printed earlier would spoil the response.
        EXPECT_EQ(r.out.rfind("Content-type: text/html\n\n", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("href=\"/qarn-velk/index.html\""), std::string::npos);
        // The <tt> element must be present exactly when the case expects an ID. The refused values
        // still get status 0 and a page with the link back.
        EXPECT_EQ(r.out.find("<tt>") != std::string::npos, *c.shown != '\0') << r.out;
        if (*c.shown) {
            EXPECT_NE(r.out.find(c.shown), std::string::npos) << r.out;
        }
        // The second query decodes to <b>x, so this shows that the value is not echoed as markup.
        // It runs for every case, so the page's own text can't use <b> either.
        EXPECT_EQ(r.out.find("<b>"), std::string::npos);
    }
}

TEST(StandIns, TrackingInsertAndPrintSpool) {
    Site site;
    const std::string dir = site.w.file("velk/sessions/s1");
    RunOptions o;
    o.cwd = dir;
    RunResult tracked = velk_test::run_program(
        "/usr/bin/python",
        {"-u", site.w.file("localbin/sklendor.py"), "-a", "D_1000", "-b", "30001", "-r", "s1",
         "-c", "Smith, John", "-e", "a@example.org,b@example.org", "-s", "HOLD", "-t",
         "A title\twith a tab"},
        o);
    ASSERT_EQ(tracked.status, 0) << tracked.err;
    // The table is tab-separated, so the tab inside the title has to become a blank or it would
    // start a new column. The two tabs after the contact enclose a column that no option here
    // fills. What stands before the code is left unchecked.
    const std::string table = velk_test::read_file(site.w.file("velk/site/entry-tracking.tsv"));
    EXPECT_NE(table.find("\tD_1000\t30001\ts1\tSmith, John\t\ta@example.org,b@example.org\tHOLD\t"
                         "A title with a tab\n"),
              std::string::npos)
        << table;
    // The fault setting uses the script's name without its .py ending.
    velk_test::write_file(site.w.file("velk/site/fail-sklendor"), "");
    EXPECT_EQ(velk_test::run_program("/usr/bin/python",
                                     {"-u", site.w.file("localbin/sklendor.py"), "-a", "x", "-b",
                                      "y", "-r", "z"},
                                     o)
                  .status, 1);

    velk_test::write_file(dir + "/a.let1", "letter\n");
    RunResult printed = site.run("localbin/lp", {"-c", "-djeq1", "a.let1"}, dir);
    EXPECT_EQ(printed.status, 0);
    // The request id joins the destination and a job number. The same two parts name the spooled
    // copy checked below: jeq1-1 becomes printed/jeq1/1-a.let1.
    EXPECT_EQ(printed.out, "request id is jeq1-1 (1 file(s))\n");
    EXPECT_EQ(velk_test::read_file(site.w.file("velk/site/printed/jeq1/1-a.let1")), "letter\n");
    // The destination becomes a folder name under printed, so one that would climb out of it has
    // to be refused.
    EXPECT_EQ(site.run("localbin/lp", {"-c", "-d../x", "a.let1"}, dir).status, 1);
    EXPECT_NE(site.log().find("lp [-c] [-djeq1] [a.let1]"), std::string::npos);
}

// The tracking insert with its values on standard input, one "<name>=<value>" record per value
// ended by a NUL byte: a value of any length, one that looks like an option or holds a line
// end reaches the table whole (blanks folded as for arguments); a code is tracked once, and
// once only for the session that deposited it.
TEST(StandIns, TrackingInsertReadsItsValuesFromStandardInputAndTracksACodeOnce) {
    Site site;
    const std::string dir = site.w.file("velk/sessions/s1");
    const std::string table = site.w.file("velk/site/entry-tracking.tsv");
    // The NUL is added as a one-character string because appending the literal "\0" would stop at
    // its first byte and add nothing.
    const auto record = [](const std::string& name, const std::string& value) {
        return name + "=" + value + std::string(1, '\0');
    };
    // The code must stay the first record, since the loop below cuts it out of the input by
    // position. The contact starts with a dash on purpose, to look like an option.
    const auto values = [&](const std::string& code, const std::string& restart, const std::string& title) {
        return record("deposition-code", code) + record("accession", "30001") + record("restart-id", restart) +
               record("contact", "-Smith, John") + record("release", "Pub") + record("title", title);
    };
    // One T and 199,999 x make the 200,000 characters that the case name speaks of.
    const std::string longTitle = "T" + std::string(199999, 'x');
    const struct Case {
        const char* name;
        std::string input;
        int status;
        std::string row; // the table's row for the case's code after the run; "" for none
    } cases[] = {
        {"a title of 200,000 characters", values("D_2000", "s1", longTitle), 0,
         "\tD_2000\t30001\ts1\t-Smith, John\t\t\tPub\t" + longTitle + "\n"},
        {"the same code for the same session again", values("D_2000", "s1", "another title"), 0,
         "\tD_2000\t30001\ts1\t-Smith, John\t\t\tPub\t" + longTitle + "\n"},
        {"the same code for another session", values("D_2000", "s9", "a third title"), 1,
         "\tD_2000\t30001\ts1\t-Smith, John\t\t\tPub\t" + longTitle + "\n"},
        {"values that look like options or hold line ends", values("D_2001", "s1", "--title=x\nsecond\tline"), 0,
         "\tD_2001\t30001\ts1\t-Smith, John\t\t\tPub\t--title=x second line\n"},
        {"a record of a name the script does not know", values("D_2002", "s1", "t") + record("colour", "red"), 2,
         ""},
    };
    // The cases share one site and build on each other, so their order matters. The first adds the
    // row for D_2000; the second and third must leave it with its first title, whether the repeat
    // ends well (same session, 0) or is refused (other session, 1).
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunOptions o;
        o.cwd = dir;
        o.stdin_data = c.input;
        const RunResult r = velk_test::run_program(
            "/usr/bin/python", {"-u", site.w.file("localbin/sklendor.py"), "--values-on-stdin"}, o);
        EXPECT_EQ(r.status, c.status) << r.err;
        // "deposition-code=" is 16 characters long, and the first NUL ends the value. For D_2000
        // the NUL is at 22, so 22 - 16 = 6 characters are taken.
        const std::string code = c.input.substr(16, c.input.find('\0') - 16);
        const std::string text = velk_test::file_exists(table) ? velk_test::read_file(table) : "";
        std::vector<std::string> rows;
        // Collects every row with this code, from the tab before the code through the line end.
        // The first column is left out, and so the expected rows start with a tab.
        for (std::size_t at = text.find("\t" + code + "\t"); at != std::string::npos;
             at = text.find("\t" + code + "\t", at + 1))
            rows.push_back(text.substr(at, text.find('\n', at) + 1 - at));
        if (c.row.empty()) {
            EXPECT_TRUE(rows.empty());
        } else {
            // Exactly one row shows that a repeated code was neither added again nor dropped.
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows[0], c.row);
        }
    }
}

// Asked whether its table holds the row of a deposition code for a restart id, the tracking
// insert answers by its exit status (0 it does, 1 it does not) and adds nothing.
TEST(StandIns, TrackingInsertTellsWhetherItHoldsTheRowOfADeposit) {
    Site site;
    const std::string table = site.w.file("velk/site/entry-tracking.tsv");
    // The words are taken by value because the interpreter option and the script path are put in
    // front of them. No working folder is set, so the script has to find the site's table without
    // that help.
    const auto run = [&](std::vector<std::string> words) {
        words.insert(words.begin(), {"-u", site.w.file("localbin/sklendor.py")});
        return velk_test::run_program("/usr/bin/python", words, RunOptions{}).status;
    };
    // Asked before anything is tracked: a table that does not exist yet counts as "not held", not
    // as an error.
    EXPECT_EQ(run({"--holds", "--deposition-code=D_1", "--restart-id=s1"}), 1); // no table yet
    ASSERT_EQ(run({"--deposition-code=D_1", "--accession=1", "--restart-id=s1", "--title=t"}), 0);
    // A copy of the table after the one insert, compared at the end to show that none of the
    // questions wrote to it.
    const std::string rows = velk_test::read_file(table);
    const struct Case {
        const char* code;
        // Code and restart ID have to match in the same row: each of the two refused cases changes
        // just one of them.
        const char* restart;
        int status;
    } cases[] = {{"D_1", "s1", 0}, {"D_1", "s2", 1}, {"D_2", "s1", 1}};
    for (const Case& c : cases)
        EXPECT_EQ(run({"--holds", std::string("--deposition-code=") + c.code, std::string("--restart-id=") + c.restart}),
                  c.status)
            << c.code << " " << c.restart;
    // A question without the restart ID is a usage error, with status 2, so a caller can tell it
    // from the answer "not held", which is 1.
    EXPECT_EQ(run({"--holds", "--deposition-code=D_1"}), 2);
    EXPECT_EQ(velk_test::read_file(table), rows);
}

} // namespace
