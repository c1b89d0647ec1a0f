// The findings of a converter's reader as the upload program reads them back from the
// converter's log: only those about the file it handed over, each cut short.
#include "ReaderFindings.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// What the upload program reads back: the findings about the file it handed over, and no
// other line of the log (the converter's notes, findings about another file such as its
// dictionary, a line the start of the log cuts short).
TEST(ReaderFindings, OnlyTheFindingsAboutTheGivenFileAreReadBack) {
    const std::string log = "bodrenel: ./dict.cif: line 2: syntax error\n"
                            "bodrenel: ./in.str: category 'X' is not in the dictionary; skipped\n"
                            "bodrenel: ./in.str: line 7: first finding\n"
                            "./in.str: line 9: second finding, without the program's name\n"
                            "bodrenel: ./in.str.3.str: line 3: about another file\n"
                            "bodrenel: ./in.str: line x: no number\n"
                            "bodrenel: ./in.str: line 11: third finding\n"
                            "bodrenel: ./in.str: line 12: beyond the most asked for\n";
    std::istringstream in(log);
    const std::vector<ReaderFinding> found = reader_findings(in, "./in.str", 3, 12);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].line, 7);
    EXPECT_EQ(found[0].what, "first findin...");
    EXPECT_EQ(found[1].line, 9);
    EXPECT_EQ(found[2].line, 11);
    std::istringstream none("");
    EXPECT_TRUE(reader_findings(none, "./in.str", 3, 12).empty());
    // Only the first 64 KiB of a log are read: a finding they cut short is none.
    std::istringstream cut(std::string(65516, 'n') + "\n./in.str: line 4: cut short by the start\n");
    EXPECT_TRUE(reader_findings(cut, "./in.str", 3, 100).empty());
    std::istringstream whole(std::string(65000, 'n') + "\n./in.str: line 4: within the start");
    ASSERT_EQ(reader_findings(whole, "./in.str", 3, 100).size(), 1u);
}

} // namespace
