// The live-data program: answers the interface scripts' small queries with XML, the
// contact record of an e-mail address or the upload progress of the session.
#include <cstdio>
#include <string>

#include "CgiStartup.h"
#include "CifFileObj.h"
#include "LiveData.h"
#include "RequestDecoding.h"
#include "VelkGlobals.h"
#include "jeq_misclib.h"

namespace {

// The cache's layout, as every table-file cache of the site configuration has it.
constexpr int kCacheLineLength = 140;
const char* const kCacheNullValue = "?";

std::string request_text(const char* name)
{
    const CgiText value(velk_get_cgi_parameter(name));
    return value != nullptr ? value.get() : "";
}

} // namespace

int main(int, char** argv)
{
    velk_get_environment(2, argv[0]);
    jeq_open_log(argv[0], VELK_LOGFILE_NAME);
    jeq_set_debug_level(JEQ_GLOBAL_DEBUG_LEVEL);
    const std::string queryType = request_text("queryType");
    const std::string arg1 = request_text("arg1");

    live_data_refresh_cache(argv[0]);
    const std::string cachePath = live_data_cache_path(argv[0]);
    CifFileObj cache(cachePath.c_str(), READ_MODE, kCacheLineLength, kCacheNullValue, 0, 0);
    std::fputs("Content-type: text/xml\n\n<?xml version=\"1.0\" ?>\n", stdout);

    if (queryType == "contact_email") {
        if (live_data_session_is_open()) {
            jeq_log_message(1, "contact look-up for session %s", VELK_UNIQUE_ID);
            live_data_put_contact(stdout, cache, arg1.c_str());
        } else {
            jeq_log_message(1, "contact look-up refused: no open session");
            live_data_put_no_hits(stdout, arg1.c_str());
        }
    } else if (queryType == "progress_bar") {
        live_data_put_progress(stdout, VELK_SESSION_PATH);
    }

    jeq_close_log();
    return 0;
}
