// What the writer reads off a value's bytes: plain decimal numbers and their integer parts, and
// whether a row's stored bytes hold a blank or control byte besides its delimiter bytes (at
// every place of a row of every length, with the storage's bytes past the row not counted).
#include "ValueShape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ValueShape, NumbersAndTheirIntegerParts) {
    struct Case {
        const char* text;
        bool number;
        uint32_t intLength;
    };
    const std::vector<Case> cases = {
        {"1", true, 1},     {"+", true, 1},    {".", true, 0},
        {"-.", true, 1},    {"1.5", true, 1},  {"+12.", true, 3},
        {"-0.25", true, 2}, {".125", true, 0}, {"1.2.3", false, 0},
        {"1e5", false, 0},  {"--1", false, 0}, {"12a", false, 0},
        {"+-", false, 0},   {"1,5", false, 0}, {"12345678901234567890", true, 20},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        value_shape::NumberShape shape = value_shape::numberShape(text.data(), text.size());
        EXPECT_EQ(shape.number, c.number) << text;
        if (c.number) {
            EXPECT_EQ(shape.intLength, c.intLength) << text;
        }
    }
}

TEST(ValueShape, RowBytesHoldWordsOnlyWithoutBlankOrControlBytes) {
    for (size_t len = 2; len <= 70; ++len) {
        for (size_t spare : {size_t(0), size_t(5), size_t(15), size_t(200)}) {
            // A delimiter byte before every fourth byte's text, words between them, and blanks
            // in the storage past the row, which belong to no value.
            std::string storage(len + spare, ' ');
            size_t values = 0;
            for (size_t i = 0; i < len; ++i) {
                bool delimiter = i % 4 == 0;
                storage[i] =
                    delimiter ? static_cast<char>(1 + i % 5) : static_cast<char>('a' + i % 26);
                values += delimiter ? 1 : 0;
            }
            const char* bytes = storage.data();
            EXPECT_TRUE(value_shape::rowTextsAreWords(bytes, len, storage.size(), values))
                << len << " " << spare;
            for (size_t at = 1; at < len; ++at) {
                if (at % 4 == 0)
                    continue;
                for (char bad : {' ', '\n', '\x01', '\x7f', '\0'}) {
                    std::string marked = storage;
                    marked[at] = bad;
                    EXPECT_FALSE(
                        value_shape::rowTextsAreWords(marked.data(), len, marked.size(), values))
                        << len << " " << spare << " " << at;
                }
                // Bytes above 0x7F are parts of words.
                std::string high = storage;
                high[at] = '\xc3';
                EXPECT_TRUE(value_shape::rowTextsAreWords(high.data(), len, high.size(), values));
            }
        }
    }
}

} // namespace
