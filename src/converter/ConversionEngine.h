// The conversion engine: prepares the mapping dictionaries and the output, then carries every
// cell of every input table into the output tables through the mapping tables' match
// identifiers and transform codes, between the direction's pre- and post-cooking.
#pragma once

// The whole conversion on the files of the converter's globals: the copy, then the direction's
// post-cooking. Ends the run with status 1 (ConverterExit) when a mapping dictionary holds no
// table.
void do_the_conversion(bool enable_hacks);

// The conversion up to the post-cooking: stub output, preparation of the dictionaries, the
// pre-cooking towards PDBx and the copy of every input table.
void copy_into_output(bool enable_hacks);
