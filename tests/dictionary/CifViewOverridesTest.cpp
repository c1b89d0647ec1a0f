// The mandatory-code overrides of the view: trigger matching, rules at the three levels,
// group, category, saveframe and row restrictions, the superset check, the exact trace,
// checkpoints and rollbacks in sequence, setting trigger fields in a data file, and the
// enumeration ties.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../dictionary/ViewTrigger.h"
#include "ViewTestUtil.h"

using namespace view_test;
using velk_test::TempDir;
using Strs = std::vector<std::string>;

namespace {

// Block name of the data texts that begin with data_entry1. The tests on the small rule sets use a
// block named d instead and pass that name directly.
constexpr const char* kBlock = "entry1";

// A plain trigger has to equal the whole cell apart from case, so yes rejects "yes!". A pattern is
// searched anywhere in the cell unless anchored: a|b finds the b in xbx, while ^a rejects ba. The
// dot in 1.5 stands for one character, which is why 125 matches. The invalid pattern [ matches
// nothing, not even itself, and an empty trigger matches only an empty cell.
TEST(OverrideTrigger, PlainValuesIgnoreCaseAndOtherTriggersArePatterns) {
    const struct {
        const char* trigger;
        const char* cell;
        bool matches;
    } cases[] = {
        {"yes", "YES", true}, {"yes", "Yes", true}, {"yes", "yes!", false},   {"yes", "", false},
        {"1.5", "125", true}, {"1.5", "1.5", true}, {"1.5", "2", false},      {"", "", true},
        {"", "x", false},     {"^a", "ba", false},  {"a|b", "xbx", true},     {"(x)", "(X)", true},
        {"[", "[", false},    {"a b", "A B", true}, {"^(p|q)$", "pq", false},
    };
    for (const auto& c : cases) {
        ViewTrigger trigger(c.trigger);
        EXPECT_EQ(trigger.Matches(c.cell), c.matches) << c.trigger << " / " << c.cell;
    }
    // Underscores, digits and parentheses do not turn a trigger into a pattern, but a dot does.
    // The distinction matters beyond matching, because only a plain trigger can be written into a
    // data file as a value.
    EXPECT_TRUE(ViewTrigger("a_b(1)").IsPlain());
    EXPECT_FALSE(ViewTrigger("1.5").IsPlain());
}

// The code of an element: "g:" group (its stored text), "c:" category, else an item.
std::string CodeOf(CifViewObj& view, const std::string& element) {
    // rfind with start position 0 can only match at the very beginning, so this is a prefix test.
    // The two prefix characters are skipped when the name is passed on.
    if (element.rfind("g:", 0) == 0) {
        return Text(view.GetGroupMandatoryCode(element.c_str() + 2));
    }
    if (element.rfind("c:", 0) == 0) {
        return std::to_string(view.GetCategoryMandatoryCode(element.c_str() + 2));
    }
    // Items and categories give numbers where groups give stored letters: Y reads as 1, N as 0 and
    // H as 2. Expected values must therefore be "1" for an item but "Y" for a group.
    return std::to_string(view.GetItemMandatoryCode(element.c_str()));
}

// Runs one set of rules from the sample view against small data texts and reads back one element
// per case. The view file is built once, and each case opens it anew.
TEST(Overrides, RulesSetTheCodesOfItemsCategoriesAndGroups) {
    TempDir dir;
    const std::string odb = dir.file("View-db.odb");
    BuildAndOpen(SampleViewPath(), odb, kSampleBlock);
    // Only the loop header; each case appends its own rows of saveframe id and status.
    const char* citations = "data_entry1\nloop_\n_Citation.Sf_ID\n_Citation.Status\n";
    const char* samples = "data_entry1\nloop_\n_Sample.Sf_ID\n_Sample.Isotopic_labeling\n"
                          "1 Yes\n2 no\n";
    // Rules apply in table order and each one met overwrites the code before it. With rows
    // published and in_press, the first rule sets _Citation.Journal_volume to Y and the second
    // sets it to N, so the case expects 0. A rule that is not met leaves the code alone, which is
    // why the failing _Sample.Isotopic_labeling_details cases expect 2.
    const struct {
        const char* what;
        std::string data;
        // An empty string means no restriction by group. A given name is compared with case, so
        // "Sample" skips the rules of group sample and the code stays 2.
        const char* groupFilter;
        // -999 means no restriction by saveframe. An id restricts only triggers that lie in the
        // rule's own group: the _Entry row with id 9 still triggers a rule of entry_citation when
        // saveframe 1 is asked for.
        int saveframe;
        const char* element;
        const char* code;
    } cases[] = {
        {"plain trigger, other case", std::string(citations) + "1 PUBLISHED\n", "", -999,
         "_Citation.Journal_volume", "1"},
        {"condition not met", std::string(citations) + "1 draft\n", "", -999,
         "_Citation.Journal_volume", "0"},
        {"both rules met: the later wins", std::string(citations) + "1 published\n2 in_press\n", "",
         -999, "_Citation.Journal_volume", "0"},
        {"the other rule of the same trigger", std::string(citations) + "1 published\n",
         "entry_citation", -999, "_Citation.PubMed_ID", "1"},
        {"pattern at the group level", "data_entry1\n_Entry.Sf_ID 1\n_Entry.Type macromolecule\n",
         "", -999, "g:entry_citation", "Y"},
        {"anchored pattern", "data_entry1\n_Entry.Sf_ID 1\n_Entry.Type 'protein macromolecule'\n",
         "", -999, "g:entry_citation", "N"},
        {"saveframe id ignored for a trigger of another group",
         "data_entry1\n_Entry.Sf_ID 9\n_Entry.Type complex\n", "", 1, "g:entry_citation", "Y"},
        {"bare column name as trigger item",
         "data_entry1\n_Entry.Sf_ID 1\n_Entry.Coupling_constants_measured YES\n", "", -999,
         "g:coupling_constants", "Y"},
        {"category level",
         "data_entry1\nloop_\n_Chem_shift_reference.Sf_ID\n_Chem_shift_reference.Method\n"
         "1 internal\n2 none\n",
         "", -999, "c:Chem_shift_ref", "2"},
        {"escaped dot matches a dot", "data_entry1\n_Chem_shift_ref.Indirect_shift_ratio 0.2514\n",
         "", -999, "_Chem_shift_ref.Correction_val", "1"},
        {"escaped dot needs a dot", "data_entry1\n_Chem_shift_ref.Indirect_shift_ratio 0x2514\n",
         "", -999, "_Chem_shift_ref.Correction_val", "2"},
        {"group filter of the rule's group", samples, "sample", -999,
         "_Sample.Isotopic_labeling_details", "1"},
        {"group filter differing in case", samples, "Sample", -999,
         "_Sample.Isotopic_labeling_details", "2"},
        {"saveframe holding the trigger", samples, "sample", 1, "_Sample.Isotopic_labeling_details",
         "1"},
        {"saveframe without the trigger", samples, "sample", 2, "_Sample.Isotopic_labeling_details",
         "2"},
        {"saveframe without rows", samples, "sample", 3, "_Sample.Isotopic_labeling_details", "2"},
        {"trigger table missing", "data_entry1\n_Other.x 1\n", "", -999,
         "_Sample.Isotopic_labeling_details", "2"},
    };
    for (const auto& c : cases) {
        // A new view for each case, so that the codes changed by the previous case do not carry
        // over.
        ViewProbe view(odb.c_str(), kSampleBlock, 0);
        auto data = DataInMemory(dir, c.data);
        view.ApplyManCodeOverrides(data.get(), kBlock, c.groupFilter, c.saveframe);
        EXPECT_EQ(CodeOf(view, c.element), c.code) << c.what;
    }
}

// Saveframe 1 has two rows and saveframe 2 has one, so a row number counted within a saveframe
// differs from the row's position in the table: pressure is table row 2 but row 0 of saveframe 2.
const char* kConditions = "data_entry1\nloop_\n_Sample_condition_variable.Sf_ID\n"
                          "_Sample_condition_variable.Type\n"
                          "1 temperature\n1 pH\n2 pressure\n";

// Both items start at 0. Temperature raises only Val_err, pH only Val_units, and pressure both, so
// the pair of codes tells which rows were looked at.
TEST(Overrides, RowsOfTheTableItselfAreEvaluatedOneByOne) {
    TempDir dir;
    auto view = SampleView(dir);
    auto data = DataInMemory(dir, kConditions);
    const char* category = "Sample_condition_variable";
    const char* err = "_Sample_condition_variable.Val_err";
    const char* units = "_Sample_condition_variable.Val_units";
    const struct {
        const char* what;
        int saveframe;
        const char* filter;
        // Zero-based and counted among the rows of the chosen saveframe; -999 means every row. It
        // needs a category filter: with a null filter, row 0 matches no row and both codes stay 0,
        // while -999 lets both rows of saveframe 1 count.
        int row;
        // Tells whether the filtered category has rules triggered by its own rows, not whether a
        // condition was met. Row 2 of saveframe 1 does not exist and changes no code, yet the
        // result is true; without a category filter it is false even when codes change.
        bool result;
        int errCode;
        int unitsCode;
    } cases[] = {
        {"first row of saveframe 1", 1, category, 0, true, 1, 0},
        {"second row of saveframe 1", 1, category, 1, true, 0, 1},
        {"only row of saveframe 2", 2, category, 0, true, 1, 1},
        {"row past the saveframe's rows", 1, category, 2, true, 0, 0},
        {"saveframe without rows: true all the same", 3, category, 0, true, 0, 0},
        {"no saveframe: no row restriction either", -999, category, 0, true, 1, 1},
        {"a row without a category filter counts no row", 1, nullptr, 0, false, 0, 0},
        {"neither row nor category filter", 1, nullptr, -999, false, 1, 1},
        {"filter of a category without own triggers", 1, "Sample_condition_list", 0, false, 0, 0},
    };
    for (const auto& c : cases) {
        // The initial checkpoint exists without any call to checkpointManCodes. Rolling back to it
        // lets all cases share one view; otherwise a code raised to 1 would remain in the next
        // case.
        view->rollbackManCodes(CifViewObj::INITIAL_CHECKPOINT);
        EXPECT_EQ(view->ApplyManCodeOverrides(data.get(), kBlock, "sample_conditions", c.saveframe,
                                              c.filter, c.row, false),
                  c.result)
            << c.what;
        EXPECT_EQ(view->GetItemMandatoryCode(err), c.errCode) << c.what;
        EXPECT_EQ(view->GetItemMandatoryCode(units), c.unitsCode) << c.what;
    }
    // The data holds no Citation table at all, so this true can only come from the rules
    // themselves.
    EXPECT_TRUE(view->ApplyManCodeOverrides(data.get(), kBlock, "", -999, "Citation", -999, false))
        << "Citation rules are triggered by Citation rows";
}

// Starting codes for the superset and trace tests. The text carries the data_v header, so it must
// come first when a rules loop is appended to it. Categories T and U both belong to group g, which
// lets a rule of one be triggered by rows of the other.
const char* kSmallRules = R"(data_v
loop_
_jeq_view_category_group.view_group_id
_jeq_view_category_group.group_view_mandatory_code
chem_shift_reference Y
g Y
loop_
_jeq_view_category.view_group_id
_jeq_view_category.category_id
_jeq_view_category.category_view_mandatory_code
g T Y
g U Y
loop_
_jeq_view_item.category_id
_jeq_view_item.item_name
_jeq_view_item.item_view_mandatory_code
T '_T.a' Y
T '_T.b' N
T '_T.c' H
T '_T.d' X
U '_U.u' N
)";

