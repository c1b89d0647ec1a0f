// The post-cooking steps of both directions. They are not built yet: the converted tables are
// committed as the copy left them.
#include "PostCooking.h"

void postcook_pdbx_data(bool) {}

