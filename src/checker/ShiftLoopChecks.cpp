// The checking pass over the shift loops of the parsed input: the required columns, empty loops,
// and for every row a known residue (built in or imported from the component library), a known
// atom name and a shift inside the band of its statistics. Each finding becomes one message; the
// tree is never changed.
#include "ShiftLoopChecks.h"

#include "CheckerSettings.h"
#include "ChemCompImport.h"
#include "HtmlEscape.h"
#include "LoopSearch.h"
#include "MessageList.h"
#include "PercentEncoding.h"
#include "RowValues.h"
#include "ShiftStatistics.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

// Scheme and host of the chemical-component library's web site, linked from unknown-atom
// messages.
const char* const kChemCompSiteAddress = "https://ligands.qox.org";

const char* const kShiftValueTag = "_Atom_chem_shift.Val";
const char* const kShiftValueTag21 = "_Chem_shift_value";

// The columns a row check reads; -1 while absent.
struct ShiftColumns {
    int seq = -1;
    int res = -1;
    int atom = -1;
    int val = -1;
    bool complete() const { return seq >= 0 && res >= 0 && atom >= 0 && val >= 0; }
};

struct ColumnSpec {
    const char* tag;
    const char* olderTag;    // the NMR-STAR 2.1 name tried next; null when there is none
    int ShiftColumns::*kept; // where the position is kept; null when only presence counts
    const char* missing;     // message when neither name is present
};

// Looked up in this order; every absent column adds its message.
const ColumnSpec kColumnSpecs[] = {
    {"_Atom_chem_shift.Comp_index_ID", "_Residue_seq_code", nullptr,
     "Error: missing _Atom_chem_shift.Comp_index_ID tag in the shift loop.\n"},
    {"_Atom_chem_shift.Auth_seq_ID", "_Residue_seq_code", &ShiftColumns::seq,
     "Error: missing _Atom_chem_shift.Auth_seq_ID tag in the shift loop.\n"},
    {"_Atom_chem_shift.ID", nullptr, nullptr,
     "Error: missing _Atom_chem_shift.ID tag in the shift loop.\n"},
    {"_Atom_chem_shift.Comp_ID", "_Residue_label", &ShiftColumns::res,
     "Error: missing _Atom_chem_shift.Comp_ID tag in the shift loop.\n"},
    {"_Atom_chem_shift.Atom_ID", "_Atom_name", &ShiftColumns::atom,
     "Error: missing _Atom_chem_shift.Atom_ID tag in the shift loop.\n"},
    {"_Atom_chem_shift.Val", "_Chem_shift_value", &ShiftColumns::val,
     "Error: missing _Atom_chem_shift.Val tag in the shift loop.\n"},
};

// Outside text (names, values) as it enters a message: entity-escaped for the HTML page.
std::string page_text(const std::string& text) {
    return g_html ? checker::html_escape(text) : text;
}
// Outside text inside a link address: percent-encoded for the HTML page.
std::string link_text(const std::string& text) {
    return g_html ? percent_encode(text) : text;
}

std::string format_bound(double bound) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%lf", bound);
    return buf;
}

