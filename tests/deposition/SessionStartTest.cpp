// Pieces of the session start that a whole sorbane run cannot reach: the URL encoding at
// its limits and a new session whose id names an existing folder.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "CifStateObj.h"
#include "SessionSiteHarness.h"
#include "SessionStart.h"

namespace {

TEST(UrlSafeString, EncodesEverythingButUnreservedCharacters)
{
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"a b&c", "a%20b%26c"},
        {"Az09-._~", "Az09-._~"},
        {"a+b@example.org", "a%2Bb%40example.org"},
        {"x\r\ny=1?#%", "x%0D%0Ay%3D1%3F%23%25"},
        {"\xc3\xa9", "%C3%A9"},
        {"?", "%3F"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(makeURLSafeString(c.in.c_str()), c.out) << c.in;
    freeURLSafeStrings();

    // Input is taken while the result is under 4000 characters.
    EXPECT_EQ(std::string(makeURLSafeString(std::string(5000, 'a').c_str())).size(), 4000u);
    EXPECT_EQ(std::string(makeURLSafeString(std::string(3000, '&').c_str())).size(), 4002u);
    // More encodings than the table has slots before one free.
    for (int i = 0; i < 2100; ++i) ASSERT_STREQ(makeURLSafeString("a b"), "a%20b");
    freeURLSafeStrings();
}

TEST(NewSession, AnIdNamingAnExistingFolderIsReplaced)
{
    ASSERT_SITE_LAID_OUT();
    session_test::start_request("");
    const std::string takenId = VELK_UNIQUE_ID;
    const std::string taken = VELK_SESSION_PATH;
    ASSERT_EQ(mkdir(taken.c_str(), 0770), 0);
    velk_test::write_file(taken + "StateObj.odb", "another depositor's state");

    std::unique_ptr<CifStateObj> state(sorbane_new_session());
    EXPECT_NE(std::string(VELK_UNIQUE_ID), takenId);
    EXPECT_NE(std::string(VELK_SESSION_PATH), taken);
    EXPECT_EQ(std::string(VELK_SESSION_PATH), session_test::sessions() + VELK_UNIQUE_ID + "/");
    state->Close();
    EXPECT_EQ(velk_test::read_file(taken + "StateObj.odb"), "another depositor's state");
    EXPECT_EQ(velk_test::files_in(taken), (std::set<std::string>{"StateObj.odb"}));
    EXPECT_TRUE(velk_test::file_exists(std::string(VELK_SESSION_PATH) + "StateObj.odb"));
    EXPECT_TRUE(velk_test::file_exists(std::string(VELK_SESSION_PATH) + "timestamp_begin.txt"));
}

} // namespace
