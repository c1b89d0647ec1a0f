// The view-mode program: stores the view mode the depositor chose (unless the session's
// view mode is locked, whose message it then shows) and redraws what the caller names.
// A request for no known redraw, or for a view mode the site does not have, changes nothing
// and gets the site's error page; so does a view mode that could not be stored.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "CgiStartup.h"
#include "DepositedSession.h"
#include "HeldPage.h"
#include "PageSkeleton.h"
#include "QarnUtils.h"
#include "RequestDecoding.h"
#include "SessionFileChecks.h"
#include "SessionHold.h"
#include "SessionObjects.h"
#include "VelkGlobals.h"
#include "ViewMode.h"
#include "jeq_misclib.h"

namespace {

void view_mode_failure(const char* logged, const char* message)
{
    jeq_log_message(1, "lurquet: session %s: %s", VELK_UNIQUE_ID, logged);
    html_failure_message(stdout, VELK_HOME_PATH, "Session Error ...", message, HTML_STYLE_SITE);
}

[[noreturn]] void refuse_view_mode_request(const char* logged)
{
    jeq_log_message(1, "lurquet: session %s: %s", VELK_UNIQUE_ID, logged);
    end_with_failure_page("Session Error ...", "This request does not name a view mode and a page of the "
                                               "deposition tool, so nothing was changed. Please use the links of "
                                               "your session.");
}

} // namespace

int main(int, char** argv)
{
    velk_get_environment(1, argv[0]);
    jeq_open_log(argv[0], VELK_LOGFILE_NAME);
    jeq_set_debug_level(JEQ_GLOBAL_DEBUG_LEVEL);
    refuse_deposited_session();
    require_readable_session(NEED_SESSION_FILES);
    const CgiText ufid(velk_get_cgi_parameter("ufid"));
    const CgiText newViewMode(velk_get_cgi_parameter("newViewMode"));
    const CgiText whichRefresh(velk_get_cgi_parameter("whichRefresh"));
    const std::string lockMessage = read_view_mode_lock_message(VELK_SESSION_PATH);
    if (!is_refresh_target(whichRefresh.get())) refuse_view_mode_request("no known page to redraw; nothing stored");
    // A locked view mode is not changed whatever is asked; the answer shows the lock.
    if (lockMessage.empty() && !is_site_view_mode(newViewMode.get()))
        refuse_view_mode_request("no view mode of the site; nothing stored");

    SessionObjects session;
    session.flags()->TempOverrideDestinationFlags(session.file(), session.block());
    if (lockMessage.empty()) store_view_mode(session, newViewMode.get());

    // The answer is held back until the view mode is stored.
    HeldPage page;
    write_view_mode_answer(page.stream(), session, whichRefresh.get(), ufid != nullptr ? ufid.get() : "", lockMessage);
    // The category list may have set the destination answers for its drawing; the table
    // file gets the stored ones.
    if (lockMessage.empty()) session.flags()->ReadCorrectDestinationFlags(session.file(), session.block());
    const bool stored = session.close_table_file() == 0;
    page.release(stored);
    if (!stored)
        view_mode_failure("the table file could not be written; the view mode is not stored",
                          "Your view mode could not be stored. Please try again later; if this happens again, "
                          "contact the site administrator.");
    std::fflush(stdout);
    jeq_close_log();
    release_session_hold();
    return 0;
}
