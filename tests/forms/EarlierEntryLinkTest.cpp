// The question whether an entry is based on an earlier entry of the data bank, answered in the
// entry form and saved by folweth as a process: the form's default number 0, numbers with
// leading zeros and numbers longer than any accession number the site writes are refused and
// the session stays open; a real number closes the session, and every page a later request
// gets says truthfully that nothing was deposited in it, why, and whom to write to.
#include <string>

#include "FormSession.h"
#include "../finishing/FinishingSite.h"

namespace {

using velk_test::file_exists;
using velk_test::read_file;

// Saves the entry form answering "yes" with the number.
void save_earlier_entry(const std::string& id, const std::string& number)
{
    using namespace folweth_test;
    FormPost p = group_post(id, "entry_information");
    add_stored_rows(p, id, form_layout(id, "entry_information"), 0);
    p.add("fromExistingQARN", "yes").add("fromExistingQARNNumber", number).add("prevQARNOwner", "yes");
    ASSERT_EQ(run_folweth(p.body()).status, 0);
}

TEST(EarlierEntryLink, NumbersThatAreNoAccessionNumberAreRefusedAndTheSessionStaysOpen)
{
    ASSERT_SITE_LAID_OUT();
    using namespace folweth_test;
    for (const char* number : {"0", "00030001", "99999999999999999999999999999999", "12345678901", ""}) {
        SCOPED_TRACE(std::string("number '") + number + "'");
        const std::string id = prepared_session();
        const std::vector<std::string> before = read_table(id, "Entry_interview").column("Previous_QARN_entry_used");
        save_earlier_entry(id, number);
        EXPECT_FALSE(file_exists(session_dir(id) + "lockFlagFileQarn"));
        EXPECT_EQ(read_table(id, "Entry_interview").column("Previous_QARN_entry_used"), before);
        EXPECT_NE(diagnostics_page(id).find(std::string("The accession number of the earlier entry, <tt>") + number +
                                            "</tt>"),
                  std::string::npos);
        // The session opens, and the deposit page offers the deposit.
        const velk_test::RunResult page = finishing_test::run_cgi(
            "plovessin", "GET", "ufid=" + id + "&context=deposit-en&prvmode=deposit");
        EXPECT_NE(page.out.find("This entry has not been deposited yet."), std::string::npos) << page.out;
    }
}

TEST(EarlierEntryLink, ASessionClosedForAnEarlierEntrySaysThatNothingWasDepositedInIt)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = folweth_test::prepared_session();
    save_earlier_entry(id, "30001");
    const std::string dir = folweth_test::session_dir(id);
    ASSERT_TRUE(file_exists(dir + "lockFlagFileQarn"));
    EXPECT_EQ(folweth_test::read_table(id, "Entry_interview").column("Previous_QARN_entry_used"),
              std::vector<std::string>{"30001"});

    const std::string counter = read_file(site_test::Site().config + "/depNum_QARN.txt");
    const struct Request {
        const char* program;
        const char* method;
        std::string query;
    } requests[] = {
        {"sorbane", "GET", "ufid=" + id + "&context=deposit-en"},
        {"ovinrod", "GET", "ufid=" + id + "&context=deposit-en&op=edit"},
        {"plovessin", "GET", "ufid=" + id + "&context=deposit-en&prvmode=deposit"},
        {"casvary", "POST", "ufid=" + id + "&submit_button=DEPOSIT+ENTRY&deposit_anyway=yes"},
    };
    for (const Request& r : requests) {
        SCOPED_TRACE(r.program);
        const velk_test::RunResult page = finishing_test::run_cgi(r.program, r.method, r.query);
        EXPECT_NE(page.out.find("Nothing has been deposited in this session."), std::string::npos) << page.out;
        EXPECT_NE(page.out.find("closed because its entry was said to be based on the earlier QARN entry 30001."),
                  std::string::npos);
        EXPECT_NE(page.out.find("mailto:help@qarn.example.org"), std::string::npos);
        EXPECT_EQ(page.out.find("already been sumbitted"), std::string::npos);
        EXPECT_EQ(page.out.find("This entry has been deposited"), std::string::npos);
    }
    // Nothing was drawn, archived or mailed for the session.
    EXPECT_EQ(read_file(site_test::Site().config + "/depNum_QARN.txt"), counter);
    EXPECT_FALSE(file_exists(dir + "finishing-steps.txt"));
    EXPECT_TRUE(finishing_test::mails_with(id).empty());
}

} // namespace
