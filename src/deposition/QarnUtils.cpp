// The session flag store: three small tables in block "QarnUtilsBlock" of QarnUtils.odb,
// loaded or created per request, with the crash clean-up that guards their loading.
#include "QarnUtils.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

#include "CifFileObj.h"
#include "ISTable.h"
#include "TableCells.h"
#include "jeq_misclib.h"

namespace {

// Stores a request's flags as cells of three tables in a binary CIF file and answers questions
// from them. The constructor opens the file and fetches each table, building those it lacks, and
// the getters and setters then work on these tables in memory. Changes reach the file object
// through HandToFile(), either directly or by way of syncTables() when isDirty is set, and Close()
// writes the file. Tables built here belong to this object until the file object accepts them.
const char* const kBlock = "QarnUtilsBlock";
const char* const kCategoryTable = "category_info";
const char* const kFlatTable = "flat_info";
const char* const kEditableTable = "editable_flags";

// ---- crash clean-up while the file is opened and loaded

// Signals whose crash removes the file, in the order they are installed.
constexpr int kCrashSignals[] = {SIGSEGV, SIGILL, SIGBUS, SIGFPE, SIGSYS};
constexpr int kNumCrashSignals = sizeof kCrashSignals / sizeof kCrashSignals[0];

// Static storage, since a signal handler receives no argument that could carry the path. Empty
// means there is nothing to remove.
char signalHandlerFNameStorage[256];
struct sigaction qarnUtilsSigAct;
// The handler's messages, one per signal, formatted before the handler can run: the
// handler itself may only unlink, write and _exit.
char signalMessages[kNumCrashSignals][512];
// Measured in advance so that the handler can pass each length straight to write().
std::size_t signalMessageLengths[kNumCrashSignals];

// Runs in a process whose memory may be damaged, so it touches nothing but the static buffers
// filled by install_crash_cleanup().
extern "C" void qarnUtilsSigHandler(int sig) {
    if (signalHandlerFNameStorage[0] != '\0')
        unlink(signalHandlerFNameStorage);
    for (int i = 0; i < kNumCrashSignals; ++i) {
        if (kCrashSignals[i] == sig) {
            ssize_t ignored = write(STDERR_FILENO, signalMessages[i], signalMessageLengths[i]);
            (void)ignored;
        }
    }
    // Leaves without running exit handlers or flushing stdio buffers. The exit status is the
    // signal number, for example 11 for SIGSEGV on Linux.
    _exit(sig);
}

void install_crash_cleanup(const char* objFileName) {
    const std::size_t n = std::strlen(objFileName);
    // The strict comparison leaves room for the closing zero byte: a path of 255 characters fits,
    // one of 256 does not.
    if (n < sizeof signalHandlerFNameStorage) {
        std::memcpy(signalHandlerFNameStorage, objFileName, n + 1);
    } else {
        // A cut path could name another file; such a crash removes nothing.
        signalHandlerFNameStorage[0] = '\0';
        jeq_log_message(2, "QarnUtils: path too long to be removed after a crash: %s", objFileName);
    }
    // Formatted after the path is stored, because the messages quote it, and before the handlers
    // are installed, because they read the messages.
    for (int i = 0; i < kNumCrashSignals; ++i) {
        const int len = std::snprintf(
            signalMessages[i], sizeof signalMessages[i],
            "SIGNAL %d CAUGHT IN QARNUTILS!  Removing the file called '%s'.  See trac ticket #20431.\n",
            kCrashSignals[i], signalHandlerFNameStorage);
        // snprintf() returns the length the full text would have had, so it is capped at the 511
        // characters that the buffer can hold. A formatting error gives a length of 0.
        signalMessageLengths[i] =
            len < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(len), sizeof signalMessages[i] - 1);
    }
    std::memset(&qarnUtilsSigAct, 0, sizeof qarnUtilsSigAct);
    qarnUtilsSigAct.sa_handler = qarnUtilsSigHandler;
    sigemptyset(&qarnUtilsSigAct.sa_mask);
    qarnUtilsSigAct.sa_flags = SA_RESTART;
    for (int sig : kCrashSignals)
        sigaction(sig, &qarnUtilsSigAct, nullptr);
}

// Sets the default action, not the handlers that stood before. Code that wants its own handlers
// for these signals has to install them after a QarnUtils has been constructed.
void reset_crash_signals() {
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig : kCrashSignals)
        sigaction(sig, &dfl, nullptr);
}

// ---- small table helpers

