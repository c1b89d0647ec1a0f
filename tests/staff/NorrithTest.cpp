// The acknowledgement-mail program run as a real CGI process on a session of the laid-out
// site: what it mails into the site's mail spool, and the page for each outcome.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include <sys/stat.h>

#include "../site/ProgramChatter.h"
#include "AcknowledgementMail.h"
#include "LeftBehind.h"
#include "StaffSite.h"

namespace fs = std::filesystem;
using velk_test::files_in;
using velk_test::read_file;
using velk_test::RunResult;
using velk_test::TempDir;
using velk_test::write_file;

namespace {

// Written as the session's letter file and later searched for as one unbroken string, so a
// delivery that is cut short or altered fails the tests.
const char kLetter[] = "Dear depositor,\n\nthank you for entry 25123.\n";
// The page texts in the case table begin right after this BODY tag. Joined to one of them, it
// gives the whole expected output, headers and blank line included, which is compared for
// equality.
const char kPageStart[] = "Content-type: text/html\nWindow-target: other\n\n<BODY BGCOLOR=\"#ffffff\">";

// The session's tables: database_2 rows and the contact author's address.
std::string entry_cif(const std::string& databaseRows, const std::string& email)
{
    // Values are placed bare into the loops, so blanks and line breaks separate them: "DOVY
    // 25123\nQARN 999" becomes two rows of two columns. A value with characters special to CIF has
    // to bring its own quotes, which the program's page then shows without. A "?" is CIF's mark
    // for an unknown value and gives the empty-address case.
    return "data_entry\nloop_\n_database_2.database_id\n_database_2.database_code\n" + databaseRows +
           "\nloop_\n_audit_contact_author.name_last\n_audit_contact_author.email\nSmith " + email + "\n";
}

// Holds copies, because the spool folder is local to run_norrith and its mails have to be read
// before that function returns.
struct Outcome {
    RunResult run;
    std::string spool; // the text of every mail delivered
};

// Each call starts from an emptied session, so no marker, letter or table carries over from the
// case before. With marker or letter false the file is absent, not empty. The tables are made by
// the real cif2odb, so the program reads the format it meets on the site.
Outcome run_norrith(const std::string& cif, bool marker, bool letter, bool mailFails = false,
                    const std::map<std::string, std::string>& env = {})
{
    staff_test::make_session();
    const std::string S = staff_test::session_path();
    TempDir work;
    write_file(work.file("entry.cif"), cif);
    const RunResult made = velk_test::run_program(velk_test::program_path("cif2odb"),
                                                  {"-o", S + "Table-db.odb", work.file("entry.cif")});
    // An ASSERT macro cannot be used in a function that returns a value, so a failed conversion is
    // recorded here and the run goes on.
    EXPECT_EQ(made.status, 0) << made.err;
    if (marker) write_file(S + "DEPOSITION_ID", "25123\n");
    if (letter) write_file(S + "ack-deposit-letter.txt", kLetter);

    // A spool of its own for each run, so that any text found there came from this run's mail.
    TempDir spool;
    staff_test::Request request;
    request.method = "GET";
    // For a GET, run_cgi passes this string as QUERY_STRING rather than on standard input.
    request.body = std::string("ufid=") + staff_test::kSession;
    request.env["VELK_MAIL_SPOOL"] = spool.path();
    if (mailFails) request.env["VELK_FAIL_MAIL"] = "1";
    // Applied last, and run_cgi in turn lays the request's variables over its defaults. A PATH
    // given by the caller therefore replaces the site's whole search path, which is how the later
    // tests put their own Mail first.
    for (const auto& [k, v] : env) request.env[k] = v;
    Outcome o{staff_test::run_cgi("norrith", request), ""};
    // With no file in the spool the text stays empty, which the tests take as "nothing was
    // mailed".
    for (const std::string& name : files_in(spool.path())) o.spool += read_file(spool.file(name));
    return o;
}

} // namespace

