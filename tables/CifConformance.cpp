// Dictionary conformance checks: one pass over the data blocks and tables, each column
// tested against the dictionary rows that name its item, each finding one log line.
#include "CifConformance.h"

#include "CifString.h"
#include "CifTextLayout.h"
#include "ISTable.h"

#include <regex.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* const LOG_NAME = "Diagnostics.log";

// A compiled extended regular expression, released with the holder.
class Regex {
public:
    // regcomp reports success with 0. The result is kept because a failed compile leaves nothing
    // that regfree may release, so the destructor tests it first.
    explicit Regex(const std::string& pattern)
        : _ok(regcomp(&_re, pattern.c_str(), REG_EXTENDED) == 0) {}
    ~Regex() {
        if (_ok) {
            regfree(&_re);
        }
    }
    // A copy would hold the same compiled buffers, and both destructors would free them. ItemRules
    // therefore holds the expression through a unique_ptr.
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;
    bool ok() const { return _ok; }
    // First match of the pattern in text: false when none.
    bool Match(const char* text, regmatch_t& m) const { return regexec(&_re, text, 1, &m, 0) == 0; }

private:
    regex_t _re;
    bool _ok;
};

// Turns a failed read into empty text: a negative column, a nonzero result from GetCell or a null
// pointer. The positions in Dictionary are -1 for a column that does not exist, so callers pass
// them on untested.
std::string CellText(ISTable* t, int col, int row) {
    const char* text = "";
    if (col < 0 || t->GetCell(&text, col, row) != 0 || text == nullptr) {
        return "";
    }
    return text;
}

// Rows of t whose named columns hold the values, in ascending row order; through the
// named index when one is given, else through an automatic one.
std::vector<int> FindRows(ISTable* t, const char* indexName,
                          std::initializer_list<const char*> columns,
                          std::initializer_list<std::string> values) {
    std::vector<int> found;
    // A missing table counts as one without matching rows, so callers can loop over the result
    // directly.
    if (t == nullptr) {
        return found;
    }
    // Names and values are paired by position: the first value is looked for in the first column,
    // and so on. Both lists need the same length and order.
    ReVarCifArray<CifString> names, keys;
    for (const char* c : columns) {
        names.Add(CifString(c));
    }
    for (const std::string& v : values) {
        keys.Add(CifString(v.c_str()));
    }
    int err = 0;
    // Search hands over a newly made row list, which the unique_ptr frees once the numbers are
    // copied. Note the argument order: values come before column names.
    std::unique_ptr<ReVarPCifArray<int>> rows(
        indexName != nullptr ? t->Search(CifString(indexName), keys, names, err)
                             : t->Search(keys, names, err));
    if (rows != nullptr && err >= 0) {
        for (unsigned i = 0; i < rows->Length(); ++i) {
            found.push_back((*rows)[i]);
        }
    }
    return found;
}

// Gives -1 for a missing table, because Dictionary looks up its positions before HasTables has
// tested the pointers.
int IndexOf(ISTable* t, const char* column) {
    return t == nullptr ? -1 : t->GetColumnIndex(column);
}

void Line(std::ofstream& log, const std::string& text) {
    log << text << std::endl;
}

// Does nothing for a null table, which lets the Dictionary constructor run on an incomplete
// dictionary and leaves the reporting to HasTables.
void CreateIndex(ISTable* t, const char* name, std::initializer_list<const char*> columns) {
    if (t == nullptr) {
        return;
    }
    ReVarCifArray<CifString> names;
    for (const char* c : columns) {
        names.Add(CifString(c));
    }
    t->CreateIndex(CifString(name), names, 0);
}

