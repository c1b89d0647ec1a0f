// Release status and hold dates of the converted entry. The hold arithmetic runs on calendar
// fields in UTC only, so the result never depends on the machine's time zone; months and
// years are added to the fields without renormalising, so that the day-past-28 rule moves a
// date like 2008-08-31 plus 6 months to 2009-03-01.
#include "ReleaseDetails.h"

#include "ConverterClock.h"
#include "ConverterGlobals.h"
#include "ISTable.h"
#include "LetterCase.h"
#include "TableCells.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// Fills the first row of the status table with what was received, the release status and the hold
// dates. fill_release_details sets defaults, learns from Upload_data which kinds of data came with
// the entry and hands each kind to its own method; these call get_release_values, which turns a
// release code and the deposition date into a status and a hold date. Coordinates outrank chemical
// shifts, and shifts outrank constraints, in deciding the author's release status. Unusable times
// or missing upload columns end the run through this method.
[[noreturn]] void fatal(const char* text) {
    std::fprintf(stderr, "%s\n", text);
    end_conversion_run(1);
}

void trace(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
}

// Writes the cell of row 0 when the column exists (UpdateCell leaves a table without rows alone).
void set_status(ISTable* table, const char* column, const std::string& value) {
    const int col = column_of(table, column);
    if (col < 0 || table->GetNumRows() <= 0) {
        return;
    }
    CifString text(value.c_str());
    table->UpdateCell(text, col, 0);
}

// atoi of the characters [from, from + count) of the text; 0 past its end.
int field_at(const std::string& text, size_t from, size_t count) {
    // substr throws when the start lies past the end, so a short date must be caught first. A
    // missing part then counts as 0.
    if (from >= text.size()) {
        return 0;
    }
    return std::atoi(text.substr(from, count).c_str());
}

// Midnight UTC of the deposition day, as calendar fields (out-of-range values normalised).
std::tm deposition_day(const CifString& deptimeStr) {
    std::tm fields{};
    std::time_t t;
    if (is_null_value(deptimeStr)) {
        // The clock's hour is kept, which does no harm: hold_date_text prints the day only.
        t = converter_now();
    } else {
        const std::string text(deptimeStr.Text());
        // tm counts years from 1900 and months from 0, so "2008-08-31" becomes year 108, month 7,
        // day 31.
        fields.tm_year = field_at(text, 0, 4) - 1900;
        fields.tm_mon = field_at(text, 5, 2) - 1;
        fields.tm_mday = field_at(text, 8, 2);
        t = timegm(&fields);
    }
    // timegm reports failure as -1. As a real time that is one second before 1970, which a parsed
    // date at midnight cannot produce.
    if (t == static_cast<std::time_t>(-1) || gmtime_r(&t, &fields) == nullptr) {
        fatal("time is very broken");
    }
    return fields;
}

std::tm add_seconds(const std::tm& day, long seconds) {
    // timegm may rewrite the fields it is given, so it works on a copy.
    std::tm copy = day;
    std::time_t t = timegm(&copy);
    if (t == static_cast<std::time_t>(-1)) {
        fatal("time is very broken");
    }
    // Adding on the time scale lets gmtime_r settle month lengths and leap years: 2008-02-10 plus
    // 2419200 seconds (28 days of 86400) is 2008-03-09.
    t += seconds;
    std::tm result{};
    if (gmtime_r(&t, &result) == nullptr) {
        fatal("time is very broken");
    }
    return result;
}

// A period is given either in seconds or in months and years. Weeks have a fixed length and can be
// added as seconds; months and years do not, so they are added to the calendar fields.
struct HoldPeriod {
    // Searched for as part of the release code, with case respected.
    const char* words;
    int seconds;
    int months;
    int years;
};

// Later matches replace earlier ones.
constexpr HoldPeriod kHoldPeriods[] = {
    {"4 WEEKS", 2419200, 0, 0},
    {"8 WEEKS", 4838400, 0, 0},
    {"6 MONTHS", 0, 6, 0},
    {"1 YEAR", 0, 0, 1},
};

