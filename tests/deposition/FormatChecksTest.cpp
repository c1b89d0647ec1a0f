// Pre-checks with checkers that pass, fail, crash, end non-zero or are missing; the site's
// pre-checkers and translator on the mmCIF test file; the check page; the line-end filter.
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "FormatChecks.h"
#include "../web/StreamCapture.h"
#include "TestSupport.h"
#include "VelkGlobals.h"

namespace {

using velk_test::file_exists;
using velk_test::read_file;
using velk_test::TempDir;
using velk_test::write_file;

// Runs the format checks with real child programs in a temporary folder and judges them by return
// value, report file and argument log. The fixture first points the global settings at that folder
// and at the site's programs; a test may then swap in a shell script as the CIF checker. The page
// test sends two uploads through the checks and searches the captured HTML. The line-end tests use
// none of those settings and compare file contents, and in one test inode and time stamp, before
// and after cleaning.
std::string repeated(const std::string& text, std::size_t times)
{
    std::string out;
    out.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += text;
    return out;
}

void write_script(const std::string& path, const std::string& body)
{
    write_file(path, "#!/bin/sh\n" + body);
    // The script is started by its own path, so it needs the execute bit as well as the
    // "#!/bin/sh" line.
    chmod(path.c_str(), 0755);
}

// A session-like folder with the globals the checks read; the site's own outside programs
// from the source tree, their argument log in the folder.
class FormatChecks : public ::testing::Test {
protected:
    TempDir tmp;
    std::string dir;      // ends in "/"
    std::string argLog;

    void SetUp() override
    {
        // The blank and the single quote in the folder name make any command that passes the path
        // unquoted split or break.
        dir = tmp.path() + "/session dir's/";
        mkdir(dir.c_str(), 0770);
        mkdir((tmp.path() + "/scratch").c_str(), 0770);
        argLog = tmp.file("outside.log");
        // Child processes inherit the environment, which is how the programs learn where to log
        // their arguments.
        setenv("VELK_OUTSIDE_LOG", argLog.c_str(), 1);
        const std::string dovy = velk_test::source_path("site/programs/dovy");
        velk_set_text(VELK_SYS_TMP_PATH, (tmp.path() + "/scratch/").c_str());
        velk_set_text(QOX_EXP_METHOD, "NMR");
        velk_set_text(VELK_MDATA_DICT_PATH, (dir + "cif_qarn.dic.odb").c_str());
        velk_set_text(QOX_PRECHECK_PDB_COMMAND, (dovy + "/bin/prefilter").c_str());
        velk_set_text(QOX_PRECHECK_CIF_COMMAND, (dovy + "/bin/Gaskrovel").c_str());
        velk_set_text(HT_DOVYAPPS_PATH, dovy.c_str());
        // This setting is the start of a command line, program plus its -path option, and not a
        // bare file name like the checker settings above.
        velk_set_text(HT_TRANSLATOR_NAME, (dovy + "/bin/corvix-v8.01-O  -path " + dovy).c_str());
        velk_set_text(VELK_SESSION_PATH, dir.c_str());
    }
    // The log lies in this test's temporary folder, so the variable must not outlast it and reach
    // programs started by later tests.
    void TearDown() override { unsetenv("VELK_OUTSIDE_LOG"); }

