// The rows of an NMR-STAR file, category by category or save frame by save frame, read by a
// reader of the tests' own, written from the STAR syntax alone (save frames, free tags, loops,
// the four kinds of value, comments): no code of the project reads for it, so a fault the
// site's converters share with the STAR library cannot hide from the comparison it serves.
#pragma once

#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace star_rows {

// One row: item name (without the category) -> value. A framecode reference is given without
// its "$", and a value without the blanks and line ends around it.
using Row = std::map<std::string, std::string>;
// Category -> its rows in file order: the free tags of one save frame make one row of their
// category, each loop row one row.
using Categories = std::map<std::string, std::vector<Row>>;

struct Token {
    std::string text;
    bool quoted; // a quoted value or a text field: never a keyword or a tag
};

inline std::string trimmed(const std::string& text)
{
    std::size_t a = 0, b = text.size();
    while (a < b && std::isspace(static_cast<unsigned char>(text[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(text[b - 1]))) --b;
    return text.substr(a, b - a);
}

// A quoted value ends at its quote character followed by a blank or the end of the line.
inline std::size_t closing_quote(const std::string& line, std::size_t open)
{
    for (std::size_t i = open + 1; i < line.size(); ++i)
        if (line[i] == line[open] && (i + 1 == line.size() || std::isspace(static_cast<unsigned char>(line[i + 1]))))
            return i;
    return std::string::npos;
}

inline std::vector<Token> tokens(const std::string& text)
{
    std::vector<Token> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line[0] == ';') { // a text field runs to the next line opening with ";"
            std::string value = line.substr(1);
            while (at < text.size() && text[at] != ';') {
                std::size_t stop = text.find('\n', at);
                if (stop == std::string::npos) stop = text.size();
                value += "\n" + text.substr(at, stop - at);
                at = stop + 1;
            }
            at = text.find('\n', at);
            at = at == std::string::npos ? text.size() : at + 1;
            out.push_back({trimmed(value), true});
            continue;
        }
        for (std::size_t i = 0; i < line.size();) {
            if (std::isspace(static_cast<unsigned char>(line[i]))) {
                ++i;
            } else if (line[i] == '#') {
                break;
            } else if ((line[i] == '\'' || line[i] == '"') && closing_quote(line, i) != std::string::npos) {
                const std::size_t close = closing_quote(line, i);
                out.push_back({trimmed(line.substr(i + 1, close - i - 1)), true});
                i = close + 1;
            } else {
                std::size_t j = i;
                while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j]))) ++j;
                std::string word = line.substr(i, j - i);
                out.push_back({word, false});
                i = j;
            }
        }
    }
    return out;
}

inline bool keyword(const Token& t, const char* word)
{
    if (t.quoted) return false;
    std::string lower = t.text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.rfind(word, 0) == 0;
}
inline bool is_tag(const Token& t) { return !t.quoted && !t.text.empty() && t.text[0] == '_'; }
inline bool ends_values(const Token& t)
{
    return is_tag(t) || keyword(t, "loop_") || keyword(t, "stop_") || keyword(t, "save_") || keyword(t, "data_");
}
inline std::string value_of(const Token& t)
{
    return !t.quoted && t.text.size() > 1 && t.text[0] == '$' ? t.text.substr(1) : t.text;
}
// "_Category.Item" -> category and item.
inline bool split(const std::string& tag, std::string& category, std::string& item)
{
    const std::size_t dot = tag.find('.');
    if (dot == std::string::npos || dot < 2) return false;
    category = tag.substr(1, dot - 1);
    item = tag.substr(dot + 1);
    return true;
}

