// The transform codes, the shared write rule, the varying-value step and the sample-details
// text; see TransformCodes.h.
#include "TransformCodes.h"

#include "ISTable.h"
#include "MappingDictionary.h"
#include "TableCells.h"
#include "TableFile.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Carries one input value into an output table as a numeric code directs: apply_transform_code
// finds the handler for the code, and many handlers adjust ctx.newVal and then hand it to
// write_rule or write_always. Handlers also share state that outlives a single mapping: name parts
// and varying values live for one input row, the list identifier for one input table. The varying
// codes only collect their pieces; run_varying_value_step writes them once enough are known, and
// finish_varying_values turns Celsius into kelvin after the row's last mapping. The remaining
// functions are the text conversions behind the codes, and they touch no output table.
constexpr const char* MISSING_COLUMN_TEXT = "No ouptut column %s in table %s to recieve data.\n";
constexpr const char* NOT_A_NAME_TEXT =
    "Don't know how to handle special case dest_dictping for %s to %s\n";
constexpr const char* UNKNOWN_CODE_TEXT = "unknown transform code = %d on src_dictionary row %d.\n";

// Looked up afresh on each call, because handlers add and remove rows while they work; an index
// kept across such a change would point at the wrong row.
int current_row(const MappingContext& ctx) {
    return last_row(ctx.outputTbl);
}

// Does nothing in the other direction, so callers need no direction test of their own.
void update_sf_id(const MappingContext& ctx, int row) {
    if (ctx.direction == NMRIF_TO_PDBX) {
        update_sf_id_if_needed(ctx.outputTbl, row, ctx.thisSfId);
    }
}

// The row added for this very mapping goes again; the engine then forgets that the table had a
// row for this input row, so a later mapping of the row does not write into an older row.
void remove_added_row(MappingContext& ctx) {
    // A row that was already there holds the results of earlier mappings and must stay.
    if (!ctx.newOutputRowAdded) {
        return;
    }
    remove_last_row(ctx.outputTbl);
    ctx.outputRowRemoved = true;
}

// Reports a missing output column; true when the column is missing.
bool output_column_missing(MappingContext& ctx, bool removeRow) {
    if (ctx.outColIndex >= 0) {
        return false;
    }
    std::fprintf(stderr, MISSING_COLUMN_TEXT, ctx.destColName.Text(), ctx.destTblName.Text());
    if (removeRow) {
        remove_added_row(ctx);
    }
    return true;
}

// The write rule of the copying codes.
void write_rule(MappingContext& ctx) {
    if (output_column_missing(ctx, true)) {
        return;
    }
    int row = current_row(ctx);
    CifString oldVal("");
    // A plain overwrite does not depend on the old value, so the cell is read only when the
    // decision or the joined text needs it.
    if (!ctx.clobber || ctx.append || ctx.prepend) {
        oldVal = cell_text(ctx.outputTbl, ctx.outColIndex, row);
    }
    if (ctx.append || ctx.prepend) {
        if (!is_null_value(oldVal) && !is_null_value(ctx.newVal)) {
            ctx.newVal = ctx.append ? oldVal + ctx.srcVariableField + ctx.newVal
                                    : ctx.newVal + ctx.srcVariableField + oldVal;
            write_cell(ctx.outputTbl, ctx.outColIndex, row, ctx.newVal);
        } else {
            ctx.newVal = "?";
        }
    }
    if ((ctx.clobber || is_null_value(oldVal)) && !is_null_value(ctx.newVal)) {
        write_cell(ctx.outputTbl, ctx.outColIndex, row, ctx.newVal);
    }
    update_sf_id(ctx, row);
}

// Writes into the current row whatever it holds, then keeps the row's save-frame id.
void write_always(MappingContext& ctx, const CifString& value) {
    int row = current_row(ctx);
    write_cell(ctx.outputTbl, ctx.outColIndex, row, value);
    update_sf_id(ctx, row);
}

void code_none(MappingContext&) {}

void code_copy(MappingContext& ctx) {
    write_rule(ctx);
}

// Clearing clobber makes write_rule fill null cells only, so the first value to arrive stays.
void code_keep(MappingContext& ctx) {
    ctx.clobber = false;
    write_rule(ctx);
}

