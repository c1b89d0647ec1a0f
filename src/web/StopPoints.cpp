// The stop points read their variables at each point: a test sets them for one program run.
#include "StopPoints.h"

#include <cstdlib>
#include <cstring>

#include <signal.h>
#include <unistd.h>

namespace {

struct StopKind {
    const char* variable;
    int signal;
};
constexpr StopKind kStopKinds[] = {{"VELK_STOP_AT", SIGKILL}, {"VELK_PAUSE_AT", SIGSTOP}};

} // namespace

void stop_point(const char* name)
{
    for (const StopKind& k : kStopKinds) {
        const char* named = std::getenv(k.variable);
        if (named != nullptr && std::strcmp(named, name) == 0) kill(getpid(), k.signal);
    }
}
