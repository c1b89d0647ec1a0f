// Release status and hold dates of the converted entry: the hold arithmetic on calendar fields
// in any time zone, the order in which the uploaded kinds decide, and the fatal input error.
#include "ConverterClock.h"
#include "ConverterFixture.h"
#include "ISTable.h"
#include "ReleaseDetails.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Tests the release status and hold date, first for a single code column and then for a whole
// status row. get_release_values turns a release code and a deposition date into a status and date
// pair; fill_release_details reads the upload list, decides which kinds of data arrived and writes
// the received flags, dates, codes and hold dates into pdbx_database_status. Tests that need a
// fixed present set the converter clock, which is process-wide, so TearDown clears it again.
class ReleaseDetails : public ConverterFixture {
protected:
    // Googletest calls this even after a failed ASSERT, so the fixed clock of one test cannot
    // reach the next.
    void TearDown() override {
        set_converter_clock({});
        ConverterFixture::TearDown();
    }

    ISTable* status_with_code(const char* code) {
        return out.add(make_table("pdbx_database_status", {"dep_release_code_coordinates"},
                                  {{code}}));
    }
};

// Runs the computation quietly.
ReleaseValues release_values(ISTable* table, const char* date) {
    testing::internal::CaptureStderr();
    ReleaseValues values = get_release_values(table, CifString(date), "dep_release_code_coordinates");
    testing::internal::GetCapturedStderr();
    return values;
}

// One release code and deposition date with the expected pair. A date of "." means that there is
// no hold date, as for REL and HPUB.
struct HoldCase {
    const char* code;
    const char* deposited;
    const char* status;
    const char* date;
};

// A hold that would end after the 28th moves to the first of the next month: 2008-03-03 plus 28
// days is March 31 and becomes 2008-04-01, while December 28 stays. Six months from August 31 give
// March 1, not March 3, so the day is adjusted before February can overflow. The date "2008" reads
// as month 0, day 0, which is 2007-11-30, and 28 days later is 2007-12-28. Codes are matched with
// case, and unlisted periods such as 3 MONTHS fall back to HPUB.
const HoldCase HOLD_CASES[] = {
    {"HOLD FOR 4 WEEKS", "2008-01-05", "HOLD", "2008-02-02"},
    {"HOLD FOR 4 WEEKS", "2008-03-03", "HOLD", "2008-04-01"},
    {"HOLD FOR 8 WEEKS", "2008-12-20", "HOLD", "2009-02-14"},
    {"HOLD FOR 6 MONTHS", "2008-08-31", "HOLD", "2009-03-01"},
    {"HOLD FOR 6 MONTHS", "2008-07-15", "HOLD", "2009-01-15"},
    {"HOLD FOR 1 YEAR", "2008-03-31", "HOLD", "2009-04-01"},
    {"HOLD FOR 1 YEAR", "2008-12-29", "HOLD", "2010-01-01"},
    {"RELEASE NOW", "2008-03-31", "REL", "."},
    {"HOLD FOR PUBLICATION", "2008-03-31", "HPUB", "."},
    {"HOLD FOR 3 MONTHS", "2008-03-31", "HPUB", "."},
    {"hold for 1 year", "2008-03-31", "HPUB", "."},
    // Out-of-range fields are normalised by the calendar; a short date reads missing fields as 0.
    {"HOLD FOR 4 WEEKS", "2008-02-30", "HOLD", "2008-04-01"},
    {"HOLD FOR 4 WEEKS", "2008", "HOLD", "2007-12-28"},
};

TEST_F(ReleaseDetails, HoldDatesInEveryTimeZone) {
    const char* old = std::getenv("TZ");
    // Copied because the setenv calls below may invalidate the text that getenv returned. From
    // here on old is only tested for null.
    const std::string saved = old == nullptr ? "" : old;
    // In POSIX notation the sign is reversed: JST-9 and NZST-12 lie east of UTC, HST10 lies west.
    // Zones on both sides reveal a date that slips by a day when local time and UTC are mixed.
    for (const char* zone : {"UTC0", "JST-9", "NZST-12", "HST10"}) {
        setenv("TZ", zone, 1);
        // Makes the C library take up the changed TZ before any date is computed.
        tzset();
        for (const HoldCase& c : HOLD_CASES) {
            fresh();
            const ReleaseValues values = release_values(status_with_code(c.code), c.deposited);
            // An ASSERT would leave the test early and skip restoring TZ below.
            EXPECT_EQ(values, ReleaseValues(c.status, c.date))
                << zone << ": " << c.code << " from " << c.deposited;
        }
    }
    // An unset TZ means the system's default zone and an empty one does not, so the two have to be
    // restored differently.
    if (old == nullptr) {
        unsetenv("TZ");
    } else {
        setenv("TZ", saved.c_str(), 1);
    }
    tzset();
}

