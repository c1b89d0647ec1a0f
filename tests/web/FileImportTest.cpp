// Import of uploaded files into a session, run as the upload program would run it: start-up
// of a real multipart request inside the laid-out demonstration site, then the import, in a
// child process. Hostile file names, compressed uploads, the NMR-STAR conversion, the
// default entry and the refused re-open of archived depositions; and the operation driver,
// which imports at the start of a session, with the import's outside programs hanging or
// flooding their output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "../navigation/PreparedSession.h"
#include "../site/SiteChanges.h"
#include "../site/SiteFixture.h"
#include "BoundedWaits.h"
#include "CgiStartup.h"
#include "CompressedZeros.h"
#include "CifStateObj.h"
#include "FileImport.h"
#include "RequestInChild.h"
#include "StaffToken.h"
#include "TestSupport.h"
#include "UploadBound.h"
#include "WebEscape.h"
#include "VelkGlobals.h"
#include "jeq_misclib.h"

namespace fs = std::filesystem;
using velk_test::file_exists;
using velk_test::read_file;
using velk_test::TempDir;
using velk_test::write_file;

namespace {

const std::string kBoundary = "----VelkImportBoundary93QmZ";
const char kStateBlock[] = "session";
const char kAddress[] = "192.0.2.7";

struct Part {
    std::string name;
    std::optional<std::string> filename; // absent: an ordinary field
    std::string data;
};

std::string multipart_body(const std::vector<Part>& parts)
{
    std::string body;
    for (const Part& p : parts) {
        body += "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + p.name + "\"";
        if (p.filename) body += "; filename=\"" + *p.filename + "\"\r\nContent-Type: application/octet-stream";
        body += "\r\n\r\n" + p.data + "\r\n";
    }
    return body + "--" + kBoundary + "--\r\n";
}

// The state columns the import sets, read back from the closed state file.
const std::pair<const char*, char* (CifStateObj::*)()> kStateColumns[] = {
    {"file_coords", &CifStateObj::GetSessionFileCoords}, {"format_coords", &CifStateObj::GetSessionFormatCoords},
    {"status_coords", &CifStateObj::GetSessionStatusCoords}, {"file_nc", &CifStateObj::GetSessionFileNC},
    {"format_nc", &CifStateObj::GetSessionFormatNC}, {"status_nc", &CifStateObj::GetSessionStatusNC},
    {"file_dc", &CifStateObj::GetSessionFileDC}, {"format_dc", &CifStateObj::GetSessionFormatDC},
    {"status_dc", &CifStateObj::GetSessionStatusDC}, {"file_df", &CifStateObj::GetSessionFileDF},
    {"status_df", &CifStateObj::GetSessionStatusDF}, {"file_cc", &CifStateObj::GetSessionFileCC},
    {"status_cc", &CifStateObj::GetSessionStatusCC}, {"file_cs", &CifStateObj::GetSessionFileCS},
    {"status_cs", &CifStateObj::GetSessionStatusCS}, {"sid_code", &CifStateObj::GetSessionSIDCode},
};

struct ImportRun {
    velk_test::ChildRun child;
    std::map<std::string, std::string> report; // "import:" lines of the child
    std::string session;                       // the session folder, ending in "/"
    std::string log;                           // the import's log (threshold 10)