// The dictionary tables of the item checks (from the dictionary's current block) and
// the positions of the columns read from them.
struct Dictionary {
    // Collects pointers that may be null, so HasTables has to follow before the checks rely on
    // them. The tables stay with the store; nothing here deletes them.
    explicit Dictionary(CifTableStore& x) {
        const char* block = x.GetDataBlock();
        item = x.GetTablePtr(block, "item");
        itemLinked = x.GetTablePtr(block, "item_linked");
        itemType = x.GetTablePtr(block, "item_type");
        itemTypeList = x.GetTablePtr(block, "item_type_list");
        itemRange = x.GetTablePtr(block, "item_range");
        itemEnumeration = x.GetTablePtr(block, "item_enumeration");
        categoryKey = x.GetTablePtr(block, "category_key");
        // RulesOf and CheckMandatoryItems search by the name index0, with the same columns in the
        // same order as given here. A change to either side must be made to both.
        CreateIndex(itemLinked, "index0", {"child_name"});
        CreateIndex(item, "index0", {"category_id", "mandatory_code"});
        parentName = IndexOf(itemLinked, "parent_name");
        itemName = IndexOf(item, "name");
        typeCode = IndexOf(itemType, "code");
        construct = IndexOf(itemTypeList, "construct");
        maximum = IndexOf(itemRange, "maximum");
        minimum = IndexOf(itemRange, "minimum");
        value = IndexOf(itemEnumeration, "value");
        keyName = IndexOf(categoryKey, "name");
    }

    ISTable *item, *itemLinked, *itemType, *itemTypeList, *itemRange, *itemEnumeration,
        *categoryKey;
    int parentName, itemName, typeCode, construct, maximum, minimum, value, keyName;
};

struct Range {
    // Bounds stay as text because the item's type decides later whether they are compared as int
    // or double, and because an open bound has no number.
    std::string minimum;
    std::string maximum;
};

// What the dictionary says of one item.
struct ItemRules {
    std::string name;   // "_table.column"
    std::string parent; // parent item name, empty for none
    // Null when the item has no parent or the parent's table is absent from the data block;
    // CheckValue then skips the parent test.
    ISTable* parentTable = nullptr;
    std::string parentKeyword;
    bool typed = false; // the item has an item_type row
    std::string type;
    // Null when the type has no construct row or its expression does not compile; CheckValue then
    // skips the pattern test.
    std::unique_ptr<Regex> pattern;
    std::vector<Range> ranges;
    std::vector<std::string> enumeration;
};

bool IsOpen(const std::string& bound) {
    return is_null_value(bound);
}

// Whole-text conversions as strtol and strtod make them: what is not a number is 0.
int ToInt(const std::string& s) {
    // strtol stops at the first character that does not fit, so "12.7" gives 12. The cast through
    // unsigned keeps the low bits: with a 64-bit long and a 32-bit int, 4294967297 becomes 1.
    long v = std::strtol(s.c_str(), nullptr, 10);
    return static_cast<int>(static_cast<unsigned int>(v));
}

double ToDouble(const std::string& s) {
    return std::strtod(s.c_str(), nullptr);
}

template <class Number>
bool InRange(Number v, const Range& r, Number (*convert)(const std::string&)) {
    // Open bounds are sorted out before any conversion, since their text would otherwise be read
    // as a number and act as a real limit.
    bool noMin = IsOpen(r.minimum), noMax = IsOpen(r.maximum);
    if (noMin && noMax) {
        return true;
    }
    if (noMin) {
        return convert(r.maximum) > v;
    }
    if (noMax) {
        return v > convert(r.minimum);
    }
    // Two different bounds are both exclusive, while equal bounds admit exactly that value. An
    // inclusive limit thus takes a second row: with 0 to 10 alone, 10 fails; a further row 10 to
    // 10 lets it pass.
    Number lo = convert(r.minimum), hi = convert(r.maximum);
    if (lo == hi) {
        return v == lo;
    }
    return lo < v && v < hi;
}

// The rows are alternatives, so one fitting row is enough. CheckValue calls this for float and int
// items with at least one row, which is why anything but float is treated as int here.
bool AcceptedByRanges(const ItemRules& rules, const std::string& v) {
    for (const Range& r : rules.ranges) {
        bool ok = rules.type == "float" ? InRange<double>(ToDouble(v), r, ToDouble)
                                        : InRange<int>(ToInt(v), r, ToInt);
        if (ok) {
            return true;
        }
    }
    return false;
}

bool InEnumeration(const ItemRules& rules, const std::string& v) {
    for (const std::string& e : rules.enumeration) {
        // Numbers are compared by value, so a float "1.0" equals a listed "1.00" and an int "01"
        // equals "1". Other types need identical text, including case.
        bool same = rules.type == "float" ? ToDouble(e) == ToDouble(v)
                    : rules.type == "int" ? ToInt(e) == ToInt(v)
                                          : e == v;
        if (same) {
            return true;
        }
    }
    return false;
}