int column(ISTable* t, const char* name) { return t->GetColumnIndex(name); }

// IsDelete() is read throughout as 0 for a live row, above 0 for a deleted one and below 0 past
// the last. The single row of flat_info and of the interview table is tested here before it is
// used.
bool has_row0(ISTable* t) { return t != nullptr && t->GetNumRows() > 0 && t->IsDelete(0) == 0; }

// The column's index; a missing column is appended with every stored row set to `fill`.
int append_column_filled(ISTable* t, const char* name, const char* fill) {
    int col = column(t, name);
    if (col >= 0)
        return col;
    col = t->AddColumn(name, ISTable::DEFAULT_OPTIONS);
    // Runs over deleted rows too, stopping at the first index past the end.
    for (int row = 0; t->IsDelete(row) >= 0; ++row)
        set_cell(t, col, row, fill);
    return col;
}

// The column's index; a missing column is inserted first, every stored row set to `fill`.
int insert_front_column(ISTable* t, const char* name, const char* fill) {
    // Inserting at the front moves the other columns up by one, so an index fetched earlier no
    // longer fits. The methods therefore look their columns up again on each call.
    int col = column(t, name);
    if (col >= 0)
        return col;
    ReVarCifArray<CifString> values;
    // One value per stored row, deleted ones included, so that the new column is as long as the
    // others.
    for (int row = 0; t->IsDelete(row) >= 0; ++row)
        values.Add(CifString(fill));
    if (values.Length() == 0)
        return t->InsertColumn(name, 0, ISTable::DEFAULT_OPTIONS);
    return t->InsertColumn(values, name, 0, ISTable::DEFAULT_OPTIONS);
}

// Null stands for a missing column, a null key or no match. GetNumExtraIterationsFor() takes the
// first row after a mere null test, so a result that is not null must hold at least one.
std::unique_ptr<ISTable::Rows> rows_with(ISTable* t, const char* keyColumn, const char* key) {
    const int col = column(t, keyColumn);
    return col >= 0 && key != nullptr ? matching_rows(t, col, key) : nullptr;
}

// Among the rows of the item, the first (ascending) whose table_row_num reads as tableRow.
int editable_row(ISTable* t, const char* itemFullName, int tableRow) {
    std::unique_ptr<ISTable::Rows> rows = rows_with(t, "full_item_name", itemFullName);
    const int rowCol = column(t, "table_row_num");
    if (!rows || rowCol < 0)
        return -1;
    // Cells are compared as numbers, so "07" matches 7. Text without digits counts as 0.
    for (unsigned i = 0; i < rows->Length(); ++i)
        if (std::atoi(cell_text(t, rowCol, (*rows)[i]).c_str()) == tableRow)
            return (*rows)[i];
    return -1;
}

// The destination columns of the entry interview with the flag getter and setter of each.
struct DestinationFlag {
    // Pairs an interview column with the stored flag of the same name.
    // ReadCorrectDestinationFlags() and WriteCorrectDestinationFlags() both loop over this table,
    // so a further destination needs one more row here and its column in flat_info.
    const char* column;
    bool (QarnUtils::*get)();
    void (QarnUtils::*set)(bool);
};
constexpr DestinationFlag kDestinationFlags[] = {
    {"QOX_deposition", &QarnUtils::GetActualQOXFlag, &QarnUtils::SetActualQOXFlag},
    {"QARN_deposition", &QarnUtils::GetActualQARNFlag, &QarnUtils::SetActualQARNFlag},
};

// A result that is not null has a live row 0, which callers read and write without a further test.
ISTable* entry_interview(CifFileObj* fobj, const char* blockId) {
    if (fobj == nullptr || blockId == nullptr)
        return nullptr;
    ISTable* t = fobj->GetTablePtr(blockId, "Entry_interview");
    return has_row0(t) ? t : nullptr;
}

} // namespace

// ---------------------------------------------------------------- life

