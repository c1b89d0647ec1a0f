// The three ways a deposition session begins. Session folders are made exclusively, a
// copy takes plain files only and each table file under its shared lock, and every value
// in the refresh URL is percent-encoded.
#include "SessionStart.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "CgiAddresses.h"
#include "CgiStartup.h"
#include "CifFileObj.h"
#include "CifStateObj.h"
#include "CifViewObj.h"
#include "DepositedSession.h"
#include "EditionSwitches.h"
#include "FileNavigator.h"
#include "KeptWorkFiles.h"
#include "PageSkeleton.h"
#include "RequestDecoding.h"
#include "SessionFileChecks.h"
#include "SessionProbes.h"
#include "StagedFile.h"
#include "TableAccess.h"
#include "TableCells.h"
#include "TblFileObj.h"
#include "VelkGlobals.h"
#include "WebEscape.h"
#include "SessionFileIo.h"
#include "jeq_misclib.h"

namespace {

// The restart's rebuilt state file, staged beside the session's, until
// sorbane_keep_restarted_state settles it.
std::unique_ptr<StagedFile> restartedState;

constexpr std::size_t kUrlSlots = 2000;
constexpr std::size_t kUrlTextLimit = 4000;

// The recorded encodings; encodings past the last slot are kept aside and freed with them.
std::array<char*, kUrlSlots + 1> urlSlots{};
std::size_t urlSlotCount = 0;
std::vector<std::unique_ptr<char[]>> urlOverflow;

bool is_unreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == '~';
}

// A directory with mode 0770, whatever the process's mask.
int make_private_directory(const char* path)
{
    const int result = mkdir(path, 0770);
    const int saved = errno;
    if (result == 0) chmod(path, 0770);
    errno = saved;
    return result;
}

// The session directory of a new or copied session, made exclusively: an existing directory
// belongs to another session, so the request takes a new id instead.
void create_session_directory()
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        jeq_log_message(10, "Creating session directory %s", VELK_SESSION_PATH);
        if (make_private_directory(VELK_SESSION_PATH) == 0) return;
        if (errno != EEXIST) break;
        jeq_log_message(1, "%s:%d: session directory %s exists already; taking a new id", __FILE__, __LINE__,
                        VELK_SESSION_PATH);
        velk_renew_session_id();
    }
    jeq_log_message(1, "%s:%d: cannot create session directory %s: %s", __FILE__, __LINE__, VELK_SESSION_PATH,
                    std::strerror(errno));
    end_with_failure_page("Session Error ...", "A new deposition session could not be created. Please try again "
                                               "later or contact the site administrator.");
}

void create_session_tmp_directory()
{
    jeq_log_message(10, "Creating session temporary directory %s", VELK_SESSION_TMP_PATH);
    struct stat st;
    if (make_private_directory(VELK_SESSION_TMP_PATH) != 0 &&
        !(errno == EEXIST && stat(VELK_SESSION_TMP_PATH, &st) == 0 && S_ISDIR(st.st_mode))) {
        std::fprintf(stderr, "mkdir '%s' on sorbane line %d failed: %s\n", VELK_SESSION_TMP_PATH, __LINE__,
                     std::strerror(errno));
    }
    chmod(VELK_SESSION_TMP_PATH, 0770);
}

// Files of a session that a copy never takes over besides what a deposit or a preview wrote
// (its markers, outcome, journal, drawn row, archive files and letters) and the staged files
// of its writers (a text not in place yet, such as a worker's outcome): the view-mode locks,
// the flag store and the notes of the last save. The copy is a new entry.
constexpr const char* kNotCopied[] = {"viewModeLock*", "QarnUtils.odb", "save-notes.txt"};

bool copied(const char* name)
{
    if (name[0] == '.' || written_by_deposit(name) || is_staged_file_name(name)) return false;
    for (const char* pattern : kNotCopied)
        if (fnmatch(pattern, name, 0) == 0) return false;
    return true;
}

bool is_table_file(const std::string& name)
{
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".odb") == 0;
}

bool copy_descriptor(int in, int out)
{
    char buf[65536];
    for (;;) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        for (const char* p = buf; n > 0;) {
            const ssize_t w = write(out, p, static_cast<std::size_t>(n));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) return false;
            p += w;
            n -= w;
        }
    }
}

