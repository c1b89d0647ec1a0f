// Production methods and synthetic entities. Not built yet: the output is left as it is.
#include "ProductionMethod.h"

void set_production_method() {}
void fix_synth_entities() {}
