// Reading of the site's nomenclature map file: comma-separated residue, source atom and target
// atom per line, taken byte for byte (no trimming, quoting or comments), plus a debugging dump.
#include "NomenclatureMap.h"

#include "TempFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

NomenclatureMap g_resMap;

namespace {

// The fields of the line being read; a fourth and later field are read and dropped.
class MapLineReader {
public:
    void add_byte(char c) { text_ += c; }

    void end_field() {
        if (field_ < 3)
            fields_[field_] = text_;
        ++field_;
        text_.clear();
    }

    // Ends the line: an entry needs all three fields, none of them empty.
    void end_line(NomenclatureMap& map) {
        end_field();
        if (!fields_[0].empty() && !fields_[1].empty() && !fields_[2].empty())
            map[fields_[0] + "," + fields_[1]].push_back(fields_[2]);
        field_ = 0;
        for (auto& f : fields_)
            f.clear();
    }

    // True when bytes of an unended line are pending.
    bool line_pending() const { return field_ > 0 || !text_.empty(); }

private:
    int field_ = 0;
    std::string text_;
    std::string fields_[3];
};

} // namespace

void readNomenclatureMapFile(const char* fName) {
    FilePtr file(std::fopen(fName, "rb"));
    if (!file) {
        std::fprintf(stderr, "Can't open '%s' for reading: %s\n", fName, std::strerror(errno));
        return;
    }
    g_resMap.clear();
    MapLineReader line;
    int c;
    while ((c = std::getc(file.get())) != EOF) {
        if (c == ',')
            line.end_field();
        else if (c == '\n' || c == '\r')
            line.end_line(g_resMap);
        else
            line.add_byte(static_cast<char>(c));
    }
    // A last line without a line end is an entry like any other; dropping it would lose a
    // mapping without a word.
    if (line.line_pending())
        line.end_line(g_resMap);
}

void debugDumpNomenclatureMap() {
    std::fputs("debug: Dumping Nomenclature Map:\n-----------------------\n", stderr);
    for (const auto& [key, targets] : g_resMap) {
        std::fprintf(stderr, "g_resMap[%s] = ", key.c_str());
        for (std::size_t i = 0; i < targets.size(); ++i)
            std::fprintf(stderr, "%s%s", i ? " and " : "", targets[i].c_str());
        std::fputc('\n', stderr);
    }
}