// All four rules share one condition, so the outcome for each item depends only on its starting
// code and the new code. Three ask for H, and the one for _T.c asks for Y.
const char* kSupersetRules = R"(loop_
_mandatory_code_override.group
_mandatory_code_override.category_id
_mandatory_code_override.item_name
_mandatory_code_override.new_view_mandatory_code
_mandatory_code_override.conditional_category_id
_mandatory_code_override.conditional_item_name
_mandatory_code_override.conditional_item_value
g T '_T.a' H T '_T.k' on
g T '_T.b' H T '_T.k' on
g T '_T.c' Y T '_T.k' on
g T '_T.d' H T '_T.k' on
)";

// With the check on, a change to H is refused if the saveframe has several rows of the category.
// Saveframe 1 has two, so _T.a, _T.b and _T.d stay at 1, 0 and 0, while _T.c still goes from H to
// Y and reads 1. Saveframe 2 has a single row, so the same H rules go through and give 2.
TEST(Overrides, SupersetCheckOnlyShowsItemsWhenTheSaveframeHasSeveralRows) {
    TempDir dir;
    auto view = ViewFromText(dir, std::string(kSmallRules) + kSupersetRules);
    auto data = DataInMemory(dir, "data_d\nloop_\n_T.Sf_ID\n_T.k\n1 on\n1 on\n2 on\n");
    const struct {
        const char* what;
        int saveframe;
        bool superset;
        Strs codes; // _T.a, _T.b, _T.c, _T.d
    } cases[] = {
        {"two rows, superset check", 1, true, {"1", "0", "1", "0"}},
        {"one row, superset check", 2, true, {"2", "2", "1", "2"}},
        {"two rows, no superset check", 1, false, {"2", "2", "1", "2"}},
    };
    for (const auto& c : cases) {
        view->rollbackManCodes(CifViewObj::INITIAL_CHECKPOINT);
        view->ApplyManCodeOverrides(data.get(), "d", "g", c.saveframe, "T", -999, c.superset);
        Strs codes;
        for (const char* item : {"_T.a", "_T.b", "_T.c", "_T.d"}) {
            codes.push_back(CodeOf(*view, item));
        }
        EXPECT_EQ(codes, c.codes) << c.what;
    }
}

