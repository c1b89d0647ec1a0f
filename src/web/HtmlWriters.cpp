// The generic HTML and HTTP writers: each puts one fixed piece of markup or one
// header line on a stream, with its arguments written as they are.
#include "HtmlWriters.h"

#include "VelkGlobals.h"

namespace {

// Prints small pieces of markup and header lines straight to the caller's stream, so a page is the
// sequence of calls that produced it. Header writers have to come before page content, and what an
// opening writer starts stays open until the caller uses the matching closing one. Links, form
// actions and icons are put together from the configured server URL and CGI path, while
// selections, table cells and centred pieces go through shared helpers. No state is kept between
// calls and write errors are not reported.
constexpr int kBaseFontSize = 3;
constexpr int kTableFontSize = 2;
constexpr int kLabelFontSize = 4;
constexpr int kMenuItemFontSize = 3;
// Carries a slash at both ends, so it fits directly between the server URL and a bare file name.
constexpr char kLibraryIcons[] = "/JEQ/icons/";

// A null text is written as nothing rather than "(null)".
const char* text_of(const char* text) {
    return text != nullptr ? text : "";
}

// Read anew at each use; an unset URL turns the addresses built from it into server-relative ones
// as long as the next part starts with a slash.
const char* server_url() {
    return text_of(HT_LIBRARY_SERVER_URL);
}

const char* cgi_path() {
    return text_of(HT_LIBRARY_CGI_PATH);
}

// Decides whether an optional attribute is written at all, where text_of would leave an empty one
// in the tag.
bool has_text(const char* text) {
    return text != nullptr && text[0] != '\0';
}

// One table cell or header with the library's small font.
void put_cell(FILE* out, const char* tag, const char* align, const char* text) {
    // The tag name is passed twice, for the opening and the closing tag, so TD and TH cells cannot
    // end up mismatched.
    std::fprintf(out, "<%s ALIGN=%s VALIGN=MIDDLE><FONT SIZE=%d>%s</FONT></%s>\n", tag, align,
                 kTableFontSize, text_of(text), tag);
}

// Leaves the list open: options have to follow, then put_selection_tail.
void put_selection_head(FILE* out, const char* label, const char* name) {
    std::fprintf(out, "%s  <SELECT name=\"%s\"> \n", text_of(label), text_of(name));
}

void put_option(FILE* out, bool first, const char* option) {
    // Both formats take exactly one text, so the choice between them does not affect the
    // arguments.
    std::fprintf(out, first ? "<OPTION SELECTED> %s\n" : "<OPTION> %s\n", text_of(option));
}

// The first option is the preselected one. With a count of 0 the array is not touched, so it may
// then be null.
void put_options(FILE* out, const char* const* options, int count) {
    for (int i = 0; i < count; ++i)
        put_option(out, i == 0, options[i]);
}

void put_selection_tail(FILE* out) {
    std::fputs("</SELECT> \n", out);
}

// One formatted piece between the centring tags.
template <typename... Args>
void put_centered(FILE* out, const char* format, Args... args) {
    // Outside text belongs in args and not in format, where a percent sign in it would be read as
    // a conversion. A format without a final line feed puts the closing tag on the same line as
    // the piece.
    std::fputs("<CENTER>\n", out);
    std::fprintf(out, format, args...);
    std::fputs("</CENTER>\n", out);
}

} // namespace

void ht_put_content_type(FILE* out) {
    std::fputs("Content-type: text/html\n\n", out);
}

void ht_put_content_type_target(FILE* out, const char* target) {
    // Ends with a single line feed because the header goes on; the empty line that closes it comes
    // after the target.
    std::fputs("Content-type: text/html\n", out);
    std::fprintf(out, "Window-target: %s\n\n", text_of(target));
}

void ht_put_a_content_type(FILE* out, const char* type) {
    std::fprintf(out, "Content-type: %s\n\n", text_of(type));
}

