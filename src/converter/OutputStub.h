// The output's starting tables: every table and column that the destination mapping
// dictionary names is made to exist in the output before the copy.
#pragma once

void make_stub_output();
