// Coordinate precheck: a signature scan for the format, then the method and the atoms
// read from PDB records or from the parsed mmCIF tables, judged by fixed rules.
#include "CoordinatePrecheck.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <strings.h>

#include "CifFileObj.h"
#include "CifString.h"
#include "FileNavigator.h"
#include "ISTable.h"
#include "LetterCase.h"
#include "VelkGlobals.h"
#include "jeq_string_util.h"

namespace {

// Lines are read in pieces of at most this many characters.
constexpr int kLinePiece = 198;
// The method text is cut to this many characters.
constexpr std::size_t kMaxMethod = 99;
// A coordinate whose absolute value exceeds this is impossible.
constexpr double kCoordinateLimit = 9998.0;

// unique_ptr calls its deleter only for a non-null pointer, so a failed fopen can be held in a
// File without fclose ever meeting null.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Reads a file in pieces of at most kLinePiece characters; a last piece without a line
// feed is not handed out.
class PieceReader {
public:
    // Borrows the stream: the caller's File must outlive the reader and closes it.
    explicit PieceReader(FILE* f) : f_(f) {}
    bool next()
    {
        // fgets stores at most 198 characters and the terminator, so a line of 250 characters
        // comes as a piece of 198 and then one of 52 with the line feed.
        if (std::fgets(buf_, sizeof buf_, f_) == nullptr) return false;
        const std::size_t n = std::strlen(buf_);
        // The length test guards the index: a piece that begins with a NUL byte has length 0.
        if (n > 0 && buf_[n - 1] == '\n') return true;
        // Without a line feed the piece is either part of a long line or the unended tail of the
        // file. One character is read ahead to tell which, and put back so that the next piece
        // starts with it.
        const int c = std::getc(f_);
        if (c == EOF) return false;
        std::ungetc(c, f_);
        return true;
    }
    // The buffer is writable so that a caller can edit the piece in place; the next call of next()
    // overwrites it.
    char* text() { return buf_; }

private:
    FILE* f_;
    char buf_[kLinePiece + 1];
};

// substr clamps to the line's length, so a line shorter than the prefix compares unequal.
bool starts_with(std::string_view line, std::string_view prefix) { return line.substr(0, prefix.size()) == prefix; }

bool is_atom_record(std::string_view line) { return starts_with(line, "ATOM") || starts_with(line, "HETATM"); }

// Both flags can be set for one file: the atom rows of an mmCIF table may begin with "ATOM" too.
struct Signature {
    bool mmcif = false;
    bool pdb = false;
};

// Reads only as far as the chosen type needs: "cif" stops at the first "data_" line and "pdb" at
// the first atom record. For "pdb", a "data_" line therefore counts only when it comes before the
// first atom. Another type reads to the end.
Signature scan_signature(FILE* f, std::string_view type)
{
    Signature sig;
    PieceReader reader(f);
    while (reader.next()) {
        jeq_clean_string(reader.text());
        // The view measures its length when it is made, so it has to be taken after the call that
        // may edit the buffer.
        const std::string_view line = reader.text();
        if (starts_with(line, "data_")) {
            sig.mmcif = true;
            if (type == "cif") break;
        }
        if (is_atom_record(line)) {
            sig.pdb = true;
            if (type == "pdb") break;
        }
    }
    return sig;
}

// The first of the format messages that applies, or none.
const char* format_problem(std::string_view type, const Signature& sig)
{
    // Tested before the missing atoms, since atom rows of an mmCIF file can set the pdb flag as
    // well. A type other than "pdb" and "cif" passes all three tests.
    if (type == "pdb" && sig.mmcif) return "Selected file type is PDB, but the file is not in PDB format";
    if (type == "pdb" && !sig.pdb)
        return "Selected file type is PDB, but the file does not contain coordinates in PDB format";
    if (type == "cif" && !sig.mmcif) return "Selected file type is mmCIF, but the file is not in mmCIF format";
    return nullptr;
}

// What the content tells: the method text, whether coordinates exist and the impossible atoms.
struct Content {
    // No value means that the file states no method, and the method check is skipped; an empty
    // text is still checked against the rules.
    std::optional<std::string> method;
    bool hasCoordinates = false;
    std::string impossible;
};

// The sign does not matter and the limit itself is allowed: 9998.0 passes, -9999.0 does not. A NaN
// compares false and so passes.
bool impossible(double v) { return std::fabs(v) > kCoordinateLimit; }

// A fixed-column number of a PDB record; columns beyond the line count as 0.
double pdb_field(std::string_view line, std::size_t first, std::size_t width)
{
    // substr throws when it starts past the end, so short lines are answered here.
    if (line.size() <= first) return 0.0;
    // The copy ends the field for strtod, which would otherwise run on into the next column: from
    // "9999.0009999.000" a width of 8 gives 9999.0. A blank field gives 0.
    const std::string field(line.substr(first, width));
    return std::strtod(field.c_str(), nullptr);
}

std::string cut_method(std::string_view text) { return std::string(text.substr(0, kMaxMethod)); }

// Columns are counted in the line as read, without the cleaning that the signature scan does.
Content read_pdb_content(const std::string& path)
{
    Content content;
    File f(std::fopen(path.c_str(), "r"));
    if (!f) return content;
    PieceReader reader(f.get());
    while (reader.next()) {
        const std::string_view line = reader.text();
        // The text starts at column 11; a shorter record gives an empty method. With several
        // EXPDTA records the last one stands.
        if (starts_with(line, "EXPDTA")) content.method = cut_method(line.size() > 10 ? line.substr(10) : "");
        if (!is_atom_record(line)) continue;
        content.hasCoordinates = true;
        // Columns 31-38, 39-46 and 47-54 of the atom record.
        if (impossible(pdb_field(line, 30, 8)) && impossible(pdb_field(line, 38, 8)) &&
            impossible(pdb_field(line, 46, 8))) {
            // The record is kept whole with its line feed, so the message lists one atom to a
            // line. It gets here only when all three coordinates are beyond the limit.
            content.impossible += line;
        }
    }
    return content;
}

// Gives an empty text for an absent column, a failed read or a null cell, so callers can build
// strings and call strtod without a null test; strtod makes 0 of it.
const char* cell(ISTable* t, int col, int row)
{
    const char* text = nullptr;
    if (col < 0 || t->GetCell(&text, col, row) < 0 || text == nullptr) return "";
    return text;
}

bool has_rows(ISTable* t) { return t != nullptr && t->GetNumRows() > 0; }

// The mmCIF content; the parse log instead when the parse reported anything.
Content read_mmcif_content(const std::string& path, const char* dir, std::string& parseLog)
{
    Content content;
    const std::string work = std::string(dir) + "TMP.odb";
    CifFileObj fobj(work.c_str(), WRITE_MODE, 140, "?", 0, 0);
    char* diags = nullptr;
    fobj.Read(path.c_str(), diags);
    // Takes over the diagnostics text so that every return below releases it with delete[].
    std::unique_ptr<char[]> log(diags);
    // Any text at all counts as a failed read: the content goes back empty and the caller must
    // look at parseLog first.
    if (log && log[0] != '\0') {
        parseLog = log.get();
        return content;
    }
    // Only the first data block is examined.
    std::unique_ptr<char[]> block(fobj.GetBlockName(0));
    if (!block) return content;

    ISTable* exptl = fobj.GetTablePtr(block.get(), "exptl");
    if (has_rows(exptl)) {
        const std::string method = cell(exptl, exptl->GetColumnIndex("method"), 0);
        if (!is_null_value(method)) content.method = cut_method(method);
    }
    ISTable* atoms = fobj.GetTablePtr(block.get(), "atom_site");
    if (has_rows(atoms)) {
        content.hasCoordinates = true;
        const int x = atoms->GetColumnIndex("Cartn_x");
        const int y = atoms->GetColumnIndex("Cartn_y");
        const int z = atoms->GetColumnIndex("Cartn_z");
        const int rows = atoms->GetNumRows();
        // If one of the three columns is absent the loop does not run: the atoms still count as
        // coordinates, but none is judged.
        for (int row = 0; x >= 0 && y >= 0 && z >= 0 && row < rows; ++row) {
            const char* xs = cell(atoms, x, row);
            const char* ys = cell(atoms, y, row);
            const char* zs = cell(atoms, z, row);
            if (impossible(std::strtod(xs, nullptr)) && impossible(std::strtod(ys, nullptr)) &&
                impossible(std::strtod(zs, nullptr))) {
                content.impossible.append(xs).append(" ").append(ys).append(" ").append(zs).append("\n");
            }
        }
    } else {
        // Without atom_site rows, rows in either of these tables count as coordinates; their
        // values are not examined.
        content.hasCoordinates = has_rows(fobj.GetTablePtr(block.get(), "jeq_original_jeq_coordinates")) ||
                                 has_rows(fobj.GetTablePtr(block.get(), "jeq_original_pdb_coordinates"));
    }
    return content;
}

// ---- the method rules

// A text that makes the method text wrong, unless the excusing text is there as well.
struct ForbiddenText {
    // Both texts must be in upper case, as they are sought in the upper-cased method.
    const char* text;
    const char* excusedBy;
};

// The message must hold exactly one %s, which with_argument fills with the method text.
struct MethodRule {
    const char* chosen;
    std::vector<const char*> needOneOf; // wrong when none of these is there (empty: no need)
    std::vector<ForbiddenText> forbidden;
    const char* message;
};

// Texts match anywhere in the method, so "NMR" also covers "SOLID-STATE NMR". The X-ray rule only
// lists what it refuses; a method not named there passes.
const MethodRule kMethodRules[] = {
    {"EM",
     {"CRYO-ELECTRON MICROSCOPY", "ELECTRON DIFFRACTION", "ELECTRON TOMOGRAPHY", "ELECTRON MICROSCOPY"},
     {},
     "Selected wrong method (Electron Microscopy) for experimental type (%s)"},
    {"X-ray",
     {},
     {{"CRYO-ELECTRON MICROSCOPY", nullptr},
      {"ELECTRON DIFFRACTION", nullptr},
      {"ELECTRON TOMOGRAPHY", nullptr},
      {"ELECTRON MICROSCOPY", nullptr},
      {"NMR", nullptr},
      {"THEORETICAL MODEL", "SOLUTION SCATTERING"}},
     "Selected wrong method (X-ray) for experimental type (%s)"},
    {"NMR", {"NMR", "INFRARED SPECTROSCOPY"}, {}, "Selected wrong method (NMR) for experimental type (%s)"},
    {"model", {"THEORETICAL MODEL"}, {}, "Selected wrong method (Theoretical Model) for experimental type (%s)"},
};

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

bool method_wrong(const MethodRule& rule, const std::string& method)
{
    // An empty list starts as satisfied, which leaves the X-ray rule to its forbidden texts.
    bool found = rule.needOneOf.empty();
    for (const char* need : rule.needOneOf) found = found || contains(method, need);
    if (!found) return true;
    for (const ForbiddenText& f : rule.forbidden) {
        // For X-ray, "THEORETICAL MODEL" alone is wrong, but "SOLUTION SCATTERING; THEORETICAL
        // MODEL" passes because the excusing text is present.
        if (contains(method, f.text) && (f.excusedBy == nullptr || !contains(method, f.excusedBy))) return true;
    }
    return false;
}

std::string with_argument(const char* format, const std::string& arg)
{
    // The first call only measures: "(%s)" with "NMR" gives 5. The second may write one byte more,
    // the terminator, which falls on the string's own.
    const int n = std::snprintf(nullptr, 0, format, arg.c_str());
    std::string text(static_cast<std::size_t>(n), '\0');
    std::snprintf(text.data(), text.size() + 1, format, arg.c_str());
    return text;
}

// The method message for the chosen method, or none.
std::optional<std::string> method_problem(const std::string& methodText, const char* chosen)
{
    std::string upper = methodText;
    // toupper is undefined for negative values, so a char beyond ASCII goes through unsigned char
    // first.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const MethodRule& rule : kMethodRules) {
        if (strcasecmp(rule.chosen, chosen) != 0) continue;
        if (method_wrong(rule, upper)) return with_argument(rule.message, upper);
        return std::nullopt;
    }
    // A chosen method without a rule is not judged.
    return std::nullopt;
}

