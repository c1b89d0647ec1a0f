// The input controls of a group form: the HTML of every widget type, choice lists with
// and without free text, values escaped for their places, no tag with a repeated
// attribute, the tab order and the small helpers.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "InputWidgets.h"
#include "ItemIntegrity.h"
#include "VelkGlobals.h"
#include "WidgetTypes.h"
#include "TextPatterns.h"

namespace {

// Draws single form controls through the two widget writers and compares the resulting HTML,
// either byte for byte with literal text or by searching it for fragments. Item and Enum call the
// writers with fixed field names, Expected turns numbered marks into tab indexes, and Tags with
// RepeatedAttributes parse the output to check its attributes. The tab index is a counter shared
// by the whole process, and tabIndexFromName advances it as well as reporting it. A test that
// compares numbers therefore takes its base immediately before drawing, and the first tag drawn
// gets base + 1.
constexpr const char* P = "_R0_C1_T2";
// The name of the text field that accompanies a list. Both names also appear inside the handlers
// as members of this.form, so the expected texts below spell them out; changing either constant
// means changing those literals too.
constexpr const char* PA = "ALT_R0_C1_T2";
// The marker pair is written even when there are no choices between them, so nearly every item
// expectation starts with it. The hidden field of type 8 is the exception in the table below.
constexpr const char* kNoTies =
    "<!--begin:show_enumeration_tie_choices-->\n<!--end:show_enumeration_tie_choices-->\n";

// The expected text with {1}, {2} ... replaced by the tab indexes that follow `base`.
std::string Expected(std::string text, int base) {
    // With base 1200, {1} becomes 1201 and {2} becomes 1202. The closing brace is part of the
    // mark, so {1} cannot match the start of {10}. Marks above {40} would stay in the text.
    for (int k = 1; k <= 40; ++k) {
        const std::string mark = "{" + std::to_string(k) + "}";
        // Searching again from the start is enough to end the loop: the inserted digits contain no
        // brace, so each replacement leaves one mark fewer.
        for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark))
            text.replace(at, mark.size(), std::to_string(base + k));
    }
    return text;
}

// Every tag of the text, with the names of its attributes in lower case.
std::vector<std::pair<std::string, std::vector<std::string>>> Tags(const std::string& html) {
    // Quoted values are consumed whole, so a ">" inside a handler does not end the tag. A letter
    // must follow "<", which leaves out closing tags and the marker comments. Group 1 is the tag's
    // name and group 2 its attribute text.
    const char* const tag = R"(<([A-Za-z][A-Za-z0-9]*)((?:[^>"']|"[^"]*"|'[^']*')*)>)";
    // The value part is optional so that bare attributes such as DISABLED or MULTIPLE are counted.
    // When there is a value it is consumed together with its name; otherwise the words inside a
    // handler would be taken for attribute names.
    const char* const attr = R"(([A-Za-z][A-Za-z0-9_-]*)\s*(?:=\s*(?:"[^"]*"|'[^']*'|[^\s>"']+))?)";
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    for (const auto& t : velk_test::re_find_all(html, tag)) {
        const std::string& body = t[2];
        std::vector<std::string> names;
        for (const auto& a : velk_test::re_find_all(body, attr)) {
            std::string name = a[1];
            // HTML attribute names ignore case, so onChange and onchange must count as the same
            // name. The cast keeps bytes above 127 within the range that tolower accepts.
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            names.push_back(name);
        }
        out.emplace_back(t[1], names);
    }
    return out;
}

// The attribute names some tag of the text carries more than once.
std::vector<std::string> RepeatedAttributes(const std::string& html) {
    std::vector<std::string> repeated;
    for (const auto& [name, attrs] : Tags(html)) {
        // Counted anew for each tag, because two inputs may well both have a NAME. Comparing with
        // exactly 2 reports an attribute once even if it occurs three times, in the form
        // "INPUT.onchange".
        std::map<std::string, int> seen;
        for (const std::string& a : attrs)
            if (++seen[a] == 2) repeated.push_back(name + "." + a);
    }
    return repeated;
}

// Draws one non-enumerated widget into a fresh string. The defaults stand for a plain editable
// item: no choices, no label check, no extra attributes, no view mode and no reason. Each call
// that writes numbered tags moves the tab counter on.
std::string Item(const char* value, int type, const std::vector<const char*>& choices = {},
                 bool label = false, const char* adHoc = nullptr, bool viewMode = false,
                 const char* reason = "") {
    std::string out;
    // The count is the size of the vector, so a SKIP_CHOICE entry is included in it. An empty
    // vector passes a count of 0, and its data pointer then has nothing to offer.
    write_input_item_value(out, P, value, type, CifString(reason), choices.data(),
                           static_cast<int>(choices.size()), PA, label, false, adHoc, viewMode);
    return out;
}

// Draws one enumerated widget. The alternate code picks the kind of list, as the tests below show:
// 0 is a closed list, 1 adds a free text field, 2 allows several choices, 3 allows several choices
// plus free text, and 4 offers an outside value as an ordinary option. This writer takes the value
// before the field name, the reverse of the one used by Item.
std::string Enum(const char* value, int type, int alternate, const std::vector<const char*>& choices,
                 const char* adHoc = nullptr, bool viewMode = false, const char* reason = "") {
    std::string out;
    write_input_enum_item_value(out, value, P, type, CifString(reason), PA, choices.data(),
                                static_cast<int>(choices.size()), alternate, false, false, adHoc,
                                viewMode);
    return out;
}

// One row of the table below. The rows are brace-initialized by position, so the order of the
// members matters; what is printed when a row fails, and expected still contains the {1}, {2}
// marks.
struct Golden {
    const char* what;
    const char* value;
    int type;
    std::string expected;
};

