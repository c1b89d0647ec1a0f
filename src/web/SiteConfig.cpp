// Reading the site configuration: the cache check and rebuild, the table of the 44 keys
// with their globals and defaults, the site-down rule and its page.
#include "SiteConfig.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CifFileObj.h"
#include "FileNavigator.h"
#include "ISTable.h"
#include "PageSkeleton.h"
#include "RunDeadline.h"
#include "StagedFile.h"
#include "VelkGlobals.h"

namespace {

const char* const CONFIG_DIR_FROM_PROGRAM = "/../../velk/config/qarn-velk/";
const char* const CONFIG_CIF_NAME = "velk-nmr-config.cif";
const char* const CONFIG_CACHE_NAME = "velk-nmr-config.psf";
const char* const CONFIG_TABLE = "Velk_nmr_config";

// A cache this short holds no complete configuration table.
constexpr off_t SMALLEST_USABLE_CACHE = 10240;
constexpr int CACHE_LINE_LENGTH = 140;
const char* const CACHE_NULL_VALUE = "?";

// How a key's value is stored.
enum class KeyKind {
    Text,     // copied into a text global
    WebRoot,  // copied into the web root handed in by the caller
    Flag,     // true when it starts with y, Y, 1, t or T; false when missing (no message)
    Number,   // decimal value; 0 before the look-up, 0 for an empty or non-numeric text
    SiteDown, // closes the site unless empty, "?", "." or "SITE_UP"; never reported
    Seconds,  // a whole number from 1 to kLongestRunSeconds; missing: kDefaultRunSeconds, quietly;
              // any other value is reported and kDefaultRunSeconds used
};

struct ConfigKey {
    const char* key;
    KeyKind kind = KeyKind::Text;
    char* text = nullptr;           // Text: the global filled
    char* copy = nullptr;           // Text: a second global that gets the same value
    const char* quietDefault = nullptr; // Text, Number: value when missing, without a message
    bool* flag = nullptr;           // Flag: the global filled
    const char* styleSheet = nullptr; // Flag: style sheet the pages use when true
    int* number = nullptr;          // Number: the global filled
};

// The keys in the order they are read; the site-down key comes before the last eight.
const ConfigKey CONFIG_KEYS[] = {
    {.key = "WWW_root", .kind = KeyKind::WebRoot},
    {.key = "VELK_PENDING_PATH", .text = VELK_PENDING_PATH},
    {.key = "CONVERSION_TOOL_PAGE", .text = CONVERSION_TOOL_PAGE},
    {.key = "QARN_LOCAL_BIN", .text = VELK_QARN_LOCAL_BIN},
    {.key = "VELK_UTILS_PATH", .text = VELK_UTILS_PATH},
    {.key = "VELK_CVS_COMMAND", .text = VELK_CVS_COMMAND},
    {.key = "HT_GZCAT_COMMAND", .text = HT_GZCAT_COMMAND},
    {.key = "HT_ZCAT_COMMAND", .text = HT_ZCAT_COMMAND},
    {.key = "HT_UNZIPCAT_COMMAND", .text = HT_UNZIPCAT_COMMAND},
    {.key = "HT_TAR_COMMAND", .text = HT_TAR_COMMAND, .quietDefault = "tar"},
    {.key = "HT_SERVER_ROOT", .text = HT_SERVER_ROOT},
    {.key = "VELK_ARCHIVE_PATH", .text = VELK_ARCHIVE_PATH},
    {.key = "VELK_CVS_ARCHIVE_PATH", .text = VELK_CVS_ARCHIVE_PATH},
    {.key = "VELK_DEPNUM_PREFIX", .text = VELK_DEPNUM_PREFIX},
    {.key = "VELK_QARN_MAIL_ANNOTATOR", .text = VELK_QARN_MAIL_ANNOTATOR},
    {.key = "VELK_QARN_MAIL_PROG", .text = VELK_QARN_MAIL_PROG, .quietDefault = "mail"},
    {.key = "VELK_QARN_LETTER_TEMPLATE", .text = VELK_QARN_LETTER_TEMPLATE},
    {.key = "VELK_QARN_JBNMR_TEMPLATE", .text = VELK_QARN_JBNMR_TEMPLATE},
    {.key = "QARN_SITE_HOME_URL", .text = QARN_SITE_HOME_URL},
    {.key = "QOX_SITE_HOME_URL", .text = QOX_SITE_HOME_URL},
    {.key = "TAVISK_SITE_HOME_URL", .text = TAVISK_HOME},
    {.key = "VELK_DB_INSTALL_DIR", .text = VELK_DB_INSTALL_DIR},
    {.key = "VELK_DB_SERVER_NAME", .text = VELK_DB_SERVER_NAME},
    {.key = "VELK_DB_PW", .text = VELK_DB_PW},
    {.key = "VELK_DB_USER", .text = VELK_DB_USER},
    {.key = "VELK_DOVY_CVS_ARCHIVE_PATH", .text = VELK_DOVY_CVS_ARCHIVE_PATH},
    {.key = "VELK_DOVY_MAIL_ANNOTATOR", .text = VELK_DOVY_MAIL_ANNOTATOR},
    {.key = "VELK_DOVY_LETTER_TEMPLATE", .text = VELK_DOVY_LETTER_TEMPLATE},
    {.key = "VELK_DOVY_LETTER", .text = VELK_DOVY_LETTER},
    {.key = "VELK_ID_POOL_QARN_FILENAME", .text = VELK_ID_POOL_QARN_FILENAME},
    {.key = "VELK_ID_POOL_QOX_FILENAME", .text = VELK_ID_POOL_QOX_FILENAME},
    {.key = "QARN_QOX_ASSOCIATION_PROGRAM", .text = QARN_QOX_ASSOCIATION_PROGRAM},
    {.key = "VELK_PLATFORM_TEXT", .text = VELK_PLATFORM_TEXT},
    {.key = "VELK_SHOW_NMRSTAR_VERSION", .kind = KeyKind::Flag, .flag = &VELK_SHOW_NMRSTAR_VERSION},
    {.key = "SITE_DOWN_MESSAGE", .kind = KeyKind::SiteDown},
    {.key = "QARN_NOMENCLATURE_MAPPER", .text = QARN_NOMENCLATURE_MAPPER},
    {.key = "CHEM_COMP_ROOT_PATH", .text = CHEM_COMP_ROOT_PATH},
    {.key = "SHIFT_HELP_URL", .text = SHIFT_HELP_URL},
    {.key = "DOVYROOT", .text = DOVYROOT, .copy = HT_DOVYAPPS_PATH},
    {.key = "CORVIXBIN", .text = CORVIXBIN},
    {.key = "DEBUG_DELAY_HTML_FORM_MICROSECONDS", .kind = KeyKind::Number,
     .number = &DEBUG_DELAY_HTML_FORM_MICROSECONDS},
    // How long one outside program of a request (a converter, a maker, a decompressor) may run
    // before it is stopped; a site configured before the bound had its own key gets ten minutes.
    {.key = "CONVERTER_TIME_LIMIT_SECONDS", .kind = KeyKind::Seconds, .number = &VELK_CONVERTER_TIME_LIMIT},
    {.key = "METABOLOMICS_SITE", .kind = KeyKind::Flag, .flag = &METABOLOMICS_SITE,
     .styleSheet = "velk-metabolomics-styles.css"},
    // Read after the metabolomics key, so a site marked both ways gets this style sheet.
    {.key = "SMALL_MOLECULE_SITE", .kind = KeyKind::Flag, .flag = &SMALL_MOLECULE_SITE,
     .styleSheet = "velk-small-mol-styles.css"},
};

const char* const DEFAULT_STYLE_SHEET = "velk-nmr-styles.css";

// The values of SITE_DOWN_MESSAGE that keep the site open.
const char* const SITE_UP_VALUES[] = {"?", ".", "", "SITE_UP"};

std::string program_directory(const char* argv0)
{
    const char* slash = argv0 != nullptr ? std::strrchr(argv0, '/') : nullptr;
    if (slash == nullptr) return ".";
    return std::string(argv0, static_cast<std::size_t>(slash - argv0));
}

struct FileStamp {
    timespec mtime{};
    off_t size = 0;
};

FileStamp stamp_or_report(const char* path)
{
    struct stat st {};
    if (stat(path, &st) != 0) {
        std::fprintf(stderr, "error getting stats for file: '%s' : %s\n", path, std::strerror(errno));
        return {};
    }
    return {st.st_mtim, st.st_size};
}

bool older(const timespec& a, const timespec& b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Row 0 of a column as text (owned by the table); a table without rows reads as the
// null value.
const char* row0_value(ISTable& table, int column)
{
    const char* value = CACHE_NULL_VALUE;
    table.GetCell(&value, column, 0);
    return value;
}

bool flag_value(const char* text)
{
    return text[0] != '\0' && std::strchr("yY1tT", text[0]) != nullptr;
}

bool site_is_up(const char* text)
{
    for (const char* up : SITE_UP_VALUES) {
        if (std::strcmp(text, up) == 0) return true;
    }
    return false;
}

void set_style_sheet(const char* name)
{
    std::free(WHICH_STYLESHEET);
    WHICH_STYLESHEET = name != nullptr ? strdup(name) : nullptr;
}

// Copies a value into a text global; a value the global cannot hold is cut and reported,
// since a cut path or command would otherwise fail somewhere far from here.
void store_text(char* global, const char* key, const char* value)
{
    if (!velk_set_text(global, value)) {
        std::fprintf(stderr, "value of _Velk_nmr_config.%s is longer than %zu characters and was cut\n",
                     key, VELK_TEXT_SIZE - 1);
    }
}

// A bound in seconds as the site wrote it: only digits, of a value from 1 to
// kLongestRunSeconds. Any other text (a sign, a fraction, an exponent, a number past the
// range) is no bound: read as a number it would turn the bound off or shorten it unseen.
bool read_seconds(const char* text, int& seconds)
{
    long value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + (*p - '0');
        if (value > kLongestRunSeconds) return false;
    }
    if (*text == '\0' || value < 1) return false;
    seconds = static_cast<int>(value);
    return true;
}

// Stores a key's bound in seconds; a value that is none is named with the default used instead.
void store_seconds(const ConfigKey& k, const char* raw)
{
    if (read_seconds(raw, *k.number)) return;
    *k.number = kDefaultRunSeconds;
    std::fprintf(stderr,
                 "value '%s' of _Velk_nmr_config.%s is not a whole number of seconds from 1 to %d; %d is used\n", raw,
                 k.key, kLongestRunSeconds, kDefaultRunSeconds);
}

void report_missing(const char* key)
{
    std::fprintf(stderr, "tag _%s.%s not found in %s file\n", CONFIG_TABLE, key, CONFIG_CIF_NAME);
}

void read_key(ISTable& table, const ConfigKey& k, char* www_root)
{
    if (k.kind == KeyKind::Number) *k.number = 0;
    if (k.kind == KeyKind::Seconds) *k.number = kDefaultRunSeconds;
    const int column = table.GetColumnIndex(k.key);
    if (column < 0) {
        switch (k.kind) {
        case KeyKind::Flag: *k.flag = false; break;
        case KeyKind::SiteDown:
        case KeyKind::Seconds: break;
        case KeyKind::Text:
            if (k.quietDefault != nullptr) velk_set_text(k.text, k.quietDefault);
            else report_missing(k.key);
            break;
        case KeyKind::Number:
            if (k.quietDefault != nullptr) *k.number = static_cast<int>(std::strtol(k.quietDefault, nullptr, 10));
            else report_missing(k.key);
            break;
        default: report_missing(k.key); break;
        }
        return;
    }
    const char* raw = row0_value(table, column);
    if (k.kind == KeyKind::SiteDown) {
        if (!site_is_up(raw)) {
            print_site_down_msg(raw);
            std::exit(1);
        }
        return;
    }
    if (k.kind == KeyKind::Seconds) {
        store_seconds(k, raw);
        return;
    }
    // The null value "?" means no value; anything else, "." included, is kept as it is.
    const char* value = std::strcmp(raw, "?") == 0 ? "" : raw;
    switch (k.kind) {
    case KeyKind::WebRoot: store_text(www_root, k.key, value); break;
    case KeyKind::Text:
        store_text(k.text, k.key, value);
        if (k.copy != nullptr) store_text(k.copy, k.key, value);
        break;
    case KeyKind::Flag:
        *k.flag = flag_value(value);
        if (*k.flag && k.styleSheet != nullptr) set_style_sheet(k.styleSheet);
        break;
    case KeyKind::Number: *k.number = static_cast<int>(std::strtol(value, nullptr, 10)); break;
    case KeyKind::SiteDown:
    case KeyKind::Seconds: break;
    }
}

} // namespace

