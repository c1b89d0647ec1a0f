// Definition of the shared message list until the STAR library provides its own.
#include "StarLibrary.h"

std::vector<StarErrEntry> starErrReport;
