// Checks the compiled-in statistics against the shared data file and against the rules the
// checker's statistics must keep: counts, shared letter-group lists, key order, equal methyl
// rows, value ranges and extremes, and the dump format.
#include "ShiftStatistics.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sstream>

namespace {

// Compares the tab-separated data file with g_resData and its companion maps, after
// populate_resData has run once for the suite. FileRow keeps the numbers as text, so a test can
// count their decimals as well as convert them with strtod. The fixture's helpers build on one
// another: list finds the list behind a key, residue_rows filters it by residue, and row picks one
// atom from the result. The tests only read the global maps, so they don't depend on each other's
// order.
struct FileRow {
    std::string res, aName, aType, val, stdDev;
};

// Drops the first line, the column heads, then splits each further line at its tabs. A line with
// too few fields leaves the remaining strings empty, because each line starts with a fresh
// FileRow.
std::vector<FileRow> read_data_file() {
    std::istringstream in(velk_test::read_file(velk_test::data_path("shift-statistics.tsv")));
    std::string line;
    std::getline(in, line);
    std::vector<FileRow> rows;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        FileRow r;
        std::getline(f, r.res, '\t');
        std::getline(f, r.aName, '\t');
        std::getline(f, r.aType, '\t');
        std::getline(f, r.val, '\t');
        std::getline(f, r.stdDev, '\t');
        rows.push_back(r);
    }
    return rows;
}

class ShiftStatistics : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite; each test that reads the global maps relies
    // on it.
    static void SetUpTestSuite() { populate_resData(); }

    // Returns the map's own list, not a copy, so callers can compare addresses to tell whether two
    // keys share one list.
    static const ShiftList& list(const char* key) {
        auto it = g_resData.find(key);
        EXPECT_NE(it, g_resData.end()) << key;
        return *it->second;
    }

    // The rows of one residue, in list order, from the list its name finds.
    static std::vector<AtomShiftStat> residue_rows(const std::string& res) {
        // The filter on res is needed because one list can hold several residues: the list for "A"
        // has 60 records, of which 27 belong to A.
        std::vector<AtomShiftStat> out;
        for (const auto& s : list(res.c_str()))
            if (s.res == res)
                out.push_back(s);
        return out;
    }

    static AtomShiftStat row(const std::string& res, const std::string& atom) {
        for (const auto& s : residue_rows(res))
            if (s.aName == atom)
                return s;
        // A missing atom is recorded as a failure here, and the default record that follows holds
        // NaN, so comparing its numbers with expected values fails as well.
        ADD_FAILURE() << res << " " << atom << " missing";
        return {};
    }
};

TEST_F(ShiftStatistics, BuiltTableHoldsEveryRowOfTheDataFileInItsOrder) {
    auto rows = read_data_file();
    ASSERT_EQ(rows.size(), 490u);
    std::map<std::string, std::vector<FileRow>> byResidue;
    std::vector<std::string> residueOrder;
    for (const auto& r : rows) {
        // The lookup creates an empty vector for a new residue, so empty means first seen. This
        // test must come before the push_back below, or residueOrder would stay empty.
        if (byResidue[r.res].empty())
            residueOrder.push_back(r.res);
        byResidue[r.res].push_back(r);
    }
    for (const auto& res : residueOrder) {
        auto built = residue_rows(res);
        const auto& expected = byResidue[res];
        // Stops the test on a length mismatch, because the loop below indexes both vectors with
        // the same i.
        ASSERT_EQ(built.size(), expected.size()) << res;
        for (std::size_t i = 0; i < built.size(); ++i) {
            EXPECT_EQ(built[i].aName, expected[i].aName) << res << " row " << i;
            EXPECT_EQ(built[i].aType, expected[i].aType) << res << " row " << i;
            // Exact equality is intended: the built value must be the very double that strtod
            // makes of the file's text, with no tolerance.
            EXPECT_EQ(built[i].val, std::strtod(expected[i].val.c_str(), nullptr)) << res;
            EXPECT_EQ(built[i].stdDev, std::strtod(expected[i].stdDev.c_str(), nullptr)) << res;
        }
    }
}

