// Cuts an input down to its assigned-chemical-shift loops before the STAR parser sees it: a
// line-based pre-scan finds the loops' line ranges, a copy writes those lines behind a fixed
// data-block header, and line numbers of the copy are mapped back to the input's own lines.
// While copying it notices NMR-STAR 2.1 tag names and builds the message that lists the edits.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

// Kept line ranges (first, last), 1-based and inclusive, in input line numbers, in order found.
using LineRange = std::pair<int, int>;
extern std::vector<LineRange> g_keepLines;

// NMR-STAR 2.1 shift tags and their NMR-STAR 3.1 names, filled on first use.
extern std::vector<std::pair<std::string, std::string>> g_v2_to_v3;

// First line of every extracted file.
extern const char* const kExtractedHeader;

struct ExtractionResult {
    bool atLeastOneShiftLoop = false; // some shift tag was seen anywhere
    bool v3TagsFound = false;         // an NMR-STAR 3.1 shift tag was seen
    bool blank = true;                // the kept lines hold nothing but blanks
    bool didV2toV3 = false;           // a kept line needed translation
    std::string tagMapErrStr;         // the NMR-STAR 2.1 message being built
    int tagMapErrLine = 0;            // the line that message is reported at
};

// Pre-scan of the input from its current position: fills g_keepLines (emptied first).
ExtractionResult prescan_shift_loops(FILE* in);

// Both passes: pre-scan, rewind, copy the kept lines to `out` (which gets the header line first).
// False when the input cannot be rewound for the copy.
bool extract_shift_loops(FILE* in, FILE* out, ExtractionResult& result);

// Replaces the first occurrence of each NMR-STAR 2.1 shift tag in `buf` by its 3.1 name;
// returns the number of replacements.
int tag_names_to_v3(std::string& buf);

// The input line number of line `newNum` of the extracted file.
int originalLineNum(int newNum);

// The same mapping, prepared once for many lookups (binary search over the kept ranges).
class LineNumberMap {
public:
    explicit LineNumberMap(const std::vector<LineRange>& ranges);
    int original(int newNum) const;

private:
    const std::vector<LineRange>& ranges_;
    std::vector<long long> cumulative_; // kept lines up to and including each range
    bool ordered_ = true;
};

// The no-shift-loop message (code 497) as the only record of the message list.
void add_no_shift_loop_message();
// The NMR-STAR 2.1 message (code 496) built during the copy.
void add_nmrstar21_message(const ExtractionResult& result);
