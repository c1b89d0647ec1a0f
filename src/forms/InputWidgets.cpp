// The input controls of a group form: one cell's text field, text area, check box,
// yes/no pair, hidden field, choice list or radio list, each with the hidden list of the
// choices that other tables offer, plus the small helpers the category parts share.
#include "InputWidgets.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstring>

#include "TagAttributes.h"
#include "VelkGlobals.h"
#include "WebEscape.h"
#include "WidgetTypes.h"
#include "jeq_misclib.h"

namespace {

int g_tab_counter = 0;

constexpr int kMaxListSize = 15;

// Appends printf-formatted text; the string grows to whatever the values need.
__attribute__((format(printf, 2, 3))) void appendf(std::string& out, const char* format, ...) {
    // Formatted once into a local buffer; only a fragment that does not fit is formatted a
    // second time, straight into the string.
    char local[1024];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int needed = std::vsnprintf(local, sizeof local, format, args);
    va_end(args);
    if (needed > 0 && static_cast<std::size_t>(needed) < sizeof local) {
        out.append(local, static_cast<std::size_t>(needed));
    } else if (needed > 0) {
        const std::size_t at = out.size();
        out.resize(at + static_cast<std::size_t>(needed) + 1);
        std::vsnprintf(out.data() + at, static_cast<std::size_t>(needed) + 1, format, again);
        out.resize(at + static_cast<std::size_t>(needed));
    }
    va_end(again);
}

const char* or_empty(const char* text) { return text != nullptr ? text : ""; }

bool is_skip(const char* choice) { return choice == nullptr || std::strcmp(choice, SKIP_CHOICE) == 0; }

bool contains(const std::string& text, const char* word) {
    return text.find(word) != std::string::npos;
}

// A value for an attribute or element text.
std::string esc(std::string_view text) { return html_escape(text); }

// A value inside a single-quoted script string of a handler attribute.
std::string esc_js(std::string_view text) { return html_escape(js_string_escape(text)); }

int list_size(int nChoices) { return std::min(nChoices + 1, kMaxListSize); }

// The cell value as the non-enumerated controls show it: "" for null or "?". The control
// posts back what it shows, so a stored value is kept whole where the control can hold it:
// tabs and double quotes stay (the writers escape them), a text area keeps its line breaks,
// and only a one-line field, which cannot hold a line break, shows one as a blank. Other
// control characters are dropped.
std::string widget_value(const char* value, bool textArea) {
    std::string v;
    if (value == nullptr || std::strcmp(value, "?") == 0)
        return v;
    for (const char* p = value; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '\n')
            v += textArea ? '\n' : ' ';
        else if (c == '\t' || c >= 32)
            v += static_cast<char>(c);
    }
    return v;
}

bool has_line_break(std::string_view text) { return text.find('\n') != std::string_view::npos; }

// A stored value as a choice list offers it when it is none of the choices: whole, line
// breaks included (an option posts back what its value attribute holds), "?" for none.
std::string stored_choice(const char* value) {
    if (value == nullptr || *value == '\0' || std::strcmp(value, "?") == 0)
        return "?";
    return widget_value(value, true);
}

// What a choice list adds to the label of a stored value that is none of today's choices.
constexpr const char* kNotAChoiceMark = " (not one of the current choices)";

// The text of a text area: a line break right after the opening tag is not part of the
// value, so a value that starts with one gets one more in front.
std::string text_area_text(std::string_view shown) {
    std::string text = !shown.empty() && shown.front() == '\n' ? "\n" : "";
    text += esc(shown);
    return text;
}

// The previous-entry question block shown under the view-mode item.
constexpr const char* kPreviousEntryLines[] = {
    "<div id='fromExistingQARNDiv' style='display:none;'>",
    "  <p>",
    "  Is this entry associated with an already existing QARN entry?<br/> ",
    "  <center>",
    "  <input type=radio name='fromExistingQARN' value='yes' onchange='existingQARNRefHack();'>yes ",
    "  <input type=radio name='fromExistingQARN' value='no' onchange='existingQARNRefHack();'>no ",
    "  </center>",
    "<div id='fromExistingQARNNumberDiv' style='display:none;'>",
    "  Enter the accession number of the QARN entry used:",
    "  <input type=text size=6 name='fromExistingQARNNumber' value='0' onchange='validateNumberOnly(this);'>",
    "  <div id='intOnlyErrorDiv' style='display:none;color:red'>Only integers allowed.</div>  <P>",
    "  Is the QARN entry yours?",
    "  <input type=radio name='prevQARNOwner' value = 'yes'>yes",
    "  <input type=radio name='prevQARNOwner' value = 'no'>no",
    "  </P>",
    "</div>",
    "  <p>",
    "  (Normally you will create a new QARN entry with your QOX entry.",
    "  <br/>",
    "  However, if this QOX entry is meant to be associated with an <br/>",
    "  already-existing QARN entry, then please select 'yes' here.)<br/>",
    "</div>",
};

void write_previous_entry_question(std::string& out) {
    out += "<script type='text/javascript'>viewModeQuestionPending = true;</script>\n";
    out += '\n';
    for (const char* line : kPreviousEntryLines) {
        out += line;
        out += '\n';
    }
}

