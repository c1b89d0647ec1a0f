// The 7-bit filter, the mail program and the staff login check run as processes, the scripts
// from a site laid out in a temporary folder.
#include "OutsideFiles.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace outside_test;
using velk_test::RunOptions;
using velk_test::RunResult;
using velk_test::TempDir;

namespace {

// A site folder W with W/localbin holding the named site scripts.
struct MiniSite : SiteFolder {
    explicit MiniSite(std::initializer_list<const char*> scripts)
        : SiteFolder({"localbin", "velk/config/qarn-velk"}, {}) {
        for (const char* s : scripts)
            install(s, std::string("localbin/") + s);
    }
    std::string bin(const std::string& name) const { return path("localbin/" + name); }
};

TEST(Ulbrathe, KeepsTabLineEndsAndPrintableBytesOfEveryByteValue) {
    std::string all, kept;
    for (int b = 0; b < 256; ++b) {
        all += static_cast<char>(b);
        if (b == 9 || b == 10 || b == 13 || (b >= 0x20 && b <= 0x7E))
            kept += static_cast<char>(b);
    }
    RunOptions o;
    o.stdin_data = all + all;
    RunResult r = velk_test::run_program(velk_test::program_path("ulbrathe"), {}, o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kept + kept);
    EXPECT_NE(r.err.find("dropped 316 bytes"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("0x00 x2"), std::string::npos);
    EXPECT_NE(r.err.find("0xff x2"), std::string::npos);
    EXPECT_EQ(r.err.find("0x09"), std::string::npos);
}

TEST(Ulbrathe, CleanTextPassesSilentlyAndAMissingFileFails) {
    RunOptions o;
    o.stdin_data = "loop_\r\n\t_a.b 1\n";
    RunResult clean = velk_test::run_program(velk_test::program_path("ulbrathe"), {}, o);
    EXPECT_EQ(clean.status, 0);
    EXPECT_EQ(clean.out, o.stdin_data);
    EXPECT_EQ(clean.err, "");
    RunResult missing = velk_test::run_program(velk_test::program_path("ulbrathe"),
                                               {"/nonexistent/file"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("/nonexistent/file"), std::string::npos);
}

std::vector<std::string> spool_messages(const MiniSite& site) {
    std::vector<std::string> texts;
    for (const std::string& name : folder_files(site.path("mail")))
        texts.push_back(velk_test::read_file(site.path("mail/" + name)));
    return texts;
}

struct MailCase {
    const char* name;
    std::vector<std::string> args;
    const char* message;
    int status;
    std::vector<std::string> spoolHas; // texts the one spool file holds; empty: no file
};

const MailCase kMail[] = {
    {"one recipient, plain letter",
     {"annotator@example.org"}, "Subject: hello\n\nbody line\n.\n", 0,
     {"To: annotator@example.org\n", "\nSubject: hello\n\nbody line\n.\n"}},
    {"subject option and two recipients",
     {"-s", "Structure 2XYZ deposited", "a@example.org", "b.c@example.org"}, "text\n", 0,
     {"To: a@example.org, b.c@example.org\n", "Subject: Structure 2XYZ deposited\n\ntext\n"}},
    {"address list in one argument",
     {"a@example.org,b@example.org"}, "x\n", 0, {"To: a@example.org, b@example.org\n"}},
    {"letter with its own MIME headers keeps them as headers",
     {"a@example.org"}, "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"B\"\n\n--B\n",
     0, {"To: a@example.org\nMIME-Version: 1.0\n"}},
    {"shell characters in an address", {"a@example.org;rm -rf /"}, "x\n", 1, {}},
    {"address with a line break", {"a@example.org\nBcc: evil@example.org"}, "x\n", 1, {}},
    {"option-looking address", {"-X", "a@example.org"}, "x\n", 2, {}},
    {"no address", {}, "x\n", 2, {}},
    {"subject with a line break", {"-s", "a\nBcc: x@y", "a@example.org"}, "x\n", 1, {}},
};

TEST(Mail, DeliversOneSpoolFilePerMessageAfterCheckingAddresses) {
    for (const MailCase& c : kMail) {
        SCOPED_TRACE(c.name);
        MiniSite site({"mail", "Mail"});
        std::vector<std::string> args;
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunOptions o;
        o.stdin_data = c.message;
        RunResult r = velk_test::run_program(site.bin("mail"), args, o);
        EXPECT_EQ(r.status, c.status) << r.err;
        std::vector<std::string> spool = spool_messages(site);
        if (c.spoolHas.empty()) {
            EXPECT_TRUE(spool.empty());
            EXPECT_FALSE(r.err.empty());
            continue;
        }
        ASSERT_EQ(spool.size(), 1u);
        for (const std::string& text : c.spoolHas)
            EXPECT_NE(spool[0].find(text), std::string::npos) << spool[0];
        EXPECT_NE(velk_test::read_file(site.path("velk/scratch/outside-programs.log")).find("mail"),
                  std::string::npos);
    }
}

TEST(Mail, CapitalisedNameAndRepeatedMessagesAndTheFaultSetting) {
    MiniSite site({"mail", "Mail"});
    RunOptions o;
    o.stdin_data = "first\n";
    EXPECT_EQ(velk_test::run_program(site.bin("Mail"), {"-s", "one", "a@example.org"}, o)
                  .status, 0);
    o.stdin_data = "second\n";
    EXPECT_EQ(velk_test::run_program(site.bin("mail"), {"a@example.org"}, o).status, 0);
    std::vector<std::string> spool = spool_messages(site);
    ASSERT_EQ(spool.size(), 2u);
    velk_test::write_file(site.path("velk/site/fail-mail"), "");
    RunResult failed = velk_test::run_program(site.bin("mail"), {"a@example.org"}, o);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(spool_messages(site).size(), 2u);
}

// A message whose header lines give it a Message-ID is delivered once, however often it is
// handed over (its sender stopped before it recorded the first hand-over); the repeats end
// well and say so. Messages without an id, with one in their text only, or with one the spool
// cannot name a file by, are delivered each time.
TEST(Mail, AMessageWithAnIdIsDeliveredOnce) {
    const struct Case {
        const char* name;
        std::string message;
        std::size_t delivered; // spool files after three hand-overs
        bool toldOnce;         // the repeats say that the message is in the spool already
    } cases[] = {
        {"an id among the headers", "Message-ID: <qrn1.depositor.s1@host>\nSubject: x\n\nbody\n", 1, true},
        {"an id after a letter's own headers",
         "Subject: x\nmessage-id:  <qrn1.annotator.s1@host> \n\nbody\n", 1, true},
        {"no id", "Subject: x\n\nbody\n", 3, false},
        {"an id in the text only", "Subject: x\n\nMessage-ID: <qrn1.depositor.s1@host>\n", 3, false},
        {"an id that cannot name a file", "Message-ID: <a/b*c@host>\nSubject: x\n\nbody\n", 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MiniSite site({"mail"});
        RunOptions o;
        o.stdin_data = c.message;
        std::string told;
        for (int handOver = 0; handOver < 3; ++handOver) {
            const RunResult r = velk_test::run_program(site.bin("mail"), {"--", "a@example.org"}, o);
            EXPECT_EQ(r.status, 0) << r.err;
            if (handOver > 0) told += r.err;
        }
        const std::vector<std::string> spool = spool_messages(site);
        EXPECT_EQ(spool.size(), c.delivered);
        for (const std::string& text : spool) EXPECT_NE(text.find(c.message), std::string::npos) << text;
        EXPECT_EQ(told.find("is in the spool already") != std::string::npos, c.toldOnce) << told;
    }
}

// Asked whether the spool holds a message of an id, the mail program answers by its exit
// status (0 it does, 1 it does not) and delivers nothing; an id the spool cannot name a file
// by is a usage error.
TEST(Mail, ItTellsWhetherItHoldsAMessageOfAnId) {
    MiniSite site({"mail"});
    RunOptions o;
    o.stdin_data = "Message-ID: <qrn1.depositor.s1@host>\nSubject: x\n\nbody\n";
    const auto holds = [&](const std::string& id) {
        return velk_test::run_program(site.bin("mail"), {"--holds", id}, RunOptions{}).status;
    };
    EXPECT_EQ(holds("qrn1.depositor.s1@host"), 1); // no spool folder yet
    ASSERT_EQ(velk_test::run_program(site.bin("mail"), {"--", "a@example.org"}, o).status, 0);
    const struct Case {
        const char* id;
        int status;
    } cases[] = {
        {"qrn1.depositor.s1@host", 0},
        {"qrn1.annotator.s1@host", 1},
        {"qrn1.depositor.s1", 1},
        {"*", 2},
        {"a/b", 2},
    };
    for (const Case& c : cases) EXPECT_EQ(holds(c.id), c.status) << c.id;
    EXPECT_EQ(spool_messages(site).size(), 1u);
}

// A delivery killed while it read its message leaves its partial letter in the spool (as one
// killed while it wrote the letter leaves its own kind): the next delivery, which holds the
// spool as every delivery does, removes them and delivers its own message whole.
TEST(Mail, ADeliveryKilledMidwayLeavesNoPartialLetterPastTheNext) {
    MiniSite site({"mail"});
    int message[2];
    ASSERT_EQ(pipe(message), 0);
    const pid_t delivery = fork();
    if (delivery == 0) {
        setpgid(0, 0);
        dup2(message[0], 0);
        close(message[0]);
        close(message[1]);
        execl(site.bin("mail").c_str(), "mail", "--", "a@example.org", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(message[0]);
    ASSERT_EQ(write(message[1], "the first half of a letter\n", 27), 27);
    const auto partial = [&] {
        std::vector<std::string> found;
        for (const std::string& name : folder_files(site.path("mail")))
            if (name.rfind(".incoming.", 0) == 0 || name.rfind(".message.", 0) == 0) found.push_back(name);
        return found;
    };
    // The delivery holds the spool and has begun its letter: it waits for the rest.
    for (int waited = 0; partial().empty() && waited < 60000; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(partial().size(), 1u);
    killpg(delivery, SIGKILL);
    int status = 0;
    waitpid(delivery, &status, 0);
    close(message[1]);
    ASSERT_EQ(partial().size(), 1u);
    velk_test::write_file(site.path("mail/.message.Ab12Cd"), "To: a@example.org\n\nhalf a let");

    RunOptions o;
    o.stdin_data = "Subject: x\n\nthe next letter\n";
    const RunResult next = velk_test::run_program(site.bin("mail"), {"--", "a@example.org"}, o);
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_TRUE(partial().empty());
    const std::vector<std::string> spool = spool_messages(site);
    ASSERT_EQ(spool.size(), 1u);
    EXPECT_NE(spool[0].find("the next letter"), std::string::npos);
}

// A password file with one staff login, written by the program's own entry maker.
std::string make_entry(const MiniSite& site, const std::string& login, const std::string& pw) {
    RunOptions o;
    o.stdin_data = pw + "\n";
    RunResult r = velk_test::run_program(site.bin("tulmivarn"), {"--make-entry", login},
                                         o);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

struct LoginCase {
    const char* login;
    const char* password;
    bool viaArgument;
    bool accepted;
};

const LoginCase kLogins[] = {
    {"curator", "s3cret pass", false, true},
    {"curator", "s3cret pass", true, true},
    {"curator", "wrong", false, false},
    {"curator", "", false, false},
    {"other", "s3cret pass", false, false},
    {"curator;ls", "s3cret pass", false, false},
    {"", "s3cret pass", false, false},
};

TEST(Tulmivarn, AcceptsTheOneStaffLoginAndRefusesOthers) {
    MiniSite site({"tulmivarn"});
    const std::string config = site.path("velk/config/qarn-velk/velk-nmr-config.cif");
    const std::string entry = make_entry(site, "curator", "s3cret pass");
    EXPECT_EQ(entry.find("s3cret"), std::string::npos);
    velk_test::write_file(site.path("velk/config/qarn-velk/tulmivarn.passwd"),
                          "# staff\n" + entry);
    for (const LoginCase& c : kLogins) {
        SCOPED_TRACE(std::string(c.login) + " / " + c.password);
        std::vector<std::string> args = {config, c.login};
        RunOptions o;
        if (c.viaArgument)
            args.push_back(c.password);
        else
            o.stdin_data = std::string(c.password) + "\n";
        RunResult r = velk_test::run_program(site.bin("tulmivarn"), args, o);
        if (c.accepted) {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, "OK " + std::string(c.login) + "\n");
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out.rfind("OK", 0), std::string::npos);
        }
    }
}

TEST(Tulmivarn, WithoutAPasswordFileNobodyGetsIn) {
    MiniSite site({"tulmivarn"});
    RunOptions o;
    o.stdin_data = "anything\n";
    RunResult r = velk_test::run_program(
        site.bin("tulmivarn"),
        {site.path("velk/config/qarn-velk/velk-nmr-config.cif"), "curator"}, o);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "REFUSED\n");
}

} // namespace
