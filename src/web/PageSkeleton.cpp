// The page skeleton of the site (head, banner, trailer), its error and advice pages, the
// return links and the raw file display.
#include "PageSkeleton.h"

#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "CgiAddresses.h"
#include "HtmlWriters.h"
#include "SiteEndpoints.h"
#include "VelkGlobals.h"
#include "WebEscape.h"
#include "jeq_misclib.h"

namespace {

using namespace site_endpoints;

// Writes the site's HTML pages to a stream. A page is built in order: html_display_open_page emits
// the head and the body tag, html_display_page_title_logo the banner, and html_display_close_page
// the trailer and closing tags. The same `style` goes through all three and picks the site look or
// the plain one. html_failure_message runs that whole sequence after the content type, and the
// html_advise_* checks and end_with_failure_page answer problems through it. The return links are
// fragments for a page that is already open; they carry the session in their query string.
constexpr char kBackground[] = "#ffffff";
constexpr char kTextColour[] = "black";
constexpr int kFontSize = 3;
constexpr char kFontFace[] = "HELVETICA,ARIAL,TIMES";
constexpr char kCaptionFace[] = "Arial,Helvetica,Geneva,Swiss,SunSans-Regular";
constexpr char kFileUploadError[] = "File Upload Error ...";
constexpr char kRestartError[] = "Restart Error ...";

// Link colours of a style: visited, link, active.
struct LinkColours {
    const char* visited;
    const char* link;
    const char* active;
};
constexpr LinkColours kSiteLinks{"#666666", "#000066", "#0000ff"};
constexpr LinkColours kPlainLinks{"purple", "purple", "purple"};

// Stands in for a null pointer before it reaches a %s or a std::string append, both of which are
// undefined on null. The value then prints as nothing, so an attribute comes out as an empty pair
// of quotes.
const char* text_of(const char* text) {
    return text != nullptr ? text : "";
}

bool has_text(const char* text) {
    return text != nullptr && text[0] != '\0';
}

// unique_ptr calls its deleter only for a non-null pointer, so a failed fopen held in a FileHolder
// never reaches fclose.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using FileHolder = std::unique_ptr<FILE, FileCloser>;

// Writes `cell` inside an HTML comment when `hidden`, so the page keeps the markup.
template <typename Cell>
void put_maybe_commented(FILE* out, bool hidden, Cell cell) {
    // `cell` runs in both cases and only the markers around it are conditional. Since the first
    // "-->" ends an HTML comment, a cell that contains one would let the rest of its markup show
    // on the page.
    if (hidden)
        std::fputs("<!--\n", out);
    cell();
    if (hidden)
        std::fputs("-->\n", out);
}

// `icons` and `image` are joined with nothing between them, so `icons` has to end in a slash.
void put_logo_cell(FILE* out, const std::string& icons, const char* url, const char* image,
                   const char* alt) {
    std::fprintf(out,
                 "<td class='nofrills'><a href=\"%s\"><img src=\"%s%s\" alt=\"%s\" "
                 "border=\"0\"></a></td>\n",
                 url, icons.c_str(), image, alt);
}

// One column of the button box: the button in the first row, its caption in the second.
struct BannerButton {
    // `url` and `alt` own their text because callers assemble some of it at run time. `image` and
    // `caption` are borrowed pointers and must outlive the button; string literals do.
    std::string url;
    const char* image;
    std::string alt;
    // Written into the page as markup, so entities such as &nbsp; work here.
    const char* caption;
    bool hidden;
};

// Walks the same vector twice, images first and captions second, so the nth caption lands beneath
// the nth button. A hidden button is commented out in both rows; hiding it in one row alone would
// shift the later captions under the wrong images.
void put_button_box(FILE* out, const std::string& icons, const std::vector<BannerButton>& buttons) {
    std::fputs("<td class='nofrills' align=\"right\">\n"
               "<table class='nofrills' style=\"background-color: transparent;\" "
               "cellspacing=\"0\" cellpadding=\"0\">\n<tr>\n",
               out);
    for (const BannerButton& b : buttons) {
        put_maybe_commented(out, b.hidden, [&] {
            std::fprintf(out,
                         "<td class='nofrills' width=\"33%%\" align=\"center\"><a href=\"%s\">"
                         "<img src=\"%s%s\" alt=\"%s\" width=\"25\" height=\"25\" "
                         "border=\"0\"></a></td>\n",
                         b.url.c_str(), icons.c_str(), b.image, b.alt.c_str());
        });
    }
    std::fputs("</tr>\n<tr>\n", out);
    for (const BannerButton& b : buttons) {
        put_maybe_commented(out, b.hidden, [&] {
            std::fprintf(out,
                         "<td class='nofrills' width=\"33%%\" align=\"center\"><font size=\"1\" "
                         "face=\"%s\"><a href=\"%s\">%s</a></font></td>\n",
                         kCaptionFace, b.url.c_str(), b.caption);
        });
    }
    std::fputs("</tr>\n</table>\n</td>\n", out);
}

void put_site_banner(FILE* out, const char* title) {
    // This one flag decides the second logo, the centre image, the tutorial page and whether the
    // QOX button shows.
    const bool small = SMALL_MOLECULE_SITE;
    // With an application name of "app", `base` is "/app", icons come from "/app/icons/" and the
    // usual tutorial is "/app/docs/tutorial.html".
    const std::string base = std::string("/") + VELK_APPL_NAME;
    const std::string icons = base + "/icons/";
    const std::string mailto = std::string("mailto:") + kDataBankHelpEmail;

    std::fputs("<table class='nofrills' style=\"background-color: transparent;\">\n<tr>\n", out);
    put_logo_cell(out, icons, kDataBankHomeUrl, "qarn-logo-small.png", "QARN Home");
    // This cell and the next are hidden on opposite conditions, so exactly one of them shows:
    // TAVISK on a small molecule site, QOX otherwise.
    put_maybe_commented(out, small, [&] {
        put_logo_cell(out, icons, kArchiveHomeUrl, "qox-logo.jpeg", "QOX Home");
    });
    put_maybe_commented(
        out, !small, [&] { put_logo_cell(out, icons, TAVISK_HOME, "Tavisk.gif", "TAVISK Home"); });
    std::fprintf(out,
                 "<td class='nofrills' align=\"center\"><img src=\"%s%s\" ALIGN=\"LEFT\" "
                 "BORDER=\"0\" HSPACE=\"10\"></td>\n",
                 icons.c_str(), small ? "Tarsel-logo.png" : "velk-nmr-logo-1.gif");
    // A small molecule site shows three of these four buttons, because the QOX one is hidden
    // there; other sites show all four.
    const std::vector<BannerButton> buttons = {
        {base + "/docs/" + (small ? "Tarsel-tutorial.html" : "tutorial.html"), "questionMark_w.gif",
         "Tutorial", "Tutorial", false},
        {kDataBankHomeUrl, "home-button.gif", "QARN Home", "QARN Home&nbsp;&nbsp;", false},
        {kCollaboratoryArchiveUrl, "home-button.gif", "QOX home Home", "QOX Home", small},
        {mailto, "info-button.gif", kDataBankHelpEmail, "Contact us", false},
    };
    put_button_box(out, icons, buttons);
    std::fputs("</tr>\n</table>\n", out);
    if (has_text(title))
        std::fprintf(out, "<center><H1>%s</H1></center>\n", title);
}

// `style` changes no more than one space inside the table tag, so both forms display alike. A null
// title leaves an empty bold cell, whereas the site banner drops its heading altogether.
void put_plain_banner(FILE* out, const char* title, int style) {
    std::fputs(style == HTML_STYLE_PLAIN ? "<TABLE class='nofrills' CELLPADDING=8><TR>"
                                         : "<TABLE  class='nofrills' CELLPADDING=8><TR>",
               out);
    std::fprintf(out,
                 "<TD class='nofrills' ><IMG SRC=\"%s\" ALIGN=\"CENTER\" ALT=\"Dravek Input "
                 "Tool\"></TD>\n",
                 VELK_ICON_LOGO);
    std::fprintf(out,
                 "<TD  class='nofrills' ALIGN=left WIDTH=400><FONT SIZE=8>&nbsp&nbsp<B>%s</B>"
                 "</FONT></TD>\n",
                 text_of(title));
    std::fputs("</tr></table>\n", out);
}

void put_help_trailer(FILE* out) {
    std::fputs("<pre>\n\n\n</pre>\n", out);
    std::fprintf(out,
                 "<p style=\"margin:0.5em;\">Questions, comments, and suggestions should be sent "
                 "to <a href=\"mailto:%s\">%s</a>.</p>\n",
                 kDataBankHelpEmail, kDataBankHelpEmail);
    std::fputs("<hr noshade size=\"1\">", out);
    std::fprintf(out, "<p align=\"right\"><i><font size=\"2\">%s</font></i></p>\n",
                 kOperatorNotice);
}

// The query of a link back into the session: name=value pairs, values percent-encoded.
struct QueryPair {
    const char* name;
    const char* value;
};

// Puts '&' before each pair but the first. Names are copied as they stand, so they must already be
// fit for a URL; only values are encoded. A null value is treated as an empty one, so its name
// still appears, followed by '='.
std::string session_query(const std::vector<QueryPair>& pairs) {
    std::string query;
    for (const QueryPair& p : pairs) {
        if (!query.empty())
            query += '&';
        query += p.name;
        query += '=';
        query += url_encode(text_of(p.value));
    }
    return query;
}

} // namespace

