// Mail templates filled from the session: fields "{$prefix$key$suffix$}" become prefix,
// value and suffix when the key has a value and vanish otherwise; a trace of the work goes
// to the session's mail_template.log.
#include "MailTemplates.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>

#include "CifFileObj.h"
#include "CifString.h"
#include "FileUtilities.h"
#include "ISTable.h"
#include "QarnUtils.h"
#include "TableCells.h"
#include "VelkGlobals.h"
#include "jeq_misclib.h"

namespace {

// Turns a plain-text template into a letter by replacing brace fields with session values.
// fill_mail_template() opens the files and passes the template line by line to Filler::Line(),
// where Field() consumes the text from the left, one field per call. Field() peels off prefix and
// suffix with Delimited(), then looks the key up in kKeys or, for a key starting with ":", reads a
// cell through CellValue() and get_value_for(). These methods share the unexpanded remainder by
// reference, so an unpaired "$" or a missing row number ends the line by clearing it.
constexpr const char* kTraceName = "mail_template.log";

constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

// What the keys of a template read.
struct Numbers {
    // These pointers are borrowed and may be null; the strings must outlive the Filler that holds
    // them.
    const char* depNum;
    const char* qarnNum;
    const char* dovyNum;
    const char* qoxNum;
};

// Building a std::string from a null pointer is undefined, so a null number becomes empty text
// here, and its field then vanishes in Field().
std::string given(const char* v) { return v != nullptr ? v : ""; }

std::string destination() {
    // The store is opened for this one answer and closed again when flags goes out of scope. With
    // no stored table the flag starts as "yes", which gives "joint QOX-QARN".
    QarnUtils flags(VELK_QARN_UTILS_FNAME);
    return flags.GetActualQARNFlag() ? "joint QOX-QARN" : "QOX only";
}

struct Key {
    const char* name;
    // Called just for the key that matches, so the flag store is opened only by templates that use
    // "qoxonly".
    std::string (*value)(const Numbers&);
};
constexpr Key kKeys[] = {
    {"restartId", [](const Numbers&) { return std::string(VELK_UNIQUE_ID); }},
    {"depNum", [](const Numbers& n) { return given(n.depNum); }},
    {"qarnNum", [](const Numbers& n) { return given(n.qarnNum); }},
    {"dovyNum", [](const Numbers& n) { return given(n.dovyNum); }},
    {"qoxNum", [](const Numbers& n) { return given(n.qoxNum); }},
    {"date", [](const Numbers&) { return std::string(get_now_date_string(1).Text()); }},
    {"qoxonly", [](const Numbers&) { return destination(); }},
};

// A value from the entry stays on its own line: a line break in it would start a new line
// of the letter, and in the header part of a letter a new header.
std::string one_line(std::string value) {
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would compare as negative
    // and be blanked. A "\r\n" becomes two spaces, and tabs stay.
    for (char& c : value)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t') c = ' ';
    return value;
}

class Filler {
public:
    // Neither stream is closed here; the caller owns both. A null trace turns tracing off.
    Filler(CifFileObj* fobj, const char* blockId, const char* templateFile, std::FILE* out,
           std::FILE* trace, Numbers numbers)
        : fobj_(fobj), block_(blockId != nullptr ? blockId : ""), template_(templateFile),
          out_(out), trace_(trace), numbers_(numbers) {}

    void Line(std::string rest) {
        Trace("Just read the following line from temp1: " + rest);
        // Stops when a field ends the line or when Field() reports the line done. An empty
        // template line skips the loop and still gives its line break.
        while (!rest.empty() && Field(rest)) {}
        std::fputc('\n', out_);
    }

private:
    void Trace(const std::string& text) {
        if (trace_ != nullptr) std::fprintf(trace_, "%s\n", text.c_str());
    }
    void TemplateError(const char* what, const std::string& rest) {
        jeq_log_message(1, "Error in template file '%s': %s %s\n", template_, what, rest.c_str());
    }