// Each rule is there for a different path through the trace: wrong group, other category, refused
// H, accepted Y, missing column, group level, category level, and a condition table absent from
// the data. A star for both category and item addresses the group; a star for the item alone
// addresses the category. The order matters, as the expected text follows it rule by rule.
const char* kTraceRules = R"(loop_
_mandatory_code_override.group
_mandatory_code_override.category_id
_mandatory_code_override.item_name
_mandatory_code_override.new_view_mandatory_code
_mandatory_code_override.conditional_category_id
_mandatory_code_override.conditional_item_name
_mandatory_code_override.conditional_item_value
other T '_T.a' H T '_T.k' on
g     U '_U.u' Y T '_T.k' on
g     T '_T.a' H T '_T.k' on
g     T '_T.c' Y T '_T.k' on
g     * *      N T '_T.missing' on
g     * *      N T k off
g     U *      H T '_T.k' on
g     T '_T.c' Y V '_V.k' on
)";

// The trace prints the address of the data file object, which changes from run to run, so the
// expected header is formatted from the same pointer. Text beyond 199 characters would be cut off
// and the comparison would fail.
std::string Begin(const void* file, const char* rest) {
    char line[200];
    std::snprintf(line, sizeof line,
                  "\n\n\nBEGIN APPLYMANCODEOVERRIDE( %p, %s )=================\n\n", file, rest);
    return line;
}