// The input row index counts from 0, the number written from 1: input row 0 yields "1".
void code_ordinal(MappingContext& ctx) {
    ctx.newVal = std::to_string(ctx.srcRowIdx + 1).c_str();
    write_rule(ctx);
}

// The value comes from the mapping's own srcVariableField; whatever the input cell held is
// discarded.
void code_row_constant(MappingContext& ctx) {
    ctx.newVal = ctx.srcVariableField;
    write_rule(ctx);
}

void code_yes_no(MappingContext& ctx) {
    ctx.newVal = normalise_yes_no(ctx.newVal, ctx.direction);
    write_rule(ctx);
}

void code_append(MappingContext& ctx) {
    ctx.append = true;
    write_rule(ctx);
}

void code_prepend(MappingContext& ctx) {
    ctx.prepend = true;
    write_rule(ctx);
}

void code_letter_number(MappingContext& ctx) {
    ctx.newVal = convert_letter_number(ctx.newVal, ctx.direction);
    write_rule(ctx);
}

void code_constant_one(MappingContext& ctx) {
    ctx.newVal = "1";
    write_rule(ctx);
}

void code_not_applicable(MappingContext& ctx) {
    // The exact text becomes the "?" marker before write_rule applies its null test; other
    // spellings pass through unchanged.
    if (ctx.newVal == CifString("not applicable")) {
        ctx.newVal = "?";
    }
    write_rule(ctx);
}

// Name parts by the source column they come from, in the order they are tested.
struct NamePartSource {
    const char* columnPart;
    CifString NameParts::*part;
};
constexpr NamePartSource NAME_PART_SOURCES[] = {
    {"Family_name", &NameParts::familyName},    {"Given_name", &NameParts::givenName},
    {"Middle_initial", &NameParts::middleInit}, {"First_initial", &NameParts::givenInit},
    {"Family_title", &NameParts::familyTitle},
};

// Each mapping of a name column stores its part in the row's state and rewrites the whole name
// from the parts known so far. The cell is therefore complete only after the last name column of
// the input row, and the order of those columns does not change the final text.
void code_name_assembly(MappingContext& ctx) {
    for (const NamePartSource& source : NAME_PART_SOURCES) {
        if (contains(ctx.srcColName, source.columnPart)) {
            bool none = ctx.newVal == CifString(".") || ctx.newVal == CifString("?");
            // A "." or "?" clears the part, so the marker does not end up inside the assembled
            // name.
            ctx.row->names.*source.part = none ? CifString("") : ctx.newVal;
            ctx.isName = true;
            break;
        }
    }
    if (!ctx.isName) {
        std::fprintf(stderr, NOT_A_NAME_TEXT, ctx.srcColName.Text(), ctx.destColName.Text());
        remove_added_row(ctx);
        return;
    }
    // The part is already stored at this point, so a missing column ends only the writing, and the
    // output row is kept.
    if (output_column_missing(ctx, false)) {
        return;
    }
    write_always(ctx, assemble_person_name(ctx.row->names));
}

void code_name_split(MappingContext& ctx) {
    if (output_column_missing(ctx, true)) {
        return;
    }
    write_always(ctx, split_person_name(ctx.newVal, ctx.destColName));
}

// Writes nothing itself: it records the identifier and its column, which run_varying_value_step
// later uses to find the row to fill.
void code_varying_id(MappingContext& ctx) {
    VaryingValues& v = ctx.row->varying;
    v.varyingIDVal = ctx.newVal;
    v.varyingIDVal_idx = ctx.outColIndex;
    v.possibleVaryingMap = true;
}

void code_varying_type(MappingContext& ctx) {
    VaryingValues& v = ctx.row->varying;
    v.varyingType = ctx.newVal;
    v.varyingType_idx = ctx.outColIndex;
    v.possibleVaryingMap = true;
    // variableTypeFound changes only when the input's type is the one this mapping was made for.
    // The value and units codes compare against it, so the type code has to run before them within
    // an input row.
    if (v.varyingType == ctx.variableTypeMatch) {
        v.variableTypeFound = v.varyingType;
    }
}

// The value is remembered for every mapping, but its column only for the mapping whose type
// matched. With several candidate columns, one per type, this is what picks the right one.
void code_varying_value(MappingContext& ctx) {
    VaryingValues& v = ctx.row->varying;
    v.varyingVal = ctx.newVal;
    if (ctx.variableTypeMatch == v.variableTypeFound) {
        v.varyingVal_idx = ctx.outColIndex;
    }
    v.possibleVaryingMap = true;
}

