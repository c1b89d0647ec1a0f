// The upload's report for the depositor and the question before it replaces data already
// entered; the outline of the uploaded NMR-STAR file names what the site did not take, and the
// list that the 2.1 upgrade writes names what it did not translate.
#include "UploadReport.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "CifViewObj.h"
#include "LetterCase.h"
#include "StarReservedWords.h"
#include "WebEscape.h"

namespace {

// The newline is missing from the set because lines come from getline, which strips it. The
// carriage return is in it, so a line ending in CR LF yields the same words as one ending in LF.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// A word's text up to the first blank.
std::string first_word(const std::string& line, std::size_t from)
{
    // A start equal to the line's length is allowed and gives an empty word, as for a bare "data_"
    // with no name after it.
    std::size_t end = from;
    while (end < line.size() && !blank(line[end])) ++end;
    return line.substr(from, end - from);
}

// The category's name for the depositor: its view name, else the name itself.
std::string shown(CifViewObj* view, const std::string& category)
{
    // Without a view, or with an empty view name, the category's own name is shown. Either text is
    // escaped here, so callers must not escape the result again.
    const CifString* name = view != nullptr ? view->GetViewCategory(category.c_str()) : nullptr;
    return html_escape(name != nullptr && name->Length() > 0 ? name->Text() : category);
}

// A label of the upload form as the page quotes it.
std::string quoted(const char* label) { return std::string("\"") + label + "\""; }

// Only 1 takes the singular, so zero reads "0 rows".
std::string rows_text(int n) { return std::to_string(n) + (n == 1 ? " row" : " rows"); }

// The text goes in as HTML, unescaped: callers escape whatever comes from the file before they
// pass it.
void list_item(std::string& html, const std::string& text) { html += "<li>" + text + "</li>\n"; }

// The fields of one line of the upgrade's list of what it left out: its kind ("frame", "tag"
// or "outside"), the 2.1 save frame category, the save frame, the tag and the reason.
std::vector<std::string> tab_fields(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t from = 0;
    // Empty fields are kept, so later fields hold their positions: "tag", tab, "X", tab, tab, "_Y"
    // gives four fields with the third empty.
    for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
        fields.push_back(line.substr(from, tab - from));
    // The rest after the last tab is added even when empty. The result therefore has at least one
    // field, and a caller may read the first without checking the size.
    fields.push_back(line.substr(from));
    return fields;
}

// Stands in for an absent list, so that the loop below can bind to either vector by reference
// without copying.
const std::vector<UpgradeLeftOut> kNothingLeftOut;

// The section naming what the NMR-STAR 2.1 upgrade left out, one line per 2.1 save frame
// category; empty when it left out nothing.
std::string not_translated_report(const std::optional<std::vector<UpgradeLeftOut>>& leftOut)
{
    std::string lines;
    // An absent list means unreadable, which is not the same as an empty one: the depositor gets a
    // line saying so instead of no section at all.
    if (!leftOut)
        list_item(lines, "The list of what the conversion from NMR-STAR 2.1 left out could not be read.");
    for (const UpgradeLeftOut& c : leftOut ? *leftOut : kNothingLeftOut) {
        // The outside mark is tested first because such an entry also has an empty category and
        // would otherwise be called save frames without a category.
        const std::string category = c.outside          ? "outside every save frame"
                                     : c.category.empty() ? "save frames without a category"
                                                          : html_escape(c.category);
        // One category can give two lines, one for whole frames left out and another for single
        // tags.
        if (c.frames) list_item(lines, category + ": not translated");
        if (c.tags.empty()) continue;
        std::string tags;
        for (const std::string& tag : c.tags) tags += (tags.empty() ? "" : ", ") + html_escape(tag);
        list_item(lines, category + ": tags not translated: " + tags);
    }
    return lines.empty() ? "" : "<p>Not translated from NMR-STAR 2.1, and so not taken:</p>\n<ul>\n" + lines + "</ul>\n";
}

// The section naming each framecode that several save frames hold, with the categories of
// those frames; empty when every frame has a framecode of its own.
std::string shared_framecodes_report(const std::vector<SharedFramecode>& shared, CifViewObj* view)
{
    std::string lines;
    for (const SharedFramecode& s : shared) {
        std::string categories;
        for (const std::string& c : s.categories) categories += (categories.empty() ? "" : ", ") + shown(view, c);
        list_item(lines, "<tt>" + html_escape(s.framecode) + "</tt>: " + categories);
    }
    return lines.empty() ? ""
                         : "<p class='upload_error_text'>Save frames that share a framecode, kept as the file "
                           "gives them (an entry names each save frame by a framecode of its own: give "
                           "all but one of them another name on its form):</p>\n<ul>\n" +
                               lines + "</ul>\n";
}

// The line saying which way on the upload took when both boxes were ticked; empty otherwise.
std::string both_ticked_report(const UploadPlan& plan)
{
    if (!plan.choice.bothTicked) return "";
    std::string html = "<p class='upload_error_text'>Both " + quoted(kReplaceEnteredLabel) + " and " +
                       quoted(kKeepEnteredLabel) + " were ticked: " + quoted(kKeepEnteredLabel) + " was taken.";
    // When the upload would have replaced nothing, no category was kept and the advice to upload
    // again is left out.
    if (!plan.kept.empty())
        html += "  To replace the data kept with the file's, tick only " + quoted(kReplaceEnteredLabel) +
                " and upload the file again.";
    return html + "</p>\n";
}

} // namespace

