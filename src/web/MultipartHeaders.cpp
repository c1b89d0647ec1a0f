// Reading of a multipart body's header lines and parameters: small readers over a string view,
// each step a function of its own.
#include "MultipartHeaders.h"

#include <algorithm>
#include <cctype>

#include "RequestDecoding.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string lower_case(std::string_view text)
{
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

// A cursor over a header value.
class ValueReader {
public:
    ValueReader(std::string_view text, bool backslashEscapes) : text_(text), escapes_(backslashEscapes) {}

    bool done() const { return at_ >= text_.size(); }
    char next() const { return text_[at_]; }
    void skip() { ++at_; }
    void skip_blanks()
    {
        while (!done() && is_blank(next())) ++at_;
    }

    // The text up to the first of `stops` (not taken) or the end.
    std::string_view until(std::string_view stops)
    {
        const std::size_t end = std::min(text_.find_first_of(stops, at_), text_.size());
        const std::string_view taken = text_.substr(at_, end - at_);
        at_ = end;
        return taken;
    }

    // A quoted string from its opening quote on; nothing when it has no end.
    std::optional<std::string> quoted()
    {
        std::string out;
        for (++at_; !done(); ++at_) {
            const char c = next();
            if (c == '"') {
                ++at_;
                return out;
            }
            if (escapes_ && c == '\\' && at_ + 1 < text_.size() && (text_[at_ + 1] == '"' || text_[at_ + 1] == '\\'))
                ++at_;
            out += text_[at_];
        }
        return std::nullopt;
    }

    // A parameter's value: a quoted string, or a token that runs to the next ";" (blanks
    // around it not taken). Nothing when a quoted string has no end or text follows it.
    std::optional<std::string> value()
    {
        if (done() || next() != '"') return std::string(trimmed(until(";")));
        std::optional<std::string> text = quoted();
        skip_blanks();
        if (!text || (!done() && next() != ';')) return std::nullopt;
        return text;
    }

private:
    std::string_view text_;
    bool escapes_;
    std::size_t at_ = 0;
};

// One parameter after its ";"; nothing when it cannot be read. An empty name (a ";" that ends
// the value) is no parameter.
std::optional<HeaderParameter> read_parameter(ValueReader& r)
{
    HeaderParameter p;
    r.skip_blanks();
    p.name = lower_case(trimmed(r.until("=;\"")));
    if (p.name.empty()) {
        if (r.done()) return p;
        return std::nullopt;
    }
    if (r.done() || r.next() != '=') return std::nullopt;
    r.skip();
    r.skip_blanks();
    std::optional<std::string> value = r.value();
    if (!value) return std::nullopt;
    p.value = std::move(*value);
    return p;
}

std::optional<HeaderValue> read_value(std::string_view text, bool backslashEscapes)
{
    ValueReader r(text, backslashEscapes);
    HeaderValue v;
    v.type = lower_case(trimmed(r.until(";")));
    if (v.type.empty()) return std::nullopt;
    while (!r.done()) {
        r.skip(); // the ";"
        std::optional<HeaderParameter> p = read_parameter(r);
        if (!p) return std::nullopt;
        if (p->name.empty()) break;
        if (v.parameter(p->name) != nullptr) return std::nullopt;
        v.parameters.push_back(std::move(*p));
    }
    return v;
}

// The headers a part's reading needs, by their lower-case names.
struct KnownHeader {
    const char* name;
    std::optional<std::string> PartHeaders::*field;
};
constexpr KnownHeader kKnownHeaders[] = {
    {"content-disposition", &PartHeaders::disposition},
    {"content-type", &PartHeaders::contentType},
    {"content-transfer-encoding", &PartHeaders::transferEncoding},
};

struct HeaderLine {
    std::string name;
    std::string value;
};

// The block's header lines, continuation lines joined to theirs; "" or why they cannot be read.
std::string header_lines(std::string_view block, std::string_view lineEnd, std::vector<HeaderLine>& lines)
{
    while (!block.empty()) {
        const std::size_t end = std::min(block.find(lineEnd), block.size());
        const std::string_view line = block.substr(0, end);
        block.remove_prefix(std::min(end + lineEnd.size(), block.size()));
        if (line.empty()) return "it has an empty header line";
        if (is_blank(line.front())) {
            if (lines.empty()) return "its first header line begins with a blank";
            lines.back().value += ' ';
            lines.back().value += trimmed(line);
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) return "a header line of it has no \":\"";
        lines.push_back({lower_case(trimmed(line.substr(0, colon))), std::string(trimmed(line.substr(colon + 1)))});
    }
    return "";
}

bool is_hex_digit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

} // namespace

const std::string* HeaderValue::parameter(std::string_view name) const
{
    for (const HeaderParameter& p : parameters)
        if (p.name == name) return &p.value;
    return nullptr;
}

std::optional<HeaderValue> read_header_value(std::string_view text)
{
    std::optional<HeaderValue> v = read_value(text, true);
    return v ? v : read_value(text, false);
}

std::string read_part_headers(std::string_view block, std::string_view lineEnd, PartHeaders& headers)
{
    std::vector<HeaderLine> lines;
    if (std::string why = header_lines(block, lineEnd, lines); !why.empty()) return why;
    for (HeaderLine& line : lines)
        for (const KnownHeader& known : kKnownHeaders) {
            if (line.name != known.name) continue;
            std::optional<std::string>& field = headers.*known.field;
            if (field) return "it has two " + line.name + " headers";
            field = std::move(line.value);
        }
    return "";
}

std::optional<std::string> extended_parameter_bytes(std::string_view value)
{
    const std::size_t charsetEnd = value.find('\'');
    const std::size_t languageEnd = charsetEnd == std::string_view::npos ? charsetEnd : value.find('\'', charsetEnd + 1);
    if (charsetEnd == 0 || languageEnd == std::string_view::npos) return std::nullopt;
    std::string bytes;
    for (std::size_t i = languageEnd + 1; i < value.size(); ++i) {
        if (value[i] != '%') {
            bytes += value[i];
            continue;
        }
        // Unlike a query string's, an extended value with a broken escape is no value at all.
        if (i + 2 >= value.size() || !is_hex_digit(value[i + 1]) || !is_hex_digit(value[i + 2])) return std::nullopt;
        bytes += x2c(value.data() + i + 1);
        i += 2;
    }
    return bytes;
}
