// quendal: prints a session's validation output on a site printer and shows the print log.
#include <cstdio>

#include "CgiStartup.h"
#include "PrintRequest.h"
#include "VelkGlobals.h"
#include "jeq_misclib.h"

int main(int, char** argv)
{
    velk_get_environment(1, argv[0]);
    jeq_open_log(argv[0], VELK_LOGFILE_NAME);
    jeq_set_debug_level(JEQ_GLOBAL_DEBUG_LEVEL);

    answer_print_request(stdout);

    std::fflush(nullptr);
    jeq_close_log();
    return 0;
}