// Writes the finished fragment to the stream and, when the site asks for it, waits.
void write_fragment(FILE* stream, const std::string& html) {
    std::fwrite(html.data(), 1, html.size(), stream);
}

void debug_delay(FILE* stream) {
    if (DEBUG_DELAY_HTML_FORM_MICROSECONDS > 0) {
        if (stream != nullptr)
            std::fflush(stream);
        usleep(static_cast<useconds_t>(DEBUG_DELAY_HTML_FORM_MICROSECONDS));
    }
}

// ---- the non-enumerated controls

// Shown and maximum width of the limited text fields (types 2, 9, 12-16, 18).
struct LimitedWidth {
    int type;
    int maxSize;
    int size;
};

constexpr LimitedWidth kLimitedWidths[] = {
    {WIDGET_CHARS_2, 2, 2},    {WIDGET_CHARS_3, 2, 2},    {WIDGET_CHARS_12, 12, 5},
    {WIDGET_CHARS_15, 15, 8},  {WIDGET_CHARS_31, 31, 15}, {WIDGET_CHARS_127, 127, 17},
};

bool is_limited_field(int type) {
    switch (type) {
    case WIDGET_LINE: case WIDGET_WIDE_LINE: case WIDGET_CHARS_2: case WIDGET_CHARS_3:
    case WIDGET_CHARS_12: case WIDGET_CHARS_15: case WIDGET_CHARS_127: case WIDGET_CHARS_31:
        return true;
    default:
        return false;
    }
}

int short_field_width(int type) {
    switch (type) {
    case WIDGET_DATE: return TEXT_WIDTH_DATE;
    case WIDGET_DATE_TIME: return TEXT_WIDTH_TIME;
    case WIDGET_INT: return TEXT_WIDTH_INT;
    case WIDGET_CODE: return TEXT_WIDTH_CODE;
    default: return TEXT_WIDTH_UNKNOWN;
    }
}

struct ItemControl {
    const char* name;       // N: the visible control
    const char* other;      // M: the other name
    std::string shown;      // V, raw
    std::string choiceHandlers;  // C
    std::string labelHandler;    // L
    const char* attrs;      // A
    const char* disabled;   // D
};

// The types drawn as one-line text fields, which cannot hold a line break.
bool draws_one_line(int type) {
    switch (type) {
    case WIDGET_TEXT_AREA: case WIDGET_HIDDEN: case WIDGET_CHOICE_ONLY: case WIDGET_CHECK_BOX: case WIDGET_YES_NO:
        return false;
    default:
        return true;
    }
}

void write_item_control(std::string& out, int type, const ItemControl& c) {
    const std::string value = type == WIDGET_TEXT_AREA ? text_area_text(c.shown) : esc(c.shown);
    const char* C = c.choiceHandlers.c_str();
    const char* L = c.labelHandler.c_str();
    const char* N = c.name;
    if (type == WIDGET_TEXT_AREA) {
        appendf(out,
                "<TEXTAREA TABINDEX=%d NAME=\"%s\" ID='%s' COLS=%d ROWS=%d %s %s %s %s>%s</TEXTAREA>\n",
                tabIndexFromName(N), N, N, TEXT_WIDTH_TEXT, TEXT_HEIGHT_TEXT, C, c.attrs, L,
                c.disabled, value.c_str());
    } else if (is_limited_field(type)) {
        int maxSize = 0;
        int size = 40;
        for (const LimitedWidth& w : kLimitedWidths)
            if (w.type == type) {
                maxSize = w.maxSize;
                size = w.size;
            }
        const int length = static_cast<int>(c.shown.size());
        size = std::max(size, length);
        maxSize = std::max(maxSize, length);
        appendf(out,
                "<INPUT TABINDEX=%d ALIGN=LEFT TYPE=TEXT NAME=\"%s\" ID='%s' VALUE=\"%s\" %s %s %s %s",
                tabIndexFromName(N), N, N, value.c_str(), C, c.attrs, L, c.disabled);
        if (size != 0)
            appendf(out, " SIZE=%d", size);
        if (maxSize != 0)
            appendf(out, " MAXSIZE=%d", maxSize);
        out += ">\n";
    } else if (type == WIDGET_CHOICE_ONLY) {
        // the choice list is the whole control
    } else if (type == WIDGET_CHECK_BOX) {
        appendf(out, "<INPUT TABINDEX=%d TYPE=HIDDEN NAME=\"%s\" ID='%s' VALUE=\"CHKBOX_SELECT\" %s>",
                tabIndexFromName(N), N, N, c.disabled);
        appendf(out,
                "<INPUT TABINDEX=%d ALIGN=LEFT TYPE=CHECKBOX NAME=\"%s\" ID='%s' %s value=\"%s\" %s %s %s %s>\n",
                tabIndexFromName(N), N, N, contains(c.shown, "yes") ? "checked" : "", "yes", C,
                c.attrs, L, c.disabled);
    } else if (type == WIDGET_YES_NO) {
        appendf(out,
                "<nobr><INPUT TABINDEX=%d TYPE=RADIO NAME=\"%s\" ID='%s' %s value=\"yes\" %s %s %s %s>yes\n",
                tabIndexFromName(N), N, N, contains(c.shown, "yes") ? "checked" : "", C, c.attrs, L,
                c.disabled);
        appendf(out,
                "<INPUT TABINDEX=%d TYPE=RADIO NAME=\"%s\" ID='%s' %s value=\"no\" %s %s %s %s>no&nbsp;</nobr>\n",
                tabIndexFromName(N), N, N, contains(c.shown, "no") ? "checked" : "", C, c.attrs, L,
                c.disabled);
    } else {
        // Types 0, 3-7, and any code outside the table: a short one-line field, so that
        // the value is always posted back.
        // The commonest control of a form, written piece by piece (same bytes as the
        // format "<INPUT TABINDEX=%d ALIGN=LEFT TYPE=TEXT NAME=\"%s\" ID='%s' SIZE=%d
        // VALUE=\"%s\" %s %s %s %s>\n").
        using namespace std::string_view_literals;
        char tab[16];
        const auto tabEnd = std::to_chars(tab, tab + sizeof tab, tabIndexFromName(N)).ptr;
        char width[16];
        const auto widthEnd = std::to_chars(width, width + sizeof width, short_field_width(type)).ptr;
        const std::string_view name(N);
        append_pieces(out, {"<INPUT TABINDEX="sv, std::string_view(tab, static_cast<std::size_t>(tabEnd - tab)),
                            " ALIGN=LEFT TYPE=TEXT NAME=\""sv, name, "\" ID='"sv, name, "' SIZE="sv,
                            std::string_view(width, static_cast<std::size_t>(widthEnd - width)), " VALUE=\""sv,
                            value, "\" "sv, c.choiceHandlers, " "sv, c.attrs, " "sv, c.labelHandler, " "sv,
                            c.disabled, ">\n"sv});
    }
}

