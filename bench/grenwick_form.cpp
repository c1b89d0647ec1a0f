// grenwick drawing the assigned-shift group as a whole CGI process: for a session holding
// the test entry, and for sessions whose shift list holds 1,000 to 5,000 rows, to show
// that the drawing grows linearly with the rows; and drawing a form that mails the restart id,
// through the site's mail program and through one that first floods its output with four
// times the site's output limit. Counters: page bytes and rows.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "../tests/forms/FormSessionMaker.h"
#include "BoundedRun.h"
#include "QarnUtils.h"

namespace {

std::string siteRoot;
// The folder of the laid-out site goes when the benchmark program ends.
struct BenchFolder {
    std::string path;
    ~BenchFolder()
    {
        if (!path.empty()) std::filesystem::remove_all(path);
    }
} benchFolder;

bool lay_out_site()
{
    char templ[] = "/tmp/bench-grenwick-XXXXXX";
    if (mkdtemp(templ) == nullptr) return false;
    benchFolder.path = templ;
    siteRoot = std::string(templ) + "/site";
    const std::string cmd = std::string(VELK_SOURCE_DIR) + "/site/layout.sh " + VELK_BIN_DIR + " " + siteRoot +
                            " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

const std::string& site()
{
    static const bool ok = lay_out_site();
    if (!ok) siteRoot.clear();
    return siteRoot;
}

// A session holding the test entry, and one whose shift table then holds `rows` rows of
// the entry's first shift list.
std::string entry_session(int rows)
{
    const std::string id = form_session::new_prepared_session(site());
    if (id.empty() || !form_session::insert_entry(site(), id, std::string(VELK_TESTDATA_DIR) + "/entry-15000-v3.str"))
        return "";
    if (rows <= 0) return id;
    const bool ok = form_session::change_tables(site(), id, [rows](CifFileObj& f, const char* block) {
        static const char* atoms[] = {"H", "N", "CA", "HA", "CB", "C"};
        static const char* types[] = {"H", "N", "C", "H", "C", "C"};
        // The rows join the entry's first shift list.
        ISTable* old = f.GetTablePtr(block, "Atom_chem_shift");
        const char* sf = "1";
        if (old != nullptr && old->GetNumRows() > 0) old->GetCell(&sf, old->GetColumnIndex("Sf_ID"), 0);
        const std::string sfId = sf;
        std::vector<std::map<std::string, std::string>> table;
        table.reserve(static_cast<std::size_t>(rows));
        for (int i = 0; i < rows; ++i)
            table.push_back({{"Sf_ID", sfId},
                             {"ID", std::to_string(i + 1)},
                             {"Entity_ID", "1"},
                             {"Comp_index_ID", std::to_string(i / 6 + 1)},
                             {"Comp_ID", "ALA"},
                             {"Atom_ID", atoms[i % 6]},
                             {"Atom_type", types[i % 6]},
                             {"Atom_isotope_number", types[i % 6][0] == 'H' ? "1" : types[i % 6][0] == 'N' ? "15" : "13"},
                             {"Val", std::to_string(8.0 + (i % 100) / 100.0)},
                             {"Val_err", "0.02"},
                             {"Ambiguity_code", "1"}});
        return form_session::set_rows(f, block, "Atom_chem_shift", table);
    });
    return ok ? id : "";
}

// Processor time (user and system) of the ended child processes so far, in milliseconds.
double children_cpu_ms()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

void run_group(benchmark::State& state, const std::string& id, const std::string& group = "assigned_chemical_shifts",
               const std::function<void()>& before = nullptr)
{
    if (id.empty()) {
        state.SkipWithError("no session");
        return;
    }
    std::size_t bytes = 0;
    const double cpuBefore = children_cpu_ms();
    for (auto _ : state) {
        if (before) {
            state.PauseTiming();
            before();
            state.ResumeTiming();
        }
        const form_session::Answer a = form_session::run_cgi(site() + "/cgi-bin/qarn-velk/grenwick",
                                                             "ufid=" + id + "&action=new&grpid=" + group);
        if (a.status != 0 || a.out.size() < 1000) {
            state.SkipWithError("grenwick failed");
            return;
        }
        bytes = a.out.size();
    }
    state.counters["page_bytes"] = static_cast<double>(bytes);
    // The machine is shared: the program's own processor time tells more than the clock.
    state.counters["grenwick_cpu_ms"] =
        (children_cpu_ms() - cpuBefore) / static_cast<double>(state.iterations());
}

void BM_GrenwickShiftGroupTestEntry(benchmark::State& state)
{
    static const std::string id = entry_session(0);
    run_group(state, id);
}
BENCHMARK(BM_GrenwickShiftGroupTestEntry)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GrenwickShiftGroupRows(benchmark::State& state)
{
    static std::map<int, std::string> sessions;
    const int rows = static_cast<int>(state.range(0));
    if (sessions.count(rows) == 0) sessions[rows] = entry_session(rows);
    run_group(state, sessions[rows]);
    state.counters["rows"] = rows;
}
BENCHMARK(BM_GrenwickShiftGroupRows)->Arg(1000)->Arg(2500)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The site's mail program put aside for the life of the object for one that floods its output
// with four times the site's output limit (finite, as a flood the runner let through would go
// into the page) and then delivers through it.
class FloodingMail {
public:
    FloodingMail() : path_(site() + "/localbin/mail")
    {
        std::filesystem::rename(path_, path_ + ".kept");
        std::FILE* f = std::fopen(path_.c_str(), "w");
        if (f == nullptr) return;
        std::fprintf(f, "#!/bin/sh\nyes 'a line of chatter' | head -c %lld\nexec \"$0.kept\" \"$@\"\n",
                     4 * kProgramOutputLimit);
        std::fclose(f);
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
    }
    ~FloodingMail() { std::filesystem::rename(path_ + ".kept", path_); }
    FloodingMail(const FloodingMail&) = delete;
    FloodingMail& operator=(const FloodingMail&) = delete;

private:
    std::string path_;
};

// A form drawn that mails the restart id to the address typed before it: arg 0 through the
// site's mail program, 1 through one that floods its output first.
void BM_GrenwickMailsTheRestartId(benchmark::State& state)
{
    static const std::string id = form_session::new_prepared_session(site());
    const bool flood = state.range(0) == 1;
    std::unique_ptr<FloodingMail> mail = flood ? std::make_unique<FloodingMail>() : nullptr;
    const std::string flags = form_session::session_dir(site(), id) + "QarnUtils.odb";
    run_group(state, id, "entity", [&] { QarnUtils(flags.c_str()).AddToCurEmailList("a@x"); });
    state.SetLabel(flood ? "mail program flooding its output" : "the site's mail program");
}
BENCHMARK(BM_GrenwickMailsTheRestartId)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
