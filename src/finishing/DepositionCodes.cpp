// Deposition codes: the counter beside the identifier pool is locked, read, and published
// again by renaming a fully written new file onto its name, so that no two finishers ever
// read the same value, no finisher ever sees a half-written counter, and a finisher killed
// at any moment leaves the counter in place. Each row is recorded for its session, before the
// counter hands it out, in the drawn-rows list beside the counter: a session's deposit that
// was stopped after the advance and before it recorded its codes takes its own row again.
#include "DepositionCodes.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AccessionNumber.h"
#include "CifFileObj.h"
#include "CifString.h"
#include "DescriptorHolders.h"
#include "FileNames.h"
#include "ISTable.h"
#include "SessionFileIo.h"
#include "SessionProbes.h"
#include "StagedFile.h"
#include "StopPoints.h"
#include "TableCells.h"
#include "VelkGlobals.h"
#include "WebEscape.h"
#include "jeq_misclib.h"

namespace {

const char kSource[] = "src/finishing/DepositionCodes.cpp";
const char kPoolBlock[] = "id_pool_block";
const char kPoolTable[] = "id_pool";
// Infixes of a finisher's private files beside the counter, followed by its process id.
const char kFreshInfix[] = ".new.";
const char kOldInfix[] = ".old.";
// The drawn-rows list beside the counter: a line "<row> <session id>" per draw, appended
// under the counter's lock before the advance.
const char kDrawnSuffix[] = ".drawn";


// The pool columns in the order the codes are filled, and the codes an entry that keeps
// its accession number still takes from its row.
struct PoolColumn {
    const char* column;
    int code;          // index into the four codes
    bool withKeptAcc;  // taken when the accession number is kept
};
constexpr PoolColumn kPoolColumns[] = {{"qarn_dep_num", 0, true},
                                       {"qarn_acc_num", 1, false},
                                       {"dovy_num", 2, true},
                                       {"qox_id", 3, true}};
constexpr const char* kEntryColumns[] = {"Assigned_QARN_deposition_code", "Assigned_QARN_ID",
                                         "Assigned_QOX_deposition_code", "Assigned_QOX_ID"};

// Modification time in nanoseconds; 0 (with a line on standard error) when it cannot be read.
long long modification_time(const std::string& path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        std::fprintf(stderr, "error getting stats for file: '%s' : %s\n", path.c_str(),
                     std::strerror(errno));
        return 0;
    }
    return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

// Rebuilds the pool's table-file cache from its CIF text under a private name and renames it
// into place, so that concurrent finishers only ever open a complete cache.
void rebuild_pool_cache(const std::string& cif, const std::string& cache)
{
    const std::string fresh = cache + ".new." + std::to_string(getpid());
    {
        CifFileObj file(fresh.c_str(), WRITE_MODE, 140, "?", 0, 0);
        char* diags = nullptr;
        file.Read(cif.c_str(), diags);
        if (diags != nullptr && diags[0] != '\0')
            std::fprintf(stderr, "error reading cif file: '%s': %s\n", cif.c_str(), diags);
        delete[] diags;
        file.CloseFile(TblFileObj::MAKE_BIN, 0);
    }
    if (rename(fresh.c_str(), cache.c_str()) != 0) {
        jeq_log_message(1, "%s:%d: Failed to rename %s to %s : %s", kSource, __LINE__,
                        fresh.c_str(), cache.c_str(), std::strerror(errno));
        unlink(fresh.c_str());
    }
}

// Writes "%d       " into path through a private file renamed onto it; false on failure.
// The file at path is never missing or half-written: it is the old one until the rename.
bool publish_counter(const std::string& path, int value)
{
    const std::string fresh = path + kFreshInfix + std::to_string(getpid());
    {
        Fd out(open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0664));
        if (out.fd < 0) return false;
        char text[32];
        const int n = std::snprintf(text, sizeof text, "%d       ", value);
        if (write(out.fd, text, static_cast<std::size_t>(n)) != n || fsync(out.fd) != 0) {
            unlink(fresh.c_str());
            return false;
        }
    }
    if (rename(fresh.c_str(), path.c_str()) != 0) {
        unlink(fresh.c_str());
        return false;
    }
    return true;
}

// The session's copy of the row drawn for it, in the counter's form, written whole as a staged
// file (whose temporary file a later request removes when this process was stopped first).
bool keep_session_row(const std::string& path, int row)
{
    char text[32];
    std::snprintf(text, sizeof text, "%d       ", row);
    StagedFile staged(path);
    if (!staged.write_text(text)) return false;
    // A test stops the deposit here, the session's copy staged and not in place.
    stop_point("session row staged");
    return staged.commit();
}