// ---- the enumerated controls

struct EnumControl {
    const char* value;    // raw stored value, "?" for none
    const char* pName;
    const char* pNameAlt;
    int type;
    const char* const* choices;
    int nChoices;
    const char* D;
    const char* A;
    std::string H;
};

bool radios(const EnumControl& e) { return e.type == WIDGET_CHOICE_ONLY; }

// Width of the free-text twin of a multiple choice.
int multi_free_text_width(int type) {
    switch (type) {
    case WIDGET_CHARS_2: return 2;
    case WIDGET_CHARS_3: return 3;
    case WIDGET_FLOAT: case WIDGET_INT: case WIDGET_DATE: case WIDGET_CHARS_12: return 12;
    case WIDGET_CHARS_15: case WIDGET_CHARS_31: return 15;
    default: return 30;
    }
}

// Width of the free-text twin of a single choice that holds a value outside the list.
int single_free_text_width(int type, int valueLength) {
    switch (type) {
    case WIDGET_CHARS_2: return 2;
    case WIDGET_CHARS_3: return 3;
    case WIDGET_CHARS_12: return 12;
    case WIDGET_CHARS_15: case WIDGET_CHARS_31: return 15;
    case WIDGET_CHARS_127: return 30;
    default: return std::min(valueLength, 25);
    }
}

// Width of the free-text twin of a single choice whose value is one of the list.
int matched_free_text_width(int type) {
    switch (type) {
    case WIDGET_CHARS_2: return 2;
    case WIDGET_CHARS_3: return 3;
    case WIDGET_CHARS_12: return 12;
    case WIDGET_CHARS_15: case WIDGET_CHARS_31: return 15;
    default: return 25;
    }
}

void write_enum_check_box(std::string& out, const EnumControl& e) {
    const char* p = e.pName;
    appendf(out, "<INPUT TABINDEX=%d TYPE=HIDDEN NAME=\"%s\" ID='%s' VALUE=\"CHKBOX_SELECT\" %s %s %s>",
            tabIndexFromName(p), p, p, e.D, e.A, e.H.c_str());
    appendf(out,
            "<INPUT TABINDEX=%d ALIGN=LEFT TYPE=CHECKBOX NAME=\"%s\" ID='%s' %s value=\"%s\" %s %s %s>\n",
            tabIndexFromName(p), p, p, std::strstr(e.value, "yes") != nullptr ? "checked" : "",
            "yes", e.D, e.A, e.H.c_str());
}

void write_enum_yes_no(std::string& out, const EnumControl& e) {
    const char* p = e.pName;
    appendf(out,
            "<nobr><INPUT TABINDEX=%d TYPE=RADIO NAME=\"%s\" ID='%s' %s value=\"yes\" %s %s%s>yes ",
            tabIndexFromName(p), p, p, std::strstr(e.value, "yes") != nullptr ? "checked" : "", e.D,
            e.A, e.H.c_str());
    appendf(out,
            "<INPUT TABINDEX=%d TYPE=RADIO NAME=\"%s\" ID='%s' %s value=\"no\" %s %s %s>no&nbsp;</nobr>\n",
            tabIndexFromName(p), p, p, std::strstr(e.value, "no") != nullptr ? "checked" : "", e.D,
            e.A, e.H.c_str());
}