QarnUtils::QarnUtils(const char* objFileName)
    : qarnObj(nullptr), categoryTbl(nullptr), flatTbl(nullptr), editableTbl(nullptr),
      isDirty(false) {
    // A null name is treated as an empty one: OpenStore() then opens nothing and the object works
    // in memory.
    const char* name = objFileName != nullptr ? objFileName : "";
    // Must come before OpenStore(), so that a crash while a damaged file is being read removes it
    // and the next request does not crash on it again.
    install_crash_cleanup(name);
    OpenStore(name);
    // A table found here belongs to the file object. One built by an Init method passes through
    // Keep(), which owns it until it is handed over.
    categoryTbl = qarnObj->GetTablePtr(kBlock, kCategoryTable);
    if (categoryTbl == nullptr)
        categoryTbl = Keep(InitCatTbl());
    flatTbl = qarnObj->GetTablePtr(kBlock, kFlatTable);
    if (flatTbl == nullptr)
        flatTbl = Keep(InitFlatTbl());
    editableTbl = qarnObj->GetTablePtr(kBlock, kEditableTable);
    if (editableTbl == nullptr)
        editableTbl = Keep(InitEditableTbl());
    // Loaded tables are handed back too, so the first sync marks all three for writing.
    isDirty = true;
    // The tables are in place, so a later crash elsewhere in the request must no longer remove the
    // store.
    reset_crash_signals();
}

// Only a missing file is created: an existing file that cannot be opened (a lock error, a
// damaged directory, a file of no bytes) is kept untouched for inspection and the request
// works on tables in memory that are not stored. A new store is written under a name of
// its own and linked into place whole at the close, so that no request, however it ends,
// leaves a store of no bytes behind.
void QarnUtils::OpenStore(const char* objFileName) {
    qarnObj = new CifFileObj(0);
    struct stat st;
    const bool exists = objFileName[0] != '\0' && stat(objFileName, &st) == 0;
    // errno is looked at only right after stat() has failed. Any other reason, such as a directory
    // that may not be searched, does not count as missing, and no store is created.
    const bool missing = objFileName[0] != '\0' && !exists && errno == ENOENT;
    int rc = -1;
    if (missing) {
        storePath = objFileName;
        // The process id keeps requests running in different processes from writing to the same
        // temporary file.
        newStorePath = storePath + ".new." + std::to_string(getpid());
        // A process that ended early may have left a file under this name, and process ids are
        // reused.
        std::remove(newStorePath.c_str());
        rc = qarnObj->OpenFile(newStorePath.c_str(), WRITE_MODE);
    } else if (exists && S_ISREG(st.st_mode) && st.st_size > 0) {
        rc = qarnObj->OpenFile(objFileName, UPDATE_MODE);
    }
    if (rc >= 0)
        return;
    // Empty tells Close() that there is no new store to link into place.
    newStorePath.clear();
    jeq_log_message(1, "%s:%d: Cannot open %s as a binary CifFileObj.\n", __FILE__, __LINE__,
                    objFileName);
    if (exists)
        jeq_log_message(1, "%s:%d: %s left as it is; this request's flags are not stored.\n",
                        __FILE__, __LINE__, objFileName);
    qarnObj->TblFileObj::Reset(); // lets go of the file without writing anything into it
}

QarnUtils::~QarnUtils() {
    Close();
    // After Close(), since the file object owns the tables it has accepted. Those still in
    // unownedTables are freed when the members are destroyed.
    delete qarnObj;
}

void QarnUtils::Close() {
    // Has to precede CloseFile(), which writes the tables the file object has been given.
    syncTables();
    const int status = qarnObj->CloseFile(CifFileObj::MAKE_BIN, 0);
    // An existing store was updated under its own name, so nothing is left to move.
    if (newStorePath.empty())
        return;
    // A store another request of the session put in place meanwhile is kept.
    if (status == 0 && link(newStorePath.c_str(), storePath.c_str()) != 0 && errno != EEXIST)
        jeq_log_message(1, "%s:%d: cannot put the flag store %s in place: %s", __FILE__, __LINE__,
                        storePath.c_str(), std::strerror(errno));
    // After a successful link the store has two names, and this drops the temporary one. When the
    // close or the link failed, it discards the new file.
    std::remove(newStorePath.c_str());
    // Makes a second Close(), such as the destructor's after an explicit call, stop before the
    // link.
    newStorePath.clear();
}

ISTable* QarnUtils::Keep(ISTable* t) {
    unownedTables.emplace_back(t);
    return t;
}

void QarnUtils::HandToFile(ISTable* t, const char* name) {
    // A table that is refused stays in unownedTables and is still freed with this object.
    if (t == nullptr || qarnObj->WriteTable(t, kBlock, name) < 0)
        return;
    // Ownership passes to the file object, so the holder lets go without deleting; otherwise the
    // table would be freed twice. A table loaded from the file has no holder, and the loop finds
    // nothing.
    for (auto& held : unownedTables)
        if (held.get() == t)
            held.release();
}

