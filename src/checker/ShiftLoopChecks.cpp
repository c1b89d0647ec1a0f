// The checks of the shift rows. Placeholder until the checks are built: only the trace line;
// no row is judged, so no finding is added.
#include "ShiftLoopChecks.h"

#include <cstdio>

int check_all_shift_loops(StarFileNode*) {
    std::fputs("> check_all_shift_loops\n", stderr);
    return 1;
}
