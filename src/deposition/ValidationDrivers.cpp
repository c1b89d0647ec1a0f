// The check and validation drivers that the operation driver calls for "precheck" and
// "validate": the syntax check page and the validation report page with its redirect.
#include "ValidationDrivers.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "CifStateObj.h"
#include "FormatChecks.h"
#include "HtmlWriters.h"
#include "PageSkeleton.h"
#include "ValidationReport.h"
#include "VelkGlobals.h"
#include "jeq_misclib.h"

namespace {

// A text handed out by the state object, released with delete[].
struct Text {
    // Takes ownership of p, which must come from new[] or be null, since deleting null does
    // nothing. Copying is deleted because two owners would release the same array twice.
    explicit Text(char* p) : text(p) {}
    ~Text() { delete[] text; }
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    // A null text reads as an empty string, so the drivers can hand it to %s formats and to the
    // syntax check without testing it first.
    const char* c_str() const { return text != nullptr ? text : ""; }
    char* text;
};

const char* return_text()
{
    return VELK_APPL_CONTEXT_TYPE == 4 ? "Continue to Validation" : "Continue to Validation or Deposition";
}

} // namespace

void velk_data_check_drv(const char* ufid, UPD_HANDLE* upd, CifStateObj* sobj)
{
    // The apology page needs both flags to be zero; one imported file, coordinates or structure
    // factors, is enough to go on to the check.
    if (upd->iDATA == 0 && upd->iSF == 0) {
        ht_put_content_type_target(stdout, "_top");
        html_display_open_page(stdout, "DOVY Data Syntax Check", 1);
        html_display_page_title_logo(stdout, "Data Format Check", 1);
        html_display_return_to_session(stdout, ufid, "Continue");
        std::fputs("<center><font size=8>Sorry, unable to up-load your input file  ...</font></center>", stdout);
        jeq_log_message(1, "Unable to open input file");
        html_display_close_page(stdout, 1);
        std::fflush(stdout);
        std::exit(0);
    }
    const Text coords(sobj->GetSessionFormatCoords());
    const Text sf(sobj->GetSessionFormatSF());
    ht_put_content_type_target(stdout, "_top");
    // A result of 1 ends the answer here. Any other result gets the short page below, which holds
    // just the title and the way back to the session.
    if (velk_check_input_data_syntax(stdout, ufid, upd->iDATA, coords.c_str(), "new-entry", upd->iSF, sf.c_str(),
                                     "new-entry-sf", return_text()) == 1)
        return;
    html_display_open_page(stdout, "DOVY Data Syntax Check", 1);
    html_display_page_title_logo(stdout, "Data Format Check", 1);
    html_display_return_to_session(stdout, ufid, return_text());
    html_display_close_page(stdout, 1);
}

void velk_validation_drv(const char* ufid, UPD_HANDLE* upd, CifStateObj* sobj, int syncheck)
{
    const Text coords(sobj->GetSessionFormatCoords());
    const Text sf(sobj->GetSessionFormatSF());
    jeq_log_message(10, "velk-validation-drv: formatType %s formatTypeSF %s", coords.c_str(), sf.c_str());
    // With syncheck 0 the check is not called at all. When it returns 1 the process ends here, so
    // neither the report nor the redirect is written.
    if (syncheck != 0 && velk_check_input_data_syntax(stdout, ufid, upd->iDATA, coords.c_str(), "new-entry", upd->iSF,
                                                      sf.c_str(), "new-entry-sf", "Continue") == 1) {
        jeq_close_log();
        std::fflush(stdout);
        std::exit(0);
    }
    // The two parts are joined without a separator, so the session's scratch path must end in a
    // slash.
    const std::string reportPath = std::string(VELK_SESSION_TMP_PATH) + "validation-report.html";
    FILE* report = std::fopen(reportPath.c_str(), "w");
    if (report == nullptr) {
        jeq_log_message(1, "%s:%d: cannot create %s", __FILE__, __LINE__, reportPath.c_str());
        html_failure_message(stdout, nullptr, "VELK Validation Report", "The validation report could not be written.",
                             1);
        return;
    }
    html_display_open_page(report, "VELK Validation Report", 1);
    html_display_page_title_logo(report, "VELK Validation Report", 1);
    html_display_return_to_session(report, ufid, "Continue");
    // The page goes to the report file because standard output is kept for the redirect. The
    // precheck flag is 1, so the null table file and block are never used for a summary letter.
    mk_validation_report(report, ufid, "NEW-ENTRY", "new-entry", coords.c_str(), "new-entry-sf", sf.c_str(), 1,
                         nullptr, nullptr);
    html_display_close_page(report, 1);
    // Closing writes out the buffered page, so a browser that follows the redirect below finds the
    // finished report.
    std::fclose(report);
    std::fprintf(stdout, "Location: %svalidation-report.html\n\nWindow-target: _top\n\n", VELK_SESSION_REL_TMP_PATH);
    std::fflush(stdout);
}
