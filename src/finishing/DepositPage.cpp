// The deposit and preview page. It reads the session's table file read-only (the entry's
// title and any codes already assigned), tells whether the session has been deposited and
// offers the matching form; every session value is escaped for its place in the page.
#include "DepositPage.h"

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CgiAddresses.h"
#include "CifFileObj.h"
#include "CifViewObj.h"
#include "DepositChecks.h"
#include "DepositionMails.h"
#include "EarlierEntryClosure.h"
#include "FinishingRequest.h"
#include "MailTemplates.h"
#include "PageSkeleton.h"
#include "QarnUtils.h"
#include "RequestDecoding.h"
#include "SessionFiles.h"
#include "SessionProbes.h"
#include "VelkGlobals.h"
#include "WebEscape.h"

namespace {

// The hidden fields that carry the session to the finishing program.
struct HiddenField {
    const char* name;
    const char* value;
};

void write_hidden_fields(FILE* out)
{
    const HiddenField fields[] = {{"ufid", VELK_UNIQUE_ID},          {"context", VELK_APPL_CONTEXT},
                                  {"dbname", QOX_TARGET_DB_NAME},     {"email", QOX_CONTACT_EMAIL},
                                  {"archdir", VELK_ARCHIVE_DIRECTORY}, {"expmeth", QOX_EXP_METHOD},
                                  {"moltype", QOX_MOL_TYPE}};
    for (const HiddenField& f : fields)
        std::fprintf(out, "<input type=hidden name='%s' value='%s'>\n", f.name,
                     html_escape(f.value).c_str());
}

void open_form(FILE* out)
{
    const std::string action = cgi_address("casvary");
    std::fprintf(out, "<form method=POST action='%s'>\n", html_escape(action).c_str());
    write_hidden_fields(out);
}

// The deposit form; with open findings it lists them first and asks for an explicit
// confirmation, which the finishing program asks for again after counting the findings
// itself. What no confirmation lets through is listed instead of the form.
void write_deposit_form(FILE* out, const DepositFindings& findings, const std::vector<DepositRefusal>& refusals,
                        CifViewObj* view)
{
    std::fputs("<h3>Deposit this entry</h3>\n"
               "<p>Once deposited, the entry can no longer be changed in this session.  Its codes "
               "are assigned at once and the contact persons receive a confirmation by e-mail.</p>\n",
               out);
    write_deposit_refusals(out, refusals, view);
    const std::size_t open = findings.count();
    if (open > 0) {
        std::fputs("<div class='deposit_findings'>\n<p><b>The entry is not complete yet.</b>  The groups and "
                   "values below are still marked in the category list; follow a link to its form to "
                   "complete it.  Values that fail their item's check are stored as they were typed and "
                   "are deposited as they are.</p>\n",
                   out);
        write_deposit_findings(out, findings, view);
        std::fputs("</div>\n", out);
    }
    if (!refusals.empty()) return;
    open_form(out);
    // The number of findings listed here; the finishing program never takes it from the post.
    if (open > 0)
        std::fprintf(out,
                     "<input type=hidden name='%s' value='%zu'>\n"
                     "<p><label><input type=checkbox name='%s' value='yes' required>\n"
                     "I have read the list above and want to deposit the entry as it is</label></p>\n",
                     kDepositOpenFindings, open, kDepositAnyway);
    std::fputs("<p><input type=checkbox name='submit_send_file_back' value='yes'>\n"
               "Send me the NMR-STAR file of the entry with the confirmation</p>\n"
               "<p><input type=submit name='submit_button' value='DEPOSIT ENTRY'></p>\n</form>\n",
               out);
}

void write_preview_form(FILE* out, const std::string& contact)
{
    std::fputs("<h3>Preview the NMR-STAR file</h3>\n"
               "<p>The NMR-STAR file made from the session as it stands is mailed to the address "
               "below, which must be that of a contact person of the entry; nothing is deposited.</p>\n",
               out);
    open_form(out);
    std::fprintf(out,
                 "<p>preview e-mail: <input type=text name='preview e-mail' size=40 maxlength=128 "
                 "value='%s'></p>\n"
                 "<p><input type=submit name='submit_button' value='GENERATE PREVIEW ONLY'></p>\n</form>\n",
                 html_escape(contact).c_str());
}

} // namespace

