// The form reader as a real CGI process on sessions of the demonstration site: what it
// stores for posted group forms, its diagnostics, iterations and deletions, refusals, and
// that a post never loses another post's changes nor leaves half its changes behind.
#include <future>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "FormPageChecks.h"
#include "FormSession.h"
#include "../upload/UploadSite.h"
#include "../finishing/FinishingSite.h"
#include "../faults/FaultProcess.h"
#include "CifBuilder.h"
#include "DictionaryAnswer.h"
#include "QarnUtils.h"
#include "StarRows.h"
#include "TextPatterns.h"

namespace {

using folweth_test::FormLayout;
using folweth_test::FormPost;
using folweth_test::group_post;
using folweth_test::read_table;
using folweth_test::run_folweth;
using folweth_test::StoredTable;
using velk_test::RunResult;

std::string refresh_address(const std::string& reply)
{
    velk_test::MatchGroups m;
    return velk_test::re_search(reply, "URL='([^']*)'", &m) ? m[1] : "";
}

TEST(Folweth, SavesPostedRowsAndSendsTheBrowserBackToTheForm)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = folweth_test::prepared_session();
    const FormLayout layout = folweth_test::form_layout(id, "entry_information");
    const int entry = layout.category("Entry");
    const int authors = layout.category("Entry_author");
    ASSERT_GE(entry, 0);
    ASSERT_GE(authors, 0);
    folweth_test::store_form_table(id, layout, authors, {});

    FormPost p = group_post(id, "entry_information");
    folweth_test::add_stored_rows(p, id, layout, 0);
    p.cell(entry, 0, layout.column(entry, "Title"), "Structure of a small <protein> & co");
    const struct {
        const char* given;
        const char* family;
    } people[] = {{"Ada", "Lovelace"}, {"Alan", "Turing"}};
    for (int row = 0; row < 2; ++row) {
        p.cell(authors, row, layout.column(authors, "Sf_ID"), "0");
        p.cell(authors, row, layout.column(authors, "Ordinal"), std::to_string(row + 1));
        p.cell(authors, row, layout.column(authors, "Given_name"), people[row].given);
        p.cell(authors, row, layout.column(authors, "Family_name"), people[row].family);
    }
    const RunResult r = run_folweth(p.body());
    ASSERT_EQ(r.status, 0) << r.err;

    EXPECT_EQ(read_table(id, "Entry").column("Title"), std::vector<std::string>{"Structure of a small <protein> & co"});
    const StoredTable stored = read_table(id, "Entry_author");
    EXPECT_EQ(stored.column("Family_name"), (std::vector<std::string>{"Lovelace", "Turing"}));
    EXPECT_EQ(stored.column("Sf_ID"), (std::vector<std::string>{"0", "0"}));
    EXPECT_EQ(read_table(id, "Entry").column("ID"), std::vector<std::string>{"NEW-ENTRY"});

    const std::string address = "http://localhost:8080/cgi-bin/qarn-velk/grenwick?ufid=" + id +
                                "&amp;grpid=entry_information&amp;rowid=0&amp;action=new&amp;context=deposit-en"
                                "&amp;expmeth=NMR&amp;archdir=&amp;sfidURL=0";
    EXPECT_EQ(r.out, "Content-type: text/html\n\n<HTML><SCRIPT LANGUAGE=\"JavaScript\">\n"
                     "  JavaScript:parent.frames['category'].location.reload(true);\n\n</SCRIPT>\n"
                     "<HEAD><TITLE>redraw group entry_information</TITLE><META HTTP-EQUIV=Refresh CONTENT=\"0; URL='" +
                         address + "'\"></HEAD>\n<BODY>Data Submitted.<P>\n"
                                   "<H2>This page should refresh automatically.</H2><P>\n"
                                   "<H3>If it does not then <A HREF='" +
                         address + "'>use this link</A> to manually refresh it.<P>\n</BODY></HTML>\n");
    EXPECT_TRUE(velk_test::file_exists(folweth_test::scratch_dir(id) + "category-list.html"));
    const std::string page = folweth_test::diagnostics_page(id);
    EXPECT_NE(page.find("Structure of a small &lt;protein&gt; &amp; co"), std::string::npos) << page;
}

// Draws the group with grenwick (extra: more of the query) and posts the page back as a
// browser sends it; false for a group that has no form.
bool post_drawn_page(const std::string& id, const std::string& group, const std::string& extra = "")
{
    const form_session::Answer page = form_test::draw(id, group, extra);
    EXPECT_EQ(page.status, 0) << group << page.err;
    const std::string body = folweth_test::submitted_body(page.out, "Save Changes");
    if (body.find("grpid=") == std::string::npos) return false;
    const RunResult r = run_folweth(body);
    EXPECT_EQ(r.status, 0) << group << r.err;
    EXPECT_NE(r.out.find("Data Submitted"), std::string::npos) << group << r.out;
    return true;
}

// Posts the group's stored rows back as an untouched form would.
void post_stored_rows(const std::string& id, const std::string& group)
{
    FormPost p = group_post(id, group, 0);
    folweth_test::add_stored_rows(p, id, folweth_test::form_layout(id, group), 0);
    const RunResult r = run_folweth(p.body());
    EXPECT_EQ(r.status, 0) << group << r.err;
}

void expect_same_tables(const std::map<std::string, StoredTable>& before, const std::map<std::string, StoredTable>& after)
{
    ASSERT_EQ(before.size(), after.size());
    for (const auto& [name, table] : before) {
        ASSERT_TRUE(after.count(name)) << name;
        EXPECT_TRUE(table == after.at(name)) << name;
    }
}

// Values a form cannot offer as they are: terms outside the closed lists of their items
// (an older term, an upload's own word) and values of several lines, in a field drawn as a
// text area and in one drawn on one line.
void store_unlisted_and_multi_line_values(const std::string& id)
{
    const struct {
        const char* group;
        const char* category;
        std::map<std::string, std::string> row;
    } rows[] = {
        {"entity", "Entity", {{"Sf_ID", "0"}, {"Sf_framecode", "villin"}, {"Type", "cyclic peptide"}, {"Name", "villin\nheadpiece"}}},
        {"assembly", "Entity_assembly", {{"Sf_ID", "0"}, {"ID", "1"}, {"Physical_state", "crystalline"}}},
        {"assigned_chemical_shifts", "Chem_shift_experiment", {{"Sf_ID", "0"}, {"Sample_state", "frozen"}}},
        {"chem_shift_reference", "Chem_shift_ref", {{"Sf_ID", "0"}, {"Atom_type", "C"}, {"Atom_isotope_number", "14"}}},
        {"software", "Vendor", {{"Sf_ID", "0"}, {"Name", "Bruker"}, {"Address", "Dept. of NMR\n12 Main Street\nSpringfield"}}},
    };
    for (const auto& r : rows) {
        const FormLayout layout = folweth_test::form_layout(id, r.group);
        folweth_test::store_form_table(id, layout, layout.category(r.category), {r.row});
    }
}

// The sessions an untouched form is saved in: the site's default entry as the editor leaves
// it, the same with values no list or one-line field of the form holds as they are, and each
// test entry uploaded through the upload program with the deposition continued past the
// upload.
struct EntrySession {
    const char* name;
    const char* file; // "" for the default entry
    void (*prepare)(const std::string& id) = nullptr;
};
const EntrySession kEntrySessions[] = {{"DefaultEntry", ""},
                                       {"UnlistedAndMultiLine", "", store_unlisted_and_multi_line_values},
                                       {"Star3", "entry-15000-v3.str"},
                                       {"Star21", "entry-15000-v21.str"}};
void PrintTo(const EntrySession& e, std::ostream* out) { *out << e.name; }

std::string entry_session(const EntrySession& e)
{
    const std::string id = folweth_test::prepared_session();
    if (e.prepare != nullptr) e.prepare(id);
    if (e.file[0] == '\0') return id;
    const RunResult up = upload_test::upload(id, e.file, upload_test::testdata(e.file));
    EXPECT_EQ(up.status, 0) << up.err;
    const RunResult go = upload_test::post({{"ufid", id}, {"upload_submit", "CONTINUE DEPOSITION"}}, {});
    EXPECT_EQ(go.status, 0) << go.err;
    EXPECT_NE(go.out.find("Data Submitted"), std::string::npos) << go.out;
    return id;
}

using ColumnDefaults = std::map<std::string, std::map<std::string, std::string>>; // table -> column -> default

// The dictionary default of every column of the session's tables.
ColumnDefaults column_defaults(const std::string& id, const std::map<std::string, StoredTable>& tables)
{
    ColumnDefaults out;
    session_test::start_request("ufid=" + id);
    CifBuilder dict(VELK_MDATA_DICT_PATH);
    dict.BuildDictionaryList();
    dict.SetContext(VELK_MDATA_DICT_NAME);
    for (const auto& [name, table] : tables)
        for (const std::string& column : table.columns) {
            const DictText value(dict.GetItemDefaultValue(("_" + name + "." + column).c_str()));
            out[name][column] = value ? value.get() : "?";
        }
    return out;
}

// What a table holds for the depositor: every row that holds a value, its cells as stored
// with "" and "?" alike. A row whose cells are blank, "?" or their column's dictionary
// default, its Sf_ID and Entry_ID (which the site fills in) aside, is a blank row that the
// form shows as such.
folweth_test::Rows rows_with_values(const std::string& name, const StoredTable& table, const ColumnDefaults& defaults)
{
    folweth_test::Rows out;
    const auto known = defaults.find(name);
    for (const auto& row : table.rows) {
        std::vector<std::string> cells;
        bool holdsValue = false;
        for (std::size_t c = 0; c < row.size(); ++c) {
            const std::string cell = row[c].empty() ? "?" : row[c];
            cells.push_back(cell);
            if (cell == "?" || table.columns[c] == "Sf_ID" || table.columns[c] == "Entry_ID") continue;
            const bool isDefault = known != defaults.end() && known->second.count(table.columns[c]) != 0 &&
                                   known->second.at(table.columns[c]) == cell;
            holdsValue = holdsValue || !isDefault;
        }
        if (holdsValue) out.push_back(cells);
    }
    return out;
}

// Every value of `before` is in `after`, in its row and column, and nothing more is.
void expect_same_values(const std::map<std::string, StoredTable>& before, const std::map<std::string, StoredTable>& after,
                        const ColumnDefaults& defaults)
{
    for (const auto& [name, table] : before) {
        ASSERT_TRUE(after.count(name)) << name << " is gone";
        const StoredTable& now = after.at(name);
        ASSERT_EQ(table.columns, now.columns) << name;
        const folweth_test::Rows was = rows_with_values(name, table, defaults);
        const folweth_test::Rows is = rows_with_values(name, now, defaults);
        EXPECT_EQ(was.size(), is.size()) << name << ": rows that hold a value";
        for (std::size_t r = 0; r < was.size() && r < is.size(); ++r)
            for (std::size_t c = 0; c < was[r].size(); ++c)
                if (was[r][c] != is[r][c]) {
                    ADD_FAILURE() << name << " row " << r << " column " << table.columns[c] << ": [" << was[r][c]
                                  << "] became [" << is[r][c] << "]";
                    break;
                }
    }
    EXPECT_EQ(before.size(), after.size());
}

class UnchangedPost : public testing::TestWithParam<std::tuple<EntrySession, const char*>> {};

// A form saved as drawn, showing every iteration or iteration 0 only, loses, changes and
// adds no value of the session, from the first post on. Once the after-save rules have
// settled the default entry, posting the page or the stored rows again changes no table.
TEST_P(UnchangedPost, ChangesNoStoredValue)
{
    ASSERT_SITE_LAID_OUT();
    const EntrySession& entry = std::get<0>(GetParam());
    const std::string id = entry_session(entry);
    const std::string group = std::get<1>(GetParam());
    auto before = folweth_test::read_all_tables(id);
    const ColumnDefaults defaults = column_defaults(id, before);
    bool drawn = true;
    for (const char* iterations : {"", "&sfidURL=0"}) {
        SCOPED_TRACE(std::string("drawn with \"") + iterations + "\"");
        drawn = post_drawn_page(id, group, iterations);
        if (!drawn) break;
        auto after = folweth_test::read_all_tables(id);
        expect_same_values(before, after, defaults);
        before = std::move(after);
    }
    if (!drawn) {
        post_stored_rows(id, group);
        post_stored_rows(id, group);
        before = folweth_test::read_all_tables(id);
        post_stored_rows(id, group);
        expect_same_tables(before, folweth_test::read_all_tables(id));
        return;
    }
    if (entry.file[0] != '\0') return;
    post_drawn_page(id, group);
    expect_same_tables(before, folweth_test::read_all_tables(id));
    post_stored_rows(id, group);
    expect_same_tables(before, folweth_test::read_all_tables(id));
}

// The data groups of the demonstration view, in the default entry and each uploaded entry.
INSTANTIATE_TEST_SUITE_P(DemonstrationView, UnchangedPost,
                         testing::Combine(testing::ValuesIn(kEntrySessions),
                                          testing::Values("entry_information", "contact_persons", "entry_citation",
                                                          "software", "entity", "assembly", "chem_comp",
                                                          "chem_shift_reference", "sample", "sample_conditions",
                                                          "nmr_spectrometers", "experiments", "assigned_chemical_shifts",
                                                          "coupling_constants", "deposited_data_files")),
                         [](const testing::TestParamInfo<UnchangedPost::ParamType>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
                         });

