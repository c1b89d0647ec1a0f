// Damaged session files, as a disk error, a killed writer or a careless hand leaves them:
// missing, emptied, cut short or overwritten. Every program that reads such a file answers
// with a page (never no answer or a crash), and no file that held data is emptied, replaced
// by a default or rewritten from what could not be read: a damaged table, state or flag file
// is refused with the site's error page and the session left byte for byte as it was; only
// the restart may build the view anew, from the site's configuration, keeping every value
// of the depositor's tables.
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../forms/SubmittedForm.h"
#include "../site/SiteFixture.h"
#include "../upload/UploadSite.h"
#include "CifFileObj.h"
#include "FaultProcess.h"
#include "SessionFileChecks.h"
#include "SessionHold.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using fault_test::sessions;
using site_test::Site;
using velk_test::file_exists;
using velk_test::read_file;
using velk_test::write_file;

const char kUntouchedSave[] = "entry_information";

enum class Damage { Missing, Emptied, CutShort, Overwritten };

const struct {
    Damage damage;
    const char* name;
} kDamages[] = {
    {Damage::Missing, "missing"},
    {Damage::Emptied, "emptied"},
    {Damage::CutShort, "cut-short"},
    {Damage::Overwritten, "overwritten"},
};

std::string scratch(const std::string& id) { return Site().root + "/velk/scratch/qarn-velk/" + id + "/"; }