TEST_F(ShiftStatistics, MapSizesAndSharedLists) {
    EXPECT_EQ(g_resData.size(), 45u);
    std::set<const ShiftList*> lists;
    std::size_t records = 0;
    for (const auto& [key, l] : g_resData) {
        ASSERT_NE(l, nullptr) << key;
        // The set holds list addresses, so a list counts only for the first key that leads to it.
        // ALA, A and DA together add 60 records, not 180.
        if (lists.insert(l).second)
            records += l->size();
    }
    EXPECT_EQ(lists.size(), 21u);
    EXPECT_EQ(records, 490u);
    EXPECT_EQ(g_standardList.size(), 43u);
    // The 43 keys here all exist among the 45 of g_resData; the two left over are D and N, whose
    // absence ExactNamesOnlyAreKeys checks.
    for (const auto& [key, v] : g_standardList) {
        EXPECT_EQ(v, 1) << key;
        EXPECT_TRUE(g_resData.count(key)) << key;
    }
    EXPECT_EQ(g_oneLetterAminoMap.size(), 20u);
}

TEST_F(ShiftStatistics, LetterGroupsShareOneListWithTheirResiduesInOrder) {
    // A group names the keys that must lead to one list and the runs of records that list must
    // hold, each run being a residue and its row count.
    struct Group {
        std::vector<const char*> keys;
        std::vector<std::pair<const char*, std::size_t>> residues; // in list order
    };
    // "T" is a key of the THR group but has no run of its own, since no record carries the residue
    // name T; its list holds 13 THR rows followed by 23 DT rows.
    const Group groups[] = {
        {{"ALA", "A", "DA"}, {{"ALA", 10}, {"A", 27}, {"DA", 23}}},
        {{"GLY", "G", "DG"}, {{"GLY", 6}, {"G", 26}, {"DG", 21}}},
        {{"THR", "T", "DT"}, {{"THR", 13}, {"DT", 23}}},
        {{"CYS", "C", "DC"}, {{"CYS", 9}, {"C", 24}, {"DC", 20}}},
        {{"U"}, {{"U", 22}}},
        {{"ASP", "D"}, {{"ASP", 9}}},
        {{"ASN", "N"}, {{"ASN", 12}}},
    };
    for (const auto& g : groups) {
        // Addresses are compared, not contents, so two equal copies of a list would fail.
        const ShiftList* shared = &list(g.keys[0]);
        for (const char* key : g.keys)
            EXPECT_EQ(&list(key), shared) << key;
        // The position runs on across the residues of a group: for the first group ALA takes 0 to
        // 9, A 10 to 36 and DA 37 to 59.
        std::size_t pos = 0;
        for (const auto& [res, count] : g.residues) {
            for (std::size_t i = 0; i < count; ++i, ++pos) {
                ASSERT_LT(pos, shared->size()) << g.keys[0];
                EXPECT_EQ((*shared)[pos].res, res) << g.keys[0] << " pos " << pos;
            }
        }
        // Catches surplus records after the last expected run; the first group must end at exactly
        // 60.
        EXPECT_EQ(pos, shared->size()) << g.keys[0];
    }
}

TEST_F(ShiftStatistics, RowCountsPerResidueAndElementOrder) {
    const std::pair<const char*, std::size_t> counts[] = {
        {"ALA", 10}, {"A", 27},   {"DA", 23},  {"ARG", 23}, {"ASP", 9},  {"ASN", 12}, {"CYS", 9},
        {"C", 24},   {"DC", 20},  {"GLU", 12}, {"GLN", 15}, {"GLY", 6},  {"G", 26},   {"DG", 21},
        {"HIS", 17}, {"ILE", 20}, {"LEU", 20}, {"LYS", 22}, {"MET", 16}, {"PHE", 19}, {"PRO", 13},
        {"SER", 9},  {"THR", 13}, {"DT", 23},  {"TRP", 23}, {"TYR", 19}, {"U", 22},   {"VAL", 17},
    };
    // An element's index in this string is its rank: H 0, C 1, N 2, P 3. Within a residue the rank
    // may repeat or rise but not fall, so a C row after an N row fails.
    const std::string elementOrder = "HCNP";
    for (const auto& [res, n] : counts) {
        auto rows = residue_rows(res);
        EXPECT_EQ(rows.size(), n) << res;
        std::set<std::string> names;
        std::size_t lastElement = 0;
        for (const auto& s : rows) {
            EXPECT_TRUE(names.insert(s.aName).second) << res << " " << s.aName << " twice";
            // The type must be the first letter of the atom name, as in "HO2'" with type H.
            EXPECT_EQ(s.aType, s.aName.substr(0, 1)) << res << " " << s.aName;
            auto element = elementOrder.find(s.aType);
            // Must precede the order check: npos is the largest size_t, so an unknown element
            // would otherwise pass as being in order.
            ASSERT_NE(element, std::string::npos) << res << " " << s.aName;
            EXPECT_GE(element, lastElement) << res << " " << s.aName << " out of element order";
            lastElement = element;
        }
    }
    for (const auto& [key, l] : g_resData)
        for (const auto& s : *l)
            EXPECT_NE(s.res, "T");
}

