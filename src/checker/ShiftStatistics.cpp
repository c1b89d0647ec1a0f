// Builds the checker's statistics maps from the compiled-in rows: letter groups that share one
// list, the standard residue names and the one-letter amino-acid codes; plus the developer dump.
#include "ShiftStatistics.h"

#include <cstdio>
#include <limits>
#include <memory>
#include <string_view>

std::map<std::string, ShiftList*, eqbasic_str> g_resData;
std::map<std::string, int, eqbasic_str> g_standardList;
std::map<std::string, std::string, eqbasic_str> g_oneLetterAminoMap;

AtomShiftStat::AtomShiftStat()
    : res("n/a"), aName("n/a"), aType("n/a"), val(std::numeric_limits<double>::quiet_NaN()),
      stdDev(std::numeric_limits<double>::quiet_NaN()) {}

AtomShiftStat::AtomShiftStat(const std::string& res, const std::string& aName,
                             const std::string& aType, double val, double stdDev)
    : res(res), aName(aName), aType(aType), val(val), stdDev(stdDev) {}

namespace {

struct OneLetterCode {
    const char* letter;
    const char* residue;
};

const OneLetterCode kOneLetterCodes[] = {
    {"A", "ALA"}, {"C", "CYS"}, {"D", "ASP"}, {"E", "GLU"}, {"F", "PHE"},
    {"G", "GLY"}, {"H", "HIS"}, {"I", "ILE"}, {"K", "LYS"}, {"L", "LEU"},
    {"M", "MET"}, {"N", "ASN"}, {"P", "PRO"}, {"Q", "GLN"}, {"R", "ARG"},
    {"S", "SER"}, {"T", "THR"}, {"V", "VAL"}, {"W", "TRP"}, {"Y", "TYR"},
};

// One list per group: the names that find it, the names counted as standard, and the residues
// whose rows it holds, in the order they are appended (the order decides which row wins).
struct LetterGroup {
    std::vector<const char*> keys;
    std::vector<const char*> standard;
    std::vector<const char*> residues;
};

const LetterGroup kLetterGroups[] = {
    {{"ALA", "A", "DA"}, {"ALA", "A", "DA"}, {"ALA", "A", "DA"}},
    {{"ARG", "R"}, {"ARG", "R"}, {"ARG"}},
    {{"ASP", "D"}, {"ASP"}, {"ASP"}},
    {{"ASN", "N"}, {"ASN"}, {"ASN"}},
    {{"CYS", "C", "DC"}, {"CYS", "C", "DC"}, {"CYS", "C", "DC"}},
    {{"GLU", "E"}, {"GLU", "E"}, {"GLU"}},
    {{"GLN", "Q"}, {"GLN", "Q"}, {"GLN"}},
    {{"GLY", "G", "DG"}, {"GLY", "G", "DG"}, {"GLY", "G", "DG"}},
    {{"HIS", "H"}, {"HIS", "H"}, {"HIS"}},
    {{"ILE", "I"}, {"ILE", "I"}, {"ILE"}},
    {{"LEU", "L"}, {"LEU", "L"}, {"LEU"}},
    {{"LYS", "K"}, {"LYS", "K"}, {"LYS"}},
    {{"MET", "M"}, {"MET", "M"}, {"MET"}},
    {{"PHE", "F"}, {"PHE", "F"}, {"PHE"}},
    {{"PRO", "P"}, {"PRO", "P"}, {"PRO"}},
    {{"SER", "S"}, {"SER", "S"}, {"SER"}},
    {{"THR", "T", "DT"}, {"THR", "T", "DT"}, {"THR", "DT"}},
    {{"TRP", "W"}, {"TRP", "W"}, {"TRP"}},
    {{"TYR", "Y"}, {"TYR", "Y"}, {"TYR"}},
    {{"U"}, {"U"}, {"U"}},
    {{"VAL", "V"}, {"VAL", "V"}, {"VAL"}},
};

// Appends every compiled-in row of one residue; the rows of a residue stand together.
void append_residue_rows(ShiftList& list, std::string_view residue) {
    for (std::size_t i = 0; i < kShiftStatisticsRowCount; ++i) {
        const ShiftStatRow& r = kShiftStatisticsRows[i];
        if (residue == r.res)
            list.emplace_back(r.res, r.aName, r.aType, r.val, r.stdDev);
    }
}

void build_letter_group(const LetterGroup& group) {
    ShiftList* list = allocate_shift_list();
    for (const char* name : group.standard)
        g_standardList[name] = 1;
    for (const char* name : group.keys)
        g_resData[name] = list;
    for (const char* residue : group.residues)
        append_residue_rows(*list, residue);
}

} // namespace

ShiftList* allocate_shift_list() {
    // Lists live as long as the process: readers keep pointers and several keys share one, so
    // neither clearing nor destroying the maps may free them. The registry is never destroyed.
    static auto* lists = new std::vector<std::unique_ptr<ShiftList>>();
    lists->push_back(std::make_unique<ShiftList>());
    return lists->back().get();
}

void populate_resData() {
    g_resData.clear();
    g_standardList.clear();
    g_oneLetterAminoMap.clear();
    for (const auto& code : kOneLetterCodes)
        g_oneLetterAminoMap[code.letter] = code.residue;
    for (const auto& group : kLetterGroups)
        build_letter_group(group);
}

void debugDumpResData() {
    std::fputs("debug: Dumping ResData:\n-----------------------\n", stderr);
    for (const auto& [key, list] : g_resData) {
        std::fprintf(stderr, "g_resData[%s] = \n", key.c_str());
        for (const AtomShiftStat& s : *list)
            std::fprintf(stderr, "\tres=%s, aName=%s, aType=%s, val=%lf, stdDev=%lf\n",
                         s.res.c_str(), s.aName.c_str(), s.aType.c_str(), s.val, s.stdDev);
        std::fputs("\n", stderr);
    }
}
