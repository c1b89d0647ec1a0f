// The site's dictionary and interface view as laid out (compiled and built by the site's
// tools): every item the view shows is defined, the tables and columns the programs read
// and write are in both, and the view's groups, ties, rules and the site files that name
// view items agree with the view.
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CifBuilder.h"
#include "CifFileObj.h"
#include "CifViewObj.h"
#include "DictionaryAnswer.h"
#include "SiteFixture.h"
#include "TextPatterns.h"

namespace {

using site_test::Site;

// Reaches the view's rule table.
class ViewRules : public CifViewObj {
public:
    using CifViewObj::CifViewObj;
    ISTable* Rules() { return _manCodeOver; }
};

std::vector<std::string> Take(CifViewObj::Names* names) {
    std::vector<std::string> out;
    if (names == nullptr) return out;
    for (unsigned i = 0; i < names->Length(); ++i) out.emplace_back((*names)[i].Text());
    delete names;
    return out;
}

std::string Text(CifString* s) { return s != nullptr && s->Text() != nullptr ? s->Text() : ""; }

std::string Cell(ISTable* t, const char* column, int row) {
    CifString value;
    if (t->GetCell(value, t->GetColumnIndex(column), row) < 0) return "<absent>";
    return value.Text() != nullptr ? value.Text() : "";
}

// A CIF file of the site's configuration read into a table file of its own; the read's
// findings and the tables of its first block.
class SiteCif {
public:
    explicit SiteCif(const std::string& name) : file_(dir_.file("file.odb").c_str(), 2, 140, "?", 0, 0) {
        char* diags = nullptr;
        status_ = file_.Read(velk_test::source_path("site/config/" + name).c_str(), diags, errors_, warnings_);
        if (diags != nullptr) diagnostics_ = diags;
        delete[] diags;
        char* block = file_.GetBlockName(0);
        if (block != nullptr) block_ = block;
        delete[] block;
    }
    bool ReadCleanly() const { return status_ == 0 && errors_ + warnings_ == 0 && diagnostics_.empty(); }
    const std::string& Diagnostics() const { return diagnostics_; }
    // Null when the first block has no such table (or the file no block).
    ISTable* Table(const char* name) { return block_.empty() ? nullptr : file_.GetTablePtr(block_.c_str(), name); }

private:
    velk_test::TempDir dir_;
    CifFileObj file_;
    int status_ = -1, errors_ = 0, warnings_ = 0;
    std::string diagnostics_, block_;
};

class SiteDictionaryView : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_SITE_LAID_OUT();
        view_ = std::make_unique<ViewRules>((Site().config + "/View-qarn.odb").c_str(), "viewqarn", 0);
        dict_ = std::make_unique<CifBuilder>((Site().config + "/cif_qarn.dic.odb").c_str());
        ASSERT_EQ(dict_->BuildDictionaryList(), 0);
        ASSERT_EQ(dict_->SetContext("cif_qarn.dic"), 0);
        for (const std::string& category : Take(view_->GetCategories()))
            for (const std::string& item : Take(view_->GetCategoryItems(category.c_str())))
                viewItems_.insert(item);
    }
    void TearDown() override {
        if (view_) view_->Close();
    }
    bool InDictionary(const std::string& item) { return DictText(dict_->GetItemType(item.c_str())) != nullptr; }
    bool InView(const std::string& item) { return viewItems_.count(item) > 0; }

    std::unique_ptr<ViewRules> view_;
    std::unique_ptr<CifBuilder> dict_;
    std::set<std::string> viewItems_;
};

TEST_F(SiteDictionaryView, EveryViewItemIsDefinedInTheDictionary) {
    ASSERT_GT(viewItems_.size(), 100u);
    for (const std::string& item : viewItems_) EXPECT_TRUE(InDictionary(item)) << item;
}