int write_deposit_page(FILE* out)
{
    CgiText mode(velk_get_cgi_parameter("prvmode"));
    const bool depositMode = mode && std::strcmp(mode.get(), "deposit") == 0;
    const DepositState state = deposit_state();
    const bool deposited = state != DepositState::NotDeposited;
    // A deposit that is not finished is told as every page of the session tells it; one that
    // stopped before its end is reported and offered again, on either form of the page. A
    // finished one's outcome is brought up to date with its journal.
    const UnfinishedDeposit* unfinished = unfinished_deposit(state);
    const bool depositAgain = unfinished != nullptr && unfinished->depositAgain;
    if (deposited) report_stopped_deposit();
    // A session closed for an earlier entry holds no deposit.
    const std::optional<std::string> earlier = earlier_entry_closing_session(VELK_SESSION_PATH);

    CifString depNum, accNum, dovyNum, qoxId, title;
    std::string contact;
    DepositFindings findings;
    std::vector<DepositRefusal> refusals;
    // Only the deposit form lists what is still open.
    std::unique_ptr<CifViewObj> view;
    if ((depositMode && !deposited) || depositAgain)
        view = std::make_unique<CifViewObj>(VELK_VIEW_OBJECT_FILE_PATH, VELK_VIEW_NAME, 0);
    {
        CifFileObj tables(VELK_TABLE_OBJECT_FILE_PATH, READ_MODE, 140, "?", 0, 0);
        char block[VELK_TEXT_SIZE] = "", category[VELK_TEXT_SIZE] = "", viewCategory[VELK_TEXT_SIZE] = "";
        get_current_view_address(VELK_SESSION_PATH, block, category, viewCategory);
        if (block[0] == '\0') {
            std::unique_ptr<char[]> first(tables.GetBlockName(0));
            if (first) std::snprintf(block, sizeof block, "%s", first.get());
        }
        read_existing_dep_numbers(&tables, block, depNum, accNum, dovyNum, qoxId);
        get_value_for(title, &tables, block, "Entry", "Title", 0);
        contact = first_contact_address(&tables, block);
        if (view) {
            QarnUtils flags(VELK_QARN_UTILS_FNAME);
            findings = stored_deposit_findings(&tables, view.get(), &flags, block);
            // A stopped deposit was checked when it was first requested; it is taken up again as it is.
            if (!deposited) refusals = deposit_refusals(&tables, view.get(), block);
        }
    }

    std::fputs("Content-type: text/html\nWindow-target: _top\n\n", out);
    html_display_open_page(out, depositMode ? "Deposit Entry" : "Preview", HTML_STYLE_SITE);
    html_display_page_title_logo(out, depositMode ? "Deposit Entry" : "Preview", HTML_STYLE_SITE);
    std::fprintf(out, "<p>Session: <tt>%s</tt></p>\n", html_escape(VELK_UNIQUE_ID).c_str());
    if (title.Length() > 0)
        std::fprintf(out, "<p>Entry title: %s</p>\n", html_escape(title.Text()).c_str());
    if (deposited && earlier) {
        write_closed_for_earlier_entry(out, *earlier);
    } else if (deposited) {
        std::fprintf(out, "<p><b>%s</b></p>\n",
                     unfinished != nullptr ? unfinished->headline : "This entry has been deposited.");
        if (accNum.Length() > 0)
            std::fprintf(out, "<p>Accession number: <tt>%s</tt></p>\n", html_escape(accNum.Text()).c_str());
        if (depNum.Length() > 0)
            std::fprintf(out, "<p>Deposition code: <tt>%s</tt></p>\n", html_escape(depNum.Text()).c_str());
        if (unfinished != nullptr) std::fprintf(out, "<p>%s</p>\n", unfinished->detail);
    } else {
        std::fputs("<p>This entry has not been deposited yet.</p>\n", out);
    }
    if (view) write_deposit_form(out, findings, refusals, view.get());
    write_preview_form(out, contact);
    html_display_return_tool_top(out, VELK_UNIQUE_ID);
    html_display_close_page(out, HTML_STYLE_SITE);
    return 0;
}
