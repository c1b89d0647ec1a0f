// The editor and restart drivers: both leave the session's view and table files ready for
// the forms and send the browser to the frameset; the restart never trades the depositor's
// table file for one that did not read back cleanly.
#include "EditorDrivers.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>
#include <unistd.h>
#include <sys/stat.h>

#include "CategoryState.h"
#include "CgiAddresses.h"
#include "CifFileObj.h"
#include "CifStateObj.h"
#include "CifViewObj.h"
#include "DepositionStatus.h"
#include "FileNavigator.h"
#include "FileImport.h"
#include "FileUtilities.h"
#include "FormatChecks.h"
#include "HtmlWriters.h"
#include "PageSkeleton.h"
#include "SessionFileChecks.h"
#include "SessionFiles.h"
#include "TblFileObj.h"
#include "VelkGlobals.h"
#include "WebEscape.h"
#include "SessionFileIo.h"
#include "TableCells.h"
#include "jeq_misclib.h"

namespace {

const char* text_or_empty(const char* s) { return s != nullptr ? s : ""; }

// A configuration path the import sets; when it did not run, the file of the
// configuration directory.
std::string config_path_or_default(const char* configured, const char* name)
{
    if (configured != nullptr && *configured != '\0') return configured;
    return std::string(VELK_CONFIG_PATH) + name;
}

struct ConfigCopy {
    const char* configured;
    const char* defaultName;
    const char* sessionPath;
};

void copy_configuration_files()
{
    const ConfigCopy copies[] = {
        {VELK_QARN_TABLE_DICT_CONFIG_PATH, "table_dict.str", VELK_QARN_TABLE_DICT_SESSION_PATH},
        {VELK_QARN_DICT_CIF_CONFIG_PATH, "dict.cif", VELK_QARN_DICT_CIF_SESSION_PATH},
        {VELK_QARN_POSTPROCESS_CONFIG_PATH, "postprocess_velk.str", VELK_QARN_POSTPROCESS_SESSION_PATH},
        {VELK_VIEW_FILE_CONFIG_PATH, "View-qarn.cif", VELK_VIEW_FILE_PATH},
        {VELK_MDATA_DICT_CONFIG_PATH, "cif_qarn.dic.odb", VELK_MDATA_DICT_PATH},
    };
    for (const ConfigCopy& c : copies) {
        const std::string source = config_path_or_default(c.configured, c.defaultName);
        // The session names follow the configuration's when the import has not set them.
        const std::string target = (c.sessionPath != nullptr && *c.sessionPath != '\0')
                                       ? std::string(c.sessionPath)
                                       : std::string(VELK_SESSION_PATH) + c.defaultName;
        copyfile(source, target);
    }
    copyfile(view_table_file_of(VELK_VIEW_FILE_CONFIG_PATH), VELK_VIEW_OBJECT_FILE_PATH);
}

// The block of the table file's first data block ("" for none), as a string.
std::string first_block(CifFileObj& file)
{
    std::unique_ptr<char[]> block(file.GetBlockName(0));
    return block ? std::string(block.get()) : std::string();
}

void log_view_diagnostics(CifViewObj& view)
{
    std::unique_ptr<char[]> diags(view.GetViewDiagnostics());
    jeq_log_message(10, "Diagnostics reading view %s", diags ? diags.get() : "");
}


void write_redirect(const char* ufid, const char* block, const char* logFormat)
{
    const std::string script = editor_redirect_script(ufid, block);
    jeq_log_message(10, logFormat, script.c_str());
    ht_put_location_type_script(stdout, script.c_str());
}

// The editor drivers' last steps: state string and restartable mark, the deposition status
// of a new entry, both files closed, and the redirect.
void finish_preparation(CifViewObj& view, CifFileObj& file, const char* block, UPD_HANDLE* upd,
                        CifStateObj* sobj)
{
    std::unique_ptr<char[]> state(set_category_state_string(&view, &file, block));
    jeq_log_message(10, "State string  %s", state ? state.get() : "");
    if (sobj != nullptr) {
        sobj->SetSessionStateString(state ? state.get() : "");
        sobj->SetSessionRestartable("true");
    }
    state.reset();
    auto_update_on_input(upd, &file, block);
    file.CloseFile(TblFileObj::MAKE_BIN, 0);
    view.Close();

    jeq_log_message(10, "velk_editor_drv: Launch editor ...");
    write_redirect(VELK_UNIQUE_ID, block, "Calling interface screen with: %s");
}

// Steps 1 to 3 of the editor driver: the data file root and the coordinate translation, which
// ends the request when it was stopped at the site's bound.
std::string translate_session_coordinates(CifStateObj* sobj)
{
    std::string root = std::string(VELK_SESSION_PATH) + "new-entry";
    jeq_log_message(10, "velk-editor-drv: iFilePath %s", root.c_str());
    std::unique_ptr<char[]> format(sobj != nullptr ? sobj->GetSessionFormatCoords() : nullptr);
    const char* formatType = format ? format.get() : "";
    jeq_log_message(10, "velk-editor-drv: formatType %s context %d", formatType, VELK_APPL_CONTEXT_TYPE);
    const bool cif = std::strcmp(formatType, "cif") == 0;
    bool stopped = false, flooded = false;
    translate_coordinate_format(formatType, cif ? "cif" : "cifeps", VELK_SESSION_PATH, "new-entry", 1, 1, &stopped,
                                &flooded);
    // A session prepared from what a stopped translation left would open on tables that are not
    // the depositor's: the page says so instead, and the session is not marked prepared.
    if (stopped) stop_session_start("the translation of the coordinate file");
    if (flooded) stop_session_start("the translation of the coordinate file", StartStopped::PastTheLimit);
    root += cif ? ".cif" : ".cifeps";
    jeq_log_message(10, "Opening view object store %s", VELK_VIEW_OBJECT_FILE_PATH);
    jeq_log_message(10, "Reading view from CIF file %s", VELK_VIEW_FILE_PATH);
    return root;
}

// The restart's view CIF text, restored from the configuration when the session lost it.
void restore_missing_view_text()
{
    struct stat st;
    if (stat(VELK_VIEW_FILE_PATH, &st) == 0) return;
    try {
        copyfile(VELK_VIEW_FILE_CONFIG_PATH, VELK_VIEW_FILE_PATH);
    } catch (const char*) {
        jeq_log_message(1, "%s:%d: cannot copy %s", __FILE__, __LINE__, VELK_VIEW_FILE_CONFIG_PATH);
    }
    const std::string warning = std::string(VELK_SESSION_PATH) + "Missing_View_Warning.txt";
    if (FILE* f = std::fopen(warning.c_str(), "w")) {
        std::fputs("Warning:  For this entry, the View cif file was not present and had to be copied from the "
                   "config dir.  This may lead to some errors.\n",
                   f);
        std::fclose(f);
    }
}

void restart_failed(const char* what, const char* path)
{
    jeq_log_message(1, "%s:%d: restart of session %s: %s %s; the table file is kept", __FILE__, __LINE__,
                    VELK_UNIQUE_ID, what, path);
    html_failure_message(stdout, VELK_HOME_PATH, "Session Restart Error ...",
                         "Your deposition session could not be restarted. Your data are kept as they were; "
                         "please try again later or contact the site administrator.",
                         HTML_STYLE_SITE);
}

// The restart's CIF copy of the table file: this stem and the time of the restart. A
// restart that succeeds leaves its copy in the folder, one per restart, as a record of the
// tables it rebuilt the session from; a restart that fails takes its copy away again.
const char kRestartCopyStem[] = "new-entry-rst-";
const char kCannotRead[] = "cannot read";

// The files a restart builds beside the session's table and view files; they replace them
// only once both are whole, by renaming, so a restart killed at any point leaves the
// session's files as they were or as rebuilt, never half written.
struct RestartFiles {
    std::string table = std::string(VELK_TABLE_OBJECT_FILE_PATH) + ".restart";
    std::string view = std::string(VELK_VIEW_OBJECT_FILE_PATH) + ".restart";

