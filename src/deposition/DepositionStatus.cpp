// Brings a new session's entry tables into the shape the archive expects (status table,
// R factors as fractions, derived items) and keeps the site's deposition counter.
#include "DepositionStatus.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "CifFileObj.h"
#include "ISTable.h"
#include "SessionFiles.h"
#include "TableAccess.h"
#include "VelkGlobals.h"
#include "jeq_misclib.h"
#include "jeq_string_util.h"

namespace {

// Brings an entry's tables, reached through CifFileObj, into archive shape in stages.
// auto_update_on_input turns percentage R factors into fractions, fills the status table in
// contexts 1 and 2, and then derives titles, revision date, radiation, authors and method. That
// last stage reads the received date which the status stage may just have filled, so the order
// matters. set_initial_deposit_status is called separately: it overwrites the dates and works out
// release and hold values from release codes already in the table. Constant rule tables drive the
// status, scaling and release steps, while the load log and the deposition counter are plain files
// outside the entry.
const char* const kStatus = "jeq_database_status";

// The first row's value of an item ("" when there is none), as get_attribute_value gives it.
std::string value_of(CifFileObj* fobj, const char* blockId, const char* category,
                     const char* attribute) {
    // The buffer comes from new[] and belongs to this function, so the holder must be the array
    // form; the returned string is an independent copy.
    std::unique_ptr<char[]> v(get_attribute_value(fobj, blockId, category, attribute));
    return v ? std::string(v.get()) : std::string();
}

// Only the first character is tested, so "?" and "?abc" both count as unknown, while "." counts as
// a value.
bool missing_or_unknown(const std::string& value) { return value.empty() || value[0] == '?'; }

// A text shorter than the prefix compares unequal, so "HOLD" does not start with "HOLD FOR ".
bool starts_with(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// ---- status table rules

enum class Apply { Set, Fill };
// Names the upload a rule depends on; set_initial_db_status maps each one to its loaded flag, so a
// new enumerator needs a case there too.
enum class When { Always, Coordinates, StructureFactors, DepositionForm, Constraints };
// Being null, it is recognised by pointer comparison. A null in a rule's value column therefore
// means today's date, whereas a null in its otherwise column means no change.
constexpr const char* kToday = nullptr; // a rule value that stands for today's date

// One column of the status table and how it is filled. Set replaces whatever is there; Fill goes
// through the if-null update, so a value the entry brought with it is kept.
struct StatusRule {
    const char* column;
    Apply apply;
    const char* value;     // kToday for today's date
    When when;
    const char* otherwise; // value when the file was not loaded; null for no change
};

// Each column appears once, so the rows do not depend on their order. With no coordinates loaded,
// for instance, recvd_coordinates is filled with "N" while date_coordinates and its release code
// are left alone, because their otherwise value is null.
constexpr StatusRule kInitialStatusRules[] = {
    {"deposit_site", Apply::Set, "DOVY", When::Always, nullptr},
    {"process_site", Apply::Set, "DOVY", When::Always, nullptr},
    {"date_submitted", Apply::Fill, kToday, When::Always, nullptr},
    {"recvd_initial_deposition_date", Apply::Fill, kToday, When::Always, nullptr},
    {"status_code", Apply::Fill, "PROC", When::Always, nullptr},
    {"recvd_manuscript", Apply::Fill, "N", When::Always, nullptr},
    {"date_deposition_form", Apply::Fill, kToday, When::DepositionForm, nullptr},
    {"recvd_deposit_form", Apply::Fill, "Y", When::DepositionForm, "N"},
    {"dep_release_code_nmr_constraints", Apply::Fill, "RELEASE NOW", When::Constraints, nullptr},
    {"date_nmr_constraints", Apply::Fill, kToday, When::Constraints, nullptr},
    {"recvd_nmr_constraints", Apply::Fill, "Y", When::Constraints, "N"},
    {"dep_release_code_coordinates", Apply::Fill, "RELEASE NOW", When::Coordinates, nullptr},
    {"date_coordinates", Apply::Fill, kToday, When::Coordinates, nullptr},
    {"recvd_coordinates", Apply::Fill, "Y", When::Coordinates, "N"},
    {"status_coordinates_in_JEQ", Apply::Fill, "Y", When::Coordinates, "N"},
    {"dep_release_code_struct_fact", Apply::Fill, "RELEASE NOW", When::StructureFactors, nullptr},
    {"date_struct_fact", Apply::Fill, kToday, When::StructureFactors, nullptr},
    {"recvd_struct_fact", Apply::Fill, "Y", When::StructureFactors, "N"},
};

// ---- R factors

struct RFactorItem {
    const char* table;
    const char* column;
};

// Both scaling directions walk this one list, so an item added here is converted down and up
// alike. A table or column the entry lacks is passed over.
constexpr RFactorItem kRFactorItems[] = {
    {"jeq_refine", "R_factor_all_4sig_cutoff"},
    {"jeq_refine", "R_factor_all_no_cutoff"},
    {"jeq_refine", "R_factor_obs_4sig_cutoff"},
    {"jeq_refine", "R_factor_obs_no_cutoff"},
    {"jeq_refine", "free_R_factor_4sig_cutoff"},
    {"jeq_refine", "free_R_factor_no_cutoff"},
    {"refine", "ls_R_factor_R_free"},
    {"refine", "ls_R_factor_R_work"},
    {"refine", "ls_R_factor_all"},
    {"refine", "ls_R_factor_obs"},
    {"refine_ls_shell", "R_factor_R_free"},
    {"refine_ls_shell", "R_factor_R_work"},
    {"reflns", "jeq_Rmerge_I_obs"},
    {"reflns_shell", "Rmerge_I_obs"},
};

// One direction of conversion: the test that picks the values still in the other unit, the factor,
// and the printf format of the result.
struct Scaling {
    bool (*applies)(double);
    double factor;
    const char* format;
};

constexpr Scaling kToFraction = {[](double v) { return v > 1; }, 0.01, "%6.3f"};
// Takes values up to just over 1 as fractions: 0.195 becomes 19.50 and exactly 1 becomes 100.00.
// The margin above 1 lets a fraction of 1 with a small rounding error through.
constexpr Scaling kToPercent = {[](double v) { return v < 1.0001; }, 100.0, "%5.2f"};

// Converts one item row by row: each row of a shell table holds its own value, so a
// value is never copied from one row into the others.
void convert_r_factor(CifFileObj* fobj, const char* blockId, const RFactorItem& item,
                      const Scaling& scaling) {
    // A null file or block yields a null table, which in turn yields column -1, so one test below
    // covers every missing piece.
    ISTable* t = fobj != nullptr && blockId != nullptr ? fobj->GetTablePtr(blockId, item.table)
                                                       : nullptr;
    const int col = t != nullptr ? t->GetColumnIndex(item.column) : -1;
    if (col < 0)
        return;
    bool changed = false;
    // The loop ends at the first row for which IsDelete returns a negative number; rows whose cell
    // cannot be read are skipped without ending it.
    for (int row = 0; t->IsDelete(row) >= 0; ++row) {
        const char* text = nullptr;
        if (t->GetCell(&text, col, row) != 0)
            continue;
        jeq_log_message_text(10, "For %s got value %s", item.column, text);
        if (text[0] == '\0' || text[0] == '?')
            continue;
        char* end = nullptr;
        // strtod stops at the first character that is not part of a number, so "19.5 %" is read as
        // 19.5 and the rest of the text is lost when the cell is rewritten.
        const double number = std::strtod(text, &end);
        if (end == text)
            continue; // no number at all ("."): nothing to convert
        jeq_log_message_text(10, "Conversion of value %s is %f", text, number);
        if (!scaling.applies(number))
            continue;
        char converted[64];
        // The format's width can pad the text, as with 0.195, which "%6.3f" prints with a leading
        // blank; jeq_align_string then works on the buffer in place.
        std::snprintf(converted, sizeof converted, scaling.format, number * scaling.factor);
        jeq_align_string(converted);
        CifString v(converted);
        t->UpdateCell(v, col, row);
        changed = true;
    }
    // The table is written back once, after all its rows, and not at all when no value needed
    // converting.
    if (changed)
        fobj->WriteTable(t, blockId, item.table);
}

void convert_r_factors(CifFileObj* fobj, const char* blockId, const Scaling& scaling) {
    for (const RFactorItem& item : kRFactorItems)
        convert_r_factor(fobj, blockId, item, scaling);
}

// ---- hold dates

struct HoldPeriod {
    const char* code;
    int months;
};

// The codes are compared whole, so a period must be listed here to get a date; any other "HOLD FOR
// " code produces an empty one.
constexpr HoldPeriod kHoldPeriods[] = {
    {"HOLD FOR 6 MONTHS", 6}, {"HOLD FOR 1 YEAR", 12},  {"HOLD FOR 2 YEARS", 24},
    {"HOLD FOR 3 YEARS", 36}, {"HOLD FOR 4 YEARS", 48},
};

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Expects month from 1 to 12, since it indexes the array with month - 1 unchecked.
int days_in_month(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

// ---- release status by the coordinates' release code

struct ReleaseRule {
    const char* code; // exact code, or null for any other code beginning "HOLD FOR "
    const char* authorStatus;
    const char* holdForPublication;
    bool holdDate;
};

// At most one row can match a code, because is_timed_hold excludes the two codes spelled out above
// the null row. That row must keep its null code to catch the timed holds, and it is the only one
// that writes a hold date.
constexpr ReleaseRule kReleaseRules[] = {
    {"HOLD FOR PUBLICATION", "HPUB", "Y", false},
    {"RELEASE NOW", "REL", "N", false},
    {nullptr, "HOLD", "N", true},
};

bool is_timed_hold(const std::string& code) {
    return code != "HOLD FOR PUBLICATION" && code != "RELEASE NOW" && starts_with(code, "HOLD FOR ");
}

// A further kind of file whose hold date follows its own release code.
struct HeldFile {
    const char* received;
    const char* releaseCode;
    const char* holdDate;
};

// Each row ties a received flag to the release code and hold date of the same kind of file;
// set_initial_deposit_status acts on a row only when the flag is "Y".
constexpr HeldFile kHeldFiles[] = {
    {"recvd_struct_fact", "dep_release_code_struct_fact", "date_hold_struct_fact"},
    {"recvd_nmr_constraints", "dep_release_code_nmr_constraints", "date_hold_nmr_constraints"},
};

// The buffer must hold at least 11 characters, ten for the date and one for the terminator. The
// callee empties it first, so an unlisted code gives an empty string.
std::string hold_date_for(const std::string& code) {
    char date[16];
    compute_hold_date_string(date, code.c_str());
    return date;
}

std::string counter_path() { return std::string(VELK_SITE_PATH) + "DEPOSITION_COUNT.DAT"; }

} // namespace

std::string deposition_date_today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

void auto_update_on_input(UPD_HANDLE* upd, CifFileObj* fobj, const char* blockId) {
    scale_down_R_factor_values(fobj, blockId);
    jeq_log_message_text(10, "Launch editor ...");
    // Without a handle, or in another context, the status table is not filled, yet the scaling
    // before and the derived items after still run.
    if (upd != nullptr && (upd->context == 1 || upd->context == 2))
        set_initial_db_status(fobj, blockId, upd->iDATA, upd->iSF, upd->iDF, upd->iNC);
    fix_misc_items(fobj, blockId);
}

void set_initial_db_status(CifFileObj* fobj, const char* blockId, int iXYZ, int iSF, int iDF,
                           int iNC) {
    // Taken once, so that all the dates filled in this call agree even when it runs across
    // midnight.
    const std::string date = deposition_date_today();
    for (const StatusRule& rule : kInitialStatusRules) {
        bool loaded = true;
        switch (rule.when) {
        case When::Always: break;
        case When::Coordinates: loaded = iXYZ != 0; break;
        case When::StructureFactors: loaded = iSF != 0; break;
        case When::DepositionForm: loaded = iDF != 0; break;
        case When::Constraints: loaded = iNC != 0; break;
        }
        // A loaded file, or an unconditional rule, takes the rule's value with today's date put in
        // for kToday; a file that was not loaded takes otherwise, and null there skips the column.
        const char* value = loaded ? (rule.value == kToday ? date.c_str() : rule.value) : rule.otherwise;
        if (value == nullptr)
            continue;
        if (rule.apply == Apply::Set)
            update_attribute_value(fobj, blockId, kStatus, rule.column, value);
        else
            update_attribute_value_if_null(fobj, blockId, kStatus, rule.column, value);
    }
}

void fix_misc_items(CifFileObj* fobj, const char* blockId) {
    // Title and descriptor.
    const std::string jeqTitle = value_of(fobj, blockId, "struct", "jeq_title_text");
    const std::string title = value_of(fobj, blockId, "struct", "title");
    const std::string descriptor = value_of(fobj, blockId, "struct", "jeq_descriptor");
    jeq_log_message_text(10, "OldJEQTitle   %s ", jeqTitle.c_str());
    jeq_log_message_text(10, "OldTitle      %s ", title.c_str());
    jeq_log_message_text(10, "OldDescriptor %s ", descriptor.c_str());
    // The descriptor is taken from the title as it was read above, before the title itself may be
    // filled from the second title text.
    if (missing_or_unknown(descriptor) && !title.empty()) {
        update_attribute_value(fobj, blockId, "struct", "jeq_descriptor", title.c_str());
        if (!jeqTitle.empty() && jeqTitle[0] != '?' && jeqTitle[0] != '.') {
            update_attribute_value_if_null(fobj, blockId, "struct", "title", jeqTitle.c_str());
            // The text is cleared only once the title holds it, so a title of its own
            // never costs the entry its second title text.
            if (value_of(fobj, blockId, "struct", "title") == jeqTitle)
                update_attribute_value(fobj, blockId, "struct", "jeq_title_text", "?");
        }
    }

    // Original revision date.
    const std::string original = value_of(fobj, blockId, "database_PDB_rev", "date_original");
    const std::string received = value_of(fobj, blockId, kStatus, "recvd_initial_deposition_date");
    // The received date is copied only when the revision date is empty or starts with "?"; an
    // existing date is kept.
    if (missing_or_unknown(original) && !received.empty())
        update_attribute_value(fobj, blockId, "database_PDB_rev", "date_original", received.c_str());

    // Radiation protocol.
    const std::string protocol = value_of(fobj, blockId, "diffrn_radiation", "dovy_diffrn_protocol");
    // Stays null for a protocol other than those tested below, and the monochromatic-or-Laue item
    // is then left as it was.
    const char* monoOrLaue = nullptr;
    if (missing_or_unknown(protocol)) {
        update_attribute_value(fobj, blockId, "diffrn_radiation", "dovy_diffrn_protocol",
                               "SINGLE WAVELENGTH");
        monoOrLaue = "M";
    } else if (protocol == "SINGLE WAVELENGTH" || protocol == "MAD") {
        monoOrLaue = "M";
    } else if (protocol == "LAUE") {
        monoOrLaue = "L";
    }
    if (monoOrLaue != nullptr)
        update_attribute_value(fobj, blockId, "diffrn_radiation", "jeq_monochromatic_or_laue_m_l",
                               monoOrLaue);

    // Audit authors from the primary citation.
    if (is_attribute_value_defined(fobj, blockId, "audit_author", "name") == 0) {
        jeq_log_message_text(10, "fix_misc_items(): Filling audit_author");
        int n = 0;
        // Only the authors of the citation whose id is "primary" are fetched; n receives their
        // number and is needed both for the update and for the release.
        char** names = get_attribute_values_where(fobj, blockId, "citation_author", "name",
                                                  "citation_id", "primary", &n);
        if (names != nullptr)
            update_attribute_values(fobj, blockId, "audit_author", "name",
                                    const_cast<const char**>(names), n);
        // The names were handed over by the query, so they are released here after the update,
        // with a count of 0 when there was no array.
        free_attribute_values(names, names != nullptr ? n : 0);
    }

    // Experimental method.
    update_attribute_value_if_null(fobj, blockId, "exptl", "method",
                                   QOX_EXP_METHOD[0] != '\0' ? QOX_EXP_METHOD : "NMR");
}

void scale_down_R_factor_values(CifFileObj* fobj, const char* blockId) {
    convert_r_factors(fobj, blockId, kToFraction);
}

void scale_up_R_factor_values(CifFileObj* fobj, const char* blockId) {
    convert_r_factors(fobj, blockId, kToPercent);
}

void set_initial_deposit_status(CifFileObj* fobj, const char* blockId) {
    // Unlike the initial fill, these three updates replace dates already present, so the day of
    // this call becomes the submission, received and original date.
    const std::string date = deposition_date_today();
    update_attribute_value(fobj, blockId, kStatus, "date_submitted", date.c_str());
    update_attribute_value(fobj, blockId, kStatus, "recvd_initial_deposition_date", date.c_str());
    update_attribute_value(fobj, blockId, "database_PDB_rev", "date_original", date.c_str());

    const std::string code = value_of(fobj, blockId, kStatus, "dep_release_code_coordinates");
    for (const ReleaseRule& rule : kReleaseRules) {
        // "RELEASE NOW" matches its own row and gives REL and "N"; "HOLD FOR 1 YEAR" falls to the
        // null row and gives HOLD, "N" and a date one year on. A code matching no row leaves the
        // release items untouched.
        const bool matches = rule.code != nullptr ? code == rule.code : is_timed_hold(code);
        if (!matches)
            continue;
        update_attribute_value(fobj, blockId, kStatus, "author_release_status_code",
                               rule.authorStatus);
        update_attribute_value(fobj, blockId, kStatus, "hold_for_publication",
                               rule.holdForPublication);
        if (rule.holdDate)
            update_attribute_value(fobj, blockId, kStatus, "date_hold_coordinates",
                                   hold_date_for(code).c_str());
        break;
    }
    for (const HeldFile& file : kHeldFiles) {
        const std::string fileCode = value_of(fobj, blockId, kStatus, file.releaseCode);
        // Both conditions are needed: a release code alone says nothing about whether the file
        // came in, and codes other than timed holds have no date to compute.
        if (value_of(fobj, blockId, kStatus, file.received) == "Y" && is_timed_hold(fileCode))
            update_attribute_value(fobj, blockId, kStatus, file.holdDate,
                                   hold_date_for(fileCode).c_str());
    }
}

void compute_hold_date_string(char* hold_date, const char* hold_code) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    compute_hold_date_string_from(hold_date, hold_code, local);
}

void compute_hold_date_string_from(char* hold_date, const char* hold_code, const std::tm& today) {
    // Emptied before anything else, so each early return and a code not found in the table leave a
    // valid empty string.
    hold_date[0] = '\0';
    if (hold_code == nullptr || std::strlen(hold_code) < 2 || std::strcmp(hold_code, "RELEASE_NOW") == 0)
        return;
    for (const HoldPeriod& period : kHoldPeriods) {
        if (std::strcmp(hold_code, period.code) != 0)
            continue;
        // Counts months from zero so that the year carries by division. From 31 August 2023 with 6
        // months: 123 * 12 + 7 + 6 = 1489, which gives year 2024 and month 2, and the day is cut
        // from 31 to 29.
        const int months = today.tm_year * 12 + today.tm_mon + period.months;
        const int year = 1900 + months / 12;
        const int month = months % 12 + 1;
        const int day = std::min(today.tm_mday, days_in_month(year, month));
        char date[32];
        std::snprintf(date, sizeof date, "%04d-%02d-%02d", year, month, day);
        // Writes at most ten characters and the terminator, the room callers must provide.
        std::snprintf(hold_date, 11, "%.10s", date);
        return;
    }
}

char* update_db_status(const char* dirPath, const char* blockId) {
    jeq_log_message_text(10, "DB STATUS UPDATE:  dirPath %s blockId %s verbose %d", dirPath,
                         blockId, JEQ_GLOBAL_DEBUG_LEVEL);
    if (dirPath == nullptr)
        return nullptr;
    // Nothing is put between the two parts, so dirPath has to end in "/".
    const std::string dir = std::string(dirPath) + "db1/";
    mkdir(dir.c_str(), 0771); // an existing folder is fine
    const std::string path = dir + "dbload.log";
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return nullptr;
    struct stat st {};
    stat(path.c_str(), &st);
    jeq_log_message(10, "Reading %s size %d", path.c_str(), static_cast<int>(st.st_size));
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    jeq_log_message(10, "Read %d bytes in %s ", static_cast<int>(text.size()), path.c_str());
    // The caller receives this new[] copy and must release it with delete[]. The extra byte holds
    // the terminator, so an empty log gives "" and not null.
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// The count is read back from at most 8 characters, so only counts that fit are written.
void set_deposition_count(int count) {
    // The lower limit has one digit fewer because the minus sign takes up one of the eight
    // characters.
    if (count < -9999999 || count > 99999999) {
        jeq_log_message(1, "%s:%d: deposition count %d out of range; counter file left as it is",
                        __FILE__, __LINE__, count);
        return;
    }
    // Opening with "wb" empties the file at once, which is why the range is checked first.
    FILE* f = std::fopen(counter_path().c_str(), "wb");
    if (f == nullptr)
        return;
    putfield(f, std::to_string(count).c_str());
    std::fclose(f);
}

int get_current_deposition_count() {
    FILE* f = std::fopen(counter_path().c_str(), "rb");
    if (f == nullptr)
        return -1;
    // Eight characters and the terminator, matching the limits set_deposition_count enforces.
    char field[9];
    const int length = getfield(f, field, sizeof field);
    std::fclose(f);
    // An empty field is reported as -1, just like a file that cannot be opened, so that it is not
    // mistaken for a count of 0.
    if (length == 0)
        return -1;
    return std::atoi(field);
}
