// How DDL2 categories map onto the attribute words of the dictionary object file, and the
// writer that lays the compiled objects out as numbered items of an item store.
#include "DictionaryCompiler.h"

#include <unistd.h>

#include <cstdio>
#include <set>

#include "DictionaryLayout.h"
#include "FileNavigator.h"

namespace dictcompile {

namespace {

using ddl2::Frame;
using ddl2::Table;

// Each count sizes both the attribute vector and the word array written for an object, so it has
// to be above the highest word used for that kind. Category sources end at word 9, hence 10; Fill
// indexes without a bounds check, so a new word needs a larger count here.
constexpr int kCategoryFields = 10;
constexpr int kSubcategoryFields = 4;
constexpr int kItemFields = 31;

// Where the text of one attribute word comes from: a column of a DDL2 category.
struct Source {
    // Indexes the layout table and the attribute vector alike, so a source table and its layout
    // must number their words the same way.
    int word;
    // Written in lower case, as the reader keys its tables by lower-case category name and gives
    // columns lower-case keywords.
    const char* category;
    const char* column;
};

// Items of the data block outside save frames.
constexpr Source kDictionarySources[] = {
    {0, "dictionary", "title"},
    {1, "dictionary", "version"},
    {2, "datablock", "description"},
    {3, "dictionary_history", "version"},
    {4, "dictionary_history", "update"},
    {5, "dictionary_history", "revision"},
    {9, "datablock_methods", "datablock_id"},
    {10, "datablock_methods", "method_id"},
    {11, "method_list", "id"},
    {12, "method_list", "detail"},
    {13, "method_list", "inline"},
    {14, "method_list", "code"},
    {15, "method_list", "language"},
    {16, "category_group_list", "id"},
    {17, "category_group_list", "parent_id"},
    {18, "category_group_list", "description"},
    {19, "item_structure_list", "code"},
    {20, "item_structure_list", "index"},
    {21, "item_structure_list", "dimension"},
    {22, "item_type_list", "code"},
    {23, "item_type_list", "primitive_code"},
    {24, "item_type_list", "construct"},
    {25, "item_type_list", "detail"},
    {26, "item_units_list", "code"},
    {27, "item_units_list", "detail"},
    {28, "item_units_conversion", "operator"},
    {29, "item_units_conversion", "factor"},
    {30, "item_units_conversion", "from_code"},
    {31, "item_units_conversion", "to_code"},
};

// A save frame with _category.id. The "_jeq" categories carry the second description set.
constexpr Source kCategorySources[] = {
    {0, "category", "description"},
    {1, "category", "mandatory_code"},
    {2, "category_key", "name"},
    {3, "category_examples", "case"},
    {4, "category_examples", "detail"},
    {5, "category_group", "id"},
    {6, "category_methods", "method_id"},
    {7, "category", "description_jeq"},
    {8, "category_examples_jeq", "case"},
    {9, "category_examples_jeq", "detail"},
};

// A save frame with _sub_category.id.
constexpr Source kSubcategorySources[] = {
    {0, "sub_category", "description"},
    {1, "sub_category_examples", "case"},
    {2, "sub_category_examples", "detail"},
    {3, "sub_category_methods", "method_id"},
};

// A save frame with _item.name; words 2, 3 (from the type list), 8 (from the _item row),
// 22 and 23 (from _item_linked anywhere in the block) are filled apart.
constexpr Source kItemSources[] = {
    {0, "item_description", "description"},
    {1, "item_type", "code"},
    {4, "item_examples", "case"},
    {5, "item_examples", "detail"},
    {6, "item_enumeration", "value"},
    {7, "item_enumeration", "detail"},
    {9, "item_default", "value"},
    {10, "item_units", "code"},
    {11, "item_range", "minimum"},
    {12, "item_range", "maximum"},
    {13, "item_aliases", "alias_name"},
    {14, "item_aliases", "dictionary"},
    {15, "item_aliases", "version"},
    {16, "item_structure", "code"},
    {17, "item_structure", "organization"},
    {18, "item_dependent", "dependent_name"},
    {19, "item_related", "related_name"},
    {20, "item_related", "function_code"},
    {21, "item_sub_category", "id"},
    {24, "item_methods", "method_id"},
    {25, "item_type_conditions", "code"},
    {26, "item_description_jeq", "description"},
    {27, "item_examples_jeq", "case"},
    {28, "item_examples_jeq", "detail"},
    {29, "item_enumeration_jeq", "value"},
    {30, "item_enumeration_jeq", "detail"},
};

// The words the code reaches by name instead of through kItemSources. ITEM_TYPE is the exception:
// Fill sets it from the source table, and FromTypeList then reads it back to find words 2 and 3.
enum ItemWord : int {
    ITEM_TYPE = 1,
    ITEM_PRIMITIVE_CODE = 2,
    ITEM_REGEX = 3,
    ITEM_MANDATORY_CODE = 8,
    ITEM_LINKED_CHILDREN = 22,
    ITEM_LINKED_PARENTS = 23,
};

// Rows of `table` that describe `item`: those whose "name" column names it, or all rows
// when the category has no "name" column (they describe every item of the frame).
std::vector<const std::vector<std::string>*> RowsFor(const Table& table, const std::string* item) {
    // The result points into `table`, so it is good only while that table is alive and unchanged.
    std::vector<const std::vector<std::string>*> rows;
    // A null `item`, as passed for dictionaries, categories and subcategories, gives -1 here,
    // which selects every row even when the table has a "name" column.
    int nameColumn = item != nullptr ? table.Column("name") : -1;
    for (const auto& row : table.rows)
        if (nameColumn < 0 || row[static_cast<std::size_t>(nameColumn)] == *item)
            rows.push_back(&row);
    return rows;
}

// Fills the attributes named by `sources` from the frame; a single value met in more than
// one row is a fault.
template <std::size_t N>
bool Fill(const Frame& frame, const Source (&sources)[N], const AttributeLayout* layout,
          const std::string* item, Attributes& attributes, CompileError& error) {
    // A missing category, a missing column or no row for this item leaves the attribute Absent and
    // is not a fault; AddObject later stores such a word as 0.
    for (const Source& source : sources) {
        const Table* table = frame.Find(source.category);
        if (table == nullptr) continue;
        int column = table->Column(source.column);
        if (column < 0) continue;
        auto rows = RowsFor(*table, item);
        if (rows.empty()) continue;
        Attribute& attribute = attributes[static_cast<std::size_t>(source.word)];
        // The layout, not the number of rows, decides the form: a list word holding one value is
        // still a list.
        if (layout[source.word].kind == AttributeKind::String) {
            // Two description rows for one item, for example, end here with
            // "_item_description.description has 2 values for", the item's name and "; one is
            // allowed".
            if (rows.size() > 1) {
                error.line = table->line;
                std::string message = "_";
                message.append(source.category).append(".").append(source.column);
                message.append(" has ").append(std::to_string(rows.size())).append(" values");
                if (item != nullptr) message.append(" for ").append(*item);
                error.message = message.append("; one is allowed");
                return false;
            }
            attribute.state = Attribute::State::Text;
            attribute.text = (*rows[0])[static_cast<std::size_t>(column)];
        } else {
            attribute.state = Attribute::State::List;
            // Values go in by row order, so two list words taken from the same category stay in
            // step: entry i of one belongs with entry i of the other.
            for (const auto* row : rows) attribute.list.push_back((*row)[static_cast<std::size_t>(column)]);
        }
    }
    return true;
}

// The state is set together with the text because the writer looks at the state alone to decide
// whether a word has a value.
void SetText(Attribute& attribute, const std::string& text) {
    attribute.state = Attribute::State::Text;
    attribute.text = text;
}

// The first call turns an Absent attribute into a list, so callers need no separate step to start
// one.
void AddToList(Attribute& attribute, const std::string& text) {
    attribute.state = Attribute::State::List;
    attribute.list.push_back(text);
}

// The single value of a one-row category that identifies a frame ("_category.id").
bool FrameId(const Frame& frame, const Table& table, const char* column, std::string& id,
             CompileError& error) {
    int c = table.Column(column);
    // Zero rows fail here as well as two or more, so the read of row 0 below has a row to take.
    if (c < 0 || table.rows.size() != 1) {
        error.line = table.line;
        error.message = "save frame " + frame.name + " needs exactly one value of its id";
        return false;
    }
    id = table.rows[0][static_cast<std::size_t>(c)];
    return true;
}

// Compiles one data block into one CompiledDictionary. It keeps references to the block, the
// output and the error, which must outlive it, and Run appends to lists and maps, so an object
// serves for a single run.
class BlockCompiler {
public:
    BlockCompiler(const ddl2::Block& block, CompiledDictionary& out, CompileError& error)
        : block_(block), out_(out), error_(error) {}

