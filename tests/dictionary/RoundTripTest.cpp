// The sample DDL2 dictionary compiled by the project's compiler and read back through
// CifBuilder: every answer equals the value written in the dictionary text.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DictionaryTestUtil.h"

using namespace dictionary_test;

namespace {

// Compiles the sample dictionary once for the whole suite and checks the answers of CifBuilder
// against tables of expected values. Each test gets its own builder on the shared file, with the
// list built and the sample dictionary selected before its body runs. The tables pair a getter,
// given as a member pointer, with a name and the expected answer, and a loop calls each one.
// Answers are allocated for the caller, so they go straight into DictText or DictList, which
// release them. A new getter usually needs just one more row.
class SampleDictionary : public ::testing::Test {
protected:
    // Runs the compiler as a separate program, so it is done once and not for every test.
    static void SetUpTestSuite() {
        dir_ = new velk_test::TempDir();
        // Needs dir_ to exist already. The ASSERT inside Compile leaves only Compile, so the path
        // is set even when compilation fails, and the checks in SetUp then stop the tests.
        path_ = new std::string(CompileSample(*dir_));
    }
    // Runs after the last test, when every fixture object and the builder it held are gone, so
    // nothing has the file open any more.
    static void TearDownTestSuite() {
        delete path_;
        delete dir_;
    }
    void SetUp() override {
        open_ = std::make_unique<OpenDictionary>(*path_);
        // The constructor of OpenDictionary cannot use ASSERT, so it stores both results for
        // checking here. A fatal failure in SetUp makes GoogleTest skip the test body, which would
        // otherwise query a dictionary that is not selected.
        ASSERT_EQ(open_->built, 0);
        ASSERT_EQ(open_->selected, 0);
    }
    CifBuilder& dict() { return open_->builder; }

