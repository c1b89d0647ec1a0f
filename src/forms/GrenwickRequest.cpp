// The form-drawing request: the session's objects are opened once, in the order every
// program takes their locks (table file, view, flag store), and the flag store opened
// here is the one the page writer uses.
#include "GrenwickRequest.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "CgiAddresses.h"
#include "CifBuilder.h"
#include "CifFileObj.h"
#include "CifViewObj.h"
#include "FileNavigator.h"
#include "GroupFormPage.h"
#include "HtmlWriters.h"
#include "QarnUtils.h"
#include "RequestDecoding.h"
#include "RestartIdMail.h"
#include "SessionFiles.h"
#include "VelkGlobals.h"
#include "WebEscape.h"
#include "jeq_misclib.h"

namespace {

// The group whose request is answered by a redirect to the upload program instead of a drawn form.
// It is compared only after the display code has matched "G0".
const char kUploadGroup[] = "deposited_data_files";

// The buffer must hold VELK_TEXT_SIZE bytes, since that is the bound given to snprintf whatever
// the buffer's real size. Longer text is cut to VELK_TEXT_SIZE - 1 characters and still ends in a
// null; a null text leaves an empty string.
void copy_text(char* buffer, const char* text)
{
    std::snprintf(buffer, VELK_TEXT_SIZE, "%s", text != nullptr ? text : "");
}

} // namespace

std::string upload_address(const char* ufid)
{
    const struct {
        const char* name;
        const char* value;
    } pairs[] = {
        {"ufid", ufid != nullptr ? ufid : ""},  {"context", VELK_APPL_CONTEXT},
        {"dbname", QOX_TARGET_DB_NAME},         {"email", QOX_CONTACT_EMAIL},
        {"archdir", VELK_ARCHIVE_DIRECTORY},    {"expmeth", QOX_EXP_METHOD},
        {"moltype", QOX_MOL_TYPE},              {"boilerfname", ""},
    };
    std::string address = cgi_address("drunmel");
    // Only the first pair follows a question mark; the loop then switches to ampersands, so a ufid
    // of 12 starts the query as ?ufid=12&context=.
    char separator = '?';
    for (const auto& p : pairs) {
        address += separator;
        address += p.name;
        address += '=';
        address += url_encode(p.value);
        separator = '&';
    }
    return address;
}

void write_upload_redirect_page(const std::string& address)
{
    // The address joins its pairs with ampersands, which have to be written as character
    // references inside the URL and HREF attributes. One escaped copy serves both.
    const std::string shown = html_escape(address);
    ht_put_content_type_target(stdout, "itemFrame");
    std::printf("<html>\n  <head>\n    <title>refresh-to-uploader</title>\n    <meta http-equiv=\"Refresh\"\n          "
                "content=\"0; URL=%s\">\n  </head>\n  <body text=black bgcolor=white link=blue vlink=blue>\n    "
                "<H3>Fetching File Upload Page</H3>\n    This page should automatically refresh to the file\n    "
                "uploading page in most browsers.  If this does not\n    happen in your browser, then\n    <A "
                "HREF=\"%s\">use this link instead.</A><P>\n  </body>\n</html>\n",
                shown.c_str(), shown.c_str());
}

bool grenwick_request()
{
    CgiText action(velk_get_cgi_parameter("action"));
    jeq_log_message(10, "Got action:  %s", action ? action.get() : "");
    jeq_log_message(10, "Got context: %s", VELK_APPL_CONTEXT);
    jeq_log_message(10, "Got projdir: %s", VELK_ARCHIVE_DIRECTORY);

    auto file = std::make_unique<CifFileObj>(VELK_TABLE_OBJECT_FILE_PATH, READ_MODE, 140, "?", 0, 0);
    auto view = std::make_unique<CifViewObj>(VELK_VIEW_OBJECT_FILE_PATH, VELK_VIEW_NAME, 0);
    auto flags = std::make_unique<QarnUtils>(VELK_QARN_UTILS_FNAME);
    auto dict = std::make_unique<CifBuilder>(VELK_MDATA_DICT_PATH);
    dict->BuildDictionaryList();
    dict->SetContext(VELK_MDATA_DICT_NAME);

    static char block[VELK_TEXT_SIZE], group[VELK_TEXT_SIZE], viewGroup[VELK_TEXT_SIZE];
    // A "new" request names its group in grpid, takes the table file's first block and stores
    // both. Any other action, or none, reads the stored address back, so such a request depends on
    // an earlier one having stored it.
    if (action && std::strcmp(action.get(), "new") == 0) {
        CgiText grpid(velk_get_cgi_parameter("grpid"));
        copy_text(group, grpid.get());
        std::unique_ptr<char[]> first(file->GetBlockName(0));
        copy_text(block, first.get());
        set_current_view_address(VELK_SESSION_PATH, block, group, group);
    } else {
        get_current_view_address(VELK_SESSION_PATH, block, group, viewGroup);
    }

    CifString* display = view->GetGroupDisplayCode(group);
    // A group without a display code gives an empty text here, which fails the G0 test below, so
    // no page is drawn and the caller gets false.
    const std::string displayCode = display != nullptr ? display->Text() : "";
    jeq_log_message(10, "Group display code = %s", displayCode.c_str());

    mail_restart_id_to_current_addresses(flags.get(), VELK_UNIQUE_ID);

    const bool answered = displayCode == "G0";
    if (answered) {
        if (std::strcmp(group, kUploadGroup) == 0) {
            CgiText ufid(velk_get_cgi_parameter("ufid"));
            write_upload_redirect_page(upload_address(ufid.get()));
        } else {
            make_group_form_from_view_t6b(view.get(), dict.get(), file.get(), flags.get(), VELK_SESSION_TMP_PATH,
                                          block, group, VELK_UNIQUE_ID, 1, -1);
        }
    }
    // Closing comes last because the form reads the table file and the flag store while it is
    // drawn. The page is flushed before either is closed.
    std::fflush(stdout);
    file->CloseFile(TblFileObj::MAKE_BIN, 0);
    flags.reset();
    return answered;
}