// One save frame as written: the free tags of each category make one row, each loop keeps its
// rows; `references` holds the framecodes its values name with a "$", `referenceTags` the
// tags ("Category.Item") whose values do.
struct Loop {
    std::string category;
    std::vector<Row> rows;
};
struct Frame {
    std::string name; // without "save_"; empty for data outside every save frame
    std::vector<std::string> freeOrder;
    std::map<std::string, Row> free;
    std::vector<Loop> loops;
    std::vector<std::string> references;
    std::set<std::string> referenceTags;
    // Whether the frame writes the tag ("Category.Item") at all, free or in a loop with rows.
    bool holds(const std::string& category, const std::string& item) const
    {
        if (free.count(category) && free.at(category).count(item)) return true;
        for (const Loop& l : loops)
            if (l.category == category && !l.rows.empty() && l.rows[0].count(item)) return true;
        return false;
    }
    // The value of a free tag ("Category.Item"), or "" when the frame has none.
    std::string value(const std::string& tag) const
    {
        std::string category, item;
        if (!split("_" + tag, category, item) || !free.count(category)) return "";
        const auto found = free.at(category).find(item);
        return found == free.at(category).end() ? "" : found->second;
    }
    // The frame's own category and framecode, whichever category carries them.
    std::string own(const std::string& item) const
    {
        for (const std::string& c : freeOrder)
            if (free.at(c).count(item)) return free.at(c).at(item);
        return "";
    }
};
struct Document {
    std::string block; // the data block's name without "data_"
    std::vector<Frame> frames;
};

inline Document document(const std::string& text)
{
    Document doc;
    const std::vector<Token> t = tokens(text);
    doc.frames.emplace_back();
    auto value = [&](const Token& token, const std::string& category, const std::string& item) {
        if (!token.quoted && token.text.size() > 1 && token.text[0] == '$') {
            doc.frames.back().references.push_back(token.text.substr(1));
            doc.frames.back().referenceTags.insert(category + "." + item);
        }
        return value_of(token);
    };
    for (std::size_t i = 0; i < t.size();) {
        if (keyword(t[i], "save_") || keyword(t[i], "data_")) {
            if (keyword(t[i], "data_") && doc.block.empty()) doc.block = t[i].text.substr(5);
            doc.frames.emplace_back();
            if (keyword(t[i], "save_")) doc.frames.back().name = t[i].text.substr(5);
            ++i;
        } else if (keyword(t[i], "loop_")) {
            std::vector<std::pair<std::string, std::string>> tags;
            for (++i; i < t.size() && is_tag(t[i]); ++i) {
                std::string category, item;
                split(t[i].text, category, item);
                tags.emplace_back(category, item);
            }
            std::vector<std::string> values;
            for (; i < t.size() && !ends_values(t[i]); ++i) {
                static const std::pair<std::string, std::string> none;
                const auto& [category, item] = tags.empty() ? none : tags[values.size() % tags.size()];
                values.push_back(value(t[i], category, item));
            }
            if (i < t.size() && keyword(t[i], "stop_")) ++i;
            if (tags.empty()) continue;
            Loop loop{tags[0].first, {}};
            for (std::size_t r = 0; r + tags.size() <= values.size(); r += tags.size()) {
                Row row;
                for (std::size_t c = 0; c < tags.size(); ++c) row[tags[c].second] = values[r + c];
                loop.rows.push_back(row);
            }
            doc.frames.back().loops.push_back(loop);
        } else if (is_tag(t[i]) && i + 1 < t.size() && !ends_values(t[i + 1])) {
            std::string category, item;
            if (split(t[i].text, category, item)) {
                Frame& f = doc.frames.back();
                if (!f.free.count(category)) f.freeOrder.push_back(category);
                f.free[category][item] = value(t[i + 1], category, item);
            }
            i += 2;
        } else {
            ++i;
        }
    }
    // The closing "save_" of a frame opens a nameless one; only those holding data stay.
    std::vector<Frame> kept;
    for (Frame& f : doc.frames)
        if (!f.name.empty() || !f.free.empty() || !f.loops.empty()) kept.push_back(std::move(f));
    doc.frames = std::move(kept);
    return doc;
}

inline Categories read(const std::string& text)
{
    Categories out;
    for (const Frame& f : document(text).frames) {
        for (const Loop& l : f.loops)
            for (const Row& r : l.rows) out[l.category].push_back(r);
        for (const std::string& c : f.freeOrder) out[c].push_back(f.free.at(c));
    }
    return out;
}

} // namespace star_rows