    // The order matters. The block's own attributes come first because FromTypeList looks types up
    // in them; linking waits until all frames are compiled because a link may name an item from a
    // later frame; the name lists come last, when the maps are complete.
    bool Run() {
        out_.name = block_.own.name;
        // All words exist from the start, so Fill, FromTypeList and NameLists can index them
        // directly.
        out_.own.assign(DICTIONARY_FIELDS, Attribute{});
        if (!Fill(block_.own, kDictionarySources, kDictionaryLayout, nullptr, out_.own, error_))
            return false;
        for (const Frame& frame : block_.frames)
            if (!CompileFrame(frame)) return false;
        LinkItems();
        NameLists();
        return true;
    }

private:
    bool CompileFrame(const Frame& frame) {
        // Set ahead for the fault at the end of this function; the compile functions overwrite it
        // with the line of the table at fault.
        error_.line = frame.line;
        // The first category found decides the kind of the frame, so a frame holding both
        // "category" and "item" tables is compiled as a category.
        if (const Table* t = frame.Find("category")) return CompileCategory(frame, *t);
        if (const Table* t = frame.Find("sub_category")) return CompileSubcategory(frame, *t);
        if (const Table* t = frame.Find("item")) return CompileItems(frame, *t);
        error_.message = "save frame " + frame.name + " defines no category, subcategory or item";
        return false;
    }

