// The frameset program: writes the session's frame files and answers with the top frameset
// of the deposition screen (menu bar, category list, item frame).
#include <cstdio>
#include <string>

#include "CgiStartup.h"
#include "HtmlWriters.h"
#include "QarnUtils.h"
#include "RequestDecoding.h"
#include "SessionFileChecks.h"
#include "SessionObjects.h"
#include "TopFrameset.h"
#include "VelkGlobals.h"
#include "WebEscape.h"
#include "jeq_misclib.h"

int main(int, char** argv)
{
    velk_get_environment(1, argv[0]);
    jeq_open_log(argv[0], VELK_LOGFILE_NAME);
    jeq_set_debug_level(JEQ_GLOBAL_DEBUG_LEVEL);
    require_readable_session(NEED_SESSION_FILES);

    ht_put_content_type(stdout);
    const std::string title = std::string("VELK-NMR") + "  * * * * Your Session Restart ID is " + VELK_UNIQUE_ID;
    ht_put_title_w_local_jscripts(stdout, html_escape(title).c_str());

    SessionObjects session;
    std::fprintf(stderr, "tessivar blockId=%s\n", session.block());
    // The destination answers are set for drawing the list only; they are never stored.
    session.flags()->TempOverrideDestinationFlags(session.file(), session.block());
    write_session_frame_files(session);

    const CgiText ufid(velk_get_cgi_parameter("ufid"));
    // The form the item frame opens with, when the request names one (the grenwick that
    // draws it checks the group and the saveframe).
    const CgiText group(velk_get_cgi_parameter("grpid"));
    const CgiText sfId(velk_get_cgi_parameter("sfidURL"));
    write_top_frameset(stdout, ufid != nullptr ? ufid.get() : "", group.get(), sfId.get());
    session.discard_table_file();
    jeq_close_log();
    return 0;
}
