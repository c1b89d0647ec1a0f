// drunmel with the site's converters and decompressors missing or failing (a failure is told
// to the depositor and never recorded as an accepted upload; a 2.1 converter's missing list of
// what it left out is told too), uploads that unpack to more than an upload may be (refused at
// the bound, the site's disk never losing more), and the progress file that the browser polls
// while a large upload is processed.
#include <chrono>
#include <cstdio>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include "../faults/FaultProcess.h"
#include "CompressedZeros.h"
#include "UploadBound.h"
#include "UploadSite.h"

namespace {

using namespace upload_test;
using velk_test::file_exists;
using velk_test::read_file;

// Puts a site program aside for the life of the object, optionally with a stand-in script.
class ReplacedProgram {
public:
    ReplacedProgram(const std::string& name, const std::string& script)
        : path_(Site().root + "/localbin/" + name), kept_(path_ + ".kept")
    {
        std::filesystem::rename(path_, kept_);
        if (script.empty()) return;
        velk_test::write_file(path_, script);
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
    }
    ~ReplacedProgram()
    {
        std::filesystem::remove(path_);
        std::filesystem::rename(kept_, path_);
    }
    ReplacedProgram(const ReplacedProgram&) = delete;
    ReplacedProgram& operator=(const ReplacedProgram&) = delete;

private:
    std::string path_;
    std::string kept_;
};

std::string message_text(const std::string& id)
{
    return file_exists(messages(id)) ? read_file(messages(id)) : "";
}

TEST(DrunmelConversion, AMissingOrFailingConverterIsReportedAndNothingIsAccepted)
{
    ASSERT_SITE_LAID_OUT();
    const struct {
        const char* program;
        const char* script; // "" when the program is missing
        const char* entry;
        const char* reason;
    } cases[] = {
        {"bodrenel", "", "entry-15000-v3.str", "the converter program is missing."},
        {"bodrenel", "#!/bin/sh\necho broken >&2\nexit 3\n", "entry-15000-v3.str",
         "the converter failed (exit status 3)."},
        {"bodrenel", "#!/bin/sh\nexit 0\n", "entry-15000-v3.str", "the converter wrote no output."},
        {"brastwole", "", "entry-15000-v21.str", "the converter program is missing."},
        {"brastwole", "#!/bin/sh\nkill -9 $$\n", "entry-15000-v21.str", "the converter failed (exit status 255)."},
    };
    const std::string id = prepared_session();
    for (const auto& c : cases) {
        std::remove(messages(id).c_str());
        {
            ReplacedProgram replaced(c.program, c.script);
            const velk_test::RunResult r = upload(id, "shifts.str", testdata(c.entry));
            EXPECT_EQ(r.status, 0) << c.program << c.script;
        }
        const std::string text = message_text(id);
        EXPECT_NE(text.find("The file <tt>shifts.str</tt> could not be converted"), std::string::npos) << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << c.program << ": " << text;
        EXPECT_TRUE(uploaded(id).empty()) << c.program << c.script;
        EXPECT_FALSE(file_exists(upload_dir(id) + "shifts.str")) << c.program << c.script;
        EXPECT_EQ(row_count(id, "Atom_chem_shift"), 0u) << c.program << c.script;
    }
}

TEST(DrunmelConversion, A21ConverterThatLeavesNoListOfWhatItLeftOutIsNotTakenAsHavingLeftOutNothing)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = prepared_session();
    {
        // Writes its output, a 3.1 file, and no list beside its input.
        ReplacedProgram replaced("brastwole", "#!/bin/sh\nfor a; do out=$a; done\ncp '" +
                                                  velk_test::testdata_path("entry-15000-v3.str") + "' \"$out\"\n");
        ASSERT_EQ(upload(id, "shifts.str", testdata("entry-15000-v21.str")).status, 0);
    }
    const std::string text = message_text(id);
    EXPECT_NE(text.find("<li>The list of what the conversion from NMR-STAR 2.1 left out could not be read.</li>"),
              std::string::npos)
        << text;
    EXPECT_EQ(row_count(id, "Atom_chem_shift"), 340u);
}

