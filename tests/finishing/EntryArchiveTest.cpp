// An entry uploaded through drunmel and deposited through casvary, both run as the web server
// runs them, comes back whole in the archive's NMR-STAR file, read back by the tests' own STAR
// reader: an entry of its own (named by its accession number, every save frame with its
// category and framecode, every loop in the frame the tag map puts it in, no reference to a
// frame that is not there), each save frame of the upload under its category and framecode
// with the rows of its loops, and every category of the entry's sources, software, database
// links, keywords, related entries, experiment and spectrometer lists, spectrometers and a
// shift list's experiments with its values.
#include <map>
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
    "Experiment",              "NMR_spectrometer_list", "NMR_spectrometer_view", "NMR_spectrometer",
    "Chem_shift_experiment",
};

// Items the archive gives values of its own: the entry's code, and the frame's category,
// which the archive writes from its own tables.
const std::set<std::string> kArchiveOwnItems = {"Entry_ID", "Sf_category"};

// Items of a shift list's experiments that repeat what the experiment list holds (the
// experiment's sample) or what the frame says (its shift list): the site keeps an experiment
// of a shift list by its ID and name only.
const std::set<std::string> kHeldByTheExperimentList = {
    "Chem_shift_experiment.Sample_ID", "Chem_shift_experiment.Sample_label",
    "Chem_shift_experiment.Assigned_chem_shift_list_ID"};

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
            const std::string tag = category + "." + item;
            if (!given(value) || kArchiveOwnItems.count(item) || skip.count(tag) || kHeldByTheExperimentList.count(tag))
                continue;
            const auto got = archive[r].find(item);
            const std::string now = got == archive[r].end() ? "(no such item)" : got->second;
            if (now != value)
                found.push_back(category + " row " + std::to_string(r) + " " + item + ": \"" + now + "\", not \"" +
                                value + "\"");
        }
    return found;
}

// The tag map's saveframe category of each NMR-STAR tag category, read from the site's map
// by the tests' own reader.
std::map<std::string, std::string> saveframe_categories()
{
    std::map<std::string, std::string> map;
    const star_rows::Categories tags = star_rows::read(read_file(velk_test::source_path("site/config/dict.cif")));
    for (const star_rows::Row& row : tags.at("Tag_map")) map[row.at("Star_tag_category")] = row.at("Saveframe_category");
    return map;
}

// The rows of each category in a frame, its free tags' row included.
std::map<std::string, std::size_t> rows_by_category(const star_rows::Frame& f)
{
    std::map<std::string, std::size_t> rows;
    for (const star_rows::Loop& l : f.loops) rows[l.category] += l.rows.size();
    return rows;
}

// What keeps the archive file from being an NMR-STAR entry of its own: its block and
// Entry.ID are not the accession number, a frame lacks its category or framecode or holds a
// category the tag map puts elsewhere, an Entry_ID is not the accession number, or a
// framecode reference names no frame of the file.
std::vector<std::string> shape_faults(const star_rows::Document& archive, const std::string& accession)
{
    std::vector<std::string> found;
    const std::map<std::string, std::string> map = saveframe_categories();
    if (archive.block != accession) found.push_back("data block data_" + archive.block);
    std::set<std::string> framecodes;
    for (const star_rows::Frame& f : archive.frames) framecodes.insert(f.own("Sf_framecode"));
    for (const star_rows::Frame& f : archive.frames) {
        const std::string where = "save_" + f.name;
        if (f.name.empty()) found.push_back("data outside every save frame");
        const std::string category = f.own("Sf_category");
        // A null framecode ("?") names no frame: a blank row written as a frame of its own.
        if (category.empty() || !given(f.own("Sf_framecode"))) found.push_back(where + " lacks Sf_category or Sf_framecode");
        std::vector<std::string> categories = f.freeOrder;
        for (const star_rows::Loop& l : f.loops) categories.push_back(l.category);
        for (const std::string& c : categories)
            if (map.count(c) && map.at(c) != category)
                found.push_back(where + " (" + category + ") holds " + c + ", which belongs in " + map.at(c));
        for (const std::string& r : f.references)
            if (!framecodes.count(r)) found.push_back(where + " refers to $" + r + ", which no frame is");
        auto entry_ids = [&](const star_rows::Row& row, const std::string& c) {
            const auto id = row.find("Entry_ID");
            if (id != row.end() && id->second != accession) found.push_back(where + " " + c + ".Entry_ID " + id->second);
        };
        for (const std::string& c : f.freeOrder) entry_ids(f.free.at(c), c);
        for (const star_rows::Loop& l : f.loops)
            for (const star_rows::Row& row : l.rows) entry_ids(row, l.category);
        if (f.free.count("Entry") && f.value("Entry.ID") != accession) found.push_back("_Entry.ID " + f.value("Entry.ID"));
    }
    return found;
}

