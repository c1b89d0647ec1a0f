// mavrost: writes the identifier pool (one CIF loop pairing running numbers with entry codes) from
// which the finishing program hands out the codes of new entries, so every code must be valid.
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "LetterCase.h"

namespace {

constexpr const char* USAGE_TEXT =
    "Error: usage is <QOX or QARN> <id start> <depnumStart> <count>\n";
constexpr const char* WRITE_ERROR_TEXT = "Error: writing the pool failed: %s\n";

constexpr const char* POOL_HEAD = "data_id_pool_block\n    loop_\n";

// The seven-character data-bank code: decimal digits with the 2nd, 4th and 6th written as Q..Z.
constexpr int QARN_CODE_LENGTH = 7;
constexpr char QARN_DIGIT_BASE[QARN_CODE_LENGTH] = {'0', 'Q', '0', 'Q', '0', 'Q', '0'};
constexpr std::int64_t QARN_LARGEST = 9999999;

std::string qarn_code(std::int32_t n) {
    std::string code(QARN_CODE_LENGTH, ' ');
    for (int pos = QARN_CODE_LENGTH - 1; pos >= 0; --pos) {
        code[pos] = static_cast<char>(QARN_DIGIT_BASE[pos] + n % 10);
        n /= 10;
    }
    return code;
}

std::string qox_code(std::int32_t n) {
    return "DOVY" + std::to_string(n);
}

// One pool kind: its command-line word, the item names of its loop, the numbers its codes can
// carry (anything outside would become a malformed code in the pool) and its code builder.
struct PoolKind {
    std::string_view word;
    const char* item_names;
    std::int64_t smallest_code_number;
    std::int64_t largest_code_number;
    std::string (*code)(std::int32_t);
};

constexpr PoolKind POOL_KINDS[] = {
    {"qarn", "       _id_pool.qarn_acc_num\n       _id_pool.qarn_dep_num\n\n", 0, QARN_LARGEST,
     qarn_code},
    {"qox", "       _id_pool.qox_id\n       _id_pool.dovy_num\n\n", INT32_MIN, INT32_MAX, qox_code},
};

struct PoolRequest {
    const PoolKind* kind;
    std::int32_t id_start;
    std::int32_t depnum_start;
    std::int32_t count; // index of the last row: count + 1 rows
};

const PoolKind* find_kind(std::string_view word) {
    for (const auto& kind : POOL_KINDS) {
        if (same_name(word, kind.word))
            return &kind;
    }
    return nullptr;
}

// Reads a number the way atoi does (leading blanks, sign, digits up to the first other
// character, 0 without digits) but refuses one that does not fit 32 bits instead of wrapping.
std::optional<std::int32_t> read_number(const char* text) {
    while (std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        ++text;
    std::int64_t value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
        value = value * 10 + (*text - '0');
        if (value > std::int64_t{INT32_MAX} + 1)
            return std::nullopt;
    }
    value = negative ? -value : value;
    if (value > INT32_MAX)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// Every row's id and code number must stay in range, so no row can wrap or carry a bad code.
bool rows_in_range(const PoolRequest& request) {
    if (request.count < 0)
        return true;
    const std::int64_t last_id = std::int64_t{request.id_start} + request.count;
    const std::int64_t last_number = std::int64_t{request.depnum_start} + request.count;
    return last_id <= INT32_MAX && request.depnum_start >= request.kind->smallest_code_number &&
           last_number <= request.kind->largest_code_number;
}

std::optional<PoolRequest> parse_request(int argc, char** argv) {
    if (argc < 5)
        return std::nullopt;
    const PoolKind* kind = find_kind(argv[1]);
    auto id_start = read_number(argv[2]);
    auto depnum_start = read_number(argv[3]);
    auto count = read_number(argv[4]);
    if (!kind || !id_start || !depnum_start || !count)
        return std::nullopt;
    PoolRequest request{kind, *id_start, *depnum_start, *count};
    if (!rows_in_range(request))
        return std::nullopt;
    return request;
}

// Writes the pool; false when the standard output could not take all of it.
bool write_pool(const PoolRequest& request, std::FILE* out) {
    std::fputs(POOL_HEAD, out);
    std::fputs(request.kind->item_names, out);
    // The index runs in 64 bits so that a last row at the 32-bit limit cannot wrap it.
    for (std::int64_t i = 0; i <= request.count && !std::ferror(out); ++i) {
        const auto number = static_cast<std::int32_t>(request.depnum_start + i);
        const auto id = static_cast<std::int32_t>(request.id_start + i);
        std::fprintf(out, "    %d  %s\n", id, request.kind->code(number).c_str());
    }
    return std::fflush(out) == 0 && !std::ferror(out);
}

} // namespace

int main(int argc, char** argv) {
    const auto request = parse_request(argc, argv);
    if (!request) {
        std::fputs(USAGE_TEXT, stderr);
        return 1;
    }
    if (!write_pool(*request, stdout)) {
        std::fprintf(stderr, WRITE_ERROR_TEXT, std::strerror(errno));
        return 1;
    }
    return 0;
}
