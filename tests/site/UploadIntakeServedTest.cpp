// Uploads as clients other than a browser send them, through the served site: the bytes stored
// are the bytes sent, whatever lawful shape the body takes; an upload's work files never take
// the place of the session's own; a file uploaded again is named as replaced on the page.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../upload/UploadSite.h"
#include "SiteServer.h"

namespace {

using namespace site_test;

// Bytes no text reader would keep as they are: every byte value, line ends of each kind, and the
// boundary texts a client uses, in the middle of lines.
std::string binary_image()
{
    std::string bytes = "\x89PNG\r\n\x1a\n";
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    bytes += "\r\n--------------------------abc\r\nX-Note: 1\r\n\r\n--" + std::string(upload_test::kBoundary) +
             "x\r\n\n\r";
    return bytes;
}

std::string url(const SiteServer& server, const std::string& path)
{
    return "http://127.0.0.1:" + std::to_string(server.port()) + path;
}

class UploadIntakeServed : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_SITE_LAID_OUT();
        ASSERT_TRUE(velk_test::file_exists(kLighttpd)) << "lighttpd is not installed (scripts/install-deps.sh lighttpd)";
        id_ = upload_test::prepared_session();
        server_ = std::make_unique<SiteServer>();
        ASSERT_TRUE(server_->ok()) << velk_test::read_file(Site().root + "/logs/lighttpd-error.log");
    }
    Answer post_body(const std::string& contentType, const std::string& body)
    {
        return Request(server_->port(), "POST", "/cgi-bin/qarn-velk/drunmel", "Content-Type: " + contentType + "\r\n",
                       body);
    }
    std::string id_;
    std::unique_ptr<SiteServer> server_;
};

// curl sends each header a part is given; the part's data begins after the blank line, never
// before it. Each case posts the same bytes with other part headers.
TEST_F(UploadIntakeServed, CurlsPartHeadersAreNeverStoredAsData)
{
    ASSERT_TRUE(velk_test::file_exists("/usr/bin/curl")) << "curl is not installed";
    const velk_test::TempDir tmp;
    const std::string image = tmp.file("pic.png");
    velk_test::write_file(image, binary_image());
    const struct Case {
        const char* name;
        std::string partOptions;
    } cases[] = {
        {"noted.png", ";headers=\"X-Note: 1\""},
        {"encoded.png", ";type=application/octet-stream;headers=\"Content-Transfer-Encoding: binary\""},
        {"both.png", ";headers=\"X-Note: 1\";headers=\"content-transfer-encoding: 8bit\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const velk_test::RunResult sent = velk_test::run_program(
            "/usr/bin/curl", {"-sS", "-F", "ufid=" + id_, "-F", "context=deposit-en", "-F", "upload_category=Image",
                              "-F", "upload_submit=Upload File", "-F",
                              "upload_fname=@" + image + ";filename=" + c.name + c.partOptions,
                              url(*server_, "/cgi-bin/qarn-velk/drunmel")});
        ASSERT_EQ(sent.status, 0) << sent.err;
        EXPECT_NE(sent.out.find("Data Submitted."), std::string::npos) << sent.out;
        ASSERT_TRUE(velk_test::file_exists(upload_test::upload_dir(id_) + c.name));
        EXPECT_EQ(velk_test::read_file(upload_test::upload_dir(id_) + c.name), binary_image());
    }
}

// A quoted boundary, as some client libraries send it, and parameters after it.
TEST_F(UploadIntakeServed, AQuotedBoundaryIsReadByteForByte)
{
    const std::string b = "quoted:boundary=with?marks";
    const std::string body = "--" + b + "\r\nContent-Disposition: form-data; name=ufid\r\n\r\n" + id_ + "\r\n--" + b +
                             "\r\nContent-Disposition: form-data; name=\"upload_category\"\r\n\r\nImage\r\n--" + b +
                             "\r\nContent-Disposition: form-data; name=\"upload_submit\"\r\n\r\nUpload File\r\n--" + b +
                             "\r\ncontent-type: image/png\r\ncontent-disposition: form-data; filename=\"q.png\"; "
                             "name=\"upload_fname\"\r\n\r\n" +
                             binary_image() + "\r\n--" + b + "--\r\n";
    const Answer a = post_body("multipart/form-data; boundary=\"" + b + "\"; charset=utf-8", body);
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_NE(a.body.find("Data Submitted."), std::string::npos) << a.body;
    ASSERT_TRUE(velk_test::file_exists(upload_test::upload_dir(id_) + "q.png"));
    EXPECT_EQ(velk_test::read_file(upload_test::upload_dir(id_) + "q.png"), binary_image());
}

// An NMR-STAR 2.1 entry is converted, and its conversion's list of what it left out is kept
// under the upload's name + ".err": uploaded as "corvix", that is the name of the coordinate
// checks' log, and as "summary" that of a file the session holds that no upload made; either
// stays as it was. The conversion's other work files are the upload's own: a second upload of
// the name replaces them, and its file, and the page names the file it replaced with its size.
TEST_F(UploadIntakeServed, WorkFilesNeverReplaceTheSessionsFilesAndAReuploadIsNamed)
{
    const std::string entry = upload_test::testdata("entry-15000-v21.str");
    const std::string type = std::string("multipart/form-data; boundary=") + upload_test::kBoundary;
    for (const std::string name : {"corvix", "summary"}) {
        SCOPED_TRACE(name);
        const std::string id = upload_test::prepared_session();
        const std::string held = upload_test::session_dir(id) + name + ".err";
        const std::string upgraded = upload_test::session_dir(id) + name + ".3.str";
        velk_test::write_file(held, "held by the session\n");
        const std::vector<upload_test::Field> fields{{"ufid", id},
                                                     {"upload_submit", "Upload File"},
                                                     {"upload_category", "NMR-STAR file"},
                                                     {"upload_category_0", "assigned chemical shifts"},
                                                     {"replace_entered_data", "yes"}};
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round == 0 ? "first upload" : "upload again");
            std::remove(upload_test::messages(id).c_str());
            const Answer a = post_body(type, upload_test::multipart_body(fields, {{"upload_fname", name, entry}}));
            ASSERT_EQ(a.status, 200) << a.body;
            EXPECT_NE(a.body.find("Data Submitted."), std::string::npos) << a.body;
            EXPECT_EQ(velk_test::read_file(upload_test::upload_dir(id) + name), entry);
            EXPECT_EQ(velk_test::read_file(held), "held by the session\n");
            EXPECT_EQ(upload_test::uploaded(id).size(), 1u);
            ASSERT_TRUE(velk_test::file_exists(upgraded));
            EXPECT_NE(velk_test::read_file(upgraded), "stale");
            const std::string said = "The file <tt>" + name + "</tt> replaces the file of that name uploaded earlier (" +
                                     std::to_string(entry.size()) + " bytes).";
            EXPECT_EQ(upload_test::message_text(id).find(said) != std::string::npos, round == 1)
                << upload_test::message_text(id);
            velk_test::write_file(upgraded, "stale");
        }
    }
}

} // namespace
