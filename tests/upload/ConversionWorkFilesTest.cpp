// The converters' work files and the depositor's files through drunmel and casvary as the web
// server runs them: files named as a converter names its logs and outputs stay the depositor's,
// byte for byte, through the upload of the entry and its deposit; an entry named as converted
// tables are named is taken like any other; an upload's work file replaces only the very file
// an earlier upload's work kept under its name, in a session and in a copy of it.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "KeptWorkFiles.h"
#include "UploadDeposit.h"
#include "UploadReport.h"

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

// The inode of the file at path (a link not followed); 0 when there is none.
ino_t inode_of(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::string work_record(const std::string& id) { return session_dir(id) + "upload-work-files.txt"; }

// The lines of the session's record of kept work files.
std::vector<std::string> work_record_lines(const std::string& id)
{
    std::vector<std::string> lines;
    std::istringstream in(read_file(work_record(id)));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The name each line of the record names (what comes before its tab).
std::vector<std::string> work_record_names(const std::string& id)
{
    std::vector<std::string> names;
    for (const std::string& line : work_record_lines(id)) names.push_back(line.substr(0, line.find('\t')));
    return names;
}

// The record, its line for `name` made to give the kept file the inode `inode`: the inode number
// a file system hands a new file once the kept one is removed.
void record_inode(const std::string& id, const std::string& name, ino_t inode)
{
    std::string text;
    for (const std::string& line : work_record_lines(id)) {
        std::istringstream fields(line.substr(line.find('\t') + 1));
        std::string device, recorded, birth;
        fields >> device >> recorded >> birth;
        ASSERT_NE(birth, "-") << "the file system keeps no time a file was made";
        const bool named = line.rfind(name + "\t", 0) == 0;
        text += (named ? name + "\t" + device + " " + std::to_string(inode) + " " + birth : line) + "\n";
    }
    velk_test::write_file(work_record(id), text);
}

// The NMR-STAR 2.1 test entry uploaded as "a.str", replacing what the session holds of an earlier one.
velk_test::RunResult upload_v21_entry(const std::string& id)
{
    return upload(id, "a.str", testdata("entry-15000-v21.str"), "NMR-STAR file",
                  {{"upload_category_0", "assigned chemical shifts"}, {kReplaceEnteredField, "yes"}});
}

// What other steps may have done to the upgraded entry an upload kept ("a.str.3.str") before the
// entry is uploaded again, and whether the new upload's upgraded entry replaces the file then under
// that name: only when it is still the file kept (written over in place, it still is), or the name
// is free. A file put in its place is left byte for byte, even where the file system gave it the
// removed file's inode number; a record of names only, as sessions stored before the record
// identified files hold, identifies no file. Uploaded a third time, the entry replaces what the
// second kept; the record holds one line for each name throughout.
TEST(ConversionWorkFiles, AWorkFileReplacesOnlyTheFileAnEarlierUploadsWorkKeptUnderItsName)
{
    ASSERT_SITE_LAID_OUT();
    const auto put_other = [](const std::string& path) { velk_test::write_file(path, "another step's file\n"); };
    const struct Case {
        const char* what;
        std::function<void(const std::string& id, const std::string& path)> before;
        bool replaced;
    } cases[] = {
        {"left as the upload kept it", [](const std::string&, const std::string&) {}, true},
        {"written over in place",
         [](const std::string&, const std::string& path) { velk_test::write_file(path, "stale"); }, true},
        {"removed", [](const std::string&, const std::string& path) { std::remove(path.c_str()); }, true},
        {"removed and another file put under its name",
         [&](const std::string&, const std::string& path) {
             std::remove(path.c_str());
             put_other(path);
         },
         false},
        {"removed and another file given its inode number",
         [&](const std::string& id, const std::string& path) {
             std::remove(path.c_str());
             put_other(path);
             record_inode(id, "a.str.3.str", inode_of(path));
         },
         false},
        {"replaced by another file renamed onto it",
         [&](const std::string&, const std::string& path) {
             put_other(path + ".new");
             ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
         },
         false},
        {"named by a record of names only",
         [](const std::string& id, const std::string&) {
             std::string names;
             for (const std::string& name : work_record_names(id)) names += name + "\n";
             velk_test::write_file(work_record(id), names);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = prepared_session();
        const std::string upgraded = session_dir(id) + "a.str.3.str";
        ASSERT_EQ(upload_v21_entry(id).status, 0);
        ASSERT_TRUE(file_exists(upgraded));
        const std::string converted = read_file(upgraded);
        const std::vector<std::string> names = work_record_names(id);
        ASSERT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
        ASSERT_EQ(std::count(names.begin(), names.end(), "a.str.3.str"), 1);

        c.before(id, upgraded);
        const ino_t inodeBefore = inode_of(upgraded);
        const std::string bytesBefore = file_exists(upgraded) ? read_file(upgraded) : "";
        ASSERT_EQ(upload_v21_entry(id).status, 0);
        EXPECT_EQ(messages_besides_reports(id), "");
        ASSERT_TRUE(file_exists(upgraded));
        if (c.replaced) {
            EXPECT_NE(inode_of(upgraded), inodeBefore);
            EXPECT_TRUE(read_file(upgraded) == converted) << "not the upload's upgraded entry";
            const ino_t kept = inode_of(upgraded);
            ASSERT_EQ(upload_v21_entry(id).status, 0);
            EXPECT_NE(inode_of(upgraded), kept) << "a third upload";
            EXPECT_TRUE(read_file(upgraded) == converted) << "not the upload's upgraded entry";
        } else {
            EXPECT_EQ(inode_of(upgraded), inodeBefore);
            EXPECT_TRUE(read_file(upgraded) == bytesBefore) << "the file left under the name was changed";
        }
        EXPECT_EQ(work_record_names(id), names);
    }
}

// The session that sorbane starts from a copy of `original` (as "Start from a copy" asks); its id.
std::string copy_of(const std::string& original)
{
    velk_test::RunOptions o;
    o.env = cgi_env("GET");
    o.env["QUERY_STRING"] = "ufid=" + original + "&is_copy=yes&context=deposit-en";
    o.cwd = Site().cgi;
    const velk_test::RunResult copied = velk_test::run_program(Site().cgi + "/sorbane", {}, o);
    const std::size_t at = copied.out.find("ufid=");
    EXPECT_NE(at, std::string::npos) << copied.out;
    if (at == std::string::npos) return "";
    return copied.out.substr(at + 5, copied.out.find('&', at) - at - 5);
}

// A session started from a copy of another holds copies of its work files, files of its own: the
// copy's upload of the entry replaces them, and the original's stay as they were.
TEST(ConversionWorkFiles, ACopysUploadReplacesTheWorkFilesCopiedFromTheOriginal)
{
    ASSERT_SITE_LAID_OUT();
    const std::string original = prepared_session();
    ASSERT_EQ(upload_v21_entry(original).status, 0);
    const std::vector<std::string> names = work_record_names(original);
    ASSERT_FALSE(names.empty());
    std::map<std::string, ino_t> originals;
    for (const std::string& name : names) originals[name] = inode_of(session_dir(original) + name);

    const std::string id = copy_of(original);
    ASSERT_FALSE(id.empty());
    ASSERT_NE(id, original);
    std::map<std::string, ino_t> copies;
    for (const std::string& name : names) {
        copies[name] = inode_of(session_dir(id) + name);
        ASSERT_NE(copies[name], 0u) << name;
    }

    ASSERT_EQ(upload_v21_entry(id).status, 0);
    EXPECT_EQ(messages_besides_reports(id), "");
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_NE(inode_of(session_dir(id) + name), copies[name]);
        EXPECT_EQ(inode_of(session_dir(original) + name), originals[name]);
    }
    EXPECT_EQ(work_record_names(id), names);
}

// A copy's record names its copy of each work file the original's record still keeps, and keeps
// none of a name whose file the original no longer keeps: one removed, or replaced by another
// file under the same name, is no work file, and the copy's upload leaves its copy byte for byte
// while it replaces the copies of the kept ones.
TEST(ConversionWorkFiles, ACopyKeepsOnlyTheWorkFilesTheOriginalStillKeeps)
{
    ASSERT_SITE_LAID_OUT();
    const std::string other = "another step's file\n";
    const struct Case {
        const char* what;
        std::function<void(const std::string& path)> before; // done to the original's file
        bool kept;                                            // the copy's record keeps its copy
    } cases[] = {
        {"left as the upload kept it", [](const std::string&) {}, true},
        {"written over in place", [](const std::string& path) { velk_test::write_file(path, "stale"); }, true},
        {"replaced by another file renamed onto it",
         [&](const std::string& path) {
             velk_test::write_file(path + ".new", other);
             ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
         },
         false},
        {"removed and another file put under its name",
         [&](const std::string& path) {
             std::remove(path.c_str());
             velk_test::write_file(path, other);
         },
         false},
        {"removed", [](const std::string& path) { std::remove(path.c_str()); }, false},
    };
    const std::string original = prepared_session();
    ASSERT_EQ(upload_v21_entry(original).status, 0);
    const std::vector<std::string> names = work_record_names(original);
    ASSERT_GE(names.size(), std::size(cases)) << "too few work files for the cases";
    // Each case befalls one work file of the original, in the record's order.
    std::map<std::string, const Case*> caseOf;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        caseOf[names[i]] = &cases[i];
        cases[i].before(session_dir(original) + names[i]);
    }

    const std::string id = copy_of(original);
    ASSERT_FALSE(id.empty());
    ASSERT_NE(id, original);
    const KeptWorkRecord copyRecord(session_dir(id));
    ASSERT_TRUE(copyRecord.readable());
    std::map<std::string, ino_t> copies;
    for (const auto& [name, c] : caseOf) {
        SCOPED_TRACE(std::string(c->what) + ": " + name);
        const std::string copy = session_dir(id) + name;
        EXPECT_EQ(copyRecord.keeps(name), c->kept);
        if (!file_exists(session_dir(original) + name)) {
            EXPECT_FALSE(file_exists(copy));
            continue;
        }
        ASSERT_TRUE(file_exists(copy));
        EXPECT_TRUE(read_file(copy) == read_file(session_dir(original) + name));
        copies[name] = inode_of(copy);
    }

    ASSERT_EQ(upload_v21_entry(id).status, 0);
    EXPECT_EQ(messages_besides_reports(id), "");
    for (const auto& [name, inode] : copies) {
        const Case& c = *caseOf[name];
        SCOPED_TRACE(std::string(c.what) + ": " + name);
        if (c.kept) {
            EXPECT_NE(inode_of(session_dir(id) + name), inode) << "the copy's upload did not replace its work file";
        } else {
            EXPECT_EQ(inode_of(session_dir(id) + name), inode) << "the copy's upload replaced a file no work kept";
            EXPECT_EQ(read_file(session_dir(id) + name), other);
        }
    }
}

} // namespace