// The comparison is exact, so the runs of blanks before ">" count as well. They are the places
// where optional pieces go: the extra attributes and DISABLED appear among them in a later test.
TEST(InputWidgetItem, EachWidgetTypeWithoutChoices) {
    // A std::string is needed here because two char pointers cannot be joined with "+".
    const std::string none = kNoTies;
    // Some numbers follow the value: "hello" of type 2 gets MAXSIZE=5, and "abc" of type 12 gets
    // SIZE=3 and MAXSIZE=3. A check box is preceded by a hidden field of the same name, because a
    // browser sends nothing for an unticked box; the hidden CHKBOX_SELECT still tells the receiver
    // that the box was on the page.
    const Golden cases[] = {
        {"unknown type", "abc", 0,
         none + "<INPUT TABINDEX={1} ALIGN=LEFT TYPE=TEXT NAME=\"_R0_C1_T2\" ID='_R0_C1_T2' SIZE=6 VALUE=\"abc\"    >\n"},
        {"no value shows empty", "?", 5,
         none + "<INPUT TABINDEX={1} ALIGN=LEFT TYPE=TEXT NAME=\"_R0_C1_T2\" ID='_R0_C1_T2' SIZE=6 VALUE=\"\"    >\n"},
        {"date", "2026-12-17", 6,
         none + "<INPUT TABINDEX={1} ALIGN=LEFT TYPE=TEXT NAME=\"_R0_C1_T2\" ID='_R0_C1_T2' SIZE=10 VALUE=\"2026-12-17\"    >\n"},
        {"date and time", "", 7,
         none + "<INPUT TABINDEX={1} ALIGN=LEFT TYPE=TEXT NAME=\"_R0_C1_T2\" ID='_R0_C1_T2' SIZE=16 VALUE=\"\"    >\n"},
        {"tab and quote are kept in a one-line field", "a\tb c\"d\x01", 3,
         none + "<INPUT TABINDEX={1} ALIGN=LEFT TYPE=TEXT NAME=\"_R0_C1_T2\" ID='_R0_C1_T2' SIZE=6 VALUE=\"a\tb c&quot;d\"    >\n"},
        // A one-line field would post the value without its line breaks.
        {"a value with a line break gets a text area", "a\tb\nc\"d\x01", 3,
         none + "<TEXTAREA TABINDEX={1} NAME=\"_R0_C1_T2\" ID='_R0_C1_T2' COLS=25 ROWS=3    >a\tb\nc&quot;d</TEXTAREA>\n"},
        {"so does a limited line", "12 Main Street\nSpringfield", 16,
         none + "<TEXTAREA TABINDEX={1} NAME=\"_R0_C1_T2\" ID='_R0_C1_T2' COLS=25 ROWS=3    >12 Main Street\nSpringfield</TEXTAREA>\n"},
        {"text area keeps its lines and tabs", "a\tb\nc", 1,
         none + "<TEXTAREA TABINDEX={1} NAME=\"_R0_C1_T2\" ID='_R0_C1_T2' COLS=25 ROWS=3    >a\tb\nc</TEXTAREA>\n"},
        // The browser drops one line break after the opening tag: a leading one is doubled.
        {"text area keeps a leading line break", "\nfirst", 1,
         none + "<TEXTAREA TABINDEX={1} NAME=\"_R0_C1_T2\" ID='_R0_C1_T2' COLS=25 ROWS=3    >\n\nfirst</TEXTAREA>\n"},
        {"line grows with its value", "hello", 2,
         none + "<INPUT TABINDEX={1} ALIGN=LEFT TYPE=TEXT NAME=\"_R0_C1_T2\" ID='_R0_C1_T2' VALUE=\"hello\"     SIZE=40 MAXSIZE=5>\n"},
        {"two characters", "abc", 12,
         none + "<INPUT TABINDEX={1} ALIGN=LEFT TYPE=TEXT NAME=\"_R0_C1_T2\" ID='_R0_C1_T2' VALUE=\"abc\"     SIZE=3 MAXSIZE=3>\n"},
        {"three-character code", "", 13,
         none + "<INPUT TABINDEX={1} ALIGN=LEFT TYPE=TEXT NAME=\"_R0_C1_T2\" ID='_R0_C1_T2' VALUE=\"\"     SIZE=2 MAXSIZE=2>\n"},
        {"127 characters", "", 16,
         none + "<INPUT TABINDEX={1} ALIGN=LEFT TYPE=TEXT NAME=\"_R0_C1_T2\" ID='_R0_C1_T2' VALUE=\"\"     SIZE=17 MAXSIZE=127>\n"},
        {"names", "", 18,
         none + "<INPUT TABINDEX={1} ALIGN=LEFT TYPE=TEXT NAME=\"_R0_C1_T2\" ID='_R0_C1_T2' VALUE=\"\"     SIZE=15 MAXSIZE=31>\n"},
        {"hidden", "x\"y", 8, "<INPUT TYPE=HIDDEN NAME=\"_R0_C1_T2\" ID='_R0_C1_T2' VALUE=\"x&quot;y\">\n"},
        {"choice list only", "x", 10, none},
        {"check box ticked", "yes", 11,
         none + "<INPUT TABINDEX={1} TYPE=HIDDEN NAME=\"_R0_C1_T2\" ID='_R0_C1_T2' VALUE=\"CHKBOX_SELECT\" >"
                "<INPUT TABINDEX={2} ALIGN=LEFT TYPE=CHECKBOX NAME=\"_R0_C1_T2\" ID='_R0_C1_T2' checked value=\"yes\"    >\n"},
        {"check box unticked", "no", 11,
         none + "<INPUT TABINDEX={1} TYPE=HIDDEN NAME=\"_R0_C1_T2\" ID='_R0_C1_T2' VALUE=\"CHKBOX_SELECT\" >"
                "<INPUT TABINDEX={2} ALIGN=LEFT TYPE=CHECKBOX NAME=\"_R0_C1_T2\" ID='_R0_C1_T2'  value=\"yes\"    >\n"},
        // Containment, not equality: "nothing" holds the letters of "no".
        {"yes/no pair closes its nobr", "nothing", 17,
         none + "<nobr><INPUT TABINDEX={1} TYPE=RADIO NAME=\"_R0_C1_T2\" ID='_R0_C1_T2'  value=\"yes\"    >yes\n"
                "<INPUT TABINDEX={2} TYPE=RADIO NAME=\"_R0_C1_T2\" ID='_R0_C1_T2' checked value=\"no\"    >no&nbsp;</nobr>\n"},
    };
    for (const Golden& c : cases) {
        // Taken inside the loop because the rows use different amounts of numbers: none for the
        // hidden field, two for a check box. Expected draws nothing, so the order in which the two
        // arguments below are evaluated does not matter.
        const int base = tabIndexFromName("");
        EXPECT_EQ(Item(c.value, c.type), Expected(c.expected, base)) << c.what;
    }
}

