// Help frames written from the site's template with the session id in its links, the
// built-in help-frame note, and definition texts written without their shared indentation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "HelpFrames.h"
#include "TestSupport.h"
#include "VelkGlobals.h"
#include "jeq_misclib.h"

using velk_test::file_exists;
using velk_test::read_file;
using velk_test::TempDir;
using velk_test::write_file;

namespace {

// Writes through a stream into a string.
template <typename Write>
std::string written(Write write)
{
    // open_memstream allocates and resizes buf as the stream grows, and sets buf and size for the
    // caller on flush or close. So the string is built after fclose, and the buffer is the
    // caller's to free.
    char* buf = nullptr;
    std::size_t size = 0;
    FILE* f = open_memstream(&buf, &size);
    write(f);
    std::fclose(f);
    // Built from the size, so a NUL byte in the output would not cut the string short.
    std::string s(buf, size);
    std::free(buf);
    return s;
}

// Gives each test a site of its own on disk. The globals point at it, so the writers under test
// find their template and their target folder there.
class HelpFrames : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The frame writers create no folders, so the folder for the frames has to exist before a
        // test calls them.
        std::filesystem::create_directories(site.path() + "/htdocs/qarn-velk/tmp/id");
        std::filesystem::create_directories(config);
        // The template's path is made from these two values: the document root, then
        // "/../velk/config/", then the application name.
        velk_set_text(HT_SERVER_ROOT, (site.path() + "/htdocs").c_str());
        velk_set_text(VELK_APPL_NAME, "qarn-velk");
    }
    void TearDown() override { velk_reset_globals(); }

    std::string help(const char* ufid)
    {
        return written([&](FILE* f) { mk_help_frame_fp(f, ufid); });
    }

    TempDir site;
    // Built from site.path(), so it has to stay declared after site: members are initialised in
    // the order of their declaration.
    const std::string config = site.path() + "/velk/config/qarn-velk/";
};

TEST_F(HelpFrames, TemplateGetsTheEncodedSessionId)
{
    struct Case {
        const char* templ;
        const char* ufid;
        const char* page;
    };
    // The session id is percent-encoded, a space as %20. The first %s takes the id and a later one
    // stays as it is, %% becomes a single %, and a % before any other character, or at the end, is
    // kept.
    const Case cases[] = {
        {"<a href=\"/cgi-bin/yarrock?ufid=%s\">help</a>\n", "2026-12-17.host.80.1f2e.77",
         "<a href=\"/cgi-bin/yarrock?ufid=2026-12-17.host.80.1f2e.77\">help</a>\n"},
        {"ufid=%s", "\"><script>alert('x')</script>&a=b c",
         "ufid=%22%3E%3Cscript%3Ealert%28%27x%27%29%3C%2Fscript%3E%26a%3Db%20c"},
        {"no id, 100%% sure, 5% left", "id", "no id, 100% sure, 5% left"},
        {"%s then %s and %%s", "id", "id then %s and %s"},
        {"ends with %", "id", "ends with %"},
    };
    for (const Case& c : cases) {
        write_file(config + "help-template.html", c.templ);
        EXPECT_EQ(help(c.ufid), c.page) << c.templ;
    }
}

TEST_F(HelpFrames, SmallMoleculeSiteAndMissingTemplate)
{
    // Both templates are present, so the flag alone decides which one is read.
    write_file(config + "help-template.html", "macromolecules %s");
    write_file(config + "help-template-small-mol.html", "small molecules %s");
    SMALL_MOLECULE_SITE = true;
    EXPECT_EQ(help("id"), "small molecules id");
    SMALL_MOLECULE_SITE = false;
    EXPECT_EQ(help("id"), "macromolecules id");

    // The small-molecule template is still there, but it is no fallback. The error goes into the
    // frame itself, with the path as it was joined, ".." included.
    std::filesystem::remove(config + "help-template.html");
    EXPECT_EQ(help("id"), "<html><body><h4>error opening file: " + site.path() +
                              "/htdocs/../velk/config/qarn-velk/help-template.html : "
                              "No such file or directory,</h4></body></html>");
}

