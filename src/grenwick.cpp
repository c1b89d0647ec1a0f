// grenwick: the CGI program the item frame loads to show one data group: it remembers the
// group opened, mails the restart id to newly entered addresses and draws the group's form
// (or sends the group of deposited data files to the upload program).
#include <cstdio>

#include "CgiStartup.h"
#include "GrenwickRequest.h"
#include "PageSkeleton.h"
#include "SessionFileChecks.h"
#include "VelkGlobals.h"
#include "jeq_misclib.h"

int main(int, char** argv)
{
    // A form page can run to megabytes: written in large pieces, not in pipe-sized ones.
    static char outputBuffer[1 << 16];
    std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
    velk_get_environment(1, argv[0]);
    jeq_open_log(argv[0], VELK_LOGFILE_NAME);
    jeq_set_debug_level(JEQ_GLOBAL_DEBUG_LEVEL);
    require_readable_session(NEED_SESSION_FILES);
    if (!grenwick_request()) {
        html_failure_message(stdout, VELK_HOME_PATH, "Form Error ...",
                             "This data group cannot be shown. Please choose a group from the list on the left.",
                             HTML_STYLE_SITE);
    }
    jeq_close_log();
    return 0;
}
