// The letter case of names, in a file of its own so that a program comparing a word or two
// (mavrost's pool kinds) links this rule without the tables the frame names need.
#include "LetterCase.h"

std::string lower_case(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        c = lower_letter(c);
    return lower;
}

bool same_name(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower_letter(a[i]) != lower_letter(b[i]))
            return false;
    return true;
}