TEST(Folweth, TheDemonstrationViewHasTheGroupsTested)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = folweth_test::prepared_session();
    EXPECT_EQ(folweth_test::view_groups(id).size(), 17u);
}

TEST(Folweth, DiagnosticsReportBadValuesAndTheValuesAreStoredAnyway)
{
    ASSERT_SITE_LAID_OUT();
    const struct Case {
        const char* group;
        const char* category;
        const char* column;
        const char* posted;
        const char* stored;
        const char* finding; // empty: no finding for the value
    } cases[] = {
        {"entry_citation", "Citation", "Year", "nineteen", "nineteen", "This value does not match the pattern for int"},
        {"entry_citation", "Citation", "Year", "1900", "1900", "Value is <= 1950 OR >= 2100"},
        {"entry_citation", "Citation", "Year", "2001", "2001", ""},
        {"entry_citation", "Citation", "Title", "?", "?", "This mandatory item is missing!"},
        {"entity", "Entity", "Type", "cyclic peptide", "cyclic peptide", "This value is not one of the choices of the list"},
        {"entity", "Entity", "Type", "Polymer", "Polymer", ""},
        {"entity", "Entity", "Formula_weight", "-2", "-2", "Value is <= 0.0 "},
        {"entity", "Entity", "Formula_weight", "  3.5  ", "3.5", ""},
        {"entity", "Entity", "Number_of_monomers", "0", "0", "Value is <= 1 "},
        // a year is one number: a second line is no place for another
        {"entry_citation", "Citation", "Year", "2001\n2002", "2001\n2002", "This value does not match the pattern for int"},
        // nor is a code, a word without blanks
        {"entry_citation", "Citation", "Journal_volume", "12\nsecond_word", "12\nsecond_word",
         "This value does not match the pattern for code"},
    };
    const std::string id = folweth_test::prepared_session();
    const FormLayout entity = folweth_test::form_layout(id, "entity");
    folweth_test::store_form_table(id, entity, entity.category("Entity"), {{{"Sf_ID", "0"}, {"Type", "polymer"}}});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.category) + "." + c.column + " = " + c.posted);
        const FormLayout layout = folweth_test::form_layout(id, c.group);
        const int t = layout.category(c.category);
        ASSERT_GE(t, 0);
        FormPost p = group_post(id, c.group);
        folweth_test::add_stored_rows(p, id, layout, 0);
        p.cell(t, 0, layout.column(t, "Sf_ID"), "0");
        p.cell(t, 0, layout.column(t, c.column), c.posted);
        const RunResult r = run_folweth(p.body());
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> stored = read_table(id, c.category).column(c.column);
        ASSERT_FALSE(stored.empty());
        EXPECT_EQ(stored[0], c.stored);
        const std::string page = folweth_test::diagnostics_page(id);
        if (c.finding[0] != '\0') {
            EXPECT_NE(page.find(c.finding), std::string::npos) << page;
        } else {
            EXPECT_EQ(page.find("Value is"), std::string::npos) << page;
            EXPECT_EQ(page.find("does not match"), std::string::npos) << page;
            EXPECT_EQ(page.find("not one of the choices"), std::string::npos) << page;
        }
    }
}

// The software form keeps a vendor's address of several lines (a text area) and a name of
// two (a one-line field, drawn as a text area while it holds a break): the drawn form marks
// neither invalid, its untouched save keeps both and its diagnostics name neither, and the
// group's mark in the category list is a check.
TEST(Folweth, KeptLineBreaksAreNoFindingOfTheForm)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = folweth_test::prepared_session();
    const std::string address = "Dept. of NMR\n12 Main Street\nSpringfield";
    const std::string name = "Bruker\nBioSpin GmbH";
    const FormLayout layout = folweth_test::form_layout(id, "software");
    folweth_test::store_form_table(id, layout, layout.category("Software"),
                                   {{{"Sf_ID", "0"}, {"ID", "1"}, {"Name", "TopSpin"}}});
    folweth_test::store_form_table(id, layout, layout.category("Vendor"),
                                   {{{"Sf_ID", "0"}, {"Software_ID", "1"}, {"Name", name}, {"Address", address}}});
    const form_session::Answer page = form_test::draw(id, "software", "&sfidURL=0");
    ASSERT_EQ(page.status, 0) << page.err;
    EXPECT_EQ(page.out.find("Invalid input"), std::string::npos) << page.out;

    for (int save = 0; save < 2; ++save) {
        SCOPED_TRACE("save " + std::to_string(save));
        ASSERT_TRUE(post_drawn_page(id, "software", "&sfidURL=0"));
        const StoredTable vendors = read_table(id, "Vendor");
        EXPECT_EQ(vendors.column("Address"), std::vector<std::string>{address});
        EXPECT_EQ(vendors.column("Name"), std::vector<std::string>{name});
        const std::string diagnostics = folweth_test::diagnostics_page(id);
        EXPECT_NE(diagnostics.find("Springfield"), std::string::npos) << diagnostics;
        EXPECT_EQ(diagnostics.find("does not match"), std::string::npos) << diagnostics;
        const std::string list = velk_test::read_file(folweth_test::scratch_dir(id) + "category-list.html");
        EXPECT_NE(list.find("getRef( 'software_check_img' ).setAttribute('src','/qarn-velk/icons/check"),
                  std::string::npos) << list;
    }
}

// A code takes no line break: one of two lines (an upload's, say) is marked on the drawn form,
// kept by its untouched save and named by the save's diagnostics.
TEST(Folweth, ACodeOfTwoLinesIsAFindingOfTheForm)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = folweth_test::prepared_session();
    EXPECT_EQ(form_test::draw(id, "entry_citation", "&sfidURL=0").out.find("Invalid input"), std::string::npos);
    StoredTable citation = read_table(id, "Citation");
    ASSERT_FALSE(citation.rows.empty());
    citation.rows[0][static_cast<std::size_t>(citation.col("Journal_volume"))] = "12\nsecond_word";
    folweth_test::write_table(id, "Citation", citation);
    const form_session::Answer page = form_test::draw(id, "entry_citation", "&sfidURL=0");
    ASSERT_EQ(page.status, 0) << page.err;
    const std::size_t field = page.out.find("second_word");
    ASSERT_NE(field, std::string::npos) << page.out;
    EXPECT_NE(page.out.find("Invalid input", field), std::string::npos) << page.out;
    ASSERT_TRUE(post_drawn_page(id, "entry_citation", "&sfidURL=0"));
    EXPECT_EQ(read_table(id, "Citation").column("Journal_volume")[0], "12\nsecond_word");
    EXPECT_NE(folweth_test::diagnostics_page(id).find("This value does not match the pattern for code"),
              std::string::npos);
}

// A contact address and the number of an earlier entry are handed to the mail program or
// become the entry's ID, and every value goes into the archive files: a posted value without
// their form, or one the archive files cannot hold (a line that begins with ";"), is refused
// and named on the diagnostics page, and the row keeps what it held; one posted back as it is
// stored (an untouched save) stays as it is. A value longer than the archive's NMR-STAR reader
// takes in one token is one the archive files cannot hold.
TEST(Folweth, ValuesTheSiteHandsOnAreCheckedWhenSaved)
{
    ASSERT_SITE_LAID_OUT();
    const std::string hugeTitle = "A title pasted many times over " + std::string(4300000, 'x');
    const struct Case {
        const char* group;
        const char* category;
        const char* column;
        const char* before; // stored before the post
        std::string posted;
        std::string stored;
        const char* finding; // empty: no finding for the value
    } cases[] = {
        {"contact_persons", "Contact_person", "Email_address", "?", "ada@example.org", "ada@example.org", ""},
        {"contact_persons", "Contact_person", "Email_address", "ada@example.org",
         "ada@example.org\nBcc: eve@example.org", "ada@example.org",
         "is not a valid e-mail address: it was refused and not stored."},
        {"contact_persons", "Contact_person", "Email_address", "?", "-oQ/tmp/x@example.org", "?",
         "is not a valid e-mail address: it was refused and not stored."},
        {"contact_persons", "Contact_person", "Email_address", "ada at example.org", "ada at example.org",
         "ada at example.org", "is not a valid e-mail address.</font>"},
        {"entry_information", "Entry_interview", "Previous_QARN_entry_used", "?", "30140", "30140", ""},
        {"entry_information", "Entry_interview", "Previous_QARN_entry_used", "?", "1/../../../tmp/x", "?",
         "is not an accession number (an accession number is a number of at most 10 digits that does not start "
         "with 0): it was refused and not stored."},
        {"entry_information", "Entry_interview", "Previous_QARN_entry_used", "15000", "-15000", "15000",
         "is not an accession number (an accession number is a number of at most 10 digits that does not start "
         "with 0): it was refused and not stored."},
        {"entry_information", "Entry", "Details", "Buffer notes", "Buffer notes\n; 50 mM NaCl", "Buffer notes",
         "cannot be written into the entry&#39;s archive files (a line of it begins with &quot;;&quot;"},
        {"entry_information", "Entry", "Details", "?", ";first line\nsecond line", "?",
         "cannot be written into the entry&#39;s archive files"},
        {"entry_information", "Entry", "Details", "Buffer notes", "Buffer notes\n 50 mM NaCl; pH 7",
         "Buffer notes\n 50 mM NaCl; pH 7", ""},
        {"entry_information", "Entry", "Details", "a\n;b", "a\n;b", "a\n;b",
         "cannot be written into the entry&#39;s archive files (a line of it begins with &quot;;&quot;, which ends a "
         "text field of the archive&#39;s files).</font>"},
        {"entry_information", "Entry", "Title", "Old title", hugeTitle, "Old title",
         "cannot be written into the entry&#39;s archive files (it holds more than 4194298 characters, the most a "
         "value of the archive&#39;s NMR-STAR files can hold): it was refused and not stored."},
    };
    const std::string id = folweth_test::prepared_session();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.category) + "." + c.column + " = " + c.posted.substr(0, 80));
        const FormLayout layout = folweth_test::form_layout(id, c.group);
        const int t = layout.category(c.category);
        ASSERT_GE(t, 0);
        StoredTable table = read_table(id, c.category);
        ASSERT_FALSE(table.rows.empty());
        table.rows[0][static_cast<std::size_t>(table.col(c.column))] = c.before;
        folweth_test::write_table(id, c.category, table);
        FormPost p = group_post(id, c.group);
        folweth_test::add_stored_rows(p, id, layout, 0);
        p.cell(t, 0, layout.column(t, c.column), c.posted);
        ASSERT_EQ(run_folweth(p.body()).status, 0);
        EXPECT_EQ(read_table(id, c.category).column(c.column)[0], c.stored);
        const std::string page = folweth_test::diagnostics_page(id);
        if (c.finding[0] != '\0') {
            EXPECT_NE(page.find(c.finding), std::string::npos) << page.substr(0, 4000);
        } else {
            EXPECT_EQ(page.find("is not a"), std::string::npos) << page;
            EXPECT_EQ(page.find("cannot be written"), std::string::npos) << page;
        }
    }

    // The number of the earlier entry the view-mode question asks for links the entry to
    // it only when it is an accession number.
    FormPost p = group_post(id, "entry_information");
    folweth_test::add_stored_rows(p, id, folweth_test::form_layout(id, "entry_information"), 0);
    p.add("fromExistingQARN", "yes").add("fromExistingQARNNumber", "1/../x").add("prevQARNOwner", "yes");
    ASSERT_EQ(run_folweth(p.body()).status, 0);
    EXPECT_FALSE(velk_test::file_exists(folweth_test::session_dir(id) + "lockFlagFileQarn"));
    EXPECT_EQ(read_table(id, "Entry_interview").column("Previous_QARN_entry_used"), std::vector<std::string>{"15000"});
    EXPECT_NE(folweth_test::diagnostics_page(id).find("The accession number of the earlier entry, <tt>1/../x</tt>"),
              std::string::npos);
}

// The query of the address the save's answer refreshes to, as the browser follows it.
std::string landing_query(const std::string& reply)
{
    std::string address = refresh_address(reply);
    for (std::size_t at; (at = address.find("&amp;")) != std::string::npos;)
        address.replace(at, 5, "&");
    const std::size_t query = address.find('?');
    return query == std::string::npos ? "" : address.substr(query + 1);
}

