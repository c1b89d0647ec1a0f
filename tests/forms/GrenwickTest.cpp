// grenwick as a CGI process: the group it remembers, the way to the upload program, the
// restart-id mail (delivered through the site's mail program, addresses checked first),
// the flag store it shares with the page, and the same forms before and after a restart.
#include <cctype>
#include <csignal>
#include <map>
#include <string>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "../site/ProgramChatter.h"
#include "../site/SiteChanges.h"
#include "FormPageChecks.h"
#include "HangingProgram.h"
#include "LeftBehind.h"
#include "QarnUtils.h"
#include "RestartIdMail.h"
#include "TestSupport.h"
#include "TextPatterns.h"

namespace {

using form_test::draw;
using site_test::Site;

std::string flags_file(const std::string& id) { return form_session::session_dir(Site().root, id) + "QarnUtils.odb"; }

void set_current_list(const std::string& id, const std::string& list)
{
    QarnUtils flags(flags_file(id).c_str());
    flags.DelCurEmailList();
    if (!list.empty()) flags.AddToCurEmailList(list.c_str());
}

std::string current_list(const std::string& id)
{
    QarnUtils flags(flags_file(id).c_str());
    return flags.GetCurEmailList().Text();
}

TEST(RestartIdMail, AddressLists)
{
    const struct {
        const char* list;
        bool plain;
    } cases[] = {
        {"a@x", true},          {"ann.lee@lab.example.org", true}, {"a@x,b@y", true},
        {"", false},            {"-oQ/tmp/x@y", false},           {"a@x,-f@y", false},
        {"a b@x", false},       {"a@x\nBcc: c@z", false},          {"a\t@x", false},
        {"ax", false},          {"a@@x", false},                  {"a@x@y", false},
        {"@x", false},          {"a@", false},                    {"a@x,,b@y", false},
        {"a@x,", false},        {"a@x\x7f", false},                {"o'brien@x.org", false},
        {"a@x..org", false},    {"a|b@x.org,c@y", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_plain_address_list(c.list), c.plain) << c.list;
    const std::string letter = restart_id_letter("S42");
    EXPECT_EQ(letter.substr(0, 31), "Subject: VELK-NMR Restart ID: S");
    EXPECT_NE(letter.find("\n\n   S42\n\n"), std::string::npos);
    EXPECT_EQ(letter.substr(letter.size() - 16), "a later time.\n.\n");
}

// A mail program that hangs is ended with what it started at the site's bound: the request that
// mails the restart id goes on.
TEST(RestartIdMail, AMailProgramThatHangsIsEndedAtTheBound)
{
    velk_test::TempDir dir;
    const std::string hanging = dir.file("hanging-mail");
    velk_set_text(VELK_QARN_MAIL_PROG, hanging.c_str());
    const int status = bounded_test::ended_at_the_bound(hanging, [] { return send_restart_id_mail("a@x", "S42"); });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    velk_set_text(VELK_QARN_MAIL_PROG, "");
}

// A mail program may hand the letter to a delivery of its own and end before the delivery has
// read it, wherever the delivery went: the letter reaches it whole, and one that hangs is ended
// at the site's bound, the letter not sent.
TEST(RestartIdMail, ALetterHandedOnIsNeverCut)
{
    velk_test::TempDir dir;
    leftover_test::expect_letters_handed_on_whole(dir.path(), restart_id_letter("S42"),
                                                  [] { return send_restart_id_mail("a@x", "S42") == 0; });
    velk_set_text(VELK_QARN_MAIL_PROG, "");
}

// The letter reaches the mail program on its standard input and the list as one
// argument; the list is emptied whether or not the mail went out; "?" sends nothing;
// a refused list never reaches the program.
TEST(Grenwick, RestartIdMail)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = form_session::new_prepared_session(Site().root);
    ASSERT_FALSE(id.empty());
    const struct {
        const char* list;
        bool fail;
        int delivered;
        const char* after;
    } cases[] = {
        {"a@x,b@y", false, 1, ""},
        {"c@z", true, 0, ""},
        {"?", false, 0, "?"},
        {"-oQ/tmp/q@x", false, 0, ""},
        {"a@x;touch${IFS}/tmp/grenwick-hit", false, 0, ""},
    };
    for (const auto& c : cases) {
        velk_test::TempDir spool;
        set_current_list(id, c.list);
        std::map<std::string, std::string> env = {{"VELK_MAIL_SPOOL", spool.path()}};
        if (c.fail) env["VELK_FAIL_MAIL"] = "1";
        const form_session::Answer a = draw(id, "entity", "", env);
        EXPECT_EQ(a.status, 0) << c.list;
        const std::set<std::string> files = velk_test::files_in(spool.path());
        ASSERT_EQ(static_cast<int>(files.size()), c.delivered) << c.list;
        if (c.delivered == 1) {
            const std::string msg = velk_test::read_file(spool.file(*files.begin()));
            EXPECT_NE(msg.find("To: a@x, b@y\n"), std::string::npos) << msg;
            EXPECT_NE(msg.find("Subject: VELK-NMR Restart ID: " + id + "\n"), std::string::npos) << msg;
            EXPECT_NE(msg.find("\n   " + id + "\n"), std::string::npos) << msg;
        }
        EXPECT_EQ(current_list(id), c.after) << c.list;
        EXPECT_FALSE(velk_test::file_exists("/tmp/grenwick-hit"));
    }
}

// What the mail program says while it mails the restart id (a line before its delivery, a flood
// of its output or of its errors) goes to the site's log within the output limit, never into the
// answer, which stays a whole page; the letter is judged by the program's status and delivered.
TEST(Grenwick, WhatTheMailProgramSaysNeverReachesTheAnswer)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = form_session::new_prepared_session(Site().root);
    ASSERT_FALSE(id.empty());
    for (const site_test::Chatter& c : site_test::chatters()) {
        SCOPED_TRACE(c.what);
        const site_test::ReplacedProgram mail("mail", site_test::chatty_program(c));
        velk_test::TempDir spool;
        set_current_list(id, "a@x");
        const site_test::LogGrowth log;
        const form_session::Answer a = draw(id, "entity", "", {{"VELK_MAIL_SPOOL", spool.path()}});
        EXPECT_EQ(a.status, 0);
        EXPECT_EQ(a.out.rfind("Content-type: text/html\n", 0), 0u) << a.out.substr(0, 200);
        EXPECT_NE(a.out.find("</HTML>"), std::string::npos) << a.out.substr(0, 200);
        site_test::expect_chatter_kept_from_the_answer(c, a.out, a.err, log);
        EXPECT_EQ(velk_test::files_in(spool.path()).size(), 1u) << "the letter did not go";
        EXPECT_EQ(current_list(id), "");
    }
}

