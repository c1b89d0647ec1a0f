// Command-line texts and rules of the converter; see ConverterCommandLine.h.
#include "ConverterCommandLine.h"

#include <cstring>
#include <vector>

const std::array<const char*, 10> KOLBRIM_USAGE_LINES = {
    "Usage: kolbrim convert-type qox_id src_dict_file dest_dict_file input-file output-file "
    "dovy_hacks_flag ligand_and_nonstd_res_flag",
    "  convert-type is of the form 'new|old' concatenated with -nmrif-to-pdbx or -pdbx-to-nmrif",
    "     (for example: old-pdbx-to-nmrif",
    "       'old' means start from an existing output file and clobber only those tables that "
    "are in the mapping.",
    "       'new' means wipe out the output file and clobber all the tables, starting a new one "
    "from scratch.",
    "       -pdbx-to-nmrif and -nmrif-to-pdbx describe the direction of conversion.",
    ")  It will be able to determine file type from extension",
    " (cif or odb) and act accordingly.",
    " dovy_hacks_flag is a flag ('Y' or 'y') that turns on additional 'post-cooking' of the "
    "data. May be omitted.",
    " ligand_and_nonstd_res_flag is a flag ('Y' or 'y') that says this is a ligand or a "
    "nonstandard residue file from Qox being converted, rather than a full pdbx file.",
};

ConvertType read_convert_type(const char* text) {
    ConvertType type;
    type.isNew = std::strstr(text, "new") != nullptr;
    if (std::strstr(text, "nmrif-to-pdbx") != nullptr) {
        type.valid = true;
        type.direction = NMRIF_TO_PDBX;
    } else if (std::strstr(text, "pdbx-to-nmrif") != nullptr) {
        type.valid = true;
        type.direction = PDBX_TO_NMRIF;
    }
    return type;
}

bool read_flag(const char* text) {
    return text != nullptr && (std::strcmp(text, "Y") == 0 || std::strcmp(text, "y") == 0);
}

namespace {

// How one role pairs its argument: the text suffixes tried first, then the table suffix and
// the suffix of the text twin of a table file.
struct PairingRule {
    FileRole role;
    const char* name;
    std::vector<const char*> textSuffixes;
    const char* twinTextSuffix;
};

const PairingRule PAIRING_RULES[] = {
    {FileRole::SourceDictionary, "src_dict_file", {".cif"}, ".cif"},
    {FileRole::DestinationDictionary, "dest_dict_file", {".cif", ".nmrif"}, ".cif"},
    {FileRole::Input, "input-file", {".cif", ".nmrif"}, ".nmrif"},
    {FileRole::Output, "output-file", {".cif", ".nmrif", ".pdbx"}, ".cif"},
};

constexpr const char* TABLE_SUFFIX = ".odb";

const PairingRule& rule_for(FileRole role) {
    for (const PairingRule& rule : PAIRING_RULES) {
        if (rule.role == role) {
            return rule;
        }
    }
    return PAIRING_RULES[0];
}

// The argument without the suffix of its file name; a "." in a folder name is no suffix, so a
// twin stays in the folder of the file it pairs with.
std::string stem_of(const std::string& argument) {
    const size_t nameStart = argument.rfind('/') + 1; // 0 when there is no folder part
    const size_t dot = argument.rfind('.');
    if (dot == std::string::npos || dot < nameStart) {
        return argument;
    }
    return argument.substr(0, dot);
}

} // namespace

const char* file_role_name(FileRole role) {
    return rule_for(role).name;
}

std::optional<PairedFile> pair_file_argument(const std::string& argument, FileRole role) {
    const PairingRule& rule = rule_for(role);
    for (const char* suffix : rule.textSuffixes) {
        if (argument.find(suffix) != std::string::npos) {
            return PairedFile{stem_of(argument) + TABLE_SUFFIX, argument, true};
        }
    }
    if (argument.find(TABLE_SUFFIX) != std::string::npos) {
        return PairedFile{argument, stem_of(argument) + rule.twinTextSuffix, false};
    }
    return std::nullopt;
}
