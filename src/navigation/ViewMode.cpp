// The view-mode program's pieces. The table file stays open from the start of the request
// to its end: it is taken before the flag store and never taken again while the flag store
// is held, so a concurrent request of the session cannot wait on it crosswise.
#include "ViewMode.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>

#include "CategoryMenu.h"
#include "CgiAddresses.h"
#include "CifFileObj.h"
#include "HtmlWriters.h"
#include "QarnUtils.h"
#include "SessionObjects.h"
#include "TableCells.h"
#include "VelkGlobals.h"
#include "WebEscape.h"
#include "jeq_misclib.h"

namespace {

// The message inside a double-quoted script string: the lock text writes its line breaks
// for the alert as backslash and "n", which stay; everything else is escaped.
std::string alert_text(std::string_view message)
{
    std::string out;
    std::size_t start = 0;
    // The search is for the two characters backslash and "n", not for a real line break. In A\nB,
    // four characters long, the match is at 1: "A" is escaped, the mark is copied, and the scan
    // goes on at 3 with "B". Escaping the text in one piece would double the backslash and show
    // the mark in the alert.
    for (std::size_t at; (at = message.find("\\n", start)) != std::string_view::npos; start = at + 2) {
        out += js_string_escape(message.substr(start, at - start));
        out += "\\n";
    }
    out += js_string_escape(message.substr(start));
    return out;
}

void put_lock_alert(FILE* out, const std::string& lockMessage)
{
    // An empty message means that no lock was found, so no script is written.
    if (lockMessage.empty()) return;
    std::fprintf(out, "<script langguage=\"Javascript\">alert( \"%s\" );</script>\n", alert_text(lockMessage).c_str());
}

// The view modes the site's own rules write into the entry interview.
const char* const kSiteViewModes[] = {"QARN only", "QOX/QARN"};

// ItemFrame redraws the list and the item form inside the existing frameset; Page sends the
// browser to another program's address.
enum class Redraw { ItemFrame, Page };

// One value a caller may ask to have redrawn. A row with Redraw::Page must name a program, because
// the address is built from it unchecked; ItemFrame rows leave it null.
struct RefreshAnswer {
    const char* which;
    Redraw redraw;
    const char* program; // for Page
    bool deposit;        // "prvmode" "deposit" at the end of the address
};

const RefreshAnswer kAnswers[] = {
    {"itemFrame", Redraw::ItemFrame, nullptr, false},
    {"preview", Redraw::Page, "plovessin", false},
    {"deposit", Redraw::Page, "plovessin", true},
    {"top", Redraw::Page, "tessivar", false},
};

const RefreshAnswer* find_answer(const char* which)
{
    // strcmp must not be given a null pointer, so a request without the value is answered here as
    // unknown.
    if (which == nullptr) return nullptr;
    for (const RefreshAnswer& a : kAnswers)
        if (std::strcmp(a.which, which) == 0) return &a;
    return nullptr;
}

void put_item_frame_answer(FILE* out, SessionObjects& session, const std::string& lockMessage)
{
    std::string list = std::string(VELK_SESSION_REL_TMP_PATH) + "category-list.html";
    // The list file is rebuilt before the answer that sends the browser to it. It is drawn from
    // the session's objects as they stand now, so a change meant to show in it has to be stored
    // earlier.
    mk_group_frame_from_view_obj(session.dictionary(), session.file(), list.data(), VELK_UNIQUE_ID, session.view(),
                                 session.flags());
    ht_put_content_type(out);
    std::fputs("<HTML>\n", out);
    std::fprintf(out, "<HEAD><TITLE>redraw tree menu</TITLE><META HTTP-EQUIV=Refresh CONTENT=\"0; URL='%s'\"></HEAD>\n",
                 html_escape(list).c_str());
    std::fputs("<SCRIPT LANGUAGE=\"JavaScript\">\n  top.frames.itemFrame.location.reload(true);\n</SCRIPT>\n</HEAD>\n"
               "<BODY>\nThis page should refresh automatically.  If it does not, then check your Javascript settings.\n",
               out);
    put_lock_alert(out, lockMessage);
    std::fputs("</BODY>\n</HTML>\n", out);
}

void put_page_answer(FILE* out, const RefreshAnswer& answer, const char* requestUfid, const std::string& lockMessage)
{
    std::string address = cgi_address(answer.program, {{"ufid", requestUfid},
                                                        {"context", VELK_APPL_CONTEXT},
                                                        {"dbname", QOX_TARGET_DB_NAME},
                                                        {"email", QOX_CONTACT_EMAIL},
                                                        {"archdir", VELK_ARCHIVE_DIRECTORY},
                                                        {"expmeth", QOX_EXP_METHOD},
                                                        {"moltype", QOX_MOL_TYPE}});
    // Appended by hand with "&", which relies on the address already having its query part from
    // the pairs above. It is done before the HTML escaping, so the added "&" is escaped with the
    // others.
    if (answer.deposit) address += "&prvmode=deposit";
    // The empty line after the content type ends the CGI header, so nothing may be written to out
    // before this.
    std::fputs("Content-type: text/html\n\n<HTML>\n", out);
    std::fprintf(out, "<HEAD><TITLE>redraw</TITLE><META HTTP-EQUIV=Refresh CONTENT=\"0; URL='%s'\">\n",
                 html_escape(address).c_str());
    std::fputs("</HEAD>\n<BODY><H3>This page should refresh automatically...</H3></BODY>\n", out);
    put_lock_alert(out, lockMessage);
    std::fputs("</HTML>\n", out);
}

} // namespace

