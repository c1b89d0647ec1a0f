// A laid-out site in a temporary folder W for running CGI programs as the web server
// would: the folders start-up expects, the program linked into W/cgi-bin/qarn-velk/, and
// a configuration file with all 43 keys that each case may override. Shared by the
// start-up tests and the start-up benchmark.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace velk_site {

// A key's CIF value token (quoted as CIF needs it), or no value to leave the key out.
using ConfigOverrides = std::vector<std::pair<std::string, std::optional<std::string>>>;

inline std::string config_dir(const std::string& W) { return W + "/velk/config/qarn-velk"; }
inline std::string config_cif(const std::string& W) { return config_dir(W) + "/velk-nmr-config.cif"; }
inline std::string config_cache(const std::string& W) { return config_dir(W) + "/velk-nmr-config.psf"; }
inline std::string cgi_dir(const std::string& W) { return W + "/cgi-bin/qarn-velk"; }
inline std::string sessions_dir(const std::string& W) { return W + "/velk/sessions/qarn-velk"; }
inline std::string upload_dir(const std::string& W) { return W + "/velk/scratch/upload"; }

// The 43 keys of a working site in their file order, with W's paths.
inline std::vector<std::pair<std::string, std::string>> default_config(const std::string& W)
{
    const std::string C = config_dir(W);
    return {
        {"WWW_root", W},
        {"VELK_PENDING_PATH", W + "/velk/pending/"},
        {"CONVERSION_TOOL_PAGE", "http://velk.test/conversion.html"},
        {"QARN_LOCAL_BIN", W + "/localbin"},
        {"VELK_UTILS_PATH", W + "/utils/"},
        {"VELK_CVS_COMMAND", "cvs"},
        {"HT_GZCAT_COMMAND", "'gzip -dc'"},
        {"HT_ZCAT_COMMAND", "zcat"},
        {"HT_UNZIPCAT_COMMAND", "funzip"},
        {"HT_TAR_COMMAND", "tar"},
        {"HT_SERVER_ROOT", W + "/htdocs"},
        {"VELK_ARCHIVE_PATH", W + "/archive/"},
        {"VELK_CVS_ARCHIVE_PATH", W + "/cvsroot"},
        {"VELK_DEPNUM_PREFIX", "depNum_"},
        {"VELK_QARN_MAIL_ANNOTATOR", "annotators@velk.test"},
        {"VELK_QARN_MAIL_PROG", "mail"},
        {"VELK_QARN_LETTER_TEMPLATE", C + "/qarn-letter.txt"},
        {"VELK_QARN_JBNMR_TEMPLATE", C + "/jbnmr-letter.txt"},
        {"QARN_SITE_HOME_URL", "http://qarn.velk.test/"},
        {"QOX_SITE_HOME_URL", "http://qox.velk.test/"},
        {"TAVISK_SITE_HOME_URL", "http://tavisk.velk.test/"},
        {"VELK_DB_INSTALL_DIR", "/opt/velkdb"},
        {"VELK_DB_SERVER_NAME", "dbhost.velk.test"},
        {"VELK_DB_PW", "Pw-never-shown-7319"},
        {"VELK_DB_USER", "velkuser"},
        {"VELK_DOVY_CVS_ARCHIVE_PATH", W + "/cvsroot-dovy"},
        {"VELK_DOVY_MAIL_ANNOTATOR", "dovy@velk.test"},
        {"VELK_DOVY_LETTER_TEMPLATE", C + "/dovy-letter.txt"},
        {"VELK_DOVY_LETTER", C + "/dovy-letter-short.txt"},
        {"VELK_ID_POOL_QARN_FILENAME", "id_pool_qarn.cif"},
        {"VELK_ID_POOL_QOX_FILENAME", "id_pool_qox.cif"},
        {"QARN_QOX_ASSOCIATION_PROGRAM", W + "/localbin/associate"},
        {"VELK_PLATFORM_TEXT", "Linux"},
        {"VELK_SHOW_NMRSTAR_VERSION", "no"},
        {"SITE_DOWN_MESSAGE", "SITE_UP"},
        {"QARN_NOMENCLATURE_MAPPER", W + "/velk/site/nomenclature.txt"},
        {"CHEM_COMP_ROOT_PATH", W + "/velk/site/chem_comp"},
        {"SHIFT_HELP_URL", "http://velk.test/shift-help.html"},
        {"DOVYROOT", W + "/dovy"},
        {"CORVIXBIN", W + "/dovy/bin/corvix"},
        {"DEBUG_DELAY_HTML_FORM_MICROSECONDS", "0"},
        {"METABOLOMICS_SITE", "no"},
        {"SMALL_MOLECULE_SITE", "no"},
    };
}

// The configuration file's text: the defaults with the overrides applied in place (a key
// the defaults lack is added at the end).
inline std::string config_text(const std::string& W, const ConfigOverrides& overrides = {})
{
    auto keys = default_config(W);
    std::vector<std::pair<std::string, std::optional<std::string>>> values(keys.begin(), keys.end());
    for (const auto& [key, token] : overrides) {
        bool found = false;
        for (auto& kv : values) {
            if (kv.first == key) {
                kv.second = token;
                found = true;
            }
        }
        if (!found) values.emplace_back(key, token);
    }
    std::string text = "data_velk_nmr_config\n";
    for (const auto& [key, token] : values) {
        if (token) text += "_Velk_nmr_config." + key + " " + *token + "\n";
    }
    return text;
}

inline void write_text(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

inline void write_config(const std::string& W, const ConfigOverrides& overrides = {})
{
    write_text(config_cif(W), config_text(W, overrides));
}

// The site's folders and the program linked in as W/cgi-bin/qarn-velk/<name>; returns the
// path the web server would start it by.
inline std::string lay_out(const std::string& W, const std::string& program)
{
    namespace fs = std::filesystem;
    for (const char* dir : {"/cgi-bin/qarn-velk", "/velk/config/qarn-velk", "/velk/scratch/upload",
                            "/velk/scratch/qarn-velk", "/velk/sessions/qarn-velk", "/velk/site",
                            "/velk/pending", "/htdocs/qarn-velk", "/localbin", "/utils/bin", "/dovy/bin"}) {
        fs::create_directories(W + dir);
    }
    const std::string linked = cgi_dir(W) + "/" + fs::path(program).filename().string();
    fs::create_symlink(program, linked);
    return linked;
}

// The CGI environment of a request to the site's server velk.test:8080.
inline std::map<std::string, std::string> cgi_environment(const std::string& W)
{
    return {
        {"PATH", W + "/localbin:/usr/local/bin:/usr/bin:/bin"},
        {"SERVER_NAME", "velk.test"},
        {"SERVER_PORT", "8080"},
        {"SCRIPT_NAME", "/cgi-bin/qarn-velk/web_startup_cgi"},
        {"REMOTE_ADDR", "192.0.2.7"},
    };
}

} // namespace velk_site