    // What an earlier restart that was killed left: its work files. The operation driver
    // holds the session's state file, so no other restart is under way.
    void remove_leftovers() const
    {
        std::remove(table.c_str());
        std::remove(view.c_str());
    }

    // Null when both files are in place, else what failed.
    const char* put_in_place() const
    {
        if (std::rename(view.c_str(), VELK_VIEW_OBJECT_FILE_PATH) != 0) return "cannot put in place the view for";
        if (std::rename(table.c_str(), VELK_TABLE_OBJECT_FILE_PATH) != 0) return "cannot put in place the copy";
        return nullptr;
    }
};

// The restart's block: the one the depositor last opened, when the rebuilt file still holds
// it, else the file's first block.
std::string restart_block(CifFileObj& file, const std::string& firstBlock)
{
    jeq_log_message(10, "velk_editor_restart: Continuing ...");
    std::string blockId(4096, '\0'), category(4096, '\0'), viewCategory(4096, '\0');
    get_current_view_address(VELK_SESSION_PATH, blockId.data(), category.data(), viewCategory.data());
    blockId.resize(std::strlen(blockId.c_str()));
    jeq_log_message(10, "Restarting with blockId %s category %s categoryView %s", blockId.c_str(), category.c_str(),
                    viewCategory.c_str());
    return !blockId.empty() && file.IsBlockPresent(blockId.c_str()) ? blockId : firstBlock;
}

// The tables of the block that hold a row: the CIF copy leaves out a table without rows.
std::unordered_set<std::string> tables_with_rows(CifFileObj& file, const std::string& block)
{
    std::unordered_set<std::string> held;
    int n = 0;
    char** names = file.GetTableNames(block.c_str(), n);
    for (int i = 0; i < n; ++i) {
        ISTable* t = file.GetTablePtr(block.c_str(), names[i]);
        if (t != nullptr && !live_rows(t).empty()) held.insert(names[i]);
        delete[] names[i];
    }
    delete[] names;
    return held;
}

// The view's tables that held no row before the restart hold none after it. The CIF copy
// has no such table, and the view gives a table it makes anew one row of nulls, which the
// forms would draw as a record or a blank row that was not there before.
void keep_empty_tables_empty(CifViewObj& view, CifFileObj& file, const char* block,
                             const std::unordered_set<std::string>& heldRows)
{
    std::unique_ptr<ReVarCifArray<CifString>> categories(view.GetCategories());
    for (unsigned i = 0; categories && i < categories->Length(); ++i) {
        const char* category = (*categories)[i].Text();
        ISTable* t = heldRows.count(category) != 0 ? nullptr : file.GetTablePtr(block, category);
        if (t == nullptr || t->GetNumRows() == 0) continue;
        for (int row = t->GetNumRows() - 1; row >= 0; --row) t->DeleteRow(row);
        t->CompressTable();
        file.WriteTable(t, block, category);
    }
}

// Builds the view and the table file of the session anew beside them, the table file from
// its CIF copy; null when both are whole, else what failed. blockId is the block the
// redirect names; heldRows names the tables that held a row before the restart.
const char* rebuild_session_files(const RestartFiles& files, const std::string& copyPath,
                                  const std::unordered_set<std::string>& heldRows, std::string& blockId)
{
    CifViewObj view(VELK_VIEW_FILE_PATH, files.view.c_str(), VELK_VIEW_NAME, 0);
    log_view_diagnostics(view);
    // A view text that yields no categories would make every form of the session empty.
    if (view.GetNumViewCategories() < 1) {
        view.Close();
        return "cannot build the view from";
    }
    CifFileObj file(files.table.c_str(), WRITE_MODE, 140, "?", 0, 0);
    jeq_log_message(10, "Reading CIF file %s", copyPath.c_str());
    char* diags = nullptr;
    const int result = file.Read(copyPath.c_str(), diags);
    jeq_log_message(10, "Diagnostics reading data %s", text_or_empty(diags));
    const bool clean = clean_cif_read(result, diags);
    delete[] diags;
    const char* failure = nullptr;
    if (clean) {
        const std::string block = first_block(file);
        sync_categories_to_view(&view, &file, block.c_str());
        keep_empty_tables_empty(view, file, block.c_str(), heldRows);
        jeq_log_message(10, "Sync complete for block %s", block.c_str());
        blockId = restart_block(file, block);
        if (file.CloseFile(TblFileObj::MAKE_BIN, 0) != 0) failure = "cannot store the copy";
    } else {
        failure = "cannot read back";
    }
    view.Close();
    return failure;
}

} // namespace

