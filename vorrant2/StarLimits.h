// Limits the scanner and the parser share: loop nesting depth and token size.
#pragma once

#include <cstddef>

// Number of nest levels a loop header may have; deeper headers are refused.
constexpr int kMaxLoopNest = 50;
// "No such level" in loop_sizes.
constexpr int kNoLoopLevel = 99999;
// Tokens of this many bytes or more are refused.
constexpr size_t YYLMAX = 4194304;
// Whether the scanner reads a token of this many bytes (its quotes or semicolons counted):
// the one test of the bound, asked by the scanner, the parser and whoever writes text for them.
constexpr bool star_token_fits(size_t bytes) {
    return bytes < YYLMAX;
}
