// The item check against the current dictionary: missing values, the POSIX extended
// pattern of the item's type and its range rows with exclusive bounds.
#include "ItemIntegrity.h"

#include <regex.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "CifBuilder.h"
#include "CifString.h"
#include "DictionaryAnswer.h"
#include "SessionFramecodes.h"
#include "jeq_misclib.h"
#include "jeq_string_util.h"

namespace {

// A compiled expression, released with the holder.
class CompiledRegex {
public:
    explicit CompiledRegex(const char* pattern) : ok_(regcomp(&re_, pattern, REG_EXTENDED) == 0) {}
    ~CompiledRegex() {
        if (ok_)
            regfree(&re_);
    }
    CompiledRegex(const CompiledRegex&) = delete;
    CompiledRegex& operator=(const CompiledRegex&) = delete;
    bool ok() const { return ok_; }
    const regex_t* get() const { return &re_; }

private:
    regex_t re_;
    bool ok_;
};

// The compiled expressions of this process by their text: a form names a few dozen
// types, and checking each of thousands of values must not compile its pattern anew. The
// cache is bounded; an expression past the bound is compiled for its one use.
constexpr std::size_t kMaxCachedPatterns = 256;

const CompiledRegex& compiled(const char* pattern, std::unique_ptr<CompiledRegex>& once) {
    static std::mutex guard;
    static std::unordered_map<std::string, std::unique_ptr<CompiledRegex>> cache;
    const std::lock_guard<std::mutex> hold(guard);
    if (auto found = cache.find(pattern); found != cache.end())
        return *found->second;
    auto re = std::make_unique<CompiledRegex>(pattern);
    if (cache.size() >= kMaxCachedPatterns) {
        once = std::move(re);
        return *once;
    }
    return *cache.emplace(pattern, std::move(re)).first->second;
}

} // namespace

namespace {

// The view form codes whose controls post one of their fixed values: a choice list only,
// yes/no buttons and a check box.
constexpr int kFixedValueFormCodes[] = {4, 5, 6};

// The types of free text, whose values keep their line breaks.
constexpr const char* kFreeTextTypes[] = {"text", "line"};

bool is_free_text_type(const char* type) {
    for (const char* t : kFreeTextTypes)
        if (type != nullptr && std::strcmp(t, type) == 0)
            return true;
    return false;
}

// The item's column ("_Category.column" -> "column").
const char* column_of_item(const char* item) {
    const char* dot = std::strchr(item, '.');
    return dot != nullptr ? dot + 1 : item;
}

} // namespace

bool takes_line_breaks(const char* type, int formCode) {
    for (const int code : kFixedValueFormCodes)
        if (code == formCode)
            return false;
    return is_free_text_type(type);
}

bool names_a_frame(CifBuilder& cb, CifViewObj* view, const char* item) {
    if (item == nullptr)
        return false;
    if (names_frames(view, item))
        return true;
    const char* column = column_of_item(item);
    const std::optional<std::string> category = label_category(column);
    if (!category)
        return false;
    const std::string framecode = "_" + *category + ".Sf_framecode";
    return DictText(cb.GetItemType(framecode.c_str())) != nullptr;
}

bool takes_line_breaks(CifBuilder& cb, CifViewObj* view, const char* item, const char* type, int formCode) {
    return takes_line_breaks(type, formCode) && !names_a_frame(cb, view, item);
}

std::vector<std::string> value_lines(const char* value) {
    std::vector<std::string> lines;
    for (const char* p = value; *p != '\0';) {
        const char* end = std::strchr(p, '\n');
        const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - p) : std::strlen(p);
        if (length > 0)
            lines.emplace_back(p, length);
        p += length;
        if (*p == '\n')
            ++p;
    }
    return lines;
}

