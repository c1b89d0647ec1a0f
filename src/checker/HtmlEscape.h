// Escaping of outside text (input lines, tokens, names, values) where it enters the checker's
// HTML report, so uploaded content can never become markup or script in the page. A name
// inside a link is percent-encoded by the site's one rule (PercentEncoding.h).
#pragma once

#include <string>
#include <string_view>

// The checker keeps its own copy in its own namespace: pelorin links nothing of the
// web library, and programs that link both must not meet two global definitions.
namespace checker {

// Appends `c` to `out`, as an entity when it is one of & < > " '.
void append_html_escaped(std::string& out, char c);
// The text with & < > " ' replaced by entities.
std::string html_escape(std::string_view text);

} // namespace checker