// The sanitizers' settings of the programs run here: as the test's own, without the leak
// check at exit. The answers are what this test looks at, and a sanitizer's report of a
// memory or undefined-behaviour fault is caught in them (see check_damaged); the leak scan
// would cost most of each short request's time, many hundred times over.
std::map<std::string, std::string> sanitizer_environment()
{
    const char* asan = std::getenv("ASAN_OPTIONS");
    return {{"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":detect_leaks=0"}};
}

velk_test::RunResult run(const std::string& program, const std::string& method, const std::string& data)
{
    velk_test::RunOptions o;
    o.env = sanitizer_environment();
    for (const auto& [name, value] : fault_test::cgi_environment(program, method == "GET" ? data : ""))
        o.env[name] = value;
    o.env["REQUEST_METHOD"] = method;
    o.unset_env = {"CONTENT_LENGTH", "CONTENT_TYPE"};
    if (method == "POST") {
        o.env["CONTENT_TYPE"] = "application/x-www-form-urlencoded";
        o.env["CONTENT_LENGTH"] = std::to_string(data.size());
        o.stdin_data = data;
        o.env.erase("QUERY_STRING");
        o.unset_env.push_back("QUERY_STRING");
    }
    o.cwd = Site().cgi;
    return velk_test::run_program(Site().cgi + "/" + program, {}, o);
}

// A session as a depositor leaves it after a while: started by sorbane, prepared by ovinrod,
// a form opened, the upload page seen and the session restarted, an upload's progress on
// record. Made once; each
// case works on a copy. The untouched save of its entry form, with the session id as "@ID@".
struct Template {
    std::string id;
    std::string save;
};

const Template& template_session()
{
    static const Template t = [] {
        Template made;
        const velk_test::RunResult start = run("sorbane", "GET", "context=deposit-en");
        made.id = fault_test::refreshed_session(start.out);
        if (made.id.empty()) return made;
        const std::string refresh = start.out.substr(start.out.find("/ovinrod?") + 9);
        run("ovinrod", "GET", refresh.substr(0, refresh.find('"')));
        const std::string common = "ufid=" + made.id + "&context=deposit-en";
        const velk_test::RunResult form = run("grenwick", "GET", common + "&action=new&grpid=" + kUntouchedSave);
        run("drunmel", "GET", common);
        // One restart, so that every table of the view is in the table file as a restart
        // leaves it.
        run("ovinrod", "GET", common + "&op=edit");
        write_file(sessions() + made.id + "/progressBar.txt", "Inserting\n60\n");
        std::string save = folweth_test::submitted_body(form.out, "Save Changes");
        for (std::size_t at; (at = save.find(made.id)) != std::string::npos;) save.replace(at, made.id.size(), "@ID@");
        made.save = save;
        return made;
    }();
    return t;
}

// The requests of the programs that read session files, for session id, by name.
using Request = std::function<velk_test::RunResult(const std::string& id)>;

Request request_named(const std::string& name)
{
    const auto common = [](const std::string& id) { return "ufid=" + id + "&context=deposit-en"; };
    const auto get = [common](const char* program, const char* more) {
        return [=](const std::string& id) { return run(program, "GET", common(id) + more); };
    };
    const std::map<std::string, Request> requests = {
        {"sorbane", get("sorbane", "")},
        {"ovinrod edit", get("ovinrod", "&op=edit")},
        {"ovinrod validate", get("ovinrod", "&op=validate")},
        {"grenwick", get("grenwick", "")},
        {"folweth",
         [](const std::string& id) {
             std::string save = template_session().save;
             for (std::size_t at; (at = save.find("@ID@")) != std::string::npos;) save.replace(at, 4, id);
             return run("folweth", "POST", save);
         }},
        {"drunmel page", get("drunmel", "")},
        {"drunmel upload",
         [](const std::string& id) {
             return upload_test::post({{"ufid", id},
                                       {"upload_submit", "Upload File"},
                                       {"upload_category", "NMR-STAR file"},
                                       {"upload_category_0", "assigned chemical shifts"}},
                                      {{"upload_fname", "small.str", "data_small\n"}}, sanitizer_environment());
         }},
        {"tessivar", get("tessivar", "&blockid=new_entry")},
        {"plovessin", get("plovessin", "&prvmode=deposit")},
        {"lurquet", get("lurquet", "&newViewMode=QARN+only&whichRefresh=top")},
        {"fennory", get("fennory", "&itemid=_Entry.Title")},
        {"casvary preview", [common](const std::string& id) {
             return run("casvary", "POST",
                        common(id) + "&preview+e-mail=depositor%40example.org&submit_button=GENERATE+PREVIEW+ONLY");
         }},
        {"casvary deposit",
         [common](const std::string& id) { return run("casvary", "POST", common(id) + "&submit_button=DEPOSIT+ENTRY"); }},
        {"bixomer", [](const std::string& id) { return run("bixomer", "GET", "queryType=progress_bar&ufid=" + id); }},
    };
    return requests.at(name);
}

void damage(const std::string& path, Damage how)
{
    const std::string bytes = read_file(path);
    switch (how) {
    case Damage::Missing: fs::remove(path); break;
    case Damage::Emptied: write_file(path, ""); break;
    case Damage::CutShort: write_file(path, bytes.substr(0, bytes.size() / 2)); break;
    case Damage::Overwritten: {
        std::string noise(bytes.size(), '\0');
        for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919 + 13) % 251);
        write_file(path, noise);
        break;
    }
    }
}

// Every plain file of the session folder and its bytes.
// The session's files by name. The session's hold file is left out: what it holds is only
// whether its last holder let it go in order, which a request that refuses by ending at once
// does not do.
std::map<std::string, std::string> files_of(const std::string& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file() && e.path().filename() != kSessionHoldFile) files[e.path().filename()] = read_file(e.path());
    return files;
}

// Every table of a table file with its rows and columns; "unreadable" when it does not read
// whole.
std::string shape_of(const std::string& path)
{
    CifFileObj file(path.c_str(), READ_MODE, 140, "?", 0, 0);
    if (!table_file_reads_whole(file)) return "unreadable";
    std::string shape;
    file.VisitTablesByBlock([&shape](int block, const char* name, ISTable* t) {
        shape += std::to_string(block) + "." + name + ":" + std::to_string(t->GetNumRows()) + "x" +
                 std::to_string(t->GetNumColumns()) + " ";
    });
    return shape;
}

// Every value of a table file, table by table and row by row.
std::string values_of(const std::string& path)
{
    CifFileObj file(path.c_str(), READ_MODE, 140, "?", 0, 0);
    if (!table_file_reads_whole(file)) return "unreadable";
    std::string values;
    file.VisitTablesByBlock([&values](int block, const char* name, ISTable* t) {
        values += std::to_string(block) + "." + name + "\n";
        for (int row = 0; row < t->GetNumRows(); ++row) {
            for (int col = 0; col < t->GetNumColumns(); ++col) {
                const char* text = nullptr;
                values += t->GetCell(&text, col, row) >= 0 && text != nullptr ? text : "(none)";
                values += '\t';
            }
            values += '\n';
        }
    });
    return values;
}

