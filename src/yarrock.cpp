// The help program behind the menu bar's "Help" button: rewrites the session's help frame
// file from the site's help template and answers with the same text in the item frame.
#include <string>

#include "CgiStartup.h"
#include "HelpFrames.h"
#include "HtmlWriters.h"
#include "VelkGlobals.h"
#include "jeq_misclib.h"

int main(int, char** argv)
{
    velk_get_environment(1, argv[0]);
    jeq_open_log(argv[0], VELK_LOGFILE_NAME);
    jeq_set_debug_level(JEQ_GLOBAL_DEBUG_LEVEL);

    const std::string frame = std::string(VELK_SESSION_REL_TMP_PATH) + "item-list.html";
    ht_put_content_type_target(stdout, "itemFrame");
    mk_help_frame(frame.c_str(), VELK_UNIQUE_ID);
    mk_help_frame_fp(stdout, VELK_UNIQUE_ID);

    jeq_close_log();
    return 0;
}
