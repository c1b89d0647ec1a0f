// A short load on the site served by lighttpd: many sessions started and used in parallel,
// and many concurrent requests to one session while its progress file is rewritten. No
// request may fail, every answer must be whole, and no session file may be torn.
#include <atomic>
#include <iostream>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "LoadClient.h"
#include "SessionFiles.h"

namespace {

using namespace load_test;
using site_test::Site;
using site_test::SiteServer;

constexpr const char* kCgi = "/cgi-bin/qarn-velk/";

void Report(const char* what, const LoadResult& r)
{
    std::cout << what << ": " << r.requests << " requests in " << r.seconds << " s, " << r.perSecond()
              << " requests/s, p50 " << r.percentile(50) << " ms, p99 " << r.percentile(99) << " ms\n";
    for (const std::string& s : r.failureSamples) std::cout << "failed: " << s << "\n";
}

std::string SessionDir(const std::string& id) { return Site().root + "/velk/sessions/qarn-velk/" + id + "/"; }

// Each worker starts sessions one after another and uses each at once: the live data, the
// help and an item description, every answer checked whole.
TEST(Load, ManySessionsInParallel)
{
    ASSERT_SITE_LAID_OUT();
    SiteServer server;
    ASSERT_TRUE(server.ok()) << velk_test::read_file(Site().root + "/logs/lighttpd-error.log");
    constexpr int kWorkers = 6, kSessionsEach = 1, kSteps = 4;
    std::vector<std::string> current(kWorkers);
    std::mutex m;
    std::vector<std::string> made;
    const LoadResult r = RunLoad(server.port(), kWorkers, std::chrono::milliseconds(0), [&](int w, int i) -> Request {
        if (i >= kSessionsEach * kSteps) return {};
        switch (i % kSteps) {
        case 0:
            return {std::string(kCgi) + "sorbane?context=deposit-en", "", [&, w](const site_test::Answer& a) {
                        current[w] = RefreshedSession(a.body);
                        std::lock_guard<std::mutex> lock(m);
                        made.push_back(current[w]);
                        return WholeRefreshPage(a);
                    }};
        case 1:
            return {std::string(kCgi) + "bixomer?queryType=progress_bar&ufid=" + current[w], "", WholeProgress};
        case 2:
            return {std::string(kCgi) + "yarrock?ufid=" + current[w], "", WholeHelp};
        default:
            return {std::string(kCgi) + "fennory?ufid=" + current[w] + "&itemid=_Contact_person.Given_name", "",
                    WholeDescription};
        }
    });
    Report("many sessions", r);
    EXPECT_EQ(r.failures, 0);
    EXPECT_EQ(r.requests, kWorkers * kSessionsEach * kSteps);
    const std::set<std::string> distinct(made.begin(), made.end());
    EXPECT_EQ(distinct.size(), made.size()) << "two requests were given one session";
    for (const std::string& id : made) {
        EXPECT_FALSE(id.empty());
        EXPECT_TRUE(velk_test::file_exists(SessionDir(id) + "StateObj.odb")) << id;
    }
}

// Many requests at once to one session while its progress file is rewritten all the time:
// each progress answer is one whole state (legend and value written together), the help
// frame file is whole afterwards, and the session still restarts.
TEST(Load, ConcurrentRequestsToOneSession)
{
    ASSERT_SITE_LAID_OUT();
    SiteServer server;
    ASSERT_TRUE(server.ok());
    const site_test::Answer start = server.Get(std::string(kCgi) + "sorbane?context=deposit-en");
    const std::string id = RefreshedSession(start.body);
    ASSERT_FALSE(id.empty()) << start.body;
    const std::string dir = SessionDir(id);
    update_progress_bar(dir.c_str(), "Step 0", 0);
    constexpr int kWorkers = 6, kEach = 6;

    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int n = 1; !stop; ++n) update_progress_bar(dir.c_str(), ("Step " + std::to_string(n)).c_str(), n % 101);
    });
    const auto consistentProgress = [](const site_test::Answer& a) {
        const size_t legend = a.body.find("<legend>Step ");
        const size_t value = a.body.find("<value>");
        if (!WholeProgress(a) || legend == std::string::npos || value == std::string::npos) return false;
        return std::stoi(a.body.substr(legend + 13)) % 101 == std::stoi(a.body.substr(value + 7));
    };
    const LoadResult r = RunLoad(server.port(), kWorkers, std::chrono::milliseconds(0), [&](int, int i) -> Request {
        if (i >= kEach) return {};
        if (i % 2 == 0) return {std::string(kCgi) + "bixomer?queryType=progress_bar&ufid=" + id, "", consistentProgress};
        return {std::string(kCgi) + "yarrock?ufid=" + id, "", WholeHelp};
    });
    stop = true;
    writer.join();
    Report("one session", r);
    EXPECT_EQ(r.failures, 0);
    EXPECT_EQ(r.requests, kWorkers * kEach);

    const site_test::Answer help = server.Get(std::string(kCgi) + "yarrock?ufid=" + id);
    ASSERT_TRUE(WholeHelp(help)) << help.body;
    EXPECT_EQ(velk_test::read_file(Site().root + "/velk/scratch/qarn-velk/" + id + "/item-list.html"), help.body);
    const site_test::Answer again = server.Get(std::string(kCgi) + "sorbane?ufid=" + id + "&context=deposit-en");
    EXPECT_TRUE(WholeRefreshPage(again)) << again.body;
    EXPECT_EQ(RefreshedSession(again.body), id);
}

