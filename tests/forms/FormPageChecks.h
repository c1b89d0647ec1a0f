// Checks of drawn form pages shared by the form tests: the posted field names of a page,
// balanced elements, and the request to draw one group of a session.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "../site/SiteFixture.h"
#include "FormSessionMaker.h"
#include "TextPatterns.h"

namespace form_test {

inline std::string grenwick() { return site_test::Site().cgi + "/grenwick"; }

// Draws a group of a session; the whole answer.
inline form_session::Answer draw(const std::string& id, const std::string& group, const std::string& extra = "",
                                 const std::map<std::string, std::string>& env = {})
{
    return form_session::run_cgi(grenwick(), "ufid=" + id + "&action=new&grpid=" + group + extra, env);
}

// The names that the page posts once each: every INPUT, SELECT and TEXTAREA name except
// those of buttons, radio buttons and check boxes (a check box pairs with a hidden field
// of its own name; radio buttons of one name form one field).
inline std::map<std::string, int> posted_names(const std::string& page)
{
    const char* const tag = "<(INPUT|input|SELECT|select|TEXTAREA|textarea)\\b([^>]*)>";
    // An attribute of the tag, not the text "name=" inside a handler (this.name="...").
    const char* const name = "(?:^|\\s)(?:NAME|name)=(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))";
    const char* const skip = "\\b(?:TYPE|type)=['\"]?(?:SUBMIT|RESET|RADIO|radio|CHECKBOX|checkbox|button|submit)\\b";
    std::map<std::string, int> names;
    for (const auto& t : velk_test::re_find_all(page, tag)) {
        const std::string& attrs = t[2];
        if (velk_test::re_search(attrs, skip)) continue;
        velk_test::MatchGroups m;
        if (!velk_test::re_search(attrs, name, &m)) continue;
        // An empty group took no part: one of the three spellings of the value matched.
        const std::string n = !m[1].empty() ? m[1] : !m[2].empty() ? m[2] : m[3];
        ++names[n];
    }
    return names;
}

inline std::vector<std::string> duplicated(const std::map<std::string, int>& names)
{
    std::vector<std::string> out;
    for (const auto& [n, count] : names)
        if (count > 1) out.push_back(n + " x" + std::to_string(count));
    return out;
}

inline int count_of(const std::string& text, const std::string& piece)
{
    int n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
    return n;
}

// Opening and closing tags of the elements that must pair up on a form page.
inline std::vector<std::string> unbalanced(const std::string& page)
{
    std::vector<std::string> out;
    const struct {
        const char* open;
        const char* close;
    } pairs[] = {
        {"<table", "</table>"}, {"<SELECT", "</SELECT>"}, {"<TEXTAREA", "</TEXTAREA>"},
        {"<FORM", "</FORM>"},   {"<script", "</script>"}, {"<SCRIPT", "</SCRIPT>"},
        {"<BUTTON", "</BUTTON>"}, {"<tr>", "</tr>"},      {"<nobr>", "</nobr>"},
        {"<select", "</select>"},
    };
    for (const auto& p : pairs) {
        const int opened = count_of(page, p.open), closed = count_of(page, p.close);
        if (opened != closed)
            out.push_back(std::string(p.open) + " " + std::to_string(opened) + " / " + std::to_string(closed));
    }
    return out;
}

} // namespace form_test