// A value with a line break is drawn in a text area wherever its item would be drawn as a
// text field, so that an untouched save keeps the value whether the item takes line breaks or
// not (where it takes none, the break is a finding); in particular every item that takes them.
TEST(InputWidgetItem, AValueWithALineBreakIsDrawnInATextArea) {
    // Thirteen types, among them an unknown name and a null pointer, are combined with seven form
    // codes, giving 91 cases.
    const char* const types[] = {"text", "line", "code", "email", "name", "label", "yyyy-mm-dd",
                                 "varchar(15)", "float", "int", "yes_no", "no_such_type", nullptr};
    // Both counters keep the test from passing emptily: if no combination were drawn as a text
    // field, the loop would skip everything without a failure.
    int textFields = 0;
    int taking = 0;
    for (int formCode = 0; formCode <= 6; ++formCode)
        for (const char* type : types) {
            // The widget code depends on the form code as well as on the type's name, so the same
            // type can be drawn differently from one form to another.
            const int code = get_item_type_code(type, formCode);
            // A first drawing with a one-line value shows which kind of control the item normally
            // gets. Only then does the second drawing, with the same code and a line break added,
            // say something about the switch to a text area.
            const std::string oneLine = Item("12 Main Street", code);
            const bool textField = oneLine.find("TYPE=TEXT") != std::string::npos ||
                                   oneLine.find("<TEXTAREA") != std::string::npos;
            // Check boxes, radio buttons and other controls that are not text fields have no place
            // to type a line break, so the type must not claim to take one.
            if (!textField) {
                EXPECT_FALSE(takes_line_breaks(type, formCode)) << (type ? type : "(none)") << " " << formCode;
                continue;
            }
            ++textFields;
            taking += takes_line_breaks(type, formCode) ? 1 : 0;
            // Required of every text field, including those for which takes_line_breaks is false.
            // That function only feeds the count checked at the end.
            const std::string drawn = Item("12 Main Street\nSpringfield", code);
            EXPECT_NE(drawn.find("<TEXTAREA"), std::string::npos) << (type ? type : "(none)") << " " << formCode;
        }
    EXPECT_GT(textFields, 30);
    EXPECT_GT(taking, 0);
}

// The reason "(IUPAC)" is what produces DISABLED here, while the extra text is copied as it
// stands. Both must come before the closing ">", or the browser would show them as page text.
TEST(InputWidgetItem, DisabledAndExtraAttributesGoInsideTheTag) {
    const int base = tabIndexFromName("");
    EXPECT_EQ(Item("v", 0, {}, false, "class='x'", false, "(IUPAC)"),
              Expected(std::string(kNoTies) +
                           "<INPUT TABINDEX={1} ALIGN=LEFT TYPE=TEXT NAME=\"_R0_C1_T2\" ID='_R0_C1_T2' SIZE=6 VALUE=\"v\"  class='x'  DISABLED>\n",
                       base));
}

// The placeholder of an empty tie value keeps its place in the count but is never shown.
TEST(InputWidgetItem, TieValuesGiveAHiddenListAndTheTextFieldItsTwin) {
    // The list carries the item's own name and the first number; the visible text field carries
    // the ALT name and the second. The size of 5 equals the four entries passed, the skipped one
    // included, plus the final "?" row, although only three choices are written.
    const int base = tabIndexFromName("");
    const std::string expected =
        "<!--begin:show_enumeration_tie_choices-->\n"
        "\n<SELECT TABINDEX={1} NAME=\"_R0_C1_T2\" ID='_R0_C1_T2'\n\tsize=5\tstyle=\"visibility: hidden; display: none; position: absolute;\"\n"
        "\tonChange=\"AddToTextbox(this.form._R0_C1_T2 ,this.form.ALT_R0_C1_T2 )\"\n"
        "\tonblur=\"doBlur(this.form._R0_C1_T2 )\"\n"
        " \tonclick=\"HideListBox(this.form._R0_C1_T2,this.form.ALT_R0_C1_T2)\"\n"
        "\tonkeydown=\"selectBoxKeyDown(arguments[0],this.form._R0_C1_T2, this.form.ALT_R0_C1_T2)\" "
        "\tonkeyup=\"selectBoxKeyUp(arguments[0],this.form._R0_C1_T2, this.form.ALT_R0_C1_T2)\" "
        "\tonkeypress=\"selectBoxKeyPress(arguments[0],this.form._R0_C1_T2, this.form.ALT_R0_C1_T2)\" \t>\n"
        "<OPTION VALUE=\"sample_1\">sample_1</OPTION>\n"
        "<OPTION SELECTED VALUE=\"sample_2\">sample_2</OPTION>\n"
        "<OPTION VALUE=\"sample_3\">sample_3</OPTION>\n"
        "<OPTION  VALUE=\"?\"></OPTION>\n"
        "</SELECT>\n"
        "<!--end:show_enumeration_tie_choices-->\n"
        "<INPUT TABINDEX={2} ALIGN=LEFT TYPE=TEXT NAME=\"ALT_R0_C1_T2\" ID='ALT_R0_C1_T2' SIZE=6 VALUE=\"sample_2\" "
        "onChange=\"fieldCopyToSelect( false, '', this.form._R0_C1_T2, this.form.ALT_R0_C1_T2.value )\" "
        "debugLineNum=1 onKeyDown=\"KeyDown(arguments[0], this.form.ALT_R0_C1_T2, this.form._R0_C1_T2)\" "
        "onclick=\"InvokeSelect(this.form.ALT_R0_C1_T2, this.form._R0_C1_T2);\"    >\n"
        "\n<input debugLineNum=3033 type='button' value='v' onClick=\"InvokeSelect( this.form.ALT_R0_C1_T2, this.form._R0_C1_T2)\">\n";
    // The value equals the second choice, so that option is the selected one and the "?" row at
    // the end is not. The next test shows the "?" row selected when there is no value.
    EXPECT_EQ(Item("sample_2", 0, {"sample_1", "sample_2", SKIP_CHOICE, "sample_3"}),
              Expected(expected, base));
}

