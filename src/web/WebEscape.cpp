// Escaping and quoting of outside values for HTML, script strings, URLs and shells.
#include "WebEscape.h"

#include "PercentEncoding.h"

namespace {

// Turns text into forms that HTML, script strings, URLs and shells take literally. Each builder
// makes one pass over its input and returns a new string or appends to the caller's, so escaping a
// result again would escape its own escapes. The stream writers at the end call the builders and
// skip null text. A result fits only the context it was made for.
const char kHex[] = "0123456789ABCDEF";

} // namespace

std::string html_escape(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    html_escape_append(out, text);
    return out;
}

void html_escape_append(std::string& out, std::string_view text)
{
    // Runs without special characters are copied whole.
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char* ref = nullptr;
        switch (text[i]) {
        case '&': ref = "&amp;"; break;
        case '<': ref = "&lt;"; break;
        case '>': ref = "&gt;"; break;
        case '"': ref = "&quot;"; break;
        case '\'': ref = "&#39;"; break;
        default: continue;
        }
        // Flushes the run before the special character: for "a<b" this appends "a", then the
        // reference, and "b" follows after the loop.
        out.append(text.data() + plain, i - plain);
        out += ref;
        plain = i + 1;
    }
    out.append(text.data() + plain, text.size() - plain);
}

std::string escape_bytes(std::string_view text)
{
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Doubling the backslash keeps a typed \x41 distinct from an escape made here.
        if (u == '\\') {
            shown += "\\\\";
        } else if (u >= 0x20 && u < 0x7F) {
            shown += c;
        } else {
            shown += "\\x";
            // The unsigned value keeps both table indexes within 0 to 15; byte 0xE9 gives E, then
            // 9.
            shown += kHex[u >> 4];
            shown += kHex[u & 0x0F];
        }
    }
    return shown;
}

std::string html_escape_bytes(std::string_view text) { return html_escape(escape_bytes(text)); }

std::string js_string_escape(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\'': out += "\\'"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        // Hex escapes hide these from the HTML parser, so "</script>" cannot end a script element,
        // yet the script reads the same characters.
        case '&': out += "\\x26"; break;
        case '<': out += "\\x3c"; break;
        case '>': out += "\\x3e"; break;
        default: out += c;
        }
    }
    return out;
}

std::string url_encode(std::string_view text)
{
    return percent_encode(text);
}

std::optional<std::string> csh_quote(std::string_view text)
{
    std::string out = "'";
    out.reserve(text.size() + 2);
    for (char c : text) {
        switch (c) {
        case '\n': return std::nullopt;
        // Nothing can be escaped inside single quotes, so this closes the word, adds a quoted '
        // and reopens it: it's becomes 'it'\''s'.
        case '\'': out += "'\\''"; break;
        case '!': out += "\\!"; break;
        default: out += c;
        }
    }
    out += '\'';
    return out;
}

std::string sh_quote(std::string_view text)
{
    std::string out = "'";
    out.reserve(text.size() + 2);
    for (char c : text) {
        // Unlike in csh_quote, ! stays bare, because sh would keep a backslash inside single
        // quotes as part of the value.
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    out += '\'';
    return out;
}

void html_put_escaped(FILE* stream, const char* text)
{
    if (text != nullptr) std::fputs(html_escape(text).c_str(), stream);
}

void url_put_encoded(FILE* stream, const char* text)
{
    if (text != nullptr) std::fputs(url_encode(text).c_str(), stream);
}

void js_put_escaped(FILE* stream, const char* text)
{
    if (text != nullptr) std::fputs(js_string_escape(text).c_str(), stream);
}
