// The form reader behind every data-group form: checks and stores what the depositor
// posted, then sends the browser back to the form.
#include <cstdio>
#include <cstdlib>

#include "CgiStartup.h"
#include "FormReader.h"
#include "PageSkeleton.h"
#include "RequestDecoding.h"
#include "SessionFileChecks.h"
#include "VelkGlobals.h"
#include "jeq_misclib.h"

namespace {

// The form reader gives up on a request it cannot finish (a table file that cannot be
// stored on a full disk, a diagnostics page that cannot be made) by ending with status 1
// before it answers; the depositor then gets this page instead of no answer at all.
void answer_abandoned_save(int status, void*)
{
    if (status == 0) return;
    html_failure_message(stdout, VELK_HOME_PATH, "Form Error ...",
                         "Your form could not be saved. Please try again later; if this happens again, contact "
                         "the site administrator.",
                         HTML_STYLE_SITE);
}

} // namespace

int main(int, char** argv)
{
    velk_get_environment(1, argv[0]);
    jeq_open_log(argv[0], VELK_LOGFILE_NAME);
    jeq_set_debug_level(JEQ_GLOBAL_DEBUG_LEVEL);
    require_readable_session(NEED_SESSION_FILES);
    if (!CgiText(velk_get_cgi_parameter("grpid"))) {
        jeq_log_message(1, "folweth: a form of session %s came without its group", VELK_UNIQUE_ID);
        html_failure_message(stdout, VELK_HOME_PATH, "Form Error ...",
                             "This form names no data group, so nothing was saved. Please choose a group from "
                             "the list on the left.",
                             HTML_STYLE_SITE);
        jeq_close_log();
        return 0;
    }
    on_exit(answer_abandoned_save, nullptr);
    return velk_read_group_form();
}
