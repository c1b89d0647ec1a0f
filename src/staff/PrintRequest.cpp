// Printing a session's validation output: a fixed C-shell script is written into the
// session's validation folder and run there; the page then shows the accumulated print log.
#include "PrintRequest.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CshRunner.h"
#include "HtmlWriters.h"
#include "PageSkeleton.h"
#include "RequestDecoding.h"
#include "StagedFile.h"
#include "VelkGlobals.h"
#include "WebEscape.h"
#include "jeq_misclib.h"

namespace {

const char kDefaultPrinter[] = "jeq1";
constexpr std::size_t kLongestPrinter = 4095;
const char kPrinterSlot[] = "%s";

// The script's lines; "%s" stands for the printer name.
const char* const kScriptLines[] = {
    "#!/bin/csh\n",
    "#\n",
    "set fn = `ls -1 *.let1`\n",
    "set rfn = $fn:r\n",
    "lp -c -d%s *.let1   >>& print.log\n",
    "if (-x /sgi62/bin/html2ps ) then \n",
    " /sgi62/bin/html2ps -o xatlas.ps $rfn'.html' >>& print.log\n",
    " lp -c -d%s xatlas.ps >>& print.log\n",
    "endif\n",
    "lp -c -d%s $rfn'-asym.ps'    >>& print.log\n",
    "lp -c -d%s $rfn'-packing.ps' >>& print.log\n",
};

// None of these characters means anything special to the C shell, so the name can stand unquoted
// in the script. It directly follows "-d" there, so even a name beginning with "-" is not taken as
// an option of its own.
bool printer_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

// A file that cannot be opened gives an empty text, so without a print log the page shows an empty
// block.
std::string read_whole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

std::string chosen_printer(const char* requested)
{
    const std::string name = requested != nullptr ? requested : "";
    // A missing parameter has become the empty name and takes the default as well.
    if (name.empty() || name.size() > kLongestPrinter) return kDefaultPrinter;
    // One character outside the set rejects the whole name; nothing is cut out of it, so the job
    // cannot go to a printer with a similar name.
    for (char c : name)
        if (!printer_char(c)) return kDefaultPrinter;
    return name;
}

std::string print_script_text(const std::string& printer)
{
    std::string text;
    // Printer "lab-2" turns "lp -c -d%s *.let1" into "lp -c -dlab-2 *.let1". Only the first slot
    // of a line is filled, so a new script line may hold just one.
    for (const char* line : kScriptLines) {
        std::string l = line;
        if (const std::size_t at = l.find(kPrinterSlot); at != std::string::npos) l.replace(at, 2, printer);
        text += l;
    }
    return text;
}

bool write_print_script(const std::string& folder, const std::string& printer)
{
    // The mode has no execute bit, which is why the command in answer_print_request runs chmod
    // before the script. `folder` has to end with "/".
    StagedFile script(folder + "PRINT.csh", 0640);
    // The commit is reached only when the whole text was written, so a half-written script does
    // not take the place of PRINT.csh.
    return script.write_text(print_script_text(printer)) && script.commit();
}

void answer_print_request(FILE* out)
{
    CgiText requested(velk_get_cgi_parameter("printer"));
    jeq_log_message(10, "quendal: starting with printer %s", requested ? requested.get() : "");
    const std::string printer = chosen_printer(requested.get());
    const std::string folder = std::string(VELK_SESSION_TMP_PATH) + "validation/";
    if (!write_print_script(folder, printer))
        jeq_log_message(1, "quendal: cannot write %sPRINT.csh: %s", folder.c_str(), std::strerror(errno));

    // The cd is needed because the script uses relative names: its "*.let1" and "print.log" are
    // those of the validation folder. Its print.log is thus the same file that the runner appends
    // to and the page reads.
    if (const std::optional<std::string> dir = csh_quote(folder)) {
        // The line's output is added to the print log, within the site's output limit.
        const std::string command = "cd " + *dir + "; chmod u+x PRINT.csh; ./PRINT.csh;";
        jeq_log_message(10, "Print script %s >>& print.log", command.c_str());
        wsystem_logged(command.c_str(), folder + "print.log", LogWriting::Appended);
    } else {
        jeq_log_message(1, "quendal: the validation folder %s cannot be named to the shell", folder.c_str());
    }

    // The page is begun after the run, so the log read below can include the messages of this
    // request.
    ht_put_content_type_target(out, "_top");
    html_display_open_page(out, "VELK Preview", 1);
    html_display_page_title_logo(out, "", 1);
    html_display_return_tool_top(out, VELK_UNIQUE_ID);
    std::fputs("<BR><BR><PRE>\n", out);
    // The log holds the printer's and the shell's messages, which may hold any text.
    std::fputs(html_escape(read_whole(folder + "print.log")).c_str(), out);
    std::fputs("<BR><BR></PRE>\n", out);
    html_display_close_page(out, 1);
}