TEST(DrunmelConversion, AFailedDecompressionIsReportedAndNothingIsStored)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = prepared_session();
    const velk_test::RunResult r = upload(id, "broken.str.gz", "this is not gzip data\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(message_text(id).find("Error decompressing file 'broken.str.gz': <br>\n"), std::string::npos)
        << message_text(id);
    EXPECT_TRUE(uploaded(id).empty());
    EXPECT_TRUE(velk_test::files_in(upload_dir(id)).empty());
}

unsigned long long free_bytes(const std::string& folder)
{
    struct statvfs st {};
    return statvfs(folder.c_str(), &st) == 0 ? static_cast<unsigned long long>(st.f_bavail) * st.f_frsize : 0;
}

// An upload that unpacks to one byte more than an upload may be, in every compression the site
// unpacks: unpacking stops at the bound, the page says the file is too large once unpacked,
// nothing is stored, and the site's scratch disk (a small one made for the test, too small for
// a second copy) never loses more than the bound besides the upload itself.
TEST(DrunmelConversion, AnUploadThatUnpacksPastTheBoundIsRefusedAtTheBound)
{
    ASSERT_SITE_LAID_OUT();
    const std::string scratch = Site().root + "/velk/scratch";
    const unsigned long long bound = VELK_UPLOAD_LIMIT;
    fault_test::SmallDisk disk(scratch, std::to_string(bound / 1048576 + 48) + "m");
    if (!disk.mounted())
        GTEST_SKIP() << "no small disk can be mounted here: the test needs the right to mount a tmpfs";
    for (const char* folder : {"/qarn-velk", "/upload"}) ASSERT_EQ(mkdir((scratch + folder).c_str(), 0770), 0);
    const struct Case {
        const char* name;
        std::string bomb;
    } cases[] = {
        {"shifts.str.gz", velk_test::gzip_of_zeros(bound + 1)},
        {"shifts.str.Z", velk_test::compress_of_zeros(bound + 1)},
        {"shifts.str.zip", velk_test::zip_of_zeros(bound + 1, "shifts.str")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = prepared_session();
        const unsigned long long before = free_bytes(scratch);
        unsigned long long lowest = before;
        std::atomic<bool> done{false};
        // The disk's free space, taken as often as the request leaves room to.
        std::thread watch([&] {
            while (!done) {
                lowest = std::min(lowest, free_bytes(scratch));
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        const velk_test::RunResult r = upload(id, c.name, c.bomb);
        done = true;
        watch.join();
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string text = message_text(id);
        EXPECT_NE(text.find("The file <tt>" + std::string(c.name) + "</tt> is too large once unpacked: it holds more "
                            "than 209715200 bytes (200.00 Megabytes), the largest upload this server takes.  Nothing "
                            "of it was stored."),
                  std::string::npos)
            << text;
        EXPECT_EQ(text.find("Error decompressing"), std::string::npos) << text;
        EXPECT_TRUE(uploaded(id).empty());
        EXPECT_TRUE(velk_test::files_in(upload_dir(id)).empty());
        EXPECT_TRUE(velk_test::files_in(scratch + "/upload").empty());
        // The upload's own bytes and the site's small files besides the bound.
        const unsigned long long slack = c.bomb.size() + 4 * 1048576ULL;
        EXPECT_LE(before - lowest, bound + slack) << "the scratch disk lost " << before - lowest << " bytes";
        EXPECT_GE(free_bytes(scratch) + slack, before);
    }
}

TEST(DrunmelConversion, TheProgressFileFollowsALargeUpload)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = prepared_session();
    const std::string progress = session_dir(id) + "progressBar.txt";
    const std::string big = large_entry(3 * 1024 * 1024);
    velk_test::RunResult r;
    std::atomic<bool> done{false};
    std::thread request([&] {
        r = upload(id, "big.str", big);
        done = true;
    });
    std::set<std::string> seen;
    while (!done) {
        std::ifstream in(progress);
        std::string legend, value;
        if (std::getline(in, legend) && std::getline(in, value)) seen.insert(legend + "|" + value);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    request.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(progress), "Populating from NMRIF into VELK-NMR fields...\n100\n");
    bool converting = false, populating = false;
    for (const std::string& s : seen) {
        converting = converting || s.rfind("Converting from NMR-STAR to NMRIF...|", 0) == 0;
        populating = populating || s.rfind("Populating table ", 0) == 0;
    }
    EXPECT_TRUE(converting);
    EXPECT_TRUE(populating);
    EXPECT_GT(row_count(id, "Atom_chem_shift"), 20000u);
}

} // namespace