// The counter's value in an open file: one decimal integer after optional white space;
// 0 when there is none.
int read_counter(int fd)
{
    char text[64] = "";
    const ssize_t n = pread(fd, text, sizeof text - 1, 0);
    text[n > 0 ? n : 0] = '\0';
    int value = 0;
    return std::sscanf(text, "%d", &value) == 1 ? value : 0;
}

// A counter that an earlier version of the program renamed away and never published again
// comes back from its "_tmp" copy, one above it, so that no row can be handed out twice.
void recover_counter(const std::string& counter, const std::string& held)
{
    Fd old(open(held.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (old.fd < 0) return;
    const int value = read_counter(old.fd) + 1;
    const std::string fresh = held + kFreshInfix + std::to_string(getpid());
    if (publish_counter(fresh, value) && link(fresh.c_str(), counter.c_str()) == 0)
        jeq_log_message(1, "%s:%d: the counter %s was missing; restored from %s as %d", kSource, __LINE__,
                        counter.c_str(), held.c_str(), value);
    unlink(fresh.c_str());
}

// Opens the counter and takes an exclusive lock on it, retrying with a short random pause
// while another finisher holds it. The lock follows the file: a finisher that waited finds
// the name taken by the newer file and locks that one. A counter missing for
// kCounterRecoverMs is recovered from its "_tmp" copy. The locked descriptor, or -1 when
// the counter stays unavailable for kCounterWaitMs.
int lock_counter(const std::string& counter, const std::string& held)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + std::chrono::milliseconds(kCounterWaitMs);
    std::minstd_rand pause(static_cast<unsigned>(getpid()));
    for (;;) {
        UniqueFd fd(open(counter.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        const int e = fd.get() < 0 ? errno : 0;
        if (fd.get() >= 0 && flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
            struct stat locked {}, named {};
            if (fstat(fd.get(), &locked) == 0 && stat(counter.c_str(), &named) == 0 &&
                locked.st_ino == named.st_ino && locked.st_dev == named.st_dev)
                return fd.release();
            continue;
        }
        if (fd.get() < 0 && e != ENOENT) {
            jeq_log_message(1, "Failed to open %s : %s ", counter.c_str(), std::strerror(e));
            return -1;
        }
        if (fd.get() < 0 && Clock::now() - start >= std::chrono::milliseconds(kCounterRecoverMs))
            recover_counter(counter, held);
        if (Clock::now() >= deadline) {
            jeq_log_message(1, "Failed to lock %s : %s ", counter.c_str(),
                            fd.get() < 0 ? std::strerror(e) : "held by another finisher");
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2 + pause() % 19));
    }
}

// Removes the private files a finisher killed while it held the counter left beside it.
void remove_leftovers(const std::string& counter)
{
    const std::size_t slash = counter.rfind('/');
    const std::string folder = counter.substr(0, slash);
    const std::string name = counter.substr(slash + 1);
    UniqueFolder dir(opendir(folder.c_str()));
    if (!dir) return;
    while (const dirent* e = readdir(dir.get())) {
        const std::string_view entry = e->d_name;
        for (const char* infix : {kFreshInfix, kOldInfix}) {
            const std::string stem = name + infix;
            if (entry.size() > stem.size() && entry.compare(0, stem.size(), stem) == 0)
                unlink((folder + "/" + std::string(entry)).c_str());
        }
    }
}

// Keeps the value before the advance under the "_tmp" name: the locked file itself, linked
// there through a private name.
void keep_previous(const std::string& counter, const std::string& held)
{
    const std::string old = counter + kOldInfix + std::to_string(getpid());
    if (link(counter.c_str(), old.c_str()) != 0 || rename(old.c_str(), held.c_str()) != 0)
        jeq_log_message(1, "%s:%d: cannot keep %s as %s: %s", kSource, __LINE__, counter.c_str(), held.c_str(),
                        std::strerror(errno));
    // When "_tmp" is the locked file already (an advance stopped before it published), the
    // rename leaves both names; the private one goes.
    unlink(old.c_str());
}


// Records that the session draws the row; false when the line cannot be written whole.
bool record_draw(const std::string& drawn, int row, const std::string& session)
{
    const std::string line = std::to_string(row) + " " + session + "\n";
    Fd out(open(drawn.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0664));
    if (out.fd >= 0 && write(out.fd, line.data(), line.size()) == static_cast<ssize_t>(line.size())) return true;
    jeq_log_message(1, "%s:%d: cannot record the draw of row %d in %s: %s", kSource, __LINE__, row, drawn.c_str(),
                    std::strerror(errno));
    return false;
}

// The row the counter has handed out to the session already (at most handedOut, and drawn
// by no other session after it); 0 when there is none. A row recorded by a draw that stopped
// before its advance and was then handed to another session is that session's.
int row_drawn_for(const std::string& drawn, int handedOut, const std::string& session)
{
    std::ifstream in(drawn);
    std::map<int, std::string> owners;
    int own = 0;
    int row = 0;
    std::string who;
    while (in >> row >> who) {
        owners[row] = who;
        if (who == session) own = row;
    }
    return own > 0 && own <= handedOut && owners[own] == session ? own : 0;
}

bool starts_with_digit(const CifString& v)
{
    return v.Length() > 0 && std::isdigit(static_cast<unsigned char>(v.Text()[0]));
}

// The counter value in a file, -1 when it cannot be read.
int counter_value(const std::string& path)
{
    Fd in(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    return in.fd < 0 ? -1 : read_counter(in.fd);
}

// Whether stored codes are the ones drawn for this session: both of the form of their code, the
// session's copy of the counter names a row the site's counter has handed out, and that
// row of the pool holds the deposition code and either its accession number or the one
// the entry keeps (keptAcc).
bool codes_drawn_for_session(ISTable* rows, const CifString& depNum, const CifString& accNum,
                             const CifString& keptAcc, const char* type)
{
    if (!is_deposition_code(depNum.Text()) || !is_accession_number(accNum.Text())) return false;
    const int row = counter_value(std::string(VELK_SESSION_PATH) + "/depNum_" + type + ".txt");
    const int handedOut = counter_value(std::string(VELK_CONFIG_PATH) + "/depNum_" + type + ".txt");
    if (row <= 0 || row > handedOut || row >= rows->GetNumRows()) return false;
    const char* poolDep = cell_ptr(rows, rows->GetColumnIndex("qarn_dep_num"), row);
    const char* poolAcc = cell_ptr(rows, rows->GetColumnIndex("qarn_acc_num"), row);
    return strcasecmp(poolDep, depNum.Text()) == 0 &&
           (std::strcmp(poolAcc, accNum.Text()) == 0 || std::strcmp(keptAcc.Text(), accNum.Text()) == 0);
}

// Stored codes that were not drawn for the session are never used: logged and told to
// the administrators; the entry gets codes of its own.
void refuse_stored_codes(const CifString& depNum, const CifString& accNum)
{
    jeq_log_message(1, "%s:%d: session %s: the stored codes were not drawn for it; new codes are drawn", kSource,
                    __LINE__, VELK_UNIQUE_ID);
    const std::string text = std::string("Session ") + VELK_UNIQUE_ID +
                             " held deposition codes that were not drawn for it (deposition code '" +
                             url_encode(depNum.Text()) + "', accession number '" + url_encode(accNum.Text()) +
                             "', percent-encoded).\nThey were not used; the entry is given codes of its own.\n";
    send_mail_to_admins("VELK-NMR deposition codes refused", text.c_str());
}

} // namespace

bool is_deposition_code(const char* code)
{
    const std::size_t n = std::strlen(code);
    if (n == 0 || n > 32) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (!std::isalnum(static_cast<unsigned char>(code[i]))) return false;
    return true;
}

int get_deposition_number(const char* type)
{
    const std::string counter = std::string(VELK_CONFIG_PATH) + "/depNum_" + type + ".txt";
    const std::string held = counter + "_tmp";
    const std::string sessionCopy = std::string(VELK_SESSION_PATH) + "/depNum_" + type + ".txt";

    const std::string drawn = counter + kDrawnSuffix;
    const std::string session = VELK_UNIQUE_ID;

    const UniqueFd locked(lock_counter(counter, held));
    if (locked.get() < 0) return 0;
    remove_leftovers(counter);
    const int handedOut = read_counter(locked.get());
    int next = session.empty() ? 0 : row_drawn_for(drawn, handedOut, session);
    if (next > 0) {
        jeq_log_message(1, "%s:%d: session %s takes again row %d, drawn for it before", kSource, __LINE__,
                        session.c_str(), next);
    } else {
        next = handedOut + 1;
        if (!session.empty() && !record_draw(drawn, next, session)) return 0;
        stop_point("row recorded");
        keep_previous(counter, held);
        if (!publish_counter(counter, next)) {
            jeq_log_message(1, "Failed to open %s for write: %s ", counter.c_str(), std::strerror(errno));
            return 0;
        }
        stop_point("counter advanced");
    }
    if (!keep_session_row(sessionCopy, next))
        jeq_log_message(1, "Failed to open %s for write: %s ", sessionCopy.c_str(),
                        std::strerror(errno));
    return next;
}

void get_deposition_numbers(CifFileObj* tableFile, const char* blockId, CifString& qarnDepNum,
                            CifString& qarnAccNum, CifString& dovyNum, CifString& qoxId,
                            const char* type)
{
    CifString* codes[] = {&qarnDepNum, &qarnAccNum, &dovyNum, &qoxId};
    const CifString givenDep = qarnDepNum, givenAcc = qarnAccNum;
    if (ISTable* entry = tableFile->GetTablePtr(blockId, "Entry"); entry != nullptr) {
        for (int i = 0; i < 4; ++i) {
            const char* v = cell_ptr(entry, entry->GetColumnIndex(kEntryColumns[i]), 0);
            if (!is_null_value(v)) *codes[i] = v;
        }
    }
    if (std::strncmp(type, "QARN", 4) != 0) return;

    const std::string pool = std::string(VELK_CONFIG_PATH) + "/" + VELK_ID_POOL_QARN_FILENAME;
    const std::string cif = replace_last_extension(pool, ".cif");
    const std::string cache = replace_last_extension(pool, ".psf");
    if (modification_time(cif) >= modification_time(cache)) rebuild_pool_cache(cif, cache);

    CifFileObj poolFile(cache.c_str(), READ_MODE, 140, "?", 0, 0);
    ISTable* rows = poolFile.GetTablePtr(kPoolBlock, kPoolTable);

    bool accKept = starts_with_digit(qarnAccNum);
    const bool ownCode = !is_null_value(qarnDepNum) && strcasecmp(qarnDepNum.Text(), kBasedOnExistingCode) != 0;
    // Codes stored by an earlier request of the session are final when the pool row drawn
    // for this session holds them; an entry that keeps an existing accession number still
    // needs a deposition code of its own.
    if (accKept && ownCode) {
        if (rows != nullptr && codes_drawn_for_session(rows, qarnDepNum, qarnAccNum, givenAcc, type)) return;
        refuse_stored_codes(qarnDepNum, qarnAccNum);
        qarnDepNum = givenDep;
        qarnAccNum = givenAcc;
        accKept = starts_with_digit(qarnAccNum);
    }
    if (rows == nullptr) {
        jeq_log_message(1, "Cannot find table %s in datablock %s in file %s.\n", kPoolTable,
                        kPoolBlock, cif.c_str());
        return;
    }
    const int row = get_deposition_number(type);
    if (row <= 0) {
        // Row 0 is the pool's placeholder row; a counter that cannot be advanced gives no codes.
        send_mail_to_admins("VELK-NMR ID counter unavailable.",
                            "ERROR! A user attempted to deposit an entry but the ID\n"
                            "counter file could not be advanced.  No codes were assigned.\n");
        return;
    }
    if (row >= rows->GetNumRows()) {
        send_mail_to_admins("VELK-NMR ID Pool Used Up?",
                            "ERROR! A user attempted to deposit an entry when\n"
                            "the ID Pool file did not have enough rows to\n"
                            "handle it!  Perhaps the pool is exhausted?\n");
        return;
    }
    if (rows->GetNumRows() < row + 100) {
        char text[512];
        std::snprintf(text, sizeof text,
                      "Warning: The time when the current VELK-NMR ID\npool will run out is near.  "
                      "There are less than 100\nIDs left in the pool file.  (There are %d rows in\n"
                      "the pool file, and a deposition has just been assigned\nfrom row %d of that "
                      "file.\n",
                      rows->GetNumRows(), row);
        send_mail_to_admins("ID pool dangerously low.", text);
    }
    for (const PoolColumn& c : kPoolColumns) {
        if (accKept && !c.withKeptAcc) continue;
        const int col = rows->GetColumnIndex(c.column);
        if (col >= 0) *codes[c.code] = cell_ptr(rows, col, row);
    }
}

void set_deposition_numbers(CifFileObj* tableFile, const char* blockId, CifString qarnDepNum,
                            CifString qarnAccNum, CifString, CifString, bool)
{
    ISTable* entry = tableFile->GetTablePtr(blockId, "Entry");
    if (entry == nullptr) return;
    const int accCol = entry->GetColumnIndex("Assigned_QARN_ID");
    const int depCol = entry->GetColumnIndex("Assigned_QARN_deposition_code");
    if (accCol >= 0 && depCol >= 0) {
        if (entry->GetNumRows() < 1) entry->AddRow();
        qarnAccNum.ToUpper();
        qarnDepNum.ToUpper();
        entry->UpdateCell(qarnAccNum, accCol, 0);
        entry->UpdateCell(qarnDepNum, depCol, 0);
    }
    tableFile->WriteTable(entry, blockId, "Entry");
}