void code_varying_units(MappingContext& ctx) {
    VaryingValues& v = ctx.row->varying;
    v.varyingUnits = ctx.newVal;
    v.possibleVaryingMap = true;
    if (ctx.variableTypeMatch == v.variableTypeFound) {
        v.varyingUnits_idx = ctx.outColIndex;
    }
}

// Ignores the input value and builds the text from the sample whose ID stands in the current input
// row. A missing output column is passed over without a message.
void code_sample_details(MappingContext& ctx) {
    CifString sampleId = cell_text(ctx.inputTbl, "ID", ctx.srcRowIdx);
    ctx.newVal = ad_hoc_sample_detail_contents(g_in_fobj, g_in_blockId.Text(), sampleId);
    if (ctx.outColIndex >= 0) {
        write_always(ctx, ctx.newVal);
    }
}

void code_list_id(MappingContext& ctx) {
    if (!output_column_missing(ctx, true)) {
        write_cell(ctx.outputTbl, ctx.outColIndex, current_row(ctx), ctx.newVal);
    }
    // Kept for the whole input table so that code_list_value can repeat the identifier in each row
    // it adds.
    ctx.table->case_minus20_ID = ctx.newVal;
    ctx.table->case_minus20_col = ctx.outColIndex;
}

// Spreads values over rows: the first fills the current row, and each later one finds that cell
// taken and gets a new row. With identifier 3 and values a and b, the rows become (3, a) and (3,
// b). code_list_id must have run before, as it supplies the identifier and its column.
void code_list_value(MappingContext& ctx) {
    if (!output_column_missing(ctx, true)) {
        if (!is_null_value(cell_text(ctx.outputTbl, ctx.outColIndex, current_row(ctx)))) {
            int row = ctx.outputTbl->AddRow() - 1;
            write_cell(ctx.outputTbl, ctx.table->case_minus20_col, row, ctx.table->case_minus20_ID);
        }
        const CifString& value =
            ctx.destTransCode == CifString("21") ? ctx.srcVariableField : ctx.newVal;
        // The row is looked up again because the step above may just have added one.
        write_cell(ctx.outputTbl, ctx.outColIndex, current_row(ctx), value);
    }
    update_sf_id(ctx, current_row(ctx));
}

// Writes one row per comma-separated piece: "a, b,c" gives three rows holding a, b and c. An empty
// text still writes one empty piece, and "a,,b" yields an empty piece in the middle row. The
// pointer walks through ctx.newVal's own text, so newVal must not change inside the loop.
void code_comma_list(MappingContext& ctx) {
    if (ctx.outColIndex < 0) {
        return;
    }
    const char* p = ctx.newVal.Text();
    bool first = true;
    while (true) {
        const char* end = std::strchr(p, ',');
        size_t n = end == nullptr ? std::strlen(p) : static_cast<size_t>(end - p);
        CifString piece(std::string(p, n).c_str());
        if (!first) {
            // Copies the whole last row, so the cells filled by earlier mappings are repeated
            // beside every piece; write_always then replaces the piece's cell in the copy.
            append_row(ctx.outputTbl, row_cells(ctx.outputTbl, current_row(ctx)));
        }
        write_always(ctx, piece);
        first = false;
        if (end == nullptr) {
            break;
        }
        p = end + 1;
        // Only one blank after the comma is skipped; further ones stay part of the piece.
        if (*p == ' ' || *p == '\t' || *p == '\n') {
            ++p;
        }
    }
}

struct TransformCodeEntry {
    int code;
    void (*run)(MappingContext&);
};

// Several codes share the plain copy. Codes must be unique here, because the lookup stops at the
// first match and a second entry would never run.
constexpr TransformCodeEntry TRANSFORM_CODES[] = {
    {0, code_none},
    {1, code_copy},
    {2, code_keep},
    {3, code_copy},
    {4, code_copy},
    {5, code_ordinal},
    {6, code_copy},
    {7, code_copy},
    {8, code_copy},
    {9, code_row_constant},
    {10, code_yes_no},
    {11, code_append},
    {12, code_prepend},
    {15, code_name_assembly},
    {20, code_varying_id},
    {21, code_varying_type},
    {22, code_varying_value},
    {23, code_varying_units},
    {30, code_sample_details},
    {45, code_letter_number},
    {50, code_constant_one},
    {55, code_not_applicable},
    {-15, code_name_split},
    {-20, code_list_id},
    {-22, code_list_value},
    {-40, code_comma_list},
};

