// A session made as a browser makes it (sorbane, then ovinrod from sorbane's refresh) holds
// nothing but the site's default entry: its empty tables must take the upload page and an
// NMR-STAR upload without any table added by the test; its release code holds the data for
// publication, an upload names its shift file, and a restart brings the uploaded values back.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "UploadReport.h"
#include "UploadSite.h"

namespace {

using namespace upload_test;

velk_test::RunResult run_site_program(const std::string& program, const std::string& query)
{
    velk_test::RunOptions o;
    o.env = cgi_env("GET");
    o.env["SCRIPT_NAME"] = "/cgi-bin/qarn-velk/" + program;
    o.env["QUERY_STRING"] = query;
    o.unset_env = {"CONTENT_TYPE", "CONTENT_LENGTH"};
    o.cwd = Site().cgi;
    const std::string path = Site().cgi + "/" + program;
    return velk_test::run_program(path, {path}, o);
}

// The query of sorbane's refresh to ovinrod, "" when the page has none.
std::string ovinrod_query(const std::string& page)
{
    const std::size_t at = page.find("/ovinrod?");
    if (at == std::string::npos) return "";
    const std::size_t start = at + 9;
    std::string query = page.substr(start, page.find_first_of("\"'", start) - start);
    for (std::size_t amp; (amp = query.find("&amp;")) != std::string::npos;) query.replace(amp, 5, "&");
    return query;
}

// A new session started by sorbane and prepared by ovinrod; its id.
std::string browser_session()
{
    const velk_test::RunResult start = run_site_program("sorbane", "");
    EXPECT_EQ(start.status, 1) << start.err;
    const std::string query = ovinrod_query(start.out);
    EXPECT_NE(query, "") << start.out;
    const velk_test::RunResult prepared = run_site_program("ovinrod", query);
    EXPECT_EQ(prepared.status, 0) << prepared.err;
    EXPECT_NE(prepared.out.find("/tessivar?"), std::string::npos) << prepared.out;
    const std::size_t at = query.find("ufid=");
    return at == std::string::npos ? "" : query.substr(at + 5, query.find('&', at) - at - 5);
}

struct Column {
    std::string table;
    std::string column;
};

bool has_column(const std::string& id, const Column& c)
{
    auto file = deposition_test::OpenFile(session_dir(id) + "Table-db.odb", READ_MODE);
    ISTable* t = file->GetTablePtr("new_entry", c.table.c_str());
    return t != nullptr && t->GetColumnIndex(c.column.c_str()) >= 0;
}

TEST(DefaultEntrySession, ThePreparedSessionHoldsTheEmptyTablesThePagesFill)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = browser_session();
    ASSERT_NE(id, "");
    const std::vector<Column> columns = {
        {"Upload_data", "Data_file_name"},        {"Upload_data", "Data_file_Sf_category"},
        {"Upload_data", "Data_file_syntax"},      {"Upload_data", "Data_file_immutable_flag"},
        {"Deposited_data_files", "ID"},           {"Atom_chem_shift", "Val"},
        {"Atom_chem_shift", "Assigned_chem_shift_list_ID"},
        {"Assigned_chem_shift_list", "Sf_framecode"},
        {"Entity", "Name"},                       {"Sample", "Sf_framecode"},
        {"Sample_component", "Mol_common_name"},  {"Experiment", "Name"},
    };
    for (const Column& c : columns) EXPECT_TRUE(has_column(id, c)) << c.table << "." << c.column;
    const struct {
        const char* table;
        std::size_t rows;
    } rows[] = {
        {"Upload_data", 0}, {"Atom_chem_shift", 0}, {"Entity", 0}, {"Sample", 0},
        // the default entry's own rows stay
        {"Deposited_data_files", 1}, {"Contact_person", 2}, {"Entry", 1},
    };
    for (const auto& r : rows) EXPECT_EQ(row_count(id, r.table), r.rows) << r.table;

    // The upload page is drawn for the fresh session.
    const velk_test::RunResult page = get("ufid=" + id);
    EXPECT_EQ(page.status, 0) << page.err;
    EXPECT_EQ(page.out.find("Cannot continue"), std::string::npos) << page.out;
}

