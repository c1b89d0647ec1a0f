// A copy of a deposited session ("Start from a copy") is a new entry: it holds none of what the
// deposit wrote, and its own deposit archives and mails its own entry's files only, also when
// the copy was made before copies left those files out (it then holds the other code's).
#include <set>
#include <string>
#include <vector>

#include "DepositionMails.h"
#include "FinishingSite.h"

namespace {

using namespace finishing_test;
using velk_test::file_exists;
using velk_test::files_in;
using velk_test::read_file;
using velk_test::write_file;

// The session id of sorbane's refresh page.
std::string refreshed_session(const std::string& page)
{
    const std::size_t at = page.find("ufid=", page.find("URL="));
    if (at == std::string::npos) return "";
    return page.substr(at + 5, page.find_first_of("&\"", at) - at - 5);
}

// A deposited session, its code and the deposit's outcome.
std::string deposited_session(std::string& code)
{
    const std::string id = prepared_session();
    const velk_test::RunResult r =
        run_cgi("casvary", "POST", "ufid=" + id + "&submit_button=DEPOSIT+ENTRY&deposit_anyway=yes&submit_send_file_back=yes");
    EXPECT_EQ(r.status, 0) << r.err;
    code = cell(id, "Entry", "Assigned_QARN_deposition_code");
    EXPECT_EQ(wait_for_worker(id), "finished " + code + "\n");
    return id;
}

// What a deposit of code writes into its session folder.
std::vector<std::string> deposit_files(const std::string& code)
{
    return {"lockFlagFileQarn", "finishing.lock", "finishing-status.txt", "finishing-steps.txt",
            "depNum_QARN.txt", "timestamp_submit_qarn.txt", "new-entry-current.cif",
            "qrn" + code + ".nmrif", "qrn" + code + ".nmrif_nabrostel.log", "qrn" + code + ".str",
            "qrn" + code + ".nmrif.post.nmrstr", "qrn" + code + "_conversion_log.txt", "deposit_log.txt",
            "cvslog.txt", "zemtlog.txt", "validate.out", "letter_out", "letter_to_annotator.txt",
            "mail_template.log"};
}

TEST(CopiedSession, ACopyHoldsNoneOfTheDepositAndDepositsOnlyItsOwnFiles)
{
    ASSERT_SITE_LAID_OUT();
    std::string oldCode;
    const std::string oldId = deposited_session(oldCode);
    const std::string oldDir = session_dir(oldId);
    const std::vector<std::string> written = deposit_files(oldCode);
    for (const std::string& f : written) ASSERT_TRUE(file_exists(oldDir + f)) << f;

    const struct Case {
        const char* what;
        bool madeBeforeTheMend; // the copy holds what copies used to take over
    } cases[] = {{"a copy", false}, {"a copy made when copies took the deposit's files over", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const velk_test::RunResult copy = run_cgi("sorbane", "GET", "ufid=" + oldId + "&is_copy=yes&context=deposit-en");
        ASSERT_EQ(copy.status, 1) << copy.out << copy.err;
        const std::string id = refreshed_session(copy.out);
        ASSERT_NE(id, "");
        ASSERT_NE(id, oldId);
        const std::string dir = session_dir(id);
        for (const std::string& f : written) EXPECT_FALSE(file_exists(dir + f)) << f;
        EXPECT_EQ(cell(id, "Entry", "Assigned_QARN_deposition_code"), "");
        // The copy is not deposited: its deposit page offers the deposit.
        const velk_test::RunResult page =
            run_cgi("plovessin", "GET", "ufid=" + id + "&context=deposit-en&prvmode=deposit");
        EXPECT_NE(page.out.find("This entry has not been deposited yet."), std::string::npos) << page.out;
        if (c.madeBeforeTheMend) {
            // What such a copy took over: all of it but the flag and the drawn row.
            for (const std::string& f : written)
                if (f != "lockFlagFileQarn" && f != "depNum_QARN.txt") write_file(dir + f, read_file(oldDir + f));
        }

        const velk_test::RunResult r = run_cgi(
            "casvary", "POST", "ufid=" + id + "&submit_button=DEPOSIT+ENTRY&deposit_anyway=yes&submit_send_file_back=yes");
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string code = cell(id, "Entry", "Assigned_QARN_deposition_code");
        ASSERT_NE(code, oldCode);
        EXPECT_EQ(wait_for_worker(id), "finished " + code + "\n");
        const std::string journal = read_file(dir + "finishing-steps.txt");
        EXPECT_EQ(journal.find(oldCode), std::string::npos) << journal;

        // The module holds the copy's own archive files and none of the earlier entry's.
        const std::set<std::string> module = cvs_module_files(code);
        for (const char* own : {".nmrif", ".str", ".nmrif.post.nmrstr", "_conversion_log.txt"})
            EXPECT_EQ(module.count("qrn" + code + own), 1u) << own;
        for (const std::string& f : module) EXPECT_EQ(f.find(oldCode), std::string::npos) << f;
        EXPECT_EQ(module.count("Table-db.odb"), 1u);
        // Nor the earlier entry's letters and logs, which the copy's own mails write anew later.
        for (const char* earlier : {"letter_out", "letter_to_annotator.txt", "mail_template.log", "zemtlog.txt"})
            EXPECT_EQ(module.count(earlier), 0u) << earlier;
        // The mails: the copy's letter with its own NMR-STAR file, the notice of its own code.
        const std::vector<std::string> letter = mails_with(mail_boundary(id.c_str()));
        ASSERT_EQ(letter.size(), 1u);
        EXPECT_NE(letter[0].find("filename=\"qrn" + code + ".nmrstr\""), std::string::npos) << letter[0];
        EXPECT_EQ(letter[0].find(oldCode), std::string::npos);
        const std::vector<std::string> notice = mails_with("New VELK-NMR deposition " + code);
        ASSERT_EQ(notice.size(), 1u);
        EXPECT_EQ(notice[0].find(oldCode), std::string::npos);
        // Files of the earlier entry left in the copy stay where they are, outside the archive.
        if (c.madeBeforeTheMend) {
            EXPECT_TRUE(file_exists(dir + "qrn" + oldCode + ".nmrif"));
        }
    }
}

} // namespace