bool copy_one_file(int oldDir, int newDir, const char* name, mode_t mode)
{
    Fd in(openat(oldDir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.fd < 0) return false;
    Fd out(openat(newDir, name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode & 0777));
    return out.fd >= 0 && copy_descriptor(in.fd, out.fd);
}

void clear_first_row(CifFileObj& file, const char* block, const char* table, std::initializer_list<const char*> columns)
{
    ISTable* t = file.GetTablePtr(block, table);
    if (t == nullptr || t->GetNumRows() <= 0) return;
    for (const char* column : columns) {
        const int col = t->GetColumnIndex(column);
        if (col >= 0) set_cell(t, col, 0, "");
    }
    file.WriteTable(t, block, table);
}

void empty_table(CifFileObj& file, const char* block, const char* table)
{
    ISTable* t = file.GetTablePtr(block, table);
    if (t == nullptr) return;
    for (int row = t->GetNumRows() - 1; row >= 0; --row) t->DeleteRow(row);
    t->CompressTable();
    file.WriteTable(t, block, table);
}

// The column of an item name: the text after its last ".".
const char* column_of(const char* item)
{
    const char* dot = std::strrchr(item, '.');
    return dot != nullptr ? dot + 1 : item;
}

void clear_upload_name_ties(CifFileObj& file, const char* block)
{
    CifViewObj view(VELK_VIEW_OBJECT_FILE_PATH, VELK_VIEW_NAME, 0);
    CifViewObj::Names categories, items;
    view.GetEnumTiesComingFrom(categories, items, "Upload_data", "_Upload_data.Data_file_name");
    for (unsigned i = 0; i < categories.Length() && i < items.Length(); ++i)
        update_attribute_value(&file, block, categories[i].Text(), column_of(items[i].Text()), "");
    view.Close();
}

void write_timestamp_begin() { make_timestamp_now_file("timestamp_begin.txt"); }

std::string text_of(char* owned)
{
    std::unique_ptr<char[]> held(owned);
    return held ? std::string(held.get()) : std::string();
}

} // namespace

