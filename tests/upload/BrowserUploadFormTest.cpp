// The upload form's posts in the shape a Chromium browser sends them: every hidden field
// first, the file part between them and the ticked data types, the button last, and an
// empty file part in the "CONTINUE DEPOSITION" post. The stored file must keep every byte
// through both posts, and the upload page must list its real size.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "UploadSite.h"

namespace {

using namespace upload_test;

const char kChromiumBoundary[] = "----WebKitFormBoundaryWClBB3loemrmcV2E";

struct BrowserPart {
    std::string name;
    const char* filename; // null: an ordinary field
    std::string data;
};

std::string chromium_body(const std::vector<BrowserPart>& parts)
{
    const std::string dashes = std::string("--") + kChromiumBoundary;
    std::string body;
    for (const BrowserPart& p : parts) {
        body += dashes + "\r\nContent-Disposition: form-data; name=\"" + p.name + "\"";
        if (p.filename != nullptr)
            body += std::string("; filename=\"") + p.filename + "\"\r\nContent-Type: application/octet-stream";
        body += "\r\n\r\n" + p.data + "\r\n";
    }
    return body + dashes + "--\r\n";
}

// The upload form's fields in the order the page draws them, with the file part and the
// button as given.
std::vector<BrowserPart> form_parts(const std::string& id, const BrowserPart& file, const std::string& button,
                                    const std::vector<std::string>& types)
{
    std::vector<BrowserPart> parts{{"ufid", nullptr, id},
                                   {"context", nullptr, "deposit-en"},
                                   {"dbname", nullptr, ""},
                                   {"email", nullptr, "help@qarn.example.org"},
                                   {"archdir", nullptr, ""},
                                   {"expmeth", nullptr, "NMR"},
                                   {"moltype", nullptr, ""},
                                   {"prev_upload_dir", nullptr, Site().root + "/velk/scratch/upload/earlier/"},
                                   {"form_has_been_submitted", nullptr, "1"},
                                   file,
                                   {"upload_category", nullptr, "NMR-STAR file"}};
    for (std::size_t i = 0; i < types.size(); ++i)
        parts.push_back({"upload_category_" + std::to_string(i), nullptr, types[i]});
    parts.push_back({"upload_submit", nullptr, button});
    return parts;
}

velk_test::RunResult chromium_post(const std::vector<BrowserPart>& parts)
{
    velk_test::RunOptions o;
    o.stdin_data = chromium_body(parts);
    o.env = cgi_env("POST");
    o.env["CONTENT_TYPE"] = std::string("multipart/form-data; boundary=") + kChromiumBoundary;
    o.env["CONTENT_LENGTH"] = std::to_string(o.stdin_data.size());
    o.env["HTTP_CONTENT_LENGTH"] = o.env["CONTENT_LENGTH"];
    o.env["HTTP_ORIGIN"] = "http://velk.test:8080";
    o.unset_env = {"QUERY_STRING"};
    return run_drunmel(o);
}

TEST(BrowserUploadForm, TheEntryKeepsEveryByteThroughUploadAndContinue)
{
    ASSERT_SITE_LAID_OUT();
    const std::string entry = testdata("entry-15000-v3.str");
    const std::string size = std::to_string(entry.size()) + "</TD>";
    const std::vector<std::string> allTypes{"assigned chemical shifts", "coupling constants", "spectral peak lists",
                                            "residual dipolar couplings", "heteronuclear NOEs", "T1 relaxation",
                                            "T2 relaxation", "order parameters"};
    const std::string id = prepared_session();
    const struct {
        const char* step;
        std::vector<BrowserPart> parts;
        const char* answer;
    } steps[] = {
        {"upload", form_parts(id, {"upload_fname", "entry-15000-v3.str", entry}, "Upload File", allTypes),
         "<BODY>Data Submitted.<P>"},
        // The file input is empty again when the depositor continues: the browser sends a
        // file part without a name or bytes, which must leave the stored file alone.
        {"continue", form_parts(id, {"upload_fname", "", ""}, "CONTINUE DEPOSITION", {}),
         "<BODY>Data Submitted.<P>"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        const velk_test::RunResult r = chromium_post(s.parts);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(s.answer), std::string::npos) << r.out;
        EXPECT_EQ(velk_test::read_file(upload_dir(id) + "entry-15000-v3.str"), entry);
        const velk_test::RunResult page = get("ufid=" + id);
        EXPECT_EQ(page.out.find("[empty]"), std::string::npos) << page.out;
        EXPECT_NE(page.out.find(size), std::string::npos) << page.out;
    }
    EXPECT_GE(row_count(id, "Atom_chem_shift"), 300u);
    const std::vector<std::vector<std::string>> files = uploaded(id);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0][0], "entry-15000-v3.str");
}

} // namespace
