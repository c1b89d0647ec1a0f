// The deposition mails through casvary as a CGI process: a mail the site's mail program did
// not take, or took for only some of its addresses, is recorded as failed with where its
// letter lies, and the outcome says so; nothing is reported as sent that was not, nor sent
// short.
#include <string>
#include <vector>

#include <signal.h>

#include "../faults/FaultProcess.h"
#include "DepositionMails.h"
#include "FinishingSite.h"
#include "StagedFile.h"

namespace {

using namespace finishing_test;
using velk_test::file_exists;
using velk_test::read_file;

// Replaces every "{dir}" of the text by the folder.
std::string in_folder(std::string text, const std::string& dir)
{
    for (std::size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, dir);
    return text;
}

TEST(DepositionMails, AMailThatDidNotGoIsRecordedAsFailed)
{
    ASSERT_SITE_LAID_OUT();
    const struct Case {
        const char* name;
        bool preview;
        bool mailFails;         // the site's mail program switched off
        const char* firstAddress; // stored as the first contact's address
        const char* outcome;    // {dir}: the folder the worker wrote its letters to
        const char* mailedTo;   // the spool's one confirmation; "" when nothing reached the spool
    } cases[] = {
        {"deposit, the mail program failing", false, true, "ada@example.org",
         "with errors: depositor mail: the mail program did not take the letter {dir}letter_out (exit status 1): it "
         "was not sent to ada@example.org, alan@example.org; annotator mail: the mail program did not take the "
         "letter {dir}letter_to_annotator.txt (exit status 1): it was not sent to annotators@localhost\n",
         ""},
        {"preview, the mail program failing", true, true, "ada@example.org",
         "failed PREVIEW at preview mail: the mail program did not take the letter {dir}letter_out (exit status 1): "
         "it was not sent to ada@example.org\n",
         ""},
        {"deposit, an address stored before the rule was the mail program's", false, false, "o'brien@example.org",
         "with errors: depositor mail: the letter {dir}letter_out went to alan@example.org but not to "
         "o%27brien%40example.org (percent-encoded), which the mail program does not take\n",
         "To: alan@example.org\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = prepared_session();
        set_cells(id, "Contact_person", {{"Email_address", 0, c.firstAddress}});
        const std::map<std::string, std::string> env =
            c.mailFails ? std::map<std::string, std::string>{{"VELK_FAIL_MAIL", "1"}} : std::map<std::string, std::string>{};
        const std::string body = c.preview
                                     ? "ufid=" + id + "&submit_button=GENERATE+PREVIEW+ONLY&preview+e-mail=ada%40example.org"
                                     : "ufid=" + id + "&submit_button=DEPOSIT+ENTRY&deposit_anyway=yes";
        const velk_test::RunResult answer = run_cgi("casvary", "POST", body, env);
        ASSERT_EQ(answer.status, 0) << answer.err;
        if (c.preview) {
            EXPECT_EQ(wait_for_preview(id), in_folder(c.outcome, preview_dir(id)));
        } else {
            const std::string dir = session_dir(id);
            const std::string code = cell(id, "Entry", "Assigned_QARN_deposition_code");
            EXPECT_EQ(wait_for_worker(id), "finished " + code + " " + in_folder(c.outcome, dir));
            const std::string journal = read_file(dir + "finishing-steps.txt");
            EXPECT_EQ(journal.find("done depositor mail"), std::string::npos) << journal;
            EXPECT_NE(journal.find("failed depositor mail: "), std::string::npos) << journal;
        }
        // The spool holds only what the mail program took: nothing while it fails, and the
        // confirmation for the valid address alone.
        if (c.mailedTo[0] == '\0')
            EXPECT_TRUE(mails_with("To: ").empty());
        else
            EXPECT_EQ(mails_with(c.mailedTo).size(), 1u);
    }
}

// A filled letter that cannot be read back to put its message id in front is not sent as the
// id alone: its mail is recorded as failed, and the other mail of the deposit still goes.
TEST(DepositionMails, ALetterThatCannotBeReadBackIsNotSentAsItsIdAlone)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = prepared_session();
    const std::string dir = session_dir(id);
    const velk_test::RunResult answer = run_cgi("casvary", "POST", "ufid=" + id + "&submit_button=DEPOSIT+ENTRY&deposit_anyway=yes",
                                                {{"VELK_PAUSE_AT", "letter filled"}});
    ASSERT_EQ(answer.status, 0) << answer.err;
    // The worker stops once a letter is filled: the depositor's letter first, then the
    // annotators' notice. The first vanishes before it is read back.
    for (const bool first : {true, false}) {
        const pid_t worker = fault_test::paused_process("casvary");
        ASSERT_GT(worker, 0);
        for (const std::string& f : velk_test::files_in(dir)) {
            if (first && f.rfind("letter_out.", 0) == 0 && is_staged_file_name(f)) {
                ASSERT_EQ(std::remove((dir + f).c_str()), 0);
            }
        }
        kill(worker, SIGCONT);
    }
    const std::string outcome = wait_for_worker(id);
    const std::string code = cell(id, "Entry", "Assigned_QARN_deposition_code");
    EXPECT_EQ(outcome.rfind("finished " + code + " with errors: depositor mail: the letter " + dir +
                                "letter_out could not be written whole (cannot read " + dir + "letter_out.",
                            0),
              0u)
        << outcome;
    EXPECT_NE(outcome.find(" again: No such file or directory): it was not sent to ada@example.org, alan@example.org\n"),
              std::string::npos)
        << outcome;
    EXPECT_TRUE(mails_with(mail_boundary(id.c_str())).empty());
    EXPECT_TRUE(mails_with("Deposition code:   " + code + "\n").empty());
    EXPECT_EQ(mails_with("New VELK-NMR deposition " + code).size(), 1u);
}

// A template part of a letter that the site lacks: the letter is not sent without it, its mail
// is recorded as failed naming the template, and the other mail of a deposit still goes.
TEST(DepositionMails, ALetterWithoutATemplatePartIsNotSent)
{
    ASSERT_SITE_LAID_OUT();
    const struct Case {
        const char* templ;   // the template part taken away
        bool preview;
        const char* outcome; // {dir}: the worker's folder, {cfg}: the configuration folder as configured
        bool letterSent;     // the depositor's (or the preview) letter reached the spool
        bool noticeSent;     // the annotators' notice reached the spool
    } cases[] = {
        {"letter_preview_explain.tmpl", false,
         "finished {code} with errors: depositor mail: the letter {dir}letter_out could not be written whole (cannot "
         "read {cfg}/letter_preview_explain.tmpl: No such file or directory): it was not sent to ada@example.org, "
         "alan@example.org\n",
         false, true},
        {"letter_preview_explain.tmpl", true,
         "failed PREVIEW at preview mail: the letter {dir}letter_out could not be written whole (cannot read "
         "{cfg}/letter_preview_explain.tmpl: No such file or directory): it was not sent to ada@example.org\n",
         false, false},
        {"letter_ack.tmpl", false,
         "finished {code} with errors: depositor mail: the letter {dir}letter_out could not be written whole (cannot "
         "read {cfg}/letter_ack.tmpl: No such file or directory): it was not sent to ada@example.org, "
         "alan@example.org\n",
         false, true},
        {"letter_preview.tmpl", true,
         "failed PREVIEW at preview mail: the letter {dir}letter_out could not be written whole (cannot read "
         "{cfg}/letter_preview.tmpl: No such file or directory): it was not sent to ada@example.org\n",
         false, false},
        {"letter_to_annotator_template.txt", false,
         "finished {code} with errors: annotator mail: the notice {dir}letter_to_annotator.txt could not be written "
         "whole (cannot read {cfg}/letter_to_annotator_template.txt: No such file or directory): it was not sent to "
         "annotators@localhost\n",
         true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.templ) + (c.preview ? ", preview" : ", deposit"));
        const std::string templ = Site().config + "/" + c.templ;
        ASSERT_EQ(rename(templ.c_str(), (templ + ".away").c_str()), 0);
        const std::string id = prepared_session();
        const std::string body =
            c.preview ? "ufid=" + id + "&submit_button=GENERATE+PREVIEW+ONLY&preview+e-mail=ada%40example.org"
                      : "ufid=" + id + "&submit_button=DEPOSIT+ENTRY&deposit_anyway=yes&submit_send_file_back=yes";
        const velk_test::RunResult answer = run_cgi("casvary", "POST", body);
        const std::string outcome = c.preview ? wait_for_preview(id) : wait_for_worker(id);
        ASSERT_EQ(rename((templ + ".away").c_str(), templ.c_str()), 0);
        ASSERT_EQ(answer.status, 0) << answer.err;
        const std::string code = c.preview ? "PREVIEW" : cell(id, "Entry", "Assigned_QARN_deposition_code");
        std::string expected = in_folder(c.outcome, c.preview ? preview_dir(id) : session_dir(id));
        // The configured folder ends in "/", and the mails put one more between it and a name.
        for (const auto& [key, value] : {std::pair<std::string, std::string>{"{cfg}", Site().config + "/"},
                                         std::pair<std::string, std::string>{"{code}", code}})
            for (std::size_t at; (at = expected.find(key)) != std::string::npos;) expected.replace(at, key.size(), value);
        EXPECT_EQ(outcome, expected);
        // A letter carries the session's boundary; the notice names the deposition.
        EXPECT_EQ(mails_with(mail_boundary(id.c_str())).size(), c.letterSent ? 1u : 0u);
        EXPECT_EQ(mails_with("New VELK-NMR deposition " + code).size(), c.noticeSent ? 1u : 0u);
    }
}

