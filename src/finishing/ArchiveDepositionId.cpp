// The archive-style id of a deposition: the code the entry's database_2 table already holds,
// or the next count of the site's deposition counter.
#include "ArchiveDepositionId.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "CifString.h"
#include "DepositionStatus.h"
#include "TableAccess.h"
#include "VelkGlobals.h"
#include "jeq_misclib.h"

namespace {

const char kSource[] = "src/finishing/ArchiveDepositionId.cpp";

// The data bank's own context, in which the entry's own codes are never taken over.
constexpr int kDataBankContext = 1;
constexpr int kLargestCount = 999999;

// The archive code database_2 holds for the entry, or "" when it holds none worth keeping.
std::string stored_archive_code(CifFileObj* tableFile, const char* blockId)
{
    for (const char* database : {"DOVY", "JEQ"}) {
        std::unique_ptr<char[]> code(get_attribute_value_where(tableFile, blockId, "database_2",
                                                               "database_code", "database_id",
                                                               database));
        if (!code) continue;
        const char* text = code.get();
        return is_null_value(text) || strcasecmp(text, "NEW-ENTRY") == 0 ? "" : text;
    }
    return "";
}

} // namespace

std::string assign_deposition_id(CifFileObj* tableFile, const char* blockId)
{
    if (VELK_APPL_CONTEXT_TYPE != kDataBankContext) {
        const std::string stored = stored_archive_code(tableFile, blockId);
        if (!stored.empty()) return stored;
    }
    const int count = get_current_deposition_count() + 1;
    set_deposition_count(count);
    if (get_current_deposition_count() != count) {
        jeq_log_message(1, "%s:%d: deposition counter not advanced to %d; no id assigned", kSource,
                        __LINE__, count);
        return "";
    }
    if (count < 0 || count > kLargestCount) return "";
    char id[16];
    std::snprintf(id, sizeof id, "DOVY%06d", count);
    return id;
}
