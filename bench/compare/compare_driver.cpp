// The work of one side of the parser comparison, as a process: reads a CIF file into
// tables, writes them back as CIF text, parses a STAR file, writes a parsed STAR tree back as
// starcopy does, or converts an NMR-STAR entry to the interface tables and writes them as CIF
// text as bodrenel does, and prints the seconds of processor time the measured step took and
// the process's peak resident KiB (the comparison script pairs each figure with another
// parser's). It also runs a program and reports the same of it.
#include "CifFileObj.h"
#include "DictionaryCategories.h"
#include "InterfaceTables.h"
#include "ProcessFigures.h"
#include "StarDocument.h"
#include "StarErrReport.h"
#include "StarParser.h"
#include "StarToInterface.h"
#include "StarWriter.h"
#include "vorrant2.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <utility>

namespace {

constexpr int CREATE_MODE = 2; // tables stay in memory; nothing is written at the end

struct Clock {
    using time_point = double;
    static double now() { return process_figures::cpu_seconds(); }
};

double SecondsSince(Clock::time_point start) {
    return Clock::now() - start;
}

void Report(double seconds) {
    std::printf("%.6f %ld\n", seconds, process_figures::peak_kib());
}

std::unique_ptr<CifFileObj> ReadCif(const char* path, const char* tableFile) {
    auto obj = std::make_unique<CifFileObj>(tableFile, CREATE_MODE, 140, "?", 0, 0);
    char* diags = nullptr;
    obj->Read(path, diags);
    delete[] diags;
    return obj;
}

// Reading includes destroying the tables again, as a program's run does.
int TimeRead(const char* path, const char* tableFile) {
    Clock::time_point start = Clock::now();
    ReadCif(path, tableFile).reset();
    Report(SecondsSince(start));
    return 0;
}

// One write of the file object, timed; false when it failed.
bool TimedWrite(CifFileObj& obj, const char* out, double& seconds) {
    Clock::time_point start = Clock::now();
    int result = obj.Write(out, 0, 0);
    seconds = SecondsSince(start);
    if (result != 1) {
        std::fprintf(stderr, "write failed: %d\n", result);
        return false;
    }
    return true;
}

// The tables written `writes` times in the one process; the last write's time is reported,
// so that 1 gives a program's only write and 2 a later write of the same tables.
int TimeWrites(std::unique_ptr<CifFileObj> obj, const char* out, int writes) {
    double seconds = 0;
    for (int i = 0; i < writes; ++i) {
        if (!TimedWrite(*obj, out, seconds)) {
            return 1;
        }
    }
    obj.reset();
    Report(seconds);
    return 0;
}

int TimeWrite(const char* path, const char* tableFile, const char* out, int writes) {
    return TimeWrites(ReadCif(path, tableFile), out, writes);
}

// bodrenel's steps up to its write: the entry parsed and converted to the interface tables,
// which go into a table file held in memory.
std::unique_ptr<CifFileObj> ConvertStar(const char* path, const char* dictionaryPath,
                                        const char* out, std::string& error) {
    DictionaryCategories dictionary;
    if (!dictionary.load(dictionaryPath, error)) {
        return nullptr;
    }
    std::unique_ptr<StarDocument> doc = StarDocument::parse(path, error);
    InterfaceFile tables;
    ConversionNotes notes;
    if (!doc || !star_to_interface(doc->tree(), dictionary, tables, notes, error)) {
        return nullptr;
    }
    doc.reset();
    return tables.take_table_file(out, error);
}

// The CIF write of the converted entry is the step timed; `writes` as in TimeWrites.
int TimeStarWrite(const char* path, const char* dictionaryPath, const char* out, int writes) {
    std::string error;
    std::unique_ptr<CifFileObj> file = ConvertStar(path, dictionaryPath, out, error);
    if (!file) {
        std::fprintf(stderr, "%s", error.c_str());
        return 1;
    }
    return TimeWrites(std::move(file), out, writes);
}

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

int TimeStar(const char* path) {
    Clock::time_point start = Clock::now();
    std::unique_ptr<FILE, FileCloser> in(std::fopen(path, "r"));
    if (!in) {
        std::fprintf(stderr, "cannot open %s\n", path);
        return 1;
    }
    yyin = in.get();
    star_syntax_print = false;
    int result = yyparse();
    yyin = nullptr;
    delete AST;
    AST = nullptr;
    double seconds = SecondsSince(start);
    for (const StarErrEntry& e : starErrReport) {
        if (e.errID < WARN_BASE_ID) {
            std::fprintf(stderr, "%d:%d %s\n", e.lineNum, e.colNum, e.errStr);
            result = 1;
        }
    }
    if (result != 0) {
        std::fprintf(stderr, "parse failed\n");
        return 1;
    }
    Report(seconds);
    return 0;
}

// The STAR tree's write, as starcopy makes it: the entry parsed into the tree, then the tree
// written back through its Unparse into a file, the step timed (opening and closing the file
// included); the tree is destroyed after the report, as a program's end would.
int TimeStarTreeWrite(const char* path, const char* out) {
    std::string error;
    std::unique_ptr<StarDocument> doc = StarDocument::parse(path, error);
    if (!doc) {
        std::fprintf(stderr, "%s", error.c_str());
        return 1;
    }
    Clock::time_point start = Clock::now();
    {
        std::ofstream text(out);
        os = &text;
        doc->tree()->Unparse(0);
        os = nullptr;
        text.close();
        if (!text) {
            std::fprintf(stderr, "%s: cannot be written\n", out);
            return 1;
        }
    }
    Report(SecondsSince(start));
    return 0;
}

// Runs a program with its output streams closed; its processor seconds and peak KiB. Run
// from this small process, the peak is the program's own and not its parent's image.
int TimeProgram(char** argv) {
    pid_t pid = fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        execv(argv[0], argv);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", argv[0]);
        return 1;
    }
    double seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    std::printf("%.6f %ld\n", seconds, usage.ru_maxrss);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "read" && argc == 4) {
        return TimeRead(argv[2], argv[3]);
    }
    if (mode == "write" && argc == 5) {
        return TimeWrite(argv[2], argv[3], argv[4], 1);
    }
    if (mode == "rewrite" && argc == 5) {
        return TimeWrite(argv[2], argv[3], argv[4], 2);
    }
    if (mode == "star-write" && argc == 5) {
        return TimeStarWrite(argv[2], argv[3], argv[4], 1);
    }
    if (mode == "star-rewrite" && argc == 5) {
        return TimeStarWrite(argv[2], argv[3], argv[4], 2);
    }
    if (mode == "star-tree-write" && argc == 4) {
        return TimeStarTreeWrite(argv[2], argv[3]);
    }
    if (mode == "star" && argc == 3) {
        return TimeStar(argv[2]);
    }
    if (mode == "run" && argc > 2) {
        return TimeProgram(argv + 2);
    }
    if (mode == "idle") {
        Report(0);
        return 0;
    }
    std::fprintf(stderr, "usage: compare_driver read <cif> <table file> | write|rewrite <cif> "
                         "<table file> <out> | star <str> | star-write|star-rewrite <str> "
                         "<dictionary> <out> | star-tree-write <str> <out> | run <program> <arg>... | "
                         "idle\n");
    return 2;
}
