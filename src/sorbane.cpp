// sorbane: the CGI program at which every deposition session starts (new, copied or
// restarted); it answers with a page that refreshes to the operation driver.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "CgiStartup.h"
#include "CifStateObj.h"
#include "HeldPage.h"
#include "PageSkeleton.h"
#include "SessionStart.h"
#include "VelkGlobals.h"
#include "jeq_misclib.h"

int main(int, char** argv)
{
    velk_get_environment(1, argv[0]);
    jeq_open_log(argv[0], VELK_LOGFILE_NAME);
    jeq_set_debug_level(JEQ_GLOBAL_DEBUG_LEVEL);
    sorbane_refuse_other_methods();

    CifStateObj* state = VELK_NEW_SESSION ? sorbane_new_session()
                         : VELK_SESSION_COPY ? sorbane_copy_session()
                                             : sorbane_restart_session();

    // The refresh page goes out only once the session's state is stored: a state that
    // cannot be written (a full disk) must not send the depositor on to a broken session.
    HeldPage page;
    write_top_session_screen_deposit_1(page.stream(), state);
    jeq_log_message(10, "sorbane: Updating state");
    const int closed = state->Close();
    delete state;
    const bool stored = sorbane_keep_restarted_state(closed == 0);
    if (page.held()) {
        page.release(stored);
        if (!stored) {
            jeq_log_message(1, "sorbane: cannot store the state of session %s", VELK_UNIQUE_ID);
            html_failure_message(stdout, VELK_HOME_PATH, "Session Error ...",
                                 "Your deposition session could not be saved. Please try again later or contact "
                                 "the site administrator.",
                                 HTML_STYLE_SITE);
        }
    }
    std::fflush(stdout);
    jeq_close_log();
    // The status after a normal answer is 1, as the site's servers have always seen it.
    return 1;
}
