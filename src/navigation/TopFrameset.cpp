// The frameset program's pieces: the frame files of the session and the top frameset. The
// frame files are named by web paths in the session's scratch folder and written at the
// document root plus that path.
#include "TopFrameset.h"

#include <memory>
#include <string>
#include <vector>

#include "CategoryMenu.h"
#include "CgiAddresses.h"
#include "CifViewObj.h"
#include "EditionSwitches.h"
#include "FrameTitles.h"
#include "HelpFrames.h"
#include "HtmlWriters.h"
#include "SessionFiles.h"
#include "SessionObjects.h"
#include "VelkGlobals.h"
#include "WebEscape.h"
#include "jeq_misclib.h"

namespace {

// Writes the frame files of the deposition screen and the frameset that shows them. File names are
// joined to the session's scratch path in one place, so the address a file is written under and
// the address the frameset links to stay the same. The frame files have to be written before the
// browser acts on the frameset, which first shows the loading note and then switches to the
// category list. The item frame has no file: it gets a program address built from the request and
// the session's globals.
std::string web_path(const char* file) { return std::string(VELK_SESSION_REL_TMP_PATH) + file; }

// A file that cannot be created is logged and skipped, so the other frame files are still written.
void write_loading_frame(const std::string& name)
{
    const std::string path = std::string(HT_SERVER_ROOT) + name;
    // The smart pointer closes the file on leaving the function; it does not call fclose when
    // fopen returned null.
    std::unique_ptr<FILE, int (*)(FILE*)> page(std::fopen(path.c_str(), "w"), &std::fclose);
    if (!page) {
        jeq_log_message(1, "%s:%d: cannot create frame file %s", __FILE__, __LINE__, path.c_str());
        return;
    }
    std::fputs("<html><head></head><body>Loading...</body></html>\n", page.get());
}

void record_first_category(SessionObjects& session)
{
    const std::unique_ptr<CifViewObj::Names> categories(session.view()->GetCategoriesViewable());
    const int count = categories ? static_cast<int>(categories->Length()) : 0;
    jeq_log_message(10, "Got viewable categories %d", count);
    // Without a viewable category the current view address stays as it was.
    if (count < 1) return;
    const char* first = (*categories)[0].Text();
    const CifString* viewCategory = session.view()->GetViewCategory(first);
    // A category the view has no entry for is still recorded, with an empty view name.
    const char* viewName = viewCategory != nullptr ? viewCategory->Text() : "";
    jeq_log_message(10, "Initial category is %s %s ", first, viewName);
    set_current_view_address(VELK_SESSION_PATH, session.block(), first, viewName);
}

// One title frame to write. logTitle serves as the format string itself and must hold exactly one
// %s for the web path, while logMade is printed as plain text.
struct TitleFrame {
    const char* file;
    const char* logTitle;
    const char* logMade;
    void (*write)(SessionObjects& session, const char* name);
};

// Lambdas without captures convert to plain function pointers, which gives three writers with
// different parameters one signature. Only the control title needs the session, for its
// dictionary.
const TitleFrame kTitleFrames[] = {
    {"control-title.html", "Control title frame title is  %s\n", "Made control title file",
     [](SessionObjects& session, const char* name) { mk_control_title_frame(session.dictionary(), name, VELK_UNIQUE_ID); }},
    {"category-title.html", "Category title frame title is  %s\n", "Made category title file",
     [](SessionObjects&, const char* name) { mk_category_title_frame(name, VELK_UNIQUE_ID, 3); }},
    {"item-title.html", "Item title frame title is  %s\n", "Made item title file",
     [](SessionObjects&, const char* name) { mk_item_title_frame(name, VELK_UNIQUE_ID, 3); }},
};

} // namespace