    std::string operator[](const std::string& key) const
    {
        auto it = report.find(key);
        return it != report.end() ? it->second : "<absent>";
    }
};

// Runs start-up for a multipart request in the site, then the import into a new session,
// and reports the handle and the state as the child saw them.
// A GET request carries the ordinary fields as its query string. With keepUploads, a request
// that the import ends leaves its upload folder for the test to read.
ImportRun run_import(const std::vector<Part>& parts, const std::string& method = "POST", bool keepUploads = false)
{
    const site_test::LaidOutSite& site = site_test::Site();
    velk_test::ChildRequest request;
    request.env = {{"REQUEST_METHOD", method},
                   {"SERVER_NAME", "velk.test"},
                   {"SERVER_PORT", "8080"},
                   {"SCRIPT_NAME", "/cgi-bin/qarn-velk/ovinrod"},
                   {"REMOTE_ADDR", kAddress}};
    if (method == "POST") {
        request.body = multipart_body(parts);
        request.env["CONTENT_TYPE"] = "multipart/form-data; boundary=" + kBoundary;
        request.env["CONTENT_LENGTH"] = std::to_string(request.body.size());
    } else {
        std::string query;
        for (const Part& p : parts) query += (query.empty() ? "" : "&") + p.name + "=" + url_encode(p.data);
        request.env["QUERY_STRING"] = query;
    }
    const std::string program = site.cgi + "/ovinrod";
    const std::string log = site.root + "/velk/scratch/import-test.log";
    std::remove(log.c_str());

    ImportRun result;
    result.child = velk_test::run_request_in_child(request, [&](entry*) {
        // A request the import ends calls exit(); the copies of the test's static objects
        // (the laid-out site among them) must not be destroyed in this child.
        on_exit([](int status, void*) {
            std::fflush(nullptr);
            _exit(status);
        }, nullptr);
        velk_get_environment(2, program.c_str());
        if (keepUploads) {
            on_exit([](int status, void*) {
                std::fflush(nullptr);
                _exit(status);
            }, nullptr);
        }
        jeq_open_log("import", log.c_str());
        jeq_set_debug_level(10);
        std::printf("import:session=%s\n", VELK_SESSION_PATH);
        std::fflush(stdout);
        mkdir(VELK_SESSION_PATH, 0770);
        {
            CifStateObj state(VELK_STATE_OBJECT_FILE_PATH, kStateBlock, CifStateObj::MODE_NEW, 0);
            std::unique_ptr<UPD_HANDLE> h(velk_file_import_drv(&state));
            std::printf("import:handle=%d %d %d %d %d %d %d %d\n", h->iDATA, h->iSF, h->iDF, h->iNC, h->iCC,
                        h->iCS, h->iDC, h->context);
            std::printf("import:postprocess=%s\n", VELK_QARN_POSTPROCESS_COMMAND);
            state.Close();
        }
        CifStateObj back(VELK_STATE_OBJECT_FILE_PATH, kStateBlock, CifStateObj::MODE_UPDATE, 0);
        for (const auto& [key, getter] : kStateColumns) {
            std::unique_ptr<char[]> value((back.*getter)());
            std::printf("import:%s=%s\n", key, value.get());
        }
        return 0;
    });
    std::istringstream lines(result.child.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("import:", 0) != 0) continue;
        const std::size_t eq = line.find('=');
        result.report[line.substr(7, eq - 7)] = line.substr(eq + 1);
    }
    result.session = result.report["session"];
    if (file_exists(log)) result.log = read_file(log);
    return result;
}

std::string gzip(const std::string& text)
{
    velk_test::RunOptions options;
    options.stdin_data = text;
    return velk_test::run_program("/bin/gzip", {"-c"}, options).out;
}

// Every file named MARKER below the site or in the working folder.
std::vector<std::string> markers()
{
    std::vector<std::string> found;
    for (const std::string& root : {site_test::Site().root, fs::current_path().string()}) {
        for (const auto& e : fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied)) {
            if (e.path().filename() == "MARKER") found.push_back(e.path().string());
        }
    }
    return found;
}

// File names a depositor may send that a shell would read as more than a name.
const char* const kHostileNames[] = {
    "my data file.cif",       "it's mine.cif",           "x;touch MARKER;.cif", "$(touch MARKER)$HOME.cif",
    "`touch MARKER`!1.cif",   "a!!b !-1 !touch.cif",     "a&&touch MARKER||b.cif", "x'; touch MARKER; '.cif",
};

TEST(FileImport, HostileNamesAreCopiedUnderTheRootName)
{
    ASSERT_SITE_LAID_OUT();
    for (const char* name : kHostileNames) {
        const std::string content = std::string("data_upload\n_entry.id '") + name + "'\n";
        const ImportRun r = run_import({{"fileid", name, content}, {"ftype", std::nullopt, "cif"}});
        ASSERT_EQ(r.child.status, 0) << name << "\n" << r.child.out;
        EXPECT_EQ(read_file(r.session + "new-entry.cif"), content) << name;
        EXPECT_EQ(r["handle"], "1 0 0 0 0 0 0 1") << name;
        EXPECT_EQ(r["status_coords"], "loaded") << name;
        EXPECT_EQ(r["format_coords"], "cif") << name;
        EXPECT_TRUE(r["file_coords"].ends_with(std::string("/") + name)) << r["file_coords"];
        EXPECT_EQ(markers(), std::vector<std::string>{}) << name;
    }
}

TEST(FileImport, EveryKindOfFileWithHostileNames)
{
    ASSERT_SITE_LAID_OUT();
    const std::string star = read_file(velk_test::testdata_path("entry-15000-v3.str"));
    const std::string constraints = "restraints; `touch MARKER`\n";
    const ImportRun r = run_import({
        {"fileid", "shifts $(touch MARKER) it's!.str", star},
        {"ftype", std::nullopt, "nmrstr"},
        {"ncfileid", "cons;touch MARKER;.mr.gz", gzip(constraints)},
        {"ncftype", std::nullopt, "mr"},
        {"dcfileid", "collect 'x'.txt", "collection\n"},
        {"dcftype", std::nullopt, "txt"},
        {"dffileid", "form!.txt", "form\n"},
        {"ccfileid", "cc $HOME.dat", "couplings\n"},
        {"csfileid", "cs`id`.dat", "shifts\n"},
    });
    ASSERT_EQ(r.child.status, 0) << r.child.out;
    EXPECT_EQ(r["handle"], "1 0 1 1 1 1 1 1");
    const std::string converted = read_file(r.session + "new-entry.cif");
    EXPECT_NE(converted.find("data_"), std::string::npos) << "the NMR-STAR upload was converted:\n" << r.log;
    EXPECT_EQ(read_file(r.session + "new-entry-nc.mr"), constraints);
    EXPECT_EQ(read_file(r.session + "new-entry-dc.txt"), "collection\n");
    EXPECT_EQ(read_file(r.session + "new-entry-form.txt"), "form\n");
    EXPECT_EQ(read_file(r.session + "new-entry-cc.any"), "couplings\n");
    EXPECT_EQ(read_file(r.session + "new-entry-cs.any"), "shifts\n");
    EXPECT_TRUE(r["file_coords"].ends_with("/shifts $(touch MARKER) it's!.cif")) << r["file_coords"];
    EXPECT_EQ(r["format_coords"], "cif");
    EXPECT_EQ(r["format_nc"], "mr");
    EXPECT_EQ(r["format_dc"], "txt");
    for (const char* status : {"status_coords", "status_nc", "status_dc", "status_df", "status_cc", "status_cs"})
        EXPECT_EQ(r[status], "loaded") << status;
    EXPECT_TRUE(r["file_cs"].ends_with("/cs`id`.dat")) << r["file_cs"];
    // The converter's own log lies beside the upload, written by the csh redirection.
    EXPECT_TRUE(file_exists(r["file_coords"].substr(0, r["file_coords"].size() - 4) + ".str.out"));
    EXPECT_EQ(markers(), std::vector<std::string>{});
}

