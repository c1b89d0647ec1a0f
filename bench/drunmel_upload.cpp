// Whole upload requests: drunmel run as a CGI process of a laid-out demonstration site with a
// multipart body holding the NMR-STAR test entry, or a 10 MB NMR-STAR file, stored, converted
// and inserted into a fresh session; and the test entry sent compressed to a decompressor that
// floods its messages, a little (the upload taken) or far past the site's output limit (the
// upload refused there), whose request must cost what a plain upload does. Reports the request's
// CPU time and peak memory.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "BoundedRun.h"
#include "CgiStartup.h"
#include "CifFileObj.h"
#include "CifStateObj.h"
#include "EditorDrivers.h"
#include "ISTable.h"
#include "VelkGlobals.h"

namespace {

namespace fs = std::filesystem;

std::string siteRoot;
// The folder of the laid-out site goes when the benchmark program ends.
struct BenchFolder {
    std::string path;
    ~BenchFolder()
    {
        if (!path.empty()) std::filesystem::remove_all(path);
    }
} benchFolder;
std::string templateId;
int sessionCount = 0;

std::string read_all(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Run {
    int status = -1;
    double cpuMs = 0;
    long peakKb = 0;
};

// Runs a program with stdin from a file (or /dev/null) and stdout into out; its own usage.
Run run(const std::string& program, const std::vector<std::string>& args, const std::string& stdinFile,
        std::string* out)
{
    int pipeFd[2];
    Run r;
    if (pipe(pipeFd) != 0) return r;
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeFd[1], 1);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 2);
        dup2(stdinFile.empty() ? null : open(stdinFile.c_str(), O_RDONLY), 0);
        close(pipeFd[0]);
        close(pipeFd[1]);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(pipeFd[1]);
    char buf[65536];
    ssize_t n;
    while ((n = read(pipeFd[0], buf, sizeof buf)) > 0)
        if (out != nullptr) out->append(buf, static_cast<std::size_t>(n));
    close(pipeFd[0]);
    rusage use{};
    wait4(child, &r.status, 0, &use);
    r.cpuMs = (use.ru_utime.tv_sec + use.ru_stime.tv_sec) * 1e3 + (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e3;
    r.peakKb = use.ru_maxrss;
    return r;
}

std::string session_dir(const std::string& id) { return siteRoot + "/velk/sessions/qarn-velk/" + id + "/"; }

// Empty session tables for the categories the converter makes of the entry, and Upload_data.
void add_tables(const std::string& id)
{
    const std::string work = siteRoot + "/bench-work";
    fs::create_directories(work);
    fs::copy_file(std::string(VELK_TESTDATA_DIR) + "/entry-15000-v3.str", work + "/e.str",
                  fs::copy_options::overwrite_existing);
    const std::string bodrenel = siteRoot + "/localbin/bodrenel";
    const std::string cwd = fs::current_path();
    fs::current_path(work);
    run(bodrenel, {"-p", "-f", session_dir(id) + "dict.cif", "./e.str"}, "", nullptr);
    fs::current_path(cwd);
    CifFileObj converted((work + "/e.odb").c_str(), WRITE_MODE, 140, "?", 0, 0);
    char* diags = nullptr;
    converted.Read((work + "/e.nmrif").c_str(), diags);
    delete[] diags;
    std::unique_ptr<char[]> block(converted.GetBlockName(0));
    int n = 0;
    char** names = converted.GetTableNames(block.get(), n);
    CifFileObj file((session_dir(id) + "Table-db.odb").c_str(), UPDATE_MODE, 140, "?", 0, 0);
    auto add = [&](const char* name, const std::vector<std::string>& columns) {
        if (file.GetTablePtr("new_entry", name) != nullptr) return;
        auto* t = new ISTable(name);
        for (const std::string& c : columns) t->AddColumn(c.c_str());
        file.WriteTable(t, "new_entry", name);
    };
    add("Upload_data", {"Sf_ID", "Data_file_name", "Data_file_Sf_category", "Data_file_syntax", "Data_file_format",
                        "Data_file_immutable_flag"});
    for (int i = 0; i < n; ++i) {
        ISTable* from = converted.GetTablePtr(block.get(), names[i]);
        std::unique_ptr<ReVarCifArray<CifString>> cols(from->GetColumnNames());
        std::vector<std::string> columns;
        for (unsigned c = 0; c < cols->Length(); ++c) columns.emplace_back((*cols)[c].Text());
        add(names[i], columns);
        delete[] names[i];
    }
    delete[] names;
    file.CloseFile(TblFileObj::MAKE_BIN, 0);
}

// The site laid out and one session prepared as the depositor reaches the upload page.
bool prepare_template()
{
    char templ[] = "/tmp/bench-drunmel-XXXXXX";
    if (mkdtemp(templ) == nullptr) return false;
    benchFolder.path = templ;
    siteRoot = std::string(templ) + "/site";
    if (run("/bin/bash", {std::string(VELK_SOURCE_DIR) + "/site/layout.sh", VELK_BIN_DIR, siteRoot}, "", nullptr).status != 0)
        return false;
    setenv("REQUEST_METHOD", "GET", 1);
    setenv("SERVER_NAME", "localhost", 1);
    setenv("SERVER_PORT", "8080", 1);
    unsetenv("QUERY_STRING");
    std::string page;
    run(siteRoot + "/cgi-bin/qarn-velk/sorbane", {}, "", &page);
    const std::size_t at = page.find("ufid=");
    if (at == std::string::npos) return false;
    templateId = page.substr(at + 5, page.find('&', at) - at - 5);
    fs::copy_file(siteRoot + "/velk/config/qarn-velk/default-entry.odb", session_dir(templateId) + "Table-db.odb",
                  fs::copy_options::overwrite_existing);
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        setenv("QUERY_STRING", ("ufid=" + templateId).c_str(), 1);
        velk_get_environment(1, (siteRoot + "/cgi-bin/qarn-velk/ovinrod").c_str());
        CifStateObj state(VELK_STATE_OBJECT_FILE_PATH, "state", CifStateObj::MODE_UPDATE, 0);
        UPD_HANDLE upd{};
        velk_editor_drv(templateId.c_str(), &upd, &state);
        state.Close();
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    add_tables(templateId);
    return true;
}

// A fresh copy of the prepared session under a new id.
std::string fresh_session()
{
    const std::string id = templateId + "-" + std::to_string(++sessionCount);
    fs::copy(session_dir(templateId), session_dir(id), fs::copy_options::recursive);
    fs::create_directories(siteRoot + "/velk/scratch/qarn-velk/" + id);
    return id;
}

std::string large_entry(std::size_t bytes)
{
    const std::string entry = read_all(std::string(VELK_TESTDATA_DIR) + "/entry-15000-v3.str");
    const std::size_t loop = entry.find("_Atom_chem_shift.Assigned_chem_shift_list_ID");
    const std::size_t first = entry.find("\n\n", loop) + 2;
    const std::size_t stop = entry.find("   stop_", first);
    const std::string rows = entry.substr(first, stop - first);
    std::string out = entry.substr(0, stop);
    while (out.size() < bytes) out += rows;
    return out + entry.substr(stop);
}

const char kBoundary[] = "----benchBoundary";

// True when the messages for the depositor are only the report of what the upload took.
bool only_upload_report(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.rfind("<div class='upload_report'>", 0) == 0 && text.find("upload_error_text") == std::string::npos &&
           text.find("<div class='upload_report'>", 1) == std::string::npos;
}

// How an upload is sent and what its answer must be.
struct Sent {
    std::string filename = "shifts.str";
    bool onlyReport = true; // the messages are the report of what the upload took, and no more
    const char* told = "";  // else they say this
};

void BM_Upload(benchmark::State& state, const std::string& content, const Sent& sent = {})
{
    if (templateId.empty() && !prepare_template()) {
        state.SkipWithError("the site or the session could not be prepared");
        return;
    }
    const std::string program = siteRoot + "/cgi-bin/qarn-velk/drunmel";
    const std::string bodyFile = siteRoot + "/bench-body";
    double cpu = 0;
    long peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string id = fresh_session();
        std::string body;
        for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
                 {"ufid", id}, {"upload_submit", "Upload File"}, {"upload_category", "NMR-STAR file"},
                 {"upload_category_0", "assigned chemical shifts"}})
            body += std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name +
                    "\"\r\n\r\n" + value + "\r\n";
        body += std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"upload_fname\"; filename=\"" +
                sent.filename + "\"\r\nContent-Type: text/plain\r\n\r\n" + content + "\r\n--" + kBoundary + "--\r\n";
        std::ofstream(bodyFile, std::ios::binary) << body;
        setenv("REQUEST_METHOD", "POST", 1);
        setenv("CONTENT_TYPE", (std::string("multipart/form-data; boundary=") + kBoundary).c_str(), 1);
        setenv("CONTENT_LENGTH", std::to_string(body.size()).c_str(), 1);
        setenv("PATH", (siteRoot + "/localbin:/usr/bin:/bin").c_str(), 1);
        state.ResumeTiming();
        std::string answer;
        const Run r = run(program, {}, bodyFile, &answer);
        state.PauseTiming();
        const std::string messages = session_dir(id) + "err_msg_to_usr.txt";
        const bool told = sent.onlyReport ? only_upload_report(messages)
                                          : read_all(messages).find(sent.told) != std::string::npos;
        if (r.status != 0 || answer.find("Data Submitted.") == std::string::npos || !told) {
            state.SkipWithError("the upload was not answered as it should be");
            return;
        }
        cpu += r.cpuMs;
        peak = std::max(peak, r.peakKb);
        fs::remove_all(session_dir(id));
        state.ResumeTiming();
    }
    state.counters["process_cpu_ms"] = benchmark::Counter(cpu / static_cast<double>(state.iterations()));
    state.counters["peak_rss_mb"] = benchmark::Counter(static_cast<double>(peak) / 1024.0);
    state.counters["bytes"] = benchmark::Counter(static_cast<double>(content.size()));
}

