// Repair of tags that would carry one attribute twice. Browsers keep only the first of
// two equal attributes, so a second handler silently never runs: handlers that meet on
// one tag (several writers each adding an onChange, say) are joined into the first
// attribute, and a repeated plain attribute keeps its first value.
#pragma once

#include <cstddef>
#include <string>

// Rewrites, from byte `from` of html on, every start tag holding an attribute name twice
// (names compared without regard to case): the values of a repeated event handler
// ("on...") are joined in order into the first one, separated by "; "; any other repeated
// attribute is dropped after its first occurrence, with the blanks before it. Tags without
// repeats, comments, end tags and text are left byte for byte.
void join_duplicate_attributes(std::string& html, std::size_t from = 0);
