// The view-mode program as a CGI process on a session prepared by sorbane and ovinrod: the
// answer for each frame to redraw, the view mode stored unless the session's view mode is
// locked (whose message the alert then shows, escaped for its script string), a request for
// another view mode or no known frame refused with the site's error page and nothing
// stored, and its locks taken in the order of the other programs, so concurrent requests
// never deadlock.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PreparedSession.h"

namespace {

namespace fs = std::filesystem;
using namespace nav_test;

const char kServer[] = "http://velk.test:8080/cgi-bin/qarn-velk/";

std::string view_mode(const std::string& id)
{
    const auto file = deposition_test::OpenFile(session_dir(id) + "Table-db.odb", READ_MODE);
    ISTable* t = file->GetTablePtr("new_entry", "Entry_interview");
    const int col = t != nullptr ? t->GetColumnIndex("View_mode") : -1;
    const char* text = "(none)";
    if (col >= 0) t->GetCell(&text, col, 0);
    return text;
}

std::string page_answer(const std::string& program, const std::string& ufid, const std::string& extra,
                        const std::string& alert)
{
    return "Content-type: text/html\n\n<HTML>\n<HEAD><TITLE>redraw</TITLE><META HTTP-EQUIV=Refresh CONTENT=\"0; URL='" +
           std::string(kServer) + program + "?ufid=" + ufid +
           "&amp;context=deposit-en&amp;dbname=&amp;email=help%40qarn.example.org&amp;archdir=&amp;expmeth=NMR"
           "&amp;moltype=" + extra + "'\">\n</HEAD>\n<BODY><H3>This page should refresh automatically...</H3></BODY>\n" +
           alert + "</HTML>\n";
}

std::string item_frame_answer(const std::string& id, const std::string& alert)
{
    return "Content-type: text/html\n\n<HTML>\n<HEAD><TITLE>redraw tree menu</TITLE><META HTTP-EQUIV=Refresh "
           "CONTENT=\"0; URL='/qarn-velk/tmp/" + id + "/category-list.html'\"></HEAD>\n"
           "<SCRIPT LANGUAGE=\"JavaScript\">\n  top.frames.itemFrame.location.reload(true);\n</SCRIPT>\n</HEAD>\n<BODY>\n"
           "This page should refresh automatically.  If it does not, then check your Javascript settings.\n" +
           alert + "</BODY>\n</HTML>\n";
}

class Lurquet : public PreparedSessionTest {};

TEST_F(Lurquet, AnswersAndTheStoredViewMode)
{
    const struct {
        const char* name;
        std::string query;
        std::string answer;
        std::string mode;
    } cases[] = {
        {"item frame", "whichRefresh=itemFrame&newViewMode=QOX%2FQARN", item_frame_answer(id_, ""), "QOX/QARN"},
        {"preview", "whichRefresh=preview&newViewMode=QARN+only&moltype=protein",
         page_answer("plovessin", id_, "protein", ""), "QARN only"},
        {"deposit", "whichRefresh=deposit&newViewMode=QOX%2FQARN",
         page_answer("plovessin", id_, "&amp;prvmode=deposit", ""), "QOX/QARN"},
        {"top", "whichRefresh=top&newViewMode=QARN+only", page_answer("tessivar", id_, "", ""), "QARN only"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(scratch_dir(id_) + "category-list.html");
        const auto r = run_cgi("lurquet", "ufid=" + id_ + "&" + c.query);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.answer);
        EXPECT_EQ(view_mode(id_), c.mode);
        EXPECT_EQ(velk_test::file_exists(scratch_dir(id_) + "category-list.html"), c.query.find("itemFrame") != std::string::npos);
    }
}

// Only the site's own view modes are stored, and only for a frame it redraws; any other
// request leaves the table file byte for byte as it was and gets the site's error page.
TEST_F(Lurquet, OtherModesAndFramesChangeNothing)
{
    const struct {
        const char* name;
        const char* query;
    } cases[] = {
        {"markup as the mode", "whichRefresh=top&newViewMode=%3Cscript%3Ealert(1)%3C/script%3E"},
        {"another letter case", "whichRefresh=top&newViewMode=qarn+only"},
        {"no view mode", "whichRefresh=top"},
        {"empty view mode", "whichRefresh=itemFrame&newViewMode="},
        {"unknown frame", "whichRefresh=category&newViewMode=QOX%2FQARN"},
        {"no frame", "newViewMode=QOX%2FQARN"},
    };
    const std::string table = session_dir(id_) + "Table-db.odb";
    const std::string before = velk_test::read_file(table);
    ASSERT_EQ(view_mode(id_), "QARN only");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = run_cgi("lurquet", "ufid=" + id_ + "&" + c.query);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.rfind("Content-type: text/html\n", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("Session Error ..."), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("nothing was changed"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("<script>"), std::string::npos) << r.out;
        EXPECT_TRUE(velk_test::read_file(table) == before) << "the table file was changed";
    }
}

TEST_F(Lurquet, LockedViewModeShowsTheLockMessage)
{
    const struct {
        const char* name;
        const char* lock;
        const char* alert; // the alert's text; null for no alert
        const char* mode;  // View_mode afterwards
    } cases[] = {
        {"the form reader's marker", "Your data files are complete.\\nThe view mode can no longer change.\\n",
         "Your data files are complete.\\nThe view mode can no longer change.\\n", "QARN only"},
        {"two lines", "first line\nsecond line\n", "first line second line ", "QARN only"},
        {"markup and quotes", "say \"hi\" </script><script>x()</script> it's \\", 
         "say \\\"hi\\\" \\x3c/script\\x3e\\x3cscript\\x3ex()\\x3c/script\\x3e it\\'s \\\\", "QARN only"},
        {"empty marker", "", nullptr, "QOX/QARN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        velk_test::write_file(session_dir(id_) + "viewModeLock", c.lock);
        const auto r = run_cgi("lurquet", "ufid=" + id_ + "&whichRefresh=top&newViewMode=QOX%2FQARN");
        const std::string alert =
            c.alert == nullptr ? "" : std::string("<script langguage=\"Javascript\">alert( \"") + c.alert + "\" );</script>\n";
        EXPECT_EQ(r.out, page_answer("tessivar", id_, "", alert));
        EXPECT_EQ(view_mode(id_), c.mode);
        // The stored mode goes back for the next case.
        fs::remove(session_dir(id_) + "viewModeLock");
        run_cgi("lurquet", "ufid=" + id_ + "&whichRefresh=top&newViewMode=QARN+only");
    }
}

// Whether another process holds a lock on the file that a writer would wait for.
bool locked_by_another(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDWR);
    if (fd < 0) return false;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    const bool held = fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    close(fd);
    return held;
}

// While it waits for the table file, lurquet holds nothing another request needs first.
TEST_F(Lurquet, WaitsForTheTableFileBeforeTakingTheFlagStore)
{
    auto held = deposition_test::OpenFile(session_dir(id_) + "Table-db.odb", UPDATE_MODE);
    auto answer = start_cgi("lurquet", "ufid=" + id_ + "&whichRefresh=top&newViewMode=QOX%2FQARN");
    const bool waited = still_waiting(answer);
    const bool flagStoreTaken = locked_by_another(session_dir(id_) + "QarnUtils.odb");
    held.reset();
    EXPECT_TRUE(waited) << "lurquet went on while another request held the table file";
    EXPECT_FALSE(flagStoreTaken) << "lurquet held the flag store while it waited for the table file";
    EXPECT_EQ(answer.get().out, page_answer("tessivar", id_, "", ""));
    EXPECT_EQ(view_mode(id_), "QOX/QARN");
}

// The programs of one session take the table file before the flag store; requests that
// run at the same moment follow each other and all finish.
TEST_F(Lurquet, ConcurrentRequestsOfOneSessionAllFinish)
{
    std::vector<std::future<velk_test::RunResult>> answers;
    for (int round = 0; round < 4; ++round) {
        const char* mode = round % 2 == 0 ? "QOX%2FQARN" : "QARN+only";
        answers.push_back(start_cgi("lurquet", "ufid=" + id_ + "&whichRefresh=itemFrame&newViewMode=" + mode));
        answers.push_back(start_cgi("tessivar", "ufid=" + id_));
    }
    for (auto& a : answers) {
        ASSERT_EQ(a.wait_for(std::chrono::seconds(300)), std::future_status::ready) << "a request never finished";
        const auto r = a.get();
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out.find("</HTML>\n") != std::string::npos || r.out.find("</FRAMESET>\n") != std::string::npos)
            << r.out;
    }
    const std::string mode = view_mode(id_);
    EXPECT_TRUE(mode == "QOX/QARN" || mode == "QARN only") << mode;
}

} // namespace