    // Static because SetUpTestSuite has no fixture object, and because GoogleTest creates a new
    // object for each test while the compiled file must outlive them all.
    static velk_test::TempDir* dir_;
    static std::string* path_;
    std::unique_ptr<OpenDictionary> open_;
};
// Static members that are not inline need this definition outside the class; null until
// SetUpTestSuite runs.
velk_test::TempDir* SampleDictionary::dir_ = nullptr;
std::string* SampleDictionary::path_ = nullptr;

// Stands in the tables for an answer that must be null, which is not the same as an empty text.
constexpr const char* kAbsent = nullptr;

// One row for a getter that takes a name and returns a single text.
struct ValueCase {
    const char* label;
    // One member pointer type fits the getters of items, categories and subcategories alike, as
    // their signatures are the same.
    char* (CifBuilder::*get)(const char*);
    const char* name;
    const char* expected;  // null: the answer is null
};

TEST_F(SampleDictionary, SingleValuesOfItemsCategoriesAndSubcategories) {
    // Several rows come in pairs that show a rule. Names match exactly: _Entry.ID has a type,
    // _entry.id gives null. The two descriptions are independent: _Entry.Type has only the JEQ
    // one, and the plain getter answers null instead of falling back to it. A multi-line text
    // field keeps its leading newline but has none at the end, as for _Entry.Title.
    const ValueCase cases[] = {
        {"type", &CifBuilder::GetItemType, "_Entry.ID", "code"},
        {"type of a lower-case keyword", &CifBuilder::GetItemType, "_Entry.experimental_method", "line"},
        {"regex from the type list", &CifBuilder::GetItemRegex, "_Entry_author.Ordinal", "[+-]?[0-9]+"},
        {"regex with quotes inside", &CifBuilder::GetItemRegex, "_Contact_person.EMail_address",
         "[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+"},
        {"primitive code", &CifBuilder::GetItemPrimitiveCode, "_Atom_chem_shift.Val", "numb"},
        {"mandatory code", &CifBuilder::GetItemMandatoryCode, "_Entry.experimental_method", "no"},
        {"mandatory code of a shared frame row", &CifBuilder::GetItemMandatoryCode,
         "_Entry_interview.Entry_ID", "implicit"},
        {"type of a shared frame", &CifBuilder::GetItemType, "_Atom_chem_shift.Entry_ID", "code"},
        {"default", &CifBuilder::GetItemDefaultValue, "_Entry.Type", "macromolecule"},
        {"default 0.0", &CifBuilder::GetItemDefaultValue, "_Atom_chem_shift.Val_err", "0.0"},
        {"no default", &CifBuilder::GetItemDefaultValue, "_Entry.ID", kAbsent},
        {"units", &CifBuilder::GetItemUnits, "_Atom_chem_shift.Val", "ppm"},
        {"text field description", &CifBuilder::GetItemDescription, "_Entry.Title",
         "\nThe title of the entry, as it will appear in the archive."},
        {"only a JEQ description", &CifBuilder::GetItemDescription, "_Entry.Type", kAbsent},
        {"the JEQ description", &CifBuilder::GetItemDescriptionJEQ, "_Entry.Type",
         "Kind of the molecular system of the entry."},
        {"both descriptions", &CifBuilder::GetItemDescriptionJEQ, "_Atom_chem_shift.Val",
         "The assigned chemical shift in ppm, referenced as the entry says."},
        {"item structure", &CifBuilder::GetItemItemStructure, "_Chem_shift_reference.Rank", "matrix_3x3"},
        {"structure organization", &CifBuilder::GetItemItemStructureOrganization,
         "_Chem_shift_reference.Rank", "columnwise"},
        {"unknown item", &CifBuilder::GetItemType, "_No_such.item", kAbsent},
        {"name in other case", &CifBuilder::GetItemType, "_entry.id", kAbsent},
        {"category description", &CifBuilder::GetCategoryDescription, "Software",
         "Programs used to process and analyse the data."},
        {"category JEQ description", &CifBuilder::GetCategoryDescriptionJEQ, "Entry",
         "\nEvery deposition has exactly one Entry row. Its ID is given by the\n"
         "archive when the deposition is finished."},
        {"no category JEQ description", &CifBuilder::GetCategoryDescriptionJEQ, "Sample", kAbsent},
        {"category mandatory code", &CifBuilder::GetCategoryMandatoryCode, "Citation", "no"},
        {"lower-case category", &CifBuilder::GetCategoryMandatoryCode, "entity_poly", "no"},
        {"unknown category", &CifBuilder::GetCategoryDescription, "entry", kAbsent},
        {"subcategory description", &CifBuilder::GetSubcategoryDescription, "chemical_shift_value",
         "A chemical shift with its error."},
        {"unknown subcategory", &CifBuilder::GetSubcategoryDescription, "cartesian", kAbsent},
    };
    for (const ValueCase& c : cases) {
        // Adds the label to a failure message, since all rows fail on the same source line.
        SCOPED_TRACE(c.label);
        // The holder owns the answer for this round of the loop and releases it on every way out.
        DictText answer((dict().*c.get)(c.name));
        // Null is checked on its own, so an empty text cannot pass for an absent value. If a text
        // is expected and null arrives, EXPECT_STREQ reports a failure without reading through the
        // pointer.
        if (c.expected == nullptr)
            EXPECT_EQ(answer, nullptr);
        else
            EXPECT_STREQ(answer.get(), c.expected);
    }
}

// One row for a getter that returns a list and writes its length through the second argument.
struct ListCase {
    const char* label;
    char** (CifBuilder::*get)(const char*, uWord&);
    const char* name;
    bool present;                    // false: the answer is null
    // Kept apart from present because the count belongs to the group. _Entry_interview.View_mode
    // has 2 enumeration values and no details, so asking for the details gives null with a count
    // of 2, while an item without any enumeration gives null with 0.
    uWord n;                         // the count written
    std::vector<std::string> entries;
};

// A null list does not imply a count of 0, so a caller must test the pointer before using the
// count as a loop bound.
TEST_F(SampleDictionary, ListsOfItemsCategoriesAndSubcategories) {
    using C = CifBuilder;
    // Lists of one group are parallel: index i of the minimum goes with index i of the maximum.
    // For _Atom_chem_shift.Val this gives -50.0 to -5.0, -5.0 to 250.0 and 250.0 to 1000.0. A dot
    // written in the dictionary, as an open bound or as a detail, stays an entry with the text
    // "."; dropping it would shift the entries after it.
    const ListCase cases[] = {
        {"three ranges min", &C::GetItemRangeMin, "_Atom_chem_shift.Val", true, 3, {"-50.0", "-5.0", "250.0"}},
        {"three ranges max", &C::GetItemRangeMax, "_Atom_chem_shift.Val", true, 3, {"-5.0", "250.0", "1000.0"}},
        {"equal bounds", &C::GetItemRangeMax, "_Sample_condition_variable.Val", true, 3, {"14.0", "373.0", "0.0"}},
        {"open bound", &C::GetItemRangeMax, "_Entry_author.Ordinal", true, 1, {"."}},
        {"no range", &C::GetItemRangeMin, "_Entry.ID", false, 0, {}},
        {"enumeration with empty value", &C::GetItemEnumeration, "_Entry.Type", true, 3,
         {"macromolecule", "small molecule", ""}},
        {"enumeration details", &C::GetItemEnumerationDetail, "_Entry.Type", true, 3,
         {"Proteins, nucleic acids and their complexes.", "Molecules of up to some hundred atoms.",
          "Not yet known."}},
        {"detail given as a dot", &C::GetItemEnumerationDetail, "_Sample.Type", true, 4,
         {"Molecules dissolved in a solvent.", "A solid-state sample.", "An oriented medium.", "."}},
        {"enumeration without details", &C::GetItemEnumerationDetail, "_Entry_interview.View_mode",
         false, 2, {}},
        {"JEQ enumeration", &C::GetItemEnumerationJEQ, "_Entry.Type", true, 2, {"macromolecule", "small molecule"}},
        {"JEQ enumeration details", &C::GetItemEnumerationDetailJEQ, "_Entry.Type", true, 2,
         {"The usual case.", "A metabolite or a drug."}},
        {"no JEQ enumeration", &C::GetItemEnumerationJEQ, "_Sample.Type", false, 0, {}},
        {"examples", &C::GetItemExamplesCase, "_Experiment.Name", true, 3,
         {"2D 1H-15N HSQC", "3D HNCACB", "3D CBCA(CO)NH"}},
        {"example details", &C::GetItemExamplesDetail, "_Software.Name", true, 2, {"Processing.", "Analysis."}},
        {"example without detail", &C::GetItemExamplesDetail, "_Entry.Title", false, 1, {}},
        {"JEQ examples", &C::GetItemExamplesCaseJEQ, "_Entry.Type", true, 1, {"macromolecule"}},
        {"JEQ example details", &C::GetItemExamplesDetailJEQ, "_Entry.Type", true, 1, {"A protein."}},
        {"aliases", &C::GetItemAliases, "_Entry.ID", true, 1, {"_Entry.BMRB_ID"}},
        {"alias dictionary", &C::GetItemAliasesDictionary, "_Entry.ID", true, 1, {"nmr_star.dic"}},
        {"alias version", &C::GetItemAliasesDictionaryVersion, "_Entry.ID", true, 1, {"3.1"}},
        {"dependents", &C::GetItemDependents, "_Entry.ID", true, 1, {"_Entry.Title"}},
        {"related", &C::GetItemRelated, "_Entry_author.Family_name", true, 2,
         {"_Contact_person.Family_name", "_Citation.Author_family_name"}},
        {"related function codes", &C::GetItemRelatedFunctionCode, "_Entry_author.Family_name", true, 2,
         {"alternate", "replacedby"}},
        {"subcategories", &C::GetItemSubcategories, "_Atom_chem_shift.Val_err", true, 1, {"chemical_shift_value"}},
        {"linked children", &C::GetItemLinkedChildren, "_Entry.ID", true, 3,
         {"_Entry_author.Entry_ID", "_Atom_chem_shift.Entry_ID", "_Entry_interview.Entry_ID"}},
        {"linked parents", &C::GetItemLinkedParents, "_Atom_chem_shift.Entry_ID", true, 1, {"_Entry.ID"}},
        {"methods", &C::GetItemMethods, "_Entry.ID", true, 1, {"entry_check"}},
        {"type conditions", &C::GetItemTypeConditions, "_Sample_condition_variable.Val", true, 1, {"esd"}},
        {"unknown item", &C::GetItemRangeMin, "_No_such.item", false, 0, {}},
        {"category keys", &C::GetCategoryKeys, "Entry_author", true, 2,
         {"_Entry_author.Ordinal", "_Entry_author.Entry_ID"}},
        {"category examples", &C::GetCategoryExamplesCase, "Entry", true, 2, {"_Entry.ID 15000", "_Entry.Title ?"}},
        {"category example details", &C::GetCategoryExamplesDetail, "Entry", true, 2,
         {"An entry of the archive.", "A title not given yet."}},
        {"category example without detail", &C::GetCategoryExamplesDetail, "Citation", false, 1, {}},
        {"category JEQ examples", &C::GetCategoryExamplesCaseJEQ, "Entry", true, 1, {"_Entry.Type macromolecule"}},
        {"category JEQ example details", &C::GetCategoryExamplesDetailJEQ, "Entry", true, 1,
         {"The kind most depositions are."}},
        {"category groups", &C::GetCategoryCategoryGroups, "Entry", true, 2, {"inclusive_group", "entry_group"}},
        {"category methods", &C::GetCategoryMethods, "Entry", true, 1, {"entry_check"}},
        {"no category keys", &C::GetCategoryKeys, "Experiment", false, 0, {}},
        {"unknown category", &C::GetCategoryKeys, "entry", false, 0, {}},
        {"subcategory examples", &C::GetSubcategoryExamplesCase, "chemical_shift_value", true, 1, {"118.2 0.1"}},
        {"subcategory example details", &C::GetSubcategoryExamplesDetail, "chemical_shift_value", true, 1,
         {"An amide nitrogen."}},
        {"subcategory methods", &C::GetSubcategoryMethods, "chemical_shift_value", true, 1, {"shift_range"}},
        {"subcategory without methods", &C::GetSubcategoryMethods, "person_name", false, 0, {}},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.label);
        // No row expects 99, so a getter that forgets to write the count is caught, also where the
        // right count is 0.
        uWord n = 99;
        // The call has its own statement so that n holds its final value before DictList takes it.
        char** raw = (dict().*c.get)(c.name, n);
        DictList answer(raw, n);
        EXPECT_EQ(n, c.n);
        // raw is only compared with null here; the holder owns the list and will release it.
        EXPECT_EQ(raw != nullptr, c.present);
        // For a null list the expected entries are empty even where n is 2, so the holder has to
        // report size 0 and not the count it was given. A null entry within a list would appear as
        // "(null)" and fail the comparison.
        EXPECT_EQ(Texts(answer), c.entries);
    }
}

