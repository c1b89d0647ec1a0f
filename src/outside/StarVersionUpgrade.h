// NMR-STAR 2.1 to 3.1: each save frame's category renamed and its tags translated through the
// site's table; what has no translation is left out and listed.
#pragma once

#include <ostream>
#include <string>
#include <vector>

class StarFileNode;
class TagTranslations;

// One thing of the 2.1 text the upgrade left out: a whole save frame, one tag of a frame, or a
// tag outside every save frame.
struct LeftOut {
    enum class Kind { Frame, Tag, Outside };
    Kind kind;
    std::string category; // the frame's 2.1 save frame category; empty outside every frame
    std::string frame;    // the frame's name without "save_"; empty outside every frame
    std::string tag;      // the 2.1 tag; empty for a whole frame
    std::string reason;   // for a person reading the list
};

struct UpgradeReport {
    std::vector<LeftOut> leftOut;   // in file order
    std::vector<std::string> notes; // one line per translation applied
};

// The line that lists one thing left out, as the upgrade's list of them (N.err beside its
// input) holds it: "frame", "tag" or "outside", then the 2.1 save frame category, the save
// frame, the 2.1 tag and the reason, separated by tabs (a tab or line end within a field
// becomes a blank). The upload page reads these lines to name what was not translated.
std::string left_out_line(const LeftOut& item);

// Writes the 3.1 text of the tree's first data block; false, with `error` set, when there is
// no data block.
bool upgrade_star(StarFileNode* tree, const TagTranslations& table, std::ostream& out,
                  UpgradeReport& report, std::string& error);