// A stored value that is none of the choices, offered selected with a mark saying so, so
// that the form posts it back unchanged and the depositor sees that it is not listed.
void write_unlisted_choice(std::string& out, const EnumControl& e, const char* value) {
    const std::string v = esc(stored_choice(value));
    const char* p = e.pName;
    if (radios(e))
        appendf(out, "<INPUT %s TABINDEX=%d TYPE=radio NAME=\"%s\" ID='%s' CHECKED value=\"%s\" %s %s> %s%s\n", e.D,
                tabIndexFromName(p), p, p, v.c_str(), e.A, e.H.c_str(), v.c_str(), kNotAChoiceMark);
    else
        appendf(out, "<OPTION SELECTED VALUE=\"%s\">%s%s", v.c_str(), v.c_str(), kNotAChoiceMark);
}

// One radio button or option of a list of several choices.
void write_multi_choice(std::string& out, const EnumControl& e, const char* choice, bool on) {
    const std::string c = esc(choice);
    const char* p = e.pName;
    if (radios(e))
        appendf(out,
                on ? "<INPUT TABINDEX=%d TYPE=radio NAME=\"%s\" ID='%s' CHECKED value=\"%s\" %s %s %s> %s\n"
                   : "<INPUT TABINDEX=%d TYPE=radio NAME=\"%s\" ID='%s' value=\"%s\" %s %s %s> %s\n",
                tabIndexFromName(p), p, p, c.c_str(), e.D, e.A, e.H.c_str(), c.c_str());
    else
        appendf(out, on ? "<OPTION SELECTED VALUE=\"%s\" %s %s>%s" : "<OPTION VALUE=\"%s\" %s %s>%s",
                c.c_str(), e.D, e.A, c.c_str());
}

// The free-text twin of a choice list. The two marker numbers tell the places that
// draw it apart in the page source.
void write_free_text_twin(std::string& out, const EnumControl& e, int width,
                          const std::string& text, int firstMark, int secondMark) {
    const char* p = e.pName;
    const char* alt = e.pNameAlt;
    if (has_line_break(text)) {
        // A one-line field would post the value without its line breaks.
        appendf(out,
                "<FONT SIZE=3><TEXTAREA %s TABINDEX=%d NAME=\"%s\" ID='%s' COLS=%d ROWS=%d debugLineNum=%d onKeyDown=\"KeyDown(arguments[0],this.form.%s, this.form.%s)\" onChange=\"fieldCopyToSelect( %s, '%s', this.form.%s, this.form.%s.value )\" debugLineNum=%d onclick=\"InvokeSelect( this.form.%s, this.form.%s)\" %s>%s</TEXTAREA></FONT>\n",
                e.D, tabIndexFromName(alt), alt, alt, width, TEXT_HEIGHT_TEXT, firstMark, alt, p, "false",
                esc_js(text).c_str(), p, alt, secondMark, alt, p, e.A, text_area_text(text).c_str());
        return;
    }
    appendf(out,
            "<FONT SIZE=3><INPUT %s TABINDEX=%d TYPE=TEXT NAME=\"%s\" ID='%s' SIZE=%d VALUE=\"%s\" debugLineNum=%d onKeyDown=\"KeyDown(arguments[0],this.form.%s, this.form.%s)\" onChange=\"fieldCopyToSelect( %s, '%s', this.form.%s, this.form.%s.value )\" debugLineNum=%d onclick=\"InvokeSelect( this.form.%s, this.form.%s)\" %s></FONT>\n",
            e.D, tabIndexFromName(alt), alt, alt, width, esc(text).c_str(), firstMark, alt, p,
            "false", esc_js(text).c_str(), p, alt, secondMark, alt, p, e.A);
}

