// The completeness engine: every value of a category's rows in one saveframe judged against
// the mandatory codes the overrides leave for that saveframe and row, the type patterns and
// the cross-table rules; group completeness averaged over categories and saveframes.
#include "Completeness.h"

#include <regex.h>
#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "CategoryMenu.h"
#include "CategoryTables.h"
#include "CifBuilder.h"
#include "CifFileObj.h"
#include "CifViewObj.h"
#include "CrossTableChecks.h"
#include "DictionaryAnswer.h"
#include "ItemIntegrity.h"
#include "QarnUtils.h"
#include "SessionFramecodes.h"
#include "StarReservedWords.h"
#include "TableCells.h"
#include "UploadInsertion.h"
#include "VelkGlobals.h"
#include "WebEscape.h"
#include "jeq_misclib.h"

namespace {

// The pattern of an item's type, compiled once per category judgement. A whole value must
// match, except for type "text" where a match anywhere is enough; the whole-value test is
// the pattern anchored at both ends, which needs no match positions.
class TypePattern {
public:
    // A null pattern returns before compiling, so compiled_ stays false and Matches accepts any
    // value. Callers may therefore pass an item without an expression.
    TypePattern(const char* pattern, const char* type) {
        if (pattern == nullptr)
            return;
        const bool text = type != nullptr && std::strcmp(type, "text") == 0;
        // The parentheses keep an alternation inside the anchors: "a|b" becomes "^(a|b)$", while
        // "^a|b$" would also accept "ax". Type "text" takes the pattern as it is, so regexec may
        // find it anywhere in the value.
        const std::string source = text ? std::string(pattern) : "^(" + std::string(pattern) + ")$";
        // REG_NOSUB goes with the zero count and null positions that Matches hands to regexec.
        // REG_EXTENDED is needed for the added parentheses to group rather than match literally.
        compiled_ = regcomp(&re_, source.c_str(), REG_EXTENDED | REG_NOSUB) == 0;
    }
    ~TypePattern() {
        // Only an expression that regcomp accepted may be given to regfree.
        if (compiled_)
            regfree(&re_);
    }
    // A copy would share the buffers inside re_, and both destructors would free them.
    TypePattern(const TypePattern&) = delete;
    TypePattern& operator=(const TypePattern&) = delete;
    // An expression that does not compile (or no expression) matches everything.
    bool Matches(const char* value) const { return !compiled_ || regexec(&re_, value, 0, nullptr, 0) == 0; }
    bool Tests() const { return compiled_; }

private:
    regex_t re_{};
    bool compiled_ = false;
};

// The compiled patterns of this process by pattern text and kind of match: every
// category of the menu judges items of the same few dozen types, so each expression is
// compiled once per request rather than once per item and category.
const TypePattern& type_pattern(const char* pattern, const char* type) {
    // The returned references stay valid until the process ends, because entries are never removed
    // and each pattern has its own heap object. ItemFacts relies on this when it keeps a bare
    // pointer.
    static std::map<std::pair<std::string, bool>, std::unique_ptr<TypePattern>> cache;
    static const TypePattern none(nullptr, nullptr);
    if (pattern == nullptr)
        return none;
    const bool text = type != nullptr && std::strcmp(type, "text") == 0;
    // The flag is part of the key because the same expression is compiled unanchored for "text"
    // and anchored for other types. A new key starts with an empty pointer, which the next step
    // fills.
    std::unique_ptr<TypePattern>& held = cache[{pattern, text}];
    if (!held)
        held = std::make_unique<TypePattern>(pattern, text ? "text" : nullptr);
    return *held;
}

// What the judgement needs of one item, looked up once.
struct ItemFacts {
    std::string item;
    DictText defaultValue; // the dictionary default; null without one
    // Fits dereferences this without a test, so it must be set before any judgement.
    // PreparedCategory points it at a cached pattern, or at the one that matches everything when
    // the dictionary has no expression.
    const TypePattern* pattern = nullptr;
    // Stays -1 until UseTable has run, and afterwards for an item whose column the table lacks.
    int column = -1;
    // With codes 4 and 5 a given value does not count as a sign that the row was filled in (see
    // JudgeRow).
    int formCode = 0;
    bool lineBreaks = false; // the pattern judges each line (ItemIntegrity.h)
    bool rulesApply = false;
    bool Fits(const char* value) const {
        return each_line_fits(value, lineBreaks, [this](const char* line) { return pattern->Matches(line); });
    }
};

// Kept as one struct so that JudgeRow can copy the totals before a row and put them all back when
// the row turns out not to count.
struct Counters {
    int mandTotal = 0;
    int optTotal = 0;
    int mandGiven = 0;
    int optGiven = 0;
};

// The codes are copies, so this must run again after each change of overrides in the view. codes
// must already have the size of facts, since entry i belongs to facts[i].
void read_codes(CifViewObj* vobj, const std::vector<ItemFacts>& facts, std::vector<int>& codes) {
    for (std::size_t i = 0; i < facts.size(); ++i)
        codes[i] = vobj->GetItemMandatoryCode(facts[i].item.c_str());
}

// What the judgement of a category needs that stays the same for every saveframe of one
// group computation: the view's items in view order with their dictionary defaults, each
// item's compiled type pattern, form code and cross-table rule, and the item columns of the
// table they were found in. A group computation prepares each category once, not once per
// saveframe.
struct PreparedCategory {
    // The order and size are fixed by the constructor, because a judge's codes are matched to the
    // facts by index.
    std::vector<ItemFacts> facts;
    // Used only to compare addresses in UseTable; the table is not owned.
    ISTable* columnsOf = nullptr; // the table the facts' columns belong to