std::string editor_redirect_script(const char* ufid, const char* blockId)
{
    // The session's parameters, with the block to show right after its id.
    std::vector<UrlPair> pairs = session_pairs(ufid);
    pairs.insert(pairs.begin() + 1, {"blockid", blockId});
    std::string script = "tessivar?";
    bool first = true;
    for (const UrlPair& p : pairs) {
        if (!first) script += '&';
        first = false;
        script += p.name;
        script += '=';
        script += url_encode(text_or_empty(p.value));
    }
    return script;
}

std::string view_table_file_of(const std::string& viewCifPath)
{
    const std::size_t slash = viewCifPath.rfind('/');
    const std::size_t dot = viewCifPath.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return viewCifPath;
    return viewCifPath.substr(0, dot) + ".odb";
}

void velk_editor_drv(const char* /*ufid*/, UPD_HANDLE* upd, CifStateObj* sobj)
{
    translate_session_coordinates(sobj);
    copy_configuration_files();

    std::fprintf(stderr, "Proof that I am here: %s:%d: CifViewObj(%s, %s, 0 )\n", __FILE__, __LINE__,
                 VELK_VIEW_OBJECT_FILE_PATH, VELK_VIEW_NAME);
    CifViewObj view(VELK_VIEW_OBJECT_FILE_PATH, VELK_VIEW_NAME, 0);
    std::fprintf(stderr, "Proof that I am here: %s:%d\n", __FILE__, __LINE__);
    log_view_diagnostics(view);

    jeq_log_message(10, "Reading table odb file %s", VELK_TABLE_OBJECT_FILE_PATH);
    std::fprintf(stderr, "drv-util: reading %s\n", VELK_TABLE_OBJECT_FILE_PATH);
    CifFileObj file(VELK_TABLE_OBJECT_FILE_PATH, UPDATE_MODE, 140, "?", 0, 0);
    const std::string block = first_block(file);
    std::fprintf(stderr, "drv-util: blkid=%s\n", block.c_str());

    finish_preparation(view, file, block.c_str(), upd, sobj);
}