void write_several_choices(std::string& out, const EnumControl& e, bool withFreeText) {
    const char* p = e.pName;
    const char* alt = e.pNameAlt;
    const std::vector<std::string> pieces = comma_list_to_array(e.value);
    std::vector<bool> matched(pieces.size(), false);
    if (!radios(e))
        appendf(out,
                "<SELECT MULTIPLE TABINDEX=%d NAME=\"%s\" ID='%s' \n\t%s\n\tsize=%d style=\"visibility: hidden; display: none; position: absolute;\" \tonChange=\"AddToTextbox(this.form.%s,this.form.%s )\" \tonblur=\"doBlur(this.form.%s)\"\n\tonclick=\"HideListBox(this.form.%s,this.form.%s)\" \tonkeydown=\"selectBoxKeyDown(arguments[0],this.form.%s, this.form.%s)\" \tonkeyup=\"selectBoxKeyUp(arguments[0],this.form.%s, this.form.%s)\" \tonkeypress=\"selectBoxKeyPress(arguments[0],this.form.%s, this.form.%s)\" \t%s\n\t>\n",
                tabIndexFromName(p), p, p, e.D, list_size(e.nChoices), p, alt, p, p, alt, p, alt, p,
                alt, p, alt, e.A);
    for (int k = 0; k < e.nChoices; ++k) {
        const char* choice = e.choices[k];
        if (is_skip(choice))
            continue;
        bool on = false;
        for (std::size_t m = 0; m < pieces.size(); ++m)
            if (strcasecmp(pieces[m].c_str(), choice) == 0) {
                on = true;
                matched[m] = true;
                break;
            }
        write_multi_choice(out, e, choice, on);
    }
    if (!withFreeText)
        for (std::size_t m = 0; m < pieces.size(); ++m)
            if (!matched[m])
                write_unlisted_choice(out, e, pieces[m].c_str());
    if (!radios(e))
        out += "</SELECT>\n";
    if (!withFreeText)
        return;
    std::string rest;
    for (std::size_t m = 0; m < pieces.size(); ++m)
        if (!matched[m]) {
            rest += pieces[m];
            rest += ',';
        }
    int width = multi_free_text_width(e.type);
    if (rest.empty()) {
        write_free_text_twin(out, e, width, "", 2, 3256);
        appendf(out,
                "<input %s debugLineNum=3262 type='button' value='v' onClick=\"InvokeSelect( this.form.%s, this.form.%s)\">\n",
                e.D, p, alt);
        return;
    }
    rest.pop_back();
    width = std::min(width, 25);
    write_free_text_twin(out, e, width, rest, 3, 3272);
    appendf(out,
            "<input debugLineNum=3278 type='button' value='v' onClick=\"InvokeSelect( this.form.%s, this.form.%s)\">\n",
            p, alt);
}

// The choices of a single-choice list after its first entry, unselected; withUnknown adds
// the "?" entry that clears the value.
void write_plain_choices(std::string& out, const EnumControl& e, bool withUnknown) {
    const char* p = e.pName;
    for (int k = 0; k < e.nChoices; ++k) {
        const char* choice = e.choices[k];
        if (is_skip(choice))
            continue;
        const std::string c = esc(choice);
        if (radios(e))
            appendf(out, "<INPUT %s TABINDEX=%d TYPE=radio NAME=\"%s\" ID='%s' value=\"%s\" %s %s> %s\n",
                    e.D, tabIndexFromName(p), p, p, c.c_str(), e.A, e.H.c_str(), c.c_str());
        else
            appendf(out, "<OPTION VALUE=\"%s\">%s", c.c_str(), c.c_str());
    }
    if (!radios(e)) {
        if (withUnknown)
            out += "<OPTION VALUE=\"?\">?";
        out += "</SELECT></FONT>\n";
    }
}

// The free-text twin of a single choice whose value is none of the choices.
void write_unmatched_free_text(std::string& out, const EnumControl& e, int longestChoice) {
    const char* p = e.pName;
    const char* alt = e.pNameAlt;
    if (std::strcmp(e.value, "?") == 0) {
        write_free_text_twin(out, e, std::min(longestChoice + 2, 25), "", 5, 3423);
        appendf(out,
                "<input debugLineNum=3429 type='button' value='v' onClick=\"InvokeSelect( this.form.%s, this.form.%s)\" %s >\n",
                alt, p, e.D);
        return;
    }
    const int width = single_free_text_width(e.type, static_cast<int>(std::strlen(e.value)));
    const std::string cleaned = stored_choice(e.value);
    write_free_text_twin(out, e, width, cleaned, 6, 3455);
    appendf(out,
            "<input debugLineNum=3463 type='button' value='v' onClick=\"InvokeSelect(this.form.%s, this.form.%s)\" %s>\n",
            alt, p, e.D);
}

