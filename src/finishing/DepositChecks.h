// What is still open in an entry before it is deposited: every group whose mark in the
// category list is a cross, with what keeps it so, every stored value that fails its item's
// check, and every label that names no frame of the entry. The deposit page lists them, with links to their forms, before its button,
// and the finishing program counts them again on the stored tables. Beside them stand what
// no confirmation lets through: an entry without a valid contact address, or based on an
// earlier entry whose number is not an accession number.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "Completeness.h"

class CifBuilder;
class CifFileObj;
class CifViewObj;
class QarnUtils;

// A group whose mark is a cross, with its incomplete saveframes only.
struct OpenGroup {
    std::string group;
    std::string viewName;
    bool replicable = false;
    std::vector<SaveframeFindings> saveframes; // empty: the group holds no data yet
};

// A stored value that fails the pattern or the range of its item, or lies outside its
// item's closed list.
struct RefusedValue {
    std::string group;
    std::string item;    // "_Category.column"
    std::string value;
    int sfId = 0;
    int code = 0;        // ITEM_BAD_PATTERN, ITEM_OUT_OF_RANGE or ITEM_NOT_LISTED
};

// A stored label ("X_label") that names no frame of the entry: the archive holds it as not
// given, since it links its row to nothing.
struct UnlinkedLabel {
    std::string group;    // the group whose form shows its category; "" when none does
    std::string item;     // "_Category.column"
    std::string value;
    int sfId = 0;
    std::string category; // the category of frames it should name (X)
};

struct DepositFindings {
    std::vector<OpenGroup> groups;
    std::vector<RefusedValue> values;
    std::vector<UnlinkedLabel> labels;
    bool empty() const { return groups.empty() && values.empty() && labels.empty(); }
    // The number of findings the depositor confirms by depositing the entry as it is.
    std::size_t count() const { return groups.size() + values.size() + labels.size(); }
};

// Something that stops a deposit whatever the depositor confirms, with the group whose form
// mends it.
struct DepositRefusal {
    std::string group;
    std::string text;
};

// The findings of the entry in block: the viewable groups judged as the category list judges
// them, the values of their viewable items checked as the form reader checks them, and the
// labels of every table that link to no frame.
DepositFindings deposit_findings(CifBuilder& cb, CifFileObj* fobj, CifViewObj* vobj, QarnUtils* bUtils,
                                 const char* block);

// The findings of the entry in block as its tables are stored, judged with the site's
// dictionary: what the deposit page lists and the finishing program counts.
DepositFindings stored_deposit_findings(CifFileObj* fobj, CifViewObj* vobj, QarnUtils* bUtils, const char* block);

// Writes the findings as a page section: a list per kind, each entry linking to its form.
void write_deposit_findings(FILE* out, const DepositFindings& findings, CifViewObj* vobj);

// A stored value that the entry's archive files cannot hold as it is (archive_unwritable),
// with the group whose form shows its category ("" when none does).
struct UnwritableValue {
    std::string group;
    std::string item; // "_Category.column"
    std::string value;
    int sfId = 0;
    std::string why;
};

// Every stored value of every table of block that the archive files cannot hold, in table and
// row order: no deposit or preview is made of the entry while one is left.
std::vector<UnwritableValue> unwritable_values(CifFileObj* fobj, CifViewObj* vobj, const char* block);

// One refusal per unwritable value (at most a few dozen named, the rest counted), each naming
// the value and why the archive cannot hold it.
std::vector<DepositRefusal> unwritable_value_refusals(CifFileObj* fobj, CifViewObj* vobj, const char* block);

// What stops the deposit of the entry in block: no valid address among the contact
// addresses the confirmation goes to, an earlier entry to be based on ("yes" in
// Entry_interview) whose stored number is set but not an accession number, or a stored value
// the archive files cannot hold.
std::vector<DepositRefusal> deposit_refusals(CifFileObj* fobj, CifViewObj* vobj, const char* block);

// Writes the refusals as a page section, each linking to the form that mends it.
void write_deposit_refusals(FILE* out, const std::vector<DepositRefusal>& refusals, CifViewObj* vobj);