void QarnUtils::syncTables() {
    if (!isDirty)
        return;
    HandToFile(categoryTbl, kCategoryTable);
    HandToFile(flatTbl, kFlatTable);
    HandToFile(editableTbl, kEditableTable);
    isDirty = false;
}

ISTable* QarnUtils::InitCatTbl() {
    auto* t = new ISTable(kCategoryTable);
    t->AddColumn("category_id", ISTable::CASE_INSENSE);
    t->AddColumn("num_extra_iterations", ISTable::DEFAULT_OPTIONS);
    isDirty = true;
    return t;
}

ISTable* QarnUtils::InitFlatTbl() {
    auto* t = new ISTable(kFlatTable);
    // columns[i] starts with values[i], and the loop bound is their common length, so all three
    // change together. Both destinations start as "yes".
    const char* columns[] = {"QOX_deposition", "QARN_deposition", "prev_restart_emails",
                             "cur_restart_emails"};
    const char* values[] = {"yes", "yes", "", ""};
    ReVarCifArray<CifString> row;
    for (int i = 0; i < 4; ++i) {
        t->AddColumn(columns[i], ISTable::DEFAULT_OPTIONS);
        row.Add(CifString(values[i]));
    }
    // The flags live in this one row. Without it the getters answer false or empty text, and the
    // setters store nothing.
    t->InsertRow(row, 0);
    isDirty = true;
    return t;
}

ISTable* QarnUtils::InitEditableTbl() {
    auto* t = new ISTable(kEditableTable);
    // SetEditable() inserts its values by position, so the order of these four columns must match
    // the order there.
    t->AddColumn("full_item_name", ISTable::CASE_INSENSE);
    t->AddColumn("table_row_num", ISTable::DEFAULT_OPTIONS);
    t->AddColumn("editable_flag", ISTable::DEFAULT_OPTIONS);
    t->AddColumn("reason_string", ISTable::DEFAULT_OPTIONS);
    isDirty = true;
    return t;
}

// ---------------------------------------------------------------- extra iterations

int QarnUtils::GetNumExtraIterationsFor(const char* category, int sfId) {
    std::unique_ptr<ISTable::Rows> rows = rows_with(categoryTbl, "category_id", category);
    if (!rows)
        return 0;
    // One row is enough, as SetNumExtraIterationsFor() gives all rows of a category the same
    // values.
    const int row = (*rows)[0];
    const int countCol = column(categoryTbl, "num_extra_iterations");
    const int result = countCol >= 0 ? std::atoi(cell_text(categoryTbl, countCol, row).c_str()) : 0;
    // A negative sfId asks for the count whatever id it was stored with. With count 3 stored for
    // id 2, asking for 2 or -1 gives 3, and asking for 1 gives 0.
    if (sfId >= 0) {
        const int sfCol = column(categoryTbl, "sfID_of_extra_iterations");
        if (sfCol < 0 || std::atoi(cell_text(categoryTbl, sfCol, row).c_str()) != sfId)
            return 0;
    }
    return result;
}

int QarnUtils::SetNumExtraIterationsFor(const char* category, int sfId, int iExtra) {
    isDirty = true;
    // Stores lacking either column get it here, with "0" in the rows they already have.
    const int countCol = append_column_filled(categoryTbl, "num_extra_iterations", "0");
    const int sfCol = append_column_filled(categoryTbl, "sfID_of_extra_iterations", "0");
    const int keyCol = column(categoryTbl, "category_id");
    const std::string count = std::to_string(iExtra);
    const std::string sf = std::to_string(sfId);
    std::unique_ptr<ISTable::Rows> rows = rows_with(categoryTbl, "category_id", category);
    if (!rows) {
        // AddRow() is taken to return the new number of rows, so the last index is one less.
        const int row = categoryTbl->AddRow() - 1;
        // Gives columns that this method does not know a value too; the three known cells are then
        // overwritten.
        for (int col = 0; col < categoryTbl->GetNumColumns(); ++col)
            set_cell(categoryTbl, col, row, "?");
        set_cell(categoryTbl, keyCol, row, category != nullptr ? category : "");
        set_cell(categoryTbl, countCol, row, count.c_str());
        set_cell(categoryTbl, sfCol, row, sf.c_str());
    } else {
        // A category holds one id and count at a time: storing 3 for id 1 and then 5 for id 2
        // makes a query for id 1 return 0.
        for (unsigned i = 0; i < rows->Length(); ++i) {
            set_cell(categoryTbl, countCol, (*rows)[i], count.c_str());
            set_cell(categoryTbl, sfCol, (*rows)[i], sf.c_str());
        }
    }
    HandToFile(categoryTbl, kCategoryTable);
    return 1;
}

