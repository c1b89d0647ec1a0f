// Writes into a pipe whose reader may have ended: while a BrokenPipesIgnored lives, such a write
// fails with EPIPE instead of ending the process.
#pragma once

#include <signal.h>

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
