// The cross-table rules: one rule chosen by the item's name from a table of rules, and the
// unique-saveframe-name rule for every item. The rules read the stored tables only.
#include "CrossTableChecks.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "CifFileObj.h"
#include "CifViewObj.h"
#include "TableCells.h"
#include "VelkGlobals.h"
#include "WebEscape.h"

namespace {

// What one rule sees; `message` collects the texts of failing rules (null: not wanted).
struct RuleInput {
    // The pointers are borrowed for the length of one call. A null itemVal makes experiment_rule
    // read the stored column instead, and a negative sfId makes shift_reference_rule look at all
    // saveframes.
    CifFileObj* fobj;
    CifViewObj* vobj;
    const char* blockId;
    const char* itemName;
    const char* itemVal;
    int sfId;
    std::string* message;
};

// Appends rather than replaces, so the texts of several failures in one call add up. The text goes
// out as HTML, which is why callers escape stored values first.
void say(const RuleInput& in, const std::string& text) {
    if (in.message != nullptr)
        in.message->append(text);
}

// Gives null for a missing file object as well as for a missing table; each rule decides for
// itself whether that passes or fails.
ISTable* table(const RuleInput& in, const char* name) {
    return in.fobj != nullptr ? in.fobj->GetTablePtr(in.blockId, name) : nullptr;
}

// The category of a full item name: between the leading "_" and the first ".".
std::string category_of(const char* itemName) {
    // "_Citation.Class" gives "Citation"; a name without a dot gives everything after the
    // underscore.
    const char* start = itemName[0] == '_' ? itemName + 1 : itemName;
    const char* dot = std::strchr(start, '.');
    return dot != nullptr ? std::string(start, dot) : std::string(start);
}

// ---- the rules

bool entry_citation_rule(const RuleInput& in) {
    // One live row with exactly this class is enough. A missing table fails without a message,
    // unlike a table that lacks such a row.
    ISTable* t = table(in, "Citation");
    if (t == nullptr)
        return false;
    const int col = t->GetColumnIndex("Class");
    for (int row : live_rows(t))
        if (std::strcmp(cell_ptr(t, col, row), "entry citation") == 0)
            return true;
    say(in, "<br/>For a submission to be complete, there needs to<br/> be at least one citation "
            "in the entry with a<br/> type of 'entry citation'.<br>");
    return false;
}

// A row the form leaves as it came: every cell one of the texts a new row holds.
bool is_default_contact(ISTable* t, int row) {
    // The role itself is among the defaults, so a row holding only "principal investigator",
    // "academic" and "?" counts as untouched. A single cell with other text makes the row a real
    // contact.
    static const char* const kDefaults[] = {"?", ".", "", "principal investigator", "academic", "0"};
    for (int col = 0; col < t->GetNumColumns(); ++col) {
        const char* v = cell_ptr(t, col, row);
        bool isDefault = false;
        for (const char* d : kDefaults)
            isDefault = isDefault || std::strcmp(v, d) == 0;
        if (!isDefault)
            return false;
    }
    return true;
}

// Untouched rows are skipped because a new row can already carry the required role, which would
// satisfy the rule before anybody was entered.
bool principal_investigator_rule(const RuleInput& in) {
    ISTable* t = table(in, "Contact_person");
    if (t == nullptr)
        return false;
    const int col = t->GetColumnIndex("Role");
    for (int row : live_rows(t))
        if (!is_default_contact(t, row) &&
            std::strcmp(cell_ptr(t, col, row), "principal investigator") == 0)
            return true;
    say(in, "<br/>\nAt least one contact person<br/>\nmust have a role of<br/>\nprincipal "
            "investigator.<br/>\n");
    return false;
}

// The ids in the markup and in the onclick scripts must stay in step: "(more)" shows the hidden
// block and hides itself, "(hide)" does the reverse.
constexpr const char* kPolymerMessage =
    "A Molecular Entity of type \"polymer\" has not been defined.\n"
    "<div id='errMsg_MolEnt' style='display: none;'>\n"
    "  <br/>\n"
    "  If data are reported for a protein,\n"
    "  nucleic acid or carbohydrate, please define the entity\n"
    "  and provide the sequence and other information.\n"
    "  <A onclick=\"javascript:document.getElementById('errMsg_MolEnt').style.display = "
    "'none';document.getElementById('errMsg_MolEnt_trigger').style.display = 'inline';\" "
    "href='javascript://hide'>\n"
    "  (hide)\n"
    "  </A>\n"
    "</div>\n"
    "<A id='errMsg_MolEnt_trigger' style='display: inline;' "
    "onclick=\"javascript:document.getElementById('errMsg_MolEnt').style.display = "
    "'inline';document.getElementById('errMsg_MolEnt_trigger').style.display = 'none';\" "
    "href='javascript://show'>\n"
    "(more)\n"
    "</A>\n";

// Fails only when some row has a type other than "." or "?" and no row is a polymer. Types "?" and
// "non-polymer" fail, while "?" alone passes, as do a missing table and one without live rows.
bool polymer_rule(const RuleInput& in) {
    ISTable* t = table(in, "Entity");
    if (t == nullptr)
        return true;
    const int col = t->GetColumnIndex("Type");
    // On these two sites the first live row passes the rule whatever its type.
    const bool anyTypeCounts = METABOLOMICS_SITE || SMALL_MOLECULE_SITE;
    bool realRow = false;
    for (int row : live_rows(t)) {
        const char* type = cell_ptr(t, col, row);
        if (std::strcmp(type, ".") != 0 && std::strcmp(type, "?") != 0)
            realRow = true;
        if (std::strcmp(type, "polymer") == 0 || anyTypeCounts)
            return true;
    }
    if (!realRow)
        return true;
    say(in, kPolymerMessage);
    return false;
}

// Both deposition questions are registered with this rule, so one "yes" satisfies the check for
// either item. A missing table or row is reported as an internal error.
bool destination_rule(const RuleInput& in) {
    ISTable* t = table(in, "Entry_interview");
    if (t == nullptr) {
        say(in, "_Entry_interview table couldn't be found.  This should not be possible. Please "
                "contact the site administrators to report this as a bug.");
        return false;
    }
    const std::vector<int> rows = live_rows(t);
    if (rows.empty()) {
        say(in, "_Entry_interview does not have any rows.  This should not be possible. Please "
                "contact the site administrators to report this as a bug.");
        return false;
    }
    // Only the first live row is consulted; the answer must be exactly "yes".
    for (const char* column : {"QARN_deposition", "QOX_deposition"})
        if (std::strcmp(cell_ptr(t, t->GetColumnIndex(column), rows[0]), "yes") == 0)
            return true;
    say(in, "At least one of these two questions must be answered 'yes'.");
    return false;
}

// Each row is judged by its four flags together and the first row that fails ends the search. A
// missing table passes.
bool shift_reference_rule(const RuleInput& in) {
    ISTable* t = table(in, "Chem_shift_reference");
    if (t == nullptr)
        return true;
    const char* const flags[] = {"Proton_shifts_flag", "Carbon_shifts_flag",
                                 "Nitrogen_shifts_flag", "Phosphorus_shifts_flag"};
    const int sfCol = t->GetColumnIndex("Sf_ID");
    for (int row : live_rows(t)) {
        // With a saveframe given, rows of other saveframes are skipped; a negative sfId lets every
        // live row be checked.
        if (in.sfId >= 0 && std::atoi(cell_ptr(t, sfCol, row)) != in.sfId)
            continue;
        bool noneReferenced = true;
        // A flag counts against the row when its text contains "no", so one flag reading "yes" is
        // enough for the row to pass.
        for (const char* flag : flags)
            noneReferenced = noneReferenced &&
                             std::strstr(cell_ptr(t, t->GetColumnIndex(flag), row), "no") != nullptr;
        if (!noneReferenced)
            continue;
        // When one saveframe is checked its name is clear from the context; when all are checked
        // the message has to name the failing set.
        if (in.sfId >= 0)
            say(in, "At least one chemical shift reference must be given.");
        else
            say(in, "At least one chemical shift reference must exist in reference set '" +
                        html_escape(cell_ptr(t, t->GetColumnIndex("Sf_framecode"), row)) + "'.");
        return false;
    }
    return true;
}

// The two checks are independent and neither returns early, so a user missing both gets both
// messages at once. A check whose table does not exist is skipped.
bool uploads_rule(const RuleInput& in) {
    bool pass = true;
    if (ISTable* uploads = table(in, "Upload_data")) {
        const int col = uploads->GetColumnIndex("Data_file_Sf_category");
        // The match is on "nmr" anywhere in the category name, in upper or lower case.
        bool nmrFile = false;
        for (int row : live_rows(uploads))
            nmrFile = nmrFile || strcasestr(cell_ptr(uploads, col, row), "nmr") != nullptr;
        if (!nmrFile) {
            say(in, "You cannot submit to QARN without any NMR data files uploaded.<br/>\n");
            pass = false;
        }
    }
    if (ISTable* files = table(in, "Deposited_data_files")) {
        const int col = files->GetColumnIndex("ID");
        // A live row with ID "1" is taken as the sign that the upload form's continue button was
        // pressed.
        bool continued = false;
        for (int row : live_rows(files))
            continued = continued || std::strcmp(cell_ptr(files, col, row), "1") == 0;
        if (!continued) {
            say(in, "The \"CONTINUE DEPOSITION\" Button on the Data File Upload Form must be "
                    "pressed to make further required data sections appear in the menu.<br>\n");
            pass = false;
        }
    }
    return pass;
}

// "name; sample; conditions": the name up to the first ";", the others after their ";"
// with leading blanks skipped; blanks before a ";" stay.
struct ExperimentRef {
    // Name, sample and conditions in that order; parts absent from the reference stay empty.
    std::string parts[3];
};

// "A ;  B" gives "A ", "B" and "": the blank before the semicolon is kept, those after it are
// dropped. Text after a third semicolon is ignored.
ExperimentRef split_reference(const char* value) {
    ExperimentRef ref;
    const char* p = value;
    for (int part = 0; part < 3 && p != nullptr; ++part) {
        if (part > 0)
            while (*p == ' ')
                ++p;
        const char* semi = std::strchr(p, ';');
        ref.parts[part] = semi != nullptr ? std::string(p, semi) : std::string(p);
        // A null pointer marks that no further part follows and ends the loop.
        p = semi != nullptr ? semi + 1 : nullptr;
    }
    return ref;
}

// All three parts must equal the cells of the same row exactly, including case and blanks. A
// reference with only a name therefore matches only a row whose sample and condition cells are
// empty.
bool experiment_exists(ISTable* experiments, const ExperimentRef& ref) {
    const int cols[3] = {experiments->GetColumnIndex("Name"),
                         experiments->GetColumnIndex("Sample_label"),
                         experiments->GetColumnIndex("Sample_condition_list_label")};
    for (int row : live_rows(experiments)) {
        bool same = true;
        for (int i = 0; i < 3 && same; ++i)
            same = ref.parts[i] == cell_ptr(experiments, cols[i], row);
        if (same)
            return true;
    }
    return false;
}

bool experiment_rule(const RuleInput& in) {
    const std::string category = category_of(in.itemName);
    ISTable* own = table(in, category.c_str());
    if (own == nullptr) {
        say(in, "Cannot find table called " + html_escape(category));
        return false;
    }
    ISTable* experiments = table(in, "Experiment");
    if (experiments == nullptr) {
        say(in, "Cannot find table called Experiment");
        return false;
    }
    std::vector<std::string> values;
    // A given value is checked alone; without one the experiment names stored in the item's own
    // category are checked.
    if (in.itemVal != nullptr) {
        values.emplace_back(in.itemVal);
    } else {
        const int col = own->GetColumnIndex("Experiment_name");
        for (int row : live_rows(own))
            values.emplace_back(cell_ptr(own, col, row));
    }
    // Limits the message to the first unresolved reference, however many follow.
    bool told = false;
    for (const std::string& value : values) {
        if (is_null_value(value.c_str()))
            continue;
        if (experiment_exists(experiments, split_reference(value.c_str())))
            return true;
        if (!told)
            say(in, "<br/>The experiment (" + html_escape(value) +
                        ") is being referenced, <br/>\nbut it no longer exists in the <i>NMR "
                        "experiments and samples</i> section.\n");
        told = true;
    }
    return false;
}

// Applied to every item: a saveframe name held by two rows of its category.
bool unique_framecode_rule(const RuleInput& in) {
    // Other items and null values pass here: several unnamed saveframes are not duplicates of each
    // other.
    if (std::strstr(in.itemName, ".Sf_framecode") == nullptr || is_null_value(in.itemVal))
        return true;
    const std::string category = category_of(in.itemName);
    ISTable* t = table(in, category.c_str());
    // The view category supplies the readable name for the message; a category the view does not
    // know is not checked.
    const CifString* viewName =
        in.vobj != nullptr ? in.vobj->GetViewCategory(category.c_str()) : nullptr;
    if (t == nullptr || viewName == nullptr)
        return true;
    const int col = t->GetColumnIndex("Sf_framecode");
    const std::vector<int> rows = live_rows(t);
    // The value under test is normally stored already and counts as one holder, so only a second
    // one makes it a duplicate. The loop stops at two because further holders change nothing.
    int holders = 0;
    for (auto it = rows.rbegin(); it != rows.rend() && holders < 2; ++it)
        if (std::strcmp(cell_ptr(t, col, *it), in.itemVal) == 0)
            ++holders;
    if (holders < 2)
        return true;
    say(in, std::string(" The name \"") + html_escape(in.itemVal) + "\" is duplicated.  Names for " +
                viewName->Text() + " must be unique.<br>\n");
    return false;
}

// Contains lets one entry serve a column in whatever category it occurs; the other two compare the
// full item name, with or without regard to case.
enum class Match { Exact, NoCase, Contains };

// A rule returns true for a pass and explains a failure through say(). Entries are tried from the
// top, so a broad Contains entry placed early would hide more exact ones below it.
struct RuleEntry {
    const char* itemName;
    Match match;
    bool (*rule)(const RuleInput&);
};

// Tried in order; the first entry whose name matches selects the rule.
const RuleEntry kRules[] = {
    {"_Citation.Class", Match::Exact, entry_citation_rule},
    {"_Contact_person.Role", Match::Exact, principal_investigator_rule},
    {"_Entity.Type", Match::Exact, polymer_rule},
    {"_Entry_interview.QARN_deposition", Match::Exact, destination_rule},
    {"_Entry_interview.QOX_deposition", Match::Exact, destination_rule},
    {"_Chem_shift_reference.Proton_shifts_flag", Match::NoCase, shift_reference_rule},
    {"_Chem_shift_reference.Carbon_shifts_flag", Match::NoCase, shift_reference_rule},
    {"_Chem_shift_reference.Nitrogen_shifts_flag", Match::NoCase, shift_reference_rule},
    {"_Chem_shift_reference.Phosphorus_shifts_flag", Match::NoCase, shift_reference_rule},
    {"_Upload_data.Data_file_Sf_category", Match::NoCase, uploads_rule},
    {".Experiment_name", Match::Contains, experiment_rule},
};

// The item name is searched for the entry's name, not the reverse, so ".Experiment_name" also
// matches longer column names that begin with it.
bool name_matches(const RuleEntry& entry, const char* itemName) {
    switch (entry.match) {
    case Match::Exact:
        return std::strcmp(itemName, entry.itemName) == 0;
    case Match::NoCase:
        return strcasecmp(itemName, entry.itemName) == 0;
    case Match::Contains:
        return std::strstr(itemName, entry.itemName) != nullptr;
    }
    return false;
}

} // namespace

