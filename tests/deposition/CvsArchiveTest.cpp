// Tests of the cvs archive operations against a real local repository made with Debian's
// cvs, and of the reporting byte copy.
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CvsArchive.h"
#include "HangingProgram.h"
#include "LeftBehind.h"
#include "TestSupport.h"
#include "VelkGlobals.h"

namespace {

using velk_test::TempDir;
using velk_test::file_exists;
using velk_test::read_file;
using velk_test::run_program;
using velk_test::write_file;

const char kCvs[] = "/usr/bin/cvs";

velk_test::RunResult cvs(const std::vector<std::string>& args, const std::string& cwd) {
    velk_test::RunOptions options;
    options.cwd = cwd;
    return run_program(kCvs, args, options);
}

// A session folder as the finishing program leaves it: binary table files, the NMR-STAR
// and interface files and an upload folder.
struct Session {
    std::vector<std::pair<std::string, std::string>> files{
        {"Table-db.odb", std::string("ODB\0\x01\xff\x7f binary", 15)},
        {"StateObj.odb", std::string("\0\0\0\x10", 4)},
        // Bytes of a table file that read as cvs keywords: a checkout gives them back as
        // they are only when the file went in as binary.
        {"QarnUtils.odb", std::string("\0$Id$\0$Revision$ $Log$\n\x01", 24)},
        {"new-entry.str", "data_new\n_Entry.ID 1\n"},
        {"upload/shifts file.str", "loop_\n_Atom_chem_shift.ID\n1\nstop_\n"},
        {"empty.txt", ""},
    };

    void write_into(const std::string& dir) const {
        mkdir(dir.c_str(), 0770);
        mkdir((dir + "/upload").c_str(), 0770);
        for (const auto& [name, content] : files) write_file(dir + "/" + name, content);
    }
};

struct CvsArchiveTest : ::testing::Test {
    TempDir tmp;
    std::string root = tmp.file("cvsroot");

    void SetUp() override {
        ASSERT_TRUE(file_exists(kCvs)) << "cvs is needed: scripts/install-deps.sh";
        velk_set_text(VELK_CVS_COMMAND, kCvs);
        ASSERT_EQ(cvs({"-d", root, "init"}, tmp.path()).status, 0);
    }
    void TearDown() override {
        velk_set_text(VELK_CVS_COMMAND, "");
        velk_set_text(VELK_CVS_ARCHIVE_PATH, "");
        velk_set_text(VELK_ARCHIVE_DIRECTORY, "");
        velk_set_text(VELK_SYS_TMP_PATH, "");
    }
};

// Session folders whose names hold shell characters are imported as that one folder and
// come back byte for byte, the binary table files among them.
TEST_F(CvsArchiveTest, ImportedSessionChecksOutByteIdentical) {
    const std::vector<std::string> names = {"2026-12-17.plain.1", "it's a; `x` $HOME !1 dir"};
    int n = 0;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const Session session;
        const std::string dir = tmp.file(name);
        session.write_into(dir);
        const std::string project = "QARN-" + std::to_string(++n);
        std::ostringstream log;
        add_to_cvs(root.c_str(), project.c_str(), dir.c_str(), (dir + "/cvslog.txt").c_str(), log);

        EXPECT_EQ(log.str().rfind("Command was: ", 0), 0u) << log.str();
        EXPECT_EQ(log.str().find("Failed cvs check-in"), std::string::npos) << log.str();
        EXPECT_NE(read_file(dir + "/cvslog.txt").find("No conflicts created by this import"),
                  std::string::npos);

        const std::string out = "out" + std::to_string(n);
        ASSERT_EQ(cvs({"-d", root, "checkout", "-d", out, project}, tmp.path()).status, 0);
        for (const auto& [file, content] : session.files)
            EXPECT_EQ(read_file(tmp.file(out + "/" + file)), content) << file;
    }
}

