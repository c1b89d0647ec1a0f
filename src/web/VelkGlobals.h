// Every process-wide setting of a CGI request: the site configuration, the session's
// paths, the prepared command lines and the interface texts. Start-up fills them
// once; everything else only reads them. No other module defines globals.
#pragma once

#include <cstddef>

#include "CgiEntry.h"

// Size of every text global, the terminating zero included.
constexpr std::size_t VELK_TEXT_SIZE = 4096;

// The text globals, as one list so that they are declared, defined and dumped alike.
#define VELK_TEXT_GLOBALS(X)                                                             \
    /* web root, server and fixed web paths */                                          \
    X(VELK_WWW_ROOT) X(VELK_SERVER_NAME) X(VELK_SERVER_PORT) X(HT_SERVER_NAME)            \
    X(VELK_APPL_NAME) X(VELK_CGI_PATH) X(HT_CGI_PATH) X(VELK_HOME_PATH) X(VELK_ICON_PATH)  \
    X(VELK_ICON_LOGO) X(VELK_SYS_TMP_PATH) X(VELK_LOGFILE_NAME) X(VELK_CONFIG_PATH)        \
    X(VELK_SITE_PATH) X(QOX_ID_FILE_PATH) X(VELK_PENDING_PATH) X(VELK_CONFIG_BOILERPLATE_PATH) \
    X(VELK_MDATA_DICT_CONFIG_PATH) X(VELK_VIEW_FILE_CONFIG_PATH) X(VELK_NOT_QARN_MDATA_DICT_PATH) \
    X(VELK_MDATA_DICT_NAME) X(VELK_VIEW_NAME) X(HT_SESSION_ROOT_PATH) X(HT_SESSION_TMP_ROOT_PATH) \
    /* the session */                                                                    \
    X(VELK_UNIQUE_ID) X(VELK_SESSION_PATH) X(VELK_SESSION_RESTART_PATH) X(VELK_SESSION_TMP_PATH) \
    X(VELK_SESSION_REL_TMP_PATH) X(VELK_SESSION_UPLOAD_PATH) X(VELK_TABLE_OBJECT_FILE_PATH)  \
    X(VELK_STATE_OBJECT_FILE_PATH) X(VELK_STATE_FILE_PATH) X(VELK_VIEW_OBJECT_FILE_PATH)     \
    X(VELK_VIEW_FILE_PATH) X(VELK_MDATA_DICT_PATH) X(VELK_QARN_UTILS_FNAME)                  \
    /* values of the request */                                                          \
    X(QOX_CONTACT_EMAIL) X(QOX_TARGET_DB_NAME) X(QOX_MOL_TYPE) X(VELK_ARCHIVE_DIRECTORY)    \
    X(QOX_EXP_METHOD) X(HT_EXP_METHOD) X(VELK_APPL_CONTEXT) X(HT_APPL_CONTEXT)              \
    /* prepared command lines */                                                         \
    X(VELK_ULBRATHE_COMMAND) X(VELK_SHIFT_CHECK_BIN) X(VELK_COORD_SHIFT_COMPARE_BIN)         \
    X(VELK_NMRSTAR2_TO_NMRSTAR3_COMMAND) X(VELK_NMRIF_TO_NMRSTAR_COMMAND)                   \
    X(VELK_NMRSTAR_TO_NMRIF_COMMAND) X(VELK_PDB_TO_PDBX_COMMAND) X(VELK_MMCIF_TO_PDBX_COMMAND) \
    X(VELK_NMRIF_TO_PDBX_COMMAND) X(VELK_PDBX_TO_NMRIF_COMMAND) X(HT_VALIDATOR_NAME)         \
    X(HT_TRANSLATOR_NAME) X(QOX_TRANSLATOR_COMMMAND) X(QOX_VALIDATOR_COMMAND)               \
    X(QOX_DBLOADER_COMMAND) X(QOX_PRECHECK_PDB_COMMAND) X(QOX_PRECHECK_CIF_COMMAND)         \
    X(QOX_HTML_TABLE_2_CIF_COMMAND) X(QOX_SPLUS_COMMAND) X(QOX_SCHEMA_OBJ_PATH)             \
    X(QOX_SCHEMA_CIF_PATH)                                                               \
    /* files the import copies from the configuration folder into the session */         \
    X(VELK_QARN_TABLE_DICT_CONFIG_PATH) X(VELK_QARN_TABLE_DICT_SESSION_PATH)               \
    X(VELK_QARN_DICT_CIF_CONFIG_PATH) X(VELK_QARN_DICT_CIF_SESSION_PATH)                   \
    X(VELK_QARN_NMRCIFMATCH_CIF_CONFIG_PATH) X(VELK_QARN_NMRCIFMATCH_CIF_SESSION_PATH)     \
    X(VELK_QARN_POSTPROCESS_CONFIG_PATH) X(VELK_QARN_POSTPROCESS_SESSION_PATH)             \
    X(VELK_QARN_POSTPROCESS_COMMAND)                                                     \
    /* keys of the site configuration */                                                 \
    X(CONVERSION_TOOL_PAGE) X(VELK_QARN_LOCAL_BIN) X(VELK_UTILS_PATH) X(VELK_CVS_COMMAND)   \
    X(HT_GZCAT_COMMAND) X(HT_ZCAT_COMMAND) X(HT_UNZIPCAT_COMMAND) X(HT_TAR_COMMAND)         \
    X(HT_SERVER_ROOT) X(VELK_ARCHIVE_PATH) X(VELK_CVS_ARCHIVE_PATH) X(VELK_DEPNUM_PREFIX)   \
    X(VELK_QARN_MAIL_ANNOTATOR) X(VELK_QARN_MAIL_PROG) X(VELK_QARN_LETTER_TEMPLATE)         \
    X(VELK_QARN_JBNMR_TEMPLATE) X(QARN_SITE_HOME_URL) X(QOX_SITE_HOME_URL) X(TAVISK_HOME)   \
    X(VELK_DB_INSTALL_DIR) X(VELK_DB_SERVER_NAME) X(VELK_DB_PW) X(VELK_DB_USER)             \
    X(VELK_DOVY_CVS_ARCHIVE_PATH) X(VELK_DOVY_MAIL_ANNOTATOR) X(VELK_DOVY_LETTER_TEMPLATE)  \
    X(VELK_DOVY_LETTER) X(VELK_ID_POOL_QARN_FILENAME) X(VELK_ID_POOL_QOX_FILENAME)          \
    X(QARN_QOX_ASSOCIATION_PROGRAM) X(VELK_PLATFORM_TEXT) X(QARN_NOMENCLATURE_MAPPER)       \
    X(CHEM_COMP_ROOT_PATH) X(SHIFT_HELP_URL) X(DOVYROOT) X(HT_DOVYAPPS_PATH) X(CORVIXBIN)  \
    /* interface texts */                                                                \
    X(LANG_CATEGORY_TITLE) X(LANG_ITEM_TITLE) X(LANG_DISPLAY_TABLE) X(LANG_HELP)            \
    X(LANG_DESCRIBE) X(LANG_EXAMPLES) X(LANG_RESTART_ID) X(LANG_CHECK) X(LANG_DEPOSIT)      \
    X(LANG_QUIT) X(LANG_NOTIFY_AUTHOR) X(LANG_WRITE_CIF) X(LANG_WRITE_PDB) X(LANG_WRITE_JEQ) \
    X(LANG_DB_LOAD) X(LANG_DESCRIPTION_TITLE) X(LANG_HELP_TITLE) X(LANG_EXAMPLE_TITLE)      \
    X(LANG_ENTER_DATA_TITLE) X(LANG_DATA_TABLE_TITLE) X(LANG_DIAGNOSTICS_TITLE)             \
    X(LANG_VOSKRIL) X(LANG_RASMOL) X(LANG_PRANDOVIK) X(LANG_HTML_BODY_SCHEME)               \
    X(LANG_HTML_BODY_SCHEME_ALT_1) X(LANG_HTML_BODY_SCHEME_ALT_2) X(LANG_HTML_FONT_FACE)

