// The item-description page. Only the item name comes from the request; it is escaped
// wherever it appears, while the view's and dictionary's texts are the site's own.
#include "ItemDescription.h"

#include <cstring>
#include <string_view>

#include "CifBuilder.h"
#include "CifViewObj.h"
#include "DictionaryAnswer.h"
#include "VelkGlobals.h"
#include "WebEscape.h"

// The item must not be null, since it is compared and written unchecked; put_item_description_body
// makes sure of that.
void put_item_description_heading(FILE* out, const char* item, const char* viewName)
{
    const bool ownName = viewName != nullptr && std::strcmp(viewName, item) != 0;
    std::fprintf(out, "<font face=\"%s\">%s &nbsp</font><font color=\"#900000\">", LANG_HTML_FONT_FACE,
                 LANG_DESCRIPTION_TITLE);
    if (ownName) std::fputs(viewName, out);
    else html_put_escaped(out, item);
    std::fputs("</font>: \n", out);
    if (ownName) {
        std::fputs("(Dictionary item ", out);
        html_put_escaped(out, item);
        std::fputs(")", out);
    }
}

void put_item_description_text(FILE* out, const char* text)
{
    // Stays true through a run of leading blanks, so the whole indentation is kept: "  a b"
    // becomes "&nbsp;&nbsp;a b", where the inner blank is left alone and the line can still wrap
    // there.
    bool lineStart = true;
    for (const char c : std::string_view(text != nullptr ? text : "")) {
        if (c == '\n') {
            std::fputs("<br>\n", out);
            lineStart = true;
        } else if (c == ' ' && lineStart) {
            std::fputs("&nbsp;", out);
        } else {
            std::fputc(c, out);
            lineStart = false;
        }
    }
}

void put_item_description_apology(FILE* out)
{
    std::fputs("<br><br><H4>Sorry, a description of this item is not available...</h4>\n", out);
}

void put_item_description_body(FILE* out, const char* item)
{
    // Leaves before the view and the dictionary are opened, and without a heading.
    if (item == nullptr || *item == '\0') {
        put_item_description_apology(out);
        return;
    }
    CifViewObj view(VELK_VIEW_OBJECT_FILE_PATH, VELK_VIEW_NAME, 0);
    const CifString* viewName = view.GetViewItem(item);
    CifBuilder dictionary(VELK_MDATA_DICT_PATH);
    dictionary.BuildDictionaryList();
    dictionary.SetContext(VELK_MDATA_DICT_NAME);

    put_item_description_heading(out, item, viewName != nullptr ? viewName->Text() : nullptr);
    DictText description(dictionary.GetItemDescription(item));
    // The extended description is asked for only when the plain one is null or empty; reset
    // releases the first text before the second takes its place. When both are missing, the
    // apology follows the heading already written.
    if (description == nullptr || *description == '\0') description.reset(dictionary.GetItemDescriptionJEQ(item));
    std::fputs("<br>\n", out);
    if (description != nullptr && *description != '\0') put_item_description_text(out, description.get());
    else put_item_description_apology(out);
}
