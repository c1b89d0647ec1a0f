// Save-frame labels on small in-memory outputs: one-row and several-row parents, unusable
// parent values, the id tag derived from the label's name, and the visit's results and
// messages.
#include "SaveFrameLabels.h"
#include "ConverterFixture.h"
#include "ISTable.h"

#include <gtest/gtest.h>

namespace {

// Runs fill_sf_labels() and find_parent_tag() on a dictionary and a few output tables built in
// memory, then compares the cells, the result and the exact stderr text. A test first puts its
// dictionary into dest, then adds parent and child tables to out, then makes the call. The
// dictionary's name reaches the code through the global g_dest_dict_tbl_name and not as an
// argument, so it has to be set before the call. Labels are written into the child table in out,
// where the tests read them back.
class SaveFrameLabels : public ConverterFixture {
protected:
    // Rows: tagCategory, tagField, sfPointerFlg, foreigntable, foreigncolumn.
    void dictionary(const Cells& rows) {
        dest.add(make_table(
            "mapping", {"tagCategory", "tagField", "sfPointerFlg", "foreigntable", "foreigncolumn"},
            rows));
        // Has to be the name the table was added under just above, since fill_sf_labels() takes no
        // arguments that could name it.
        g_dest_dict_tbl_name = "mapping";
    }
    // Hands the messages back through err so that a test can check them beside the result. The
    // capture is closed before returning, because gtest allows one stderr capture at a time and
    // the next call opens another.
    int fill(std::string& err) {
        testing::internal::CaptureStderr();
        int result = fill_sf_labels();
        err = testing::internal::GetCapturedStderr();
        return result;
    }
};

// The last row is the one marked "Y": it makes Member.Entity_label a label whose parent is
// Entity.Sf_framecode. The third row ties Member.Entity_ID to Entity.ID, the link needed when the
// parent has several rows.
const Cells LABEL_DICTIONARY = {{"Entity", "ID", "N", ".", "."},
                                {"Entity", "Sf_framecode", "N", ".", "."},
                                {"Member", "Entity_ID", "N", "Entity", "ID"},
                                {"Member", "Entity_label", "Y", "Entity", "Sf_framecode"}};

TEST_F(SaveFrameLabels, OneParentRowLabelsEveryChildRow) {
    dictionary(LABEL_DICTIONARY);
    out.add(make_table("Entity", {"ID", "Sf_framecode"}, {{"1", "entity_1"}}));
    // The second child has id 7, which no parent row carries, and a label already filled in. It
    // still becomes entity_1: with a single parent row the ids are not compared and existing
    // labels are overwritten.
    out.add(make_table("Member", {"Entity_ID", "Entity_label"}, {{"1", "?"}, {"7", "other"}}));
    std::string err;
    EXPECT_EQ(fill(err), 0);
    EXPECT_EQ(err, "");
    EXPECT_EQ(rows_of(output("Member")), (Cells{{"1", "entity_1"}, {"7", "entity_1"}}));
}

TEST_F(SaveFrameLabels, SeveralParentRowsMatchById) {
    dictionary(LABEL_DICTIONARY);
    out.add(make_table("Entity", {"ID", "Sf_framecode"}, {{"1", "first"}, {"2", "second"}}));
    // The children stand in another order than the parents, so matching by position would fail. Id
    // 3 has no parent row and keeps the label it came with.
    out.add(make_table("Member", {"Entity_ID", "Entity_label"},
                       {{"2", "?"}, {"1", "?"}, {"3", "own"}}));
    std::string err;
    EXPECT_EQ(fill(err), 0);
    EXPECT_EQ(rows_of(output("Member")), (Cells{{"2", "second"}, {"1", "first"}, {"3", "own"}}));
}

TEST_F(SaveFrameLabels, UnusableParentValueLetsALaterParentRowServe) {
    dictionary(LABEL_DICTIONARY);
    // Both parent rows have ID 1. The "?" of the first cannot serve as a label, so the search goes
    // on and takes "later" from the second.
    out.add(make_table("Entity", {"ID", "Sf_framecode"}, {{"1", "?"}, {"1", "later"}}));
    out.add(make_table("Member", {"Entity_ID", "Entity_label"}, {{"1", "."}, {"1", "."}}));
    std::string err;
    EXPECT_EQ(fill(err), 0);
    EXPECT_EQ(rows_of(output("Member")), (Cells{{"1", "later"}, {"1", "later"}}));
    // The unusable parent row is met again for the second child, hence one message per child row
    // and not one per parent row.
    EXPECT_EQ(err, "fill_sf_labels(): parent value (SF name)  is |?\n"
                   "fill_sf_labels(): parent value (SF name)  is |?\n");
}

// The id tag is the label's twin by the site's one rule: "_label" found in any letter case
// becomes "_ID", and the text that follows it stays after the "ID" ("Entity_label_2" pairs with
// "Entity_ID_2").
TEST_F(SaveFrameLabels, TheIdTagIsTheLabelsTwin) {
    const struct {
        const char* label;
        const char* id;
        const char* other; // an id tag of the table that is not the twin
    } cases[] = {
        {"Entity_label_2", "Entity_ID_2", "Entity_ID"},
        {"Entity_LABEL_2", "Entity_ID_2", "Entity_ID"},
        {"Entity_Label", "Entity_ID", "Entity_ID_2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fresh();
        dictionary({{"Entity", "ID", "N", ".", "."},
                    {"Entity", "Sf_framecode", "N", ".", "."},
                    {"Pair", c.id, "N", "Entity", "ID"},
                    {"Pair", c.label, "Y", "Entity", "Sf_framecode"}});
        out.add(make_table("Entity", {"ID", "Sf_framecode"}, {{"1", "first"}, {"2", "second"}}));
        // The two id columns disagree on purpose: the twin holds 2 and leads to "second", the
        // other holds 1 and would lead to "first". The other tag is not in the dictionary either,
        // so a lookup by it would also leave a message.
        out.add(make_table("Pair", {c.other, c.id, c.label}, {{"1", "2", "?"}}));
        std::string err;
        EXPECT_EQ(fill(err), 0);
        EXPECT_EQ(err, "");
        EXPECT_EQ(rows_of(output("Pair")), (Cells{{"1", "2", "second"}}));
    }
}

// One dictionary with the return value and the complete stderr text it must lead to; the output
// tables are the same for all cases.
struct ResultCase {
    const char* what;
    Cells dictionary;
    int result;
    std::string err;
};

TEST_F(SaveFrameLabels, ResultsAndMessages) {
    // Results 2, 3 and 4 end the visit, while a row whose parent can't be resolved is reported and
    // the result stays 0. In the second case the first row is still handled, the "." in row 1,
    // counted from zero, stops the visit, and the empty tagField of the third row is therefore
    // never reported. The missing Other_label column is reported without a word about an id tag,
    // so the child's column is checked before the twin is looked up.
    const ResultCase cases[] = {
        {"no marked row",
         {{"Member", "Entity_label", "N", "Entity", "Sf_framecode"}},
         2,
         "fill_sf_labels(): search failed, err = -211\n"},
        {"unusable table name stops the visit",
         {{"Member", "Entity_label", "Y", "Entity", "Sf_framecode"},
          {".", "Entity_label", "Y", "Entity", "Sf_framecode"},
          {"Member", "", "Y", "Entity", "Sf_framecode"}},
         3,
         "find_parent_tag(): parent tag not found for Member, Entity_ID\n"
         "fill_sf_labels(): no parent tag for Member, Entity_ID\n"
         "fill_sf_labels(): tagCategory is |.| in row 1\n"},
        {"unusable column name stops the visit",
         {{"Member", "?", "Y", "Entity", "Sf_framecode"}},
         4,
         "fill_sf_labels(): tagField is |?| in row 0\n"},
        {"two rows for one tag: the first serves",
         {{"Member", "Entity_label", "Y", "Entity", "Sf_framecode"},
          {"Member", "Entity_label", "N", "Nowhere", "x"}},
         0,
         "find_parent_tag(): found 2 tags Member, Entity_label\n"
         "find_parent_tag(): parent tag not found for Member, Entity_ID\n"
         "fill_sf_labels(): no parent tag for Member, Entity_ID\n"},
        {"no foreign table",
         {{"Member", "Entity_label", "Y", ".", "."}},
         0,
         "fill_sf_labels(): no parent tag for Member, Entity_label\n"},
        {"a label column the child lacks",
         {{"Member", "Other_label", "Y", "Entity", "Sf_framecode"}},
         0,
         "fill_sf_labels(): index of Other_label in child table Member is -207\n"},
        {"a several-row parent needs a label name",
         {{"Member", "Entity_ID", "Y", "Entity", "Sf_framecode"}},
         0,
         "fill_sf_labels(): Member, Entity_ID is marked as SF label\n"},
        {"no id tag in the dictionary",
         {{"Member", "Entity_label", "Y", "Entity", "Sf_framecode"}},
         0,
         "find_parent_tag(): parent tag not found for Member, Entity_ID\n"
         "fill_sf_labels(): no parent tag for Member, Entity_ID\n"},
    };
    for (const ResultCase& c : cases) {
        fresh();
        dictionary(c.dictionary);
        // Two parent rows force a match by id. With one row the id tag would not be needed, and
        // the cases about a missing or unsuitable tag would not reach their messages.
        out.add(make_table("Entity", {"ID", "Sf_framecode"}, {{"1", "first"}, {"2", "second"}}));
        out.add(make_table("Member", {"Entity_ID", "Entity_label"}, {{"1", "?"}}));
        std::string err;
        EXPECT_EQ(fill(err), c.result) << c.what;
        EXPECT_EQ(err, c.err) << c.what;
        // The label stays "?" in every case, those with result 0 included, so 0 does not mean that
        // a label was written.
        EXPECT_EQ(rows_of(output("Member")), (Cells{{"1", "?"}})) << c.what;
    }
}

TEST_F(SaveFrameLabels, DictionaryWithoutForeignKeysHasNoParents) {
    // Built by hand because dictionary() always supplies the foreign key columns whose absence is
    // tested here.
    dest.add(make_table("mapping", {"tagCategory", "tagField"}, {{"Member", "Entity_label"}}));
    g_dest_dict_tbl_name = "mapping";
    testing::internal::CaptureStderr();
    auto parent = find_parent_tag("Member", "Entity_label");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "find_parent_tag(): no tagCategory, tagField,or foreign key column(s) in the "
              "dictionary! Quitting\n");
    // A null first member goes together with -1 in the second when there is no parent.
    EXPECT_EQ(parent.first, nullptr);
    EXPECT_EQ(parent.second, -1);
    testing::internal::CaptureStderr();
    // The missing columns give a result of their own, 1, apart from the 2 for a dictionary without
    // marked rows.
    EXPECT_EQ(fill_sf_labels(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "fill_sf_labels(): no tagCategory, tagField, or autoinsert column(s) in the "
              "dictionary! Quitting\n");
}

} // namespace
