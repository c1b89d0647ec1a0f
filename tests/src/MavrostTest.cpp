// Runs the identifier-pool generator as a process: the pool must match byte for byte, every code
// must be well-formed, in order and unique, and bad requests must be refused without a pool.
#include "CifFileObj.h"
#include "ISTable.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using velk_test::program_path;
using velk_test::run_program;

namespace {

const std::string USAGE = "Error: usage is <QOX or QARN> <id start> <depnumStart> <count>\n";
const std::string QARN_HEAD = "data_id_pool_block\n    loop_\n"
                              "       _id_pool.qarn_acc_num\n       _id_pool.qarn_dep_num\n\n";
const std::string QOX_HEAD = "data_id_pool_block\n    loop_\n"
                             "       _id_pool.qox_id\n       _id_pool.dovy_num\n\n";

struct PoolCase {
    std::vector<std::string> args;
    std::string pool;
};

TEST(Mavrost, WritesPoolsByteForByteAndEndsWithZero) {
    const PoolCase cases[] = {
        {{"qarn", "30001", "9", "1"}, QARN_HEAD + "    30001  0Q0Q0Q9\n    30002  0Q0Q0R0\n"},
        {{"QARN", "1", "1234567", "0"}, QARN_HEAD + "    1  1S3U5W7\n"},
        {{"Qarn", "7", "52", "2"}, QARN_HEAD + "    7  0Q0Q0V2\n    8  0Q0Q0V3\n    9  0Q0Q0V4\n"},
        {{"qarn", "0", "0", "0"}, QARN_HEAD + "    0  0Q0Q0Q0\n"},
        {{"qarn", "5", "9999998", "1"}, QARN_HEAD + "    5  9Z9Z9Z8\n    6  9Z9Z9Z9\n"},
        {{"QOX", "500", "150000", "0"}, QOX_HEAD + "    500  DOVY150000\n"},
        {{"qox", "-2", "-1", "1"}, QOX_HEAD + "    -2  DOVY-1\n    -1  DOVY0\n"},
        {{"Qox", "2147483646", "2147483646", "1"},
         QOX_HEAD + "    2147483646  DOVY2147483646\n    2147483647  DOVY2147483647\n"},
        // A negative count asks for no rows: the header alone is a valid, empty pool.
        {{"qarn", "1", "1", "-1"}, QARN_HEAD},
        // Numbers are read like atoi: blanks, a sign, digits up to the first other character.
        {{"qox", " +12abc", "x", "0"}, QOX_HEAD + "    12  DOVY0\n"},
        // Arguments after the fourth are ignored.
        {{"qox", "1", "2", "0", "extra"}, QOX_HEAD + "    1  DOVY2\n"},
    };
    for (const auto& c : cases) {
        const auto r = run_program(program_path("mavrost"), c.args);
        const std::string what = c.args[0] + " " + c.args[1] + " " + c.args[2] + " " + c.args[3];
        EXPECT_EQ(r.status, 0) << what;
        EXPECT_EQ(r.out, c.pool) << what;
        EXPECT_EQ(r.err, "") << what;
    }
}

TEST(Mavrost, RefusesBadRequestsWithUsageAndNoPool) {
    const std::vector<std::string> cases[] = {
        {},
        {"qarn", "1", "1"},
        {"qarnx", "1", "1", "1"},
        {"", "1", "1", "1"},
        {"dovy", "1", "1", "1"},
        // Data-bank codes exist for 0 to 9,999,999 only.
        {"qarn", "1", "-1", "0"},
        {"qarn", "1", "10000000", "0"},
        {"qarn", "1", "9999999", "1"},
        // Nothing may wrap around 32 bits.
        {"qox", "2147483647", "0", "1"},
        {"qox", "0", "2147483647", "1"},
        {"qox", "2147483648", "0", "0"},
        {"qox", "0", "-2147483649", "0"},
        {"qarn", "1", "1", "99999999999"},
    };
    for (const auto& args : cases) {
        const auto r = run_program(program_path("mavrost"), args);
        std::string what;
        for (const auto& a : args)
            what += "'" + a + "' ";
        EXPECT_EQ(r.status, 1) << what;
        EXPECT_EQ(r.out, "") << what;
        EXPECT_EQ(r.err, USAGE) << what;
    }
}

TEST(Mavrost, ReportsAPoolThatCannotBeWritten) {
    if (!velk_test::file_exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    const auto r = run_program(
        "/bin/sh", {"-c", "exec \"$0\" qarn 1 1 10 >/dev/full", program_path("mavrost")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: writing the pool failed: No space left on device\n");
}

// Reads the rows back from a pool: the id and the code of each.
std::vector<std::pair<long, std::string>> pool_rows(const std::string& pool,
                                                    const std::string& head) {
    EXPECT_EQ(pool.substr(0, head.size()), head);
    std::vector<std::pair<long, std::string>> rows;
    std::istringstream lines(pool.substr(head.size()));
    std::string line;
    while (std::getline(lines, line)) {
        long id = 0;
        char code[32] = "";
        int used = 0;
        const bool parsed = std::sscanf(line.c_str(), "    %ld  %31s%n", &id, code, &used) == 2;
        EXPECT_TRUE(parsed && static_cast<std::size_t>(used) == line.size()) << line;
        rows.emplace_back(id, code);
    }
    return rows;
}

// The number a data-bank code stands for, or -1 when the code is malformed.
long qarn_number(const std::string& code) {
    if (code.size() != 7)
        return -1;
    long n = 0;
    for (std::size_t pos = 0; pos < code.size(); ++pos) {
        const char base = pos % 2 == 0 ? '0' : 'Q';
        if (code[pos] < base || code[pos] > base + 9)
            return -1;
        n = n * 10 + (code[pos] - base);
    }
    return n;
}

// A large pool up to the last possible code: every code well-formed, in order, unique, and
// standing for its own row's number.
TEST(Mavrost, DataBankPoolHoldsEveryCodeOnceAndInOrder) {
    const long first = 9989990, count = 10009;
    const auto r = run_program(program_path("mavrost"),
                               {"qarn", "30001", std::to_string(first), std::to_string(count)});
    ASSERT_EQ(r.status, 0);
    const auto rows = pool_rows(r.out, QARN_HEAD);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(count + 1));
    std::set<std::string> seen;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& [id, code] = rows[i];
        EXPECT_EQ(id, 30001 + static_cast<long>(i));
        EXPECT_EQ(qarn_number(code), first + static_cast<long>(i)) << code;
        if (i > 0) {
            EXPECT_LT(rows[i - 1].second, code);
        }
        EXPECT_TRUE(seen.insert(code).second) << "duplicate " << code;
    }
    EXPECT_EQ(rows.back().second, "9Z9Z9Z9");
}

// The pool is read by the finishing program through the CIF reader: it must parse without a
// message and hand out exactly the generated codes, in order.
TEST(Mavrost, PoolReadsBackThroughTheCifReader) {
    struct ReadBackCase {
        std::vector<std::string> args;
        std::string id_column, code_column;
    };
    const ReadBackCase cases[] = {
        {{"qarn", "30001", "9989990", "2009"}, "qarn_acc_num", "qarn_dep_num"},
        {{"qox", "7", "100", "500"}, "qox_id", "dovy_num"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        velk_test::TempDir dir;
        const auto r = run_program(program_path("mavrost"), c.args);
        ASSERT_EQ(r.status, 0);
        const std::string pool_path = dir.path() + "/pool.cif";
        velk_test::write_file(pool_path, r.out);

        CifFileObj obj((dir.path() + "/pool.odb").c_str(), 2, 140, "?", 0, 0);
        char* diags = nullptr;
        int errors = -1, warnings = -1;
        ASSERT_EQ(obj.Read(pool_path.c_str(), diags, errors, warnings), 0);
        EXPECT_EQ(errors, 0);
        EXPECT_EQ(warnings, 0);
        EXPECT_EQ(diags, nullptr) << diags;
        delete[] diags;

        ISTable* t = obj.GetTablePtr("id_pool_block", "id_pool");
        ASSERT_NE(t, nullptr);
        const auto expected = pool_rows(r.out, c.args[0] == "qarn" ? QARN_HEAD : QOX_HEAD);
        ASSERT_EQ(t->GetNumRows(), static_cast<int>(expected.size()));
        const int id_column = t->GetColumnIndex(c.id_column.c_str());
        const int code_column = t->GetColumnIndex(c.code_column.c_str());
        ASSERT_GE(id_column, 0);
        ASSERT_GE(code_column, 0);
        std::set<std::string> seen;
        for (int row = 0; row < t->GetNumRows(); ++row) {
            const auto& [id, expected_code] = expected[static_cast<std::size_t>(row)];
            const char* id_text = "";
            const char* code = "";
            t->GetCell(&id_text, id_column, row);
            t->GetCell(&code, code_column, row);
            EXPECT_EQ(id_text, std::to_string(id));
            EXPECT_EQ(code, expected_code);
            EXPECT_TRUE(seen.insert(code).second) << "duplicate " << code;
        }
    }
}

} // namespace
