// Coordinate precheck: format, method and coordinate messages for PDB files written here
// and for mmCIF files, the real structure entry among them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "CoordinatePrecheck.h"
#include "TestSupport.h"
#include "VelkGlobals.h"

using velk_test::TempDir;
using velk_test::write_file;

namespace {

// An ATOM (or HETATM) record with the three coordinate fields right-aligned in columns
// 31-38, 39-46 and 47-54.
std::string atom(const char* x, const char* y, const char* z, const char* record = "ATOM  ")
{
    // The fixed text before the first %8s is 30 characters long, so the record name must have
    // exactly six, as in "ATOM  ". %8s pads but does not cut: a coordinate of more than eight
    // characters would shift the columns after it. "-9998.01" just fits.
    char line[100];
    std::snprintf(line, sizeof line, "%s%5d  CA  ALA A%4d    %8s%8s%8s  1.00  0.00           C\n", record, 1,
                  1, x, y, z);
    return line;
}

// A file that passes when chosen as PDB with method NMR; cases put a line in front of it or choose
// another type to make it fail.
const std::string kNmrPdb = "HEADER    PROTEIN\nEXPDTA    SOLUTION NMR\n" + atom("1.000", "2.000", "3.000");

// The chosen method is a global of start-up; each case sets it.
class Precheck : public ::testing::Test {
protected:
    void TearDown() override { velk_set_text(HT_EXP_METHOD, ""); }

    // The message for a file of this content, chosen as type; no value for a pass.
    std::optional<std::string> check(const std::string& content, const char* type, const char* method = "NMR")
    {
        // Sets the method first and then overwrites the same file, so cases can follow one another
        // in a loop without seeing each other's content.
        velk_set_text(HT_EXP_METHOD, method);
        write_file(dir_.file("upload.dat"), content);
        return check_named(type, "upload.dat");
    }

    // Checks a file under the given name without writing it or setting the method; the caller must
    // have done both.
    std::optional<std::string> check_named(const char* type, const char* name)
    {
        // The message is heap memory owned by the caller and released with free, hence the
        // deleter. The folder is passed with its trailing slash and the file name separately.
        std::unique_ptr<char, decltype(&std::free)> message(
            check_coord_and_sf_file(type, (dir_.path() + "/").c_str(), name), &std::free);
        // A null result means that the file passed; it becomes an empty optional, so a pass can be
        // told from an empty message.
        if (!message) return std::nullopt;
        return std::string(message.get());
    }

