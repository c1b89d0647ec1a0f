// Walks the first data block of an NMR-STAR 3 tree in file order and fills the interface tables.
#include "StarToInterface.h"

#include "DictionaryCategories.h"
#include "FrameNames.h"
#include "InterfaceTables.h"
#include "StarDocument.h"
#include "vorrant2.h"

#include <optional>
#include <set>
#include <unordered_map>

// Turns a parsed STAR tree into table rows keyed by save frame number. star_to_interface takes the
// first data block, numbers its save frames and the runs of loose data between them from one
// counter, and hands each to Converter::frame. That sends free tags to item and loops to loop,
// which both split their tags, find the table through table_for and store the frame number under
// Sf_ID. What is left out is noted for the caller and does not stop the conversion.
const char* const kSfIdColumn = "Sf_ID";

bool split_tag(const std::string& tag, std::string& category, std::string& item) {
    // The leading "_" is optional. For "_Entity.ID", start is 1 and dot is 7, giving "Entity" and
    // "ID"; "_.ID" and "_Entity." are refused because one side is empty.
    const std::size_t start = !tag.empty() && tag[0] == '_' ? 1 : 0;
    const std::size_t dot = tag.find('.', start);
    if (dot == std::string::npos || dot == start || dot + 1 == tag.size())
        return false;
    category = tag.substr(start, dot - start);
    item = tag.substr(dot + 1);
    return true;
}

namespace {

// A text field's value as a table cell: without the line end that closes its last line.
std::string cell_text(const DataValueNode& value) {
    const std::string& text = value.valueText();
    // Just one line end goes, so a blank line at the end of the text survives: "abc\n\n" becomes
    // "abc\n".
    if (value.myDelimType() == DataValueNode::SEMICOLON && !text.empty() && text.back() == '\n')
        return text.substr(0, text.size() - 1);
    return text;
}

// One instance serves the whole block, so its sets of reported names span all frames and a
// repeated problem is noted once.
class Converter {
public:
    Converter(const DictionaryCategories& dictionary, InterfaceFile& out, ConversionNotes& notes)
        : dictionary_(dictionary), out_(out), notes_(notes) {}

    // One save frame, or one run of data directly in the block, numbered `frameId`.
    template <class Nodes>
    void frame(Nodes& nodes, const std::string& frameId) {
        // The free row of each category, once started, takes the frame's later free tags too,
        // also after a loop of a new category has added a table (tables never move).
        std::unordered_map<InterfaceTable*, bool> freeRowStarted;
        // Nodes of other kinds are passed over without a note.
        for (DataNode* node : nodes) {
            if (node->isOfType(ASTnode::DATAITEMNODE))
                item(*static_cast<DataItemNode*>(node), frameId, freeRowStarted);
            else if (node->isOfType(ASTnode::DATALOOPNODE))
                loop(*static_cast<DataLoopNode*>(node), frameId);
        }
    }

private:
    // The table of a category the dictionary knows, or null (said once per category).
    InterfaceTable* table_for(const std::string& category) {
        std::optional<std::string> known = dictionary_.find(category);
        if (!known) {
            if (unknown_.insert(category).second)
                notes_.lines.push_back("category '" + category +
                                       "' is not in the dictionary; skipped");
            return nullptr;
        }
        // The table is opened under the name the dictionary returned, which need not be spelled as
        // in the tag.
        return &out_.table(*known);
    }

    void bad_tag(const std::string& tag) {
        if (badTags_.insert(tag).second)
            notes_.lines.push_back("tag '" + tag + "' names no category; skipped");
    }

    void item(DataItemNode& node, const std::string& frameId,
              std::unordered_map<InterfaceTable*, bool>& started) {
        std::string category, name;
        if (!split_tag(node.myName(), category, name)) {
            bad_tag(node.myName());
            return;
        }
        InterfaceTable* t = table_for(category);
        if (!t)
            return;
        // A category seen for the first time in this frame is entered as false. The map belongs to
        // one frame, so the next frame starts a fresh row.
        bool& rowStarted = started[t];
        if (!rowStarted) {
            t->add_row();
            t->set(t->column(kSfIdColumn), frameId);
            rowStarted = true;
        }
        // The file's own Sf_ID must not overwrite the frame number set above. The row has already
        // been started, so a category holding nothing else still gets one.
        if (name == kSfIdColumn)
            return;
        DataValueNode* value = node.myValueNodePtr();
        t->set(t->column(name), value ? cell_text(*value) : std::string("?"));
    }