    // Replaces only the CIF checker and only for the current test, since SetUp sets the site's
    // program again. Repeated calls overwrite the same script file.
    void use_checker(const std::string& body)
    {
        const std::string path = tmp.file("checker");
        write_script(path, body);
        velk_set_text(QOX_PRECHECK_CIF_COMMAND, path.c_str());
    }
};

TEST_F(FormatChecks, ACheckerThatDoesNotEndCleanlyFailsTheFile)
{
    // The entry is one the site's own checker accepts, so in each case the outcome depends on the
    // checker's behaviour alone.
    write_file(dir + "new-entry.cif", read_file(velk_test::testdata_path("mmcif-5i55.cif")));
    const std::string report = dir + "xyz.err";
    const struct {
        const char* name;
        std::string checker;   // script body; "" for a checker that does not exist
        // True leaves a report from an earlier run in place. A passing check must then remove it,
        // or an old finding would be shown for a good file.
        bool staleReport;
        int ok;
        const char* reportHolds;
    } cases[] = {
        {"passes", "exit 0\n", false, 1, nullptr},
        {"passes after an earlier failure", "exit 0\n", true, 1, nullptr},
        {"fails with a report", "while [ $# -gt 0 ]; do [ \"$1\" = -diags ] && r=$2; shift; done\n"
                                "echo 'bad <atom> line' > \"$r\"; exit 1\n", false, 0, "bad <atom> line"},
        {"ends non-zero without a report", "exit 3\n", false, 0, "could not be completed"},
        {"crashes", "kill -SEGV $$\n", false, 0, "could not be completed"},
        {"is missing", "", false, 0, "could not be completed"},
    };
    for (const auto& c : cases) {
        // An empty body selects a path where no file was ever created, so the checker cannot start
        // at all.
        if (c.checker.empty()) velk_set_text(QOX_PRECHECK_CIF_COMMAND, tmp.file("no-such-checker").c_str());
        else use_checker(c.checker);
        if (c.staleReport) write_file(report, "stale finding\n");
        else std::remove(report.c_str());
        EXPECT_EQ(coordinate_format_ok("cif", dir.c_str(), "new-entry", report.c_str()), c.ok) << c.name;
        // The scripts that crash or exit with 3 write nothing, so the "could not be completed"
        // text has to come from the check itself. A pass must leave no report file.
        if (c.reportHolds != nullptr)
            EXPECT_NE(read_file(report).find(c.reportHolds), std::string::npos) << c.name << ": " << read_file(report);
        else
            EXPECT_FALSE(file_exists(report)) << c.name;
    }
}

TEST_F(FormatChecks, SitePreCheckersOnTheTestFiles)
{
    write_file(dir + "new-entry.cif", read_file(velk_test::testdata_path("mmcif-5i55.cif")));
    // One data block with a single refln item is enough for the structure factor check to pass,
    // while the full coordinate entry fails that check for want of the category.
    write_file(dir + "new-entry-sf.cif", "data_sf\n_refln.index_h 1\n");
    write_file(dir + "broken.cif", "no data block here\n");
    const struct {
        const char* format;
        const char* root;
        bool sf;
        int ok;
    } cases[] = {
        {"cif", "new-entry", false, 1},
        {"cif", "broken", false, 0},
        {"cif", "new-entry-sf", true, 1},
        {"cif", "new-entry", true, 0},   // no refln category
        {"cif", "", false, 0},           // an empty root runs nothing
        {"pdb", "absent", false, 0},
    };
    for (const auto& c : cases) {
        const std::string report = dir + "case.err";
        // The flag picks the entry point, so the same root can give both results: "new-entry"
        // passes as coordinates and fails as structure factors.
        const int ok = c.sf ? sf_format_ok(c.format, dir.c_str(), c.root, report.c_str())
                            : coordinate_format_ok(c.format, dir.c_str(), c.root, report.c_str());
        EXPECT_EQ(ok, c.ok) << c.format << " " << c.root << " sf=" << c.sf;
    }
    // The checker got every name as one word, the folder's blank and quote included.
    EXPECT_NE(read_file(argLog).find("Gaskrovel [-f] [new-entry.cif] [-diags] [" + dir + "case.err] [-dictobj] [" +
                                     dir + "cif_qarn.dic.odb] [-dflag] [xyz]"),
              std::string::npos)
        << read_file(argLog);
}

TEST_F(FormatChecks, CheckPageEscapesReportsAndSequence)
{
    // A PDB file whose residue names carry markup reaches the page only escaped.
    write_file(dir + "new-entry.pdb",
               "ATOM      1  N   <S> A   1      11.104   6.134  -6.504  1.00  0.00           N\n"
               "ATOM      2  CA  ALA A   2      11.639   6.071  -5.147  1.00  0.00           C\n");
    write_file(dir + "new-entry-sf.cif", "not cif <script>\n");
    // The return value is checked inside the lambda because capture hands back only the text
    // written to the stream.
    const std::string page = velk_test::capture([&](FILE* out) {
        // The result is 1 although the structure factor file is not CIF, so 1 does not mean that
        // both uploads passed. The findings are on the page only.
        EXPECT_EQ(velk_check_input_data_syntax(out, "S1", 1, "pdb", "new-entry", 1, "cif", "new-entry-sf",
                                               "Return"),
                  1);
    });
    const std::size_t coords = page.find("<br><br><h2>Coordinate format is OK!</h2>\n");
    const std::size_t sequence = page.find("<br><br><h2>Sequence information:</h2><br><pre>\n");
    const std::size_t sf = page.find("<br><br><h2>Structure Factor Syntax Diagnostics:</h2><ul>");
    // These must stop the test: npos is the largest size_t, so a missing structure factor heading
    // would still satisfy the order comparison below.
    ASSERT_NE(coords, std::string::npos) << page;
    ASSERT_NE(sequence, std::string::npos) << page;
    ASSERT_NE(sf, std::string::npos) << page;
    EXPECT_LT(coords, sf);
    // Both halves are needed. The escaped form proves that the residue name reached the page, and
    // the absent raw form that it was not also written as markup.
    EXPECT_NE(page.find("&lt;S&gt;"), std::string::npos) << page;
    EXPECT_EQ(page.find("<S>"), std::string::npos);
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    // Equal first and last positions mean the title is not repeated, though two files are checked
    // for one page.
    EXPECT_EQ(page.find("DOVY Data Syntax Check"), page.rfind("DOVY Data Syntax Check"));

    // With both file flags at 0 there is nothing to check and the result is 0.
    EXPECT_EQ(velk_check_input_data_syntax(stdout, "S1", 0, "pdb", "x", 0, "cif", "y", "Return"), 0);
}

TEST_F(FormatChecks, TranslationsRunTheTablesOptions)
{
    write_file(dir + "new-entry.cif", read_file(velk_test::testdata_path("mmcif-5i55.cif")));
    const struct {
        const char* in;
        const char* out;
        // The flag changes the options for the same pair of formats: cif to cif runs with -ligand
        // and -o 56 when it is 1, and with -o 8, -no_null and -exchange_in when it is 0.
        int deposit;
        int result;
        const char* logged;   // the translator's arguments; null: the translator does not run
    } cases[] = {
        {"pdb", "pdb", 1, 1, nullptr},
        {"cif", "cif", 1, 1, "[-view] [1] [-ligand] [-o] [56] [-i] [new-entry]"},
        {"cif", "cif", 0, 1, "[-view] [1] [-o] [8] [-no_null] [-exchange_in] [-i] [new-entry]"},
        {"cif", "pdb", 0, 1, "[-view] [1] [-o] [2] [-i] [new-entry]"},
        {"mmjson", "cif", 0, 0, nullptr},
        {"pdb", "mmjson", 0, 1, nullptr},
    };
    for (const auto& c : cases) {
        // Removing the log before each case keeps an earlier run's arguments from satisfying this
        // one. A case that runs no program may leave no log, which is read as empty text below.
        std::remove(argLog.c_str());
        EXPECT_EQ(translate_coordinate_format(c.in, c.out, dir.c_str(), "new-entry", c.deposit, 1), c.result)
            << c.in << "->" << c.out;
        const std::string log = file_exists(argLog) ? read_file(argLog) : "";
        if (c.logged != nullptr) EXPECT_NE(log.find(c.logged), std::string::npos) << c.in << "->" << c.out << log;
        else EXPECT_EQ(log.find("corvix"), std::string::npos) << c.in << "->" << c.out << log;
    }
    // The cif to pdb case is the one that produces this file, as no test code writes it.
    EXPECT_TRUE(file_exists(dir + "new-entry.pdb"));
    EXPECT_TRUE(file_exists(dir + "corvix.diags"));
    EXPECT_EQ(translate_coordinate_format(nullptr, "cif", dir.c_str(), "new-entry", 0, 1), 0);
    // A root name that cannot be quoted for csh runs nothing.
    EXPECT_EQ(translate_coordinate_format("cif", "pdb", dir.c_str(), "new\nentry", 0, 1), 0);
}

TEST(LineEndFilter, RewritesLineEndsAndRejectsControlBytes)
{
    TempDir tmp;
    // One byte short of 64 KiB on purpose: a CR placed after it is byte 65536, the last of the
    // first piece, and the LF that follows opens the second.
    const std::string a64k(65535, 'a');
    const struct {
        const char* name;
        // A std::string with an explicit length can hold the NUL case; a plain C string would end
        // after "a".
        std::string content;
        bool result;
        // The optional keeps two outcomes apart: an empty file that stays, and a rejected file
        // that is deleted.
        std::optional<std::string> after; // none: the file is gone
    } cases[] = {
        {"crlf", "a\r\nb\r\n", true, "a\nb\n"},
        {"old mac", "a\rb\r", true, "a\nb\n"},
        {"mixed", "a\r\r\nb\tc\xe9\x7f", true, "a\n\nb\tc\xe9\x7f"},
        {"empty", "", true, ""},
        {"form feed", "a\fb\n", false, std::nullopt},
        {"nul", std::string("a\0b", 3), false, std::nullopt},
        // The file is cleaned in pieces of 64 KiB: a CR LF and a lone CR across their border.
        {"crlf across pieces", a64k + "\r\nb\r\n", true, a64k + "\nb\n"},
        {"lone cr across pieces", a64k + "\rb", true, a64k + "\nb"},
        {"control byte after cleaned pieces", repeated("a\r\n", 50000) + "\x01", false, std::nullopt},
    };
    // In the last case 50000 repeats of three bytes put the control byte at offset 150000, in the
    // third piece. The file must still go, although two pieces were already cleaned.
    for (const auto& c : cases) {
        write_file(tmp.file(c.name), c.content);
        EXPECT_EQ(qarn_ulbrathe_to_unix(tmp.path().c_str(), c.name), c.result) << c.name;
        if (c.after) EXPECT_EQ(read_file(tmp.file(c.name)), *c.after) << c.name;
        else EXPECT_FALSE(file_exists(tmp.file(c.name))) << c.name;
        EXPECT_FALSE(file_exists(tmp.file(std::string(c.name) + "_tmp"))) << c.name;
    }
    // The upload program's name is the same filter.
    write_file(tmp.file("u"), "x\r\n");
    EXPECT_TRUE(qarn_ascii_filter_to_unix(tmp.path().c_str(), "u"));
    EXPECT_EQ(read_file(tmp.file("u")), "x\n");
}

// The check makes no copy of the file: a file without CR is read and never written, and one
// with CR is rewritten as the same file.
TEST(LineEndFilter, CleansWithinTheFileAndWritesNothingWithoutACarriageReturn)
{
    TempDir tmp;
    const struct {
        const char* name;
        std::string content;
        bool written;
    } cases[] = {
        {"unix", repeated("line of text\n", 20000), false},
        {"dos", repeated("line of text\r\n", 20000), true},
    };
    for (const auto& c : cases) {
        const std::string path = tmp.file(c.name);
        write_file(path, c.content);
        // Sets both times to 1000 seconds after the epoch, so that any later write shows as a
        // changed modification time.
        const struct timespec old[2] = {{1000, 0}, {1000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
        struct stat before {}, after {};
        ASSERT_EQ(stat(path.c_str(), &before), 0);
        EXPECT_EQ(check_line_ends(tmp.path().c_str(), c.name), LineEndCheck::Clean) << c.name;
        ASSERT_EQ(stat(path.c_str(), &after), 0);
        // The same inode shows that the file was edited in place and not replaced by a renamed
        // copy.
        EXPECT_EQ(after.st_ino, before.st_ino) << c.name;
        EXPECT_EQ(after.st_mtime != 1000, c.written) << c.name;
        // The DOS file shrinks from 280000 to 260000 bytes, so this also fails if the old tail is
        // not cut off.
        EXPECT_EQ(read_file(path), repeated("line of text\n", 20000)) << c.name;
        EXPECT_EQ(velk_test::files_in(tmp.path()).size(), 1u) << c.name;
        // The next case expects exactly one file in the folder, so this one has to go first.
        std::remove(path.c_str());
    }
}

TEST(LineEndFilter, NamesOutsideTheFolderAreRefused)
{
    TempDir tmp;
    mkdir(tmp.file("in").c_str(), 0700);
    // The form feed would get the file deleted if the filter ever reached it, so its survival
    // proves that the name was refused before any processing.
    write_file(tmp.file("victim"), "a\fb");
    for (const char* name : {"../victim", "/etc/passwd", "..", "."}) {
        EXPECT_FALSE(qarn_ulbrathe_to_unix(tmp.file("in").c_str(), name)) << name;
    }
    EXPECT_EQ(read_file(tmp.file("victim")), "a\fb");
    // An empty name counts as nothing to clean and succeeds, unlike the refused names above.
    EXPECT_TRUE(qarn_ulbrathe_to_unix(tmp.file("in").c_str(), ""));
}

} // namespace