    // Does the dictionary and view lookups that do not depend on a table or a saveframe. The
    // columns stay unset until UseTable. A category without items gives an empty list, which is
    // later judged as having no mandatory values.
    PreparedCategory(CifBuilder& cb, CifViewObj* vobj, const char* category) {
        std::unique_ptr<ReVarCifArray<CifString>> items(vobj->GetCategoryItems(category));
        facts.resize(items ? items->Length() : 0);
        for (std::size_t i = 0; i < facts.size(); ++i) {
            ItemFacts& f = facts[i];
            f.item = (*items)[static_cast<unsigned>(i)].Text();
            const char* item = f.item.c_str();
            f.defaultValue.reset(cb.GetItemDefaultValue(item));
            DictText regex(cb.GetItemRegex(item));
            DictText type(cb.GetItemType(item));
            // The pattern text and type are released at the end of each pass, but the cache keeps
            // its own copy of the text and the compiled form, so the stored pointer outlives them.
            f.pattern = &type_pattern(regex.get(), type.get());
            f.formCode = vobj->GetItemFormCode(item);
            f.lineBreaks = takes_line_breaks(cb, vobj, item, type.get(), f.formCode);
            f.rulesApply = cross_table_rules_apply(item);
        }
    }

    // The item columns of t (looked up again only when the table object changed).
    void UseTable(ISTable* t) {
        // The comparison is by address, so the columns of a table must keep their places while one
        // PreparedCategory is in use.
        if (t == columnsOf)
            return;
        std::vector<const char*> items;
        for (const ItemFacts& f : facts)
            items.push_back(f.item.c_str());
        const std::vector<int> cols = item_columns(t, items);
        for (std::size_t i = 0; i < facts.size(); ++i)
            facts[i].column = cols[i];
        columnsOf = t;
    }
};

// The judgement of one category in one saveframe (the steps after the fixed answers).
class CategoryJudge {
public:
    CategoryJudge(CifFileObj* fobj, CifViewObj* vobj, QarnUtils* bUtils, const char* blockId,
                  const char* groupName, const char* category, int sfId, CifString* warnMsg,
                  PreparedCategory& prepared, ISTable* t, std::vector<MissingValue>* missing)
        : fobj_(fobj), vobj_(vobj), bUtils_(bUtils), blockId_(blockId), groupName_(groupName),
          category_(category), sfId_(sfId), warnMsg_(warnMsg), t_(t),
          facts_(prepared.facts), codes_(facts_.size(), 0), missingOut_(missing) {
        // The columns are set through the prepared object. facts_ refers to the same list and so
        // sees them, but prepared must outlive the judge.
        prepared.UseTable(t);
    }

