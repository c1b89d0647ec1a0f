// Joins repeated attributes of the start tags of an HTML fragment (see TagAttributes.h).
#include "TagAttributes.h"

#include <cctype>
#include <string_view>
#include <vector>

#include "LetterCase.h"

namespace {

struct Attribute {
    std::size_t start;       // first byte of the name
    std::size_t end;         // one past the value (or the name when there is none)
    std::size_t gapStart;    // first blank before the name
    std::string_view name;
    std::string_view value;  // without its quotes
    char quote;              // '"', '\'' or 0
    bool dropped = false;
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool is_handler(std::string_view name) {
    return name.size() > 2 && (name[0] == 'o' || name[0] == 'O') &&
           (name[1] == 'n' || name[1] == 'N');
}

// Reads the attributes of the start tag whose name ends at i; leaves i on its closing
// ">" (or at the end of the text when the tag is not closed).
std::vector<Attribute> read_attributes(const std::string& s, std::size_t& i) {
    std::vector<Attribute> attrs;
    const std::size_t n = s.size();
    while (i < n) {
        const std::size_t gapStart = i;
        while (i < n && is_blank(s[i])) ++i;
        if (i >= n || s[i] == '>')
            break;
        if (s[i] == '/') {
            ++i;
            continue;
        }
        Attribute a{};
        a.gapStart = gapStart;
        a.start = i;
        while (i < n && !is_blank(s[i]) && s[i] != '=' && s[i] != '>') ++i;
        a.name = std::string_view(s).substr(a.start, i - a.start);
        a.end = i;
        std::size_t j = i;
        while (j < n && is_blank(s[j])) ++j;
        if (j < n && s[j] == '=') {
            ++j;
            while (j < n && is_blank(s[j])) ++j;
            if (j < n && (s[j] == '"' || s[j] == '\'')) {
                a.quote = s[j];
                const std::size_t close = s.find(a.quote, j + 1);
                const std::size_t valueEnd = close == std::string::npos ? n : close;
                a.value = std::string_view(s).substr(j + 1, valueEnd - j - 1);
                i = close == std::string::npos ? n : close + 1;
            } else {
                const std::size_t valueStart = j;
                while (j < n && !is_blank(s[j]) && s[j] != '>') ++j;
                a.value = std::string_view(s).substr(valueStart, j - valueStart);
                i = j;
            }
            a.end = i;
        }
        attrs.push_back(a);
    }
    return attrs;
}

// A value taken into an attribute quoted with `quote`: that quote character is written
// as its character reference.
void append_requoted(std::string& out, std::string_view value, char quote) {
    for (char c : value) {
        if (c == quote)
            out += quote == '"' ? "&quot;" : "&#39;";
        else
            out += c;
    }
}

std::string_view trim(std::string_view v) {
    while (!v.empty() && is_blank(v.front())) v.remove_prefix(1);
    while (!v.empty() && is_blank(v.back())) v.remove_suffix(1);
    return v;
}

// The first attribute of a repeated handler with the later values joined in.
std::string joined_handler(const Attribute& first, const std::vector<const Attribute*>& later) {
    const char quote = first.quote != 0 ? first.quote : '"';
    std::string out(first.name);
    out += '=';
    out += quote;
    std::string body;
    append_requoted(body, trim(first.value), quote);
    for (const Attribute* a : later) {
        const std::string_view v = trim(a->value);
        if (v.empty())
            continue;
        if (!body.empty() && body.back() != ';')
            body += ';';
        if (!body.empty())
            body += ' ';
        append_requoted(body, v, quote);
    }
    out += body;
    out += quote;
    return out;
}

// The tag from `tagStart` to its attributes' end, rewritten; false when it has no repeats.
bool rewrite_tag(const std::string& s, std::size_t nameEnd, std::vector<Attribute>& attrs,
                 std::string& out) {
    bool repeats = false;
    std::vector<std::string> replacement(attrs.size());
    for (std::size_t k = 0; k < attrs.size(); ++k) {
        if (attrs[k].dropped)
            continue;
        std::vector<const Attribute*> later;
        for (std::size_t m = k + 1; m < attrs.size(); ++m) {
            if (!attrs[m].dropped && same_name(attrs[k].name, attrs[m].name)) {
                attrs[m].dropped = true;
                later.push_back(&attrs[m]);
            }
        }
        if (later.empty())
            continue;
        repeats = true;
        if (is_handler(attrs[k].name))
            replacement[k] = joined_handler(attrs[k], later);
    }
    if (!repeats)
        return false;
    std::size_t pos = nameEnd;
    for (std::size_t k = 0; k < attrs.size(); ++k) {
        const Attribute& a = attrs[k];
        if (a.dropped) {
            pos = a.end;
            continue;
        }
        out.append(s, pos, a.gapStart - pos);
        out.append(s, a.gapStart, a.start - a.gapStart);
        if (!replacement[k].empty())
            out += replacement[k];
        else
            out.append(s, a.start, a.end - a.start);
        pos = a.end;
    }
    return true;
}

}  // namespace

void join_duplicate_attributes(std::string& html, std::size_t from) {
    const std::string& s = html;
    const std::size_t n = s.size();
    std::string out;
    bool changed = false;
    std::size_t copied = from;  // bytes of s before this are already in out (when changed)
    std::size_t i = from;
    while (i < n) {
        if (s[i] != '<') {
            ++i;
            continue;
        }
        if (s.compare(i, 4, "<!--") == 0) {
            const std::size_t close = s.find("-->", i + 4);
            i = close == std::string::npos ? n : close + 3;
            continue;
        }
        std::size_t j = i + 1;
        while (j < n && std::isalnum(static_cast<unsigned char>(s[j])) != 0) ++j;
        if (j == i + 1) {
            ++i;
            continue;
        }
        const std::size_t nameEnd = j;
        std::vector<Attribute> attrs = read_attributes(s, j);
        std::string rewritten;
        if (attrs.size() > 1 && rewrite_tag(s, nameEnd, attrs, rewritten)) {
            if (!changed) {
                out.assign(s, 0, from);
                changed = true;
            }
            out.append(s, copied, nameEnd - copied);
            out += rewritten;
            copied = attrs.back().end;
        }
        i = j;
    }
    if (changed) {
        out.append(s, copied, n - copied);
        html.swap(out);
    }
}