TEST_F(ReleaseDetails, NullDateCountsFromTheClockAndTracesEveryStep) {
    set_converter_clock([] { return std::time_t{1199750400}; });  // 2008-01-08 00:00 UTC
    ISTable* table = status_with_code("HOLD FOR 4 WEEKS");
    testing::internal::CaptureStderr();
    // With "?" as the deposition date the count starts at the clock: January 8 plus 28 days is
    // February 5.
    EXPECT_EQ(get_release_values(table, CifString("?"), "dep_release_code_coordinates"),
              ReleaseValues("HOLD", "2008-02-05"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "get_release_values for dep_release_code_coordinates (deptime ?)\n"
              "get_release_values: dep_rel_code is HOLD FOR 4 WEEKS\n"
              "get_release_values: HOLD \n"
              "get_release_values: released date = 2008-02-05\n");
    // A missing code column reads as publication.
    EXPECT_EQ(release_values(table, "2008-01-01").first, "HOLD");
    EXPECT_EQ(get_release_values(table, CifString("2008-01-01"), "no_such_column").first, "HPUB");
}

// The rows of FILL_CASES are matched to these names by position only, so a change of order here
// has to be repeated in each status and expected row.
const std::vector<std::string> STATUS_COLUMNS = {
    "recvd_coordinates", "recvd_chemical_shifts", "recvd_nmr_constraints", "deposit_site",
    "process_site", "status_code", "date_submitted", "recvd_initial_deposition_date",
    "date_coordinates", "date_chemical_shifts", "date_nmr_constraints",
    "dep_release_code_coordinates", "dep_release_code_chemical_shifts",
    "dep_release_code_nmr_constraints", "author_release_status_code", "status_code_cs",
    "status_code_mr", "date_hold_coordinates", "date_hold_chemical_shifts",
    "date_hold_nmr_constraints"};

struct FillCase {
    const char* what;
    Cells uploads;  // Data_file_name, Data_file_Sf_category
    Cells status;   // one row in STATUS_COLUMNS order
    Cells expected;
};

// With coordinates present their code replaces the others: RELEASE NOW for shifts becomes HOLD FOR
// 1 YEAR, and even constraints that never arrived get the hold date. Without coordinates each kind
// keeps its own code, and the entry status follows the shifts: the last case gives REL for the
// entry but HOLD until 2009-03-01 for the constraints.
const FillCase FILL_CASES[] = {
    {"coordinates decide for all kinds",
     {{"a.pdb", "Coordinate File"}, {"s.str", "Assigned chemical shifts"}},
     {{"?", "?", "?", "?", "?", "?", "2008-03-31", "?", "?", "?", "?", "HOLD FOR 1 YEAR",
       "RELEASE NOW", "?", "?", "?", "?", "?", "?", "?"}},
     {{"Y", "Y", "N", "QARN", "DOVY", "PROC", "2008-03-31", "2008-03-31", "2008-03-31",
       "2008-03-31", "?", "HOLD FOR 1 YEAR", "HOLD FOR 1 YEAR", "HOLD FOR 1 YEAR", "HOLD",
       "HOLD", "HOLD", "2009-04-01", "2009-04-01", "2009-04-01"}}},
    {"shifts alone, in capitals; '..' and other-case coordinate rows ignored",
     {{"s.str", "ASSIGNED CHEMICAL SHIFTS"}, {"..", "Coordinate File"}, {"c", "coordinate file"}},
     {{"?", "?", "?", "?", "?", "?", "2008-03-31", "?", "?", "?", "?", "?", "RELEASE NOW", "?",
       "?", "?", "?", "?", "?", "?"}},
     {{"N", "Y", "N", "QARN", "DOVY", "PROC", "2008-03-31", "2008-03-31", "?", "2008-03-31",
       "?", "?", "RELEASE NOW", "?", "REL", "REL", "?", "?", ".", "?"}}},
    {"constraints do not set the entry status when shifts came too",
     {{"s.str", "chemical shifts"}, {"r.mr", "Constraints File"}},
     {{"?", "?", "?", "?", "?", "?", "2008-08-31", "?", "?", "?", "?", "?", "RELEASE NOW",
       "HOLD FOR 6 MONTHS", "?", "?", "?", "?", "?", "?"}},
     {{"N", "Y", "Y", "QARN", "DOVY", "PROC", "2008-08-31", "2008-08-31", "?", "2008-08-31",
       "2008-08-31", "?", "RELEASE NOW", "HOLD FOR 6 MONTHS", "REL", "REL", "HOLD", "?", ".",
       "2009-03-01"}}},
};

TEST_F(ReleaseDetails, FillCases) {
    for (const FillCase& c : FILL_CASES) {
        fresh();
        in.add(make_table("Upload_data", {"Data_file_name", "Data_file_Sf_category"}, c.uploads));
        ISTable* status = out.add(make_table("pdbx_database_status", STATUS_COLUMNS, c.status));
        testing::internal::CaptureStderr();
        fill_release_details(status);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(rows_of(status), c.expected) << c.what;
    }
}

TEST_F(ReleaseDetails, TableWithoutRowsStaysEmptyAndNoUploadsStopsEarly) {
    in.add(make_table("Upload_data", {"Data_file_name", "Data_file_Sf_category"},
                      {{"a", "Coordinate File"}}));
    ISTable* empty = out.add(make_table("pdbx_database_status", STATUS_COLUMNS));
    testing::internal::CaptureStderr();
    fill_release_details(empty);
    // The release values are computed even though there is no row to store them in, and no row is
    // added for them.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("get_release_values for dep_release_code_coordinates"),
              std::string::npos);
    EXPECT_EQ(empty->GetNumRows(), 0);

    fresh();
    ISTable* status = out.add(make_table("pdbx_database_status", {"status_code", "recvd_coordinates"},
                                         {{"?", "?"}}));
    testing::internal::CaptureStderr();
    fill_release_details(status);
    // The computation traces to stderr, so an empty capture shows that it was not reached. The row
    // still gets its status code and the "N" flag.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(rows_of(status), (Cells{{"PROC", "N"}}));
}

TEST_F(ReleaseDetails, UploadTableWithoutItsColumnsEndsTheRun) {
    in.add(make_table("Upload_data", {"Data_file_name"}, {{"a"}}));
    ISTable* status = out.add(make_table("pdbx_database_status", {"status_code"}, {{"?"}}));
    testing::internal::CaptureStderr();
    // An upload table lacking even one of its two columns is fatal, while a missing upload table,
    // as in the test before, is not.
    EXPECT_THROW(fill_release_details(status), ConverterExit);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Missing Data_file_Sf_category and/or Data_file_name column(s)\n");
}

}  // namespace