    // Expands the next field of rest; false when the line is done.
    bool Field(std::string& rest) {
        const std::size_t open = rest.find('{');
        if (open == std::string::npos) {
            std::fputs(rest.c_str(), out_);
            Trace("no substitution in " + rest);
            return false;
        }
        const std::size_t close = rest.find('}');
        if (close == std::string::npos) {
            TemplateError("no closing brace in", rest);
            std::fprintf(out_, "%s\n", rest.c_str());
            Trace("no closing brace in " + rest);
            return false;
        }
        // The text before the brace goes out first, so it stays in the letter even when the field
        // itself turns out to be malformed.
        std::fwrite(rest.data(), 1, open, out_);
        // A "}" before the "{" makes the field run to the end of the line.
        std::string inner = close > open ? rest.substr(open + 1, close - open - 1) : rest.substr(open + 1);
        rest.erase(0, close + 1);
        Trace("line is now " + rest);
        Trace("tmpstr is now " + inner);

        std::string prefix, suffix;
        if (!Delimited(inner, prefix, true, rest)) return false;
        if (!Delimited(inner, suffix, false, rest)) return false;

        std::string value;
        if (!inner.empty() && inner[0] == ':') {
            if (!CellValue(inner, value, rest)) return false;
        } else {
            // Names are compared exactly, case included. An unknown key leaves the value empty, so
            // its field disappears without an error.
            for (const Key& k : kKeys)
                if (inner == k.name) value = k.value(numbers_);
        }
        // Prefix and suffix depend on the value: "{$No. $depNum$;$}" gives "No. 12;" for "12" and
        // nothing for a null number. Only the value is cleaned of line breaks, as the other two
        // come from the template.
        if (!value.empty()) std::fputs((prefix + one_line(value) + suffix).c_str(), out_);
        return true;
    }

    // Takes the text between the first two "$" of inner as prefix (inner keeps what follows)
    // or as suffix (inner keeps what precedes); false after an unpaired "$".
    bool Delimited(std::string& inner, std::string& part, bool isPrefix, std::string& rest) {
        // For "$No. $depNum$;$" the prefix call takes "No. " and leaves "depNum$;$"; the suffix
        // call then takes ";" and leaves "depNum". The first pair is taken as the prefix wherever
        // it stands, so a field with just a suffix needs an empty pair in front: "{$$depNum$;$}".
        const std::size_t first = inner.find('$');
        if (first == std::string::npos) return true;
        const std::size_t second = inner.find('$', first + 1);
        if (second == std::string::npos) {
            TemplateError("no closing $ in", rest);
            Trace((isPrefix ? "Error: unterminated $ in " : "Error(2): unterminated $ in ") + inner);
            rest.clear();
            return false;
        }
        part = inner.substr(first + 1, second - first - 1);
        inner = isPrefix ? inner.substr(second + 1) : inner.substr(0, first);
        Trace((isPrefix ? "text1 is: " : "text2 is: ") + part);
        Trace("2) tmpstr is now: " + inner);
        return true;
    }

    // ":_table.column:row": the character after the first ":" is skipped whatever it is.
    bool CellValue(const std::string& key, std::string& value, std::string& rest) {
        // The search starts at 1 because the ":" at 0 is the one that brought the key here. In
        // ":_tab.col:0" it finds position 9, which leaves table "tab", column "col" and row 0.
        const std::size_t colon = key.find(':', 1);
        if (colon == std::string::npos) {
            TemplateError("no row number in", rest);
            Trace("Error: no row number in " + key);
            rest.clear();
            return false;
        }
        Trace("Tag: key is: " + key.substr(1));
        const std::string reference = key.substr(0, colon);
        const std::size_t dot = reference.find('.', 2);
        // The length test guards substr(), which throws when the start lies past the end, as it
        // would for the key "::0". A missing table name ends up as an empty value.
        const std::string table = reference.size() > 2 ? reference.substr(2, dot == std::string::npos ? std::string::npos : dot - 2) : "";
        const std::string column = dot == std::string::npos ? "" : reference.substr(dot + 1);
        // Text without digits reads as 0, so a key ending in ":" names the first row.
        const int row = std::atoi(key.c_str() + colon + 1);
        Trace("Tag: rownum is: " + std::to_string(row));
        Trace("get_value_for(tagval,fobj," + block_ + ", " + table + ", " + column + ", " +
              std::to_string(row) + ")");
        CifString cell("");
        get_value_for(cell, fobj_, block_.c_str(), table.c_str(), column.c_str(), row);
        value = cell.Text();
        Trace(std::string("Tag value is: ") + value);
        return true;
    }