void html_wrt_header(FILE* out, const char* title) {
    std::fputs("<HTML>\n", out);
    std::fprintf(out,
                 "<html>\n<head>\n  <link rel=stylesheet type='text/css'\n        "
                 "href='%s/%s'\n        title='Style sheet for VELK-NMR interface'>\n</head>\n",
                 VELK_HOME_PATH, text_of(WHICH_STYLESHEET));
    std::fprintf(out, "<TITLE>%s</TITLE>\n", text_of(title));
}

// Leaves the body open; html_display_close_page writes the matching end tags. `textColour` is used
// twice, for the body and for the base font. The colour parameters share one type, so swapping
// visited, link and active compiles without complaint.
void html_open_body_with_attributes(FILE* out, const char* background, const char* visitedLink,
                                    const char* link, const char* activeLink,
                                    const char* textColour, int fontSize, const char* fontFace) {
    std::fprintf(out, "<BODY BGCOLOR=\"%s\" VLINK=\"%s\" LINK=\"%s\" ALINK=\"%s\" TEXT=\"%s\">\n",
                 text_of(background), text_of(visitedLink), text_of(link), text_of(activeLink),
                 text_of(textColour));
    std::fprintf(out, "<BASEFONT SIZE=%d COLOR=\"%s\" FACE=\"%s\">\n", fontSize,
                 text_of(textColour), text_of(fontFace));
}