    bool CompileCategory(const Frame& frame, const Table& table) {
        std::string id;
        if (!FrameId(frame, table, "id", id, error_)) return false;
        // Sized before Fill, which writes by index and does not grow the vector.
        Attributes attributes(kCategoryFields);
        if (!Fill(frame, kCategorySources, kCategoryLayout, nullptr, attributes, error_)) return false;
        return Insert(out_.categories, id, std::move(attributes), "category", table.line);
    }

    bool CompileSubcategory(const Frame& frame, const Table& table) {
        std::string id;
        if (!FrameId(frame, table, "id", id, error_)) return false;
        Attributes attributes(kSubcategoryFields);
        if (!Fill(frame, kSubcategorySources, kSubcategoryLayout, nullptr, attributes, error_))
            return false;
        return Insert(out_.subcategories, id, std::move(attributes), "subcategory", table.line);
    }

    // Every row of _item is one item defined by the frame's shared attributes.
    bool CompileItems(const Frame& frame, const Table& table) {
        int nameColumn = table.Column("name");
        if (nameColumn < 0) {
            error_.line = table.line;
            error_.message = "save frame " + frame.name + " has no _item.name";
            return false;
        }
        int mandatoryColumn = table.Column("mandatory_code");
        // A loop of three names gives three items. Fill runs anew for each, so categories without
        // a "name" column are copied to all three, while those with one give each item its own
        // rows.
        for (const auto& row : table.rows) {
            const std::string& name = row[static_cast<std::size_t>(nameColumn)];
            Attributes attributes(kItemFields);
            if (!Fill(frame, kItemSources, kItemLayout, &name, attributes, error_)) return false;
            if (mandatoryColumn >= 0)
                SetText(attributes[ITEM_MANDATORY_CODE], row[static_cast<std::size_t>(mandatoryColumn)]);
            // Has to follow Fill, which sets the type code looked up here.
            FromTypeList(attributes);
            if (!Insert(out_.items, name, std::move(attributes), "item", table.line)) return false;
        }
        // Stored once per frame, outside the row loop, so that a frame with several items does not
        // enter its links several times. The pointer leads into the block, which stays unchanged
        // during the run.
        if (const Table* linked = frame.Find("item_linked")) links_.push_back(linked);
        return true;
    }

