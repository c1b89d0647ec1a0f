// A copy made while writers of the session are half done: the deposit's worker held with its
// outcome staged (a stop point) and other writers' staged files beside their destinations. The
// copy holds none of them nor the source's outcome and journal, and the copy's own deposit
// imports no staged file that lies in its folder while it runs.
#include <signal.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../faults/FaultProcess.h"
#include "../finishing/FinishingSite.h"
#include "StagedFile.h"

namespace {

using namespace finishing_test;
using velk_test::file_exists;
using velk_test::files_in;
using velk_test::read_file;

// Half-written files of other writers in dir: a staged text for each destination, held until
// the result goes. Each holds an outcome of another code, which no copy or import may carry.
std::vector<std::unique_ptr<StagedFile>> stage_beside(const std::string& dir, const std::vector<std::string>& names)
{
    std::vector<std::unique_ptr<StagedFile>> staged;
    for (const std::string& name : names) {
        staged.push_back(std::make_unique<StagedFile>(dir + name));
        EXPECT_TRUE(staged.back()->ok()) << name << ": " << staged.back()->error();
        EXPECT_TRUE(staged.back()->write_text("finished 0OTHER1\n"));
    }
    return staged;
}

// The names in a folder's tree that a staged file or a deposit's outcome or journal has.
std::vector<std::string> half_done_or_outcome(const std::set<std::string>& names)
{
    std::vector<std::string> found;
    for (const std::string& name : names)
        if (name.find(".part") != std::string::npos || name.find("finishing-st") != std::string::npos)
            found.push_back(name);
    return found;
}

std::set<std::string> files_below(const std::string& dir)
{
    std::set<std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file()) files.insert(std::filesystem::relative(e.path(), dir).string());
    return files;
}

TEST(CopyOfAWrittenSession, TakesNoStagedFileNorTheSourcesOutcome)
{
    ASSERT_SITE_LAID_OUT();
    const std::string sourceId = prepared_session();
    const std::string source = session_dir(sourceId);
    std::filesystem::create_directories(source + "upload");
    velk_test::write_file(source + "upload/shifts.str", "data_shifts\n");
    velk_test::write_file(source + "notes.txt", "the depositor's notes\n");

    // The source's worker is held with its outcome staged: the journal says finished, the outcome
    // is a staged file beside its destination, not yet written.
    ASSERT_EQ(run_cgi("casvary", "POST", "ufid=" + sourceId + "&submit_button=DEPOSIT+ENTRY&deposit_anyway=yes",
                      {{"VELK_PAUSE_AT", "outcome staged"}})
                  .status,
              0);
    const pid_t worker = fault_test::paused_process("casvary");
    ASSERT_GT(worker, 0);
    const std::string sourceCode = cell(sourceId, "Entry", "Assigned_QARN_deposition_code");
    std::vector<std::string> stagedOutcome;
    for (const std::string& f : files_in(source))
        if (f.rfind("finishing-status.txt.part", 0) == 0) stagedOutcome.push_back(f);
    ASSERT_EQ(stagedOutcome.size(), 1u);
    EXPECT_FALSE(file_exists(source + "finishing-status.txt"));
    // Other writers are half done at the same moment, whatever file they replace, each between
    // its write and its rename.
    const auto others = stage_beside(source, {"finishing-status.txt", "finishing-steps.txt", "Table-db.odb",
                                              "StateObj.odb", "notes.txt", "upload/shifts.str"});

    const velk_test::RunResult copy = run_cgi("sorbane", "GET", "ufid=" + sourceId + "&is_copy=yes&context=deposit-en");
    ASSERT_EQ(copy.status, 1) << copy.out << copy.err;
    const std::string id = fault_test::refreshed_session(copy.out);
    ASSERT_NE(id, "");
    ASSERT_NE(id, sourceId);
    const std::string dir = session_dir(id);
    const std::set<std::string> copied = files_below(dir);
    EXPECT_EQ(half_done_or_outcome(copied), std::vector<std::string>{});
    for (const char* kept : {"Table-db.odb", "StateObj.odb", "View-db.odb", "notes.txt"})
        EXPECT_EQ(copied.count(kept), 1u) << kept;
    EXPECT_EQ(read_file(dir + "notes.txt"), "the depositor's notes\n");

    kill(worker, SIGCONT);
    ASSERT_TRUE(fault_test::none_running("casvary"));
    EXPECT_EQ(read_file(source + "finishing-status.txt"), "finished " + sourceCode + "\n");

    // The copy's deposit, while other writers of the copy are half done: its module holds its
    // own files and none of theirs.
    std::filesystem::create_directories(dir + "upload");
    velk_test::write_file(dir + "upload/shifts.str", "data_shifts\n");
    const auto ownWriters = stage_beside(dir, {"finishing-status.txt", "Table-db.odb", "upload/shifts.str"});
    ASSERT_EQ(run_cgi("casvary", "POST", "ufid=" + id + "&submit_button=DEPOSIT+ENTRY&deposit_anyway=yes").status, 0);
    const std::string code = cell(id, "Entry", "Assigned_QARN_deposition_code");
    ASSERT_NE(code, sourceCode);
    EXPECT_EQ(wait_for_worker(id), "finished " + code + "\n");
    const std::set<std::string> module = cvs_module_files(code);
    EXPECT_EQ(module.count("qrn" + code + ".nmrif"), 1u);
    EXPECT_EQ(module.count("upload/shifts.str"), 1u);
    EXPECT_EQ(module.count("Table-db.odb"), 1u);
    EXPECT_EQ(half_done_or_outcome(module), std::vector<std::string>{"finishing-steps.txt"});
    for (const std::string& f : module) EXPECT_EQ(f.find(sourceCode), std::string::npos) << f;
}

} // namespace
