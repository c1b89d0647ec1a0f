// The interface view: building it from CIF text and opening it read-only, empty and partial
// views, the code conversions, lookups and lists of the sample view, form item records with
// their bounded texts, the column order and repair of data tables, and the debugging aids.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ViewTestUtil.h"
#include "jeq_misclib.h"

using namespace view_test;
using velk_test::TempDir;
using Strs = std::vector<std::string>;

namespace {

// ---------------------------------------------------------------- building and opening

TEST(ViewBuild, BuiltFileOpensReadOnlyWithoutTheCifText) {
    // Locals are destroyed in reverse order, so the folder object declared first outlives the
    // views that work on files inside it.
    TempDir dir;
    const std::string cif = dir.file("View-qarn.cif");
    // The test works on its own copy of the sample text because it deletes the CIF file further
    // down, and other tests still need the sample.
    velk_test::write_file(cif, velk_test::read_file(SampleViewPath()));
    const std::string odb = dir.file("View-db.odb");
    {
        // The inner scope ends the building view before the same odb file is opened again. Lookups
        // are already answered here although no odb file exists yet.
        CifViewObj builder(cif.c_str(), odb.c_str(), kSampleBlock, 0);
        EXPECT_EQ(builder.GetViewDiagnostics(), nullptr);
        EXPECT_EQ(builder.GetNumViewCategories(), 18);
        EXPECT_EQ(Text(builder.GetViewCategory("Chem_shift_ref")), "Reference compounds");
        EXPECT_FALSE(velk_test::file_exists(odb)) << "written only by Close";
        EXPECT_EQ(builder.Close(), 0);
    }
    // With the CIF text gone, whatever the second view answers can only come from the odb file.
    // The ASSERT stops the test if the text could not be removed, since the rest would then prove
    // nothing.
    ASSERT_EQ(unlink(cif.c_str()), 0);

    ViewProbe view(odb.c_str(), kSampleBlock, 0);
    EXPECT_EQ(view.GetViewDiagnostics(), nullptr);
    EXPECT_EQ(view.GetNumViewCategories(), 18);
    EXPECT_EQ(Strings(view.GetGroups()),
              (Strs{"entry_information", "contact_persons", "entry_citation", "software",
                    "chem_shift_reference", "sample", "sample_conditions",
                    "assigned_chemical_shifts", "coupling_constants", "deposited_data_files"}));
    // The index counts from zero in the group list just checked: entry_information is 0, software
    // is 3, and chem_shift_reference, the first data group, is 4.
    EXPECT_EQ(view.FirstDataGroup(), 4);

    // The building view wrote its item table with the initial checkpoint.
    CifFileObj file(odb.c_str(), 1, 140, "?", 0, 0);
    ISTable* items = file.GetTablePtr(kSampleBlock, "jeq_view_item");
    ASSERT_NE(items, nullptr);
    // An index of zero or more means that the column exists, while a missing column gives a
    // negative number.
    EXPECT_GE(items->GetColumnIndex("INITIAL_LOAD"), 0);
}

TEST(ViewBuild, ParseProblemsAreKeptAndWhatWasReadIsUsed) {
    TempDir dir;
    // The last line puts one item name straight after another with no value between them, which
    // CIF does not allow. The item row before it is well formed, so the parser has something to
    // keep.
    const std::string text = ViewText("T '_T.a' 'A' Y . 1 N N\n") + "_T.x _T.y\n";
    velk_test::write_file(dir.file("bad.cif"), text);
    CifViewObj view(dir.file("bad.cif").c_str(), dir.file("bad.odb").c_str(), "v", 0);
    char* diags = view.GetViewDiagnostics();
    ASSERT_NE(diags, nullptr);
    EXPECT_NE(std::strstr(diags, "ERROR - syntax error"), nullptr) << diags;
    // The first copy is freed only after the comparison. If it were freed before this call, the
    // allocator could hand out the same address again and the two pointers would be equal by
    // chance.
    char* again = view.GetViewDiagnostics();
    EXPECT_NE(again, diags) << "each call hands out a new copy";
    // The caller owns the diagnostics text and has to release it with delete[].
    delete[] diags;
    delete[] again;
    // The row ahead of the syntax error was loaded: its code Y reads as 1, where an item that was
    // not loaded would give -1.
    EXPECT_EQ(view.GetItemMandatoryCode("_T.a"), 1);
}

// Every kind of query on a view that has nothing bound.
void ExpectEmpty(ViewProbe& view) {
    // The odd start value shows that BuildItemObjList sets the count to 0 itself, even when it
    // returns no records.
    int count = -7;
    EXPECT_EQ(view.GetNumViewCategories(), 0);
    EXPECT_EQ(view.GetViewDiagnostics(), nullptr);
    EXPECT_EQ(view.GetGroups(), nullptr);
    EXPECT_EQ(view.GetCategoriesViewable(), nullptr);
    EXPECT_EQ(view.GetViewCategory("Entry"), nullptr);
    EXPECT_EQ(view.GetItemMandatoryCode("_Entry.Title"), -1);
    // With no item table bound the flag query gives -1. On a loaded view an unknown item name
    // gives 0 instead, so the two cases can be told apart.
    EXPECT_EQ(view.GetItemSfNameFlg("_Entry.Sf_framecode"), -1);
    EXPECT_EQ(view.GetCategoryIndex("Entry"), -1);
    EXPECT_EQ(view.BuildItemObjList("Entry", &count), nullptr);
    EXPECT_EQ(count, 0);
    ReVarCifArray<CifString> a, b;
    EXPECT_FALSE(view.GetEnumTiesFor(a, b, "x", "y"));
    EXPECT_FALSE(view.ApplyManCodeOverrides(nullptr, "b", "", -999, "T", 0, true));
}

TEST(ViewOpen, MissingFileOrNamesGiveAnEmptyView) {
    TempDir dir;
    // This path is never created by the test. It serves as the file to open and as the odb target
    // of two failing builds, so one check at the end covers them all.
    const std::string missing = dir.file("none.odb");
    {
        ViewProbe view(missing.c_str(), kSampleBlock, 0);
        ExpectEmpty(view);
    }
    // The case table stores raw c_str() pointers, so both strings need a name and must live until
    // the loop is over.
    const std::string sample = SampleViewPath();
    // The three rows each spoil one argument and leave the other two usable: no CIF path, an empty
    // odb path, no block name.
    const struct {
        const char* cif;
        const char* odb;
        const char* block;
    } cases[] = {
        {nullptr, missing.c_str(), "v"},
        {sample.c_str(), "", "v"},
        {sample.c_str(), missing.c_str(), nullptr},
    };
    for (const auto& c : cases) {
        ViewProbe view(c.cif, c.odb, c.block, 0);
        ExpectEmpty(view);
        // Closing a view that has nothing bound still reports success, and the check after the
        // loop shows that it leaves no file behind.
        EXPECT_EQ(view.Close(), 0);
    }
    EXPECT_FALSE(velk_test::file_exists(missing));
}

TEST(ViewOpen, BlockWithOnlyTheCategoryTableAnswersCategoriesAlone) {
    TempDir dir;
    // The block has a single loop of three columns and one row, with no group table and no item
    // table. Queries that need those tables must answer null or -1, while the category queries go
    // on working.
    auto view = ViewFromText(dir, "data_v\nloop_\n_jeq_view_category.view_group_id\n"
                                  "_jeq_view_category.category_id\n"
                                  "_jeq_view_category.category_view_name\n"
                                  "g T 'Table T'\n");
    EXPECT_EQ(Strings(view->GetCategories()), (Strs{"T"}));
    EXPECT_EQ(Text(view->GetViewCategory("T")), "Table T");
    EXPECT_EQ(view->GetCategoryItems("T"), nullptr);
    EXPECT_EQ(view->GetItemMandatoryCode("_T.a"), -1);
    EXPECT_EQ(view->GetGroups(), nullptr);
    EXPECT_EQ(view->GetGroupViewName("g"), nullptr);
    EXPECT_EQ(view->Items(), nullptr);
}

// The data groups are chem_shift_reference and the groups listed after it. In the sample that
// group has index 4, so software at 3 is not a data group and deposited_data_files at 9 is.
// Unknown and empty names are refused.
TEST(ViewOpen, WithoutTheChemShiftReferenceGroupNoGroupIsADataGroup) {
    TempDir dir;
    auto sample = SampleView(dir);
    const struct {
        const char* group;
        bool data;
    } cases[] = {
        {"entry_information", false},   {"software", false}, {"chem_shift_reference", true},
        {"deposited_data_files", true}, {"unknown", false},  {"", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(sample->_GetIsDataGroup(c.group), c.data) << c.group;
    }
    auto small = ViewFromText(dir, ViewText("T '_T.a' 'A' Y . 1 N N\n"));
    // The small view has only the group g, so there is no starting point for data groups.
    // NO_DATA_GROUP must then make the test for g false, not let it pass as a group that comes
    // after the start.
    EXPECT_EQ(small->FirstDataGroup(), CifViewObj::NO_DATA_GROUP);
    EXPECT_FALSE(small->_GetIsDataGroup("g"));
}

// ---------------------------------------------------------------- codes

const char* kCodeView = R"(data_v
loop_
_jeq_view_category_group.view_group_id
_jeq_view_category_group.group_view_mandatory_code
g Y
loop_
_jeq_view_category.view_group_id
_jeq_view_category.category_id
_jeq_view_category.category_view_mandatory_code
_jeq_view_category.category_view_display_code
_jeq_view_category.category_view_initial_rows
g C1  H      R      5
g C2  Y      r5     ''
g C3  X3     T7     0
g C4  N9999  T0     12
g C5  X2     T10000 x
g C6  N10000 ''     3
g C7  N      T1     1
g C8  y      R9     1
g C9  X0000000000000000003  T9999 1
g C10 X00000000000000000003 T1    1
loop_
_jeq_view_item.category_id
_jeq_view_item.item_name
_jeq_view_item.item_view_name
_jeq_view_item.item_view_mandatory_code
_jeq_view_item.item_view_allow_alternate_value
_jeq_view_item.item_view_form_code
_jeq_view_item.item_sf_name_flag
_jeq_view_item.item_sf_id_flag
C1 '_C1.a' A y  my  3  Y N
C1 '_C1.b' B Y  MN  12 N Y
C1 '_C1.c' C h  y   x  N N
C1 '_C1.d' D N  ya  '' N N
C1 '_C1.e' E X  N   -4 N N
C1 '_C1.f' F '' MYX 0  N N
)";

// Item codes are read without regard to case. For the mandatory code Y gives 1, H gives 2 and
// other text gives 0. For alternate values y gives 1, MN 2, MY 3 and ya 4, and the whole text has
// to match: MYX is no code and gives 0.
TEST(ViewCodes, StoredCodesBecomeIntegers) {
    TempDir dir;
    // A category's mandatory code can also be a letter with a number. X3 gives 3 and N9999 gives
    // 9999, but X2 gives 0, as 2 already stands for H, and N10000 is out of range. The length is
    // limited too: X with leading zeros before the 3 works at 20 characters and gives 0 at 21. In
    // display codes only T carries a number, up to 9999, so T7 gives 7 while r5, R9 and T10000
    // give 0.
    auto view = ViewFromText(dir, kCodeView);
    using Query = std::function<int(const char*)>;
    // The getters are wrapped in one function type so that a single table can drive them all. The
    // table keeps references to these objects, so they must stay alive until the loop ends.
    const Query mandatory = [&](const char* n) { return view->GetItemMandatoryCode(n); };
    const Query alternate = [&](const char* n) { return view->GetItemAllowAlternateValue(n); };
    const Query form = [&](const char* n) { return view->GetItemFormCode(n); };
    const Query sfName = [&](const char* n) { return view->GetItemSfNameFlg(n); };
    const Query sfId = [&](const char* n) { return view->GetItemSfIdFlg(n); };
    const Query category = [&](const char* n) { return view->GetCategoryMandatoryCode(n); };
    const Query display = [&](const char* n) { return view->GetCategoryDisplayCode(n); };
    const Query rows = [&](const char* n) { return view->GetCategoryInitialRows(n); };
    // The fallback differs between getters. Form codes and row counts that are not numbers give 0,
    // and a negative form code such as -4 is kept. An unknown name gives -1 for most codes, but 0
    // for the framecode name flag and 1 for the initial rows.
    const struct {
        const char* what;
        const Query& query;
        const char* name;
        int expected;
    } cases[] = {
        {"item y", mandatory, "_C1.a", 1},
        {"item Y", mandatory, "_C1.b", 1},
        {"item h", mandatory, "_C1.c", 2},
        {"item N", mandatory, "_C1.d", 0},
        {"item X", mandatory, "_C1.e", 0},
        {"item empty", mandatory, "_C1.f", 0},
        {"item unknown", mandatory, "_C1.z", -1},
        {"item no name", mandatory, "", -1},
        {"item null", mandatory, nullptr, -1},

        {"alt my", alternate, "_C1.a", 3},
        {"alt MN", alternate, "_C1.b", 2},
        {"alt y", alternate, "_C1.c", 1},
        {"alt ya", alternate, "_C1.d", 4},
        {"alt N", alternate, "_C1.e", 0},
        {"alt MYX", alternate, "_C1.f", 0},
        {"alt unknown", alternate, "_C1.z", -1},

        {"form 3", form, "_C1.a", 3},
        {"form 12", form, "_C1.b", 12},
        {"form x", form, "_C1.c", 0},
        {"form empty", form, "_C1.d", 0},
        {"form -4", form, "_C1.e", -4},
        {"form unknown", form, "_C1.z", -1},

        {"sf name Y", sfName, "_C1.a", 1},
        {"sf name N", sfName, "_C1.b", 0},
        {"sf name unknown", sfName, "_C1.z", 0},
        {"sf name empty", sfName, "", -1},
        {"sf id Y", sfId, "_C1.b", 1},
        {"sf id N", sfId, "_C1.a", 0},

        {"cat H", category, "C1", 2},
        {"cat Y", category, "C2", 1},
        {"cat X3", category, "C3", 3},
        {"cat N9999", category, "C4", 9999},
        {"cat X2", category, "C5", 0},
        {"cat N10000", category, "C6", 0},
        {"cat N", category, "C7", 0},
        {"cat y", category, "C8", 1},
        {"cat 20 characters", category, "C9", 3},
        {"cat 21 characters", category, "C10", 0},
        {"cat unknown", category, "C99", -1},

        {"display R", display, "C1", 0},
        {"display r5", display, "C2", 0},
        {"display T7", display, "C3", 7},
        {"display T0", display, "C4", 0},
        {"display T10000", display, "C5", 0},
        {"display empty", display, "C6", 0},
        {"display T1", display, "C7", 1},
        {"display R9", display, "C8", 0},
        {"display T9999", display, "C9", 9999},
        {"display unknown", display, "C99", -1},

        {"rows 5", rows, "C1", 5},
        {"rows empty", rows, "C2", 0},
        {"rows 0", rows, "C3", 0},
        {"rows 12", rows, "C4", 12},
        {"rows x", rows, "C5", 0},
        {"rows unknown category", rows, "C99", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.query(c.name), c.expected) << c.what;
    }
}

TEST(ViewCodes, InitialRowsWithoutTheirColumnGiveOneAndAMessage) {
    TempDir dir;
    // The category table is given without its initial rows column, so the lookup finds the
    // category but has no cell to read.
    auto view = ViewFromText(dir, "data_v\nloop_\n_jeq_view_category.view_group_id\n"
                                  "_jeq_view_category.category_id\ng T\n");
    // Capturing must start before the call, as text already written to stderr cannot be collected
    // afterwards.
    testing::internal::CaptureStderr();
    EXPECT_EQ(view->GetCategoryInitialRows("T"), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    // The pattern leaves the source location open because it changes whenever the library code is
    // edited. The 1 is the position of category_id, counted from zero, and -207 is what the search
    // for the absent column returned. A full match also means that the message has no line break
    // at the end.
    EXPECT_TRUE(testing::internal::RE::FullMatch(
        err, "Error at .*:[0-9]+, column indeces returned were 1 and -207"))
        << err;
}

// The search for the dot starts at index 2. In "_.ID" the dot is at index 1, so none is found and
// the result is 0. In "_E.x.y" the dot at index 2 counts and the later one stays in the keyword,
// giving "x.y". A name that ends in its dot succeeds with an empty keyword.
TEST(ViewCodes, KeywordIsTheTextAfterTheFirstDotFromTheThirdCharacter) {
    TempDir dir;
    auto view = ViewFromText(dir, ViewText("T '_T.a' 'A' Y . 1 N N\n"));
    const struct {
        const char* name;
        int result;
        const char* keyword;
    } cases[] = {{"_Entry.ID", 1, "ID"}, {"_Entry.", 1, ""}, {"_E.x.y", 1, "x.y"}, {"Entry", 0, ""},
                 {"ab", 0, ""},          {"_.ID", 0, ""},    {nullptr, 0, ""}};
    for (const auto& c : cases) {
        // The keyword starts with some text so that the failing cases prove it is cleared and not
        // just left alone.
        CifString keyword("left over");
        EXPECT_EQ(view->_GetKeywordFromItemName(keyword, c.name), c.result)
            << (c.name ? c.name : "null");
        EXPECT_STREQ(keyword.Text(), c.keyword);
    }
}

// ---------------------------------------------------------------- lookups and lists

TEST(ViewLookups, SingleValuesOfTheSampleView) {
    TempDir dir;
    auto view = SampleView(dir);
    // The last three rows cover an unknown, an empty and a null name, which all have to read as
    // "(null)" and must not be taken for an empty cell.
    const struct {
        std::function<CifString*(const char*)> query;
        const char* name;
        const char* expected;
    } cases[] = {
        {[&](const char* n) { return view->GetViewCategory(n); }, "Chem_shift_ref",
         "Reference compounds"},
        {[&](const char* n) { return view->GetViewGroup(n); }, "Atom_chem_shift",
         "assigned_chemical_shifts"},
        {[&](const char* n) { return view->GetViewItem(n); }, "_Entry.Title", "Title of the entry"},
        {[&](const char* n) { return view->GetGroupViewName(n); }, "sample_conditions",
         "Sample conditions"},
        {[&](const char* n) { return view->GetGroupHelpText(n); }, "software",
         "Programs used to process the data."},
        {[&](const char* n) { return view->GetGroupDisplayCode(n); }, "sample", "D2"},
        {[&](const char* n) { return view->GetGroupMandatoryCode(n); }, "entry_citation", "N"},
        {[&](const char* n) { return view->GetGroupClass(n); }, "deposited_data_files", "upload"},
        {[&](const char* n) { return view->GetGroupDescription(n); }, "contact_persons",
         "Names and addresses of the contact persons."},
        {[&](const char* n) { return view->GetGroupReplicable(n); }, "entry_information", "N"},
        {[&](const char* n) { return view->GetViewCategory(n); }, "No_such", "(null)"},
        {[&](const char* n) { return view->GetGroupClass(n); }, "", "(null)"},
        {[&](const char* n) { return view->GetViewItem(n); }, nullptr, "(null)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Text(c.query(c.name)), c.expected) << (c.name ? c.name : "null");
    }
    // The index is the row of the category counted from zero: Entry is 0 and Sample is 9.
    EXPECT_EQ(view->GetCategoryIndex("Sample"), 9);
    EXPECT_EQ(view->GetViewCategoryIndex("Sample components"), 10);
    // This lookup searches the view names, so the category ID Sample_component is not found
    // although its view name "Sample components" is.
    EXPECT_EQ(view->GetViewCategoryIndex("Sample_component"), -1);
}

TEST(ViewLookups, SingleValuesBelongToTheViewAndStayCurrent) {
    TempDir dir;
    auto view = SampleView(dir);
    // The returned string stays the property of the view. The test keeps the pointer across later
    // calls and never frees it.
    CifString* code = view->GetGroupMandatoryCode("entry_citation");
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(view->GetGroupMandatoryCode("entry_citation"), code) << "one string per cell";
    // The setter changes the cell, and the string handed out earlier has to follow. A caller that
    // needs the old text must copy it before the change.
    view->_SetGroupMandatoryCode("entry_citation", CifString("Y"));
    EXPECT_EQ(Text(view->GetGroupMandatoryCode("entry_citation")), "Y");
    EXPECT_EQ(Text(code), "Y");
    // Many lookups of other cells leave the string handed out first intact.
    for (int i = 0; i < 100; ++i) {
        view->GetViewItem("_Entry.Title");
        view->GetGroupViewName("sample");
    }
    EXPECT_EQ(Text(code), "Y");
}

TEST(ViewLists, ListsOfTheSampleView) {
    TempDir dir;
    auto view = SampleView(dir);
    // The expected lists also fix the order, which is that of the view's rows. A class narrows the
    // groups: deposited_data_files has the class upload, so it is in neither the data nor the
    // general list. An empty class matches nothing, unlike a call without a class. Category codes
    // stand apart from group codes: Citation is mandatory although its group entry_citation has
    // the code N.
    const struct {
        const char* what;
        std::function<ReVarCifArray<CifString>*()> query;
        Strs expected;
    } cases[] = {
        {"viewable groups",
         [&] { return view->GetGroupsViewable(); },
         {"entry_information", "contact_persons", "entry_citation", "chem_shift_reference",
          "sample", "sample_conditions", "assigned_chemical_shifts", "coupling_constants",
          "deposited_data_files"}},
        {"mandatory groups",
         [&] { return view->GetGroupsMandatory(); },
         {"entry_information", "contact_persons", "chem_shift_reference", "sample",
          "sample_conditions", "assigned_chemical_shifts", "deposited_data_files"}},
        {"viewable data groups",
         [&] { return view->GetGroupsViewable("data"); },
         {"chem_shift_reference", "sample", "sample_conditions", "assigned_chemical_shifts",
          "coupling_constants"}},
        {"viewable general groups",
         [&] { return view->GetGroupsViewable("general"); },
         {"entry_information", "contact_persons", "entry_citation"}},
        {"groups of an unknown class", [&] { return view->GetGroupsViewable("none"); }, {"(null)"}},
        {"groups of no class", [&] { return view->GetGroupsViewable(""); }, {"(null)"}},
        {"view categories",
         [&] { return view->GetViewCategories(); },
         {"Entry", "Authors of the entry", "Entry interview", "Contact person", "Citation",
          "Citation authors", "Software", "Chemical shift reference", "Reference compounds",
          "Sample", "Sample components", "Sample condition list", "Sample condition variables",
          "Assigned chemical shift list", "Assigned chemical shifts", "Coupling constant list",
          "Coupling constants", "Uploaded files"}},
        {"mandatory categories",
         [&] { return view->GetCategoriesMandatory(); },
         {"Entry", "Entry_author", "Contact_person", "Citation", "Chem_shift_reference",
          "Chem_shift_ref", "Sample", "Sample_component", "Sample_condition_list",
          "Sample_condition_variable", "Assigned_chem_shift_list", "Coupling_constant_list",
          "Coupling_constant", "Upload_data"}},
        {"categories of a group",
         [&] { return view->GetGroupCategories("entry_information"); },
         {"Entry", "Entry_author", "Entry_interview"}},
        {"viewable categories of a group",
         [&] { return view->GetGroupCategoriesViewable("entry_information"); },
         {"Entry", "Entry_author"}},
        {"view names of viewable categories",
         [&] { return view->GetGroupCategoryViewNamesViewable("entry_citation"); },
         {"Citation", "Citation authors"}},
        {"view categories of a group",
         [&] { return view->GetGroupViewCategories("sample"); },
         {"Sample", "Sample components"}},
        {"categories of an unknown group",
         [&] { return view->GetGroupCategories("x"); },
         {"(null)"}},
        {"items",
         [&] { return view->GetCategoryItems("Sample"); },
         {"_Sample.Sf_framecode", "_Sample.Sf_ID", "_Sample.Type", "_Sample.Isotopic_labeling",
          "_Sample.Isotopic_labeling_details"}},
        {"view items",
         [&] { return view->GetCategoryViewItems("Upload_data"); },
         {"Saveframe identifier", "File name", "File format"}},
        {"mandatory items",
         [&] { return view->GetCategoryItemsMandatory("Sample"); },
         {"_Sample.Sf_framecode", "_Sample.Type", "_Sample.Isotopic_labeling"}},
        {"view names of mandatory items",
         [&] { return view->GetCategoryItemsViewNamesMandatory("Sample"); },
         {"Saveframe name", "Sample type", "Isotopically labelled?"}},
        {"viewable items",
         [&] { return view->GetCategoryItemsViewable("Citation"); },
         {"_Citation.Class", "_Citation.Status", "_Citation.Title", "_Citation.Journal_abbrev",
          "_Citation.Journal_volume", "_Citation.PubMed_ID", "_Citation.Year"}},
        {"view names of viewable items",
         [&] { return view->GetCategoryItemViewNamesViewable("Contact_person"); },
         {"Ordinal", "Given name", "Family name", "E-mail address", "Role"}},
        {"items of an unknown category",
         [&] { return view->GetCategoryItems("None"); },
         {"(null)"}},
        {"items of no category",
         [&] { return view->GetCategoryItemsViewable(nullptr); },
         {"(null)"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Strings(c.query()), c.expected) << c.what;
    }
    // The view has 18 categories, and Entry_interview is the one that its group's viewable list
    // leaves out. Software is therefore counted even though its group is not viewable: this list
    // goes by the category's own code.
    EXPECT_EQ(Strings(view->GetCategoriesViewable()).size(), 17u);
}

// ---------------------------------------------------------------- form item records

std::unique_ptr<ISTable> TableWithColumns(const char* name, const Strs& columns, int rows = 0) {
    // The cells hold the column name and the row number counted from 1, so b2 is the second row of
    // column b. After a repair the tests can tell from the text whether values stayed with their
    // column.
    auto table = std::make_unique<ISTable>(name);
    for (const std::string& column : columns) {
        table->AddColumn(column.c_str());
    }
    for (int r = 0; r < rows; ++r) {
        // The row has to exist before UpdateCell can fill its cells.
        table->AddRow();
        for (size_t c = 0; c < columns.size(); ++c) {
            CifString value((columns[c] + std::to_string(r + 1)).c_str());
            table->UpdateCell(value, static_cast<int>(c), r);
        }
    }
    return table;
}

Strs ColumnNames(ISTable* table) {
    // The name list belongs to the caller, so a unique_ptr releases it when the function returns.
    std::unique_ptr<ReVarCifArray<CifString>> names(table->GetColumnNames());
    Strs out;
    for (unsigned i = 0; i < names->Length(); ++i) {
        out.emplace_back((*names)[i].Text());
    }
    return out;
}

// Cells are fetched by column name, so the result does not depend on where a repair has put the
// column.
Strs Column(ISTable* table, const char* column) {
    Strs out;
    for (int r = 0; r < table->GetNumRows(); ++r) {
        out.push_back(CellOf(table, column, r));
    }
    return out;
}

TEST(ViewRecords, RecordsOfTheViewItemsThenOfTheTablesOtherColumns) {
    TempDir dir;
    auto view = SampleView(dir);
    int count = -1;
    CIFVIEWOBJITEM* records = view->BuildItemObjList("Sample", &count);
    ASSERT_EQ(count, 5);
    EXPECT_STREQ(records[2].category, "Sample");
    EXPECT_STREQ(records[2].item, "_Sample.Type");
    EXPECT_STREQ(records[2].viewName, "Sample type");
    EXPECT_EQ(records[2].mandatoryCode, 1);
    // The 3 stands for the alternate value code MY.
    EXPECT_EQ(records[2].allowAlternateCode, 3);
    EXPECT_EQ(records[2].multipleSelection, 0);
    EXPECT_EQ(records[2].defaultValue, nullptr);
    // A 2 comes from the code H. Such an item is not in the list of mandatory items, even though
    // its code is not zero.
    EXPECT_EQ(records[4].mandatoryCode, 2);
    delete[] records;

    // Columns in another order, one of them in other case, and one the view does not name.
    auto table = TableWithColumns("Sample", {"Extra", "type", "Sf_ID", "Sf_framecode",
                                             "Isotopic_labeling_details", "Isotopic_labeling"});
    // The result has one record per table column: the five items of the view in view order, then
    // the column that the view does not know.
    records = view->BuildItemObjListTable("Sample", &count, table.get());
    ASSERT_EQ(count, table->GetNumColumns());
    // For a column without a view item the full item name is made from table and column name and
    // also serves as the view name. Its mandatory code is 2, as for H.
    EXPECT_STREQ(records[5].item, "_Sample.Extra");
    EXPECT_STREQ(records[5].viewName, "_Sample.Extra");
    EXPECT_EQ(records[5].mandatoryCode, 2);
    EXPECT_EQ(records[5].allowAlternateCode, 0);
    EXPECT_EQ(records[5].defaultValue, nullptr);
    delete[] records;
    // Entry i is the table column that belongs to record i. Sf_framecode is column 3, Sf_ID 2,
    // Type 1 (found as "type", so case is ignored), Isotopic_labeling 5, its details 4, and Extra
    // comes last with 0. The caller frees the array.
    int* order = view->GetItemColumnIndices(table.get());
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(std::vector<int>(order, order + 6), (std::vector<int>{3, 2, 1, 5, 4, 0}));
    delete[] order;

    EXPECT_EQ(view->BuildItemObjList("None", &count), nullptr);
    // The count still held 6 from the table call, so the failing call must have reset it.
    EXPECT_EQ(count, 0);
}

TEST(ViewRecords, LongTextsAreCutToTheRecordSize) {
    TempDir dir;
    // 5000 characters are more than a record text can hold, which is 4095 and the closing zero.
    const std::string longName(5000, 'v');
    auto view = ViewFromText(dir, ViewText("T '_T.a' '" + longName +
                                           "' Y MY 1 N N\n"
                                           "T '_T.b' 'Long' N . 1 N N\n"));
    int count = 0;
    CIFVIEWOBJITEM* records = view->BuildItemObjList("T", &count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(std::strlen(records[0].viewName), VIEW_TEXT_SIZE - 1);
    // The codes of the same record must come through unharmed, which shows that the long text did
    // not run over into other fields.
    EXPECT_EQ(records[0].mandatoryCode, 1);
    EXPECT_EQ(records[0].allowAlternateCode, 3);
    delete[] records;

    // A data table's category and column names of any length; each cut is logged.
    const std::string longCategory(5000, 'c');
    auto table = TableWithColumns(longCategory.c_str(), {"x"});
    // The debug level and the log are shared by the whole process, so the old level is kept and
    // put back. That happens before the next ASSERT, which could otherwise leave the test early
    // with the level still changed.
    const int level = jeq_get_debug_level();
    jeq_set_debug_level(2);
    jeq_open_log("test", dir.file("log").c_str());
    records = view->BuildItemObjListTable(longCategory.c_str(), &count, table.get());
    // The log is closed before it is read, so that buffered messages have reached the file.
    jeq_close_log();
    jeq_set_debug_level(level);
    const std::string log = velk_test::read_file(dir.file("log"));
    EXPECT_NE(log.find("category name of 5000 characters cut to 4095 characters"),
              std::string::npos)
        << log;
    // The item name is built from an underscore, 5000 characters of category, a dot and the column
    // x, which makes 5003.
    EXPECT_NE(log.find("item name of 5003 characters cut to 4095 characters"), std::string::npos)
        << log;
    ASSERT_EQ(count, 1);
    EXPECT_EQ(std::strlen(records[0].category), VIEW_TEXT_SIZE - 1);
    EXPECT_EQ(std::strlen(records[0].item), VIEW_TEXT_SIZE - 1);
    // The cut takes the end of the name: the underscore and 4094 letters remain, while the dot and
    // the column name are lost.
    EXPECT_EQ(std::strncmp(records[0].item, ("_" + longCategory).c_str(), 4095), 0);
    delete[] records;

    // Four bytes hold three characters and the closing zero, so "Long" becomes "Lon" and the call
    // still succeeds.
    char buffer[4];
    int mandatory = -5;
    int alternate = -5;
    EXPECT_EQ(view->GetItemInfo("_T.b", buffer, sizeof buffer, mandatory, alternate), 1);
    EXPECT_STREQ(buffer, "Lon");
    EXPECT_EQ(mandatory, 0);
    EXPECT_EQ(alternate, 0);
    // Both codes are reset so that the two failing calls can be seen to leave them alone. A buffer
    // of size 0 is refused because not even the closing zero fits.
    mandatory = alternate = -5;
    EXPECT_EQ(view->GetItemInfo("_T.b", buffer, 0, mandatory, alternate), -1);
    EXPECT_EQ(view->GetItemInfo("_T.z", buffer, sizeof buffer, mandatory, alternate), -1);
    EXPECT_EQ(mandatory, -5);
    EXPECT_EQ(alternate, -5);
}

// ---------------------------------------------------------------- column order and repair

TEST(ViewColumns, NamedColumnsFirstInListOrderThenTheOthers) {
    TempDir dir;
    auto view = ViewFromText(dir, ViewText("T '_T.a' A Y . 1 N N\n"));
    auto table = TableWithColumns("T", {"a", "b", "c"});
    // This table has a column but no name, so the missing name is the reason for the refusal and
    // not a lack of columns.
    ISTable unnamed;
    unnamed.AddColumn("a");
    // In the first case c is column 2 and a is column 0, and the unnamed b follows with 1. In the
    // second, "_T.A" finds column 0 whatever its case, the unknown name is skipped, and the
    // repeated one must not list column 0 twice. Four names for three columns give null.
    const struct {
        const char* what;
        ISTable* table;
        std::vector<const char*> names;
        bool nullList;
        std::vector<int> expected; // empty: null
    } cases[] = {
        {"list order", table.get(), {"_T.c", "_T.a"}, false, {2, 0, 1}},
        {"case, unknown and repeated names",
         table.get(),
         {"_T.A", "_T.zz", "_t.a"},
         false,
         {0, 1, 2}},
        {"more names than columns", table.get(), {"_T.a", "_T.b", "_T.c", "_T.d"}, false, {}},
        {"empty list", table.get(), {}, false, {}},
        {"no list", table.get(), {}, true, {}},
        {"no table", nullptr, {"_T.a"}, false, {}},
        {"unnamed table", &unnamed, {"_.a"}, false, {}},
    };
    for (const auto& c : cases) {
        ReVarCifArray<CifString> names;
        for (const char* name : c.names) {
            names.Add(CifString(name));
        }
        int* order = view->GetItemColumnIndices(c.table, c.nullList ? nullptr : &names);
        if (c.expected.empty()) {
            EXPECT_EQ(order, nullptr) << c.what;
        } else {
            ASSERT_NE(order, nullptr) << c.what;
            // The array has as many entries as the table has columns, and the expected list has
            // the same length, so the copy stays inside it.
            EXPECT_EQ(std::vector<int>(order, order + c.expected.size()), c.expected) << c.what;
        }
        // delete[] on a null pointer does nothing, so one statement serves both outcomes.
        delete[] order;
    }
}

// The view wants a before b. Item b has the code N, so the tests also show that repairs add and
// keep columns that are not mandatory.
const char* kRepairItems = "T '_T.a' A Y . 1 N N\nT '_T.b' B N . 1 N N\n";

TEST(ViewRepair, FixMissingColumnsRebuildsTheColumnsInViewOrder) {
    TempDir dir;
    auto view = ViewFromText(dir, ViewText(kRepairItems));

    auto table = TableWithColumns("T", {"b", "x", "a"}, 2);
    // The result is the change in the number of columns: three became two, hence -1. Column x is
    // dropped because the view does not know it, and both rows keep their values.
    EXPECT_EQ(view->FixMissingColumns(table.get(), CifString("?")), -1);
    EXPECT_EQ(ColumnNames(table.get()), (Strs{"a", "b"}));
    EXPECT_EQ(Column(table.get(), "a"), (Strs{"a1", "a2"}));
    EXPECT_EQ(Column(table.get(), "b"), (Strs{"b1", "b2"}));

    auto sameCount = TableWithColumns("T", {"B", "y"}, 1);
    // A result of 0 does not mean that nothing changed: y was dropped and a was added with the
    // default. Column B is matched without regard to case and takes the spelling of the view,
    // while its cell keeps the text B1.
    EXPECT_EQ(view->FixMissingColumns(sameCount.get(), CifString("dflt")), 0);
    EXPECT_EQ(ColumnNames(sameCount.get()), (Strs{"a", "b"}));
    EXPECT_EQ(Column(sameCount.get(), "a"), (Strs{"dflt"}));
    EXPECT_EQ(Column(sameCount.get(), "b"), (Strs{"B1"}));

    ISTable empty("T");
    // A table without columns gets both view columns and also one row of defaults, so it does not
    // stay empty.
    EXPECT_EQ(view->FixMissingColumns(&empty, CifString("?")), 2);
    EXPECT_EQ(ColumnNames(&empty), (Strs{"a", "b"}));
    EXPECT_EQ(empty.GetNumRows(), 1);
    EXPECT_EQ(Column(&empty, "b"), (Strs{"?"}));
}

TEST(ViewRepair, AddMissingColumnsAndTable) {
    TempDir dir;
    auto view = ViewFromText(dir, ViewText(kRepairItems));

    auto table = TableWithColumns("T", {"b", "x"}, 2);
    // Unlike FixMissingColumns, this repair keeps the order and the unknown column x. It appends
    // what is missing, fills it in the existing rows, and returns the number of columns added, so
    // a second call gives 0.
    EXPECT_EQ(view->AddMissingColumns(table.get(), CifString("n/a")), 1);
    EXPECT_EQ(ColumnNames(table.get()), (Strs{"b", "x", "a"}));
    EXPECT_EQ(Column(table.get(), "a"), (Strs{"n/a", "n/a"}));
    EXPECT_EQ(Column(table.get(), "x"), (Strs{"x1", "x2"}));
    EXPECT_EQ(view->AddMissingColumns(table.get(), CifString("n/a")), 0);

    auto full = TableWithColumns("T", {"x"}, 1);
    // The table lacks both a and b but has a column of its own, so AddMissingTable leaves it as it
    // is. Only a table without columns is filled in.
    EXPECT_EQ(view->AddMissingTable(full.get(), CifString("?")), 0);
    EXPECT_EQ(ColumnNames(full.get()), (Strs{"x"}));
    ISTable empty("T");
    EXPECT_EQ(view->AddMissingTable(&empty, CifString("?")), 2);
    EXPECT_EQ(Column(&empty, "a"), (Strs{"?"}));
}

TEST(ViewRepair, RefusalsOfAllThreeRepairs) {
    TempDir dir;
    auto view = ViewFromText(dir, ViewText(kRepairItems));
    using Repair = int (CifViewObj::*)(ISTable*, CifString);
    // The three repairs share one signature, so pointers to members let the same refusals run
    // against each of them.
    const Repair repairs[] = {&CifViewObj::FixMissingColumns, &CifViewObj::AddMissingColumns,
                              &CifViewObj::AddMissingTable};
    for (Repair repair : repairs) {
        // The tables are made anew for each repair, so nothing carries over. Column a is missing
        // on purpose: FixMissingColumns or AddMissingColumns would add it if the empty default
        // were not refused.
        auto table = TableWithColumns("T", {"b"}, 1);
        auto other = TableWithColumns("U", {"b"}, 1);
        ISTable unnamed;
        // A null or unnamed table gives -1, an empty default value -2, and a table that is not a
        // category of the view -3.
        EXPECT_EQ(((*view).*repair)(nullptr, CifString("?")), -1);
        EXPECT_EQ(((*view).*repair)(&unnamed, CifString("?")), -1);
        EXPECT_EQ(((*view).*repair)(table.get(), CifString("")), -2);
        EXPECT_EQ(((*view).*repair)(other.get(), CifString("?")), -3);
        EXPECT_EQ(ColumnNames(table.get()), (Strs{"b"}));
    }
}

// ---------------------------------------------------------------- debugging aids

TEST(ViewDebug, PrintCurrentManCodesListsEveryLevel) {
    TempDir dir;
    // The second view name is a CIF text field over two lines. The listing must turn its line
    // break into a space, or the item would take up two rows.
    auto view = ViewFromText(dir, ViewText("T '_T.a' A Y . 1 N N\n"
                                           "T '_T.b'\n;two\nlines\n;\nH . 1 N N\n"));
    // The code is changed after loading, so the N in the listing shows that current codes are
    // printed and not the Y from the CIF text.
    view->_SetItemMandatoryCode("_T.a", CifString("N"));
    const std::string out = dir.file("codes.csv");
    view->PrintCurrentManCodes(out.c_str());
    EXPECT_EQ(velk_test::read_file(out),
              ",******************************************************.\n"
              ",**  MANDATORY CODES AT THE GROUP LEVEL (saveframes) **.\n"
              ",******************************************************.\n"
              "MANDATORY CODE, GROUP ID, HUMAN-READABLE NAME (for web interface)\n"
              "Y,g,Group\n"
              ",******************************************************,\n"
              ",**  MANDATORY CODES AT THE CATEGORY LEVEL (tables)  **,\n"
              ",******************************************************,\n"
              "MANDATORY CODE, CATEGORY ID, HUMAN-READABLE NAME (for web interface)\n"
              "Y,T,Table T\n"
              ",******************************************************,\n"
              ",**  MANDATORY CODES AT THE ITEM LEVEL (tags)        **,\n"
              ",******************************************************,\n"
              "MANDATORY CODE, ITEM ID, HUMAN-READABLE NAME (for web interface)\n"
              "N,_T.a,A\n"
              "H,_T.b,two lines\n");

    testing::internal::CaptureStderr();
    // The parent folders do not exist, so opening the file fails. The call has to return after
    // reporting the path and the system's error text.
    view->PrintCurrentManCodes(dir.file("no/such/folder.csv").c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "error opening " + dir.file("no/such/folder.csv") +
                  " for writing: No such file or directory\n");
}

TEST(ViewDebug, DumpGoesToAPrivateFolderAndHoldsTheViewTables) {
    TempDir dir;
    auto view = ViewFromText(dir, ViewText("T '_T.a' A Y . 1 N N\n"));
    // A second folder stands in for the system's temporary folder, so the dump stays apart from
    // the files of the view.
    TempDir tmp;
    const char* oldTmp = std::getenv("TMPDIR");
    // The value is copied because setenv may invalidate the pointer from getenv. After that the
    // old pointer is only compared with null.
    const std::string saved = oldTmp != nullptr ? oldTmp : "";
    setenv("TMPDIR", tmp.path().c_str(), 1);
    testing::internal::CaptureStderr();
    view->DebugDumpViewFile();
    const std::string err = testing::internal::GetCapturedStderr();
    // The environment is restored before the first ASSERT, so a failure cannot pass the changed
    // folder on to later tests. A variable that was not set is removed again, since an empty one
    // would not be the same.
    if (oldTmp != nullptr) {
        setenv("TMPDIR", saved.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
    const std::string prefix = "DebugDumpViewFile: view tables written to ";
    // This has to be an ASSERT: if the message were shorter than the prefix, the substr that
    // follows would throw.
    ASSERT_EQ(err.rfind(prefix, 0), 0u) << err;
    // The path is what remains after the prefix, and the extra 1 takes off the line break at the
    // end.
    const std::string dump = err.substr(prefix.size(), err.size() - prefix.size() - 1);
    EXPECT_EQ(dump.rfind(tmp.path() + "/velk-view-dump", 0), 0u) << dump;
    // The dump must sit in a folder of its own and not directly under a fixed name in the shared
    // temporary folder.
    EXPECT_FALSE(velk_test::file_exists(tmp.file("DUMPVIEW.psf")));
    const std::string folder = dump.substr(0, dump.rfind('/'));
    EXPECT_FALSE(velk_test::file_exists(folder + "/DUMMY_template.cif"));
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    // The mask removes the file type bits. What is left must be 0700, so that only the owner can
    // list or open the folder.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    {
        // The inner scope ends the file object before the dump is deleted below.
        CifFileObj file(dump.c_str(), 1, 140, "?", 0, 0);
        char* block = file.GetBlockName(0);
        ASSERT_NE(block, nullptr);
        EXPECT_STREQ(block, "dumpView");
        ISTable* items = file.GetTablePtr(block, "jeq_view_item");
        ASSERT_NE(items, nullptr);
        EXPECT_EQ(CellOf(items, "item_name", 0), "_T.a");
        EXPECT_NE(file.GetTablePtr(block, "jeq_view_category_group"), nullptr);
        // The block name is a copy owned by the caller. It is freed last because the table lookups
        // above still use it.
        delete[] block;
    }
    // The dump is left for its reader, so the test removes it itself. The file goes first, as
    // rmdir only removes an empty folder.
    unlink(dump.c_str());
    rmdir(folder.c_str());
}

} // namespace
