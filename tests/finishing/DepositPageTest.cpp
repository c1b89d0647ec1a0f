// plovessin's deposit page as a CGI process: what is still open in the entry (groups marked
// incomplete, stored values that fail their item's check) listed with links to their forms,
// and the confirmation the finishing program asks for before it deposits such an entry.
#include "DataValueNode.h"
#include "FinishingSite.h"

namespace {

using namespace finishing_test;
using velk_test::file_exists;

std::string deposit_page(const std::string& id)
{
    const velk_test::RunResult page = run_cgi(
        "plovessin", "GET", "ufid=" + id + "&context=deposit-en&email=help%40qarn.example.org&expmeth=NMR&prvmode=deposit");
    EXPECT_EQ(page.status, 0) << page.err;
    return page.out;
}

// The text of the list item that holds `needle`.
std::string item_with(const std::string& page, const std::string& needle)
{
    const std::size_t at = page.find(needle);
    if (at == std::string::npos) return "";
    const std::size_t start = page.rfind("<li>", at);
    return page.substr(start, page.find("</li>", at) - start);
}

TEST(DepositPage, ListsOpenGroupsAndRefusedValuesWithLinksToTheirForms)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = prepared_session();
    // The session's copy of the dictionary, as the editor driver leaves it.
    velk_test::write_file(session_dir(id) + "cif_qarn.dic.odb", velk_test::read_file(Site().config + "/cif_qarn.dic.odb"));
    // A temperature typed in words: stored as it was typed, and not a number.
    set_cells(id, "Sample_condition_variable", {{"Type", 0, "temperature"}, {"Val", 0, "room temp"}});
    // An entity type outside its closed list: kept, and named.
    set_cells(id, "Entity", {{"Sf_ID", 0, "1"}, {"Type", 0, "cyclic peptide"}});
    const std::string page = deposit_page(id);

    const struct {
        const char* what;
        const char* needle;  // text of the list item
        const char* link;    // what its link must name
    } cases[] = {
        {"a group with nothing entered", ">Sample</a>: nothing has been entered in this group yet", "grpid=sample&amp;"},
        {"a missing mandatory value", "Referencing method: a mandatory value is missing", ""},
        {"a value a cross-table rule refuses", "1H shifts referenced?: the value &quot;no&quot; is refused",
         "At least one chemical shift reference must be given."},
        {"the refused temperature", "\"room temp\" does not match the pattern", "grpid=sample_conditions&amp;"},
        {"the unlisted entity type", "\"cyclic peptide\" is not one of the choices of the item's list", "grpid=entity&amp;"},
    };
    ASSERT_NE(page.find("Groups still marked incomplete"), std::string::npos) << page;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string item = item_with(page, c.needle);
        ASSERT_FALSE(item.empty()) << page;
        EXPECT_NE(item.find(c.link), std::string::npos) << item;
    }
    // The links open the session's deposition screen at the group's form, in the whole
    // window, so that the form is saved into the screen's item frame.
    EXPECT_NE(page.find("<a href='http://localhost:8080/cgi-bin/qarn-velk/tessivar?ufid=" + url_encode(id) +
                        "&amp;context=deposit-en&amp;dbname=&amp;email=help%40qarn.example.org&amp;archdir=&amp;"
                        "expmeth=NMR&amp;moltype=&amp;grpid=sample_conditions&amp;sfidURL=0' target='_top'>"),
              std::string::npos)
        << page;
    EXPECT_EQ(page.find("grenwick?"), std::string::npos) << page;
    // Values only the site assigns are never the depositor's to mend.
    EXPECT_EQ(page.find("Uploaded files: "), std::string::npos);
    // The form asks for the confirmation and says how much it covers.
    EXPECT_NE(page.find("name='deposit_anyway' value='yes' required"), std::string::npos) << page;
    EXPECT_NE(page.find("<input type=hidden name='open_findings' value='"), std::string::npos);
}

