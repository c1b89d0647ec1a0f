// Writes the check report of one input (summary pass, warnings block, HTML file listing) and the
// HTML page frame. Outside text (input lines and tokens) is entity-escaped where it enters the
// HTML page; message texts are the checker's own markup and are written as they are.
#include "CheckReport.h"

#include "CheckerSettings.h"
#include "HtmlEscape.h"
#include "MessageList.h"
#include "TempFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

// Prints one input's message list as a report by walking the list and the input side by side, each
// pass rewinding the input first. The summary pass writes groups led by an error straight to the
// output and holds groups led by a warning in a scratch file, which is appended afterwards. In
// HTML mode a listing pass then repeats the walk, echoing the unmarked lines between the
// highlighted ones, and its anchors are the targets of the summary's jump links. Both passes read
// the global message list, which must be filtered and closed with its end entry before they start,
// and their exit bits are combined.
const char* const kPageHeadLines[] = {
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\"",
    "   \"http://www.w3.org/TR/html4/strict.dtd\">",
    "<html>",
    "<head>",
    "<style type=\"text/css\">",
    "DIV.boxed {  margin-width:0; border-bottom-color:black; border-bottom-width:2px; "
    "border-bottom-style:solid; }",
    "DIV.verbatim { margin-width:0; padding-top:0; padding-bottom:0; padding-right:1em; "
    "padding-left:1em; font-family:monospace ; white-space:pre }",
    "DIV.errormsg {  margin-width:0; border-width:1px; border-style:solid; color:red; }",
    "P.verbatim { margin-width:0; padding-top:0; padding-bottom:0; padding-right:1em; "
    "padding-left:1em; font-family:monospace ; white-space:pre }",
    "P.verbatim-highlight { margin-width:0; padding-top:0; padding-bottom:0; padding-right:1em; "
    "padding-left:1em; font-family:monospace ; white-space:pre ; background-color:#cccc99;}",
    "P.warning { margin-width:0; padding-left:1em; font-weight:bold; font-style:italics; "
    "color:#003366 }",
    "P.error { margin-width:0; padding-left:1em; font-weight:bold; color:#993300 }",
    "A.link-to-error { color:black; background-color:#ddddaa; font-size:1.2em; "
    "border-width:0.1em; border-style:solid; border-top-color:#660000; "
    "border-left-color:#66000; border-bottom-color:#660000; border-right-color:#660000; }",
    "</style>",
    "<script type=\"text/javascript\">",
    "<!--",
    "function toggleVisibility(id) {",
    "    var e = document.getElementById(id);",
    "    if (e.style.display == 'none')",
    "        e.style.display = 'inline';",
    "    else",
    "        e.style.display = 'none';",
    "}",
    "// -->",
    "</script>",
    "</head>",
    "<body>",
    "",
};

// Used as a printf format whose one argument is the help address, so a literal percent sign added
// here must be doubled. The same holds for kExampleLink and kJumpLink.
const char* const kHelpBox =
    "<p style='font-size:1.4em; border-style:solid; border-color:grey; border-top-width:1em;'>\n"
    "  For help on the format of a NMR-STAR 3.1 chemical shift file, or help on how<br/>\n"
    "  to correct these errors, \n"
    "  <a href='%s' target='_new'>go to this page</a>.\n"
    "</p>\n";

// The warnings text carries its own line feed, while the errors text does not, because
// summary_pass writes one after it.
struct Headings {
    const char* errors;
    const char* warnings;
};

const Headings kHtmlHeadings = {
    "<p style='font-size:1.3em; border-style:solid; border-color:grey; border-top-width:1em'>"
    "Errors (will prevent upload):</p>",
    "<p style='font-size:1.3em; border-style:solid; border-color:grey; border-top-width:1em'>"
    "Warnings (will not prevent upload):</p>\n",
};
const Headings kTextHeadings = {
    "=====================Errors (will prevent upload):=====================",
    "=====================Warnings (will not prevent upload):=====================\n",
};

const char* const kListingHeading =
    "<p style='font-size:1.4em; border-style:solid; border-color:grey; border-top-width:1em'>"
    "File contents shown below:</p>";

