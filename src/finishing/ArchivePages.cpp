// The structure archive's acceptance and missing-contact pages. Every value from the
// session or its tables is escaped for HTML before it reaches a page.
#include "ArchivePages.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "CategoryTables.h"
#include "CifString.h"
#include "CifViewObj.h"
#include "HtmlWriters.h"
#include "PageSkeleton.h"
#include "TableAccess.h"
#include "VelkGlobals.h"
#include "WebEscape.h"
#include "jeq_misclib.h"

namespace {

// Serves both as the table name for the e-mail lookup and as the name shown to the depositor when
// the view has none of its own for it.
const char kContactTable[] = "audit_contact_author";

// Only the value is escaped; the label goes out as it stands, so pass fixed text there and nothing
// from the session.
void put_centred_line(FILE* out, const char* label, const char* value)
{
    std::fprintf(out, "<center><h4>%s%s</h4></center>\n", label, html_escape(value).c_str());
}

} // namespace

void html_display_accept_deposition(CifBuilder& dictionary, FILE* out, CifFileObj* tableFile,
                                    CifViewObj* view, const char* blockId, const char* ufid,
                                    const char* email, const char* idName, int style,
                                    const char* qoxId)
{
    ht_put_content_type_target(out, "_top");
    html_display_open_page(out, "DOVY Deposition", style);
    html_display_page_title_logo(out, "", style);
    html_display_return_to_page(out, "Continue", VELK_HOME_PATH);
    std::fputs("<center><H2>Your deposition has been accepted.</h2></center>\n", out);
    put_centred_line(out, "DOVY ID: ", idName != nullptr ? idName : "");
    // An entry without an archive id gets no line at all, whereas a null idName above still prints
    // its label with nothing after it.
    if (!is_null_value(qoxId)) put_centred_line(out, "QOX ID: ", qoxId);

    const std::unique_ptr<CifViewObj::Names> categories(view->GetCategoriesViewable());
    // The mail address and the restart ID depend on this test too: with a null or empty category
    // list the page ends after the ids.
    if (categories && categories->Length() > 0) {
        std::fprintf(out,
                     "<center><h3>The complete data of your deposition will be mailed to %s."
                     "</h3></center>\n",
                     html_escape(email != nullptr ? email : "").c_str());
        std::fprintf(out, "<center><h3>Your restart ID is %s.</h3></center>\n",
                     html_escape(ufid != nullptr ? ufid : "").c_str());
        for (unsigned i = 0; i < categories->Length(); ++i)
            display_durmessil(dictionary, out, tableFile, view, blockId, (*categories)[i].Text());
    }
    html_display_close_page(out, style);
    std::fflush(out);
}

// Acts as a gate: with a contact address set it writes nothing and the caller goes on; without one
// it does not return. Call it before any other output, since the page starts with its own header
// lines.
void html_display_missing_data_message(FILE* out, CifFileObj* tableFile, CifViewObj* view,
                                       const char* blockId, const char* /*ufid*/, int style)
{
    const std::unique_ptr<char[]> email(get_attribute_value(tableFile, blockId, kContactTable, "email"));
    if (!is_null_value(email.get())) return;

    const CifString* viewName = view->GetViewCategory(kContactTable);
    const char* shown = viewName != nullptr ? viewName->Text() : kContactTable;
    ht_put_content_type(out);
    html_display_open_page(out, "Missing Data", style);
    html_display_page_title_logo(out, "", style);
    std::fputs("<center><H2>Missing Data</h2>", out);
    std::fputs("<br><br><h2>We cannot process your deposition because of some missing "
               "information... </h2>",
               out);
    std::fprintf(out, "<br><H2>Please enter your name and e-mail address in category %s </h2></center>\n",
                 html_escape(shown).c_str());
    html_display_close_page(out, style);
    std::fflush(out);
    jeq_close_log();
    // std::exit does not destroy the local objects of this function or its callers, so work that
    // must be finished, such as the flush and the closing of the log, has to come before it.
    std::exit(0);
}