// The values a request leaves in the table file of an undamaged copy of the session.
std::string undamaged_table_values(const std::string& request)
{
    static std::map<std::string, std::string> values;
    if (auto it = values.find(request); it != values.end()) return it->second;
    const std::string id = "undamaged-" + std::to_string(getpid()) + "-" + std::to_string(values.size());
    fs::copy(sessions() + template_session().id + "/", sessions() + id + "/", fs::copy_options::recursive);
    fs::create_directories(scratch(id));
    request_named(request)(id);
    const std::string found = values_of(sessions() + id + "/Table-db.odb");
    fs::remove_all(sessions() + id);
    fs::remove_all(scratch(id));
    return values[request] = found;
}

bool is_table_file(const std::string& name) { return name.size() > 4 && name.substr(name.size() - 4) == ".odb"; }

// A CGI answer: header lines that name a page or a redirect, then the empty line.
bool is_answer(const std::string& out)
{
    const std::string head = out.substr(0, out.find("\n\n"));
    return out.find("\n\n") != std::string::npos &&
           (head.find("Content-type:") != std::string::npos || head.find("Location:") != std::string::npos);
}

// One session file, the requests that read it, and which of them must refuse the damaged
// file with an error page (the others may use it, or rebuild it from readable data).
struct DamagedFile {
    const char* name;
    std::vector<std::string> requests;
    bool (*refused)(const std::string& request, Damage how);
    bool (*mayBeRebuilt)(const std::string& request, Damage how);
};

bool always(const std::string&, Damage) { return true; }
bool never(const std::string&, Damage) { return false; }
// The restart (sorbane, then ovinrod's edit) builds the view anew from the site's view text.
bool is_restart(const std::string& request) { return request == "sorbane" || request == "ovinrod edit"; }
bool unless_restart(const std::string& request, Damage) { return !is_restart(request); }
bool by_restart(const std::string& request, Damage) { return request == "ovinrod edit"; }
// A flag store may be absent (a copied session has none), and is then made anew; one of no
// bytes is as damaged as one that does not read.
bool flags_damaged(const std::string&, Damage how) { return how != Damage::Missing; }
bool flags_missing(const std::string&, Damage how) { return how == Damage::Missing; }

// Every request of the session's programs that reads the view, state or flag files.
const std::vector<std::string> kSessionRequests = {
    "sorbane",      "ovinrod edit",   "ovinrod validate", "grenwick",        "folweth",
    "drunmel page", "drunmel upload", "tessivar",         "plovessin",       "lurquet",
    "casvary preview", "casvary deposit",
};

std::set<std::string> names_of(const std::map<std::string, std::string>& files)
{
    std::set<std::string> names;
    for (const auto& [name, bytes] : files) names.insert(name);
    return names;
}