TEST(Norrith, MailsTheLetterOnlyForADepositedStructureWithCodeAndAddress)
{
    ASSERT_SITE_LAID_OUT();
    // Two rows show that the code is picked by its database name: 25123 has to reach the subject,
    // not 999. The case with the QARN row alone must end in the missing-code page.
    const std::string dovy = "DOVY 25123\nQARN 999";
    // The first row meets all conditions; the others each spoil one of them: the marker, the
    // letter, the code, the address or the mail program's status. The page text for a refused
    // address still names it, with its markup escaped.
    const struct {
        const char* what;
        std::string cif;
        bool marker, letter, mailFails;
        const char* page; // what follows the page start
        bool mailed;
    } cases[] = {
        {"mailed", entry_cif(dovy, "ann@example.org"), true, true, false,
         "<center><h2> Acknowledgment letter mailed to:<br> ann@example.org</h2></center>\n</BODY>\n</HTML>\n", true},
        {"not deposited", entry_cif(dovy, "ann@example.org"), false, true, false,
         "<center><h2> This structure has NOT been deposited. </h2><br>\n<h2> Please deposit the structure before "
         "sending the <br> letter of acknowledgement.</h2></center>\n</BODY>\n</HTML>\n",
         false},
        {"no letter", entry_cif(dovy, "ann@example.org"), true, false, false,
         "<center><h2> Acknowledgment letter is missing. </h2></center>\n</BODY>\n</HTML>\n", false},
        {"no DOVY row", entry_cif("QARN 999", "ann@example.org"), true, true, false,
         "<center><H2> Missing e-mail or ID code</h2></center></BODY>\n</HTML>\n", false},
        {"empty address", entry_cif(dovy, "?"), true, true, false,
         "<center><H2> Missing e-mail or ID code</h2></center></BODY>\n</HTML>\n", false},
        {"mail program fails", entry_cif(dovy, "ann@example.org"), true, true, true,
         "<center><h2> Acknowledgment letter could not be mailed to:<br> ann@example.org</h2></center>\n</BODY>\n"
         "</HTML>\n",
         false},
        {"an address that is an option", entry_cif(dovy, "-oQ/tmp/x@example.org"), true, true, false,
         "<center><h2> Acknowledgment letter could not be mailed to:<br> -oQ/tmp/x@example.org</h2></center>\n"
         "</BODY>\n</HTML>\n",
         false},
        {"an address with markup and a second recipient", entry_cif(dovy, "'<b>a@x.org,evil@x.org'"), true, true,
         false,
         "<center><h2> Acknowledgment letter could not be mailed to:<br> &lt;b&gt;a@x.org,evil@x.org</h2></center>\n"
         "</BODY>\n</HTML>\n",
         false},
    };
    for (const auto& c : cases) {
        const Outcome o = run_norrith(c.cif, c.marker, c.letter, c.mailFails);
        // Refusals and mail failures are told on the page; the exit status stays 0 in all the
        // cases.
        EXPECT_EQ(o.run.status, 0) << c.what;
        EXPECT_EQ(o.run.out, kPageStart + std::string(c.page)) << c.what;
        // Compares both ways: a mailed letter must leave text in the spool, and a refused or
        // failed one must leave none.
        EXPECT_EQ(!o.spool.empty(), c.mailed) << c.what << "\n" << o.spool;
        if (c.mailed) {
            // The closing line break is part of the match, so a recipient line with anything after
            // the address would fail.
            EXPECT_NE(o.spool.find("To: ann@example.org\n"), std::string::npos) << o.spool;
            EXPECT_NE(o.spool.find("Subject: Structure 25123 deposited\n"), std::string::npos) << o.spool;
            EXPECT_NE(o.spool.find(kLetter), std::string::npos) << o.spool;
        }
    }
}

