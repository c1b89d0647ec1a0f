// The browser scripts of the site: each parses, and each defines the functions that the
// pages of the service call by name.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "TextPatterns.h"

namespace {

std::string Script(const std::string& name) { return velk_test::source_path("site/static/" + name); }

TEST(SiteScripts, EveryScriptParses) {
    for (const char* name : {"group-form.js", "upload-form.js", "category-list.js", "control-frame.js"}) {
        velk_test::RunResult r = velk_test::run_program("/usr/bin/node", {"--check", Script(name)});
        EXPECT_EQ(r.status, 0) << name << "\n" << r.err;
    }
}

TEST(SiteScripts, PagesFindTheFunctionsTheyCall) {
    struct Case {
        const char* script;
        std::vector<const char*> functions;
    };
    const Case cases[] = {
        {"group-form.js", {"submitValidate", "enableAllSubmits", "explainWindow", "maybeBecomeDirty",
                           "certainlyBecomeDirty", "getContactIfDirty", "fieldCopyToSelect", "KeyDown",
                           "InvokeSelect", "AddToTextbox", "doBlur", "HideListBox", "selectBoxKeyDown",
                           "selectBoxKeyUp", "selectBoxKeyPress", "selectMoveToField", "viewModeHack",
                           "validateLabel", "existingQARNRefHack", "validateNumberOnly"}},
        {"upload-form.js", {"uploadProgressStartPolling", "preventBrokenMacFileUpload"}},
        {"category-list.js", {"trace", "getPersistentRef", "getRef", "getRefFromFrame", "getSty",
                              "setDepositButtonText", "changeOneStyle", "persistentGlobalGet",
                              "persistentGlobalSet", "collapseElementDisplay", "expandElementDisplay",
                              "moveHighlightBarTo", "changeAllChildrenClasses", "toggleElementDisplay",
                              "elementDisplayOn", "setupOnFirstLoad", "checkDirtyAndGotoSF", "explainWindow"}},
        {"control-frame.js", {"Display2", "Display3", "Display4", "form_is_modified", "getRef",
                              "getRefFromFrame", "discardChangesOK", "checkDirtyAndGotoURL", "trace"}},
    };
    for (const Case& c : cases) {
        const std::string text = velk_test::read_file(Script(c.script));
        for (const char* function : c.functions) {
            const std::string definition = "(^|\\n)function " + std::string(function) + "\\s*\\(";
            EXPECT_TRUE(velk_test::re_search(text, definition)) << c.script << ": " << function;
        }
    }
    // Flags the pages set or read.
    const std::string form = velk_test::read_file(Script("group-form.js"));
    EXPECT_NE(form.find("var deleteSubmit"), std::string::npos);
    EXPECT_NE(form.find("var viewModeQuestionPending"), std::string::npos);
}

} // namespace