// Works line by line on the file's text, without a parser. A file that cannot be opened gives an
// empty outline, not an error.
StarOutline star_outline(const std::string& path)
{
    StarOutline outline;
    std::ifstream in(path);
    std::string line;
    bool inText = false;
    while (std::getline(in, line)) {
        // A semicolon in the first column both opens and closes a text field. The whole line is
        // passed over, so text inside a value that looks like a tag or a data block is not
        // counted.
        if (!line.empty() && line[0] == ';') {
            inText = !inText;
            continue;
        }
        if (inText) continue;
        std::size_t at = 0;
        while (at < line.size() && blank(line[at])) ++at;
        if (star_words::beginsWith(std::string_view(line).substr(at), star_words::kData)) {
            outline.blocks.push_back(first_word(line, at + star_words::kData.size()));
            continue;
        }
        // Tags count only while exactly one block has been seen, which leaves out those before the
        // first block and those of later ones. Later block names are still collected above.
        if (outline.blocks.size() != 1 || at >= line.size() || line[at] != '_') continue;
        const std::string tag = first_word(line, at + 1);
        // For "_Entry.ID 1" the word is "Entry.ID" and the category "Entry". A tag without a dot,
        // or with nothing before it, names no category.
        const std::size_t dot = tag.find('.');
        if (dot != std::string::npos && dot > 0) outline.categories.insert(tag.substr(0, dot));
    }
    return outline;
}

std::string values_not_kept_items(const std::vector<std::string>& tags)
{
    // Category -> its tags, in the order of first appearance.
    std::vector<std::pair<std::string, std::vector<std::string>>> byCategory;
    // Maps a category to its index in byCategory. An index stays valid when push_back moves the
    // elements, which a pointer would not.
    std::unordered_map<std::string, std::size_t> where;
    std::unordered_set<std::string> seen;
    for (const std::string& tag : tags) {
        if (!seen.insert(tag).second) continue;
        // The leading underscore is optional: "_Entry.ID" has start 1 and dot 6, so the category
        // is the 5 characters "Entry". Without a dot, the rest of the tag serves as the category.
        const std::size_t start = !tag.empty() && tag[0] == '_' ? 1 : 0;
        const std::size_t dot = tag.find('.', start);
        const std::string category = tag.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        // The size is taken before the push below, so a new category is mapped to the place it is
        // about to get.
        auto [at, fresh] = where.try_emplace(category, byCategory.size());
        if (fresh) byCategory.push_back({category, {}});
        byCategory[at->second].second.push_back(tag);
    }
    std::string html;
    for (const auto& [category, list] : byCategory) {
        std::string line = html_escape(category) + ": values not kept: ";
        for (std::size_t i = 0; i < list.size(); ++i) line += (i > 0 ? ", " : "") + html_escape(list[i]);
        list_item(html, line);
    }
    return html;
}

// The pointers refer to elements of categories, so they hold only while the plan lives and that
// vector is not changed. The kept set plays no part here: a category stays in the list after
// KeepEntered.
std::vector<const InsertionPlanEntry*> UploadPlan::Replacing() const
{
    std::vector<const InsertionPlanEntry*> list;
    for (const InsertionPlanEntry& e : categories)
        if (e.fate == InsertionPlanEntry::Taken && e.enteredRows > 0) list.push_back(&e);
    return list;
}