// These getters take no name, as they answer for the dictionary chosen by SetContext. There is no
// separate count either: in these rows it equals the number of entries.
struct DictionaryListCase {
    const char* label;
    char** (CifBuilder::*get)(uWord&);
    std::vector<std::string> entries;
};

TEST_F(SampleDictionary, DictionaryValuesAndLists) {
    // Text takes ownership of the answer and turns null into "(null)", so a missing value shows up
    // as a readable mismatch.
    EXPECT_EQ(Text(dict().GetDictionaryTitle()), "cif_qarn.dic");
    EXPECT_EQ(Text(dict().GetDictionaryVersion()), "0.9.2");
    EXPECT_EQ(Text(dict().GetDictionaryDescription()),
              "\n Sample dictionary of the NMR deposition interface tables.");

    using C = CifBuilder;
    // Rows of one group are parallel by index. In the units conversions index 0 reads celsius, K,
    // + and 273.15, so 25 celsius becomes 298.15 K; index 2 reads mM, M, * and 0.001, so 5 mM
    // becomes 0.005 M. Categories are in byte order, where capitals precede small letters and
    // entity_poly therefore follows Software. The type codes are not sorted, so a caller must not
    // search them as if they were.
    const DictionaryListCase cases[] = {
        {"history versions", &C::GetDictionaryHistoryVersion, {"0.9.0", "0.9.1", "0.9.2"}},
        {"history updates", &C::GetDictionaryHistoryUpdate, {"2024-01-10", "2024-03-02", "2024-06-21"}},
        {"history revisions", &C::GetDictionaryHistoryRevision,
         {"First sample of the interface tables.", "Ranges and enumerations for sample conditions.",
          "Extended descriptions added."}},
        {"categories in byte order", &C::GetDictionaryCategories,
         {"Atom_chem_shift", "Chem_shift_reference", "Citation", "Contact_person", "Entry", "Entry_author",
          "Entry_interview", "Experiment", "Sample", "Sample_component", "Sample_condition_variable",
          "Software", "entity_poly"}},
        {"subcategories", &C::GetDictionarySubcategories, {"chemical_shift_value", "person_name"}},
        {"methods", &C::GetDictionaryMethods, {"cif_qarn.dic"}},
        {"method ids", &C::GetDictionaryMethodsId, {"entry_check"}},
        {"method list", &C::GetDictionaryMethodsList, {"entry_check", "shift_range"}},
        {"method details", &C::GetDictionaryMethodsListDetail,
         {"Checks the entry identifier.", "Checks a chemical shift value."}},
        {"method inline", &C::GetDictionaryMethodsListInline, {"check_entry(ID)", "in_range(Val)"}},
        {"method codes", &C::GetDictionaryMethodsListCode, {"verification", "verification"}},
        {"method languages", &C::GetDictionaryMethodsListLanguage, {"C++", "C++"}},
        {"category group list", &C::GetDictionaryCategoryGroupList,
         {"inclusive_group", "entry_group", "sample_group", "shift_group"}},
        {"category group parents", &C::GetDictionaryCategoryGroupListParents,
         {".", "inclusive_group", "inclusive_group", "inclusive_group"}},
        {"item structure codes", &C::GetDictionaryItemStructureListCode, {"matrix_3x3", "matrix_3x3"}},
        {"item structure index", &C::GetDictionaryItemStructureListIndex, {"1", "2"}},
        {"item structure dimension", &C::GetDictionaryItemStructureListDimension, {"3", "3"}},
        {"type codes", &C::GetDictionaryItemTypeListCode,
         {"code", "line", "text", "int", "float", "yes_no", "email", "yyyy-mm-dd"}},
        {"primitive codes", &C::GetDictionaryItemTypeListPrimitiveCode,
         {"char", "char", "char", "numb", "numb", "char", "char", "char"}},
        {"units", &C::GetDictionaryItemUnitsListCode, {"ppm", "K", "celsius", "mM", "M"}},
        {"units details", &C::GetDictionaryItemUnitsListDetail,
         {"parts per million", "kelvin", "degrees Celsius", "millimolar", "molar"}},
        {"conversion operators", &C::GetDictionaryItemUnitsConversionOperator, {"+", "-", "*"}},
        {"conversion factors", &C::GetDictionaryItemUnitsConversionFactor, {"273.15", "273.15", "0.001"}},
        {"conversion from", &C::GetDictionaryItemUnitsConversionFromCode, {"celsius", "K", "mM"}},
        {"conversion to", &C::GetDictionaryItemUnitsConversionToCode, {"K", "celsius", "M"}},
    };
    for (const DictionaryListCase& c : cases) {
        SCOPED_TRACE(c.label);
        uWord n = 99;
        char** raw = (dict().*c.get)(n);
        DictList answer(raw, n);
        // Checked apart from the texts because n is what the getter wrote, while Texts uses the
        // size kept by the holder.
        EXPECT_EQ(n, c.entries.size());
        EXPECT_EQ(Texts(answer), c.entries);
    }
}

