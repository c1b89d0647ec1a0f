// Bounds-checked access to the values of a loop row for the shift-loop editing: a row shorter
// than the loop's name list (a misaligned row) is read as empty there and never written there.
#pragma once

#include "StarLibrary.h"

#include <optional>
#include <string>

namespace row_values {

inline bool has_column(const LoopRowNode* row, int col) {
    return col >= 0 && static_cast<std::size_t>(col) < row->size();
}

// The value's text as it stands (pending edits included); empty when the row lacks the column.
inline std::string text(LoopRowNode* row, int col) {
    return row->stringAt(col);
}

// The value node (kept in the library's value cache until it is flushed), or null.
inline DataValueNode* value(LoopRowNode* row, int col) {
    return has_column(row, col) ? (*row)[static_cast<std::size_t>(col)] : nullptr;
}

inline void set_text(LoopRowNode* row, int col, const std::string& newText) {
    if (DataValueNode* v = value(row, col))
        v->setValue(newText);
}

// Copies text and delimiter type from one column of the row to another.
inline void copy_value(LoopRowNode* row, int fromCol, int toCol) {
    DataValueNode* from = value(row, fromCol);
    DataValueNode* to = value(row, toCol);
    if (from && to && from != to) {
        to->setValue(from->myValue());
        to->setDelimType(from->myDelimType());
    }
}

// The leading integer of a text as "%d" reads it (blanks, an optional sign, digits), held to
// the range of int; empty when the text has no digit there.
std::optional<int> leading_int(const std::string& text);

} // namespace row_values
