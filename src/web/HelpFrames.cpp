// Help frame files and definition texts. The session id comes from the request and lands
// in the template's links, so it is percent-encoded there.
#include "HelpFrames.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "VelkGlobals.h"
#include "WebEscape.h"
#include "jeq_misclib.h"

namespace {

// Fills help frame files below the server root and lays out definition texts. A frame is built by
// opening its file, reading the site's template whole and copying it out in one pass that swaps in
// the session id; the diagnostic variant writes this fixed note instead and so needs no template.
// The text half works line by line: a first pass finds the smallest indentation, a second writes
// the lines without it. Nothing is kept between calls, so a caller of get_a_line holds the
// position itself.
const char kHelpFrameNote[] =
    "<HTML><BODY BGCOLOR=\"#ffffff\" TEXT=\"#000080\" LINK=\"#000080\" VLINK=\"#000080\">\n"
    "<BOLD>This is the HELP frame</BOLD>\n"
    "<br>\n"
    "This frame is used to display dictionary descriptions, examples, tables \n"
    "and diagnostic information \n"
    "for data items:\n"
    "<br>Press the <font color=\"black\"><b>HELP</b></font> button for advice about how \n"
    "to enter data in the item.\n"
    "<br>Press the <font color=\"black\"><b>EXAMPLE</b></font> button in the item \n"
    "frame to view examples of the item.\n"
    "<br>\n"
    "</BODY>\n"
    "</HTML>\n";

// Start value of the smallest indentation: longer indentations are not looked for.
constexpr std::size_t kMaxIndent = 512;

// Joins without a separator, so name has to bring its own leading slash unless the root ends in
// one; a null name yields the root alone.
std::string frame_path(const char* name)
{
    return std::string(HT_SERVER_ROOT) + (name != nullptr ? name : "");
}

std::string help_template_path()
{
    return std::string(HT_SERVER_ROOT) + "/../velk/config/" + VELK_APPL_NAME + "/" +
           (SMALL_MOLECULE_SITE ? "help-template-small-mol.html" : "help-template.html");
}

// The cast is needed because isspace is undefined for negative values other than EOF, and a plain
// char above 127 may be negative.
bool is_ws(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Line feeds count too, so a result equal to the line's length marks a blank line;
// format_cif_definition relies on that.
std::size_t leading_ws(std::string_view line)
{
    std::size_t n = 0;
    while (n < line.size() && is_ws(line[n])) ++n;
    return n;
}

// Calls visit for every line of text, its line feed included.
template <typename Visit>
void for_each_line(std::string_view text, Visit visit)
{
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        // A last line without a line feed is still visited, and a closing line feed adds no empty
        // line: "a\nb" gives "a\n" and "b", "a\n" gives one line.
        const std::size_t n = nl == std::string_view::npos ? text.size() : nl + 1;
        visit(text.substr(0, n));
        text.remove_prefix(n);
    }
}

} // namespace

void mk_help_frame(const char* name, const char* ufid)
{
    const std::string path = frame_path(name);
    jeq_log_message(3, "fn is  %s\n", path.c_str());
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) {
        jeq_log_message(1, "error opening filename '%s'.  Reason: \"%s\".", path.c_str(),
                        std::strerror(errno));
        return;
    }
    // The file is already truncated here, so when the template cannot be read the frame holds the
    // error page.
    mk_help_frame_fp(f, ufid);
    std::fclose(f);
}

void mk_help_frame_fp(FILE* stream, const char* ufid)
{
    const std::string path = help_template_path();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stream, "<html><body><h4>error opening file: %s : %s,</h4></body></html>",
                     html_escape(path).c_str(), std::strerror(errno));
        return;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string id = url_encode(ufid != nullptr ? ufid : "");
    std::string out;
    out.reserve(text.size() + id.size());
    bool placed = false;
    // Inserted text is not scanned again, so percent signs in the encoded id stay as they are.
    // "%%s" comes out as "%s" without using up the id; a second "%s" or a lone "%" is copied
    // unchanged.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (text[i] == '%' && next == '%') {
            out += '%';
            ++i;
        } else if (text[i] == '%' && next == 's' && !placed) {
            out += id;
            placed = true;
            ++i;
        } else {
            out += text[i];
        }
    }
    std::fwrite(out.data(), 1, out.size(), stream);
}

void mk_diag_help_frame(const char* name)
{
    const std::string path = frame_path(name);
    jeq_log_message(3, "fn is  %s\n", path.c_str());
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return;
    std::fputs(kHelpFrameNote, f);
    std::fputc('\n', f);
    std::fclose(f);
}

void format_cif_definition(FILE* stream, const char* text)
{
    if (text == nullptr || *text == '\0') return;
    std::size_t indent = kMaxIndent;
    for_each_line(text, [&](std::string_view line) {
        const std::size_t n = leading_ws(line);
        // Blank lines do not take part, or a single empty line would bring the shared indentation
        // down to 0.
        if (n < line.size() && n < indent) indent = n;
    });
    bool first = true;
    for_each_line(text, [&](std::string_view line) {
        const std::size_t n = leading_ws(line);
        if (n == line.size()) {
            std::fputc('\n', stream);
            return;
        }
        // With lines indented by 4 and 6, the first is written from offset 3 and keeps one blank,
        // the second from 4 and keeps two. The test for 0 stops the unsigned subtraction from
        // wrapping.
        const std::size_t from = first && indent > 0 ? indent - 1 : indent;
        first = false;
        std::fwrite(line.data() + from, 1, line.size() - from, stream);
    });
}

int nws_strlen(const char* text)
{
    int n = 0;
    for (const char* p = text; p != nullptr && *p != '\0'; ++p)
        if (!is_ws(*p)) ++n;
    return n;
}

int count_leading_ws(const char* text)
{
    return text != nullptr ? static_cast<int>(leading_ws(text)) : 0;
}

// Needs a non-null text and a position inside it. A line too long for the buffer comes in pieces:
// with lineSize 3, "abc\n" gives "ab", then "c\n", then a count of 0.
int get_a_line(const char* text, char* line, int& position, std::size_t lineSize)
{
    if (lineSize == 0) return 0;
    const char* start = text + position;
    std::size_t n = 0;
    while (n + 1 < lineSize && start[n] != '\0') {
        line[n] = start[n];
        if (start[n++] == '\n') break;
    }
    line[n] = '\0';
    position += static_cast<int>(n);
    return static_cast<int>(n);
}