// Lookups take no account of case folding or trimming, so variants in lower case or with blanks
// must miss. The second list holds letters and longer names that must not be one-letter amino acid
// keys.
TEST_F(ShiftStatistics, ExactNamesOnlyAreKeys) {
    for (const char* name : {"ala", "Ala", " ALA", "ALA ", "T1", "DU", ""})
        EXPECT_EQ(g_resData.count(name), 0u) << "'" << name << "'";
    EXPECT_EQ(g_oneLetterAminoMap.at("W"), "TRP");
    for (const char* name : {"U", "B", "J", "O", "X", "Z", "AL", "ALA"})
        EXPECT_EQ(g_oneLetterAminoMap.count(name), 0u) << name;
    EXPECT_EQ(g_standardList.count("D"), 0u);
    EXPECT_EQ(g_standardList.count("N"), 0u);
    EXPECT_EQ(g_standardList.count("ASP"), 1u);
    EXPECT_EQ(g_standardList.count("ASN"), 1u);
}

TEST_F(ShiftStatistics, ValuesKeepTheStatedRangesDecimalsAndExtremes) {
    struct Range {
        const char* element;
        double lo, hi;
    };
    const Range ranges[] = {
        {"H", 0.68, 13.40}, {"C", 13.46, 182.58}, {"N", 34.01, 236.93}, {"P", -4.43, 0.76}};
    std::map<std::string, std::pair<double, double>> seen; // element -> min, max
    int zeroDeviations = 0;
    // Reads the file rather than the built table, because the number of decimals can only be seen
    // in the text.
    for (const auto& r : read_data_file()) {
        for (const std::string& number : {r.val, r.stdDev}) {
            // Counts the characters after the point: "8.19" has size 4 and its point at 1, giving
            // 4 - 1 - 1 = 2. A number without a point passes.
            auto dot = number.find('.');
            EXPECT_TRUE(dot == std::string::npos || number.size() - dot - 1 <= 2)
                << r.res << " " << r.aName << " " << number;
        }
        double val = std::strtod(r.val.c_str(), nullptr);
        double dev = std::strtod(r.stdDev.c_str(), nullptr);
        EXPECT_GE(dev, 0.0);
        EXPECT_LE(dev, 18.44);
        if (dev == 0.0) {
            ++zeroDeviations;
            // Names the offending row if another deviation is zero; the count after the loop also
            // fails if the DA N7 row is missing or no longer zero.
            EXPECT_EQ(r.res + " " + r.aName, "DA N7");
        }
        // The first row of an element sets both minimum and maximum to its value. For later rows
        // try_emplace changes nothing and returns the existing entry, which the next two lines
        // widen.
        auto [it, fresh] = seen.try_emplace(r.aType, val, val);
        it->second.first = std::min(it->second.first, val);
        it->second.second = std::max(it->second.second, val);
    }
    EXPECT_EQ(zeroDeviations, 1);
    for (const auto& r : ranges) {
        // The extremes must be reached, not just respected. An element with no rows would read as
        // 0 and 0 and fail, as no bound is zero.
        EXPECT_DOUBLE_EQ(seen[r.element].first, r.lo) << r.element;
        EXPECT_DOUBLE_EQ(seen[r.element].second, r.hi) << r.element;
    }
}