TEST_F(CvsArchiveTest, FailuresAreReportedWithTheCommand) {
    const std::string dir = tmp.file("session");
    Session().write_into(dir);
    struct Case {
        const char* what;
        std::string root;
        std::string dir;
    } cases[] = {
        {"no repository", tmp.file("missing-root"), dir},
        {"no session folder", root, tmp.file("missing-session")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ostringstream log;
        add_to_cvs(c.root.c_str(), "QARN-9", c.dir.c_str(), (dir + "/cvslog.txt").c_str(), log);
        EXPECT_NE(log.str().find("\nFailed cvs check-in for cd "), std::string::npos) << log.str();
    }
}

// A cvs that hangs is ended with what it started at the site's bound: the import fails, is
// reported, and leaves no module behind.
TEST_F(CvsArchiveTest, ACvsThatHangsIsEndedAtTheBound) {
    const std::string dir = tmp.file("session");
    Session().write_into(dir);
    const std::string hanging = tmp.file("hanging-cvs");
    velk_set_text(VELK_CVS_COMMAND, hanging.c_str());
    std::ostringstream log;
    const int status = bounded_test::ended_at_the_bound(hanging, [&] {
        return add_to_cvs(root.c_str(), "QARN-8", dir.c_str(), (dir + "/cvslog.txt").c_str(), log);
    });
    EXPECT_NE(status, 0);
    EXPECT_NE(log.str().find("\nFailed cvs check-in for cd "), std::string::npos) << log.str();
    EXPECT_FALSE(file_exists(root + "/QARN-8"));
}

// What cvs leaves behind, wherever it went, is ended as soon as cvs has ended: the import
// stands, and is over long before the site's bound.
TEST_F(CvsArchiveTest, WhatCvsLeavesBehindIsEndedWithIt) {
    const leftover_test::SiteBound bound(30);
    const std::string leaving = tmp.file("leaving-cvs"), pid = tmp.file("left.pid");
    int n = 0;
    for (const leftover_test::Escape& e : leftover_test::kEscapes) {
        SCOPED_TRACE(e.what);
        const std::string dir = tmp.file("session" + std::to_string(++n));
        Session().write_into(dir);
        std::remove(pid.c_str());
        write_file(leaving, "#!/bin/bash\n" + leftover_test::left_behind(e, "exec sleep 600", pid) + "exec " + kCvs +
                                " \"$@\"\n");
        chmod(leaving.c_str(), 0700);
        velk_set_text(VELK_CVS_COMMAND, leaving.c_str());
        std::ostringstream log;
        const std::string project = "QARN-" + std::to_string(20 + n);
        const auto ran = bounded_test::within(
            std::chrono::seconds(20), "the import",
            [&] { return add_to_cvs(root.c_str(), project.c_str(), dir.c_str(), (dir + "/cvslog.txt").c_str(), log); },
            [&] { leftover_test::gone(pid); });
        EXPECT_EQ(ran.result, 0) << log.str();
        EXPECT_LT(ran.took, std::chrono::seconds(10));
        EXPECT_TRUE(leftover_test::gone(pid)) << "what cvs left runs on";
        EXPECT_TRUE(file_exists(root + "/" + project + "/new-entry.str,v"));
    }
}

// The import log is the session's own file: a link planted at its name is not followed.
TEST_F(CvsArchiveTest, ImportLogLinkIsNotFollowed) {
    const std::string dir = tmp.file("session");
    Session().write_into(dir);
    write_file(tmp.file("victim"), "keep\n");
    ASSERT_EQ(symlink(tmp.file("victim").c_str(), (dir + "/cvslog.txt").c_str()), 0);
    std::ostringstream log;
    add_to_cvs(root.c_str(), "QARN-3", dir.c_str(), (dir + "/cvslog.txt").c_str(), log);
    EXPECT_EQ(read_file(tmp.file("victim")), "keep\n");
    EXPECT_NE(log.str().find("Failed cvs check-in for "), std::string::npos);
}

TEST_F(CvsArchiveTest, WithoutLogNameNothingIsWrittenOnSuccess) {
    const std::string dir = tmp.file("session");
    Session().write_into(dir);
    std::ostringstream log;
    testing::internal::CaptureStdout();
    add_to_cvs(root.c_str(), "QARN-4", dir.c_str(), nullptr, log);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log.str(), "");
    EXPECT_FALSE(file_exists(dir + "/cvslog.txt"));
    EXPECT_EQ(cvs({"-d", root, "checkout", "-d", "out4", "QARN-4"}, tmp.path()).status, 0);
    EXPECT_EQ(read_file(tmp.file("out4/new-entry.str")), "data_new\n_Entry.ID 1\n");
}

