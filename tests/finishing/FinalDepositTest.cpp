// A deposit is final and its codes are the site's own, through the site's programs run as
// CGI processes: posted forms cannot set the codes, stored codes not drawn for the session
// are never used, a deposited session refuses every program that would write it, values
// that begin with "-" reach the outside programs as values, and no mail content can add a
// part or go to addresses outside the entry.
#include <filesystem>
#include <functional>
#include <set>

#include "../forms/FormSession.h"
#include "../upload/UploadSite.h"
#include "FinishingSite.h"

namespace {

using namespace finishing_test;
using folweth_test::FormLayout;
using folweth_test::FormPost;
using folweth_test::group_post;
using velk_test::file_exists;
using velk_test::read_file;

// Deposits the session and waits for its worker; the deposition code.
std::string deposit(const std::string& id)
{
    const velk_test::RunResult r =
        run_cgi("casvary", "POST", "ufid=" + id + "&submit_button=DEPOSIT&deposit_anyway=yes");
    EXPECT_NE(r.out.find("Your entry is deposited."), std::string::npos) << r.out;
    const std::string code = cell(id, "Entry", "Assigned_QARN_deposition_code");
    EXPECT_EQ(wait_for_worker(id), "finished " + code + "\n");
    return code;
}

// Every file of a cvs module with its bytes.
std::map<std::string, std::string> module_files(const std::string& code)
{
    std::map<std::string, std::string> files;
    const std::string dir = Site().root + "/cvsroot/qrn" + code + "/";
    for (const std::string& name : velk_test::files_in(dir)) files[name] = read_file(dir + name);
    return files;
}

TEST(FinalDeposit, CodesComeOnlyFromTheSitesOwnDraw)
{
    ASSERT_SITE_LAID_OUT();
    const std::string first = prepared_session();
    const std::string firstCode = deposit(first);
    const std::string firstAcc = cell(first, "Entry", "Assigned_QARN_ID");
    const auto firstModule = module_files(firstCode);
    ASSERT_FALSE(firstModule.empty());

    // The entry form posts the codes of the first entry as its hidden cells: the stored
    // values stay, the title the form changed is stored.
    const std::string id = prepared_session();
    const FormLayout layout = folweth_test::form_layout(id, "entry_information");
    const int entry = layout.category("Entry");
    FormPost post = group_post(id, "entry_information");
    folweth_test::add_stored_rows(post, id, layout, 0);
    post.cell(entry, 0, layout.column(entry, "Title"), "A title of its own");
    post.cell(entry, 0, layout.column(entry, "Assigned_QARN_ID"), firstAcc);
    post.cell(entry, 0, layout.column(entry, "Assigned_QARN_deposition_code"), firstCode);
    post.cell(entry, 0, layout.column(entry, "Assigned_restart_ID"), "someone-else");
    ASSERT_EQ(folweth_test::run_folweth(post.body()).status, 0);
    EXPECT_EQ(cell(id, "Entry", "Title"), "A title of its own");
    EXPECT_EQ(cell(id, "Entry", "Assigned_QARN_ID"), "?");
    EXPECT_EQ(cell(id, "Entry", "Assigned_QARN_deposition_code"), "?");
    EXPECT_EQ(cell(id, "Entry", "Assigned_restart_ID"), "?");

    // Codes stored in the table itself (a session saved before forms kept them) are used
    // only when the pool row drawn for the session holds them.
    const struct {
        const char* what;
        std::string acc, code;
    } forged[] = {
        {"another entry's codes", firstAcc, firstCode},
        {"a code with a line feed", "30999", "0Q0\nR0Q1"},
        {"a code with a slash", "30998", "../0Q0R0Q1"},
        {"a code starting with a hyphen", "30997", "-0Q0R0Q1"},
    };
    std::set<std::string> codes = {firstCode};
    for (const auto& f : forged) {
        SCOPED_TRACE(f.what);
        const std::string other = prepared_session();
        set_cells(other, "Entry", {{"Assigned_QARN_ID", 0, f.acc.c_str()}, {"Assigned_QARN_deposition_code", 0, f.code.c_str()}});
        const std::string code = deposit(other);
        EXPECT_TRUE(codes.insert(code).second) << code;
        EXPECT_NE(cell(other, "Entry", "Assigned_QARN_ID"), f.acc);
        EXPECT_EQ(code.find_first_not_of("0123456789QRSTUVWXYZ"), std::string::npos) << code;
        EXPECT_TRUE(file_exists(Site().root + "/cvsroot/qrn" + code + "/qrn" + code + ".nmrif,v"));
        EXPECT_EQ(mails_with("Session " + other + " held deposition codes that were not drawn for it").size(), 1u);
    }
    EXPECT_EQ(module_files(firstCode), firstModule) << "nothing was imported into the first entry's module";

    // A repeated draw for a session keeps the codes drawn for it.
    const std::string again = prepared_session();
    set_cells(again, "Entry", {{"Assigned_QARN_ID", 0, "?"}});
    const velk_test::RunResult r =
        run_cgi("casvary", "POST", "ufid=" + again + "&submit_button=DEPOSIT&deposit_anyway=yes");
    const std::string code = cell(again, "Entry", "Assigned_QARN_deposition_code");
    ASSERT_EQ(wait_for_worker(again), "finished " + code + "\n") << r.out;
    EXPECT_TRUE(mails_with("Session " + again + " held deposition codes").empty());
}

// After a deposit every program that writes a session answers with the already-deposited
// page and leaves the session's files as they are.
TEST(FinalDeposit, ADepositedSessionIsWrittenByNoProgram)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = session_with_entry();
    const std::string code = deposit(id);
    const std::string dir = session_dir(id);
    std::filesystem::create_directories(dir + "upload");
    velk_test::write_file(dir + "upload/kept.str", "data_kept\n");
    const std::string names[] = {"Table-db.odb", "QarnUtils.odb", "StateObj.odb", "upload/kept.str"};
    std::map<std::string, std::string> before;
    for (const std::string& n : names)
        if (file_exists(dir + n)) before[n] = read_file(dir + n);
    ASSERT_EQ(before.size(), 4u);

