// What a browser sends when it submits a drawn form page: its text and hidden fields,
// ticked boxes, chosen options and text areas, url-encoded in page order. The form tests
// and the form-cycle benchmark post drawn pages back with it.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <initializer_list>
#include <string>
#include <vector>

#include "WebEscape.h"

namespace folweth_test {

inline std::string html_unescape(const std::string& text)
{
    static const struct {
        const char* ref;
        char c;
    } refs[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        if (text[i] == '&' && i + 2 < text.size() && text[i + 1] == '#') {
            // A numeric reference, decimal or hexadecimal.
            const bool hex = text[i + 2] == 'x' || text[i + 2] == 'X';
            const std::size_t from = i + (hex ? 3 : 2);
            const std::size_t semi = text.find(';', from);
            if (semi != std::string::npos && semi > from) {
                out += static_cast<char>(std::stoul(text.substr(from, semi - from), nullptr, hex ? 16 : 10));
                i = semi + 1;
                continue;
            }
        }
        if (text[i] == '&')
            for (const auto& r : refs)
                if (text.compare(i, std::strlen(r.ref), r.ref) == 0) {
                    out += r.c;
                    i += std::strlen(r.ref);
                    replaced = true;
                    break;
                }
        if (!replaced) out += text[i++];
    }
    return out;
}

// Every line break as CR LF, as a browser sends the values of a form.
inline std::string with_crlf(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            out += "\r\n";
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A text area's value: the one line break right after the opening tag is not part of it.
inline std::string text_area_value(std::string text)
{
    if (text.rfind("\r\n", 0) == 0) text.erase(0, 2);
    else if (!text.empty() && (text[0] == '\n' || text[0] == '\r')) text.erase(0, 1);
    return text;
}

// The attributes of a tag, parsed once: names in lower case, values unescaped. The first
// of a repeated name counts, as in a browser.
class TagAttributes {
public:
    explicit TagAttributes(const std::string& text)
    {
        std::size_t i = 0;
        const std::size_t n = text.size();
        auto blank = [&](std::size_t k) { return std::isspace(static_cast<unsigned char>(text[k])) != 0; };
        while (i < n) {
            while (i < n && (blank(i) || text[i] == '/')) ++i;
            const std::size_t from = i;
            while (i < n && !blank(i) && text[i] != '=') ++i;
            if (i == from) {
                ++i;
                continue;
            }
            std::string name = text.substr(from, i - from);
            for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            std::size_t k = i;
            while (k < n && blank(k)) ++k;
            Attribute a{name, "", false};
            if (k < n && text[k] == '=') {
                ++k;
                while (k < n && blank(k)) ++k;
                std::size_t end = k;
                if (k < n && (text[k] == '"' || text[k] == '\'')) {
                    end = text.find(text[k], k + 1);
                    if (end == std::string::npos) end = n;
                    a.value = html_unescape(text.substr(k + 1, end - k - 1));
                    i = end + 1;
                } else {
                    while (end < n && !blank(end)) ++end;
                    a.value = html_unescape(text.substr(k, end - k));
                    i = end;
                }
                a.hasValue = true;
            }
            list_.push_back(std::move(a));
        }
    }
    // The value of the attribute; empty when it is absent (present tells which).
    std::string value(const char* name, bool* present = nullptr) const
    {
        for (const Attribute& a : list_)
            if (a.name == name) {
                if (present != nullptr) *present = true;
                return a.value;
            }
        if (present != nullptr) *present = false;
        return "";
    }
    bool has(const char* name) const
    {
        for (const Attribute& a : list_)
            if (a.name == name) return true;
        return false;
    }

private:
    struct Attribute {
        std::string name;
        std::string value;
        bool hasValue;
    };
    std::vector<Attribute> list_;
};

// The next tag of the page at or after `from` whose name is one of `names` (lower case),
// found without regard to case: its name, its attribute text and where it ends.
struct FoundTag {
    std::string name;
    std::string attrs;
    std::size_t begin = std::string::npos;
    std::size_t end = std::string::npos; // just after the ">"
};
inline FoundTag next_tag(const std::string& page, std::size_t from, std::initializer_list<const char*> names)
{
    FoundTag t;
    for (std::size_t at = page.find('<', from); at != std::string::npos; at = page.find('<', at + 1)) {
        for (const char* name : names) {
            const std::size_t len = std::strlen(name);
            if (page.size() < at + 1 + len || strncasecmp(page.c_str() + at + 1, name, len) != 0) continue;
            const char after = at + 1 + len < page.size() ? page[at + 1 + len] : '>';
            if (after != '>' && after != '/' && !std::isspace(static_cast<unsigned char>(after))) continue;
            const std::size_t close = page.find('>', at);
            if (close == std::string::npos) return t;
            t.name = name;
            t.attrs = page.substr(at + 1 + len, close - at - 1 - len);
            t.begin = at;
            t.end = close + 1;
            return t;
        }
    }
    return t;
}

// The fields a browser sends when the page's form is submitted by the button with this
// value, in page order: text and hidden inputs (a one-line field without line breaks),
// ticked boxes and radio buttons, every selected option of a list (a drop-down list
// without one sends its first option, a list box or a multiple list nothing) and the text
// of each text area with CR LF line ends. Disabled controls and options send nothing.
inline std::string submitted_body(const std::string& page, const std::string& button)
{
    std::string body;
    auto send = [&](const std::string& name, const std::string& value) {
        if (name.empty()) return;
        body += (body.empty() ? "" : "&") + url_encode(name) + "=" + url_encode(with_crlf(value));
    };
    for (FoundTag tag = next_tag(page, 0, {"input", "select", "textarea"}); tag.begin != std::string::npos;
         tag = next_tag(page, tag.end, {"input", "select", "textarea"})) {
        const TagAttributes attrs(tag.attrs);
        const std::string name = attrs.value("name");
        if (tag.name == std::string("input")) {
            std::string type = attrs.value("type");
            for (auto& ch : type) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            if (type == "submit" || type == "button" || type == "reset" || type == "image") {
                if (type == "submit" && attrs.value("value") == button) send(name, button);
                continue;
            }
            if ((type == "checkbox" || type == "radio") && !attrs.has("checked")) continue;
            if (attrs.has("disabled")) continue;
            bool present = false;
            std::string value = attrs.value("value", &present);
            if (type != "hidden")
                value.erase(std::remove_if(value.begin(), value.end(), [](char ch) { return ch == '\r' || ch == '\n'; }),
                            value.end());
            send(name, present || (type != "checkbox" && type != "radio") ? value : "on");
        } else if (tag.name == std::string("textarea")) {
            const std::size_t end = page.find("</", tag.end);
            if (!attrs.has("disabled")) send(name, text_area_value(html_unescape(page.substr(tag.end, end - tag.end))));
        } else {
            std::size_t close = tag.end;
            for (;;) {
                close = page.find("</", close);
                if (close == std::string::npos || strncasecmp(page.c_str() + close, "</select>", 9) == 0) break;
                ++close;
            }
            if (attrs.has("disabled")) continue;
            const std::string options = page.substr(tag.end, close == std::string::npos ? std::string::npos : close - tag.end);
            const bool multiple = attrs.has("multiple");
            const std::string size = attrs.value("size");
            const bool dropDown = !multiple && (size.empty() || std::atoi(size.c_str()) <= 1);
            std::vector<std::string> chosen;
            std::string first;
            bool any = false;
            for (FoundTag o = next_tag(options, 0, {"option"}); o.begin != std::string::npos;
                 o = next_tag(options, o.end, {"option"})) {
                const TagAttributes oattrs(o.attrs);
                if (oattrs.has("disabled")) continue;
                bool hasValue = false;
                std::string value = oattrs.value("value", &hasValue);
                if (!hasValue) {
                    const std::size_t to = options.find('<', o.end);
                    value = html_unescape(options.substr(o.end, to - o.end));
                    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.pop_back();
                }
                if (!any) first = value;
                any = true;
                if (oattrs.has("selected") && (multiple || chosen.empty())) chosen.push_back(value);
            }
            if (chosen.empty() && any && dropDown) chosen.push_back(first);
            for (const std::string& value : chosen) send(name, value);
        }
    }
    return body;
}

} // namespace folweth_test