// The url is written unchanged and has to be a single line, since a line feed inside it would end
// the header line early.
void ht_put_location(FILE* out, const char* url) {
    std::fprintf(out, "Location: %s\n\n", text_of(url));
}

// No slash is put between the parts, so path has to start with one; ht_put_location_jscript adds
// the slash itself and takes a path without it.
void ht_put_location_on_server(FILE* out, const char* path) {
    std::fprintf(out, "Location: %s%s\n\n", server_url(), text_of(path));
}

void ht_put_location_jscript(FILE* out, const char* path) {
    std::fprintf(out, "Location: %s/%s\n\n", server_url(), text_of(path));
}

// CGI path and script are joined as they stand, so the separator between them has to come from one
// of the two.
void ht_put_location_type_script(FILE* out, const char* script) {
    std::fprintf(out, "Location: %s%s%s\n\n", server_url(), cgi_path(), text_of(script));
}

void ht_put_title(FILE* out, const char* title) {
    std::fprintf(out, "<HEAD><TITLE>%s</TITLE></HEAD>\n", text_of(title));
}

// Writes a complete head section, opening and closing tags included, so it takes the place of
// ht_put_title and is not combined with it.
void ht_put_title_w_local_jscripts(FILE* out, const char* title) {
    std::fprintf(out, "<HEAD>\n<TITLE>%s</TITLE>\n", text_of(title));
    // Frame switching for the pages of a frameset: each function points sibling frames
    // of the page's own frame at new addresses, in argument order.
    std::fputs("<SCRIPT LANGUAGE=\"JavaScript\">\n"
               "<!--  Hide this from JavaScript-challenged browsers\n"
               "function Display2(f1, hRef1, f2, hRef2) {\n"
               "  parent.frames[f1].location.href = hRef1;\n"
               "  parent.frames[f2].location.href = hRef2;\n"
               "}\n"
               "function Display3(f1, hRef1, f2, hRef2, f3, hRef3) {\n"
               "  parent.frames[f1].location.href = hRef1;\n"
               "  parent.frames[f2].location.href = hRef2;\n"
               "  parent.frames[f3].location.href = hRef3;\n"
               "}\n"
               "function Display4(f1, hRef1, f2, hRef2, f3, hRef3, f4, hRef4) {\n"
               "  parent.frames[f1].location.href = hRef1;\n"
               "  parent.frames[f2].location.href = hRef2;\n"
               "  parent.frames[f3].location.href = hRef3;\n"
               "  parent.frames[f4].location.href = hRef4;\n"
               "}\n"
               "//  End of hiding comment -->\n"
               "</SCRIPT>\n",
               out);
    std::fputs("</HEAD>\n\n", out);
}

void ht_put_open_body(FILE* out) {
    std::fputs("<BODY>\n", out);
    // No line feed follows, so the next piece of the page continues on this line.
    std::fprintf(out, "<BASEFONT SIZE=%d BGCOLOR=\"#ffffff\">", kBaseFontSize);
}

void ht_put_open_body_with_attributes(FILE* out, const char* background, const char* visitedLink,
                                      const char* link, const char* activeLink) {
    std::fprintf(out, "<BODY bgcolor=\"%s\" vlink=\"%s\" link=\"%s\" alink=\"%s\">\n",
                 text_of(background), text_of(visitedLink), text_of(link), text_of(activeLink));
    std::fprintf(out, "<BASEFONT SIZE=%d >", kBaseFontSize);
}

void ht_put_close_body(FILE* out) {
    std::fputs("</BODY>\n", out);
}

// A null or empty rows or cols drops that attribute. The sizes are printed as arguments, so a
// value such as "20%,*" keeps its percent sign.
void ht_put_open_frameset(FILE* out, const char* rows, const char* cols) {
    std::fputs("<FRAMESET ", out);
    if (has_text(rows))
        std::fprintf(out, " ROWS=\"%s\" ", rows);
    if (has_text(cols))
        std::fprintf(out, " COLS=\"%s\" ", cols);
    std::fputs(">\n", out);
}