// The first row whose identifier cell holds the varying identifier, -1 when there is none.
int find_varying_row(ISTable* table, VaryingValues& v) {
    if (table == nullptr || v.varyingIDVal_idx < 0) {
        return -1;
    }
    int err = 0;
    // The search result is owned here and freed on return; a null result and an empty one both
    // mean that no row matches.
    std::unique_ptr<ReVarPCifArray<int>> rows(
        table->SearchColumn(v.varyingIDVal, v.varyingIDVal_idx, err));
    return rows == nullptr || rows->Length() == 0 ? -1 : (*rows)[0];
}

bool is_placeholder_id(const CifString& text) {
    return is_null_value(text) || text == CifString(" ");
}

// Counts digits as written, trailing zeros included: "25.30" has 2, "25" and "25." have 0, and in
// "1.5e2" the count stops at the e.
int digits_after_point(const char* text) {
    const char* point = std::strchr(text, '.');
    if (point == nullptr) {
        return 0;
    }
    int n = 0;
    for (const char* p = point + 1; *p >= '0' && *p <= '9'; ++p) {
        ++n;
    }
    return n;
}

// Decimals of the kelvin value by the digits after the Celsius value's point.
int kelvin_decimals(int digits) {
    if (digits <= 3) {
        return digits;
    }
    return digits <= 8 ? 4 : 0;
}

} // namespace

void apply_transform_code(int code, MappingContext& ctx) {
    for (const TransformCodeEntry& entry : TRANSFORM_CODES) {
        if (entry.code == code) {
            entry.run(ctx);
            return;
        }
    }
    std::fprintf(stderr, UNKNOWN_CODE_TEXT, code, ctx.srcDictRow);
}

void run_varying_value_step(MappingContext& ctx) {
    VaryingValues& v = ctx.row->varying;
    // Needs the identifier, the type and at least one of value and units. As the pieces arrive one
    // mapping at a time, earlier calls for the same input row stop here.
    if (!v.possibleVaryingMap || v.varyingIDVal.Length() == 0 || v.varyingType.Length() == 0 ||
        (v.varyingVal.Length() == 0 && v.varyingUnits.Length() == 0)) {
        return;
    }
    ISTable* table = ctx.outputTbl;
    int target = find_varying_row(table, v);
    int last = last_row(table);
    if (target < 0) {
        // When an earlier row already carries this identifier, the values are merged into it, and
        // a last row whose identifier is still a placeholder is dropped as superfluous. The target
        // lies before the removed row, so its index stays valid.
        target = last;
    } else if (target != last && is_placeholder_id(cell_text(table, v.varyingIDVal_idx, last))) {
        remove_last_row(table);
    }
    v.targetTable = table;
    // A type that no mapping so far has matched leaves the cells untouched.
    if (v.varyingType != v.variableTypeFound) {
        return;
    }
    write_cell(table, v.varyingIDVal_idx, target, v.varyingIDVal);
    if (v.varyingVal.Length() > 0) {
        write_cell(table, v.varyingVal_idx, target, v.varyingVal);
    }
    update_sf_id(ctx, target);
    write_cell(table, v.varyingUnits_idx, target, v.varyingUnits);
    update_sf_id(ctx, target);
}

// Relies on run_varying_value_step having set targetTable. Changing the units to "K" in the state
// is what makes a second call for the same row return without converting again.
void finish_varying_values(RowMappingState& row, DestEnum direction, const CifString& thisSfId) {
    VaryingValues& v = row.varying;
    bool celsius = v.varyingUnits == CifString("C") || v.varyingUnits == CifString("c");
    if (v.targetTable == nullptr || !celsius || v.varyingType != v.variableTypeFound) {
        return;
    }
    bool ok = false;
    CifString kelvin = celsius_to_kelvin(v.varyingVal, ok);
    if (!ok) {
        return;
    }
    ISTable* table = v.targetTable;
    // The row is searched again by identifier, because later mappings may have added or removed
    // rows since the value was written.
    int target = find_varying_row(table, v);
    if (target < 0) {
        target = last_row(table);
    }
    v.varyingVal = kelvin;
    v.varyingUnits = "K";
    write_cell(table, v.varyingVal_idx, target, v.varyingVal);
    write_cell(table, v.varyingUnits_idx, target, v.varyingUnits);
    if (direction == NMRIF_TO_PDBX) {
        update_sf_id_if_needed(table, target, thisSfId);
    }
}

