// The session's own shapes of uploaded NMR-STAR data, given back in NMR-STAR 3.1's when the
// archive file is written: the entry's ID in every Entry_ID, framecode references with their
// "$", experiment references held as the forms' "name; sample; conditions" text, and the
// spectrometers that the forms keep only as rows of the spectrometer list.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class DictionaryCategories;
class InterfaceFile;
class InterfaceTable;

// A value STAR readers take as given: neither empty nor one of the null markers "?" and ".".
bool given_value(const std::string& value);

// Whether a row holds a value anywhere but in its bookkeeping columns (Sf_ID, Entry_ID): a
// row that holds none (a blank row the forms keep) says nothing in the archive.
bool row_holds_values(const InterfaceTable& table, std::size_t row);

class ArchiveValues {
public:
    explicit ArchiveValues(const std::vector<const InterfaceTable*>& tables);

    // The entry's ID (Entry.ID), empty when the tables give none.
    const std::string& entry_id() const { return entryId_; }

    // How the cells of one column are written.
    struct Column {
        enum Kind { AsIs, EntryId, ExperimentName } kind = AsIs;
        bool framecode = false; // a reference to a save frame by its framecode
    };
    // The rule of every column of a table, in column order.
    std::vector<Column> columns(const InterfaceTable& table) const;
    // The text a cell is written with.
    const std::string& value(Column rule, const InterfaceTable& table, std::size_t col,
                             std::size_t row) const;

private:
    std::string entryId_;
    // The forms' text of each experiment -> the experiment's name.
    std::unordered_map<std::string, std::string> experimentNames_;
};

// The spectrometers as NMR-STAR 3.1 entries have them, one save frame each: the rows of the
// session's NMR_spectrometer that hold values, and one row for every row of its spectrometer
// list (NMR_spectrometer_view) whose name no such row has as its framecode. Null when the
// dictionary does not know both tables or there is nothing to write.
std::unique_ptr<InterfaceTable> archive_spectrometers(const InterfaceFile& tables,
                                                      const DictionaryCategories& dictionary);

extern const char* const kSpectrometerTable;