// ---------------------------------------------------------------- restart e-mail lists

namespace {

// Row 0 of a mail list of flat_info; an old store without the column shows `missing`.
CifString mail_list(ISTable* flat, const char* columnName, const char* missing) {
    // Even a read adds the missing column to the table in memory, so `missing` is then the stored
    // text and later calls return it as well.
    const int col = insert_front_column(flat, columnName, missing);
    return CifString(has_row0(flat) ? cell_text(flat, col, 0).c_str() : "");
}

} // namespace

// The marker differs from an empty list, so a caller can tell that the store had no such column.
CifString QarnUtils::GetPrevEmailList() { return mail_list(flatTbl, "prev_restart_emails", "**"); }

void QarnUtils::AddToPrevEmailList(const char* newAddr) {
    const int col = insert_front_column(flatTbl, "prev_restart_emails", "");
    if (has_row0(flatTbl)) {
        // Puts a comma on both sides of each address: adding A and then B to an empty list gives
        // ",A," and then ",A,,B,".
        const std::string list = cell_text(flatTbl, col, 0) + "," + (newAddr ? newAddr : "") + ",";
        set_cell(flatTbl, col, 0, list.c_str());
    }
    isDirty = true;
    syncTables();
}

CifString QarnUtils::GetCurEmailList() { return mail_list(flatTbl, "cur_restart_emails", "__"); }

void QarnUtils::AddToCurEmailList(const char* newAddr) {
    const int col = insert_front_column(flatTbl, "cur_restart_emails", "");
    if (has_row0(flatTbl)) {
        std::string list = cell_text(flatTbl, col, 0);
        // Here commas stand just between addresses: A and then B gives "A" and then "A,B".
        if (!list.empty())
            list += ",";
        list += newAddr != nullptr ? newAddr : "";
        set_cell(flatTbl, col, 0, list.c_str());
    }
    isDirty = true;
    syncTables();
}

void QarnUtils::DelCurEmailList() {
    const int col = column(flatTbl, "cur_restart_emails");
    // Without the column there is no list to empty, and GetCurEmailList() goes on answering with
    // its marker.
    if (col < 0)
        return;
    if (has_row0(flatTbl))
        set_cell(flatTbl, col, 0, "");
    isDirty = true;
    syncTables();
}

// ---------------------------------------------------------------- destination answers

bool QarnUtils::GetFlatFlag(const char* columnName, const char* trueText) {
    // The comparison is exact, case included, and a missing column or row counts as false. The
    // caller passes the true text because some flags are kept as "yes" and others as "t".
    const int col = column(flatTbl, columnName);
    return col >= 0 && has_row0(flatTbl) && cell_text(flatTbl, col, 0) == trueText;
}

void QarnUtils::SetFlatYesNo(const char* columnName, bool newVal) {
    // Unlike the mail list setters, this does not add a missing column; the new value is then not
    // stored.
    const int col = column(flatTbl, columnName);
    if (col >= 0 && has_row0(flatTbl))
        set_cell(flatTbl, col, 0, newVal ? "yes" : "no");
    isDirty = true;
    syncTables();
}

bool QarnUtils::GetActualQOXFlag() { return GetFlatFlag("QOX_deposition", "yes"); }
bool QarnUtils::GetActualQARNFlag() { return GetFlatFlag("QARN_deposition", "yes"); }
void QarnUtils::SetActualQOXFlag(bool newVal) { SetFlatYesNo("QOX_deposition", newVal); }
void QarnUtils::SetActualQARNFlag(bool newVal) { SetFlatYesNo("QARN_deposition", newVal); }

void QarnUtils::TempOverrideDestinationFlags(CifFileObj* fobj, const char* blockId) {
    // Changes the interview table alone. The stored flags keep the real answers, from which
    // ReadCorrectDestinationFlags() can restore the cells.
    if (ISTable* t = entry_interview(fobj, blockId)) {
        const int qox = column(t, "QOX_deposition");
        if (qox >= 0)
            set_cell(t, qox, 0, "no");
        const int qarn = column(t, "QARN_deposition");
        if (qarn >= 0)
            set_cell(t, qarn, 0, "yes");
    }
    isDirty = true;
    syncTables();
    isDirty = false;
}

