// Damaged session files, as a disk error, a killed writer or a careless hand leaves them:
// missing, emptied, cut short or overwritten. Every program that reads such a file answers
// with a page (never no answer or a crash), and no file that held data is emptied, replaced
// by a default or rewritten from what could not be read.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../forms/SubmittedForm.h"
#include "../site/SiteFixture.h"
#include "CifFileObj.h"
#include "FaultProcess.h"
#include "SessionFileChecks.h"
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

velk_test::RunResult run(const std::string& program, const std::string& method, const std::string& data)
{
    velk_test::RunOptions o;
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

// The requests of each program that reads session files, for session id.
struct Request {
    const char* program;
    const char* method;
    std::string data;
};

Request request_of(const std::string& program, const std::string& id)
{
    const std::string common = "ufid=" + id + "&context=deposit-en";
    std::string save = template_session().save;
    for (std::size_t at; (at = save.find("@ID@")) != std::string::npos;) save.replace(at, 4, id);
    const std::map<std::string, Request> requests = {
        {"sorbane", {"sorbane", "GET", common}},
        {"ovinrod", {"ovinrod", "GET", common + "&op=edit"}},
        {"grenwick", {"grenwick", "GET", common}},
        {"folweth", {"folweth", "POST", save}},
        {"drunmel", {"drunmel", "GET", common}},
        {"casvary", {"casvary", "POST", common + "&preview+e-mail=depositor%40example.org&submit_button=GENERATE+PREVIEW+ONLY"}},
        {"bixomer", {"bixomer", "GET", "queryType=progress_bar&" + common}},
    };
    return requests.at(program);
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
std::map<std::string, std::string> files_of(const std::string& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) files[e.path().filename()] = read_file(e.path());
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

// The tables a program's request leaves in an undamaged copy of the session.
std::string undamaged_table_shape(const std::string& program)
{
    static std::map<std::string, std::string> shapes;
    if (auto it = shapes.find(program); it != shapes.end()) return it->second;
    const std::string id = "undamaged-" + std::to_string(getpid()) + "-" + program;
    fs::copy(sessions() + template_session().id + "/", sessions() + id + "/", fs::copy_options::recursive);
    fs::create_directories(scratch(id));
    const Request r = request_of(program, id);
    run(r.program, r.method, r.data);
    const std::string shape = shape_of(sessions() + id + "/Table-db.odb");
    fs::remove_all(sessions() + id);
    fs::remove_all(scratch(id));
    return shapes[program] = shape;
}

bool is_table_file(const std::string& name) { return name.size() > 4 && name.substr(name.size() - 4) == ".odb"; }

// A CGI answer: header lines that name a page or a redirect, then the empty line.
bool is_answer(const std::string& out)
{
    const std::string head = out.substr(0, out.find("\n\n"));
    return out.find("\n\n") != std::string::npos &&
           (head.find("Content-type:") != std::string::npos || head.find("Location:") != std::string::npos);
}

// One session file, the programs that read it, and which of them must refuse the damaged
// file with an error page (the others may use it, or rebuild it from readable data).
struct DamagedFile {
    const char* name;
    std::vector<std::string> programs;
    bool (*refused)(const std::string& program, Damage how);
    bool (*mayBeRebuilt)(const std::string& program, Damage how);
};

bool always(const std::string&, Damage) { return true; }
bool never(const std::string&, Damage) { return false; }
bool unless_restart(const std::string& program, Damage) { return program != "ovinrod"; }
bool by_restart(const std::string& program, Damage) { return program == "ovinrod"; }
// A flag store may be absent or empty (a copied session has none); one that holds anything
// must read.
bool flags_unreadable(const std::string&, Damage how) { return how == Damage::CutShort || how == Damage::Overwritten; }
bool flags_fresh(const std::string&, Damage how) { return how == Damage::Missing || how == Damage::Emptied; }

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
        for (const std::string& program : f.programs) {
            const bool refused = f.refused(program, d.damage);
            // casvary is asked only where it must refuse: otherwise it would really finish.
            if (program == "casvary" && !refused) continue;
            SCOPED_TRACE(std::string(f.name) + " " + d.name + ", " + program);
            const std::string id = "damaged-" + std::to_string(getpid()) + "-" + std::to_string(++n);
            const std::string dir = sessions() + id + "/";
            fs::copy(templateDir, dir, fs::copy_options::recursive);
            fs::create_directories(scratch(id));
            damage(dir + f.name, d.damage);
            const std::map<std::string, std::string> before = files_of(dir);

            const Request r = request_of(program, id);
            const velk_test::RunResult o = run(r.program, r.method, r.data);
            EXPECT_LT(o.status, 128) << o.err;
            EXPECT_EQ(o.err.find("terminate called"), std::string::npos) << o.err;
            EXPECT_TRUE(is_answer(o.out)) << "[" << o.out << "]\n" << o.err;
            if (refused) {
                // The site's error page, not the way on into the session.
                EXPECT_NE(o.out.find("<p><h2>"), std::string::npos) << o.out;
                EXPECT_EQ(o.out.find("Location:"), std::string::npos) << o.out;
                EXPECT_EQ(o.out.find("/ovinrod?"), std::string::npos) << o.out;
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
                    EXPECT_TRUE(f.mayBeRebuilt(program, d.damage)) << "the damaged file was rewritten";
                }
                if (is_table_file(name)) {
                    EXPECT_NE(shape_of(dir + name), "unreadable");
                }
                // The table file holds what the same request leaves in an undamaged session.
                if (name == "Table-db.odb") {
                    EXPECT_EQ(shape_of(dir + name), undamaged_table_shape(program));
                }
            }
            if (d.damage == Damage::Missing && !f.mayBeRebuilt(program, d.damage)) {
                EXPECT_FALSE(file_exists(dir + f.name)) << "made anew from nothing";
            }
            // Nothing the request made for its own work stays behind.
            for (const auto& [name, bytes] : files_of(dir)) {
                EXPECT_TRUE(!name.ends_with(".restart") && !name.starts_with("new-entry-rst-")) << name;
            }
            fs::remove_all(dir);
            fs::remove_all(scratch(id));
        }
    }
    EXPECT_FALSE(file_exists(Site().cgi + "/CifParser.log"));
}

TEST(SessionDamage, TableFile)
{
    check_damaged({"Table-db.odb", {"sorbane", "ovinrod", "grenwick", "folweth", "drunmel", "casvary"}, always, never});
}

TEST(SessionDamage, StateFile)
{
    check_damaged({"StateObj.odb", {"sorbane", "ovinrod"}, always, never});
}

TEST(SessionDamage, ViewFile)
{
    // The restart builds the view anew from the session's view text.
    check_damaged({"View-db.odb", {"ovinrod", "grenwick", "folweth", "drunmel", "casvary"}, unless_restart, by_restart});
}

TEST(SessionDamage, FlagStore)
{
    check_damaged({"QarnUtils.odb", {"grenwick", "folweth", "drunmel", "casvary"}, flags_unreadable, flags_fresh});
}

TEST(SessionDamage, ViewAddress)
{
    // Without a readable address the form program names no group; the restart returns to
    // the first block.
    check_damaged({"Category.current", {"ovinrod", "grenwick"}, never, never});
}

TEST(SessionDamage, ProgressFile)
{
    check_damaged({"progressBar.txt", {"bixomer", "drunmel"}, never, never});
}

} // namespace
