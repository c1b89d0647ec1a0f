// What an NMR-STAR upload did, for the depositor: the categories and rows it took, what it
// skipped (data blocks after the first, categories the site does not take, values of taken
// categories it does not keep), what it replaced or kept as entered, the framecodes several save
// frames share, and the question asked before it replaces data already entered.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "SessionFramecodes.h"
#include "UploadInsertion.h"
#include "UploadState.h"

class CifViewObj;

// The outline of an NMR-STAR file: its data blocks and the categories of its tags, read
// without parsing the values (text fields are passed over).
struct StarOutline {
    std::vector<std::string> blocks;
    std::set<std::string> categories; // of the first data block
};
StarOutline star_outline(const std::string& path);

// What the site's NMR-STAR 2.1 upgrade left out of an upload, by 2.1 save frame category: its
// whole frames, or some of their tags.
struct UpgradeLeftOut {
    std::string category;          // the 2.1 save frame category
    bool outside = false;          // tags that stand outside every save frame, not a category
    bool frames = false;           // whole save frames of the category were left out
    std::vector<std::string> tags; // the 2.1 tags left out, each once, in file order
};
// The list that the upgrade writes beside its input (N.err), by category in file order; no
// value when the list cannot be read.
std::optional<std::vector<UpgradeLeftOut>> read_upgrade_left_out(const std::string& path);

// What one upload brings, judged before it is inserted.
struct UploadPlan {
    std::vector<InsertionPlanEntry> categories;
    StarOutline outline;
    // For an NMR-STAR 2.1 upload, what its upgrade left out (no value: the list is unreadable).
    std::optional<std::vector<UpgradeLeftOut>> notTranslated = std::vector<UpgradeLeftOut>{};
    // Framecodes that several save frames of the entry hold once the upload is in: taken as
    // the file gives them, and named for the depositor.
    std::vector<SharedFramecode> sharedFramecodes;
    // Categories that keep the session's rows instead of the upload's.
    std::set<std::string> kept;
    // What the depositor chose for data already entered, as the report tells it.
    EnteredDataChoice choice;
    // Categories whose rows already entered in the session the upload would replace.
    std::vector<const InsertionPlanEntry*> Replacing() const;
    // The depositor keeps the data already entered: every category the upload would replace
    // keeps the session's rows, and so does every other category of its group, whose frames
    // and rows belong with them (a renamed frame keeps its name, a kept loop its frame).
    void KeepEntered(CifViewObj* view);
    bool Keeps(const InsertionPlanEntry& e) const;
    // Whether the upload's rows of the category enter the session.
    bool Takes(const InsertionPlanEntry& e) const;
    // Whether a category of the upload with rows has no table in the session, so that its rows
    // cannot be taken (the insertion's result is 0 for it while it takes the others).
    bool HasCategoryWithoutTable() const;
};

// The question for the depositor when the upload would replace data already entered and no
// way on was chosen: the categories and their rows, and the two ways on, replacing them or
// keeping them (the upload is not taken). HTML.
std::string replacement_question(const UploadPlan& plan, const std::string& fileName, CifViewObj* view);

// The values of an upload the site does not keep, for the report's skipped part: one list item
// per category, "Category: values not kept: _Category.A, _Category.B", with the tags
// ("_Category.Item") in the order given, each once, and categories in the order of their first
// tag. HTML, escaped.
std::string values_not_kept_items(const std::vector<std::string>& tags);

// The report of a taken upload: categories and rows taken, replaced, kept as entered and
// skipped, the framecodes several save frames share, and which way on it took when both were
// ticked. HTML.
std::string upload_report(const UploadPlan& plan, const std::string& fileName, CifViewObj* view);

// The names of the form fields with which the depositor lets an upload replace data already
// entered, or has it keep them and take the rest ("yes"), and the texts of their tick boxes.
inline constexpr const char* kReplaceEnteredField = "replace_entered_data";
inline constexpr const char* kKeepEnteredField = "keep_entered_data";
inline constexpr const char* kReplaceEnteredLabel = "Replace the data already entered";
inline constexpr const char* kKeepEnteredLabel = "Keep the data already entered";

// The choice of a request that ticked these boxes. Both ticked keep the data already entered,
// which loses nothing the depositor typed; the report then says so.
EnteredDataChoice entered_data_choice(bool replaceTicked, bool keepTicked);
