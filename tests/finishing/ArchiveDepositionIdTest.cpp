// The archive-style id: the code database_2 already holds outside the data bank's context,
// otherwise the next count of the site's deposition counter as "DOVY" and six digits.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../deposition/DepositionFixtures.h"
#include "ArchiveDepositionId.h"
#include "DepositionStatus.h"
#include "TestSupport.h"
#include "VelkGlobals.h"

namespace {

using deposition_test::OpenFile;
using deposition_test::Rows;
using deposition_test::WriteTables;

// Context values used by the cases: under 4 a code stored in database_2 is taken before the
// counter is touched, under 1 the counter is used whatever the table holds.
constexpr int kDataBank = 1;
constexpr int kArchive = 4;

TEST(ArchiveDepositionId, StoredCodeOrNextCount)
{
    struct Case {
        const char* what;
        int context;
        int counter; // -1: no counter file
        Rows database2;
        std::string id;
        // Equals the starting count when a stored code was used, since such an entry must not use
        // up a number.
        int counterAfter;
    };
    const Rows dovy{{"DOVY", "D_1234"}, {"JEQ", "J_9"}};
    // The count is raised first and then padded: 41 becomes 42 and gives "DOVY000042", while a
    // missing counter starts at 0. From 999999 the next count has seven digits, so the id is empty
    // though 1000000 is stored. A DOVY code of "new-Entry" leads straight to the counter, even
    // with a JEQ code beside it.
    const Case cases[] = {
        {"no counter yet", kDataBank, -1, {}, "DOVY000000", 0},
        {"next count padded", kDataBank, 41, {}, "DOVY000042", 42},
        {"six digits as they are", kDataBank, 999998, {}, "DOVY999999", 999999},
        {"above six digits: no id, the count still moves", kDataBank, 999999, {}, "", 1000000},
        {"the data bank's context never takes the stored code", kDataBank, 7, dovy, "DOVY000008", 8},
        {"the archive's context keeps its DOVY code", kArchive, 7, dovy, "D_1234", 7},
        {"else the JEQ code", kArchive, 7, {{"JEQ", "J_9"}}, "J_9", 7},
        {"a new entry has no code yet", kArchive, 7, {{"DOVY", "new-Entry"}, {"JEQ", "J_9"}}, "DOVY000008", 8},
        {"an unset code counts as none", kArchive, 7, {{"DOVY", "?"}}, "DOVY000008", 8},
        {"no database_2 rows", kArchive, 7, {}, "DOVY000008", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh site folder for each case keeps one case's counter from reaching the next.
        velk_test::TempDir site;
        velk_set_text(VELK_SITE_PATH, (site.path() + "/").c_str());
        VELK_APPL_CONTEXT_TYPE = c.context;
        // Skipped for -1, so that the site has no counter file at all.
        if (c.counter >= 0) set_deposition_count(c.counter);
        WriteTables(site.file("Table-db.odb"), "entry",
                    {{"database_2", {"database_id", "database_code"}, c.database2}});
        auto tables = OpenFile(site.file("Table-db.odb"), READ_MODE);
        EXPECT_EQ(assign_deposition_id(tables.get(), "entry"), c.id);
        EXPECT_EQ(get_current_deposition_count(), c.counterAfter);
    }
    // The context is a global shared with other tests in the process, so it is put back to 0.
    VELK_APPL_CONTEXT_TYPE = 0;
}

// A counter that cannot be stored would hand the same id to every deposition.
TEST(ArchiveDepositionId, CounterThatCannotBeStoredGivesNoId)
{
    velk_test::TempDir site;
    // Only the counter's folder is missing; the database lies in the existing folder above it, so
    // the empty id can come only from the counter.
    velk_set_text(VELK_SITE_PATH, (site.path() + "/no such folder/").c_str());
    VELK_APPL_CONTEXT_TYPE = kDataBank;
    WriteTables(site.file("Table-db.odb"), "entry", {});
    auto tables = OpenFile(site.file("Table-db.odb"), READ_MODE);
    EXPECT_EQ(assign_deposition_id(tables.get(), "entry"), "");
    // Asking again shows that the failure repeats and that the second call does not hand out a
    // count kept from the first.
    EXPECT_EQ(assign_deposition_id(tables.get(), "entry"), "");
    VELK_APPL_CONTEXT_TYPE = 0;
}

} // namespace