void ht_put_close_frameset(FILE* out) {
    std::fputs("</FRAMESET>\n", out);
}

// Source, name and scrolling are left out when null or empty, while margins and border are written
// even when 0.
void ht_put_open_frame(FILE* out, const char* src, const char* name, int marginWidth,
                       int marginHeight, const char* scrolling, int resizable, int border) {
    std::fputs("<FRAME ", out);
    if (has_text(src))
        std::fprintf(out, " SRC=\"%s\" ", src);
    if (has_text(name))
        std::fprintf(out, " NAME=\"%s\" ", name);
    if (has_text(scrolling))
        std::fprintf(out, " SCROLLING=\"%s\" ", scrolling);
    // Frames can be resized by default in HTML, so just the 0 case needs an attribute.
    if (resizable == 0)
        std::fputs(" NORESIZE ", out);
    std::fprintf(out, " MARGINWIDTH=\"%d\" MARGINHEIGHT=\"%d\" ", marginWidth, marginHeight);
    std::fprintf(out, " BORDER=%d ", border);
    std::fputs(">\n", out);
}

// Produces a whole answer, header included, so it must be the first output of the request; after
// ht_put_content_type its header line would show up as page text. The format adds the full stop,
// so text comes without one.
void ht_print_error_message(FILE* out, const char* text) {
    std::fputs("Content-type: text/html\n\n", out);
    std::fputs("<html>\n<body bgcolor=\"#C6EFF7\">\n", out);
    std::fputs("<center>\n", out);
    std::fputs("<br><br>\n", out);
    std::fprintf(out, "<H1>%s.</H1>\n", text_of(text));
    std::fputs("<br><br>\n", out);
    std::fputs("</center>\n", out);
    std::fputs("</body>\n</html>\n", out);
}

void ht_put_open_center(FILE* out) {
    std::fputs("<CENTER>\n", out);
}

void ht_put_close_center(FILE* out) {
    std::fputs("</CENTER>\n", out);
}

// Rows and cells belong between this and ht_put_close_table, each row framed by its own open and
// close calls.
void ht_put_open_table(FILE* out) {
    std::fputs("<TABLE BORDER CELLPADDING=3>\n", out);
}

void ht_put_close_table(FILE* out) {
    std::fputs("</TABLE>\n", out);
}

void ht_put_open_row(FILE* out) {
    std::fputs("<TR>\n", out);
}

void ht_put_close_row(FILE* out) {
    std::fputs("</TR>\n", out);
}

// A cell is complete in itself and needs no closing call, unlike the row around it.
void ht_put_table_column_data_lj(FILE* out, const char* text) {
    put_cell(out, "TD", "LEFT", text);
}

void ht_put_table_column_data_cj(FILE* out, const char* text) {
    put_cell(out, "TD", "CENTER", text);
}

void ht_put_table_column_header_lj(FILE* out, const char* text) {
    put_cell(out, "TH", "LEFT", text);
}

void ht_put_table_column_header_cj(FILE* out, const char* text) {
    put_cell(out, "TH", "CENTER", text);
}

// Entries come from ht_put_list_item; the definition list further down takes
// ht_put_definition_item instead.
void ht_put_open_unordered_list(FILE* out) {
    std::fputs("<UL>\n", out);
}

void ht_put_close_unordered_list(FILE* out) {
    std::fputs("</UL>\n", out);
}

void ht_put_open_definition_list(FILE* out) {
    std::fputs("<DL>\n", out);
}

void ht_put_close_definition_list(FILE* out) {
    std::fputs("</DL>\n", out);
}

// Until the closing call, browsers show line feeds and runs of blanks in the text as written, but
// tags inside it still take effect.
void ht_put_open_preformat(FILE* out) {
    std::fputs("<PRE>\n", out);
}

void ht_put_close_preformat(FILE* out) {
    std::fputs("</PRE>\n", out);
}

