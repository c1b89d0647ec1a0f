// NMR-STAR 2.1 to 3.1: each save frame's category renamed and its tags translated through the
// site's table; what has no translation is left out and listed.
#pragma once

#include <ostream>
#include <string>
#include <vector>

class StarFileNode;
class TagTranslations;

struct UpgradeReport {
    std::vector<std::string> untranslated; // one line per tag or frame left out
    std::vector<std::string> notes;        // one line per translation applied
};

// Writes the 3.1 text of the tree's first data block; false, with `error` set, when there is
// no data block.
bool upgrade_star(StarFileNode* tree, const TagTranslations& table, std::ostream& out,
                  UpgradeReport& report, std::string& error);