// The page writer works with grenwick's own flag store: what grenwick changed in it and
// what it held before both survive a drawing.
TEST(Grenwick, OneFlagStoreForTheWholeRequest)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = form_session::new_prepared_session(Site().root);
    ASSERT_FALSE(id.empty());
    {
        QarnUtils flags(flags_file(id).c_str());
        flags.SetNumExtraIterationsFor("Sample_component", 1, 2);
        flags.AddToCurEmailList("a@x");
    }
    velk_test::TempDir spool;
    const form_session::Answer a = draw(id, "sample", "", {{"VELK_MAIL_SPOOL", spool.path()}});
    EXPECT_NE(a.out.find("E-mail: <INPUT TABINDEX=0 NAME='restartID_email_address'"), std::string::npos);
    QarnUtils flags(flags_file(id).c_str());
    EXPECT_STREQ(flags.GetCurEmailList().Text(), "");
    EXPECT_EQ(flags.GetNumExtraIterationsFor("Sample_component", 1), 2);
}

// The group opened with action "new" is remembered; other requests redraw it.
TEST(Grenwick, RemembersTheGroupOpened)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = form_session::new_prepared_session(Site().root);
    ASSERT_FALSE(id.empty());
    draw(id, "entity");
    EXPECT_EQ(velk_test::read_file(form_session::session_dir(Site().root, id) + "Category.current"),
              std::string("entity\0entity\0new_entry\0", 24));
    const form_session::Answer a =
        form_session::run_cgi(form_test::grenwick(), "ufid=" + id + "&action=redraw&grpid=sample");
    EXPECT_NE(a.out.find("<INPUT TYPE=HIDDEN NAME=\"grpid\" VALUE=\"entity\">"), std::string::npos);
    // A group that is not drawn as a form page gets the site's error page, not the web
    // server's bare error for an answer without headers.
    const form_session::Answer none = draw(id, "no_such_group");
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out.rfind("Content-type: text/html\n", 0), 0u) << none.out;
    EXPECT_NE(none.out.find("This data group cannot be shown"), std::string::npos) << none.out;
    EXPECT_EQ(none.out.find("<FORM"), std::string::npos) << none.out;
}