// Twenty entries would need more rows than the limit, so the list stops growing at 15. The value
// "?" matches none of them, which leaves the empty last row selected.
TEST(InputWidgetItem, ManyChoicesGiveAListOfFifteen) {
    std::vector<const char*> choices(20, "c");
    const std::string html = Item("?", 0, choices);
    EXPECT_NE(html.find("\tsize=15\t"), std::string::npos);
    EXPECT_NE(html.find("<OPTION SELECTED VALUE=\"?\"></OPTION>"), std::string::npos);
}

// Hostile values from the entry or the request, in every place a value is written.
TEST(InputWidgetItem, ValuesAreEscapedForTheirPlaces) {
    // Each character targets a different place: the double quote ends an attribute, the angle
    // brackets open a tag, the single quotes and the backslash matter inside a script string, and
    // the ampersand matters to the references themselves.
    const char* hostile = "x\"><script>alert('1')</script>&\\";
    // The rows own their HTML because Item and Enum return temporaries. They are drawn while the
    // table is built; no tab numbers are compared here, so no base is needed.
    const struct {
        const char* what;
        std::string html;
    } cases[] = {
        {"text field", Item(hostile, 0)},
        {"text area", Item(hostile, 1)},
        {"limited field", Item(hostile, 16)},
        {"hidden field", Item(hostile, 8)},
        {"tie list and label handler", Item(hostile, 0, {hostile, "b"}, true)},
        {"choice list", Enum(hostile, 0, 0, {hostile, "b"})},
        {"unknown value kept", Enum(hostile, 0, 4, {"a", "b"})},
        {"free text twin", Enum(hostile, 0, 1, {"a", "b"})},
        {"several choices", Enum(std::string(std::string(hostile) + ",a").c_str(), 0, 3, {"a", hostile})},
        {"radio buttons", Enum("a", 10, 0, {"a", hostile})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.html.find("<script"), std::string::npos) << c.what << "\n" << c.html;
        // The escaped form has to be present too; otherwise a writer that simply dropped the value
        // would pass the check above. The attribute names are examined next because an unescaped
        // quote would turn words of the value, such as script or alert, into attributes of their
        // own.
        EXPECT_NE(c.html.find("&lt;script&gt;"), std::string::npos) << c.what << "\n" << c.html;
        // Every double quote of the text either opens or closes an attribute value: the
        // tags parse into the attributes the writer meant.
        for (const auto& [tag, attrs] : Tags(c.html))
            for (const std::string& a : attrs)
                EXPECT_TRUE(a != "script" && a != "alert") << c.what << ": " << tag << " " << a;
    }
    // Inside a handler's script string the quote and the backslash are escaped before the
    // HTML escaping.
    const std::string label = Item("it's\\", 0, {}, true);
    EXPECT_NE(label.find("validateLabel(this, 'it\\&#39;s\\\\')"), std::string::npos) << label;
}

// The hidden field that posts a stored value back carries it whole: line breaks, tabs and
// double quotes as references, markup escaped; only other control characters are dropped.
// A one-line text field shows the same value with a line break as a blank.
TEST(InputWidgetItem, HiddenFieldsCarryTheStoredValueWhole) {
    // Only a value that is exactly "?" counts as no value; the question marks after "caf\xc3\xa9"
    // are kept. Of the control characters, 0x01 and 0x1f disappear while 0x7f stays. In the text
    // column, a leading ">" marks a row that expects a text area.
    const struct {
        const char* value;
        const char* hidden;
        const char* text;
    } cases[] = {
        {"?", "", ""},
        {"", "", ""},
        {"a\tb c\"d", "a&#9;b c&quot;d", "a\tb c&quot;d"},
        {"a\tb\nc\"d", "a&#9;b&#10;c&quot;d", ">a\tb\nc&quot;d</TEXTAREA>"},
        {"x\x01y\x1fz\x7f", "xyz\x7f", "xyz\x7f"},
        {"R&D <b>'q'</b>", "R&amp;D &lt;b&gt;&#39;q&#39;&lt;/b&gt;", "R&amp;D &lt;b&gt;&#39;q&#39;&lt;/b&gt;"},
        {"caf\xc3\xa9 ??", "caf\xc3\xa9 ??", "caf\xc3\xa9 ??"},
    };
    for (const auto& c : cases) {
        const std::string hidden = Item(c.value, 8);
        EXPECT_EQ(hidden, std::string("<INPUT TYPE=HIDDEN NAME=\"_R0_C1_T2\" ID='_R0_C1_T2' VALUE=\"") + c.hidden + "\">\n")
            << c.value;
        const std::string text = Item(c.value, 0);
        // Text area rows are searched for as they stand, from the end of the opening tag to the
        // closing tag. The others are wrapped in VALUE="..." so that the match covers the whole
        // value and not merely a part of it.
        const std::string shown = c.text[0] == '>' ? std::string(c.text) : std::string(" VALUE=\"") + c.text + "\" ";
        EXPECT_NE(text.find(shown), std::string::npos) << c.value << "\n" << text;
        // The same field can be written directly, without going through the widget type. Both ways
        // must give identical bytes, so a change to the escaping in one has to reach the other.
        std::string direct;
        append_hidden_field(direct, P, c.value);
        EXPECT_EQ(direct, hidden);
    }
}