// A mail program that hands the letter to a delivery of its own and ends before the delivery
// has read it: the letter is delivered whole, wherever the delivery went.
TEST(Norrith, ALetterHandedOnIsDeliveredWhole)
{
    ASSERT_SITE_LAID_OUT();
    TempDir bin;
    const std::string pid = bin.file("delivery.pid"), record = bin.file("delivered");
    for (const leftover_test::Escape& e : leftover_test::kEscapes) {
        SCOPED_TRACE(e.what);
        // Both paths are reused for each way of handing on. A record left from the previous pass
        // would satisfy the check below even if this pass delivered nothing. On the first pass
        // there is nothing to remove and the result is ignored.
        std::remove(pid.c_str());
        std::remove(record.c_str());
        write_file(bin.file("Mail"), leftover_test::handing_on_mail(e, false, pid, record));
        // The script is started as a program, so it needs the execute bit.
        chmod(bin.file("Mail").c_str(), 0700);
        const Outcome o = run_norrith(entry_cif("DOVY 25123", "ann@example.org"), true, true, false,
                                      {{"PATH", bin.path() + ":/usr/bin:/bin"}});
        EXPECT_NE(o.run.out.find("Acknowledgment letter mailed to"), std::string::npos) << o.run.out;
        // The fixed text stands in for a missing record, so the failure message says what
        // happened. The spool is not looked at here, because this Mail delivers into the record
        // file.
        EXPECT_EQ(velk_test::file_exists(record) ? read_file(record) : "(nothing delivered)", kLetter);
        // Full delivery is not enough: the process that made it must also have ended by now.
        EXPECT_TRUE(leftover_test::gone(pid)) << "the delivery was left";
    }
}

// What the mail program says while it mails the acknowledgement (a line, or a flood of its output
// or of its errors) goes to the site's log within the output limit, never into the answer; the
// letter is judged by the program's status and delivered.
TEST(Norrith, WhatTheMailProgramSaysNeverReachesTheAnswer)
{
    ASSERT_SITE_LAID_OUT();
    TempDir bin;
    for (const site_test::Chatter& c : site_test::chatters()) {
        SCOPED_TRACE(c.what);
        // The site's own Mail is named as the program to go on to, since the letter must still
        // arrive in the spool for the last check of this loop.
        write_file(bin.file("Mail"), site_test::chatty_program(c, site_test::Site().root + "/localbin/Mail"));
        chmod(bin.file("Mail").c_str(), 0700);
        // Created before the run, so that what the log gains can be told from what it already
        // held.
        const site_test::LogGrowth log;
        const Outcome o = run_norrith(entry_cif("DOVY 25123", "ann@example.org"), true, true, false,
                                      {{"PATH", bin.path() + ":/usr/bin:/bin"}});
        // Searching backwards from position 0 tests for a prefix: a single chattered byte before
        // the headers would fail it. The messages are cut to a length because a flood could be in
        // the output.
        EXPECT_EQ(o.run.out.rfind(kPageStart, 0), 0u) << o.run.out.substr(0, 200);
        EXPECT_NE(o.run.out.find("Acknowledgment letter mailed to"), std::string::npos) << o.run.out.substr(0, 2000);
        site_test::expect_chatter_kept_from_the_answer(c, o.run.out, o.run.err, log);
        EXPECT_NE(o.spool.find(kLetter), std::string::npos) << "the letter did not go";
    }
}

// Calls the address check directly, without a CGI process.
TEST(Norrith, PlainMailAddresses)
{
    // Each refused address breaks a rule: a part before and after a single @, no leading hyphen (a
    // mail program would read it as an option), no blank, no line break (it would begin a new
    // header), no empty label in the domain, and no separator such as ";" or ",".
    const std::pair<const char*, bool> cases[] = {
        {"ann@example.org", true},   {"a.b+c=d%e_f-g@sub-1.example.org", true},
        {"", false},                 {"ann", false},
        {"@example.org", false},     {"ann@", false},
        {"-f@example.org", false},   {"a@b@example.org", false},
        {"a b@example.org", false},  {"a@example.org\nBcc: x@y.org", false},
        {"a@example..org", false},   {"a@.example.org", false},
        {"a;rm@example.org", false}, {"a@example.org,b@example.org", false},
    };
    for (const auto& [address, plain] : cases) EXPECT_EQ(plain_mail_address(address), plain) << address;
}