TEST(Grenwick, UploadGroupGoesToTheUploadProgram)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = form_session::new_prepared_session(Site().root);
    ASSERT_FALSE(id.empty());
    const form_session::Answer a = draw(id, "deposited_data_files", "&email=a%26b%22%3Cc&moltype=x%20y");
    const std::string url = "http://localhost:8080/cgi-bin/qarn-velk/drunmel?ufid=" + id +
                            "&amp;context=deposit-en&amp;dbname=&amp;email=a%26b%22%3Cc&amp;archdir=&amp;"
                            "expmeth=NMR&amp;moltype=x%20y&amp;boilerfname=";
    EXPECT_EQ(a.out, "Content-type: text/html\nWindow-target: itemFrame\n\n<html>\n  <head>\n    "
                     "<title>refresh-to-uploader</title>\n    <meta http-equiv=\"Refresh\"\n          content=\"0; URL=" +
                         url +
                         "\">\n  </head>\n  <body text=black bgcolor=white link=blue vlink=blue>\n    <H3>Fetching "
                         "File Upload Page</H3>\n    This page should automatically refresh to the file\n    "
                         "uploading page in most browsers.  If this does not\n    happen in your browser, then\n    "
                         "<A HREF=\"" +
                         url + "\">use this link instead.</A><P>\n  </body>\n</html>\n");
}


// A list drawn hidden is only the pop-up of a text field beside it: an enumerated value that
// stood in a hidden list alone would be invisible and could not be changed.
TEST(Grenwick, EnumeratedValuesAreShownInAControlTheDepositorSees)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = form_session::new_prepared_session(Site().root);
    ASSERT_FALSE(id.empty());
    const std::string hiddenList = "<SELECT MULTIPLE[^>]*NAME=\"([^\"]+)\"[^>]*display: ?none";
    for (const char* group : {"entry_information", "entry_citation", "sample"}) {
        SCOPED_TRACE(group);
        const std::string page = draw(id, group).out;
        for (const auto& m : velk_test::re_find_all(page, hiddenList))
            EXPECT_NE(page.find("TYPE=TEXT NAME=\"ALT" + m[1] + "\""), std::string::npos) << m[1];
    }
    // The entry's type and method, stored by the default entry, are on the page as values.
    const std::string page = draw(id, "entry_information").out;
    EXPECT_NE(page.find("VALUE=\"macromolecule\""), std::string::npos);
    EXPECT_NE(page.find("VALUE=\"NMR\">NMR"), std::string::npos);
}

// The page of a group without its tab numbers, which count on through the process.
std::string without_tab_numbers(const std::string& page)
{
    std::string out;
    for (std::size_t at = 0; at < page.size();) {
        const std::size_t mark = page.find("TABINDEX=", at);
        if (mark == std::string::npos) {
            out.append(page, at, std::string::npos);
            break;
        }
        out.append(page, at, mark + 9 - at);
        at = mark + 9;
        while (at < page.size() && std::isdigit(static_cast<unsigned char>(page[at])) != 0) ++at;
    }
    return out;
}

// A restart rebuilds the session from a copy that has no table without rows; the forms are
// drawn after it as before it, with no record or blank row that was not there (the groups
// without data: coupling constants, chemical components).
TEST(Grenwick, AGroupIsDrawnAfterARestartAsBefore)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = form_session::new_prepared_session(Site().root);
    ASSERT_FALSE(id.empty());
    const char* const groups[] = {"entry_information", "entry_citation", "entity", "assembly", "chem_comp",
                                  "sample", "experiments", "assigned_chemical_shifts", "coupling_constants"};
    std::map<std::string, std::string> before;
    for (const char* group : groups) before[group] = without_tab_numbers(draw(id, group).out);
    const form_session::Answer restart = form_session::run_cgi(Site().cgi + "/ovinrod", "op=edit&ufid=" + id);
    ASSERT_EQ(restart.out.rfind("Age: 0", 0), 0u) << "not the restart driver's answer: " << restart.out;
    for (const char* group : groups) EXPECT_EQ(without_tab_numbers(draw(id, group).out), before[group]) << group;
}

} // namespace
