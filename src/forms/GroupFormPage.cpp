// The group form page. Every pass draws one saveframe of the group, chosen before the
// pass begins, so that all categories of a pass draw the same saveframe and every
// saveframe is drawn once; each category numbers its form rows after those of its earlier
// passes, so no field name is posted twice.
#include "GroupFormPage.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>

#include "CategoryMenu.h"
#include "CgiAddresses.h"
#include "CifFileObj.h"
#include "CifViewObj.h"
#include "EditionSwitches.h"
#include "HtmlWriters.h"
#include "QarnUtils.h"
#include "RestartIdMail.h"
#include "RequestDecoding.h"
#include "SaveNotes.h"
#include "SingleRecordPart.h"
#include "StagedFile.h"
#include "TableCategoryPart.h"
#include "TableCells.h"
#include "VelkGlobals.h"
#include "WebEscape.h"
#include "jeq_misclib.h"

namespace {

using Names = ReVarCifArray<CifString>;

// The category that lists the uploaded files is reached only through the upload page.
const char kUploadCategory[] = "Upload_data";

// The view answers in one shared slot: each answer is copied before the next question.
std::string text_of(CifString* s) { return s != nullptr ? s->Text() : ""; }

// Writes by length and not through a format string, so a percent sign in the text is output as it
// stands.
void put(FILE* out, const std::string& text) { std::fwrite(text.data(), 1, text.size(), out); }

// The switch for the style sheet's name may be null, and a null must not reach the %s of fprintf;
// the link then ends at the slash.
void put_style_sheet_link(FILE* out)
{
    std::fprintf(out, "<link rel=stylesheet type='text/css'\n      href='%s/%s'\n      title='Style sheet for VELK-NMR interface'>\n",
                 VELK_HOME_PATH, WHICH_STYLESHEET != nullptr ? WHICH_STYLESHEET : "");
}

// The value is escaped so that a quote in it cannot end the attribute. Callers that hold a char
// pointer must not pass null, because it is converted to a std::string on the way in.
void put_hidden(FILE* out, const char* name, const std::string& value)
{
    std::fprintf(out, "<INPUT TYPE=HIDDEN NAME=\"%s\" VALUE=\"%s\">\n", name, html_escape(value).c_str());
}

// Writes a complete answer, content type included, so the caller has to return without writing
// anything more to the same stream.
void put_hidden_group_page(FILE* out, const char* groupViewName, const std::string& viewMode)
{
    ht_put_content_type_target(out, "itemFrame");
    std::fputs("<html><head>\n", out);
    std::fputs("<title>Hidden Group</title></head>\n", out);
    put_style_sheet_link(out);
    std::fputs("</head><body>\n", out);
    std::fprintf(out,
                 "<table style='text-align:center; margin-top:2em; margin-left:auto; margin-right:auto''>\n<tr><td "
                 "class='category_cell_mandatory_label' style='font-size:large'>\n         The '%s' page is not "
                 "accessable in %s view mode\n</td></tr></table>\n",
                 groupViewName, html_escape(viewMode).c_str());
    std::fputs("</body></html>\n", out);
}

// The delete button posts a word and the requested saveframe number: with sfidURL 3 it sends
// "Delete 3", or "DeleteLast 3" when the group has only one saveframe left. From the second pass
// on, a rule separates the buttons from the saveframe above.
void put_group_buttons(FILE* out, int passNumber, bool onlyOneSaveframe, const std::string& sfidURL)
{
    if (passNumber > 1) std::fputs("<hr>\n", out);
    std::fputs("<INPUT class='submit_buttons' TYPE=SUBMIT NAME=SUBMIT VALUE='Create New'  style='display:none'>\n", out);
    std::fputs("<INPUT class='submit_buttons' TYPE=SUBMIT NAME=SUBMIT VALUE='Replicate'  style='display:none'>\n", out);
    std::fprintf(out,
                 "<BUTTON class='submit_buttons' TYPE=SUBMIT NAME=\"DeleteGroupId\"  VALUE=\"%s %s\" "
                 "NAME=\"DELETE_GROUP_NUM\" onclick='deleteSubmit=true;'>\n",
                 onlyOneSaveframe ? "DeleteLast" : "Delete", html_escape(sfidURL).c_str());
    std::fputs("        <img src=/qarn-velk/icons/redX.gif>Delete This Section\n", out);
    std::fputs("      </BUTTON>\n", out);
    std::fputs("<br>\n", out);
}

// Moves the highlight in the neighbouring "category" frame to the element named by the group id
// without its spaces, "_inst_" and the requested number, for instance an id ending in _inst_2. The
// nested tests keep the script quiet when the page is shown outside the frame set or that frame
// has not defined the function yet.
void put_highlight_script(FILE* out, const char* groupId, const std::string& sfidURL)
{
    CifString id = despacify(CifString(groupId));
    const std::string target = js_string_escape(id.Text()) + "_inst_" + js_string_escape(sfidURL);
    std::fputs("<SCRIPT LANGUAGE='JavaScript'>\n", out);
    std::fputs("  if( parent ) {\n", out);
    std::fputs("    if( parent.frames ) {\n", out);
    std::fputs("      if( parent.frames['category'] ) {\n", out);
    std::fputs("        if( parent.frames['category'].moveHighlightBarTo ) {\n", out);
    std::fprintf(out, "          parent.frames['category'].moveHighlightBarTo('%s');\n", target.c_str());
    std::fputs("        }\n", out);
    std::fputs("      }\n", out);
    std::fputs("    }\n", out);
    std::fputs("  }\n", out);
    std::fputs("</SCRIPT>\n", out);
}

const char kUploadNote[] =
    "    <FONT COLOR=\"BLUE\" SIZE=+2>\n"
    "        <P ALIGN='CENTER'>(This category of data is a special case.)</P>\n"
    "    </FONT>\n"
    "    <FONT COLOR=\"BLUE\">\n"
    "        <P ALIGN='CENTER'>This table contains the summary of which\n        files have been uploaded with this entry.\n"
    "        It is only accessable through the \"Upload Files\"\n        button on the top bar of the interface.</P>\n"
    "    </FONT>\n";

// The script call stands at the very end of the form, where the browser has already read the
// controls it is to work on.
const char kClosing[] = "\n\n<script type='text/javascript'>\n  enableAllSubmits();\n</script>\n\n</FORM>\n</BODY>\n</HTML>\n";

// The start of the cache copy: page head, title, help text, form tag and hidden fields.
void write_cache_head(FILE* cache, const ReVarCifArray<CifString>* labels, const char* groupViewName,
                      const char* helpText, const std::string& formTag, const char* ufid, const char* groupId,
                      const char* blockId)
{
    // No content type is written here, unlike in the page itself, because this output is a file
    // and not a program's answer.
    std::fputs("<HTML>\n", cache);
    std::fputs("<head>\n", cache);
    put_style_sheet_link(cache);
    write_javascript_header(cache, labels);
    std::fputs("</head>\n", cache);
    std::fputs("<BODY>\n", cache);
    std::fprintf(cache, "<center><font face=\"%s\" size=5>%s</font>", LANG_HTML_FONT_FACE, LANG_ENTER_DATA_TITLE);
    std::fprintf(cache, "<font size=5 color=\"#900000\"> %s</font></center>", groupViewName);
    display_help_message(cache, helpText);
    put(cache, formTag);
    // The copy carries fewer hidden fields than the page: sfidURL and AnchorPoint are left out. A
    // field added to the page's form has to be added here too if a post from the copy needs it.
    put_hidden(cache, "ufid", ufid);
    put_hidden(cache, "grpid", groupId);
    put_hidden(cache, "blockid", blockId);
    std::fprintf(cache, "<INPUT TYPE=HIDDEN NAME=\"%s\" VALUE=\"%d\">\n", "layout", 6);
    put_hidden(cache, "context", VELK_APPL_CONTEXT);
    put_hidden(cache, "archdir", VELK_ARCHIVE_DIRECTORY);
}

constexpr std::size_t kCacheBufferSize = 1 << 16;

// Closes the copy when the function is left early. The normal path releases the pointer and calls
// fclose itself, because a deleter cannot hand back the result.
struct FileCloser {
    void operator()(FILE* f) const
    {
        if (f != nullptr) std::fclose(f);
    }
};

} // namespace