// The number globals (flags, levels, switches).
#define VELK_NUMBER_GLOBALS(X)                                                           \
    X(JEQ_GLOBAL_DEBUG_LEVEL) X(VELK_NEW_SESSION) X(VELK_SESSION_COPY) X(VELK_RESTART_TYPE) \
    X(VELK_APPL_CONTEXT_TYPE) X(HT_APPL_CONTEXT_TYPE) X(VELK_CURRENT_LANG)                 \
    X(HT_PUBLIC_SITE_FLAG) X(VELK_APPL_CONTEXT_TEST) X(VELK_APPL_CONTEXT_QOXDEMO)          \
    X(DEBUG_DELAY_HTML_FORM_MICROSECONDS) X(VELK_CONVERTER_TIME_LIMIT)

// The boolean globals.
#define VELK_FLAG_GLOBALS(X)                                                             \
    X(VELK_SHOW_NMRSTAR_VERSION) X(METABOLOMICS_SITE) X(SMALL_MOLECULE_SITE)              \
    X(VELK_ALLOW_OVERRIDE_IDS)

#define VELK_DECLARE_TEXT(name) extern char (&name)[VELK_TEXT_SIZE];
#define VELK_DECLARE_NUMBER(name) extern int name;
#define VELK_DECLARE_FLAG(name) extern bool name;
VELK_TEXT_GLOBALS(VELK_DECLARE_TEXT)
VELK_NUMBER_GLOBALS(VELK_DECLARE_NUMBER)
VELK_FLAG_GLOBALS(VELK_DECLARE_FLAG)
#undef VELK_DECLARE_TEXT
#undef VELK_DECLARE_NUMBER
#undef VELK_DECLARE_FLAG

// The style sheet the pages name; a heap string set by the configuration read.
extern char* WHICH_STYLESHEET;

// The server URL and CGI path the HTML library's link writers build on: heap copies,
// null until start-up sets them (ht_set_server_url, ht_set_server_cgi_path).
extern char* HT_LIBRARY_SERVER_URL;
extern char* HT_LIBRARY_CGI_PATH;

// The decoded request: at most VELK_MAX_ENTRIES parameters, filled by start-up and
// walked again only by the form translation; other code uses the look-ups. The table is a
// mapping of its own, reserved whole and backed by memory only where rows are filled.
extern entry* const entries;
extern int nentries;
// Tells the leak checker of a sanitizer build which rows of the table are in use, so that
// the strings they hold count as reachable; a no-op elsewhere. Called whenever nentries
// changes.
void velk_note_parameter_rows(int rows);

// Copies text into a text global, cutting it at the global's size; null gives "".
// Returns false when the text had to be cut.
bool velk_set_text(char* global, const char* text);

// Appends text to a text global within its size; false when it had to be cut.
bool velk_append_text(char* global, const char* text);

// Makes the pages of the text globals present in one step, in one large page where the
// kernel grants it: each is a page of its own, and start-up writes most of them, which
// would otherwise cost one page fault each.
void velk_prepare_text_globals();

// Sets every global back to its start value (empty, 0, false); for tests that run
// start-up more than once in one process.
void velk_reset_globals();
