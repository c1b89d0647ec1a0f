// Opening the compiled sample dictionary and answering item look-ups (type, regular
// expression, range, enumeration) the way the form programs ask them.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "CifBuilder.h"
#include "DictionaryAnswer.h"

extern char** environ;

namespace {

constexpr int kLookUps = 10000;

// Compiles the sample dictionary once into a private folder with the built compiler.
const std::string& SampleObjectFile() {
    static const std::string path = [] {
        char dirTemplate[] = "/tmp/dictbenchXXXXXX";
        const char* dir = mkdtemp(dirTemplate);
        std::string output = std::string(dir != nullptr ? dir : "/tmp") + "/cif_qarn.dic.odb";
        std::string tool = std::string(VELK_BIN_DIR) + "/dictcompile";
        std::string input = std::string(VELK_SOURCE_DIR) + "/data/sample/cif_qarn.dic";
        std::vector<char*> argv = {tool.data(), const_cast<char*>("-o"), output.data(), input.data(),
                                   nullptr};
        pid_t pid = 0;
        int status = -1;
        if (posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv.data(), environ) == 0)
            waitpid(pid, &status, 0);
        if (status != 0) std::abort();
        return output;
    }();
    return path;
}

std::vector<std::string> ItemNames(CifBuilder& dict) {
    uWord n = 0;
    DictList items(dict.GetDictionaryItems(n), n);
    std::vector<std::string> names;
    for (uWord i = 0; i < items.size(); ++i) names.emplace_back(items[i]);
    return names;
}

void BM_OpenDictionary(benchmark::State& state) {
    const std::string& path = SampleObjectFile();
    for (auto _ : state) {
        CifBuilder dict(path.c_str());
        dict.BuildDictionaryList();
        benchmark::DoNotOptimize(dict.SetContext("cif_qarn.dic"));
    }
}
BENCHMARK(BM_OpenDictionary);

// 10,000 look-ups over every item of the sample, each asking type, regular expression,
// range minima and maxima and enumeration, after one open.
void BM_ItemLookUps(benchmark::State& state) {
    const std::string& path = SampleObjectFile();
    CifBuilder dict(path.c_str());
    dict.BuildDictionaryList();
    dict.SetContext("cif_qarn.dic");
    std::vector<std::string> names = ItemNames(dict);
    for (auto _ : state) {
        for (int i = 0; i < kLookUps; ++i) {
            const char* name = names[static_cast<std::size_t>(i) % names.size()].c_str();
            uWord n = 0;
            DictText type(dict.GetItemType(name));
            DictText regex(dict.GetItemRegex(name));
            DictList mins(dict.GetItemRangeMin(name, n), n);
            DictList maxs(dict.GetItemRangeMax(name, n), n);
            DictList values(dict.GetItemEnumeration(name, n), n);
            benchmark::DoNotOptimize(type.get());
        }
    }
    state.SetItemsProcessed(state.iterations() * kLookUps);
}
BENCHMARK(BM_ItemLookUps)->Unit(benchmark::kMillisecond);

}  // namespace