TEST(FileImport, CompressedFilesAreExpandedAndFiltered)
{
    ASSERT_SITE_LAID_OUT();
    const std::string text = "data_x\n_entry.title 'caf\xc3\xa9'\n";
    const std::string seven_bit = "data_x\n_entry.title 'caf'\n";
    struct Case {
        const char* name;
        const char* type;
        std::string data;
        const char* target;
        std::string content;
    };
    const Case cases[] = {
        {"data.cif.gz", "cif", gzip(text), "new-entry.cif", seven_bit},
        // Debian's gzip reads what the other expander is configured for as well.
        {"data.cif.Z", "cif", gzip(text), "new-entry.cif", seven_bit},
        {"data.str.gz", "star", gzip(text), "new-entry.unknown", seven_bit},
        // The extensions in any letter case, and zip, as the upload program takes them.
        {"data.cif.GZ", "cif", gzip(text), "new-entry.cif", seven_bit},
        {"data.cif.z", "cif", gzip(text), "new-entry.cif", seven_bit},
        {"data.cif.zip", "cif", velk_test::zip_of_text(text, "data.cif"), "new-entry.cif", seven_bit},
        {"data.str.Zip", "star", velk_test::zip_of_text(text, "data.str"), "new-entry.unknown", seven_bit},
        // Only a name that holds more than the extension is compressed.
        {".gz", "cif", "data_dot\n", "new-entry.cif", "data_dot\n"},
        {"data.tgz", "cif", "data_tgz\n", "new-entry.cif", "data_tgz\n"},
        {"data.str", "star", "data_plain\n", "new-entry.str", "data_plain\n"},
        {"model.pdb", "pdb", "ATOM\n", "new-entry.pdb", "ATOM\n"},
        {"model.xyz", "xyz", "ATOM\n", "new-entry.unknown", "ATOM\n"},
    };
    for (const Case& c : cases) {
        const ImportRun r = run_import({{"fileid", c.name, c.data}, {"ftype", std::nullopt, c.type}});
        ASSERT_EQ(r.child.status, 0) << c.name;
        EXPECT_EQ(read_file(r.session + c.target), c.content) << c.name << "\n" << r.log;
        EXPECT_EQ(r["handle"], "1 0 0 0 0 0 0 1") << c.name;
    }
}

TEST(FileImport, BrokenCompressedFileIsRecordedAsRunAndLogged)
{
    ASSERT_SITE_LAID_OUT();
    const ImportRun r = run_import({{"fileid", "broken.cif.gz", "not gzip data"}, {"ftype", std::nullopt, "cif"}});
    ASSERT_EQ(r.child.status, 0);
    EXPECT_EQ(r["handle"], "1 0 0 0 0 0 0 1");
    EXPECT_EQ(r["status_coords"], "loaded");
    EXPECT_NE(r.log.find("expanding"), std::string::npos) << r.log;
}

