// Start-up of a CGI request: configuration, server URL, decoded request, session id and
// paths, prepared command lines and interface texts, in that order; the restore of an
// archived session and the debug dump of everything start-up filled.
#include "CgiStartup.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <system_error>
#include <vector>
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CifParser.h"
#include "CshRunner.h"
#include "MultipartIntake.h"
#include "PageSkeleton.h"
#include "RequestDecoding.h"
#include "RunOwners.h"
#include "SiteConfig.h"
#include "SiteEndpoints.h"
#include "StaffToken.h"
#include "UploadArea.h"
#include "VelkGlobals.h"
#include "WebEscape.h"
#include "jeq_misclib.h"

namespace {

const char* const APPL_NAME = "qarn-velk";
const char* const CGI_PATH = "/cgi-bin/qarn-velk/";
const char* const HOME_PATH = "/qarn-velk/";
const char* const ICON_PATH = "/qarn-velk/icons/";
const char* const FORCED_EXP_METHOD = "NMR";
const char* const FORCED_CONTEXT = "deposit-en";
// Contact address of requests that name none: the data bank's help desk.
const char* const DEFAULT_CONTACT_EMAIL = site_endpoints::kDataBankHelpEmail;

constexpr int DEBUG_LEVEL_NORMAL = 1;
constexpr int DEBUG_LEVEL_DUMP = 10;
constexpr int OPT_CONFIG_ONLY = 0;
constexpr int OPT_UPLOADS = 2;
constexpr mode_t UPLOAD_DIR_MODE = 0770;

// A text global written from a format; the global cuts what does not fit.
void set_format(char* global, const char* format, ...) __attribute__((format(printf, 2, 3)));
void set_format(char* global, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(global, VELK_TEXT_SIZE, format, args);
    va_end(args);
}

// Joins texts into a text global.
void set_joined(char* global, std::initializer_list<const char*> parts)
{
    global[0] = '\0';
    for (const char* p : parts) velk_append_text(global, p);
}

const char* env_or_empty(const char* name)
{
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

// A request parameter, or "" when it is absent or empty.
std::string request_value(const char* name)
{
    char* v = velk_get_cgi_parameter(name);
    std::string out = v != nullptr ? v : "";
    std::free(v);
    return out;
}

// The alphabet of session ids: characters that are taken literally in a path, a URL, an
// HTML page and a shell word.
bool is_id_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
}

// The part of a server name or port that may stand in a session id and a file name.
std::string id_safe(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (!is_id_char(c)) c = '_';
    }
    return out;
}