// The columns the session driver, the form programs, the upload and the finishing programs
// read and write by name.
TEST_F(SiteDictionaryView, TablesAndColumnsTheProgramsUseAreInViewAndDictionary) {
    struct Table {
        const char* name;
        std::vector<const char*> columns;
    };
    const Table tables[] = {
        {"Entry", {"Sf_ID", "ID", "Title", "Experimental_method", "Experimental_method_subtype",
                   "Submission_date", "Accession_date", "Assigned_QARN_ID", "Assigned_QARN_deposition_code",
                   "Assigned_QOX_ID", "Assigned_QOX_deposition_code", "Assigned_restart_ID", "DOVY_annotator",
                   "Dep_release_code_coordinates", "Dep_release_code_nmr_constraints",
                   "Dep_release_code_sequence", "Dep_release_code_nmr_exptl", "NMR_STAR_version",
                   "Replace_QOX_accession_code", "QOX_update_details"}},
        {"Entry_interview", {"View_mode", "QOX_deposition", "QARN_deposition", "Use_previous_QARN_entry",
                             "Previous_QARN_entry_used", "Previous_QARN_entry_owner"}},
        {"Entry_experimental_methods", {"ID", "Method", "Subtype"}},
        {"Deposited_data_files", {"ID", "Atomic_coordinate_file_name", "Atomic_coordinate_file_syntax",
                                  "Constraint_file_name", "Constraint_file_syntax"}},
        {"Upload_data", {"Sf_ID", "Data_file_name", "Data_file_Sf_category", "Data_file_syntax",
                         "Data_file_immutable_flag"}},
        {"Contact_person", {"Email_address", "Given_name", "Family_name", "Role"}},
        {"Citation", {"Class", "Sf_framecode"}},
        {"Entity", {"Type", "Name", "Sf_framecode", "Polymer_seq_one_letter_code", "Number_of_monomers"}},
        {"Entity_db_link", {"Entity_ID", "Database_code", "Accession_code", "Entry_relation_type"}},
        {"Assembly", {"Name"}},
        {"Chem_comp", {"Name", "Sf_framecode", "Image_file_name", "Image_file_format"}},
        {"Software", {"Name", "Sf_framecode"}},
        {"Sample_component", {"Concentration_val", "Concentration_val_min", "Concentration_val_max"}},
        {"Chem_shift_reference", {"Sf_ID", "Sf_framecode", "Entry_ID", "Proton_shifts_flag", "Carbon_shifts_flag",
                                  "Nitrogen_shifts_flag", "Phosphorus_shifts_flag", "Other_shifts_flag"}},
        {"Chem_shift_ref", {"Sf_ID", "Entry_ID", "Mol_common_name", "Atom_group", "Atom_type", "Atom_isotope_number",
                            "Chem_shift_units", "Chem_shift_val", "Ref_type", "Ref_method", "Indirect_shift_ratio",
                            "sd_Concentration_val", "sd_Correction_val", "sd_Chem_shift_val",
                            "sd_Indirect_shift_ratio"}},
        {"Assigned_chem_shift_list", {"Sf_framecode", "Data_file_name", "Entry_ID", "Chem_shift_reference_label",
                                      "Sample_condition_list_label", "sd_Chem_shift_1H_err",
                                      "sd_Chem_shift_13C_err", "sd_Chem_shift_15N_err", "sd_Chem_shift_31P_err",
                                      "sd_Chem_shift_2H_err", "sd_Chem_shift_19F_err"}},
        {"Atom_chem_shift", {"ID", "Entity_assembly_ID", "Entity_ID", "Comp_index_ID", "Seq_ID", "Comp_ID",
                             "Atom_ID", "Atom_type", "Atom_isotope_number", "Val", "Val_err",
                             "Assign_fig_of_merit", "Ambiguity_code", "Occupancy", "Resonance_ID",
                             "Auth_entity_assembly_ID", "Auth_asym_ID", "Auth_seq_ID", "Auth_comp_ID",
                             "Auth_atom_ID", "PDB_model_num", "PDB_strand_ID", "PDB_ins_code",
                             "PDB_residue_no", "PDB_residue_name", "PDB_atom_name", "Original_PDB_strand_ID",
                             "Original_PDB_residue_no", "Original_PDB_residue_name", "Original_PDB_atom_name",
                             "Details", "Entry_ID", "Assigned_chem_shift_list_ID", "sd_Val", "sd_Val_err",
                             "sd_Assign_fig_of_merit", "sd_Occupancy"}},
        {"NMR_spectrometer", {"ID", "Sf_framecode", "Manufacturer", "Model", "Field_strength", "Serial_number",
                              "Details"}},
        {"NMR_spectrometer_list", {"Sf_ID"}},
        {"NMR_spectrometer_view", {"Sf_ID", "ID", "Name", "Manufacturer", "Model", "Field_strength",
                                   "Serial_number", "Details"}},
        {"Experiment", {"ID", "Name", "Sample_label", "Sample_condition_list_label"}},
        {"Chem_shift_experiment", {"Experiment_ID", "Experiment_name"}},
    };
    for (const Table& t : tables) {
        for (const char* column : t.columns) {
            const std::string item = std::string("_") + t.name + "." + column;
            EXPECT_TRUE(InView(item)) << item;
            EXPECT_TRUE(InDictionary(item)) << item;
        }
    }
    EXPECT_NE(DictText(dict_->GetItemDefaultValue("_Entry.NMR_STAR_version")), nullptr);
}