CifString celsius_to_kelvin(const CifString& value, bool& ok) {
    ok = false;
    const char* text = value.Text();
    // strtod would skip leading blanks, so they are rejected here; the test on end below rejects
    // trailing text such as "25 C", and isfinite rejects "inf" and "nan".
    if (text[0] == '\0' || std::isspace(static_cast<unsigned char>(text[0]))) {
        return CifString("");
    }
    char* end = nullptr;
    double celsius = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(celsius)) {
        return CifString("");
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", kelvin_decimals(digits_after_point(text)),
                  celsius + 273.15);
    ok = true;
    return CifString(buffer);
}

// Builds "Family, I.M., Title". The explicit first initial wins over the first letter of the given
// name, and a blank stands in when both are missing. Doe, Jane, Q and Jr. give "Doe, J.Q., Jr.".
CifString assemble_person_name(const NameParts& parts) {
    char initial = ' ';
    if (parts.givenInit.Length() > 0) {
        initial = parts.givenInit.Text()[0];
    } else if (parts.givenName.Length() > 0) {
        initial = parts.givenName.Text()[0];
    }
    std::string raw = std::string(parts.familyName.Text()) + ", " + initial + "." +
                      parts.middleInit.Text() + "." + (parts.familyTitle.Length() > 0 ? ", " : "") +
                      parts.familyTitle.Text();
    std::string name;
    // Runs of points collapse into one, which covers both a missing middle initial ("Doe, J.."
    // becomes "Doe, J.") and one that brings its own point ("Q.").
    for (char c : raw) {
        if (c == '.' && !name.empty() && name.back() == '.') {
            continue;
        }
        name += c;
    }
    return CifString(name.c_str());
}

namespace {

// The terminating zero counts as an end, so the scanning loops stop at the end of the string
// without a length test.
bool ends_word(char c, bool pointEnds) {
    return c == '\0' || c == ' ' || c == '\t' || c == '\n' || (pointEnds && c == '.');
}

// Position of the first character after the first ',' and the run of ',' and ' ' after it.
size_t after_family_name(const std::string& s) {
    size_t p = s.find(',');
    if (p == std::string::npos) {
        return s.size();
    }
    while (p < s.size() && (s[p] == ',' || s[p] == ' ')) {
        ++p;
    }
    return p;
}

// The given name from p on, a stopping '.' included; p ends after it.
std::string take_given_name(const std::string& s, size_t& p) {
    size_t start = p;
    while (!ends_word(s.c_str()[p], true)) {
        ++p;
    }
    if (p < s.size() && s[p] == '.') {
        ++p;
    }
    return s.substr(start, p - start);
}

} // namespace

// The destination column name selects the part. "Doe, Jane Q." gives "Doe", "Jane", "Q." and "J."
// for family name, given name, middle initial and first initial. A column matching none of these
// gets an empty text.
CifString split_person_name(const CifString& name, const CifString& destColName) {
    std::string s = name.Text();
    std::string result;
    if (contains(destColName, "Family_name")) {
        result = s.substr(0, std::min(s.find(','), s.size()));
    } else if (contains(destColName, "Given_name")) {
        size_t p = after_family_name(s);
        result = take_given_name(s, p);
    } else if (contains(destColName, "Middle_initial")) {
        size_t p = after_family_name(s);
        // Called only to move p past the given name; its result is not needed.
        take_given_name(s, p);
        if (p < s.size() && s[p] == '.') {
            ++p;
        }
        while (p < s.size() && s[p] == ' ') {
            ++p;
        }
        size_t start = p;
        while (!ends_word(s.c_str()[p], false)) {
            ++p;
        }
        result = s.substr(start, p - start);
    } else if (contains(destColName, "First_initial")) {
        size_t p = after_family_name(s);
        // With nothing after the family name, the first initial is a lone ".".
        result = p < s.size() ? std::string(1, s[p]) + "." : std::string(".");
    }
    return CifString(result.c_str());
}