// The comparison is exact, so "qarn only" or a trailing blank is refused, as is null.
bool is_site_view_mode(const char* mode)
{
    if (mode == nullptr) return false;
    for (const char* known : kSiteViewModes)
        if (std::strcmp(known, mode) == 0) return true;
    return false;
}

// Uses the same lookup as write_view_mode_answer, so a value accepted here is one that gets an
// answer there.
bool is_refresh_target(const char* whichRefresh) { return find_answer(whichRefresh) != nullptr; }

std::string read_view_mode_lock_message(const char* sessionPath)
{
    // The name is joined without a separator, so sessionPath must end in a slash: "/s/12/" gives
    // "/s/12/viewModeLock".
    std::ifstream in(std::string(sessionPath) + "viewModeLock", std::ios::binary);
    if (!in) return "";
    std::string message((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A real line break would end the script string of the alert too early. The written marks of
    // backslash and "n" are left alone here and become the alert's line breaks.
    for (char& c : message)
        if (c == '\n') c = ' ';
    return message;
}

void store_view_mode(SessionObjects& session, const char* mode)
{
    ISTable* interview = session.file()->GetTablePtr(session.block(), "Entry_interview");
    if (interview == nullptr) {
        jeq_log_message(2, "%s:%d: no Entry_interview table; the view mode is not stored", __FILE__, __LINE__);
        return;
    }
    // When the column is missing only the cell is skipped; the destination answers are still read
    // back and the table is still handed over.
    const int column = column_no_case(interview, "View_mode");
    if (column >= 0) set_cell(interview, column, 0, mode != nullptr ? mode : "");
    session.flags()->ReadCorrectDestinationFlags(session.file(), session.block());
    // Comes last so that the table is handed over with the new mode and the destination answers in
    // it. The file on disk is written later, when the session's table file is closed.
    session.file()->WriteTable(interview, session.block(), "Entry_interview");
}

void write_view_mode_answer(FILE* out, SessionObjects& session, const char* whichRefresh, const char* requestUfid,
                            const std::string& lockMessage)
{
    // An unknown value writes nothing at all, not even a header.
    const RefreshAnswer* answer = find_answer(whichRefresh);
    if (answer == nullptr) return;
    if (answer->redraw == Redraw::ItemFrame) put_item_frame_answer(out, session, lockMessage);
    else put_page_answer(out, *answer, requestUfid, lockMessage);
}
