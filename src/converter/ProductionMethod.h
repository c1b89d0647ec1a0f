// The production method of every experimental-source row and the marking of synthetic
// entities in the natural-source tables, for output in the interface format.
#pragma once

void set_production_method();
void fix_synth_entities();