// Free text keeps its line breaks (an address drawn as a text area, a name in a one-line field
// that holds a break), so such a value kept through saves is no finding of the deposit page,
// neither of the group's mark nor of the value checks. A line that does not fit, a number or a
// code of two lines, and a framecode or a label that names a frame with a break still are.
TEST(DepositPage, KeptLineBreaksAreNoFinding)
{
    ASSERT_SITE_LAID_OUT();
    const struct {
        const char* what;
        const char* table;
        const char* column;
        const char* value;
        const char* shown; // a line of the value, as a finding would show it
        bool finding;
    } cases[] = {
        {"a vendor's address (a text area)", "Vendor", "Address", "Dept. of NMR\n12 Main Street\nSpringfield", "Springfield", false},
        {"a vendor's name of two lines (a one-line field)", "Vendor", "Name", "Bruker\nBioSpin GmbH", "BioSpin GmbH", false},
        {"a year of two lines", "Citation", "Year", "2001\n2002", "2002", true},
        {"a line outside the item's characters", "Vendor", "Address", "Dept. of NMR\nSpringfield \x01", "Springfield", true},
        {"a journal volume of two lines (a code)", "Citation", "Journal_volume", "12\nsecond_word", "second_word", true},
        {"a framecode of two lines", "Entity", "Sf_framecode", "entity_1\nsecond_line", "second_line", true},
        {"a label that names a frame, of two lines", "Entity_assembly", "Entity_label", "entity_1\nsecond_line",
         "second_line", true},
        {"a sequence as uploads give it (text)", "Entity", "Polymer_seq_one_letter_code", "MLSDEDFKAV\nFGMTRSAFAN\n",
         "FGMTRSAFAN", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = prepared_session();
        velk_test::write_file(session_dir(id) + "cif_qarn.dic.odb", velk_test::read_file(Site().config + "/cif_qarn.dic.odb"));
        set_cells(id, "Software", {{"Sf_ID", 0, "0"}, {"ID", 0, "1"}, {"Name", 0, "TopSpin"}});
        set_cells(id, "Vendor", {{"Sf_ID", 0, "0"}, {"Software_ID", 0, "1"}});
        set_cells(id, c.table, {{c.column, 0, c.value}});
        const std::string page = deposit_page(id);
        ASSERT_NE(page.find("deposit_anyway"), std::string::npos) << page;
        EXPECT_EQ(page.find(c.shown) != std::string::npos, c.finding) << page;
        if (std::string(c.table) == "Vendor") {
            EXPECT_EQ(page.find(">Software</a>") != std::string::npos, c.finding) << page;
        }
    }
}

// casvary counts the findings on the stored tables itself: a post that leaves out the page's
// count, or gives 0 or less, deposits nothing without the confirmation either.
TEST(DepositPage, AnEntryWithOpenFindingsIsDepositedOnlyWhenConfirmed)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = prepared_session();
    const std::string forged = "ufid=" + id + "&context=deposit-en&submit_button=DEPOSIT+ENTRY";
    const struct {
        const char* what;
        std::string body;
        bool deposited;
    } cases[] = {
        {"without the confirmation", request_from_page(id, true, "DEPOSIT ENTRY", {}), false},
        {"with the box not ticked", request_from_page(id, true, "DEPOSIT ENTRY", {{"deposit_anyway", "no"}}), false},
        {"with no count posted", forged, false},
        {"with a count of 0 posted", forged + "&open_findings=0", false},
        {"with a count of -5 posted", forged + "&open_findings=-5", false},
        {"confirmed", request_from_page(id, true, "DEPOSIT ENTRY", {{"deposit_anyway", "yes"}}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const velk_test::RunResult answer = run_cgi("casvary", "POST", c.body);
        ASSERT_EQ(answer.status, 0) << answer.err;
        if (!c.deposited) {
            EXPECT_EQ(answer.out.find("Your entry is deposited."), std::string::npos) << answer.out;
            EXPECT_NE(answer.out.find("confirm on the deposit page"), std::string::npos) << answer.out;
            // Nothing of a deposit happened: no flag, no codes.
            EXPECT_FALSE(file_exists(session_dir(id) + "lockFlagFileQarn"));
            const std::string accession = cell(id, "Entry", "Assigned_QARN_ID");
            EXPECT_TRUE(accession == "?" || accession == "" || accession == "(none)") << accession;
            continue;
        }
        EXPECT_NE(answer.out.find("Your entry is deposited."), std::string::npos) << answer.out;
        const std::string code = cell(id, "Entry", "Assigned_QARN_deposition_code");
        EXPECT_EQ(wait_for_worker(id), "finished " + code + "\n");
    }
}

// A deposit needs a valid address among those its confirmation goes to (the first two
// contact persons): the deposit page says so and offers no deposit, and casvary refuses one
// posted all the same. The entry tracking gets the valid addresses only.
TEST(DepositPage, ADepositNeedsAValidContactAddress)
{
    ASSERT_SITE_LAID_OUT();
    const struct {
        const char* what;
        const char* first;
        const char* second;
        const char* recipient; // the one address the confirmation goes to; nullptr: refused
    } cases[] = {
        {"no address", "?", "?", nullptr},
        {"addresses with a blank", "ada at example.org", "alan at example.org", nullptr},
        {"an address with a line feed", "ada@example.org\nBcc: eve@example.org", "?", nullptr},
        {"the second address only", "?", "alan@example.org", "alan@example.org"},
        {"a valid address beside one with a line feed", "ada@example.org", "alan@example.org\nBcc: eve@example.org",
         "ada@example.org"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = prepared_session();
        set_cells(id, "Contact_person", {{"Email_address", 0, c.first}, {"Email_address", 1, c.second}});
        const std::string page = deposit_page(id);
        EXPECT_EQ(page.find("The entry has no valid contact e-mail address.") != std::string::npos, !c.recipient)
            << page;
        EXPECT_EQ(page.find("value='DEPOSIT ENTRY'") != std::string::npos, c.recipient != nullptr) << page;

        const std::string counter = velk_test::read_file(Site().config + "/depNum_QARN.txt");
        const velk_test::RunResult answer =
            run_cgi("casvary", "POST", "ufid=" + id + "&submit_button=DEPOSIT+ENTRY&deposit_anyway=yes");
        ASSERT_EQ(answer.status, 0) << answer.err;
        if (c.recipient == nullptr) {
            EXPECT_NE(answer.out.find("The entry has no valid contact e-mail address."), std::string::npos)
                << answer.out;
            EXPECT_EQ(answer.out.find("Your entry is deposited."), std::string::npos);
            EXPECT_FALSE(file_exists(session_dir(id) + "lockFlagFileQarn"));
            EXPECT_EQ(velk_test::read_file(Site().config + "/depNum_QARN.txt"), counter);
            continue;
        }
        EXPECT_NE(answer.out.find("Your entry is deposited."), std::string::npos) << answer.out;
        const std::string code = cell(id, "Entry", "Assigned_QARN_deposition_code");
        // A stored address the mail program does not take is named in the outcome: the
        // confirmation did not reach it.
        const std::string outcome = wait_for_worker(id);
        ASSERT_EQ(outcome.rfind("finished " + code, 0), 0u) << outcome;
        EXPECT_EQ(outcome.find("with errors: depositor mail: ") != std::string::npos,
                  std::string(c.first) != "?" && std::string(c.second) != "?") << outcome;
        const std::vector<std::string> confirmation = mails_with("Deposition code:   " + code + "\n");
        ASSERT_EQ(confirmation.size(), 1u);
        EXPECT_NE(confirmation[0].find(std::string("To: ") + c.recipient + "\n"), std::string::npos) << confirmation[0];
        const std::string tracking = velk_test::read_file(Site().root + "/velk/site/entry-tracking.tsv");
        EXPECT_EQ(tracking.find("eve@example.org"), std::string::npos) << tracking;
        EXPECT_NE(tracking.find(c.recipient), std::string::npos) << tracking;
    }
}

// A stored value the archive files cannot hold (a line of the entry's details that begins with
// ";", which ends a text field; a title longer than the NMR-STAR reader takes in one value, which
// an upload or an earlier save may have stored) would stop the deposit's archive step after its
// codes were drawn: the deposit page names it with a link to its form and offers no deposit, and
// casvary refuses a deposit and a preview of the entry with a page that names it, before any
// code is drawn and with the session left open. Once the value is mended (the title to the
// longest one the check lets through) the entry is deposited and archived.
TEST(DepositPage, AValueTheArchiveCannotHoldIsNamedAndStopsDepositAndPreview)
{
    ASSERT_SITE_LAID_OUT();
    const std::string longTitle = "A title of many words " + std::string(YYLMAX - 30, 'x');
    const struct Case {
        const char* what;
        const char* column; // of table Entry
        std::string unholdable;
        const char* shown; // how the page begins to name the value
        const char* why;
        std::string mended;
    } cases[] = {
        {"a line that begins with a semicolon", "Details", "Buffer notes\n; 50 mM NaCl", "Buffer notes",
         "a line of it begins with &quot;;&quot;", "Buffer notes\n 50 mM NaCl"},
        {"a title beyond the reader's bound", "Title", longTitle + std::string(30, 'y'), "A title of many words",
         "it holds more than 4194298 characters, the most a value of the archive&#39;s NMR-STAR files can hold",
         longTitle.substr(0, YYLMAX - 1 - DataValueNode::kLongestDelimiterBytes)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = prepared_session();
        velk_test::write_file(session_dir(id) + "cif_qarn.dic.odb",
                              velk_test::read_file(Site().config + "/cif_qarn.dic.odb"));
        set_cells(id, "Entry", {{c.column, 0, c.unholdable.c_str()}});
        const std::string page = deposit_page(id);
        const std::string named = item_with(page, std::string("The value &quot;") + c.shown);
        EXPECT_NE(named.find(std::string("cannot be written into the entry&#39;s archive files: ") + c.why),
                  std::string::npos) << named.substr(0, 500);
        EXPECT_LT(named.size(), 1000u) << "the page names the value by its first characters";
        EXPECT_NE(named.find("grpid=entry_information&amp;"), std::string::npos) << named.substr(0, 500);
        EXPECT_EQ(page.find("value='DEPOSIT ENTRY'"), std::string::npos);

        const std::string counter = velk_test::read_file(Site().config + "/depNum_QARN.txt");
        const struct {
            const char* what;
            std::string body;
            const char* said;
        } requests[] = {
            {"a deposit", "ufid=" + id + "&submit_button=DEPOSIT+ENTRY&deposit_anyway=yes",
             "Nothing has been deposited."},
            {"a preview", "ufid=" + id + "&submit_button=GENERATE+PREVIEW+ONLY&preview+e-mail=ada%40example.org",
             "The preview cannot be made"},
        };
        for (const auto& r : requests) {
            SCOPED_TRACE(r.what);
            const velk_test::RunResult answer = run_cgi("casvary", "POST", r.body);
            ASSERT_EQ(answer.status, 0) << answer.err;
            EXPECT_NE(answer.out.find(r.said), std::string::npos) << answer.out.substr(0, 2000);
            EXPECT_NE(answer.out.find(c.shown), std::string::npos);
            EXPECT_NE(answer.out.find(std::string("cannot be written into the entry&#39;s archive files: ") + c.why),
                      std::string::npos);
            EXPECT_EQ(answer.out.find("Your entry is deposited."), std::string::npos);
            EXPECT_EQ(answer.out.find("The file will be sent to"), std::string::npos);
            EXPECT_EQ(velk_test::read_file(Site().config + "/depNum_QARN.txt"), counter);
            const std::string accession = cell(id, "Entry", "Assigned_QARN_ID");
            EXPECT_TRUE(accession == "?" || accession == "" || accession == "(none)") << accession;
            EXPECT_FALSE(file_exists(session_dir(id) + "lockFlagFileQarn"));
            EXPECT_FALSE(file_exists(session_dir(id) + "finishing-steps.txt"));
            EXPECT_FALSE(file_exists(preview_dir(id) + "qrnPREVIEW.nmrif"));
        }

        set_cells(id, "Entry", {{c.column, 0, c.mended.c_str()}});
        EXPECT_NE(deposit_page(id).find("value='DEPOSIT ENTRY'"), std::string::npos);
        const velk_test::RunResult answer =
            run_cgi("casvary", "POST", "ufid=" + id + "&submit_button=DEPOSIT+ENTRY&deposit_anyway=yes");
        EXPECT_NE(answer.out.find("Your entry is deposited."), std::string::npos) << answer.out.substr(0, 2000);
        const std::string code = cell(id, "Entry", "Assigned_QARN_deposition_code");
        EXPECT_EQ(wait_for_worker(id), "finished " + code + "\n");
    }
}

} // namespace
