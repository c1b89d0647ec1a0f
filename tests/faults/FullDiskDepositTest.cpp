// A deposit on a nearly full disk: the sessions lie on a small disk that the test fills.
// Codes that do not reach the table file are never shown, and the deposit repeated once
// there is room again finishes with the codes first drawn.
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "../finishing/FinishingSite.h"
#include "FaultProcess.h"

namespace {

using fault_test::SmallDisk;
using velk_test::file_exists;
using velk_test::read_file;

// Fills the file system of `folder` with one file until `left` bytes are free.
bool fill_until(const std::string& folder, const std::string& filler, unsigned long long left)
{
    struct statvfs st {};
    if (statvfs(folder.c_str(), &st) != 0) return false;
    const unsigned long long free = static_cast<unsigned long long>(st.f_bavail) * st.f_frsize;
    const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const bool filled = fd >= 0 && free > left && posix_fallocate(fd, 0, static_cast<off_t>(free - left)) == 0;
    if (fd >= 0) close(fd);
    return filled;
}

TEST(FullDisk, CodesThatDoNotReachTheTableFileAreNeverShownAndARepeatedDepositKeepsThem)
{
    ASSERT_SITE_LAID_OUT();
    using namespace finishing_test;
    SmallDisk disk(session_test::sessions(), "64m");
    if (!disk.mounted())
        GTEST_SKIP() << "no small disk can be mounted here: the test needs the right to mount a tmpfs";
    const std::string id = prepared_session();
    const std::string dir = session_dir(id);

    // Room for the journal and the session's copy of the counter, none for the table file.
    const std::string filler = session_test::sessions() + "filler";
    ASSERT_TRUE(fill_until(dir, filler, 2 * 4096));
    const std::string body = "ufid=" + id + "&submit_button=DEPOSIT+ENTRY&deposit_anyway=yes";
    const velk_test::RunResult full = run_cgi("casvary", "POST", body);
    EXPECT_EQ(full.out.find("Your entry is deposited."), std::string::npos) << full.out;
    EXPECT_EQ(full.out.find("Your QARN ID"), std::string::npos);
    EXPECT_NE(full.out.find("Your entry has not been deposited yet"), std::string::npos) << full.out;
    EXPECT_EQ(cell(id, "Entry", "Assigned_QARN_ID"), "?");
    // The journal holds the codes drawn.
    const std::string journal = read_file(dir + "finishing-steps.txt");
    const std::size_t at = journal.find("\ncodes ");
    ASSERT_NE(at, std::string::npos) << journal;
    const std::string drawn = journal.substr(at + 7, journal.find('\n', at + 1) - at - 7);
    const std::string code = drawn.substr(0, drawn.find(' '));
    const std::string accession = drawn.substr(drawn.find(' ') + 1);
    EXPECT_EQ(mails_with("could not be stored in the session's table file").size(), 1u);
    EXPECT_FALSE(file_exists(dir + "finishing-status.txt"));

    // Once there is room again, the repeated deposit goes on with the codes first drawn.
    const std::string counter = read_file(Site().config + "/depNum_QARN.txt");
    ASSERT_EQ(unlink(filler.c_str()), 0);
    const velk_test::RunResult again = run_cgi("casvary", "POST", body);
    EXPECT_NE(again.out.find("Your entry is deposited."), std::string::npos) << again.out;
    EXPECT_NE(again.out.find("<tt>" + accession + "</tt>"), std::string::npos) << again.out;
    EXPECT_EQ(wait_for_worker(id), "finished " + code + "\n");
    EXPECT_EQ(cell(id, "Entry", "Assigned_QARN_ID"), accession);
    EXPECT_EQ(read_file(Site().config + "/depNum_QARN.txt"), counter);
    EXPECT_EQ(mails_with("Deposition code:   " + code + "\n").size(), 1u);
}

} // namespace
