// The version sniffing of NMR-STAR uploads and the names of compressed uploads, on small
// files written by the test.
#include <gtest/gtest.h>

#include "CompressedZeros.h"
#include "TestSupport.h"
#include "UploadProcessing.h"
#include "VelkGlobals.h"

namespace {

using velk_test::file_exists;
using velk_test::read_file;

// A tag with a dot counts as version 3 and one without as 2.1, and the larger count inside save
// frames decides. In "2.1 tags", _Ab and _Ac outvote _Ad.e two to one; in "a tie" one stands
// against one, so the caller's type comes back. Tags outside a frame, inside a semicolon text
// field or after "#" must not count: in "after the frame", counting _Ab and _Ac would turn the
// answer to 2.1.
TEST(UploadProcessing, VersionOfTheTagsInSaveFrames)
{
    const struct {
        const char* what;
        const char* text;
        const char* version; // "" for the caller's own type
    } cases[] = {
        {"3 tags", "data_x\nsave_a\n _A.b 1\n _A.c 2\nsave_\n", g_v3_syn},
        {"2.1 tags", "data_x\nsave_a\n _Ab 1\n _Ac 2\n _Ad.e 3\nsave_\n", g_v2_syn},
        {"a tie", "data_x\nsave_a\n _Ab 1\n _A.c 2\nsave_\n", ""},
        {"no save frames", "data_x\n_A.b 1\n_A.c 2\n", ""},
        {"tags before the data block", "_A.b 1\n_A.c 2\ndata_x\nsave_a\n _Ab 1\nsave_\n", g_v2_syn},
        {"tag followed by a comment", "data_x\nsave_a\n _Ab#x.y\n _Ac\nsave_\n", g_v2_syn},
        {"text field", "data_x\nsave_a\n _A.b\n;\n _Ab\n _Ac\n;\nsave_\n", g_v3_syn},
        {"after the frame", "data_x\nsave_a\n _A.b 1\nsave_\n_Ab 1\n_Ac 2\n", g_v3_syn},
        {"global block", "global_\nsave_a\n _Ab 1\nsave_\n", g_v2_syn},
    };
    velk_test::TempDir tmp;
    for (const auto& c : cases) {
        velk_test::write_file(tmp.file("f.str"), c.text);
        const char* got = determineVersion(tmp.file("f.str").c_str(), "str");
        EXPECT_STREQ(got, *c.version ? c.version : "str") << c.what;
    }
    const char* mine = "mine";
    // EXPECT_EQ on two char pointers compares addresses, so for a file that does not exist the
    // caller's own pointer must come back, not a copy of its text.
    EXPECT_EQ(determineVersion(tmp.file("missing.str").c_str(), mine), mine);
}

TEST(UploadProcessing, CompressedNamesLoseTheirExtension)
{
    // The .z and .Z cases below hold gzip data too, so both commands can run gzip.
    velk_set_text(HT_GZCAT_COMMAND, "/bin/gzip -dc");
    velk_set_text(HT_ZCAT_COMMAND, "/bin/gzip -dc");
    velk_set_text(HT_UNZIPCAT_COMMAND, "/usr/bin/unzip -p");
    velk_test::TempDir tmp;
    velk_test::write_file(tmp.file("plain"), "shift data\n");
    const std::string gz = velk_test::run_program("/bin/gzip", {"-c", tmp.file("plain")}).out;
    const std::string zip = velk_test::zip_of_text("shift data\n", "shifts.str");
    // Every row holds compressed bytes, even those expected to stay as they are, so the name alone
    // decides. ".gz" and ".zip" have nothing before the extension to keep as a name, "shiftsgz"
    // has no dot, and "shifts.tgz" ends in another extension.
    const struct {
        const char* name;
        bool compressed;
        const char* stored; // the name afterwards
        const std::string& content;
    } cases[] = {
        {"shifts.str.GZ", true, "shifts.str", gz},
        {"shifts.z", true, "shifts", gz},
        {"a.Z", true, "a", gz},
        {"shifts.str.zip", true, "shifts.str", zip},
        {"shifts.str.ZiP", true, "shifts.str", zip},
        {".gz", false, ".gz", gz},
        {".zip", false, ".zip", zip},
        {"shifts.str", false, "shifts.str", gz},
        {"shiftsgz", false, "shiftsgz", gz},
        {"shifts.tgz", false, "shifts.tgz", gz},
    };
    for (const auto& c : cases) {
        velk_test::write_file(tmp.file(c.name), c.content);
        std::string name = tmp.file(c.name);
        // The name is passed in as a full path and changed in place to that of the unpacked file;
        // when the result is false it must stay unchanged.
        EXPECT_EQ(possibly_uncompress(tmp.path().c_str(), name), c.compressed) << c.name;
        EXPECT_EQ(name, tmp.file(c.stored)) << c.name;
        if (c.compressed) {
            EXPECT_EQ(read_file(name), "shift data\n") << c.name;
            // The compressed file must be gone once its unpacked copy exists.
            EXPECT_FALSE(file_exists(tmp.file(c.name))) << c.name;
        }
    }
}

TEST(UploadProcessing, SessionFilesNoWorkFileMayReplace)
{
    // "x.odb" is refused as well as "Table-db.odb", so the rule reaches beyond the table file's
    // exact name.
    for (const char* own : {"Table-db.odb", "x.odb", "dict.cif", "progressBar.txt", "err_msg_to_usr.txt"})
        EXPECT_TRUE(is_session_own_file(own)) << own;
    for (const char* work : {"shifts.nmrif", "bodrenel.out", "shifts.str.3.str", "Diagnostics.log"})
        EXPECT_FALSE(is_session_own_file(work)) << work;
}

} // namespace