void velk_editor_drv_from_cif(const char* /*ufid*/, UPD_HANDLE* upd, CifStateObj* sobj)
{
    const std::string cifPath = translate_session_coordinates(sobj);
    CifViewObj view(VELK_VIEW_FILE_PATH, VELK_VIEW_OBJECT_FILE_PATH, VELK_VIEW_NAME, 0);
    log_view_diagnostics(view);

    CifFileObj file(VELK_TABLE_OBJECT_FILE_PATH, WRITE_MODE, 140, "?", 0, 0);
    jeq_log_message(10, "Reading CIF file %s", cifPath.c_str());
    char* diags = nullptr;
    file.Read(cifPath.c_str(), diags);
    jeq_log_message(10, "Diagnostics reading data %s", text_or_empty(diags));
    delete[] diags;
    const std::string block = first_block(file);
    sync_categories_to_view(&view, &file, block.c_str());
    jeq_log_message(10, "Sync complete for block %s", block.c_str());

    finish_preparation(view, file, block.c_str(), upd, sobj);
}

void velk_editor_restart(const char* ufid)
{
    char when[51];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(when, sizeof when, "%Y-%m-%d:%T", &local);
    const std::string copyPath = std::string(VELK_SESSION_PATH) + kRestartCopyStem + when;
    jeq_log_message(10, "velk-editor-restart: iFilePath %s", copyPath.c_str());
    jeq_log_message(10, "Opening view object store %s", VELK_VIEW_OBJECT_FILE_PATH);
    jeq_log_message(10, "Reading view from CIF file %s", VELK_VIEW_FILE_PATH);

    const RestartFiles files;
    files.remove_leftovers();
    restore_missing_view_text();

    const char* failure = nullptr;
    std::unordered_set<std::string> heldRows;
    {
        CifFileObj old(VELK_TABLE_OBJECT_FILE_PATH, READ_MODE, 140, "?", 0, 0);
        if (!table_file_reads_whole(old) || old.GetNumBlocks() < 1) {
            failure = kCannotRead;
        } else {
            heldRows = tables_with_rows(old, first_block(old));
            jeq_log_message(10, "Writing CIF file %s", copyPath.c_str());
            if (old.Write(copyPath.c_str(), 0, 0) != 1) failure = "cannot write";
        }
        old.CloseFile(TblFileObj::MAKE_BIN, 0);
    }

    std::fputs("Age: 0", stdout);
    std::string blockId;
    if (failure == nullptr) failure = rebuild_session_files(files, copyPath, heldRows, blockId);
    std::fputs("\n", stdout);
    if (failure == nullptr) failure = files.put_in_place();
    if (failure != nullptr) {
        files.remove_leftovers();
        std::remove(copyPath.c_str());
        restart_failed(failure, failure == kCannotRead ? VELK_TABLE_OBJECT_FILE_PATH : copyPath.c_str());
        return;
    }

    jeq_log_message(10, "Using session directory %s", VELK_SESSION_PATH);
    jeq_log_message(10, "velk-editor-restart: Launch editor ...");
    write_redirect(ufid, blockId.c_str(), "velk-editor-restart: script: %s");
}
