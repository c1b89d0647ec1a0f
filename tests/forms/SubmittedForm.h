// What a browser sends when it submits a drawn form page: its text and hidden fields,
// ticked boxes, chosen options and text areas, url-encoded in page order. The form tests
// and the form-cycle benchmark post drawn pages back with it.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <regex>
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

// One attribute of a tag's attribute text, quoted or bare; empty when absent.
inline std::string attribute(const std::string& attrs, const std::string& name, bool* present = nullptr)
{
    const std::regex re("(?:^|\\s)" + name + "\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))", std::regex::icase);
    std::smatch m;
    if (present != nullptr) *present = false;
    if (!std::regex_search(attrs, m, re)) return "";
    if (present != nullptr) *present = true;
    return html_unescape(m[1].matched ? m[1].str() : m[2].matched ? m[2].str() : m[3].str());
}

inline bool has_flag(const std::string& attrs, const std::string& flag)
{
    return std::regex_search(attrs, std::regex("(?:^|\\s)" + flag + "(?:\\s|$|=)", std::regex::icase));
}

// The fields a browser sends when the page's form is submitted by the button with this
// value, in page order: text and hidden inputs (a one-line field without line breaks),
// ticked boxes and radio buttons, every selected option of a list (a drop-down list
// without one sends its first option, a list box or a multiple list nothing) and the text
// of each text area with CR LF line ends. Disabled controls and options send nothing.
inline std::string submitted_body(const std::string& page, const std::string& button)
{
    static const std::regex control("<(input|select|textarea)\\b([^>]*)>", std::regex::icase);
    static const std::regex option("<option\\b([^>]*)>", std::regex::icase);
    std::string body;
    auto send = [&](const std::string& name, const std::string& value) {
        if (name.empty()) return;
        body += (body.empty() ? "" : "&") + url_encode(name) + "=" + url_encode(with_crlf(value));
    };
    for (auto it = std::sregex_iterator(page.begin(), page.end(), control); it != std::sregex_iterator(); ++it) {
        std::string kind = (*it)[1];
        for (auto& ch : kind) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        const std::string attrs = (*it)[2];
        const std::string name = attribute(attrs, "name");
        const std::size_t after = static_cast<std::size_t>(it->position(0) + it->length(0));
        if (kind == "input") {
            std::string type = attribute(attrs, "type");
            for (auto& ch : type) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            if (type == "submit" || type == "button" || type == "reset" || type == "image") {
                if (type == "submit" && attribute(attrs, "value") == button) send(name, button);
                continue;
            }
            if ((type == "checkbox" || type == "radio") && !has_flag(attrs, "checked")) continue;
            if (has_flag(attrs, "disabled")) continue;
            bool present = false;
            std::string value = attribute(attrs, "value", &present);
            if (type != "hidden")
                value.erase(std::remove_if(value.begin(), value.end(), [](char ch) { return ch == '\r' || ch == '\n'; }),
                            value.end());
            send(name, present || (type != "checkbox" && type != "radio") ? value : "on");
        } else if (kind == "textarea") {
            const std::size_t end = page.find("</", after);
            if (!has_flag(attrs, "disabled")) send(name, text_area_value(html_unescape(page.substr(after, end - after))));
        } else {
            std::size_t close = after;
            for (;;) {
                close = page.find("</", close);
                if (close == std::string::npos || page.compare(close, 9, "</SELECT>") == 0 || page.compare(close, 9, "</select>") == 0) break;
                ++close;
            }
            const std::string options = page.substr(after, close == std::string::npos ? std::string::npos : close - after);
            if (has_flag(attrs, "disabled")) continue;
            const bool multiple = has_flag(attrs, "multiple");
            const std::string size = attribute(attrs, "size");
            const bool dropDown = !multiple && (size.empty() || std::atoi(size.c_str()) <= 1);
            std::vector<std::string> chosen;
            std::string first;
            bool any = false;
            for (auto o = std::sregex_iterator(options.begin(), options.end(), option); o != std::sregex_iterator(); ++o) {
                const std::string oattrs = (*o)[1];
                if (has_flag(oattrs, "disabled")) continue;
                bool hasValue = false;
                std::string value = attribute(oattrs, "value", &hasValue);
                if (!hasValue) {
                    const std::size_t from = static_cast<std::size_t>(o->position(0) + o->length(0));
                    const std::size_t to = options.find('<', from);
                    value = html_unescape(options.substr(from, to - from));
                    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.pop_back();
                }
                if (!any) first = value;
                any = true;
                if (has_flag(oattrs, "selected") && (multiple || chosen.empty())) chosen.push_back(value);
            }
            if (chosen.empty() && any && dropDown) chosen.push_back(first);
            for (const std::string& value : chosen) send(name, value);
        }
    }
    return body;
}

} // namespace folweth_test