const char* const kExampleLink = "<a href=\"%s\">(Click here for an example of the correct "
                                 "format of a chemical shifts file.)</a><br/>\n";
const char* const kJumpLink = "<br/><a class='link-to-error' href='%s%d'>Click here to jump to "
                              "this location in the file</a>\n";
const char* const kAborting =
    "<br/><hr><p class='error'>Aborting:  The above error must be corrected before the file can "
    "be checked further.</p><hr>\n";

const Headings& headings() {
    return g_html ? kHtmlHeadings : kTextHeadings;
}

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again. With "a\nb" and "<br/>" the match is at 1 and the search goes on at 6, the
// "b". An empty search text would match without end, so callers must pass a non-empty one.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (auto pos = text.find(from); pos != std::string::npos;
         pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
    return text;
}

// Reads the input character by character. LF, CR, LF CR and CR LF each end one line; the
// numbering counts line ends. In the listing pass, lines passed on the way are echoed
// (escaped), leaving out the second character of a two-character line end.
class InputLineReader {
public:
    InputLineReader(FILE* in, FILE* echo) : in_(in), echo_(echo) {}

    int textLineNum() const { return textLineNum_; }

    // Stops with the reader at the start of the given line, or at the end of a shorter input. It
    // only moves forward: a line number already reached reads nothing.
    void skip_to(int line) {
        while (textLineNum_ < line && read(nullptr, echo_)) {
        }
    }

    // The next line without its line end; false when the input had already ended.
    bool read_line(std::string& buf) {
        buf.clear();
        return read(&buf, nullptr);
    }

private:
    // Returns false only when no character was left. A last line without a line end still counts
    // as read, but leaves the line number as it is, since that counts line ends.
    bool read(std::string* buf, FILE* echo) {
        int c = getc_unlocked(in_);
        if (c == EOF)
            return false;
        while (c != EOF && c != '\n' && c != '\r') {
            if (buf)
                buf->push_back(static_cast<char>(c));
            put_echo(echo, c);
            c = getc_unlocked(in_);
        }
        if (c == EOF)
            return true;
        put_echo(echo, c);
        // Only the opposite character completes a two-character line end; anything else is pushed
        // back as the start of the next line. So CR LF is one line end, while LF LF is two and
        // keeps the empty line between them.
        int partner = c == '\n' ? '\r' : '\n';
        int next = getc_unlocked(in_);
        if (next != partner && next != EOF)
            ungetc(next, in_);
        ++textLineNum_;
        return true;
    }

    void put_echo(FILE* echo, int c) {
        if (!echo)
            return;
        // The buffer is a member so that its storage is reused from character to character.
        escaped_.clear();
        checker::append_html_escaped(escaped_, static_cast<char>(c));
        for (char e : escaped_)
            putc_unlocked(e, echo);
    }

    FILE* in_;
    FILE* echo_;
    int textLineNum_ = 1;
    std::string escaped_;
};

// One pass over the message list: the summary (pass 1) or the file listing (pass 2).
class ReportPass {
public:
    ReportPass(int pass, FILE* out, FILE* warnings) : pass_(pass), out_(out), warnings_(warnings) {
        char digits[16];
        // Pads the pass number to seven digits, giving "0000001" for the summary and "0000002" for
        // the listing. It replaces ${PASS} in message texts, so markup printed in both passes can
        // differ between them.
        std::snprintf(digits, sizeof digits, "%07d", pass);
        passStr_ = digits;
    }

    int bits() const { return bits_; }

    void walk(FILE* input) {
        InputLineReader reader(input, pass_ == 2 ? out_ : nullptr);
        const auto& list = starErrReport;
        for (std::size_t i = 0; i < list.size();) {
            std::size_t end = i;
            while (end < list.size() && list[end].lineNum == list[i].lineNum)
                ++end;
            show_group(reader, i, end);
            i = end;
        }
    }

private:
    // Judges a group by its first entry alone. Clash pointers are left to the listing, and after
    // an aborting message every later group is passed over.
    bool passed_over(const StarErrEntry& first) const {
        int code = first.errID;
        return code == MSG_END_OF_LIST || suppressFurtherErrors_ ||
               (pass_ == 1 && code == MSG_CLASH_POINTER);
    }

