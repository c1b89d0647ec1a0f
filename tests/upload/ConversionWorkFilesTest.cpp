// The converters' work files and the depositor's files through drunmel and casvary as the web
// server runs them: files named as a converter names its logs and outputs stay the depositor's,
// byte for byte, through the upload of the entry and its deposit; an entry named as converted
// tables are named is taken like any other.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "UploadDeposit.h"

namespace {

using namespace upload_test;
using velk_test::file_exists;
using velk_test::read_file;

// The bytes of a file of a deposited entry's cvs module, as a checkout gives them.
std::string archived_bytes(const std::string& code, const std::string& file)
{
    velk_test::RunOptions o;
    o.cwd = "/";
    return velk_test::run_program("/usr/bin/cvs", {"-Q", "-d", Site().root + "/cvsroot", "checkout",
                                                   "-p", "qrn" + code + "/upload/" + file},
                                  o)
        .out;
}

// The files of the session folder itself (not its folders) that hold exactly these bytes.
std::vector<std::string> session_files_holding(const std::string& id, const std::string& bytes)
{
    std::vector<std::string> found;
    for (const std::string& f : velk_test::files_in(session_dir(id)))
        if (std::filesystem::is_regular_file(session_dir(id) + f) && read_file(session_dir(id) + f) == bytes)
            found.push_back(f);
    return found;
}

// Images named as the converters of each path name their work files, uploaded before the entry:
// the converters work in a folder of their own, so every image is still the depositor's, listed,
// recorded and archived byte for byte, and no file of the session folder took its bytes, while the
// converters' own files reach the session folder.
TEST(ConversionWorkFiles, FilesNamedLikeTheConvertersWorkFilesStayTheDepositorsThroughTheDeposit)
{
    ASSERT_SITE_LAID_OUT();
    const struct Case {
        const char* what;
        const char* entryName;
        const char* entry;
        std::vector<std::string> images;
        std::vector<std::string> made; // the converters' files the session folder keeps
    } cases[] = {
        {"NMR-STAR 3.1", "e.str", "entry-15000-v3.str", {"Diagnostics.log", "bodrenel.out", "e.nmrif"},
         {"bodrenel.out", "e.nmrif"}},
        {"NMR-STAR 2.1",
         "a.str",
         "entry-15000-v21.str",
         {"a.str.3.str", "a.str.err", "a.str.nmrstr", "a.str.3.nmrif", "nmrstar2_to_nmrstar3.out", "bodrenel.out"},
         {"a.str.3.str", "a.str.3.nmrif", "nmrstar2_to_nmrstar3.out", "bodrenel.out"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = prepared_session();
        std::map<std::string, std::string> bytes;
        for (const std::string& image : c.images) {
            bytes[image] = "the depositor's own " + image + "\n";
            ASSERT_EQ(upload(id, image, bytes[image], "Image", {}).status, 0);
        }
        ASSERT_EQ(upload(id, c.entryName, testdata(c.entry)).status, 0);
        EXPECT_EQ(messages_besides_reports(id), "");
        EXPECT_GE(row_count(id, "Atom_chem_shift"), 300u);

        const std::string page = get("ufid=" + id).out;
        std::set<std::string> recorded;
        for (const auto& row : uploaded(id)) recorded.insert(row[0]);
        for (const auto& [image, content] : bytes) {
            SCOPED_TRACE(image);
            EXPECT_EQ(read_file(upload_dir(id) + image), content);
            EXPECT_EQ(recorded.count(image), 1u);
            EXPECT_NE(page.find("\n        " + image + "\n      </A>"), std::string::npos);
            EXPECT_EQ(session_files_holding(id, content), std::vector<std::string>{});
        }
        EXPECT_EQ(recorded.size(), c.images.size() + 1);
        for (const std::string& made : c.made) {
            ASSERT_TRUE(file_exists(session_dir(id) + made)) << made;
            EXPECT_NE(read_file(session_dir(id) + made), bytes.count(made) ? bytes[made] : "") << made;
        }

        const std::string code = deposited(id);
        const std::set<std::string> module = finishing_test::cvs_module_files(code);
        for (const auto& [image, content] : bytes) {
            EXPECT_EQ(module.count("upload/" + image), 1u) << image;
            EXPECT_EQ(archived_bytes(code, image), content) << image;
        }
        EXPECT_EQ(read_file(upload_dir(id) + c.entryName), testdata(c.entry));
    }
}

// An entry whose name is the name its converted tables would have (".nmrif") is converted and taken
// like any other, and stays as it was sent.
TEST(ConversionWorkFiles, AnEntryNamedAsItsConvertedTablesIsTaken)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = prepared_session();
    const std::string entry = testdata("entry-15000-v3.str");
    ASSERT_EQ(upload(id, "x.nmrif", entry).status, 0);
    EXPECT_EQ(messages_besides_reports(id), "");
    EXPECT_EQ(uploaded(id), (std::vector<std::vector<std::string>>{
                                 {"x.nmrif", "NMR-STAR file/assigned chemical shifts", "NMR-STAR V3"}}));
    EXPECT_GE(row_count(id, "Atom_chem_shift"), 300u);
    EXPECT_EQ(read_file(upload_dir(id) + "x.nmrif"), entry);
    ASSERT_TRUE(file_exists(session_dir(id) + "x.nmrif"));
    EXPECT_NE(read_file(session_dir(id) + "x.nmrif"), entry);
}

} // namespace
