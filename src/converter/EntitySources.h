// Repairs of entity source tables and entry identifiers, run by the interface-side
// post-cooking when its hacks flag is set. Each returns 0 when it did its work.
#pragma once

int fix_dovy_ids();
int create_nat_exp_source();
int remove_nonpoly_natsrc();
