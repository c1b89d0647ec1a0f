// The served site as ./run.sh serves it, with a mail program and a login check that say something
// before their work (a line, or a flood of several times the output limit): the server answers
// each request with the program's whole page, the letter goes and the login is taken, and neither
// the answer nor the server's log of the programs' errors holds any of it; the programs' own log
// names it within the limit.
#include <string>

#include <gtest/gtest.h>

#include "../forms/FormSessionMaker.h"
#include "../staff/StaffSite.h"
#include "ProgramChatter.h"
#include "QarnUtils.h"
#include "SiteChanges.h"
#include "SiteServer.h"
#include "WebEscape.h"

namespace {

using namespace site_test;

// What the server's log of the programs' errors gains meanwhile stays small and holds none of it.
void expect_server_log_quiet(std::size_t before)
{
    const std::string log = ProgramLog();
    const std::string added = log.size() > before ? log.substr(before) : "";
    EXPECT_LT(added.size(), 64u * 1024);
    EXPECT_EQ(added.find("a line of chatter"), std::string::npos) << added.substr(0, 2000);
    EXPECT_EQ(added.find("Message queued"), std::string::npos) << added.substr(0, 2000);
}

TEST(ProgramChatterServed, TheRestartIdLetterGoesAndThePageIsWhole)
{
    ASSERT_SITE_LAID_OUT();
    ASSERT_TRUE(velk_test::file_exists(kLighttpd)) << "lighttpd is not installed (scripts/install-deps.sh lighttpd)";
    const std::string id = form_session::new_prepared_session(Site().root);
    ASSERT_FALSE(id.empty());
    SiteServer server;
    ASSERT_TRUE(server.ok()) << velk_test::read_file(Site().root + "/logs/lighttpd-error.log");
    for (const Chatter& c : chatters()) {
        SCOPED_TRACE(c.what);
        const ReplacedProgram mail("mail", chatty_program(c));
        QarnUtils(form_session::session_dir(Site().root, id).append("QarnUtils.odb").c_str()).AddToCurEmailList("a@x");
        const std::size_t mailed = velk_test::files_in(Site().root + "/mail").size();
        const std::size_t logged = ProgramLog().size();
        const LogGrowth log(site_log_path(server.port()));
        const Answer page = server.Get("/cgi-bin/qarn-velk/grenwick?ufid=" + id + "&action=new&grpid=entity");
        EXPECT_EQ(page.status, 200) << page.headers;
        EXPECT_NE(page.headers.find("Content-type: text/html"), std::string::npos) << page.headers;
        EXPECT_NE(page.body.find("</HTML>"), std::string::npos) << page.body.substr(0, 2000);
        expect_chatter_kept_from_the_answer(c, page.body, "", log);
        expect_server_log_quiet(logged);
        EXPECT_EQ(velk_test::files_in(Site().root + "/mail").size(), mailed + 1) << "the letter did not go";
    }
}

TEST(ProgramChatterServed, TheStaffLoginIsTakenWhateverItsCheckSaysOnItsErrors)
{
    ASSERT_SITE_LAID_OUT();
    ASSERT_TRUE(velk_test::file_exists(kLighttpd)) << "lighttpd is not installed (scripts/install-deps.sh lighttpd)";
    ASSERT_TRUE(staff_test::add_staff_login());
    staff_test::make_session();
    SiteServer server;
    ASSERT_TRUE(server.ok()) << velk_test::read_file(Site().root + "/logs/lighttpd-error.log");
    const Chatter c{"a flood of its errors", flood_lines() + " >&2",
                    "(it wrote more than " + std::to_string(kProgramOutputLimit) + " bytes, past which"};
    const ReplacedProgram check("tulmivarn", chatty_program(c));
    const std::size_t logged = ProgramLog().size();
    const LogGrowth log(site_log_path(server.port()));
    const Answer page = server.Post("/cgi-bin/qarn-velk/tamblet",
                                    staff_test::form_body({{"ufid", staff_test::kSession},
                                                           {"zemtUserName", staff_test::kStaffLogin},
                                                           {"zemtPlainPass", url_encode(staff_test::kStaffPassword)}}));
    EXPECT_EQ(page.status, 200) << page.headers;
    EXPECT_NE(page.body.find("Contents of upload directories"), std::string::npos) << page.body.substr(0, 2000);
    expect_chatter_kept_from_the_answer(c, page.body, "", log);
    expect_server_log_quiet(logged);
}

} // namespace