// 64 bits from the system's random source; a process without one cannot hand out ids.
bool random_64(unsigned long long& out)
{
    std::size_t got = 0;
    unsigned char* bytes = reinterpret_cast<unsigned char*>(&out);
    while (got < sizeof out) {
        const ssize_t n = getrandom(bytes + got, sizeof out - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

[[noreturn]] void fail_request(const char* title, const char* message)
{
    html_failure_message(stdout, VELK_HOME_PATH, title, message, 1);
    std::fflush(stdout);
    std::exit(1);
}

// What a request throws and nothing catches (a file the utilities cannot copy, a program
// that cannot be started, no memory) ends it here, before any object is taken apart and
// written: the answer is the site's error page, not an aborted process without one.
[[noreturn]] void answer_uncaught_exception()
{
    std::string what = "an unknown error";
    try {
        if (const std::exception_ptr e = std::current_exception()) std::rethrow_exception(e);
    } catch (const char* text) {
        what = std::string("cannot use the file ") + (text != nullptr ? text : "");
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    jeq_log_message(1, "%s:%d: the request of session %s ended by an error: %s", __FILE__, __LINE__, VELK_UNIQUE_ID,
                    what.c_str());
    std::fprintf(stderr, "request ended by an error: %s\n", what.c_str());
    fail_request("Server Error ...", "The server could not complete this request. Please try again later; if "
                                     "this happens again, contact the site administrator.");
}

void raise_core_limit()
{
    rlimit lim{};
    if (getrlimit(RLIMIT_CORE, &lim) != 0) return;
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_CORE, &lim);
}

// A request process is short-lived and allocates a few megabytes in many pieces, some of
// them large record arrays made and freed over and over. Each page touched for the first
// time costs a fault, so the heap is grown once, by a stretch the kernel may back with large
// pages, large blocks come from the heap too (a freed one is reused, not unmapped), and
// nothing is handed back before the process ends. The allocator hands out its lowest
// addresses first and the heap ends anywhere within a large page, so the break is first
// moved up to just below a large-page boundary: the stretch then starts there, and the
// request's memory lies in large pages instead of the small ones below the boundary. Only
// the stretch's own header, below the boundary, is written before the kernel is told.
void prepare_process_heap()
{
#if !defined(__SANITIZE_ADDRESS__)
    constexpr std::size_t HEAP_STRETCH = std::size_t{24} << 20;
    constexpr std::uintptr_t LARGE_PAGE = std::uintptr_t{2} << 20;
    constexpr std::uintptr_t HEADER_ROOM = 64;
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0));
    if (end == static_cast<std::uintptr_t>(-1)) return;
    const std::uintptr_t first = (end + HEADER_ROOM + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1);
    if (sbrk(static_cast<intptr_t>(first - HEADER_ROOM - end)) == reinterpret_cast<void*>(-1)) return;
    void* stretch = std::malloc(HEAP_STRETCH);
    if (stretch == nullptr) return;
    const auto from = reinterpret_cast<std::uintptr_t>(stretch);
    std::free(stretch);
    // Only a stretch that really begins at the boundary is marked.
    const auto to = reinterpret_cast<std::uintptr_t>(sbrk(0));
    if (from + HEADER_ROOM > first && from < first && to > first + HEAP_STRETCH / 2 && to < first + 2 * HEAP_STRETCH)
        madvise(reinterpret_cast<void*>(first), to - first, MADV_HUGEPAGE);
#endif
}

// What the programs of a request that was killed left running is ended by the next request,
// whatever its session: the killed request could not end it.
void end_programs_of_stopped_requests()
{
    const std::vector<std::string> stopped = stopped_run_owners();
    if (stopped.empty()) return;
    jeq_open_log("velk_get_environment", VELK_LOGFILE_NAME);
    end_runs_of(stopped);
    jeq_close_log();
}

void make_upload_directory(const char* path)
{
    if (!make_request_upload_folder(std::string(VELK_SYS_TMP_PATH) + "upload/", path, UPLOAD_DIR_MODE)) {
        std::fprintf(stderr, "Failed to make directory: '%s' with mode %s: '%s'\n", path, "07770",
                     std::strerror(errno));
    }
}

// The process that made the request's upload folder; a forked child never removes it.
pid_t uploadFolderOwner = -1;

// The request's upload folder holds a whole copy of every file sent; it goes when the
// process ends, whether the request was answered, refused or failed.
void remove_upload_directory_at_exit()
{
    if (getpid() == uploadFolderOwner) remove_request_upload_directory(VELK_SESSION_UPLOAD_PATH);
}

void decode_request(int opt)
{
    if (opt == OPT_UPLOADS && velk_request_method_is("POST")) {
        make_upload_directory(VELK_SESSION_UPLOAD_PATH);
        uploadFolderOwner = getpid();
        std::atexit(remove_upload_directory_at_exit);
        jeq_open_log("upload", VELK_LOGFILE_NAME);
        nentries = html_decode_multipart_form_data(entries, VELK_SESSION_UPLOAD_PATH);
        jeq_close_log();
    } else {
        // What requests that were stopped left in the upload area goes with any later request,
        // not only with the next upload.
        remove_abandoned_upload_folders(std::string(VELK_SYS_TMP_PATH) + "upload/");
        nentries = ht_decode_cgi_query(entries);
    }
    velk_note_parameter_rows(nentries);
}

struct FixedText {
    char* global;
    const char* text;
};

// The English interface texts, the only language of this edition.
const FixedText INTERFACE_TEXTS[] = {
    {LANG_CATEGORY_TITLE, "Categories"},
    {LANG_ITEM_TITLE, "Data Items"},
    {LANG_DISPLAY_TABLE, "Display Data as Table"},
    {LANG_HELP, "Help"},
    {LANG_DESCRIBE, "Describe"},
    {LANG_EXAMPLES, "Example"},
    {LANG_RESTART_ID, "Your restart ID ="},
    {LANG_CHECK, "Check"},
    {LANG_DEPOSIT, "Deposit"},
    {LANG_QUIT, "Quit"},
    {LANG_NOTIFY_AUTHOR, "Notify Author"},
    {LANG_WRITE_CIF, "Write CIF"},
    {LANG_WRITE_PDB, "Write PDB"},
    {LANG_WRITE_JEQ, "Write JEQ"},
    {LANG_DB_LOAD, "DB Load"},
    {LANG_DESCRIPTION_TITLE, "Description of"},
    {LANG_HELP_TITLE, "Description of"},
    {LANG_EXAMPLE_TITLE, "Examples of"},
    {LANG_ENTER_DATA_TITLE, ""},
    {LANG_DATA_TABLE_TITLE, "Table of Data in Category"},
    {LANG_DIAGNOSTICS_TITLE, "Diagnostics for Category"},
    {LANG_VOSKRIL, "&nbsp&nbsp<B>VE<sub>LK</sub></B>"},
    {LANG_RASMOL, "RasMol"},
    {LANG_PRANDOVIK, "Prandovik"},
    {LANG_HTML_BODY_SCHEME,
     "<BODY BGCOLOR=\"#003399\" TEXT=\"#ffffff\" LINK=\"#ffff00\" VLINK=\"#ffff00\">"},
    {LANG_HTML_BODY_SCHEME_ALT_1,
     "<BODY BGCOLOR=\"#ffffff\" TEXT=\"#000080\" LINK=\"#000080\" VLINK=\"#000080\">"},
    {LANG_HTML_BODY_SCHEME_ALT_2,
     "<BODY BGCOLOR=\"#ffffff\" TEXT=\"#000000\" LINK=\"#000000\" VLINK=\"#000000\">"},
    {LANG_HTML_FONT_FACE, "helvetica, arial"},
};

// One line of the dump: a text or a number global under its label.
struct DumpLine {
    const char* label;
    const char* text = nullptr;
    const int* number = nullptr;
};

#define DUMP_TEXT(name) {#name, name}
#define DUMP_NUMBER(name) {#name, nullptr, &name}
// Six labels have always been written without their last letter; log readers match them.
const DumpLine DUMP_LINES[] = {
    DUMP_TEXT(VELK_UNIQUE_ID), DUMP_TEXT(VELK_SESSION_PATH), DUMP_TEXT(VELK_SESSION_TMP_PATH),
    DUMP_TEXT(VELK_SESSION_UPLOAD_PATH), DUMP_TEXT(VELK_SESSION_RESTART_PATH),
    DUMP_TEXT(VELK_TABLE_OBJECT_FILE_PATH), DUMP_TEXT(VELK_STATE_OBJECT_FILE_PATH),
    DUMP_TEXT(VELK_VIEW_OBJECT_FILE_PATH), DUMP_TEXT(VELK_ICON_LOGO), DUMP_TEXT(VELK_UTILS_PATH),
    DUMP_TEXT(VELK_SYS_TMP_PATH), DUMP_TEXT(HT_SERVER_ROOT), DUMP_TEXT(HT_SERVER_NAME),
    DUMP_TEXT(VELK_CGI_PATH), DUMP_TEXT(VELK_LOGFILE_NAME), DUMP_TEXT(VELK_MDATA_DICT_PATH),
    DUMP_TEXT(VELK_MDATA_DICT_NAME), DUMP_TEXT(VELK_VIEW_FILE_PATH), {"VELK_VIEW_NAM", VELK_VIEW_NAME},
    DUMP_TEXT(VELK_CONFIG_PATH), {"VELK_HOME_PAT", VELK_HOME_PATH}, DUMP_TEXT(QOX_TRANSLATOR_COMMMAND),
    DUMP_TEXT(QOX_DBLOADER_COMMAND), DUMP_TEXT(VELK_ARCHIVE_DIRECTORY), DUMP_TEXT(QOX_CONTACT_EMAIL),
    DUMP_TEXT(QOX_TARGET_DB_NAME), DUMP_TEXT(VELK_APPL_CONTEXT), DUMP_NUMBER(VELK_NEW_SESSION),
    {"VELK_RESTART_TYP", nullptr, &VELK_RESTART_TYPE}, DUMP_NUMBER(VELK_SESSION_COPY),
    {"VELK_APPL_CONTEXT_TYP", nullptr, &VELK_APPL_CONTEXT_TYPE}, DUMP_NUMBER(VELK_APPL_CONTEXT_QOXDEMO),
    DUMP_NUMBER(VELK_APPL_CONTEXT_TEST), DUMP_TEXT(VELK_ARCHIVE_PATH), DUMP_TEXT(VELK_CVS_COMMAND),
    DUMP_TEXT(VELK_CVS_ARCHIVE_PATH), DUMP_TEXT(VELK_DB_USER), DUMP_TEXT(VELK_DB_INSTALL_DIR),
    DUMP_TEXT(VELK_DB_SERVER_NAME), DUMP_TEXT(VELK_APPL_NAME), DUMP_NUMBER(VELK_CURRENT_LANG),
    DUMP_TEXT(LANG_CATEGORY_TITLE), DUMP_TEXT(LANG_ITEM_TITLE), DUMP_TEXT(LANG_HELP),
    DUMP_TEXT(LANG_DESCRIBE), {"LANG_EXAMPLE", LANG_EXAMPLES}, DUMP_TEXT(LANG_HTML_BODY_SCHEME),
    DUMP_TEXT(LANG_HTML_BODY_SCHEME_ALT_1), DUMP_TEXT(LANG_HTML_BODY_SCHEME_ALT_2),
    DUMP_TEXT(LANG_HTML_FONT_FACE), DUMP_TEXT(LANG_DISPLAY_TABLE), DUMP_TEXT(LANG_VOSKRIL),
    DUMP_TEXT(LANG_RESTART_ID), DUMP_TEXT(LANG_CHECK), DUMP_TEXT(LANG_DEPOSIT), DUMP_TEXT(LANG_QUIT),
    DUMP_TEXT(LANG_NOTIFY_AUTHOR), DUMP_TEXT(LANG_RASMOL), {"LANG_PRANDOVI", LANG_PRANDOVIK},
    DUMP_TEXT(LANG_WRITE_CIF), DUMP_TEXT(LANG_WRITE_PDB), DUMP_TEXT(LANG_WRITE_JEQ),
    DUMP_TEXT(LANG_DB_LOAD), DUMP_TEXT(LANG_DESCRIPTION_TITLE), DUMP_TEXT(LANG_EXAMPLE_TITLE),
    DUMP_TEXT(LANG_HELP_TITLE), DUMP_TEXT(LANG_ENTER_DATA_TITLE), DUMP_TEXT(LANG_DATA_TABLE_TITLE),
    DUMP_TEXT(LANG_DIAGNOSTICS_TITLE), DUMP_TEXT(VELK_ULBRATHE_COMMAND), DUMP_TEXT(HT_GZCAT_COMMAND),
    DUMP_TEXT(HT_ZCAT_COMMAND), DUMP_TEXT(QOX_PRECHECK_PDB_COMMAND), DUMP_TEXT(QOX_PRECHECK_CIF_COMMAND),
    DUMP_TEXT(VELK_PENDING_PATH), DUMP_TEXT(QOX_MOL_TYPE), DUMP_TEXT(QOX_EXP_METHOD),
    DUMP_TEXT(VELK_SITE_PATH), DUMP_TEXT(VELK_SESSION_REL_TMP_PATH), DUMP_TEXT(QOX_SCHEMA_OBJ_PATH),
    DUMP_TEXT(QOX_SCHEMA_CIF_PATH), DUMP_TEXT(QOX_ID_FILE_PATH), DUMP_TEXT(QOX_HTML_TABLE_2_CIF_COMMAND),
    DUMP_TEXT(QOX_VALIDATOR_COMMAND), DUMP_TEXT(QOX_SPLUS_COMMAND),
};
#undef DUMP_TEXT
#undef DUMP_NUMBER

// Steps 2 and 3: server and the fixed web paths.
void set_server_and_web_paths()
{
    velk_set_text(VELK_SERVER_NAME, env_or_empty("SERVER_NAME"));
    velk_set_text(VELK_SERVER_PORT, env_or_empty("SERVER_PORT"));
    // The client's Host header never names the server: links and mailed addresses built
    // on it could point anywhere.
    set_joined(HT_SERVER_NAME, {"http://", VELK_SERVER_NAME, ":", VELK_SERVER_PORT});
    velk_set_text(VELK_APPL_NAME, APPL_NAME);
    VELK_APPL_CONTEXT_TEST = 0;
    velk_set_text(VELK_CGI_PATH, CGI_PATH);
    velk_set_text(VELK_ICON_PATH, ICON_PATH);
    velk_set_text(VELK_HOME_PATH, HOME_PATH);
    VELK_SESSION_COPY = 0;
}

// Step 4: without any configuration every path would start at the file-system root.
void read_configuration(const char* argv0)
{
    if (velk_read_site_config(argv0, VELK_WWW_ROOT) != 0) {
        if (WHICH_STYLESHEET == nullptr) WHICH_STYLESHEET = strdup("velk-nmr-styles.css");
        fail_request("Site Configuration Error ...",
                     "The site configuration could not be read. Please contact the site administrator.");
    }
}

// Steps 5 and 6: paths from the configuration.
void set_configured_paths()
{
    const char* W = VELK_WWW_ROOT;
    set_joined(VELK_ICON_LOGO, {VELK_ICON_PATH, "velk-logo-1.gif"});
    set_joined(VELK_ULBRATHE_COMMAND, {VELK_UTILS_PATH, "bin/ulbrathe"});
    set_joined(VELK_SYS_TMP_PATH, {W, "/velk/scratch/"});
    set_joined(VELK_LOGFILE_NAME,
               {VELK_SYS_TMP_PATH, APPL_NAME, "-", id_safe(VELK_SERVER_PORT).c_str(), ".log"});
    VELK_ALLOW_OVERRIDE_IDS = false;
    ht_set_server_url(HT_SERVER_NAME);
    ht_set_server_cgi_path(VELK_CGI_PATH);

    set_joined(VELK_CONFIG_PATH, {W, "/velk/config/", APPL_NAME, "/"});
    set_joined(VELK_MDATA_DICT_CONFIG_PATH, {VELK_CONFIG_PATH, "cif_qarn.dic.odb"});
    velk_set_text(VELK_MDATA_DICT_NAME, "cif_qarn.dic");
    velk_set_text(VELK_VIEW_NAME, "viewqarn");
    set_joined(VELK_VIEW_FILE_CONFIG_PATH, {VELK_CONFIG_PATH, "View-qarn.cif"});
    set_joined(HT_VALIDATOR_NAME, {DOVYROOT, "/bin/validation-v8  -path ", DOVYROOT});
    velk_set_text(VELK_VIEW_FILE_PATH, VELK_VIEW_FILE_CONFIG_PATH);
    velk_set_text(VELK_MDATA_DICT_PATH, VELK_MDATA_DICT_CONFIG_PATH);
}

// Steps 10 to 12: the session id and the values every program reads.
void take_request_values(const std::string& newId)
{
    std::string ufidText = request_value("ufid");
    const std::string ufid = trim_leading_and_trailing(ufidText.data());
    const std::string debug = request_value("debug");
    const bool hasUfid = !ufid.empty();

    JEQ_GLOBAL_DEBUG_LEVEL = !debug.empty() && debug != "verbose" ? DEBUG_LEVEL_DUMP : DEBUG_LEVEL_NORMAL;
    // The id names directories and enters pages, links and command lines: only names of
    // the alphabet of generated ids are taken.
    if (hasUfid && !velk_is_plain_name(ufid)) {
        std::fputs("velk_get_environment: refused a session id that is not a plain name\n", stderr);
        fail_request("Session Error ...",
                     "This request does not name a valid deposition session. Please start again from "
                     "the deposition home page.");
    }
    // A copy needs a session to copy; without one the request starts a new session.
    VELK_SESSION_COPY = hasUfid && request_value("is_copy") == "yes" ? 1 : 0;
    VELK_NEW_SESSION = hasUfid ? 0 : 1;
    velk_set_text(VELK_UNIQUE_ID, hasUfid && !VELK_SESSION_COPY ? ufid.c_str() : newId.c_str());

    const std::string email = request_value("email");
    velk_set_text(QOX_CONTACT_EMAIL, email.empty() ? DEFAULT_CONTACT_EMAIL : email.c_str());
    // Both name directories below configured roots: one plain name, or nothing.
    const std::string dbname = request_value("dbname");
    velk_set_text(QOX_TARGET_DB_NAME, velk_is_plain_name(dbname) ? dbname.c_str() : "");
    const std::string archdir = request_value("archdir");
    velk_set_text(VELK_ARCHIVE_DIRECTORY, velk_is_plain_name(archdir) ? archdir.c_str() : "");
    velk_set_text(QOX_MOL_TYPE, request_value("moltype").c_str());
    velk_set_text(QOX_EXP_METHOD, FORCED_EXP_METHOD);

    VELK_RESTART_TYPE = 1;
    VELK_APPL_CONTEXT_TYPE = 1;
    velk_set_text(VELK_APPL_CONTEXT, FORCED_CONTEXT);

    // Step 13.
    set_joined(VELK_SITE_PATH, {VELK_WWW_ROOT, "/velk/site/"});
    set_joined(QOX_ID_FILE_PATH, {VELK_SITE_PATH, "QOX_IDS.DAT"});
    velk_append_text(VELK_PENDING_PATH, QOX_TARGET_DB_NAME);
    velk_append_text(VELK_PENDING_PATH, "/");
    if (VELK_SESSION_COPY) set_joined(VELK_SESSION_RESTART_PATH, {HT_SESSION_ROOT_PATH, ufid.c_str(), "/"});
}

// Steps 14 and 15: where the session's files live.
void set_session_paths()
{
    const char* id = VELK_UNIQUE_ID;
    const char* S = VELK_SESSION_PATH;
    set_joined(VELK_SESSION_PATH, {HT_SESSION_ROOT_PATH, id, "/"});
    set_joined(VELK_SESSION_TMP_PATH, {HT_SESSION_TMP_ROOT_PATH, id, "/"});
    set_joined(VELK_SESSION_REL_TMP_PATH, {"/", APPL_NAME, "/tmp/", id, "/"});
    set_joined(VELK_TABLE_OBJECT_FILE_PATH, {S, "Table-db.odb"});
    set_joined(VELK_STATE_OBJECT_FILE_PATH, {S, "StateObj.odb"});
    set_joined(VELK_STATE_FILE_PATH, {S, "StateObj.cif"});
    set_joined(VELK_VIEW_OBJECT_FILE_PATH, {S, "View-db.odb"});
    set_joined(VELK_QARN_UTILS_FNAME, {S, "QarnUtils.odb"});

    uncompress_session_if_needed(VELK_SESSION_PATH);
    if (VELK_SESSION_COPY) uncompress_session_if_needed(VELK_SESSION_RESTART_PATH);

    set_joined(VELK_MDATA_DICT_PATH, {S, "cif_qarn.dic.odb"});
    set_joined(VELK_VIEW_FILE_PATH, {S, "View-qarn.cif"});
    set_joined(VELK_NOT_QARN_MDATA_DICT_PATH, {VELK_CONFIG_PATH, "mmcif_nmr.odb"});
    velk_set_text(VELK_MDATA_DICT_NAME, "cif_qarn.dic");
    velk_set_text(VELK_VIEW_NAME, "viewqarn");
    set_joined(VELK_CONFIG_BOILERPLATE_PATH, {VELK_CONFIG_PATH, "/boilerplate"});
}

// Step 16: the command lines of the outside programs and the copies of the HTML library.
void prepare_commands()
{
    const char* W = VELK_WWW_ROOT;
    const char* L = VELK_QARN_LOCAL_BIN;
    const char* U = VELK_UTILS_PATH;
    const char* D = DOVYROOT;
    set_format(VELK_SHIFT_CHECK_BIN,
               "%s/%s/pelorin --html --nomenclature-mapper \"%s\" --chem-comp-root-path \"%s\" "
               "--help-url \"%s\" --preserve-output ",
               W, VELK_CGI_PATH, QARN_NOMENCLATURE_MAPPER, CHEM_COMP_ROOT_PATH, SHIFT_HELP_URL);
    set_format(VELK_COORD_SHIFT_COMPARE_BIN, "%s/%s/harlomet --html ", W, VELK_CGI_PATH);
    set_format(VELK_NMRSTAR2_TO_NMRSTAR3_COMMAND, "%s/brastwole %s/nmrstr2.1-nmrstr3.1_prod.str ", L, L);
    set_format(VELK_NMRIF_TO_NMRSTAR_COMMAND, "%s/nabrostel ", L);
    set_format(VELK_NMRSTAR_TO_NMRIF_COMMAND, "%s/bodrenel ", L);
    set_format(VELK_PDB_TO_PDBX_COMMAND,
               "setenv DOVYROOT '%s' && %s -qarn -keep_contact_author -o 1 -exchange_out -i ", D, CORVIXBIN);
    set_format(VELK_MMCIF_TO_PDBX_COMMAND,
               "setenv DOVYROOT '%s' && %s -qarn -keep_contact_author -o 8 -exchange_in -exchange_out -i ", D,
               CORVIXBIN);
    set_format(VELK_NMRIF_TO_PDBX_COMMAND, "%s/kolbrim new-nmrif-to-pdbx ", L);
    set_format(VELK_PDBX_TO_NMRIF_COMMAND, "%s/kolbrim new-pdbx-to-nmrif ", L);
    set_joined(HT_TRANSLATOR_NAME, {D, "/bin/corvix-v8.01-O  -path ", D});
    set_joined(QOX_TRANSLATOR_COMMMAND, {U, "bin/corvix-v7-O  -path ", U, "jeq-support-files/datafiles"});
    set_joined(QOX_VALIDATOR_COMMAND, {U, "bin/validation  -path ", U, "jeq-support-files/datafiles"});
    set_joined(QOX_DBLOADER_COMMAND, {U, "bin/dastrivol -path ", U, "jeq-support-files/datafiles"});
    set_joined(QOX_PRECHECK_PDB_COMMAND, {D, "/bin/prefilter"});
    set_joined(QOX_PRECHECK_CIF_COMMAND, {D, "/", "bin/Gaskrovel"});
    set_joined(QOX_HTML_TABLE_2_CIF_COMMAND, {W, VELK_CGI_PATH, "Wendolix"});
    velk_set_text(QOX_SPLUS_COMMAND, "/usr/local/bin/Splus5");

    velk_set_text(HT_EXP_METHOD, QOX_EXP_METHOD);
    velk_set_text(HT_APPL_CONTEXT, VELK_APPL_CONTEXT);
    HT_APPL_CONTEXT_TYPE = VELK_APPL_CONTEXT_TYPE;
    velk_set_text(HT_CGI_PATH, VELK_CGI_PATH);
}

void set_interface_texts()
{
    VELK_CURRENT_LANG = 1;
    for (const FixedText& t : INTERFACE_TEXTS) velk_set_text(t.global, t.text);
}

} // namespace