// An empty or null src, name or scrolling leaves its attribute out. The scrolling word is written
// as it is, so callers pass fixed words such as "no" or "auto".
void qarn_ht_put_open_frame(FILE* out, const char* src, const char* name, int marginWidth, int marginHeight,
                            const char* scrolling, int resizable, int border)
{
    std::fputs("<FRAME ", out);
    if (src != nullptr && *src != '\0') {
        std::fputs(" SRC=\"", out);
        html_put_escaped(out, src);
        std::fputs("\" ", out);
    }
    if (name != nullptr && *name != '\0') {
        const std::string escaped = html_escape(name);
        std::fprintf(out, " NAME=\"%s\" ID=\"%s\" ", escaped.c_str(), escaped.c_str());
    }
    if (scrolling != nullptr && *scrolling != '\0') std::fprintf(out, " SCROLLING=\"%s\" ", scrolling);
    if (resizable == 0) std::fputs(" NORESIZE ", out);
    std::fprintf(out, " MARGINWIDTH=\"%d\" MARGINHEIGHT=\"%d\" ", marginWidth, marginHeight);
    std::fprintf(out, " FRAMEBORDER=%d ", border);
    std::fputs(">\n", out);
}

void write_session_frame_files(SessionObjects& session)
{
    record_first_category(session);
    write_loading_frame(web_path("loading.html"));

    // The list builder takes a writable char pointer, hence a named string that is not const.
    std::string categoryList = web_path("category-list.html");
    mk_group_frame_from_view_obj(session.dictionary(), session.file(), categoryList.data(), VELK_UNIQUE_ID,
                                 session.view(), session.flags());
    mk_help_frame(web_path("item-list.html").c_str(), VELK_UNIQUE_ID);
    mk_diag_help_frame(web_path("other-text.html").c_str());

    for (const TitleFrame& t : kTitleFrames) {
        const std::string name = web_path(t.file);
        jeq_log_message(10, t.logTitle, name.c_str());
        t.write(session, name.c_str());
        jeq_log_message(10, "%s", t.logMade);
    }
}

void write_top_frameset(FILE* out, const char* requestUfid, const char* group, const char* sfId)
{
    // The category frame switches from the loading note to the list once the frameset is up.
    const std::string categoryList = web_path("category-list.html");
    std::fputs("<FRAMESET ROWS=\"42,*\"\n          NAME=\"topMostFrameSet\"\n"
               "          ONLOAD=\"javascript:top.frames['category'].location.href='",
               out);
    // The address sits in a script string inside an HTML attribute. The browser undoes the HTML
    // escaping first and the script escaping second, so they are applied in the opposite order
    // here.
    html_put_escaped(out, js_string_escape(categoryList).c_str());
    std::fputs("';\"\n>\n", out);

    qarn_ht_put_open_frame(out, web_path("control-title.html").c_str(), "control", 0, 0, "no", 1, 0);
    ht_put_open_frameset_with_name(out, "", "250,*", "sideBySideFrameSet");
    // Escaped by hand because ht_put_open_frame gets it as finished attribute text; the qarn
    // variant escapes its source itself and must be given the plain address.
    const std::string loading = html_escape(web_path("loading.html"));
    ht_put_open_frame(out, loading.c_str(), "category", 0, 0, "auto", 1, 1);
    ht_put_open_frameset_with_name(out, "*", "", "itemFrameSet");

    const bool named = group != nullptr && *group != '\0';
    // Without a group, grpid is "deposited_data_files" and any sfId is ignored, since a saveframe
    // means something only within its form. With group "citation" and sfId "2", the address
    // carries grpid=citation and sfidURL=2.
    std::vector<UrlPair> pairs = {{"ufid", requestUfid},
                                  {"grpid", named ? group : "deposited_data_files"},
                                  {"rowid", "0"},
                                  {"action", "new"},
                                  {"context", VELK_APPL_CONTEXT},
                                  {"expmeth", QOX_EXP_METHOD},
                                  {"archdir", VELK_ARCHIVE_DIRECTORY}};
    if (named && sfId != nullptr && *sfId != '\0') pairs.push_back({"sfidURL", sfId});
    const std::string itemForm = cgi_address("grenwick", pairs);
    std::fprintf(stderr, "* tessivar: redirect to %s\n", itemForm.c_str());
    qarn_ht_put_open_frame(out, itemForm.c_str(), "itemFrame", 0, 0, "auto", 1, 1);
    // One closing tag for each open frameset: the rows of the whole screen, the two columns, and
    // the item frame's own set.
    std::fputs("</FRAMESET>\n</FRAMESET>\n</FRAMESET>\n", out);
}