void ht_put_line_break(FILE* out) {
    std::fputs("<BR>\n", out);
}

void ht_put_paragraph_break(FILE* out) {
    std::fputs("<P>\n", out);
}

// The size stays in force until ht_put_end_font, across whatever is written in between.
void ht_put_begin_font(FILE* out, int size) {
    std::fprintf(out, "<FONT SIZE=%d>\n", size);
}

void ht_put_end_font(FILE* out) {
    std::fputs("</FONT>\n", out);
}

void ht_put_list_item(FILE* out, const char* text) {
    std::fprintf(out, "<LI> %s\n", text_of(text));
}

void ht_put_definition_item(FILE* out, const char* term, const char* definition) {
    // Term and definition are written together, so a null definition still leaves an empty entry
    // beside its term.
    std::fprintf(out, "<DT> %s <DD> %s\n", text_of(term), text_of(definition));
}

void ht_put_text(FILE* out, const char* text) {
    std::fprintf(out, "%s\n", text_of(text));
}

void ht_put_centered_text(FILE* out, const char* text) {
    put_centered(out, "%s\n", text_of(text));
}

void ht_put_header1_text(FILE* out, const char* text) {
    put_centered(out, "<P><H1>%s</H1>\n", text_of(text));
}

void ht_put_labeled_text(FILE* out, const char* label, const char* text) {
    put_centered(out, "%s <FONT SIZE=%d>%s</FONT>\n", text_of(label), kLabelFontSize,
                 text_of(text));
}

void ht_put_labeled_text_in_color(FILE* out, const char* label, const char* text,
                                  const char* colour) {
    // The colour goes before the text here, the reverse of the parameter order, because the
    // attribute precedes the text in the format.
    put_centered(out, "<b>%s</b> <FONT SIZE=%d COLOR=\"%s\">%s</FONT>\n", text_of(label),
                 kLabelFontSize, text_of(colour), text_of(text));
}

// Written without any line feed, unlike the pieces from put_centered, which puts its tags on lines
// of their own.
void ht_put_centered_menu_text(FILE* out, const char* text) {
    std::fprintf(out, "<CENTER><FONT SIZE=%d>%s</FONT></CENTER>", kLabelFontSize, text_of(text));
}

// No line feed at the end, so the link can stand in the middle of running text.
void ht_put_anchor_with_label(FILE* out, const char* script, const char* label) {
    std::fprintf(out, "<A HREF=\"%s%s%s\">%s</A>", server_url(), cgi_path(), text_of(script),
                 text_of(label));
}

// For a script below the CGI path; ht_put_centered_menu_file_item links a file directly below the
// server URL and supplies the slash itself.
void ht_put_centered_menu_script_item(FILE* out, const char* script, const char* label) {
    put_centered(out, "<P> <A HREF=\"%s%s%s\"><FONT SIZE=%d>%s</FONT></A>", server_url(),
                 cgi_path(), text_of(script), kMenuItemFontSize, text_of(label));
}

void ht_put_centered_menu_file_item(FILE* out, const char* file, const char* label) {
    put_centered(out, "<P><A HREF=\"%s/%s\"><FONT SIZE=%d>%s</FONT></A>", server_url(),
                 text_of(file), kMenuItemFontSize, text_of(label));
}

void ht_put_separator(FILE* out) {
    put_centered(out, "<IMG SRC=\"%s%s%s\" ALIGN=MIDDLE>\n", server_url(), kLibraryIcons,
                 "bar-bluepurple.gif");
}

// Fields written after this call belong to the form until ht_put_close_form; the submit writers
// only add buttons and do not close it.
void ht_put_open_form(FILE* out, const char* script) {
    std::fprintf(out, "<FORM method=POST action=\"%s%s%s\">\n", server_url(), cgi_path(),
                 text_of(script));
}

void ht_put_close_form(FILE* out) {
    std::fputs("</FORM>\n", out);
}