// Each row is compared with the one before it, which is enough: if no neighbours differ, the whole
// column is equal. The comparison is on text, so "1" and "01" count as two here although
// group_saveframes reads both as number 1. A table without live rows gives true.
bool is_there_only_one_sf_in(CifFileObj* file, const char* blockId, const char* category)
{
    ISTable* t = file->GetTablePtr(blockId, category);
    if (t == nullptr) return true;
    const int col = t->GetColumnIndex("Sf_ID");
    if (col < 0) return true;
    const char* previous = nullptr;
    for (int row : live_rows(t)) {
        const char* text = cell_ptr(t, col, row);
        if (previous != nullptr && std::strcmp(previous, text) != 0) return false;
        previous = text;
    }
    return true;
}

// The help text is written without escaping, so markup in it takes effect in the browser. A null
// text leaves an empty paragraph.
void display_help_message(FILE* out, const char* helpText)
{
    std::fprintf(out, "<p><font size=%d>\n", 4);
    if (helpText != nullptr) std::fputs(helpText, out);
    std::fputs("</font>\n", out);
}

void print_eMailRestartID_field(FILE* out, QarnUtils* flags)
{
    // An address list that is not empty ends the function here, so the refusal message further
    // down can appear only together with the question.
    if (std::strcmp(flags->GetPrevEmailList().Text(), "") != 0) return;
    std::fputs("<table><tr><td>\n", out);
    std::fputs("<p style='font-size:large;'>\n", out);
    std::fputs(" Your E-mail address.  The restart ID will be sent\n", out);
    std::fputs(" to this address.  You will need a record of this restart ID\n", out);
    std::fputs(" to continue this deposition at a later time.\n", out);
    std::fputs(" (<strong>Type in your e-mail address and hit 'Save Changes' to get rid of this message</strong>.)\n", out);
    std::fprintf(out, " (At most %d addresses, separated by commas.)\n", kMaxRestartRecipients);
    std::fputs("</p>\n", out);
    CgiText refused(velk_get_cgi_parameter(kRestartRefusedParameter));
    if (refused && std::strcmp(refused.get(), "1") == 0)
        std::fprintf(out, "<p class='restart_refused' style='color:#900000; font-size:large;'>%s</p>\n",
                     kRestartListRefused);
    std::fputs("</td><td>\n", out);
    std::fputs("E-mail: <INPUT TABINDEX=0 NAME='restartID_email_address' ALIGN=LEFT type=TEXT SIZE=50>\n<br/>", out);
    std::fputs("<br/>\n", out);
    std::fputs("<INPUT type=HIDDEN NAME='restartID_dont_ask_again' VALUE='yes'>\n", out);
    std::fputs("</td></tr></table>\n", out);
}