    // Walks the live rows, judges those of the saveframe and returns the given share of the
    // mandatory values: 3 given of 4 gives 0.75. Without any mandatory value the result is 1.0.
    // The view keeps the codes of the last override pass, so the caller must roll them back.
    double Run() {
        const std::vector<int> rows = live_rows(t_);
        const int nRow = static_cast<int>(rows.size());
        const int sfCol = t_->GetColumnIndex("Sf_ID");
        // The overrides of this saveframe, so that a pass over a row of another saveframe
        // keeps the codes of the saveframe being judged.
        int currentSf = sfId_;
        // Zero-based position of the row among the rows of this saveframe, not in the table. It is
        // what the overrides and the findings receive.
        int rowInSf = -1;
        int prevSf = -999;
        // These codes matter when the table begins with another saveframe's row. For rows of
        // saveframes 1, 1, 2 and a judgement of 2, the pass j == 0 is skipped before its own
        // override step, and row 2 is judged with the codes read here unless they depend on the
        // row.
        bool rowDependent = vobj_->ApplyManCodeOverrides(fobj_, blockId_, groupName_, currentSf,
                                                         category_, CifViewObj::NO_SAVEFRAME, false);
        read_codes(vobj_, facts_, codes_);
        // The loop goes one pass beyond the rows. With an Sf_ID column, that pass is judged only
        // if the saveframe had no row: its mandatory items then count as missing, so three of them
        // give 0 of 3 instead of the 1.0 of a category with nothing to judge.
        for (int j = 0; j <= nRow; ++j) {
            const bool hasRow = j < nRow;
            if (!hasRow && rowInSf >= 0)
                break;
            const int row = hasRow ? rows[static_cast<std::size_t>(j)] : -1;
            bool laterRow = false;
            if (hasRow && sfCol >= 0) {
                const int id = std::atoi(cell_ptr(t_, sfCol, row));
                if (id != sfId_)
                    continue;
                ++rowInSf;
                // True from the second row of the saveframe on. Only such rows may be dropped
                // again by JudgeRow.
                laterRow = id == prevSf;
                prevSf = id;
                currentSf = id;
            }
            if (j == 0 || rowDependent) {
                // The codes go back to their initial state first, so that overrides applied for
                // one row do not carry over to the next. Overrides that do not depend on the row
                // are applied once and then kept.
                vobj_->rollbackManCodes(CifViewObj::INITIAL_CHECKPOINT);
                if (bUtils_ != nullptr)
                    bUtils_->TempOverrideDestinationFlags(fobj_, blockId_);
                const bool dependent = vobj_->ApplyManCodeOverrides(fobj_, blockId_, groupName_, currentSf,
                                                                    category_, rowInSf, false);
                // The first pass knows its actual row, so its answer replaces the one obtained
                // without a row.
                if (j == 0)
                    rowDependent = dependent;
                read_codes(vobj_, facts_, codes_);
            }
            JudgeRow(row, laterRow, hasRow ? rowInSf : -1);
        }
        const double result =
            counters_.mandTotal >= 1 ? static_cast<double>(counters_.mandGiven) / counters_.mandTotal : 1.0;
        jeq_log_message(10, "Completeness %s rows %d fract %f", category_, nRow, result);
        jeq_log_message(10, "Total Mandatory %d total optional %d input mand %d input opt %d",
                        counters_.mandTotal, counters_.optTotal, counters_.mandGiven, counters_.optGiven);
        jeq_log_message(10, "Missing values %d", missing_);
        // mandGiven grows only for items of code 1, which mandTotal has counted too, so the ratio
        // stays within 1.0 and the cap is a mere guard.
        return result > 1.0 ? 1.0 : result;
    }

private:
    // Notes what keeps the row from counting as complete: a mandatory item without a
    // value, or any value the pattern or a cross-table rule refuses.
    void NoteMissing(const ItemFacts& f, int row, const char* value, bool badPattern, bool refused,
                     const CifString& message) {
        if (missingOut_ == nullptr)
            return;
        MissingValue m;
        m.item = f.item;
        // The index within the saveframe as JudgeRow received it, or -1 when there is no such row.
        m.row = row;
        // A value that fails both tests is reported as a bad pattern. Mandatory is left for items
        // that are absent or hold a null value.
        m.kind = badPattern ? MissingValue::BadPattern
                            : refused ? MissingValue::RuleRefused : MissingValue::Mandatory;
        if (value != nullptr && (badPattern || refused))
            m.value = value;
        m.ruleMessage = message.Text();
        missingOut_->push_back(std::move(m));
    }

