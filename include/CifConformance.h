// Checks of data tables against a DDL2-style data dictionary held as tables:
// mandatory categories and items, duplicate keys, parent values, type patterns,
// ranges and enumerations. Findings are written as lines to a log.
#pragma once

#include "CifString.h"
#include "CifTableStore.h"

#include <fstream>

class CifConformance {
public:
    // Appends the findings to "Diagnostics.log" in the working directory; 1 only when
    // both the category and the item checks found nothing wrong, else 0.
    static int DataChecking(CifTableStore& data, CifTableStore& dictionary);
    // 1 when every mandatory category of the dictionary is in every data block.
    static int MandatoryCategoryChecking(CifTableStore& data, CifTableStore& dictionary,
                                         std::ofstream& log);
    // 1 when no item of the data breaks a rule of the dictionary.
    static int ItemsChecking(CifTableStore& data, CifTableStore& dictionary, std::ofstream& log);
    // Resolves the escapes backslash-n, backslash-t and a doubled backslash.
    static void ConvertEscapedString(const CifString& in, CifString& out);
};