void html_display_open_page(FILE* out, const char* title, int style) {
    if (out == nullptr)
        return;
    html_wrt_header(out, title);
    // Any style other than HTML_STYLE_SITE takes the plain colours, where all three link states
    // are purple.
    const LinkColours& c = style == HTML_STYLE_SITE ? kSiteLinks : kPlainLinks;
    html_open_body_with_attributes(out, kBackground, c.visited, c.link, c.active, kTextColour,
                                   kFontSize, kFontFace);
}

void html_display_page_title_logo(FILE* out, const char* title, int style) {
    if (out == nullptr)
        return;
    if (style == HTML_STYLE_SITE)
        put_site_banner(out, title);
    else
        put_plain_banner(out, title, style);
}

// Pass the style the page was opened with: the help trailer is added for HTML_STYLE_SITE alone and
// has to come before the body is closed.
void html_display_close_page(FILE* out, int style) {
    if (out == nullptr)
        return;
    if (style == HTML_STYLE_SITE)
        put_help_trailer(out);
    std::fputs("</BODY>\n", out);
    std::fputs("</HTML>\n", out);
}

// Produces a whole reply, content type included, so nothing may have been written to `out` before
// it and nothing should follow. `out` must not be null: the page helpers return quietly on null,
// but the direct writes here do not check. Without a `returnURL` the "Continue" link is left out.
// The message also goes to the log.
void html_failure_message(FILE* out, const char* returnURL, const char* title, const char* message,
                          int style) {
    ht_put_content_type(out);
    html_display_open_page(out, title, style);
    html_display_page_title_logo(out, title, style);
    if (has_text(returnURL))
        html_display_return_to_page(out, "Continue", returnURL);
    std::fputs("<pre>\n\n\n</pre>\n", out);
    std::fprintf(out, "<p><h2>%s</h2><p>", text_of(message));
    std::fputs("<pre>\n\n\n\n\n\n</pre>\n", out);
    html_display_close_page(out, style);
    std::fflush(out);
    jeq_log_message_text(1, "html_failure_message: %s", text_of(message));
}

