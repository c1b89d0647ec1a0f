// Entity encoding of outside text for the HTML report.
#include "HtmlEscape.h"

namespace {

// Encodes in one pass over the source characters, so the ampersand of an entity just written is
// not encoded again.
struct Entity {
    char c;
    const char* text;
};

const Entity kEntities[] = {
    {'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}, {'\'', "&#39;"},
};

} // namespace

namespace checker {

void append_html_escaped(std::string& out, char c) {
    for (const auto& e : kEntities) {
        if (e.c == c) {
            out += e.text;
            return;
        }
    }
    out += c;
}

std::string html_escape(std::string_view text) {
    std::string out;
    // Only a lower bound: each replaced character makes the result longer than the input.
    out.reserve(text.size());
    for (char c : text)
        append_html_escaped(out, c);
    return out;
}

} // namespace checker