// The hold date text: days past 28 move to the first of the next month, then months wrap.
std::string hold_date_text(std::tm date) {
    // Days up to 28 exist in every month, later ones may not exist in the target month. The rule
    // also applies to holds given in weeks.
    if (date.tm_mday > 28) {
        date.tm_mon += 1;
        date.tm_mday = 1;
    }
    // Must follow the day rule, which can itself push December to month 12. A year's hold from
    // 2008-12-29 has reached 2009-12-29 here; it becomes month 12, day 1 and then 2010-01-01.
    while (date.tm_mon > 11) {
        date.tm_mon -= 12;
        date.tm_year += 1;
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%d-%02d-%02d", date.tm_year + 1900, date.tm_mon + 1,
                  date.tm_mday);
    return buffer;
}

// Only the text is lowered, so the part has to be passed in lower case.
bool contains_ignoring_case(const std::string& text, const char* part) {
    return lower_case(text).find(part) != std::string::npos;
}

bool is_null_file_name(const CifString& name) {
    return is_null_value(name) || std::strcmp(name.Text(), "..") == 0;
}

struct UploadedKinds {
    bool coordinates = false;
    bool shifts = false;
    bool constraints = false;
};

// Which kinds of data the input's Upload_data table lists; false when it has no such table.
bool read_uploaded_kinds(UploadedKinds& kinds) {
    if (g_in_fobj == nullptr) {
        return false;
    }
    ISTable* upload = in_table("Upload_data");
    if (upload == nullptr) {
        return false;
    }
    const int catCol = column_of(upload, "Data_file_Sf_category");
    const int nameCol = column_of(upload, "Data_file_name");
    // A missing table merely means that nothing is known about uploads, but a table without these
    // columns cannot be read and ends the run.
    if (catCol < 0 || nameCol < 0) {
        fatal("Missing Data_file_Sf_category and/or Data_file_name column(s)");
    }
    for (int row = 0; row <= last_row(upload); ++row) {
        // A category without a file name does not count as received data.
        if (is_null_file_name(cell_text(upload, nameCol, row))) {
            continue;
        }
        const std::string category(cell_text(upload, catCol, row).Text());
        if (category == "Coordinate File") {
            kinds.coordinates = true;
        } else if (category == "Constraints File") {
            kinds.constraints = true;
        } else if (contains_ignoring_case(category, "chemical shifts")) {
            // This category is matched loosely: "Assigned Chemical Shifts" counts, whereas the
            // other two need the exact text.
            kinds.shifts = true;
        }
    }
    return true;
}

// The fallback stands in for a missing column only; a cell that is present but blank is returned
// as it is.
std::string row0_or(ISTable* table, const char* column, const char* fallback) {
    const int col = column_of(table, column);
    if (col < 0) {
        return fallback;
    }
    return cell_text(table, col, 0).Text();
}

// The coordinates' release code governs the whole entry: it is copied to shifts and constraints,
// and one computed status and hold date is written to all three kinds.
void fill_coordinates(ISTable* statusTbl, const std::string& depDate) {
    set_status(statusTbl, "date_coordinates", depDate);
    set_status(statusTbl, "recvd_coordinates", "Y");
    const std::string code =
        row0_or(statusTbl, "dep_release_code_coordinates", "HOLD FOR PUBLICATION");
    set_status(statusTbl, "dep_release_code_chemical_shifts", code);
    set_status(statusTbl, "dep_release_code_nmr_constraints", code);
    const ReleaseValues values =
        get_release_values(statusTbl, CifString(depDate.c_str()), "dep_release_code_coordinates");
    static const char* const kStatusColumns[] = {"author_release_status_code", "status_code_mr",
                                                 "status_code_cs"};
    static const char* const kDateColumns[] = {"date_hold_coordinates", "date_hold_nmr_constraints",
                                               "date_hold_chemical_shifts"};
    for (const char* column : kStatusColumns) {
        set_status(statusTbl, column, values.first);
    }
    for (const char* column : kDateColumns) {
        set_status(statusTbl, column, values.second);
    }
}

