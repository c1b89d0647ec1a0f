// Shift-loop editing: completes and cleans each shift loop of a working copy, renumbers its rows,
// upper-cases residue names, maps atom names through the nomenclature map (splitting rows whose
// entry lists several names, reporting name clashes) and returns the loops, one data block each.
#include "NomenclatureMapping.h"

#include "LoopSearch.h"
#include "MappingColumns.h"
#include "MessageList.h"
#include "NomenclatureMap.h"
#include "RowValues.h"
#include "ShiftLoopCleaning.h"
#include "ShiftStatistics.h"

#include <cctype>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace {

using row_values::text;

const char kNoClashAuthName[] = "XXXXXX";
const char kNoClashTargetName[] = "YYYYYY";

// The shift loops of a tree: those with the NMR-STAR 3.1 shift tag, else the 2.1 one.
std::vector<DataLoopNode*> find_shift_loops(StarFileNode* tree) {
    auto loops = loop_search::loops_holding_tag(tree, "_Atom_chem_shift.Val");
    if (loops.empty())
        loops = loop_search::loops_holding_tag(tree, "_Chem_shift_value");
    return loops;
}

std::string to_upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

const std::vector<std::string>* find_entry(const std::string& key) {
    auto it = g_resMap.find(key);
    return it == g_resMap.end() ? nullptr : &it->second;
}

// The rules of one residue name: the atom's own entry, then on the first residue "H" for "H1".
const std::vector<std::string>* find_entry_for(const std::string& residue, const std::string& atom,
                                               bool firstResidue) {
    if (auto* targets = find_entry(residue + "," + atom))
        return targets;
    if (firstResidue && atom == "H1")
        return find_entry(residue + ",H");
    return nullptr;
}

// The map entry of a row, trying a one-letter amino-acid code's three-letter name last.
const std::vector<std::string>* look_up_targets(const std::string& residue, const std::string& atom,
                                                bool firstResidue) {
    if (auto* targets = find_entry_for(residue, atom, firstResidue))
        return targets;
    auto letter = g_oneLetterAminoMap.find(residue);
    if (letter != g_oneLetterAminoMap.end())
        return find_entry_for(letter->second, atom, firstResidue);
    return nullptr;
}

std::string mapping_comment(const std::string& authAtomName, const std::string& target,
                            bool splitting) {
    return "# ATOM NOMENCLATURE MAPPED: FROM " + authAtomName + " to " + target + "  ." +
           (splitting ? "(splitting 1 row)." : "");
}

// Edits one shift loop; the clash counter runs over all loops of one input.
class LoopEditor {
public:
    LoopEditor(DataLoopNode& loop, int& clashNum)
        : loop_(loop), table_(loop.getVals()), clashNum_(clashNum) {}

    void edit() {
        loop_.setShowStop(false);
        if (loop_.getNames().empty())
            return;
        cols_ = find_mapping_columns(loop_);
        if (const char* line = missing_required_column_line(cols_)) {
            std::fputs(line, stdout);
            return;
        }
        check_shift_tag_names(loop_);
        drop_empty_shift_rows(table_, cols_.valCol);
        lowestCompIndNum_ = lowest_residue_number(table_, cols_.compIndexCol);
        fill_author_columns(table_, cols_);
        for (std::size_t row = 0; row < table_.size(); ++row)
            row = edit_row(row);
        ValCache::flushValCache();
    }

private:
    // A row lacking a column the row pass reads or writes is left as it is.
    bool row_is_complete(LoopRowNode* row) const {
        for (int col : {cols_.idCol, cols_.compIndexCol, cols_.residueNameCol, cols_.atomNameCol,
                        cols_.authSeqCol, cols_.authResidueNameCol, cols_.authAtomNameCol})
            if (!row_values::has_column(row, col))
                return false;
        return true;
    }

