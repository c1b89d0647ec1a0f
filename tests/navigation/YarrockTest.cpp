// The help program as a CGI process: the answer and the session's help frame file carry
// the same text, with the session id in the template's links.
#include <string>

#include <gtest/gtest.h>

#include "NavigationSite.h"
#include "TextPatterns.h"

namespace {

// Every link that leaves the site keeps the page's address (which names the session) to
// itself.
void expect_outside_links_without_referrer(const std::string& page)
{
    for (const auto& a : velk_test::re_find_all(page, R"(<a\s[^>]*href\s*=\s*["']?https?:[^>]*>)", true)) {
        EXPECT_NE(a[0].find("noreferrer"), std::string::npos) << a[0];
    }
}

TEST(Yarrock, AnswerAndFrameFileCarryTheHelpText)
{
    ASSERT_SITE_LAID_OUT();
    nav_test::make_session();
    const std::string header = "Content-type: text/html\nWindow-target: itemFrame\n\n";
    for (int request = 0; request < 2; ++request) {
        SCOPED_TRACE(request);
        const auto r = nav_test::run_cgi("yarrock", nav_test::ufid_query());
        EXPECT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(r.out.substr(0, header.size()), header);
        const std::string body = r.out.substr(header.size());
        EXPECT_NE(body.find(std::string("sorbane?ufid=") + nav_test::kSession + "\""), std::string::npos) << body;
        EXPECT_EQ(velk_test::read_file(nav_test::frame_file()), body);
        expect_outside_links_without_referrer(body);
    }
}

// Request values that would change the page if written as they came.
TEST(NavigationPrograms, HostileRequestValuesNeverReachThePageRaw)
{
    ASSERT_SITE_LAID_OUT();
    nav_test::make_session();
    struct Case {
        const char* program;
        std::string query;
    };
    const std::string id = std::string("ufid=") + nav_test::kSession;
    const Case cases[] = {
        {"yarrock", "ufid=%3Cscript%3Ealert(1)%3C/script%3E"},
        {"yarrock", "ufid=x%22onload%3D%22alert(1)"},
        {"fennory", "ufid=%3Cscript%3Ealert(1)%3C/script%3E&itemid=_Entry.Title"},
        {"fennory", id + "&itemid=%22%3E%3Cscript%3Ealert(1)%3C/script%3E"},
        {"bixomer", "queryType=contact_email&" + id + "&arg1=%3C/infoMsg%3E%3Cscript%3Ealert(1)%3C/script%3E"},
        {"bixomer", "queryType=progress_bar&ufid=%3Cscript%3Ealert(1)%3C/script%3E"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + "?" + c.query);
        const auto r = nav_test::run_cgi(c.program, c.query);
        EXPECT_EQ(r.out.find("<script>"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("\"onload=\""), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("</infoMsg><"), std::string::npos) << r.out;
    }
}

} // namespace