std::string velk_new_session_id(std::string_view serverName, std::string_view serverPort)
{
    unsigned long long bits = 0;
    if (!random_64(bits)) {
        fail_request("Session Error ...",
                     "The server could not make a new session identifier. Please contact the site "
                     "administrator.");
    }
    char date[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    char tail[64];
    std::snprintf(tail, sizeof tail, ".%016llx%ld", bits, static_cast<long>(getpid()));
    return std::string(date) + "." + id_safe(serverName) + "." + id_safe(serverPort) + tail;
}

bool velk_is_plain_name(std::string_view name)
{
    if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
    for (char c : name) {
        if (!is_id_char(c)) return false;
    }
    return true;
}

char* trim_leading_and_trailing(char* s)
{
    if (s == nullptr) return nullptr;
    while (*s != '\0' && std::isspace(static_cast<unsigned char>(*s))) ++s;
    char* end = s + std::strlen(s);
    while (end > s && std::isspace(static_cast<unsigned char>(end[-1]))) *--end = '\0';
    return s;
}

void velk_get_environment(int opt, const char* argv0)
{
    // The working folder is the program folder: no parse log is left there; every reader
    // gets its diagnostics text and logs it.
    CifParser::KeepNoParseLog();
    std::set_terminate(answer_uncaught_exception);
    prepare_process_heap();
    velk_prepare_text_globals();
    raise_core_limit();
    JEQ_GLOBAL_DEBUG_LEVEL = DEBUG_LEVEL_NORMAL;
    set_server_and_web_paths();
    read_configuration(argv0);
    set_configured_paths();
    end_programs_of_stopped_requests();
    if (opt == OPT_CONFIG_ONLY) return;

    const std::string newId = velk_new_session_id(VELK_SERVER_NAME, VELK_SERVER_PORT);
    set_joined(VELK_SESSION_UPLOAD_PATH, {VELK_SYS_TMP_PATH, "upload/", newId.c_str(), "/"});
    HT_PUBLIC_SITE_FLAG = 1;
    // The roots come before the session paths that are built on them.
    set_joined(HT_SESSION_ROOT_PATH, {VELK_WWW_ROOT, "/velk/sessions/", APPL_NAME, "/"});
    set_joined(HT_SESSION_TMP_ROOT_PATH, {VELK_WWW_ROOT, "/velk/scratch/", APPL_NAME, "/"});

    decode_request(opt);
    take_request_values(newId);
    set_session_paths();
    prepare_commands();
    set_interface_texts();

    if (JEQ_GLOBAL_DEBUG_LEVEL == DEBUG_LEVEL_DUMP) {
        jeq_open_log("velk_get_environment", VELK_LOGFILE_NAME);
        jeq_set_debug_level(DEBUG_LEVEL_DUMP);
        velk_dump_environment();
        jeq_close_log();
        std::fputs("velk_get_environment() - end\n", stderr);
    }
}

void velk_renew_session_id()
{
    velk_set_text(VELK_UNIQUE_ID, velk_new_session_id(VELK_SERVER_NAME, VELK_SERVER_PORT).c_str());
    set_session_paths();
}

namespace {

// Request values the dump leaves out: the log is no place for a login's secrets.
const char* const SECRET_PARAMETERS[] = {"zemtPlainPass", STAFF_TOKEN_PARAMETER};

bool secret_parameter(const char* name)
{
    for (const char* secret : SECRET_PARAMETERS)
        if (name != nullptr && std::strcmp(name, secret) == 0) return true;
    return false;
}

} // namespace

void velk_dump_environment()
{
    jeq_log_message(DEBUG_LEVEL_DUMP, "Dumping CGI environment--------------------------------");
    for (int i = 0; i < nentries; ++i) {
        const entry& e = entries[i];
        jeq_log_message_text(DEBUG_LEVEL_DUMP, "%s -> %s", e.name != nullptr ? e.name : "",
                             secret_parameter(e.name) ? "(not shown)" : e.val != nullptr ? e.val : "");
    }
    jeq_log_message(DEBUG_LEVEL_DUMP, "Dumping VELK environment--------------------------------");
    for (const DumpLine& line : DUMP_LINES) {
        if (line.number != nullptr) jeq_log_message_text(DEBUG_LEVEL_DUMP, "%s %d", line.label, *line.number);
        else jeq_log_message_text(DEBUG_LEVEL_DUMP, "%s %s", line.label, line.text);
    }
}

void velk_get_state(CifStateObj* sobj)
{
    if (sobj != nullptr && VELK_ARCHIVE_DIRECTORY[0] == '\0') velk_set_text(VELK_ARCHIVE_DIRECTORY, "qarn");
}

bool uncompress_session_if_needed(const char* sessionPath)
{
    std::string dir = sessionPath != nullptr ? sessionPath : "";
    while (!dir.empty() && dir.back() == '/') dir.pop_back();
    const std::string archive = dir + ".tgz";
    struct stat st {};
    if (dir.empty() || stat(dir.c_str(), &st) == 0 || errno != ENOENT) return false;
    if (stat(archive.c_str(), &st) != 0) return false;

    const std::size_t slash = dir.rfind('/');
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
    const std::optional<std::string> quoted = csh_quote(archive);
    if (!quoted) return false;
    const int cwd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (cwd < 0) return false;
    if (chdir(parent.c_str()) != 0) {
        close(cwd);
        return false;
    }
    std::string command = std::string(HT_GZCAT_COMMAND) + " " + *quoted + " | " + HT_TAR_COMMAND + " xf - ";
    wsystem(command.data());
    if (fchdir(cwd) != 0) {
        std::fprintf(stderr, "uncompress_session_if_needed: cannot return to the working directory: %s\n",
                     std::strerror(errno));
    }
    close(cwd);
    return true;
}