    // Adds one row to the totals and findings. A row of -1 stands for no row at all: each value is
    // then null and counts as missing. The row is counted as it is read, and a later row that
    // proves to be blank is taken back at the end.
    void JudgeRow(int row, bool laterRow, int rowInSf) {
        // The totals and the length of the findings list are what the end of the method needs to
        // undo this row.
        const Counters saved = counters_;
        const std::size_t notedBefore = missingOut_ != nullptr ? missingOut_->size() : 0;
        bool nonBlank = false;
        bool invalidData = false;
        bool anyGiven = false;
        for (std::size_t i = 0; i < facts_.size(); ++i) {
            const int code = codes_[i];
            // Items of code 2 enter neither total and give no finding, even when the table holds a
            // value for them.
            if (code == 2)
                continue;
            const ItemFacts& f = facts_[i];
            const char* value = row >= 0 ? cell_ptr(t_, f.column, row) : nullptr;
            const bool present = value != nullptr && value[0] != '\0';
            // Null values skip the pattern: they are treated as missing, not as invalid.
            const bool badPattern = present && !is_null_value(value) && !f.Fits(value);
            // An invalid value counts as mandatory even for an optional item, so it lowers the
            // result: four mandatory values given and one optional value of the wrong form make 4
            // of 5, or 0.8.
            if (code == 1 || badPattern)
                ++counters_.mandTotal;
            else
                ++counters_.optTotal;
            bool missing = !present || badPattern || is_null_value(value);
            bool refused = false;
            CifString message;
            if (present && f.rulesApply) {
                const bool wantMessage = warnMsg_ != nullptr || missingOut_ != nullptr;
                // A refused value is treated as missing even though it fits its pattern. The
                // message is requested only if the caller wants warnings or findings.
                if (!additional_ad_hoc_qarn_checks(fobj_, vobj_, blockId_, f.item.c_str(), value, sfId_,
                                                   wantMessage ? &message : nullptr, true))
                    missing = refused = true;
                // The rule may supply a message whether or not it refuses the value. A later
                // message replaces an earlier one, so the caller ends up with the last.
                if (warnMsg_ != nullptr && message.Length() > 0)
                    *warnMsg_ = message;
            }
            if (missing) {
                // Findings are limited to what lowers the mandatory share. An optional value
                // refused only by a cross-table rule stays out of optGiven but gives no finding.
                if (code == 1 || badPattern)
                    NoteMissing(f, rowInSf, value, badPattern, refused, message);
                ++missing_;
                // Rejected text that does not begin like a null value still shows that someone
                // filled in the row, so a later row holding it is kept and its error counts.
                if (present && value[0] != '?' && value[0] != '.' && !invalidData) {
                    invalidData = true;
                    nonBlank = true;
                }
                continue;
            }
            ++(code == 1 ? counters_.mandGiven : counters_.optGiven);
            anyGiven = true;
            const char* def = f.defaultValue.get();
            // A value equal to the dictionary default says nothing about whether the row was used,
            // so it counts as given but does not make the row non-blank.
            if (f.formCode != 4 && f.formCode != 5 && (def == nullptr || std::strcmp(value, def) != 0))
                nonBlank = true;
        }
        // Drops a later row that holds nothing beyond defaults. With three mandatory items, a
        // first row with two given and a second with one default, the result stays 2 of 3 instead
        // of falling to 3 of 6. The first row of a saveframe is never dropped.
        if (laterRow && (!nonBlank || (!invalidData && !anyGiven))) {
            counters_ = saved;
            if (missingOut_ != nullptr)
                missingOut_->resize(notedBefore);
        }
    }

    CifFileObj* fobj_;
    CifViewObj* vobj_;
    QarnUtils* bUtils_;
    const char* blockId_;
    const char* groupName_;
    const char* category_;
    int sfId_;
    CifString* warnMsg_;
    ISTable* t_;
    // Must be declared before codes_, whose initializer takes its size from this list.
    const std::vector<ItemFacts>& facts_;
    std::vector<int> codes_;
    Counters counters_;
    // Feeds only the log, not the result.
    int missing_ = 0;
    // Null when the caller wants no findings. The list belongs to the caller and is only appended
    // to, apart from the notes of a dropped row.
    std::vector<MissingValue>* missingOut_;
};

// The saveframe instances of a group's first table in order of first appearance.
std::vector<std::pair<int, std::string>> saveframes_of(CifViewObj* vobj, ISTable* t,
                                                       const char* category) {
    const int sfCol = t->GetColumnIndex("Sf_ID");
    int nameCol = -1;
    std::unique_ptr<ReVarCifArray<CifString>> names(t->GetColumnNames());
    for (unsigned c = 0; names && c < names->Length(); ++c) {
        // The view knows items by their full name, so the table's bare column name is given its
        // category again. If several columns name frames, the last one is used.
        const std::string item = std::string("_") + category + "." + (*names)[c].Text();
        if (names_frames(vobj, item.c_str()))
            nameCol = static_cast<int>(c);
    }
    std::vector<std::pair<int, std::string>> list;
    std::unordered_set<int> listed;
    bool first = true;
    int previous = 0;
    for (int row : live_rows(t)) {
        const int id = std::atoi(cell_ptr(t, sfCol, row));
        // The comparison with the previous row spares a set lookup within a run of equal ids, and
        // the set catches ids that come back later: 1, 1, 2, 1 gives the list 1, 2.
        if ((first || id != previous) && listed.insert(id).second) {
            const char* name = cell_ptr(t, nameCol, row);
            list.emplace_back(id, nameCol >= 0 && name[0] != '\0' ? name : "unnamed");
        }
        first = false;
        previous = id;
    }
    return list;
}

// Skips the ten characters of the prefix, so "chem_comp_ATP" is shown as "ATP". The pointer refers
// to the text of name and is valid only as long as that string is unchanged. A name shorter than
// the prefix simply compares unequal.
const char* shown_name(const std::string& name) {
    return name.compare(0, 10, "chem_comp_") == 0 ? name.c_str() + 10 : name.c_str();
}

bool word_in_piece(const char* piece, const char* word) {
    const char* at = std::strstr(piece, word);
    if (at == nullptr)
        return false;
    // The start of the piece is as good as a blank before the word, but a blank or line end must
    // really follow it: "ATOM 1" passes and "ATOMS" does not.
    const bool before = at == piece || std::strchr(" \t\r\n", at[-1]) != nullptr;
    const char after = at[std::strlen(word)];
    // strchr also finds the terminating null of its list, so the end of the piece has to be ruled
    // out separately.
    return before && after != '\0' && std::strchr("\n\r \t", after) != nullptr;
}

bool file_has_word(const char* fName, const char* word) {
    // The holder closes the file on each way out, including the early return on a match.
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(fName, "r"), &std::fclose);
    if (f == nullptr) {
        jeq_log_message(1, "Can't open file '%s' for reading: %s\n", fName, std::strerror(errno));
        return false;
    }
    char piece[1024];
    // fgets reads at most 1023 characters at a time, so a longer line is tested in several pieces.
    while (std::fgets(piece, sizeof piece, f.get()) != nullptr)
        if (word_in_piece(piece, word))
            return true;
    return false;
}

} // namespace