// The menu lists groups class by class, the form program draws only groups of display code
// G0, the first data group starts the data part, and a replicable group tells its
// iterations apart by Sf_ID in every table and names them from its first table.
TEST_F(SiteDictionaryView, GroupsCanBeDrawnAndIterated) {
    const std::vector<std::string> groups = Take(view_->GetGroups());
    ASSERT_FALSE(groups.empty());
    EXPECT_NE(std::find(groups.begin(), groups.end(), "chem_shift_reference"), groups.end());
    EXPECT_NE(std::find(groups.begin(), groups.end(), "deposited_data_files"), groups.end());
    bool classWithBlankHasTwo = false;
    for (const std::string& group : groups) {
        SCOPED_TRACE(group);
        const char* g = group.c_str();
        EXPECT_EQ(Text(view_->GetGroupDisplayCode(g)), "G0");
        const std::string cls = Text(view_->GetGroupClass(g));
        if (cls.find(' ') != std::string::npos && Take(view_->GetGroupsViewable(cls.c_str())).size() >= 2)
            classWithBlankHasTwo = true;
        const std::vector<std::string> categories = Take(view_->GetGroupCategories(g));
        ASSERT_FALSE(categories.empty());
        if (Text(view_->GetGroupReplicable(g)) != "Y") continue;
        for (const std::string& category : categories) {
            const std::string sfId = "_" + category + ".Sf_ID";
            EXPECT_EQ(view_->GetItemSfIdFlg(sfId.c_str()), 1) << sfId;
        }
        int named = 0;
        for (const std::string& item : Take(view_->GetCategoryItems(categories[0].c_str())))
            named += view_->GetItemSfNameFlg(item.c_str());
        EXPECT_EQ(named, 1) << categories[0];
    }
    EXPECT_TRUE(classWithBlankHasTwo);
}

// The converters keep only the categories of the site's tag map, on the way in and on the way
// out: every table of the view and of the default entry is in it, under its own name in both
// directions, and it names no table the session cannot hold.
TEST_F(SiteDictionaryView, TheConvertersTagMapNamesEveryTableOfTheSession) {
    std::set<std::string> session;
    for (const std::string& category : Take(view_->GetCategories())) session.insert(category);
    {
        CifFileObj entry((Site().config + "/default-entry.odb").c_str(), 1, 140, "?", 0, 0);
        char* block = entry.GetBlockName(0);
        ASSERT_NE(block, nullptr);
        int n = 0;
        char** names = entry.GetTableNames(block, n);
        for (int i = 0; i < n; ++i) {
            session.insert(names[i]);
            delete[] names[i];
        }
        delete[] names;
        delete[] block;
    }
    ASSERT_GT(session.size(), 30u);

    SiteCif file("dict.cif");
    EXPECT_TRUE(file.ReadCleanly()) << file.Diagnostics();
    ISTable* map = file.Table("Tag_map");
    ASSERT_NE(map, nullptr);
    std::set<std::string> mapped, starCategories;
    for (int r = 0; r < map->GetNumRows(); ++r) {
        const std::string table = Cell(map, "Interface_table", r);
        const std::string star = Cell(map, "Star_tag_category", r);
        SCOPED_TRACE(table);
        EXPECT_EQ(star, table);
        EXPECT_NE(Cell(map, "Saveframe_category", r), "");
        EXPECT_TRUE(mapped.insert(table).second) << "named twice";
        EXPECT_TRUE(starCategories.insert(star).second) << "named twice";
        EXPECT_TRUE(session.count(table)) << "the session holds no such table";
    }
    for (const std::string& table : session) EXPECT_TRUE(mapped.count(table)) << table << " is not in the tag map";
}