// The page's link leads to VELK_HOME_PATH and the process ends with status 0. std::exit does not
// unwind the stack, so destructors of the callers' local objects do not run; anything they must
// release has to be released before this call.
[[noreturn]] void end_with_failure_page(const char* title, const char* message)
{
    html_failure_message(stdout, VELK_HOME_PATH, title, message, HTML_STYLE_SITE);
    std::fflush(stdout);
    jeq_close_log();
    std::exit(0);
}

// Gives 0 when the file can be opened and has content. On 1 a complete error page has already been
// written, so the caller must not add a page of its own.
int html_advise_missing_file(FILE* out, const char* path, const char* returnURL) {
    FileHolder file;
    // The file is opened merely to prove that it can be read, and closes on return. An empty path
    // skips the attempt, leaves `file` empty and goes on to the size check.
    if (path == nullptr || (path[0] != '\0' && !(file = FileHolder(std::fopen(path, "r"))))) {
        html_failure_message(out, returnURL, kFileUploadError,
                             "Unable to upload your input file due to unspecified error.  Please "
                             "contact the site administrator",
                             HTML_STYLE_SITE);
        jeq_log_message(1, "Unable to open input file %s", text_of(path));
        return 1;
    }
    struct stat st;
    // A failed stat counts as size 0. An empty path therefore ends up here and gets the "empty or
    // was lost" page rather than the "unable to upload" one.
    const long long size = stat(path, &st) == 0 ? st.st_size : 0;
    if (size == 0) {
        html_failure_message(out, returnURL, kFileUploadError,
                             "Error:  Your uploaded file is either empty or was lost in the "
                             "transfer.",
                             HTML_STYLE_SITE);
        jeq_log_message(10, "Can't read file %s size %lld", path, size);
        return 1;
    }
    return 0;
}

// Follows the same convention as the file check: 1 means an error page has gone out. An empty path
// differs, though: it is accepted with 0 and nothing is looked up, whereas the file check reports
// it.
int html_advise_missing_directory(FILE* out, const char* path, const char* returnURL) {
    struct stat st;
    const bool empty = path != nullptr && path[0] == '\0';
    if (path == nullptr || (!empty && stat(path, &st) != 0)) {
        html_failure_message(out, returnURL, kRestartError,
                             "Could not find a restart directory with this restart ID.\nPlease "
                             "check the restart ID again and make sure it is correct.\nIf it is "
                             "correct and you still get this error, then please \ncontact the "
                             "site administrator.\n",
                             HTML_STYLE_SITE);
        jeq_log_message(1, "Unable to locate restart directory %s", text_of(path));
        return 1;
    }
    // `st` is filled only when stat was called and succeeded. Testing `empty` first keeps S_ISDIR
    // from reading it uninitialised.
    if (!empty && !S_ISDIR(st.st_mode)) {
        html_failure_message(out, returnURL, kRestartError,
                             "Although the session directory is present, there was some "
                             "unspeficied error when trying to access it.\n Please contact the "
                             "site administrator\n",
                             HTML_STYLE_SITE);
        jeq_log_message(10, "Can't read/write directory %s", path);
        return 1;
    }
    return 0;
}

