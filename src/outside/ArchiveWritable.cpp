// The archive check: the CIF writer (the interface file) and the NMR-STAR writer (the .str
// files) are asked in turn; the first that cannot hold the value says why.
#include "ArchiveWritable.h"

#include "CifTextWriter.h"
#include "StarTextWriter.h"

const char* archive_unwritable(std::string_view value) {
    if (const char* why = CifTextWriter::Unwritable(value))
        return why;
    return StarTextWriter::Unwritable(value);
}
