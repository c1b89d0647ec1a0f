// Where an outside program's messages go when it has no file of its own for them (the mail
// program's output and errors, the login checker's errors): through the runner into the site's
// log, or into a file the process names, never into the request's answer or its error stream.
// They are held to the site's output limit, and a program is never ended for what it writes
// there: a mail program that floods its messages may still be delivering its letter.
#pragma once

#include <string>

#include "BoundedRun.h"

// The process's place for such messages from here on: a file it holds open for writing (a
// deposit's worker gives its conversion log, which keeps all the worker writes), or -1 for the
// site's log, the place of every process until it names another.
void send_program_messages_to(int fd);

// Which standard streams of a program are its messages: the others are its caller's to read.
enum class MessageStreams { OutputAndErrors, ErrorsOnly };

// The messages of one run of a program: set on its start before the run, told after it.
class ProgramMessages {
public:
    // Gives the program's message streams to the runner on their way to the process's place;
    // `who` names the program there.
    ProgramMessages(ProgramStart& program, std::string who,
                    MessageStreams streams = MessageStreams::OutputAndErrors);
    ProgramMessages(const ProgramMessages&) = delete;
    ProgramMessages& operator=(const ProgramMessages&) = delete;

    // Once the run is finished: into the site's log, what the program wrote (its first
    // kKeptOfCutOutput bytes, each line escaped, and how much more there was); into a file,
    // which got it all up to the limit, the line that says it was cut there.
    void Tell(const RunEnd& end) const;

private:
    std::string who_;
    int into_;
    std::string kept_;
    long long taken_ = 0;
};