// Writes a centred link that opens in the whole window, since its target is "_top". The string
// returned by cgi_address is a temporary, but it lives until the fprintf call has finished, so its
// c_str() stays valid.
void html_display_return_to_session(FILE* out, const char* ufid, const char* linkText) {
    const std::string query = session_query({{"ufid", ufid},
                                             {"context", VELK_APPL_CONTEXT},
                                             {"dbname", QOX_TARGET_DB_NAME},
                                             {"email", QOX_CONTACT_EMAIL},
                                             {"archdir", VELK_ARCHIVE_DIRECTORY}});
    std::fprintf(out, "<center><A href=\"%s?%s\" TARGET=\"_top\">", cgi_address("sorbane").c_str(),
                 query.c_str());
    std::fprintf(out, "<FONT FACE=\"%s\" SIZE=4>%s</FONT></A></center>\n", LANG_HTML_FONT_FACE,
                 text_of(linkText));
}

// Carries the same five session values as the session link, plus the experiment method and
// molecule type settings. The address is VELK_CGI_PATH followed directly by the program name, with
// no separator added between them.
void html_display_return_tool_top(FILE* out, const char* ufid) {
    const std::string query = session_query({{"ufid", ufid},
                                             {"context", VELK_APPL_CONTEXT},
                                             {"dbname", QOX_TARGET_DB_NAME},
                                             {"email", QOX_CONTACT_EMAIL},
                                             {"archdir", VELK_ARCHIVE_DIRECTORY},
                                             {"expmeth", QOX_EXP_METHOD},
                                             {"moltype", QOX_MOL_TYPE}});
    std::fputs("<br><center>\n", out);
    std::fprintf(out, "<font size=4><a href=\"%s%s?%s\">|Return to the Input Tool|</a></font>\n",
                 VELK_CGI_PATH, "ovinrod", query.c_str());
    std::fputs("<br></center>\n", out);
}

void xhtml_display_return_tool_top(FILE* out, const char* ufid) {
    html_display_return_tool_top(out, ufid);
}

void html_display_return_to_page(FILE* out, const char* linkText, const char* url) {
    std::fprintf(out, "<center><font size=4><a href=\"%s\">|%s|</a></font></center>\n",
                 text_of(url), text_of(linkText));
}

// Copies a file to `out` as it stands, with no escaping. Here 1 means success and 0 failure, the
// reverse of the html_advise_* checks. An empty file counts as success and writes nothing.
int display_raw_file(FILE* out, const char* path) {
    if (!has_text(path))
        return 0;
    FileHolder file(std::fopen(path, "rb"));
    if (!file)
        return 0;
    struct stat st;
    // Asks the open handle rather than the path, so the size belongs to the file being read even
    // if the path is replaced meanwhile.
    if (fstat(fileno(file.get()), &st) != 0)
        return 0;
    const long long size = st.st_size;
    jeq_log_message(10, "Reading %s size %lld", path, size);
    // The extra byte and the zero fill give fputs its terminator. For a 100-byte file 101 zeroed
    // bytes are allocated; if only 60 are read, byte 60 is still zero and output stops there. The
    // nothrow form turns a failed allocation into a 0 return instead of an exception.
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size + 1]());
    if (!buffer)
        return 0;
    const std::size_t got = std::fread(buffer.get(), 1, static_cast<std::size_t>(size), file.get());
    jeq_log_message(10, "Read %lld bytes in %s ", static_cast<long long>(got), path);
    file.reset();
    std::fputs(buffer.get(), out);
    return 1;
}

// Sends no content type, unlike html_failure_message, so the caller must have done that already.
// The result of display_raw_file is not looked at: a file that cannot be read gives a complete
// page with an empty text area.
void html_display_raw_file(FILE* out, const char* path, const char* title) {
    if (out == nullptr)
        return;
    html_display_open_page(out, title, HTML_STYLE_PLAIN);
    std::fputs("<pre>\n\n\n\n", out);
    display_raw_file(out, path);
    std::fputs("</pre>", out);
    html_display_close_page(out, HTML_STYLE_PLAIN);
}