namespace {

constexpr const char* NO_TEXTS[] = {"N",     "n",     "NO", "no", "No", "false",
                                    "False", "FALSE", "F",  "f",  "0"};
constexpr const char* YES_TEXTS[] = {"Y",    "y",    "YES", "yes", "Yes", "true",
                                     "True", "TRUE", "T",   "t",   "1"};

// The array is taken by reference so that its length is deduced, and the lists can grow without a
// separate count. The comparison is case-sensitive, hence the spellings listed one by one.
template <size_t N>
bool is_one_of(const CifString& value, const char* const (&texts)[N]) {
    for (const char* text : texts) {
        if (std::strcmp(value.Text(), text) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

// Texts in neither list come back unchanged. The result of the first test, "N" or "no", is not
// among the yes texts, so the second test cannot turn it round.
CifString normalise_yes_no(const CifString& value, DestEnum direction) {
    bool towardsPdbx = direction == NMRIF_TO_PDBX;
    CifString result(value);
    if (is_one_of(result, NO_TEXTS)) {
        result = towardsPdbx ? "N" : "no";
    }
    if (is_one_of(result, YES_TEXTS)) {
        result = towardsPdbx ? "Y" : "yes";
    }
    return result;
}

// Converts between letters and their position counted from 'A': "A" gives "1" and "a" gives "33",
// while towards PDBX 1 gives "A" and 33 gives "a".
CifString convert_letter_number(const CifString& value, DestEnum direction) {
    int n = std::atoi(value.Text());
    // atoi returns 0 for a text without a leading number. The first character's code less 64 is
    // then the number; for an empty text, "0", "." and "?" it is not positive, and the value is
    // returned as it came.
    if (n == 0) {
        int fromLetter = static_cast<unsigned char>(value.Text()[0]) - 64;
        return fromLetter > 0 ? CifString(std::to_string(fromLetter).c_str()) : value;
    }
    if (direction != NMRIF_TO_PDBX) {
        return value;
    }
    int code = n <= 61 ? n + 64 : n;
    // In C++ the remainder of a negative number is negative, so 256 is added before the second
    // remainder to land in 0 to 255.
    code = ((code % 256) + 256) % 256;
    char text[2] = {static_cast<char>(code), '\0'};
    return CifString(text);
}

// Joins the matching components with "; ", for example "1 mM ubiquitin U-15N; 5 mM DTT ". Without
// a single value, a known minimum gives "between 1 and 2 mM" instead. No table or no matching row
// yields an empty text.
CifString ad_hoc_sample_detail_contents(TableFile* fobj, const char* blockName,
                                        CifString sampleID) {
    ISTable* table = fobj->GetTablePtr(blockName, "Sample_component");
    if (table == nullptr) {
        return CifString("");
    }
    int idCol = column_of(table, "Sample_ID");
    if (idCol < 0) {
        // This message is returned as the text itself, so code_sample_details writes it into the
        // output cell.
        return CifString("Error: Sample_ID column missing from Sample_component table");
    }
    // A missing column other than Sample_ID contributes what an empty cell would.
    std::string text;
    bool first = true;
    int rows = table->GetNumRows();
    for (int row = 0; row < rows; ++row) {
        if (cell_text(table, idCol, row) != sampleID) {
            continue;
        }
        if (!first) {
            text += "; ";
        }
        first = false;
        CifString value = cell_text(table, "Concentration_val", row);
        CifString minValue = cell_text(table, "Concentration_min_val", row);
        if (!is_null_value(value)) {
            text += std::string(value.Text()) + " ";
        } else if (!is_null_value(minValue)) {
            text += std::string("between ") + minValue.Text() + " and " +
                    cell_text(table, "Concentration_max_val", row).Text() + " ";
        }
        text += std::string(cell_text(table, "Concentration_val_units", row).Text()) + " ";
        text += std::string(cell_text(table, "Mol_common_name", row).Text()) + " ";
        CifString labeling = cell_text(table, "Isotopic_labeling", row);
        if (!is_null_value(labeling)) {
            for (const char* p = labeling.Text(); *p != '\0'; ++p) {
                // Brackets are dropped, and ';' becomes ',' because ';' already separates the
                // components.
                if (*p != '[' && *p != ']') {
                    text += *p == ';' ? ',' : *p;
                }
            }
        }
    }
    return CifString(text.c_str());
}