    void loop(DataLoopNode& node, const std::string& frameId) {
        // The code below reads the first name of the outer level, so both must exist.
        if (node.getNames().empty() || node.getNames()[0]->empty())
            return;
        LoopNameListNode& names = *node.getNames()[0];
        if (node.getNames().size() > 1)
            notes_.lines.push_back("nested loop of '" + names[0]->myName() +
                                   "': only its outer level is kept");
        std::string category, name;
        // The first tag decides the category, and with it the table, for the whole loop.
        if (!split_tag(names[0]->myName(), category, name)) {
            bad_tag(names[0]->myName());
            return;
        }
        InterfaceTable* t = table_for(category);
        if (!t)
            return;
        // Columns resolved once per loop; -1 marks a column left out.
        std::vector<long> cols;
        // Kept parallel to the loop's tags: a skipped tag still takes a place, so with a middle
        // entry of -1 the third value still reaches the third tag's column.
        cols.reserve(names.size());
        for (DataNameNode* n : names) {
            std::string c, i;
            // Case is ignored here, so tags of one loop may spell their category differently.
            if (!split_tag(n->myName(), c, i) || lower_case(c) != lower_case(category)) {
                notes_.lines.push_back("tag '" + n->myName() + "' in a loop of '" + category +
                                       "' belongs to another category; skipped");
                cols.push_back(-1);
            } else if (i == kSfIdColumn) {
                cols.push_back(-1);
            } else {
                cols.push_back(static_cast<long>(t->column(i)));
            }
        }
        const std::size_t sfCol = t->column(kSfIdColumn);
        for (LoopRowNode* row : node.getVals()) {
            t->add_row();
            t->set(sfCol, frameId);
            // A row shorter than the tag list leaves its remaining columns unset, and values
            // beyond the tags are dropped.
            const std::size_t n = std::min(row->size(), cols.size());
            for (std::size_t c = 0; c < n; ++c)
                if (cols[c] >= 0)
                    t->set(static_cast<std::size_t>(cols[c]), cell_text(*(*row)[c]));
        }
    }

    const DictionaryCategories& dictionary_;
    InterfaceFile& out_;
    ConversionNotes& notes_;
    std::set<std::string> unknown_;
    std::set<std::string> badTags_;
};

} // namespace

bool star_to_interface(StarFileNode* tree, const DictionaryCategories& dictionary,
                       InterfaceFile& out, ConversionNotes& notes, std::string& error) {
    std::string name;
    std::vector<std::string> later;
    BlockNode* block = first_data_block(tree, name, &later);
    for (const std::string& other : later)
        notes.lines.push_back("data block '" + other + "' after the first; skipped");
    // Tested before anything is written to the tables, so they are unchanged on failure.
    if (!block) {
        error = "no data block\n";
        return false;
    }
    // A bare "data_" heading leaves the name empty.
    out.block = name.empty() ? "interface" : name;

    Converter converter(dictionary, out, notes);
    int frameNumber = 0;
    // Data directly in the block form frames of their own between the save frames.
    std::vector<DataNode*> loose;
    // Closes the current run as one frame. An empty run uses up no number, so adjacent save frames
    // are numbered consecutively.
    auto flush_loose = [&] {
        if (loose.empty())
            return;
        converter.frame(loose, std::to_string(++frameNumber));
        loose.clear();
    };
    for (DataNode* node : *block->GiveMyDataList()) {
        if (node->isOfType(ASTnode::SAVEFRAMENODE)) {
            // The run before this save frame must be flushed first to get the lower number: loose
            // tags, a save frame, then a loose loop become 1, 2 and 3.
            flush_loose();
            converter.frame(*static_cast<SaveFrameNode*>(node)->GiveMyDataList(),
                            std::to_string(++frameNumber));
        } else {
            loose.push_back(node);
        }
    }
    // Data after the last save frame has no later frame to trigger its flush.
    flush_loose();
    return true;
}
