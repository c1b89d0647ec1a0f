// The converter's conversion types, flags and pairing of text and table files.
#include "ConverterCommandLine.h"

#include <gtest/gtest.h>

namespace {

// The text is searched for parts, not compared whole: "old-new-pdbx-to-nmrif" counts as new, and
// "nmrif-to-pdbx-to-nmrif", which holds both directions, resolves to NMRIF_TO_PDBX. Case matters,
// so "NEW-" does not set isNew. That flag is independent of validity: "new" alone sets it without
// naming a direction.
TEST(ConverterCommandLine, ConvertTypes) {
    struct Case {
        const char* text;
        bool valid;
        bool isNew;
        DestEnum direction;
    } cases[] = {
        {"new-nmrif-to-pdbx", true, true, NMRIF_TO_PDBX},
        {"new-pdbx-to-nmrif", true, true, PDBX_TO_NMRIF},
        {"old-pdbx-to-nmrif", true, false, PDBX_TO_NMRIF},
        {"old-new-pdbx-to-nmrif", true, true, PDBX_TO_NMRIF},
        {"NEW-pdbx-to-nmrif", true, false, PDBX_TO_NMRIF},
        {"nmrif-to-pdbx-to-nmrif", true, false, NMRIF_TO_PDBX},
        {"new", false, true, PDBX_TO_NMRIF},
        {"x", false, false, PDBX_TO_NMRIF},
        {"new-NMRIF-to-pdbx", false, true, PDBX_TO_NMRIF},
    };
    for (const Case& c : cases) {
        ConvertType t = read_convert_type(c.text);
        EXPECT_EQ(t.valid, c.valid) << c.text;
        EXPECT_EQ(t.isNew, c.isNew) << c.text;
        // In the invalid rows the direction is a filler for the table, so it is not compared.
        if (c.valid) {
            EXPECT_EQ(t.direction, c.direction) << c.text;
        }
    }
}

// A flag is on for exactly one letter, Y or y. Longer words such as "yes", and a Y with a blank
// before it, count as off.
TEST(ConverterCommandLine, Flags) {
    for (const char* on : {"Y", "y"}) {
        EXPECT_TRUE(read_flag(on)) << on;
    }
    for (const char* off : {"yes", "1", "YES", "N", "", " Y", "Yy"}) {
        EXPECT_FALSE(read_flag(off)) << off;
    }
    // A null pointer is accepted as input and reads as off.
    EXPECT_FALSE(read_flag(nullptr));
}

// The role decides which endings are accepted and which text name is derived: "entry.odb" pairs
// with "entry.nmrif" as input, while "out.odb" pairs with "out.cif" as output. An ending is also
// found inside a directory name, so "dir.odb/out" is taken as a table file.
TEST(ConverterCommandLine, PairingOfTextAndTableFiles) {
    struct Case {
        const char* argument;
        FileRole role;
        const char* tableFile; // null: not recognised
        const char* textFile;
        // True where the argument was taken as the text file, false where it was taken as the
        // table file.
        bool parse;
    } cases[] = {
        {"dict.cif", FileRole::SourceDictionary, "dict.odb", "dict.cif", true},
        {"x.cif.bak", FileRole::SourceDictionary, "x.cif.odb", "x.cif.bak", true},
        {"dict.odb", FileRole::SourceDictionary, "dict.odb", "dict.cif", false},
        {"dict.nmrif", FileRole::SourceDictionary, nullptr, nullptr, false},
        {"dict.nmrif", FileRole::DestinationDictionary, "dict.odb", "dict.nmrif", true},
        {"d/dict.odb", FileRole::DestinationDictionary, "d/dict.odb", "d/dict.cif", false},
        {"entry.nmrif", FileRole::Input, "entry.odb", "entry.nmrif", true},
        {"entry.odb", FileRole::Input, "entry.odb", "entry.nmrif", false},
        {"entry.pdbx", FileRole::Input, nullptr, nullptr, false},
        {"a.b.cif", FileRole::Input, "a.b.odb", "a.b.cif", true},
        {"out.pdbx", FileRole::Output, "out.odb", "out.pdbx", true},
        {"out.odb", FileRole::Output, "out.odb", "out.cif", false},
        {"out.cif.odb", FileRole::Output, "out.cif.odb", "out.cif.odb", true},
        {"dir.odb/out", FileRole::Output, "dir.odb/out", "dir.odb/out.cif", false},
        {"run.cif.d/entry", FileRole::Input, "run.cif.d/entry.odb", "run.cif.d/entry", true},
        {"run.cif.d/x.cif.bak", FileRole::SourceDictionary, "run.cif.d/x.cif.odb",
         "run.cif.d/x.cif.bak", true},
        {"out", FileRole::Output, nullptr, nullptr, false},
    };
    for (const Case& c : cases) {
        std::optional<PairedFile> paired = pair_file_argument(c.argument, c.role);
        // Must be fatal: if a pair came back for a case that expects none, the checks below would
        // compare strings with a null pointer.
        ASSERT_EQ(paired.has_value(), c.tableFile != nullptr) << c.argument;
        if (paired) {
            EXPECT_EQ(paired->tableFile, c.tableFile) << c.argument;
            EXPECT_EQ(paired->textFile, c.textFile) << c.argument;
            EXPECT_EQ(paired->parse, c.parse) << c.argument;
        }
    }
}

} // namespace
