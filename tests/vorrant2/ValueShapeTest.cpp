// What the writer reads off a value's bytes: plain decimal numbers and their integer parts (byte by
// byte and 16 bytes at a time), whether a text holds a blank or control byte, and whether a
// row's stored bytes hold one besides its delimiter bytes and whether those are all of bare
// values (at every place of a row of every length, with the storage's bytes past the row not
// counted).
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

// Short texts are read 16 bytes at a time, with whatever follows them in those bytes: digits or
// points, which must not be taken as part of a text, or a delimiter byte.
TEST(ValueShape, ShortNumbersReadSixteenBytesAtATimeAsByteByByte) {
    std::vector<std::string> texts = {"12345",
                                      "-1234.5",
                                      "1234567.",
                                      "+.123456",
                                      "12345678",
                                      "1234.567",
                                      "1.2.3.4",
                                      "-.",
                                      "..",
                                      "1-2",
                                      "12a",
                                      "0e10",
                                      "1234567a",
                                      "+1234567",
                                      "-+",
                                      "9.3070",
                                      "123456789012345",
                                      "-1234567890.123",
                                      "12345678901234.",
                                      "1234567.1234567",
                                      "+.1234567890123",
                                      "12345678901234a",
                                      "1234567890123.4",
                                      "123456789.1234.",
                                      "-1234567890123-",
                                      ".12345678901234",
                                      "1.",
                                      "9"};
    // Every text of up to four of these bytes.
    const std::string bytes = "09.+-a,";
    std::vector<std::string> shorter = {""};
    for (size_t n = 1; n <= 4; ++n) {
        std::vector<std::string> longer;
        for (const std::string& t : shorter)
            for (char c : bytes)
                longer.push_back(t + c);
        texts.insert(texts.end(), longer.begin(), longer.end());
        shorter = longer;
    }
    for (const std::string& text : texts) {
        ASSERT_LE(text.size(), value_shape::kShortNumberBytes) << text;
        const size_t n = text.size();
        value_shape::NumberShape want = value_shape::numberShape(text.data(), n);
        const unsigned first = value_shape::firstByteClass(text[0]);
        for (const char* after : {"9999999999999999", "................",
                                  "\x01"
                                  "999999999999999",
                                  ".5\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01"}) {
            const std::string followed = text + after;
            value_shape::NumberShape got = value_shape::shortNumberShape(followed.data(), n, first);
            EXPECT_EQ(got.number, want.number) << text;
            if (want.number) {
                EXPECT_EQ(got.intLength, want.intLength) << text;
            }
        }
    }
}

TEST(ValueShape, BlankOrControlBytesAreFoundAtEveryPlaceOfATextOfEveryLength) {
    for (size_t n = 1; n <= 40; ++n) {
        const std::string word(n, 'w');
        EXPECT_FALSE(value_shape::holdsBlankOrControl(word.data(), n)) << n;
        for (size_t at = 0; at < n; ++at) {
            for (char bad : {' ', '\n', '\x01', '\x7f', '\0', '\t'}) {
                std::string text = word;
                text[at] = bad;
                EXPECT_TRUE(value_shape::holdsBlankOrControl(text.data(), n)) << n << " " << at;
            }
            for (char fine : {'!', '~', '\x80', '\xff', '\xc3'}) {
                std::string text = word;
                text[at] = fine;
                EXPECT_FALSE(value_shape::holdsBlankOrControl(text.data(), n)) << n << " " << at;
            }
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

// The usual row is told as rowTexts tells it: rows of bare words, rows with a delimited value,
// and rows whose texts hold a byte of every class at every place. A row of fewer than 16 bytes,
// or with a byte above 0x7E, may be left to rowTexts.
TEST(ValueShape, RowsOfBareWordsAreToldAsEveryRow) {
    auto agrees = [](const std::string& storage, size_t len, size_t values) {
        const value_shape::RowTexts want =
            value_shape::rowTexts(storage.data(), len, storage.size(), values);
        const bool bare = want.words && want.allBare;
        if (value_shape::rowOfBareWords(storage.data(), len, values))
            return bare;
        const bool highByte = storage.find_first_of("\x7f\x80\xff") < len;
        return !bare || len < 16 || highByte;
    };
    for (size_t len = 2; len <= 70; ++len) {
        for (size_t spare : {size_t(0), size_t(15), size_t(200)}) {
            std::string storage(len + spare, '\x01');
            size_t values = 0;
            for (size_t i = 0; i < len; ++i) {
                bool delimiter = i % 4 == 0;
                storage[i] = delimiter ? '\x01' : static_cast<char>('a' + i % 26);
                values += delimiter ? 1 : 0;
            }
            EXPECT_EQ(value_shape::rowOfBareWords(storage.data(), len, values), len >= 16)
                << len << " " << spare;
            for (size_t at = 0; at < len; ++at) {
                const bool delimiter = at % 4 == 0;
                for (char b :
                     {'\x01', '\x02', '\x05', ' ', '\0', '\x7f', '\x80', '\xff', '~', '!'}) {
                    if (delimiter && (b > '\x05' || b < '\x01'))
                        continue;
                    std::string marked = storage;
                    marked[at] = b;
                    EXPECT_TRUE(agrees(marked, len, values)) << len << " " << spare << " " << at;
                }
            }
        }
    }
}

} // namespace
