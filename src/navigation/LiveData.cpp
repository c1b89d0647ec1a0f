// The live-data answers. Every text from the live-data table, the progress file and the
// request is escaped before it becomes element text, so the answer always parses.
#include "LiveData.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "CgiStartup.h"
#include "LetterCase.h"
#include "RequestDecoding.h"
#include "SessionFiles.h"
#include "SessionLock.h"
#include "SiteConfig.h"
#include "TblFileObj.h"
#include "VelkGlobals.h"
#include "WebEscape.h"

namespace {

const char kLiveDataCif[] = "velk-nmr-livedata.cif";
const char kLiveDataCache[] = "velk-nmr-livedata.psf";
const char kContactTable[] = "Contact_person";
const char kEmailColumn[] = "Email_address";

// The columns of the contact form that a look-up fills; whatever else the site keeps
// about its contacts stays on the server.
const char* const kAnsweredColumns[] = {"Given_name",   "Family_name",       "Email_address",
                                        "Organization_type", "Role", "Phone_number"};

std::string beside_site_config(const char* argv0, const char* name)
{
    // Cuts the configuration's path after its last slash: "/a/b/site.cif" leaves "/a/b/". Without
    // a slash, rfind gives npos, adding 1 wraps to 0, and the whole path is erased, so the bare
    // name remains.
    std::string path = velk_config_cif_path(argv0);
    path.erase(path.rfind('/') + 1);
    return path + name;
}

std::string lower_cased(const char* text) { return lower_case(text != nullptr ? text : ""); }

// The answered columns the table holds, as (column index, name) in table order.
std::vector<std::pair<int, const char*>> answered_columns(ISTable& table)
{
    // Columns the table lacks are left out. Sorting the pairs by index makes the answer follow the
    // table, not the order of kAnsweredColumns.
    std::vector<std::pair<int, const char*>> columns;
    for (const char* name : kAnsweredColumns) {
        const int col = table.GetColumnIndex(name);
        if (col >= 0) columns.emplace_back(col, name);
    }
    std::sort(columns.begin(), columns.end());
    return columns;
}

// Expects an address already in lower case and escapes it here, so callers pass it raw.
void put_no_hits(FILE* out, const std::string& lowered)
{
    std::fprintf(out, "<infoMsg>No hits found for e-mail address %s</infoMsg>\n", html_escape(lowered).c_str());
}

} // namespace

std::string live_data_cif_path(const char* argv0) { return beside_site_config(argv0, kLiveDataCif); }
std::string live_data_cache_path(const char* argv0) { return beside_site_config(argv0, kLiveDataCache); }

// Rebuilds only when the cache is stale. live_data_put_contact reads whatever cache it is handed,
// so call this before that cache is opened.
void live_data_refresh_cache(const char* argv0)
{
    const std::string cif = live_data_cif_path(argv0);
    const std::string cache = live_data_cache_path(argv0);
    if (velk_config_cache_is_stale(cif.c_str(), cache.c_str())) {
        velk_rebuild_config_cache(cif.c_str(), cache.c_str());
    }
}

// True only when the request's ufid is a plain name and the session path is an existing directory;
// the name is checked first, so a missing or odd id is refused without a look at the disk.
bool live_data_session_is_open()
{
    const CgiText ufid(velk_get_cgi_parameter("ufid"));
    if (ufid == nullptr || !velk_is_plain_name(ufid.get())) return false;
    struct stat st {};
    return stat(VELK_SESSION_PATH, &st) == 0 && S_ISDIR(st.st_mode);
}

void live_data_put_no_hits(FILE* out, const char* address) { put_no_hits(out, lower_cased(address)); }

// Looks the address up in lower case and shows that same form when nothing is found.
void live_data_put_contact(FILE* out, TblFileObj& cache, const char* address)
{
    std::string wanted;
    try {
        wanted = lower_cased(address);
    } catch (const std::bad_alloc&) {
        std::fputs("<errorMsg>Memory allocation failed on server (calloc).</errorMsg>\n", out);
        return;
    }
    char* block = cache.GetBlockName(0);
    ISTable* table = block != nullptr ? cache.GetTablePtr(block, kContactTable) : nullptr;
    // The name is needed only to find the table, so it is freed at once; delete[] accepts the null
    // of a cache without blocks.
    delete[] block;
    // Stays -1 when the block, the table or the e-mail column is missing, so these cases give the
    // same answer as an unknown address.
    int row = -1;
    if (table != nullptr && table->GetColumnIndex(kEmailColumn) >= 0) {
        ISTable::Values values;
        values.Add(CifString(wanted.c_str()));
        ISTable::Names names;
        names.Add(CifString(kEmailColumn));
        int err = 0;
        row = table->FindFirst(values, names, err);
    }
    if (row < 0) {
        put_no_hits(out, wanted);
        return;
    }
    std::fprintf(out, "<%s>\n", kContactTable);
    for (const auto& [col, name] : answered_columns(*table)) {
        const char* text = nullptr;
        table->GetCell(&text, col, row);
        const bool empty = text == nullptr || *text == '\0';
        // An empty cell is answered as "?", so its element is still present. The escaped text is a
        // temporary that lives until the end of this statement, long enough for fprintf.
        std::fprintf(out, "  <%s>%s</%s>", name, empty ? "?" : html_escape(text).c_str(), name);
    }
    std::fprintf(out, "</%s>\n", kContactTable);
}

void live_data_put_progress(FILE* out, const char* sessionPath)
{
    std::fputs("<progressbar>", out);
    std::string legend;
    int value = 0;
    if (acquire_lock(sessionPath) == 1) {
        read_progress_bar(sessionPath, legend, value);
    } else {
        // The failure is reported as the legend with the value left at 0, so the reader gets the
        // same elements either way.
        legend = std::string("(Can't get lock: ") + std::strerror(errno) + ")";
    }
    release_lock(sessionPath);
    std::fprintf(out, "<legend>%s</legend><value>%d</value></progressbar>\n", html_escape(legend).c_str(),
                 value);
}
