/*
 * Tests DelimitedString, a value string whose items each end with a delimiter; items are read by
 * 1-based index, searched, appended to and turned into SQL lists. The list helper builds one from
 * a delimiter and a raw value.
 */
#include "script/DelimitedString.h"

#include <gtest/gtest.h>

using kelbra::DelimitedString;

namespace {

DelimitedString list(const char *delimiter, const char *value) {
    DelimitedString d(QString::fromUtf8(delimiter));
    d.value = QString::fromUtf8(value);
    return d;
}

TEST(DelimitedStringTest, ItemsAreTheTextsBeforeEachDelimiter) {
    struct Case {
        const char *delimiter, *value;
        QStringList items;
    };
    // Text after the last delimiter is dropped, empty items count, and an empty delimiter gives no
    // items at all.
    const Case cases[] = {
        {",", "a,b,c", {"a", "b"}}, // text after the last delimiter is no item
        {",", "a,,b,", {"a", "", "b"}},
        {",", "", {}},
        {"||", "a|||b||", {"a", "|b"}}, // counted left to right without overlap
        {" ", "молоко кефир ", {"молоко", "кефир"}},
        {"", "a,b,", {}},
    };
    for (const Case &k : cases) {
        const DelimitedString d = list(k.delimiter, k.value);
        QStringList items;
        for (int i = 1; i <= d.count(); ++i)
            items << d.getNode(i);
        EXPECT_EQ(items, k.items) << k.value;
        // isNode must hold for the item count, even 0 when there are no items, and fail one past
        // it. There getNode returns an empty string, as it does for index 0.
        EXPECT_TRUE(d.isNode(int(k.items.size())));
        EXPECT_FALSE(d.isNode(int(k.items.size()) + 1));
        EXPECT_EQ(d.getNode(int(k.items.size()) + 1), QString());
        EXPECT_EQ(d.getNode(0), QString());
    }
}

TEST(DelimitedStringTest, FindAddAndConversions) {
    DelimitedString d(QStringLiteral(";"));
    for (const char *v : {"10", "20", "10", ""})
        d.add(QString::fromLatin1(v));
    EXPECT_EQ(d.value, QStringLiteral("10;20;10;;"));

    // find leaves SrcNumberNode alone on a miss. Otherwise it sets it to the 1-based index of the
    // first match: 1 for "10" and 4 for the empty item.
    d.SrcNumberNode = -1;
    EXPECT_FALSE(d.find(QStringLiteral("1")));
    EXPECT_EQ(d.SrcNumberNode, -1);
    EXPECT_TRUE(d.find(QStringLiteral("10")));
    EXPECT_EQ(d.SrcNumberNode, 1);
    EXPECT_TRUE(d.find(QString()));
    EXPECT_EQ(d.SrcNumberNode, 4);
    EXPECT_EQ(d.getNodeVar(2).toString(), QStringLiteral("20"));

    // Delimiters become commas, with the last one dropped, so "10;20;10;;" gives four items; the
    // string form also quotes each item.
    EXPECT_EQ(d.convertToSQLStatement(), QStringLiteral("10,20,10,"));
    EXPECT_EQ(d.convertToSQLStatement_String(), QStringLiteral("'10','20','10',''"));
    d.replaceAllSubsrt(QStringLiteral("10"), QStringLiteral("7"));
    EXPECT_EQ(d.value, QStringLiteral("7;20;7;;"));
}

} // namespace