// The ways the archive's save frames differ from the entry's: each frame of the entry is in
// the archive under its category and framecode, with as many rows of each loop category the
// site keeps (one the archive writes at all), its framecode references still references.
std::vector<std::string> frame_differences(const star_rows::Document& entry, const star_rows::Document& archive)
{
    std::vector<std::string> found;
    std::set<std::string> kept;
    std::map<std::pair<std::string, std::string>, const star_rows::Frame*> byName;
    for (const star_rows::Frame& f : archive.frames) {
        for (const star_rows::Loop& l : f.loops) kept.insert(l.category);
        byName[{f.own("Sf_category"), f.own("Sf_framecode")}] = &f;
    }
    for (const star_rows::Frame& f : entry.frames) {
        const std::pair<std::string, std::string> key{f.own("Sf_category"), f.own("Sf_framecode")};
        const std::string where = "save_" + f.name + " (" + key.first + ")";
        const auto found_frame = byName.find(key);
        if (found_frame == byName.end()) {
            found.push_back(where + " is not in the archive");
            continue;
        }
        // A framecode reference the archive writes stays a reference: a "$" lost would leave
        // the archive's reader a plain name.
        for (const std::string& tag : f.referenceTags) {
            const std::size_t dot = tag.find('.');
            if (found_frame->second->holds(tag.substr(0, dot), tag.substr(dot + 1)) &&
                !found_frame->second->referenceTags.count(tag))
                found.push_back(where + " writes " + tag + " without its \"$\"");
        }
        const std::map<std::string, std::size_t> have = rows_by_category(*found_frame->second);
        for (const auto& [category, rows] : rows_by_category(f)) {
            if (!kept.count(category)) continue;
            const auto n = have.find(category);
            if (n == have.end() || n->second != rows)
                found.push_back(where + " " + category + ": " + std::to_string(n == have.end() ? 0 : n->second) +
                                " rows, the entry has " + std::to_string(rows));
        }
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

// Item pairs whose values the 2.1 test entry must give the archive as its 3.1 version does:
// what 2.1 leaves to the reader (isotopes, experiment and sample component IDs, component
// names, the experiments a shift list names) and what it says in other words (the entry's type).
struct SamePairs {
    const char* category;
    const char* key;
    const char* value;
};
const SamePairs kSameInBothVersions[] = {
    {"Atom_chem_shift", "Atom_type", "Atom_isotope_number"},
    {"Experiment", "ID", "Name"},
    {"Chem_shift_experiment", "Experiment_ID", "Experiment_name"},
    {"Sample_component", "ID", "Mol_common_name"},
    {"Entry", "Type", "Type"},
};

std::set<std::pair<std::string, std::string>> pairs_of(const star_rows::Categories& file, const SamePairs& p)
{
    std::set<std::pair<std::string, std::string>> found;
    if (!file.count(p.category)) return found;
    for (const star_rows::Row& row : file.at(p.category)) {
        const auto key = row.find(p.key), value = row.find(p.value);
        found.emplace(key == row.end() ? "(none)" : key->second, value == row.end() ? "(none)" : value->second);
    }
    return found;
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
        // The 2.1 entry's experiments, save frames of their own in 2.1, are the rows of its
        // experiment list in 3.1.
        {"entry-15000-v21.str", upload_test::testdata("entry-15000-v21.str"), "entry-15000-v21.str.3.str", {},
         {"Entity_natural_src", "Entity_experimental_src", "Software", "Vendor", "Task", "Entity_db_link",
          "Experiment"}},
    };
    std::map<std::string, star_rows::Categories> archives;
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = upload_test::edited_session();
        const std::string dir = finishing_test::session_dir(id);
        const velk_test::RunResult up = upload_test::upload(id, c.name, c.content);
        ASSERT_EQ(up.status, 0) << up.err;
        ASSERT_EQ(upload_test::messages_besides_reports(id), "");
        upload_test::post({{"ufid", id}, {"upload_submit", "CONTINUE DEPOSITION"}}, {});
        // The entry files hold no contact address, and a deposit needs one: the depositor
        // gives it as on the contact form.
        finishing_test::set_cells(id, "Contact_person", {{"Email_address", 0, "ada@example.org"}});

        const velk_test::RunResult answer =
            finishing_test::run_cgi("casvary", "POST", finishing_test::request_from_page(id, true, "DEPOSIT ENTRY", {{"deposit_anyway", "yes"}}));
        ASSERT_EQ(answer.status, 0) << answer.err;
        const std::string code = finishing_test::cell(id, "Entry", "Assigned_QARN_deposition_code");
        ASSERT_EQ(finishing_test::wait_for_worker(id), "finished " + code + "\n")
            << read_file(dir + "qrn" + code + "_conversion_log.txt");

        const std::string entryText = read_file(dir + c.reference);
        const std::string archiveText = read_file(dir + "qrn" + code + ".nmrif.post.nmrstr");
        const star_rows::Document entryFrames = star_rows::document(entryText);
        const star_rows::Document archiveFrames = star_rows::document(archiveText);
        for (const std::string& d : shape_faults(archiveFrames, finishing_test::cell(id, "Entry", "Assigned_QARN_ID")))
            ADD_FAILURE() << d;
        for (const std::string& d : frame_differences(entryFrames, archiveFrames)) ADD_FAILURE() << d;

        const star_rows::Categories entry = star_rows::read(entryText);
        const star_rows::Categories archive = star_rows::read(archiveText);
        archives[c.name] = archive;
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
    for (const SamePairs& p : kSameInBothVersions) {
        SCOPED_TRACE(std::string(p.category) + "." + p.key + " with " + p.value);
        const auto fromV3 = pairs_of(archives["entry-15000-v3.str"], p);
        EXPECT_FALSE(fromV3.empty());
        EXPECT_EQ(pairs_of(archives["entry-15000-v21.str"], p), fromV3);
    }
}

} // namespace
