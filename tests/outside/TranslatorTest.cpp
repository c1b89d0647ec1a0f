// The structure translator and the post-processor run from a laid-out site folder: a real
// mmCIF -> PDB -> mmCIF translation keeps every atom, unsupported pairs fail with a message in
// the error files, the post-processor passes only text the STAR parser reads.
#include "OutsideFiles.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <sys/stat.h>

using namespace outside_test;
using velk_test::RunOptions;
using velk_test::RunResult;
using velk_test::TempDir;

namespace {

// Gives each test its own site: the base class makes the three folders and places the listed
// scripts in them, the built helper is added afterwards, and corvix() then runs a translation
// inside the work folder. The tests put their input there and judge a run by its exit status, the
// files that appear beside the input, and the text of the error files.
struct Site : SiteFolder {
    Site()
        : SiteFolder({"dovy/bin", "localbin", "work"},
                     {{"dovy/bin/corvix", "dovy/bin/corvix"},
                      {"dovy/bin/corvix-v8.01-O", "dovy/bin/corvix-v8.01-O"},
                      {"velk_postprocess_from_cgi", "localbin/velk_postprocess_from_cgi"}}) {
        // starcopy is a built program, so it comes from program_path and not from the list above.
        // The base has already made localbin, which is needed because copy_file creates no folders
        // and throws when it fails.
        std::filesystem::copy_file(velk_test::program_path("starcopy"),
                                   w.file("localbin/starcopy"));
    }
    // Without a name this is the work folder itself, which the runs use as their current folder.
    std::string work(const std::string& name = "") const { return w.file("work/" + name); }

    // Bare names such as "new-entry" resolve because the run starts in the work folder. DOVYROOT
    // points at this site's own tree.
    RunResult corvix(const std::vector<std::string>& args) const {
        return run("dovy/bin/corvix-v8.01-O", args, work(), "", {{"DOVYROOT", w.file("dovy")}});
    }
};

// Counts coordinate records by their first six characters, so "ATOM" needs its two padding spaces,
// and TER or ANISOU lines do not count.
int pdb_atoms(const std::string& path) {
    std::istringstream in(velk_test::read_file(path));
    int n = 0;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("ATOM  ", 0) == 0 || line.rfind("HETATM", 0) == 0)
            ++n;
    return n;
}

TEST(Corvix, MmcifToPdbAndBackKeepsEveryAtom) {
    Site site;
    velk_test::write_file(site.work("new-entry.cif"),
                          velk_test::read_file(velk_test::testdata_path("mmcif-5i55.cif")));
    const std::size_t atoms = read_cif(site.work("new-entry.cif")).tables.at("atom_site").rows.size();
    // Without a lower limit, a translation that lost everything could still match an empty table.
    ASSERT_GT(atoms, 100u);

    RunResult toPdb = site.corvix({"-path", site.w.file("dovy"), "-view", "2", "-o", "2", "-i",
                                   "new-entry"});
    ASSERT_EQ(toPdb.status, 0) << toPdb.err;
    EXPECT_EQ(pdb_atoms(site.work("new-entry.pdb")), static_cast<int>(atoms));
    // A successful run leaves no text in the input's own error file or in the shared corvix.err.
    EXPECT_EQ(velk_test::read_file(site.work("new-entry.cif.corvix.err")), "");
    EXPECT_EQ(velk_test::read_file(site.work("corvix.err")), "");

    // With the original gone, the mmCIF file counted below can only come from the translation
    // back.
    std::filesystem::remove(site.work("new-entry.cif"));
    RunResult toCif = site.corvix({"-view", "2", "-o", "1", "-i", "new-entry"});
    ASSERT_EQ(toCif.status, 0) << toCif.err;
    EXPECT_EQ(read_cif(site.work("new-entry.cif")).tables.at("atom_site").rows.size(), atoms);
    EXPECT_TRUE(velk_test::file_exists(site.work("new-entry.pdb.corvix.err")));

    // CIF to CIF in place, and an existing file named in full gets the extension appended.
    ASSERT_EQ(site.corvix({"-view", "2", "-ligand", "-o", "56", "-i", "new-entry"}).status, 0);
    ASSERT_EQ(site.corvix({"-o", "8", "-i", "new-entry.cif"}).status, 0);
    EXPECT_EQ(read_cif(site.work("new-entry.cif.cif")).tables.at("atom_site").rows.size(), atoms);
    // The log puts each argument in brackets. Only the first run used "-o 2"; the later ones used
    // 1, 56 and 8, so this text must stem from that run.
    EXPECT_NE(velk_test::read_file(site.w.file("velk/scratch/outside-programs.log")).find("[-o] [2]"),
              std::string::npos);
}