// A value is tested only when a digit comes before any character other than blanks, signs and
// full stops; so ".", "?", "" and words are never tested.
bool holds_number(const std::string& text) {
    for (unsigned char c : text) {
        if (std::isdigit(c))
            return true;
        if (!std::isspace(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return false;
}

// The shift loops in file order, each once; NMR-STAR 2.1 loops count only when there is no
// NMR-STAR 3.1 one.
std::vector<DataLoopNode*> find_shift_loops(StarFileNode* allFile) {
    std::vector<DataLoopNode*> loops;
    for (const char* tag : {kShiftValueTag, kShiftValueTag21}) {
        loops = loop_search::loops_holding_tag(allFile, tag);
        if (!loops.empty())
            break;
    }
    return loops;
}

void add_no_shift_loop_message() {
    std::string msg = "The header tag indicating a chemical shift list was not found. ";
    msg += "Specifically, there is no _Atom_chem_shift.Val tag. ";
    msg += "For instructions on how to format the file, see <a href='";
    msg += g_help_url;
    msg += "'>this instructions page</a>.\n";
    addToParseErrors(MSG_NO_SHIFT_LOOP_PARSED, -1, -1, "", msg.c_str());
}

// The residue's statistics, importing it from the component library when it is not known yet.
// A failed import is not remembered, so the next row tries again.
const ShiftList* residue_statistics(const std::string& res) {
    auto it = g_resData.find(res);
    if (it == g_resData.end() && attemptChemCompImport(res))
        it = g_resData.find(res);
    return it == g_resData.end() ? nullptr : it->second;
}

// One row's cells, as the check reads them.
struct ShiftRow {
    std::string res;
    std::string atom;
    std::string value;
    std::optional<int> seq;
    int line;
    int col;
};

// The checks of one shift loop.
class ShiftLoopCheck {
public:
    explicit ShiftLoopCheck(DataLoopNode* loop) : loop_(loop), rows_(loop->getVals()) {}

    void run() {
        find_columns();
        if (rows_.size() == 0)
            addToParseErrors(MSG_EMPTY_LOOP, -1, -1, "",
                             "There were zero rows found when attempting to extract the chemical "
                             "shift loop.\n");
        // Without all four columns the rows cannot be judged; the missing columns are reported.
        if (!columns_.complete())
            return;
        find_first_sequence_number();
        check_rows();
    }

private:
    int column_of(const char* tag) {
        int level = -1, column = -1;
        loop_->tagPositionDeep(tag, &level, &column);
        return column;
    }

    // The line of a missing-column message: the line above the first row, or the loop's own
    // line when it has no rows.
    int missing_column_line() const {
        return rows_.size() ? rows_[0]->getLineNum() - 1 : loop_->getLineNum();
    }

    void find_columns() {
        for (const ColumnSpec& spec : kColumnSpecs) {
            int column = column_of(spec.tag);
            if (column < 0 && spec.olderTag)
                column = column_of(spec.olderTag);
            if (column < 0)
                addToParseErrors(MSG_MISSING_TAG, missing_column_line(), -1, "", spec.missing);
            if (spec.kept)
                columns_.*spec.kept = column;
        }
    }

    static bool has_cell(LoopRowNode* row, int column) {
        return static_cast<std::size_t>(column) < row->size();
    }
    static std::string cell(LoopRowNode* row, int column) {
        return has_cell(row, column) ? (*row)[column]->myValue() : std::string();
    }

    // A row without a sequence number of its own keeps the number of the row before it.
    std::optional<int> sequence_number(LoopRowNode* row, std::optional<int> previous) const {
        if (!has_cell(row, columns_.seq))
            return previous;
        std::optional<int> n = row_values::leading_int((*row)[columns_.seq]->myValue());
        return n ? n : previous;
    }

    void find_first_sequence_number() {
        std::optional<int> seq;
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            seq = sequence_number(rows_[i], seq);
            if (seq && *seq < minSeqInt_)
                minSeqInt_ = *seq;
        }
    }

    void check_rows() {
        std::optional<int> seq;
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            LoopRowNode* row = rows_[i];
            seq = sequence_number(row, seq);
            // A column found among the names of an inner level of a nested loop may lie beyond
            // the outer row's values; such a row is not read past its end.
            if (!has_cell(row, columns_.res) || !has_cell(row, columns_.atom) ||
                !has_cell(row, columns_.val))
                continue;
            ShiftRow shift{cell(row, columns_.res), cell(row, columns_.atom),
                           cell(row, columns_.val), seq,
                           row->getLineNum(),       row->getColNum()};
            check_row(i, shift);
        }
    }

    bool matches(const AtomShiftStat& stat, const ShiftRow& row) const {
        if (stat.aName == row.atom)
            return true;
        // On the first residue of the loop the N-terminal "H1" counts as "H".
        return stat.aName == "H" && row.atom == "H1" && row.seq && *row.seq == minSeqInt_;
    }

    void check_row(std::size_t index, const ShiftRow& row) {
        const ShiftList* list = residue_statistics(row.res);
        if (!list) {
            add_unknown_residue(row);
            return;
        }
        // The last matching record of the list is the one used.
        const AtomShiftStat* match = nullptr;
        for (const AtomShiftStat& stat : *list)
            if (matches(stat, row))
                match = &stat;
        if (match)
            test_range(*match, row);
        else
            add_unknown_atom(index, row, *list);
    }

    static void add_unknown_residue(const ShiftRow& row) {
        std::string msg = " " + page_text(row.res) +
                          " is not a known residue or chemical component name.  (If this is a new "
                          "nonstandard residue that had not been previously encountered this is "
                          "okay.)\n";
        addToParseErrors(MSG_UNKNOWN_RESIDUE, row.line, row.col, "", msg.c_str());
    }

    static void test_range(const AtomShiftStat& stat, const ShiftRow& row) {
        if (!holds_number(row.value))
            return;
        const double minBound = stat.val - g_devTolerance * stat.stdDev;
        const double maxBound = stat.val + g_devTolerance * stat.stdDev;
        const double shift = std::strtod(row.value.c_str(), nullptr);
        if (!(shift < minBound || shift > maxBound))
            return;
        std::string msg = "Residue " + page_text(row.res) + ", atom " + page_text(row.atom) +
                          ", shift value " + page_text(row.value) + " is not in the range [" +
                          format_bound(minBound) + "," + format_bound(maxBound) +
                          "], making it more than " + std::to_string(g_devTolerance) +
                          " standard deviations outside the average value encountered for this "
                          "shift in the past at Qarn.  This does not always indicate an error, "
                          "but it is unusual.\n";
        addToParseErrors(MSG_SHIFT_OUT_OF_RANGE, row.line, row.col, "", msg.c_str());
    }

    static void add_unknown_atom(std::size_t index, const ShiftRow& row, const ShiftList& list) {
        const bool standard = g_standardList.count(row.res) != 0;
        const std::string id = std::to_string(index);
        const std::string res = page_text(row.res);
        std::string msg = "Chemical component " + res + ", atom name " + page_text(row.atom) +
                          " is an unknown atom name. <br/>\n";
        msg += standard ? "(This is a fatal error in this case because this is either a standard "
                          "amino acid or nucleic acid.)<br/>\n"
                        : "(This is merely a warning in this case because it is occuring in a "
                          "nonstandard residue.)<br/>\n";
        msg += " <a href=\"javascript:toggleVisibility('pass_${PASS}_error_" + id + "');\">";
        msg += "Click here to see the allowed atom names for chemical component '" + res + "'" +
               "</a>\n";
        msg += "<div id='pass_${PASS}_error_" + id + "' style='display:none'>\n";
        for (const AtomShiftStat& stat : list)
            msg += page_text(stat.aName) + " \n";
        msg += "<br/>\n";
        msg += "<p>For further description of this chemical component, see it's ";
        const std::string linkRes = link_text(row.res);
        msg += std::string("<a href='") + kChemCompSiteAddress + "/reports/" +
               link_text(row.res.substr(0, 1)) + "/" + linkRes + "/" + linkRes + ".cif'>";
        msg += "entry in the Qox's chemical component library.</a>\n</p></div>\n";
        addToParseErrors(standard ? MSG_UNKNOWN_STANDARD_ATOM : MSG_UNKNOWN_NONSTANDARD_ATOM,
                         row.line, row.col, "", msg.c_str());
    }

    DataLoopNode* loop_;
    LoopTableNode& rows_;
    ShiftColumns columns_;
    int minSeqInt_ = INT_MAX;
};

} // namespace

int check_all_shift_loops(StarFileNode* allFile) {
    std::fputs("> check_all_shift_loops\n", stderr);
    std::vector<DataLoopNode*> loops = find_shift_loops(allFile);
    if (loops.empty())
        add_no_shift_loop_message();
    for (DataLoopNode* loop : loops)
        ShiftLoopCheck(loop).run();
    return 1;
}
