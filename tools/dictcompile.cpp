// dictcompile: compiles data dictionaries written in the DDL2 layout into the dictionary
// object file that the programs read through CifBuilder. Each data block of the input
// texts becomes one dictionary, named after the block.
//
//   dictcompile -o OUTPUT.odb INPUT.dic [INPUT.dic ...]
//
// Exit status 0 when the file was written, 1 for a fault in the input or in writing
// (the message names the file and line), 2 for a wrong command line.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Ddl2Text.h"
#include "DictionaryCompiler.h"

namespace {

constexpr const char* kUsage = "usage: dictcompile -o OUTPUT.odb INPUT.dic [INPUT.dic ...]\n";

struct CommandLine {
    std::string output;
    std::vector<std::string> inputs;
    bool help = false;
};

struct Option {
    const char* flag;
    bool takesValue;
    void (*apply)(CommandLine&, const char*);
};

constexpr Option kOptions[] = {
    {"-o", true, [](CommandLine& c, const char* v) { c.output = v; }},
    {"-h", false, [](CommandLine& c, const char*) { c.help = true; }},
    {"--help", false, [](CommandLine& c, const char*) { c.help = true; }},
};

bool ParseCommandLine(int argc, char** argv, CommandLine& line) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const Option* option = nullptr;
        for (const Option& o : kOptions)
            if (std::strcmp(arg, o.flag) == 0) option = &o;
        if (option == nullptr) {
            if (arg[0] == '-' && arg[1] != '\0') {
                std::fprintf(stderr, "dictcompile: unknown option %s\n", arg);
                return false;
            }
            line.inputs.push_back(arg);
            continue;
        }
        if (option->takesValue && i + 1 >= argc) {
            std::fprintf(stderr, "dictcompile: %s needs a value\n", arg);
            return false;
        }
        option->apply(line, option->takesValue ? argv[++i] : nullptr);
    }
    if (line.help) return true;
    if (line.output.empty() || line.inputs.empty()) {
        std::fputs(kUsage, stderr);
        return false;
    }
    return true;
}

bool ReadText(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream content;
    content << in.rdbuf();
    text = content.str();
    return !in.bad();
}

// Reads and compiles one input file into `dictionaries`; reports its own faults.
bool CompileFile(const std::string& path,
                 std::map<std::string, dictcompile::CompiledDictionary>& dictionaries) {
    std::string text;
    if (!ReadText(path, text)) {
        std::fprintf(stderr, "dictcompile: cannot read %s\n", path.c_str());
        return false;
    }
    std::vector<ddl2::Block> blocks;
    ddl2::SyntaxError syntax{};
    if (!ddl2::ReadDdl2(text, blocks, syntax)) {
        std::fprintf(stderr, "dictcompile: %s:%d: %s\n", path.c_str(), syntax.line,
                     syntax.message.c_str());
        return false;
    }
    if (blocks.empty()) {
        std::fprintf(stderr, "dictcompile: %s: no data block\n", path.c_str());
        return false;
    }
    dictcompile::CompileError error;
    if (!dictcompile::CompileBlocks(path, blocks, dictionaries, error)) {
        std::fprintf(stderr, "dictcompile: %s:%d: %s\n", error.file.c_str(), error.line,
                     error.message.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    CommandLine line;
    if (!ParseCommandLine(argc, argv, line)) return 2;
    if (line.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    std::map<std::string, dictcompile::CompiledDictionary> dictionaries;
    for (const std::string& input : line.inputs)
        if (!CompileFile(input, dictionaries)) return 1;
    std::string message;
    if (!dictcompile::WriteObjectFile(line.output, dictionaries, message)) {
        std::fprintf(stderr, "dictcompile: %s\n", message.c_str());
        return 1;
    }
    return 0;
}