void BM_UploadTestEntry(benchmark::State& state)
{
    BM_Upload(state, read_all(std::string(VELK_TESTDATA_DIR) + "/entry-15000-v3.str"));
}

void BM_UploadTenMegabyteEntry(benchmark::State& state)
{
    static const std::string big = large_entry(10u * 1024u * 1024u);
    BM_Upload(state, big);
}

// The site's decompressor put in place of the configured one for a while.
class Decompressor {
public:
    explicit Decompressor(const std::string& script) : config_(siteRoot + "/velk/config/qarn-velk/velk-nmr-config.cif")
    {
        kept_ = read_all(config_);
        const std::string program = siteRoot + "/localbin/bench-decompressor";
        std::ofstream(program) << script;
        fs::permissions(program, fs::perms::owner_all);
        const std::string key = "_Velk_nmr_config.HT_GZCAT_COMMAND";
        std::string text = kept_;
        const std::size_t at = text.find(key);
        const std::size_t end = text.find('\n', at);
        if (at != std::string::npos) text.replace(at, end - at, key + " '" + program + "'");
        std::ofstream(config_, std::ios::binary) << text;
    }
    ~Decompressor() { std::ofstream(config_, std::ios::binary) << kept_; }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

private:
    std::string config_;
    std::string kept_;
};