std::string velk_config_cif_path(const char* argv0)
{
    return program_directory(argv0) + CONFIG_DIR_FROM_PROGRAM + CONFIG_CIF_NAME;
}

std::string velk_config_cache_path(const char* argv0)
{
    return program_directory(argv0) + CONFIG_DIR_FROM_PROGRAM + CONFIG_CACHE_NAME;
}

bool velk_config_cache_is_stale(const char* cifPath, const char* cachePath)
{
    const FileStamp cif = stamp_or_report(cifPath);
    const FileStamp cache = stamp_or_report(cachePath);
    return !older(cif.mtime, cache.mtime) || cache.size <= SMALLEST_USABLE_CACHE;
}

bool velk_rebuild_config_cache(const char* cifPath, const char* cachePath)
{
    // Readers keep the old cache until the new one is complete and renamed over it; the
    // cache holds the database password, so it is never readable by others.
    StagedFile staged(cachePath, 0640);
    if (!staged.ok()) {
        std::fprintf(stderr, "cannot create a new cache beside '%s': %s\n", cachePath, std::strerror(errno));
        return false;
    }

    char* diags = nullptr;
    {
        CifFileObj cache(staged.temp_path().c_str(), WRITE_MODE, CACHE_LINE_LENGTH, CACHE_NULL_VALUE, 0, 0);
        cache.Read(cifPath, diags);
        if (diags == nullptr && cache.CloseFile(TblFileObj::MAKE_BIN, 0) == 0) {
            if (staged.commit()) return true;
            std::fprintf(stderr, "cannot put the new cache in place as '%s': %s\n", cachePath,
                         std::strerror(errno));
            return false;
        }
    }
    if (diags != nullptr) {
        std::fprintf(stderr, "error reading cif file: '%s': %s\n", cifPath, diags);
        delete[] diags;
    }
    unlink(cachePath);
    return false;
}

