// The interface view: building its table file from the sample view's CIF text, opening that
// file read-only (which reads no CIF) with the first queries a form program makes, and
// evaluating the overrides of a group against session data, as each form request does.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "CifFileObj.h"
#include "CifViewObj.h"

namespace {

const std::string& Folder() {
    static const std::string path = [] {
        char dirTemplate[] = "/tmp/viewbenchXXXXXX";
        const char* dir = mkdtemp(dirTemplate);
        if (dir == nullptr) {
            std::abort();
        }
        return std::string(dir);
    }();
    return path;
}

std::string SampleView() {
    return std::string(VELK_SOURCE_DIR) + "/data/sample/View-qarn.cif";
}

// The sample view's table file, built once.
const std::string& ViewFile() {
    static const std::string path = [] {
        std::string odb = Folder() + "/View-db.odb";
        CifViewObj view(SampleView().c_str(), odb.c_str(), "viewqarn", 0);
        view.Close();
        return odb;
    }();
    return path;
}

void BM_BuildViewFromCif(benchmark::State& state) {
    const std::string odb = Folder() + "/built.odb";
    for (auto _ : state) {
        CifViewObj view(SampleView().c_str(), odb.c_str(), "viewqarn", 0);
        benchmark::DoNotOptimize(view.Close());
    }
}
BENCHMARK(BM_BuildViewFromCif)->Unit(benchmark::kMicrosecond);

void BM_OpenViewReadOnly(benchmark::State& state) {
    const std::string& odb = ViewFile();
    for (auto _ : state) {
        CifViewObj view(odb.c_str(), "viewqarn", 0);
        benchmark::DoNotOptimize(view.GetNumViewCategories());
        view.Close();
    }
}
BENCHMARK(BM_OpenViewReadOnly)->Unit(benchmark::kMicrosecond);

// A form request: the group's categories, each category's item records, and the overrides
// evaluated for the saveframe after a rollback to the initial codes.
void BM_FormQueriesWithOverrides(benchmark::State& state) {
    const std::string data = Folder() + "/data.cif";
    {
        FILE* f = std::fopen(data.c_str(), "w");
        std::fputs("data_entry1\nloop_\n_Sample_condition_variable.Sf_ID\n"
                   "_Sample_condition_variable.Type\n",
                   f);
        for (int r = 0; r < 200; ++r) {
            std::fprintf(f, "%d %s\n", r % 4 + 1, r % 2 ? "pH" : "temperature");
        }
        std::fclose(f);
    }
    CifFileObj file((Folder() + "/data.odb").c_str(), 2, 140, "?", 0, 0);
    char* diags = nullptr;
    file.Read(data.c_str(), diags);
    delete[] diags;
    CifViewObj view(ViewFile().c_str(), "viewqarn", 0);
    for (auto _ : state) {
        view.rollbackManCodes(CifViewObj::INITIAL_CHECKPOINT);
        view.ApplyManCodeOverrides(&file, "entry1", "sample_conditions", 1);
        ReVarCifArray<CifString>* categories = view.GetGroupCategories("sample_conditions");
        for (unsigned i = 0; categories != nullptr && i < categories->Length(); ++i) {
            int count = 0;
            CIFVIEWOBJITEM* records = view.BuildItemObjList((*categories)[i].Text(), &count);
            benchmark::DoNotOptimize(records);
            delete[] records;
        }
        delete categories;
    }
}
BENCHMARK(BM_FormQueriesWithOverrides)->Unit(benchmark::kMicrosecond);

} // namespace