    // The primitive code and the regular expression of an item come from its type's entry
    // in the dictionary's type list.
    void FromTypeList(Attributes& attributes) {
        const Attribute& type = attributes[ITEM_TYPE];
        if (type.state != Attribute::State::Text) return;
        // Words 22, 23 and 24 come from columns of the same item_type_list table, so one index
        // serves all three. With codes "code" and "int", an item of type "int" matches at i = 1
        // and takes entry 1 of the other two. A type that is not listed leaves both words Absent
        // without a fault.
        const Attribute& codes = out_.own[22];
        for (std::size_t i = 0; i < codes.list.size(); ++i) {
            if (codes.list[i] != type.text) continue;
            const Attribute& primitive = out_.own[23];
            const Attribute& construct = out_.own[24];
            // The size checks cover a type list that lacks the column, whose list is then empty.
            if (i < primitive.list.size()) SetText(attributes[ITEM_PRIMITIVE_CODE], primitive.list[i]);
            if (i < construct.list.size()) SetText(attributes[ITEM_REGEX], construct.list[i]);
            return;
        }
    }

    // Each _item_linked row makes the child a linked child of the parent and the parent a
    // linked parent of the child, for the items this dictionary defines.
    void LinkItems() {
        // The block's own links are added after those of the frames, so they also come last in
        // each item's lists.
        if (const Table* own = block_.own.Find("item_linked")) links_.push_back(own);
        for (const Table* table : links_) {
            int child = table->Column("child_name");
            int parent = table->Column("parent_name");
            if (child < 0 || parent < 0) continue;
            for (const auto& row : table->rows) {
                const std::string& c = row[static_cast<std::size_t>(child)];
                const std::string& p = row[static_cast<std::size_t>(parent)];
                // Uses find, not operator[], so that a name this dictionary does not define adds
                // no empty item to the map. Each side is looked up separately: a link to an
                // undefined parent is still recorded on the child.
                if (auto it = out_.items.find(p); it != out_.items.end())
                    AddToList(it->second[ITEM_LINKED_CHILDREN], c);
                if (auto it = out_.items.find(c); it != out_.items.end())
                    AddToList(it->second[ITEM_LINKED_PARENTS], p);
            }
        }
    }

    // Words 6, 7 and 8: the sorted names (the maps keep byte order).
    void NameLists() {
        // AddDictionary walks these same maps in the same order to collect object ids, so name i
        // in a list belongs to id i in the matching id list.
        for (const auto& [id, attributes] : out_.categories) AddToList(out_.own[DICT_CATEGORIES], id);
        for (const auto& [id, attributes] : out_.subcategories) AddToList(out_.own[DICT_SUBCATEGORIES], id);
        for (const auto& [name, attributes] : out_.items) AddToList(out_.own[DICT_ITEMS], name);
    }

    bool Insert(std::map<std::string, Attributes>& map, const std::string& key,
                Attributes attributes, const char* kind, int line) {
        // When the key exists, emplace leaves the first definition in place and reports false,
        // which is turned into the fault.
        if (!map.emplace(key, std::move(attributes)).second) {
            error_.line = line;
            error_.message = std::string(kind) + " " + key + " is defined twice";
            return false;
        }
        return true;
    }

    const ddl2::Block& block_;
    CompiledDictionary& out_;
    CompileError& error_;
    // Tables inside block_, not owned; gathered by CompileItems and used by LinkItems.
    std::vector<const Table*> links_;
};

// ---------------------------------------------------------------- object file writer

// The items of the file in number order, planned in memory before anything is written.
class ItemPlan {
public:
    // The kind tells which one of the other fields WriteItem uses; the rest stay empty. The brace
    // lists in this class fill the fields by position, so their order here must not change.
    struct Item {
        uWord kind;
        Word word = 0;
        std::vector<Word> words;
        std::vector<uWord> uwords;
        std::string text;
        std::vector<std::string> texts;
    };