    CifFileObj* fobj_;
    std::string block_;
    const char* template_;
    std::FILE* out_;
    std::FILE* trace_;
    Numbers numbers_;
};

// Closes the streams on early returns. The finished letter is released from its File first, so
// that the result of its close can be checked.
struct FileCloser {
    void operator()(std::FILE* f) const { if (f != nullptr) std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

const char* or_null(const char* v) { return v != nullptr ? v : "[null]"; }

} // namespace

void get_value_for(CifString& retVal, CifFileObj* fobj, const char* blockId,
                   const char* tableName, const char* columnName, int rowNum) {
    // Cleared first, so that a caller that did not clear it never reads an earlier value.
    retVal = "";
    // An empty table name comes from a malformed cell key and is answered with empty text like any
    // other missing cell.
    if (fobj == nullptr || blockId == nullptr || tableName == nullptr || tableName[0] == '\0' ||
        columnName == nullptr)
        return;
    ISTable* t = fobj->GetTablePtr(blockId, tableName);
    if (t == nullptr) return;
    const int col = t->GetColumnIndex(columnName);
    // Row numbers come straight from template text, so both ends of the range are checked before
    // the cell is read.
    if (col < 0 || rowNum < 0 || rowNum >= t->GetNumRows()) return;
    const std::string v = cell_text(t, col, rowNum);
    if (!is_null_value(v)) retVal = v.c_str();
}

CifString get_now_date_string(int format) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    switch (format) {
    case 1:
        // tm_mon counts from 0 and tm_year from 1900: 5 March 2026 is held as 5, 2 and 126, so
        // kMonths[2] gives "March" and 126 + 1900 gives 2026.
        std::snprintf(text, sizeof text, "%d %s %d", local.tm_mday, kMonths[local.tm_mon],
                      local.tm_year + 1900);
        break;
    case 2:
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                      local.tm_mday);
        break;
    case 3:
        std::snprintf(text, sizeof text, "%02d/%02d/%04d", local.tm_mon + 1, local.tm_mday,
                      local.tm_year + 1900);
        break;
    default:
        // An unknown format yields this text as the date, not an empty string.
        std::snprintf(text, sizeof text, "DATE ERROR: invalid format: num=%d", format);
        break;
    }
    return CifString(text);
}

bool fill_mail_template(CifFileObj* fobj, const char* blockId, const char* templateFile,
                        const char* outFile, const char* depNum, const char* qarnNum,
                        const char* dovyNum, const char* qoxNum, bool) {
    // Opened before the letter, so that a missing template does not empty an existing outFile.
    File in(std::fopen(templateFile, "r"));
    if (!in) {
        // Saved before logging, which may itself change errno, and put back for the caller.
        const int e = errno;
        jeq_log_message(1, "Cannot open file: '%s' for read: %s", templateFile, std::strerror(e));
        errno = e;
        return false;
    }
    File out(std::fopen(outFile, "w"));
    if (!out) {
        const int e = errno;
        jeq_log_message(1, "Cannot open file: '%s' for write: %s", outFile, std::strerror(e));
        errno = e;
        return false;
    }
    const std::string tracePath = std::string(VELK_SESSION_PATH) + "/" + kTraceName;
    // Appended to, so earlier letters stay in the trace. Failing to open it does not stop the
    // letter.
    File trace(std::fopen(tracePath.c_str(), "a"));
    if (trace) {
        std::fprintf(trace.get(),
                     "===================================================START======================\n"
                     "fill_template: dep ID %s, QARN # %s, dovy # %s, QOX ID %s\n"
                     "PROOF THAT I'm MAKING A CHANGE.\n",
                     or_null(depNum), or_null(qarnNum), or_null(dovyNum), or_null(qoxNum));
    }
    Filler filler(fobj, blockId, templateFile, out.get(), trace.get(),
                  Numbers{depNum, qarnNum, dovyNum, qoxNum});
    char* line = nullptr;
    std::size_t capacity = 0;
    ssize_t length;
    while ((length = getline(&line, &capacity, in.get())) >= 0) {
        std::string text(line, static_cast<std::size_t>(length));
        // getline() keeps the line break, and Line() writes its own. A last line without a break
        // is handled the same way.
        if (!text.empty() && text.back() == '\n') text.pop_back();
        filler.Line(text);
    }
    std::free(line);
    // getline() returns -1 both at the end and on a read error; this tells them apart, so a letter
    // cut short is not reported as done.
    if (std::ferror(in.get())) {
        const int e = errno;
        jeq_log_message(1, "Error reading from: '%s': %s", templateFile, std::strerror(e));
        errno = e;
        return false;
    }
    // The letter is whole only when every write reached the file, the last ones at its close.
    if (const int e = close_written_stream(out.release()); e != 0) {
        jeq_log_message(1, "Cannot write file: '%s': %s", outFile, std::strerror(e));
        errno = e;
        return false;
    }
    return true;
}
