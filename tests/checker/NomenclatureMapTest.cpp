// The nomenclature map file: which lines make entries (fields taken byte for byte, line ends of
// either kind, extra fields, repeats, an unended last line), a missing file, and the dump.
#include "NomenclatureMap.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using velk_test::TempDir;
using velk_test::write_file;

namespace {

// Writes a map text to a temporary file, loads it with readNomenclatureMapFile and compares the
// global g_resMap that results. A key is the first two fields joined by a comma, and its value
// lists the third fields in line order. The map outlives a test, so each test begins with a load
// of its own.
NomenclatureMap read_map_text(const std::string& text) {
    TempDir dir;
    write_file(dir.file("map.txt"), text);
    readNomenclatureMapFile(dir.file("map.txt").c_str());
    return g_resMap;
}

TEST(NomenclatureMap, LinesThatMakeEntries) {
    struct Case {
        const char* what;
        std::string text;
        NomenclatureMap expected;
    };
    // A line makes an entry when its first three fields are filled: "ALA,HB2,HB3,X" files HB3
    // under "ALA,HB2", while "ALA,,HB1" and "ALA,HB," file nothing. A repeated line is not merged
    // but adds its target again.
    const Case cases[] = {
        {"one-to-many entry in line order",
         "GLY,HA,HA2\nGLY,HA,HA3\n",
         {{"GLY,HA", {"HA2", "HA3"}}}},
        {"carriage return and line feed pairs",
         "GLY,HA,HA2\r\nGLY,HA,HA3\r\n",
         {{"GLY,HA", {"HA2", "HA3"}}}},
        {"bare carriage returns",
         "GLY,HA,HA2\rALA,HB,@HB1\r",
         {{"GLY,HA", {"HA2"}}, {"ALA,HB", {"@HB1"}}}},
        {"fourth field ignored", "ALA,HB2,HB3,X\n", {{"ALA,HB2", {"HB3"}}}},
        {"trailing comma", "ALA,HB2,HB3,\n", {{"ALA,HB2", {"HB3"}}}},
        {"two fields, empty field, empty line make nothing",
         "ALA,HB2,HB3\nALA,HB\nALA,,HB1\n,HB,HB1\nALA,HB,\n\n",
         {{"ALA,HB2", {"HB3"}}}},
        {"blanks and case kept",
         "ALA, HB,HB1\nala,HB,HB1\n",
         {{"ALA, HB", {"HB1"}}, {"ala,HB", {"HB1"}}}},
        {"same line twice", "ALA,HB,HB1\nALA,HB,HB1\n", {{"ALA,HB", {"HB1", "HB1"}}}},
        {"last line without a line end is taken",
         "ALA,HB,HB1\nGLY,HA,HA2",
         {{"ALA,HB", {"HB1"}}, {"GLY,HA", {"HA2"}}}},
        {"unended incomplete last line", "ALA,HB,HB1\nGLY,HA", {{"ALA,HB", {"HB1"}}}},
        {"empty file", "", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read_map_text(c.text), c.expected) << c.what;
}

TEST(NomenclatureMap, ASecondLoadReplacesTheMap) {
    // Loaded only so that its key would show up below if the second load added to the map.
    read_map_text("ALA,HB,HB1\n");
    EXPECT_EQ(read_map_text("GLY,HA,HA2\n"), (NomenclatureMap{{"GLY,HA", {"HA2"}}}));
}

TEST(NomenclatureMap, MissingFileIsReportedAndLeavesTheMap) {
    // Gives the map an entry to lose: a load that emptied the map before opening the file would
    // fail the last check.
    read_map_text("ALA,HB,HB1\n");
    TempDir dir;
    const std::string path = dir.file("absent.txt");
    testing::internal::CaptureStderr();
    readNomenclatureMapFile(path.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Can't open '" + path + "' for reading: No such file or directory\n");
    EXPECT_EQ(g_resMap, (NomenclatureMap{{"ALA,HB", {"HB1"}}}));
}

TEST(NomenclatureMap, DumpListsEveryKeyInOrder) {
    const std::string heading = "debug: Dumping Nomenclature Map:\n-----------------------\n";
    // An empty text empties the map, so the dump is the heading alone.
    read_map_text("");
    testing::internal::CaptureStderr();
    debugDumpNomenclatureMap();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), heading);

    // VAL comes first in the text but second in the dump, which follows key order. The targets of
    // one key keep their line order and are joined by " and ".
    read_map_text("VAL,HG1,@HG11\nALA,HB,HB1\nVAL,HG1,@HG12\n");
    testing::internal::CaptureStderr();
    debugDumpNomenclatureMap();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              heading + "g_resMap[ALA,HB] = HB1\ng_resMap[VAL,HG1] = @HG11 and @HG12\n");
}

} // namespace
