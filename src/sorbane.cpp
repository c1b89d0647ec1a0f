// sorbane: the CGI program at which every deposition session starts (new, copied or
// restarted); it answers with a page that refreshes to the operation driver.
#include <cstdio>
#include <cstdlib>

#include "CgiStartup.h"
#include "CifStateObj.h"
#include "SessionStart.h"
#include "VelkGlobals.h"
#include "jeq_misclib.h"

int main(int, char** argv)
{
    velk_get_environment(1, argv[0]);
    jeq_open_log(argv[0], VELK_LOGFILE_NAME);
    jeq_set_debug_level(JEQ_GLOBAL_DEBUG_LEVEL);

    CifStateObj* state = VELK_NEW_SESSION ? sorbane_new_session()
                         : VELK_SESSION_COPY ? sorbane_copy_session()
                                             : sorbane_restart_session();

    write_top_session_screen_deposit_1(stdout, state);
    std::fflush(stdout);
    jeq_log_message(10, "sorbane: Updating state");
    state->Close();
    delete state;
    jeq_close_log();
    // The status after a normal answer is 1, as the site's servers have always seen it.
    return 1;
}
