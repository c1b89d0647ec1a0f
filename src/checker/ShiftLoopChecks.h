// The checks of every shift row against the statistics and the chemical-component library.
#pragma once

#include "StarLibrary.h"

// Adds a message for every finding; always returns 1.
int check_all_shift_loops(StarFileNode* allFile);
