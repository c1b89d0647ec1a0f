// The converter's command line: the usage text, the conversion type, the optional flags and
// the pairing of every named file with its twin (a CIF text file with its table file).
#pragma once

#include "ConverterGlobals.h"

#include <array>
#include <optional>
#include <string>

extern const std::array<const char*, 10> KOLBRIM_USAGE_LINES;

struct ConvertType {
    bool valid = false;
    bool isNew = false;
    DestEnum direction = PDBX_TO_NMRIF;
};
// Matched by substring: "new" anywhere makes a new run; then the direction.
ConvertType read_convert_type(const char* text);

// An optional flag is on only when its argument is "Y" or "y".
bool read_flag(const char* text);

enum class FileRole { SourceDictionary, DestinationDictionary, Input, Output };

// The two names of a file: the table file the program works on and the CIF text file, and
// whether the text is to be parsed into the table file.
struct PairedFile {
    std::string tableFile;
    std::string textFile;
    bool parse = false;
};

// The role's name in the usage text.
const char* file_role_name(FileRole role);

// Pairs an argument by the suffixes its role knows (found anywhere in the argument); empty
// when the argument holds none of them. The twin's name replaces the suffix of the file name
// (after its last '/'), or is appended when the file name has none.
std::optional<PairedFile> pair_file_argument(const std::string& argument, FileRole role);