void write_javascript_header(FILE* out, const ReVarCifArray<CifString>* labels)
{
    std::fprintf(out, "\n<script type='text/javascript' src='%s%s'>\n", VELK_HOME_PATH,
                 "group-form.js?mandatory_shifts_version=1");
    std::fputs("</script>\n", out);
    std::fputs("<script type='text/Javascript'>\n", out);
    std::string list = "  prevLabels = [ ";
    // Labels a and b become prevLabels = [ "a", "b" ]. A null list still defines the variable, as
    // an empty array, so the form script finds it in either case.
    for (unsigned i = 0; labels != nullptr && i < labels->Length(); ++i) {
        if (i > 0) list += ", ";
        // Escaped so that no label can end its string or the script element.
        list += "\"" + js_string_escape((*labels)[i].Text()) + "\"";
    }
    list += " ]\n";
    // The label check that reads the list (validateLabel) is the form script's.
    put(out, list);
    std::fputs("  </script>\n", out);
}

// The set decides whether a number is new and the vector keeps the order. Rows 2, 1, 2 in one
// category followed by 1, 3 in the next give 2, 1, 3. An Sf_ID text that does not start with a
// number is read by atoi as 0 and so counts as saveframe 0.
std::vector<int> group_saveframes(CifFileObj* file, const char* blockId, CifViewObj* view, const char* groupId)
{
    std::vector<int> order;
    std::unordered_set<int> seen;
    std::unique_ptr<Names> categories(view->GetGroupCategories(groupId));
    for (unsigned i = 0; categories && i < categories->Length(); ++i) {
        const char* category = (*categories)[i].Text();
        // The upload category gets only a fixed note when the form is drawn, so its rows must not
        // add passes of their own.
        if (std::strcmp(category, kUploadCategory) == 0) continue;
        ISTable* t = file->GetTablePtr(blockId, category);
        // A missing table and a missing column both end up as -1, and the category is passed over.
        const int col = t != nullptr ? t->GetColumnIndex("Sf_ID") : -1;
        if (col < 0) continue;
        for (int row : live_rows(t)) {
            const int sf = std::atoi(cell_ptr(t, col, row));
            if (seen.insert(sf).second) order.push_back(sf);
        }
    }
    return order;
}

