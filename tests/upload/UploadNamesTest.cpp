// Uploads whose names the archive cannot hold, through drunmel and casvary as the web server runs
// them: each is stored under a name the deposit's cvs import brings into the module (the upload
// page says so) or refused with its reason, and the deposit then archives every file.
#include <set>
#include <string>
#include <vector>

#include "CompressedZeros.h"
#include "UploadDeposit.h"
#include "UploadNames.h"
#include "UploadSite.h"

namespace {

using namespace upload_test;
using velk_test::file_exists;
using velk_test::read_file;

// A name the site keeps for its records in the upload folder (one beginning with ".") is stored
// under the depositor's own with "_" before it; cvs never imports a file named CVS, takes a
// ".cvsignore" as its list of files to leave out, writes "<name>,v"; the deposit's staging takes a
// name like a staged file's for a file still being written. A name too long for the names the
// site derives from it is refused naming its length and the bound. A compressed upload is judged
// by the name it has once unpacked.
TEST(UploadNames, AnUploadIsStoredUnderANameTheArchiveHoldsAndTheDepositArchivesEveryFile)
{
    ASSERT_SITE_LAID_OUT();
    const std::string longName(254, 'n');
    // At the bound of names and marked by both rules: one character past the stored names' bound.
    const std::string twiceMarked = "." + std::string(222, 'n') + ".partAb12Cd";
    const std::string cvsHolds = "the archive of deposited entries cannot hold it under its own name: ";
    const std::string siteRecords =
        "the site keeps names that begin with &quot;.&quot; for its own records in the folder of uploaded files.";
    const struct Case {
        std::string sent;
        const char* category;
        std::string content;
        std::string stored; // empty: refused
        std::string said;   // on the upload page
    } cases[] = {
        {"CVS", "NMR-STAR file", testdata("entry-15000-v3.str"), "CVS_",
         cvsHolds + "cvs keeps its own records under that name and never archives a file of it."},
        {".cvsignore", "Image", "*\n", "_.cvsignore", siteRecords},
        {"shifts.str.partAb12Cd", "Image", "a picture\n", "shifts.str.partAb12Cd_",
         cvsHolds + "the archive takes a name of that form for a file still being written, and leaves it out."},
        {"picture.partZZ9900.gz", "Image", velk_test::gzip_of_repeats("", "x", 10), "picture.partZZ9900_",
         cvsHolds + "the archive takes a name of that form"},
        {longName, "Image", "a picture\n", "",
         "was not stored: its name has 254 characters, and the site takes names of at most 234: it keeps files "
         "under names of up to 21 characters more, and a file name may have at most 255.  Please rename the file "
         "and re-try the upload."},
        {twiceMarked, "Image", "a picture\n", "",
         "was not stored, as the name it would be stored under has 236 characters, and the site stores names of at "
         "most 235.  Please rename the file and upload it again."},
        {"shifts.str", "Image", "a picture\n", "shifts.str", ""},
    };
    const std::string id = prepared_session();
    std::set<std::string> storedNames;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent.substr(0, 20));
        ASSERT_EQ(upload(id, c.sent, c.content, c.category).status, 0);
        const std::string text = messages_besides_reports(id);
        std::remove(messages(id).c_str());
        if (c.said.empty()) {
            EXPECT_EQ(text, "");
        } else if (c.stored.empty()) {
            EXPECT_NE(text.find("The file <tt>" + c.sent + "</tt> " + c.said), std::string::npos) << text;
        } else {
            EXPECT_NE(text.find("The file <tt>" + c.sent.substr(0, c.sent.find(".gz")) + "</tt> is stored as <tt>" +
                                c.stored + "</tt>, as " + c.said),
                      std::string::npos)
                << text;
        }
        if (!c.stored.empty()) storedNames.insert(c.stored);
    }
    std::set<std::string> recorded;
    for (const auto& row : uploaded(id)) recorded.insert(row[0]);
    EXPECT_EQ(recorded, storedNames);
    std::set<std::string> inFolder;
    for (const std::string& f : velk_test::files_in(upload_dir(id)))
        if (f.rfind(".proc.", 0) != 0) inFolder.insert(f);
    EXPECT_EQ(inFolder, storedNames);

    const std::string code = deposited(id);
    const std::set<std::string> module = finishing_test::cvs_module_files(code);
    for (const std::string& name : storedNames) EXPECT_EQ(module.count("upload/" + name), 1u) << name;
}

} // namespace

