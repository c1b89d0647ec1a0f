// The messages of a program that has no file of its own for them: into the site's log (one
// entry, each line escaped behind a mark) or into the file the process names, within the site's
// output limit, the program let go on past it, and never onto the caller's own streams.
#include <gtest/gtest.h>

#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "BoundedRun.h"
#include "CapturedLog.h"
#include "ProgramMessages.h"
#include "TestSupport.h"

namespace {

using velk_test::CapturedLog;
using velk_test::file_exists;
using velk_test::read_file;
using velk_test::TempDir;

// Floods that end by themselves at four times the limit, so that a runner that let one through
// fills nothing.
std::string flood(long long bytes) { return "yes 'a line of chatter' | head -c " + std::to_string(bytes); }

struct Ran {
    RunEnd end;
    std::string callerOut, callerErr; // what reached the process's own standard output and error
};

// Runs the sh lines with their messages given to ProgramMessages, the process's own standard
// output and error caught meanwhile; `answer`, when given, takes the program's output as its
// caller reads it (the messages are then its errors alone).
Ran run_with_messages(const std::string& lines, std::string* answer = nullptr)
{
    TempDir dir;
    std::fflush(nullptr);
    const int keptOut = dup(STDOUT_FILENO), keptErr = dup(STDERR_FILENO);
    const int out = open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(dir.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    Ran ran;
    {
        ProgramStart program = program_in_path({"sh", "-c", lines});
        if (answer != nullptr) program.outCopy = OutputCopy{-1, false, answer, 1024, -1};
        const ProgramMessages messages(program, "the test program",
                                       answer != nullptr ? MessageStreams::ErrorsOnly : MessageStreams::OutputAndErrors);
        ran.end = run_bounded(program, "the test program");
        messages.Tell(ran.end);
    }
    std::fflush(nullptr);
    dup2(keptOut, STDOUT_FILENO);
    dup2(keptErr, STDERR_FILENO);
    for (int fd : {keptOut, keptErr, out, err}) close(fd);
    ran.callerOut = read_file(dir.file("out"));
    ran.callerErr = read_file(dir.file("err"));
    return ran;
}

bool exited_with(const RunEnd& end, int code)
{
    return end.status() >= 0 && WIFEXITED(end.status()) && WEXITSTATUS(end.status()) == code;
}

TEST(ProgramMessages, GoIntoTheSiteLogWithinTheLimitAndTheProgramGoesOn)
{
    const std::string limit = std::to_string(kProgramOutputLimit), kept = std::to_string(kKeptOfCutOutput);
    const struct {
        const char* what;
        std::string lines;
        std::string logged; // in the log's entry
        bool cut;
    } cases[] = {
        {"a line on each stream, in the order written", "echo queued; echo 'warning: slow' >&2",
         "the test program wrote:\n    | queued\n    | warning: slow\n", false},
        {"more than is kept, within the limit", flood(100000),
         "\n    (100000 bytes in all; the first " + kept + " are kept here)\n", false},
        {"a flood of its output past the limit", flood(4 * kProgramOutputLimit),
         "\n    (it wrote more than " + limit + " bytes, past which they were dropped; the first " + kept +
             " are kept here)\n",
         true},
        {"a flood of its errors past the limit", flood(4 * kProgramOutputLimit) + " >&2",
         "(it wrote more than " + limit + " bytes, past which they were dropped", true},
        // A line that looks like one of the log's own entries stays behind the mark.
        {"bytes that are no text, and a line like an entry of the log",
         "printf 'a\\001b\\\\c\\n--> forged entry\\n'", "    | a\\x01b\\\\c\n    | --> forged entry\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string marker = dir.file("went-on");
        CapturedLog log;
        const Ran ran = run_with_messages(c.lines + "\necho > '" + marker + "'\nexit 3\n");
        const std::string text = log.text();
        EXPECT_NE(text.find(c.logged), std::string::npos) << text.substr(0, 3000);
        EXPECT_LT(text.size(), 4 * static_cast<std::size_t>(kKeptOfCutOutput) + 4096);
        EXPECT_EQ(text.find("\na line of chatter"), std::string::npos) << "a line of the program stands in the log as it is";
        EXPECT_TRUE(exited_with(ran.end, 3)) << ran.end.status();
        EXPECT_TRUE(file_exists(marker)) << "the program was ended for what it wrote";
        EXPECT_EQ(ran.end.outputCut, c.cut);
        EXPECT_FALSE(ran.end.overLimit);
        EXPECT_EQ(ran.callerOut, "");
        EXPECT_EQ(ran.callerErr, "");
    }
}

// A process that names a file for the messages (a deposit's worker its conversion log) gets
// them there after what it wrote itself, the first part only of a flood, with the line that says
// it was cut; the program is let go on.
TEST(ProgramMessages, GoIntoTheFileTheProcessNames)
{
    TempDir dir;
    const std::string file = dir.file("conversion.log"), marker = dir.file("went-on");
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "before\n", 7), 7);
    send_program_messages_to(fd);
    const Ran line = run_with_messages("echo queued; echo 'warning: slow' >&2");
    const Ran flooded = run_with_messages(flood(4 * kProgramOutputLimit) + "\necho > '" + marker + "'\nexit 3\n");
    send_program_messages_to(-1);
    close(fd);

    const std::string text = read_file(file);
    const std::string first = "before\nqueued\nwarning: slow\n";
    ASSERT_EQ(text.substr(0, first.size()), first);
    const std::string note = "the test program wrote more than " + std::to_string(kProgramOutputLimit) +
                             " bytes; what came after them was dropped, and only the first " +
                             std::to_string(kKeptOfCutOutput) + " bytes of it are kept.\n";
    EXPECT_EQ(text.size(), first.size() + static_cast<std::size_t>(kKeptOfCutOutput) + note.size());
    EXPECT_EQ(text.substr(text.size() - note.size()), note);
    EXPECT_EQ(text.substr(first.size(), 15), "a line of chatt");
    EXPECT_TRUE(exited_with(line.end, 0));
    EXPECT_TRUE(exited_with(flooded.end, 3)) << flooded.end.status();
    EXPECT_TRUE(file_exists(marker));
    for (const Ran* r : {&line, &flooded}) {
        EXPECT_EQ(r->callerOut, "");
        EXPECT_EQ(r->callerErr, "");
    }
}

// A program whose output its caller reads (a login check's answer) gives only its errors to the
// messages: the answer stays the caller's, whatever the errors hold.
TEST(ProgramMessages, ErrorsAloneLeaveTheOutputToTheCaller)
{
    CapturedLog log;
    std::string answer;
    const Ran ran = run_with_messages("echo OK; " + flood(4 * kProgramOutputLimit) + " >&2", &answer);
    EXPECT_EQ(answer, "OK\n");
    EXPECT_TRUE(exited_with(ran.end, 0)) << ran.end.status();
    EXPECT_EQ(ran.end.cutStream, 2);
    const std::string text = log.text();
    EXPECT_NE(text.find("the test program wrote:\n    | a line of chatter\n"), std::string::npos) << text.substr(0, 500);
    EXPECT_EQ(text.find("    | OK"), std::string::npos);
    EXPECT_EQ(ran.callerOut, "");
    EXPECT_EQ(ran.callerErr, "");
}

} // namespace