    // Renumbers, upper-cases and maps the row; returns the index of the last row it made.
    std::size_t edit_row(std::size_t row) {
        LoopRowNode* current = table_[row];
        if (!row_is_complete(current))
            return row;
        row_values::set_text(current, cols_.idCol, std::to_string(row + 1));
        std::optional<int> compIndAsInt =
            row_values::leading_int(text(current, cols_.compIndexCol));
        const std::string residue = to_upper(text(current, cols_.residueNameCol));
        row_values::set_text(current, cols_.residueNameCol, residue);
        const bool firstResidue = compIndAsInt && *compIndAsInt == lowestCompIndNum_;
        const std::size_t firstRow = row;
        if (auto* targets =
                look_up_targets(residue, text(current, cols_.atomNameCol), firstResidue))
            row = apply_targets(row, *targets);
        // Rows made by a split get the residue code of the row they came from as well.
        for (std::size_t r = firstRow; r <= row; ++r)
            translate_residue_code(table_[r]);
        return row;
    }

    // Gives the row the targets of its entry; returns the index of the row with the last one.
    std::size_t apply_targets(std::size_t row, const std::vector<std::string>& targets) {
        std::string prevAuthAtomName = kNoClashAuthName;
        std::string prevClashAtomName = kNoClashTargetName;
        bool firstMapThisSourceAtom = true;
        const bool splitting = targets.size() >= 2;
        for (const std::string& mapped : targets) {
            LoopRowNode* current = table_[row];
            const std::string thisAuthAtomName = text(current, cols_.authAtomNameCol);
            const bool methylMember = !mapped.empty() && mapped[0] == '@';
            const std::string target = methylMember ? mapped.substr(1) : mapped;
            LoopRowNode* clashRow = nameMapClash(&table_, static_cast<int>(row), cols_.compIndexCol,
                                                 cols_.residueNameCol, cols_.atomNameCol, target);
            if (clashRow) {
                const std::string thisClashAtomName = text(clashRow, cols_.authAtomNameCol);
                if (thisAuthAtomName != prevAuthAtomName ||
                    thisClashAtomName != prevClashAtomName) {
                    if (!methylMember)
                        report_clash(current, clashRow, thisAuthAtomName, thisClashAtomName);
                    ++clashNum_;
                    prevClashAtomName = thisClashAtomName;
                    prevAuthAtomName = thisAuthAtomName;
                }
                if (methylMember)
                    continue;
            }
            if (!firstMapThisSourceAtom)
                row = split_row(row);
            give_target(table_[row], target, splitting);
            firstMapThisSourceAtom = false;
        }
        return row;
    }

    // Inserts a copy of the row (pending edits included) before it; the row moves down one place
    // and takes the next ID, the copy keeps the earlier target.
    std::size_t split_row(std::size_t row) {
        LoopRowNode* current = table_[row];
        auto* copy = new LoopRowNode(*current);
        if (!table_.insert(table_.begin() + static_cast<std::ptrdiff_t>(row), copy)) {
            delete copy;
            return row;
        }
        ++row;
        row_values::set_text(current, cols_.idCol, std::to_string(row + 1));
        return row;
    }

    void give_target(LoopRowNode* row, const std::string& target, bool splitting) {
        row->setPreComment(mapping_comment(text(row, cols_.authAtomNameCol), target, splitting));
        g_nomenclature_changed = true;
        row_values::set_text(row, cols_.atomNameCol, target);
    }

    void report_clash(LoopRowNode* current, LoopRowNode* clashRow, const std::string& authName,
                      const std::string& clashName) {
        const std::string token = "Clash #" + std::to_string(clashNum_);
        const std::string text493 =
            "Error: Atom nomenclature clash discovered when attempting to convert to standard "
            "nomenclature. This residue [" +
            text(current, cols_.authSeqCol) + " " + text(current, cols_.authResidueNameCol) +
            "] contains both an atom called " + authName + " and an atom called " + clashName +
            " which creates a conflict when the atom called " + authName +
            " is converted to standard nomenclature.";
        addToParseErrors(MSG_NOMENCLATURE_CLASH, current->getLineNum(), atom_name_column(current),
                         token.c_str(), text493.c_str());
        const std::string text492 = "(See nearby error message for " + token + " in this residue.)";
        addToParseErrors(MSG_CLASH_POINTER, clashRow->getLineNum(), atom_name_column(clashRow),
                         token.c_str(), text492.c_str());
    }

