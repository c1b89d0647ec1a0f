// The message list's ordering and cutting rules and the classification of message codes.
#include "MessageList.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Checks the list that addToParseErrors fills, namely where a new entry goes and how long texts
// are cut, and then what three functions say about a message code. Entries are added one at a time
// and no sort is called, so the order comes from the insertions themselves. starErrReport is
// global, so the tests that fill it clear it before and after.
TEST(MessageList, KeepsLineOrderNewestFirstWithinALine) {
    starErrReport.clear();
    const std::pair<int, int> added[] = {{10, 5}, {11, 3},  {12, 5},     {13, -1},
                                         {14, 3}, {15, -1}, {16, 99999}, {17, 4}};
    for (auto [code, line] : added)
        addToParseErrors(code, line, -1, "", "");
    std::vector<std::pair<int, int>> got;
    for (const auto& e : starErrReport)
        got.emplace_back(e.errID, e.lineNum);
    const std::vector<std::pair<int, int>> expected = {{15, -1}, {13, -1}, {14, 3}, {11, 3},
                                                       {17, 4},  {12, 5},  {10, 5}, {16, 99999}};
    EXPECT_EQ(got, expected);
    starErrReport.clear();
}

TEST(MessageList, CutsTokenAndTextToTheirFields) {
    starErrReport.clear();
    std::string token(2000, 't'), text(5000, 'x');
    addToParseErrors(603, 7, 12, token.c_str(), text.c_str());
    ASSERT_EQ(starErrReport.size(), 1u);
    const auto& e = starErrReport[0];
    // 2000 characters are cut to 1023 and 5000 to 4095, which leaves room for the closing NUL in
    // 1024 and 4096 bytes.
    EXPECT_EQ(std::strlen(e.tokenStr), 1023u);
    EXPECT_EQ(std::strlen(e.errStr), 4095u);
    EXPECT_EQ(e.colNum, 12);
    starErrReport.clear();
}

TEST(MessageList, ClassifiesEveryReportedCode) {
    struct Case {
        int code;
        MessageClass cls;
        bool aborts, link;
    };
    using enum MessageClass;
    // The class does not settle the other two answers. Among errors, 494 aborts and has a link,
    // 496 aborts without one, 495 has a link but does not abort, and 492 does neither.
    const Case cases[] = {
        {0, Error, false, true},      {3, Error, false, true},      {490, Error, false, true},
        {491, Error, false, true},    {492, Error, false, false},   {493, Error, false, false},
        {494, Error, true, true},     {495, Error, false, true},    {496, Error, true, false},
        {497, Error, false, true},    {498, Error, false, false},   {499, Error, false, false},
        {501, Warning, false, false}, {502, Error, true, true},     {601, Warning, false, false},
        {603, Warning, false, false}, {604, Warning, false, false}, {700, Hidden, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(message_class(c.code), c.cls) << c.code;
        EXPECT_EQ(message_aborts(c.code), c.aborts) << c.code;
        EXPECT_EQ(message_has_example_link(c.code), c.link) << c.code;
    }
}

} // namespace
