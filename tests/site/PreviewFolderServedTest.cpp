// A preview made through the served site works in its session's scratch folder, which the
// site serves: none of the preview's files (its letter with the contacts, the whole entry)
// comes back to a GET, however its path is written, while the session's other scratch pages
// still do.
#include <string>

#include <gtest/gtest.h>

#include "../finishing/FinishingSite.h"
#include "SiteServer.h"

namespace {

using namespace site_test;

TEST(PreviewFolder, NoFileOfAPreviewIsServed)
{
    ASSERT_SITE_LAID_OUT();
    ASSERT_TRUE(velk_test::file_exists(kLighttpd)) << "lighttpd is not installed (scripts/install-deps.sh lighttpd)";
    SiteServer server;
    ASSERT_TRUE(server.ok()) << velk_test::read_file(Site().root + "/logs/lighttpd-error.log");
    const std::string id = finishing_test::prepared_session();
    const Answer preview = server.Post("/cgi-bin/qarn-velk/casvary",
                                       "ufid=" + id + "&submit_button=GENERATE+PREVIEW+ONLY&preview+e-mail=ada%40example.org");
    ASSERT_EQ(preview.status, 200);
    ASSERT_NE(preview.body.find("The file will be sent to ada@example.org."), std::string::npos) << preview.body;
    ASSERT_EQ(finishing_test::wait_for_preview(id), "finished PREVIEW\n");
    const std::string folder = finishing_test::preview_dir(id);
    ASSERT_TRUE(velk_test::file_exists(folder + "letter_out"));

    // The session's scratch pages are served as before.
    const std::string scratch = Site().root + "/velk/scratch/qarn-velk/" + id + "/";
    velk_test::write_file(scratch + "category-list.html", "<HTML>list</HTML>\n");
    const Answer list = server.Get("/qarn-velk/tmp/" + id + "/category-list.html");
    EXPECT_EQ(list.status, 200);
    EXPECT_EQ(list.body, "<HTML>list</HTML>\n");

    const std::string tmp = "/qarn-velk/tmp/" + id;
    for (const std::string& name : velk_test::files_in(folder)) {
        const std::string text = velk_test::read_file(folder + name);
        const std::string start = text.substr(0, 64);
        for (const std::string& path :
             {tmp + "/preview/" + name, tmp + "//preview/" + name, tmp + "/./preview/" + name,
              "/qarn-velk//tmp/" + id + "/preview/" + name, tmp + "/x/../preview/" + name, tmp + "/%70review/" + name,
              tmp + "/preview%2F" + name, tmp + "/preview/" + name + "?x=1", tmp + "/preview/./" + name}) {
            SCOPED_TRACE(path);
            const Answer a = server.Get(path);
            EXPECT_NE(a.status, 200);
            if (!start.empty()) {
                EXPECT_EQ(a.body.find(start), std::string::npos);
            }
        }
    }
    for (const std::string& path : {tmp + "/preview/", tmp + "/preview"}) {
        SCOPED_TRACE(path);
        EXPECT_NE(server.Get(path).status, 200);
    }
}

} // namespace
