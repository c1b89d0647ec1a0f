// The site's one check of a value for the entry's archive files, asked before a value is stored
// and again before a deposit: each writer that writes those files says whether it can hold it.
#pragma once

#include <string_view>

// Why a value cannot be written into the entry's archive files so that every reader gives it
// back as it is, in words for the depositor; null when it can. The interface file is written by
// the CIF writer and the NMR-STAR files by the NMR-STAR writer: both are asked.
const char* archive_unwritable(std::string_view value);