// The letter with the NMR-STAR file says what the file is for what the letter is: the
// deposit's confirmation, for an entry deposited and final, has no word of a preview or of a
// deposit still to come; the preview says that it deposits nothing and what to do with the
// file. Both explain the attachment just before its part. Only a deposit's letter carries the
// message id by which it is delivered once.
TEST(DepositionMails, TheLetterSaysWhatItsAttachmentIs)
{
    ASSERT_SITE_LAID_OUT();
    const std::string explanation =
        "\nThe attached file is the NMR-STAR text of your entry, made by the data bank's programs from\n"
        "the forms of your deposition session when this message was written.\n\n--";
    const struct Case {
        const char* name;
        bool preview;
        std::vector<std::string> has;
        std::vector<std::string> lacks;
    } cases[] = {
        {"deposit with the depositor's copy of the file", false,
         {"Thank you for your deposition to the data bank on ", "Deposition code:   ", "\nMessage-ID: <qrn"},
         {"preview", "deposits nothing", "not deposited", "as it stands now", "deposit when it is right",
          "deposit the entry when it is right"}},
        {"preview", true,
         {"This is a preview of the NMR-STAR file made from your deposition session",
          "A preview deposits nothing: while the entry is not deposited yet, check the attached file,\n"
          "correct the forms where needed and deposit the entry when it is right.\n",
          "Below is the output of the program that generated the NMR-STAR file:\n\n"},
         {"Thank you for your deposition", "Message-ID:"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = prepared_session();
        const std::string body =
            c.preview ? "ufid=" + id + "&submit_button=GENERATE+PREVIEW+ONLY&preview+e-mail=ada%40example.org"
                      : "ufid=" + id + "&submit_button=DEPOSIT+ENTRY&deposit_anyway=yes&submit_send_file_back=yes";
        ASSERT_EQ(run_cgi("casvary", "POST", body).status, 0);
        const std::string code = c.preview ? "PREVIEW" : cell(id, "Entry", "Assigned_QARN_deposition_code");
        ASSERT_EQ(c.preview ? wait_for_preview(id) : wait_for_worker(id), "finished " + code + "\n");
        const std::vector<std::string> letters = mails_with(mail_boundary(id.c_str()));
        ASSERT_EQ(letters.size(), 1u);
        // The letter's text, up to the attachment's part headers.
        const std::string& letter = letters[0];
        const std::string text = letter.substr(0, letter.find("Content-Disposition: attachment;"));
        EXPECT_NE(text.find(explanation + mail_boundary(id.c_str()) + "\nContent-Type: text/plain;"),
                  std::string::npos)
            << text;
        EXPECT_NE(letter.find("filename=\"qrn" + code + ".nmrstr\""), std::string::npos);
        // The deposit's text above its attachment: the report of a preview never comes in.
        const std::string own = c.preview ? text : text.substr(0, text.find(explanation));
        for (const std::string& words : c.has) EXPECT_NE(own.find(words), std::string::npos) << words << "\n" << own;
        for (const std::string& words : c.lacks) EXPECT_EQ(own.find(words), std::string::npos) << words << "\n" << own;
    }
}

} // namespace