TEST(DefaultEntrySession, AnUploadedEntryFillsTheFreshSessionsTables)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = browser_session();
    ASSERT_NE(id, "");
    const velk_test::RunResult r = upload(id, "entry-15000-v3.str", testdata("entry-15000-v3.str"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("<BODY>Data Submitted.<P>"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Cannot continue"), std::string::npos) << r.out;
    const std::vector<std::vector<std::string>> files = uploaded(id);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], (std::vector<std::string>{"entry-15000-v3.str", "NMR-STAR file/assigned chemical shifts",
                                                  "NMR-STAR V3"}));

    // The stored file keeps every byte, and the list shows its size.
    EXPECT_EQ(velk_test::read_file(upload_dir(id) + "entry-15000-v3.str"), testdata("entry-15000-v3.str"));
    const velk_test::RunResult list = get("ufid=" + id);
    EXPECT_EQ(list.out.find("[empty]"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find(std::to_string(testdata("entry-15000-v3.str").size()) + "</TD>"), std::string::npos)
        << list.out;

    // The entry's assigned shifts, its molecule and its sample are in the session's tables.
    EXPECT_GE(row_count(id, "Atom_chem_shift"), 300u);
    EXPECT_EQ(row_count(id, "Entity"), 1u);
    EXPECT_GE(row_count(id, "Sample"), 1u);
    auto file = deposition_test::OpenFile(session_dir(id) + "Table-db.odb", READ_MODE);
    ISTable* t = file->GetTablePtr("new_entry", "Atom_chem_shift");
    ASSERT_NE(t, nullptr);
    const deposition_test::Rows shifts = deposition_test::RowsOf(t);
    ASSERT_FALSE(shifts.empty());
    const struct {
        const char* column;
        const char* value;
    } first[] = {{"Comp_index_ID", "2"}, {"Comp_ID", "SER"}, {"Atom_ID", "H"}, {"Val", "9.3070"}};
    for (const auto& c : first) {
        const int col = t->GetColumnIndex(c.column);
        ASSERT_GE(col, 0) << c.column;
        EXPECT_EQ(shifts[0][static_cast<std::size_t>(col)], c.value) << c.column;
    }
    ISTable* entity = file->GetTablePtr("new_entry", "Entity");
    ASSERT_NE(entity, nullptr);
    // The molecule's name is its saveframe's name once the insertion has cooked the data.
    CifString framecode;
    entity->GetCell(framecode, entity->GetColumnIndex("Sf_framecode"), 0);
    EXPECT_STREQ(framecode.Text(), "F5-Phe-cVHP");
}

} // namespace

