// The one format of amounts and quantities on the screens and on paper, and its reading back.
#include "util/NumberText.h"
#include "util/Workstation.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kelbra;

namespace {

class NumberTextTest : public ::testing::Test {
protected:
    void SetUp() override { Workstation::setLocaleName(QStringLiteral("ru_RU")); }
    void TearDown() override { Workstation::setLocaleName(QStringLiteral("ru_RU")); }
};

// "_" stands for the no-break group blank.
QString text(const char *s) {
    return QString::fromUtf8(s).replace(QLatin1Char('_'), kNumberGroupSeparator);
}

TEST_F(NumberTextTest, AmountsAndQuantitiesOfTheTrader) {
    struct Case {
        int64_t raw; // ten-thousandths
        const char *money, *quantity;
    };
    const Case cases[] = {
        {0, "0,00", "0"},
        {16169000, "1_616,90", "1_616,9"},
        {1052000, "105,20", "105,2"},
        {22910000, "2_291,00", "2_291"},
        {1299100, "129,91", "129,91"},     // stored with four places, two of them zeros
        {1299125, "129,9125", "129,9125"}, // four only where the value has them
        {1299120, "129,912", "129,912"},
        {116877600, "11_687,76", "11_687,76"},
        {117122000, "11_712,20", "11_712,2"},
        {1000000000, "100_000,00", "100_000"},
        {9999999, "999,9999", "999,9999"},
        {10000000, "1_000,00", "1_000"},
        {-10000000, "-1_000,00", "-1_000"},
        {-50, "-0,005", "-0,005"},
        {1, "0,0001", "0,0001"},
        {Currency::fromInt(999'999'999).raw(), "999_999_999,00", "999_999_999"},
        {std::numeric_limits<int64_t>::min(), "-922_337_203_685_477,5808", "-922_337_203_685_477,5808"},
    };
    for (const Case &c : cases) {
        const Currency v = Currency::fromRaw(c.raw);
        EXPECT_EQ(moneyText(v), text(c.money)) << c.raw;
        EXPECT_EQ(quantityText(v), text(c.quantity)) << c.raw;
        // What a cell shows, an editor reads back.
        if (c.raw != std::numeric_limits<int64_t>::min()) {
            EXPECT_EQ(parseCurrency(moneyText(v)), v) << c.raw;
        }
    }
    // The store's doubles as the document lists read them; none stays empty.
    EXPECT_EQ(moneyText(11687.76), text("11_687,76"));
    EXPECT_EQ(quantityText(3.0), QStringLiteral("3"));
    EXPECT_EQ(moneyText(std::optional<Currency>()), QString());
    // A workstation with a decimal point keeps its separator.
    Workstation::setLocaleName(QStringLiteral("en_US"));
    EXPECT_EQ(moneyText(Currency::fromRaw(16169000)), text("1_616.90"));
}

TEST_F(NumberTextTest, GroupBlanksReadBackOnlyBetweenDigitsOfTheWholePart) {
    EXPECT_EQ(parseCurrency(QStringLiteral("1 616,9")), Currency::fromRaw(16169000));
    EXPECT_EQ(parseCurrency(QStringLiteral("1\u202F000")), Currency::fromInt(1000));
    EXPECT_FALSE(parseCurrency(QStringLiteral("1,5 0")));
    EXPECT_FALSE(parseCurrency(QStringLiteral("- 5")));
}

} // namespace
