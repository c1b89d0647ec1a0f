// Item store throughput: appending and reading back 100,000 string items, and one string
// list item of 10 MB, each through a whole open-write-close or open-read-close cycle.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "FileNavigator.h"

namespace {

// Times whole open-to-close cycles on the item store, writing or reading either many small string
// items or one long string list. ItemTexts and ListTexts build the input before the timed loops,
// so making the strings costs no measured time. WriteItems and WriteList are both the timed work
// of the write benchmarks and the untimed setup of the read ones, so a read benchmark can run
// alone or in any order. A failed write, a failed close after writing or a failed read aborts the
// program, so no rate is printed for it.
constexpr int kItems = 100000;
// 10 shifted left by 20 is 10 * 1,048,576 = 10,485,760 bytes.
constexpr std::size_t kListBytes = 10u << 20;

// A private folder for the benchmark files, removed at exit.
const std::string& BenchDir() {
    static const std::string dir = [] {
        // mkdtemp replaces the X's in place, so it needs a writable buffer and not a literal.
        std::string pattern = "/tmp/itemstore-bench-XXXXXX";
        const char* made = mkdtemp(pattern.data());
        // The result points into the local pattern and is copied into a string before that goes
        // away. If no folder could be made, the files go straight into /tmp.
        return std::string(made != nullptr ? made : "/tmp");
    }();
    return dir;
}

struct Cleanup {
    ~Cleanup() {
        unlink((BenchDir() + "/items.odb").c_str());
        unlink((BenchDir() + "/list.odb").c_str());
        rmdir(BenchDir().c_str());
    }
} cleanup;

// Lengths vary with i % 60: item 59 carries 59 x's, item 60 none and item 61 is "value 61x".
std::vector<std::string> ItemTexts() {
    std::vector<std::string> texts;
    texts.reserve(kItems);
    for (int i = 0; i < kItems; ++i)
        texts.push_back("value " + std::to_string(i) + std::string(i % 60, 'x'));
    return texts;
}

std::vector<std::string> ListTexts() {
    std::vector<std::string> texts;
    std::size_t total = 0;
    // Stops at the first string that reaches the limit, so the total overshoots by less than one
    // string. At about 55 characters a string this makes roughly 190,000 of them.
    for (int i = 0; total < kListBytes; ++i) {
        texts.push_back("cell " + std::to_string(i) + std::string(i % 90, 'y'));
        total += texts.back().size();
    }
    return texts;
}

// Counts characters without terminators or anything the store adds, so the reported rates are for
// text and not for file size.
std::size_t TotalBytes(const std::vector<std::string>& texts) {
    std::size_t total = 0;
    for (const auto& t : texts)
        total += t.size();
    return total;
}

void WriteItems(const std::string& path, const std::vector<std::string>& texts) {
    FileNavigator nav;
    nav.OpenFile(path.c_str(), WRITE_MODE, 0);
    nav.ReadFileHeader();
    for (const auto& t : texts) {
        Word item;
        if (nav.WriteString(t.c_str(), item) != 0)
            std::abort();
    }
    // The close belongs to the cycle: a nonzero result counts as a failed write.
    if (nav.CloseFile() != 0)
        std::abort();
}

void WriteList(const std::string& path, std::vector<std::string>& texts) {
    // The pointers borrow the buffers of texts, which must stay unchanged until WriteStrings
    // returns. They are collected anew on each call, so that small cost is part of the timed
    // write.
    std::vector<char*> pointers;
    for (auto& t : texts)
        pointers.push_back(t.data());
    FileNavigator nav;
    nav.OpenFile(path.c_str(), WRITE_MODE, 0);
    nav.ReadFileHeader();
    Word item;
    if (nav.WriteStrings(pointers.data(), static_cast<uWord>(pointers.size()), item) != 0)
        std::abort();
    if (nav.CloseFile() != 0)
        std::abort();
}

void BM_AppendStringItems(benchmark::State& state) {
    const auto texts = ItemTexts();
    const std::string path = BenchDir() + "/items.odb";
    for (auto _ : state)
        WriteItems(path, texts);
    state.SetItemsProcessed(state.iterations() * kItems);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(TotalBytes(texts)));
}
BENCHMARK(BM_AppendStringItems)->Unit(benchmark::kMillisecond);

void BM_ReadStringItems(benchmark::State& state) {
    const auto texts = ItemTexts();
    const std::string path = BenchDir() + "/items.odb";
    // Written before the loop, so the timing covers reading alone.
    WriteItems(path, texts);
    for (auto _ : state) {
        FileNavigator nav;
        nav.OpenFile(path.c_str(), READ_MODE, 0);
        nav.ReadFileHeader();
        for (Word i = 0; i < kItems; ++i) {
            int err = 0;
            // Items are asked for by number, 0 to 99,999. A null result is the sign of failure
            // here; otherwise the caller owns the text and releases it with free.
            char* text = nav.GetString(i, err);
            if (text == nullptr)
                std::abort();
            // Keeps the compiler from treating the text as unused.
            benchmark::DoNotOptimize(text);
            std::free(text);
        }
        nav.CloseFile();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(TotalBytes(texts)));
}
BENCHMARK(BM_ReadStringItems)->Unit(benchmark::kMillisecond);

void BM_WriteStringList(benchmark::State& state) {
    auto texts = ListTexts();
    const std::string path = BenchDir() + "/list.odb";
    for (auto _ : state)
        WriteList(path, texts);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(TotalBytes(texts)));
    state.counters["strings"] = static_cast<double>(texts.size());
}
BENCHMARK(BM_WriteStringList)->Unit(benchmark::kMillisecond);

void BM_ReadStringList(benchmark::State& state) {
    auto texts = ListTexts();
    const std::string path = BenchDir() + "/list.odb";
    WriteList(path, texts);
    for (auto _ : state) {
        FileNavigator nav;
        nav.OpenFile(path.c_str(), READ_MODE, 0);
        nav.ReadFileHeader();
        uWord n = 0;
        int err = 0;
        // WriteList stores the whole list as a single item, hence number 0. The count must match
        // what was written, but the strings themselves are not compared.
        char** list = nav.GetStrings(0, n, err);
        if (list == nullptr || n != texts.size())
            std::abort();
        // The strings are separate allocations and go before the array that holds their pointers.
        for (uWord i = 0; i < n; ++i)
            std::free(list[i]);
        std::free(list);
        nav.CloseFile();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(TotalBytes(texts)));
}
BENCHMARK(BM_ReadStringList)->Unit(benchmark::kMillisecond);

} // namespace