// A deposit imports its own files, every one of them (also names cvs ignores of itself), and
// none of the session's other deposits (a copy made from a deposited session may hold them), nor
// the import's own log, nor what a deposit writes only after its import (an earlier deposit's
// outcome, letters and their logs), nor any writer's staged file; the folder it stages them in
// goes again.
TEST_F(CvsArchiveTest, ADepositImportsItsOwnFilesOnly) {
    const std::string dir = tmp.file("session") + "/";
    Session().write_into(dir);
    for (const char* name : {"qrn0Q0R2W4.nmrif", "qrn0Q0R2W4.str", "qrn0Q0R2W4_conversion_log.txt",
                             "qrn0Q0R2W3.nmrif", "qrn0Q0R2W3.nmrif.post.nmrstr", "qrn0Q0R2W3_conversion_log.txt",
                             "qrnPREVIEW.str", "upload/qrn0Q0R2W3.str", "shifts.str~", "core", "old.bak",
                             "cvslog.txt", "finishing-status.txt", "letter_out", "letter_to_annotator.txt",
                             "emergency_letter_to_annotator.txt", "mail_template.log", "zemtlog.txt",
                             "finishing-status.txt.partq7Zk0a", "Table-db.odb.part3xY9Qb",
                             "upload/shifts file.str.partAb12Cd", "upload/letter_out", "report.part1.pdf",
                             "finishing-steps.txt"})
        write_file(dir + name, std::string("content of ") + name);
    std::ostringstream log;
    EXPECT_EQ(add_deposit_to_cvs(root.c_str(), "qrn0Q0R2W4", dir, "0Q0R2W4", dir + "cvslog.txt", log), 0)
        << log.str() << read_file(dir + "cvslog.txt");
    std::set<std::string> expected;
    for (const auto& [name, content] : Session().files) expected.insert(name);
    for (const char* name : {"qrn0Q0R2W4.nmrif", "qrn0Q0R2W4.str", "qrn0Q0R2W4_conversion_log.txt",
                             "upload/qrn0Q0R2W3.str", "shifts.str~", "core", "old.bak", "upload/letter_out",
                             "report.part1.pdf", "finishing-steps.txt"})
        expected.insert(name);
    EXPECT_EQ(velk_test::cvs_module_files(root + "/qrn0Q0R2W4"), expected);
    EXPECT_FALSE(file_exists(dir + kCvsStageFolder));
    EXPECT_EQ(read_file(dir + "qrn0Q0R2W3.nmrif"), "content of qrn0Q0R2W3.nmrif");
}

// The names the archive cannot hold are those the installed cvs leaves out of an import asked to
// ignore nothing, or cannot write: a file named CVS, the files a ".cvsignore" names (here: all
// beside it), and a name too long once ",v" is added. Every name of cvs's own list of names to
// ignore is imported. The archive check of names says the same.
TEST_F(CvsArchiveTest, TheNamesTheArchiveCannotHoldAreThoseCvsLeavesOut) {
    const std::vector<std::string> ignoredByDefault = {
        "RCS", "SCCS", "core", "x.o", "a~", "#a", ".#a", ",a", "a.orig", "a.rej", "a.old", "a.bak", "a.a",
        "a.so", "a.Z", "a.elc", "a.ln", "tags", "TAGS", ".make.state", ".nse_depinfo", "_$a", "a$", "cvslog.x",
        "CVS.adm", "RCSLOG", "a.olb", "a.obj", "a.exe", "a.BAK", ".del-a", std::string(253, 'n')};
    const std::string dir = tmp.file("default-list");
    Session().write_into(dir);
    for (const std::string& name : ignoredByDefault) {
        write_file(dir + "/upload/" + name, "content of " + name);
        EXPECT_EQ(cvs_unarchivable_name(name), nullptr) << name;
    }
    std::ostringstream log;
    EXPECT_EQ(add_to_cvs(root.c_str(), "QARN-D", dir.c_str(), nullptr, log), 0) << log.str();
    const std::set<std::string> module = velk_test::cvs_module_files(root + "/QARN-D");
    for (const std::string& name : ignoredByDefault) EXPECT_EQ(module.count("upload/" + name), 1u) << name;

    const struct {
        std::string name;
        const char* content;
    } leftOut[] = {{"CVS", "a shift list"}, {".cvsignore", "*\n"}, {std::string(254, 'n'), "a shift list"}};
    int n = 0;
    for (const auto& c : leftOut) {
        SCOPED_TRACE(c.name.substr(0, 12));
        EXPECT_NE(cvs_unarchivable_name(c.name), nullptr);
        const std::string session = tmp.file("left-out-" + std::to_string(++n));
        Session().write_into(session);
        write_file(session + "/upload/" + c.name, c.content);
        std::ostringstream failed;
        EXPECT_NE(add_to_cvs(root.c_str(), ("QARN-L" + std::to_string(n)).c_str(), session.c_str(), nullptr, failed),
                  0);
        EXPECT_NE(failed.str().find("Failed cvs check-in for "), std::string::npos) << failed.str();
        if (c.name == "CVS") {
            EXPECT_NE(failed.str().find("upload/CVS among them (cvs keeps its own records"), std::string::npos)
                << failed.str();
        }
    }
}

