// The field names the table layout writes for its cells are the names the form reader
// decodes: made from per-item parts row by row, they must equal the encoder's names.
#include <climits>

#include <gtest/gtest.h>

#include "FormFieldNames.h"
#include "TableCategoryPart.h"
#include "VelkGlobals.h"

namespace {

TEST(TableCategoryPart, CellNamesAreTheEncodersNames)
{
    const struct {
        int table, row, col;
    } cases[] = {
        {0, 0, 0}, {2, 5, 13}, {12, 9999, 101}, {999, 123456, 7}, {3, -1, 0}, {INT_MAX, INT_MAX, INT_MAX},
    };
    for (const auto& c : cases) {
        char name[VELK_TEXT_SIZE], alt[VELK_TEXT_SIZE];
        encode_group_param_name(name, c.table, c.row, c.col, 0);
        encode_group_param_name(alt, c.table, c.row, c.col, 1);
        const CellName made = make_cell_name(c.table, c.row, c.col);
        EXPECT_STREQ(made.name(), name);
        EXPECT_STREQ(made.alt(), alt);
        EXPECT_EQ(made.name_view(), name);
        EXPECT_EQ(made.alt_view(), alt);
    }
    // A category's names row after row: the row part changes, the item parts stay.
    CellNames names(7, 12);
    for (int row : {0, 9, 10, 4321}) {
        names.StartRow(row);
        EXPECT_EQ(names.rowNumber, std::to_string(row));
        for (int k = 0; k < 12; ++k) {
            char name[VELK_TEXT_SIZE];
            encode_group_param_name(name, 7, row, k, 0);
            EXPECT_STREQ(names.Of(k).name(), name) << row << " " << k;
        }
    }
}

} // namespace