// The test entry sent as shifts.str.gz to a decompressor that writes it after six megabytes of
// warnings: taken, the warnings named, the request's memory that of a plain upload.
void BM_UploadWithAWarningFlood(benchmark::State& state)
{
    if (templateId.empty() && !prepare_template()) {
        state.SkipWithError("the site or the session could not be prepared");
        return;
    }
    const std::string entry = std::string(VELK_TESTDATA_DIR) + "/entry-15000-v3.str";
    const Decompressor flooding("#!/bin/bash\nyes 'a warning' 2>/dev/null | head -c 6000000 >&2\nexec cat '" + entry +
                                "'\n");
    BM_Upload(state, "(compressed)", {"shifts.str.gz", false, "(6000000 bytes of messages; the first 4096 are shown)"});
}

// The same with a decompressor that writes messages on and on: refused at the site's output
// limit, at once and at no cost in memory. The flood stops by itself at four times the limit,
// so that a runner that let it through costs the run that much and never the disk.
void BM_UploadWithAnEndlessFlood(benchmark::State& state)
{
    if (templateId.empty() && !prepare_template()) {
        state.SkipWithError("the site or the session could not be prepared");
        return;
    }
    const Decompressor flooding("#!/bin/bash\nyes 'a line of messages' | head -c " +
                                std::to_string(4 * kProgramOutputLimit) + " >&2\n");
    BM_Upload(state, "(compressed)", {"shifts.str.gz", false, "bytes of messages and was stopped."});
}

BENCHMARK(BM_UploadTestEntry)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_UploadWithAWarningFlood)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_UploadWithAnEndlessFlood)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_UploadTenMegabyteEntry)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
