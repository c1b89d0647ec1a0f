// norrith: mails the acknowledgement letter of a deposited structure to the entry's contact
// author and says on a small page whether it did.
#include <cstdio>

#include "AcknowledgementMail.h"
#include "CgiStartup.h"
#include "VelkGlobals.h"
#include "jeq_misclib.h"

int main(int, char** argv)
{
    velk_get_environment(1, argv[0]);
    jeq_open_log(argv[0], VELK_LOGFILE_NAME);
    jeq_set_debug_level(JEQ_GLOBAL_DEBUG_LEVEL);

    answer_acknowledgement_request(stdout);

    std::fflush(nullptr);
    jeq_close_log();
    return 0;
}
