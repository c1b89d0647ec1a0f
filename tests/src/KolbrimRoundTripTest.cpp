// Runs the table converter twice as processes, the sample interface entry to PDBx and the
// result back, and checks that every value the two mapping dictionaries carry both ways as a
// plain copy comes back into its interface column.
#include "CifFileObj.h"
#include "CifTableFile.h"
#include "ISTable.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using velk_test::program_path;
using velk_test::read_file;
using velk_test::run_program;
using velk_test::source_path;
using velk_test::TempDir;
using velk_test::write_file;

namespace {

constexpr int CREATE_MODE = 2;

// Column names that the interface-side post-cooking does not count as data: a row holding
// nothing else is dropped there, so its values may legitimately not come back.
const std::set<std::string> IDENTIFIER_COLUMNS = {"Entry_ID",     "Entity_ID", "Sf_category",
                                                  "Sf_framecode", "Sf_ID",     "ID"};

bool is_null(const std::string& v) {
    return v.empty() || v == "." || v == "?";
}

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t semi; (semi = text.find(';', start)) != std::string::npos; start = semi + 1) {
        pieces.push_back(text.substr(start, semi - start));
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

// The tables of the first data block of a CIF text file.
class CifTables {
public:
    CifTables(const std::string& cifPath, const std::string& tablePath)
        : _file(new CifFileObj(tablePath.c_str(), CREATE_MODE, 140, "?", 0, 0)),
          _view(_file.get()) {
        char* diags = nullptr;
        _file->Read(cifPath.c_str(), diags);
        delete[] diags;
        std::vector<std::string> blocks = _view.GetBlockNames();
        _block = blocks.empty() ? "" : blocks.front();
    }

    ISTable* table(const std::string& name) {
        return _view.GetTablePtr(_block.c_str(), name.c_str());
    }
    ISTable* first_table() {
        std::vector<std::string> names = _view.GetTableNames(_block.c_str());
        return names.empty() ? nullptr : table(names.front());
    }

    // The rows of the table, each as column name -> value; empty when the table is absent.
    std::vector<std::map<std::string, std::string>> rows(const std::string& name) {
        std::vector<std::map<std::string, std::string>> result;
        ISTable* t = table(name);
        if (t == nullptr) {
            return result;
        }
        std::unique_ptr<ReVarCifArray<CifString>> columns(t->GetColumnNames());
        for (int row = 0; row < t->GetNumRows(); ++row) {
            std::map<std::string, std::string> cells;
            for (unsigned col = 0; col < columns->Length(); ++col) {
                CifString value("");
                t->GetCell(value, static_cast<int>(col), row);
                cells[(*columns)[col].Text()] = value.Text();
            }
            result.push_back(cells);
        }
        return result;
    }

    std::set<std::string> values(const std::string& tableName, const std::string& column) {
        std::set<std::string> result;
        for (const auto& row : rows(tableName)) {
            auto it = row.find(column);
            if (it != row.end() && !is_null(it->second)) {
                result.insert(it->second);
            }
        }
        return result;
    }

private:
    std::unique_ptr<CifFileObj> _file;
    CifTableFile _view;
    std::string _block;
};

struct Tag {
    std::string table, column;
};

Tag split_tag(const std::string& tag) {
    const size_t dot = tag.find('.');
    return {tag.substr(1, dot - 1), tag.substr(dot + 1)};
}

// One mapping row: its tag, its (identifier, code) pairs and whether it is an entry id.
struct MappingRow {
    std::string tag;
    std::string idText;
    std::vector<std::pair<std::string, std::string>> pairs;
    bool entryId = false;
};

std::vector<MappingRow> mapping_rows(CifTables& dict) {
    std::vector<MappingRow> rows;
    ISTable* t = dict.first_table();
    if (t == nullptr) {
        return rows;
    }
    for (const auto& cells : dict.rows(t->GetName())) {
        MappingRow row{
            cells.at("originaltag"), cells.at("qarnQoxMatchId"), {}, cells.at("entryIdFlg") == "Y"};
        std::vector<std::string> ids = split(row.idText);
        std::vector<std::string> codes = split(cells.at("qarnQoxTransFunc"));
        for (size_t i = 0; i < ids.size() && i < codes.size(); ++i) {
            row.pairs.emplace_back(ids[i], codes[i]);
        }
        rows.push_back(row);
    }
    return rows;
}

// Interface tag and PDBx tag joined by one identifier that both dictionaries copy plainly
// (code 1) in their own direction; entry-id columns are left out, as the post-cooking of each
// direction stamps its own identifiers into them.
std::vector<std::pair<Tag, Tag>> two_way_copies(CifTables& nmrifDict, CifTables& pdbxDict) {
    std::vector<std::pair<Tag, Tag>> result;
    for (const MappingRow& interfaceRow : mapping_rows(nmrifDict)) {
        for (const MappingRow& pdbxRow : mapping_rows(pdbxDict)) {
            if (interfaceRow.entryId || pdbxRow.entryId || pdbxRow.pairs.size() != 1 ||
                pdbxRow.idText.find(';') != std::string::npos || pdbxRow.pairs[0].second != "1") {
                continue;
            }
            for (const auto& [id, code] : interfaceRow.pairs) {
                if (id == pdbxRow.pairs[0].first && code == "1") {
                    result.emplace_back(split_tag(interfaceRow.tag), split_tag(pdbxRow.tag));
                }
            }
        }
    }
    return result;
}

velk_test::RunResult kolbrim(const TempDir& dir, const std::vector<std::string>& args) {
    velk_test::RunOptions options;
    options.cwd = dir.path();
    return run_program(program_path("kolbrim"), args, options);
}

TEST(KolbrimRoundTrip, ValuesCarriedBothWaysComeBack) {
    TempDir dir;
    for (const char* name : {"nmrif-mapping.cif", "pdbx-mapping.cif", "entry.nmrif"}) {
        write_file(dir.file(name),
                   read_file(source_path(std::string("data/sample/kolbrim/") + name)));
    }
    auto there = kolbrim(dir, {"new-nmrif-to-pdbx", "2XYZ", "nmrif-mapping.cif", "pdbx-mapping.cif",
                               "entry.nmrif", "there.cif"});
    ASSERT_EQ(there.status, 0) << there.err;
    auto back = kolbrim(dir, {"new-pdbx-to-nmrif", "15000", "pdbx-mapping.cif", "nmrif-mapping.cif",
                              "there.cif", "back.nmrif"});
    ASSERT_EQ(back.status, 0) << back.err;

    CifTables nmrifDict(dir.file("nmrif-mapping.cif"), dir.file("check-nmrif-mapping.odb"));
    CifTables pdbxDict(dir.file("pdbx-mapping.cif"), dir.file("check-pdbx-mapping.odb"));
    CifTables original(dir.file("entry.nmrif"), dir.file("check-entry.odb"));
    CifTables inPdbx(dir.file("there.cif"), dir.file("check-there.odb"));
    CifTables returned(dir.file("back.nmrif"), dir.file("check-back.odb"));

    std::map<std::string, std::vector<std::pair<Tag, Tag>>> byInterfaceTable;
    for (const auto& pair : two_way_copies(nmrifDict, pdbxDict)) {
        byInterfaceTable[pair.first.table].push_back(pair);
    }
    std::set<std::string> checkedTags;
    int checkedValues = 0;
    for (const auto& [tableName, pairs] : byInterfaceTable) {
        for (const auto& row : original.rows(tableName)) {
            // The values of this row that reached PDBx unchanged.
            std::vector<std::pair<const std::pair<Tag, Tag>*, std::string>> carried;
            bool holdsData = false;
            for (const auto& pair : pairs) {
                auto it = row.find(pair.first.column);
                if (it == row.end() || is_null(it->second) ||
                    inPdbx.values(pair.second.table, pair.second.column).count(it->second) == 0) {
                    continue;
                }
                carried.emplace_back(&pair, it->second);
                holdsData = holdsData || IDENTIFIER_COLUMNS.count(pair.first.column) == 0;
            }
            for (const auto& [pair, value] : holdsData ? carried : decltype(carried){}) {
                const std::string tag = "_" + pair->first.table + "." + pair->first.column;
                EXPECT_EQ(returned.values(pair->first.table, pair->first.column).count(value), 1u)
                    << tag << " = '" << value << "' went to _" << pair->second.table << "."
                    << pair->second.column << " and did not come back";
                checkedTags.insert(tag);
                ++checkedValues;
            }
        }
    }
    // The sample entry exercises the carried columns of several tables.
    for (const char* tag : {"_Entity.Type", "_Citation.Title", "_Atom_chem_shift.Val_err",
                            "_Entity_experimental_src.Host_org_strain"}) {
        EXPECT_EQ(checkedTags.count(tag), 1u) << tag;
    }
    EXPECT_GE(checkedValues, 15);
}

} // namespace