void UploadPlan::KeepEntered(CifViewObj* view)
{
    // A category outside every group of the view is a group of its own.
    const auto group_of = [view](const std::string& category) {
        const CifString* group = view != nullptr ? view->GetViewGroup(category.c_str()) : nullptr;
        // The leading newline keeps an ungrouped category from matching a group that happens to
        // have the same name.
        return group != nullptr && group->Length() > 0 ? std::string(group->Text()) : "\n" + category;
    };
    // Two passes are needed, since a category may stand before the one that marks its group. If A
    // has 5 entered rows and B of the same group has none, both are kept when both are Taken; a
    // category of an untouched group is still taken.
    std::set<std::string> groups;
    for (const InsertionPlanEntry* e : Replacing()) groups.insert(group_of(e->category));
    for (const InsertionPlanEntry& e : categories)
        if (e.fate == InsertionPlanEntry::Taken && groups.count(group_of(e.category)) > 0) kept.insert(e.category);
}

bool UploadPlan::Keeps(const InsertionPlanEntry& e) const
{
    return e.fate == InsertionPlanEntry::Taken && kept.count(e.category) > 0;
}

// Not the plain opposite of Keeps: for a category that is KeptOut or has no session table, both
// are false.
bool UploadPlan::Takes(const InsertionPlanEntry& e) const
{
    return e.fate == InsertionPlanEntry::Taken && !Keeps(e);
}

bool UploadPlan::HasCategoryWithoutTable() const
{
    return std::any_of(categories.begin(), categories.end(),
                       [](const InsertionPlanEntry& e) { return e.fate == InsertionPlanEntry::NoSessionTable; });
}

std::string replacement_question(const UploadPlan& plan, const std::string& fileName, CifViewObj* view)
{
    std::string html = "<div class='upload_question'>\n<p class='upload_error_text'>The file <tt>" +
                       html_escape(fileName) +
                       "</tt> was not taken yet: its data would replace data already entered in this "
                       "session:</p>\n<ul>\n";
    // Lists what Replacing finds, so the question makes sense only when that list is not empty;
    // the caller checks this first.
    for (const InsertionPlanEntry* e : plan.Replacing())
        list_item(html, shown(view, e->category) + ": " + rows_text(e->enteredRows) + " entered, " +
                            rows_text(e->uploadedRows) + " in the file");
    html += "</ul>\n";
    // Either way the file is taken: a session that has no upload of its own yet (a copy, say)
    // needs one to go on.
    html += "<p>To replace them with the file's data, tick " + quoted(kReplaceEnteredLabel) +
            " and upload the file again.  To keep them, and take from the file only the forms that hold no data "
            "yet, tick " + quoted(kKeepEnteredLabel) + " and upload the file again.</p>\n</div>\n";
    return html;
}

EnteredDataChoice entered_data_choice(bool replaceTicked, bool keepTicked)
{
    // Keep is tested first, so it wins when both boxes are ticked, and bothTicked is then set for
    // the report. With neither ticked the way is Ask.
    const EnteredData way = keepTicked ? EnteredData::Keep : replaceTicked ? EnteredData::Replace : EnteredData::Ask;
    return {way, replaceTicked && keepTicked};
}