    int atom_name_column(LoopRowNode* row) {
        DataValueNode* v = row_values::value(row, cols_.atomNameCol);
        return v ? v->getColNum() : row->getColNum();
    }

    // A one-letter amino-acid code becomes the three-letter name when the statistics list the
    // row's atom for that amino acid.
    void translate_residue_code(LoopRowNode* row) {
        const std::string resCode = text(row, cols_.residueNameCol);
        const std::string newAtomName = text(row, cols_.atomNameCol);
        auto letter = g_oneLetterAminoMap.find(resCode);
        const std::string newResCode =
            letter != g_oneLetterAminoMap.end() ? letter->second : resCode;
        auto stats = g_resData.find(newResCode);
        if (stats == g_resData.end() || !stats->second)
            return;
        for (const AtomShiftStat& stat : *stats->second) {
            if (stat.aName == newAtomName && stat.res == newResCode) {
                row_values::set_text(row, cols_.residueNameCol, newResCode);
                return;
            }
        }
    }

    DataLoopNode& loop_;
    LoopTableNode& table_;
    int& clashNum_;
    MappingColumns cols_;
    int lowestCompIndNum_ = INT_MAX;
};

std::string block_heading(const char* origFName, std::size_t k, std::size_t n) {
    std::string name = origFName ? origFName : "";
    if (auto slash = name.rfind('/'); slash != std::string::npos)
        name.erase(0, slash + 1);
    std::string heading = "data_" + name;
    if (n >= 2)
        heading += "_" + std::to_string(k);
    for (char& c : heading)
        if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r')
            c = '_';
    return heading;
}

// One data block per shift loop, each holding an unlinked copy of the loop.
StarFileNode* build_result_tree(StarFileNode* workingCopy, const char* origFName) {
    auto* result = new StarFileNode();
    auto loops = find_shift_loops(workingCopy);
    ASTlist<BlockNode*>* blocks = result->GiveMyDataBlockList();
    for (std::size_t k = 0; k < loops.size(); ++k) {
        auto* block = new DataBlockNode(block_heading(origFName, k + 1, loops.size()));
        blocks->insert(blocks->end(), block);
        ASTlist<DataNode*>* items = block->GiveMyDataList();
        items->insert(items->end(), new DataLoopNode(*loops[k]));
    }
    return result;
}

} // namespace

LoopRowNode* nameMapClash(LoopTableNode* tbl, int row, int compIndexIDCol, int /*residueNameCol*/,
                          int atomNameCol, std::string newName) {
    const int rows = static_cast<int>(tbl->size());
    if (row < 0 || row >= rows)
        return nullptr;
    const std::string residue = text((*tbl)[static_cast<std::size_t>(row)], compIndexIDCol);
    auto same_residue = [&](int r) {
        return text((*tbl)[static_cast<std::size_t>(r)], compIndexIDCol) == residue;
    };
    int first = row;
    while (first > 0 && same_residue(first - 1))
        --first;
    for (int r = first; r < rows && same_residue(r); ++r) {
        LoopRowNode* candidate = (*tbl)[static_cast<std::size_t>(r)];
        if (r != row && row_values::has_column(candidate, atomNameCol) &&
            text(candidate, atomNameCol) == newName)
            return candidate;
    }
    return nullptr;
}

StarFileNode* mapNomenclature(StarFileNode* node, const char* origFName) {
    if (!node)
        return new StarFileNode();
    // The working copy is released on return; nothing follows its peer links afterwards.
    std::unique_ptr<StarFileNode> newNode(new StarFileNode(true, *node));
    int clashNum = 1;
    for (DataLoopNode* loop : find_shift_loops(newNode.get()))
        LoopEditor(*loop, clashNum).edit();
    ValCache::flushValCache();
    return build_result_tree(newNode.get(), origFName);
}
