// Insertion of a converted upload whose shift table holds N rows into a session prepared
// from the site's view and dictionary; reports the time per insertion and the peak memory.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>

#include "CategoryState.h"
#include "CifBuilder.h"
#include "CifFileObj.h"
#include "CifViewObj.h"
#include "UploadInsertion.h"
#include "VelkGlobals.h"

// POSIX leaves this declaration to the program; PrepareSite passes it on so that the dictionary
// compiler runs with the benchmark's own environment.
extern char** environ;

namespace {

// The session's data block: PristineSession creates it and then fills it under the same name. The
// converted upload uses a block name of its own, "upload".
const char* kBlock = "entry";

// The static local makes one temporary folder per process, on first use, and all the generated
// files go into it through In.
const std::string& Folder() {
    static const std::string path = [] {
        // mkdtemp writes the final name over the X characters, so it needs a modifiable buffer
        // rather than a literal.
        std::string dirTemplate =
            (std::filesystem::temp_directory_path() / "insertbenchXXXXXX").string();
        const char* dir = mkdtemp(dirTemplate.data());
        if (dir == nullptr) std::abort();
        return std::string(dir);
    }();
    return path;
}

std::string In(const std::string& name) { return Folder() + "/" + name; }

// The site's dictionary compiled and its view built, once.
void PrepareSite() {
    // The benchmark function is entered once for each size, and again while the library settles
    // the iteration count, so the costly preparation is guarded.
    static bool done = false;
    if (done) return;
    // Setting the flag before the work is enough because a failed compiler run aborts the process.
    done = true;
    const std::string compiler = std::string(VELK_BIN_DIR) + "/dictcompile";
    const std::string out = In("cif_qarn.dic.odb");
    const std::string dic = std::string(VELK_SOURCE_DIR) + "/site/config/cif_qarn.dic";
    // posix_spawn wants an array of char pointers ending in null. The casts only drop const, and
    // the strings behind them live until the child has been waited for.
    char* argv[] = {const_cast<char*>(compiler.c_str()), const_cast<char*>("-o"),
                    const_cast<char*>(out.c_str()), const_cast<char*>(dic.c_str()), nullptr};
    pid_t pid = 0;
    int status = 0;
    // The order matters: waitpid needs the pid that a successful spawn filled in. A status of 0
    // means that the child exited normally with code 0.
    if (posix_spawn(&pid, compiler.c_str(), nullptr, nullptr, argv, environ) != 0 ||
        waitpid(pid, &status, 0) != pid || status != 0)
        std::abort();
    {
        // This constructor form takes the CIF text and the table file to write. The view is closed
        // before the later three-argument constructors open the same file.
        CifViewObj builder((std::string(VELK_SOURCE_DIR) + "/site/config/View-qarn.cif").c_str(),
                           In("View-db.odb").c_str(), "viewqarn", 0);
        builder.Close();
    }
    velk_set_text(VELK_VIEW_OBJECT_FILE_PATH, In("View-db.odb").c_str());
    velk_set_text(VELK_VIEW_NAME, "viewqarn");
}

// A converted upload: one shift list and `rows` assigned shifts.
std::string ConvertedFile(int rows) {
    // The row count is part of the name, so each size has its own input file.
    const std::string path = In("shifts-" + std::to_string(rows) + ".nmrif");
    std::ofstream f(path);
    f << "data_upload\n_Assigned_chem_shift_list.Sf_ID 1\n_Assigned_chem_shift_list.Sf_framecode shifts\n"
         "loop_\n_Atom_chem_shift.Sf_ID\n_Atom_chem_shift.ID\n_Atom_chem_shift.Comp_index_ID\n"
         "_Atom_chem_shift.Comp_ID\n_Atom_chem_shift.Atom_ID\n_Atom_chem_shift.Atom_type\n"
         "_Atom_chem_shift.Atom_isotope_number\n_Atom_chem_shift.Val\n_Atom_chem_shift.Val_err\n"
         "_Atom_chem_shift.Ambiguity_code\n_Atom_chem_shift.Entry_ID\n";
    static const char* const atoms[] = {"H", "HA", "N", "CA", "CB"};
    // Five atoms make one residue. For i = 7 the row is "1 8 2 ALA N N 15 8.07 0.02 1 15000": ID
    // 8, residue 7 / 5 + 1 = 2, atom "N" with isotope 15. The eleven values must keep the order of
    // the eleven tags above.
    for (int i = 0; i < rows; ++i)
        f << "1 " << i + 1 << ' ' << i / 5 + 1 << " ALA " << atoms[i % 5] << ' '
          << atoms[i % 5][0] << ' ' << (atoms[i % 5][0] == 'H' ? 1 : atoms[i % 5][0] == 'N' ? 15 : 13)
          << ' ' << 8.0 + (i % 100) * 0.01 << " 0.02 1 15000\n";
    return path;
}

// The session as the editor leaves it: every table of the view, one row of "?" each.
std::string PristineSession() {
    const std::string path = In("pristine.odb");
    CifViewObj view(In("View-db.odb").c_str(), "viewqarn", 0);
    {
        // The first pass creates the file with nothing but an empty block; the file is then
        // reopened for update so that the view's tables can be added to that block.
        CifFileObj file(path.c_str(), WRITE_MODE, 140, "?", 0, 0);
        file.AddDataBlock(kBlock);
        file.CloseFile(TblFileObj::MAKE_BIN, 0);
    }
    CifFileObj file(path.c_str(), UPDATE_MODE, 140, "?", 0, 0);
    sync_categories_to_view(&view, &file, kBlock);
    file.CloseFile(TblFileObj::MAKE_BIN, 0);
    return path;
}

// Dictionary, view and input files are prepared outside the loop; an iteration times opening the
// session, inserting and writing it back.
void BM_InsertConvertedShifts(benchmark::State& state) {
    PrepareSite();
    const int rows = static_cast<int>(state.range(0));
    const std::string converted = ConvertedFile(rows);
    const std::string pristine = PristineSession();
    const std::string session = In("Table-db.odb");
    CifBuilder dict(In("cif_qarn.dic.odb").c_str());
    dict.BuildDictionaryList();
    dict.SetContext("cif_qarn.dic");
    CifViewObj view(In("View-db.odb").c_str(), "viewqarn", 0);
    for (auto _ : state) {
        state.PauseTiming();
        // Insertion changes the session file, so each iteration starts from a fresh copy;
        // otherwise it would meet the rows of the previous one.
        std::filesystem::copy_file(pristine, session, std::filesystem::copy_options::overwrite_existing);
        state.ResumeTiming();
        CifFileObj file(session.c_str(), UPDATE_MODE, 140, "?", 0, 0);
        std::ostringstream out;
        // Receives the insertion's messages; the benchmark judges only by the return value, where
        // 1 means success.
        CifString msgs("");
        if (boilerplate_insert(out, dict, &view, &file, converted.c_str(), Folder().c_str(), false,
                               false, true, msgs) != 1)
            state.SkipWithError("insertion failed");
        file.CloseFile(TblFileObj::MAKE_BIN, 0);
    }
    // Gives the library the N for the linear fit requested at registration.
    state.SetComplexityN(rows);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Kilobytes to megabytes. The figure is the peak of the whole process so far, not of this size
    // alone.
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
// Each size doubles the last, so linear cost shows as doubled time. The ascending order also
// matters for the memory figure, since a larger size run earlier would hide the peak of a smaller
// one.
BENCHMARK(BM_InsertConvertedShifts)
    ->Arg(5000)->Arg(10000)->Arg(20000)->Arg(40000)
    ->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

} // namespace
