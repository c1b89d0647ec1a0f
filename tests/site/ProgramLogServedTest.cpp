// What the CGI programs of the served site write to standard error reaches the site's log
// folder, though the server runs in the foreground as ./run.sh runs it: an upload under a bound
// of outside programs that the site does not take leaves the programs' log naming that bound.
#include <string>

#include <gtest/gtest.h>

#include "../upload/UploadSite.h"
#include "SiteChanges.h"
#include "SiteServer.h"

namespace {

using namespace site_test;

constexpr const char* kBadBound =
    "value 'abc' of _Velk_nmr_config.CONVERTER_TIME_LIMIT_SECONDS is not a whole number of seconds from 1 to "
    "86400; 600 is used\n";

TEST(ProgramLogServed, AnUploadUnderABadBoundNamesTheBoundInTheSitesLogFolder)
{
    ASSERT_SITE_LAID_OUT();
    ASSERT_TRUE(velk_test::file_exists(kLighttpd)) << "lighttpd is not installed (scripts/install-deps.sh lighttpd)";
    const std::string id = upload_test::prepared_session();
    SiteServer server;
    ASSERT_TRUE(server.ok()) << velk_test::read_file(Site().root + "/logs/lighttpd-error.log");

    // The upload page under the site's own bound: nothing to name.
    const Answer page = server.Get("/cgi-bin/qarn-velk/drunmel?ufid=" + id);
    ASSERT_EQ(page.status, 200) << page.body;
    ASSERT_NE(page.body.find("Files uploaded on the server"), std::string::npos) << page.body;
    EXPECT_EQ(ProgramLog().find("CONVERTER_TIME_LIMIT_SECONDS"), std::string::npos) << ProgramLog();

    const Configured bound({{std::string("CONVERTER_TIME_LIMIT_SECONDS"), std::string("abc")}});
    const std::string body = upload_test::multipart_body(
        {{"ufid", id}, {"upload_submit", "Upload File"}, {"upload_category", "NMR-STAR file"},
         {"upload_category_0", "assigned chemical shifts"}},
        {{"upload_fname", "shifts.str", upload_test::testdata("entry-15000-v3.str")}});
    const Answer upload =
        Request(server.port(), "POST", "/cgi-bin/qarn-velk/drunmel",
                std::string("Content-Type: multipart/form-data; boundary=") + upload_test::kBoundary + "\r\n", body);
    ASSERT_EQ(upload.status, 200) << upload.body;
    EXPECT_NE(upload.body.find("Data Submitted."), std::string::npos) << upload.body;
    EXPECT_EQ(upload_test::uploaded(id).size(), 1u);

    // The program's message is in its log whole, and not among the server's own lines.
    EXPECT_NE(ProgramLog().find(kBadBound), std::string::npos) << ProgramLog();
    EXPECT_EQ(velk_test::read_file(Site().root + "/logs/lighttpd-error.log").find("CONVERTER_TIME_LIMIT_SECONDS"),
              std::string::npos);
}

} // namespace
