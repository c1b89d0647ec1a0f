// Completeness of a whole session and the category list written from it: the demonstration
// site's view widened to 60 categories, its dictionary, and an entry whose assigned shift
// list holds 20,000 rows.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "CategoryMenu.h"
#include "CategoryState.h"
#include "CifBuilder.h"
#include "CifFileObj.h"
#include "CifViewObj.h"
#include "Completeness.h"
#include "ISTable.h"
#include "QarnUtils.h"
#include "VelkGlobals.h"
#include "WebEscape.h"

namespace {

constexpr int kShiftRows = 20000;
constexpr int kExtraGroups = 10;
constexpr int kCategoriesPerExtraGroup = 3; // with the site's 31 categories: 61
// The data block that the shift table is written to and that both the category sync and the
// completeness measure name.
const char* kBlock = "new_entry";

// Reads in chunks of up to 64 KiB until fread gives nothing more. A file that cannot be opened
// yields an empty string rather than an error; WideView then stops at its first InsertBefore,
// because no marker is found.
std::string ReadText(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        char buffer[65536];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

// Replaces whatever the path held. The text goes out through fputs, so it must hold no NUL byte,
// which would end it early.
void WriteText(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) std::abort();
    std::fputs(text.c_str(), f);
    std::fclose(f);
}

// The markers start with the newline in front of "loop_", so the rows land at the end of what
// precedes that loop and extend the one before it. Each row has to bring its own closing newline.
// A missing marker aborts, since a view without the extra rows would measure something smaller.
void InsertBefore(std::string& text, const std::string& marker, const std::string& rows) {
    const std::size_t at = text.find(marker);
    if (at == std::string::npos) std::abort();
    text.insert(at, rows);
}

// The site's view with extra replicable groups of three categories each.
std::string WideView() {
    std::string text = ReadText(std::string(VELK_SOURCE_DIR) + "/site/config/View-qarn.cif");
    std::string groups, categories, items;
    // Group 0, for instance, becomes bench_group_0 with the categories Bench_0_0, Bench_0_1 and
    // Bench_0_2. The names must agree across the three row lists, as category rows point to groups
    // and item rows to categories.
    for (int g = 0; g < kExtraGroups; ++g) {
        const std::string group = "bench_group_" + std::to_string(g);
        groups += " " + group + " 'Bench group " + std::to_string(g) + "' Y 'Extra data' G0 . Y .\n";
        for (int c = 0; c < kCategoriesPerExtraGroup; ++c) {
            const std::string cat = "Bench_" + std::to_string(g) + "_" + std::to_string(c);
            categories += " " + group + " " + cat + " '" + cat + "' Y T5 1\n";
            items += " " + cat + " '_" + cat + ".Sf_ID' Id H . 1 N Y\n";
            // The first category of each group gets a fourth item, so a group adds 4 + 3 + 3 = 10
            // items and the ten groups 100.
            if (c == 0) items += " " + cat + " '_" + cat + ".Sf_framecode' Name Y . 1 Y N\n";
            items += " " + cat + " '_" + cat + ".Label' Label Y . 1 N N\n";
            items += " " + cat + " '_" + cat + ".Note' Note N . 1 N N\n";
        }
    }
    InsertBefore(text, "\nloop_\n_jeq_view_category.view_group_id", groups);
    InsertBefore(text, "\nloop_\n_jeq_view_item.category_id", categories);
    InsertBefore(text, "\nloop_\n_enumeration_ties.category_id", items);
    return text;
}

// Makes rows that cycle through six atoms per residue and five residue names. Row i = 7 gets ID 8,
// residue number 2 (GLY), atom CB and the value 10 + 7 * 0.137 = 10.959. The table comes from new,
// and TheSite passes it straight to WriteTable.
ISTable* ShiftTable() {
    static const char* const columns[] = {"Sf_ID", "ID", "Entity_assembly_ID", "Comp_index_ID",
                                          "Comp_ID", "Atom_ID", "Atom_type",
                                          "Atom_isotope_number", "Val", "Val_err",
                                          "Ambiguity_code"};
    static const char* const atoms[][3] = {{"CA", "C", "13"}, {"CB", "C", "13"}, {"H", "H", "1"},
                                           {"N", "N", "15"},  {"C", "C", "13"},  {"HA", "H", "1"}};
    static const char* const residues[] = {"ALA", "GLY", "SER", "LEU", "VAL"};
    auto* t = new ISTable("Atom_chem_shift");
    for (const char* c : columns) t->AddColumn(c);
    for (int i = 0; i < kShiftRows; ++i) {
        const auto& atom = atoms[i % 6];
        char val[32];
        // Values repeat after 977 rows and run from 10.000 to 143.712, well within the buffer.
        std::snprintf(val, sizeof val, "%.3f", 10.0 + (i % 977) * 0.137);
        // The cells stand in the order of the columns array; a column added there needs its cell
        // at the same place here.
        const std::string cells[] = {"0", std::to_string(i + 1), "1", std::to_string(i / 6 + 1),
                                     residues[(i / 6) % 5], atom[0], atom[1], atom[2], val, "0.02", "1"};
        ReVarCifArray<CifString> row;
        for (const std::string& c : cells) row.Add(CifString(c.c_str()));
        t->InsertRow(row, t->GetNumRows());
    }
    return t;
}

// What both benchmarks work on, opened once and kept until the program ends.
struct Site {
    std::string folder;
    std::unique_ptr<CifViewObj> view;
    std::unique_ptr<CifBuilder> dict;
    std::unique_ptr<CifFileObj> tables;
    std::unique_ptr<QarnUtils> flags;
};

Site& TheSite() {
    // The first benchmark to call this pays for the whole setup, before its timed loop starts;
    // later calls return the same objects. Any step that fails visibly aborts, so no figures come
    // from a half-built site.
    static Site site = [] {
        Site s;
        char dirTemplate[] = "/tmp/completenessbenchXXXXXX";
        if (mkdtemp(dirTemplate) == nullptr) std::abort();
        s.folder = dirTemplate;
        const std::string source = VELK_SOURCE_DIR;
        const std::string dictOdb = s.folder + "/cif_qarn.dic.odb";
        // The command runs through a shell, hence the quoting of each path.
        const std::string compile = sh_quote(std::string(VELK_BIN_DIR) + "/dictcompile") + " -o " +
                                    sh_quote(dictOdb) + " " + sh_quote(source + "/site/config/cif_qarn.dic");
        if (std::system(compile.c_str()) != 0) std::abort();
        s.dict = std::make_unique<CifBuilder>(dictOdb.c_str());
        s.dict->BuildDictionaryList();
        s.dict->SetContext("cif_qarn.dic");
        WriteText(s.folder + "/View-wide.cif", WideView());
        {
            // The first view object turns the CIF text into View-db.odb and is closed before the
            // second one opens that file.
            CifViewObj builder((s.folder + "/View-wide.cif").c_str(), (s.folder + "/View-db.odb").c_str(),
                               "viewqarn", 0);
            builder.Close();
        }
        s.view = std::make_unique<CifViewObj>((s.folder + "/View-db.odb").c_str(), "viewqarn", 0);
        const std::string tables = s.folder + "/Table-db.odb";
        {
            // The entry is filled, saved and destroyed inside this block, so that the session
            // tables are reopened below for reading from a finished file.
            CifFileObj entry(tables.c_str(), 2, 140, "?", 0, 0);
            char* diags = nullptr;
            entry.Read((source + "/site/config/default-entry.cif").c_str(), diags);
            delete[] diags;
            entry.WriteTable(ShiftTable(), kBlock, "Atom_chem_shift");
            // Runs after the shift table is in place, so the sync sees the entry with its 20,000
            // rows.
            sync_categories_to_view(s.view.get(), &entry, kBlock);
            entry.CloseFile(TblFileObj::MAKE_BIN, 0);
        }
        s.tables = std::make_unique<CifFileObj>(tables.c_str(), READ_MODE, 140, "?", 0, 0);
        s.flags = std::make_unique<QarnUtils>((s.folder + "/QarnUtils.odb").c_str());
        velk_set_text(HT_SERVER_ROOT, (s.folder + "/").c_str());
        velk_set_text(VELK_HOME_PATH, "/qarn-velk/");
        return s;
    }();
    return site;
}

void BM_SessionCompleteness(benchmark::State& state) {
    Site& s = TheSite();
    // The group list is fetched once, outside the timed loop, and freed by the unique_ptr.
    std::unique_ptr<ReVarCifArray<CifString>> groups(s.view->GetGroups());
    for (auto _ : state) {
        // One iteration covers every group of the view. The sum has no use of its own; handing it
        // to DoNotOptimize keeps the calls from being dropped.
        double sum = 0;
        for (unsigned g = 0; g < groups->Length(); ++g)
            sum += compute_view_group_completeness(*s.dict, nullptr, s.tables.get(), s.view.get(),
                                                   s.flags.get(), kBlock, (*groups)[g].Text(),
                                                   nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_SessionCompleteness)->Unit(benchmark::kMillisecond);

// Writes the whole list in each iteration from the objects that BM_SessionCompleteness also uses.
// Nothing is reset in between, so the iterations share whatever state those objects keep.
void BM_CategoryMenu(benchmark::State& state) {
    Site& s = TheSite();
    char page[] = "category-list.html";
    char ufid[] = "bench-session";
    for (auto _ : state)
        mk_group_frame_from_view_obj(*s.dict, s.tables.get(), page, ufid, s.view.get(), s.flags.get());
}
BENCHMARK(BM_CategoryMenu)->Unit(benchmark::kMillisecond);

} // namespace
