// Token codes the STAR scanner hands to the parser, and the value that goes with each token.
#pragma once

#include <string>

class ASTnode;
class BlockNode;
class DataBlockNode;
class DataHeadingNode;
class DataItemNode;
class DataLoopNameListNode;
class DataLoopNode;
class DataNode;
class DVNWithPos;
class GlobalBlockNode;
class GlobalHeadingNode;
class LoopNameListNode;
class LoopRowNode;
class LoopTableNode;
class SaveFrameNode;
class SaveHeadingNode;
template <class T>
class ASTlist;

enum yytokentype {
    LOOP = 258,
    STOP = 259,
    DATA_NAME = 260,
    DATA_HEADING = 261,
    GLOBAL_HEADING = 262,
    SAVE_HEADING = 263,
    SAVE_END = 264,
    NON_QUOTED_TEXT_STRING = 265,
    DOUBLE_QUOTED_TEXT_STRING = 266,
    SINGLE_QUOTED_TEXT_STRING = 267,
    SEMICOLON_BOUNDED_TEXT_STRING = 268,
    FRAME_CODE = 269,
    FAKE_TOKEN_ROW_END = 270,
    FAKE_TOKEN_SUBROW_EXISTS = 271,
    SKIPPED_TEXT_BLOCK = 272
};

// A token's position (1-based) and its text, a heap string the parser deletes after use.
struct TokenType {
    int lineNum;
    int colNum;
    std::string* strVal;
};

// The value of one grammar symbol.
union YYSTYPE {
    TokenType TOKENval;
    ASTlist<BlockNode*>* starListVal;
    BlockNode* blockVal;
    GlobalBlockNode* globalBlockVal;
    DataBlockNode* dataBlockVal;
    ASTlist<DataNode*>* dataNodeListVal;
    GlobalHeadingNode* globalHeadingVal;
    DataHeadingNode* dataHeadingVal;
    SaveHeadingNode* saveHeadingVal;
    DataNode* dataNodeVal;
    DataItemNode* dataItemVal;
    DVNWithPos* dataValueVal;
    SaveFrameNode* saveFrameVal;
    DataLoopNode* dataLoopVal;
    DataLoopNameListNode* dataLoopDefListVal;
    LoopNameListNode* loopDefListVal;
    LoopTableNode* dataLoopTableVal;
    LoopRowNode* loopRowVal;
};

extern YYSTYPE yylval;
