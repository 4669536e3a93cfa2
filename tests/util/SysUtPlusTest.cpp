/*
 * Tests for string helpers: repeated replacement, '|'-delimited fields, character replacement,
 * file-name cleaning, and strict integer parsing. The last test checks that error objects hand
 * back their message both as a QString and as UTF-8 from what().
 */
#include "util/SysUtPlus.h"
#include "util/Errors.h"

#include <gtest/gtest.h>

using namespace kelbra;

namespace {

// "aaaa" shrinks step by step: aaaa, aaa, aa, then a. Yet "ab" to "xab" yields "xab-xab" in a
// single pass, so new text that contains the old text does not loop.
TEST(SysUtPlusTest, ReplaceAllSearchesAgainFromTheStart) {
    struct Case {
        const char *oldText, *newText, *text, *result;
    };
    const Case cases[] = {
        {"aa", "a", "aaaa", "a"},     // each replacement makes a new occurrence
        {"ab", "b", "aaab", "b"},     // ... also one reaching back before the last one
        {"ab", "ba", "aabb", "bbaa"}, // ... or one straddling the replacement
        {"x", "", "xaxbx", "ab"},
        {"ab", "xab", "ab-ab", "xab-xab"}, // new text holds the old one: one pass, no endless loop
        {"a", "aa", "aba", "aabaa"},
        {"", "z", "abc", "abc"}, // nothing to look for
        {"q", "z", "", ""},
    };
    for (const Case &k : cases)
        EXPECT_EQ(
            replaceAll(QString::fromUtf8(k.oldText), QString::fromUtf8(k.newText), QString::fromUtf8(k.text)),
            QString::fromUtf8(k.result))
            << k.oldText << " -> " << k.newText << " in " << k.text;
}

// Field n is the text before the n-th '|'. A tail with no closing '|' is not a field, and n = 0
// gives an empty string.
TEST(SysUtPlusTest, GetDelimitedFieldCountsOnlyClosedFields) {
    struct Case {
        int n;
        const char *text, *field;
    };
    const Case cases[] = {
        {1, "a|b|c", "a"},  {2, "a|b|c", "b"}, {3, "a|b|c", ""}, // c has no closing |
        {3, "a|b|c|", "c"}, {2, "||x|", ""},   {3, "||x|", "x"}, {0, "a|", ""}, {1, "", ""},
    };
    for (const Case &k : cases)
        EXPECT_EQ(getDelimitedField(k.n, QString::fromUtf8(k.text)), QString::fromUtf8(k.field))
            << k.n << " " << k.text;
}

TEST(SysUtPlusTest, TextHelpers) {
    EXPECT_EQ(replaceChar(u'.', u',', QStringLiteral("1.2.3")), QStringLiteral("1,2,3"));
    // Backslash, colon and slash each become a blank: "C:\" turns into "C" and two blanks, and
    // "5/2026" turns into "5 2026".
    EXPECT_EQ(cleanFileName(QStringLiteral("C:\\Заказ: 5/2026")), QStringLiteral("C  Заказ  5 2026"));
}

// A sign with leading zeros is accepted. Blanks, hex, exponents, values one past the type's range
// and non-ASCII digits are all refused with a ConvertError that quotes the input.
TEST(SysUtPlusTest, StrToIntAcceptsOnlyPlainDecimalIntegers) {
    EXPECT_EQ(strToInt(QStringLiteral("44")), 44);
    EXPECT_EQ(strToInt(QStringLiteral("-7")), -7);
    EXPECT_EQ(strToInt(QStringLiteral("+007")), 7);
    EXPECT_EQ(strToInt(QStringLiteral("-2147483648")), INT_MIN);
    EXPECT_EQ(strToInt64(QStringLiteral("-9223372036854775808")), std::numeric_limits<qint64>::min());
    EXPECT_EQ(strToInt64(QStringLiteral("9223372036854775807")), std::numeric_limits<qint64>::max());
    for (const char *bad :
         {"", "-", "4 4", " 4", "4 ", "0x10", "1e3", "2147483648", "9223372036854775808", "٤"}) {
        try {
            strToInt(QString::fromUtf8(bad));
            ADD_FAILURE() << "accepted " << bad;
        } catch (const ConvertError &e) {
            EXPECT_EQ(e.message(),
                      QStringLiteral("'%1' is not a valid integer value").arg(QString::fromUtf8(bad)));
        }
    }
}

// what() returns the message as UTF-8 bytes, so Cyrillic text survives when it reaches a
// char-based caller.
TEST(SysUtPlusTest, ErrorsCarryTheirTextInUtf8) {
    const UserError e(QStringLiteral("Не удается"));
    EXPECT_STREQ(e.what(), "Не удается");
    EXPECT_EQ(e.message(), QStringLiteral("Не удается"));
}

} // namespace