// Each session gets a copy of the table dictionary: it must say what the tag map says (the
// same tables in the same order, each under its saveframe category, the first table of a
// saveframe category the one holding the frame's free tags), never an older map.
TEST(SiteEntryFiles, TableDictionarySaysWhatTheTagMapSays) {
    SiteCif map("dict.cif"), dict("table_dict.str");
    EXPECT_TRUE(dict.ReadCleanly()) << dict.Diagnostics();
    ISTable* tags = map.Table("Tag_map");
    ISTable* tables = dict.Table("Table_dict");
    ASSERT_NE(tags, nullptr);
    ASSERT_NE(tables, nullptr);
    ASSERT_EQ(tables->GetNumRows(), tags->GetNumRows());
    std::set<std::string> framed;
    for (int r = 0; r < tags->GetNumRows(); ++r) {
        const std::string frame = Cell(tags, "Saveframe_category", r);
        SCOPED_TRACE(Cell(tags, "Interface_table", r));
        EXPECT_EQ(Cell(tables, "Interface_table", r), Cell(tags, "Interface_table", r));
        EXPECT_EQ(Cell(tables, "Saveframe_category", r), frame);
        EXPECT_EQ(Cell(tables, "Free_table", r), framed.insert(frame).second ? "yes" : "no");
    }
}

TEST_F(SiteDictionaryView, EnumerationTiesNameViewItems) {
    struct Source {
        const char* category;
        const char* item;
    };
    const Source sources[] = {{"Upload_data", "_Upload_data.Data_file_name"}, {"Experiment", "_Experiment.Name"}};
    for (const Source& s : sources) {
        SCOPED_TRACE(s.item);
        CifViewObj::Names categories, items;
        ASSERT_TRUE(view_->GetEnumTiesComingFrom(categories, items, s.category, s.item));
        ASSERT_GT(items.Length(), 0u);
        EXPECT_TRUE(InView(s.item));
        for (unsigned i = 0; i < items.Length(); ++i) EXPECT_TRUE(InView(items[i].Text())) << items[i].Text();
    }
}

// A rule whose trigger column is misspelt never fires, silently.
TEST_F(SiteDictionaryView, MandatoryCodeRulesNameViewItems) {
    ISTable* rules = view_->Rules();
    ASSERT_NE(rules, nullptr);
    bool sameCategoryRule = false;
    for (int r = 0; r < rules->GetNumRows(); ++r) {
        const std::string category = Cell(rules, "category_id", r);
        const std::string item = Cell(rules, "item_name", r);
        const std::string condCategory = Cell(rules, "conditional_category_id", r);
        const std::string condItem = Cell(rules, "conditional_item_name", r);
        SCOPED_TRACE(Cell(rules, "group", r) + " " + item);
        EXPECT_TRUE(InView(condItem)) << condItem;
        EXPECT_EQ(condItem.rfind("_" + condCategory + ".", 0), 0u) << condItem;
        if (item != "*") {
            EXPECT_TRUE(InView(item));
        }
        if (item != "*" && category == condCategory) sameCategoryRule = true;
    }
    EXPECT_TRUE(sameCategoryRule);
}

// The upload page offers one check box per line of the tags file, each an interview item.
TEST_F(SiteDictionaryView, UploadTagsNameInterviewItems) {
    std::istringstream lines(velk_test::read_file(Site().config + "/velk_nmr_upload_tags.csv"));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        if (line.find(',') == std::string::npos) continue;  // a line without a comma names nothing
        const std::string item = line.substr(line.find(',') + 1);
        EXPECT_EQ(item.rfind("_Entry_interview.", 0), 0u) << line;
        EXPECT_TRUE(InView(item)) << item;
        EXPECT_EQ(view_->GetItemMandatoryCode(item.c_str()), 0) << item;  // shown, not forced
        ++count;
    }
    EXPECT_GT(count, 0);
    const std::string text = velk_test::read_file(Site().config + "/velk_nmr_upload_tags.csv");
    EXPECT_EQ(text.back(), '\n');  // a last line without its line end would be lost
}

