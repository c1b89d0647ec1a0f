// Session probes over small entries read from CIF text, and the annotators' alert letter
// handed to a stand-in mail program that records its arguments and standard input.
#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>
#include <sys/wait.h>

#include "CapturedLog.h"
#include "CifFileObj.h"
#include "HangingProgram.h"
#include "LeftBehind.h"
#include "SessionProbes.h"
#include "TestSupport.h"
#include "VelkGlobals.h"
#include "jeq_misclib.h"

using velk_test::CapturedLog;
using velk_test::file_exists;
using velk_test::read_file;
using velk_test::TempDir;
using velk_test::write_file;

namespace {

constexpr int CREATE_MODE = 2;

// An entry of the given CIF text (after its data block line), opened as a table file.
class Entry {
public:
    explicit Entry(const std::string& tables)
        : obj_(dir_.file("Table-db.odb").c_str(), CREATE_MODE, 140, "?", 0, 0)
    {
        write_file(dir_.file("entry.cif"), "data_entry_block\n" + tables);
        char* diags = nullptr;
        EXPECT_EQ(obj_.Read(dir_.file("entry.cif").c_str(), diags), 0);
        delete[] diags;
    }
    CifFileObj* get() { return &obj_; }

private:
    TempDir dir_;
    CifFileObj obj_;
};

TEST(SessionProbes, ContinueButton)
{
    struct Case {
        std::string tables;
        bool hit;
        const char* logged;  // part of the log line, or null
    };
    const Case cases[] = {
        {"_Deposited_data_files.ID 1\n", true, nullptr},
        {"_Deposited_data_files.ID 12\n", true, nullptr},
        {"_Deposited_data_files.ID 0\n", false, nullptr},
        {"_Deposited_data_files.ID ?\n", false, nullptr},
        {"_Deposited_data_files.ID -3\n", false, nullptr},
        {"_Deposited_data_files.ID abc\n", false, nullptr},
        {"_Deposited_data_files.Other 1\n", false,
         "No column in table Deposited_data_files called ID.  Cannot continue."},
        {"_Entry.ID 1\n", false, "NO TABLE FOUND CALLED Deposited_data_files.  I'M CONFUSED. "},
    };
    for (const Case& c : cases) {
        CapturedLog log;
        Entry e(c.tables);
        EXPECT_EQ(uploadContinueButtonHit(e.get()), c.hit) << c.tables;
        if (c.logged) {
            EXPECT_NE(log.text().find(c.logged), std::string::npos) << log.text();
        }
    }
}

TEST(SessionProbes, CoordinatesAnswer)
{
    struct Case {
        std::string tables;
        trinaryBool answer;
    };
    const Case cases[] = {
        {"_Entry_interview.QOX_deposition yes\n", TRINARY_TRUE},
        {"_Entry_interview.QOX_deposition Y\n", TRINARY_TRUE},
        {"_Entry_interview.QOX_deposition NO\n", TRINARY_FALSE},
        {"_Entry_interview.QOX_deposition n\n", TRINARY_FALSE},
        {"_Entry_interview.QOX_deposition Yes\n", TRINARY_UNDEFINED},
        {"_Entry_interview.QOX_deposition ?\n", TRINARY_UNDEFINED},
        {"_Entry_interview.Other yes\n", TRINARY_UNDEFINED},
        {"_Entry.ID 1\n", TRINARY_UNDEFINED},
    };
    for (const Case& c : cases) {
        Entry e(c.tables);
        EXPECT_EQ(hasCoords(e.get()), c.answer) << c.tables;
    }
}

TEST(SessionProbes, AssignedCodes)
{
    Entry e("_Entry.Assigned_QARN_deposition_code dep-17\n"
            "_Entry.Assigned_QARN_ID .\n"
            "_Entry.Assigned_QOX_deposition_code D_1000\n");
    CifString dep("old"), acc("old"), dovy("old"), qox("old");
    read_existing_dep_numbers(e.get(), "entry_block", dep, acc, dovy, qox);
    EXPECT_STREQ(dep.Text(), "dep-17");
    EXPECT_STREQ(acc.Text(), "");
    EXPECT_STREQ(dovy.Text(), "D_1000");
    EXPECT_STREQ(qox.Text(), "") << "a missing column empties its code";

    Entry none("_Entry_interview.QOX_deposition yes\n");
    read_existing_dep_numbers(none.get(), "entry_block", dep, acc, dovy, qox);
    EXPECT_STREQ(dep.Text(), "dep-17") << "no Entry table leaves the codes alone";
}

class AlertMail : public ::testing::Test {
protected:
    void SetUp() override
    {
        session = work.path() + "/session 'x' $HOME;`touch pwned`!/";
        mkdir(session.c_str(), 0700);
        stand_in = work.file("mail-stand-in");
        write_file(stand_in, "#!/bin/sh\n"
                             "printf '%s\\n' \"$@\" > \"$MAIL_RECORD.args\"\n"
                             "cat > \"$MAIL_RECORD.stdin\"\n"
                             "exit \"${MAIL_STATUS:-0}\"\n");
        chmod(stand_in.c_str(), 0755);
        setenv("MAIL_RECORD", work.file("record").c_str(), 1);
        velk_set_text(VELK_SESSION_PATH, session.c_str());
        velk_set_text(VELK_QARN_MAIL_PROG, stand_in.c_str());
        velk_set_text(VELK_QARN_MAIL_ANNOTATOR, "annotators@site.example");
        velk_set_text(HT_SERVER_NAME, "http://deposit.example:8080");
    }
    void TearDown() override
    {
        unsetenv("MAIL_RECORD");
        unsetenv("MAIL_STATUS");
        velk_reset_globals();
    }

public:
    TempDir work;
    std::string session, stand_in;
};

TEST_F(AlertMail, LetterReachesTheMailProgramComplete)
{
    CapturedLog log;
    send_mail_to_admins("Conversion failed", "Entry $1 'broke'\nsee log");
    const std::string letter = "Subject: Conversion failed (from: http://deposit.example:8080)\n"
                               "\nEntry $1 'broke'\nsee log\n.\n";
    EXPECT_EQ(read_file(session + "/emergency_letter_to_annotator.txt"), letter);
    EXPECT_EQ(read_file(work.file("record.stdin")), letter);
    // "--" first: no address can pass for an option of the mail program.
    EXPECT_EQ(read_file(work.file("record.args")), "--\nannotators@site.example\n");
    EXPECT_FALSE(file_exists(work.file("pwned")));
    EXPECT_EQ(log.text().find("Failed command"), std::string::npos) << log.text();
}

// The letter goes to the mail program from memory: a session folder that cannot take its
// copy (a full disk) still sends the whole letter, and the result tells whether it went.
TEST_F(AlertMail, LetterGoesOutWholeWhereItsCopyCannotBeWritten)
{
    velk_set_text(VELK_SESSION_PATH, work.file("gone/").c_str());
    CapturedLog log;
    EXPECT_TRUE(send_mail_to_admins("Disk full", "no space"));
    EXPECT_EQ(read_file(work.file("record.stdin")),
              "Subject: Disk full (from: http://deposit.example:8080)\n\nno space\n.\n");
    EXPECT_NE(log.text().find("Failed to open "), std::string::npos) << log.text();
    setenv("MAIL_STATUS", "1", 1);
    EXPECT_FALSE(send_mail_to_admins("Disk full", "no space"));
}

TEST_F(AlertMail, FailuresAreLogged)
{
    struct Case {
        const char* what;
        void (*arrange)(AlertMail&);
        const char* logged;
    };
    const Case cases[] = {
        {"refused letter", [](AlertMail&) { setenv("MAIL_STATUS", "1", 1); }, "Failed command: "},
        {"missing program",
         [](AlertMail& t) { velk_set_text(VELK_QARN_MAIL_PROG, t.work.file("no-mail").c_str()); },
         "Failed command: "},
        {"unwritable session",
         [](AlertMail& t) { velk_set_text(VELK_SESSION_PATH, t.work.file("gone/").c_str()); },
         "Failed to open "},
    };
    for (const Case& c : cases) {
        SetUp();
        c.arrange(*this);
        CapturedLog log;
        send_mail_to_admins("s", "m");
        EXPECT_NE(log.text().find(c.logged), std::string::npos) << c.what << "\n" << log.text();
        unsetenv("MAIL_STATUS");
    }
}

// A mail program that hangs is ended with what it started at the site's bound, and the letter
// counts as not sent.
TEST_F(AlertMail, AMailProgramThatHangsIsEndedAtTheBound)
{
    const std::string hanging = work.file("hanging-mail");
    velk_set_text(VELK_QARN_MAIL_PROG, hanging.c_str());
    CapturedLog log;
    EXPECT_FALSE(bounded_test::ended_at_the_bound(hanging, [&] { return send_mail_to_admins("s", "m"); }));
    EXPECT_NE(log.text().find("ran longer than 1 seconds"), std::string::npos) << log.text();
}

// A mail program may hand the alert letter to a delivery of its own and end before the delivery
// has read it, wherever the delivery went: the letter reaches it whole, and one that hangs is
// ended at the site's bound, the letter not sent.
TEST_F(AlertMail, ALetterHandedOnIsNeverCut)
{
    leftover_test::expect_letters_handed_on_whole(work.path(),
                                                  "Subject: s (from: http://deposit.example:8080)\n\nm\n.\n",
                                                  [] { return send_mail_to_admins("s", "m"); });
}

// A question to the mail program hands nothing on: what the program leaves behind, wherever it
// went, is ended as soon as it has answered, long before the site's bound.
TEST_F(AlertMail, WhatAQuestionLeavesBehindIsEndedWithIt)
{
    const leftover_test::SiteBound bound(30);
    const std::string program = work.file("answering-mail"), pid = work.file("left.pid");
    for (const leftover_test::Escape& e : leftover_test::kEscapes) {
        SCOPED_TRACE(e.what);
        std::remove(pid.c_str());
        write_file(program, "#!/bin/bash\n" + leftover_test::left_behind(e, "exec sleep 600", pid) + "exit 1\n");
        chmod(program.c_str(), 0700);
        velk_set_text(VELK_QARN_MAIL_PROG, program.c_str());
        const auto ran = bounded_test::within(
            std::chrono::seconds(20), "the question", [&] { return ask_mail_program_holds("<m1@site>"); },
            [&] { leftover_test::gone(pid); });
        EXPECT_TRUE(WIFEXITED(ran.result) && WEXITSTATUS(ran.result) == 1) << ran.result;
        EXPECT_LT(ran.took, std::chrono::seconds(10));
        EXPECT_TRUE(leftover_test::gone(pid)) << "what the program left runs on";
    }
}

} // namespace