// The depositor lands on the redrawn form, not on the save's answer: what the save changed
// (characters replaced by blanks) or refused is named there, with the field and the value,
// until the next save.
TEST(Folweth, WhatASaveReplacedOrRefusedIsNamedOnTheFormItLandsOn)
{
    ASSERT_SITE_LAID_OUT();
    const std::string hugeTitle = "A title pasted many times over " + std::string(4300000, 'x');
    const struct Case {
        const char* group;
        const char* category;
        const char* column;
        std::string posted;
        std::vector<const char*> named; // on the landing form, in this order; none: no notes
        std::size_t longest = 100000;   // bytes of the landing form
    } cases[] = {
        {"entry_information", "Entry_author", "Family_name", "M\xc3\xbcller, 25 \xc2\xb0" "C",
         {"Family name", "replaced by blanks", "M  ller, 25   C"}},
        {"contact_persons", "Contact_person", "Email_address", "-oQ/tmp/x@example.org",
         {"E-mail address", "refused and not stored, as it is not a valid e-mail address", "-oQ/tmp/x@example.org"}},
        {"contact_persons", "Contact_person", "Email_address", "a<b>@example.org",
         {"refused", "a&lt;b&gt;@example.org"}},
        {"entry_information", "Entry_author", "Family_name", "Lovelace", {}},
        // A value too long for the archive is named by its start and its length.
        {"entry_information", "Entry", "Title", hugeTitle,
         {"Title of the entry", "it holds more than 4194298 characters",
          "The value refused: <pre style='display:inline; white-space:pre-wrap;'>A title pasted many times over xxx",
          "xxx... (4300031 characters in all)</pre>"}},
    };
    const std::string id = folweth_test::prepared_session();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.category) + "." + c.column + " = " + c.posted.substr(0, 80));
        const FormLayout layout = folweth_test::form_layout(id, c.group);
        const int t = layout.category(c.category);
        ASSERT_GE(t, 0);
        FormPost p = group_post(id, c.group);
        folweth_test::add_stored_rows(p, id, layout, 0);
        p.cell(t, 0, layout.column(t, c.column), c.posted);
        const RunResult r = run_folweth(p.body());
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string query = landing_query(r.out);
        ASSERT_FALSE(query.empty()) << r.out;
        EXPECT_EQ(query.find("saveNotes=1") != std::string::npos, !c.named.empty()) << query;
        const std::string landed = form_session::run_cgi(form_test::grenwick(), query).out;
        std::size_t at = landed.find("save_notes");
        EXPECT_EQ(at != std::string::npos, !c.named.empty()) << landed;
        for (const char* piece : c.named) {
            at = landed.find(piece, at == std::string::npos ? 0 : at);
            EXPECT_NE(at, std::string::npos) << piece << "\n" << landed.substr(0, 20000);
        }
        EXPECT_LT(landed.size(), c.longest);
        // A later draw of the form asked for the notes shows them only while they are the last save's.
        if (c.named.empty()) {
            EXPECT_EQ(form_test::draw(id, c.group, "&saveNotes=1").out.find("save_notes"), std::string::npos);
        }
    }

    // The earlier entry's number the interview asks for is named too.
    FormPost p = group_post(id, "entry_information");
    folweth_test::add_stored_rows(p, id, folweth_test::form_layout(id, "entry_information"), 0);
    p.add("fromExistingQARN", "yes").add("fromExistingQARNNumber", "1/../x").add("prevQARNOwner", "yes");
    const RunResult r = run_folweth(p.body());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string landed = form_session::run_cgi(form_test::grenwick(), landing_query(r.out)).out;
    const std::size_t named = landed.find("The accession number of the earlier entry");
    ASSERT_NE(named, std::string::npos) << landed;
    EXPECT_NE(landed.find("1/../x", named), std::string::npos) << landed;
}

// The depositor's landing form after a save: its notes, "" when it shows none.
std::string landing_notes(const RunResult& reply)
{
    const std::string landed = form_session::run_cgi(form_test::grenwick(), landing_query(reply.out)).out;
    const std::size_t notes = landed.find("save_notes");
    return notes == std::string::npos ? "" : landed.substr(notes, landed.find("</div>", notes) - notes);
}

// Saves the group's stored rows with one cell changed, as its form posts them; the notes of the
// form the depositor lands on, "" when it shows none.
std::string save_one_change(const std::string& id, const FormLayout& layout, const char* group, const char* category,
                            int row, const char* column, const char* value)
{
    const int t = layout.category(category);
    FormPost p = group_post(id, group);
    folweth_test::add_stored_rows(p, id, layout, -1);
    p.cell(t, row, layout.column(t, column), value);
    const RunResult r = run_folweth(p.body());
    EXPECT_EQ(r.status, 0) << r.err;
    return landing_notes(r);
}

// Entity with iterations 1 and 2, database links of iterations 1 and 4: the group's
// largest Sf_ID lies in its second table.
std::string session_with_two_entities(FormLayout& layout)
{
    const std::string id = folweth_test::prepared_session();
    layout = folweth_test::form_layout(id, "entity");
    folweth_test::store_form_table(id, layout, layout.category("Entity"),
                                {{{"Sf_ID", "1"}, {"Sf_framecode", "entity_1"}, {"Name", "first"}, {"Type", "polymer"}},
                                 {{"Sf_ID", "2"}, {"Sf_framecode", "entity_2"}, {"Name", "second"}, {"Type", "polymer"}}});
    folweth_test::store_form_table(id, layout, layout.category("Entity_db_link"),
                                {{{"Sf_ID", "1"}, {"Accession_code", "P1"}}, {{"Sf_ID", "4"}, {"Accession_code", "P4"}}});
    return id;
}