namespace {

// An upload's name is bounded by the longest name the site derives from it (the copy an upload
// over it sets aside of the checker's copy, with the mark a name may get when stored): a name
// at the bound goes through the whole chain (an NMR-STAR 2.1 file, upgraded and converted,
// replaced by a second upload with its checker's copies), a longer one is refused before any
// step, naming its length and the bound.
TEST(UploadNames, AnUploadsNameIsBoundByTheLongestNameTheSiteDerivesFromIt)
{
    ASSERT_SITE_LAID_OUT();
    const std::vector<Field> replace{{"upload_category_0", "assigned chemical shifts"}, {"replace_entered_data", "yes"}};
    const struct Case {
        std::string name;
        bool taken;
    } cases[] = {
        {std::string(230, 'B') + ".str", true},
        {std::string(231, 'B') + ".str", false},
        {std::string(239, 'A') + ".str", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.name.size()) + " characters");
        const std::string id = prepared_session();
        for (const char* entry : {"entry-15000-v21.str", "entry-15000-v3.str"}) {
            velk_test::write_file(scratch_dir(id) + ".proc." + c.name, std::string("checked ") + entry);
            ASSERT_EQ(upload(id, c.name, testdata(entry), "NMR-STAR file", replace).status, 0);
            const std::string told = messages_besides_reports(id);
            const std::string all = file_exists(messages(id)) ? read_file(messages(id)) : "";
            std::remove(messages(id).c_str());
            if (c.taken) {
                EXPECT_EQ(told, "") << entry;
                EXPECT_NE(all.find("</tt> was taken."), std::string::npos) << entry;
                EXPECT_EQ(read_file(upload_dir(id) + c.name), testdata(entry));
                EXPECT_EQ(read_file(upload_dir(id) + ".proc." + c.name), std::string("checked ") + entry);
            } else {
                EXPECT_NE(told.find("</tt> was not stored: its name has " + std::to_string(c.name.size()) +
                                    " characters, and the site takes names of at most 234"),
                          std::string::npos)
                    << told;
                EXPECT_EQ(told.find("could not be converted"), std::string::npos) << told;
            }
        }
        std::set<std::string> expected;
        if (c.taken) expected = {c.name, ".proc." + c.name};
        EXPECT_EQ(velk_test::files_in(upload_dir(id)), expected);
        EXPECT_EQ(uploaded(id).size(), c.taken ? 1u : 0u);
    }
}

// A name the site changes to store it never takes the name of an earlier file of the deposition:
// the upload is refused naming both names, and the earlier file stays byte for byte. The control
// byte the server stores as "_" is refused as any byte outside printable ASCII is. The same name
// uploaded again replaces its file, as it always has, and the page says which file it replaced.
TEST(UploadNames, ANameChangedToStoreItNeverTakesTheNameOfAnEarlierFile)
{
    ASSERT_SITE_LAID_OUT();
    const struct Case {
        std::string first;
        std::string second;
        std::string said;
        bool replaces = false; // the second replaces the first, and the page says so
    } cases[] = {
        {"_.x", ".x",
         "The file <tt>.x</tt> was not stored: it would be stored as <tt>_.x</tt>, as the site keeps names that "
         "begin with &quot;.&quot; for its own records in the folder of uploaded files, and <tt>_.x</tt> is already "
         "one of the files of this deposition.  To replace that file, upload it as <tt>_.x</tt>"},
        {"CVS_", "CVS",
         "The file <tt>CVS</tt> was not stored: it would be stored as <tt>CVS_</tt>, as the archive of deposited "
         "entries cannot hold it under its own name: "},
        {".y", ".y", "<tt>_.y</tt> is already one of the files of this deposition"},
        {"a_b.png", "a\x7f" "b.png",
         "Filename a\\x7Fb.png contains unsupported characters."},
        {"_.w", "_.w", "The file <tt>_.w</tt> replaces the file of that name uploaded earlier (10 bytes).", true},
    };
    const std::string id = prepared_session();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second);
        const std::string stored = stored_upload_name(c.first).stored;
        ASSERT_EQ(upload(id, c.first, "first " + c.first + "\n", "Image", {}).status, 0);
        std::remove(messages(id).c_str());
        ASSERT_EQ(upload(id, c.second, "second " + c.second + "\n", "Image", {}).status, 0);
        const std::string text = message_text(id);
        std::remove(messages(id).c_str());
        if (c.replaces) {
            EXPECT_NE(text.find(c.said), std::string::npos) << text;
            EXPECT_EQ(read_file(upload_dir(id) + stored), "second " + c.second + "\n");
        } else {
            EXPECT_NE(text.find(c.said), std::string::npos) << text;
            EXPECT_EQ(read_file(upload_dir(id) + stored), "first " + c.first + "\n");
        }
    }
    std::set<std::string> recorded;
    for (const auto& row : uploaded(id)) recorded.insert(row[0]);
    EXPECT_EQ(recorded, (std::set<std::string>{"_.x", "CVS_", "_.y", "a_b.png", "_.w"}));
    for (const std::string& f : velk_test::files_in(upload_dir(id)))
        EXPECT_EQ(recorded.count(f), 1u) << f;
}

} // namespace