// View mode puts a script and a hidden question block into the item's HTML. Only the beginning,
// the end and the field names of that block are checked, so the wording between them can change
// freely.
TEST(InputWidgetItem, TheViewModeItemAsksAboutAPreviousEntry) {
    const std::string html = Item("QARN only", 0, {}, false, nullptr, true);
    EXPECT_NE(html.find("<script type='text/javascript'>viewModeQuestionPending = true;</script>\n\n"
                        "<div id='fromExistingQARNDiv' style='display:none;'>\n"),
              std::string::npos);
    EXPECT_NE(html.find("  already-existing QARN entry, then please select 'yes' here.)<br/>\n</div>\n"),
              std::string::npos);
    // Each name includes its closing quote; without it, "fromExistingQARN" would also be found
    // inside "fromExistingQARNNumber".
    for (const char* field : {"fromExistingQARN'", "fromExistingQARNNumber'", "prevQARNOwner'"})
        EXPECT_NE(html.find(std::string("name='") + field), std::string::npos) << field;
}

// Handlers that the writer, the view-mode hook, the label check and the caller's extra
// text each add end up in one attribute, so that none of them is lost.
TEST(InputWidgetItem, HandlersMeetingOnOneTagAreJoined) {
    // The extra text mixes single and double quotes and writes its handler names in lower case,
    // while the writer uses onChange. Joining therefore has to read both quoting styles and
    // compare names without regard to case.
    const char* contact =
        "isDirty=\"F\" \n\tonkeypress='maybeBecomeDirty(arguments[0],this);'\n\toninput='certainlyBecomeDirty(this);'"
        "\n\tonpaste='certainlyBecomeDirty(this);'\n\tonblur=\"getContactIfDirty( this, 3 );\"\tonchange=\"getContactIfDirty( this, 3 );\"";
    // Switches on all the sources at once: choices bring the copy to the list, label brings the
    // label check, view mode brings its hook, and the extra text brings its own onchange.
    const std::string html = Item("lab", 0, {"a", "b"}, true, contact, true);
    EXPECT_EQ(RepeatedAttributes(html), std::vector<std::string>{}) << html;
    // The order is part of the expectation: the copy to the list runs first, then the view-mode
    // hook, then the caller's handler, and the label check last. The caller's handler already ends
    // in a semicolon, and no second one is added.
    EXPECT_NE(html.find("onChange=\"fieldCopyToSelect( true, 'lab', this.form._R0_C1_T2, this.form.ALT_R0_C1_T2.value ); "
                        "viewModeHack( 'ALT_R0_C1_T2'); getContactIfDirty( this, 3 ); validateLabel(this, 'lab')\""),
              std::string::npos)
        << html;
}

TEST(InputWidgets, NoTagCarriesAnAttributeTwice) {
    const char* contact = "onblur=\"getContactIfDirty( this, 0 );\"\tonchange=\"getContactIfDirty( this, 0 );\" onkeypress='m(this);'";
    // A skipped entry sits between real ones so that every loop over the choices has to step over
    // it.
    const std::vector<const char*> choices = {"alpha", "beta", SKIP_CHOICE, "gamma"};
    const std::vector<const char*> noChoices;
    // Every mix of the sources of handlers on the non-enumerated controls.
    for (int type = 0; type <= 18; ++type)
        for (bool viewMode : {false, true})
            for (const auto* offered : {&choices, &noChoices})
                for (const char* extra : {contact, static_cast<const char*>(nullptr)})
                    for (bool label : {true, false}) {
                        // Nineteen types with four two-way switches make 304 drawings. The message
                        // names the type, the label and the extra text, since a bare list of
                        // repeated attributes would not tell which mix failed.
                        const std::string item = Item("beta", type, *offered, label, extra, viewMode);
                        EXPECT_EQ(RepeatedAttributes(item), std::vector<std::string>{})
                            << "type " << type << " label " << label << " extra " << (extra != nullptr) << "\n"
                            << item;
                    }
    for (int type = 0; type <= 18; ++type) {
        // The four values are no value, an exact match, a value outside the choices, and a comma
        // list that mixes an exact match, an outsider and a match that differs in case. Each can
        // lead the writers down a different path.
        for (const char* value : {"?", "beta", "zeta", "beta,zeta,ALPHA"}) {
            for (bool viewMode : {false, true}) {
                for (const char* adHoc : {contact}) {
                    const std::string item = Item(value, type, choices, true, adHoc, viewMode);
                    EXPECT_EQ(RepeatedAttributes(item), std::vector<std::string>{})
                        << "type " << type << " value " << value << "\n" << item;
                    // The list writer is run for every type as well, because types 10, 11 and 17
                    // make it draw radio buttons, a check box and a yes/no pair instead of a list.
                    // A reason is passed here too, unlike in the item calls.
                    for (int alternate = 0; alternate <= 4; ++alternate) {
                        const std::string e = Enum(value, type, alternate, choices, adHoc, viewMode, "r");
                        EXPECT_EQ(RepeatedAttributes(e), std::vector<std::string>{})
                            << "type " << type << " alternate " << alternate << " value " << value
                            << "\n" << e;
                    }
                }
            }
        }
    }
}