    const std::string common = "ufid=" + id + "&context=deposit-en";
    const struct {
        const char* what;
        std::function<velk_test::RunResult()> request;
    } requests[] = {
        {"upload", [&] { return upload_test::upload(id, "entry.str", upload_test::testdata("entry-15000-v3.str")); }},
        {"continue", [&] { return upload_test::post({{"ufid", id}, {"upload_submit", "CONTINUE DEPOSITION"}}, {}); }},
        {"delete", [&] { return upload_test::get(common + "&upload_fname=kept.str&file_del_num=0&upload_submit=x"); }},
        {"upload page", [&] { return upload_test::get(common); }},
        {"view mode", [&] { return run_cgi("lurquet", "GET", common + "&newViewMode=QOX%2FQARN&whichRefresh=top"); }},
        {"edit", [&] { return run_cgi("ovinrod", "GET", common + "&op=edit"); }},
    };
    for (const auto& r : requests) {
        SCOPED_TRACE(r.what);
        const velk_test::RunResult answer = r.request();
        EXPECT_EQ(answer.status, 0) << answer.err;
        EXPECT_NE(answer.out.find("Your deposition has already been sumbitted to QARN"), std::string::npos)
            << answer.out;
        EXPECT_NE(answer.out.find(code), std::string::npos);
        for (const std::string& n : names) EXPECT_EQ(read_file(dir + n), before[n]) << n;
    }
    EXPECT_EQ(cell(id, "Entry", "Assigned_QARN_deposition_code"), code);
}