bool matches_pattern(const char* pattern, const char* value, const char* type, bool lineBreaks) {
    std::unique_ptr<CompiledRegex> once;
    const CompiledRegex& re = compiled(pattern, once);
    if (!re.ok())
        return true; // an expression that does not compile tests nothing
    const bool anywhere = type != nullptr && std::strcmp(type, "text") == 0;
    return each_line_fits(value, lineBreaks, [&](const char* line) {
        regmatch_t match[1];
        if (regexec(re.get(), line, 1, match, 0) != 0)
            return false;
        return anywhere || static_cast<std::size_t>(match[0].rm_eo - match[0].rm_so) == std::strlen(line);
    });
}

bool range_bound_absent(const char* bound) {
    return is_null_value(bound);
}

RangeRowAnswer judge_range_row(const char* min, const char* max, double v) {
    if (range_bound_absent(min) && range_bound_absent(max))
        return RangeRowAnswer::Ignored;
    bool accepts;
    if (range_bound_absent(min))
        accepts = v < std::strtod(max, nullptr);
    else if (range_bound_absent(max))
        accepts = v > std::strtod(min, nullptr);
    else if (std::strcmp(min, max) == 0)
        accepts = v == std::strtod(min, nullptr);
    else
        accepts = std::strtod(min, nullptr) < v && v < std::strtod(max, nullptr);
    return accepts ? RangeRowAnswer::Accepts : RangeRowAnswer::Refuses;
}

namespace {

// The range rule over the item's rows: 1 when a row accepts or no row has a bound.
int check_range(CifBuilder& cb, const char* item, char* value, bool integer) {
    uWord nMin = 0;
    uWord nMax = 0;
    DictList mins(cb.GetItemRangeMin(item, nMin), nMin);
    DictList maxs(cb.GetItemRangeMax(item, nMax), nMax);
    jeq_align_string(value);
    const double v = integer ? static_cast<double>(std::strtol(value, nullptr, 10))
                             : std::strtod(value, nullptr);
    jeq_log_message(10, "integrity check item %s value %s", item, value);
    if (mins.size() != maxs.size() || mins.size() == 0)
        return ITEM_OK;
    bool usable = false;
    for (uWord i = 0; i < mins.size(); ++i) {
        const RangeRowAnswer answer = judge_range_row(mins[i], maxs[i], v);
        if (answer == RangeRowAnswer::Accepts)
            return ITEM_OK;
        usable = usable || answer == RangeRowAnswer::Refuses;
    }
    return usable ? ITEM_OUT_OF_RANGE : ITEM_OK;
}

} // namespace

int item_integrity_check(CifBuilder& cb, const char* item, char* value, int mCodeView, int formCode,
                         CifViewObj* view) {
    jeq_log_message(10, "integrity check item %s value %s", item, value);
    if (is_null_value(value))
        return mCodeView == 1 ? ITEM_MISSING_MANDATORY : ITEM_MISSING_OPTIONAL;
    DictText regex(cb.GetItemRegex(item));
    DictText type(cb.GetItemType(item));
    jeq_log_message(10, "typeCondition %s ", regex.get());
    if (regex && !matches_pattern(regex.get(), value, type.get(), takes_line_breaks(cb, view, item, type.get(), formCode)))
        return ITEM_BAD_PATTERN;
    jeq_log_message(10, "typeCode %s ", type.get());
    if (!type) {
        jeq_log_message(1, "Dictionary typeCode is null for %s", item);
        return ITEM_OK;
    }
    if (std::strcmp(type.get(), "float") == 0)
        return check_range(cb, item, value, false);
    if (std::strcmp(type.get(), "int") == 0)
        return check_range(cb, item, value, true);
    return ITEM_OK;
}

char* get_dictionary_item_name(CifBuilder& cb, const char* item) {
    if (item == nullptr)
        return nullptr;
    uWord n = 0;
    DictList names(cb.GetDictionaryItems(n), n);
    for (uWord i = 0; i < names.size(); ++i) {
        if (names[i] != nullptr && strcasecmp(names[i], item) == 0) {
            const std::size_t len = std::strlen(names[i]);
            char* copy = new char[len + 1];
            std::memcpy(copy, names[i], len + 1);
            return copy;
        }
    }
    return nullptr;
}
