// Save-frame bookkeeping of output in the interface format: save-frame ids made from the rows'
// local ids, the save-frame category in every row, framecodes, and the save-frame id columns'
// common name, all driven by the flag columns of the destination mapping dictionary.
#pragma once

// Fills every null save-frame id from the row's local id (numeric ids as they are, textual ids
// numbered run-wide from 0 in the order first met, an empty id as "1").
void make_sf_ids_from_local_ids();

// Writes each flagged table's save-frame category into its category column, every row.
void fill_sf_category_tags();

// Gives every null framecode the table's category, numbered "_1", "_2"... when the table has
// several rows.
void fill_sf_framecode_tags();

// Renames each table's flagged save-frame id column to "Sf_ID" (the last flagged one wins).
void rename_sf_ids_to_saveframeids();
