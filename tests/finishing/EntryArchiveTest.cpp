// An entry uploaded through drunmel and deposited through casvary, both run as the web server
// runs them, comes back whole in the archive's NMR-STAR file: every category of the entry's
// sources, software, database links, keywords, related entries and experiment and spectrometer
// lists keeps its rows and values, read back by the tests' own STAR reader.
#include <set>

#include "../upload/UploadSite.h"
#include "FinishingSite.h"
#include "StarRows.h"

namespace {

using site_test::Site;
using velk_test::file_exists;
using velk_test::read_file;

// The categories a depositor's NMR-STAR 3.1 file carries besides the forms' old ones.
const char* const kKeptCategories[] = {
    "Entity_natural_src_list", "Entity_natural_src", "Entity_experimental_src_list", "Entity_experimental_src",
    "Software",                "Vendor",             "Task",                         "Entity_db_link",
    "Assembly_db_link",        "Citation_keyword",   "Related_entries",              "Experiment_list",
    "Experiment",              "NMR_spectrometer_list", "NMR_spectrometer_view",
};

// Items the archive gives values of its own: the entry's code, and the frame's category,
// which the archive writes from its own tables.
const std::set<std::string> kArchiveOwnItems = {"Entry_ID", "Sf_category"};

bool given(const std::string& v) { return !v.empty() && v != "." && v != "?"; }

// The ways the archive's rows of a category differ from the entry's.
std::vector<std::string> differences(const std::string& category, const std::vector<star_rows::Row>& entry,
                                     const std::vector<star_rows::Row>& archive, const std::set<std::string>& skip)
{
    std::vector<std::string> found;
    if (archive.size() != entry.size())
        found.push_back(category + ": " + std::to_string(archive.size()) + " rows, the entry has " +
                        std::to_string(entry.size()));
    for (std::size_t r = 0; r < entry.size() && r < archive.size(); ++r)
        for (const auto& [item, value] : entry[r]) {
            if (!given(value) || kArchiveOwnItems.count(item) || skip.count(category + "." + item)) continue;
            const auto got = archive[r].find(item);
            const std::string now = got == archive[r].end() ? "(no such item)" : got->second;
            if (now != value)
                found.push_back(category + " row " + std::to_string(r) + " " + item + ": \"" + now + "\", not \"" +
                                value + "\"");
        }
    return found;
}

// The test entry with the keywords of its citation and the database links of its assembly,
// which a 3.1 file may carry and the test entries lack.
std::string entry_with_keywords_and_assembly_links()
{
    std::string entry = upload_test::testdata("entry-15000-v3.str");
    const auto after = [&](const std::string& anchor, const std::string& text) {
        const std::size_t at = entry.find(anchor);
        EXPECT_NE(at, std::string::npos) << anchor;
        entry.insert(entry.find("stop_", at) + 5, text);
    };
    after("_Citation_author.Citation_ID",
          "\n\n   loop_\n      _Citation_keyword.Keyword\n      _Citation_keyword.Entry_ID\n"
          "      _Citation_keyword.Citation_ID\n\n      'villin headpiece' 15000 1\n      fluorine 15000 1\n\n   stop_\n");
    after("_Entity_assembly.Assembly_ID",
          "\n\n   loop_\n      _Assembly_db_link.Author_supplied\n      _Assembly_db_link.Database_code\n"
          "      _Assembly_db_link.Accession_code\n      _Assembly_db_link.Entry_mol_name\n"
          "      _Assembly_db_link.Entry_relation_type\n      _Assembly_db_link.Entry_ID\n"
          "      _Assembly_db_link.Assembly_ID\n\n      yes PDB 2JM0 'Villin headpiece' . 15000 1\n\n   stop_\n");
    return entry;
}

struct EntryCase {
    const char* name;
    std::string content;
    // The file the archive is compared with, in the session folder: the upload itself, or the
    // site's translation of a 2.1 upload.
    const char* reference;
    std::set<std::string> skip; // "Category.item" the site keeps in another shape
    std::vector<const char*> held; // categories of the list the entry must hold
};

TEST(EntryArchive, AnUploadedEntryComesBackWholeInTheArchive)
{
    ASSERT_SITE_LAID_OUT();
    const EntryCase cases[] = {
        {"entry-15000-v3.str", upload_test::testdata("entry-15000-v3.str"), "upload/entry-15000-v3.str", {},
         {"Entity_natural_src", "Entity_experimental_src", "Software", "Vendor", "Task", "Entity_db_link",
          "Related_entries", "Experiment_list", "Experiment", "NMR_spectrometer_list", "NMR_spectrometer_view"}},
        {"keywords.str", entry_with_keywords_and_assembly_links(), "upload/keywords.str", {},
         {"Citation_keyword", "Assembly_db_link"}},
        // 2.1 experiments are save frames of their own; the site keeps them as rows of the
        // experiment list, without a framecode each.
        {"entry-15000-v21.str", upload_test::testdata("entry-15000-v21.str"), "entry-15000-v21.str.3.str",
         {"Experiment.Sf_framecode"},
         {"Entity_natural_src", "Entity_experimental_src", "Software", "Vendor", "Task", "Entity_db_link",
          "Experiment"}},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = upload_test::edited_session();
        const std::string dir = finishing_test::session_dir(id);
        const velk_test::RunResult up = upload_test::upload(id, c.name, c.content);
        ASSERT_EQ(up.status, 0) << up.err;
        ASSERT_EQ(upload_test::messages_besides_reports(id), "");
        upload_test::post({{"ufid", id}, {"upload_submit", "CONTINUE DEPOSITION"}}, {});

        const velk_test::RunResult answer =
            finishing_test::run_cgi("casvary", "POST", finishing_test::request_from_page(id, true, "DEPOSIT ENTRY", {{"deposit_anyway", "yes"}}));
        ASSERT_EQ(answer.status, 0) << answer.err;
        const std::string code = finishing_test::cell(id, "Entry", "Assigned_QARN_deposition_code");
        ASSERT_EQ(finishing_test::wait_for_worker(id), "finished " + code + "\n")
            << read_file(dir + "qrn" + code + "_conversion_log.txt");

        const star_rows::Categories entry = star_rows::read(read_file(dir + c.reference));
        const star_rows::Categories archive = star_rows::read(read_file(dir + "qrn" + code + ".nmrif.post.nmrstr"));
        for (const char* category : c.held) EXPECT_TRUE(entry.count(category)) << "the entry holds no " << category;
        for (const char* category : kKeptCategories) {
            if (!entry.count(category)) continue;
            const auto found = archive.find(category);
            const std::vector<star_rows::Row> none;
            for (const std::string& d :
                 differences(category, entry.at(category), found == archive.end() ? none : found->second, c.skip))
                ADD_FAILURE() << d;
        }
    }
}

} // namespace