void check_damaged(const DamagedFile& f)
{
    ASSERT_SITE_LAID_OUT();
    const Template& t = template_session();
    ASSERT_FALSE(t.id.empty());
    ASSERT_FALSE(t.save.empty());
    const std::string templateDir = sessions() + t.id + "/";
    ASSERT_TRUE(file_exists(templateDir + f.name)) << f.name;
    ASSERT_NE(shape_of(templateDir + "Table-db.odb"), "unreadable");

    int n = 0;
    for (const auto& d : kDamages) {
        for (const std::string& request : f.requests) {
            const bool refused = f.refused(request, d.damage);
            // casvary is asked only where it must refuse: otherwise it would really finish.
            if (request.starts_with("casvary") && !refused) continue;
            SCOPED_TRACE(std::string(f.name) + " " + d.name + ", " + request);
            const std::string id = "damaged-" + std::to_string(getpid()) + "-" + std::to_string(++n);
            const std::string dir = sessions() + id + "/";
            fs::copy(templateDir, dir, fs::copy_options::recursive);
            fs::create_directories(scratch(id));
            damage(dir + f.name, d.damage);
            const std::map<std::string, std::string> before = files_of(dir);

            const velk_test::RunResult o = request_named(request)(id);
            EXPECT_LT(o.status, 128) << o.err;
            EXPECT_EQ(o.err.find("terminate called"), std::string::npos) << o.err;
            // No memory fault or undefined behaviour on the way (a sanitizer's report).
            EXPECT_EQ(o.err.find("ERROR: AddressSanitizer"), std::string::npos) << o.err;
            EXPECT_EQ(o.err.find("runtime error:"), std::string::npos) << o.err;
            EXPECT_TRUE(is_answer(o.out)) << "[" << o.out << "]\n" << o.err;
            if (refused) {
                // The site's error page, not the way on into the session.
                EXPECT_NE(o.out.find("<p><h2>"), std::string::npos) << o.out;
                EXPECT_EQ(o.out.find("Location:"), std::string::npos) << o.out;
                EXPECT_EQ(o.out.find("/ovinrod?"), std::string::npos) << o.out;
                // Nothing made either: no deposit, no work file, no new store.
                EXPECT_EQ(names_of(files_of(dir)), names_of(before));
                EXPECT_FALSE(file_exists(dir + "upload/small.str"));
            }

            for (const auto& [name, bytes] : before) {
                SCOPED_TRACE(name);
                ASSERT_TRUE(file_exists(dir + name));
                const std::string now = read_file(dir + name);
                if (now == bytes) continue;
                // A refused request changes nothing at all.
                EXPECT_FALSE(refused) << "changed by a refused request";
                // Changed: only rewritten whole from readable data, never the damaged file
                // rewritten from what could not be read.
                EXPECT_FALSE(bytes.size() > 0 && now.empty());
                if (name == f.name) {
                    EXPECT_TRUE(f.mayBeRebuilt(request, d.damage)) << "the damaged file was rewritten";
                }
                if (is_table_file(name)) {
                    EXPECT_NE(shape_of(dir + name), "unreadable");
                }
                // The table file holds every value the same request leaves in an undamaged
                // session.
                if (name == "Table-db.odb") {
                    EXPECT_EQ(values_of(dir + name), undamaged_table_values(request));
                }
            }
            if (d.damage == Damage::Missing && !f.mayBeRebuilt(request, d.damage)) {
                EXPECT_FALSE(file_exists(dir + f.name)) << "made anew from nothing";
            }
            // Nothing the request made for its own work stays behind; a restart leaves the
            // copy of the tables it was rebuilt from.
            for (const auto& [name, bytes] : files_of(dir)) {
                EXPECT_FALSE(name.ends_with(".restart") || name.find(".new.") != std::string::npos) << name;
            }
            fs::remove_all(dir);
            fs::remove_all(scratch(id));
        }
    }
    EXPECT_FALSE(file_exists(Site().cgi + "/CifParser.log"));
}

TEST(SessionDamage, TableFile)
{
    check_damaged({"Table-db.odb",
                   {"sorbane", "ovinrod edit", "grenwick", "folweth", "drunmel page", "casvary preview"},
                   always,
                   never});
}

TEST(SessionDamage, StateFile)
{
    check_damaged({"StateObj.odb", kSessionRequests, always, never});
}

TEST(SessionDamage, ViewFile)
{
    std::vector<std::string> readers = kSessionRequests;
    readers.push_back("fennory");
    check_damaged({"View-db.odb", readers, unless_restart, by_restart});
}

TEST(SessionDamage, FlagStore)
{
    check_damaged({"QarnUtils.odb", kSessionRequests, flags_damaged, flags_missing});
}

TEST(SessionDamage, ViewAddress)
{
    // Without a readable address the form program names no group; the restart returns to
    // the first block.
    check_damaged({"Category.current", {"ovinrod edit", "grenwick"}, never, never});
}

TEST(SessionDamage, ProgressFile)
{
    check_damaged({"progressBar.txt", {"bixomer", "drunmel page"}, never, never});
}

} // namespace