// Must stay in step with additional_ad_hoc_qarn_checks: it consults the same rule table and
// repeats the name test of unique_framecode_rule. A null name has no rules.
bool cross_table_rules_apply(const char* itemName) {
    if (itemName == nullptr)
        return false;
    for (const RuleEntry& entry : kRules)
        if (name_matches(entry, itemName))
            return true;
    return std::strstr(itemName, ".Sf_framecode") != nullptr;
}

// Runs at most one rule from the table and then the saveframe name rule, and passes only if both
// do. An item that no rule covers passes.
bool additional_ad_hoc_qarn_checks(CifFileObj* fobj, CifViewObj* vobj, const char* blockId,
                                   const char* itemName, const char* itemVal, int sfId,
                                   CifString* errMsgRet, [[maybe_unused]] bool finalCheck) {
    // Texts are gathered here and copied to the caller at the end. Clearing the caller's string
    // first keeps a message from an earlier call from surviving, even when the item name is null.
    std::string message;
    if (errMsgRet != nullptr)
        errMsgRet->Clear();
    if (itemName == nullptr)
        return true;
    // Without a place for the error text the message pointer is null, and say() then drops what
    // the rules report.
    const RuleInput in{fobj, vobj, blockId, itemName, itemVal, sfId,
                       errMsgRet != nullptr ? &message : nullptr};
    bool pass = true;
    for (const RuleEntry& entry : kRules) {
        if (name_matches(entry, itemName)) {
            pass = entry.rule(in);
            break;
        }
    }
    // The call stands left of && on purpose: with the operands swapped, a failure above would skip
    // this rule and lose its message.
    pass = unique_framecode_rule(in) && pass;
    if (errMsgRet != nullptr && !message.empty())
        *errMsgRet = message.c_str();
    return pass;
}