// A compressed upload that expands to one byte more than an upload may be, in each compression
// the import expands: the expansion stops at the bound and nothing of it is kept.
TEST(FileImport, AnUploadThatExpandsPastTheBoundIsNotKept)
{
    ASSERT_SITE_LAID_OUT();
    const unsigned long long bound = VELK_UPLOAD_LIMIT;
    const struct Case {
        const char* name;
        std::string bomb;
    } cases[] = {
        {"data.cif.gz", velk_test::gzip_of_zeros(bound + 1)},
        {"data.cif.Z", velk_test::compress_of_zeros(bound + 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImportRun r = run_import({{"fileid", c.name, c.bomb}, {"ftype", std::nullopt, "cif"}});
        ASSERT_EQ(r.child.status, 0) << r.child.out;
        EXPECT_FALSE(file_exists(r.session + "new-entry.cif"));
        EXPECT_NE(r.log.find("is too large once unpacked: more than 209715200 bytes; nothing of it is kept"),
                  std::string::npos)
            << r.log;
    }
}

TEST(FileImport, WithoutUploadsTheSessionStartsFromTheDefaultEntry)
{
    ASSERT_SITE_LAID_OUT();
    const std::string C = site_test::Site().config + "/";
    const ImportRun r = run_import({{"email", std::nullopt, "depositor@velk.test"}});
    ASSERT_EQ(r.child.status, 0) << r.child.out;
    EXPECT_EQ(r["handle"], "1 0 0 0 0 0 0 1");
    EXPECT_EQ(r["file_coords"], "new-entry.cif");
    EXPECT_EQ(r["format_coords"], "cif");
    EXPECT_EQ(r["status_coords"], "loaded");
    EXPECT_EQ(r["file_nc"], "?");
    const std::pair<std::string, std::string> copies[] = {
        {"default-entry.cif", "new-entry.cif"},     {"default-entry.odb", "Table-db.odb"},
        {"table_dict.str", "table_dict.str"},       {"dict.cif", "dict.cif"},
        {"nmrcifmatch.cif", "nmrcifmatch.cif"},     {"postprocess_velk.str", "postprocess_velk.str"},
        {"View-qarn.cif", "View-qarn.cif"},         {"cif_qarn.dic.odb", "cif_qarn.dic.odb"},
    };
    for (const auto& [config, session] : copies) {
        ASSERT_TRUE(file_exists(r.session + session)) << session;
        EXPECT_EQ(read_file(r.session + session), read_file(C + config)) << session;
    }
    EXPECT_EQ(r["postprocess"], site_test::Site().root + "/localbin/bin/sh velk_postprocess_from_cgi");
}

// ---- outside programs of the import held to the site's bound

// A value of a query with its %XX escapes undone.
std::string url_decoded(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The operation driver's start of a new session, posted as the start page posts it (the fields
// of sorbane's refresh, those of the file in place of the refresh's own), its processes marked.
velk_test::RunResult start_session_with(const std::string& query, const std::vector<Part>& file,
                                        const std::string& mark)
{
    std::vector<Part> parts = file;
    std::istringstream fields(query);
    for (std::string field; std::getline(fields, field, '&');) {
        const std::size_t eq = field.find('=');
        const std::string name = field.substr(0, eq);
        if (std::any_of(file.begin(), file.end(), [&](const Part& p) { return p.name == name; })) continue;
        parts.push_back({name, std::nullopt, eq == std::string::npos ? "" : url_decoded(field.substr(eq + 1))});
    }
    velk_test::RunOptions options = nav_test::cgi_options("ovinrod", "POST");
    options.stdin_data = multipart_body(parts);
    options.env["CONTENT_TYPE"] = "multipart/form-data; boundary=" + kBoundary;
    options.env["CONTENT_LENGTH"] = std::to_string(options.stdin_data.size());
    options.env[bounded_test::kMarkVariable] = mark;
    options.unset_env = {"QUERY_STRING"};
    return nav_test::run_program_of_site("ovinrod", options);
}

// A session's start that was stopped at a bound of its outside programs records nothing of the
// import in the session's state, and the next request of the session (within `seconds`) starts it.
void expect_nothing_recorded_and_the_next_request_starts(const std::string& id, const std::string& query,
                                                         const std::string& mark, int seconds)
{
    for (const char* column : {"file_status_coords", "file_name_coords", "restartable"})
        EXPECT_EQ(nav_test::state_value(id, column), "?") << column;
    velk_test::RunOptions next = nav_test::cgi_options("ovinrod", "GET");
    next.env["QUERY_STRING"] = query;
    next.env[bounded_test::kMarkVariable] = mark;
    const velk_test::RunResult started =
        bounded_test::within(
            std::chrono::seconds(seconds), "the next request",
            [&] { return nav_test::run_program_of_site("ovinrod", next); },
            [&] { bounded_test::end_processes_marked(mark); })
            .result;
    EXPECT_EQ(started.status, 0) << started.err;
    EXPECT_NE(nav_test::location_of(started.out).find("/tessivar?"), std::string::npos) << started.out;
    EXPECT_EQ(nav_test::state_value(id, "file_status_coords"), "loaded");
}

// An outside program of the import that hangs, with a process of its own behind it, is stopped
// at the site's bound: the session's start is answered within the bound by a page that names the
// step, no process of the request is left, the session's state records nothing of the import,
// and the next request of the session starts it.
TEST(FileImport, AnOutsideProgramOfTheImportThatHangsIsStoppedAtTheBound)
{
    ASSERT_SITE_LAID_OUT();
    const std::string unpacker = site_test::Site().root + "/localbin/hanging-unpacker";
    const struct Case {
        const char* what;
        std::string program; // put in place, a program that hangs
        std::vector<std::pair<std::string, std::string>> config;
        std::vector<Part> file;
        const char* told;
    } cases[] = {
        {"the NMR-STAR conversion", "bodrenel", {},
         {{"fileid", "shifts.str", read_file(velk_test::testdata_path("entry-15000-v3.str"))},
          {"ftype", std::nullopt, "nmrstr"}},
         "Your upload could not be brought into the session: the conversion of the NMR-STAR file to the deposition "
         "tables did not finish within 2 seconds and was stopped, and the session was not started from it."},
        {"the decompression", unpacker, {{"HT_GZCAT_COMMAND", unpacker}},
         {{"fileid", "entry.cif.gz", gzip("data_x\n")}, {"ftype", std::nullopt, "cif"}},
         "Your upload could not be brought into the session: the decompression of a compressed file did not finish "
         "within 2 seconds and was stopped, and the session was not started from it."},
        // The editor driver's translation of the imported PDB file, once the import is done.
        {"the translation of the coordinate file", site_test::Site().root + "/dovy/bin/corvix-v8.01-O", {},
         {{"fileid", "entry.pdb", "ATOM      1  N   SER A   2      11.104  13.207   2.100  1.00  0.00           N\n"},
          {"ftype", std::nullopt, "pdb"}},
         "Your upload could not be brought into the session: the translation of the coordinate file did not finish "
         "within 2 seconds and was stopped, and the session was not started from it."},
        // The expander ends at once; the filter it feeds is of the same run and ends at its bound.
        {"the 7-bit filter of the decompression", site_test::Site().root + "/utils/bin/ulbrathe", {},
         {{"fileid", "entry.cif.gz", gzip("data_x\n")}, {"ftype", std::nullopt, "cif"}},
         "Your upload could not be brought into the session: the decompression of a compressed file did not finish "
         "within 2 seconds and was stopped, and the session was not started from it."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::pair<std::string, std::string>> config = c.config;
        config.emplace_back("CONVERTER_TIME_LIMIT_SECONDS", "2");
        const site_test::Configured bound(config);
        const std::string query = nav_test::started_session_query();
        const std::string id = nav_test::param("?" + query, "ufid");
        const std::string mark = bounded_test::new_mark();
        const auto unstick = [&] { bounded_test::end_processes_marked(mark); };
        velk_test::RunResult r;
        {
            const site_test::ReplacedProgram hanging(c.program, bounded_test::kHangingProgram);
            const auto run = bounded_test::within(std::chrono::seconds(20), "the session's start",
                                                  [&] { return start_session_with(query, c.file, mark); }, unstick);
            r = run.result;
            EXPECT_GE(run.took, std::chrono::seconds(2));
            EXPECT_LT(run.took, std::chrono::seconds(2 + 10));
        }
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("File Upload Error ..."), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.told), std::string::npos) << r.out;
        EXPECT_TRUE(bounded_test::none_left(mark)) << "a process of the request was left";
        expect_nothing_recorded_and_the_next_request_starts(id, query, mark, 20);
    }
}

// The expander and the 7-bit filter it feeds are one process group, led by the expander and
// other than the import's own, so that the bound ends both and no signal meant for them reaches
// the request: each records its pid and group, and the expanded text still comes through.
TEST(FileImport, TheExpanderAndItsFilterAreOneProcessGroupOfTheirOwn)
{
    ASSERT_SITE_LAID_OUT();
    TempDir records;
    const std::string expander = site_test::Site().root + "/localbin/recording-unpacker";
    const std::string record = "echo \"$$ $(ps -o pgid= -p $$ | tr -d ' ') $(ps -o pgid= -p $PPID | tr -d ' ')\" > ";
    const site_test::ReplacedProgram unpacker(
        expander, "#!/bin/bash\n" + record + records.file("expander") + "\nexec gzip -dc \"$@\"\n");
    const site_test::ReplacedProgram filter(site_test::Site().root + "/utils/bin/ulbrathe",
                                            "#!/bin/bash\n" + record + records.file("filter") + "\nexec cat\n");
    const site_test::Configured configured(
        std::vector<std::pair<std::string, std::string>>{{"HT_GZCAT_COMMAND", expander}});
    const ImportRun r = run_import({{"fileid", "data.cif.gz", gzip("data_x\n")}, {"ftype", std::nullopt, "cif"}});
    ASSERT_EQ(r.child.status, 0) << r.log;
    EXPECT_EQ(read_file(r.session + "new-entry.cif"), "data_x\n") << r.log;
    // Each record: the program's pid, its group and its parent's group.
    pid_t expanding = 0, expandGroup = 0, importGroup = 0, filtering = 0, filterGroup = 0;
    std::istringstream(read_file(records.file("expander"))) >> expanding >> expandGroup >> importGroup;
    std::istringstream(read_file(records.file("filter"))) >> filtering >> filterGroup;
    ASSERT_GT(expanding, 0);
    ASSERT_GT(filtering, 0);
    EXPECT_EQ(expandGroup, expanding) << "the expander leads no group of its own";
    EXPECT_EQ(filterGroup, expanding) << "the filter is not in the expander's group";
    EXPECT_NE(importGroup, expandGroup) << "the programs are in the import's own group";
}

// A stand-in for an outside program that writes four times the site's output limit (a flood with
// an end, so that a runner that lets it through fails the test instead of filling the disk) and,
// when it was let finish, says so in `finished`.
std::string flooding_program(const std::string& finished)
{
    return "#!/bin/sh\nyes | head -c " + std::to_string(4 * (16LL << 20)) + "\necho finished > '" + finished + "'\n";
}

// What a log of a line stopped at the output limit holds: the first 64 KiB of the flood and the
// line that says why it ends there.
std::string cut_flood_log()
{
    std::string kept;
    while (kept.size() < 65536) kept += "y\n";
    return kept + "The command wrote more than 16777216 bytes and was stopped; only the first 65536 bytes of it are "
                  "kept.\n";
}

// An outside program of a session's start that floods its output is ended at the site's limit,
// with what it started: the start is answered by a page that names the step, the program's log
// keeps only the first part of the flood, the session's state records nothing of the import, and
// the next request of the session starts it. The NMR-STAR converter's log lies beside the upload,
// in the request's upload folder, which goes with the request; the import run in a child that
// keeps that folder shows what the log kept.
TEST(FileImport, AnOutsideProgramOfTheImportThatFloodsIsStoppedAtTheLimit)
{
    ASSERT_SITE_LAID_OUT();
    const std::string star = read_file(velk_test::testdata_path("entry-15000-v3.str"));
    const struct Case {
        const char* what;
        std::string program; // put in place, a program that floods
        std::vector<Part> file;
        const char* told;
        const char* log; // the program's log in the session folder ("": none there)
    } cases[] = {
        {"the NMR-STAR conversion", "bodrenel", {{"fileid", "shifts.str", star}, {"ftype", std::nullopt, "nmrstr"}},
         "Your upload could not be brought into the session: the conversion of the NMR-STAR file to the deposition "
         "tables wrote more than 16777216 bytes of output and was stopped, and the session was not started from it.",
         ""},
        // The editor driver's translation of the imported PDB file, once the import is done.
        {"the translation of the coordinate file", site_test::Site().root + "/dovy/bin/corvix-v8.01-O",
         {{"fileid", "entry.pdb", "ATOM      1  N   SER A   2      11.104  13.207   2.100  1.00  0.00           N\n"},
          {"ftype", std::nullopt, "pdb"}},
         "Your upload could not be brought into the session: the translation of the coordinate file wrote more than "
         "16777216 bytes of output and was stopped, and the session was not started from it.",
         "TRANSLATOR.ERR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string query = nav_test::started_session_query();
        const std::string id = nav_test::param("?" + query, "ufid");
        const std::string mark = bounded_test::new_mark();
        const auto unstick = [&] { bounded_test::end_processes_marked(mark); };
        TempDir records;
        velk_test::RunResult r;
        {
            const site_test::ReplacedProgram flooding(c.program, flooding_program(records.file("finished")));
            r = bounded_test::within(std::chrono::seconds(60), "the session's start",
                                     [&] { return start_session_with(query, c.file, mark); }, unstick)
                    .result;
        }
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("File Upload Error ..."), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.told), std::string::npos) << r.out;
        EXPECT_FALSE(file_exists(records.file("finished"))) << "the program was not ended at the limit";
        EXPECT_TRUE(bounded_test::none_left(mark)) << "a process of the request was left";
        if (c.log[0] != '\0') {
            EXPECT_TRUE(read_file(nav_test::session_dir(id) + c.log) == cut_flood_log());
        }
        expect_nothing_recorded_and_the_next_request_starts(id, query, mark, 60);
    }

    // The converter's log, where the import's upload folder is kept.
    TempDir records;
    const std::string name = "shifts-" + bounded_test::new_mark() + ".str";
    ImportRun r;
    {
        const site_test::ReplacedProgram flooding("bodrenel", flooding_program(records.file("finished")));
        r = run_import({{"fileid", name, star}, {"ftype", std::nullopt, "nmrstr"}}, "POST", true);
    }
    EXPECT_EQ(r.child.status, 0) << r.child.out;
    EXPECT_NE(r.child.out.find(cases[0].told), std::string::npos) << r.child.out;
    EXPECT_EQ(r.report.count("handle"), 0u) << "the import went on";
    EXPECT_FALSE(file_exists(records.file("finished"))) << "the converter was not ended at the limit";
    std::vector<std::string> logs;
    for (const auto& e : fs::recursive_directory_iterator(nav_test::upload_area()))
        if (e.path().filename() == name + ".out") logs.push_back(e.path().string());
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_TRUE(read_file(logs.front()) == cut_flood_log()) << fs::file_size(logs.front()) << " bytes";
    fs::remove_all(fs::path(logs.front()).parent_path());
    EXPECT_NE(r.log.find("the import stopped: the conversion of the NMR-STAR file to the deposition tables wrote "
                         "more than 16777216 bytes of output"),
              std::string::npos)
        << r.log;
}

// ---- re-open of archived depositions

struct ArchiveCase {
    const char* what;
    const char* sidcode;
    const char* logged; // a line the log must hold
};

TEST(FileImport, ReopenByArchiveCodeIsRefusedWithoutAStaffToken)
{
    ASSERT_SITE_LAID_OUT();
    const std::string archive = site_test::Site().root + "/archive/";
    fs::create_directories(archive + "qarn/abc1");
    write_file(archive + "qarn/abc1/abc1.cif", "data_abc1\n");
    // A folder inside the archive that leads out of it.
    TempDir outside;
    fs::create_directories(outside.path() + "/abc3");
    write_file(outside.path() + "/abc3/abc3.cif", "data_abc3\n");
    if (!fs::exists(archive + "qarn/abc3")) fs::create_directory_symlink(outside.path() + "/abc3", archive + "qarn/abc3");

    const ArchiveCase cases[] = {
        {"an archived deposition, code in capitals", "ABC1",
         "re-open of archived deposition abc1 requested from 192.0.2.7"},
        {"the refusal", "aBc1", "refused the re-open of abc1 from 192.0.2.7: no valid staff token"},
        {"a code without an archived file", "abc2", "re-open of archived deposition abc2 requested from 192.0.2.7"},
        {"a path for a code", "../qarn/abc1", "refused a re-open request from 192.0.2.7: not an archive code"},
        {"a code with a blank", "abc1 x", "refused a re-open request from 192.0.2.7: not an archive code"},
        {"a code whose folder leads out of the archive", "abc3", "lies outside the archive"},
    };
    for (const ArchiveCase& c : cases) {
        const ImportRun r = run_import({{"sidcode", std::nullopt, c.sidcode}, {"archdir", std::nullopt, "qarn"}});
        EXPECT_EQ(r.child.status, 0) << c.what;
        EXPECT_NE(r.child.out.find("File Upload Error ..."), std::string::npos) << c.what << "\n" << r.child.out;
        EXPECT_EQ(r.report.count("handle"), 0u) << c.what << ": the import went on";
        EXPECT_FALSE(file_exists(r.session + "new-entry.cif")) << c.what;
        EXPECT_NE(r.log.find(c.logged), std::string::npos) << c.what << "\n" << r.log;
    }
}

TEST(FileImport, ReopenByArchiveCodeNeedsAStaffTokenThatIsKnownAndFresh)
{
    ASSERT_SITE_LAID_OUT();
    const std::string archive = site_test::Site().root + "/archive/";
    fs::create_directories(archive + "qarn/abc4");
    write_file(archive + "qarn/abc4/abc4.cif", "data_abc4\n");
    const std::string tokens = site_test::Site().root + "/velk/scratch/staff-tokens/";
    const std::optional<std::string> fresh = staff_token_issue(tokens, "annotator7");
    const std::optional<std::string> expired = staff_token_issue(tokens, "annotator7", -1);
    ASSERT_TRUE(fresh && expired);

    const struct {
        const char* what;
        std::string token;
        const char* method;
        bool granted;
    } cases[] = {
        {"a fresh token", *fresh, "POST", true},
        {"an expired token", *expired, "POST", false},
        {"a forged token", std::string(64, 'f'), "POST", false},
        // A token in a URL lands in histories and logs: it counts only when posted.
        {"a fresh token sent by GET", *fresh, "GET", false},
    };
    for (const auto& c : cases) {
        const ImportRun r = run_import({{"sidcode", std::nullopt, "ABC4"},
                                        {"archdir", std::nullopt, "qarn"},
                                        {"staff_token", std::nullopt, c.token}},
                                       c.method);
        EXPECT_EQ(r.child.status, 0) << c.what;
        EXPECT_EQ(r.report.count("handle"), c.granted ? 1u : 0u) << c.what << "\n" << r.child.out;
        EXPECT_EQ(file_exists(r.session + "new-entry.cif"), c.granted) << c.what;
        if (c.granted) {
            EXPECT_EQ(read_file(r.session + "new-entry.cif"), "data_abc4\n");
            EXPECT_EQ(r["sid_code"], "ABC4");
        }
    }
}

TEST(FileImport, GrantedReopenCopiesTheArchivedFile)
{
    TempDir dir;
    const std::string session = dir.path() + "/session/";
    fs::create_directories(session);
    write_file(dir.file("abc1.cif"), "data_abc1\n");
    velk_set_text(VELK_SESSION_PATH, session.c_str());
    VELK_APPL_CONTEXT_TYPE = 1;
    {
        CifStateObj state(dir.file("StateObj.odb").c_str(), kStateBlock, CifStateObj::MODE_NEW, 0);
        std::unique_ptr<UPD_HANDLE> h(import_archived_entry(&state, "ABC1", "abc1", dir.file("abc1.cif")));
        EXPECT_EQ(h->iDATA, 1);
        EXPECT_EQ(h->iNC + h->iDC + h->iDF + h->iCC + h->iCS + h->iSF, 0);
        EXPECT_EQ(h->context, 1);
        state.Close();
    }
    CifStateObj back(dir.file("StateObj.odb").c_str(), kStateBlock, CifStateObj::MODE_UPDATE, 0);
    const std::pair<char* (CifStateObj::*)(), const char*> expected[] = {
        {&CifStateObj::GetSessionFileCoords, "abc1.cif"}, {&CifStateObj::GetSessionFormatCoords, "cif"},
        {&CifStateObj::GetSessionStatusCoords, "loaded"}, {&CifStateObj::GetSessionSIDCode, "ABC1"}};
    for (const auto& [getter, value] : expected) {
        std::unique_ptr<char[]> got((back.*getter)());
        EXPECT_STREQ(got.get(), value);
    }
    EXPECT_EQ(read_file(session + "new-entry.cif"), "data_abc1\n");
    velk_reset_globals();
}

TEST(FileImport, ArchiveCodes)
{
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"ABC1", "abc1"}, {"bmr_15000-x", "bmr_15000-x"}, {"", std::nullopt},  {"..", std::nullopt},
        {"a/b", std::nullopt}, {"a b", std::nullopt},   {"a.cif", std::nullopt}, {"\xc3\x89t\xc3\xa9", std::nullopt},
    };
    for (const auto& [sent, normal] : cases) {
        std::string code = sent;
        EXPECT_EQ(normalize_archive_code(code), normal.has_value()) << sent;
        if (normal) {
            EXPECT_EQ(code, *normal);
        }
    }
}

