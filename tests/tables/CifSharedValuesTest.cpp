// The strings a CIF read shares between equal values: keys that tell texts apart, a column's
// last value that recognises its own text, and the cache that hands an equal short text the
// string made before.
#include "CifSharedValues.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Key = CifSharedValues::Key;

TEST(CifSharedValues, KeysTellTextsApart) {
    const std::string texts[] = {"",
                                 "a",
                                 "b",
                                 "ab",
                                 "ba",
                                 "?",
                                 "12345678",
                                 "12345679",
                                 "0123456789abcdef",
                                 "0123456789abcdeg"};
    for (const std::string& a : texts) {
        // A text in a buffer with room after it gets the key a copy of it gets.
        std::string padded = a + std::string(16, 'z');
        EXPECT_TRUE(CifSharedValues::KeyInBuffer(padded.data(), a.size()) ==
                    CifSharedValues::KeyOf(a.data(), a.size()))
            << a;
        for (const std::string& b : texts) {
            EXPECT_EQ(CifSharedValues::KeyOf(a.data(), a.size()) ==
                          CifSharedValues::KeyOf(b.data(), b.size()),
                      a == b)
                << a << " / " << b;
        }
    }
}

TEST(CifSharedValues, EqualTextsShareAStringLongOnesAreMadeEachTime) {
    CifSharedValues shared;
    CifSharedValues::Last first, second, other;
    const std::string shortText = "MET";
    shared.Put(first, CifSharedValues::KeyOf(shortText.data(), 3), shortText.data());
    shared.Put(second, CifSharedValues::KeyOf(shortText.data(), 3), shortText.data());
    EXPECT_EQ(std::string(first.value.Text()), "MET");
    EXPECT_EQ(first.value.Text(), second.value.Text()) << "one string for both";
    shared.Put(other, CifSharedValues::KeyOf("ALA", 3), "ALA");
    EXPECT_EQ(std::string(other.value.Text()), "ALA");
    EXPECT_EQ(std::string(first.value.Text()), "MET") << "a later text leaves earlier ones";

    const std::string longText(40, 'x');
    Key longKey = CifSharedValues::KeyOf(longText.data(), longText.size());
    CifSharedValues::Last a, b;
    shared.Put(a, longKey, longText.data());
    shared.Put(b, longKey, longText.data());
    EXPECT_EQ(std::string(a.value.Text()), longText);
    EXPECT_NE(a.value.Text(), b.value.Text());
    // A column's last value knows its own text, long or short, and nothing else.
    EXPECT_TRUE(a.Holds(longKey, longText.data()));
    const std::string longOther = std::string(39, 'x') + "y";
    EXPECT_FALSE(a.Holds(CifSharedValues::KeyOf(longOther.data(), 40), longOther.data()));
    EXPECT_TRUE(first.Holds(CifSharedValues::KeyOf("MET", 3), "MET"));
    EXPECT_FALSE(first.Holds(CifSharedValues::KeyOf("ME", 2), "ME"));
    // A value kept without a key (a text field) matches no text.
    CifSharedValues::Last field;
    field.Set(Key(), CifString("MET"));
    EXPECT_FALSE(field.Holds(CifSharedValues::KeyOf("MET", 3), "MET"));
}

} // namespace