char* makeURLSafeString(const char* raw)
{
    std::string out;
    for (const char* p = raw != nullptr ? raw : ""; *p != '\0' && out.size() < kUrlTextLimit; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (is_unreserved(c)) {
            out += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    auto text = std::make_unique<char[]>(out.size() + 1);
    std::memcpy(text.get(), out.c_str(), out.size() + 1);
    char* result = text.get();
    if (urlSlotCount < kUrlSlots) {
        urlSlots[urlSlotCount++] = text.release();
        urlSlots[urlSlotCount] = nullptr;
    } else {
        urlOverflow.push_back(std::move(text));
    }
    return result;
}

void freeURLSafeStrings()
{
    for (std::size_t i = 0; i < kUrlSlots && urlSlots[i] != nullptr; ++i) {
        delete[] urlSlots[i];
        urlSlots[i] = nullptr;
    }
    urlOverflow.clear();
}

void write_top_session_screen_deposit_1(FILE* out, CifStateObj* sobj)
{
    const std::string fileid = text_of(sobj->GetSessionFileCoords());
    const std::string formatType = text_of(sobj->GetSessionFormatCoords());
    const std::string fileidNC = text_of(sobj->GetSessionFileNC());
    const std::string formatTypeNC = text_of(sobj->GetSessionFormatNC());
    const std::string fileidDF = text_of(sobj->GetSessionFileDF());
    const std::string fileidCC = text_of(sobj->GetSessionFileCC());
    const std::string fileidCS = text_of(sobj->GetSessionFileCS());
    const std::string sidCode = text_of(sobj->GetSessionSIDCode());
    const std::string operation = text_of(sobj->GetSessionOperation());
    jeq_log_message(10, "In write_top_session_screen_deposit_1 *************");
    jeq_log_message(10, "fileid:       %s", fileid.c_str());
    jeq_log_message(10, "formatType:   %s", formatType.c_str());
    jeq_log_message(10, "fileidNC:     %s", fileidNC.c_str());
    jeq_log_message(10, "formatTypeNC: %s", formatTypeNC.c_str());
    jeq_log_message(10, "fileidDF:     %s", fileidDF.c_str());
    jeq_log_message(10, "fileidCC:     %s", fileidCC.c_str());
    jeq_log_message(10, "fileidCS:     %s", fileidCS.c_str());
    jeq_log_message(10, "sidCode:      %s", sidCode.c_str());

    const struct {
        const char* name;
        const char* value;
    } pairs[] = {
        {"fileid", fileid.c_str()},        {"ftype", "NMRIF"},
        {"SUBMIT", "BEGIN"},               {"ncfileid", fileidNC.c_str()},
        {"ncftype", "?"},                  {"ccfileid", fileidCC.c_str()},
        {"csfileid", fileidCS.c_str()},    {"op", "edit"},
        {"ufid", VELK_UNIQUE_ID},          {"context", VELK_APPL_CONTEXT},
        {"dbname", QOX_TARGET_DB_NAME},    {"email", QOX_CONTACT_EMAIL},
        {"archdir", VELK_ARCHIVE_DIRECTORY}, {"moltype", QOX_MOL_TYPE},
        {"expmeth", QOX_EXP_METHOD},
    };
    std::string url = cgi_address("ovinrod") + "?";
    bool first = true;
    for (const auto& p : pairs) {
        if (!first) url += '&';
        first = false;
        url += p.name;
        url += '=';
        url += makeURLSafeString(p.value);
    }
    freeURLSafeStrings();
    std::fprintf(stderr, "*Session driver: redirect to %s\n", url.c_str());

    // The URL holds unreserved characters, "%", "&", "=", "?", ":" and "/" only, so it
    // stands in the attribute values as it is.
    std::fputs("Content-type: text/html\n\n", out);
    std::fputs("<html>\n<head>\n  <title>refresh-to velk-interface.</title>\n  <meta http-equiv=\"Refresh\"\n",
               out);
    std::fprintf(out, "        content=\"0; URL=%s\">\n", url.c_str());
    std::fputs("</head>\n<body bgcolor=white text=black link=blue vlink=green>\n\n", out);
    std::fputs("  <BR><BR><BR><BR><BR>\n"
               "  <P ALIGN=CENTER><FONT SIZE=+5>Building the deposition interface...</FONT></P>\n"
               "  Within a minute you should be redirected to the deposition interface.\n"
               "  If this message remains on your screen for more than a few minutes, then your\n"
               "  browser does not support automatic refreshing:  You\n",
               out);
    std::fprintf(out, "  <a href=\"%s\">", url.c_str());
    std::fputs("    will need to click this link instead.\n  </a>\n</body>\n</html>\n", out);
}

int copy_session_files(const std::string& oldDir, const std::string& newDir)
{
    Fd from(open(oldDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    Fd to(open(newDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (from.fd < 0 || to.fd < 0) return -1;
    DIR* listing = fdopendir(dup(from.fd));
    if (listing == nullptr) return -1;
    int count = 0;
    bool failed = false;
    while (dirent* e = readdir(listing)) {
        if (!copied(e->d_name)) continue;
        struct stat st;
        if (fstatat(from.fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        // A table file is copied under its shared lock, so that a request of the old session
        // writing it at the same moment cannot leave a torn copy.
        std::unique_ptr<TblFileObj> held;
        if (is_table_file(e->d_name))
            held = std::make_unique<TblFileObj>((oldDir + "/" + e->d_name).c_str(), READ_MODE, 0);
        if (copy_one_file(from.fd, to.fd, e->d_name, st.st_mode)) {
            ++count;
        } else {
            jeq_log_message(1, "%s:%d: cannot copy %s from %s: %s", __FILE__, __LINE__, e->d_name, oldDir.c_str(),
                            std::strerror(errno));
            failed = true;
        }
    }
    closedir(listing);
    return failed ? -1 : count;
}

void reset_copied_session_tables()
{
    CifFileObj file(VELK_TABLE_OBJECT_FILE_PATH, UPDATE_MODE, 140, "?", 0, 0);
    const std::string blockText = text_of(file.GetBlockName(0));
    const char* block = blockText.c_str();
    clear_first_row(file, block, "Deposited_data_files",
                    {"Atomic_coordinate_file_name", "Atomic_coordinate_file_syntax", "Constraint_file_name",
                     "Constraint_file_syntax", "ID"});
    empty_table(file, block, "Upload_data");
    for (const char* column : {"View_mode", "QOX_deposition", "QARN_deposition", "Previous_QARN_entry_used"})
        update_attribute_value(&file, block, "Entry_interview", column, "");
    update_attribute_value(&file, block, "Entry_interview", "Use_previous_QARN_entry", "no");
    for (const char* column : {"Assigned_QARN_ID", "Assigned_QARN_deposition_code", "Assigned_QOX_ID",
                               "Assigned_QOX_deposition_code"})
        update_attribute_value(&file, block, "Entry", column, "");
    clear_upload_name_ties(file, block);
    file.CloseFile(TblFileObj::MAKE_BIN, 0);
}

void sorbane_refuse_other_methods()
{
    if (velk_request_method_is("GET") || velk_request_method_is("POST")) return;
    const char* method = std::getenv("REQUEST_METHOD");
    jeq_log_message(1, "%s:%d: refused a %s request", __FILE__, __LINE__, method != nullptr ? method : "(no method)");
    end_with_failure_page("Session Error ...", "A deposition session is started from the deposition home page. "
                                               "Please start again from there.");
}

CifStateObj* sorbane_new_session()
{
    jeq_log_message(10, "Starting new session with id %s", VELK_UNIQUE_ID);
    create_session_directory();
    create_session_tmp_directory();
    auto* state = new CifStateObj(VELK_STATE_OBJECT_FILE_PATH, "state", CifStateObj::MODE_NEW, 0);
    state->SetSessionId(VELK_UNIQUE_ID);
    state->SetSessionExpMethod(QOX_EXP_METHOD);
    state->SetSessionMolType(QOX_MOL_TYPE);
    state->SetSessionContext(VELK_APPL_CONTEXT);
    write_timestamp_begin();
    return state;
}

CifStateObj* sorbane_copy_session()
{
    jeq_log_message(10, "Duplicating session in %s", VELK_SESSION_RESTART_PATH);
    if (html_advise_missing_directory(stdout, VELK_SESSION_RESTART_PATH, VELK_HOME_PATH)) {
        jeq_close_log();
        std::exit(0);
    }
    create_session_directory();
    create_session_tmp_directory();
    const int copiedFiles = copy_session_files(VELK_SESSION_RESTART_PATH, VELK_SESSION_PATH);
    jeq_log_message(10, "Copied %d files from %s", copiedFiles, VELK_SESSION_RESTART_PATH);
    // The copies of the original's work files are files of their own, which the copy's uploads
    // may replace only once the copy's record names them.
    carry_kept_work_record(VELK_SESSION_RESTART_PATH, VELK_SESSION_PATH);
    reset_copied_session_tables();
    std::remove(VELK_QARN_UTILS_FNAME);

    auto* state = new CifStateObj(VELK_STATE_OBJECT_FILE_PATH, "state", CifStateObj::MODE_UPDATE, 0);
    velk_get_state(state);
    write_timestamp_begin();
    return state;
}

CifStateObj* sorbane_restart_session()
{
    jeq_log_message(10, "Restarting session with id %s", VELK_UNIQUE_ID);
    if (html_advise_missing_directory(stdout, VELK_SESSION_PATH, VELK_HOME_PATH)) {
        jeq_close_log();
        std::exit(0);
    }
    // A state without its session row, or a table file that cannot be read, would be
    // rebuilt empty and then filled anew over the depositor's data: such a restart is refused
    // before anything is made or changed.
    require_restorable_session();
    create_session_tmp_directory();

    // Read mode: asking for the codes must neither change nor create the table file.
    CifString qarnDepNum, qarnAccNum, dovyNum, qoxId;
    {
        CifFileObj file(VELK_TABLE_OBJECT_FILE_PATH, READ_MODE, 140, "?", 0, 0);
        const std::string block = text_of(file.GetBlockName(0));
        read_existing_dep_numbers(&file, block.c_str(), qarnDepNum, qarnAccNum, dovyNum, qoxId);
    }
    // A deposited session is not reopened: its page tells the deposit's state, as every page of
    // the session does.
    if (deposit_state() != DepositState::NotDeposited) {
        report_stopped_deposit();
        jeq_close_log();
        html_display_redeposit_block_message(stdout, VELK_UNIQUE_ID, VELK_SESSION_PATH, 1, "QARN",
                                             qarnDepNum.Text(), qarnAccNum.Text(), dovyNum.Text(),
                                             qoxId.Text());
    }

    // The state is rebuilt from its text copy; a copy that could not be written whole (a full
    // disk) would rebuild an empty state over the session's, so the restart stops instead.
    // Both are staged files of this restart's own, so that two restarts at once never write
    // into each other's.
    auto copy = std::make_unique<StagedFile>(VELK_STATE_FILE_PATH);
    restartedState = std::make_unique<StagedFile>(VELK_STATE_OBJECT_FILE_PATH);
    int copied = 0;
    if (copy->ok() && restartedState->ok()) {
        CifStateObj old(VELK_STATE_OBJECT_FILE_PATH, "state", CifStateObj::MODE_UPDATE, 0);
        copied = old.Write(copy->temp_path().c_str());
        old.Close();
    }
    if (copied != 1) {
        copy.reset();
        restartedState.reset();
        jeq_log_message(1, "%s:%d: restart of session %s: cannot write %s; the state is kept", __FILE__, __LINE__,
                        VELK_UNIQUE_ID, VELK_STATE_FILE_PATH);
        end_with_failure_page("Session Restart Error ...",
                              "Your deposition session could not be restarted. Your data are kept as they were; "
                              "please try again later or contact the site administrator.");
    }
    // Built beside the session's state file, which it replaces only once stored whole.
    auto* state = new CifStateObj(copy->temp_path().c_str(), restartedState->temp_path().c_str(), "state", 0);
    if (!copy->commit())
        jeq_log_message(1, "%s:%d: restart of session %s: the state's text copy is not kept: %s", __FILE__, __LINE__,
                        VELK_UNIQUE_ID, copy->error().c_str());
    velk_get_state(state);
    return state;
}

bool sorbane_keep_restarted_state(bool stored)
{
    if (!restartedState) return stored;
    const bool kept = stored && restartedState->commit();
    restartedState.reset();
    return kept;
}
