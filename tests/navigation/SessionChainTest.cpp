// A browser's way into a session through the site's lighttpd: sorbane's refresh leads to
// ovinrod, whose redirect leads to tessivar's frameset; the frames it names are served,
// and the menu bar's and the view-mode program's addresses lead back into the session.
#include <string>

#include <gtest/gtest.h>

#include "../site/SiteServer.h"
#include "PreparedSession.h"
#include "TextPatterns.h"

namespace {

using namespace nav_test;
using site_test::Answer;

// The path and query of an absolute address, as the client asks for it.
std::string path_of(const std::string& url)
{
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos) return url;
    const std::size_t slash = url.find('/', scheme + 3);
    return slash == std::string::npos ? "/" : url.substr(slash);
}

std::string header(const Answer& a, const std::string& name)
{
    const std::size_t at = a.headers.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "";
    const std::size_t start = at + name.size() + 4;
    return a.headers.substr(start, a.headers.find("\r\n", start) - start);
}

std::string attribute(const std::string& page, const std::string& pattern)
{
    velk_test::MatchGroups m;
    return velk_test::re_search(page, pattern, &m) ? unescaped(m[1]) : "";
}

class SessionChain : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_SITE_LAID_OUT();
        ASSERT_TRUE(velk_test::file_exists(site_test::kLighttpd)) << "lighttpd is not installed";
        ASSERT_TRUE(server_.ok()) << velk_test::read_file(site_test::Site().root + "/logs/lighttpd-error.log");
    }

    // Follows an operation driver's redirect to the frameset and checks the frameset.
    std::string frameset_after(const std::string& ovinrodUrl, const std::string& id)
    {
        const Answer redirect = server_.Get(path_of(ovinrodUrl));
        EXPECT_EQ(redirect.status, 302) << redirect.headers << redirect.body;
        const std::string tessivar = header(redirect, "Location");
        EXPECT_NE(tessivar.find("/cgi-bin/qarn-velk/tessivar?"), std::string::npos) << redirect.headers;
        EXPECT_EQ(param(tessivar, "ufid"), id);
        const Answer frameset = server_.Get(path_of(tessivar));
        EXPECT_EQ(frameset.status, 200);
        EXPECT_NE(frameset.body.find("NAME=\"topMostFrameSet\""), std::string::npos) << frameset.body;
        return frameset.body;
    }

    site_test::SiteServer server_;
};

TEST_F(SessionChain, FromTheSessionStartToTheFramesAndBack)
{
    const Answer start = server_.Get("/cgi-bin/qarn-velk/sorbane");
    ASSERT_EQ(start.status, 200) << start.headers;
    const std::string ovinrod = refresh_url(start.body);
    ASSERT_NE(ovinrod.find("/cgi-bin/qarn-velk/ovinrod?"), std::string::npos) << start.body;
    EXPECT_EQ(param(ovinrod, "op"), "edit");
    const std::string id = param(ovinrod, "ufid");
    ASSERT_FALSE(id.empty());

    const std::string frameset = frameset_after(ovinrod, id);
    EXPECT_EQ(state_value(id, "restartable"), "true");

    // The frames the frameset and its loading script name are served from the scratch folder.
    const std::string tmp = "/qarn-velk/tmp/" + id + "/";
    EXPECT_EQ(attribute(frameset, "location.href='([^']*)'"), tmp + "category-list.html");
    for (const char* frame : {"control", "category"}) {
        SCOPED_TRACE(frame);
        const std::string src = attribute(frameset, std::string("SRC=\"([^\"]*)\"  NAME=\"") + frame + "\"");
        ASSERT_EQ(src.rfind(tmp, 0), 0u) << frameset;
        const Answer page = server_.Get(src);
        EXPECT_EQ(page.status, 200);
        EXPECT_EQ(page.body, velk_test::read_file(scratch_dir(id) + src.substr(tmp.size())));
    }
    const Answer list = server_.Get(tmp + "category-list.html");
    EXPECT_EQ(list.status, 200);
    EXPECT_NE(list.body.find("grenwick?"), std::string::npos);
    const std::string itemForm = attribute(frameset, "SRC=\"([^\"]*)\"  NAME=\"itemFrame\"");
    EXPECT_NE(itemForm.find("/cgi-bin/qarn-velk/grenwick?"), std::string::npos);
    EXPECT_EQ(param(itemForm, "ufid"), id);
    EXPECT_EQ(param(itemForm, "grpid"), "deposited_data_files");

    // The menu bar's help button opens the help in the item frame.
    const std::string menu = server_.Get(tmp + "control-title.html").body;
    const std::string help = attribute(menu, "checkDirtyAndGotoURL\\( top.frames.itemFrame, '([^']*)'");
    const Answer helpPage = server_.Get(path_of(help));
    EXPECT_EQ(helpPage.status, 200);
    EXPECT_EQ(helpPage.body, velk_test::read_file(scratch_dir(id) + "item-list.html"));

    // The view-mode program sends the whole screen back to the frameset.
    const Answer viewMode = server_.Get("/cgi-bin/qarn-velk/lurquet?ufid=" + id + "&whichRefresh=top&newViewMode=QARN+only");
    EXPECT_EQ(viewMode.status, 200);
    const std::string top = unescaped(refresh_url(viewMode.body));
    EXPECT_EQ(param(top, "ufid"), id);
    const Answer again = server_.Get(path_of(top));
    EXPECT_NE(again.body.find("NAME=\"topMostFrameSet\""), std::string::npos) << again.body;

    // "Deposition Home" starts the session again: sorbane, then ovinrod's restart.
    const std::string home = attribute(menu, "checkDirtyAndGotoURL\\( top, '([^']*/sorbane\\?[^']*)'");
    const Answer restart = server_.Get(path_of(home));
    EXPECT_EQ(restart.status, 200);
    const std::string restartDriver = refresh_url(restart.body);
    EXPECT_EQ(param(restartDriver, "ufid"), id);
    frameset_after(restartDriver, id);
    EXPECT_EQ(state_value(id, "operation"), "edit");
}

} // namespace
