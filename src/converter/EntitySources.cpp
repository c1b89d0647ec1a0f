// Entity source and entry identifier repairs. Not built yet: each leaves the output as it is.
#include "EntitySources.h"

int fix_dovy_ids() { return 0; }
int create_nat_exp_source() { return 0; }
int remove_nonpoly_natsrc() { return 0; }
