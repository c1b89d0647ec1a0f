// The staff token store in a private folder: issued tokens are found again with their login
// until they expire, forged or malformed ones never are, and the files stay private.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include <sys/stat.h>

#include "StaffToken.h"
#include "TestSupport.h"

using velk_test::file_exists;
using velk_test::files_in;
using velk_test::TempDir;
using velk_test::write_file;

namespace {

mode_t mode_of(const std::string& path)
{
    struct stat st{};
    lstat(path.c_str(), &st);
    return st.st_mode & 0777;
}

} // namespace

TEST(StaffToken, IssuedTokenNamesItsLoginInAPrivateFile)
{
    TempDir dir;
    const std::string folder = dir.file("tokens");
    const std::optional<std::string> a = staff_token_issue(folder, "annotator1");
    const std::optional<std::string> b = staff_token_issue(folder, "annotator2");
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(staff_token_well_formed(*a)) << *a;
    EXPECT_NE(*a, *b);
    EXPECT_EQ(staff_token_login(folder, *a), "annotator1");
    EXPECT_EQ(staff_token_login(folder, *b), "annotator2");
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(mode_of(folder + "/" + *a), 0600u);
    // Only the two token files: no half-written private file is left behind.
    EXPECT_EQ(files_in(folder), (std::set<std::string>{*a, *b}));
}

TEST(StaffToken, ExpiredTokensAreRefusedAndRemoved)
{
    TempDir dir;
    const std::string folder = dir.file("tokens");
    const std::optional<std::string> old = staff_token_issue(folder, "annotator1", -1);
    const std::optional<std::string> stale = staff_token_issue(folder, "annotator1", -1);
    ASSERT_TRUE(old && stale);
    EXPECT_EQ(staff_token_login(folder, *old), std::nullopt);
    EXPECT_FALSE(file_exists(folder + "/" + *old));
    // Issuing sweeps what has expired meanwhile.
    const std::optional<std::string> fresh = staff_token_issue(folder, "annotator1");
    ASSERT_TRUE(fresh);
    EXPECT_EQ(files_in(folder), (std::set<std::string>{*fresh}));
}

TEST(StaffToken, ForgedAndMalformedTokensAreRefused)
{
    TempDir dir;
    const std::string folder = dir.file("tokens");
    const std::optional<std::string> real = staff_token_issue(folder, "annotator1");
    ASSERT_TRUE(real);
    std::string upper = *real;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A file planted beside the tokens that is not one the store wrote.
    write_file(folder + "/" + std::string(64, 'a'), "garbage\n");
    write_file(dir.file("outside"), "expires 99999999999\nlogin root\n");
    const struct {
        const char* what;
        std::string token;
    } cases[] = {
        {"empty", ""},
        {"a well-formed token never issued", std::string(64, '0')},
        {"a planted file of another form", std::string(64, 'a')},
        {"the real token in capitals", upper},
        {"the real token cut short", real->substr(0, 63)},
        {"the real token with more", *real + "0"},
        {"a path out of the folder", "../outside"},
        {"the folder itself", "."},
    };
    for (const auto& c : cases) EXPECT_EQ(staff_token_login(folder, c.token), std::nullopt) << c.what;
    EXPECT_EQ(staff_token_login(folder, *real), "annotator1");
}

TEST(StaffToken, UnusableLoginsAndFoldersGetNoToken)
{
    TempDir dir;
    const std::pair<const char*, std::string> logins[] = {
        {"empty", ""}, {"a line break", "a\nlogin root"}, {"a carriage return", "a\r"}};
    for (const auto& [what, login] : logins)
        EXPECT_EQ(staff_token_issue(dir.file("tokens"), login), std::nullopt) << what;
    // A folder name that is taken by a file.
    write_file(dir.file("taken"), "");
    EXPECT_EQ(staff_token_issue(dir.file("taken"), "annotator1"), std::nullopt);
}
