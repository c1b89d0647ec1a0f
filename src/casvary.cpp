// casvary: the CGI program that finishes a deposition session (deposit, or mail a preview of
// the NMR-STAR file); the slow work runs in a background worker after the answer.
#include "CgiStartup.h"
#include "FinishingRequest.h"
#include "SessionFileChecks.h"
#include "VelkGlobals.h"
#include "jeq_misclib.h"

int main(int, char** argv)
{
    velk_get_environment(1, argv[0]);
    jeq_open_log(argv[0], VELK_LOGFILE_NAME);
    jeq_set_debug_level(JEQ_GLOBAL_DEBUG_LEVEL);
    // A deposition is never made from session files that cannot be read.
    require_readable_session(NEED_SESSION_FILES);
    return finish_deposition_request();
}
