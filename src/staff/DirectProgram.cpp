// The runner of the staff programs: no shell ever sees the arguments, and the program gets only
// the descriptors it is given, through the site's runner of outside programs; its errors go to
// the process's place for program messages.
#include "DirectProgram.h"

#include <cstdio>

#include <fcntl.h>
#include <sys/wait.h>

#include "BoundedRun.h"
#include "DescriptorHolders.h"
#include "ProgramMessages.h"

DirectProgramRun run_direct_program(const std::vector<std::string>& argv, const DirectProgramInput& input,
                                    std::size_t outLimit, Leftovers leftovers)
{
    DirectProgramRun run;
    if (argv.empty() || argv[0].empty()) return run;
    ProgramStart program = program_in_path(argv); // as execvp: a name without "/" is looked up in PATH
    UniqueFd in;
    if (input.text != nullptr) {
        program.inText = input.text;
    } else {
        in.reset(open(input.file != nullptr ? input.file : "/dev/null", O_RDONLY | O_CLOEXEC));
        if (in.get() < 0) return run;
        program.in = in.get();
    }
    // What it says goes to the site's log, never into the request's own streams: its errors, and
    // its output too when the caller reads none of it.
    const bool answers = outLimit > 0;
    if (answers) program.outCopy = OutputCopy{-1, false, &run.out, outLimit, -1};
    const ProgramMessages messages(program, argv.front(),
                                   answers ? MessageStreams::ErrorsOnly : MessageStreams::OutputAndErrors);

    std::fflush(nullptr);
    // Held to the site's bound from its start, with every process it starts: a program that
    // never closes its output ends there too.
    BoundedRun started(argv.front(), RunBound{0, leftovers});
    if (!started.Start(program)) return run;
    const RunEnd end = started.Finish();
    messages.Tell(end);
    run.status = end.status();
    return run;
}

bool direct_program_succeeded(const DirectProgramRun& run)
{
    return run.status >= 0 && WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0;
}
