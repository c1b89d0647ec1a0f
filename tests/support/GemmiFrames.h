// The save frames of an NMR-STAR file as gemmi reads them, for tests that check the archive
// files against a reader of no code of the project's: gemmi (a general CIF reader, installed from
// Debian) writes the file as mmJSON, which is read back here frame by frame. gemmi takes no bare
// framecode reference ("$name"), so the references are handed to it as plain words.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace gemmi_frames {

// gemmi on the PATH; "" when it is not installed.
inline std::string program()
{
    const char* path = std::getenv("PATH");
    const std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    for (std::size_t at = 0; at <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', at), dirs.size());
        const std::string candidate = dirs.substr(at, end - at) + "/gemmi";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        at = end + 1;
    }
    return "";
}

// Tag (without its category) -> its values, a null ("?" or ".") given as "?".
using Columns = std::map<std::string, std::vector<std::string>>;
struct Frame {
    std::string name;
    std::map<std::string, Columns> categories;
};
struct Reading {
    bool read = false;  // false: gemmi refused the file, or wrote what this does not read
    std::string error;  // gemmi's words, or the line not understood
    std::vector<Frame> frames;
};

// The values of one mmJSON array as gemmi writes it on one line: strings and nulls.
inline bool json_values(const std::string& text, std::vector<std::string>& out)
{
    std::size_t i = text.find('[');
    if (i == std::string::npos) return false;
    for (++i; i < text.size();) {
        if (text[i] == ']') return true;
        if (text[i] == ',' || text[i] == ' ') {
            ++i;
        } else if (text.compare(i, 4, "null") == 0) {
            out.push_back("?");
            i += 4;
        } else if (text[i] == '"') {
            std::string value;
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] != '\\') {
                    value += text[i];
                    continue;
                }
                const char e = text[++i];
                value += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
            }
            out.push_back(value);
            ++i;
        } else {
            std::size_t end = text.find_first_of(",]", i);
            if (end == std::string::npos) return false;
            out.push_back(text.substr(i, end - i));
            i = end;
        }
    }
    return false;
}

// A quoted key at the head of a line: `"key": ...`.
inline bool json_key(const std::string& line, std::size_t indent, std::string& key)
{
    if (line.size() <= indent + 1 || line.compare(0, indent, std::string(indent, ' ')) != 0 || line[indent] != '"')
        return false;
    const std::size_t close = line.find("\":", indent + 1);
    if (close == std::string::npos) return false;
    key = line.substr(indent + 1, close - indent - 1);
    return true;
}

// The frames of the STAR text as gemmi reads them.
inline Reading read(const std::string& gemmi, const std::string& star, const velk_test::TempDir& dir)
{
    std::string plain = star;
    for (std::size_t at = 0; (at = plain.find(" $", at)) != std::string::npos;) plain.erase(at + 1, 1);
    velk_test::write_file(dir.file("gemmi-input.str"), plain);
    const velk_test::RunResult r =
        velk_test::run_program(gemmi, {"cif2json", "-m", "--numb=quote", dir.file("gemmi-input.str"), "-"});
    Reading out;
    if (r.status != 0) {
        out.error = r.out + r.err;
        return out;
    }
    Frame* frame = nullptr;
    Columns* columns = nullptr;
    std::size_t at = 0;
    while (at < r.out.size()) {
        std::size_t end = r.out.find('\n', at);
        if (end == std::string::npos) end = r.out.size();
        const std::string line = r.out.substr(at, end - at);
        at = end + 1;
        std::string key;
        if (json_key(line, 3, key)) {
            out.frames.push_back({key, {}});
            frame = &out.frames.back();
        } else if (json_key(line, 4, key) && frame != nullptr) {
            columns = &frame->categories[key];
        } else if (json_key(line, 5, key) && columns != nullptr) {
            if (!json_values(line, (*columns)[key])) {
                out.error = "not read: " + line;
                return out;
            }
        }
    }
    out.read = true;
    return out;
}

// What of the frames a reader that compares names exactly would find wrong: a save frame whose
// framecode is not its name, two frames of one name in any letter case, and a label ("X_label")
// that names no frame of that name, or one whose ID is not the ID beside the label ("X_ID").
inline std::vector<std::string> faults(const Reading& reading)
{
    std::vector<std::string> found;
    std::map<std::string, std::string> idOf; // frame name -> the ID of its frame ("" none)
    std::map<std::string, std::string> lowerNames;
    for (const Frame& f : reading.frames) {
        std::string lower = f.name;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!lowerNames.emplace(lower, f.name).second) found.push_back("save_" + f.name + ": a second frame of that name");
        for (const auto& [category, columns] : f.categories) {
            const auto code = columns.find("Sf_framecode");
            if (code == columns.end()) continue;
            if (code->second != std::vector<std::string>{f.name})
                found.push_back("save_" + f.name + ": framecode " + (code->second.empty() ? "" : code->second[0]));
            const auto id = columns.find("ID");
            idOf[f.name] = id != columns.end() && !id->second.empty() ? id->second[0] : "";
        }
    }
    for (const Frame& f : reading.frames)
        for (const auto& [category, columns] : f.categories)
            for (const auto& [tag, values] : columns) {
                const std::string end = "_label";
                if (tag.size() <= end.size() || tag.compare(tag.size() - end.size(), end.size(), end) != 0) continue;
                const auto ids = columns.find(tag.substr(0, tag.size() - end.size()) + "_ID");
                for (std::size_t row = 0; row < values.size(); ++row) {
                    if (values[row] == "?") continue;
                    const std::string where = "save_" + f.name + " " + category + "." + tag + " row " +
                                              std::to_string(row + 1) + " '" + values[row] + "'";
                    const auto linked = idOf.find(values[row]);
                    if (linked == idOf.end())
                        found.push_back(where + ": no frame of that name");
                    else if (!linked->second.empty() && ids != columns.end() && row < ids->second.size() &&
                             ids->second[row] != linked->second)
                        found.push_back(where + ": beside ID " + ids->second[row] + ", the frame's is " + linked->second);
                }
            }
    return found;
}

} // namespace gemmi_frames
