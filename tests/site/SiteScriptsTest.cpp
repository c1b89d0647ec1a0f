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

// The label check of the group forms, run by node on the form script: a label another frame of
// the entry has, in any letter case or with blanks for its "_", is refused with the alert and the
// field takes its old label again; the field's own label, in any letter case, and a new one pass.
TEST(SiteScripts, TheLabelCheckRefusesAnotherFramesLabelInAnyLetterCase) {
    const struct Case {
        const char* typed;
        bool passes;
    } cases[] = {
        {"selectively_labeled_sample", false},
        {"SELECTIVELY_labeled_Sample", false},
        {"selectively labeled sample", false},
        {"unlabeled_sample", true},
        {"Unlabeled_SAMPLE", true},
        {"unlab_sample_A", true},
    };
    const std::string script =
        "const fs = require('fs'); const vm = require('vm');\n"
        "const alerts = [];\n"
        "const ctx = { window: { alert: (m) => alerts.push(m) },\n"
        "              prevLabels: ['unlabeled_sample', 'selectively_labeled_sample'] };\n"
        "vm.createContext(ctx);\n"
        "vm.runInContext(fs.readFileSync(process.argv[1], 'utf8'), ctx);\n"
        "const field = { value: process.argv[2] };\n"
        "const result = ctx.validateLabel(field, 'unlabeled_sample');\n"
        "process.stdout.write(JSON.stringify([result, field.value, alerts]));\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const velk_test::RunResult r =
            velk_test::run_program("/usr/bin/node", {"-e", script, Script("group-form.js"), c.typed});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string alert = std::string("\"The label ") + c.typed +
                                  " is already in use elsewhere in this entry.\\nLabels must be unique within the entry.\"";
        const std::string expected = c.passes ? std::string("[true,\"") + c.typed + "\",[]]"
                                              : "[false,\"unlabeled_sample\",[" + alert + "]]";
        EXPECT_EQ(r.out, expected);
    }
}

} // namespace
