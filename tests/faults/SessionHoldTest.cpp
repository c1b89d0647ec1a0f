// An upload and a deposit of one session at once, an upload over an earlier file of its name
// killed at each stop point on its way, and requests killed while they held copies of what
// they received: the upload and the deposit happen one after the other (the upload refused
// once the deposit has begun, or the deposit taking the uploaded data), the next request finds
// the stored file that the session's data came from and nothing else (also where the journal
// holds two changes, or cannot be removed), and what a killed process left is removed by a
// later request, never while its process runs.
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../finishing/FinishingSite.h"
#include "../upload/UploadSite.h"
#include "FaultProcess.h"
#include "SessionHold.h"
#include "StagedFile.h"

namespace {

using velk_test::file_exists;
using velk_test::files_in;
using velk_test::read_file;

const char kTitleBefore[] = "A title typed before the upload";
// The words the test entry's title begins with.
const char kEntryTitle[] = "Solution structure of chicken villin headpiece";

// The test entry with its title's first words replaced.
std::string entry_titled(const std::string& words)
{
    std::string entry = upload_test::testdata("entry-15000-v3.str");
    const std::size_t at = entry.find(kEntryTitle);
    return at == std::string::npos ? "" : entry.replace(at, std::strlen(kEntryTitle), words);
}

// A session as the depositor reaches the upload page, with a title and the contact persons a
// deposit needs.
std::string depositable_session()
{
    const std::string id = upload_test::prepared_session();
    finishing_test::set_cells(id, "Entry", {{"Title", 0, kTitleBefore}});
    finishing_test::set_cells(
        id, "Contact_person",
        {{"Given_name", 0, "Ada"}, {"Family_name", 0, "Lovelace"}, {"Email_address", 0, "ada@example.org"},
         {"Given_name", 1, "Alan"}, {"Family_name", 1, "Turing"}, {"Email_address", 1, "alan@example.org"}});
    return id;
}

const std::vector<upload_test::Field> kReplacing{{"upload_submit", "Upload File"},
                                                 {"upload_category", "NMR-STAR file"},
                                                 {"upload_category_0", "assigned chemical shifts"},
                                                 {"replace_entered_data", "yes"}};

velk_test::RunResult upload_replacing(const std::string& id, const std::string& name, const std::string& content,
                                      const std::map<std::string, std::string>& env = {})
{
    std::vector<upload_test::Field> fields{{"ufid", id}};
    fields.insert(fields.end(), kReplacing.begin(), kReplacing.end());
    return upload_test::post(fields, {{"upload_fname", name, content}}, env);
}

velk_test::RunResult deposit(const std::string& id, const std::map<std::string, std::string>& env = {})
{
    return finishing_test::run_cgi("casvary", "POST", "ufid=" + id + "&submit_button=DEPOSIT&deposit_anyway=yes", env);
}

// Whether the process waits for a lock (the kernel lists it so in /proc/locks); waits at most
// `seconds` for it to come to that.
bool waits_for_a_lock(pid_t pid, int seconds = 120)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    const std::string waiter = " " + std::to_string(pid) + " ";
    while (std::chrono::steady_clock::now() < deadline) {
        std::istringstream locks(read_file("/proc/locks"));
        for (std::string line; std::getline(locks, line);)
            if (line.find("-> FLOCK") != std::string::npos && line.find(waiter) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The process of the site's program that is not the one given (-1 when none runs).
pid_t other_process(const std::string& program, pid_t besides)
{
    for (int tries = 0; tries < 12000; ++tries) {
        for (const pid_t p : fault_test::site_processes(program))
            if (p != besides) return p;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

std::string archive_text(const std::string& id, const std::string& code)
{
    const std::string path = finishing_test::session_dir(id) + "qrn" + code + ".str";
    return file_exists(path) ? read_file(path) : "(no archive file)";
}

// The upload and the deposit of one session, either first: held by a stop point at the moment
// it holds the session while the other is sent and comes to wait for the hold, then let go.
TEST(SessionHold, AnUploadAndADepositOfOneSessionHappenOneAfterTheOther)
{
    ASSERT_SITE_LAID_OUT();
    const std::string uploaded = entry_titled("The uploaded title");
    ASSERT_FALSE(uploaded.empty());
    const std::map<std::string, std::string> held{{"VELK_PAUSE_AT", "session held"}};
    const struct Case {
        const char* what;
        bool depositFirst;
    } cases[] = {{"the deposit holds the session first", true}, {"the upload holds the session first", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = depositable_session();
        const std::string dir = finishing_test::session_dir(id);
        const auto run_deposit = [&](bool first) { return deposit(id, first ? held : decltype(held){}); };
        const auto run_upload = [&](bool first) {
            return upload_replacing(id, "e.str", uploaded, first ? held : decltype(held){});
        };
        auto firstAnswer = std::async(std::launch::async, [&] { return c.depositFirst ? run_deposit(true) : run_upload(true); });
        const pid_t holder = fault_test::paused_process(c.depositFirst ? "casvary" : "drunmel");
        ASSERT_GT(holder, 0);
        auto secondAnswer =
            std::async(std::launch::async, [&] { return c.depositFirst ? run_upload(false) : run_deposit(false); });
        const pid_t waiting = other_process(c.depositFirst ? "drunmel" : "casvary", holder);
        ASSERT_GT(waiting, 0);
        EXPECT_TRUE(waits_for_a_lock(waiting)) << "the second request did not wait for the session";
        kill(holder, SIGCONT);
        const velk_test::RunResult first = firstAnswer.get();
        const velk_test::RunResult second = secondAnswer.get();
        const velk_test::RunResult& depositAnswer = c.depositFirst ? first : second;
        const velk_test::RunResult& uploadAnswer = c.depositFirst ? second : first;

        // The deposit's codes are the session's, recorded, shown and archived.
        const std::string code = finishing_test::cell(id, "Entry", "Assigned_QARN_deposition_code");
        const std::string accession = finishing_test::cell(id, "Entry", "Assigned_QARN_ID");
        ASSERT_NE(code, "?");
        ASSERT_NE(accession, "?");
        EXPECT_EQ(finishing_test::wait_for_worker(id), "finished " + code + "\n");
        EXPECT_NE(read_file(dir + "finishing-steps.txt").find("\ncodes " + code + " " + accession + "\n"),
                  std::string::npos);
        EXPECT_NE(depositAnswer.out.find("<tt>" + accession + "</tt>"), std::string::npos) << depositAnswer.out;
        const std::string title = finishing_test::cell(id, "Entry", "Title");
        const std::string archive = archive_text(id, code);
        if (c.depositFirst) {
            // The upload came once the deposit had begun: refused, the deposited session as it was.
            EXPECT_NE(uploadAnswer.out.find("already been sumbitted"), std::string::npos) << uploadAnswer.out;
            EXPECT_EQ(title, kTitleBefore);
            EXPECT_NE(archive.find(kTitleBefore), std::string::npos);
            EXPECT_FALSE(file_exists(upload_test::upload_dir(id) + "e.str"));
            EXPECT_TRUE(upload_test::uploaded(id).empty());
        } else {
            // The deposit took the uploaded data.
            EXPECT_NE(uploadAnswer.out.find("Data Submitted."), std::string::npos) << uploadAnswer.out;
            EXPECT_NE(title.find("The uploaded title"), std::string::npos) << title;
            EXPECT_NE(archive.find("The uploaded title"), std::string::npos);
            EXPECT_EQ(archive.find(kTitleBefore), std::string::npos);
            EXPECT_EQ(read_file(upload_test::upload_dir(id) + "e.str"), uploaded);
        }
        // Later pages still show the codes.
        const velk_test::RunResult later = upload_test::get("ufid=" + id);
        EXPECT_NE(later.out.find(accession), std::string::npos) << later.out;
    }
}

// An upload of e.str with "Replace" over an earlier e.str, killed at each stop point on its
// way: the next request (the upload page, or a deposit) finds the file the session's data came
// from (the earlier one, unless the table file was written with the new one's data), and
// neither a copy of the other nor the upload's record of its changes.
TEST(SessionHold, AKilledUploadOverAnEarlierFileLeavesFileAndDataTogether)
{
    ASSERT_SITE_LAID_OUT();
    const std::string earlier = entry_titled("The earlier title");
    const std::string later = entry_titled("The later title");
    const struct Case {
        const char* point;
        bool newData; // the table file was written with the later file's data before the kill
        bool depositNext;
    } cases[] = {
        {"session held", false, false},         {"earlier file set aside", false, false},
        {"upload stored", false, true},         {"upload recorded", false, false},
        {"tables written", true, false},        {"tables written", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.point) + (c.depositNext ? ", then a deposit" : ", then the upload page"));
        const std::string id = depositable_session();
        const std::string dir = finishing_test::session_dir(id);
        const std::string folder = upload_test::upload_dir(id);
        ASSERT_NE(upload_replacing(id, "e.str", earlier).out.find("Data Submitted."), std::string::npos);
        upload_test::get("ufid=" + id);
        const velk_test::RunResult killed = upload_replacing(id, "e.str", later, {{"VELK_STOP_AT", c.point}});
        ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.out << killed.err;

        const std::string& expected = c.newData ? later : earlier;
        const char* expectedTitle = c.newData ? "The later title" : "The earlier title";
        std::string code;
        if (c.depositNext) {
            deposit(id);
            code = finishing_test::cell(id, "Entry", "Assigned_QARN_deposition_code");
            EXPECT_EQ(finishing_test::wait_for_worker(id), "finished " + code + "\n");
        } else {
            upload_test::get("ufid=" + id);
        }
        EXPECT_NE(finishing_test::cell(id, "Entry", "Title").find(expectedTitle), std::string::npos);
        EXPECT_TRUE(file_exists(folder + "e.str") && read_file(folder + "e.str") == expected)
            << "the stored file is not the one of the data";
        EXPECT_EQ(files_in(folder), std::set<std::string>{"e.str"});
        EXPECT_EQ(upload_test::uploaded(id).size(), 1u);
        for (const std::string& f : files_in(dir)) EXPECT_FALSE(is_staged_file_name(f)) << f;
        if (c.depositNext) {
            // The archive holds the data of the file it imports, and no other copy.
            EXPECT_NE(archive_text(id, code).find(expectedTitle), std::string::npos);
            std::set<std::string> uploads;
            const std::set<std::string> module = finishing_test::cvs_module_files(code);
            for (const std::string& f : module)
                if (f.rfind("upload/", 0) == 0) uploads.insert(f);
            EXPECT_EQ(uploads, std::set<std::string>{"upload/e.str"});
            EXPECT_EQ(module.count(kSessionHoldFile), 0u);
        }
    }
}

// An upload stopped with its change to the upload folder half made, whose hold was let go as if
// its work were whole (a marker that could not be written): the session's next change of the
// folder (an upload, a delete) first finishes the stopped one by what the table file holds, the
// earlier file coming back, and records its own apart, so that its commit removes no copy it
// did not set aside.
TEST(SessionHold, AStoppedChangeIsFinishedBeforeTheNextChangeOfTheFolder)
{
    ASSERT_SITE_LAID_OUT();
    const std::string earlier = entry_titled("The earlier title");
    const std::string later = entry_titled("The later title");
    const struct Case {
        const char* what;
        std::function<velk_test::RunResult(const std::string& id)> next;
        std::set<std::string> files; // the upload folder's files afterwards
    } cases[] = {
        {"an upload of another file",
         [](const std::string& id) { return upload_test::upload(id, "f.png", "a picture\n", "Image", {}); },
         {"e.str", "f.png", "g.png"}},
        {"a delete of another file",
         [](const std::string& id) {
             return upload_test::get("ufid=" + id + "&upload_submit=get_file&file_del_num=0&upload_fname=g.png");
         },
         {"e.str"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = depositable_session();
        const std::string dir = finishing_test::session_dir(id);
        const std::string folder = upload_test::upload_dir(id);
        ASSERT_NE(upload_replacing(id, "e.str", earlier).out.find("Data Submitted."), std::string::npos);
        ASSERT_EQ(upload_test::upload(id, "g.png", "another picture\n", "Image", {}).status, 0);
        upload_test::get("ufid=" + id);
        ASSERT_EQ(upload_replacing(id, "e.str", later, {{"VELK_STOP_AT", "upload stored"}}).status, 128 + SIGKILL);
        ASSERT_TRUE(file_exists(folder + ".upload-journal"));
        velk_test::write_file(dir + kSessionHoldFile, "");

        const velk_test::RunResult r = c.next(id);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(finishing_test::cell(id, "Entry", "Title").find("The earlier title"), std::string::npos);
        EXPECT_TRUE(file_exists(folder + "e.str") && read_file(folder + "e.str") == earlier)
            << "the stored file is not the one of the data";
        EXPECT_EQ(files_in(folder), c.files);
    }
}

// The session's e.str uploaded (`earlier`), then a second upload of it stopped once the earlier
// file is set aside: its journal is left in the upload folder.
void stop_with_earlier_set_aside(const std::string& id, const std::string& earlier)
{
    ASSERT_NE(upload_replacing(id, "e.str", earlier).out.find("Data Submitted."), std::string::npos);
    upload_test::get("ufid=" + id);
    ASSERT_EQ(upload_replacing(id, "e.str", entry_titled("The later title"), {{"VELK_STOP_AT", "earlier file set aside"}})
                  .status,
              128 + SIGKILL);
    ASSERT_TRUE(file_exists(upload_test::upload_dir(id) + ".upload-journal"));
}

// The journal of an upload stopped with the earlier e.str set aside, followed by the first line
// of a second change (a "tables" line of a state the table file never had): no upload writes a
// journal of two changes, and the next holder acts on neither, so that the earlier file, which
// the session's data came from, is not removed as if the table file had been written.
TEST(SessionHold, AJournalOfTwoChangesRemovesNoFileSetAside)
{
    ASSERT_SITE_LAID_OUT();
    const std::string earlier = entry_titled("The earlier title");
    const std::string id = depositable_session();
    const std::string folder = upload_test::upload_dir(id);
    const std::string journal = folder + ".upload-journal";
    ASSERT_NO_FATAL_FAILURE(stop_with_earlier_set_aside(id, earlier));
    ASSERT_EQ(read_file(journal).rfind("tables ", 0), 0u) << read_file(journal);
    std::ofstream(journal, std::ios::app) << "tables 0:0:0:0:0:0\n";

    EXPECT_EQ(upload_test::get("ufid=" + id).status, 0);
    EXPECT_NE(finishing_test::cell(id, "Entry", "Title").find("The earlier title"), std::string::npos);
    bool kept = false;
    for (const std::string& f : files_in(folder)) kept = kept || read_file(folder + f) == earlier;
    EXPECT_TRUE(kept) << "the file the session's data came from was removed";
    EXPECT_FALSE(file_exists(journal));
}

// A journal the session's next change cannot remove (a file mounted over its name, which no
// unlink removes) is never continued by that change: the upload, whose file the converter cannot
// read, is refused before it changes anything, the earlier e.str in place and the failure told,
// rather than recording its change behind the old one in a journal that then reads as no
// upload's, which would leave the refused file in place of the one the data came from.
TEST(SessionHold, AJournalThatCannotBeRemovedIsNotContinued)
{
    ASSERT_SITE_LAID_OUT();
    const std::string earlier = entry_titled("The earlier title");
    const std::string id = depositable_session();
    const std::string folder = upload_test::upload_dir(id);
    const std::string journal = folder + ".upload-journal";
    ASSERT_NO_FATAL_FAILURE(stop_with_earlier_set_aside(id, earlier));
    if (geteuid() != 0 || mount(journal.c_str(), journal.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "no file can be mounted here: the test needs the right to mount";
    const std::unique_ptr<const std::string, void (*)(const std::string*)> unmount(
        &journal, [](const std::string* path) { umount2(path->c_str(), MNT_DETACH); });

    const velk_test::RunResult r = upload_replacing(id, "e.str", "data_x\nsave_a\n   _Entry.ID 1\nsave_\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(file_exists(folder + "e.str") && read_file(folder + "e.str") == earlier)
        << "the stored file is not the one of the data";
    EXPECT_NE(finishing_test::cell(id, "Entry", "Title").find("The earlier title"), std::string::npos);
    EXPECT_NE(upload_test::message_text(id).find("could not be stored on the server"), std::string::npos)
        << upload_test::message_text(id);
}

// The work folders a conversion makes in the session folder (".coordinates." and a suffix of its
// own) go with the next holder when the one that made them was stopped, a link of such a name as
// a link; while the last holder let the hold go with its work whole, none counts as left.
TEST(SessionHold, WorkFoldersOfAStoppedHolderGoWithTheNextHolder)
{
    ASSERT_SITE_LAID_OUT();
    velk_test::TempDir outside;
    velk_test::write_file(outside.file("kept.txt"), "outside the session\n");
    const std::string entry = entry_titled("A title");
    const struct Case {
        const char* what;
        bool stopped; // the holder before was killed
        bool link;    // the work folder's name is a link to a folder outside the session
    } cases[] = {
        {"a folder left by a holder killed while it held the session", true, false},
        {"a link of that name to a folder outside the session", true, true},
        {"a folder while the last holder let the hold go whole", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = depositable_session();
        const std::string work = finishing_test::session_dir(id) + kConversionWorkFolderPrefix + "Ab12Cd";
        const velk_test::RunResult before =
            c.stopped ? upload_replacing(id, "e.str", entry, {{"VELK_STOP_AT", "session held"}}) : upload_test::get("ufid=" + id);
        ASSERT_EQ(before.status, c.stopped ? 128 + SIGKILL : 0);
        if (c.link) {
            ASSERT_EQ(symlink(outside.file("").c_str(), work.c_str()), 0);
        } else {
            std::filesystem::create_directory(work);
            velk_test::write_file(work + "/coordinates.cif", "a working copy\n");
        }
        EXPECT_EQ(upload_test::get("ufid=" + id).status, 0);
        EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(work)), !c.stopped);
        EXPECT_EQ(read_file(outside.file("kept.txt")), "outside the session\n");
    }
}

// An upload killed while it is converted leaves its work folder, which holds a second link to the
// stored file: the next request removes the folder, and with it only that link, while the upload
// folder and the tables go back to the earlier file they came from.
TEST(SessionHold, AnUploadKilledWhileItIsConvertedLeavesNoWorkFolderAndEveryFile)
{
    ASSERT_SITE_LAID_OUT();
    const std::string earlier = entry_titled("The earlier title");
    const std::string id = depositable_session();
    const std::string session = finishing_test::session_dir(id);
    const std::string folder = upload_test::upload_dir(id);
    ASSERT_NE(upload_replacing(id, "e.str", earlier).out.find("Data Submitted."), std::string::npos);
    const auto work_folders = [&] {
        std::vector<std::string> found;
        for (const std::string& f : files_in(session))
            if (f.rfind(kConversionWorkFolderPrefix, 0) == 0) found.push_back(f);
        return found;
    };
    ASSERT_EQ(upload_replacing(id, "e.str", entry_titled("The later title"),
                               {{"VELK_STOP_AT", "upload placed for its conversion"}})
                  .status,
              128 + SIGKILL);
    const std::vector<std::string> left = work_folders();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(files_in(session + left[0]), std::set<std::string>{"upload.str"});

    EXPECT_EQ(upload_test::get("ufid=" + id).status, 0);
    EXPECT_EQ(work_folders(), std::vector<std::string>{});
    EXPECT_EQ(read_file(folder + "e.str"), earlier);
    EXPECT_EQ(files_in(folder), std::set<std::string>{"e.str"});
    EXPECT_NE(finishing_test::cell(id, "Entry", "Title").find("The earlier title"), std::string::npos);
}

// What requests killed while they held copies left: an upload's request folder (a whole copy
// of the file it received) goes with the next request of any kind (an upload, the upload page,
// the frameset, a form save), while the folder of an upload that still runs stays; a staged file
// of a deposit killed before it put it in place (the session's copy of its row, the worker's
// outcome) goes with the session's next request.
TEST(SessionHold, WhatAKilledRequestLeftIsRemovedByALaterRequest)
{
    ASSERT_SITE_LAID_OUT();
    const std::string area = site_test::Site().root + "/velk/scratch/upload/";
    const std::string entry = entry_titled("A title");
    const auto folders = [&] { return files_in(area); };
    const struct Later {
        const char* what;
        std::function<std::string(const std::string& id)> answer; // what the request answered
    } laters[] = {
        {"the next upload", [&](const std::string& id) { return upload_replacing(id, "e.str", entry).out; }},
        {"the upload page", [](const std::string& id) { return upload_test::get("ufid=" + id).out; }},
        {"the frameset", [](const std::string& id) { return finishing_test::run_cgi("tessivar", "GET", "ufid=" + id).out; }},
        {"a form save",
         [](const std::string& id) {
             return finishing_test::run_cgi("folweth", "POST", "ufid=" + id + "&grpid=entry_information").out;
         }},
    };
    for (const Later& later : laters) {
        SCOPED_TRACE(std::string("request folders, then ") + later.what);
        const std::string killedSession = depositable_session();
        const std::string pausedSession = depositable_session();
        const std::string laterSession = depositable_session();
        // Each case starts from an area without folders, whatever an earlier case left.
        for (const std::string& f : folders()) std::filesystem::remove_all(area + f);
        const std::set<std::string> before = folders();
        // An upload that runs (held at a stop point) beside the killed one, whose own start
        // finds nothing abandoned yet.
        auto paused = std::async(std::launch::async, [&] {
            return upload_replacing(pausedSession, "e.str", entry, {{"VELK_PAUSE_AT", "session held"}});
        });
        const pid_t held = fault_test::paused_process("drunmel");
        ASSERT_GT(held, 0);
        // The paused upload goes on however this case ends.
        const std::unique_ptr<const pid_t, void (*)(const pid_t*)> resume(&held, [](const pid_t* p) { kill(*p, SIGCONT); });
        const std::set<std::string> running = folders();
        ASSERT_EQ(running.size(), before.size() + 1);
        const velk_test::RunResult killed =
            upload_replacing(killedSession, "e.str", entry, {{"VELK_STOP_AT", "session held"}});
        ASSERT_EQ(killed.status, 128 + SIGKILL);
        std::set<std::string> left = folders();
        ASSERT_EQ(left.size(), before.size() + 2);
        std::string killedFolder;
        for (const std::string& f : left)
            if (running.count(f) == 0) killedFolder = f;
        EXPECT_EQ(read_file(area + killedFolder + "/e.str"), entry);

        EXPECT_NE(later.answer(laterSession).find("Content-type:"), std::string::npos);
        left = folders();
        EXPECT_EQ(left.count(killedFolder), 0u) << "the killed request's folder stayed";
        EXPECT_EQ(left.size(), before.size() + 1) << "the running request's folder went";
        kill(held, SIGCONT);
        EXPECT_NE(paused.get().out.find("Data Submitted."), std::string::npos);
        EXPECT_EQ(folders(), before);
    }
    const struct Case {
        const char* point;
        const char* staged; // the destination of the staged file the kill leaves
    } cases[] = {{"session row staged", "depNum_QARN.txt"}, {"outcome staged", "finishing-status.txt"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        const std::string id = depositable_session();
        const std::string dir = finishing_test::session_dir(id);
        const auto staged = [&] {
            std::set<std::string> found;
            for (const std::string& f : files_in(dir))
                if (is_staged_file_name(f)) found.insert(f.substr(0, f.rfind(".part")));
            return found;
        };
        deposit(id, {{"VELK_STOP_AT", c.point}});
        ASSERT_TRUE(fault_test::none_running("casvary"));
        ASSERT_EQ(staged(), std::set<std::string>{c.staged});
        upload_test::get("ufid=" + id);
        EXPECT_TRUE(staged().empty());
        // A repeated deposit completes it.
        deposit(id);
        const std::string code = finishing_test::cell(id, "Entry", "Assigned_QARN_deposition_code");
        EXPECT_EQ(finishing_test::wait_for_worker(id), "finished " + code + "\n");
        EXPECT_TRUE(staged().empty());
    }
}

} // namespace