void write_single_choice(std::string& out, const EnumControl& e, int allowAlternate) {
    const char* p = e.pName;
    const char* alt = e.pNameAlt;
    if (!radios(e)) {
        if (allowAlternate == 1)
            appendf(out,
                    "<SELECT %s MULTIPLE TABINDEX=%d NAME=\"%s\" ID='%s' \n\tsize=%d style=\"visibility: hidden; display:none; position: absolute;\" \tonChange=\"AddToTextbox(this.form.%s,this.form.%s )\" \tonblur=\"doBlur(this.form.%s)\"\n\tonclick=\"HideListBox(this.form.%s, this.form.%s)\" \tonkeydown=\"selectBoxKeyDown(arguments[0],this.form.%s, this.form.%s)\" \tonkeyup=\"selectBoxKeyUp(arguments[0],this.form.%s, this.form.%s)\" \tonkeypress=\"selectBoxKeyPress(arguments[0],this.form.%s, this.form.%s)\" \t%s\n\t>\n",
                    e.D, tabIndexFromName(p), p, p, list_size(e.nChoices), p, alt, p, p, alt, p, alt,
                    p, alt, p, alt, e.A);
        else
            appendf(out,
                    "<SELECT %s TABINDEX=%d NAME=\"%s\" ID='%s'\n\tonChange=\"selectMoveToField(this.form.%s, \tthis.form.%s)\"\n\t%s\n\t>\n",
                    e.D, tabIndexFromName(p), p, p, p, alt, e.A);
    }
    int longest = 0;
    bool found = false;
    for (int k = 0; k < e.nChoices && !found; ++k) {
        const char* choice = e.choices[k] != nullptr ? e.choices[k] : "";
        longest = std::max(longest, static_cast<int>(std::strlen(choice)));
        found = strcasecmp(choice, e.value) == 0;
    }
    if (!found) {
        // A closed list (no free-text twin) keeps a stored value outside its choices as
        // one more selected entry, marked, so that saving the form unchanged keeps it.
        const bool unlisted = allowAlternate == 0 && std::strcmp(e.value, "?") != 0;
        if (allowAlternate == 4) {
            const std::string kept = stored_choice(e.value);
            jeq_log_message_text(10, "input enum value : %s", e.value);
            jeq_log_message_text(10, "filtered input enum value : %s", kept.c_str());
            const std::string c = esc(kept);
            if (radios(e))
                appendf(out,
                        "<INPUT %s TABINDEX=%d TYPE=radio NAME=\"%s\" ID='%s' CHECKED value=\"%s\" %s %s> %s\n",
                        e.D, tabIndexFromName(p), p, p, c.c_str(), e.A, e.H.c_str(), c.c_str());
            else
                appendf(out, "<OPTION SELECTED VALUE=\"%s\">%s", c.c_str(), c.c_str());
        } else if (unlisted) {
            write_unlisted_choice(out, e, e.value);
        } else if (!radios(e)) {
            out += "<OPTION SELECTED VALUE=\"?\">?";
        }
        write_plain_choices(out, e, unlisted);
        if (allowAlternate == 1)
            write_unmatched_free_text(out, e, longest);
        return;
    }
    const std::string v = esc(e.value);
    if (!radios(e))
        appendf(out, "<OPTION SELECTED %s VALUE=\"%s\">%s", e.D, v.c_str(), v.c_str());
    for (int k = 0; k < e.nChoices; ++k) {
        const char* choice = e.choices[k];
        if (is_skip(choice))
            continue;
        const std::string c = esc(choice);
        const bool on = strcasecmp(choice, e.value) == 0;
        if (radios(e))
            appendf(out,
                    on ? "<INPUT TABINDEX=%d TYPE=radio NAME=\"%s\" ID='%s' CHECKED value=\"%s\" %s %s %s> %s\n"
                       : "<INPUT TABINDEX=%d TYPE=radio NAME=\"%s\" ID='%s' value=\"%s\" %s %s %s> %s\n",
                    tabIndexFromName(p), p, p, c.c_str(), e.D, e.A, e.H.c_str(), c.c_str());
        else if (!on)
            appendf(out, "<OPTION VALUE=\"%s\" %s %s>%s", c.c_str(), e.D, e.A, c.c_str());
    }
    if (!radios(e)) {
        if (std::strcmp(e.value, "?") != 0)
            out += "<OPTION VALUE=\"?\">?";
        out += "</SELECT>\n";
    }
    if (allowAlternate != 1)
        return;
    const int width = matched_free_text_width(e.type);
    appendf(out,
            "<FONT SIZE=3><INPUT %s TABINDEX=%d TYPE=TEXT NAME=\"%s\" ID='%s' SIZE=%d VALUE=\"%s\" debugLineNum=4 onKeyDown=\"KeyDown(arguments[0], this.form.%s,this.form.%s )\" onChange=\"fieldCopyToSelect( %s, '%s', this.form.%s, this.form.%s.value )\" debugLineNum= 3362 onclick=\"InvokeSelect( this.form.%s, this.form.%s)\" %s></FONT>\n",
            e.D, tabIndexFromName(alt), alt, alt, width, v.c_str(), alt, p, "false", "", p, alt, alt,
            p, e.A);
    appendf(out,
            "<input debugLineNum=3369 type='button' value='v' onClick=\"InvokeSelect( this.form.%s, this.form.%s)\" %s>\n",
            alt, p, e.D);
}