struct FailCase {
    const char* name;
    std::vector<std::string> args;
    const char* errorFile; // in the work folder
    const char* message;
};

// The error file is named after the input the run looks for, extension included: "-o 2 -i absent"
// reports in absent.cif.corvix.err although no such input exists.
const FailCase kFailures[] = {
    {"pair gemmi cannot do", {"-view", "2", "-o", "3", "-i", "x"}, "x.jeq.corvix.err",
     "not available"},
    {"missing input", {"-o", "2", "-i", "absent"}, "absent.cif.corvix.err", "no input file"},
    {"input that is not a structure", {"-o", "2", "-i", "junk"}, "junk.cif.corvix.err",
     "translation of junk.cif failed"},
};

TEST(Corvix, FailuresGoToTheErrorFilesWithAStatus) {
    for (const FailCase& c : kFailures) {
        SCOPED_TRACE(c.name);
        // A new site per case keeps an earlier case's corvix.err from satisfying the check.
        Site site;
        velk_test::write_file(site.work("x.pdb"), "ATOM      1  N   ALA A   1      11.104   6.134  -6.504  1.00  0.00           N\nEND\n");
        velk_test::write_file(site.work("junk.cif"), "this is not a structure\n");
        RunResult r = site.corvix(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(velk_test::read_file(site.work(c.errorFile)).find(c.message), std::string::npos);
        EXPECT_NE(velk_test::read_file(site.work("corvix.err")).find(c.message), std::string::npos);
    }
}

TEST(Corvix, FaultSettingMakesItFail) {
    Site site;
    velk_test::write_file(site.work("x.pdb"), "END\n");
    // The presence of this file is the switch; it has no content.
    velk_test::write_file(site.w.file("velk/site/fail-corvix"), "");
    EXPECT_EQ(site.corvix({"-o", "1", "-i", "x"}).status, 1);
    EXPECT_FALSE(velk_test::file_exists(site.work("x.cif")));
}

TEST(PostProcess, FinalFileIsACheckedCopyAndBadTextGivesNone) {
    Site site;
    velk_test::write_file(site.work("qrn1.str"),
                          velk_test::read_file(velk_test::testdata_path("entry-15000-v3.str")));
    // The frame opened by save_a is never closed and the tag _A.b has no value.
    velk_test::write_file(site.work("bad.str"), "data_x\nsave_a\n _A.b\n");
    RunOptions o;
    o.cwd = site.work();
    const std::string script = site.w.file("localbin/velk_postprocess_from_cgi");
    RunResult good = velk_test::run_program(
        "/bin/sh", {script, "qrn1.str", "qrn1.nmrif.post.nmrstr"}, o);
    ASSERT_EQ(good.status, 0) << good.err;
    // Compares the parsed rows, so a difference in layout alone would not fail the test.
    EXPECT_EQ(star_loop_rows(site.work("qrn1.nmrif.post.nmrstr"), "Atom_chem_shift").rows,
              star_loop_rows(site.work("qrn1.str"), "Atom_chem_shift").rows);
    RunResult bad = velk_test::run_program("/bin/sh", {script, "bad.str", "bad.post.nmrstr"}, o);
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("bad.str: line"), std::string::npos) << bad.err;
    // A refused input must not leave a partial result under the final name.
    EXPECT_FALSE(velk_test::file_exists(site.work("bad.post.nmrstr")));
}

} // namespace
