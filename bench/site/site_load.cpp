// The served site under a longer load: many sessions, one worker each, for a fixed time
// (VELK_LOAD_SECONDS, default 30; VELK_LOAD_SESSIONS, default 50). Each worker runs the form
// cycle (group form drawn, posted, drawn again) when the form programs are built, and the
// live-data, help and item-description requests otherwise. Reports requests per second and
// latency percentiles; any failed or incomplete answer marks the run as an error. The same
// load on a CGI program that only answers shows what the server and the machine allow at all.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../../tests/load/LoadClient.h"

namespace {

using namespace load_test;

int Setting(const char* name, int fallback)
{
    const char* v = std::getenv(name);
    return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

void Report(benchmark::State& state, const LoadResult& r)
{
    state.counters["requests"] = static_cast<double>(r.requests);
    state.counters["req_per_s"] = r.perSecond();
    state.counters["p50_ms"] = r.percentile(50);
    state.counters["p99_ms"] = r.percentile(99);
    state.counters["failures"] = static_cast<double>(r.failures);
    if (r.failures > 0) state.SkipWithError(("failed answers, first: " + r.failureSamples.front()).c_str());
}

// How many sessions send for how long.
struct LoadPlan {
    int sessions = Setting("VELK_LOAD_SESSIONS", 50);
    int seconds = Setting("VELK_LOAD_SECONDS", 30);
};

// Whether the site is laid out; otherwise the benchmark is skipped with the reason.
bool SiteLaidOut(benchmark::State& state)
{
    if (!site_test::Site().ok) state.SkipWithError(("the site could not be laid out: " + site_test::Site().log).c_str());
    return site_test::Site().ok;
}

// Whether the server runs; otherwise the benchmark is skipped.
bool Serving(benchmark::State& state, const site_test::SiteServer& server)
{
    if (!server.ok()) state.SkipWithError("lighttpd did not start");
    return server.ok();
}

// The plan's load of requests made by next, reported under the label.
void RunAndReport(benchmark::State& state, const site_test::SiteServer& server, const LoadPlan& plan,
                  const std::function<Request(int, int)>& next, const char* label)
{
    LoadResult r;
    for (auto _ : state) r = RunLoad(server.port(), plan.sessions, std::chrono::seconds(plan.seconds), next);
    state.SetLabel(label);
    Report(state, r);
}

void BM_SiteLoad(benchmark::State& state)
{
    const LoadPlan plan;
    if (!SiteLaidOut(state)) return;
    site_test::SiteServer server;
    if (!Serving(state, server)) return;
    const bool forms = FormCycleAvailable(site_test::Site().cgi);
    struct Session {
        std::string id, field, action, last;
        Form form;
    };
    std::vector<Session> all(static_cast<size_t>(plan.sessions));
    for (Session& s : all) {
        s.id = forms ? StartSession(server.port())
                     : RefreshedSession(server.Get("/cgi-bin/qarn-velk/sorbane?context=deposit-en").body);
        if (s.id.empty()) {
            state.SkipWithError("a session could not be started");
            return;
        }
        if (forms) {
            s.form = ParseForm(server.Get(GroupFormPath(s.id, "entry_information")).body);
            s.field = FirstCellField(s.form);
            const size_t at = s.form.action.find("/cgi-bin/");
            if (s.field.empty() || at == std::string::npos) {
                state.SkipWithError("the group form has no cell field or no action");
                return;
            }
            s.action = s.form.action.substr(at);
            s.form["SUBMIT"] = "Save Changes";
        }
    }
    const auto next = [&](int w, int i) -> Request {
        Session& s = all[static_cast<size_t>(w)];
        const std::string id = UrlEncode(s.id);
        if (forms) {
            if (i % 2 == 0) {
                s.last = "load-" + std::to_string(w) + "-" + std::to_string(i);
                Form f = s.form;
                f[s.field] = s.last;
                return {s.action, f.Encoded(),
                        [](const site_test::Answer& a) { return a.body.find("grenwick") != std::string::npos; }};
            }
            return {"/cgi-bin/qarn-velk/grenwick?action=redraw&context=deposit-en&ufid=" + id, "",
                    [&s](const site_test::Answer& a) {
                        const std::string* v = ParseForm(a.body).find(s.field);
                        return v != nullptr && *v == s.last;
                    }};
        }
        switch (i % 3) {
        case 0:
            return {"/cgi-bin/qarn-velk/bixomer?queryType=progress_bar&ufid=" + id, "", WholeProgress};
        case 1:
            return {"/cgi-bin/qarn-velk/yarrock?ufid=" + id, "", WholeHelp};
        default:
            return {"/cgi-bin/qarn-velk/fennory?itemid=_Entry.Title&ufid=" + id, "", WholeDescription};
        }
    };
    RunAndReport(state, server, plan, next, forms ? "form cycle" : "live data, help, item description");
}

BENCHMARK(BM_SiteLoad)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_EmptyCgiCeiling(benchmark::State& state)
{
    const LoadPlan plan;
    if (!SiteLaidOut(state)) return;
    // Served from the site's own program folder, so that the server treats it as it does
    // the site's programs.
    std::error_code error;
    const std::filesystem::path program = site_test::Site().cgi + "/bench-empty-answer";
    std::filesystem::copy_file(std::string(VELK_BIN_DIR) + "/bench_empty_cgi", program,
                               std::filesystem::copy_options::overwrite_existing, error);
    if (error) {
        state.SkipWithError(("the empty CGI program could not be placed: " + error.message()).c_str());
        return;
    }
    site_test::SiteServer server;
    if (Serving(state, server)) {
        const auto next = [](int, int) -> Request {
            return {"/cgi-bin/qarn-velk/bench-empty-answer", "",
                    [](const site_test::Answer& a) { return a.body == "empty answer\n"; }};
        };
        RunAndReport(state, server, plan, next, "a program that only answers");
    }
    std::filesystem::remove(program, error);
}

BENCHMARK(BM_EmptyCgiCeiling)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace
