// Sessions of the demonstration site prepared as a depositor meets them (sorbane, then the
// editor driver), their stored tables, posted group forms built the way the form page
// names its fields, and the form reader run as a real CGI process.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../deposition/SessionSiteHarness.h"
#include "CifFileObj.h"
#include "CifStateObj.h"
#include "CifViewObj.h"
#include "EditorDrivers.h"
#include "FormFieldNames.h"
#include "ISTable.h"
#include "TestSupport.h"
#include "SubmittedForm.h"
#include "WebEscape.h"

namespace folweth_test {

inline const char* const kBlock = "new_entry";

inline std::string session_dir(const std::string& id) { return session_test::sessions() + id + "/"; }
inline std::string table_file(const std::string& id) { return session_dir(id) + "Table-db.odb"; }
inline std::string scratch_dir(const std::string& id)
{
    return site_test::Site().root + "/velk/scratch/qarn-velk/" + id + "/";
}

// A session after sorbane, the import of the default entry and the editor driver.
inline std::string prepared_session()
{
    const std::string id = session_test::new_session();
    velk_test::write_file(table_file(id), velk_test::read_file(site_test::Site().config + "/default-entry.odb"));
    session_test::start_request("ufid=" + id);
    CifStateObj state(VELK_STATE_OBJECT_FILE_PATH, "state", CifStateObj::MODE_UPDATE, 0);
    UPD_HANDLE upd{};
    velk_test::TempDir tmp;
    {
        session_test::StdoutCapture out(tmp.file("answer"));
        velk_editor_drv(id.c_str(), &upd, &state);
    }
    state.Close();
    return id;
}

using Rows = std::vector<std::vector<std::string>>;

struct StoredTable {
    std::vector<std::string> columns;
    Rows rows;
    bool present = false;