// The control of a non-enumerated item, without the site's drawing delay.
void write_item_fragment(std::string& out, const char* pName, const char* value, int typeCode,
                         const CifString& disabledReason, const char* const* choices, int nChoices,
                         const char* pNameAlt, bool labelFlg, const char* adHocAttrText, bool isViewModeHack) {
    const std::size_t start = out.size();
    pName = or_empty(pName);
    pNameAlt = or_empty(pNameAlt);
    if (choices == nullptr || nChoices < 0)
        nChoices = 0;
    const bool listed = nChoices >= 1 && typeCode != WIDGET_HIDDEN;
    // A stored value with a line break in an item drawn on one line gets a text area, so that
    // the break is posted back; other values keep the item's own field.
    const bool breaks = value != nullptr && std::strchr(value, '\n') != nullptr;
    const int drawnType = breaks && draws_one_line(typeCode) ? WIDGET_TEXT_AREA : typeCode;
    ItemControl c;
    c.name = listed ? pNameAlt : pName;
    c.other = listed ? pName : pNameAlt;
    c.shown = widget_value(value, drawnType == WIDGET_TEXT_AREA);
    c.attrs = or_empty(adHocAttrText);
    c.disabled = disabledReason.Length() > 0 ? "DISABLED" : "";
    const std::string shownJs = nChoices >= 1 || labelFlg ? esc_js(c.shown) : std::string();
    if (nChoices >= 1) {
        c.choiceHandlers = "onChange=\"fieldCopyToSelect( ";
        c.choiceHandlers += labelFlg ? "true, '" + shownJs + "', " : std::string("false, '', ");
        c.choiceHandlers += std::string("this.form.") + pName + ", this.form." + c.name + ".value )\" ";
        c.choiceHandlers += std::string("debugLineNum=1 onKeyDown=\"KeyDown(arguments[0], this.form.") +
                            c.name + ", this.form." + c.other + ")\"";
        c.choiceHandlers += std::string("debugLineNum=2878 onclick=\"InvokeSelect(this.form.") +
                            c.name + ", this.form." + c.other + ");\" ";
        if (isViewModeHack)
            c.choiceHandlers += std::string("onChange=\"viewModeHack( '") + c.name + "');\" ";
    }
    if (labelFlg)
        c.labelHandler = "onChange=\"validateLabel(this, '" + shownJs + "')\"";

    if (typeCode == WIDGET_HIDDEN) {
        append_hidden_field(out, pName, value);
    } else {
        show_enumeration_tie_choices(out, choices, nChoices, pName, c.shown.c_str(), c.name);
        write_item_control(out, drawnType, c);
        if (nChoices >= 1)
            appendf(out,
                    "\n<input debugLineNum=3033 type='button' value='v' onClick=\"InvokeSelect( this.form.%s, this.form.%s)\">\n",
                    c.name, c.other);
    }
    if (isViewModeHack)
        write_previous_entry_question(out);
    // Two attributes of one name can meet only through the choice handlers, or the label
    // check together with the caller's attributes; other fragments are left as written.
    if (nChoices >= 1 || (labelFlg && *c.attrs != '\0'))
        join_duplicate_attributes(out, start);
}

}  // namespace

void write_input_item_value(std::string& out, const char* pName, const char* value, int typeCode,
                            const CifString& disabledReason, const char* const* choices,
                            int nChoices, const char* pNameAlt, bool labelFlg,
                            bool /*verticalLayout*/, const char* adHocAttrText,
                            bool isViewModeHack) {
    write_item_fragment(out, pName, value, typeCode, disabledReason, choices, nChoices, pNameAlt, labelFlg,
                        adHocAttrText, isViewModeHack);
    // The category parts gather their cells before the page gets them: the wait is taken
    // here all the same, so that the setting slows the drawing of every form.
    debug_delay(nullptr);
}

void append_hidden_field(std::string& out, const char* pName, const char* value) {
    using namespace std::string_view_literals;
    const std::string_view name(pName);
    append_pieces(out, {"<INPUT TYPE=HIDDEN NAME=\""sv, name, "\" ID='"sv, name, "' VALUE=\""sv});
    // The stored value whole, escaped as it goes: a hidden field posts back its line breaks
    // and tabs, which a visible one-line field could not.
    if (value != nullptr && std::strcmp(value, "?") != 0) {
        const char* plain = value;
        const char* p = value;
        for (; *p != '\0'; ++p) {
            const auto ch = static_cast<unsigned char>(*p);
            const char* ref = nullptr;
            switch (ch) {
            case '\t': ref = "&#9;"; break;
            case '\n': ref = "&#10;"; break;
            case '"': ref = "&quot;"; break;
            case '&': ref = "&amp;"; break;
            case '<': ref = "&lt;"; break;
            case '>': ref = "&gt;"; break;
            case '\'': ref = "&#39;"; break;
            default:
                if (ch >= 32)
                    continue;
                ref = "";
            }
            out.append(plain, static_cast<std::size_t>(p - plain));
            out += ref;
            plain = p + 1;
        }
        out.append(plain, static_cast<std::size_t>(p - plain));
    }
    out += "\">\n";
}

void write_input_item_value(FILE* stream, const char* pName, const char* value, int typeCode,
                            const CifString& disabledReason, const char* const* choices,
                            int nChoices, const char* pNameAlt, bool labelFlg, bool /*verticalLayout*/,
                            const char* adHocAttrText, bool isViewModeHack) {
    std::string html;
    write_item_fragment(html, pName, value, typeCode, disabledReason, choices, nChoices, pNameAlt, labelFlg,
                        adHocAttrText, isViewModeHack);
    write_fragment(stream, html);
    debug_delay(stream);
}