TEST_F(ShiftStatistics, StatedNumbersAreUsedAsTheyStand) {
    struct Given {
        const char* res;
        const char* atom;
        double val, dev;
    };
    // Includes the rows that hold the extremes of the range test, such as ILE HD13 at 0.68, DT H3
    // at 13.40 and DA P at -4.43, as well as the largest deviation, 18.44 at A C5. A change to one
    // of these values affects both tests.
    const Given given[] = {
        {"ALA", "H", 8.19, 0.60},      {"ALA", "HB3", 1.36, 0.25},    {"ALA", "N", 123.22, 3.57},
        {"GLY", "HA2", 3.97, 0.38},    {"GLY", "N", 109.67, 3.88},    {"U", "HO2'", 6.83, 0.09},
        {"U", "H5''", 4.21, 0.20},     {"U", "P", -3.70, 1.15},       {"ARG", "CB", 30.66, 1.83},
        {"CYS", "CB", 32.83, 6.29},    {"PRO", "N", 133.85, 6.70},    {"VAL", "CA", 62.48, 2.89},
        {"DA", "N7", 233.50, 0.00},    {"DG", "N7", 236.93, 0.06},    {"DA", "N3", 216.35, 0.07},
        {"DT", "C5", 14.44, 0.10},     {"DT", "C7", 14.49, 0.16},     {"A", "C5", 111.92, 18.44},
        {"HIS", "ND1", 195.39, 18.23}, {"HIS", "NE2", 182.42, 14.65}, {"C", "N3", 188.34, 13.44},
        {"DC", "P", 0.76, 13.63},      {"DG", "P", -0.58, 11.66},     {"DT", "P", 0.75, 11.23},
        {"DA", "P", -4.43, 8.35},      {"A", "P", -3.41, 1.05},       {"LYS", "NZ", 34.01, 3.17},
        {"ILE", "HD13", 0.68, 0.29},   {"DT", "H3", 13.40, 0.86},     {"GLU", "CD", 182.58, 2.02},
        {"ILE", "CD1", 13.46, 1.69},   {"A", "H8", 7.97, 0.25},       {"DA", "H8", 8.18, 0.18},
    };
    for (const auto& g : given) {
        auto s = row(g.res, g.atom);
        EXPECT_DOUBLE_EQ(s.val, g.val) << g.res << " " << g.atom;
        EXPECT_DOUBLE_EQ(s.stdDev, g.dev) << g.res << " " << g.atom;
    }
    for (const auto& s : residue_rows("PRO"))
        EXPECT_NE(s.aName, "H") << "PRO has no amide proton row";
}

TEST_F(ShiftStatistics, EquivalentProtonsShareTheirNumbers) {
    // In each group the first string is the residue, the second the atom whose numbers serve as
    // reference, and the rest are atoms that must match it.
    const std::vector<std::vector<const char*>> methyls[] = {
        {{"ALA", "HB", "HB1", "HB2", "HB3"}},
        {{"ILE", "HG2", "HG21", "HG22", "HG23"}, {"ILE", "HD1", "HD11", "HD12", "HD13"}},
        {{"LEU", "HD1", "HD11", "HD12", "HD13"}, {"LEU", "HD2", "HD21", "HD22", "HD23"}},
        {{"LYS", "HZ", "HZ1", "HZ2", "HZ3"}},
        {{"MET", "HE", "HE1", "HE2", "HE3"}},
        {{"THR", "HG2", "HG21", "HG22", "HG23"}},
        {{"VAL", "HG1", "HG11", "HG12", "HG13"}, {"VAL", "HG2", "HG21", "HG22", "HG23"}},
        {{"DT", "H7", "H71", "H72", "H73"}},
    };
    for (const auto& residue : methyls) {
        for (const auto& group : residue) {
            auto first = row(group[0], group[1]);
            // Starts at 2 to skip the residue name and the reference atom.
            for (std::size_t i = 2; i < group.size(); ++i) {
                auto s = row(group[0], group[i]);
                EXPECT_EQ(s.val, first.val) << group[0] << " " << group[i];
                EXPECT_EQ(s.stdDev, first.stdDev) << group[0] << " " << group[i];
            }
        }
    }
}

