// The bound of outside programs as the site's configuration gives it.
#include "RunDeadline.h"

#include "VelkGlobals.h"

int outside_program_seconds()
{
    const int configured = VELK_CONVERTER_TIME_LIMIT;
    return configured >= 1 && configured <= kLongestRunSeconds ? configured : kDefaultRunSeconds;
}
