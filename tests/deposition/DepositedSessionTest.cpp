// A deposit's state told by every page of its session, through the site's real programs: the
// restart page, the deposit page in both its forms, the refusal the writing programs give and
// the answer to a repeated deposit request. A deposit whose cvs import failed says on every page
// that it is not complete and offers the deposit again; while its worker runs every page says so;
// once finished every page says it is deposited, in the same words as ever.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../faults/FaultProcess.h"
#include "../finishing/FinishingSite.h"

namespace {

using namespace finishing_test;
using velk_test::file_exists;
using velk_test::read_file;

// The value of a double-quoted attribute in the tag text.
std::string quoted_attribute(const std::string& tag, const std::string& name)
{
    const std::size_t at = tag.find(name + "=\"");
    if (at == std::string::npos) return "";
    const std::size_t start = at + name.size() + 2;
    return tag.substr(start, tag.find('"', start) - start);
}

// The body the browser posts with the deposit form of the "Structure Deposited" page ("" when
// the page has none), and the form's action.
std::string deposit_again_body(const std::string& page, std::string* action)
{
    const std::size_t button = page.find("VALUE=\"DEPOSIT ENTRY\"");
    if (button == std::string::npos) return "";
    const std::size_t start = page.rfind("<FORM", button);
    const std::string form = page.substr(start, button - start);
    *action = form.substr(0, form.find('>'));
    std::string body;
    for (std::size_t at = form.find("<INPUT TYPE=HIDDEN"); at != std::string::npos;
         at = form.find("<INPUT TYPE=HIDDEN", at + 1)) {
        const std::string tag = form.substr(at, form.find('>', at) - at);
        body += url_encode(quoted_attribute(tag, "NAME")) + "=" + url_encode(quoted_attribute(tag, "VALUE")) + "&";
    }
    return body + "submit_button=" + url_encode("DEPOSIT ENTRY");
}

bool offers_deposit(const std::string& page)
{
    return page.find("VALUE=\"DEPOSIT ENTRY\"") != std::string::npos ||
           page.find("value='DEPOSIT ENTRY'") != std::string::npos;
}

enum class Kind { Refusal, DepositPage };

struct Page {
    const char* what;
    Kind kind;
    std::function<velk_test::RunResult(const std::string& id)> request;
};

// Every page of a session that tells the state of its deposit. A repeated deposit request is
// asked only of a deposit that is not stopped (it takes a stopped one up again).
std::vector<Page> state_pages(bool withDepositRequest)
{
    std::vector<Page> pages = {
        {"restart", Kind::Refusal,
         [](const std::string& id) { return run_cgi("sorbane", "GET", "ufid=" + id + "&context=deposit-en"); }},
        {"edit", Kind::Refusal,
         [](const std::string& id) { return run_cgi("ovinrod", "GET", "ufid=" + id + "&context=deposit-en&op=edit"); }},
        {"view mode", Kind::Refusal,
         [](const std::string& id) {
             return run_cgi("lurquet", "GET",
                            "ufid=" + id + "&context=deposit-en&newViewMode=QOX%2FQARN&whichRefresh=top");
         }},
        {"deposit page", Kind::DepositPage,
         [](const std::string& id) {
             return run_cgi("plovessin", "GET", "ufid=" + id + "&context=deposit-en&prvmode=deposit");
         }},
        {"preview page", Kind::DepositPage,
         [](const std::string& id) { return run_cgi("plovessin", "GET", "ufid=" + id + "&context=deposit-en"); }},
    };
    if (withDepositRequest)
        pages.push_back({"repeated deposit", Kind::Refusal, [](const std::string& id) {
                             return run_cgi("casvary", "POST",
                                            "ufid=" + id + "&submit_button=DEPOSIT+ENTRY&deposit_anyway=yes");
                         }});
    return pages;
}

// What every page says of a deposit in one state, and what none says.
struct StateWords {
    std::vector<std::string> refusal; // on the pages of a refusal
    std::vector<std::string> depositPage;
    bool offersDeposit;
    std::vector<std::string> never;
};

const char kFinishedWords[] = "It can be viewed, but not altered or re-submitted.";
const char kDepositedWords[] = "This entry has been deposited.";
const char kStoppedWords[] = "The deposit of this entry is not complete.";
const char kAgainWords[] = "Deposit the entry again to complete it.";
const char kRunningWords[] = "The deposit of this entry is being completed now.";

void expect_every_page_says(const std::string& id, const StateWords& words, bool withDepositRequest)
{
    for (const Page& page : state_pages(withDepositRequest)) {
        SCOPED_TRACE(page.what);
        const velk_test::RunResult r = page.request(id);
        EXPECT_EQ(r.status, 0) << r.err;
        for (const std::string& said : page.kind == Kind::Refusal ? words.refusal : words.depositPage)
            EXPECT_NE(r.out.find(said), std::string::npos) << said << "\n---\n" << r.out;
        for (const std::string& unsaid : words.never) EXPECT_EQ(r.out.find(unsaid), std::string::npos) << unsaid;
        EXPECT_EQ(offers_deposit(r.out), words.offersDeposit) << r.out;
    }
}

// A deposit whose cvs import fails, taken up again from the restart page once the repository is
// repaired, held while its worker runs and then let finish: at each stage every page tells the
// same state.
TEST(DepositStatePages, EveryPageTellsTheDepositsOneState)
{
    ASSERT_SITE_LAID_OUT();
    const std::string repository = Site().root + "/cvsroot/CVSROOT";
    const std::string id = prepared_session();
    const std::string dir = session_dir(id);
    ASSERT_EQ(std::rename(repository.c_str(), (repository + ".away").c_str()), 0);
    ASSERT_EQ(run_cgi("casvary", "POST", "ufid=" + id + "&submit_button=DEPOSIT+ENTRY&deposit_anyway=yes").status, 0);
    const std::string code = cell(id, "Entry", "Assigned_QARN_deposition_code");
    const std::string accession = cell(id, "Entry", "Assigned_QARN_ID");
    const std::string outcome = wait_for_worker(id);
    ASSERT_EQ(outcome.rfind("finished " + code + " with errors: cvs import: ", 0), 0u) << outcome;
    const std::string codes = "<center><h4>QARN Deposition Number: " + code +
                              "</h4></center>\n<center><h4>QARN Accession Code: " + accession + "</h4></center>\n";
    const std::string submitted = "Your deposition has already been sumbitted to QARN with the following ID's:</h2>"
                                  "</center>" + codes;

    const StateWords stopped{{submitted, kStoppedWords, kAgainWords}, {kStoppedWords, kAgainWords, code}, true,
                             {kFinishedWords, kDepositedWords, kRunningWords}};
    expect_every_page_says(id, stopped, false);

    // Repaired, the deposit is taken up again from the restart page; its worker is held before
    // its import.
    ASSERT_EQ(std::rename((repository + ".away").c_str(), repository.c_str()), 0);
    const velk_test::RunResult restart = run_cgi("sorbane", "GET", "ufid=" + id + "&context=deposit-en");
    std::string action;
    const std::string again = deposit_again_body(restart.out, &action);
    ASSERT_NE(again, "") << restart.out;
    EXPECT_NE(action.find("METHOD='POST' ACTION='http://localhost:8080/cgi-bin/qarn-velk/casvary'"),
              std::string::npos) << action;
    EXPECT_NE(again.find("ufid=" + url_encode(id) + "&"), std::string::npos) << again;
    ASSERT_EQ(run_cgi("casvary", "POST", again, {{"VELK_PAUSE_AT", "cvs import"}}).status, 0);
    const pid_t worker = fault_test::paused_process("casvary");
    ASSERT_GT(worker, 0);

    const StateWords running{{submitted, kRunningWords}, {kRunningWords, code}, false,
                             {kFinishedWords, kDepositedWords, kStoppedWords, kAgainWords}};
    expect_every_page_says(id, running, true);

    kill(worker, SIGCONT);
    EXPECT_TRUE(fault_test::none_running("casvary"));
    EXPECT_EQ(wait_for_worker(id), "finished " + code + "\n");
    // The words of a finished deposit, exactly as they have always been.
    const StateWords finished{
        {submitted + "\n<center><H2>" + kFinishedWords + "</H2></center>\n<center><A href=",
         "View the deposited entry</A></center>\n<br><p><center><H2>You will need to contact the annotator at QARN if "
         "you wish to make further changes to your deposition at this point.</H2></center>\n<div"},
        {std::string("<p><b>") + kDepositedWords + "</b></p>\n<p>Accession number: <tt>" + accession + "</tt></p>"},
        false,
        {kStoppedWords, kAgainWords, kRunningWords}};
    expect_every_page_says(id, finished, true);

    // The module was imported by the repeated deposit, after the first one's mails: it holds the
    // deposit's files and none of the letters or logs the mail steps write after the import.
    const std::set<std::string> module = cvs_module_files(code);
    EXPECT_EQ(module.count("qrn" + code + ".nmrif"), 1u);
    for (const char* later : {"letter_out", "letter_to_annotator.txt", "mail_template.log", "zemtlog.txt",
                              "finishing-status.txt"}) {
        EXPECT_TRUE(file_exists(dir + later)) << later;
        EXPECT_EQ(module.count(later), 0u) << later;
    }
    EXPECT_EQ(mails_with("Deposition code:   " + code + "\n").size(), 1u);
}

// Whether a process of the site's finishing program waits for a file lock (the kernel lists a
// waiter with "->" in /proc/locks).
bool a_finisher_waits_for_a_lock()
{
    const std::vector<pid_t> finishers = fault_test::site_processes("casvary");
    std::istringstream locks(read_file("/proc/locks"));
    for (std::string line; std::getline(locks, line);) {
        std::istringstream words(line);
        std::string number, arrow, kind;
        pid_t pid = 0;
        std::string advisory, mode;
        if (!(words >> number >> arrow >> kind >> advisory >> mode >> pid) || arrow != "->" || kind != "FLOCK") continue;
        if (std::find(finishers.begin(), finishers.end(), pid) != finishers.end()) return true;
    }
    return false;
}

// A deposit request that waited for the session's finishing lock while an earlier request
// claimed the deposit and was then killed (it leaves the flag and a journal that ends with the
// claim): once the lock is free the deposit is stopped, not running, so the waiting request
// takes it up instead of telling of a deposit in progress.
TEST(DepositStatePages, ARequestThatWaitedForAClaimThatStoppedTakesTheDepositUp)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = prepared_session();
    const std::string dir = session_dir(id);
    // The earlier request holds the lock.
    const int lock = open((dir + "finishing.lock").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0664);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    auto waiting = std::async(std::launch::async, [&] {
        return run_cgi("casvary", "POST", "ufid=" + id + "&submit_button=DEPOSIT+ENTRY&deposit_anyway=yes");
    });
    bool waits = false;
    for (int i = 0; i < 6000 && !waits; ++i) {
        waits = a_finisher_waits_for_a_lock();
        if (!waits) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(waits) << "the request never waited for the finishing lock";
    // What the earlier request leaves when it is killed right after its claim.
    velk_test::write_file(dir + "finishing-steps.txt", "claimed\n");
    velk_test::write_file(dir + "lockFlagFileQarn", "");
    close(lock);

    const velk_test::RunResult answer = waiting.get();
    EXPECT_EQ(answer.status, 0) << answer.err;
    EXPECT_EQ(answer.out.find(kRunningWords), std::string::npos) << answer.out;
    ASSERT_NE(answer.out.find("Your entry is deposited."), std::string::npos) << answer.out;
    const std::string code = cell(id, "Entry", "Assigned_QARN_deposition_code");
    EXPECT_EQ(wait_for_worker(id), "finished " + code + "\n");
    EXPECT_EQ(cvs_module_files(code).count("qrn" + code + ".nmrif"), 1u);
}

} // namespace