namespace {

// The uploads still needed, named as the upload page names their kinds.
void note_missing_uploads(std::vector<MissingValue>& missing, bool coords, bool consts, bool qarn,
                          bool shifts) {
    const struct {
        bool needed;
        const char* text;
    } kinds[] = {
        {qarn, "An NMR-STAR data file has not been uploaded yet."},
        {shifts, "An NMR-STAR file of assigned chemical shifts has not been uploaded yet."},
        {coords, "A coordinate file has not been uploaded yet."},
        {consts, "A constraints file has not been uploaded yet."},
    };
    for (const auto& k : kinds)
        if (k.needed)
            missing.push_back({"_Upload_data.Data_file_name", -1, MissingValue::Mandatory, "", k.text});
}

// The category's completeness for one saveframe; prepared is built on first use and kept
// by the caller for the next saveframe.
double category_completeness(CifBuilder& cb, CifFileObj* fobj, CifViewObj* vobj, QarnUtils* bUtils,
                             const char* blockId, const char* groupName, const char* category,
                             int sfIdToCheck, CifString* warnMsg,
                             std::unique_ptr<PreparedCategory>& prepared,
                             std::vector<MissingValue>* missing = nullptr) {
    vobj->checkpointManCodes("compute_view_category_completeness_for_sf");
    // Uploads are judged by the kinds still needed, not by the rows of the table. The flags are
    // tested one by one because the return value of uploads_satisfied leaves the chemical shifts
    // out.
    if (std::strcmp(category, "Upload_data") == 0) {
        bool coords = false, consts = false, qarn = false, shifts = false;
        uploads_satisfied(fobj, blockId, coords, consts, qarn, shifts);
        if (missing != nullptr)
            note_missing_uploads(*missing, coords, consts, qarn, shifts);
        return coords || consts || qarn || shifts ? 0.5 : 1.0;
    }
    // This comes before the table lookup, so a category of code 2 is complete even if the entry
    // has no table for it.
    if (vobj->GetCategoryMandatoryCode(category) == 2)
        return 1.0;
    ISTable* t = fobj != nullptr ? fobj->GetTablePtr(blockId, category) : nullptr;
    if (t == nullptr) {
        if (missing != nullptr)
            missing->push_back({std::string("_") + category, -1, MissingValue::Mandatory, "",
                                "The entry has no table for this category."});
        return 0.0;
    }
    if (!prepared)
        prepared = std::make_unique<PreparedCategory>(cb, vobj, category);
    return CategoryJudge(fobj, vobj, bUtils, blockId, groupName, category, sfIdToCheck, warnMsg,
                         *prepared, t, missing)
        .Run();
}

} // namespace

double compute_view_category_completeness_for_sf(CifBuilder& cb, [[maybe_unused]] FILE* fp,
                                                 CifFileObj* fobj, CifViewObj* vobj,
                                                 QarnUtils* bUtils, const char* blockId,
                                                 const char* groupName, const char* category,
                                                 int sfIdToCheck, CifString* warnMsg) {
    // Lives for this call only, so each call looks up the category's items again. Use the group
    // functions to judge many saveframes. The mandatory codes are not rolled back here.
    std::unique_ptr<PreparedCategory> prepared;
    return category_completeness(cb, fobj, vobj, bUtils, blockId, groupName, category, sfIdToCheck,
                                 warnMsg, prepared);
}