void fill_shifts(ISTable* statusTbl, const std::string& depDate, const UploadedKinds& kinds) {
    set_status(statusTbl, "date_chemical_shifts", depDate);
    set_status(statusTbl, "recvd_chemical_shifts", "Y");
    // With coordinates present, fill_coordinates settles status and hold date; only the receipt is
    // recorded here.
    if (kinds.coordinates) {
        return;
    }
    const ReleaseValues values = get_release_values(statusTbl, CifString(depDate.c_str()),
                                                    "dep_release_code_chemical_shifts");
    set_status(statusTbl, "author_release_status_code", values.first);
    set_status(statusTbl, "status_code_cs", values.first);
    set_status(statusTbl, "date_hold_chemical_shifts", values.second);
}

void fill_constraints(ISTable* statusTbl, const std::string& depDate, const UploadedKinds& kinds) {
    set_status(statusTbl, "date_nmr_constraints", depDate);
    set_status(statusTbl, "recvd_nmr_constraints", "Y");
    if (kinds.coordinates) {
        return;
    }
    const ReleaseValues values = get_release_values(statusTbl, CifString(depDate.c_str()),
                                                    "dep_release_code_nmr_constraints");
    // Shifts, if present, have the say over the author's status, so constraints set it only when
    // they came alone.
    if (!kinds.shifts) {
        set_status(statusTbl, "author_release_status_code", values.first);
    }
    set_status(statusTbl, "status_code_mr", values.first);
    set_status(statusTbl, "date_hold_nmr_constraints", values.second);
}

} // namespace

ReleaseValues get_release_values(ISTable* statusTbl, const CifString& deptimeStr,
                                 const std::string& which_column) {
    trace("get_release_values for " + which_column + " (deptime " + deptimeStr.Text() + ")");
    // The date is worked out before the code is looked at, so an unusable one ends the run even
    // when no hold applies.
    const std::tm day = deposition_day(deptimeStr);
    const std::string code = row0_or(statusTbl, which_column.c_str(), "PUBLICATION");
    trace("get_release_values: dep_rel_code is " + code);
    // The order of the tests matters: "HOLD FOR PUBLICATION" contains PUBLICATION and so yields
    // HPUB before a hold period is looked for. The "." stands where there is no hold date.
    if (code.find("RELEASE") != std::string::npos) {
        return {"REL", "."};
    }
    if (code.find("PUBLICATION") != std::string::npos) {
        return {"HPUB", "."};
    }
    trace("get_release_values: HOLD ");
    const HoldPeriod* period = nullptr;
    for (const HoldPeriod& p : kHoldPeriods) {
        if (code.find(p.words) != std::string::npos) {
            period = &p;
        }
    }
    // A code that names no known period is treated like a hold for publication.
    if (period == nullptr) {
        return {"HPUB", "."};
    }
    // For 6 months from 2008-09-15, month 8 becomes 14 here, and hold_date_text wraps it to
    // 2009-03-15.
    std::tm hold = period->seconds != 0 ? add_seconds(day, period->seconds) : day;
    hold.tm_mon += period->months;
    hold.tm_year += period->years;
    const std::string date = hold_date_text(hold);
    trace("get_release_values: released date = " + date);
    return {"HOLD", date};
}

void fill_release_details(ISTable* statusTbl) {
    // The three flags start as "N"; the fill methods below turn them to "Y" for the kinds that
    // were uploaded.
    set_status(statusTbl, "recvd_coordinates", "N");
    set_status(statusTbl, "recvd_nmr_constraints", "N");
    set_status(statusTbl, "recvd_chemical_shifts", "N");
    set_status(statusTbl, "deposit_site", "QARN");
    set_status(statusTbl, "process_site", "DOVY");
    set_status(statusTbl, "status_code", "PROC");
    const std::string depDate = row0_or(statusTbl, "date_submitted", ".");
    set_status(statusTbl, "recvd_initial_deposition_date", depDate);

    UploadedKinds kinds;
    // Without an upload table the defaults above stand, and no release status or hold date is
    // written.
    if (!read_uploaded_kinds(kinds)) {
        return;
    }
    // Which kind prevails is settled by the flags in kinds, which are complete before the first
    // call, and not by the order of these calls.
    if (kinds.coordinates) {
        fill_coordinates(statusTbl, depDate);
    }
    if (kinds.shifts) {
        fill_shifts(statusTbl, depDate, kinds);
    }
    if (kinds.constraints) {
        fill_constraints(statusTbl, depDate, kinds);
    }
}