TEST(InputWidgetEnum, ChoiceListsByAlternateCode) {
    // The skipped entry gives no option and no radio button, but it still counts for the height:
    // the free text row below has size=4 for three entries and the "?" row.
    const std::vector<const char*> choices = {"alpha", SKIP_CHOICE, "beta"};
    // The place of the "?" row depends on the case: first and selected when there is no value,
    // last when a closed list has one, and absent when alternate 4 offers an outside value. For
    // "BETA" the option shows the stored spelling, and "beta" is not listed a second time, so an
    // untouched save does not change the case of the value.
    const struct {
        const char* what;
        const char* value;
        int type;
        int alternate;
        std::string expected;
    } cases[] = {
        {"no value starts with a selected ?", "?", 0, 0,
         "<SELECT  TABINDEX={1} NAME=\"_R0_C1_T2\" ID='_R0_C1_T2'\n\tonChange=\"selectMoveToField(this.form._R0_C1_T2, \tthis.form.ALT_R0_C1_T2)\"\n\t\n\t>\n"
         "<OPTION SELECTED VALUE=\"?\">?<OPTION VALUE=\"alpha\">alpha<OPTION VALUE=\"beta\">beta</SELECT></FONT>\n"},
        // A closed list keeps a stored value outside its choices, selected and marked.
        {"a stored value outside a closed list stays selected", "zeta\"\nline", 0, 0,
         "<SELECT  TABINDEX={1} NAME=\"_R0_C1_T2\" ID='_R0_C1_T2'\n\tonChange=\"selectMoveToField(this.form._R0_C1_T2, \tthis.form.ALT_R0_C1_T2)\"\n\t\n\t>\n"
         "<OPTION SELECTED VALUE=\"zeta&quot;\nline\">zeta&quot;\nline (not one of the current choices)"
         "<OPTION VALUE=\"alpha\">alpha<OPTION VALUE=\"beta\">beta<OPTION VALUE=\"?\">?</SELECT></FONT>\n"},
        {"so do radio buttons", "zeta", 10, 0,
         "<INPUT  TABINDEX={1} TYPE=radio NAME=\"_R0_C1_T2\" ID='_R0_C1_T2' CHECKED value=\"zeta\"  > zeta (not one of the current choices)\n"
         "<INPUT  TABINDEX={2} TYPE=radio NAME=\"_R0_C1_T2\" ID='_R0_C1_T2' value=\"alpha\"  > alpha\n"
         "<INPUT  TABINDEX={3} TYPE=radio NAME=\"_R0_C1_T2\" ID='_R0_C1_T2' value=\"beta\"  > beta\n"},
        {"a match is selected first, case ignored", "BETA", 0, 0,
         "<SELECT  TABINDEX={1} NAME=\"_R0_C1_T2\" ID='_R0_C1_T2'\n\tonChange=\"selectMoveToField(this.form._R0_C1_T2, \tthis.form.ALT_R0_C1_T2)\"\n\t\n\t>\n"
         "<OPTION SELECTED  VALUE=\"BETA\">BETA<OPTION VALUE=\"alpha\"  >alpha<OPTION VALUE=\"?\">?</SELECT>\n"},
        {"a value outside the list offered first, line breaks kept", "zeta\"\nline", 0, 4,
         "<SELECT  TABINDEX={1} NAME=\"_R0_C1_T2\" ID='_R0_C1_T2'\n\tonChange=\"selectMoveToField(this.form._R0_C1_T2, \tthis.form.ALT_R0_C1_T2)\"\n\t\n\t>\n"
         "<OPTION SELECTED VALUE=\"zeta&quot;\nline\">zeta&quot;\nline<OPTION VALUE=\"alpha\">alpha<OPTION VALUE=\"beta\">beta</SELECT></FONT>\n"},
        {"radio buttons", "alpha", 10, 0,
         "<INPUT TABINDEX={1} TYPE=radio NAME=\"_R0_C1_T2\" ID='_R0_C1_T2' CHECKED value=\"alpha\"   > alpha\n"
         "<INPUT TABINDEX={2} TYPE=radio NAME=\"_R0_C1_T2\" ID='_R0_C1_T2' value=\"beta\"   > beta\n"},
        {"check box", "yes", 11, 0,
         "<INPUT TABINDEX={1} TYPE=HIDDEN NAME=\"_R0_C1_T2\" ID='_R0_C1_T2' VALUE=\"CHKBOX_SELECT\"   >"
         "<INPUT TABINDEX={2} ALIGN=LEFT TYPE=CHECKBOX NAME=\"_R0_C1_T2\" ID='_R0_C1_T2' checked value=\"yes\"   >\n"},
        {"yes/no pair", "no", 17, 0,
         "<nobr><INPUT TABINDEX={1} TYPE=RADIO NAME=\"_R0_C1_T2\" ID='_R0_C1_T2'  value=\"yes\"  >yes "
         "<INPUT TABINDEX={2} TYPE=RADIO NAME=\"_R0_C1_T2\" ID='_R0_C1_T2' checked value=\"no\"   >no&nbsp;</nobr>\n"},
        {"free text for an unset value", "?", 0, 1,
         "<SELECT  MULTIPLE TABINDEX={1} NAME=\"_R0_C1_T2\" ID='_R0_C1_T2' \n\tsize=4 style=\"visibility: hidden; display:none; position: absolute;\" "
         "\tonChange=\"AddToTextbox(this.form._R0_C1_T2,this.form.ALT_R0_C1_T2 )\" \tonblur=\"doBlur(this.form._R0_C1_T2)\"\n"
         "\tonclick=\"HideListBox(this.form._R0_C1_T2, this.form.ALT_R0_C1_T2)\" "
         "\tonkeydown=\"selectBoxKeyDown(arguments[0],this.form._R0_C1_T2, this.form.ALT_R0_C1_T2)\" "
         "\tonkeyup=\"selectBoxKeyUp(arguments[0],this.form._R0_C1_T2, this.form.ALT_R0_C1_T2)\" "
         "\tonkeypress=\"selectBoxKeyPress(arguments[0],this.form._R0_C1_T2, this.form.ALT_R0_C1_T2)\" \t\n\t>\n"
         "<OPTION SELECTED VALUE=\"?\">?<OPTION VALUE=\"alpha\">alpha<OPTION VALUE=\"beta\">beta</SELECT></FONT>\n"
         "<FONT SIZE=3><INPUT  TABINDEX={2} TYPE=TEXT NAME=\"ALT_R0_C1_T2\" ID='ALT_R0_C1_T2' SIZE=12 VALUE=\"\" debugLineNum=5 "
         "onKeyDown=\"KeyDown(arguments[0],this.form.ALT_R0_C1_T2, this.form._R0_C1_T2)\" "
         "onChange=\"fieldCopyToSelect( false, '', this.form._R0_C1_T2, this.form.ALT_R0_C1_T2.value )\" "
         "onclick=\"InvokeSelect( this.form.ALT_R0_C1_T2, this.form._R0_C1_T2)\" ></FONT>\n"
         "<input debugLineNum=3429 type='button' value='v' onClick=\"InvokeSelect( this.form.ALT_R0_C1_T2, this.form._R0_C1_T2)\"  >\n"},
    };
    for (const auto& c : cases) {
        // Read again for each row, since a row may use one number, as a closed list does, or
        // three, as the radio buttons with an added outside value do.
        const int base = tabIndexFromName("");
        EXPECT_EQ(Enum(c.value, c.type, c.alternate, choices), Expected(c.expected, base)) << c.what;
    }
}

