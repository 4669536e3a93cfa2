#include "script/DelimitedString.h"

#include <gtest/gtest.h>

using kelbra::TDelimitedString;

namespace {

TDelimitedString list(const char *delimiter, const char *value) {
    TDelimitedString d(QString::fromUtf8(delimiter));
    d.Value = QString::fromUtf8(value);
    return d;
}

TEST(DelimitedStringTest, ItemsAreTheTextsBeforeEachDelimiter) {
    struct Case {
        const char *delimiter, *value;
        QStringList items;
    };
    const Case cases[] = {
        {",", "a,b,c", {"a", "b"}}, // text after the last delimiter is no item
        {",", "a,,b,", {"a", "", "b"}},
        {",", "", {}},
        {"||", "a|||b||", {"a", "|b"}}, // counted left to right without overlap
        {" ", "молоко кефир ", {"молоко", "кефир"}},
        {"", "a,b,", {}},
    };
    for (const Case &k : cases) {
        const TDelimitedString d = list(k.delimiter, k.value);
        QStringList items;
        for (int i = 1; i <= d.Count(); ++i)
            items << d.GetNode(i);
        EXPECT_EQ(items, k.items) << k.value;
        EXPECT_TRUE(d.IsNode(int(k.items.size())));
        EXPECT_FALSE(d.IsNode(int(k.items.size()) + 1));
        EXPECT_EQ(d.GetNode(int(k.items.size()) + 1), QString());
        EXPECT_EQ(d.GetNode(0), QString());
    }
}

TEST(DelimitedStringTest, FindAddAndConversions) {
    TDelimitedString d(QStringLiteral(";"));
    for (const char *v : {"10", "20", "10", ""})
        d.Add(QString::fromLatin1(v));
    EXPECT_EQ(d.Value, QStringLiteral("10;20;10;;"));

    d.SrcNumberNode = -1;
    EXPECT_FALSE(d.Find(QStringLiteral("1")));
    EXPECT_EQ(d.SrcNumberNode, -1);
    EXPECT_TRUE(d.Find(QStringLiteral("10")));
    EXPECT_EQ(d.SrcNumberNode, 1);
    EXPECT_TRUE(d.Find(QString()));
    EXPECT_EQ(d.SrcNumberNode, 4);
    EXPECT_EQ(d.GetNodeVar(2).toString(), QStringLiteral("20"));

    EXPECT_EQ(d.ConvertToSQLStatement(), QStringLiteral("10,20,10,"));
    EXPECT_EQ(d.ConvertToSQLStatement_String(), QStringLiteral("'10','20','10',''"));
    d.ReplaceAllSubsrt(QStringLiteral("10"), QStringLiteral("7"));
    EXPECT_EQ(d.Value, QStringLiteral("7;20;7;;"));
}

} // namespace