// Record order matters to code that scans a shared list by atom name alone: H8 occurs as 7.97 for
// A and then as 8.18 for DA. The second half reaches the same list through the key ALA.
TEST_F(ShiftStatistics, LaterResidueOfAGroupComesLastForASharedAtomName) {
    std::vector<std::string> h8;
    for (const auto& s : list("A"))
        if (s.aName == "H8")
            h8.push_back(s.res);
    EXPECT_EQ(h8, (std::vector<std::string>{"A", "DA"}));
    std::vector<std::string> c8;
    for (const auto& s : list("ALA"))
        if (s.aName == "C8")
            c8.push_back(s.res);
    EXPECT_EQ(c8, (std::vector<std::string>{"A", "DA"}));
}

TEST_F(ShiftStatistics, DefaultRecordIsNotAvailable) {
    AtomShiftStat s;
    EXPECT_EQ(s.res, "n/a");
    EXPECT_EQ(s.aName, "n/a");
    EXPECT_EQ(s.aType, "n/a");
    AtomShiftStat copy(s);
    // NaN compares unequal even to itself, so isnan is needed; checking the copy also shows that
    // copying keeps it.
    EXPECT_TRUE(std::isnan(copy.val));
    EXPECT_TRUE(std::isnan(copy.stdDev));
}

TEST_F(ShiftStatistics, DumpListsEveryKeyInByteOrderWithItsWholeList) {
    // Capture has to start before the dump is written, or the text would go to the real stderr and
    // the captured string would lack it.
    testing::internal::CaptureStderr();
    debugDumpResData();
    std::string dump = testing::internal::GetCapturedStderr();
    const std::string header = "debug: Dumping ResData:\n-----------------------\n";
    ASSERT_EQ(dump.substr(0, header.size()), header);
    EXPECT_EQ(header.size(), 48u);

    std::istringstream in(dump.substr(header.size()));
    std::vector<std::string> keys;
    std::map<std::string, std::size_t> recordLines;
    std::string line, key, firstRecord;
    while (std::getline(in, line)) {
        // With position 0, rfind matches only at the start of the line, so this is a prefix test.
        if (line.rfind("g_resData[", 0) == 0) {
            ASSERT_EQ(line.substr(line.size() - 4), "] = ");
            // Strips the 10 characters of "g_resData[" and the 4 of "] = ": "g_resData[ALA] = "
            // has 17 characters, which leaves 3 for the key.
            key = line.substr(10, line.size() - 14);
            keys.push_back(key);
        } else if (!line.empty()) {
            ASSERT_EQ(line[0], '\t');
            if (firstRecord.empty())
                firstRecord = line;
            // Counts a record under the latest key line, so a shared list is counted again in full
            // for each of its keys.
            ++recordLines[key];
        }
    }
    // In byte order a name comes before longer names that begin with it, so "A" precedes "ALA" and
    // "D" precedes "DA".
    const std::vector<std::string> expectedKeys = {
        "A",   "ALA", "ARG", "ASN", "ASP", "C",   "CYS", "D",   "DA", "DC",  "DG", "DT",
        "E",   "F",   "G",   "GLN", "GLU", "GLY", "H",   "HIS", "I",  "ILE", "K",  "L",
        "LEU", "LYS", "M",   "MET", "N",   "P",   "PHE", "PRO", "Q",  "R",   "S",  "SER",
        "T",   "THR", "TRP", "TYR", "U",   "V",   "VAL", "W",   "Y"};
    EXPECT_EQ(keys, expectedKeys);
    // The first key is "A", yet its first record is ALA's, because the shared list starts with the
    // ALA rows.
    EXPECT_EQ(firstRecord, "\tres=ALA, aName=H, aType=H, val=8.190000, stdDev=0.600000");
    for (const char* k : {"A", "ALA", "DA"})
        EXPECT_EQ(recordLines[k], 60u) << k;
    // 6 GLY, 26 G and 21 DG rows make 53; below, 13 THR and 23 DT rows make 36.
    EXPECT_EQ(recordLines["G"], 53u);
    EXPECT_EQ(recordLines["T"], 36u);
    EXPECT_NE(dump.find("g_resData[U] = \n\tres=U, aName=H3, aType=H, val=13.170000, "
                        "stdDev=1.130000\n"),
              std::string::npos);
}

} // namespace