    // Holding number 0 for this item also frees 0 to mean "no value" in the word arrays, since
    // items added later start at 1.
    ItemPlan() { items_.push_back({WORD_TYPE}); }  // item 0: the dictionary list, set last

    // The number returned is the item's place in the plan, and other items store it as a
    // reference. Items may therefore be appended but not moved or removed.
    Word Add(Item item) {
        items_.push_back(std::move(item));
        return static_cast<Word>(items_.size() - 1);
    }

    // The items of the attributes, then the attribute word array: the object id.
    Word AddObject(const Attributes& attributes, int fields) {
        // Words start at 0, the mark for no value, and an empty list keeps it too. If the first
        // object planned has just one text, at word 0, that text becomes item 1 and the array {1,
        // 0, ...} becomes item 2, which is returned. `fields` must not be less than the number of
        // attributes.
        std::vector<Word> words(static_cast<std::size_t>(fields), 0);
        for (std::size_t k = 0; k < attributes.size(); ++k) {
            const Attribute& a = attributes[k];
            if (a.state == Attribute::State::Text)
                words[k] = Add({STRING_TYPE, 0, {}, {}, a.text, {}});
            else if (a.state == Attribute::State::List && !a.list.empty())
                words[k] = Add({STRINGS_TYPE, 0, {}, {}, {}, a.list});
        }
        return Add({WORDS_TYPE, 0, words, {}, {}, {}});
    }

    // Objects are planned before the arrays that refer to them, because an id is known only once
    // its item has been added. The id returned is that of the dictionary's own word array.
    Word AddDictionary(const CompiledDictionary& d) {
        std::vector<uWord> itemIds, subcategoryIds, categoryIds;
        for (const auto& [name, a] : d.items) itemIds.push_back(static_cast<uWord>(AddObject(a, kItemFields)));
        for (const auto& [id, a] : d.categories)
            categoryIds.push_back(static_cast<uWord>(AddObject(a, kCategoryFields)));
        for (const auto& [id, a] : d.subcategories)
            subcategoryIds.push_back(static_cast<uWord>(AddObject(a, kSubcategoryFields)));

        // A copy, brought to full length so that the loop below can index every word whatever
        // length the caller's vector has.
        Attributes own = d.own;
        own.resize(DICTIONARY_FIELDS);
        std::vector<Word> words(DICTIONARY_FIELDS, 0);
        // Stops before the id words: those hold arrays of numbers, not text, and are set from the
        // ids collected above.
        for (int k = 0; k < DICT_ITEM_IDS; ++k) {
            const Attribute& a = own[static_cast<std::size_t>(k)];
            if (a.state == Attribute::State::Text)
                words[static_cast<std::size_t>(k)] = Add({STRING_TYPE, 0, {}, {}, a.text, {}});
            else if (a.state == Attribute::State::List && !a.list.empty())
                words[static_cast<std::size_t>(k)] = Add({STRINGS_TYPE, 0, {}, {}, {}, a.list});
        }
        auto idList = [this](std::vector<uWord>& ids) -> Word {
            // An empty map gives 0, the same mark as an absent attribute, and adds no item.
            return ids.empty() ? 0 : Add({UWORDS_TYPE, 0, {}, ids, {}, {}});
        };
        words[DICT_ITEM_IDS] = idList(itemIds);
        words[DICT_SUBCATEGORY_IDS] = idList(subcategoryIds);
        words[DICT_CATEGORY_IDS] = idList(categoryIds);
        return Add({WORDS_TYPE, 0, words, {}, {}, {}});
    }

    // To be called once, after the last dictionary. The names are added straight after the ids, so
    // they take the next item number, and item 0 gets the number of the id array. Entry i of both
    // lists must describe the same dictionary.
    void SetDictionaryList(const std::vector<uWord>& ids, const std::vector<std::string>& names) {
        Word location = Add({UWORDS_TYPE, 0, {}, ids, {}, {}});
        Add({STRINGS_TYPE, 0, {}, {}, {}, names});
        items_[0].word = location;
    }

