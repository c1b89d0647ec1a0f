// Writes into a pipe whose reader may have ended: while a BrokenPipesIgnored (the process) or a
// BrokenPipesQuiet (the calling thread) lives, such a write fails with EPIPE instead of ending
// the process.
#pragma once

#include <pthread.h>
#include <signal.h>
#include <time.h>

class BrokenPipesIgnored {
public:
    BrokenPipesIgnored()
    {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGPIPE, &ignore, &before_);
    }
    ~BrokenPipesIgnored() { sigaction(SIGPIPE, &before_, nullptr); }
    BrokenPipesIgnored(const BrokenPipesIgnored&) = delete;
    BrokenPipesIgnored& operator=(const BrokenPipesIgnored&) = delete;

private:
    struct sigaction before_ {};
};

// For the calling thread alone, so that threads that overlap never put back each other's
// disposition: SIGPIPE is blocked while it lives, and what its writes raised is taken at its end.
class BrokenPipesQuiet {
public:
    BrokenPipesQuiet()
    {
        sigset_t pipe = pipe_signal();
        pthread_sigmask(SIG_BLOCK, &pipe, &before_);
    }
    ~BrokenPipesQuiet()
    {
        sigset_t pipe = pipe_signal();
        if (!sigismember(&before_, SIGPIPE)) {
            const timespec none{};
            while (sigtimedwait(&pipe, nullptr, &none) == SIGPIPE) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }
    BrokenPipesQuiet(const BrokenPipesQuiet&) = delete;
    BrokenPipesQuiet& operator=(const BrokenPipesQuiet&) = delete;

private:
    static sigset_t pipe_signal()
    {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        return set;
    }
    sigset_t before_{};
};