namespace {

// The mark of a saveframe entry in the category list: a cross names what is missing.
void write_saveframe_mark(FILE* menu, CifViewObj* vobj, const SaveframeFindings& found) {
    const char* home = VELK_HOME_PATH;
    if (found.complete) {
        std::fprintf(menu, "    <img myname=img_E border=0 src=\"%sicons/check.gif\" alt=\"\">\n", home);
        return;
    }
    // The summary contains view labels and messages and is written into a quoted attribute, so it
    // must be escaped.
    const std::string what = html_escape(missing_summary(vobj, found));
    std::fprintf(menu, "    <img myname=img_E border=0 src=\"%sicons/nocheck.gif\" alt=\"\" title=\"%s\">\n",
                 home, what.c_str());
}

// Whether the entry must hold data of the group: its mandatory code as the overrides leave it
// for the entry (an optional group becomes mandatory, say, when the entry interview says
// that coupling constants were measured).
bool group_demanded(CifFileObj* fobj, CifViewObj* vobj, QarnUtils* bUtils, const char* blockId,
                    const char* groupName) {
    // Starts from the initial codes and returns to them, so any overrides the caller had applied
    // are gone afterwards. It must therefore run before the codes of a saveframe are set up.
    vobj->rollbackManCodes(CifViewObj::INITIAL_CHECKPOINT);
    if (bUtils != nullptr)
        bUtils->TempOverrideDestinationFlags(fobj, blockId);
    vobj->ApplyManCodeOverrides(fobj, blockId, groupName);
    const CifString* code = vobj->GetGroupMandatoryCode(groupName);
    // A group without a code counts as demanded. The answer is taken before the rollback, which
    // would restore the code the overrides have changed.
    const bool demanded = code == nullptr || code->Text()[0] == 'Y' || code->Text()[0] == 'y';
    vobj->rollbackManCodes(CifViewObj::INITIAL_CHECKPOINT);
    return demanded;
}

// Whether some table of the group holds a value of the depositor's own in the saveframe.
bool saveframe_entered(CifBuilder& cb, CifFileObj* fobj, const char* blockId, ReVarCifArray<CifString>& categories,
                       int sfId) {
    // Stops at the first table with an entered row; categories without a table are passed over.
    // fobj must not be null, which group_completeness has settled by finding its first table.
    for (unsigned c = 0; c < categories.Length(); ++c) {
        ISTable* t = fobj->GetTablePtr(blockId, categories[c].Text());
        if (t != nullptr && entered_rows(cb, t, categories[c].Text(), sfId) > 0)
            return true;
    }
    return false;
}

// compute_view_group_completeness with the findings of every saveframe in *findings.
double group_completeness(CifBuilder& cb, FILE* fp, CifFileObj* fobj, CifViewObj* vobj, QarnUtils* bUtils,
                          const char* blockId, const char* groupName, CifString* warnMsg, FILE* printingMenu,
                          char* ufid, std::vector<SaveframeFindings>* findings) {
    vobj->checkpointManCodes("compute_view_group_completeness");
    std::unique_ptr<ReVarCifArray<CifString>> categories(vobj->GetGroupCategories(groupName));
    if (!categories || categories->Length() == 0)
        return 1.0;
    const char* firstCategory = (*categories)[0].Text();
    ISTable* first = fobj != nullptr ? fobj->GetTablePtr(blockId, firstCategory) : nullptr;
    // Without the first category's table there are no saveframes to judge and the group counts as
    // complete. A missing table of another category instead gives that category 0.0 in each
    // saveframe it is judged for.
    if (first == nullptr)
        return 1.0;
    const std::vector<std::pair<int, std::string>> saveframes = saveframes_of(vobj, first, firstCategory);
    // An empty optional group is complete and writes no menu block. An empty mandatory group goes
    // on, writes a block without entries and returns 0.0.
    if (saveframes.empty() && !group_demanded(fobj, vobj, bUtils, blockId, groupName))
        return 1.0;
    const std::string g = despacify(CifString(groupName)).Text();
    const std::string home = VELK_HOME_PATH;
    const std::string sessionId = url_encode(ufid != nullptr ? ufid : "");
    // The opening of each link goes to fp when there is one, the rest of the entry to
    // printingMenu. The two form one anchor only when both are the same stream, as
    // group_completeness_findings arranges.
    FILE* linkStream = fp != nullptr ? fp : printingMenu;
    if (printingMenu != nullptr)
        std::fprintf(printingMenu,
                     "      </nobr>\n        <div style='display: none; padding-left:0px; margin-left:0px; "
                     "background-color:transparent;' id=\"%s_grp_block\">\n          <ul "
                     "style='list-style-type: none; padding-left:0px; margin-left:0px'>\n",
                     g.c_str());
    // Each category of each saveframe carries an equal share; no saveframe gives 0.0.
    const double share = saveframes.empty() ? 0.0
                                            : 1.0 / (static_cast<double>(categories->Length()) *
                                                     static_cast<double>(saveframes.size()));
    // Sum of completeness times share. With 4 categories and 2 saveframes the share is 0.125, and
    // one category at 0.5 among seven complete ones gives 0.9375.
    double result = 0.0;
    // Runs parallel to the categories. Each entry is built when its category is first judged and
    // is then reused for the following saveframes.
    std::vector<std::unique_ptr<PreparedCategory>> prepared(categories->Length());
    // An optional group holds saveframes the depositor never touched (the default entry's
    // empty rows): those are complete, as an optional group without rows is.
    const bool demanded = saveframes.empty() || group_demanded(fobj, vobj, bUtils, blockId, groupName);
    // The menu names what is missing, so it gathers the findings too.
    std::vector<SaveframeFindings> own;
    // The caller's list is used if given, otherwise a local one when a menu is written. With
    // neither, the judgement is told to gather nothing.
    std::vector<SaveframeFindings>* found = findings != nullptr ? findings : printingMenu != nullptr ? &own : nullptr;
    for (const auto& [sfId, name] : saveframes) {
        SaveframeFindings here;
        here.sfId = sfId;
        here.name = name;
        // Each saveframe starts from the initial codes, so that the overrides of the one before do
        // not add to its own.
        vobj->rollbackManCodes(CifViewObj::INITIAL_CHECKPOINT);
        if (bUtils != nullptr)
            bUtils->TempOverrideDestinationFlags(fobj, blockId);
        vobj->ApplyManCodeOverrides(fobj, blockId, groupName, sfId);
        if (printingMenu != nullptr) {
            std::fprintf(printingMenu,
                         "   <div style='display: block; padding-left:0px; margin-left:0px; "
                         "background-color:transparent;' id='%s_inst_%d'>\n",
                         g.c_str(), sfId);
            std::fprintf(printingMenu, "    <li myname=A style='display: block; %s'><nobr>\n", li_style_stuff);
            std::fprintf(printingMenu,
                         "<img myname=img_B id='%s_img' src=\"%sicons/plusminus_whitespace.gif\" "
                         "alt=\"check\">\n",
                         g.c_str(), home.c_str());
        }
        // The tables are searched for entered data only if the group is optional; in a demanded
        // group each saveframe is judged.
        const bool untouched = !demanded && !saveframe_entered(cb, fobj, blockId, *categories, sfId);
        // Adds what a completeness of 1.0 in each category would add, and leaves the saveframe
        // without findings.
        for (unsigned c = 0; c < categories->Length() && untouched; ++c)
            result += share;
        for (unsigned c = 0; c < categories->Length() && !untouched; ++c) {
            // A fresh message for each category keeps one without a warning from erasing the
            // warning of an earlier one.
            CifString message;
            const double v = category_completeness(cb, fobj, vobj, bUtils, blockId, groupName,
                                                   (*categories)[c].Text(), sfId,
                                                   warnMsg != nullptr ? &message : nullptr, prepared[c],
                                                   found != nullptr ? &here.missing : nullptr);
            result += v * share;
            // One category below the limit makes the whole saveframe incomplete, and no later
            // category resets it.
            if (v < CATEGORY_COMPLETE)
                here.complete = false;
            if (warnMsg != nullptr && message.Length() > 0)
                *warnMsg = message;
        }
        if (printingMenu != nullptr) {
            std::fprintf(linkStream, "<A HREF=\"javascript:checkDirtyAndGotoSF( '%s', '%s', %d, '%s_inst_%d' );\"\n",
                         sessionId.c_str(), groupName, sfId, g.c_str(), sfId);
            std::fputs("        >\n", printingMenu);
            // The mark can be written only now, since it depends on the findings of all the
            // saveframe's categories.
            write_saveframe_mark(printingMenu, vobj, here);
            std::fprintf(printingMenu, "    %s</A>\n", html_escape(shown_name(name)).c_str());
            std::fputs("      </nobr>\n    </li>\n    </div>\n", printingMenu);
        }
        // This moves the findings away, so it has to come after the menu entry that reads them.
        if (found != nullptr)
            found->push_back(std::move(here));
    }
    if (printingMenu != nullptr)
        std::fputs("   </ul>\n  </div>\n", printingMenu);
    // Leaves the view with its initial codes for the next group.
    vobj->rollbackManCodes(CifViewObj::INITIAL_CHECKPOINT);
    return result;
}

} // namespace