TEST_F(HelpFrames, FrameFilesUnderTheDocumentRoot)
{
    write_file(config + "help-template.html", "help for %s");
    mk_help_frame("/qarn-velk/tmp/id/item-list.html", "id");
    EXPECT_EQ(read_file(site.path() + "/htdocs/qarn-velk/tmp/id/item-list.html"), "help for id");

    mk_diag_help_frame("/qarn-velk/tmp/id/other-text.html");
    const std::string note = read_file(site.path() + "/htdocs/qarn-velk/tmp/id/other-text.html");
    EXPECT_EQ(note.substr(0, note.find('\n')),
              "<HTML><BODY BGCOLOR=\"#ffffff\" TEXT=\"#000080\" LINK=\"#000080\" VLINK=\"#000080\">");
    EXPECT_NE(note.find("\nThis frame is used to display dictionary descriptions, examples, tables \n"
                        "and diagnostic information \nfor data items:\n<br>Press the "),
              std::string::npos);
    EXPECT_TRUE(note.ends_with("\n<br>\n</BODY>\n</HTML>\n\n")) << note;
    // The count of line ends covers the lines of the note that the checks above don't spell out.
    EXPECT_EQ(std::count(note.begin(), note.end(), '\n'), 14);

    TempDir logdir;
    jeq_open_log("help-test", logdir.file("log").c_str());
    mk_help_frame("/missing/item-list.html", "id");
    mk_diag_help_frame("/missing/other-text.html");
    // The log is closed before it is read, so that buffered lines have reached the file.
    jeq_close_log();
    EXPECT_NE(read_file(logdir.file("log")).find("error opening filename '" + site.path() +
                                                 "/htdocs/missing/item-list.html'.  Reason: "
                                                 "\"No such file or directory\"."),
              std::string::npos);
    EXPECT_FALSE(file_exists(site.path() + "/htdocs/missing"));
}

TEST(DefinitionText, CommonIndentationRemoved)
{
    struct Case {
        const char* text;
        const char* out;
    };
    // The smallest indentation of the lines with text is removed, but the first such line keeps
    // one character of it. In the first case that is 4: the first line loses 3 of its 4 blanks,
    // the second all 4, and "deeper" goes from 6 to 2. A tab counts as one character, and a line
    // of blanks becomes empty.
    const Case cases[] = {
        {"    First line\n    second\n\n      deeper\n", " First line\nsecond\n\n  deeper\n"},
        {"\n   \n  a\n b\n", "\n\n  a\nb\n"},
        {"flush\n  indented", "flush\n  indented"},
        {"\tone\n\ttwo\n", "\tone\ntwo\n"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(written([&](FILE* f) { format_cif_definition(f, c.text); }), c.out) << c.text;
    EXPECT_EQ(written([](FILE* f) { format_cif_definition(f, nullptr); }), "");
}

TEST(DefinitionText, LinesAndCounts)
{
    const char* text = "ab\n\nlast";
    // Room for seven characters and the closing NUL, which the cut further down relies on.
    char line[8];
    int pos = 0;
    // pos carries the place in the text from call to call: the lengths 3, 1 and 4 add up to the
    // whole text, so the fourth call finds nothing and empties the buffer.
    EXPECT_EQ(get_a_line(text, line, pos, sizeof line), 3);
    EXPECT_STREQ(line, "ab\n");
    EXPECT_EQ(get_a_line(text, line, pos, sizeof line), 1);
    EXPECT_STREQ(line, "\n");
    EXPECT_EQ(get_a_line(text, line, pos, sizeof line), 4);
    EXPECT_STREQ(line, "last");
    EXPECT_EQ(get_a_line(text, line, pos, sizeof line), 0);
    EXPECT_STREQ(line, "");

    pos = 0;
    EXPECT_EQ(get_a_line("0123456789\n", line, pos, sizeof line), 7) << "cut at the buffer";
    EXPECT_STREQ(line, "0123456");

    struct Case {
        const char* text;
        int nws, lead;
    };
    // The first number counts the characters that are not white space, wherever they stand; the
    // second counts the white space in front. " \t a b\n" has two letters after three such
    // characters.
    const Case cases[] = {{nullptr, 0, 0}, {"", 0, 0}, {" \t a b\n", 2, 3}, {"abc", 3, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(nws_strlen(c.text), c.nws);
        EXPECT_EQ(count_leading_ws(c.text), c.lead);
    }
}

} // namespace
