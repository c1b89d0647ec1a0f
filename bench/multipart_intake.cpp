// Benchmark: intake of multipart uploads as drunmel takes them in (body on standard input,
// files written into an upload folder): 50 MB in several files, and one file of 150 MB.
// Reports the rate and, from a child process that does one intake, the peak memory above an
// idle child.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "MultipartIntake.h"
#include "VelkGlobals.h"

namespace {

const std::string kBoundary = "----WebKitFormBoundaryQ7gX3pL0aZ9mB2cD";

// The body is written to a file once, a file part at a time, so the benchmark process
// never holds a copy of it.
struct UploadFixture {
    std::string folder;
    std::string bodyPath;
    std::string uploadPath;
    long long bodySize = 0;

    UploadFixture(int files, std::size_t fileBytes) {
        char tmpl[] = "/tmp/bench-multipart-XXXXXX";
        if (mkdtemp(tmpl) == nullptr)
            std::abort();
        folder = tmpl;
        bodyPath = folder + "/body";
        uploadPath = folder + "/upload/";
        std::filesystem::create_directory(uploadPath);
        FILE* out = std::fopen(bodyPath.c_str(), "wb");
        std::string part;
        unsigned state = 12345;
        for (int f = 0; f < files; ++f) {
            part = "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"file" +
                   std::to_string(f) + "\"; filename=\"C:\\data\\shifts" + std::to_string(f) +
                   ".str\"\r\nContent-Type: application/octet-stream\r\n\r\n";
            std::string data(fileBytes, '\0');
            for (char& c : data) {
                state = state * 1103515245u + 12345u;
                c = static_cast<char>(state >> 24);
            }
            part += data;
            part += "\r\n";
            std::fwrite(part.data(), 1, part.size(), out);
        }
        part = "--" + kBoundary +
               "\r\nContent-Disposition: form-data; name=\"ufid\"\r\n\r\n"
               "2026-12-17.www.example.org.80.0123456789abcdef4242\r\n--" +
               kBoundary + "--\r\n";
        std::fwrite(part.data(), 1, part.size(), out);
        bodySize = std::ftell(out);
        std::fclose(out);
    }

    ~UploadFixture() { std::filesystem::remove_all(folder); }
};

int intake_once(const UploadFixture& f) {
    setenv("REQUEST_METHOD", "POST", 1);
    setenv("CONTENT_TYPE", ("multipart/form-data; boundary=" + kBoundary).c_str(), 1);
    setenv("CONTENT_LENGTH", std::to_string(f.bodySize).c_str(), 1);
    if (std::freopen(f.bodyPath.c_str(), "rb", stdin) == nullptr)
        std::abort();
    const int rows = html_decode_multipart_form_data(entries, f.uploadPath.c_str());
    for (int i = 0; i < rows; ++i)
        release_entry(entries[i]);
    return rows;
}

// Peak resident memory (kB) of a child that runs `work` once.
template <typename Work>
long child_peak_kb(Work work) {
    const pid_t pid = fork();
    if (pid == 0) {
        work();
        _exit(0);
    }
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid)
        return -1;
    return usage.ru_maxrss;
}

void run_intake(benchmark::State& state, const UploadFixture& f) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(intake_once(f));
    }
    state.SetBytesProcessed(state.iterations() * f.bodySize);
    const long idle = child_peak_kb([] {});
    const long busy = child_peak_kb([&] { intake_once(f); });
    state.counters["body_MB"] = static_cast<double>(f.bodySize) / (1024.0 * 1024.0);
    state.counters["peak_above_idle_MB"] = static_cast<double>(busy - idle) / 1024.0;
}
void BM_MultipartIntake50MB(benchmark::State& state) {
    static const UploadFixture f(5, 10 * 1024 * 1024);
    run_intake(state, f);
}
BENCHMARK(BM_MultipartIntake50MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MultipartIntake150MB(benchmark::State& state) {
    static const UploadFixture f(1, 150 * 1024 * 1024);
    run_intake(state, f);
}
BENCHMARK(BM_MultipartIntake150MB)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
