// Hostile names through a real /bin/csh and /bin/sh: every quoted name must arrive as
// exactly one literal word, and nothing inside it may run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "CshRunner.h"
#include "TestSupport.h"
#include "VelkGlobals.h"
#include "WebEscape.h"

using velk_test::read_file;
using velk_test::TempDir;

namespace {

// Names a depositor or a forged request can send.
const char* const kHostileNames[] = {
    "plain.str",
    "it's.str",
    "two '' quotes",
    "bang!.str",
    "!!",
    "!-1",
    "dollar $HOME $1.str",
    "${PATH}",
    "back`touch pwned`quote",
    "$(touch pwned)",
    "semi; touch pwned",
    "pipe | touch pwned",
    "amp & touch pwned &",
    "  blanks  and\ttab ",
    "-rf",
    "-n",
    "--help",
    "\"double\" quotes",
    "back\\slash",
    "back\\!slash bang",
    "star * and ?",
    "brace {a,b} ~tilde",
    "redirect > pwned < x",
    "hash # comment",
    "carriage\rreturn",
};

// Returns the bare entry names as a set, so one comparison finds both a missing file and an extra
// one such as "pwned". Sorting in the set makes the order of the directory irrelevant.
std::set<std::string> names_in(const std::string& dir)
{
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

class ShellQuotingTest : public ::testing::Test {
protected:
    // wsystem leaves the command's output in SYS-STDOUT and SYS-STDERR under this folder. It is
    // kept apart from each work folder so that these files do not upset the listings compared
    // below. The path is set with a trailing slash.
    void SetUp() override { velk_set_text(VELK_SYS_TMP_PATH, (scratch.path() + "/").c_str()); }
    // The setting is global to the process and would otherwise still point to a removed folder in
    // later tests.
    void TearDown() override { velk_set_text(VELK_SYS_TMP_PATH, ""); }
    TempDir scratch;
};

TEST_F(ShellQuotingTest, CshTakesEveryQuotedNameLiterally)
{
    for (const char* name : kHostileNames) {
        TempDir work;
        // The folder name carries quotes and a bang itself, so the argument of cd is put to the
        // test along with the file name.
        const std::string dir = work.path() + "/dir with 'quote' and !bang";
        std::filesystem::create_directory(dir);
        const auto qdir = csh_quote(dir);
        const auto qname = csh_quote(name);
        // csh_quote returns an optional, empty for text it refuses. No name in the list contains a
        // line feed, so both must have a value before they are dereferenced.
        ASSERT_TRUE(qdir && qname) << name;

        // "--" makes touch take "-rf" or "--help" as a file name and not as an option. printf %s
        // adds no line feed, so the output can be compared with the name byte for byte.
        const std::string command =
            "cd " + *qdir + " && touch -- " + *qname + " && /usr/bin/printf %s " + *qname;
        ASSERT_EQ(wsystem(command.c_str()), 0)
            << name << "\n" << read_file(scratch.file("SYS-STDERR"));
        EXPECT_EQ(read_file(scratch.file("SYS-STDOUT")), name);
        // A name split into two words would create two files, and an embedded "touch pwned" that
        // ran would add one; either makes the set differ.
        EXPECT_EQ(names_in(dir), std::set<std::string>{name});
        // The work folder holds just the quoted folder, so nothing was created beside it.
        EXPECT_EQ(names_in(work.path()).size(), 1u) << name;
    }
}

TEST_F(ShellQuotingTest, ShTakesEveryQuotedNameLiterally)
{
    std::vector<std::string> names(std::begin(kHostileNames), std::end(kHostileNames));
    // Added only for sh: csh_quote refuses a line feed, while sh_quote has to carry it through.
    names.push_back("line\nfeed");
    for (const std::string& name : names) {
        TempDir work;
        const std::string out = work.file("printed");
        const std::string command = "cd " + sh_quote(work.path()) + " && touch -- " +
                                    sh_quote(name) + " && printf %s " + sh_quote(name) +
                                    " > " + sh_quote(out);
        // std::system hands the command to /bin/sh, so no runner or output file of the program is
        // involved and the command redirects its own output.
        ASSERT_EQ(std::system(command.c_str()), 0) << name;
        EXPECT_EQ(read_file(out), name);
        // "printed" is the redirected output, which lies in the same folder and therefore belongs
        // to the expected names.
        EXPECT_EQ(names_in(work.path()), (std::set<std::string>{name, "printed"}));
    }
}

TEST_F(ShellQuotingTest, CshQuotingRefusesLineFeeds)
{
    // A line feed alone, in the middle and at the end: the position must not matter.
    for (const char* text : {"\n", "a\nb", "name.str\n"})
        EXPECT_FALSE(csh_quote(text).has_value()) << text;
}

} // namespace
