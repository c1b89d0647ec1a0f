// The one way the site starts an outside program: in a process group of its own, within the
// site's bound in time, with its standard streams given to descriptors or passed through this
// process (a text fed in, an output kept in memory or copied on within a limit), and with every
// process it started ended when it ends, is stopped at the bound or writes past its limit,
// whatever process group or session those moved to. A program dies with the process that
// started it, and what it left running then is ended by a later request (RunOwners.h). The log
// says what was ended and why.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <csignal>

#include <sys/types.h>

#include "RunDeadline.h" // the site's bound, outside_program_seconds()

// What a program may write into a log, a page or a message of the site: one that writes more is
// ended there, whatever it writes, so that no program costs the site its disk or a request its
// memory. Of an output cut there only the first part is kept: it shows what went wrong.
inline constexpr long long kProgramOutputLimit = 16LL << 20;
inline constexpr long long kKeptOfCutOutput = 64LL << 10;

// What becomes of the processes a program leaves behind when it ends.
enum class Leftovers {
    Ended,     // ended at once
    WaitedFor, // given until the run's bound to end by themselves, ended there: a mail program may
               // hand its letter to a delivery of its own and end before it
};

struct RunBound {
    int seconds = 0; // 0 or less: the site's bound
    Leftovers leftovers = Leftovers::Ended;
};

// A standard output or error that passes through this process on its way.
struct OutputCopy {
    int into = -1;               // receives every byte up to the limit (-1: none)
    bool closeInto = false;      // `into` is the run's from Start on, closed once the output is over (a
                                 // pipe whose reader waits for that end)
    std::string* kept = nullptr; // keeps the first `keep` bytes (emptied at Start)
    std::size_t keep = 0;
    // More bytes than this end the run with every process it started (-1: no bound); so does an
    // `into` that takes no more (but see endWhenNotTaken). Without a limit, `into` is given up
    // when it takes no more and the output is still read.
    long long limit = -1;
    // An output that went past its limit leaves only its first this many bytes in an `into` that
    // is a regular file (-1: all it got, the limit's worth), after what the file held before.
    long long keptOnCut = -1;
    // With a limit, an `into` that takes no more ends the run (what it got would be cut, as for
    // a program's product); false: it is given up, as a log that finds no room is, and the
    // output is still read, kept and counted against the limit.
    bool endWhenNotTaken = true;
    // Past the limit the run is ended with every process it started; false: the rest of the
    // output is read and dropped while the program goes on, so that its work (a letter handed
    // to a delivery) is never cut for what it wrote about it.
    bool endPastLimit = true;
    // Receives the number of bytes taken, at most the limit (null: not asked).
    long long* taken = nullptr;
};

// One program of a run.
struct ProgramStart {
    std::string path;              // the file run; found in PATH as a shell would when searchPath
    std::vector<std::string> argv; // its argument vector, argv[0] first
    bool searchPath = false;
    std::string workDir; // "": the caller's folder
    // Standard input: this descriptor, the caller's (-1), or this text, fed through a pipe (the
    // caller keeps it until Finish).
    int in = -1;
    const std::string* inText = nullptr;
    // Standard output and error: these descriptors, the caller's (-1), or a copy through a pipe.
    int out = -1;
    int err = -1;
    std::optional<OutputCopy> outCopy;
    std::optional<OutputCopy> errCopy;
    // Standard error goes where standard output goes, as "2>&1" would: one stream in the order
    // written, under the output's one limit (`err` and `errCopy` are not used).
    bool errWithOut = false;
    // Set-up in the child just before the exec (limits, the file mask); async-signal-safe only.
    void (*inChild)() = nullptr;
    // The exit status of a child that cannot become the program, and the word before the
    // system's reason on its standard error (the path when null; the folder when it is the
    // folder that cannot be entered).
    int failedStatus = 127;
    const char* failureLabel = nullptr;
};

// Where a child failed to become its program.
enum class StartStep { Started, Input, Folder, Output, Exec };

struct ProgramEnd {
    pid_t pid = -1;
    int status = -1; // the wait status; -1 when it could not be waited for
    StartStep failedAt = StartStep::Started;
    int failure = 0; // the system's error number there
};

struct RunEnd {
    std::vector<ProgramEnd> programs; // in the order started; empty when none could be
    int startError = 0;               // the fork's error number when a program could not start
    int seconds = 0;                  // the bound the run was held to
    bool passed = false;              // a program still ran at the bound: ended there with all it started
    bool overLimit = false;           // an output went past its limit: every process was ended
    bool notTaken = false;            // an output with a limit found no more room: every process was ended
    bool outputCut = false;           // an output went past its limit and was dropped from there
                                      // on, the program let go on (OutputCopy::endPastLimit false)
    int leftBehind = 0; // processes still there once the programs had ended (or were ended)
    int leftEnded = 0;  // of them, those ended here rather than ending by themselves (with
                        // Leftovers::WaitedFor: those that still ran at the bound)
    int unended = 0;    // processes of the run that could not be ended and run on
    // With Leftovers::WaitedFor: what the program handed on still ran at the bound and was ended
    // there, so its work (a letter's delivery) did not finish.
    bool handedOnCut = false;
    int cutStream = 0;         // the standard stream (1 or 2) that went past its limit or found no room first
    long long cutAt = -1;      // the limit it went past
    long long keptOfCut = -1;  // what its file kept of it (-1: all it got)

    bool started() const { return !programs.empty(); }
    // The first program's wait status; a run whose handed-on work was cut reads as ended by
    // SIGKILL, for that work was ended so: a letter cut at the bound is never taken for sent.
    int status() const
    {
        if (programs.empty()) return -1;
        return handedOnCut ? SIGKILL : programs.front().status;
    }
};

// A run of one or more programs, held to one bound: the first program started leads a process
// group that the others join (the two ends of a pipe), and the run ends when every one of them
// and every process they started has ended. Each program is ended (SIGKILL) when the thread
// that started it ends, as when its process is killed: the thread that starts a run finishes it.
class BoundedRun {
public:
    // `what` names the run in the log.
    explicit BoundedRun(std::string what, RunBound bound = {});
    ~BoundedRun();
    BoundedRun(const BoundedRun&) = delete;
    BoundedRun& operator=(const BoundedRun&) = delete;

    // Starts one program: false (errno set) when no child could be made. A child that could not
    // become the program ends at once; Finish tells where it failed.
    bool Start(const ProgramStart& program);
    // Passes the streams through, waits for the programs and what they leave behind within the
    // bound, reaps them and says in the log what was ended. A run that was never finished is
    // finished when it goes.
    RunEnd Finish();

    struct State;

private:
    std::unique_ptr<State> state_;
};

// A program given by its words, argv[0] found in PATH as a shell would find it (a configured
// command line's first word, say); argv must not be empty.
ProgramStart program_in_path(std::vector<std::string> argv);

// The line that ends the log of a program the runner stopped, naming the program as `who`: at the
// bound, past its output's limit, or where its output found no room; "" for a run not stopped.
std::string stopped_note(const std::string& who, const RunEnd& end);

// The line that ends the log of a program whose output was cut at its limit while it went on,
// naming the program as `who`; "" for a run whose output was not cut so.
std::string cut_output_note(const std::string& who, const RunEnd& end);

// Starts one program and finishes its run.
RunEnd run_bounded(const ProgramStart& program, const std::string& what, RunBound bound = {});
