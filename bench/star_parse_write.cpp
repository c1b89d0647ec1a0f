// Parsing and writing a ~1.5 MB NMR-STAR 3.1 text made by concatenating the loops of the test
// entry, and writing the test entry with a large text field in every save frame; reports MB/s of
// input parsed and of output written.
#include "StarErrReport.h"
#include "StarParser.h"
#include "StarWriter.h"
#include "vorrant2.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string trimmed(const std::string& line) {
    size_t a = line.find_first_not_of(" \t\r");
    size_t b = line.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : line.substr(a, b - a + 1);
}

// Every loop of the entry (from its "loop_" line to its "stop_" line) as block-level text.
std::vector<std::string> entryLoops() {
    std::istringstream in(readFile(std::string(VELK_TESTDATA_DIR) + "/entry-15000-v3.str"));
    std::vector<std::string> loops;
    std::string line, current;
    bool inLoop = false;
    while (std::getline(in, line)) {
        std::string t = trimmed(line);
        if (t == "loop_")
            inLoop = true;
        if (inLoop)
            current += line + "\n";
        if (inLoop && t == "stop_") {
            loops.push_back(current);
            current.clear();
            inLoop = false;
        }
    }
    return loops;
}

const std::string& benchText() {
    static const std::string text = [] {
        std::vector<std::string> loops = entryLoops();
        if (loops.empty())
            return std::string(); // test entry missing: the benchmarks report the error
        std::string s = "data_bench\n\n";
        while (s.size() < 1500000)
            for (const std::string& loop : loops)
                s += loop + "\n";
        return s;
    }();
    return text;
}

// The test entry with a text field of the entry's own lines after each save frame's heading, as
// entries with long texts have them; about 1.7 MB.
const std::string& textFieldText() {
    static const std::string text = [] {
        std::istringstream in(readFile(std::string(VELK_TESTDATA_DIR) + "/entry-15000-v3.str"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        std::string field = "   _Note.Text\n;\n";
        for (const std::string& l : lines)
            field += (!l.empty() && l[0] == ';' ? "  " + l : l) + "\n";
        field += ";\n";
        std::string s;
        for (const std::string& l : lines) {
            s += l + "\n";
            if (l.rfind("save_", 0) == 0 && l.size() > 5)
                s += field;
        }
        return s;
    }();
    return text;
}

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

// The tree of a text that parses; with `warningsToo`, also of one that parses with warnings only
// (the text fields of textFieldText hold the entry's "stop_" lines, which the parser notes).
StarFileNode* parseText(const std::string& text, bool warningsToo = false) {
    std::unique_ptr<FILE, FileCloser> in(
        fmemopen(const_cast<char*>(text.data()), text.size(), "r"));
    yyin = in.get();
    star_syntax_print = false;
    int result = yyparse();
    yyin = nullptr;
    if (result != 0 || (!warningsToo && !starErrReport.empty()))
        return nullptr;
    return AST;
}

void BM_ParseEntryLoops(benchmark::State& state) {
    const std::string& text = benchText();
    if (text.empty()) {
        state.SkipWithError("test entry not found");
        return;
    }
    for (auto _ : state) {
        StarFileNode* tree = parseText(text);
        if (!tree) {
            state.SkipWithError("parse failed");
            return;
        }
        state.PauseTiming();
        delete tree;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["input_MB"] = static_cast<double>(text.size()) / 1e6;
}

// A stream target that only counts what it receives, so the figure is the writer's own.
class CountingBuffer : public std::streambuf {
public:
    size_t count = 0;

protected:
    std::streamsize xsputn(const char*, std::streamsize n) override {
        count += static_cast<size_t>(n);
        return n;
    }
    int overflow(int c) override {
        if (c != traits_type::eof())
            ++count;
        return c;
    }
};

void writeTree(benchmark::State& state, const std::string& text, bool warningsToo) {
    std::unique_ptr<StarFileNode> tree(parseText(text, warningsToo));
    if (!tree) {
        state.SkipWithError("parse failed");
        return;
    }
    size_t written = 0;
    for (auto _ : state) {
        CountingBuffer sink;
        std::ostream out(&sink);
        os = &out;
        tree->Unparse(0);
        written = sink.count;
    }
    os = nullptr;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * written));
    state.counters["output_MB"] = static_cast<double>(written) / 1e6;
}

void BM_WriteEntryLoops(benchmark::State& state) {
    writeTree(state, benchText(), false);
}

void BM_WriteEntryWithTextFields(benchmark::State& state) {
    writeTree(state, textFieldText(), true);
}

} // namespace

BENCHMARK(BM_ParseEntryLoops)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteEntryLoops)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteEntryWithTextFields)->Unit(benchmark::kMillisecond);