// An import that ends badly, or that ends well and leaves files out, fails and leaves no part
// of a module behind, so that a repeated import starts anew (a stand-in for cvs that files
// one of the session's files only).
TEST_F(CvsArchiveTest, AnImportThatLeavesFilesOutFailsAndLeavesNoModule) {
    const std::string dir = tmp.file("session");
    Session().write_into(dir);
    for (const int exitStatus : {1, 0}) {
        SCOPED_TRACE("cvs ends with status " + std::to_string(exitStatus));
        const std::string script = tmp.file("partial-cvs");
        write_file(script, "#!/bin/sh\n# -d root import ... project vendor release\nroot=$2\n"
                           "eval project=\\${$(($# - 2))}\n: > \"$root/$project/new-entry.str,v\"\nexit " +
                               std::to_string(exitStatus) + "\n");
        chmod(script.c_str(), 0700);
        velk_set_text(VELK_CVS_COMMAND, script.c_str());
        const std::string project = "QARN-P" + std::to_string(exitStatus);
        std::ostringstream log;
        EXPECT_NE(add_to_cvs(root.c_str(), project.c_str(), dir.c_str(), nullptr, log), 0);
        EXPECT_NE(log.str().find("Failed cvs check-in for "), std::string::npos) << log.str();
        EXPECT_FALSE(file_exists(root + "/" + project));
        if (exitStatus == 0) {
            EXPECT_NE(log.str().find("lacks 5 of the imported files"), std::string::npos) << log.str();
        }
    }
}

// A commit of a changed archive folder reaches the repository, its output stays in the
// working copy's own folder; archive names that are not single plain names run nothing.
TEST_F(CvsArchiveTest, CommitOfArchiveFolder) {
    const std::string seed = tmp.file("seed");
    mkdir(seed.c_str(), 0770);
    mkdir((seed + "/archive").c_str(), 0770);
    mkdir((seed + "/archive/qarn1").c_str(), 0770);
    mkdir((seed + "/other").c_str(), 0770);
    write_file(seed + "/archive/qarn1/entry.str", "first\n");
    write_file(seed + "/other/secret.str", "first\n");
    ASSERT_EQ(cvs({"-d", root, "import", "-m", "seed", "annot", "V", "R"}, seed).status, 0);
    ASSERT_EQ(cvs({"-d", root, "checkout", "annot"}, tmp.path()).status, 0);
    const std::string annot = tmp.file("annot");
    mkdir(tmp.file("scratch").c_str(), 0770);
    velk_set_text(VELK_SYS_TMP_PATH, (tmp.file("scratch") + "/").c_str());
    velk_set_text(VELK_CVS_ARCHIVE_PATH, root.c_str());
    write_file(annot + "/archive/qarn1/entry.str", "second\n");
    write_file(annot + "/other/secret.str", "changed\n");

    const char* hostile[][2] = {{"..", "other"}, {"archive/..", "other"},
                                {"/", "other"},  {"archive", "../other"},
                                {"archive", "."}, {"", "qarn1"}};
    for (const auto& h : hostile) {
        SCOPED_TRACE(std::string(h[0]) + " | " + h[1]);
        velk_set_text(VELK_ARCHIVE_DIRECTORY, h[0]);
        update_cvs_archive_directory(h[1], annot.c_str());
        EXPECT_FALSE(file_exists(annot + "/cvs.log"));
    }

    velk_set_text(VELK_ARCHIVE_DIRECTORY, "archive");
    update_cvs_archive_directory("qarn1", annot.c_str());
    EXPECT_TRUE(file_exists(annot + "/cvs.log"));
    ASSERT_EQ(cvs({"-d", root, "checkout", "-d", "fresh", "annot"}, tmp.path()).status, 0);
    EXPECT_EQ(read_file(tmp.file("fresh/archive/qarn1/entry.str")), "second\n");
    EXPECT_EQ(read_file(tmp.file("fresh/other/secret.str")), "first\n");
}

TEST(CopyFile, CodesAndTexts) {
    TempDir tmp;
    write_file(tmp.file("data"), std::string("a\0b\nc", 5));
    write_file(tmp.file("empty"), "");
    struct Case {
        const char* src;
        const char* dst;
        int code;
        const char* text; // the log line
        bool dstExists;
    } cases[] = {
        {"data", "copy", COPY_FILE_OK, "About to copy ", true},
        {"empty", "empty-copy", COPY_FILE_OK, "About to copy ", true},
        {"missing", "never", COPY_FILE_NO_SOURCE, "Cannot open ", false},
        {"data", "no-dir/copy", COPY_FILE_NO_DESTINATION, "Cannot open ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.src);
        std::ostringstream log;
        const std::string src = tmp.file(c.src);
        const std::string dst = tmp.file(c.dst);
        EXPECT_EQ(copy_file(src.c_str(), dst.c_str(), log), c.code);
        EXPECT_EQ(log.str().rfind(c.text, 0), 0u) << log.str();
        EXPECT_EQ(file_exists(dst), c.dstExists);
        if (c.code == COPY_FILE_OK) {
            EXPECT_EQ(read_file(dst), read_file(src));
            EXPECT_EQ(log.str().find("Error"), std::string::npos);
        }
    }
}

} // namespace