// A title and contact names that begin with "-", and ones longer than the system lets one
// argument of a program be, reach the tracking insert whole as values; the entry is tracked
// and both mails go out, the confirmation with the whole title.
TEST(FinalDeposit, ValuesThatLookLikeOptionsOrRunLongReachTheTrackingInsert)
{
    ASSERT_SITE_LAID_OUT();
    const std::string longTitle = "A" + std::string(199998, 'x') + "Z";
    const std::string longName = "F" + std::string(149999, 'y');
    const struct Case {
        const char* name;
        std::string title;
        std::string family;
    } cases[] = {
        {"values that look like options", "-t --title=x -- a study", "-Lovelace"},
        {"a title of 200,000 characters and a long family name", longTitle, longName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = prepared_session();
        set_cells(id, "Entry", {{"Title", 0, c.title.c_str()}});
        set_cells(id, "Contact_person", {{"Family_name", 0, c.family.c_str()}});
        const std::string code = deposit(id);
        const std::string tracking = read_file(Site().root + "/velk/site/entry-tracking.tsv");
        const std::size_t row = tracking.find("\t" + code + "\t");
        ASSERT_NE(row, std::string::npos) << read_file(session_dir(id) + "zemtlog.txt");
        const std::string line = tracking.substr(row, tracking.find('\n', row) - row);
        EXPECT_NE(line.find("\t" + c.family + ", Ada\t"), std::string::npos) << line.substr(0, 300);
        ASSERT_GT(line.size(), c.title.size());
        EXPECT_EQ(line.substr(line.size() - c.title.size() - 1), "\t" + c.title);
        EXPECT_EQ(mails_with("Entry title:       " + c.title + "\n").size(), 1u);
        EXPECT_EQ(mails_with("New VELK-NMR deposition " + code).size(), 1u);
    }
}

// The preview goes only to a contact person; its attachment is encoded and a title that
// holds the mail's boundary and a part header adds no part.
TEST(FinalDeposit, PreviewMailKeepsItsPartsAndItsRecipients)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = prepared_session();
    const std::string boundary = "****MIME**BOUNDARY**" + id + "*******";
    const std::string title = "Evil\n--" + boundary + "\nContent-Type: text/html\n\n<b>click</b>";
    set_cells(id, "Entry", {{"Title", 0, title.c_str()}});

    const velk_test::RunResult refused =
        run_cgi("casvary", "POST", "ufid=" + id + "&submit_button=PREVIEW&preview+e-mail=stranger%40example.org");
    EXPECT_NE(refused.out.find("A preview is mailed only to the address of a contact person of this entry."),
              std::string::npos)
        << refused.out;
    EXPECT_FALSE(file_exists(preview_dir(id) + "preview-status.txt"));

    run_cgi("casvary", "POST", "ufid=" + id + "&submit_button=PREVIEW&preview+e-mail=Alan%40Example.org");
    ASSERT_EQ(wait_for_preview(id), "finished PREVIEW\n");
    const std::vector<std::string> mails = mails_with("To: Alan@Example.org");
    ASSERT_EQ(mails.size(), 1u);
    const std::string& mail = mails[0];
    std::size_t delimiters = 0;
    for (std::size_t at = mail.find("\n--" + boundary); at != std::string::npos; at = mail.find("\n--" + boundary, at + 1))
        ++delimiters;
    EXPECT_EQ(delimiters, 3u) << mail;
    EXPECT_EQ(mail.find("\nContent-Type: text/html"), std::string::npos) << mail;
    EXPECT_NE(mail.find("Content-Transfer-Encoding: base64\n"), std::string::npos);

    // The attachment decodes to the NMR-STAR file byte for byte.
    const std::size_t start = mail.find("\n\n", mail.find("filename=\"qrnPREVIEW.nmrstr\"")) + 2;
    const std::size_t end = mail.find("\n--" + boundary, start);
    velk_test::TempDir work;
    velk_test::write_file(work.file("part.b64"), mail.substr(start, end - start));
    const velk_test::RunResult decoded = velk_test::run_program("/usr/bin/base64", {"-d", work.file("part.b64")});
    EXPECT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_EQ(decoded.out, read_file(preview_dir(id) + "qrnPREVIEW.nmrif.post.nmrstr"));
}

// The restart letter goes to a few addresses at most; a longer list is refused with a
// message and mails nobody.
TEST(FinalDeposit, RestartLetterGoesToAFewAddressesAtMost)
{
    ASSERT_SITE_LAID_OUT();
    std::string many;
    for (int i = 0; i < 500; ++i) many += (i ? "," : "") + std::string("r") + std::to_string(i) + "@example.org";
    const struct {
        std::string list;
        bool mailed;
    } cases[] = {
        {"one@example.org,two@example.org", true},
        {"a@example.org,b@example.org,c@example.org,d@example.org", false},
        {many, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list.substr(0, 60));
        const std::string id = folweth_test::prepared_session();
        const FormLayout layout = folweth_test::form_layout(id, "entry_information");
        FormPost post = group_post(id, "entry_information");
        folweth_test::add_stored_rows(post, id, layout, 0);
        post.add("restartID_email_address", c.list).add("restartID_dont_ask_again", "yes");
        const velk_test::RunResult saved = folweth_test::run_folweth(post.body());
        ASSERT_EQ(saved.status, 0);
        EXPECT_EQ(folweth_test::diagnostics_page(id).find("The restart ID was not mailed") != std::string::npos,
                  !c.mailed);
        // The form the answer returns to, as the browser follows it.
        const std::size_t at = saved.out.find("grenwick?");
        ASSERT_NE(at, std::string::npos) << saved.out;
        std::string query = saved.out.substr(at + 9, saved.out.find_first_of("'\" >", at) - at - 9);
        for (std::size_t amp = query.find("&amp;"); amp != std::string::npos; amp = query.find("&amp;", amp + 1))
            query.replace(amp, 5, "&");
        const velk_test::RunResult form = run_cgi("grenwick", "GET", query);
        EXPECT_EQ(form.status, 0) << form.err;
        EXPECT_EQ(mails_with("The restart ID of this session is:\n\n   " + id).size(), c.mailed ? 1u : 0u);
        // A refused list leaves the question on the form, which says why it asks again.
        EXPECT_EQ(form.out.find("NAME='restartID_email_address'") != std::string::npos, !c.mailed);
        EXPECT_EQ(form.out.find("The restart ID was not mailed") != std::string::npos, !c.mailed) << form.out;
    }
}

} // namespace