// A framecode names one frame of the entry: a posted framecode that another frame holds, of
// any category and in any letter case, is refused (the frame keeps its own) and named on the form
// the depositor lands on; a framecode the entry already shares, as an upload may give it,
// survives an untouched save. A frame that has a framecode keeps it when the form posts none
// (the label check of an older page emptied the field), and a framecode of two lines is refused;
// one with blanks is stored as one word, the name of its save frame: each is named too. A
// spectrometer, which the forms keep as a row of their list and name by its Name, is a frame of
// the entry as the archive writes it: its name is checked as a framecode is.
TEST(Folweth, AFramecodeAnotherFrameHoldsIsRefused)
{
    ASSERT_SITE_LAID_OUT();
    FormLayout entities;
    const std::string id = session_with_two_entities(entities);
    const FormLayout samples = folweth_test::form_layout(id, "sample");
    const int sample = samples.category("Sample");
    ASSERT_GE(sample, 0);
    const FormLayout spectrometers = folweth_test::form_layout(id, "nmr_spectrometers");
    const int spectrometer = spectrometers.category("NMR_spectrometer_view");
    ASSERT_GE(spectrometer, 0);
    const char* const kSpectrometers = "nmr_spectrometers";
    const struct Case {
        const char* what;
        const char* group;
        const char* category;
        int row;               // the posted row whose framecode changes
        const char* sampleNow; // the sample's stored framecode before the post
        const char* posted;
        std::vector<std::string> stored; // the category's framecodes after the post
        const char* named;               // on the landing form; empty: no notes
        const char* why = "is already in use elsewhere in this entry";
        const char* column = "Sf_framecode";
    } cases[] = {
        {"another category's", "sample", "Sample", 0, "sample_1", "entity_1", {"sample_1"}, "Molecular entity"},
        {"another frame of its category", "entity", "Entity", 1, "sample_1", "entity_1", {"entity_1", "entity_2"},
         "entity_1"},
        {"a name of its own", "sample", "Sample", 0, "sample_1", "my_sample", {"my_sample"}, ""},
        {"its own, unchanged", "entity", "Entity", 0, "sample_1", "entity_1", {"entity_1", "entity_2"}, ""},
        {"shared already, untouched", "sample", "Sample", 0, "entity_2", "entity_2", {"entity_2"}, ""},
        {"emptied", "sample", "Sample", 0, "sample_1", "", {"sample_1"}, "sample_1",
         "would leave the frame without its saveframe label"},
        {"posted as not given", "sample", "Sample", 0, "sample_1", "?", {"sample_1"}, "sample_1",
         "would leave the frame without its saveframe label"},
        {"with a line break", "entity", "Entity", 1, "sample_1", "entity_2\nsecond_line", {"entity_1", "entity_2"},
         "second_line", "holds a line break"},
        {"its own with a second line", "entity", "Entity", 0, "sample_1", "entity_1\nmore", {"entity_1", "entity_2"},
         "more", "holds a line break"},
        {"another frame's in other letter case", "entity", "Entity", 1, "sample_1", "ENTITY_1", {"entity_1", "entity_2"},
         "ENTITY_1"},
        {"another category's in other letter case", "sample", "Sample", 0, "sample_1", "Entity_2", {"sample_1"},
         "Molecular entity"},
        {"with blanks", "sample", "Sample", 0, "sample_1", "my sample\tone", {"my_sample_one"}, "my_sample_one",
         "holds blanks"},
        {"with a blank, another frame's once one word", "entity", "Entity", 1, "sample_1", "entity 1",
         {"entity_1", "entity_2"}, "entity_1"},
        {"its own in other letter case", "entity", "Entity", 0, "sample_1", "Entity_1", {"Entity_1", "entity_2"}, ""},
        {"another spectrometer's in other letter case", kSpectrometers, "NMR_spectrometer_view", 1, "sample_1",
         "SPECTROMETER_1", {"spectrometer_1", "spectrometer_2"}, "SPECTROMETER_1", "is already in use elsewhere in this entry (Spectrometers)", "Name"},
        {"a sample's for a spectrometer", kSpectrometers, "NMR_spectrometer_view", 1, "unlabeled_sample",
         "unlabeled_sample", {"spectrometer_1", "spectrometer_2"}, "unlabeled_sample",
         "is already in use elsewhere in this entry (Sample)", "Name"},
        {"a spectrometer's for a sample", "sample", "Sample", 0, "sample_1", "Spectrometer_2", {"sample_1"},
         "Spectrometer_2", "is already in use elsewhere in this entry (Spectrometers)"},
        {"a spectrometer's name with blanks", kSpectrometers, "NMR_spectrometer_view", 0, "sample_1",
         "Bruker Avance 600", {"Bruker_Avance_600", "spectrometer_2"}, "Bruker_Avance_600", "holds blanks", "Name"},
        {"a spectrometer's name emptied", kSpectrometers, "NMR_spectrometer_view", 0, "sample_1", "",
         {"spectrometer_1", "spectrometer_2"}, "spectrometer_1", "would leave the frame without its saveframe label",
         "Name"},
        {"a spectrometer's own in other letter case", kSpectrometers, "NMR_spectrometer_view", 0, "sample_1",
         "Spectrometer_1", {"Spectrometer_1", "spectrometer_2"}, "", "", "Name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        folweth_test::store_form_table(id, samples, sample, {{{"Sf_ID", "1"}, {"Sf_framecode", c.sampleNow}}});
        folweth_test::store_form_table(id, spectrometers, spectrometer,
                                       {{{"Sf_ID", "0"}, {"ID", "1"}, {"Name", "spectrometer_1"}, {"Manufacturer", "Bruker"}},
                                        {{"Sf_ID", "0"}, {"ID", "2"}, {"Name", "spectrometer_2"}, {"Manufacturer", "Varian"}}});
        const std::string group = c.group;
        const FormLayout& layout = group == "sample" ? samples : group == kSpectrometers ? spectrometers : entities;
        const std::string said = save_one_change(id, layout, c.group, c.category, c.row, c.column, c.posted);
        EXPECT_EQ(read_table(id, c.category).column(c.column), c.stored);
        if (c.named[0] == '\0') {
            EXPECT_EQ(said, "");
            continue;
        }
        ASSERT_NE(said, "");
        EXPECT_NE(said.find(c.why), std::string::npos) << said;
        EXPECT_NE(said.find(c.named), std::string::npos) << said;
    }
}

// The site's view with the frame-name flag (item_sf_name_flag) of each item set as given.
std::string view_with_frame_names(const std::vector<std::pair<std::string, bool>>& flags)
{
    std::string view = velk_test::read_file(velk_test::source_path("site/config/View-qarn.cif"));
    for (const auto& [item, on] : flags) {
        const std::size_t at = view.find(" '" + item + "' ");
        EXPECT_NE(at, std::string::npos) << item;
        if (at == std::string::npos) continue;
        const std::size_t end = view.find('\n', at);
        const std::size_t idFlag = view.rfind(' ', end - 1);
        const std::size_t nameFlag = view.rfind(' ', idFlag - 1);
        view.replace(nameFlag + 1, idFlag - nameFlag - 1, on ? "Y" : "N");
    }
    return view;
}

// The start tag of the form's field of posted row r, column c of category t; "" when the page
// has none.
std::string field_tag(const std::string& page, int t, int r, int c)
{
    const std::string name = "_R" + std::to_string(r) + "_C" + std::to_string(c) + "_T" + std::to_string(t);
    for (std::size_t at = page.find(name); at != std::string::npos; at = page.find(name, at + 1)) {
        const std::size_t start = page.rfind('<', at);
        const std::string tag = page.substr(start, page.find('>', at) - start);
        if (tag.find("NAME=\"" + name + "\"") != std::string::npos || tag.find("NAME='" + name + "'") != std::string::npos ||
            tag.find("NAME=" + name + " ") != std::string::npos)
            return tag;
    }
    return "";
}

// Which columns name frames is the view's word alone, for the form and the save alike: in a
// session whose view names a spectrometer by its Model in place of its Name, and no longer takes
// the samples' framecodes for names of frames, the spectrometers' form gives the Model the label
// check and not the Name; a save refuses a Model another frame holds, and an entity framecode a
// spectrometer's Model holds, and stores a Name or a sample's framecode that another frame holds
// as any value.
TEST(Folweth, TheViewSaysWhichColumnsNameFrames)
{
    ASSERT_SITE_LAID_OUT();
    FormLayout entities;
    const std::string id = session_with_two_entities(entities);
    velk_test::TempDir dir;
    velk_test::write_file(dir.file("View-qarn.cif"),
                          view_with_frame_names({{"_NMR_spectrometer_view.Name", false},
                                                 {"_NMR_spectrometer_view.Model", true},
                                                 {"_Sample.Sf_framecode", false}}));
    {
        CifViewObj built(dir.file("View-qarn.cif").c_str(), (folweth_test::session_dir(id) + "View-db.odb").c_str(),
                         "viewqarn", 0);
        ASSERT_EQ(built.Close(), 0);
    }
    const FormLayout samples = folweth_test::form_layout(id, "sample");
    const FormLayout spectrometers = folweth_test::form_layout(id, "nmr_spectrometers");
    const int entity = entities.category("Entity");
    const int sample = samples.category("Sample");
    const int spectrometer = spectrometers.category("NMR_spectrometer_view");
    ASSERT_GE(sample, 0);
    ASSERT_GE(spectrometer, 0);
    const auto store = [&] {
        folweth_test::store_form_table(id, entities, entity,
                                       {{{"Sf_ID", "1"}, {"Sf_framecode", "entity_1"}, {"Name", "first"}, {"Type", "polymer"}},
                                        {{"Sf_ID", "2"}, {"Sf_framecode", "entity_2"}, {"Name", "second"}, {"Type", "polymer"}}});
        folweth_test::store_form_table(id, samples, sample, {{{"Sf_ID", "1"}, {"Sf_framecode", "sample_1"}}});
        folweth_test::store_form_table(
            id, spectrometers, spectrometer,
            {{{"Sf_ID", "0"}, {"ID", "1"}, {"Name", "spectrometer_1"}, {"Model", "Avance"}, {"Manufacturer", "Bruker"}},
             {{"Sf_ID", "0"}, {"ID", "2"}, {"Name", "spectrometer_2"}, {"Model", "Inova"}, {"Manufacturer", "Varian"}}});
    };

    store();
    const std::string drawn = form_test::draw(id, "nmr_spectrometers").out;
    const std::string model = field_tag(drawn, spectrometer, 0, spectrometers.column(spectrometer, "Model"));
    const std::string name = field_tag(drawn, spectrometer, 0, spectrometers.column(spectrometer, "Name"));
    ASSERT_FALSE(model.empty()) << drawn;
    ASSERT_FALSE(name.empty()) << drawn;
    EXPECT_NE(model.find("validateLabel"), std::string::npos) << model;
    EXPECT_EQ(name.find("validateLabel"), std::string::npos) << name;

    const struct Case {
        const char* what;
        const char* group;
        const char* category;
        int row;
        const char* column;
        const char* posted;
        std::vector<std::string> stored; // the column after the post
        const char* named;               // in the landing form's notes; "": none
    } cases[] = {
        {"an entity's framecode as a spectrometer's Model", "nmr_spectrometers", "NMR_spectrometer_view", 1, "Model",
         "entity_1", {"Avance", "Inova"}, "is already in use elsewhere in this entry (Molecular entity)"},
        {"a spectrometer's Model as an entity's framecode", "entity", "Entity", 1, "Sf_framecode", "Avance",
         {"entity_1", "entity_2"}, "is already in use elsewhere in this entry (Spectrometers)"},
        {"an entity's framecode as a spectrometer's Name", "nmr_spectrometers", "NMR_spectrometer_view", 1, "Name",
         "entity_1", {"spectrometer_1", "entity_1"}, ""},
        {"an entity's framecode as a sample's", "sample", "Sample", 0, "Sf_framecode", "entity_2", {"entity_2"}, ""},
        {"a sample's framecode as an entity's", "entity", "Entity", 1, "Sf_framecode", "sample_1",
         {"entity_1", "sample_1"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store();
        const std::string group = c.group;
        const FormLayout& layout = group == "sample" ? samples : group == "nmr_spectrometers" ? spectrometers : entities;
        const std::string said = save_one_change(id, layout, c.group, c.category, c.row, c.column, c.posted);
        EXPECT_EQ(read_table(id, c.category).column(c.column), c.stored);
        if (c.named[0] == '\0')
            EXPECT_EQ(said, "");
        else
            EXPECT_NE(said.find(c.named), std::string::npos) << said;
    }
}

TEST(Folweth, NewIterationTakesOneSfIdAboveTheWholeGroup)
{
    ASSERT_SITE_LAID_OUT();
    const struct Case {
        const char* submit;
        const char* deleteButton;
        std::vector<std::string> entityIds;
        std::vector<std::string> entityNames;
        std::vector<std::string> linkIds;
        std::vector<std::string> linkCodes;
        std::string refreshSfId;
    } cases[] = {
        {"Create New", "", {"1", "2", "5"}, {"first", "second", "?"}, {"1", "4", "5"}, {"P1", "P4", "?"}, "5"},
        {"Replicate", "", {"1", "2", "5"}, {"first", "second", "first"}, {"1", "4", "5"}, {"P1", "P4", "P1"}, "5"},
        {"Save Changes", "Delete 1", {"2"}, {"second"}, {"4"}, {"P4"}, "2"},
        {"Save Changes", "DeleteLast 1", {"2", "5"}, {"second", "?"}, {"4", "5"}, {"P4", "?"}, "5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.submit) + " / " + c.deleteButton);
        FormLayout layout;
        const std::string id = session_with_two_entities(layout);
        FormPost p = group_post(id, "entity", 1);
        folweth_test::add_stored_rows(p, id, layout, 1);
        p.add("SUBMIT", c.submit);
        if (c.deleteButton[0] != '\0') p.add("DeleteGroupId", c.deleteButton);
        const RunResult r = run_folweth(p.body());
        ASSERT_EQ(r.status, 0) << r.err;
        const StoredTable entity = read_table(id, "Entity");
        const StoredTable links = read_table(id, "Entity_db_link");
        EXPECT_EQ(entity.column("Sf_ID"), c.entityIds);
        EXPECT_EQ(entity.column("Name"), c.entityNames);
        EXPECT_EQ(links.column("Sf_ID"), c.linkIds);
        EXPECT_EQ(links.column("Accession_code"), c.linkCodes);
        if (c.entityIds.back() == "5" && c.entityIds.size() > 1) {
            EXPECT_EQ(entity.column("Sf_framecode").back(), "?");
        }
        EXPECT_NE(refresh_address(r.out).find("&amp;sfidURL=" + c.refreshSfId), std::string::npos) << r.out;
    }
}

TEST(Folweth, DeleteBoxRemovesOnlyItsRowAndPostedRowsKeepTheirPlace)
{
    ASSERT_SITE_LAID_OUT();
    FormLayout layout;
    const std::string id = session_with_two_entities(layout);
    const int links = layout.category("Entity_db_link");
    // Iteration 1's link is posted as two rows; the first is ticked for deletion.
    FormPost p = group_post(id, "entity", 1);
    folweth_test::add_stored_rows(p, id, layout, 1);
    p.cell(links, 1, layout.column(links, "Sf_ID"), "1");
    p.cell(links, 1, layout.column(links, "Accession_code"), "Q1");
    char box[32];
    std::snprintf(box, sizeof box, "del_%03d_%04d", links, 0);
    p.add(box, "del");
    ASSERT_EQ(run_folweth(p.body()).status, 0);
    const StoredTable stored = read_table(id, "Entity_db_link");
    EXPECT_EQ(stored.column("Accession_code"), (std::vector<std::string>{"Q1", "P4"}));
    EXPECT_EQ(read_table(id, "Entity").column("Name"), (std::vector<std::string>{"first", "second"}));
}

// Values changed in the rows of one posted iteration land in those rows; the rows of the
// other iterations, every other value and the order of the rows stay as stored.
TEST(Folweth, ChangedValuesStayInTheirRowsBesideOtherIterations)
{
    ASSERT_SITE_LAID_OUT();
    const struct Case {
        int sfId;               // the iteration posted
        const char* entityName; // new Name of its Entity row, or null
        const char* linkCode;   // new Accession_code of its link row, or null
        int entityRow, linkRow; // the stored rows they belong to
    } cases[] = {
        {1, nullptr, nullptr, 0, 0},
        {1, "renamed", "Q1", 0, 0},
        {2, "renamed", nullptr, 1, -1},
        {4, nullptr, "Q4", -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sfId);
        FormLayout layout;
        const std::string id = session_with_two_entities(layout);
        const int entity = layout.category("Entity");
        const int links = layout.category("Entity_db_link");
        StoredTable entityWanted = read_table(id, "Entity");
        StoredTable linksWanted = read_table(id, "Entity_db_link");
        FormPost p = group_post(id, "entity", c.sfId);
        folweth_test::add_stored_rows(p, id, layout, c.sfId);
        if (c.entityName != nullptr) {
            p.cell(entity, 0, layout.column(entity, "Name"), c.entityName);
            entityWanted.rows[static_cast<std::size_t>(c.entityRow)][static_cast<std::size_t>(entityWanted.col("Name"))] =
                c.entityName;
        }
        if (c.linkCode != nullptr) {
            p.cell(links, 0, layout.column(links, "Accession_code"), c.linkCode);
            linksWanted.rows[static_cast<std::size_t>(c.linkRow)][static_cast<std::size_t>(linksWanted.col("Accession_code"))] =
                c.linkCode;
        }
        const RunResult r = run_folweth(p.body());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(read_table(id, "Entity") == entityWanted);
        EXPECT_TRUE(read_table(id, "Entity_db_link") == linksWanted);
    }
}

// The test entry's shift list posts over 13,000 cells, more than a small form's request:
// a change in its last row is stored and every other cell stays as it was.
TEST(Folweth, EveryCellOfALargeShiftListIsRead)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = form_session::new_prepared_session(site_test::Site().root);
    ASSERT_TRUE(form_session::insert_entry(site_test::Site().root, id,
                                           velk_test::testdata_path("entry-15000-v3.str")));
    const FormLayout layout = folweth_test::form_layout(id, "assigned_chemical_shifts");
    const int shifts = layout.category("Atom_chem_shift");
    ASSERT_GE(shifts, 0);
    StoredTable wanted = read_table(id, "Atom_chem_shift");
    ASSERT_GT(wanted.rows.size() * layout.columns[static_cast<std::size_t>(shifts)].size(), 13000u);
    const int sfId = std::atoi(wanted.rows.front()[static_cast<std::size_t>(wanted.col("Sf_ID"))].c_str());
    for (const auto& row : wanted.rows)
        ASSERT_EQ(std::atoi(row[static_cast<std::size_t>(wanted.col("Sf_ID"))].c_str()), sfId);

    FormPost p = group_post(id, "assigned_chemical_shifts", sfId);
    folweth_test::add_stored_rows(p, id, layout, sfId);
    const std::size_t last = wanted.rows.size() - 1;
    p.cell(shifts, static_cast<int>(last), layout.column(shifts, "Val"), "123.456");
    wanted.rows[last][static_cast<std::size_t>(wanted.col("Val"))] = "123.456";
    const RunResult r = run_folweth(p.body());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(read_table(id, "Atom_chem_shift") == wanted);
}

TEST(Folweth, ExtraBlankRowsAreBoundedAsTheSelectorOffers)
{
    ASSERT_SITE_LAID_OUT();
    const struct Case {
        const char* field;
        std::size_t rows; // stored link rows afterwards (two posted/kept before)
    } cases[] = {
        {"1 3", 5}, {"1 15", 17}, {"1 -2", 2}, {"1 16", 2}, {"1 100000000", 2}, {"1", 2}, {"1 x", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        FormLayout layout;
        const std::string id = session_with_two_entities(layout);
        FormPost p = group_post(id, "entity", 1);
        folweth_test::add_stored_rows(p, id, layout, 1);
        p.add("iExtra_Entity_db_link", c.field);
        ASSERT_EQ(run_folweth(p.body()).status, 0);
        const StoredTable stored = read_table(id, "Entity_db_link");
        ASSERT_EQ(stored.rows.size(), c.rows);
        EXPECT_EQ(stored.column("Accession_code")[0], "P1");
        EXPECT_EQ(stored.column("Accession_code")[1], "P4");
        for (std::size_t i = 2; i < c.rows; ++i) EXPECT_EQ(stored.column("Sf_ID")[i], "1");
    }
}

TEST(Folweth, AViewItemWithoutAColumnKeepsItsValuesOutOfOtherColumns)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = folweth_test::prepared_session();
    // The stored author table lacks Middle_initials but has a column of its own instead.
    StoredTable authors;
    authors.columns = {"Sf_ID", "Ordinal", "Given_name", "Family_name", "Entry_ID", "Note"};
    authors.rows = {{"0", "1", "Ada", "Lovelace", "NEW-ENTRY", "kept"}};
    folweth_test::write_table(id, "Entry_author", authors);
    const FormLayout layout = folweth_test::form_layout(id, "entry_information");
    const int t = layout.category("Entry_author");
    FormPost p = group_post(id, "entry_information");
    folweth_test::add_stored_rows(p, id, layout, 0);
    p.cell(t, 0, layout.column(t, "Middle_initials"), "M.");
    ASSERT_EQ(run_folweth(p.body()).status, 0);
    const StoredTable stored = read_table(id, "Entry_author");
    ASSERT_EQ(stored.rows.size(), 1u);
    EXPECT_EQ(stored.rows[0], (std::vector<std::string>{"0", "1", "Ada", "Lovelace", "NEW-ENTRY", "kept"}));
}

TEST(Folweth, IupacLocksFollowTheirRowThroughDeletions)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = folweth_test::prepared_session();
    const FormLayout layout = folweth_test::form_layout(id, "chem_shift_reference");
    const int list = layout.category("Chem_shift_reference");
    const int ref = layout.category("Chem_shift_ref");
    folweth_test::store_form_table(id, layout, list, {{{"Sf_ID", "0"}, {"Sf_framecode", "chem_shift_reference_1"}, {"ID", "1"}}});
    folweth_test::store_form_table(id, layout, ref, {});
    FormPost p = group_post(id, "chem_shift_reference");
    folweth_test::add_stored_rows(p, id, layout, 0);
    p.cell(list, 0, layout.column(list, "Proton_shifts_flag"), "IUPAC");
    p.cell(list, 0, layout.column(list, "Nitrogen_shifts_flag"), "no");
    p.cell(list, 0, layout.column(list, "Phosphorus_shifts_flag"), "yes");
    const char* atoms[][2] = {{"P", "31"}, {"N", "15"}, {"H", "1"}};
    for (int row = 0; row < 3; ++row) {
        p.cell(ref, row, layout.column(ref, "Sf_ID"), "0");
        p.cell(ref, row, layout.column(ref, "Atom_type"), atoms[row][0]);
        p.cell(ref, row, layout.column(ref, "Atom_isotope_number"), atoms[row][1]);
    }
    ASSERT_EQ(run_folweth(p.body()).status, 0);

    const StoredTable stored = read_table(id, "Chem_shift_ref");
    ASSERT_EQ(stored.column("Atom_type"), (std::vector<std::string>{"P", "H"}));
    EXPECT_EQ(stored.column("Indirect_shift_ratio")[1], "1.000000000");
    QarnUtils flags((folweth_test::session_dir(id) + "QarnUtils.odb").c_str());
    const struct {
        int row;
        bool editable;
    } locks[] = {{0, true}, {1, false}, {2, true}};
    for (const auto& l : locks) {
        CifString reason;
        EXPECT_EQ(flags.GetEditable("_Chem_shift_ref.Atom_type", l.row, reason), l.editable) << l.row;
        if (!l.editable) {
            EXPECT_STREQ(reason.Text(), "(IUPAC)");
        }
    }
}

// A row typed into the blank row of a table form is stored beside the stored rows, also
// when the session's table lacks columns for some of the view's items (the reference
// compounds of the default entry lack the view's hidden "sd_" items) and when no nucleus
// has been chosen for it yet while the reference flags say "no" (a flag "no" clears only
// the row of its own nucleus, or an empty one).
TEST(Folweth, ATypedBlankRowOfATableIsKeptBesideTheStoredRows)
{
    ASSERT_SITE_LAID_OUT();
    using Values = std::map<std::string, std::string>;
    const struct Case {
        const char* what;
        int at; // posted row of the typed row; the two stored rows fill the others in order
        const char* atomType;
        const char* isotope;
        const char* nitrogenFlag;
    } cases[] = {
        {"nucleus chosen, last row", 2, "N", "15", "yes"},
        {"no nucleus chosen yet, first row", 0, "?", "?", "no"},
        {"no nucleus chosen yet, last row", 2, "?", "?", "no"},
    };
    const std::string id = folweth_test::prepared_session();
    const FormLayout layout = folweth_test::form_layout(id, "chem_shift_reference");
    const int list = layout.category("Chem_shift_reference");
    const int ref = layout.category("Chem_shift_ref");
    ASSERT_GE(list, 0);
    ASSERT_GE(ref, 0);
    const StoredTable initial = read_table(id, "Chem_shift_ref");
    ASSERT_LT(initial.columns.size(), layout.columns[static_cast<std::size_t>(ref)].size())
        << "the fixture needs a table narrower than the view";
    const Values storedRows[] = {
        {{"Sf_ID", "0"}, {"Atom_type", "F"}, {"Atom_isotope_number", "19"}, {"Mol_common_name", "CFCl3"}},
        {{"Sf_ID", "0"}, {"Atom_type", "D"}, {"Atom_isotope_number", "2"}, {"Mol_common_name", "DSS"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoredTable stored = initial;
        stored.rows.clear();
        for (const Values& values : storedRows) {
            std::vector<std::string> row(stored.columns.size(), "?");
            for (const auto& [column, value] : values) row[static_cast<std::size_t>(stored.col(column))] = value;
            stored.rows.push_back(row);
        }
        folweth_test::write_table(id, "Chem_shift_ref", stored);

        FormPost p = group_post(id, "chem_shift_reference");
        const Values listRow = {{"Sf_ID", "0"}, {"Sf_framecode", "chem_shift_reference_1"}, {"ID", "1"},
                                {"Proton_shifts_flag", "no"}, {"Carbon_shifts_flag", "no"},
                                {"Nitrogen_shifts_flag", c.nitrogenFlag}, {"Phosphorus_shifts_flag", "no"},
                                {"Other_shifts_flag", "no"}};
        for (const auto& [column, value] : listRow) p.cell(list, 0, layout.column(list, column), value);
        const Values typed = {{"Sf_ID", "0"}, {"Atom_type", c.atomType}, {"Atom_isotope_number", c.isotope},
                              {"Mol_common_name", "TSP"}, {"Concentration_val", "1.5"}, {"Chem_shift_val", "0.12"},
                              {"Ref_method", "external"}};
        std::vector<std::string> names;
        for (int row = 0, next = 0; row < 3; ++row) {
            const Values& values = row == c.at ? typed : storedRows[next++];
            for (const auto& [column, value] : values) p.cell(ref, row, layout.column(ref, column), value);
            names.push_back(values.at("Mol_common_name"));
        }
        const RunResult r = run_folweth(p.body());
        ASSERT_EQ(r.status, 0) << r.err;

        const StoredTable after = read_table(id, "Chem_shift_ref");
        ASSERT_EQ(after.rows.size(), 3u);
        EXPECT_EQ(after.column("Mol_common_name"), names);
        EXPECT_EQ(after.column("Sf_ID"), (std::vector<std::string>{"0", "0", "0"}));
        for (const auto& [column, value] : typed)
            EXPECT_EQ(after.column(column)[static_cast<std::size_t>(c.at)], value) << column;
    }
}

TEST(Folweth, AnEntryBasedOnAnEarlierOneClosesTheSession)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = folweth_test::prepared_session();
    FormPost p = group_post(id, "entry_information");
    folweth_test::add_stored_rows(p, id, folweth_test::form_layout(id, "entry_information"), 0);
    p.add("fromExistingQARN", "yes").add("fromExistingQARNNumber", "15000").add("prevQARNOwner", "Jones");
    ASSERT_EQ(run_folweth(p.body()).status, 0);
    EXPECT_EQ(velk_test::read_file(folweth_test::session_dir(id) + "lockFlagFileQarn"),
              "This lock file was created because the user said this was an entry based on previous QARN ID = 15000\n");
    const StoredTable interview = read_table(id, "Entry_interview");
    EXPECT_EQ(interview.column("Previous_QARN_entry_used"), std::vector<std::string>{"15000"});
    EXPECT_EQ(interview.column("Previous_QARN_entry_owner"), std::vector<std::string>{"Jones"});

    const std::string before = velk_test::read_file(folweth_test::table_file(id));
    FormPost again = group_post(id, "entity");
    again.cell(0, 0, 0, "0").cell(0, 0, 3, "changed");
    const RunResult r = run_folweth(again.body());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find("Data Submitted"), std::string::npos) << r.out;
    EXPECT_EQ(velk_test::read_file(folweth_test::table_file(id)), before);
}

// An experiment's sample is chosen by its label, a list on the experiment form; the sample's ID
// beside it is a hidden field that posts the stored ID back. A save that changes the label to
// one that names a sample stores that sample's ID with it, and the archive made of the session
// (a preview's NMR-STAR file) links the experiment to the sample the depositor chose. A label
// that names no sample leaves the ID as it was.
TEST(Folweth, AChangedLabelTakesTheIdOfTheFrameItNames)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = entry_session({"Star3", "entry-15000-v3.str"});
    const FormLayout layout = folweth_test::form_layout(id, "experiments");
    const int t = layout.category("Experiment");
    ASSERT_GE(t, 0);
    ASSERT_EQ(read_table(id, "Experiment").column("Sample_label")[0], "unlabeled_sample");
    ASSERT_EQ(read_table(id, "Experiment").column("Sample_ID")[0], "1");
    const struct Case {
        const char* what;
        const char* label;
        const char* sampleId; // stored for the first experiment after the save
    } cases[] = {
        {"saved untouched", "unlabeled_sample", "1"},
        {"the other sample chosen", "selectively_labeled_sample", "2"},
        {"a label that names no sample", "a sample typed by hand", "2"},
        {"the first sample again", "unlabeled_sample", "1"},
        {"the other sample once more", "selectively_labeled_sample", "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FormPost p = group_post(id, "experiments");
        folweth_test::add_stored_rows(p, id, layout, 0);
        p.cell(t, 0, layout.column(t, "Sample_label"), c.label);
        const RunResult r = run_folweth(p.body());
        ASSERT_EQ(r.status, 0) << r.err;
        const StoredTable experiments = read_table(id, "Experiment");
        EXPECT_EQ(experiments.column("Sample_label")[0], c.label);
        EXPECT_EQ(experiments.column("Sample_ID")[0], c.sampleId);
        EXPECT_EQ(experiments.column("Sample_ID")[1], "1"); // the other experiments keep theirs
    }

    // The archive of the session: a preview, mailed to a contact person of the entry.
    finishing_test::set_cells(id, "Contact_person", {{"Email_address", 0, "ada@example.org"}});
    const RunResult preview = finishing_test::run_cgi(
        "casvary", "POST", "ufid=" + id + "&submit_button=GENERATE+PREVIEW+ONLY&preview+e-mail=ada%40example.org");
    ASSERT_NE(preview.out.find("The file will be sent to"), std::string::npos) << preview.out;
    ASSERT_EQ(finishing_test::wait_for_preview(id), "finished PREVIEW\n");
    star_rows::Categories archived =
        star_rows::read(velk_test::read_file(finishing_test::preview_dir(id) + "qrnPREVIEW.nmrif.post.nmrstr"));
    ASSERT_GE(archived["Experiment"].size(), 2u);
    EXPECT_EQ(archived["Experiment"][0]["Sample_label"], "selectively_labeled_sample");
    EXPECT_EQ(archived["Experiment"][0]["Sample_ID"], "2");
    EXPECT_EQ(archived["Experiment"][1]["Sample_ID"], "1");
}

bool same_name(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// Each experiment's text as the rows that refer to it hold it: its name, sample and conditions.
std::map<std::string, std::string> experiment_texts(const StoredTable& experiments)
{
    std::map<std::string, std::string> texts;
    for (std::size_t r = 0; r < experiments.rows.size(); ++r)
        texts[experiments.column("ID")[r]] = experiments.column("Name")[r] + "; " +
                                              experiments.column("Sample_label")[r] + "; " +
                                              experiments.column("Sample_condition_list_label")[r];
    return texts;
}

// The save frames of an archive file by the tag category that carries their framecode, each
// name (compared without case) with its frame's ID; and whether every frame is named by its
// framecode.
struct ArchivedFrames {
    std::map<std::string, std::map<std::string, std::string>> ids; // category -> lower-case name -> ID
    std::vector<std::string> misnamed;                              // "save_x: framecode y"
};
ArchivedFrames archived_frames(const star_rows::Document& doc)
{
    ArchivedFrames out;
    for (const star_rows::Frame& f : doc.frames)
        for (const auto& [category, row] : f.free) {
            if (!row.count("Sf_framecode")) continue;
            std::string name = f.name;
            for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            out.ids[category][name] = row.count("ID") ? row.at("ID") : "";
            if (row.at("Sf_framecode") != f.name) out.misnamed.push_back("save_" + f.name + ": framecode " + row.at("Sf_framecode"));
        }
    return out;
}

// A save that renames a frame on its form carries the new name to every stored label that
// linked to the frame, in the 3.1 entry (labels beside IDs) and the 2.1 entry (labels without
// them): a sample, a spectrometer the form keeps as a row of its list, a sample renamed in other
// letter case, and sample conditions typed with a blank (stored as one word, the name of its
// save frame). The landing form says how many labels follow, the rows that name an experiment by
// its sample and conditions follow too, the experiments form drawn afterwards saves the new
// names as they are, and the deposited archive links every experiment to the save frame its
// label names, by that frame's name and ID.
TEST(Folweth, ARenamedFrameTakesItsLinksAlong)
{
    ASSERT_SITE_LAID_OUT();
    const struct Rename {
        const char* group;
        const char* category;
        const char* column;
        int row;
        const char* typed;
        const char* stored;
        const char* label;     // the experiments' column that links to such frames
        const char* labelName; // as the experiments form names it
    } renames[] = {
        {"sample", "Sample", "Sf_framecode", 0, "unlab_sample_A", "unlab_sample_A", "Sample_label", "Sample"},
        {"nmr_spectrometers", "NMR_spectrometer_view", "Name", 1, "spec_two", "spec_two", "NMR_spectrometer_label",
         "Spectrometer"},
        {"sample", "Sample", "Sf_framecode", 1, "Selectively_Labeled_Sample", "Selectively_Labeled_Sample",
         "Sample_label", "Sample"},
        {"sample_conditions", "Sample_condition_list", "Sf_framecode", 0, "conditions one", "conditions_one",
         "Sample_condition_list_label", "Sample conditions"},
    };
    const struct Link {
        const char* label;
        const char* category; // of the frames it names in the archive
    } links[] = {{"Sample_label", "Sample"},
                 {"Sample_condition_list_label", "Sample_condition_list"},
                 {"NMR_spectrometer_label", "NMR_spectrometer"}};
    for (const EntrySession& entry : {EntrySession{"Star3", "entry-15000-v3.str"}, EntrySession{"Star21", "entry-15000-v21.str"}}) {
        SCOPED_TRACE(entry.name);
        const std::string id = entry_session(entry);
        for (const Rename& r : renames) {
            SCOPED_TRACE(std::string(r.category) + " renamed " + r.typed);
            const StoredTable before = read_table(id, "Experiment");
            const std::string from = read_table(id, r.category).column(r.column)[static_cast<std::size_t>(r.row)];
            std::size_t linked = 0;
            for (const std::string& label : before.column(r.label)) linked += same_name(label, from) ? 1 : 0;

            const FormLayout layout = folweth_test::form_layout(id, r.group);
            const int t = layout.category(r.category);
            ASSERT_GE(t, 0);
            FormPost p = group_post(id, r.group);
            folweth_test::add_stored_rows(p, id, layout, -1);
            p.cell(t, r.row, layout.column(t, r.column), r.typed);
            const RunResult saved = run_folweth(p.body());
            ASSERT_EQ(saved.status, 0) << saved.err;
            EXPECT_EQ(read_table(id, r.category).column(r.column)[static_cast<std::size_t>(r.row)], r.stored);

            const StoredTable after = read_table(id, "Experiment");
            for (std::size_t e = 0; e < after.rows.size(); ++e)
                EXPECT_EQ(after.column(r.label)[e], same_name(before.column(r.label)[e], from) ? r.stored : before.column(r.label)[e])
                    << "experiment " << e + 1;
            const std::string notes = landing_notes(saved);
            if (linked > 0) {
                EXPECT_NE(notes.find("renamed from &quot;" + from + "&quot;"), std::string::npos) << notes;
                EXPECT_NE(notes.find(" / " + std::string(r.labelName) + " (" + std::to_string(linked) + ")"), std::string::npos)
                    << notes;
            }
            // The rows that refer to an experiment hold its text as it is now.
            const std::map<std::string, std::string> texts = experiment_texts(after);
            const StoredTable referring = read_table(id, "Chem_shift_experiment");
            for (std::size_t e = 0; e < referring.rows.size(); ++e) {
                const auto text = texts.find(referring.column("Experiment_ID")[e]);
                if (text != texts.end()) {
                    EXPECT_EQ(referring.column("Experiment_name")[e], text->second) << "row " << e;
                }
            }
        }
        // The experiments form as it is drawn now is saved as it is.
        const StoredTable renamed = read_table(id, "Experiment");
        ASSERT_TRUE(post_drawn_page(id, "experiments"));
        EXPECT_TRUE(read_table(id, "Experiment") == renamed);

        finishing_test::set_cells(id, "Contact_person", {{"Email_address", 0, "ada@example.org"}});
        const RunResult deposit = finishing_test::run_cgi(
            "casvary", "POST", finishing_test::request_from_page(id, true, "DEPOSIT ENTRY", {{"deposit_anyway", "yes"}}));
        ASSERT_NE(deposit.out.find("Your entry is deposited."), std::string::npos) << deposit.out;
        const std::string code = finishing_test::cell(id, "Entry", "Assigned_QARN_deposition_code");
        ASSERT_EQ(finishing_test::wait_for_worker(id), "finished " + code + "\n");
        const std::string star =
            velk_test::read_file(finishing_test::session_dir(id) + "qrn" + code + ".nmrif.post.nmrstr");
        const ArchivedFrames frames = archived_frames(star_rows::document(star));
        EXPECT_TRUE(frames.misnamed.empty()) << ::testing::PrintToString(frames.misnamed);
        EXPECT_TRUE(frames.ids.at("Sample_condition_list").count("conditions_one"));
        const std::vector<star_rows::Row> experiments = star_rows::read(star)["Experiment"];
        ASSERT_EQ(experiments.size(), renamed.rows.size());
        for (std::size_t e = 0; e < experiments.size(); ++e)
            for (const Link& l : links) {
                SCOPED_TRACE("archived experiment " + std::to_string(e + 1) + " " + l.label);
                const std::string label = experiments[e].at(l.label);
                EXPECT_EQ(label, renamed.column(l.label)[e]);
                if (label == "?") continue;
                std::string name = label;
                for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                ASSERT_TRUE(frames.ids.count(l.category) && frames.ids.at(l.category).count(name)) << star;
                EXPECT_EQ(experiments[e].at(std::string(l.category) + "_ID"), frames.ids.at(l.category).at(name));
            }
    }
}

// The landing form counts the labels a rename carried in their own number: the one label that
// named the frame now names it, the two labels that named it now name it.
TEST(Folweth, ARenameCountsTheLabelsItCarriedInTheirNumber)
{
    ASSERT_SITE_LAID_OUT();
    using Values = std::map<std::string, std::string>;
    const struct Case {
        std::vector<Values> experiments;
        const char* said;
    } cases[] = {
        {{{{"Sf_ID", "0"}, {"ID", "1"}, {"Name", "HSQC"}, {"Sample_label", "sample_1"}},
          {{"Sf_ID", "0"}, {"ID", "2"}, {"Name", "NOESY"}, {"Sample_label", "sample_2"}}},
         "this frame was renamed from &quot;sample_1&quot;, and the label that named it (NMR experiments / Sample (1)) "
         "now names it by its new name:"},
        {{{{"Sf_ID", "0"}, {"ID", "1"}, {"Name", "HSQC"}, {"Sample_label", "sample_1"}},
          {{"Sf_ID", "0"}, {"ID", "2"}, {"Name", "NOESY"}, {"Sample_label", "Sample_1"}}},
         "this frame was renamed from &quot;sample_1&quot;, and the 2 labels that named it (NMR experiments / Sample "
         "(2)) now name it by its new name:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        const std::string id = folweth_test::prepared_session();
        ASSERT_TRUE(form_session::change_tables(site_test::Site().root, id, [&](CifFileObj& file, const char* block) {
            return form_session::set_rows(file, block, "Sample",
                                          {{{"Sf_ID", "0"}, {"Sf_framecode", "sample_1"}},
                                           {{"Sf_ID", "1"}, {"Sf_framecode", "sample_2"}}}) &&
                   form_session::set_rows(file, block, "Experiment", c.experiments);
        }));
        const FormLayout layout = folweth_test::form_layout(id, "sample");
        const int t = layout.category("Sample");
        ASSERT_GE(t, 0);
        FormPost p = group_post(id, "sample");
        folweth_test::add_stored_rows(p, id, layout, 0);
        p.cell(t, 0, layout.column(t, "Sf_framecode"), "sample_one");
        const RunResult saved = run_folweth(p.body());
        ASSERT_EQ(saved.status, 0) << saved.err;
        EXPECT_EQ(read_table(id, "Experiment").column("Sample_label")[0], "sample_one");
        const std::string notes = landing_notes(saved);
        EXPECT_NE(notes.find(c.said), std::string::npos) << notes;
    }
}

// A label the depositor types that names no frame of its category, whether no frame at all or
// one of another category (the entry's sample conditions given as an experiment's sample), is
// stored as typed and named: on the form the depositor lands on, on the deposit page among what
// is still open, and in the converter's report; the archive writes the label as not given and
// keeps the sample's ID stored beside it, the link the row held. A label that names a sample in
// other letter case, or the other sample, links to it, is archived with the sample's own name
// and is named nowhere.
TEST(Folweth, ALabelThatNamesNoFrameIsStoredNamedAndArchivedAsNoLink)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = entry_session({"Star3", "entry-15000-v3.str"});
    const std::string conditions = read_table(id, "Sample_condition_list").column("Sf_framecode")[0];
    const FormLayout layout = folweth_test::form_layout(id, "experiments");
    const int t = layout.category("Experiment");
    ASSERT_GE(t, 0);
    const struct Case {
        int row;
        std::string typed;
        std::vector<std::string> named; // in the landing form's notes, in order; none: no notes
    } cases[] = {
        {0, "sample_that_does_not_exist", {"NMR experiments / Sample", "names no Sample of this entry", "sample_that_does_not_exist"}},
        {1, conditions, {"(row 2)", "names no Sample of this entry (it is the name of a frame of Sample condition list)",
                         conditions}},
        {2, "UNLABELED_SAMPLE", {}},
        {3, "selectively_labeled_sample", {}},
        // A spectrometer's frame, named on the form that names it.
        {4, "Spectrometer_1", {"(row 5)", "names no Sample of this entry (it is the name of a frame of Spectrometers)",
                               "Spectrometer_1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        FormPost p = group_post(id, "experiments");
        folweth_test::add_stored_rows(p, id, layout, 0);
        p.cell(t, c.row, layout.column(t, "Sample_label"), c.typed);
        const RunResult saved = run_folweth(p.body());
        ASSERT_EQ(saved.status, 0) << saved.err;
        EXPECT_EQ(read_table(id, "Experiment").column("Sample_label")[static_cast<std::size_t>(c.row)], c.typed);
        const std::string notes = landing_notes(saved);
        EXPECT_EQ(notes.empty(), c.named.empty()) << notes;
        std::size_t at = 0;
        for (const std::string& piece : c.named) {
            at = notes.find(piece, at);
            EXPECT_NE(at, std::string::npos) << piece << "\n" << notes;
        }
    }
    // The labels typed stay named on the deposit page, each once, until they name a sample.
    const std::string page = form_session::run_cgi(site_test::Site().cgi + "/plovessin",
                                                   "ufid=" + id + "&context=deposit-en&expmeth=NMR&prvmode=deposit")
                                 .out;
    const std::size_t listed = page.find("<ul class='deposit_unlinked_labels'>");
    ASSERT_NE(listed, std::string::npos) << page;
    const std::string list = page.substr(listed, page.find("</ul>", listed) - listed);
    std::size_t items = 0;
    for (std::size_t at = list.find("<li>"); at != std::string::npos; at = list.find("<li>", at + 1)) ++items;
    EXPECT_EQ(items, 3u) << list;
    for (const std::string& label : {std::string("sample_that_does_not_exist"), conditions, std::string("Spectrometer_1")})
        EXPECT_NE(list.find("\"" + label + "\" names no Sample of this entry"), std::string::npos) << list;
    EXPECT_EQ(list.find("UNLABELED_SAMPLE"), std::string::npos) << list;

    // The archive of the session, as a preview makes it.
    finishing_test::set_cells(id, "Contact_person", {{"Email_address", 0, "ada@example.org"}});
    const RunResult answer = finishing_test::run_cgi(
        "casvary", "POST", "ufid=" + id + "&submit_button=GENERATE+PREVIEW+ONLY&preview+e-mail=ada%40example.org");
    ASSERT_NE(answer.out.find("The file will be sent to"), std::string::npos) << answer.out;
    ASSERT_EQ(finishing_test::wait_for_preview(id), "finished PREVIEW\n");
    const std::string dir = finishing_test::preview_dir(id);
    star_rows::Categories archived = star_rows::read(velk_test::read_file(dir + "qrnPREVIEW.nmrif.post.nmrstr"));
    ASSERT_GE(archived["Experiment"].size(), 5u);
    const struct {
        std::size_t row;
        const char* label;
        const char* sampleId;
    } links[] = {{0, "?", "1"}, {1, "?", "1"}, {2, "unlabeled_sample", "1"}, {3, "selectively_labeled_sample", "2"},
                 {4, "?", "1"}};
    const StoredTable stored = read_table(id, "Experiment");
    for (const auto& l : links) EXPECT_EQ(stored.column("Sample_ID")[l.row], l.sampleId) << "stored, row " << l.row;
    for (const auto& l : links) {
        SCOPED_TRACE("archived experiment " + std::to_string(l.row + 1));
        EXPECT_EQ(archived["Experiment"][l.row]["Sample_label"], l.label);
        EXPECT_EQ(archived["Experiment"][l.row]["Sample_ID"], l.sampleId);
    }
    const std::string report = velk_test::read_file(dir + "qrnPREVIEW.nmrif_nabrostel.log");
    for (const std::string& label : {std::string("sample_that_does_not_exist"), conditions, std::string("Spectrometer_1")})
        EXPECT_NE(report.find("_Experiment.Sample_label '" + label + "'"), std::string::npos) << report;
}

// A small file system the test mounts over the session's folder, holding the session's files
// and no free inode; unmounted (the session's own folder shown again) at the end.
class SessionFolderWithoutInodes {
public:
    explicit SessionFolderWithoutInodes(const std::string& dir) : dir_(dir)
    {
        namespace fs = std::filesystem;
        std::string why;
        if (!velk_test::copy_tree_relocated(dir_, saved_.file("session"), why)) return;
        std::size_t files = 0;
        for (auto it = fs::recursive_directory_iterator(dir_); it != fs::recursive_directory_iterator(); ++it) ++files;
        disk_ = std::make_unique<fault_test::SmallDisk>(dir_, "16m,nr_inodes=" + std::to_string(files + 8));
        if (!disk_->mounted()) return;
        for (const auto& e : fs::directory_iterator(saved_.file("session")))
            fs::copy(e.path(), dir_ + e.path().filename().string(), fs::copy_options::recursive);
        // The inodes left are taken by empty files.
        for (int n = 0; n < 64; ++n) {
            const int fd = open((dir_ + "inode-" + std::to_string(n)).c_str(), O_WRONLY | O_CREAT, 0600);
            if (fd < 0) {
                full_ = errno == ENOSPC;
                break;
            }
            close(fd);
        }
    }
    bool full() const { return disk_ && disk_->mounted() && full_; }

private:
    std::string dir_;
    velk_test::TempDir saved_;
    std::unique_ptr<fault_test::SmallDisk> disk_;
    bool full_ = false;
};

// A save that cannot be done is answered as a failure, with nothing stored: a form naming no
// block of the session, and a link to an earlier entry whose flag the session's file system
// cannot take (no inode left).
TEST(Folweth, ASaveThatCannotBeDoneIsAnsweredAsAFailure)
{
    ASSERT_SITE_LAID_OUT();
    const struct Case {
        const char* what;
        const char* block;
        bool earlierEntry;
        bool noInodeLeft;
        const char* said;
    } cases[] = {
        {"a block the session does not hold", "no_such_block", false, false,
         "This form names no data block of this deposition session, so nothing of it was saved."},
        {"a link to an earlier entry the session cannot record", folweth_test::kBlock, true, true,
         "The link of this entry to the earlier entry could not be recorded, so nothing of this form was saved."},
    };
    bool skipped = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = folweth_test::prepared_session();
        const std::string dir = folweth_test::session_dir(id);
        const FormLayout layout = folweth_test::form_layout(id, "entry_information");
        const int entry = layout.category("Entry");
        FormPost p = group_post(id, "entry_information");
        folweth_test::add_stored_rows(p, id, layout, 0);
        p.add("blockid", c.block);
        p.cell(entry, 0, layout.column(entry, "Title"), "A title that must not be stored");
        if (c.earlierEntry) p.add("fromExistingQARN", "yes").add("fromExistingQARNNumber", "30001").add("prevQARNOwner", "yes");
        const std::string before = velk_test::read_file(folweth_test::table_file(id));
        RunResult r;
        {
            std::unique_ptr<SessionFolderWithoutInodes> full;
            if (c.noInodeLeft) {
                full = std::make_unique<SessionFolderWithoutInodes>(dir);
                if (!full->full()) {
                    skipped = true;
                    continue;
                }
            }
            r = run_folweth(p.body());
            if (full) {
                EXPECT_FALSE(velk_test::file_exists(dir + "lockFlagFileQarn"));
            }
        }
        EXPECT_EQ(r.out.find("Data Submitted"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
        EXPECT_EQ(velk_test::read_file(folweth_test::table_file(id)), before);
        EXPECT_FALSE(velk_test::file_exists(dir + "lockFlagFileQarn"));
    }
    if (skipped)
        GTEST_SKIP() << "no small file system can be mounted here (the test needs the right to mount a tmpfs): "
                        "the save whose earlier-entry flag cannot be written was not tried";
}

// The refresh goes back to the iteration the form showed, or to every iteration when the
// form showed them all, unless the form names the group and iteration to show.
TEST(Folweth, RefreshTargetsComeFromTheFormWhenGiven)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = folweth_test::prepared_session();
    const std::string longGroup(100, 'g');
    const struct Case {
        std::string sfidUrl;
        std::string extra;
        std::string expect;
    } cases[] = {
        {"0", "", "grpid=entity&amp;rowid=0&amp;action=new&amp;context=deposit-en&amp;expmeth=NMR&amp;archdir=&amp;sfidURL=0'"},
        {"", "", "grpid=entity&amp;rowid=0&amp;action=new&amp;context=deposit-en&amp;expmeth=NMR&amp;archdir=&amp;sfidURL='"},
        {"", "&sfIdToRefreshTo=7", "sfidURL=7'"},
        {"0", "&groupToRefreshTo=sample&sfIdToRefreshTo=7", "grpid=sample&amp;rowid=0"},
        {"0", "&groupToRefreshTo=" + longGroup, "grpid=" + std::string(79, 'g') + "&amp;rowid"},
        {"0", "&groupToRefreshTo=a%27%3E%3Cb", "grpid=a%27%3E%3Cb&amp;"},
        {"0", "&sfIdToRefreshTo=7", "sfidURL=7'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sfidUrl + c.extra);
        FormPost p = group_post(id, "entity");
        p.add("sfidURL", c.sfidUrl);
        const RunResult r = run_folweth(p.body() + c.extra);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(c.expect), std::string::npos) << r.out;
    }
}

// An item whose choices come from another table (an enumeration tie) but not from the
// dictionary keeps a stored value that is not among today's choices when its form is saved
// untouched: the value stays visible and editable, in a single record and in a table row.
TEST(Folweth, ATiedValueOutsideTodaysChoicesSurvivesAnUntouchedSave)
{
    ASSERT_SITE_LAID_OUT();
    using Values = std::map<std::string, std::string>;
    const struct Case {
        const char* group;
        const char* table;
        Values row;
        const char* column;
    } cases[] = {
        {"experiments", "Experiment", {{"Sf_ID", "0"}, {"ID", "1"}, {"Name", "HSQC"}, {"Sample_label", "renamed_sample"}},
         "Sample_label"},
        {"assigned_chemical_shifts", "Chem_shift_experiment",
         {{"Sf_ID", "0"}, {"Experiment_ID", "1"}, {"Experiment_name", "NOESY; old_sample; ?"}}, "Experiment_name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        const std::string id = folweth_test::prepared_session();
        ASSERT_TRUE(form_session::change_tables(site_test::Site().root, id, [&](CifFileObj& file, const char* block) {
            return form_session::set_rows(file, block, "Sample", {{{"Sf_ID", "0"}, {"Sf_framecode", "sample_1"}}}) &&
                   form_session::set_rows(file, block, c.table, {c.row});
        }));
        ASSERT_TRUE(post_drawn_page(id, c.group, "&sfidURL=0"));
        EXPECT_EQ(read_table(id, c.table).column(c.column), std::vector<std::string>{c.row.at(c.column)});
    }
}

// The shift list's "Experiments used" rows name an experiment by its text (name, sample,
// conditions) and its number. When the experiments get their sample conditions, the rows
// keep referring to them; a row whose experiment the depositor picks anew takes its number;
// a text typed by hand stays as typed. The form's marks and the deposit page agree.
TEST(Folweth, RowsThatReferToAnExperimentFollowItsChanges)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = entry_session({"Star21", "entry-15000-v21.str"});
    const StoredTable uploaded = read_table(id, "Chem_shift_experiment");
    ASSERT_GE(uploaded.rows.size(), 3u);
    ASSERT_EQ(uploaded.column("Experiment_name")[0], "2D 1H-15N HSQC; unlabeled_sample; ?");

    const FormLayout experiments = folweth_test::form_layout(id, "experiments");
    const int t = experiments.category("Experiment");
    FormPost given = group_post(id, "experiments");
    folweth_test::add_stored_rows(given, id, experiments, 0);
    for (std::size_t r = 0; r < read_table(id, "Experiment").rows.size(); ++r)
        given.cell(t, static_cast<int>(r), experiments.column(t, "Sample_condition_list_label"), "sample_conditions");
    ASSERT_EQ(run_folweth(given.body()).status, 0);

    StoredTable rows = read_table(id, "Chem_shift_experiment");
    EXPECT_EQ(rows.column("Experiment_ID"), uploaded.column("Experiment_ID"));
    for (std::size_t r = 0; r < rows.rows.size(); ++r) {
        std::string expected = uploaded.column("Experiment_name")[r];
        expected.replace(expected.rfind("; ?"), 3, "; sample_conditions");
        EXPECT_EQ(rows.column("Experiment_name")[r], expected) << "row " << r;
    }
    const char* const kNoLongerExists = "is being referenced";
    const auto deposit_page = [&] {
        return form_session::run_cgi(site_test::Site().cgi + "/plovessin",
                                     "ufid=" + id + "&context=deposit-en&expmeth=NMR&prvmode=deposit")
            .out;
    };
    EXPECT_EQ(form_test::draw(id, "assigned_chemical_shifts").out.find(kNoLongerExists), std::string::npos);
    EXPECT_EQ(deposit_page().find(kNoLongerExists), std::string::npos);

    // Row 0 typed by hand, row 1 given the third experiment's text.
    const FormLayout shifts = folweth_test::form_layout(id, "assigned_chemical_shifts");
    const int e = shifts.category("Chem_shift_experiment");
    FormPost picked = group_post(id, "assigned_chemical_shifts");
    folweth_test::add_stored_rows(picked, id, shifts, 0);
    picked.cell(e, 0, shifts.column(e, "Experiment_name"), "an experiment typed by hand");
    picked.cell(e, 1, shifts.column(e, "Experiment_name"), rows.column("Experiment_name")[2]);
    ASSERT_EQ(run_folweth(picked.body()).status, 0);
    rows = read_table(id, "Chem_shift_experiment");
    EXPECT_EQ(rows.column("Experiment_name")[0], "an experiment typed by hand");
    EXPECT_EQ(rows.column("Experiment_ID")[0], uploaded.column("Experiment_ID")[0]);
    EXPECT_EQ(rows.column("Experiment_ID")[1], uploaded.column("Experiment_ID")[2]);
    const std::string form = form_test::draw(id, "assigned_chemical_shifts").out;
    const std::string page = deposit_page();
    const std::string typed = std::string("(an experiment typed by hand) ") + kNoLongerExists;
    EXPECT_NE(form.find(typed), std::string::npos) << form;
    EXPECT_NE(page.find(typed), std::string::npos) << page;
}

// Two experiments share a text while only their name and sample are given. When the
// depositor gives one of them its sample conditions, each shift list row keeps the number of
// its own experiment, and the rows of the changed experiment take its new text.
TEST(Folweth, RowsOfTwoExperimentsOfOneTextKeepTheirNumbers)
{
    ASSERT_SITE_LAID_OUT();
    const std::string shared = "2D 1H-15N HSQC; sample_1; ?";
    const struct {
        int changed; // the row of the experiment given its conditions
        std::vector<std::string> texts;
    } cases[] = {
        {0, {"2D 1H-15N HSQC; sample_1; conditions_1", shared, "2D 1H-15N HSQC; sample_1; conditions_1"}},
        {1, {shared, "2D 1H-15N HSQC; sample_1; conditions_1", shared}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("experiment " + std::to_string(c.changed + 1) + " changed");
        const std::string id = folweth_test::prepared_session();
        const FormLayout experiments = folweth_test::form_layout(id, "experiments");
        const int t = experiments.category("Experiment");
        ASSERT_GE(t, 0);
        folweth_test::store_form_table(id, experiments, t,
                                       {{{"Sf_ID", "0"}, {"ID", "1"}, {"Name", "2D 1H-15N HSQC"}, {"Sample_label", "sample_1"}},
                                        {{"Sf_ID", "0"}, {"ID", "2"}, {"Name", "2D 1H-15N HSQC"}, {"Sample_label", "sample_1"}}});
        const FormLayout shifts = folweth_test::form_layout(id, "assigned_chemical_shifts");
        const int e = shifts.category("Chem_shift_experiment");
        ASSERT_GE(e, 0);
        folweth_test::store_form_table(id, shifts, e,
                                       {{{"Sf_ID", "0"}, {"Experiment_ID", "1"}, {"Experiment_name", shared}},
                                        {{"Sf_ID", "0"}, {"Experiment_ID", "2"}, {"Experiment_name", shared}},
                                        {{"Sf_ID", "0"}, {"Experiment_ID", "1"}, {"Experiment_name", shared}}});

        FormPost p = group_post(id, "experiments");
        folweth_test::add_stored_rows(p, id, experiments, 0);
        p.cell(t, c.changed, experiments.column(t, "Sample_condition_list_label"), "conditions_1");
        ASSERT_EQ(run_folweth(p.body()).status, 0);

        const StoredTable rows = read_table(id, "Chem_shift_experiment");
        EXPECT_EQ(rows.column("Experiment_ID"), (std::vector<std::string>{"1", "2", "1"}));
        EXPECT_EQ(rows.column("Experiment_name"), c.texts);
    }
}

// "Create New" and an untouched save of the new iteration store no blank row: the form
// fills the iteration's Sf_ID into its blank rows, and that is no value the depositor gave.
TEST(Folweth, BlankRowsOfANewIterationAreNotStored)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = folweth_test::prepared_session();
    const form_session::Answer page = form_test::draw(id, "sample", "&sfidURL=0");
    ASSERT_EQ(page.status, 0) << page.err;
    ASSERT_EQ(run_folweth(folweth_test::submitted_body(page.out, "Create New")).status, 0);
    const StoredTable before = read_table(id, "Sample_component");
    ASSERT_TRUE(post_drawn_page(id, "sample", "&sfidURL=1"));
    const StoredTable after = read_table(id, "Sample_component");
    for (const std::string& sfId : after.column("Sf_ID")) EXPECT_NE(sfId, "1");
    int kept = 0;
    for (const std::string& sfId : before.column("Sf_ID")) kept += sfId != "1" ? 1 : 0;
    EXPECT_EQ(static_cast<int>(after.rows.size()), kept);
}

// A text area is posted with CR LF line ends: saved again and again untouched, its text
// keeps its lines as they are. A typed byte outside 7-bit ASCII is stored as a blank, and
// the diagnostics of the save say so beside the value.
TEST(Folweth, TextKeepsItsLinesAndReplacedCharactersAreNamed)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = folweth_test::prepared_session();
    const std::string sequence = "MKVLAAGIVG\nLLLAAQ\nKK";
    ASSERT_TRUE(form_session::change_tables(site_test::Site().root, id, [&](CifFileObj& file, const char* block) {
        return form_session::set_rows(file, block, "Entity",
                                      {{{"Sf_ID", "0"}, {"Type", "polymer"}, {"Polymer_seq_one_letter_code", sequence}}});
    }));
    for (int save = 0; save < 3; ++save) {
        ASSERT_TRUE(post_drawn_page(id, "entity", "&sfidURL=0"));
        EXPECT_EQ(read_table(id, "Entity").column("Polymer_seq_one_letter_code"), std::vector<std::string>{sequence})
            << "save " << save;
    }
    EXPECT_EQ(folweth_test::diagnostics_page(id).find("replaced by blanks"), std::string::npos);

    const FormLayout layout = folweth_test::form_layout(id, "entry_information");
    const int authors = layout.category("Entry_author");
    ASSERT_GE(authors, 0);
    FormPost p = group_post(id, "entry_information");
    p.cell(authors, 0, layout.column(authors, "Sf_ID"), "0");
    p.cell(authors, 0, layout.column(authors, "Given_name"), "Anna");
    p.cell(authors, 0, layout.column(authors, "Family_name"), "M\xc3\xbcller");
    const RunResult r = run_folweth(p.body());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_table(id, "Entry_author").column("Family_name"), std::vector<std::string>{"M  ller"});
    const std::string diagnostics = folweth_test::diagnostics_page(id);
    const std::size_t value = diagnostics.find("<tt>M  ller</tt>");
    ASSERT_NE(value, std::string::npos) << diagnostics;
    const std::size_t note = diagnostics.find("replaced by blanks", value);
    ASSERT_NE(note, std::string::npos) << diagnostics;
    EXPECT_EQ(diagnostics.find("<li>", value + 1) > note, true) << "the note follows its own value";
    EXPECT_EQ(diagnostics.find("replaced by blanks"), note) << "no other value is named";
}

// Stored values with double quotes, in one-line fields and text areas, come back from an
// untouched save as they were; so do the line breaks of a text area.
TEST(Folweth, QuotesSurviveAnUntouchedSave)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = folweth_test::prepared_session();
    const struct {
        const char* table;
        const char* column;
        const char* value;
    } cases[] = {
        {"Entry_author", "Given_name", "Anna \"Ann\" B."},
        {"Entry_author", "Family_name", "O'Neil \"Jr\""},
        {"Entry", "Title", "The \"loop\" region of\nthe domain"},
    };
    ASSERT_TRUE(form_session::change_tables(site_test::Site().root, id, [&](CifFileObj& file, const char* block) {
        std::map<std::string, std::map<std::string, std::string>> rows;
        for (const auto& c : cases) rows[c.table][c.column] = c.value;
        for (auto& [table, row] : rows) {
            row["Sf_ID"] = "0";
            if (table == "Entry_author") row["Ordinal"] = "1";
            if (!form_session::set_rows(file, block, table.c_str(), {row})) return false;
        }
        return true;
    }));
    for (int save = 0; save < 2; ++save) {
        ASSERT_TRUE(post_drawn_page(id, "entry_information", "&sfidURL=0"));
        for (const auto& c : cases)
            EXPECT_EQ(read_table(id, c.table).column(c.column), std::vector<std::string>{c.value})
                << c.table << "." << c.column << ", save " << save;
    }
}

// A shift list of more than 10,000 rows is stored whole. A post that cannot be read whole,
// because it holds more fields than a request may or cell numbers no drawn form gives, is
// refused with a page that says so, and the session's tables stay as they were.
TEST(Folweth, LongTablesAreStoredWholeOrNotAtAll)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = folweth_test::prepared_session();
    StoredTable shifts;
    shifts.columns = {"Sf_ID", "ID", "Atom_ID", "Val"};
    for (int r = 0; r < 10880; ++r)
        shifts.rows.push_back({"0", std::to_string(r + 1), "H", std::to_string(r % 10) + ".25"});
    folweth_test::write_table(id, "Atom_chem_shift", shifts);
    const FormLayout layout = folweth_test::form_layout(id, "assigned_chemical_shifts");
    const int t = layout.category("Atom_chem_shift");
    ASSERT_GE(t, 0);
    FormPost p = group_post(id, "assigned_chemical_shifts");
    folweth_test::add_stored_rows(p, id, layout, 0);
    p.cell(t, 10879, layout.column(t, "Val"), "123.456");
    shifts.rows.back()[3] = "123.456";
    RunResult r = run_folweth(p.body());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Data Submitted"), std::string::npos);
    EXPECT_TRUE(read_table(id, "Atom_chem_shift") == shifts);

    const std::string stored = velk_test::read_file(folweth_test::table_file(id));
    std::string overfull = group_post(id, "assigned_chemical_shifts").body();
    for (int i = 0; i < VELK_MAX_ENTRIES; ++i) overfull += "&f" + std::to_string(i) + "=1";
    char far[64];
    std::snprintf(far, sizeof far, "&_R%d_C0_T%d=0", 5000000, t);
    const struct {
        const char* what;
        std::string body;
    } refused[] = {
        {"more fields than a request holds", overfull},
        {"a row number no form gives", p.body() + far},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        r = run_folweth(c.body);
        EXPECT_NE(r.out.find("Form Too Large"), std::string::npos) << r.out.substr(0, 400);
        EXPECT_EQ(r.out.find("Data Submitted"), std::string::npos);
        EXPECT_EQ(velk_test::read_file(folweth_test::table_file(id)), stored);
    }
}

TEST(Folweth, ConcurrentPostsToOneSessionLoseNoUpdate)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = folweth_test::prepared_session();
    const FormLayout entity = folweth_test::form_layout(id, "entity");
    const FormLayout citation = folweth_test::form_layout(id, "entry_citation");
    folweth_test::store_form_table(id, entity, 0, {{{"Sf_ID", "0"}, {"Type", "polymer"}}});
    for (int round = 0; round < 3; ++round) {
        const std::string name = "molecule " + std::to_string(round);
        const std::string title = "paper " + std::to_string(round);
        FormPost a = group_post(id, "entity");
        a.cell(0, 0, entity.column(0, "Sf_ID"), "0").cell(0, 0, entity.column(0, "Name"), name);
        a.cell(0, 0, entity.column(0, "Type"), "polymer");
        FormPost b = group_post(id, "entry_citation");
        folweth_test::add_stored_rows(b, id, citation, 0);
        b.cell(0, 0, citation.column(0, "Title"), title);
        auto first = std::async(std::launch::async, [&] { return run_folweth(a.body()); });
        auto second = std::async(std::launch::async, [&] { return run_folweth(b.body()); });
        ASSERT_EQ(first.get().status, 0);
        ASSERT_EQ(second.get().status, 0);
        EXPECT_EQ(read_table(id, "Entity").column("Name"), std::vector<std::string>{name});
        EXPECT_EQ(read_table(id, "Citation").column("Title"), std::vector<std::string>{title});
    }
}

