// ViewTrigger: the trigger of a mandatory-code override, either a plain value compared
// without regard to case or a POSIX extended regular expression that may match anywhere
// in a cell. The view keeps one per trigger text, compiled once.
#pragma once

#include <regex.h>
#include <strings.h>

#include <cstring>
#include <string>

class ViewTrigger {
public:
    // The characters of a plain trigger; a trigger with any other character is a pattern.
    static constexpr const char* vanillaChars =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_()";

    explicit ViewTrigger(const char* text) : _text(text != nullptr ? text : "") {
        _plain = std::strspn(_text.c_str(), vanillaChars) == _text.size();
        if (!_plain) {
            _compiled = regcomp(&_re, _text.c_str(),
                                REG_EXTENDED | REG_ICASE | REG_NOSUB | REG_NEWLINE) == 0;
        }
    }
    ~ViewTrigger() {
        if (_compiled) {
            regfree(&_re);
        }
    }
    ViewTrigger(const ViewTrigger&) = delete;
    ViewTrigger& operator=(const ViewTrigger&) = delete;

    bool IsPlain() const { return _plain; }
    // A pattern that does not compile matches nothing.
    bool Matches(const char* cell) const {
        if (_plain) {
            return strcasecmp(cell, _text.c_str()) == 0;
        }
        return _compiled && regexec(&_re, cell, 0, nullptr, 0) == 0;
    }

private:
    std::string _text;
    bool _plain = true;
    bool _compiled = false;
    regex_t _re{};
};