    TempDir dir_;
};

struct Case {
    const char* what;
    std::string content;
    const char* type;
    std::optional<std::string> message;
};

TEST_F(Precheck, PdbFiles)
{
    // All three values lie beyond 9998 in absolute terms, the last by only 0.1.
    const std::string farAtom = atom("9999", "-9999.5", "9998.1");
    // An atom is reported only if all three coordinates exceed 9998 in absolute value: 9998,
    // -9998, 9998 passes, while -9998.01, 9999, 10000 is reported. The record is quoted with its
    // own line feed and one more follows. A first line starting with data_ rules out PDB even if
    // valid records come after it.
    const Case cases[] = {
        {"NMR file with sane atoms passes", kNmrPdb, "pdb", std::nullopt},
        {"method compared in upper case", "EXPDTA    solution nmr\n" + atom("1", "2", "3"), "pdb", std::nullopt},
        {"a data_ first line is not PDB, whatever follows", "data_x\n" + kNmrPdb, "pdb",
         "Selected file type is PDB, but the file is not in PDB format"},
        {"no atom records", "HEADER    PROTEIN\nEXPDTA    SOLUTION NMR\n", "pdb",
         "Selected file type is PDB, but the file does not contain coordinates in PDB format"},
        {"a last line without a line feed is not looked at", "EXPDTA    SOLUTION NMR\nATOM      1  CA", "pdb",
         "Selected file type is PDB, but the file does not contain coordinates in PDB format"},
        {"a PDB file chosen as mmCIF", kNmrPdb, "cif",
         "Selected file type is mmCIF, but the file is not in mmCIF format"},
        {"wrong method keeps the rest of the EXPDTA line with its line feed",
         "EXPDTA    x-ray diffraction\n" + atom("1", "2", "3"), "pdb",
         "Selected wrong method (NMR) for experimental type (X-RAY DIFFRACTION\n)"},
        {"an atom impossible in two coordinates only is not reported",
         "EXPDTA    SOLUTION NMR\n" + atom("9999", "9999", "0"), "pdb", std::nullopt},
        {"an atom impossible in all three is reported with its whole line",
         "EXPDTA    SOLUTION NMR\n" + atom("9999", "9999", "0") + farAtom, "pdb",
         "Non-sense Coordinates:\n" + farAtom + "\n"},
        {"exactly 9998 is possible", atom("9998", "-9998", "9998", "HETATM"), "pdb", std::nullopt},
        {"HETATM records count, without an EXPDTA line", atom("-9998.01", "9999", "10000", "HETATM"), "pdb",
         "Non-sense Coordinates:\n" + atom("-9998.01", "9999", "10000", "HETATM") + "\n"},
        {"missing coordinate columns count as 0", "EXPDTA    SOLUTION NMR\nATOM      1  CA  ALA A   1\n", "pdb",
         std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(check(c.content, c.type), c.message) << c.what;
}

TEST_F(Precheck, MethodRules)
{
    struct MethodCase {
        const char* chosen;
        const char* expdta;
        std::optional<std::string> message;
    };
    // The chosen method is compared without regard to case, and the message names it in a fixed
    // spelling: "EM" becomes Electron Microscopy and "x-RAY" becomes X-ray. NMR also accepts
    // infrared spectroscopy, and EM accepts tomography. For X-ray a theoretical model alone is
    // refused, but passes when solution scattering is named beside it. "neutron" has no rule here,
    // so any experiment type passes.
    const MethodCase cases[] = {
        {"NMR", "SOLUTION NMR", std::nullopt},
        {"nmr", "INFRARED SPECTROSCOPY", std::nullopt},
        {"NMR", "ELECTRON MICROSCOPY", "Selected wrong method (NMR) for experimental type (ELECTRON MICROSCOPY\n)"},
        {"EM", "ELECTRON TOMOGRAPHY", std::nullopt},
        {"EM", "SOLUTION NMR",
         "Selected wrong method (Electron Microscopy) for experimental type (SOLUTION NMR\n)"},
        {"X-ray", "X-RAY DIFFRACTION", std::nullopt},
        {"x-RAY", "SOLID-STATE NMR", "Selected wrong method (X-ray) for experimental type (SOLID-STATE NMR\n)"},
        {"X-ray", "THEORETICAL MODEL", "Selected wrong method (X-ray) for experimental type (THEORETICAL MODEL\n)"},
        {"X-ray", "THEORETICAL MODEL; SOLUTION SCATTERING", std::nullopt},
        {"model", "THEORETICAL MODEL", std::nullopt},
        {"model", "SOLUTION NMR",
         "Selected wrong method (Theoretical Model) for experimental type (SOLUTION NMR\n)"},
        {"neutron", "ANYTHING AT ALL", std::nullopt},
    };
    for (const MethodCase& c : cases) {
        // The type starts in column 11, after the record name and its padding. The line's line
        // feed is the one that appears before the closing bracket in the messages above.
        const std::string content = std::string("EXPDTA    ") + c.expdta + "\n" + atom("1", "2", "3");
        EXPECT_EQ(check(content, "pdb", c.chosen), c.message) << c.chosen << " / " << c.expdta;
    }
}

TEST_F(Precheck, BlankOrMissingFile)
{
    velk_set_text(HT_EXP_METHOD, "NMR");
    // An empty name gets a message of its own; joined to the folder it would give the folder's
    // path, not a file's.
    EXPECT_EQ(check_named("pdb", ""), "Cannot precheck: File upload field was blank.\n");
    EXPECT_EQ(check_named("pdb", "absent.pdb"),
              "Cannot open file '" + dir_.path() + "/absent.pdb': No such file or directory.\n");
}

TEST_F(Precheck, MmcifFiles)
{
    // Atom 2 is impossible in two coordinates only and must not be reported. Atom 3 is impossible
    // in all three and must be.
    const std::string atoms = "loop_\n_atom_site.id\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n_atom_site.Cartn_z\n"
                              "1 1.0 2.0 3.0\n2 9999 9999 0\n3 9999.5 -9999 9999\n";
    // Unlike the PDB messages, the one for a wrong method has no line feed before the bracket, and
    // an impossible atom is quoted by its three coordinates without its id. An unknown method,
    // written as ?, skips the method check, and so does a missing exptl table; a missing
    // coordinate table is an error unless the original coordinates are there.
    const Case cases[] = {
        {"NMR entry with one impossible atom",
         "data_t\n_exptl.entry_id t\n_exptl.method 'SOLUTION NMR'\n" + atoms, "cif",
         "Non-sense Coordinates:\n9999.5 -9999 9999\n\n"},
        {"an unknown method in the exptl table skips the method check",
         "data_t\n_exptl.entry_id t\n_exptl.method ?\nloop_\n_atom_site.id\n_atom_site.Cartn_x\n"
         "_atom_site.Cartn_y\n_atom_site.Cartn_z\n1 1 2 3\n",
         "cif", std::nullopt},
        {"any other type is read as mmCIF", "data_t\n_exptl.method 'X-RAY DIFFRACTION'\n" + atoms, "mmcif",
         "Selected wrong method (NMR) for experimental type (X-RAY DIFFRACTION)"},
        {"original coordinates stand in for atom_site",
         "data_t\nloop_\n_jeq_original_pdb_coordinates.line\n'ATOM 1'\n", "cif", std::nullopt},
        {"no coordinate table at all", "data_t\n_exptl.method 'SOLUTION NMR'\n", "cif", "No Coordinates"},
        {"an mmCIF file chosen as PDB", "data_t\n" + atoms, "pdb",
         "Selected file type is PDB, but the file is not in PDB format"},
    };
    for (const Case& c : cases) EXPECT_EQ(check(c.content, c.type), c.message) << c.what;
}

TEST_F(Precheck, MmcifParseLogIsTheMessage)
{
    // The first item has no value before the next item name, which is a syntax error. Only the
    // start of the message is compared, so the wording of the parser's log may change.
    const std::optional<std::string> message = check("data_t\n_exptl.method\n_exptl.entry_id t\n", "cif");
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->rfind("ERROR - ", 0), 0u) << *message;
}

TEST_F(Precheck, RealStructureEntry)
{
    const char name[] = "mmcif-5i55.cif";
    struct RealCase {
        const char* type;
        const char* method;
        std::optional<std::string> message;
    };
    // The entry is an X-ray structure, so choosing NMR is refused. The X-ray case passes only if
    // the real atoms pass the coordinate check as well.
    const RealCase cases[] = {
        {"cif", "NMR", "Selected wrong method (NMR) for experimental type (X-RAY DIFFRACTION)"},
        {"cif", "X-ray", std::nullopt},
        {"pdb", "X-ray", "Selected file type is PDB, but the file is not in PDB format"},
    };
    // The shared folder is read-only: the working table file goes into a copy's folder.
    write_file(dir_.file(name), velk_test::read_file(velk_test::testdata_path(name)));
    // Goes through check_named, so one copy of the file serves all the cases and only the method
    // and type change.
    for (const RealCase& c : cases) {
        velk_set_text(HT_EXP_METHOD, c.method);
        EXPECT_EQ(check_named(c.type, name), c.message) << c.type << " / " << c.method;
    }
}

} // namespace
