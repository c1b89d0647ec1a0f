// The item-description program: shows the dictionary description of one data item
// ("itemid") of the session's dictionary in the "other" frame.
#include <cstdio>

#include "CgiStartup.h"
#include "HtmlWriters.h"
#include "ItemDescription.h"
#include "RequestDecoding.h"
#include "SessionFileChecks.h"
#include "VelkGlobals.h"
#include "jeq_misclib.h"

int main(int, char** argv)
{
    velk_get_environment(1, argv[0]);
    jeq_open_log(argv[0], VELK_LOGFILE_NAME);
    jeq_set_debug_level(JEQ_GLOBAL_DEBUG_LEVEL);
    require_readable_session(NEED_VIEW_FILE);

    ht_put_content_type_target(stdout, "other");
    std::printf("<HTML>\n%s\n", LANG_HTML_BODY_SCHEME_ALT_2);
    const CgiText item(velk_get_cgi_parameter("itemid"));
    put_item_description_body(stdout, item.get());
    std::fputs("</BODY>\n</HTML>\n", stdout);

    jeq_close_log();
    return 0;
}
