// The form reader behind every data-group form: checks and stores what the depositor
// posted, then sends the browser back to the form.
#include "CgiStartup.h"
#include "FormReader.h"
#include "VelkGlobals.h"
#include "jeq_misclib.h"

int main(int, char** argv)
{
    velk_get_environment(1, argv[0]);
    jeq_open_log(argv[0], VELK_LOGFILE_NAME);
    jeq_set_debug_level(JEQ_GLOBAL_DEBUG_LEVEL);
    return velk_read_group_form();
}
