// Deposition codes: the counter beside the identifier pool is taken by renaming it, read,
// and published again by renaming a fully written new file onto its name, so that no two
// finishers ever read the same value and no finisher ever sees a half-written counter.
#include "DepositionCodes.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CifFileObj.h"
#include "FileNames.h"
#include "ISTable.h"
#include "SessionFileIo.h"
#include "SessionProbes.h"
#include "TableCells.h"
#include "VelkGlobals.h"
#include "jeq_misclib.h"

namespace {

const char kSource[] = "src/finishing/DepositionCodes.cpp";
const char kPoolBlock[] = "id_pool_block";
const char kPoolTable[] = "id_pool";

bool is_set(const char* v) { return v[0] != '\0' && std::strcmp(v, "?") != 0 && std::strcmp(v, ".") != 0; }
bool is_set(const CifString& v) { return is_set(v.Text()); }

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
bool publish_counter(const std::string& path, int value)
{
    const std::string fresh = path + ".new." + std::to_string(getpid());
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

// Takes the counter by renaming it to its "_tmp" name, retrying with a short random pause
// while another finisher holds it; false when it stays unavailable for kCounterWaitMs.
bool take_counter(const std::string& counter, const std::string& held)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kCounterWaitMs);
    std::minstd_rand pause(static_cast<unsigned>(getpid()));
    for (;;) {
        if (rename(counter.c_str(), held.c_str()) == 0) return true;
        const int e = errno;
        if (e != ENOENT || Clock::now() >= deadline) {
            jeq_log_message(1, "Failed to rename %s to %s : %s ", counter.c_str(), held.c_str(),
                            std::strerror(e));
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2 + pause() % 19));
    }
}

// Gives the counter its name back after a failed advance, so later finishers can draw.
void restore_counter(const std::string& counter, const std::string& held)
{
    if (rename(held.c_str(), counter.c_str()) != 0)
        jeq_log_message(1, "%s:%d: Failed to restore %s from %s : %s", kSource, __LINE__,
                        counter.c_str(), held.c_str(), std::strerror(errno));
}

} // namespace

int get_deposition_number(const char* type)
{
    const std::string counter = std::string(VELK_CONFIG_PATH) + "/depNum_" + type + ".txt";
    const std::string held = counter + "_tmp";
    const std::string sessionCopy = std::string(VELK_SESSION_PATH) + "/depNum_" + type + ".txt";

    if (!take_counter(counter, held)) return 0;
    std::FILE* in = std::fopen(held.c_str(), "r");
    if (in == nullptr) {
        jeq_log_message(1, "Failed to open %s for read: %s ", held.c_str(), std::strerror(errno));
        restore_counter(counter, held);
        return 0;
    }
    int value = 0;
    if (std::fscanf(in, "%d", &value) != 1) value = 0;
    std::fclose(in);
    const int next = value + 1;
    if (!publish_counter(counter, next)) {
        jeq_log_message(1, "Failed to open %s for write: %s ", counter.c_str(), std::strerror(errno));
        restore_counter(counter, held);
        return 0;
    }
    if (!publish_counter(sessionCopy, next))
        jeq_log_message(1, "Failed to open %s for write: %s ", sessionCopy.c_str(),
                        std::strerror(errno));
    return next;
}

void get_deposition_numbers(CifFileObj* tableFile, const char* blockId, CifString& qarnDepNum,
                            CifString& qarnAccNum, CifString& dovyNum, CifString& qoxId,
                            const char* type)
{
    CifString* codes[] = {&qarnDepNum, &qarnAccNum, &dovyNum, &qoxId};
    if (ISTable* entry = tableFile->GetTablePtr(blockId, "Entry"); entry != nullptr) {
        for (int i = 0; i < 4; ++i) {
            const char* v = cell_ptr(entry, entry->GetColumnIndex(kEntryColumns[i]), 0);
            if (is_set(v)) *codes[i] = v;
        }
    }
    if (std::strncmp(type, "QARN", 4) != 0) return;
    const bool accKept =
        qarnAccNum.Length() > 0 && std::isdigit(static_cast<unsigned char>(qarnAccNum.Text()[0]));
    const bool ownCode = is_set(qarnDepNum) && strcasecmp(qarnDepNum.Text(), kBasedOnExistingCode) != 0;
    // Codes stored by an earlier request of the session are final; an entry that keeps an
    // existing accession number still needs a deposition code of its own.
    if (accKept && ownCode) return;

    const std::string pool = std::string(VELK_CONFIG_PATH) + "/" + VELK_ID_POOL_QARN_FILENAME;
    const std::string cif = replace_last_extension(pool, ".cif");
    const std::string cache = replace_last_extension(pool, ".psf");
    if (modification_time(cif) >= modification_time(cache)) rebuild_pool_cache(cif, cache);

    CifFileObj poolFile(cache.c_str(), READ_MODE, 140, "?", 0, 0);
    ISTable* rows = poolFile.GetTablePtr(kPoolBlock, kPoolTable);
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
