// An entry uploaded through drunmel and deposited through casvary, both run as the web server
// runs them, comes back whole in the archive's NMR-STAR file, read back by the tests' own STAR
// reader: an entry of its own (named by its accession number, every save frame with its
// category and framecode, every loop in the frame the tag map puts it in, no reference to a
// frame that is not there), each save frame of the upload under its category and framecode
// with the rows of its loops, and every category of the entry's sources, software, database
// links, keywords, related entries, experiment and spectrometer lists, spectrometers and a
// shift list's experiments with its values. A 2.1 entry gives the archive what its 3.1 form
// gives: a 3.x entry whose shifts are tied to their entity, sequence position and list, whose
// sample components are named and whose loops are all there, with values as the file gives them.
#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "../upload/UploadSite.h"
#include "FinishingSite.h"
#include "GemmiFrames.h"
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
    std::set<std::string> framecodes, names;
    for (const star_rows::Frame& f : archive.frames) {
        // Each save frame has a name and a framecode of its own: a reference finds one frame.
        if (!names.insert(f.name).second) found.push_back("two save frames save_" + f.name);
        if (!framecodes.insert(f.own("Sf_framecode")).second)
            found.push_back("two save frames of the framecode " + f.own("Sf_framecode"));
    }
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

// The links the archive writes in a category of the 3.1 test entry that the test entry does not
// have there, and any structure-descriptor tag it lacks: the archive's own invention. A link
// is named after a category of save frames (one with a framecode) + "_ID".
std::vector<std::string> tags_beyond_the_test_entry(const star_rows::Categories& archive)
{
    static const star_rows::Categories entry = star_rows::read(upload_test::testdata("entry-15000-v3.str"));
    std::set<std::string> links;
    for (const auto& [category, rows] : archive)
        if (!rows.empty() && rows[0].count("Sf_framecode")) links.insert(category + "_ID");
    std::vector<std::string> found;
    for (const auto& [category, rows] : archive) {
        const auto held = entry.find(category);
        if (held == entry.end()) continue;
        std::set<std::string> items;
        for (const star_rows::Row& row : held->second)
            for (const auto& [item, value] : row) items.insert(item);
        std::set<std::string> beyond;
        for (const star_rows::Row& row : rows)
            for (const auto& [item, value] : row)
                if (!items.count(item) && (links.count(item) || category == "Chem_comp_descriptor")) beyond.insert(item);
        for (const std::string& item : beyond) found.push_back("_" + category + "." + item + " is no tag of the test entry");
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

// `text` put into `entry` after the first "stop_" (or the end of the line) that follows `anchor`.
void insert_after(std::string& entry, const std::string& anchor, const char* end, const std::string& text)
{
    const std::size_t at = entry.find(anchor);
    ASSERT_NE(at, std::string::npos) << anchor;
    entry.insert(entry.find(end, at) + std::strlen(end), text);
}

// `text` in the place of the first `old` in `entry`.
void replace_first(std::string& entry, const std::string& old, const std::string& text)
{
    const std::size_t at = entry.find(old);
    ASSERT_NE(at, std::string::npos) << old;
    entry.replace(at, old.size(), text);
}

// The test entry with the keywords of its citation, the database links of its assembly, the
// biological function of its entity, a buffer and a salt in its first sample and the vector of
// its experimental source, which a 3.1 file may carry and the test entries lack.
std::string entry_with_keywords_and_assembly_links()
{
    std::string entry = upload_test::testdata("entry-15000-v3.str");
    insert_after(entry, "_Citation_author.Citation_ID", "stop_",
                 "\n\n   loop_\n      _Citation_keyword.Keyword\n      _Citation_keyword.Entry_ID\n"
                 "      _Citation_keyword.Citation_ID\n\n      'villin headpiece' 15000 1\n      fluorine 15000 1\n\n   stop_\n");
    insert_after(entry, "_Entity_assembly.Assembly_ID", "stop_",
                 "\n\n   loop_\n      _Assembly_db_link.Author_supplied\n      _Assembly_db_link.Database_code\n"
                 "      _Assembly_db_link.Accession_code\n      _Assembly_db_link.Entry_mol_name\n"
                 "      _Assembly_db_link.Entry_relation_type\n      _Assembly_db_link.Entry_ID\n"
                 "      _Assembly_db_link.Assembly_ID\n\n      yes PDB 2JM0 'Villin headpiece' . 15000 1\n\n   stop_\n");
    insert_after(entry, "_Entity_db_link.Entity_ID", "stop_",
                 "\n\n   loop_\n      _Entity_biological_function.Biological_function\n"
                 "      _Entity_biological_function.Entry_ID\n      _Entity_biological_function.Entity_ID\n\n"
                 "      'actin binding' 15000 1\n      'F-actin bundling' 15000 1\n\n   stop_\n");
    insert_after(entry, "1 F5-Phe-cVHP 'natural abundance'", "\n",
                 "      2 D2O 'natural abundance' . . . . . . 10 . . % . . . . 15000 1\n"
                 "      3 'potassium phosphate' 'natural abundance' . . . . . . 20 . . mM . . . . 15000 1\n");
    // The experimental source's 28th item is its Vector_name.
    std::string source = "1 1 $F5-Phe-cVHP . 'chemical synthesis'";
    for (int item = 6; item < 28; ++item) source += " .";
    replace_first(entry, source + " .", source + " pET-28a");
    return entry;
}

// The same in NMR-STAR 2.1, which has no database links of an assembly.
std::string v21_entry_with_keywords()
{
    std::string entry = upload_test::testdata("entry-15000-v21.str");
    insert_after(entry, "_PubMed_ID", "\n", "\n   loop_\n      _Keyword\n\n      'villin headpiece'\n      fluorine\n\n   stop_\n");
    insert_after(entry, "_Mol_thiol_state", "\n",
                 "\n   loop_\n      _Biological_function\n\n      'actin binding'\n      'F-actin bundling'\n\n   stop_\n");
    insert_after(entry, "$F5-Phe-cVHP 4 mM 'natural abundance'", "\n",
                 "      D2O 10 % 'natural abundance'\n      'potassium phosphate' 20 mM 'natural abundance'\n");
    replace_first(entry, "$F5-Phe-cVHP 'chemical synthesis' . . . . . ", "$F5-Phe-cVHP 'chemical synthesis' . . . . pET-28a");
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

// Rows whose items a 2.1 upload must give the archive as the 3.1 upload of the same entry
// gives them, row by row: the entry's method as the file states it (2.1 by its samples' type),
// the entity each refers to, a sample's components with their names, and the loops 2.1 holds
// of its own.
struct SameRows {
    const char* category;
    std::vector<const char*> items;
};
const SameRows kSameRowsInBothVersions[] = {
    {"Entry", {"Experimental_method", "Experimental_method_subtype"}},
    {"Entry_experimental_methods", {"Method", "Subtype"}},
    {"Entity_assembly", {"ID", "Entity_assembly_name", "Entity_ID", "Entity_label"}},
    {"Entity_natural_src", {"ID", "Entity_ID", "Entity_label", "Organism_name_common", "NCBI_taxonomy_ID"}},
    {"Entity_experimental_src",
     {"ID", "Entity_ID", "Entity_label", "Production_method", "Vector_name", "PDBview_host_org_vector_name"}},
    {"Sample", {"ID", "Type"}},
    {"Sample_component",
     {"ID", "Mol_common_name", "Entity_ID", "Entity_label", "Isotopic_labeling", "Concentration_val",
      "Concentration_val_units"}},
    {"Citation_keyword", {"Keyword"}},
    {"Entity_biological_function", {"Biological_function"}},
};

// The items of the shifts that tie each to its entity, its place in the sequence and its list,
// which the 2.1 upload must give every shift as the 3.1 upload gives the shifts of the same
// residue (the 3.1 form names some atoms otherwise and holds more of them).
const char* const kShiftLinks[] = {"Entity_assembly_ID", "Entity_ID", "Comp_index_ID", "Seq_ID", "Auth_seq_ID",
                                   "Assigned_chem_shift_list_ID"};

std::string item_of(const star_rows::Row& row, const std::string& item)
{
    const auto found = row.find(item);
    return found == row.end() ? "(no such item)" : found->second;
}

// The ways the 2.1 upload's archive falls short of the 3.1 upload's archive of the same entry.
std::vector<std::string> version_differences(const star_rows::Categories& v3, const star_rows::Categories& v21)
{
    std::vector<std::string> found;
    const auto rows = [](const star_rows::Categories& file, const std::string& category) {
        const auto it = file.find(category);
        return it == file.end() ? std::vector<star_rows::Row>{} : it->second;
    };
    for (const auto* file : {&v3, &v21})
        if (item_of(rows(*file, "Entry").at(0), "NMR_STAR_version").rfind("3.", 0) != 0)
            found.push_back(std::string(file == &v3 ? "3.1" : "2.1") + " upload: NMR-STAR version " +
                            item_of(rows(*file, "Entry").at(0), "NMR_STAR_version"));
    for (const SameRows& same : kSameRowsInBothVersions) {
        const std::vector<star_rows::Row> a = rows(v3, same.category), b = rows(v21, same.category);
        if (a.size() != b.size())
            found.push_back(std::string(same.category) + ": " + std::to_string(b.size()) + " rows, " +
                            std::to_string(a.size()) + " from the 3.1 upload");
        for (std::size_t r = 0; r < a.size() && r < b.size(); ++r)
            for (const char* item : same.items)
                if (item_of(a[r], item) != item_of(b[r], item))
                    found.push_back(std::string(same.category) + " row " + std::to_string(r) + " " + item + ": \"" +
                                    item_of(b[r], item) + "\", from the 3.1 upload \"" + item_of(a[r], item) + "\"");
    }
    for (const star_rows::Row& row : rows(v21, "Sample_component"))
        if (!given(item_of(row, "Mol_common_name"))) found.push_back("a sample component without a name");
    // Shifts are many: each item is named once, with the number of shifts it is wrong in and
    // the first of them.
    std::map<std::string, star_rows::Row> residues;
    for (const star_rows::Row& row : rows(v3, "Atom_chem_shift")) residues[item_of(row, "Comp_index_ID")] = row;
    std::map<std::string, std::pair<std::size_t, std::string>> wrong; // item -> count, the first
    const auto note = [&](const std::string& item, const std::string& text) {
        auto& [count, first] = wrong[item];
        if (count++ == 0) first = text;
    };
    for (const star_rows::Row& row : rows(v21, "Atom_chem_shift")) {
        const std::string shift = "shift " + item_of(row, "ID");
        const auto residue = residues.find(item_of(row, "Comp_index_ID"));
        if (residue == residues.end()) {
            note("Comp_index_ID", shift + " of a residue the 3.1 upload has no shift of");
            continue;
        }
        for (const char* item : kShiftLinks)
            if (item_of(row, item) != item_of(residue->second, item))
                note(item, shift + ": \"" + item_of(row, item) + "\", from the 3.1 upload \"" +
                               item_of(residue->second, item) + "\"");
        for (const char* item : {"Auth_comp_ID", "Auth_atom_ID"})
            if (!given(item_of(row, item))) note(item, shift + ": none");
    }
    for (const auto& [item, w] : wrong)
        found.push_back("Atom_chem_shift." + item + " wrong in " + std::to_string(w.first) + " shifts, the first " + w.second);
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
    const char* vectorName = "?"; // the session's Entity_experimental_src.Vector_name after the upload
};

TEST(EntryArchive, AnUploadedEntryComesBackWholeInTheArchive)
{
    ASSERT_SITE_LAID_OUT();
    const EntryCase cases[] = {
        {"entry-15000-v3.str", upload_test::testdata("entry-15000-v3.str"), "upload/entry-15000-v3.str", {},
         {"Entity_natural_src", "Entity_experimental_src", "Software", "Vendor", "Task", "Entity_db_link",
          "Related_entries", "Experiment_list", "Experiment", "NMR_spectrometer_list", "NMR_spectrometer_view"}},
        {"keywords.str", entry_with_keywords_and_assembly_links(), "upload/keywords.str", {},
         {"Citation_keyword", "Assembly_db_link"}, "pET-28a"},
        // The 2.1 entry's experiments, save frames of their own in 2.1, are the rows of its
        // experiment list in 3.1.
        {"entry-15000-v21.str", upload_test::testdata("entry-15000-v21.str"), "entry-15000-v21.str.3.str", {},
         {"Entity_natural_src", "Entity_experimental_src", "Software", "Vendor", "Task", "Entity_db_link",
          "Experiment"}},
        {"keywords-v21.str", v21_entry_with_keywords(), "keywords-v21.str.3.str", {},
         {"Citation_keyword", "Entity_biological_function", "Sample_component"}, "pET-28a"},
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
        // The vector's name is where the form of the experimental source shows it.
        EXPECT_EQ(finishing_test::cell(id, "Entity_experimental_src", "Vector_name"), c.vectorName);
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
        for (const std::string& d : tags_beyond_the_test_entry(star_rows::read(archiveText))) ADD_FAILURE() << d;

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
    // Each 2.1 entry against its 3.1 form, as deposited.
    for (const auto& [v3, v21] : {std::pair{"entry-15000-v3.str", "entry-15000-v21.str"}, {"keywords.str", "keywords-v21.str"}}) {
        SCOPED_TRACE(v21);
        EXPECT_EQ(archives[v21].at("Atom_chem_shift").size(), 310u);
        for (const std::string& d : version_differences(archives[v3], archives[v21])) ADD_FAILURE() << d;
    }
}

// Items that an NMR depositor gives and an annotator checks, and the columns that tie each row
// to its entry's frames: every one an uploaded entry holds with a value is in the archive with
// the entry's value, row by row.
const char* const kCoreFacts[] = {
    "Sample.Solvent_system", "Sample.Details", "Sample_component.Isotopic_labeling", "Citation.DOI",
    "Citation.Journal_issue", "Citation.Page_first", "Citation.Page_last", "Citation.Type", "Entity.Fragment",
    "Entity.Details", "Entity_biological_function.Biological_function", "Assigned_chem_shift_list.Chem_shift_1H_err",
    "Assigned_chem_shift_list.Chem_shift_13C_err", "Assigned_chem_shift_list.Chem_shift_15N_err",
    "Chem_shift_ref.External_ref_loc", "Chem_shift_ref.External_ref_sample_geometry", "Chem_shift_ref.External_ref_axis",
    "Chem_comp.Type", "Chem_comp.Three_letter_code", "Chem_comp.Formula_weight", "Chem_comp.Details",
    "Chem_comp_descriptor.Descriptor", "Chem_comp_descriptor.Type",
    // the links
    "Sample_component.Sample_ID", "Sample_component.Entity_ID", "Sample_condition_variable.Sample_condition_list_ID",
    "Assigned_chem_shift_list.Sample_condition_list_ID", "Assigned_chem_shift_list.Chem_shift_reference_ID",
    "Chem_shift_ref.Chem_shift_reference_ID", "Atom_chem_shift.Assigned_chem_shift_list_ID",
    "Entity_assembly.Entity_ID", "Entity_assembly.Asym_ID", "Entity_assembly.Assembly_ID",
    "Citation_author.Citation_ID", "Entity_db_link.Entity_ID", "Experiment.Sample_ID",
};

// The test entry with a value in each core item it leaves null, a biological function of its
// entity, and text of several lines among them.
std::string entry_with_every_core_fact()
{
    std::string entry = upload_test::testdata("entry-15000-v3.str");
    const auto set = [&](const std::string& tag, const std::string& value) {
        const std::size_t at = entry.find("   " + tag + " ");
        EXPECT_NE(at, std::string::npos) << tag;
        const std::size_t end = entry.find('\n', at);
        entry.replace(at, end - at, "   " + tag + " " + value);
    };
    set("_Sample.Solvent_system", "'90% H2O/10% D2O'");
    set("_Sample.Details", "\n;\nThe sample was made twice:\nonce for each labelling.\n;");
    set("_Citation.DOI", "10.9999/example.15000");
    set("_Entity.Fragment", "'headpiece subdomain'");
    set("_Entity.Details", "\n;\nA villin headpiece\nwith a fluorinated phenylalanine.\n;");
    set("_Assigned_chem_shift_list.Chem_shift_1H_err", "0.02");
    set("_Assigned_chem_shift_list.Chem_shift_13C_err", "0.2");
    set("_Assigned_chem_shift_list.Chem_shift_15N_err", "0.3");
    const std::string row = "      H  1 H2O  protons         . . . . ppm 4.773 internal direct   1.0         . . .";
    const std::size_t at = entry.find(row);
    EXPECT_NE(at, std::string::npos);
    entry.replace(at, row.size(),
                  "      H  1 H2O  protons         . . . . ppm 4.773 internal direct   1.0         "
                  "'insert at center of experimental sample tube' cylindrical parallel");
    const std::size_t loop = entry.find("   loop_\n      _Entity_db_link.Author_supplied");
    EXPECT_NE(loop, std::string::npos);
    entry.insert(loop, "   loop_\n      _Entity_biological_function.Biological_function\n"
                       "      _Entity_biological_function.Entry_ID\n      _Entity_biological_function.Entity_ID\n\n"
                       "      'actin bundling' 15000 1\n      'binds F-actin' 15000 1\n\n   stop_\n\n");
    return entry;
}

// Whether the upload page names the tag ("Category.Item") as a value not kept, or its category
// as one the site does not take.
bool named_on_upload_page(const std::string& report, const std::string& category, const std::string& item)
{
    if (report.find("<li>" + category + ": not taken by this site</li>") != std::string::npos) return true;
    const std::string head = "<li>" + category + ": values not kept: ";
    const std::size_t at = report.find(head);
    if (at == std::string::npos) return false;
    const std::string line = report.substr(at, report.find("</li>", at) + 5 - at);
    const std::string tag = "_" + category + "." + item;
    for (const char* after : {",", "</li>"})
        if (line.find(tag + after) != std::string::npos) return true;
    return false;
}

TEST(EntryArchive, EveryValueOfAnUploadedEntryIsArchivedOrNamedOnTheUploadPage)
{
    ASSERT_SITE_LAID_OUT();
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"entry-15000-v3.str", upload_test::testdata("entry-15000-v3.str")},
        {"core-facts.str", entry_with_every_core_fact()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = upload_test::edited_session();
        const std::string dir = finishing_test::session_dir(id);
        ASSERT_EQ(upload_test::upload(id, c.name, c.content).status, 0);
        const std::string report = read_file(upload_test::messages(id));
        ASSERT_EQ(upload_test::messages_besides_reports(id), "");
        upload_test::post({{"ufid", id}, {"upload_submit", "CONTINUE DEPOSITION"}}, {});
        // A deposit needs a contact address, which the entry files do not hold.
        finishing_test::set_cells(id, "Contact_person", {{"Email_address", 0, "ada@example.org"}});

        // The shift file is the upload: the deposit page does not ask for it.
        EXPECT_EQ(finishing_test::cell(id, "Assigned_chem_shift_list", "Data_file_name"), c.name);
        std::string page;
        const std::string request =
            finishing_test::request_from_page(id, true, "DEPOSIT ENTRY", {{"deposit_anyway", "yes"}}, &page);
        EXPECT_EQ(page.find("Shift file"), std::string::npos) << page;
        const velk_test::RunResult answer = finishing_test::run_cgi("casvary", "POST", request);
        ASSERT_EQ(answer.status, 0) << answer.err;
        const std::string code = finishing_test::cell(id, "Entry", "Assigned_QARN_deposition_code");
        ASSERT_EQ(finishing_test::wait_for_worker(id), "finished " + code + "\n")
            << read_file(dir + "qrn" + code + "_conversion_log.txt");
        const star_rows::Categories entry = star_rows::read(c.content);
        const star_rows::Categories archive = star_rows::read(read_file(dir + "qrn" + code + ".nmrif.post.nmrstr"));

        for (const auto& [category, rows] : entry) {
            std::set<std::string> items;
            for (const star_rows::Row& row : rows)
                for (const auto& [item, value] : row)
                    if (given(value)) items.insert(item);
            const auto found = archive.find(category);
            for (const std::string& item : items) {
                bool archived = false;
                for (std::size_t r = 0; found != archive.end() && r < found->second.size() && !archived; ++r) {
                    const auto v = found->second[r].find(item);
                    archived = v != found->second[r].end() && given(v->second);
                }
                EXPECT_TRUE(archived || named_on_upload_page(report, category, item))
                    << "_" << category << "." << item << " is neither archived nor named";
            }
        }
        for (const char* fact : kCoreFacts) {
            const std::string tag = fact;
            const std::string category = tag.substr(0, tag.find('.')), item = tag.substr(tag.find('.') + 1);
            if (!entry.count(category)) continue;
            // Null values compare as one: the archive may write "?" where the entry has ".".
            const auto values = [&](const star_rows::Categories& file) {
                std::vector<std::string> out;
                if (file.count(category))
                    for (const star_rows::Row& row : file.at(category))
                        out.push_back(!row.count(item) ? "(none)" : given(row.at(item)) ? row.at(item) : ".");
                return out;
            };
            const std::vector<std::string> held = values(entry);
            if (std::none_of(held.begin(), held.end(), given)) continue;
            EXPECT_EQ(values(archive), held) << tag;
        }
    }
}

// The test entry with two samples whose framecodes differ in letter case only, an experiment that
// names the entity's frame as its sample (beside the ID of a sample), and one that names its
// sample in other letter case.
std::string entry_with_twin_samples()
{
    std::string entry = upload_test::testdata("entry-15000-v3.str");
    for (std::size_t at; (at = entry.find("selectively_labeled_sample")) != std::string::npos;)
        entry.replace(at, std::strlen("selectively_labeled_sample"), "UNLABELED_SAMPLE");
    const auto replace = [&](const std::string& from, const std::string& to) {
        const std::size_t at = entry.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) entry.replace(at, from.size(), to);
    };
    replace("'2D HNCO'        no . . . . . . . . . . 2 $UNLABELED_SAMPLE", "'2D HNCO'        no . . . . . . . . . . 2 $F5-Phe-cVHP");
    replace("19F-HOESY       no . . . . . . . . . . 1 $unlabeled_sample", "19F-HOESY       no . . . . . . . . . . 1 $Unlabeled_Sample");
    return entry;
}

// An uploaded entry whose frames and labels a reader that compares names exactly would misread,
// deposited: both NMR-STAR archive files name every save frame by its framecode, the twin samples
// by names a reader tells apart, and every link by the name of the frame whose ID is beside it,
// as the tests' reader and gemmi read them. A label that names a frame of another category is
// written as not given, and the sample's ID stored beside it is kept.
TEST(EntryArchive, EveryLinkOfAnUploadedEntryNamesTheFrameOfTheIdBesideIt)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = upload_test::edited_session();
    const std::string dir = finishing_test::session_dir(id);
    const velk_test::RunResult up = upload_test::upload(id, "twins.str", entry_with_twin_samples());
    ASSERT_EQ(up.status, 0) << up.err;
    upload_test::post({{"ufid", id}, {"upload_submit", "CONTINUE DEPOSITION"}}, {});
    finishing_test::set_cells(id, "Contact_person", {{"Email_address", 0, "ada@example.org"}});
    const velk_test::RunResult answer = finishing_test::run_cgi(
        "casvary", "POST", finishing_test::request_from_page(id, true, "DEPOSIT ENTRY", {{"deposit_anyway", "yes"}}));
    ASSERT_EQ(answer.status, 0) << answer.err;
    const std::string code = finishing_test::cell(id, "Entry", "Assigned_QARN_deposition_code");
    ASSERT_EQ(finishing_test::wait_for_worker(id), "finished " + code + "\n");

    // The sample label and ID of each experiment, in order.
    const std::vector<std::pair<std::string, std::string>> samples = {
        {"unlabeled_sample", "1"},   {"unlabeled_sample", "1"},   {"unlabeled_sample", "1"},
        {"unlabeled_sample", "1"},   {"unlabeled_sample", "1"},   {"UNLABELED_SAMPLE_2", "2"},
        {"?", "2"},                  {"UNLABELED_SAMPLE_2", "2"}, {"UNLABELED_SAMPLE_2", "2"},
        {"UNLABELED_SAMPLE_2", "2"}, {"unlabeled_sample", "1"}};
    const std::string gemmi = gemmi_frames::program();
    for (const char* file : {".str", ".nmrif.post.nmrstr"}) {
        SCOPED_TRACE(file);
        const std::string star = read_file(dir + "qrn" + code + file);
        const star_rows::Document doc = star_rows::document(star);
        for (const std::string& d : shape_faults(doc, finishing_test::cell(id, "Entry", "Assigned_QARN_ID")))
            ADD_FAILURE() << d;
        const std::vector<star_rows::Row> experiments = star_rows::read(star)["Experiment"];
        std::vector<std::pair<std::string, std::string>> archived;
        for (const star_rows::Row& e : experiments) archived.emplace_back(e.at("Sample_label"), e.at("Sample_ID"));
        EXPECT_EQ(archived, samples);
        if (gemmi.empty()) continue;
        velk_test::TempDir scratch;
        const gemmi_frames::Reading read = gemmi_frames::read(gemmi, star, scratch);
        ASSERT_TRUE(read.read) << read.error;
        EXPECT_EQ(read.frames.size(), doc.frames.size());
        EXPECT_EQ(gemmi_frames::faults(read), std::vector<std::string>{});
    }
    if (gemmi.empty()) GTEST_SKIP() << "gemmi is not installed: the archive was read by the tests' own reader only";
}

} // namespace