// Allocated by strdup, because callers of the precheck release the message with free.
char* new_text(const std::string& text) { return strdup(text.c_str()); }

} // namespace

// The checks run from the name to the atoms and the first problem found is the only one reported.
// The later ones rely on the earlier: the content is read only after the format fits.
char* check_coord_and_sf_file(const char* formatType, const char* dir, const char* name)
{
    if (name == nullptr || name[0] == '\0') return new_text("Cannot precheck: File upload field was blank.\n");
    const std::string type = lower_case(formatType != nullptr ? formatType : "");
    const std::string path = std::string(dir != nullptr ? dir : "") + name;

    Signature sig;
    {
        File f(std::fopen(path.c_str(), "r"));
        if (!f) {
            // The reason is copied before the message is built, as later calls may change errno.
            const std::string error = std::strerror(errno);
            return new_text("Cannot open file '" + path + "': " + error + ".\n");
        }
        sig = scan_signature(f.get(), type);
    }
    if (const char* problem = format_problem(type, sig)) return new_text(problem);

    Content content;
    if (type == "pdb") {
        content = read_pdb_content(path);
    } else {
        std::string parseLog;
        content = read_mmcif_content(path, dir != nullptr ? dir : "", parseLog);
        if (!parseLog.empty()) return new_text(parseLog);
    }

    // A file that states no method is not held against the chosen one.
    if (content.method) {
        if (auto problem = method_problem(*content.method, HT_EXP_METHOD)) return new_text(*problem);
    }
    if (!content.hasCoordinates) return new_text("No Coordinates");
    if (content.impossible.empty()) return nullptr;
    return new_text("Non-sense Coordinates:\n" + content.impossible + "\n");
}

// Skips the signature and method checks, and impossible atoms do not matter here; one diagnostic
// from the parser is enough for false.
bool coordinate_file_has_atoms(const char* dir, const char* name)
{
    const std::string folder = dir != nullptr ? dir : "";
    std::string parseLog;
    const Content content = read_mmcif_content(folder + (name != nullptr ? name : ""), folder.c_str(), parseLog);
    return parseLog.empty() && content.hasCoordinates;
}
