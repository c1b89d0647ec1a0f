// The items of a session that the site itself assigns (the entry's codes and identifiers,
// the upload program's own tables): a posted form may carry them as hidden cells, but only
// the site's programs ever set them.
#pragma once

#include <memory>
#include <string>
#include <vector>

class CifFileObj;
class ISTable;

// One item the site assigns; the column "*" stands for every column of the table.
struct SiteAssignedItem {
    const char* category;
    const char* column;
};

// The site-assigned items; neither a posted form nor an uploaded file ever sets them.
extern const std::vector<SiteAssignedItem> kSiteAssignedItems;

// The stored values of the site-assigned items of some categories, taken before a posted
// form changes the tables and put back after it.
class SiteAssignedValues {
public:
    // Notes the stored values of the site-assigned items of the given categories of block.
    SiteAssignedValues(CifFileObj* file, const char* block, const std::vector<std::string>& categories);
    ~SiteAssignedValues();
    SiteAssignedValues(const SiteAssignedValues&) = delete;
    SiteAssignedValues& operator=(const SiteAssignedValues&) = delete;

    // Gives every noted item its stored value back where the tables now differ (a row the
    // table did not have takes "?"); the names of the items put back ("_Table.column").
    std::vector<std::string> Restore(CifFileObj* file, const char* block);

private:
    struct Column {
        std::string table;
        std::string column;
        std::vector<std::string> values; // by row
    };
    struct Table {
        std::string name;
        std::unique_ptr<ISTable> copy; // null: the table was not stored
    };
    std::vector<Column> columns_;
    std::vector<Table> tables_;
};
