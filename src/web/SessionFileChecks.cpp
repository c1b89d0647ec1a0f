// The checks programs make before they open a session's files for work: each file is read
// once under a shared lock and put down again, so nothing is created or changed here.
#include "SessionFileChecks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>

#include "CifFileObj.h"
#include "CifStateObj.h"
#include "PageSkeleton.h"
#include "VelkGlobals.h"
#include "jeq_misclib.h"

namespace {

// The layout of every session table file.
constexpr int kLineLength = 140;
const char* const kNullValue = "?";

// What a needed file must hold to be worked on.
enum class Holds {
    DataBlocks,    // a table file with at least one data block
    TablesOrNone,  // absent (the copy of a session deletes it), or a table file whose tables all load
    SessionRow,    // the state's row with the session's id
};

struct NeededFile {
    SessionFileNeed need;
    const char* path;
    Holds holds;
};

const char* problem_of(StoredFile state)
{
    switch (state) {
    case StoredFile::Missing: return "it is missing";
    case StoredFile::Empty: return "it is empty";
    case StoredFile::Damaged: return "it cannot be read";
    case StoredFile::Readable: break;
    }
    return "it holds no data";
}

// The file's state and, when it reads, the number of its data blocks.
StoredFile inspect_table_file(const char* path, int& blocks)
{
    blocks = 0;
    struct stat st;
    if (path == nullptr || stat(path, &st) != 0) return StoredFile::Missing;
    if (!S_ISREG(st.st_mode)) return StoredFile::Damaged;
    if (st.st_size == 0) return StoredFile::Empty;
    CifFileObj file(path, READ_MODE, kLineLength, kNullValue, 0, 0);
    if (file.OpenStatus() != 0) return StoredFile::Damaged;
    blocks = file.GetNumBlocks();
    return StoredFile::Readable;
}

// Refuses the request unless the table file reads and holds at least one data block.
void require_data_in(const char* path, StoredFile state, int blocks)
{
    if (state != StoredFile::Readable) refuse_unreadable_session_file(path, problem_of(state));
    if (blocks < 1) refuse_unreadable_session_file(path, "it holds no data");
}

} // namespace

StoredFile stored_table_file(const char* path)
{
    int blocks = 0;
    return inspect_table_file(path, blocks);
}

bool table_file_reads_whole(TblFileObj& file)
{
    if (file.OpenStatus() != 0) return false;
    bool whole = true;
    file.VisitTablesByBlock([&whole](int, const char*, ISTable* table) { whole = whole && table != nullptr; });
    return whole;
}

std::optional<StoredSessionState> stored_session_state(const char* path)
{
    struct stat st;
    if (path == nullptr || stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return std::nullopt;
    CifFileObj file(path, READ_MODE, kLineLength, kNullValue, 0, 0);
    if (file.OpenStatus() != 0) return std::nullopt;
    ISTable* row = file.GetTablePtr("state", CifStateObj::TABLE_NAME);
    if (row == nullptr || row->GetNumRows() < 1) return std::nullopt;
    const auto cell = [row](const char* column) -> std::string {
        const int col = row->GetColumnIndex(column);
        const char* text = nullptr;
        return col >= 0 && row->GetCell(&text, col, 0) >= 0 && text != nullptr ? text : "";
    };
    StoredSessionState state{cell("session_id"), cell("restartable") == "true"};
    if (state.sessionId.empty() || state.sessionId == "?") return std::nullopt;
    return state;
}

void refuse_unreadable_session_file(const char* path, const char* problem)
{
    jeq_log_message(1, "%s:%d: session %s: %s: %s; nothing was changed", __FILE__, __LINE__, VELK_UNIQUE_ID,
                    path, problem);
    end_with_failure_page("Session Error ...", "The data of this deposition session cannot be read, so nothing "
                                               "was changed. Please contact the site administrator and give "
                                               "your restart ID.");
}

namespace {

// Refuses the request unless the file holds what it must.
void require_file(const NeededFile& f)
{
    switch (f.holds) {
    case Holds::DataBlocks: {
        int blocks = 0;
        const StoredFile state = inspect_table_file(f.path, blocks);
        require_data_in(f.path, state, blocks);
        return;
    }
    case Holds::TablesOrNone: {
        const StoredFile state = stored_table_file(f.path);
        if (state == StoredFile::Missing) return;
        if (state != StoredFile::Readable) refuse_unreadable_session_file(f.path, problem_of(state));
        CifFileObj file(f.path, READ_MODE, kLineLength, kNullValue, 0, 0);
        if (!table_file_reads_whole(file)) refuse_unreadable_session_file(f.path, "its tables cannot be read");
        return;
    }
    case Holds::SessionRow: {
        const StoredFile state = stored_table_file(f.path);
        if (state != StoredFile::Readable) refuse_unreadable_session_file(f.path, problem_of(state));
        if (!stored_session_state(f.path)) refuse_unreadable_session_file(f.path, "it holds no readable session row");
        return;
    }
    }
}

const NeededFile kSessionFiles[] = {
    {NEED_STATE_FILE, VELK_STATE_OBJECT_FILE_PATH, Holds::SessionRow},
    {NEED_TABLE_FILE, VELK_TABLE_OBJECT_FILE_PATH, Holds::DataBlocks},
    {NEED_VIEW_FILE, VELK_VIEW_OBJECT_FILE_PATH, Holds::DataBlocks},
    {NEED_FLAG_STORE, VELK_QARN_UTILS_FNAME, Holds::TablesOrNone},
};

} // namespace

void require_readable_session(unsigned needs)
{
    if (html_advise_missing_directory(stdout, VELK_SESSION_PATH, VELK_HOME_PATH) != 0) {
        jeq_close_log();
        std::exit(0);
    }
    for (const NeededFile& f : kSessionFiles)
        if ((needs & f.need) != 0) require_file(f);
}

StoredSessionState require_restorable_session()
{
    const std::optional<StoredSessionState> state = stored_session_state(VELK_STATE_OBJECT_FILE_PATH);
    if (!state) refuse_unreadable_session_file(VELK_STATE_OBJECT_FILE_PATH, "it holds no readable session row");
    require_file({NEED_FLAG_STORE, VELK_QARN_UTILS_FNAME, Holds::TablesOrNone});
    int blocks = 0;
    const StoredFile table = inspect_table_file(VELK_TABLE_OBJECT_FILE_PATH, blocks);
    const bool fresh = !state->restartable && (table == StoredFile::Missing || table == StoredFile::Empty);
    if (!fresh) require_data_in(VELK_TABLE_OBJECT_FILE_PATH, table, blocks);
    return *state;
}