// Gathers the dictionary's rules for item `name` of a table in data block `block`.
ItemRules RulesOf(const std::string& name, Dictionary& x, CifTableStore& data,
                  const std::string& block, std::ofstream& log) {
    ItemRules rules;
    rules.name = name;
    // The item is looked up as a child. If several links name it, the first row found supplies the
    // parent and the others are not consulted.
    std::vector<int> links = FindRows(x.itemLinked, "index0", {"child_name"}, {name});
    if (!links.empty()) {
        rules.parent = CellText(x.itemLinked, x.parentName, links.front());
        std::string category(CifTextLayout::CategoryOfItem(rules.parent));
        std::string_view keyword;
        CifTextLayout::KeywordOfItem(rules.parent, keyword);
        // The keyword arrives as a view, so it is copied to give the rules text of their own. It
        // serves both as the column name and as the index name in the parent table.
        rules.parentKeyword = std::string(keyword);
        rules.parentTable = data.GetTablePtr(block.c_str(), category.c_str());
        // This is a warning and does not affect the result: the null parentTable turns the parent
        // test off for the whole column.
        if (rules.parentTable == nullptr) {
            // Searching for an existing index first avoids building it again when several child
            // items share a parent column. The index is added to the data's own table and stays
            // there for later columns.
            Line(log, "WARNING - Item " + name + " has parent item " + rules.parent +
                          " but table " + category + " is NOT present in the file");
        } else if (rules.parentTable->FindIndex(CifString(rules.parentKeyword.c_str())) < 0) {
            CreateIndex(rules.parentTable, rules.parentKeyword.c_str(),
                        {rules.parentKeyword.c_str()});
        }
    }
    std::vector<int> types = FindRows(x.itemType, nullptr, {"name"}, {name});
    if (!types.empty()) {
        rules.typed = true;
        rules.type = CellText(x.itemType, x.typeCode, types.front());
        // The type code leads from item_type to item_type_list, whose construct column holds the
        // regular expression for that type.
        std::vector<int> constructs = FindRows(x.itemTypeList, nullptr, {"code"}, {rules.type});
        if (!constructs.empty()) {
            CifString escaped(CellText(x.itemTypeList, x.construct, constructs.front()).c_str());
            CifString regex;
            // Escapes are resolved before compiling because POSIX bracket expressions take a
            // backslash literally: without this step, [\n] would match a backslash or the letter n
            // instead of a newline.
            CifConformance::ConvertEscapedString(escaped, regex);
            auto compiled = std::make_unique<Regex>(regex.Text());
            if (compiled->ok()) {
                rules.pattern = std::move(compiled);
            }
        }
    }
    for (int r : FindRows(x.itemRange, nullptr, {"name"}, {name})) {
        rules.ranges.push_back(
            {CellText(x.itemRange, x.minimum, r), CellText(x.itemRange, x.maximum, r)});
    }
    for (int r : FindRows(x.itemEnumeration, nullptr, {"name"}, {name})) {
        rules.enumeration.push_back(CellText(x.itemEnumeration, x.value, r));
    }
    return rules;
}