std::string upload_report(const UploadPlan& plan, const std::string& fileName, CifViewObj* view)
{
    // Each string gathers the list items of one section during a single pass over the plan.
    // Whether it is still empty later decides if the section's heading is written.
    std::string taken, replaced, kept, skipped;
    std::unordered_set<std::string> converted;
    std::vector<std::string> notKept;
    for (const InsertionPlanEntry& e : plan.categories) {
        // Every category of the plan is noted, whatever its fate, in lower case, so that a
        // difference in letter case does not list it again below as not taken by the site.
        converted.insert(lower_case(e.category));
        // This has to come before the switch: a kept category still has the fate Taken and would
        // otherwise be reported as taken and replaced.
        if (plan.Keeps(e)) {
            list_item(kept, shown(view, e.category) + ": the file's " + rows_text(e.uploadedRows) + " not taken");
            continue;
        }
        switch (e.fate) {
        case InsertionPlanEntry::Taken:
            list_item(taken, shown(view, e.category) + ": " + rows_text(e.uploadedRows));
            for (const std::string& column : e.notKept) notKept.push_back("_" + e.category + "." + column);
            // A replaced category is listed twice on purpose: under taken with the file's row
            // count, and under replaced with the count entered before.
            if (e.enteredRows > 0)
                list_item(replaced, shown(view, e.category) + ": " + rows_text(e.enteredRows) + " entered before");
            break;
        case InsertionPlanEntry::KeptOut:
            list_item(skipped, shown(view, e.category) + ": kept as this session has it");
            break;
        case InsertionPlanEntry::NoSessionTable:
            list_item(skipped, html_escape(e.category) + ": the file's " + rows_text(e.uploadedRows) +
                                   " not taken, as this deposition has no such category");
            break;
        }
    }
    // Added after the loop, so that the values not kept follow the skipped categories, grouped in
    // one item per category.
    skipped += values_not_kept_items(notKept);
    for (const std::string& category : plan.outline.categories)
        if (converted.count(lower_case(category)) == 0)
            list_item(skipped, html_escape(category) + ": not taken by this site");
    // Starts at 1 because block 0 is the one that was read. The outline stores block names without
    // their "data_" prefix, so it is put back for display.
    for (std::size_t b = 1; b < plan.outline.blocks.size(); ++b)
        list_item(skipped, "data block <tt>" + std::string(star_words::kData) + html_escape(plan.outline.blocks[b]) +
                               "</tt>: only the file's first data block is read");

    // The paragraph is left open here, and each of the three branches below ends the sentence and
    // closes it.
    std::string html = "<div class='upload_report'>\n<p>The file <tt>" + html_escape(fileName) + "</tt> was taken";
    if (!taken.empty())
        html += ".  Categories and rows taken:</p>\n<ul>\n" + taken + "</ul>\n";
    else if (!kept.empty())
        html += " as this entry's data file; none of its data were taken, as the data already entered were "
                "kept.</p>\n";
    else
        html += ", but it held no data for this deposition.</p>\n";
    if (!replaced.empty()) html += "<p>Data replaced:</p>\n<ul>\n" + replaced + "</ul>\n";
    if (!kept.empty()) html += "<p>Kept as this session holds them:</p>\n<ul>\n" + kept + "</ul>\n";
    html += both_ticked_report(plan);
    if (!skipped.empty()) html += "<p>Skipped:</p>\n<ul>\n" + skipped + "</ul>\n";
    // The plan's default is an empty list, not an absent one, so an upload that went through no
    // upgrade gets no section here.
    html += not_translated_report(plan.notTranslated);
    html += shared_framecodes_report(plan.sharedFramecodes, view);
    return html + "</div>\n";
}

std::optional<std::vector<UpgradeLeftOut>> read_upgrade_left_out(const std::string& path)
{
    std::ifstream in(path);
    // A file that cannot be opened gives no value, while one that opens and is empty gives an
    // empty list, meaning nothing was left out.
    if (!in) return std::nullopt;
    std::vector<UpgradeLeftOut> list;
    std::unordered_map<std::string, std::size_t> at; // category -> its place in the list
    std::unordered_set<std::string> seen;            // category, line end, tag
    std::string line;
    while (std::getline(in, line)) {
        const std::vector<std::string> f = tab_fields(line);
        const bool frame = f[0] == "frame", outside = f[0] == "outside";
        // The tag is the fourth field, so shorter lines are skipped, as are lines of an unknown
        // kind. The reason after it is not used.
        if (f.size() < 4 || (!frame && !outside && f[0] != "tag")) continue;
        // A tab stands in no field: it keeps what stands outside every frame apart.
        const std::string key = outside ? "\t" : f[1];
        // The index is the size before the push, so a new key points at the entry added next.
        // Lines of one category need not be adjacent to end up together.
        const auto [place, added] = at.emplace(key, list.size());
        if (added) list.push_back(UpgradeLeftOut{outside ? "" : f[1], outside, false, {}});
        // Taken only after the push above, which may move the list's elements and would leave an
        // earlier reference dangling.
        UpgradeLeftOut& c = list[place->second];
        if (frame)
            c.frames = true;
        else if (seen.insert(key + "\n" + f[3]).second)
            c.tags.push_back(f[3]);
    }
    // Reaching the end of the file does not set the bad state; a read error does. The part read so
    // far is then dropped, so that a partial list is not shown as complete.
    if (in.bad()) return std::nullopt;
    return list;
}