// Every rule in the trace opens with this separator and its cells, including rules that are then
// skipped.
std::string RuleLine(const char* cells) {
    return std::string("  -------------------------------------\n") + cells + "\n";
}

// Prefix of most trace lines. The header, the rule lines and the refusal of the superset check are
// printed without it.
const std::string kDebug = "DEBUG: Man Code Overrides: ";

TEST(Overrides, TraceOnStandardError) {
    TempDir dir;
    auto view = ViewFromText(dir, std::string(kSmallRules) + kTraceRules);
    // The row of saveframe 2 stands between the two rows of saveframe 1, so a walk restricted to
    // saveframe 1 has to skip a row in the middle and then go on.
    auto data = DataInMemory(dir, "data_d\nloop_\n_T.Sf_ID\n_T.k\n1 on\n2 on\n1 off\n");
    view->SetDebug(true);

    // These pieces are compared character by character with the output, so any change to the
    // wording, spacing or punctuation of a message must be repeated here.
    const std::string wrongGroup =
        kDebug + "This is the wrong group (g) for this override (other) - skipping.\n";
    const std::string found = kDebug + "Found the conditional column (k) in the conditional "
                                       "table (T).\n";
    const std::string needsId = kDebug + "This check needs SFID checking.\n";
    const std::string passed = kDebug + "This check is the right SF and right row (if "
                                        "applicable, continuing check.\n";
    const std::string otherFrame = kDebug + "This check failed SFID checking: wanted id=1, but "
                                            "found that col 0 has id=2. - skipping\n";
    const std::string checkedOn = kDebug + "Just checked if (on) is a match for (on).\n";
    const std::string checkedOff = kDebug + "Just checked if (off) is a match for (on).\n";
    // Row 0 passes and matches on, row 1 is rejected for having id 2, and row 2 passes but holds
    // off. The last step shows that a match does not end the walk: the remaining rows are still
    // checked.
    const std::string walkSaveframe1 =
        found + needsId + passed + checkedOn + needsId + otherFrame + needsId + passed + checkedOff;
    // Without a saveframe the id messages disappear and all three cells are compared directly.
    const std::string walkAll = found + checkedOn + checkedOn + checkedOff;
    const std::string met = kDebug + "Condition was met.  Triggering override.\n";
    const std::string toItem = kDebug + "Applying override to the item.\n";

    testing::internal::CaptureStderr();
    // The category filter T skips rules for U and also those whose category is a star, since the
    // star is not a wildcard here. The rule for _T.a meets its condition but is refused, because
    // saveframe 1 has two rows of T. The last rule prints only its own line, as the data has no
    // table V.
    EXPECT_TRUE(view->ApplyManCodeOverrides(data.get(), "d", "g", 1, "T", -999, true));
    std::string expected =
        Begin(data.get(), "d, g, 1, T, -999") +
        RuleLine("group=other, catId=T, itemName=_T.a, overCode=H, condCat=T, condName=_T.k, "
                 "condVal=on") +
        wrongGroup +
        RuleLine("group=g, catId=U, itemName=_U.u, overCode=Y, condCat=T, condName=_T.k, "
                 "condVal=on") +
        kDebug + "This is the wrong category (U) for this override (T) - skipping.\n" +
        RuleLine("group=g, catId=T, itemName=_T.a, overCode=H, condCat=T, condName=_T.k, "
                 "condVal=on") +
        walkSaveframe1 + met + toItem +
        "For item name _T.a: Trying to override a code of 'Y' with 'H' in the same row, using "
        "superset check, denying request\n" +
        RuleLine("group=g, catId=T, itemName=_T.c, overCode=Y, condCat=T, condName=_T.k, "
                 "condVal=on") +
        walkSaveframe1 + met + toItem + kDebug + "Item _T.c now has mandatory code = Y.\n" +
        RuleLine("group=g, catId=*, itemName=*, overCode=N, condCat=T, condName=_T.missing, "
                 "condVal=on") +
        kDebug + "This is the wrong category (*) for this override (T) - skipping.\n" +
        RuleLine("group=g, catId=*, itemName=*, overCode=N, condCat=T, condName=k, condVal=off") +
        kDebug + "This is the wrong category (*) for this override (T) - skipping.\n" +
        RuleLine("group=g, catId=U, itemName=*, overCode=H, condCat=T, condName=_T.k, "
                 "condVal=on") +
        kDebug + "This is the wrong category (U) for this override (T) - skipping.\n" +
        RuleLine("group=g, catId=T, itemName=_T.c, overCode=Y, condCat=V, condName=_V.k, "
                 "condVal=on");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);

    // Takes back the Y that the first run gave to _T.c, so the second run starts from the loaded
    // codes.
    view->rollbackManCodes(CifViewObj::INITIAL_CHECKPOINT);
    // Reading the captured text ended the first capture, so each run needs a new one.
    testing::internal::CaptureStderr();
    // Leaves the remaining arguments at their defaults, which the header shows as -999, a null
    // category and -999. Now the group and category rules are reached as well, and H gets through
    // to _T.a.
    view->ApplyManCodeOverrides(data.get(), "d", "g");
    // The message names the cell first and the trigger second. For the rule with trigger off, the
    // cells on, on, off give two misses and then a match.
    const std::string checkedOffOff = kDebug + "Just checked if (off) is a match for (off).\n";
    const std::string checkedOnOff = kDebug + "Just checked if (on) is a match for (off).\n";
    // The condition column may be given as _T.k or just k; both lead to column k. When the column
    // is missing the condition counts as not met, and the trace reports the remaining code of this
    // group-level rule as -1.
    expected =
        Begin(data.get(), "d, g, -999, (null), -999") +
        RuleLine("group=other, catId=T, itemName=_T.a, overCode=H, condCat=T, condName=_T.k, "
                 "condVal=on") +
        wrongGroup +
        RuleLine("group=g, catId=U, itemName=_U.u, overCode=Y, condCat=T, condName=_T.k, "
                 "condVal=on") +
        walkAll + met + toItem + kDebug + "Item _U.u now has mandatory code = Y.\n" +
        RuleLine("group=g, catId=T, itemName=_T.a, overCode=H, condCat=T, condName=_T.k, "
                 "condVal=on") +
        walkAll + met + toItem + kDebug + "Item _T.a now has mandatory code = H.\n" +
        RuleLine("group=g, catId=T, itemName=_T.c, overCode=Y, condCat=T, condName=_T.k, "
                 "condVal=on") +
        walkAll + met + toItem + kDebug + "Item _T.c now has mandatory code = Y.\n" +
        RuleLine("group=g, catId=*, itemName=*, overCode=N, condCat=T, condName=_T.missing, "
                 "condVal=on") +
        kDebug + "Did not find the conditional column (missing) in the conditional table (T).\n" +
        kDebug +
        "Condition was not met, this override will not occur, the mandatory code remains: -1.\n" +
        RuleLine("group=g, catId=*, itemName=*, overCode=N, condCat=T, condName=k, condVal=off") +
        found + checkedOnOff + checkedOnOff + checkedOffOff + met + kDebug +
        "Applying override to the group.\n" + kDebug + "group g now has mandatory code = N.\n" +
        RuleLine("group=g, catId=U, itemName=*, overCode=H, condCat=T, condName=_T.k, "
                 "condVal=on") +
        walkAll + met + kDebug + "Applying override to category.\n" + kDebug +
        "category U now has mandatory code = H.\n" +
        RuleLine("group=g, catId=T, itemName=_T.c, overCode=Y, condCat=V, condName=_V.k, "
                 "condVal=on");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);

    view->SetDebug(false);
    // With debugging switched off, a run must leave standard error completely empty.
    testing::internal::CaptureStderr();
    view->ApplyManCodeOverrides(data.get(), "d", "g", 1, "T", -999, true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// ---------------------------------------------------------------- checkpoints

TEST(Checkpoints, RollbacksRestoreTheCodesOfTheirCheckpoint) {
    TempDir dir;
    auto view = SampleView(dir);
    const char* type = "_Sample.Type";
    // The items of Sample whose code is Y. _Sample.Type drops out of this list as soon as its code
    // becomes H.
    const Strs mandatory = {"_Sample.Sf_framecode", "_Sample.Type", "_Sample.Isotopic_labeling"};

    // Checkpoint a holds the loaded Y and b holds H. The N set afterwards is in no checkpoint, so
    // every rollback below has to replace it.
    view->checkpointManCodes("a");
    view->_SetItemMandatoryCode(type, CifString("H"));
    view->checkpointManCodes("b");
    view->_SetItemMandatoryCode(type, CifString("N"));
    EXPECT_EQ(view->GetItemMandatoryCode(type), 0);

    // Going back to a, and even to the initial state, does not discard the later checkpoint b: the
    // last step returns to it and reads 2 again. A checkpoint can be used repeatedly and in any
    // order.
    const struct {
        const char* rollback; // then, when given, a checkpoint and a change
        int typeCode;
        Strs mandatoryItems;
    } steps[] = {
        {"b", 2, {"_Sample.Sf_framecode", "_Sample.Isotopic_labeling"}},
        {"a", 1, mandatory},
        {CifViewObj::INITIAL_CHECKPOINT, 1, mandatory},
        {"b", 2, {"_Sample.Sf_framecode", "_Sample.Isotopic_labeling"}},
    };
    for (const auto& step : steps) {
        view->rollbackManCodes(step.rollback);
        EXPECT_EQ(view->GetItemMandatoryCode(type), step.typeCode) << step.rollback;
        // The searches over the code column see the restored codes.
        EXPECT_EQ(Strings(view->GetCategoryItemsMandatory("Sample")), step.mandatoryItems)
            << step.rollback;
    }

    // A second checkpoint of a name replaces the first; the default name has its own.
    view->_SetItemMandatoryCode(type, CifString("Y"));
    view->checkpointManCodes("b");
    view->checkpointManCodes();
    view->_SetItemMandatoryCode(type, CifString("N"));
    // Expecting 1 here proves the replacement, since the first checkpoint b held H and would give
    // 2.
    view->rollbackManCodes("b");
    EXPECT_EQ(view->GetItemMandatoryCode(type), 1);
    // Moves the code away from Y so that the rollback to the default name has something to
    // restore.
    view->_SetItemMandatoryCode(type, CifString("H"));
    view->rollbackManCodes();
    EXPECT_EQ(view->GetItemMandatoryCode(type), 1);
}

TEST(Checkpoints, RollbackOfAnUnknownNameChangesNothing) {
    TempDir dir;
    auto view = SampleView(dir);
    // The changed code serves as a marker: had a failed rollback fallen back to the loaded codes,
    // the item would read 1 instead of 2.
    view->_SetItemMandatoryCode("_Sample.Type", CifString("H"));
    testing::internal::CaptureStderr();
    view->rollbackManCodes("never_made");
    // Without an argument the name is checkpoint_man_code, and no checkpoint of that name was made
    // in this test, so it fails in the same way.
    view->rollbackManCodes();
    const std::string err = testing::internal::GetCapturedStderr();
    // The message contains a source path and line number, so it is matched by a pattern. FullMatch
    // also rules out any further output before or after the two messages.
    EXPECT_TRUE(testing::internal::RE::FullMatch(
        err, "error in .*:[0-9]+: Attempt to rollback mandatory codes named never_made, that "
             "were never checkpointed.\n"
             "error in .*:[0-9]+: Attempt to rollback mandatory codes named checkpoint_man_code, "
             "that were never checkpointed.\n"))
        << err;
    EXPECT_EQ(view->GetItemMandatoryCode("_Sample.Type"), 2);
}

// ---------------------------------------------------------------- rules of an element

TEST(OverrideRules, RulesOfOneElementInRowOrder) {
    TempDir dir;
    auto view = SampleView(dir);
    ReVarCifArray<CifString> codes, categories, items, values;
    // A leftover entry shows that the call empties its output arrays before filling them.
    codes.Add(CifString("stale"));
    // The four arrays run in parallel, with one index for one rule: index 0 says that
    // _Citation.Status published gives Y, index 1 that in_press gives N. The order is that of the
    // rule table, which decides the winner when both are met.
    EXPECT_TRUE(view->GetItemManCodeOverrideFor(codes, categories, items, values, "entry_citation",
                                                "Citation", "_Citation.Journal_volume"));
    EXPECT_EQ(Strings(codes), (Strs{"Y", "N"}));
    EXPECT_EQ(Strings(categories), (Strs{"Citation", "Citation"}));
    EXPECT_EQ(Strings(items), (Strs{"_Citation.Status", "_Citation.Status"}));
    EXPECT_EQ(Strings(values), (Strs{"published", "in_press"}));

    // The rules are looked up by group as well as by item. Finding none under sample is still a
    // success, with empty arrays.
    EXPECT_TRUE(view->GetItemManCodeOverrideFor(codes, categories, items, values, "sample",
                                                "Citation", "_Citation.Journal_volume"));
    EXPECT_EQ(codes.Length(), 0u);

    auto small = ViewFromText(dir, ViewText("T '_T.a' A Y . 1 N N\n"));
    codes.Add(CifString("stale"));
    // False is kept apart from the empty success above, and the arrays are emptied in this case
    // too.
    EXPECT_FALSE(
        small->GetItemManCodeOverrideFor(codes, categories, items, values, "g", "T", "_T.a"));
    EXPECT_EQ(codes.Length(), 0u);
}

TEST(EnumerationTies, BothDirections) {
    TempDir dir;
    auto view = SampleView(dir);
    ReVarCifArray<CifString> categories, items;
    // Looks up the tie in the forward direction, from a label item to the framecode item it is
    // tied to.
    EXPECT_TRUE(view->GetEnumTiesFor(categories, items, "Assigned_chem_shift_list",
                                     "_Assigned_chem_shift_list.Chem_shift_reference_label"));
    EXPECT_EQ(Strings(categories), (Strs{"Chem_shift_reference"}));
    EXPECT_EQ(Strings(items), (Strs{"_Chem_shift_reference.Sf_framecode"}));

    // The reverse direction can yield several entries: two label items are tied to this one
    // framecode. Categories and items again correspond by index.
    EXPECT_TRUE(view->GetEnumTiesComingFrom(categories, items, "Sample_condition_list",
                                            "_Sample_condition_list.Sf_framecode"));
    EXPECT_EQ(Strings(categories), (Strs{"Assigned_chem_shift_list", "Coupling_constant_list"}));
    EXPECT_EQ(Strings(items), (Strs{"_Assigned_chem_shift_list.Sample_condition_list_label",
                                    "_Coupling_constant_list.Sample_condition_list_label"}));

    // The arrays still hold two entries from the call before, so a length of zero shows that an
    // item without ties clears them. The result is true all the same.
    EXPECT_TRUE(view->GetEnumTiesFor(categories, items, "Sample", "_Sample.Type"));
    EXPECT_EQ(categories.Length() + items.Length(), 0u);

    auto small = ViewFromText(dir, ViewText("T '_T.a' A Y . 1 N N\n"));
    categories.Add(CifString("stale"));
    items.Add(CifString("stale"));
    EXPECT_FALSE(small->GetEnumTiesFor(categories, items, "T", "_T.a"));
    EXPECT_FALSE(small->GetEnumTiesComingFrom(categories, items, "T", "_T.a"));
    EXPECT_EQ(categories.Length() + items.Length(), 0u);
}

// ---------------------------------------------------------------- trigger fields

const char* kTriggerData = R"(data_entry1
_Entry.Sf_ID 1
_Entry.Coupling_constants_measured no
loop_
_Sample.Sf_ID
_Sample.Isotopic_labeling
1 no
2 ?
loop_
_Sample_condition_variable.Sf_ID
_Sample_condition_variable.Type
1 pH
1 temperature
loop_
_Citation.Sf_ID
_Citation.Status
1 draft
)";