// Checks one value of an item; false when it broke a rule.
bool CheckValue(const ItemRules& rules, const std::string& v, int row, std::ofstream& log) {
    // A null value stands for no data and passes all tests. Whether the column itself must exist
    // is decided in CheckMandatoryItems.
    if (is_null_value(v)) {
        return true;
    }
    bool ok = true;
    if (rules.parentTable != nullptr) {
        ReVarCifArray<CifString> values, columns;
        values.Add(CifString(v.c_str()));
        columns.Add(CifString(rules.parentKeyword.c_str()));
        int err = 0;
        // Looks the value up through the index that RulesOf made sure of, named after the parent
        // column. Any answer other than 1, or a negative err, counts as not found.
        int found = rules.parentTable->CheckValue(CifString(rules.parentKeyword.c_str()), values,
                                                  columns, err);
        if (found != 1 || err < 0) {
            Line(log, "ERROR - Value " + v + " for " + rules.name +
                          " is NOT defined in parent item " + rules.parent);
            ok = false;
        }
    }
    // Pattern, range and enumeration tests apply to typed items. Without an item_type row the
    // outcome of the parent test stands alone.
    if (!rules.typed) {
        return ok;
    }
    std::string at = " (row " + std::to_string(row) + ")";
    if (rules.pattern != nullptr) {
        regmatch_t m;
        if (!rules.pattern->Match(v.c_str(), m)) {
            Line(log,
                 "ERROR - value " + v + " for " + rules.name + " does not match the pattern" + at);
            // The expression is not anchored, so a match has to cover the whole value unless the
            // type is text. For "12a" and [0-9]+ the match runs from 0 to 2 while the size is 3:
            // the value fails, and the second line shows "12" as the matched part.
            ok = false;
        } else if ((m.rm_so != 0 || static_cast<size_t>(m.rm_eo) != v.size()) &&
                   rules.type != "text") {
            Line(log,
                 "ERROR - value " + v + " for " + rules.name + " does not match the pattern" + at);
            Line(log, "ERROR - for " + rules.name + " only " +
                          v.substr(static_cast<size_t>(m.rm_so),
                                   static_cast<size_t>(m.rm_eo - m.rm_so)) +
                          " is matched" + at);
            ok = false;
        }
    }
    // Ranges are applied to float and int items; for other types the range rows have no effect.
    if (!rules.ranges.empty() && (rules.type == "float" || rules.type == "int") &&
        !AcceptedByRanges(rules, v)) {
        Line(log, "ERROR - for " + rules.name + " " + v + " is NOT in a range" + at);
        ok = false;
    }
    if (!rules.enumeration.empty() && !InEnumeration(rules, v)) {
        Line(log, "ERROR - for " + rules.name + " " + v +
                      " is NOT defined in the enumeration list" + at);
        ok = false;
    }
    return ok;
}

// Duplicate rows over the category's key items; reported, never counted as failures.
void CheckKeys(ISTable* t, const std::string& table, Dictionary& x, std::ofstream& log) {
    // Key rows are found by category name. A category without any has no key to compare, so the
    // table is left alone.
    std::vector<int> keyRows = FindRows(x.categoryKey, nullptr, {"id"}, {table});
    if (keyRows.empty()) {
        return;
    }
    // All key columns go into one call, so a key of several items is compared as a combination and
    // not column by column.
    ReVarCifArray<CifString> keys;
    for (int r : keyRows) {
        std::string name = CellText(x.categoryKey, x.keyName, r);
        std::string_view keyword;
        CifTextLayout::KeywordOfItem(name, keyword);
        keys.Add(CifString(std::string(keyword).c_str()));
    }
    t->FindRedundantRows(keys, log, 1);
}

bool CheckMandatoryItems(ISTable* t, const std::string& table, const std::string& block,
                         Dictionary& x, std::ofstream& log) {
    bool ok = true;
    // Asks for the items of this category marked "yes", values given in the column order of
    // index0. A table that is absent altogether does not get here; MandatoryCategoryChecking
    // reports that case.
    for (int r : FindRows(x.item, "index0", {"category_id", "mandatory_code"}, {table, "yes"})) {
        std::string name = CellText(x.item, x.itemName, r);
        std::string_view keyword;
        CifTextLayout::KeywordOfItem(name, keyword);
        if (t->GetColumnIndex(std::string(keyword).c_str()) < 0) {
            Line(log, "ERROR - Mandatory item " + name + " is not in datablock " + block);
            ok = false;
        }
    }
    return ok;
}

// A dictionary without one of the tables the checks read cannot vouch for anything.
bool HasTables(Dictionary& x, std::ofstream& log) {
    struct Needed {
        ISTable* table;
        const char* name;
    };
    const Needed needed[] = {{x.item, "item"},
                             {x.itemLinked, "item_linked"},
                             {x.itemType, "item_type"},
                             {x.itemTypeList, "item_type_list"},
                             {x.itemRange, "item_range"},
                             {x.itemEnumeration, "item_enumeration"},
                             {x.categoryKey, "category_key"}};
    bool ok = true;
    for (const Needed& n : needed) {
        if (n.table == nullptr) {
            Line(log, std::string("ERROR - dictionary has no table ") + n.name);
            ok = false;
        }
    }
    return ok;
}

} // namespace