    void show_group(InputLineReader& reader, std::size_t begin, std::size_t end) {
        const StarErrEntry& first = starErrReport[begin];
        int stopping_line = first.lineNum;
        // Runs before the group is judged, so the listing also echoes the lines leading up to a
        // passed-over group, including those between the last message and the end entry.
        reader.skip_to(stopping_line);
        std::string line;
        bool gotLine = reader.read_line(line);
        if (passed_over(first)) {
            // The line was read without echo, so the listing has to write it here or it would be
            // missing from the page.
            if (pass_ == 2 && gotLine) {
                std::fputs(checker::html_escape(line).c_str(), out_);
                std::fputc('\n', out_);
            }
            return;
        }
        // The first entry decides for the whole group, so a warning that follows an error on the
        // same line stays beside it. The listing has no warnings stream and must never select it.
        FILE* printOut =
            pass_ == 1 && message_class(first.errID) == MessageClass::Warning ? warnings_ : out_;
        show_line(printOut, line, stopping_line);
        for (std::size_t i = begin; i < end; ++i)
            show_record(printOut, starErrReport[i], stopping_line);
        if (g_html)
            std::fputs(pass_ == 1 ? "</div>\n" : "<div class='verbatim'>\n", printOut);
    }

    void show_line(FILE* printOut, const std::string& line, int stopping_line) {
        if (!g_html) {
            std::fputs(line.c_str(), printOut);
            std::fputc('\n', printOut);
            return;
        }
        // Closes the verbatim block around the echoed lines and sets the anchor. Its name must
        // stay the same as the target built with kJumpLink: "anchor_" and the group's line number.
        if (pass_ == 2)
            std::fprintf(printOut, "</div>\n<a name='%s%d'>", "anchor_", stopping_line);
        std::fputs("<div class='boxed'>\n<p class='verbatim-highlight'>", printOut);
        std::fputs(checker::html_escape(line).c_str(), printOut);
        std::fputs("\n</p>\n", printOut);
    }

    void show_record(FILE* printOut, const StarErrEntry& rec, int stopping_line) {
        int code = rec.errID;
        bool error = is_error_message(code);
        std::string msg = replace_all(rec.errStr, "${PASS}", passStr_);
        std::string token = rec.tokenStr;
        if (error)
            bits_ |= EXIT_ERRORS;
        else if (g_showWarnings)
            bits_ |= EXIT_WARNINGS;
        const char* tag = "";
        if (g_html) {
            tag = error ? "<p class='error'>" : "<p class='warning'>";
            // Escaping comes first; in the other order the inserted "<br/>" tags would be escaped
            // and shown as text.
            token = htmlIze(checker::html_escape(token));
            msg = htmlIze(msg);
        }
        std::fprintf(printOut, "%s%s: (line %d): [%s]:%s\n", tag, error ? "error" : "warning",
                     rec.lineNum, token.c_str(), msg.c_str());
        if (message_has_example_link(code))
            std::fprintf(printOut, kExampleLink, g_help_url.c_str());
        if (pass_ == 1 && g_html && rec.lineNum > 0)
            std::fprintf(printOut, kJumpLink, "#anchor_", stopping_line);
        if (message_aborts(code)) {
            std::fputs(kAborting, printOut);
            // Takes effect from the next group on; the remaining entries of this group are still
            // printed.
            suppressFurtherErrors_ = true;
        }
        if (g_html)
            std::fputs("</p>\n", printOut);
        std::fputc('\n', printOut);
    }

    int pass_;
    FILE* out_;
    FILE* warnings_;
    std::string passStr_;
    bool suppressFurtherErrors_ = false;
    int bits_ = 0;
};

bool rewind_input(FILE* input, const std::string& inputName) {
    // The previous reading normally ends at end of file, and clearing also drops an error flag,
    // which the seek would leave set.
    clearerr(input);
    if (std::fseek(input, 0, SEEK_SET) == 0)
        return true;
    std::fprintf(stderr, "error opening %s: %s\n", inputName.c_str(), std::strerror(errno));
    return false;
}