TEST(InputWidgetEnum, SeveralChoicesSelectTheMatchingPiecesAndKeepTheRestAsText) {
    const int base = tabIndexFromName("");
    // The comma list splits into Alpha, gamma and BETA, the empty piece being skipped. Alpha and
    // BETA match without regard to case and select their options, which keep the list's own
    // spelling; gamma matches nothing and goes into the text field.
    const std::string html = Enum("Alpha,,gamma,BETA", 0, 3, {"alpha", "beta", "delta"});
    const std::string expected =
        "<OPTION SELECTED VALUE=\"alpha\"  >alpha<OPTION SELECTED VALUE=\"beta\"  >beta<OPTION VALUE=\"delta\"  >delta</SELECT>\n"
        "<FONT SIZE=3><INPUT  TABINDEX={2} TYPE=TEXT NAME=\"ALT_R0_C1_T2\" ID='ALT_R0_C1_T2' SIZE=25 VALUE=\"gamma\" debugLineNum=3 "
        "onKeyDown=\"KeyDown(arguments[0],this.form.ALT_R0_C1_T2, this.form._R0_C1_T2)\" "
        "onChange=\"fieldCopyToSelect( false, 'gamma', this.form._R0_C1_T2, this.form.ALT_R0_C1_T2.value )\" "
        "onclick=\"InvokeSelect( this.form.ALT_R0_C1_T2, this.form._R0_C1_T2)\" ></FONT>\n"
        "<input debugLineNum=3278 type='button' value='v' onClick=\"InvokeSelect( this.form._R0_C1_T2, this.form.ALT_R0_C1_T2)\">\n";
    // The opening of the list is checked separately from its options, so the long handler
    // attributes between them need not be repeated here. The list takes the first number and the
    // text field the second.
    EXPECT_NE(html.find("<SELECT MULTIPLE TABINDEX=" + std::to_string(base + 1)), std::string::npos) << html;
    EXPECT_NE(html.find("\tsize=4 style="), std::string::npos);
    EXPECT_NE(html.find(Expected(expected, base)), std::string::npos) << html;
}

// Several choices without free text: a stored piece that is none of the choices stays
// selected, marked; a free-text twin takes a value with a line break as a text area.
TEST(InputWidgetEnum, StoredPiecesOutsideTheChoicesAreKept) {
    // With no text field to hold it, gamma would be lost on the next save unless it became a
    // selected option. It is added after the choices here, whereas a closed single-choice list
    // puts an outside value first.
    const std::string several = Enum("Alpha,gamma", 0, 2, {"alpha", "beta"});
    EXPECT_NE(several.find("<OPTION SELECTED VALUE=\"alpha\"  >alpha<OPTION VALUE=\"beta\"  >beta"
                           "<OPTION SELECTED VALUE=\"gamma\">gamma (not one of the current choices)</SELECT>\n"),
              std::string::npos)
        << several;
    const std::string twin = Enum("first\nsecond", 0, 1, {"alpha", "beta"});
    EXPECT_NE(twin.find("<TEXTAREA  TABINDEX="), std::string::npos) << twin;
    EXPECT_NE(twin.find(">first\nsecond</TEXTAREA></FONT>\n"), std::string::npos) << twin;
    // The text area has to replace the one-line field; with both on the page, two controls would
    // post under the same ALT name.
    EXPECT_EQ(twin.find("TYPE=TEXT"), std::string::npos) << twin;
}

TEST(InputWidgets, StreamWritersGiveTheSameBytes) {
    char* buffer = nullptr;
    std::size_t size = 0;
    // A memory stream captures what the FILE versions of the writers produce without needing a
    // temporary file.
    FILE* stream = open_memstream(&buffer, &size);
    ASSERT_NE(stream, nullptr);
    const std::vector<const char*> choices = {"a", "b"};
    int base = tabIndexFromName("");
    // The three calls must stay in the same order as the string versions below, because both the
    // text and the tab numbers follow that order.
    write_input_item_value(stream, P, "a", 0, CifString(""), choices.data(), 2, PA, false, false, nullptr, false);
    write_input_enum_item_value(stream, "b", P, 0, CifString(""), PA, choices.data(), 2, 1, false, false, nullptr, false);
    show_enumeration_tie_choices(stream, choices.data(), 2, P, "a", PA);
    // The buffer pointer and its size are set only when the stream is flushed or closed, so
    // closing has to come before the text is read.
    std::fclose(stream);
    // The copy uses the reported size. The buffer itself belongs to the caller and is released
    // with free on the next line.
    const std::string written(buffer, size);
    std::free(buffer);
    // The same calls into a string, numbered from the same start.
    const int again = tabIndexFromName("");
    std::string expected;
    write_input_item_value(expected, P, "a", 0, CifString(""), choices.data(), 2, PA, false, false, nullptr, false);
    write_input_enum_item_value(expected, "b", P, 0, CifString(""), PA, choices.data(), 2, 1, false, false, nullptr, false);
    show_enumeration_tie_choices(expected, choices.data(), 2, P, "a", PA);
    // The second round is drawn with later numbers, so they are moved back to those of the first.
    // With base 1200 and again 1206, TABINDEX=1207 becomes TABINDEX=1201. The search continues
    // behind each replacement, so rewritten text is not examined again in the same pass.
    for (int k = 1; k <= 6; ++k) {
        const std::string from = "TABINDEX=" + std::to_string(again + k);
        const std::string to = "TABINDEX=" + std::to_string(base + k);
        for (std::size_t at = expected.find(from); at != std::string::npos; at = expected.find(from, at + to.size()))
            expected.replace(at, from.size(), to);
    }
    EXPECT_EQ(written, expected);
}

