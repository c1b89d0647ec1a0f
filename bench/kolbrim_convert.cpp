// The table converter as a process on an entry with a 20,000-row chemical-shift table, in
// each direction, with the sample mapping dictionaries: text reading, conversion and writing.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Times kolbrim converting a large shift table between two tag sets, as a child process started
// and waited for once per iteration. The two entry builders share shift_row, so both directions
// carry the same values under different tags. The workspace, made on first use and kept until
// exit, holds the dictionaries and both inputs, and run_kolbrim makes it the child's working
// directory. That is why the benchmarks can name their files without a path, and why the outputs
// land there too.
extern char** environ;

namespace {

constexpr int SHIFT_ROWS = 20000;

// Binary mode keeps the bytes as they are; a file that cannot be opened gives an empty string.
std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_text(const std::string& path, const std::string& text) {
    // The temporary stream closes at the end of this statement, so the file is complete when the
    // function returns.
    std::ofstream(path, std::ios::binary) << text;
}

// One shift row: the residue number, name, atom, type, value and error.
std::string shift_row(int i) {
    static const char* const atoms[][3] = {
        {"H", "H", "8.25"}, {"N", "N", "121.7"}, {"CA", "C", "56.1"}, {"HA", "H", "4.33"}};
    const auto& atom = atoms[i % 4];
    // Four atoms make one residue: i = 5 gives "6 2 ALA N N 121.7 0.02 1", and the last row, i =
    // 19,999, belongs to residue 5000.
    return std::to_string(i + 1) + " " + std::to_string(i / 4 + 1) + " ALA " + atom[0] + " " +
           atom[1] + " " + atom[2] + " 0.02 1";
}

std::string interface_entry() {
    std::string text = "data_15000\n_Entry.ID 15000\n_Entry.Title 'Shift bench'\n\nloop_\n";
    // The tags must follow the order of shift_row's eight values; the ninth, Sf_ID, takes the 9
    // added to the row below.
    for (const char* c : {"ID", "Comp_index_ID", "Comp_ID", "Atom_ID", "Atom_type", "Val",
                          "Val_err", "Assigned_chem_shift_list_ID", "Sf_ID"}) {
        text += std::string("_Atom_chem_shift.") + c + "\n";
    }
    for (int i = 0; i < SHIFT_ROWS; ++i) {
        text += shift_row(i) + " 9\n";
    }
    return text;
}

std::string pdbx_entry() {
    std::string text = "data_2XYZ\n_entry.id 2XYZ\n_struct.title 'Shift bench'\n\nloop_\n";
    // Eight tags for the eight values of shift_row, in the same order, so nothing is added to the
    // rows here.
    for (const char* c :
         {"id", "seq_id", "comp_id", "atom_id", "atom_type", "val", "val_err", "list_id"}) {
        text += std::string("_pdbx_nmr_assigned_chem_shift.") + c + "\n";
    }
    for (int i = 0; i < SHIFT_ROWS; ++i) {
        text += shift_row(i) + "\n";
    }
    return text;
}

// A scratch folder with the dictionaries and both entries, removed at the end.
struct Workspace {
    std::string dir;
    Workspace() {
        char pattern[] = "/tmp/kolbrim-bench-XXXXXX";
        dir = mkdtemp(pattern);
        for (const char* name : {"nmrif-mapping.cif", "pdbx-mapping.cif"}) {
            write_text(dir + "/" + name,
                       read_text(std::string(VELK_SOURCE_DIR) + "/data/sample/kolbrim/" + name));
        }
        write_text(dir + "/big.nmrif", interface_entry());
        write_text(dir + "/big-pdbx.cif", pdbx_entry());
    }
    ~Workspace() { std::filesystem::remove_all(dir); }
};

Workspace& workspace() {
    static Workspace ws;
    return ws;
}

// Runs kolbrim in the workspace with its output streams sent to /dev/null; the exit status.
int run_kolbrim(const std::vector<std::string>& args) {
    std::string program = std::string(VELK_BIN_DIR) + "/kolbrim";
    std::vector<char*> argv;
    argv.push_back(program.data());
    // posix_spawn takes pointers to non-const characters, so the arguments are copied. The copies
    // must not be resized or go away before the spawn, as argv points into them.
    std::vector<std::string> copies(args);
    for (std::string& a : copies) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the child before the program is loaded, so a relative program path would
    // be looked up from the workspace.
    posix_spawn_file_actions_addchdir_np(&actions, workspace().dir.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    // Released before the result is checked, so the failure return needs no cleanup of its own.
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal gives -1, as a failed spawn does, so convert sees either as
    // nonzero.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void convert(benchmark::State& state, const std::vector<std::string>& args) {
    for (auto _ : state) {
        if (run_kolbrim(args) != 0) {
            state.SkipWithError("kolbrim failed");
            break;
        }
    }
    state.counters["rows"] = SHIFT_ROWS;
}

void BM_InterfaceToPdbx(benchmark::State& state) {
    // The id is the one the other sample entry carries, not the input's own, and the dictionary of
    // the input's side comes first. The opposite direction swaps both.
    convert(state, {"new-nmrif-to-pdbx", "2XYZ", "nmrif-mapping.cif", "pdbx-mapping.cif",
                    "big.nmrif", "out.pdbx"});
}

void BM_PdbxToInterface(benchmark::State& state) {
    convert(state, {"new-pdbx-to-nmrif", "15000", "pdbx-mapping.cif", "nmrif-mapping.cif",
                    "big-pdbx.cif", "out.nmrif"});
}

} // namespace

// The work happens in a child process, which the benchmark's own CPU time leaves out, so wall time
// is used. The count is fixed at three conversions per run.
BENCHMARK(BM_InterfaceToPdbx)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PdbxToInterface)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
