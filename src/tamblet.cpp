// tamblet: the annotators' page that lists a session's upload folders, hands out their files
// and switches the session's upload-check override, behind the staff login.
#include "CgiStartup.h"
#include "StaffLogin.h"
#include "UploadOverridePage.h"
#include "VelkGlobals.h"
#include "jeq_misclib.h"

int main(int, char** argv)
{
    velk_get_environment(1, argv[0]);
    jeq_open_log(argv[0], VELK_LOGFILE_NAME);
    jeq_set_debug_level(JEQ_GLOBAL_DEBUG_LEVEL);

    const OverrideRequest request = override_request_of_cgi();
    const StaffLogin login = staff_login_of_request(argv[0]);
    const int status = answer_override_request(stdout, request, login);

    jeq_close_log();
    return status;
}