// A save whose session cannot be held for another reason than a request that holds it (its
// folder gone between the form's reading and the hold) is answered with that reason, not as an
// unfinished earlier submission, and stores nothing.
TEST(Folweth, ASaveWhoseSessionCannotBeHeldNamesWhy)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = folweth_test::prepared_session();
    const std::string dir = folweth_test::session_dir(id);
    const FormLayout layout = folweth_test::form_layout(id, "entry_information");
    FormPost p = group_post(id, "entry_information");
    folweth_test::add_stored_rows(p, id, layout, 0);
    p.cell(layout.category("Entry"), 0, layout.column(layout.category("Entry"), "Title"), "A title never stored");
    const std::string before = velk_test::read_file(folweth_test::table_file(id));
    auto answer = std::async(std::launch::async, [&] { return run_folweth(p.body(), {{"VELK_PAUSE_AT", "form read"}}); });
    const pid_t paused = fault_test::paused_process("folweth");
    ASSERT_GT(paused, 0);
    const std::string away = dir.substr(0, dir.size() - 1) + ".away";
    std::filesystem::rename(dir, away);
    kill(paused, SIGCONT);
    const RunResult r = answer.get();
    std::filesystem::rename(away, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("The previous form submission has not finished"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Your form could not be saved: this deposition session cannot be held for the save (No "
                         "such file or directory)."),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("Data Submitted"), std::string::npos);
    EXPECT_EQ(velk_test::read_file(folweth_test::table_file(id)), before);
}