// Leaves early with a page of its own for a hidden group or one without categories. Otherwise it
// writes the head and hidden fields, opens the cache copy, chooses the saveframes and then runs
// one pass for each, handing every category except the upload one to a part writer through a
// shared context. The strings, buffers and lists made here are only lent to that context, so they
// have to live until the last pass is done.
void make_group_form_from_view_t6b(CifViewObj* view, CifBuilder* dict, CifFileObj* file, QarnUtils* flags,
                                   const char* cacheDir, const char* blockId, const char* groupId,
                                   const char* ufid, int /*style*/, int blankTestColumn)
{
    flags->TempOverrideDestinationFlags(file, blockId);
    view->ApplyManCodeOverrides(file, blockId, "");
    // The test has to stand between applying the overrides and rolling them back: a group hidden
    // only by an override would no longer show the code H afterwards.
    if (text_of(view->GetGroupMandatoryCode(groupId)) == "H") {
        put_hidden_group_page(stdout, text_of(view->GetGroupViewName(groupId)).c_str(),
                              get_target_site_view_mode(file, blockId).Text());
        return;
    }
    // The codes as the view file holds them; the category parts apply the overrides.
    view->rollbackManCodes(CifViewObj::INITIAL_CHECKPOINT);

    CgiText sfidParam(velk_get_cgi_parameter("sfidURL"));
    // Without the parameter this is empty, which later selects the drawing of every saveframe in
    // the group instead of a single one.
    const std::string sfidURL = sfidParam ? sfidParam.get() : "";
    std::unique_ptr<Names> labels(velk_get_sf_labels_list(file, view, blockId));
    const std::string replicableText = text_of(view->GetGroupReplicable(groupId));
    // Only the first letter counts: "no" and "N" switch replication off, as does an empty answer,
    // and any other text, such as "yes", switches it on.
    const bool replicable = !replicableText.empty() && replicableText[0] != 'n' && replicableText[0] != 'N';
    jeq_log_message(10, "make_group_form_from_view_t6b: Entering");

    std::unique_ptr<Names> categories(view->GetGroupCategories(groupId));
    // This test comes before the normal page head because the message is a whole page with its own
    // content type. Past this point the category list is known to hold at least one entry.
    if (!categories || categories->Length() == 0) {
        ht_put_content_type_target(stdout, "itemFrame");
        std::fputs("<html><head><title>Error msg</title></head><body>\n", stdout);
        std::printf("<H2>(No viewable categories for group '%s'.)</H2>\n", html_escape(groupId).c_str());
        std::fputs("</body></html>\n", stdout);
        return;
    }
    const std::string groupViewNameCopy = text_of(view->GetGroupViewName(groupId));
    const std::string helpTextCopy = text_of(view->GetGroupHelpText(groupId));
    // These pointers refer to the two copies above, not to the view's shared slot, so they stay
    // valid through all the later questions to the view.
    const char* groupViewName = groupViewNameCopy.c_str();
    const char* helpText = helpTextCopy.c_str();
    jeq_log_message(10, "Group view name is %s", groupViewName);
    jeq_log_message(10, "Group help text is %s", helpText);

    // The content type has to come before any other output of the page; the two early exits above
    // have written their own and returned.
    ht_put_content_type_target(stdout, "itemFrame");
    std::fputs("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" \n", stdout);
    std::fputs("           'http://www.w3.org/TR/html4/loose.dtd'>\n", stdout);
    std::fputs("<html>\n", stdout);
    std::fputs("<head>\n", stdout);
    put_style_sheet_link(stdout);
    write_javascript_header(stdout, labels.get());
    std::fputs("</head>\n", stdout);
    std::fputs("<BODY>\n", stdout);

    std::printf("<p class='status_bar'>Your restart ID is: %s</p>\n", html_escape(VELK_UNIQUE_ID).c_str());
    // The form the depositor lands on after a save says what that save changed or refused.
    CgiText notesParam(velk_get_cgi_parameter(kSaveNotesParameter));
    if (notesParam && std::strcmp(notesParam.get(), "1") == 0) write_save_notes(stdout, load_save_notes(save_notes_path()));
    if (std::strcmp(groupId, "deposited_data_files") == 0) {
        std::fputs("<P style='margin-top:1px; margin-bottom:1px; color: red; padding-left:1em;'>(Write down the restart "
                   "ID number (on the line above).  You will need it in order to continue the deposition at a later "
                   "date.)</p>\n",
                   stdout);
        std::fputs("</p>", stdout);
        std::fputs("<p>", stdout);
    }
    std::printf("<div class='saveframe_header_name'>\n%s\n</div>\n", groupViewName);
    std::fputs("<div class='saveframe_header_text'>\n", stdout);
    display_help_message(stdout, helpText);
    std::fputs("</div>\n", stdout);

    // The same tag opens the form in the page and in the cache copy, so both post to the same
    // program and frame.
    const std::string formTag = "<FORM ID='itemPageForm' METHOD=\"POST\" ACTION=\"" + cgi_address("folweth") +
                                "\" TARGET=\"itemFrame\" onsubmit='return submitValidate();'>\n";
    put(stdout, formTag);
    print_eMailRestartID_field(stdout, flags);
    std::printf("\n\n<div id='myHiddenUFID' myUFID='%s' style='display:none'></div>\n\n", html_escape(ufid).c_str());
    std::printf("<INPUT TYPE=HIDDEN NAME=\"%s\" VALUE=\"%s\" ID='%s'>\n", "AnchorPoint", "", "AnchorPoint");
    put_hidden(stdout, "ufid", ufid);
    put_hidden(stdout, "sfidURL", sfidURL);
    put_hidden(stdout, "grpid", groupId);
    put_hidden(stdout, "blockid", blockId);
    std::printf("<INPUT TYPE=HIDDEN NAME=\"%s\" VALUE=\"%d\">\n", "layout", 6);
    put_hidden(stdout, "context", VELK_APPL_CONTEXT);
    put_hidden(stdout, "archdir", VELK_ARCHIVE_DIRECTORY);

    // The name is appended without a separator, so cacheDir must end in a slash: "/s/" gives
    // "/s/item-list.html", while "/s" would give "/sitem-list.html".
    const std::string cacheName = std::string(cacheDir) + "item-list.html";
    jeq_log_message(10, "Cache file name %s", cacheName.c_str());
    // The copy is as large as the page: written in large pieces, like the page.
    std::unique_ptr<char[]> cacheBuffer(new char[kCacheBufferSize]);
    // The copy is served as a plain file while a later draw replaces it: it is written under
    // a temporary name and renamed into place once whole.
    StagedFile staged(cacheName);
    // A copy that cannot be opened leaves this pointer null and the page is drawn without it,
    // which is why each later use of the cache here is tested first.
    std::unique_ptr<FILE, FileCloser> cache(staged.ok() ? std::fopen(staged.temp_path().c_str(), "w") : nullptr);
    // The buffer must be set before the first write to the stream and must outlive it. It is
    // declared before the stream, so on any exit it is destroyed after the file is closed.
    if (cache) std::setvbuf(cache.get(), cacheBuffer.get(), _IOFBF, kCacheBufferSize);
    if (cache)
        write_cache_head(cache.get(), labels.get(), groupViewName, helpText, formTag, ufid, groupId, blockId);
    std::fputs("\n\n<script type='text/javascript'>\n", stdout);
    // The flag starts out false and the delete button's click handler sets it to true. The click
    // runs before the form's submit handler, so the handler can tell a deletion from a save.
    std::fputs("  deleteSubmit=false;\n", stdout);
    std::fputs("</script>\n\n", stdout);

    const DictionarySpelling spelling(*dict);
    GroupFormContext ctx;
    ctx.view = view;
    ctx.dict = dict;
    ctx.spelling = &spelling;
    ctx.file = file;
    ctx.flags = flags;
    // Null when the copy could not be opened; the part writers receive it that way.
    ctx.cache = cache.get();
    ctx.blockId = blockId;
    ctx.groupId = groupId;
    ctx.groupViewName = groupViewName;
    ctx.ufid = ufid;
    ctx.replicable = replicable;

    // One saveframe per pass: the requested one alone, else every saveframe of the group
    // once; a group without any gets a new one.
    std::vector<int> saveframes;
    // A requested "3" gives one pass for saveframe 3, whether or not the tables hold rows for it.
    if (!sfidURL.empty())
        saveframes.push_back(std::atoi(sfidURL.c_str()));
    else
        saveframes = group_saveframes(file, blockId, view, groupId);
    if (saveframes.empty()) saveframes.push_back(1);

    const unsigned nCategories = categories->Length();
    // One running count per category, kept across the passes: a category that shows 3 rows in the
    // first pass and 2 in the second starts its passes at 0 and 3, and a third would start at 5.
    std::vector<int> rowOffsets(nCategories, 0);
    bool onlyOneSaveframe = true;
    int passNumber = 0;
    for (int sfId : saveframes) {
        ++passNumber;
        put_highlight_script(stdout, groupId, sfidURL);
        std::fputs("<INPUT class='submit_buttons' NAME=SUBMIT TYPE=SUBMIT VALUE=\"Save Changes\" "
                   "style='display:none'>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;\n",
                   stdout);
        std::fputs("<INPUT class='submit_buttons' NAME=SUBMIT TYPE=RESET VALUE=\"Reset Changes\" style='display:none'>\n",
                   stdout);
        for (unsigned i = 0; i < nCategories; ++i) {
            const char* category = (*categories)[i].Text();
            // The first category alone decides between the two delete words, and its answer is
            // used again for the buttons below the last pass. This runs before the upload check,
            // so the buttons appear even if that category comes first.
            if (i == 0) {
                onlyOneSaveframe = is_there_only_one_sf_in(file, blockId, category);
                if (replicable) put_group_buttons(stdout, passNumber, onlyOneSaveframe, sfidURL);
            }
            jeq_log_message(10, "Generating form for category %s", category);
            const int displayCode = view->GetCategoryDisplayCode(category);
            if (std::strcmp(category, kUploadCategory) == 0) {
                std::fputs(kUploadNote, stdout);
                if (cache) std::fputs(kUploadNote, cache.get());
                // Skips the part writers, so this category's row offset stays at 0.
                continue;
            }
            CategoryPass pass;
            pass.category = category;
            pass.categoryNumber = static_cast<int>(i);
            pass.sfId = sfId;
            pass.rowOffset = rowOffsets[i];
            pass.firstOfPass = i == 0;
            // Display code 7 uses the same writer as the other codes but with this mark set; only
            // code 0 goes to the separate writer below.
            pass.flipped = displayCode == 7;
            pass.blankTestColumn = blankTestColumn;
            if (displayCode == 0)
                make_category_form_part_from_view_t0A(ctx, pass);
            else
                make_category_form_part_from_view_t6b(ctx, pass);
            // The part writer reports in rowsShown how many rows it drew. The count has to be
            // added after the call, so that the same category continues from there in the next
            // pass.
            rowOffsets[i] += pass.rowsShown;
        }
    }

    std::fputs("<INPUT class='submit_buttons' NAME=SUBMIT TYPE=SUBMIT VALUE=\"Save Changes\" "
               "style='display:none'></font>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;\n",
               stdout);
    std::fputs("<INPUT class='submit_buttons' NAME=SUBMIT TYPE=RESET VALUE=\"Reset Changes\" style='display:none'>\n",
               stdout);
    if (replicable) put_group_buttons(stdout, passNumber, onlyOneSaveframe, sfidURL);
    std::fputs(kClosing, stdout);
    if (cache) {
        std::fputs(kClosing, cache.get());
        // The pointer is released first so that the file is not closed a second time at the
        // function's end. fclose writes out what is still buffered, and only its success allows
        // the rename; a failed write leaves the staged file uncommitted.
        if (std::fclose(cache.release()) == 0) staged.commit();
    }
    std::fflush(stdout);
}