// Every item of the text with its type and mandatory code, and every category with its
// mandatory code: the dictionary's own lists name exactly these, in byte order.
TEST_F(SampleDictionary, EveryItemAndCategoryOfTheText) {
    struct ItemRow {
        const char* name;
        const char* type;
        const char* mandatory;
    };
    // The order of the rows is part of the test, because the names are later compared with the
    // dictionary's own list. In byte order the dot comes before the underscore, so the _Entry
    // items precede those of _Entry_author, and _Entry.Type precedes _Entry.experimental_method
    // because T sorts before e. A new item has to be inserted at its sorted place, not appended.
    const ItemRow items[] = {
        {"_Atom_chem_shift.Entry_ID", "code", "yes"},
        {"_Atom_chem_shift.ID", "int", "yes"},
        {"_Atom_chem_shift.Val", "float", "yes"},
        {"_Atom_chem_shift.Val_err", "float", "no"},
        {"_Chem_shift_reference.Indirect_shift_ratio", "float", "no"},
        {"_Chem_shift_reference.Rank", "float", "no"},
        {"_Citation.ID", "int", "yes"},
        {"_Citation.Title", "text", "no"},
        {"_Citation.Year", "int", "no"},
        {"_Contact_person.EMail_address", "email", "yes"},
        {"_Contact_person.Family_name", "line", "yes"},
        {"_Contact_person.ID", "int", "yes"},
        {"_Entry.ID", "code", "yes"},
        {"_Entry.Title", "text", "yes"},
        {"_Entry.Type", "line", "yes"},
        {"_Entry.experimental_method", "line", "no"},
        {"_Entry_author.Entry_ID", "code", "yes"},
        {"_Entry_author.Family_name", "line", "yes"},
        {"_Entry_author.Ordinal", "int", "yes"},
        {"_Entry_interview.Entry_ID", "code", "implicit"},
        {"_Entry_interview.View_mode", "code", "no"},
        {"_Experiment.Name", "line", "yes"},
        {"_Experiment.Sample_state", "line", "no"},
        {"_Sample.ID", "int", "yes"},
        {"_Sample.Type", "line", "yes"},
        {"_Sample_component.Concentration_val", "float", "no"},
        {"_Sample_component.ID", "int", "yes"},
        {"_Sample_condition_variable.Type", "line", "yes"},
        {"_Sample_condition_variable.Val", "float", "yes"},
        {"_Software.Name", "line", "yes"},
        {"_Software.Version", "line", "no"},
        {"_entity_poly.type", "line", "no"},
    };
    // Collected from the rows in table order, so the names need not be written a second time for
    // the comparison below.
    std::vector<std::string> names;
    for (const ItemRow& row : items) {
        SCOPED_TRACE(row.name);
        names.push_back(row.name);
        EXPECT_EQ(Text(dict().GetItemType(row.name)), row.type);
        EXPECT_EQ(Text(dict().GetItemMandatoryCode(row.name)), row.mandatory);
        // Only the presence of an expression is checked. It comes from the type list through the
        // item's type code, so a type code missing from that list would show up here as "(null)".
        EXPECT_NE(Text(dict().GetItemRegex(row.name)), "(null)");
    }
    uWord n = 0;
    char** raw = dict().GetDictionaryItems(n);
    DictList listed(raw, n);
    // Compares whole lists, so an item too many, one missing or one out of place fails, which the
    // lookups by name above could not all notice.
    EXPECT_EQ(Texts(listed), names);

    struct CategoryRow {
        const char* id;
        const char* mandatory;
    };
    // Looked up by id only, so the order of these rows does not matter; the category list itself
    // is compared in DictionaryValuesAndLists.
    const CategoryRow categories[] = {
        {"Atom_chem_shift", "yes"}, {"Chem_shift_reference", "yes"}, {"Citation", "no"},
        {"Contact_person", "yes"},  {"Entry", "yes"},                {"Entry_author", "yes"},
        {"Entry_interview", "no"},  {"Experiment", "yes"},           {"Sample", "yes"},
        {"Sample_component", "yes"}, {"Sample_condition_variable", "yes"}, {"Software", "no"},
        {"entity_poly", "no"},
    };
    for (const CategoryRow& row : categories) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(Text(dict().GetCategoryMandatoryCode(row.id)), row.mandatory);
        // Every category needs a plain description here; one that had only a JEQ description would
        // fail.
        EXPECT_NE(Text(dict().GetCategoryDescription(row.id)), "(null)");
    }
}

}  // namespace