// ---- names and extensions

TEST(FileImport, ExtensionCutLooksOnlyAtTheFileName)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/w/upload/2026-12-17.velk.test.8080.ab12/shifts.str", "/w/upload/2026-12-17.velk.test.8080.ab12/shifts.cif"},
        {"/w/upload/2026-12-17.velk.test.8080.ab12/shifts", "/w/upload/2026-12-17.velk.test.8080.ab12/shifts.cif"},
        {"/w/up.load/a.b.str", "/w/up.load/a.b.cif"},
        {"shifts", "shifts.cif"},
    };
    for (const auto& [path, converted] : cases) EXPECT_EQ(replace_file_extension(path, ".cif"), converted);
}

TEST(FileImport, CaptureExtensions)
{
    struct Case {
        const char* type;
        const char* compressed;
        const char* plain;
    };
    const Case cases[] = {
        {"pdb", "pdb", "pdb"}, {"cifeps", "cifeps", "cifeps"}, {"nmrif", "cif", "cif"}, {"cif", "cif", "cif"},
        {"txt", "txt", "txt"}, {"mr", "mr", "mr"},             {"any", "any", "any"},   {"other", "other", "other"},
        {"star", "unknown", "str"}, {"html", "html", "html"},  {"CIF", "unknown", "unknown"}, {"", "unknown", "unknown"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(capture_extension(c.type, true), c.compressed) << c.type;
        EXPECT_STREQ(capture_extension(c.type, false), c.plain) << c.type;
    }
}

TEST(FileImport, CaptureNeedsEveryArgument)
{
    TempDir dir;
    write_file(dir.file("up.cif"), "data_x\n");
    const std::string d = dir.path() + "/";
    const std::string f = dir.file("up.cif");
    EXPECT_EQ(capture_input_data(nullptr, "cif", d.c_str(), "r"), 0);
    EXPECT_EQ(capture_input_data(f.c_str(), "", d.c_str(), "r"), 0);
    EXPECT_EQ(capture_input_data(f.c_str(), "cif", nullptr, "r"), 0);
    EXPECT_EQ(capture_input_data(f.c_str(), "cif", d.c_str(), ""), 0);
    EXPECT_FALSE(file_exists(dir.file("r.cif")));
    EXPECT_EQ(capture_input_data("up.cif", "cif", d.c_str(), "r"), 1) << "a relative name lies in the folder";
    EXPECT_EQ(read_file(dir.file("r.cif")), "data_x\n");
    EXPECT_EQ(capture_input_data("absent.cif", "cif", d.c_str(), "s"), 1) << "a failed capture still ran";
}

TEST(FileImport, AuxFilesGoToTheArchiveUnderTheirName)
{
    TempDir dir;
    fs::create_directories(dir.file("session"));
    fs::create_directories(dir.file("archive"));
    write_file(dir.file("session/new-entry-nc.mr"), "nc\n");
    write_file(dir.file("session/new-entry-cs.any"), "cs\n");
    const std::string session = dir.file("session") + "/";
    const std::string archive = dir.file("archive") + "/";
    update_aux_files("bmr15000", session.c_str(), archive.c_str());
    EXPECT_EQ(read_file(archive + "bmr15000.mr"), "nc\n");
    EXPECT_EQ(read_file(archive + "bmr15000-cs.any"), "cs\n");
    EXPECT_FALSE(file_exists(archive + "bmr15000-cc.any")) << "a missing capture is skipped";
    update_aux_files("../escape", session.c_str(), archive.c_str());
    EXPECT_FALSE(file_exists(dir.file("escape.mr")));
}

} // namespace
