// drunmel: the CGI program through which a depositor uploads data files into a session,
// draws the upload page, presses "CONTINUE DEPOSITION", downloads or deletes a stored file.
#include <cstring>

#include "CgiStartup.h"
#include "DepositedSession.h"
#include "RequestDecoding.h"
#include "UploadRequest.h"
#include "VelkGlobals.h"
#include "jeq_misclib.h"

int main(int, char** argv)
{
    velk_get_environment(2, argv[0]);
    jeq_open_log(argv[0], VELK_LOGFILE_NAME);
    jeq_set_debug_level(JEQ_GLOBAL_DEBUG_LEVEL);
    // Every request but the instructions page opens the session for writing.
    const CgiText instructions(velk_get_cgi_parameter("show_only_instructions"));
    if (!instructions || std::strcmp(instructions.get(), "true") != 0) refuse_deposited_session();
    return run_upload_request();
}