// The site's drawing delay is taken by every non-enumerated widget, the ones the category
// parts gather into their cells as well as those written to a page.
TEST(InputWidgets, TheDrawingDelayIsTakenByTheCellWritersToo) {
    // The delay is a process-wide setting in microseconds. Three widgets at 100000 each must take
    // at least 300000, which a delay taken only once would not reach.
    DEBUG_DELAY_HTML_FORM_MICROSECONDS = 100000;
    // A steady clock is used because a change of the system time during the test could falsify the
    // measured wait.
    const auto start = std::chrono::steady_clock::now();
    std::string cells;
    for (int i = 0; i < 3; ++i)
        write_input_item_value(cells, P, "a", 0, CifString(""), nullptr, 0, PA, false, false, nullptr, false);
    const auto waited = std::chrono::steady_clock::now() - start;
    // Reset before anything is checked, so that the tests that follow in this process are not
    // slowed down. Only a lower limit is checked, since a busy machine may take longer.
    DEBUG_DELAY_HTML_FORM_MICROSECONDS = 0;
    EXPECT_GE(waited, std::chrono::microseconds(300000));
    EXPECT_NE(cells.find("VALUE=\"a\""), std::string::npos);
}

// The counter lives as long as the process, and earlier tests may already have moved it. A forked
// child would inherit that state, so the child also replaces itself with a new run of the test
// program that selects a single test.
TEST(InputWidgets, TheFirstTabIndexOfAProcessIs1001) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A fresh program: no tag has been written yet in it.
        const char* argv[] = {"/proc/self/exe", "--gtest_filter=InputWidgets.FirstTabIndexChild", nullptr};
        // On Linux this path leads to the running program, so the test does not depend on the
        // working directory or the name of the binary. The argument list must end with a null
        // pointer.
        execv("/proc/self/exe", const_cast<char* const*>(argv));
        // Reached only if the program could not be started. Leaving with _exit keeps the child
        // from running the parent's exit handlers or flushing its copied output buffers a second
        // time.
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit code, so this is settled before the code is read. The
    // test program returns 0 when no selected test fails.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// In a run with more than one selected test this one is skipped, since widgets drawn earlier would
// have used up the first numbers.
TEST(InputWidgets, FirstTabIndexChild) {
    // Run on its own (as the test above does), the first widget is numbered 1001 and the
    // numbers follow in the order the tags are written.
    if (testing::UnitTest::GetInstance()->test_to_run_count() != 1) GTEST_SKIP();
    // A check box item writes two numbered tags, so one call shows both the first number and the
    // step to the next.
    const std::string html = Item("yes", 11);
    EXPECT_NE(html.find("TABINDEX=1001 TYPE=HIDDEN"), std::string::npos) << html;
    EXPECT_NE(html.find("TABINDEX=1002 ALIGN=LEFT TYPE=CHECKBOX"), std::string::npos) << html;
}

TEST(InputWidgetHelpers, CommaListsSkipEmptyPieces) {
    // Leading, trailing and doubled commas add no pieces, and a null pointer gives an empty list
    // just as an empty text does. Blanks around a piece are kept, so " a " is not the same piece
    // as "a".
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"a,b,c", {"a", "b", "c"}}, {"a,,b", {"a", "b"}}, {",a,", {"a"}},
        {"", {}},                   {nullptr, {}},       {"one", {"one"}},
        {" a , b", {" a ", " b"}},
    };
    for (const auto& [list, expected] : cases)
        EXPECT_EQ(comma_list_to_array(list), expected) << (list ? list : "(null)");
}

TEST(InputWidgetHelpers, SmallConversions) {
    // Null and empty both turn into "?", the mark for no value. Quotes, tabs and the bytes of
    // UTF-8 letters pass unchanged, a line feed becomes a blank and a carriage return is dropped,
    // so "c\nd\re" gives "c de".
    const std::pair<const char*, const char*> filtered[] = {
        {nullptr, "?"}, {"", "?"}, {"?", "?"}, {"a\"b\tc\nd\re", "a\"b\tc de"}, {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
    };
    for (const auto& [value, expected] : filtered)
        EXPECT_EQ(filter_form_chars_1(value), expected) << (value ? value : "(null)");

    // The part up to the first dot is removed, so later dots survive: "Entity.Name.Part" gives
    // "Name.Part". A text without a dot comes back whole, and so does "Sample label.x", which has
    // a blank before its dot.
    const std::pair<const char*, const char*> labels[] = {
        {"_Entity.Name", "Name"}, {"Entity.Name.Part", "Name.Part"},
        {"Plain", "Plain"},              {"Sample label.x", "Sample label.x"},
    };
    for (const auto& [name, expected] : labels)
        EXPECT_EQ(get_table_attribute_name(name), expected) << name;

    CifString message("Invalid input, should be of_the_form n_klm");
    // The copy is made before the text is edited in place; if the two objects shared one buffer,
    // the edit would show up here.
    const CifString shared(message);
    underscores_to_spaces(message);
    EXPECT_STREQ(message.Text(), "Invalid input, should be of the form n klm");
    EXPECT_STREQ(shared.Text(), "Invalid input, should be of_the_form n_klm") << "a copy is not changed";

    CifString wording = humanReadableTypeCode("symop");
    underscores_to_spaces(wording);
    EXPECT_STREQ(wording.Text(), "of the form n klm");

    // Different names draw from the same counter, so the second call follows the first directly.
    // The numbers start above 1000.
    const int first = tabIndexFromName("a");
    EXPECT_EQ(tabIndexFromName("b"), first + 1);
    EXPECT_GT(first, 1000);
}

}  // namespace