double compute_view_group_completeness(CifBuilder& cb, FILE* fp, CifFileObj* fobj,
                                       CifViewObj* vobj, QarnUtils* bUtils, const char* blockId,
                                       const char* groupName, CifString* warnMsg,
                                       FILE* printingMenu, char* ufid) {
    // No findings are handed back, but with a menu they are still gathered inside for the titles
    // of the crosses.
    return group_completeness(cb, fp, fobj, vobj, bUtils, blockId, groupName, warnMsg, printingMenu, ufid,
                              nullptr);
}

double group_completeness_findings(CifBuilder& cb, CifFileObj* fobj, CifViewObj* vobj,
                                   QarnUtils* bUtils, const char* blockId, const char* groupName,
                                   std::vector<SaveframeFindings>* findings, FILE* printingMenu,
                                   char* ufid) {
    // The menu also serves as the link stream; without a menu nothing is written. No warning is
    // returned, but the rule messages still reach the findings.
    return group_completeness(cb, printingMenu, fobj, vobj, bUtils, blockId, groupName, nullptr, printingMenu,
                              ufid, findings);
}

// Lists each distinct shortcoming once, in the order found. Two labels A and B, the second with an
// invalid value, give "Missing: A; B (invalid value)". No findings give an empty string.
std::string missing_summary(CifViewObj* vobj, const SaveframeFindings& findings) {
    std::string text;
    std::unordered_set<std::string> named;
    for (const MissingValue& m : findings.missing) {
        std::string what;
        // A mandatory item of a saveframe without rows also has row -1 but carries no message, so
        // it falls through to its label.
        if (m.kind == MissingValue::Mandatory && m.row < 0 && !m.ruleMessage.empty())
            what = m.ruleMessage; // an upload still needed, or a table the entry lacks
        else if (const CifString* label = vobj->GetViewItem(m.item.c_str()); label != nullptr && label->Length() > 0)
            what = label->Text();
        else
            what = m.item;
        if (m.kind == MissingValue::BadPattern)
            what += " (invalid value)";
        // Compared with the suffix included: an item missing in three rows is named once, but one
        // that is missing in one row and invalid in another appears in both forms.
        if (!named.insert(what).second)
            continue;
        text += text.empty() ? "Missing: " : "; ";
        text += what;
    }
    return text;
}

