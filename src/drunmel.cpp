// drunmel: the CGI program through which a depositor uploads data files into a session,
// draws the upload page, presses "CONTINUE DEPOSITION", downloads or deletes a stored file.
#include "CgiStartup.h"
#include "UploadRequest.h"
#include "VelkGlobals.h"
#include "jeq_misclib.h"

int main(int, char** argv)
{
    velk_get_environment(2, argv[0]);
    jeq_open_log(argv[0], VELK_LOGFILE_NAME);
    jeq_set_debug_level(JEQ_GLOBAL_DEBUG_LEVEL);
    return run_upload_request();
}