    const std::vector<Item>& Items() const { return items_; }

private:
    std::vector<Item> items_;
};

int WriteItem(FileNavigator& nav, const ItemPlan::Item& item, Word& number) {
    switch (item.kind) {
    case WORD_TYPE: return nav.WriteWord(item.word, number);
    case WORDS_TYPE:
        // The casts are needed because the navigator takes pointers to non-const data while the
        // plan is read through a const reference.
        return nav.WriteWords(const_cast<Word*>(item.words.data()),
                              static_cast<uWord>(item.words.size()), number);
    case UWORDS_TYPE:
        return nav.WriteUWords(const_cast<uWord*>(item.uwords.data()),
                               static_cast<uWord>(item.uwords.size()), number);
    case STRING_TYPE: return nav.WriteString(item.text.c_str(), number);
    case STRINGS_TYPE: {
        // Borrows the character data of the item's own strings, which outlive the call; nothing
        // here is to be freed.
        std::vector<char*> texts;
        for (const std::string& t : item.texts) texts.push_back(const_cast<char*>(t.c_str()));
        return nav.WriteStrings(texts.data(), static_cast<uWord>(texts.size()), number);
    }
    default: return NO_TYPE;
    }
}

}  // namespace

bool CompileBlocks(const std::string& file, const std::vector<ddl2::Block>& blocks,
                   std::map<std::string, CompiledDictionary>& out, CompileError& error) {
    error.file = file;
    for (const ddl2::Block& block : blocks) {
        CompiledDictionary dictionary;
        // Compiled into a local object first, so a block that fails adds nothing to `out`, though
        // dictionaries from earlier blocks stay there.
        if (!BlockCompiler(block, dictionary, error).Run()) return false;
        // Checks against all that `out` holds, including dictionaries added by earlier calls, so a
        // name repeated in another text is caught too.
        if (out.count(dictionary.name) != 0) {
            error.line = block.own.line;
            error.message = "dictionary " + dictionary.name + " is defined twice";
            return false;
        }
        // Using the name and moving from its owner in one call works because std::move is just a
        // cast, and the pair copies its key before it moves the value.
        out.emplace(dictionary.name, std::move(dictionary));
    }
    return true;
}

bool WriteObjectFile(const std::string& path,
                     const std::map<std::string, CompiledDictionary>& dictionaries,
                     std::string& message) {
    // The whole plan is made before the file is opened, so every item number that the arrays refer
    // to is settled by the time writing begins.
    ItemPlan plan;
    std::vector<uWord> ids;
    std::vector<std::string> names;
    for (const auto& [name, dictionary] : dictionaries) {
        ids.push_back(static_cast<uWord>(plan.AddDictionary(dictionary)));
        names.push_back(name);
    }
    plan.SetDictionaryList(ids, names);

    // The process id keeps two runs that write the same path from sharing a temporary file.
    // Staying in the same directory lets rename replace the target without crossing file systems.
    std::string temporary = path + ".tmp" + std::to_string(getpid());
    FileNavigator nav;
    int status = nav.OpenFile(temporary.c_str(), WRITE_MODE, 0);
    if (status == 0) status = nav.ReadFileHeader();
    const auto& items = plan.Items();
    for (std::size_t i = 0; status == 0 && i < items.size(); ++i) {
        // Starts at -1, which no index equals, so a write that leaves the number unset fails the
        // check below.
        Word number = -1;
        status = WriteItem(nav, items[i], number);
        // The arrays already contain the planned numbers. If the store numbered an item
        // differently, references would lead to the wrong items, so the file is given up.
        if (status == 0 && number != static_cast<Word>(i)) status = INDEX_OUT_OF_RANGE;
    }
    // Closed even after a failed write; the earlier status is kept, and a failure to close counts
    // only when all went well before it.
    int closed = nav.CloseFile();
    if (status == 0) status = closed;
    // Runs only after a successful close, so `path` keeps its previous content on any earlier
    // failure.
    if (status == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) status = FILE_OPEN_ERROR;
    if (status != 0) {
        std::remove(temporary.c_str());
        message = "cannot write " + path + " (item store code " + std::to_string(status) + ")";
        return false;
    }
    return true;
}

}  // namespace dictcompile
