// A converter run state over four in-memory table files, reset before and after each test.
#pragma once

#include "ConverterGlobals.h"
#include "MemTableFile.h"

#include <gtest/gtest.h>

class ConverterFixture : public ::testing::Test {
protected:
    void SetUp() override {
        reset_converter_globals();
        g_src_dict_fobj = &src;
        g_dest_dict_fobj = &dest;
        g_in_fobj = &in;
        g_out_fobj = &out;
        g_src_dict_blockId = "src_dict";
        g_dest_dict_blockId = "dest_dict";
        g_in_blockId = "entry";
        g_out_blockId = "OUT";
    }
    void TearDown() override { reset_converter_globals(); }

    // Empty files and start values again, for tests that loop over cases.
    void fresh() {
        src = MemTableFile("src_dict");
        dest = MemTableFile("dest_dict");
        in = MemTableFile("entry");
        out = MemTableFile("OUT");
        SetUp();
    }

    // Mapping tables with the columns the engine reads. Source rows: tagCategory, tagField,
    // qarnQoxMatchId, qarnQoxTransFunc, variableTypeMatch. Destination rows: originaltag,
    // qarnQoxMatchId, qarnQoxTransFunc, variableTypeMatch.
    void source_dictionary(const Cells& rows) {
        src.add(make_table(
            "mapping",
            {"tagCategory", "tagField", "qarnQoxMatchId", "qarnQoxTransFunc", "variableTypeMatch"},
            rows));
    }
    void destination_dictionary(const Cells& rows) {
        dest.add(make_table(
            "mapping", {"originaltag", "qarnQoxMatchId", "qarnQoxTransFunc", "variableTypeMatch"},
            rows));
    }
    ISTable* output(const char* name) { return out.GetTablePtr("OUT", name); }

    MemTableFile src{"src_dict"};
    MemTableFile dest{"dest_dict"};
    MemTableFile in{"entry"};
    MemTableFile out{"OUT"};
};
