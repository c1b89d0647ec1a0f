// The header lines of a multipart body and the parameters of their values, read as every
// standard client writes them: header names in any letter case and order, parameters as tokens
// or quoted strings in any order, so that no header is ever taken for data and no parameter for
// another.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One parameter of a header value: its name in lower case, its value as sent.
struct HeaderParameter {
    std::string name;
    std::string value;
};

// A header value such as `form-data; name="f"; filename=a.png`: its first word in lower case
// and its parameters in the order sent.
struct HeaderValue {
    std::string type;
    std::vector<HeaderParameter> parameters;

    // The value of the parameter of that name (lower case), or null.
    const std::string* parameter(std::string_view name) const;
};

// Reads a header value. A quoted value takes `\"` and `\\` as one quote and one backslash; a
// value that cannot be read so is read again with every backslash as it is, which is how
// browsers send a name (a file name may end in a backslash). Nothing when the value cannot be
// read either way: a quoted value without its end, a parameter without "=", a parameter given
// twice, text after a value.
std::optional<HeaderValue> read_header_value(std::string_view text);

// A part's header block, up to (not with) the empty line that ends it, split into lines by
// `lineEnd`: each header's value by its name, in any letter case; a line that begins with a
// blank or a tab goes on with the header before it.
struct PartHeaders {
    std::optional<std::string> disposition;
    std::optional<std::string> contentType;
    std::optional<std::string> transferEncoding;
};

// Why a part's headers cannot be read, or "" when they can; `headers` takes what was read.
std::string read_part_headers(std::string_view block, std::string_view lineEnd, PartHeaders& headers);

// The bytes of an extended parameter value (`utf-8''a%20b.png`): its percent escapes decoded.
// Nothing when it is no such value.
std::optional<std::string> extended_parameter_bytes(std::string_view value);