    int col(const std::string& name) const
    {
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (columns[i] == name) return static_cast<int>(i);
        return -1;
    }
    // The values of one column, row by row.
    std::vector<std::string> column(const std::string& name) const
    {
        std::vector<std::string> v;
        const int c = col(name);
        for (const auto& r : rows) v.push_back(c >= 0 ? r[static_cast<std::size_t>(c)] : "<none>");
        return v;
    }
    bool operator==(const StoredTable& o) const { return columns == o.columns && rows == o.rows; }
};

inline StoredTable from_table(ISTable* t)
{
    StoredTable s;
    if (t == nullptr) return s;
    s.present = true;
    std::unique_ptr<ReVarCifArray<CifString>> names(t->GetColumnNames());
    for (unsigned i = 0; names && i < names->Length(); ++i) s.columns.push_back((*names)[i].Text());
    for (int r = 0; r < t->GetNumRows(); ++r) {
        std::vector<std::string> row;
        for (int c = 0; c < t->GetNumColumns(); ++c) {
            const char* text = "";
            t->GetCell(&text, c, r);
            row.push_back(text != nullptr ? text : "");
        }
        s.rows.push_back(row);
    }
    return s;
}

inline StoredTable read_table(const std::string& id, const std::string& name)
{
    CifFileObj file(table_file(id).c_str(), READ_MODE, 140, "?", 0, 0);
    return from_table(file.GetTablePtr(kBlock, name.c_str()));
}

inline std::map<std::string, StoredTable> read_all_tables(const std::string& id)
{
    std::map<std::string, StoredTable> all;
    CifFileObj file(table_file(id).c_str(), READ_MODE, 140, "?", 0, 0);
    int n = 0;
    char** names = file.GetTableNames(kBlock, n);
    for (int i = 0; i < n; ++i) {
        all[names[i]] = from_table(file.GetTablePtr(kBlock, names[i]));
        delete[] names[i];
    }
    delete[] names;
    return all;
}

// Replaces the stored table with these columns and rows.
inline void write_table(const std::string& id, const std::string& name, const StoredTable& s)
{
    CifFileObj file(table_file(id).c_str(), UPDATE_MODE, 140, "?", 0, 0);
    auto* t = new ISTable(name.c_str());
    for (const auto& c : s.columns) t->AddColumn(c.c_str());
    for (std::size_t r = 0; r < s.rows.size(); ++r) {
        t->AddRow();
        for (std::size_t c = 0; c < s.columns.size(); ++c) {
            CifString v(s.rows[r][c].c_str());
            t->UpdateCell(v, static_cast<int>(c), static_cast<int>(r));
        }
    }
    file.WriteTable(t, kBlock, name.c_str());
    file.CloseFile(TblFileObj::MAKE_BIN, 0);
}

// The categories of a group and each one's posted columns: its view items in view order,
// then the table's columns the view does not name.
struct FormLayout {
    std::vector<std::string> categories;
    std::vector<std::vector<std::string>> columns; // column names (without the category)
    int category(const std::string& name) const
    {
        for (std::size_t i = 0; i < categories.size(); ++i)
            if (categories[i] == name) return static_cast<int>(i);
        return -1;
    }
    int column(int t, const std::string& name) const
    {
        const auto& cols = columns[static_cast<std::size_t>(t)];
        for (std::size_t i = 0; i < cols.size(); ++i)
            if (cols[i] == name) return static_cast<int>(i);
        return -1;
    }
};

inline std::vector<std::string> view_groups(const std::string& id)
{
    session_test::start_request("ufid=" + id);
    CifViewObj view(VELK_VIEW_OBJECT_FILE_PATH, VELK_VIEW_NAME, 0);
    std::unique_ptr<CifViewObj::Names> groups(view.GetGroups());
    std::vector<std::string> out;
    for (unsigned i = 0; groups && i < groups->Length(); ++i) out.push_back((*groups)[i].Text());
    return out;
}

inline FormLayout form_layout(const std::string& id, const std::string& group)
{
    FormLayout layout;
    const auto tables = read_all_tables(id);
    session_test::start_request("ufid=" + id);
    CifViewObj view(VELK_VIEW_OBJECT_FILE_PATH, VELK_VIEW_NAME, 0);
    std::unique_ptr<CifViewObj::Names> cats(view.GetGroupCategories(group.c_str()));
    for (unsigned i = 0; cats && i < cats->Length(); ++i) {
        const std::string cat = (*cats)[i].Text();
        layout.categories.push_back(cat);
        std::vector<std::string> cols;
        std::unique_ptr<CifViewObj::Names> items(view.GetCategoryItems(cat.c_str()));
        const std::string prefix = "_" + cat + ".";
        for (unsigned k = 0; items && k < items->Length(); ++k)
            cols.push_back(std::string((*items)[k].Text()).substr(prefix.size()));
        const auto it = tables.find(cat);
        if (it != tables.end())
            for (const auto& c : it->second.columns) {
                bool named = false;
                for (const auto& v : cols) named = named || v == c;
                if (!named) cols.push_back(c);
            }
        layout.columns.push_back(cols);
    }
    return layout;
}

// Stores a table of category t with the form's columns and these rows (column -> value,
// "?" elsewhere), as the form page finds it once drawn.
inline void store_form_table(const std::string& id, const FormLayout& layout, int t,
                             const std::vector<std::map<std::string, std::string>>& rows)
{
    StoredTable s;
    s.columns = layout.columns[static_cast<std::size_t>(t)];
    for (const auto& values : rows) {
        std::vector<std::string> row(s.columns.size(), "?");
        for (const auto& [k, v] : values) row[static_cast<std::size_t>(s.col(k))] = v;
        s.rows.push_back(row);
    }
    write_table(id, layout.categories[static_cast<std::size_t>(t)], s);
}

// A url-encoded form body.
// A field given twice keeps its place and takes the later value, as a form has each
// field once.
class FormPost {
public:
    FormPost& add(const std::string& name, const std::string& value)
    {
        for (auto& f : fields_)
            if (f.first == name) {
                f.second = value;
                return *this;
            }
        fields_.emplace_back(name, value);
        return *this;
    }
    FormPost& cell(int t, int row, int col, const std::string& value)
    {
        char name[4096];
        encode_group_param_name(name, t, row, col, 0);
        return add(name, value);
    }
    std::string body() const
    {
        std::string b;
        for (const auto& [name, value] : fields_) b += (b.empty() ? "" : "&") + url_encode(name) + "=" + url_encode(value);
        return b;
    }

private:
    std::vector<std::pair<std::string, std::string>> fields_;
};

// The common fields of a group form for the session.
inline FormPost group_post(const std::string& id, const std::string& group, int sfId = 0)
{
    FormPost p;
    p.add("ufid", id).add("grpid", group).add("blockid", kBlock).add("layout", "6");
    p.add("sfidURL", std::to_string(sfId)).add("context", "deposit-en");
    return p;
}

// Posts the stored rows of the group (those of iteration sfId, or all when sfId < 0) back
// as the form page shows them; rows are numbered per category from 0.
inline void add_stored_rows(FormPost& p, const std::string& id, const FormLayout& layout, int sfId)
{
    const auto tables = read_all_tables(id);
    for (std::size_t t = 0; t < layout.categories.size(); ++t) {
        const auto it = tables.find(layout.categories[t]);
        if (it == tables.end()) continue;
        const StoredTable& s = it->second;
        const int sfCol = s.col("Sf_ID");
        int row = 0;
        for (const auto& r : s.rows) {
            if (sfId >= 0 && sfCol >= 0 && std::atoi(r[static_cast<std::size_t>(sfCol)].c_str()) != sfId) continue;
            for (std::size_t c = 0; c < layout.columns[t].size(); ++c) {
                const int sc = s.col(layout.columns[t][c]);
                if (sc >= 0) p.cell(static_cast<int>(t), row, static_cast<int>(c), r[static_cast<std::size_t>(sc)]);
            }
            ++row;
        }
    }
}

inline velk_test::RunResult run_folweth(const std::string& body, const std::map<std::string, std::string>& extraEnv = {})
{
    velk_test::RunOptions o;
    o.env = {{"REQUEST_METHOD", "POST"},
             {"SERVER_NAME", "localhost"},
             {"SERVER_PORT", "8080"},
             {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
             {"CONTENT_LENGTH", std::to_string(body.size())}};
    for (const auto& [k, v] : extraEnv) o.env[k] = v;
    o.unset_env = {"QUERY_STRING"};
    o.cwd = site_test::Site().cgi;
    o.stdin_data = body;
    return velk_test::run_program(site_test::Site().cgi + "/folweth", {}, o);
}

// The diagnostics page the last post left in the session's scratch folder.
inline std::string diagnostics_page(const std::string& id)
{
    for (const auto& name : velk_test::files_in(scratch_dir(id)))
        if (name.rfind("other-text.html-", 0) == 0) return velk_test::read_file(scratch_dir(id) + name);
    return "";
}

} // namespace folweth_test