// Name and value sit inside double quotes, so a quote in either would end the attribute: callers
// escape them beforehand.
void ht_put_hidden_form_item(FILE* out, const char* name, const char* value) {
    std::fprintf(out, "<INPUT type=\"hidden\" name=\"%s\"     value=\"%s\">\n", text_of(name),
                 text_of(value));
}

// Leaves the field empty; ht_put_visible_form_item_default is the variant that fills in a starting
// value.
void ht_put_visible_form_item(FILE* out, const char* label, const char* name, int size) {
    std::fprintf(out, "%s  <INPUT size=\"%d\"     name=\"%s\">\n", text_of(label), size,
                 text_of(name));
}

void ht_put_visible_form_item_default(FILE* out, const char* label, const char* name, int size,
                                      const char* value) {
    std::fprintf(out, "%s  <INPUT size=\"%d\" name=\"%s\" value=\"%s\">\n", text_of(label), size,
                 text_of(name), text_of(value));
}

void ht_put_pull_down_selection(FILE* out, const char* label, const char* name,
                                const char* const* options, int count) {
    // A negative count writes nothing, not even the label, whereas 0 still gives the label and an
    // empty list.
    if (count < 0)
        return;
    put_selection_head(out, label, name);
    put_options(out, options, count);
    put_selection_tail(out);
}

// The array order must hold count entries, as count bounds both arrays. With count 3 and order {2,
// 0, 5}, options[2] is written preselected, then options[0], and 5 is skipped. An index that
// occurs twice gives its option twice.
void ht_put_pull_down_ordered_selection(FILE* out, const char* label, const char* name,
                                        const char* const* options, const int* order, int count) {
    if (count < 0)
        return;
    put_selection_head(out, label, name);
    // A flag rather than i == 0, so that when the leading indexes are skipped the first option
    // really written is still the preselected one.
    bool first = true;
    for (int i = 0; i < count; ++i) {
        if (order[i] < 0 || order[i] >= count)
            continue;
        put_option(out, first, options[order[i]]);
        first = false;
    }
    put_selection_tail(out);
}

void ht_put_scrolled_selection(FILE* out, const char* label, const char* name,
                               const char* const* options, int count, int visibleRows) {
    if (count < 0)
        return;
    // Has its own opening tag because put_selection_head has no place for the number of visible
    // rows; options and ending are shared with the pull-down lists.
    std::fprintf(out, "%s  <SELECT NAME=\"%s\" SIZE=%d> \n", text_of(label), text_of(name),
                 visibleRows);
    put_options(out, options, count);
    put_selection_tail(out);
}

// Has to be called while a form is open, since the button submits the form it stands in.
void ht_put_submit_form(FILE* out, const char* label) {
    put_centered(out, "<INPUT  type=\"submit\" value=\"%s\">", text_of(label));
}

// Both buttons share one centred line; reset puts the fields back to the values the page was sent
// with and posts nothing.
void ht_put_submit_reset_form(FILE* out, const char* submitLabel, const char* resetLabel) {
    put_centered(out, "<INPUT  type=\"submit\" value=\"%s\"><INPUT  type=\"reset\" value=\"%s\">",
                 text_of(submitLabel), text_of(resetLabel));
}

void ht_put_submit_reset_form_fancy(FILE* out, const char* submitLabel, const char* resetLabel) {
    // The arguments form two groups of four, one per button: server URL, icon path, icon file and
    // label. Changing the format means keeping that order.
    put_centered(out,
                 "<IMG ALIGN=\"bottom\" SRC=\"%s%s%s\"> <INPUT  type=\"submit\" value=\"%s\">"
                 "<BR>\n"
                 "<IMG ALIGN=\"bottom\" SRC=\"%s%s%s\"> <INPUT  type=\"reset\" value=\"%s\">",
                 server_url(), kLibraryIcons, "calculate.gif", text_of(submitLabel), server_url(),
                 kLibraryIcons, "trash_barrel_fire.gif", text_of(resetLabel));
}