void CifConformance::ConvertEscapedString(const CifString& in, CifString& out) {
    std::string result;
    const char* s = in.Text();
    unsigned n = in.Length();
    for (unsigned i = 0; i < n; ++i) {
        // A pair is consumed as a unit, which keeps an escaped backslash from joining the next
        // letter: backslash, backslash, n becomes backslash, n and not a newline. Other pairs,
        // such as \. in an expression, and a lone backslash at the end are copied unchanged.
        if (s[i] == '\\' && i + 1 < n) {
            char next = s[i + 1];
            if (next == 'n' || next == 't' || next == '\\') {
                result += next == 'n' ? '\n' : next == 't' ? '\t' : '\\';
                ++i;
                continue;
            }
        }
        result += s[i];
    }
    // Cuts the text at its first NUL character. Without one, find returns npos and substr keeps
    // everything.
    out = result.substr(0, result.find('\0')).c_str();
}

int CifConformance::MandatoryCategoryChecking(CifTableStore& data, CifTableStore& dictionary,
                                              std::ofstream& log) {
    std::vector<std::string> dictBlocks = dictionary.BlockNames();
    // More than one block is worth a warning but no failure; the category table is then taken from
    // the first block.
    if (dictBlocks.size() > 1) {
        Line(log, "WARNING - dictionary has " + std::to_string(dictBlocks.size()) + " datablocks");
    }
    ISTable* category =
        dictBlocks.empty() ? nullptr : dictionary.GetTablePtr(dictBlocks[0].c_str(), "category");
    if (category == nullptr) {
        Line(log, "ERROR - dictionary has no table category");
        return 0;
    }
    CreateIndex(category, "index0", {"mandatory_code"});
    int result = 1;
    int id = category->GetColumnIndex("id");
    for (int r : FindRows(category, "index0", {"mandatory_code"}, {"yes"})) {
        std::string name = CellText(category, id, r);
        // Each mandatory category is looked for in each data block, so a category missing from two
        // blocks gives two log lines. The result is 1 when nothing is missing and 0 otherwise.
        for (const std::string& block : data.BlockNames()) {
            if (!data.IsTablePresent(block.c_str(), name.c_str())) {
                Line(log, "ERROR - table " + name + " is mandatory, but is missing");
                result = 0;
            }
        }
    }
    return result;
}

int CifConformance::ItemsChecking(CifTableStore& data, CifTableStore& dictionary,
                                  std::ofstream& log) {
    Dictionary x(dictionary);
    if (!HasTables(x, log)) {
        return 0;
    }
    int result = 1;
    for (const std::string& block : data.BlockNames()) {
        for (const std::string& table : data.TableNames(block)) {
            ISTable* t = data.GetTablePtr(block.c_str(), table.c_str());
            if (t == nullptr) {
                continue;
            }
            CheckKeys(t, table, x, log);
            if (!CheckMandatoryItems(t, table, block, x, log)) {
                result = 0;
            }
            // The list of names belongs to this function and is deleted after the column loop, so
            // the loop body must not leave early without freeing it.
            ReVarCifArray<CifString>* columns = t->GetColumnNames();
            for (int c = 0; c < t->GetNumColumns(); ++c) {
                // Rules are gathered once per column, outside the row loop, so the dictionary
                // searches and the compiling of the expression are not repeated for each value.
                // Table "entity" with column "id" asks for "_entity.id".
                ItemRules rules =
                    RulesOf("_" + table + "." + (*columns)[c].Text(), x, data, block, log);
                // Soft-deleted rows are passed over; rows keep their numbers.
                for (int row = 0; t->IsDelete(row) >= 0; ++row) {
                    // IsDelete answers 0 for a live row and a negative number past the last one,
                    // which is what ends the loop. Skipped rows still advance the counter, so
                    // logged row numbers match the table's own.
                    if (t->IsDelete(row) == 0 &&
                        !CheckValue(rules, CellText(t, c, row), row, log)) {
                        result = 0;
                    }
                }
            }
            delete columns;
        }
    }
    return result;
}

int CifConformance::DataChecking(CifTableStore& data, CifTableStore& dictionary) {
    // Opened for appending, so the findings of earlier runs remain in the log.
    std::ofstream log(LOG_NAME, std::ios::out | std::ios::app);
    // Both results are stored before they are combined. Calling the checks inside the && would
    // skip the item checks whenever a mandatory category is missing.
    int categories = MandatoryCategoryChecking(data, dictionary, log);
    int items = ItemsChecking(data, dictionary, log);
    return categories == 1 && items == 1 ? 1 : 0;
}
