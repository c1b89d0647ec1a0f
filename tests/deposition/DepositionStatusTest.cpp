// Tests of the deposition status rules of a new session, R-factor scaling, the derived
// items, release hold dates, the database-load log and the deposition counter.
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "DepositionFixtures.h"
#include "DepositionStatus.h"
#include "TableAccess.h"
#include "VelkGlobals.h"

using namespace deposition_test;

namespace {

// Each test writes small tables into a temporary file, opens that file for update, calls one
// status function on it and compares the live rows with expected text. SessionTables does the
// writing and opening, so a test builds it first, passes file() to the function under test and
// then reads back through Table(). The hold date, counter and load log tests use no tables and
// work on a text buffer or a temporary folder. Settings such as the site path and experiment
// method are process-wide, so a test sets them before the call that reads them.
const char* kBlock = "entry";

std::string Today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

// A session table file made of the given tables, opened for update.
class SessionTables {
public:
    // The default member initialisers have set dir_ and path_ before this body runs. file_ is
    // filled last because WriteTables must have written and closed the table file before it can be
    // opened for update.
    explicit SessionTables(const std::vector<TableSpec>& tables) {
        // tzset makes the new TZ take effect, since localtime_r need not read the variable itself.
        // The setting lasts for the rest of the process.
        setenv("TZ", "UTC", 1);
        tzset();
        WriteTables(path_, kBlock, tables);
        file_ = OpenFile(path_);
    }
    CifFileObj* file() { return file_.get(); }
    std::string Value(const char* table, const char* column) {
        return Take(get_attribute_value(file_.get(), kBlock, table, column));
    }
    // Reads through the same open file object that the function changed, so edits show without
    // closing the file. Deleted rows are skipped, and a missing table gives the single cell "(no
    // table)".
    Rows Table(const char* table) { return RowsOf(file_->GetTablePtr(kBlock, table)); }

private:
    // Declaration order matters: path_ is built from dir_, and on destruction file_ is released
    // before the folder object goes.
    velk_test::TempDir dir_;
    std::string path_ = dir_.file("Table-db.odb");
    std::unique_ptr<CifFileObj> file_;
};

// Expected rows are matched to these 18 columns by position, so a column added or moved here needs
// the same change in each expected list and in the indexes used by StatusTable.
const std::vector<std::string> kStatusColumns = {
    "deposit_site", "process_site", "date_submitted", "recvd_initial_deposition_date",
    "status_code", "recvd_manuscript", "date_deposition_form", "recvd_deposit_form",
    "dep_release_code_nmr_constraints", "date_nmr_constraints", "recvd_nmr_constraints",
    "dep_release_code_coordinates", "date_coordinates", "recvd_coordinates",
    "status_coordinates_in_JEQ", "dep_release_code_struct_fact", "date_struct_fact",
    "recvd_struct_fact"};

// One row of "?" except for the site, which starts as "ELSEWHERE" to show that a present value is
// replaced, and the submission date, which varies by case.
TableSpec StatusTable(const std::string& dateSubmitted) {
    std::vector<std::string> row(kStatusColumns.size(), "?");
    row[0] = "ELSEWHERE";
    row[2] = dateSubmitted;
    return {"jeq_database_status", kStatusColumns, {row}};
}

// Both sites and the status code are set whatever was loaded. With all four flags at 0 the
// received columns become "N" and their dates and release codes stay "?"; with all at 1 they
// become "Y", today's date and "RELEASE NOW". A submission date already given, such as 2020-01-02,
// is kept.
TEST(InitialDbStatus, SetsSitesAndFillsByLoadedFiles) {
    const std::string t = Today();
    struct Case {
        const char* name;
        std::string dateSubmitted;
        int xyz, sf, df, nc;
        std::vector<std::string> expected; // in kStatusColumns order
    } cases[] = {
        {"nothing loaded", "?", 0, 0, 0, 0,
         {"DOVY", "DOVY", t, t, "PROC", "N", "?", "N", "?", "?", "N", "?", "?", "N", "N", "?", "?", "N"}},
        {"a given date stays", "2020-01-02", 0, 0, 0, 0,
         {"DOVY", "DOVY", "2020-01-02", t, "PROC", "N", "?", "N", "?", "?", "N", "?", "?", "N", "N",
          "?", "?", "N"}},
        {"everything loaded", "?", 1, 1, 1, 1,
         {"DOVY", "DOVY", t, t, "PROC", "N", t, "Y", "RELEASE NOW", t, "Y", "RELEASE NOW", t, "Y", "Y",
          "RELEASE NOW", t, "Y"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionTables s({StatusTable(c.dateSubmitted)});
        UPD_HANDLE upd{};
        upd.iDATA = c.xyz;
        upd.iSF = c.sf;
        upd.iDF = c.df;
        upd.iNC = c.nc;
        upd.context = 1;
        auto_update_on_input(&upd, s.file(), kBlock);
        EXPECT_EQ(s.Table("jeq_database_status"), Rows{c.expected});
    }
}

// Scaling down turns values above 1 into fractions with three decimals, so "25" becomes "0.250",
// while "0.253" and "1" keep their text. Scaling up turns fractions into percentages with two
// decimals, so "0.5" becomes "50.00" and "1" becomes "100.00", while "23.4" stays. The
// placeholders "?" and "." and an empty cell are left alone.
TEST(RFactors, PercentAndFractionRowByRow) {
    struct Case {
        bool down;
        Rows refine;          // ls_R_factor_R_free, ls_R_factor_R_work
        Rows shell;           // refine_ls_shell R_factor_R_free
        Rows refineAfter;
        Rows shellAfter;
    } cases[] = {
        {true, {{"25.3", "0.253"}}, {{"25"}, {"30"}, {"?"}}, {{"0.253", "0.253"}},
         {{"0.250"}, {"0.300"}, {"?"}}},
        {true, {{"?", "."}}, {{"1"}}, {{"?", "."}}, {{"1"}}},
        {false, {{"0.234", "23.4"}}, {{"1"}, {"0.5"}}, {{"23.40", "23.4"}}, {{"100.00"}, {"50.00"}}},
        {false, {{".", "?"}}, {{""}}, {{".", "?"}}, {{""}}},
    };
    for (const Case& c : cases) {
        SessionTables s({{"refine", {"ls_R_factor_R_free", "ls_R_factor_R_work"}, c.refine},
                         {"refine_ls_shell", {"R_factor_R_free"}, c.shell}});
        if (c.down)
            scale_down_R_factor_values(s.file(), kBlock);
        else
            scale_up_R_factor_values(s.file(), kBlock);
        EXPECT_EQ(s.Table("refine"), c.refineAfter);
        EXPECT_EQ(s.Table("refine_ls_shell"), c.shellAfter);
    }
}

// The second column starts as "x", so a letter the function wrote can be told from one it left. An
// unknown protocol keeps the "x", while "?" is filled with the single wavelength default and its
// "M".
TEST(MiscItems, RadiationProtocol) {
    struct Case {
        const char* protocol;
        Rows after;
    } cases[] = {
        {"MAD", {{"MAD", "M"}}},
        {"LAUE", {{"LAUE", "L"}}},
        {"SINGLE WAVELENGTH", {{"SINGLE WAVELENGTH", "M"}}},
        {"OTHER", {{"OTHER", "x"}}},
        {"?", {{"SINGLE WAVELENGTH", "M"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.protocol);
        SessionTables s({{"diffrn_radiation", {"dovy_diffrn_protocol", "jeq_monochromatic_or_laue_m_l"},
                          {{c.protocol, "x"}}}});
        fix_misc_items(s.file(), kBlock);
        EXPECT_EQ(s.Table("diffrn_radiation"), c.after);
    }
}

TEST(MiscItems, AuthorsTitleDateAndMethod) {
    const TableSpec citation = {"citation_author", {"citation_id", "name"},
                                {{"primary", "Ann"}, {"other", "Bob"}, {"primary", "Cid"}}};
    {
        SessionTables s({citation,
                         {"audit_author", {"name"}, {{"?"}}},
                         {"struct", {"title", "jeq_descriptor", "jeq_title_text"}, {{"?", "?", "Long title"}}},
                         {"database_PDB_rev", {"date_original"}, {{"?"}}},
                         {"jeq_database_status", {"recvd_initial_deposition_date"}, {{"2026-01-05"}}},
                         {"exptl", {"method"}, {{"?"}}}});
        // Must be set before fix_misc_items, which fills the unknown exptl method from it.
        velk_set_text(QOX_EXP_METHOD, "NMR");
        fix_misc_items(s.file(), kBlock);
        // Only the authors of the "primary" citation are copied, in their order: Ann takes the
        // place of the "?" row, Cid is added after it, and Bob belongs to another citation.
        EXPECT_EQ(s.Table("audit_author"), (Rows{{"Ann"}, {"Cid"}}));
        // An unknown title takes the text of jeq_title_text, which is then reset to "?".
        EXPECT_EQ(s.Table("struct"), (Rows{{"Long title", "?", "?"}}));
        EXPECT_EQ(s.Table("database_PDB_rev"), (Rows{{"2026-01-05"}}));
        EXPECT_EQ(s.Table("exptl"), (Rows{{"NMR"}}));
    }
    {
        // An empty author table receives nothing; a title of its own keeps the second text.
        SessionTables s({citation,
                         {"audit_author", {"name"}, {}},
                         {"struct", {"title", "jeq_descriptor", "jeq_title_text"}, {{"Own", "?", "Other"}}}});
        fix_misc_items(s.file(), kBlock);
        EXPECT_EQ(s.Table("audit_author"), Rows{});
        EXPECT_EQ(s.Table("struct"), (Rows{{"Own", "Own", "Other"}}));
    }
}

// std::tm counts years from 1900 and months from 0, so Date(2026, 8, 31) stores 126, 7 and 31.
std::tm Date(int year, int month, int day) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    return t;
}

// The day is cut to the length of the target month: 31 August plus six months gives 28 February in
// 2027 and 29 February in 2028. Six months from December carry into the next year. Codes outside
// the handled terms, including five years, give an empty string.
TEST(HoldDates, ClampedToTheTargetMonth) {
    struct Case {
        std::tm today;
        const char* code;
        const char* expected;
    } cases[] = {
        {Date(2026, 8, 31), "HOLD FOR 6 MONTHS", "2027-02-28"},
        {Date(2027, 8, 31), "HOLD FOR 6 MONTHS", "2028-02-29"},
        {Date(2026, 3, 15), "HOLD FOR 6 MONTHS", "2026-09-15"},
        {Date(2026, 12, 31), "HOLD FOR 6 MONTHS", "2027-06-30"},
        {Date(2028, 2, 29), "HOLD FOR 1 YEAR", "2029-02-28"},
        {Date(2026, 5, 4), "HOLD FOR 2 YEARS", "2028-05-04"},
        {Date(2026, 5, 4), "HOLD FOR 3 YEARS", "2029-05-04"},
        {Date(2026, 5, 4), "HOLD FOR 4 YEARS", "2030-05-04"},
        {Date(2026, 5, 4), "HOLD FOR 5 YEARS", ""},
        {Date(2026, 5, 4), "HOLD FOR A WHILE", ""},
        {Date(2026, 5, 4), "RELEASE_NOW", ""},
        {Date(2026, 5, 4), "H", ""},
    };
    for (const Case& c : cases) {
        // Eleven bytes hold a ten-character date and its NUL. The starting text shows that an
        // empty result was really written.
        char date[11] = "unchanged";
        compute_hold_date_string_from(date, c.code, c.today);
        EXPECT_STREQ(date, c.expected) << c.code;
    }
    char date[11] = "unchanged";
    compute_hold_date_string_from(date, nullptr, Date(2026, 1, 1));
    EXPECT_STREQ(date, "");
}

// The coordinates code decides the author status: HPUB, REL or HOLD, with hold_for_publication "Y"
// only for HPUB. A timed hold gets a date, but for structure factors only when they were received.
// The submission date becomes today's even over 2001-01-01, unlike in auto_update_on_input.
TEST(InitialDepositStatus, ReleaseCodes) {
    char oneYear[11];
    compute_hold_date_string(oneYear, "HOLD FOR 1 YEAR");
    const std::string t = Today();
    const std::vector<std::string> columns = {
        "dep_release_code_coordinates", "author_release_status_code", "hold_for_publication",
        "date_hold_coordinates", "recvd_struct_fact", "dep_release_code_struct_fact",
        "date_hold_struct_fact", "date_submitted"};
    struct Case {
        std::vector<std::string> before;
        std::vector<std::string> after;
    } cases[] = {
        {{"HOLD FOR PUBLICATION", "?", "?", "?", "N", "HOLD FOR 1 YEAR", "?", "?"},
         {"HOLD FOR PUBLICATION", "HPUB", "Y", "?", "N", "HOLD FOR 1 YEAR", "?", t}},
        {{"RELEASE NOW", "?", "?", "?", "Y", "HOLD FOR 1 YEAR", "?", "2001-01-01"},
         {"RELEASE NOW", "REL", "N", "?", "Y", "HOLD FOR 1 YEAR", oneYear, t}},
        {{"HOLD FOR 1 YEAR", "?", "?", "?", "Y", "HOLD FOR PUBLICATION", "?", "?"},
         {"HOLD FOR 1 YEAR", "HOLD", "N", oneYear, "Y", "HOLD FOR PUBLICATION", "?", t}},
        {{"?", "?", "?", "?", "N", "?", "?", "?"}, {"?", "?", "?", "?", "N", "?", "?", t}},
    };
    for (const Case& c : cases) {
        SessionTables s({{"jeq_database_status", columns, {c.before}}});
        set_initial_deposit_status(s.file(), kBlock);
        EXPECT_EQ(s.Table("jeq_database_status"), Rows{c.after}) << c.before[0];
    }
}

TEST(DepositionCounter, DecimalFieldEndedByNul) {
    velk_test::TempDir site;
    velk_set_text(VELK_SITE_PATH, (site.path() + "/").c_str());
    const std::string counter = site.file("DEPOSITION_COUNT.DAT");
    EXPECT_EQ(get_current_deposition_count(), -1); // no file
    set_deposition_count(42);
    // The explicit length of 3 keeps the NUL in the expected text; building it from a plain C
    // string would stop before it.
    EXPECT_EQ(velk_test::read_file(counter), std::string("42\0", 3));
    EXPECT_EQ(get_current_deposition_count(), 42);
    set_deposition_count(123456789); // could not be read back: refused
    EXPECT_EQ(get_current_deposition_count(), 42);
    // Reading takes at most eight characters and stops at a NUL, so 123456789 reads as 12345678
    // and "-17" ignores the junk behind it. No content before the NUL gives -1, but text without
    // digits gives 0.
    struct Case {
        std::string content;
        int expected;
    } cases[] = {{std::string("123456789\0", 10), 12345678},
                 {std::string("-17\0junk", 8), -17},
                 {"7", 7},
                 {std::string("\0", 1), -1},
                 {"", -1},
                 {std::string("abc\0", 4), 0}};
    for (const Case& c : cases) {
        velk_test::write_file(counter, c.content);
        EXPECT_EQ(get_current_deposition_count(), c.expected);
    }
    // Clears the process-wide path so that later tests do not point at this temporary folder.
    velk_set_text(VELK_SITE_PATH, "");
}

TEST(DbStatus, ReadsTheLoadLog) {
    velk_test::TempDir dir;
    const std::string path = dir.path() + "/";
    // With no log yet the answer is null, but the call leaves db1 in place, where the log is then
    // written for the second call.
    EXPECT_EQ(update_db_status(path.c_str(), "b"), nullptr);
    EXPECT_TRUE(velk_test::file_exists(dir.file("db1")));
    velk_test::write_file(dir.file("db1/dbload.log"), "loaded 3 tables\n");
    EXPECT_EQ(Take(update_db_status(path.c_str(), "b")), "loaded 3 tables\n");
}

} // namespace
