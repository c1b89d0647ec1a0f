// The checker's built-in chemical-shift statistics: per standard residue the atom names it may
// carry with the average and deviation of their deposited shifts, and the lookup maps over them.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

// Plain byte-wise ordering (unsigned char, shorter prefix first) shared by all checker maps.
struct eqbasic_str {
    bool operator()(const std::string& a, const std::string& b) const { return a < b; }
};

// One row of the statistics: a residue's atom with its average shift and deviation in ppm.
class AtomShiftStat {
public:
    AtomShiftStat();
    AtomShiftStat(const std::string& res, const std::string& aName, const std::string& aType,
                  double val, double stdDev);

    std::string res;
    std::string aName;
    std::string aType;
    double val;
    double stdDev;
};

using ShiftList = std::vector<AtomShiftStat>;

// Residue name -> the list of its letter group (lists are shared and never freed).
extern std::map<std::string, ShiftList*, eqbasic_str> g_resData;
// Names of the standard amino-acid and nucleotide residues (value always 1).
extern std::map<std::string, int, eqbasic_str> g_standardList;
// One-letter amino-acid code -> three-letter residue name.
extern std::map<std::string, std::string, eqbasic_str> g_oneLetterAminoMap;

// A new empty list that lives until the process ends (the maps only point at it).
ShiftList* allocate_shift_list();

// Builds the three tables from the compiled-in rows; called once at program start.
void populate_resData();
// Developer diagnostic: writes every key of g_resData with its list to standard error.
void debugDumpResData();

// The compiled-in rows, in the order of the data file (residue by residue).
struct ShiftStatRow {
    const char* res;
    const char* aName;
    const char* aType;
    double val;
    double stdDev;
};
extern const ShiftStatRow kShiftStatisticsRows[];
extern const std::size_t kShiftStatisticsRowCount;