// The form cycle posts what a browser would post from the drawn form; the helper that reads
// a form is checked here on a page with every kind of field.
TEST(Load, FormReaderTakesWhatABrowserPosts)
{
    const std::string page =
        "<HTML><FORM NAME=\"f\" METHOD=POST ACTION=\"http://h:1/cgi-bin/qarn-velk/folweth\">\n"
        "<INPUT TYPE=\"hidden\" NAME=\"grpid\" VALUE=\"entry_information\">\n"
        "<input type=text name='_R0_C1_T0' value='A &amp; B'>\n"
        "<INPUT TYPE=checkbox NAME=\"del_000_0000\" VALUE=\"del\">\n"
        "<INPUT TYPE=checkbox NAME=\"del_000_0001\" VALUE=\"del\" CHECKED>\n"
        "<SELECT NAME=\"_R0_C2_T0\"><OPTION VALUE=\"?\">?<OPTION VALUE=\"yes\" SELECTED>yes</SELECT>\n"
        "<SELECT NAME=\"_R1_C2_T0\"><OPTION VALUE=\"no\">no<OPTION VALUE=\"yes\">yes</SELECT>\n"
        "<TEXTAREA NAME=\"_R0_C3_T0\" ROWS=2>line &lt;1&gt;</TEXTAREA>\n"
        "<INPUT TYPE=\"submit\" NAME=\"SUBMIT\" VALUE=\"Save Changes\">\n"
        "</FORM><INPUT NAME=\"outside\" VALUE=\"x\"></HTML>\n";
    const Form f = ParseForm(page);
    EXPECT_EQ(f.action, "http://h:1/cgi-bin/qarn-velk/folweth");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"grpid", "entry_information"}, {"_R0_C1_T0", "A & B"}, {"del_000_0001", "del"},
        {"_R0_C2_T0", "yes"},           {"_R1_C2_T0", "no"},    {"_R0_C3_T0", "line <1>"}};
    EXPECT_EQ(f.fields, expected);
    EXPECT_EQ(FirstCellField(f), "_R0_C1_T0");
    EXPECT_EQ(f.Encoded(), "grpid=entry_information&_R0_C1_T0=A%20%26%20B&del_000_0001=del&_R0_C2_T0=yes&"
                           "_R1_C2_T0=no&_R0_C3_T0=line%20%3C1%3E");
}

// The form cycle (the group form drawn, posted and stored): each worker posts its own values
// to its own session and reads them back, then all post to one session at once; no update
// may be lost in the first part, and the last stored value must be one that was posted.
TEST(Load, FormCycleKeepsEveryUpdate)
{
    if (!FormCycleAvailable(VELK_BIN_DIR)) GTEST_SKIP() << "the form programs (ovinrod, grenwick, folweth) are not built";
    ASSERT_SITE_LAID_OUT();
    SiteServer server;
    ASSERT_TRUE(server.ok());
    constexpr int kWorkers = 6, kEach = 6;
    struct Session {
        std::string id, field, action;
        Form form;
        std::string last;
    };
    std::vector<Session> sessions(kWorkers);
    for (Session& s : sessions) {
        s.id = StartSession(server.port());
        ASSERT_FALSE(s.id.empty());
        const site_test::Answer page = server.Get(GroupFormPath(s.id, "entry_information"));
        s.form = ParseForm(page.body);
        s.field = FirstCellField(s.form);
        ASSERT_FALSE(s.field.empty()) << page.body;
        const size_t at = s.form.action.find("/cgi-bin/");
        ASSERT_NE(at, std::string::npos) << s.form.action;
        s.action = s.form.action.substr(at);
        s.form["SUBMIT"] = "Save Changes";
    }
    const auto redraw = [](const Session& s) {
        return "/cgi-bin/qarn-velk/grenwick?action=redraw&ufid=" + UrlEncode(s.id) + "&context=deposit-en";
    };
    const auto stored = [](const Form& f, const std::string& field) {
        const std::string* v = f.find(field);
        return v != nullptr ? *v : std::string("(no field)");
    };
    const LoadResult own = RunLoad(server.port(), kWorkers, std::chrono::milliseconds(0), [&](int w, int i) -> Request {
        Session& s = sessions[w];
        if (i >= 2 * kEach) return {};
        if (i % 2 == 0) {
            s.last = "w" + std::to_string(w) + "-" + std::to_string(i);
            Form f = s.form;
            f[s.field] = s.last;
            return {s.action, f.Encoded(), [](const site_test::Answer& a) { return a.body.find("grenwick") != std::string::npos; }};
        }
        return {redraw(s), "", [&s, &stored](const site_test::Answer& a) { return stored(ParseForm(a.body), s.field) == s.last; }};
    });
    Report("form cycle, own sessions", own);
    EXPECT_EQ(own.failures, 0);

    Session& shared = sessions[0];
    std::mutex m;
    std::set<std::string> posted;
    const LoadResult one = RunLoad(server.port(), kWorkers, std::chrono::milliseconds(0), [&](int w, int i) -> Request {
        if (i >= kEach) return {};
        Form f = shared.form;
        f[shared.field] = "shared-w" + std::to_string(w) + "-" + std::to_string(i);
        {
            std::lock_guard<std::mutex> lock(m);
            posted.insert(f[shared.field]);
        }
        return {shared.action, f.Encoded(), [](const site_test::Answer& a) { return a.body.find("grenwick") != std::string::npos; }};
    });
    Report("form cycle, one session", one);
    EXPECT_EQ(one.failures, 0);
    const site_test::Answer last = server.Get(redraw(shared));
    EXPECT_EQ(posted.count(stored(ParseForm(last.body), shared.field)), 1u) << last.body;
    const site_test::Answer again = server.Get(std::string(kCgi) + "sorbane?ufid=" + shared.id + "&context=deposit-en");
    EXPECT_EQ(RefreshedSession(again.body), shared.id) << again.body;
}

} // namespace
