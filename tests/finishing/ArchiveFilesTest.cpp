// The PDBx conversion command lines run by csh: folder, file names and entry id with
// quotes, blanks, "!", "$" and backquotes reach the converters as single unchanged words.
#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "ArchiveFiles.h"
#include "TestSupport.h"
#include "VelkGlobals.h"

namespace {

using velk_test::read_file;

// These tests run generate_pdbx_file with both converter commands replaced by a recording script,
// in a session folder whose name is full of shell characters. The script's record shows which
// words arrived, so it can be compared with the expected argument lists. An absent record means
// that no converter was started.
class PdbxConversion : public ::testing::Test {
protected:
    void SetUp() override
    {
        session_ = root_.file("it's a $dir! `x`") + "/";
        ASSERT_EQ(mkdir(session_.c_str(), 0700), 0);
        // Each run appends one line with every argument in brackets, so a value split at a blank
        // would show as [a][b] instead of [a b].
        velk_test::write_file(recorder_,
                              "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done >> '" + record_ +
                                  "'\necho >> '" + record_ + "'\n");
        chmod(recorder_.c_str(), 0700);
        velk_set_text(VELK_SESSION_PATH, session_.c_str());
        velk_set_text(VELK_SYS_TMP_PATH, (root_.path() + "/").c_str());
        // Both settings are command text rather than one program path: the second brings its own
        // first argument, which the record shows as [new-nmrif-to-pdbx].
        velk_set_text(VELK_NMRSTAR_TO_NMRIF_COMMAND, (recorder_ + " ").c_str());
        velk_set_text(VELK_NMRIF_TO_PDBX_COMMAND, (recorder_ + " new-nmrif-to-pdbx ").c_str());
    }

    // Must stay declared before recorder_ and record_, whose initializers call root_.file; members
    // are initialized in declaration order.
    velk_test::TempDir root_;
    std::string session_;
    const std::string recorder_ = root_.file("recorder");
    const std::string record_ = root_.file("record.txt");
};

TEST_F(PdbxConversion, EveryValueIsOneWord)
{
    const std::string input = session_ + "shifts `touch pwned` $HOME 'q'!.str";
    char pdbx[4096] = "";
    std::string nmrif;
    ASSERT_EQ(generate_pdbx_file(pdbx, nmrif, input.c_str(), "25123", "E'1! $X"), 0);
    const std::string stem = session_ + "shifts `touch pwned` $HOME 'q'!";
    EXPECT_EQ(nmrif, stem + ".nmrif");
    EXPECT_EQ(std::string(pdbx), stem + ".pdbx.cif");
    EXPECT_EQ(read_file(record_), "[-f][" + session_ + "dict.cif][" + input + "]\n" +
                                      "[new-nmrif-to-pdbx][E'1! $X][" + session_ + "dict.cif][" + session_ +
                                      "nmrcifmatch.cif][" + nmrif + "][" + stem + ".pdbx.cif]\n");
    EXPECT_FALSE(velk_test::file_exists(session_ + "pwned"));
}

TEST_F(PdbxConversion, ALineBreakInANameRunsNothing)
{
    char pdbx[4096] = "";
    std::string nmrif;
    // The recorder creates the record on its first run, so its absence shows that the name was
    // refused before either converter.
    EXPECT_EQ(generate_pdbx_file(pdbx, nmrif, (session_ + "a\nb.str").c_str(), "1", "E1"), -1);
    EXPECT_FALSE(velk_test::file_exists(record_));
}

} // namespace