// The release of the NMR data a session deposits with: held for publication unless the upload
// or the depositor gives another code, and the entry form draws that choice ticked, never an
// immediate release no page asked about.
TEST(DefaultEntrySession, TheDataAreHeldForPublicationUnlessTheUploadSaysOtherwise)
{
    ASSERT_SITE_LAID_OUT();
    std::string withCode = testdata("entry-15000-v3.str");
    const std::string anchor = "   _Entry.Version_type";
    withCode.insert(withCode.find(anchor), "   _Entry.Dep_release_code_nmr_exptl 'HOLD FOR 1 YEAR'\n");
    const struct {
        const char* what;
        std::string upload; // "" for none
        const char* code;
    } cases[] = {
        {"a new session", "", "HOLD FOR PUBLICATION"},
        {"an uploaded entry without a code", testdata("entry-15000-v3.str"), "HOLD FOR PUBLICATION"},
        {"an uploaded entry with its own code", withCode, "HOLD FOR 1 YEAR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = browser_session();
        ASSERT_NE(id, "");
        if (!c.upload.empty()) {
            ASSERT_EQ(upload(id, "entry.str", c.upload).status, 0);
        }
        const deposition_test::Rows entry = table_rows(id, "Entry");
        ASSERT_EQ(entry.size(), 1u);
        auto file = deposition_test::OpenFile(session_dir(id) + "Table-db.odb", READ_MODE);
        ISTable* t = file->GetTablePtr("new_entry", "Entry");
        ASSERT_NE(t, nullptr);
        const int col = t->GetColumnIndex("Dep_release_code_nmr_exptl");
        ASSERT_GE(col, 0);
        EXPECT_EQ(entry[0][static_cast<std::size_t>(col)], c.code);

        const velk_test::RunResult form = run_site_program("grenwick", "ufid=" + id + "&action=new&grpid=entry_information");
        ASSERT_EQ(form.status, 0) << form.err;
        EXPECT_NE(form.out.find(std::string("CHECKED value=\"") + c.code + "\""), std::string::npos) << form.out;
        EXPECT_EQ(form.out.find("CHECKED value=\"RELEASE NOW\""), std::string::npos) << form.out;
    }
}

// The shift lists of an NMR-STAR upload name the uploaded file as their shift file, whose
// name the upload records among the session's files.
TEST(DefaultEntrySession, TheUploadedFileIsTheShiftFileOfItsLists)
{
    ASSERT_SITE_LAID_OUT();
    // The entry with a second shift list, a copy of its first under another framecode.
    std::string entry = testdata("entry-15000-v3.str");
    const std::size_t start = entry.find("save_assigned_chem_shift_list_1");
    const std::size_t end = entry.find("\nsave_\n", start) + 7;
    ASSERT_NE(start, std::string::npos);
    std::string second = entry.substr(start, end - start);
    for (std::size_t at; (at = second.find("assigned_chem_shift_list_1")) != std::string::npos;)
        second.replace(at, 26, "assigned_chem_shift_list_2");
    entry.insert(end, "\n" + second);

    const std::string id = browser_session();
    ASSERT_NE(id, "");
    ASSERT_EQ(upload(id, "two-lists.str", entry).status, 0);
    auto file = deposition_test::OpenFile(session_dir(id) + "Table-db.odb", READ_MODE);
    ISTable* t = file->GetTablePtr("new_entry", "Assigned_chem_shift_list");
    ASSERT_NE(t, nullptr);
    const int col = t->GetColumnIndex("Data_file_name");
    ASSERT_GE(col, 0);
    const deposition_test::Rows lists = deposition_test::RowsOf(t);
    ASSERT_EQ(lists.size(), 2u);
    for (const auto& row : lists) EXPECT_EQ(row[static_cast<std::size_t>(col)], "two-lists.str");
    ASSERT_EQ(uploaded(id).size(), 1u);
    EXPECT_EQ(uploaded(id)[0][0], "two-lists.str");
}

// A shift list made by hand keeps an empty shift file beside an NMR-STAR upload that brings
// no shift list; an upload whose lists replace it (the depositor allowing that) names itself
// the shift file of its own lists.
TEST(DefaultEntrySession, AnUploadNamesTheShiftFileOfItsOwnListsOnly)
{
    ASSERT_SITE_LAID_OUT();
    std::string withoutLists = testdata("entry-15000-v3.str");
    const std::size_t start = withoutLists.find("save_assigned_chem_shift_list_1");
    ASSERT_NE(start, std::string::npos);
    withoutLists.erase(start, withoutLists.find("\nsave_\n", start) + 7 - start);
    const struct {
        const char* what;
        std::string content;
        std::vector<Field> extra;
        std::vector<std::string> framecodes;
        std::vector<std::string> shiftFiles;
    } cases[] = {
        {"an upload without shift lists", withoutLists, {}, {"hand_made_list"}, {"?"}},
        {"an upload whose lists replace the list", testdata("entry-15000-v3.str"), {{kReplaceEnteredField, "yes"}},
         {"assigned_chem_shift_list_1"}, {"upload.str"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = browser_session();
        ASSERT_NE(id, "");
        {
            auto file = deposition_test::OpenFile(session_dir(id) + "Table-db.odb");
            ISTable* t = file->GetTablePtr("new_entry", "Assigned_chem_shift_list");
            ASSERT_NE(t, nullptr);
            const std::pair<const char*, const char*> cells[] = {{"Sf_ID", "0"}, {"ID", "1"}, {"Sf_framecode", "hand_made_list"},
                                                                  {"Sample_condition_list_label", "conditions_1"},
                                                                  {"Chem_shift_1H_err", "0.01"}};
            if (t->GetNumRows() == 0) {
                t->AddRow();
                for (int col = 0; col < t->GetNumColumns(); ++col) {
                    CifString none("?");
                    t->UpdateCell(none, col, 0);
                }
            }
            for (const auto& [column, value] : cells) {
                CifString text(value);
                t->UpdateCell(text, t->GetColumnIndex(column), 0);
            }
            file->WriteTable(t, "new_entry", "Assigned_chem_shift_list");
            file->CloseFile(TblFileObj::MAKE_BIN, 0);
        }
        std::vector<Field> extra{{"upload_category_0", "assigned chemical shifts"}};
        extra.insert(extra.end(), c.extra.begin(), c.extra.end());
        ASSERT_EQ(upload(id, "upload.str", c.content, "NMR-STAR file", extra).status, 0);
        ASSERT_EQ(uploaded(id).size(), 1u) << messages_besides_reports(id);
        auto file = deposition_test::OpenFile(session_dir(id) + "Table-db.odb", READ_MODE);
        ISTable* t = file->GetTablePtr("new_entry", "Assigned_chem_shift_list");
        ASSERT_NE(t, nullptr);
        std::vector<std::string> framecodes, shiftFiles;
        for (const auto& row : deposition_test::RowsOf(t)) {
            framecodes.push_back(row[static_cast<std::size_t>(t->GetColumnIndex("Sf_framecode"))]);
            shiftFiles.push_back(row[static_cast<std::size_t>(t->GetColumnIndex("Data_file_name"))]);
        }
        EXPECT_EQ(framecodes, c.framecodes);
        EXPECT_EQ(shiftFiles, c.shiftFiles);
    }
}

// The values of each column of a table that holds one in some row, by column name.
using ColumnValues = std::map<std::string, std::vector<std::string>>;
ColumnValues values_by_column(const std::string& id, const char* table)
{
    auto file = deposition_test::OpenFile(session_dir(id) + "Table-db.odb", READ_MODE);
    ISTable* t = file->GetTablePtr("new_entry", table);
    ColumnValues out;
    if (t == nullptr) return out;
    const deposition_test::Rows rows = deposition_test::RowsOf(t);
    for (int c = 0; c < t->GetNumColumns(); ++c) {
        std::vector<std::string> values;
        bool held = false;
        for (const auto& row : rows) {
            values.push_back(row[static_cast<std::size_t>(c)]);
            held = held || (values.back() != "?" && values.back() != "." && !values.back().empty());
        }
        if (held) out[t->ColumnNameAt(c).Text()] = values;
    }
    return out;
}

// A restart (sorbane with the session's id, then ovinrod from its refresh) rebuilds the session
// from its tables: the uploaded values of the items the forms show come back as they were,
// text of several lines among them.
TEST(DefaultEntrySession, ARestartBringsBackTheUploadedValues)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = browser_session();
    ASSERT_NE(id, "");
    ASSERT_EQ(upload(id, "entry-15000-v3.str", testdata("entry-15000-v3.str")).status, 0);
    const char* const tables[] = {"Entry",           "Citation",        "Entity",           "Entity_assembly",
                                  "Chem_comp",       "Chem_comp_descriptor", "Sample",    "Sample_component",
                                  "Chem_shift_ref",  "Assigned_chem_shift_list"};
    std::map<std::string, ColumnValues> before;
    for (const char* t : tables) before[t] = values_by_column(id, t);
    ASSERT_EQ(before["Chem_comp_descriptor"]["Descriptor"].size(), 6u);
    ASSERT_NE(before["Chem_comp"]["Details"][0].find('\n'), std::string::npos);

    const velk_test::RunResult start = run_site_program("sorbane", "ufid=" + id + "&context=deposit-en");
    const std::string query = ovinrod_query(start.out);
    ASSERT_NE(query, "") << start.out << start.err;
    const velk_test::RunResult restarted = run_site_program("ovinrod", query);
    ASSERT_EQ(restarted.status, 0) << restarted.err;
    for (const char* t : tables) EXPECT_EQ(values_by_column(id, t), before[t]) << t;
}
