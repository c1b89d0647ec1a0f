// The live-data program as a CGI process: progress answers read under the session lock,
// contact look-ups only inside an existing session and only with the form's columns, and
// element text escaped so every answer parses as XML.
#include <chrono>
#include <atomic>
#include <future>
#include <thread>
#include <string>

#include <gtest/gtest.h>

#include "NavigationSite.h"
#include "SessionFiles.h"
#include "SessionLock.h"
#include "TextPatterns.h"

namespace {

using nav_test::run_cgi;
using nav_test::session_path;
using nav_test::ufid_query;

// The blank line ends the CGI header, so the XML declaration is the first thing in the body. A
// query that gets no element is expected to answer with exactly this text and nothing after it.
const std::string kHeader = "Content-type: text/xml\n\n<?xml version=\"1.0\" ?>\n";

// Prepares the session the tests poll and clears its progress file, so a test that needs one
// writes it itself.
class Bixomer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_SITE_LAID_OUT();
        nav_test::make_session();
        // The call returns false rather than throwing when there is no such file, so a session
        // without progress passes through here too.
        std::filesystem::remove(session_path() + "progressBar.txt");
    }
};

TEST_F(Bixomer, ProgressAnswers)
{
    struct Case {
        const char* name;
        const char* file; // null: no progress file
        std::string answer;
    };
    // The legend keeps its line feed while the value loses its own: "Converting\n40\n" gives
    // "Converting\n" and 40. A missing file or a missing second line gives the value -1, and the
    // program still exits with 0.
    const Case cases[] = {
        {"legend and value", "Converting\n40\n",
         "<progressbar><legend>Converting\n</legend><value>40</value></progressbar>\n"},
        {"no file", nullptr, "<progressbar><legend></legend><value>-1</value></progressbar>\n"},
        {"no value", "Sending\n", "<progressbar><legend>Sending\n</legend><value>-1</value></progressbar>\n"},
        {"markup in the legend", "R&D <step> \"one\"\n7\n",
         "<progressbar><legend>R&amp;D &lt;step&gt; &quot;one&quot;\n</legend><value>7</value></progressbar>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = session_path() + "progressBar.txt";
        // Without this the "no file" case would read the progress written by the case before it.
        std::filesystem::remove(file);
        if (c.file != nullptr) velk_test::write_file(file, c.file);
        const auto r = run_cgi("bixomer", "queryType=progress_bar&" + ufid_query());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, kHeader + c.answer);
    }
}

TEST_F(Bixomer, ProgressWaitsForTheSessionLock)
{
    velk_test::write_file(session_path() + "progressBar.txt", "Inserting\n60\n");
    ASSERT_EQ(acquire_lock(session_path().c_str()), 1);
    // With std::launch::async the request starts on its own thread at once; a deferred one would
    // not run before get(), and the wait below would tell nothing.
    auto answer = std::async(std::launch::async, [] { return run_cgi("bixomer", "queryType=progress_bar&" + ufid_query()); });
    // Only an answer that is ready within 1.5 s counts as read under the lock; a passing run
    // spends this whole time waiting.
    const bool answeredWhileLocked = answer.wait_for(std::chrono::milliseconds(1500)) == std::future_status::ready;
    // The lock must go before get(), which waits for a program that is itself waiting for this
    // lock.
    release_lock(session_path().c_str());
    EXPECT_FALSE(answeredWhileLocked) << "bixomer read the progress file while the session was locked";
    const auto r = answer.get();
    EXPECT_EQ(r.out, kHeader + "<progressbar><legend>Inserting\n</legend><value>60</value></progressbar>\n");
}

// The upload steps rewrite the progress file all the time; a poll never sees it half made.
TEST_F(Bixomer, ProgressIsReadWholeWhileItIsRewritten)
{
    // The first state is written before the thread starts, so even the earliest poll has a file to
    // read.
    update_progress_bar(session_path().c_str(), "Step", 0);
    std::atomic<bool> stop{false};
    std::thread writer([&stop] {
        // The remainder keeps the value between 0 and 99, so the file's length changes between one
        // and two digits as it is rewritten.
        for (int i = 0; !stop; ++i) update_progress_bar(session_path().c_str(), "Step", i % 100);
    });
    // In the raw string \n and \d reach the pattern matcher as they stand. A value of -1 does not
    // match \d+, so a poll that found no file or no value fails, and $ allows nothing after the
    // last line feed.
    const std::string whole = R"(<progressbar><legend>Step\n</legend><value>\d+</value></progressbar>\n$)";
    for (int poll = 0; poll < 8; ++poll) {
        const auto r = run_cgi("bixomer", "queryType=progress_bar&" + ufid_query());
        // A failed check must not leave the test here: destroying the writer thread before it is
        // joined would end the whole process.
        EXPECT_TRUE(velk_test::re_search(r.out, whole)) << r.out;
    }
    // The writer loops until it sees this flag, so join() would never return if it came first.
    stop = true;
    writer.join();
}

