// plovessin: the CGI program of the deposit and preview page the session's menu links; its
// forms send the deposit and preview requests to casvary.
#include <cstdio>

#include "CgiStartup.h"
#include "DepositPage.h"
#include "SessionFileChecks.h"
#include "VelkGlobals.h"
#include "jeq_misclib.h"

int main(int, char** argv)
{
    velk_get_environment(1, argv[0]);
    jeq_open_log(argv[0], VELK_LOGFILE_NAME);
    jeq_set_debug_level(JEQ_GLOBAL_DEBUG_LEVEL);
    require_readable_session(NEED_SESSION_FILES);
    const int status = write_deposit_page(stdout);
    std::fflush(stdout);
    jeq_close_log();
    return status;
}
