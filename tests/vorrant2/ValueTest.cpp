// Tag names, values and items: delimiter choice and stripping, printed widths, comparisons,
// item searches and copies.
#include "TreeBuilders.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace star_test;

namespace {

using VT = DataValueNode::ValType;

TEST(Value, DelimiterChoice) {
    struct Case {
        std::string text;
        VT expected;
    };
    const std::vector<Case> cases = {
        {"word", VT::NON},
        {"1.25", VT::NON},
        {"a b", VT::DOUBLE},
        {"a\tb", VT::DOUBLE},
        {"don't", VT::DOUBLE},
        {"say \"hi\"", VT::SINGLE},
        {"it's \"x\"", VT::SEMICOLON},
        {"line\nbreak", VT::SEMICOLON},
        {";starts", VT::NON},
        {"a]b$", VT::NON},
        {"O'Brien", VT::DOUBLE},
        {std::string("ab\0c d", 6), VT::NON}, // only the text before a NUL counts
        // Bare words that would read back as something else get quotes.
        {"", VT::DOUBLE},
        {"_tag", VT::DOUBLE},
        {"$frame", VT::DOUBLE},
        {"#comment", VT::DOUBLE},
        {"[list", VT::DOUBLE},
        {"]", VT::DOUBLE},
        // Other readers refuse a lone dollar sign, and a control byte outside quotes.
        {"$", VT::DOUBLE},
        {"a\x01" "b", VT::DOUBLE},
        {"\x7f", VT::DOUBLE},
        // A carriage return ends a line, which no quoted value can hold.
        {"a\rb", VT::SEMICOLON},
        {"a\r", VT::SEMICOLON},
        // A reserved word, whatever follows it, is no value to a reader when bare.
        {"data_", VT::DOUBLE},
        {"loop_", VT::DOUBLE},
        {"loop_1", VT::DOUBLE},
        {"global_x", VT::DOUBLE},
        {"Stop_x", VT::DOUBLE},
        {"STOP_", VT::DOUBLE},
        {"Global_", VT::DOUBLE},
        {"save_", VT::DOUBLE},
        {"save_frame", VT::DOUBLE},
        {"data_block", VT::DOUBLE},
        {"_\"x", VT::SINGLE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DataValueNode::findAppropriateDelimiterType(c.text), c.expected)
            << "text [" << c.text << "]";
        DataValueNode v(c.text);
        v.changeToAppropriateDelimiter();
        EXPECT_EQ(v.myDelimType(), c.expected);
        EXPECT_EQ(v.myValue(), c.text); // choosing a delimiter never changes the text
    }
}

// A text field ends at the first line that begins with ";": its first line, and a line after a
// line feed or a carriage return (a line end to every reader).
TEST(Value, TextFieldHoldsNoLineStartingWithASemicolon) {
    const struct {
        std::string text;
        bool holds;
    } cases[] = {
        {"two\nlines", true},      {"a;b\nc;", true},       {"x\n ;indented", true},
        {"", true},                {";first", false},       {"a\n;b", false},
        {"a\r;b", false},          {"a\r\n;b", false},      {"ends\n;", false},
        {"cr\ronly", true},        {"crlf\r\nkept", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DataValueNode::textFieldHolds(c.text), c.holds) << "text [" << c.text << "]";
}

TEST(Value, StrippingByType) {
    struct Case {
        const char* text;
        VT type;
        std::string fromString, fromCString;
    };
    const std::vector<Case> cases = {
        {"\"a b\"", VT::DOUBLE, "a b", "a b"},
        {"\"\"", VT::DOUBLE, "", ""},
        {"\"a", VT::DOUBLE, "\"a", "\"a"},
        {"'x'", VT::SINGLE, "x", "x"},
        {"'x'", VT::NON, "'x'", "'x'"},
        {"'x\"", VT::SINGLE, "'x\"", "'x\""},
        {";\nab\n;", VT::SEMICOLON, "ab", "ab\n"},
        {";ab;", VT::SEMICOLON, "ab", "ab"},
        {"$frame", VT::FRAMECODE, "frame", "frame"},
        {"frame", VT::FRAMECODE, "frame", "frame"},
        {"", VT::DOUBLE, "", ""},
        {"\"q\"", static_cast<VT>(7), "\"q\"", "\"q\""},
    };
    for (const auto& c : cases) {
        DataValueNode s(std::string(c.text), c.type);
        DataValueNode p(c.text, c.type);
        EXPECT_EQ(s.myValue(), c.fromString) << c.text;
        EXPECT_EQ(p.myValue(), c.fromCString) << c.text;
        EXPECT_EQ(s.myDelimType(), c.type);
    }
    DataValueNode plain("\"kept\"");
    EXPECT_EQ(plain.myValue(), "\"kept\"");
    EXPECT_EQ(plain.myDelimType(), VT::NON);
}

TEST(Value, PrintedWidthsAndEditing) {
    struct Case {
        VT type;
        int width;
    };
    for (const auto& c : std::vector<Case>{{VT::NON, 4},
                                           {VT::DOUBLE, 5},
                                           {VT::SINGLE, 5},
                                           {VT::SEMICOLON, 7},
                                           {VT::FRAMECODE, 4},
                                           {static_cast<VT>(9), 3}}) {
        DataValueNode v("abc");
        v.setDelimType(c.type);
        EXPECT_EQ(v.myLongestStr(), c.width) << c.type;
    }
    DataItemNode item("_Entry.Title", "a much longer value than the tag");
    EXPECT_EQ(item.myLongestStr(), 12);

    DataValueNode edited("word");
    edited.setValue("two words");
    EXPECT_EQ(edited.myDelimType(), VT::NON); // kept until asked to choose
    edited.changeToAppropriateDelimiter();
    EXPECT_EQ(edited.myDelimType(), VT::DOUBLE);
    edited.setDelimType(static_cast<VT>(0x15)); // only the low four bits are kept
    EXPECT_EQ(edited.myDelimType(), VT::SEMICOLON + 1);
}

TEST(Value, ComparisonsAreBytewise) {
    DataValueNode ten("10"), lower("ala");
    EXPECT_TRUE(ten < std::string("9"));
    EXPECT_TRUE(ten < "9");
    EXPECT_FALSE(ten > "9");
    EXPECT_TRUE(ten <= "10");
    EXPECT_TRUE(ten >= std::string("10"));
    EXPECT_FALSE(lower == "ALA");
    EXPECT_TRUE(lower == std::string("ala"));
    EXPECT_TRUE(lower < "alan"); // a proper prefix orders first
    DataValueNode high("\xe9");
    EXPECT_TRUE(high > "z"); // bytes compare unsigned
}

TEST(Value, ItemSearches) {
    DataItemNode item("_Atom_chem_shift.Val", "1.5");
    EXPECT_EQ(typesOf(item.searchByTag("_ATOM_CHEM_SHIFT.VAL")), std::vector<int>{5});
    EXPECT_EQ(typesOf(item.searchByTagValue("_atom_chem_shift.val", "1.5")), std::vector<int>{5});
    EXPECT_TRUE(typesOf(item.searchByTagValue("_Atom_chem_shift.Val", "1.50")).empty());

    DataItemNode text("_T.x", ";\nab\n;", VT::SEMICOLON);
    EXPECT_EQ(typesOf(text.searchForType(ASTnode::DATAVALUENODE, 4)), std::vector<int>{12});
    EXPECT_TRUE(typesOf(item.searchForType(ASTnode::DATAVALUENODE, 4)).empty());
    EXPECT_EQ(typesOf(item.searchForType(ASTnode::DATAVALUENODE, -1)), std::vector<int>{12});
    EXPECT_EQ(typesOf(item.searchForType(ASTnode::DATAITEMNODE, 4)), std::vector<int>{5});
    EXPECT_EQ(typesOf(item.searchForType(ASTnode::ASTNODE)), (std::vector<int>{5, 10, 12}));
}

TEST(Value, ItemCopies) {
    auto* name = new DataNameNode("_a");
    name->setLineNum(3);
    auto* value = new DVNWithPos("v", VT::NON);
    value->setLineNum(3);
    value->setColNum(9);
    DataItemNode source(name, value);
    source.setLineNum(3);
    source.setColNum(1);
    source.setPreComment("# note");

    DataItemNode linked(true, source);
    EXPECT_EQ(linked.myParallelCopy(), &source);
    EXPECT_EQ(linked.myNameNodePtr()->myParallelCopy(), name);
    EXPECT_EQ(value->myParallelCopy(), linked.myValueNodePtr());
    EXPECT_EQ(linked.getPreComment(), "# note");
    EXPECT_EQ(linked.myValue(), "v");
    // The copied value is a plain value and reports the copy item's position.
    EXPECT_EQ(linked.myValueNodePtr()->getColNum(), 1);
    EXPECT_EQ(linked.myNameNodePtr()->getLineNum(), 3);

    DataItemNode plainCopy(source);
    EXPECT_EQ(plainCopy.myNameNodePtr()->myParallelCopy(), nullptr);
    plainCopy.setValue("changed");
    EXPECT_EQ(source.myValue(), "v"); // copies are independent
}

} // namespace