TEST(Folweth, APostThatFailsPartWayLeavesTheTableFileAsItWas)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = folweth_test::prepared_session();
    const FormLayout layout = folweth_test::form_layout(id, "entry_information");
    FormPost p = group_post(id, "entry_information");
    folweth_test::add_stored_rows(p, id, layout, 0);
    p.cell(layout.category("Entry"), 0, layout.column(layout.category("Entry"), "Title"), std::string(5000, 'x'));
    const std::string before = velk_test::read_file(folweth_test::table_file(id));
    // No file of the request can take more than one byte: the first table written back
    // cannot be stored, so the request stops after it began to change tables.
    const std::string body = p.body();
    velk_test::RunOptions o;
    o.env = {{"REQUEST_METHOD", "POST"},
             {"SERVER_NAME", "localhost"},
             {"SERVER_PORT", "8080"},
             {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
             {"CONTENT_LENGTH", std::to_string(body.size())}};
    o.unset_env = {"QUERY_STRING"};
    o.cwd = site_test::Site().cgi;
    o.stdin_data = body;
    const RunResult r = velk_test::run_program(
        "/bin/sh", {"-c", "trap '' XFSZ; exec prlimit --fsize=1:1 \"$0\"", site_test::Site().cgi + "/folweth"}, o);
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("Data Submitted"), std::string::npos) << r.out;
    EXPECT_EQ(velk_test::read_file(folweth_test::table_file(id)), before);
    EXPECT_EQ(read_table(id, "Entry").column("Title"), std::vector<std::string>{"?"});
}

} // namespace