void drop_warnings_if_hidden() {
    if (g_showWarnings)
        return;
    // Removes the entries from the shared list itself, so neither pass nor the message count sees
    // them.
    std::erase_if(starErrReport, [](const StarErrEntry& e) {
        return message_class(e.errID) == MessageClass::Warning;
    });
}

void dump_list_to_stderr() {
    // Keeps report and diagnostics in order when both streams go to the same place.
    std::fflush(stdout);
    std::fprintf(stderr, "*** added dummy error %zu\n", starErrReport.size());
    for (const auto& e : starErrReport)
        std::fprintf(stderr, "%s\n", e.errStr);
}

struct PassOutcome {
    int bits;
    bool goOn; // false: nothing more of this input's report is written
};

// Summary: errors on `out`, warning groups collected in a scratch file and appended below.
// A report that cannot be completed sets the error bit, so no check error is lost.
PassOutcome summary_pass(FILE* input, const std::string& inputName, FILE* out) {
    std::string path;
    auto warnings = TempFile::create(std::to_string(getpid()) + "-print.txt.", path);
    if (!warnings) {
        std::fprintf(stderr, "Error opening %s for output: %s\n", path.c_str(),
                     std::strerror(errno));
        return {EXIT_ERRORS, false};
    }
    // Goes into the scratch file ahead of the groups, so the heading lands between errors and
    // warnings once the file is appended.
    if (g_showWarnings)
        std::fputs(headings().warnings, warnings->stream());
    // The listing may still go on after this failure, because it tries its own rewind.
    if (!rewind_input(input, inputName))
        return {EXIT_ERRORS, true};
    std::fputs(headings().errors, out);
    std::fputc('\n', out);
    ReportPass pass(1, out, warnings->stream());
    pass.walk(input);
    int bits = pass.bits();
    // The scratch stream changes from writing to reading here, which needs the flush and the seek
    // in between. If any step fails, the warnings may be incomplete and the error bit is set.
    if (std::fflush(warnings->stream()) != 0 || std::fseek(warnings->stream(), 0, SEEK_SET) != 0 ||
        !copy_stream(warnings->stream(), out)) {
        std::fprintf(stderr, "Error opening %s for input: %s\n", path.c_str(),
                     std::strerror(errno));
        bits |= EXIT_ERRORS;
    }
    return {bits, true};
}

int listing_pass(FILE* input, const std::string& inputName, FILE* out) {
    if (!rewind_input(input, inputName))
        return EXIT_ERRORS;
    std::fputs(kListingHeading, out);
    std::fputs("\n<div class='verbatim'>\n", out);
    // No warnings stream is needed, since this pass writes every group to the page in line order.
    ReportPass pass(2, out, nullptr);
    pass.walk(input);
    std::fputs("</div>\n", out);
    return pass.bits();
}

} // namespace

void write_page_head(FILE* out) {
    for (const char* line : kPageHeadLines) {
        std::fputs(line, out);
        std::fputc('\n', out);
    }
}

void write_page_foot(FILE* out) {
    std::fputs("</body>", out);
}

std::string htmlIze(const std::string& in) {
    return replace_all(in, "\n", "<br/>");
}

int report_one_input(FILE* input, const std::string& inputName, FILE* out) {
    // Must come before the end entry is added and the list is counted, so that hidden warnings do
    // not bring up the help box.
    drop_warnings_if_hidden();
    addToParseErrors(MSG_END_OF_LIST, kEndOfListLine, -1, "", "");
    dump_list_to_stderr();
    // The end entry is already in the list, so a size above 1 means at least one real message.
    if (g_html && starErrReport.size() > 1 && !g_help_url.empty())
        std::fprintf(out, kHelpBox, g_help_url.c_str());
    PassOutcome summary = summary_pass(input, inputName, out);
    int bits = summary.bits;
    if (g_html && summary.goOn)
        bits |= listing_pass(input, inputName, out);
    return bits;
}