TEST_F(Bixomer, ContactLookUps)
{
    const std::string record =
        "<Contact_person>\n  <Email_address>ann.smith@lab.example.edu</Email_address>  <Given_name>Ann</Given_name>"
        "  <Family_name>Smith</Family_name>  <Organization_type>academic</Organization_type>"
        "  <Role>principal investigator</Role>  <Phone_number>+1 555 0100</Phone_number></Contact_person>\n";
    struct Case {
        const char* name;
        std::string query;
        std::string answer;
    };
    const Case cases[] = {
        {"address in capitals inside the session",
         "queryType=contact_email&arg1=ANN.SMITH%40LAB.Example.EDU&" + ufid_query(), record},
        {"empty cell", "queryType=contact_email&arg1=b.jones%40pharma.example.com&" + ufid_query(),
         "<Contact_person>\n  <Email_address>b.jones@pharma.example.com</Email_address>  <Given_name>Bertil</Given_name>"
         "  <Family_name>Jones</Family_name>  <Organization_type>commercial</Organization_type>"
         "  <Role>responsible scientist</Role>  <Phone_number>?</Phone_number></Contact_person>\n"},
        {"unknown address", "queryType=contact_email&arg1=Nobody%40x.org&" + ufid_query(),
         "<infoMsg>No hits found for e-mail address nobody@x.org</infoMsg>\n"},
        {"no session id", "queryType=contact_email&arg1=ann.smith%40lab.example.edu",
         "<infoMsg>No hits found for e-mail address ann.smith@lab.example.edu</infoMsg>\n"},
        {"session that does not exist",
         "queryType=contact_email&arg1=ann.smith%40lab.example.edu&ufid=2026-12-17.velk.test.8080.ffff.1",
         "<infoMsg>No hits found for e-mail address ann.smith@lab.example.edu</infoMsg>\n"},
        {"markup in the address", "queryType=contact_email&arg1=%3Cb%3E%26'%22%40x&" + ufid_query(),
         "<infoMsg>No hits found for e-mail address &lt;b&gt;&amp;&#39;&quot;@x</infoMsg>\n"},
        {"other query type", "queryType=dump&arg1=ann.smith%40lab.example.edu&" + ufid_query(), ""},
        {"no query type", ufid_query(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = run_cgi("bixomer", c.query);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, kHeader + c.answer);
    }
}

// A site that keeps more about its contacts than the form shows, with markup in a cell.
TEST_F(Bixomer, ContactRecordHoldsOnlyTheFormsColumnsEscaped)
{
    const std::string cif = site_test::Site().config + "/velk-nmr-livedata.cif";
    // The data file belongs to the site, not to the session, so its text is kept to be put back
    // for the tests that follow.
    const std::string original = velk_test::read_file(cif);
    // Home_address is the column that must not appear. The quotes make 'R&D <lab>' a single cell,
    // and the expected elements follow the column order of this file, with Organization_type
    // before Given_name.
    velk_test::write_file(cif, "data_live\nloop_\n_Contact_person.Email_address\n_Contact_person.Home_address\n"
                               "_Contact_person.Organization_type\n_Contact_person.Given_name\n"
                               " c@x.org 'Elm Street 5' 'R&D <lab>' Cy\n");
    const auto r = run_cgi("bixomer", "queryType=contact_email&arg1=c%40x.org&" + ufid_query());
    velk_test::write_file(cif, original);
    EXPECT_EQ(r.out, kHeader + "<Contact_person>\n  <Email_address>c@x.org</Email_address>"
                               "  <Organization_type>R&amp;D &lt;lab&gt;</Organization_type>"
                               "  <Given_name>Cy</Given_name></Contact_person>\n");
}

} // namespace
