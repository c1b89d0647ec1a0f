// The conversion engine: prepares the mapping dictionaries and the output, then carries every
// cell of every input table into the output tables through the mapping tables' match
// identifiers and transform codes, between the direction's pre- and post-cooking.
#pragma once

// The whole conversion on the files of the converter's globals. Ends the run with status 1
// (ConverterExit) when a mapping dictionary holds no table.
void do_the_conversion(bool enable_hacks);

// Leaves out the direction's post-cooking, so that tests of the copy see what the copy alone
// made; false, the start value, runs it.
void skip_post_cooking(bool skip);