bool uploads_satisfied(CifFileObj* fobj, const char* blockId, bool& needCoords, bool& needConsts,
                       bool& needQARN, bool& needShifts) {
    // Cleared first so that the return without an interview table leaves definite answers.
    needCoords = needConsts = needQARN = needShifts = false;
    ISTable* interview = fobj != nullptr ? fobj->GetTablePtr(blockId, "Entry_interview") : nullptr;
    if (interview == nullptr)
        return true;
    const std::vector<int> interviewRows = live_rows(interview);
    const int qoxCol = interview->GetColumnIndex("QOX_deposition");
    // Only the first live row of the interview decides, and the test for an empty list must come
    // before that row is used.
    if (qoxCol >= 0 && !interviewRows.empty() &&
        strcasecmp(cell_ptr(interview, qoxCol, interviewRows[0]), "yes") == 0)
        needCoords = needConsts = needShifts = true;
    if (SMALL_MOLECULE_SITE)
        needCoords = needConsts = true;
    // Once there is an interview table, an NMR-STAR file is needed whatever the answers are.
    needQARN = true;
    ISTable* uploads = fobj->GetTablePtr(blockId, "Upload_data");
    const int col = uploads != nullptr ? uploads->GetColumnIndex("Data_file_Sf_category") : -1;
    // Upload rows can only clear a need, so neither their order nor repeated uploads of a kind
    // matter.
    for (int row : live_rows(uploads)) {
        const char* kind = cell_ptr(uploads, col, row);
        if (std::strcmp(kind, "Coordinate File") == 0)
            needCoords = false;
        if (std::strcmp(kind, "Constraints File") == 0)
            needConsts = false;
        // The kind may contain more text around the words searched for here, and one that contains
        // both this and the chemical shift wording clears both needs.
        if (std::strstr(kind, "NMR-STAR") != nullptr)
            needQARN = false;
        if (std::strstr(kind, "Assigned NMR chemical shift") != nullptr)
            needShifts = false;
    }
    // The need for chemical shifts is not part of this result; a caller that cares must read
    // needShifts.
    return !needCoords && !needConsts && !needQARN;
}

// One line with ATOM as a separate word is enough, wherever it stands in the line. A file that
// cannot be opened gives false.
bool fileIsProbablyPDB(const char* fName) { return file_has_word(fName, "ATOM"); }

// The temporary string supplies null-terminated text for the search and lives until the call has
// returned.
bool fileIsProbablySTAR(const char* fName) { return file_has_word(fName, std::string(star_words::kLoop).c_str()); }
