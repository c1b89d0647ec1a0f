// The view-mode program: stores the view mode the depositor chose (unless the session's
// view mode is locked, whose message it then shows) and redraws what the caller names.
#include <cstdio>
#include <string>

#include "CgiStartup.h"
#include "DepositedSession.h"
#include "QarnUtils.h"
#include "RequestDecoding.h"
#include "SessionFileChecks.h"
#include "SessionObjects.h"
#include "VelkGlobals.h"
#include "ViewMode.h"
#include "jeq_misclib.h"

int main(int, char** argv)
{
    velk_get_environment(1, argv[0]);
    jeq_open_log(argv[0], VELK_LOGFILE_NAME);
    jeq_set_debug_level(JEQ_GLOBAL_DEBUG_LEVEL);
    refuse_deposited_session();
    require_readable_session(NEED_TABLE_FILE | NEED_VIEW_FILE | NEED_FLAG_STORE);
    const CgiText ufid(velk_get_cgi_parameter("ufid"));
    const CgiText newViewMode(velk_get_cgi_parameter("newViewMode"));

    SessionObjects session;
    session.flags()->TempOverrideDestinationFlags(session.file(), session.block());
    const std::string lockMessage = read_view_mode_lock_message(VELK_SESSION_PATH);
    if (lockMessage.empty()) store_view_mode(session, newViewMode != nullptr ? newViewMode.get() : "");

    const CgiText whichRefresh(velk_get_cgi_parameter("whichRefresh"));
    write_view_mode_answer(stdout, session, whichRefresh.get(), ufid != nullptr ? ufid.get() : "", lockMessage);
    // The category list may have set the destination answers for its drawing; the table
    // file gets the stored ones.
    if (lockMessage.empty()) session.flags()->ReadCorrectDestinationFlags(session.file(), session.block());
    session.close_table_file();
    jeq_close_log();
    return 0;
}
