// File names the finishing program derives from other names (pool cache, converter output).
#pragma once

#include <string>

// The path with everything from the last "." of its file-name part on replaced by ext (ext
// appended when the file name has no ".").
inline std::string replace_last_extension(const std::string& path, const char* ext)
{
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + ext;
    return path.substr(0, dot) + ext;
}