void write_input_enum_item_value(std::string& out, const char* value, const char* pName,
                                 int typeCode, const CifString& disabledReason,
                                 const char* pNameAlt, const char* const* choices, int nChoices,
                                 int allowAlternate, bool /*labelFlg*/, bool /*verticalLayout*/,
                                 const char* adHocAttrText, bool isViewModeHack) {
    const std::size_t start = out.size();
    EnumControl e;
    e.value = value != nullptr ? value : "?";
    e.pName = or_empty(pName);
    e.pNameAlt = or_empty(pNameAlt);
    e.type = typeCode;
    e.choices = choices;
    e.nChoices = choices != nullptr && nChoices > 0 ? nChoices : 0;
    e.D = disabledReason.Length() > 0 ? "DISABLED" : "";
    e.A = or_empty(adHocAttrText);
    if (isViewModeHack)
        e.H = std::string("onChange=\"viewModeHack( '") + e.pName + "');\" ";
    if (typeCode == WIDGET_CHECK_BOX)
        write_enum_check_box(out, e);
    else if (typeCode == WIDGET_YES_NO)
        write_enum_yes_no(out, e);
    else if (allowAlternate == 2 || allowAlternate == 3)
        write_several_choices(out, e, allowAlternate == 3);
    else
        write_single_choice(out, e, allowAlternate);
    if (isViewModeHack)
        write_previous_entry_question(out);
    join_duplicate_attributes(out, start);
}

void write_input_enum_item_value(FILE* stream, const char* value, const char* pName,
                                 int typeCode, const CifString& disabledReason,
                                 const char* pNameAlt, const char* const* choices, int nChoices,
                                 int allowAlternate, bool labelFlg, bool verticalLayout,
                                 const char* adHocAttrText, bool isViewModeHack) {
    std::string html;
    write_input_enum_item_value(html, value, pName, typeCode, disabledReason, pNameAlt, choices,
                                nChoices, allowAlternate, labelFlg, verticalLayout, adHocAttrText,
                                isViewModeHack);
    write_fragment(stream, html);
}

void show_enumeration_tie_choices(std::string& out, const char* const* choices, int nChoices,
                                  const char* name, const char* value, const char* textName) {
    out += "<!--begin:show_enumeration_tie_choices-->\n";
    if (choices != nullptr && nChoices >= 1) {
        name = or_empty(name);
        textName = or_empty(textName);
        value = or_empty(value);
        appendf(out,
                "\n<SELECT TABINDEX=%d NAME=\"%s\" ID='%s'\n\tsize=%d\tstyle=\"visibility: hidden; display: none; position: absolute;\"\n\tonChange=\"AddToTextbox(this.form.%s ,this.form.%s )\"\n\tonblur=\"doBlur(this.form.%s )\"\n \tonclick=\"HideListBox(this.form.%s,this.form.%s)\"\n\tonkeydown=\"selectBoxKeyDown(arguments[0],this.form.%s, this.form.%s)\" \tonkeyup=\"selectBoxKeyUp(arguments[0],this.form.%s, this.form.%s)\" \tonkeypress=\"selectBoxKeyPress(arguments[0],this.form.%s, this.form.%s)\" \t>\n",
                tabIndexFromName(name), name, name, list_size(nChoices), name, textName, name, name,
                textName, name, textName, name, textName, name, textName);
        bool selected = false;
        for (int k = 0; k < nChoices; ++k) {
            const char* choice = choices[k];
            if (is_skip(choice))
                continue;
            const std::string c = esc(choice);
            const bool on = std::strcmp(choice, value) == 0;
            selected = selected || on;
            appendf(out, on ? "<OPTION SELECTED VALUE=\"%s\">%s</OPTION>\n" : "<OPTION VALUE=\"%s\">%s</OPTION>\n",
                    c.c_str(), c.c_str());
        }
        appendf(out, "<OPTION %s VALUE=\"?\"></OPTION>\n", selected ? "" : "SELECTED");
        out += "</SELECT>\n";
    }
    out += "<!--end:show_enumeration_tie_choices-->\n";
}

void show_enumeration_tie_choices(FILE* stream, const char* const* choices, int nChoices,
                                  const char* name, const char* value, const char* textName) {
    std::string html;
    show_enumeration_tie_choices(html, choices, nChoices, name, value, textName);
    write_fragment(stream, html);
}

std::vector<std::string> comma_list_to_array(const char* list) {
    std::vector<std::string> pieces;
    if (list == nullptr)
        return pieces;
    const char* p = list;
    while (*p != '\0') {
        const char* comma = std::strchr(p, ',');
        const std::size_t n = comma != nullptr ? static_cast<std::size_t>(comma - p) : std::strlen(p);
        if (n > 0)
            pieces.emplace_back(p, n);
        if (comma == nullptr)
            break;
        p = comma + 1;
    }
    return pieces;
}

std::string filter_form_chars_1(const char* value) {
    if (value == nullptr || *value == '\0' || std::strcmp(value, "?") == 0)
        return "?";
    return widget_value(value, false);
}

std::string get_table_attribute_name(const char* viewName) {
    if (viewName == nullptr)
        return "";
    if (std::strchr(viewName, ' ') != nullptr)
        return viewName;
    const char* dot = std::strchr(viewName, '.');
    return dot != nullptr ? dot + 1 : viewName;
}

void underscores_to_spaces(CifString& s) {
    // The text may be shared with other copies of the string: change a copy of its own.
    if (s.Length() == 0 || !s.EnsureUnique())
        return;
    char* text = s.Text();
    for (unsigned i = 0; text != nullptr && i < s.Length(); ++i)
        if (text[i] == '_')
            text[i] = ' ';
}

int tabIndexFromName(const char* /*name*/) { return ++g_tab_counter + 1000; }
