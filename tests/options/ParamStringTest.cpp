#include "util/ParamString.h"
#include "util/Errors.h"

#include <gtest/gtest.h>

using namespace kelbra;

namespace {

// Test texts write the terminator U+0001 as "|".
QString ps(const char *text) {
    return QString::fromUtf8(text).replace(u'|', QChar(1));
}

TEST(ParamStringTest, ReadsTheValueOfTheFirstEntryWithThatExactName) {
    struct Case {
        const char *string, *name, *value;
    };
    const Case cases[] = {
        {"", "A", ""},
        {"KibitzDelay=500|StoreCurrency=грн.|", "StoreCurrency", "грн."},
        {"F=a=b|", "F", "a=b"},                  // the name ends at the first "="
        {"A=1|A=2|", "A", "1"},                  // first entry wins
        {"KibitzDelay=500|", "kibitzdelay", ""}, // case counts
        {"AB=1|B=2|", "B", "2"},                 // a name that ends another name is no match
        {"A =1|", "A", ""},                      // blanks count
        {"A=|B=2|", "A", ""},
        {"=x|", "", "x"},
        {"A=1|B=2", "B", "2"}, // a last entry without terminator still reads
        {"junk|A=1|", "junk", ""},
    };
    for (const Case &k : cases)
        EXPECT_EQ(getParamValue(ps(k.string), QString::fromUtf8(k.name)), QString::fromUtf8(k.value))
            << k.string << " / " << k.name;
}

TEST(ParamStringTest, WritingRemovesEveryEntryOfTheNameAndAppendsIt) {
    struct Case {
        const char *string, *name, *value, *result;
    };
    const Case cases[] = {
        {"", "A", "1", "A=1|"},
        {"A=1|B=3|", "A", "2", "B=3|A=2|"},
        {"A=1|B=3|A=9|", "A", "2", "B=3|A=2|"},
        {"a=1|", "A", "2", "a=1|A=2|"},
        {"A=1|", "A", "x=y", "A=x=y|"},
        {"junk||B=3", "A", "1", "junk||B=3|A=1|"}, // other text is kept, an open end is closed
    };
    for (const Case &k : cases)
        EXPECT_EQ(setParamValue(ps(k.string), QString::fromUtf8(k.name), QString::fromUtf8(k.value)),
                  ps(k.result))
            << k.string << " / " << k.name;

    const QString layout = setParamValue(
        setParamValue(QString(), QStringLiteral("TfrmVocsSuppliers|TDBGridLNAMWidth"), QStringLiteral("120")),
        QStringLiteral("X"), QStringLiteral("1"));
    EXPECT_EQ(getParamValue(layout, QStringLiteral("TfrmVocsSuppliers|TDBGridLNAMWidth")),
              QStringLiteral("120"));
}

TEST(ParamStringTest, RefusesTextThatCouldNotBeReadBack) {
    EXPECT_THROW(setParamValue(QString(), QStringLiteral("A=B"), QStringLiteral("1")), KelbraError);
    EXPECT_THROW(setParamValue(QString(), QStringLiteral("A"), ps("1|B=2")), KelbraError);
}

} // namespace
