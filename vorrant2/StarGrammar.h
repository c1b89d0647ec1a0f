// The LALR(1) automaton of the STAR grammar: per state its explicit actions, its default
// reduction (0: none) and where the error token leads (-1: nowhere); the gotos; the rules.
// A state whose only action is its default reduction reduces without reading a token, which
// keeps the scanner's row counting in step with the header bookkeeping. States that can shift
// the error token have no default reduction, so bad tokens are caught where they occur.
#pragma once

#include "StarTokens.h"

#include <cstdint>

namespace star_grammar {

constexpr int END_OF_INPUT = 0;

enum Nonterminal : uint8_t {
    NT_block,
    NT_data,
    NT_dataBlock,
    NT_dataBlockList,
    NT_dataHeading,
    NT_dataItem,
    NT_dataLoop,
    NT_dataLoopDefList,
    NT_dataLoopRow,
    NT_dataLoopTable,
    NT_dataValue,
    NT_globalBlock,
    NT_globalHeading,
    NT_loopDefList,
    NT_save,
    NT_saveFrame,
    NT_saveFrameList,
    NT_saveHeading,
    NT_simpleDataLoopRow,
    NT_starFile,
    NT_starList,
    NT_accept,
    kNonterminals = NT_accept
};

enum ActionKind : uint8_t { Shift, Reduce, Accept };

struct ParseAction {
    int16_t token;
    ActionKind kind;
    uint8_t target; // next state, or rule number
};

struct ParseState {
    uint8_t firstAction;
    uint8_t actionCount;
    uint8_t defaultRule;
    int8_t errorShift;
};

struct GotoEntry {
    uint8_t state;
    Nonterminal symbol;
    uint8_t target;
};

struct GrammarRule {
    Nonterminal lhs;
    uint8_t length;
};

inline constexpr ParseAction kActions[] = {
    {END_OF_INPUT, Accept, 0},
    {END_OF_INPUT, Reduce, 2},
    {DATA_HEADING, Shift, 5},
    {GLOBAL_HEADING, Shift, 6},
    {LOOP, Shift, 13},
    {DATA_NAME, Shift, 14},
    {SAVE_HEADING, Shift, 15},
    {LOOP, Shift, 13},
    {DATA_NAME, Shift, 14},
    {SAVE_HEADING, Shift, 15},
    {LOOP, Shift, 13},
    {DATA_NAME, Shift, 14},
    {SAVE_HEADING, Shift, 15},
    {DATA_NAME, Shift, 24},
    {NON_QUOTED_TEXT_STRING, Shift, 27},
    {DOUBLE_QUOTED_TEXT_STRING, Shift, 28},
    {SINGLE_QUOTED_TEXT_STRING, Shift, 29},
    {SEMICOLON_BOUNDED_TEXT_STRING, Shift, 30},
    {FRAME_CODE, Shift, 31},
    {END_OF_INPUT, Reduce, 9},
    {LOOP, Shift, 13},
    {DATA_NAME, Shift, 14},
    {DATA_HEADING, Reduce, 9},
    {GLOBAL_HEADING, Reduce, 9},
    {SAVE_HEADING, Shift, 15},
    {LOOP, Shift, 13},
    {DATA_NAME, Shift, 14},
    {SAVE_END, Shift, 36},
    {END_OF_INPUT, Reduce, 8},
    {LOOP, Shift, 13},
    {DATA_NAME, Shift, 14},
    {DATA_HEADING, Reduce, 8},
    {GLOBAL_HEADING, Reduce, 8},
    {SAVE_HEADING, Shift, 15},
    {LOOP, Shift, 41},
    {NON_QUOTED_TEXT_STRING, Shift, 27},
    {DOUBLE_QUOTED_TEXT_STRING, Shift, 28},
    {SINGLE_QUOTED_TEXT_STRING, Shift, 29},
    {SEMICOLON_BOUNDED_TEXT_STRING, Shift, 30},
    {FRAME_CODE, Shift, 31},
    {DATA_NAME, Shift, 46},
    {LOOP, Shift, 13},
    {DATA_NAME, Shift, 14},
    {SAVE_HEADING, Shift, 15},
    {LOOP, Shift, 13},
    {DATA_NAME, Shift, 14},
    {LOOP, Shift, 13},
    {DATA_NAME, Shift, 14},
    {SAVE_END, Shift, 50},
    {DATA_NAME, Shift, 24},
    {NON_QUOTED_TEXT_STRING, Shift, 27},
    {DOUBLE_QUOTED_TEXT_STRING, Shift, 28},
    {SINGLE_QUOTED_TEXT_STRING, Shift, 29},
    {SEMICOLON_BOUNDED_TEXT_STRING, Shift, 30},
    {FRAME_CODE, Shift, 31},
    {NON_QUOTED_TEXT_STRING, Shift, 27},
    {DOUBLE_QUOTED_TEXT_STRING, Shift, 28},
    {SINGLE_QUOTED_TEXT_STRING, Shift, 29},
    {SEMICOLON_BOUNDED_TEXT_STRING, Shift, 30},
    {FRAME_CODE, Shift, 31},
    {FAKE_TOKEN_ROW_END, Shift, 54},
    {FAKE_TOKEN_SUBROW_EXISTS, Shift, 55},
    {LOOP, Shift, 13},
    {DATA_NAME, Shift, 14},
    {DATA_NAME, Shift, 46},
    {NON_QUOTED_TEXT_STRING, Shift, 27},
    {DOUBLE_QUOTED_TEXT_STRING, Shift, 28},
    {SINGLE_QUOTED_TEXT_STRING, Shift, 29},
    {SEMICOLON_BOUNDED_TEXT_STRING, Shift, 30},
    {FRAME_CODE, Shift, 31},
    {NON_QUOTED_TEXT_STRING, Shift, 27},
    {DOUBLE_QUOTED_TEXT_STRING, Shift, 28},
    {SINGLE_QUOTED_TEXT_STRING, Shift, 29},
    {SEMICOLON_BOUNDED_TEXT_STRING, Shift, 30},
    {FRAME_CODE, Shift, 31},
    {FAKE_TOKEN_ROW_END, Shift, 59},
};

inline constexpr ParseState kStates[] = {
    {0, 0, 4, -1},   // 0: $accept: . starFile $end
    {0, 1, 0, -1},   // 1: $accept: starFile . $end
    {1, 3, 0, 4},    // 2: starFile: starList . | starList: starList . block
    {4, 0, 0, -1},   // 3: $accept: starFile $end .
    {4, 0, 7, -1},   // 4: block: error .
    {4, 0, 15, -1},  // 5: dataHeading: DATA_HEADING .
    {4, 0, 14, -1},  // 6: globalHeading: GLOBAL_HEADING .
    {4, 0, 3, -1},   // 7: starList: starList block .
    {4, 0, 6, -1},   // 8: block: dataBlock .
    {4, 3, 0, 12},   // 9: dataBlock: dataHeading . dataBlockList
    {7, 0, 5, -1},   // 10: block: globalBlock .
    {7, 3, 0, 12},   // 11: globalBlock: globalHeading . dataBlockList
    {10, 3, 0, -1},  // 12: dataBlockList: error . data
    {13, 1, 0, -1},  // 13: dataLoop: LOOP . dataLoopDefList dataLoopTable
    {14, 5, 0, -1},  // 14: dataItem: DATA_NAME . dataValue
    {19, 0, 27, -1}, // 15: saveHeading: SAVE_HEADING .
    {19, 0, 11, -1}, // 16: dataBlockList: data .
    {19, 6, 0, 33},  // 17: dataBlock: dataHeading dataBlockList . | dataBlockList: dataBlockList .
                     // data | dataBlockList: dataBlockList . error data
    {25, 0, 17, -1}, // 18: data: dataItem .
    {25, 0, 16, -1}, // 19: data: dataLoop .
    {25, 0, 18, -1}, // 20: data: saveFrame .
    {25, 3, 0,
     35}, // 21: saveFrame: saveHeading . saveFrameList SAVE_END | saveFrame: saveHeading . SAVE_END
    {28, 6, 0, 33}, // 22: globalBlock: globalHeading dataBlockList . | dataBlockList: dataBlockList
                    // . data | dataBlockList: dataBlockList . error data
    {34, 0, 13, -1}, // 23: dataBlockList: error data .
    {34, 0, 40, -1}, // 24: loopDefList: DATA_NAME .
    {34, 6, 0, -1},  // 25: dataLoop: LOOP dataLoopDefList . dataLoopTable | dataLoopDefList:
                     // dataLoopDefList . LOOP loopDefList
    {40, 1, 36, -1}, // 26: dataLoopDefList: loopDefList . | loopDefList: loopDefList . DATA_NAME
    {41, 0, 20, -1}, // 27: dataValue: NON_QUOTED_TEXT_STRING .
    {41, 0, 21, -1}, // 28: dataValue: DOUBLE_QUOTED_TEXT_STRING .
    {41, 0, 22, -1}, // 29: dataValue: SINGLE_QUOTED_TEXT_STRING .
    {41, 0, 23, -1}, // 30: dataValue: SEMICOLON_BOUNDED_TEXT_STRING .
    {41, 0, 24, -1}, // 31: dataValue: FRAME_CODE .
    {41, 0, 19, -1}, // 32: dataItem: DATA_NAME dataValue .
    {41, 3, 0, -1},  // 33: dataBlockList: dataBlockList error . data
    {44, 0, 10, -1}, // 34: dataBlockList: dataBlockList data .
    {44, 2, 0, -1},  // 35: saveFrameList: error . save
    {46, 0, 26, -1}, // 36: saveFrame: saveHeading SAVE_END .
    {46, 0, 33, -1}, // 37: save: dataItem .
    {46, 0, 32, -1}, // 38: save: dataLoop .
    {46, 0, 31, -1}, // 39: saveFrameList: save .
    {46, 3, 0, 49},  // 40: saveFrame: saveHeading saveFrameList . SAVE_END | saveFrameList:
                     // saveFrameList . save | saveFrameList: saveFrameList . error save
    {49, 1, 0, -1},  // 41: dataLoopDefList: dataLoopDefList LOOP . loopDefList
    {50, 0, 38, -1}, // 42: dataLoopTable: dataLoopRow .
    {50, 5, 34, -1}, // 43: dataLoop: LOOP dataLoopDefList dataLoopTable . | dataLoopTable:
                     // dataLoopTable . dataLoopRow
    {55, 0, 44, -1}, // 44: simpleDataLoopRow: dataValue .
    {55, 7, 0, -1},  // 45: dataLoopRow: simpleDataLoopRow . FAKE_TOKEN_SUBROW_EXISTS dataLoopTable
                     // FAKE_TOKEN_ROW_END | dataLoopRow: simpleDataLoopRow . FAKE_TOKEN_ROW_END |
                     // simpleDataLoopRow: simpleDataLoopRow . dataValue
    {62, 0, 39, -1}, // 46: loopDefList: loopDefList DATA_NAME .
    {62, 0, 12, -1}, // 47: dataBlockList: dataBlockList error data .
    {62, 0, 30, -1}, // 48: saveFrameList: error save .
    {62, 2, 0, -1},  // 49: saveFrameList: saveFrameList error . save
    {64, 0, 25, -1}, // 50: saveFrame: saveHeading saveFrameList SAVE_END .
    {64, 0, 28, -1}, // 51: saveFrameList: saveFrameList save .
    {64, 1, 35, -1}, // 52: dataLoopDefList: dataLoopDefList LOOP loopDefList . | loopDefList:
                     // loopDefList . DATA_NAME
    {65, 0, 37, -1}, // 53: dataLoopTable: dataLoopTable dataLoopRow .
    {65, 0, 42, -1}, // 54: dataLoopRow: simpleDataLoopRow FAKE_TOKEN_ROW_END .
    {65, 5, 0, -1},  // 55: dataLoopRow: simpleDataLoopRow FAKE_TOKEN_SUBROW_EXISTS . dataLoopTable
                     // FAKE_TOKEN_ROW_END
    {70, 0, 43, -1}, // 56: simpleDataLoopRow: simpleDataLoopRow dataValue .
    {70, 0, 29, -1}, // 57: saveFrameList: saveFrameList error save .
    {70, 6, 0, -1},  // 58: dataLoopTable: dataLoopTable . dataLoopRow | dataLoopRow:
                    // simpleDataLoopRow FAKE_TOKEN_SUBROW_EXISTS dataLoopTable . FAKE_TOKEN_ROW_END
    {76, 0, 41, -1}, // 59: dataLoopRow: simpleDataLoopRow FAKE_TOKEN_SUBROW_EXISTS dataLoopTable
                     // FAKE_TOKEN_ROW_END .
};

inline constexpr GotoEntry kGotos[] = {
    {0, NT_starFile, 1},
    {0, NT_starList, 2},
    {2, NT_block, 7},
    {2, NT_dataBlock, 8},
    {2, NT_dataHeading, 9},
    {2, NT_globalBlock, 10},
    {2, NT_globalHeading, 11},
    {9, NT_data, 16},
    {9, NT_dataBlockList, 17},
    {9, NT_dataItem, 18},
    {9, NT_dataLoop, 19},
    {9, NT_saveFrame, 20},
    {9, NT_saveHeading, 21},
    {11, NT_data, 16},
    {11, NT_dataBlockList, 22},
    {11, NT_dataItem, 18},
    {11, NT_dataLoop, 19},
    {11, NT_saveFrame, 20},
    {11, NT_saveHeading, 21},
    {12, NT_data, 23},
    {12, NT_dataItem, 18},
    {12, NT_dataLoop, 19},
    {12, NT_saveFrame, 20},
    {12, NT_saveHeading, 21},
    {13, NT_dataLoopDefList, 25},
    {13, NT_loopDefList, 26},
    {14, NT_dataValue, 32},
    {17, NT_data, 34},
    {17, NT_dataItem, 18},
    {17, NT_dataLoop, 19},
    {17, NT_saveFrame, 20},
    {17, NT_saveHeading, 21},
    {21, NT_dataItem, 37},
    {21, NT_dataLoop, 38},
    {21, NT_save, 39},
    {21, NT_saveFrameList, 40},
    {22, NT_data, 34},
    {22, NT_dataItem, 18},
    {22, NT_dataLoop, 19},
    {22, NT_saveFrame, 20},
    {22, NT_saveHeading, 21},
    {25, NT_dataLoopRow, 42},
    {25, NT_dataLoopTable, 43},
    {25, NT_dataValue, 44},
    {25, NT_simpleDataLoopRow, 45},
    {33, NT_data, 47},
    {33, NT_dataItem, 18},
    {33, NT_dataLoop, 19},
    {33, NT_saveFrame, 20},
    {33, NT_saveHeading, 21},
    {35, NT_dataItem, 37},
    {35, NT_dataLoop, 38},
    {35, NT_save, 48},
    {40, NT_dataItem, 37},
    {40, NT_dataLoop, 38},
    {40, NT_save, 51},
    {41, NT_loopDefList, 52},
    {43, NT_dataLoopRow, 53},
    {43, NT_dataValue, 44},
    {43, NT_simpleDataLoopRow, 45},
    {45, NT_dataValue, 56},
    {49, NT_dataItem, 37},
    {49, NT_dataLoop, 38},
    {49, NT_save, 57},
    {55, NT_dataLoopRow, 42},
    {55, NT_dataLoopTable, 58},
    {55, NT_dataValue, 44},
    {55, NT_simpleDataLoopRow, 45},
    {58, NT_dataLoopRow, 53},
    {58, NT_dataValue, 44},
    {58, NT_simpleDataLoopRow, 45},
};

// Indexed by rule number; entry 0 is unused.
inline constexpr GrammarRule kRules[] = {
    {NT_accept, 0},            // 0: unused
    {NT_accept, 2},            // 1: $accept -> starFile $end
    {NT_starFile, 1},          // 2: starFile -> starList
    {NT_starList, 2},          // 3: starList -> starList block
    {NT_starList, 0},          // 4: starList ->
    {NT_block, 1},             // 5: block -> globalBlock
    {NT_block, 1},             // 6: block -> dataBlock
    {NT_block, 1},             // 7: block -> error
    {NT_globalBlock, 2},       // 8: globalBlock -> globalHeading dataBlockList
    {NT_dataBlock, 2},         // 9: dataBlock -> dataHeading dataBlockList
    {NT_dataBlockList, 2},     // 10: dataBlockList -> dataBlockList data
    {NT_dataBlockList, 1},     // 11: dataBlockList -> data
    {NT_dataBlockList, 3},     // 12: dataBlockList -> dataBlockList error data
    {NT_dataBlockList, 2},     // 13: dataBlockList -> error data
    {NT_globalHeading, 1},     // 14: globalHeading -> GLOBAL_HEADING
    {NT_dataHeading, 1},       // 15: dataHeading -> DATA_HEADING
    {NT_data, 1},              // 16: data -> dataLoop
    {NT_data, 1},              // 17: data -> dataItem
    {NT_data, 1},              // 18: data -> saveFrame
    {NT_dataItem, 2},          // 19: dataItem -> DATA_NAME dataValue
    {NT_dataValue, 1},         // 20: dataValue -> NON_QUOTED_TEXT_STRING
    {NT_dataValue, 1},         // 21: dataValue -> DOUBLE_QUOTED_TEXT_STRING
    {NT_dataValue, 1},         // 22: dataValue -> SINGLE_QUOTED_TEXT_STRING
    {NT_dataValue, 1},         // 23: dataValue -> SEMICOLON_BOUNDED_TEXT_STRING
    {NT_dataValue, 1},         // 24: dataValue -> FRAME_CODE
    {NT_saveFrame, 3},         // 25: saveFrame -> saveHeading saveFrameList SAVE_END
    {NT_saveFrame, 2},         // 26: saveFrame -> saveHeading SAVE_END
    {NT_saveHeading, 1},       // 27: saveHeading -> SAVE_HEADING
    {NT_saveFrameList, 2},     // 28: saveFrameList -> saveFrameList save
    {NT_saveFrameList, 3},     // 29: saveFrameList -> saveFrameList error save
    {NT_saveFrameList, 2},     // 30: saveFrameList -> error save
    {NT_saveFrameList, 1},     // 31: saveFrameList -> save
    {NT_save, 1},              // 32: save -> dataLoop
    {NT_save, 1},              // 33: save -> dataItem
    {NT_dataLoop, 3},          // 34: dataLoop -> LOOP dataLoopDefList dataLoopTable
    {NT_dataLoopDefList, 3},   // 35: dataLoopDefList -> dataLoopDefList LOOP loopDefList
    {NT_dataLoopDefList, 1},   // 36: dataLoopDefList -> loopDefList
    {NT_dataLoopTable, 2},     // 37: dataLoopTable -> dataLoopTable dataLoopRow
    {NT_dataLoopTable, 1},     // 38: dataLoopTable -> dataLoopRow
    {NT_loopDefList, 2},       // 39: loopDefList -> loopDefList DATA_NAME
    {NT_loopDefList, 1},       // 40: loopDefList -> DATA_NAME
    {NT_dataLoopRow, 4},       // 41: dataLoopRow -> simpleDataLoopRow FAKE_TOKEN_SUBROW_EXISTS
                               // dataLoopTable FAKE_TOKEN_ROW_END
    {NT_dataLoopRow, 2},       // 42: dataLoopRow -> simpleDataLoopRow FAKE_TOKEN_ROW_END
    {NT_simpleDataLoopRow, 2}, // 43: simpleDataLoopRow -> simpleDataLoopRow dataValue
    {NT_simpleDataLoopRow, 1}, // 44: simpleDataLoopRow -> dataValue
};

constexpr int kStateCount = sizeof kStates / sizeof kStates[0];

} // namespace star_grammar
