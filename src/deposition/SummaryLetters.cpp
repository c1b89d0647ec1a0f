// The depositor letters of a validation: date, identifiers, title and the release and hold
// instructions the entry's status holds, followed by the validation tools' own letter.
#include "SummaryLetters.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>

#include "CifString.h"
#include "DepositionStatus.h"
#include "PageSkeleton.h"
#include "TableAccess.h"
#include "VelkGlobals.h"
#include "jeq_misclib.h"

namespace {

// unique_ptr skips its deleter for a null pointer, so a failed fopen can be held in a File and
// tested without fclose ever seeing null.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// A value of the entry, or the fallback when it is missing.
std::string entry_value(char* value, const char* fallback)
{
    // Takes over the new[] array a getter returned: the text is copied first, then the array is
    // freed, so the caller must not touch value again. Only a null value brings in the fallback;
    // an empty string stays empty. With both null the result is "".
    std::string text = value != nullptr ? value : (fallback != nullptr ? fallback : "");
    delete[] value;
    return text;
}

// Everything the letters need, read once so that both letters agree. Missing items hold their
// fallback text here, so the message functions compare strings and need no null tests.
struct EntryFacts {
    std::string qoxId, coordStatus, coordHold, sfStatus, sfReceived, sfHold, ncReceived, ncStatus, ncHold, title;
};

EntryFacts read_entry(CifFileObj* fobj, const char* block)
{
    auto get = [&](const char* item, const char* fallback) {
        return entry_value(get_attribute_value(fobj, block, "jeq_database_status", item), fallback);
    };
    EntryFacts f;
    // Takes database_code from the first database_2 row whose database_id is QOX.
    f.qoxId = entry_value(get_attribute_value_where(fobj, block, "database_2", "database_code", "database_id", "QOX"),
                          "UNASSIGNED");
    // NONE matches neither HPUB, HOLD nor REL, so a missing status ends in the "No release
    // information" text of coordinates_message.
    f.coordStatus = get("author_release_status_code", "NONE");
    f.coordHold = get("date_hold_coordinates", "UNASSIGNED");
    f.sfStatus = get("dep_release_code_struct_fact", "UNASSIGNED");
    // A missing received flag becomes "", which is not "Y", so second_message treats the data as
    // not received.
    f.sfReceived = get("recvd_struct_fact", nullptr);
    f.sfHold = get("date_hold_struct_fact", "UNASSIGNED");
    f.ncReceived = get("recvd_nmr_constraints", nullptr);
    f.ncStatus = get("dep_release_code_nmr_constraints", "UNASSIGNED");
    f.ncHold = get("date_hold_nmr_constraints", "UNASSIGNED");
    f.title = entry_value(get_attribute_value(fobj, block, "struct", "title"), nullptr);
    return f;
}

// Compares the whole text without regard to case: "hold" equals "HOLD", but "HOLD FOR PUBLICATION"
// does not.
bool same(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// The messages are built in buffers of 150 characters: a longer hold date is cut there.
std::string message(const char* format, const std::string& value = "")
{
    // The format must contain at most one %s, which value fills. snprintf keeps the buffer
    // terminated when it cuts, but a cut also loses the newline at the end of the format.
    char buf[150];
    std::snprintf(buf, sizeof buf, format, value.c_str());
    return buf;
}

// Chooses the text by the author's release status and always returns one. Each text starts with a
// newline, which sets it apart from the paragraph before it.
std::string coordinates_message(const EntryFacts& f)
{
    std::string msg;
    // This case returns directly, so the log call below is not reached for HPUB.
    if (same(f.coordStatus, "HPUB"))
        return "\n    ** Your coordinates will be held until the publication of your \n         primary citation.\n";
    // The fixed text takes 46 characters of the 149 that fit in the buffer, which leaves 103 for
    // the hold date.
    if (same(f.coordStatus, "HOLD")) msg = message("\n    ** Your coordinates will be held until: %s\n", f.coordHold);
    else if (same(f.coordStatus, "REL")) msg = "\n    ** Your coordinates will be released immediately.\n";
    else msg = "\n    ** No release information has been provided for your coordinates.\n";
    jeq_log_message(10, "reformat_summary_letter Status Coords %s msg %s", f.coordStatus.c_str(), msg.c_str());
    return msg;
}

// The texts of the second message: constraints for NMR entries, structure factors otherwise.
struct SecondTexts {
    // hold and dated are formats with one %s for the hold date; the other three are finished
    // texts. hold serves a status that begins with HOLD, dated a status that matched no keyword
    // but comes with a hold date.
    const char* publication;
    const char* hold;
    const char* now;
    const char* dated;
    const char* none;
};
constexpr SecondTexts kConstraintTexts = {
    "    ** Your constraint data will be held until the publication of your \n         primary citation.\n",
    "    ** Your constraint data will be held until: %s\n",
    "    ** Your constraint data will be released immediately.\n",
    "    ** Your constraint data will be held until: %s\n",
    "    ** No release information has been provided for your constraint data.\n",
};
constexpr SecondTexts kStructureFactorTexts = {
    "    ** Your structure factor data will be held until the publication of your \n         primary citation.\n",
    "    ** Your structure factor data will be held until: %s\n",
    "    ** Your structure factor data will be released immediately.\n",
    "    ** Your structure factore data will be held until: %s\n",
    "    ** No release information has been provided for your structure factor data.\n",
};

// The whole method text has to be NMR in either case; a longer text such as "SOLUTION NMR" selects
// the structure factor wording. QOX_EXP_METHOD must be set before the letters are written.
bool nmr_entry() { return strcasecmp(QOX_EXP_METHOD, "NMR") == 0; }

// Picks the three facts and the text set of one data kind, then runs the same tests for both
// kinds. An empty result means that no such data was received, and the caller relies on that to
// add the encouragement instead.
std::string second_message(const EntryFacts& f)
{
    const bool nmr = nmr_entry();
    const std::string& received = nmr ? f.ncReceived : f.sfReceived;
    const std::string& status = nmr ? f.ncStatus : f.sfStatus;
    const std::string& hold = nmr ? f.ncHold : f.sfHold;
    const SecondTexts& t = nmr ? kConstraintTexts : kStructureFactorTexts;
    if (!same(received, "Y")) return "";
    // Must stand before the prefix test: "HOLD FOR PUBLICATION" also begins with HOLD and would
    // otherwise get the text with a date.
    if (same(status, "HOLD FOR PUBLICATION")) return t.publication;
    if (strncasecmp(status.c_str(), "HOLD", 4) == 0) return message(t.hold, hold);
    if (same(status, "RELEASE NOW")) return t.now;
    if (hold.size() >= 2) return message(t.dated, hold);
    return t.none;
}

// Breaks by character count alone, so a word may be split. The break comes once count exceeds
// maxWidth: with 74 it follows the 75th character, which matches the 75-character rules around the
// title. A value that is_null_value accepts writes nothing, not even the final newline.
void format_string_data(FILE* fp, const char* cs, int maxWidth)
{
    if (is_null_value(cs)) return;
    int count = 0;
    for (const char* p = cs; *p != '\0'; ++p) {
        // *p is never the terminator here, which strchr would also find. Turning line breaks
        // inside the title into blanks leaves the line length to count alone.
        const bool space = std::strchr(" \t\n\r\f\v", *p) != nullptr;
        // Drops a blank only at the very first position; further leading blanks are written and
        // counted.
        if (p == cs && space) continue;
        std::fputc(space || *p == '"' ? ' ' : *p, fp);
        if (++count > maxWidth) {
            std::fputc('\n', fp);
            count = 0;
        }
    }
    std::fputc('\n', fp);
}

void header(FILE* fp, const std::string& date, const EntryFacts& f, const char* idName)
{
    // The empty string padded to 60 columns puts the date at column 61.
    std::fprintf(fp, "\n%60s%s\n", "", date.c_str());
    std::fputs("Dear Depositor, \n \n"
               "    Thank you for depositing your structure with the structure archive. \n \n",
               fp);
    std::fprintf(fp, "    Your entry has been assigned QOX ID %s and DOVY ID %s.\n", f.qoxId.c_str(),
                 idName != nullptr ? idName : "");
    std::fputs("A copy of your processed file in PDB format is attached to this message. \n \n", fp);
    // 34 signs, " TITLE " with 7 characters and 34 signs make 75, the width of the closing rule.
    std::fprintf(fp, "%s TITLE %s\n", std::string(34, '=').c_str(), std::string(34, '=').c_str());
    format_string_data(fp, f.title.c_str(), 74);
    std::fprintf(fp, "%s\n\n", std::string(75, '=').c_str());
}

// Ends with a rule of 80 dashes, which divides the letter from the source letter appended after
// it.
void trailer(FILE* fp)
{
    const std::string indent(37, ' ');
    std::fputs("\n    Thank you for your time and effort in responding to these points.  \n \n", fp);
    std::fprintf(fp, "%sSincerely yours, \n \n%sQOX Data Processing Staff \n \n", indent.c_str(), indent.c_str());
    std::fputs("Please direct all correspondence to: \n"
               "QOX Deposition and Annotation          E-mail: deposit@qox.example.org\n"
               "Structure Archive Data Processing      Fax:    +00 000 000 0001\n"
               "1 Archive Road, Example City           Phone:  +00 000 000 0000\n"
               "\n\n",
               fp);
    std::fprintf(fp, "%s\n\n", std::string(80, '-').c_str());
}

// The last sentence ends in a colon, so the release and hold messages have to be written straight
// after this call.
void approval_paragraph(FILE* fp)
{
    std::fputs("    As part of converting your file to final format, we have performed some \n"
               "validation checks. Points for you to consider are listed at the end of this \n"
               "letter; further validation tests can be viewed at the archive's validation \n"
               "site, https://validate.qox.example.org/ . Please report any changes to us at \n"
               "once. An entry for which we have no answer within THREE days is considered \n"
               "approved, and will be released according to the following release/hold instructions you have provided: \n \n",
               fp);
}

// Leaves a marker line in the letter where an annotator's comments are to be put in.
void issues_paragraph(FILE* fp)
{
    std::fputs("    As part of converting your file to final format, we have performed some \n"
               "additional checking and have encountered some issues requiring your input \n"
               "\n < ---   ANNOTATOR INSERTS COMMENTS HERE....   --->  \n\n"
               "Further validation tests can be viewed at the archive's validation site, \n"
               "https://validate.qox.example.org/ . Please answer these points \n"
               "as soon as possible so that we may complete and release your file. \n \n",
               fp);
}

void encouragement(FILE* fp)
{
    if (nmr_entry())
        std::fputs("\n   We encourage the deposition of NMR constraint data.  If you would like \n"
                   "to deposit this data, please attach your constraint data file when you \n"
                   "respond to this message.\n",
                   fp);
    else
        std::fputs("\n   We encourage the deposition of structure factor data.  If you would like \n"
                   "to deposit this data, please attach your structure factor file when you \n"
                   "respond to this message. \n",
                   fp);
}

// Case matters here, unlike in nmr_entry: only the exact text "na" counts.
bool nucleic_acid() { return std::strcmp(QOX_MOL_TYPE, "na") == 0; }

bool has_text(const char* s) { return s != nullptr && *s != '\0'; }

} // namespace

int reformat_summary_letter(const char* path, const char* id, const char* sourceLetter, const char* idName,
                            CifFileObj* fobj, const char* blockId)
{
    // Stops before any file is created. idName may be null and prints as nothing; a null fobj or
    // blockId finds no table, so the letters then carry the fallback values.
    if (!has_text(path) || !has_text(id) || !has_text(sourceLetter)) return 0;
    const EntryFacts f = read_entry(fobj, blockId);
    const std::string date = deposition_date_today();
    jeq_log_message(10, "reformat_summary_letter QOX ID %s DOVY ID %s", f.qoxId.c_str(), idName ? idName : "");
    jeq_log_message(10, "reformat_summary_letter Status Coords %s HData %s", f.coordStatus.c_str(), f.coordHold.c_str());
    jeq_log_message(10, "reformat_summary_letter Status SF     %s HData %s", f.sfStatus.c_str(), f.sfHold.c_str());
    jeq_log_message(10, "reformat_summary_letter Status NC     %s HData %s", f.ncStatus.c_str(), f.ncHold.c_str());
    // No separator is added, so path has to bring its own: "out/" and "abc" give "out/abc.let1".
    const std::string base = std::string(path) + id;

    {
        // The inner block closes the first letter before the second is opened. If the second
        // cannot be created, the function returns 0 but ".let1" stays on disk.
        File fp(std::fopen((base + ".let1").c_str(), "w"));
        if (!fp) return 0;
        // For nucleic acids both files receive the source letter alone, without header, messages
        // or trailer.
        if (!nucleic_acid()) {
            header(fp.get(), date, f, idName);
            approval_paragraph(fp.get());
            const std::string second = second_message(f);
            std::fputs(coordinates_message(f).c_str(), fp.get());
            std::fputs(second.c_str(), fp.get());
            // Asks for the experimental data only when second_message found none received.
            if (second.empty()) encouragement(fp.get());
            trailer(fp.get());
        }
        display_raw_file(fp.get(), sourceLetter);
    }
    File fp(std::fopen((base + ".let2").c_str(), "w"));
    if (!fp) return 0;
    if (!nucleic_acid()) {
        header(fp.get(), date, f, idName);
        issues_paragraph(fp.get());
        trailer(fp.get());
    }
    display_raw_file(fp.get(), sourceLetter);
    return 1;
}