int fill_from_qarn_config_file(CifFileObj* configObj, char* www_root)
{
    ISTable* table = configObj != nullptr ? configObj->GetTablePtr(CONFIG_TABLE) : nullptr;
    if (table == nullptr) return -1;
    // The style-sheet keys choose among the sheets; none chosen leaves the default.
    set_style_sheet(nullptr);
    for (const ConfigKey& k : CONFIG_KEYS) read_key(*table, k, www_root);
    if (WHICH_STYLESHEET == nullptr) set_style_sheet(DEFAULT_STYLE_SHEET);
    return 0;
}

int velk_read_site_config(const char* argv0, char* www_root)
{
    const std::string cif = velk_config_cif_path(argv0);
    const std::string cache = velk_config_cache_path(argv0);
    if (velk_config_cache_is_stale(cif.c_str(), cache.c_str())) {
        velk_rebuild_config_cache(cif.c_str(), cache.c_str());
    }
    CifFileObj config(cache.c_str(), READ_MODE, CACHE_LINE_LENGTH, CACHE_NULL_VALUE, 0, 0);
    const int status = fill_from_qarn_config_file(&config, www_root);
    config.CloseFile(TblFileObj::DONT_MAKE_BIN, 0);
    if (status != 0) {
        std::fprintf(stderr, "no table %s in the configuration cache '%s'\n", CONFIG_TABLE, cache.c_str());
    }
    return status;
}

void print_site_down_msg(const char* message)
{
    std::fputs("Content-type: text/html\nWindow-target: top\n\n", stdout);
    html_display_open_page(stdout, "Site Down Message", 1);
    html_display_page_title_logo(stdout, "", 1);
    std::fputs(message, stdout);
    html_display_close_page(stdout, 1);
    std::fflush(stdout);
}