// Works in the opposite direction to applying overrides: the trigger value is written into the
// data so that the chosen element gets its code. Each case checks the cells on disk, the code in
// the view and the text on standard error.
TEST(TriggerFields, PlainTriggersAreWrittenIntoTheDataFile) {
    TempDir dir;
    const std::string odb = dir.file("View-db.odb");
    BuildAndOpen(SampleViewPath(), odb, kSampleBlock);
    const std::string dataFile = dir.file("Table-db.odb");
    const struct {
        const char* what;
        const char* group;
        const char* category;
        const char* item;
        // Here -1 stands for every row, unlike the -999 of ApplyManCodeOverrides. Other values are
        // zero-based: row 1 changes only the second sample, giving no and yes.
        int row;
        const char* table;
        const char* column;
        // Expected cells of the column from row 0 on; the number of entries also decides how many
        // rows are read back.
        Strs cells;
        const char* element;
        const char* code;
        // Only emptiness counts: any text here means that the single warning below is expected in
        // full.
        const char* warnings;
    } cases[] = {
        {"hidden item, every row",
         "sample",
         "Sample",
         "_Sample.Isotopic_labeling_details",
         -1,
         "Sample",
         "Isotopic_labeling",
         {"yes", "yes"},
         "_Sample.Isotopic_labeling_details",
         "1",
         ""},
        {"hidden item, the given row of its own category",
         "sample",
         "Sample",
         "_Sample.Isotopic_labeling_details",
         1,
         "Sample",
         "Isotopic_labeling",
         {"no", "yes"},
         "_Sample.Isotopic_labeling_details",
         "1",
         ""},
        {"group of a data group",
         "coupling_constants",
         "*",
         "*",
         0,
         "Entry",
         "Coupling_constants_measured",
         {"yes"},
         "g:coupling_constants",
         "Y",
         ""},
        {"pattern trigger: nothing written",
         "sample_conditions",
         "Sample_condition_variable",
         "_Sample_condition_variable.Val_err",
         -1,
         "Sample_condition_variable",
         "Type",
         {"pH", "temperature"},
         "_Sample_condition_variable.Val_err",
         "0",
         "one warning"},
        {"visible item of a group before the data groups",
         "entry_citation",
         "Citation",
         "_Citation.Journal_volume",
         -1,
         "Citation",
         "Status",
         {"draft"},
         "_Citation.Journal_volume",
         "0",
         ""},
    };
    const std::string warning =
        "WARNING: THIS SITUATION WE NEVER THOUGHT WOULD COME UP HAS COME UP: "
        "CifViewObj::SetManCodeOverrideTriggerFields needs to turn on a trigger tag to make "
        "data become visible, but it can't because the trigger is a regular expression and it "
        "doesn't know how to derive a vanilla string to use that will match.\n";
    for (const auto& c : cases) {
        // Writes the starting data again for each case, because the previous case may have changed
        // the file.
        WriteTableFile(dir, kTriggerData, dataFile);
        ViewProbe view(odb.c_str(), kSampleBlock, 0);
        {
            CifFileObj data(dataFile.c_str(), 3, 140, "?", 0, 0);
            testing::internal::CaptureStderr();
            // Also updates the code in the view, so no separate call to apply the overrides is
            // needed before the code is read. A pattern trigger gives no definite value to write,
            // so the cells and the code stay as they were and a warning is printed.
            view.SetManCodeOverrideTriggerFields(&data, kBlock, c.group, c.category, c.item, c.row);
            EXPECT_EQ(testing::internal::GetCapturedStderr(),
                      std::string(c.warnings).empty() ? "" : warning)
                << c.what;
            // The file has to be closed successfully before it is opened again below; the block
            // also ends the life of this object first.
            EXPECT_EQ(data.CloseFile(TblFileObj::MAKE_BIN, 0), 0);
        }
        EXPECT_EQ(CodeOf(view, c.element), c.code) << c.what;
        // Reads through a second object, so the cells compared are those that reached the file and
        // not those held in memory by the first.
        CifFileObj reread(dataFile.c_str(), 1, 140, "?", 0, 0);
        ISTable* table = reread.GetTablePtr(kBlock, c.table);
        Strs cells;
        for (size_t r = 0; r < c.cells.size(); ++r) {
            cells.push_back(CellOf(table, c.column, static_cast<int>(r)));
        }
        EXPECT_EQ(cells, c.cells) << c.what;
    }
}

} // namespace