// Fields of the mail templates: {key}, {$prefix$key}, {$prefix$key$suffix$}; a key is one
// of the filler's own or a cell ":_Table.Column:row" of a view table.
TEST_F(SiteDictionaryView, MailTemplateFieldsAreKnownKeys) {
    const std::set<std::string> keys = {"restartId", "depNum", "qarnNum", "dovyNum", "qoxNum", "date", "qoxonly"};
    const std::string cell = R"(^:_([A-Za-z_]+)\.([A-Za-z0-9_]+):[0-9]+$)";
    for (const char* name : {"letter_ack.tmpl", "letter_preview.tmpl", "letter_to_annotator_template.txt",
                             "letter_jbnmr.tmpl", "letter_dovy.tmpl"}) {
        std::istringstream lines(velk_test::read_file(Site().config + "/" + name));
        std::string line;
        int fields = 0;
        while (std::getline(lines, line)) {
            for (size_t open = line.find('{'); open != std::string::npos; open = line.find('{', open + 1)) {
                const size_t close = line.find('}', open);
                ASSERT_NE(close, std::string::npos) << name << ": " << line;
                const std::string inner = line.substr(open + 1, close - open - 1);
                std::vector<std::string> parts;
                std::string part;
                std::istringstream split(inner);
                while (std::getline(split, part, '$')) parts.push_back(part);
                const std::string key = parts.size() == 1 ? parts[0] : (parts.size() > 2 ? parts[2] : "");
                velk_test::MatchGroups m;
                if (velk_test::re_match(key, cell, &m)) {
                    EXPECT_TRUE(InView("_" + m[1] + "." + m[2])) << name << ": " << key;
                } else {
                    EXPECT_EQ(keys.count(key), 1u) << name << ": " << inner;
                }
                ++fields;
            }
        }
        EXPECT_GT(fields, 0) << name;
    }
}

// The default entry and the live data read without a parse message and hold what the
// programs look up first.
TEST(SiteEntryFiles, DefaultEntryAndLiveDataReadCleanly) {
    ASSERT_SITE_LAID_OUT();
    struct Case {
        const char* file;
        std::vector<const char*> tables;
    };
    const Case cases[] = {
        {"default-entry.cif", {"Entry", "Entry_interview", "Deposited_data_files", "Contact_person"}},
        {"velk-nmr-livedata.cif", {"Contact_person"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        SiteCif file(c.file);
        EXPECT_TRUE(file.ReadCleanly()) << file.Diagnostics();
        for (const char* table : c.tables) EXPECT_NE(file.Table(table), nullptr) << table;
    }
    // The laid-out table file of the default entry is what a new session starts from.
    CifFileObj entry((Site().config + "/default-entry.odb").c_str(), 1, 140, "?", 0, 0);
    char* block = entry.GetBlockName(0);
    ASSERT_NE(block, nullptr);
    ISTable* interview = entry.GetTablePtr(block, "Entry_interview");
    ASSERT_NE(interview, nullptr);
    EXPECT_EQ(Cell(interview, "QARN_deposition", 0), "yes");
    delete[] block;
}

TEST(SiteEntryFiles, LiveDataAddressesAreLowerCase) {
    SiteCif file("velk-nmr-livedata.cif");
    ISTable* contacts = file.Table("Contact_person");
    ASSERT_NE(contacts, nullptr);
    ASSERT_GT(contacts->GetNumRows(), 0);
    for (int r = 0; r < contacts->GetNumRows(); ++r) {
        std::string address = Cell(contacts, "Email_address", r);
        std::string lower = address;
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(address, lower);  // the look-up lower-cases the typed address only
    }
}

// One "%s" for the session id; every other percent sign written as "%%".
TEST(SiteEntryFiles, HelpTemplatesHoldOneSessionPlaceholder) {
    for (const char* name : {"help-template.html", "help-template-small-mol.html"}) {
        const std::string text = velk_test::read_file(velk_test::source_path(std::string("site/config/") + name));
        int placeholders = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '%') continue;
            ASSERT_LT(i + 1, text.size()) << name;
            if (text[i + 1] == 's') ++placeholders;
            else {
                EXPECT_EQ(text[i + 1], '%') << name << " at " << i;
            }
            ++i;
        }
        EXPECT_EQ(placeholders, 1) << name;
    }
}

TEST(SiteEntryFiles, VersionFileHoldsFourNumbers) {
    int a = -1, b = -1, c = -1, d = -1;
    const std::string text = velk_test::read_file(velk_test::source_path("site/config/version.txt"));
    EXPECT_EQ(std::sscanf(text.c_str(), "%d %d %d %d", &a, &b, &c, &d), 4);
}

} // namespace