// The cross of a group names what is missing (its tooltip in the category list the save
// writes) and goes once the value is filled in.
TEST(Folweth, TheMarkNamesWhatIsMissingAndClearsWhenItIsFilled)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = folweth_test::prepared_session();
    const FormLayout layout = folweth_test::form_layout(id, "contact_persons");
    const int t = layout.category("Contact_person");
    ASSERT_GE(t, 0);
    const struct {
        const char* familyName;
        bool complete;
    } cases[] = {{"?", false}, {"Lovelace", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.familyName);
        FormPost p = group_post(id, "contact_persons");
        folweth_test::add_stored_rows(p, id, layout, 0);
        const std::vector<std::pair<const char*, const char*>> cells = {
            {"Sf_ID", "0"}, {"Given_name", "Ada"}, {"Family_name", c.familyName},
            {"Email_address", "ada@example.org"}, {"Role", "principal investigator"}};
        // The default entry's second contact row is filled in whole.
        const std::vector<std::pair<const char*, const char*>> second = {
            {"Sf_ID", "0"}, {"Given_name", "Alan"}, {"Family_name", "Turing"}, {"Email_address", "alan@example.org"}};
        for (const auto& [column, value] : cells)
            if (layout.column(t, column) >= 0) p.cell(t, 0, layout.column(t, column), value);
        for (const auto& [column, value] : second)
            if (layout.column(t, column) >= 0) p.cell(t, 1, layout.column(t, column), value);
        ASSERT_EQ(run_folweth(p.body()).status, 0);
        const std::string list = velk_test::read_file(folweth_test::scratch_dir(id) + "category-list.html");
        const std::string mark = "getRef( 'contact_persons_check_img' ).setAttribute(";
        EXPECT_NE(list.find(mark + std::string("'src','/qarn-velk/icons/") + (c.complete ? "check" : "nocheck")),
                  std::string::npos);
        const std::size_t title = list.find(mark + "'title','");
        if (c.complete) {
            EXPECT_EQ(title, std::string::npos);
        } else {
            ASSERT_NE(title, std::string::npos);
            const std::string named = list.substr(title, list.find('\n', title) - title);
            EXPECT_NE(named.find("Missing: Family name"), std::string::npos) << named;
            EXPECT_EQ(named.find("Given name"), std::string::npos) << named;
        }
    }
}