void QarnUtils::ReadCorrectDestinationFlags(CifFileObj* fobj, const char* blockId) {
    ISTable* t = entry_interview(fobj, blockId);
    if (t == nullptr)
        return;
    for (const DestinationFlag& flag : kDestinationFlags) {
        const int col = column(t, flag.column);
        if (col < 0)
            continue;
        const bool actual = (this->*flag.get)();
        std::string value = cell_text(t, col, 0);
        // Only a plain "yes" or "no" that contradicts the stored flag is turned round: after the
        // override to "no", a stored QOX flag of "yes" gives "yes" again. Other text, such as "?",
        // is written back unchanged.
        if (value == "no" && actual)
            value = "yes";
        if (value == "yes" && !actual)
            value = "no";
        set_cell(t, col, 0, value.c_str());
    }
}

void QarnUtils::WriteCorrectDestinationFlags(CifFileObj* fobj, const char* blockId) {
    ISTable* t = entry_interview(fobj, blockId);
    if (t == nullptr)
        return;
    for (const DestinationFlag& flag : kDestinationFlags) {
        const int col = column(t, flag.column);
        // Anything but an exact "yes" is stored as "no", including an unanswered "?". Each setter
        // also hands flat_info to the file object.
        if (col >= 0)
            (this->*flag.set)(cell_text(t, col, 0) == "yes");
    }
}

// ---------------------------------------------------------------- editability

void QarnUtils::SetEditable(const char* itemFullName, int tableRow, bool editable,
                            CifString& reason) {
    const char* flag = editable ? "t" : "f";
    // An item and row number that already have an entry get it updated, so repeated calls do not
    // pile up entries.
    const int row = editable_row(editableTbl, itemFullName, tableRow);
    if (row >= 0) {
        set_cell(editableTbl, column(editableTbl, "editable_flag"), row, flag);
        set_cell(editableTbl, column(editableTbl, "reason_string"), row, reason.Text());
    } else {
        ReVarCifArray<CifString> values;
        values.Add(CifString(itemFullName != nullptr ? itemFullName : ""));
        values.Add(CifString(std::to_string(tableRow).c_str()));
        values.Add(CifString(flag));
        values.Add(reason);
        editableTbl->InsertRow(values, 0);
    }
    // A table the file took before it was changed here is written again only when it is
    // handed back; marking the object makes the close do that.
    isDirty = true;
}

bool QarnUtils::GetEditable(const char* itemFullName, int tableRow, CifString& reason) {
    const int row = editable_row(editableTbl, itemFullName, tableRow);
    // Items are editable unless an entry says otherwise. The reason is left untouched in this
    // case, so the caller should set it beforehand.
    if (row < 0)
        return true;
    reason = cell_text(editableTbl, column(editableTbl, "reason_string"), row).c_str();
    // Only "f" locks an item; an empty or unknown flag leaves it editable.
    return cell_text(editableTbl, column(editableTbl, "editable_flag"), row) != "f";
}

bool QarnUtils::HasEditableEntries(const char* itemFullName) {
    // Counts entries whatever their flag, so an item explicitly marked editable also gives true.
    std::unique_ptr<ISTable::Rows> rows = rows_with(editableTbl, "full_item_name", itemFullName);
    return rows != nullptr && rows->Length() > 0;
}

void QarnUtils::SetAllEditable() {
    // Stays -1 for an empty table, and the deleting loop then does not run.
    int last = -1;
    while (editableTbl->IsDelete(last + 1) >= 0)
        ++last;
    // Goes from the last row down, so that a deletion cannot shift rows still to be visited. With
    // no entries left, GetEditable() answers true for every item.
    for (int row = last; row >= 0; --row)
        if (editableTbl->IsDelete(row) == 0)
            editableTbl->DeleteRow(row);
    isDirty = true;
}

// ---------------------------------------------------------------- upload instructions

bool QarnUtils::GetUploadInstructionsSeenFlag() {
    // Stores made by InitFlatTbl() lack this column; it is added on first use with "f", so the
    // answer is then false.
    append_column_filled(flatTbl, "upload_instructions_seen", "f");
    return GetFlatFlag("upload_instructions_seen", "t");
}

void QarnUtils::SetUploadInstructionsSeenFlag(bool newVal) {
    const int col = append_column_filled(flatTbl, "upload_instructions_seen", "f");
    if (has_row0(flatTbl))
        set_cell(flatTbl, col, 0, newVal ? "t" : "f");
    // Handed over directly, so the change reaches the file object whatever isDirty says.
    HandToFile(flatTbl, kFlatTable);
}
