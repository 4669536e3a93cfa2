/*
 * Tests for Currency, a fixed-point amount whose raw() integer counts ten-thousandths, so 0.13 is
 * raw 1300. They cover rounding to fewer digits, reading a double, multiplication, two-place
 * formatting and reading version texts. Every expected value is written as a raw integer, so a
 * failure shows the exact stored value rather than a rounded double. The fixture pins the
 * workstation locale to a comma separator around each test, because the format and parse tests
 * switch locales partway through.
 */
#include "util/Currency.h"
#include "util/Workstation.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <random>
#include <stdexcept>
#include <string>

using kelbra::Currency;

namespace {

class CurrencyTest : public ::testing::Test {
protected:
    // Both SetUp and TearDown set ru_RU, so a test that switches to en_US cannot leak the point
    // separator into the next test, whatever order the tests run in.
    void SetUp() override { kelbra::Workstation::setLocaleName(QStringLiteral("ru_RU")); }
    void TearDown() override { kelbra::Workstation::setLocaleName(QStringLiteral("ru_RU")); }
};

// Shorthand so the case tables below can stay plain double literals.
Currency c(double v) {
    return Currency::fromDouble(v);
}

TEST_F(CurrencyTest, RoundHalfUpGoesAwayFromZeroOnHalves) {
    struct Case {
        int digits;
        double x;
        int64_t raw;
    };
    // Ties move away from zero at the requested digit: 0.125 at two digits becomes 0.13, which is
    // raw 1300, and -0.125 becomes raw -1300. The value 1.0046 reads as raw 10046; its third
    // decimal is 4, so two-digit rounding keeps it at 10000.
    const Case cases[] = {
        {2, 0.125, 1300},   {2, -0.125, -1300}, {2, 1.125, 11300}, {2, -1.125, -11300}, {2, 0.1249, 1200},
        {2, 1.0046, 10000}, {0, 2.5, 30000},    {0, -2.5, -30000}, {1, 0.05, 1000},     {4, 1.2345, 12345},
    };
    for (const Case &k : cases)
        EXPECT_EQ(kelbra::roundHalfUp(k.digits, c(k.x)).raw(), k.raw) << k.digits << " " << k.x;
}

// A double reads as its shortest decimal text rounded half to even at the fourth decimal,
// whichever way the reading goes: checked against that rule made from std::to_chars.
TEST_F(CurrencyTest, FromDoubleRoundsTheShortestDecimalTextOfTheDouble) {
    // Reference rule built independently of Currency. std::to_chars gives the shortest round-trip
    // fixed text of |v|. The first four fraction digits are padded and kept, and the fifth digit
    // breaks ties to even. For example, 1.00015 gives "1" and "00015": raw is 10001, the fifth
    // digit is 5 with no digits after it, and raw is odd, so the result is 10002. For 1.00005 raw
    // stays 10000. The sign is applied last, so ties are settled on the magnitude.
    const auto expected = [](double v) {
        // 400 bytes holds the fixed text of the smallest case, 1e-300, which has about 300
        // fraction digits.
        char buf[400];
        const auto end = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::fixed).ptr;
        const std::string text(buf, end);
        const size_t dot = text.find('.');
        const std::string ip = text.substr(0, dot), fp = dot == std::string::npos ? "" : text.substr(dot + 1);
        int64_t raw = std::stoll(ip) * 10000 + std::stoll((fp + "0000").substr(0, 4));
        if (fp.size() > 4) {
            const int d = fp[4] - '0';
            const bool beyond = fp.find_first_not_of('0', 5) != std::string::npos;
            if (d > 5 || (d == 5 && (beyond || (raw & 1))))
                ++raw;
        }
        return v < 0 ? -raw : raw;
    };
    std::vector<double> values{0.0,         -0.0,         0.1 + 0.2,       1.00005,        1.00015,
                               -2.00025,    0.00005,      0.00004999,      123456789.1234, 274877906943.9999,
                               274877906944.0, 274877906944.0001, 9.1e14,  1e-300,         0.30000000000000004};
    std::mt19937_64 rnd(5);
    for (int i = 0; i < 20000; ++i) {
        // rnd() % 19 runs from 0 to 18, so the exponent spans -6 to 12.
        const double scale = std::pow(10.0, double(rnd() % 19) - 6); // 1e-6 .. 1e12
        const double x = double(rnd() % 1000000007) / 1000000007.0 * scale * (rnd() % 2 ? 1 : -1);
        values.push_back(x);                                        // any double
        // Beside each random value, three more are checked: the same value cut to four decimals,
        // one exactly half a unit past that at the fifth decimal, and the next double above that
        // half, which must round up.
        values.push_back(std::round(x * 10000.0) / 10000.0);        // four decimals
        values.push_back((std::round(x * 10000.0) + 0.5) / 10000.0); // a half at the fifth
        values.push_back(std::nextafter(values.back(), 1e300));
    }
    for (double v : values)
        EXPECT_EQ(c(v).raw(), expected(v)) << std::hexfloat << v;
}

// formatRounded2 drops trailing zeros ("2,5", "1"), shows no sign on a value that reaches zero
// (-0.001 gives "0"), and lifts 1.0046 to "1,01".
TEST_F(CurrencyTest, FormatRounded2UsesTheBiasOf055AndTheGeneralFormat) {
    struct Case {
        double x;
        const char *text;
    };
    const Case cases[] = {
        {1.0046, "1,01"}, {1.0044, "1"}, {-1.0046, "-1,01"}, {2.5, "2,5"}, {0.0, "0"}, {-0.001, "0"},
    };
    for (const Case &k : cases)
        EXPECT_EQ(kelbra::formatRounded2(c(k.x)), QString::fromUtf8(k.text)) << k.x;
    // The same value that formatRounded2 raises stays down with plain rounding.
    EXPECT_EQ(kelbra::roundHalfUp2(c(1.0046)).raw(), 10000);
}

// The decimal point is read as the separator under both locales, and a stray character throws
// std::invalid_argument rather than being skipped.
TEST_F(CurrencyTest, StrToCurrPointReadsVersionTextsOnCommaAndPointWorkstations) {
    for (const char *locale : {"ru_RU", "en_US"}) {
        kelbra::Workstation::setLocaleName(QString::fromLatin1(locale));
        EXPECT_EQ(kelbra::strToCurrPoint(QStringLiteral("2.27")).raw(), 22700) << locale;
        EXPECT_EQ(kelbra::strToCurrPoint(QStringLiteral("3.03")).raw(), 30300) << locale;
        EXPECT_THROW(kelbra::strToCurrPoint(QStringLiteral("2.2x")), std::invalid_argument) << locale;
    }
}

TEST_F(CurrencyTest, ProductsRoundHalfToEvenAtTheFourthDecimal) {
    struct Case {
        int64_t a, b, raw;
    };
    const Case cases[] = {
        {1, 5000, 0},          // 0.00005 -> 0.0000
        {3, 5000, 2},          // 0.00015 -> 0.0002
        {5, 5000, 2},          // 0.00025 -> 0.0002
        {-3, 5000, -2},        // -0.00015 -> -0.0002
        {12345, 11000, 13580}, // 1.35795 -> 1.3580
        {12345, 10001, 12346}, // 1.23462345 -> 1.2346
    };
    for (const Case &k : cases)
        EXPECT_EQ((Currency::fromRaw(k.a) * Currency::fromRaw(k.b)).raw(), k.raw) << k.a << " * " << k.b;
}

// Half a cent goes away from zero (0.005 gives "0,01"). Below half it gives zero with no minus
// sign (-0.004 gives "0,00"). No group separator is inserted.
TEST_F(CurrencyTest, FormatShowsTwoPlacesWithTheWorkstationSeparator) {
    struct Case {
        double x;
        const char *text;
    };
    const Case cases[] = {
        {1.5, "1,50"}, {0.005, "0,01"}, {-0.005, "-0,01"}, {-0.004, "0,00"}, {1234567.891, "1234567,89"},
        {0, "0,00"},
    };
    for (const Case &k : cases)
        EXPECT_EQ(c(k.x).format(), QString::fromUtf8(k.text)) << k.x;
    // TearDown restores ru_RU after this switch.
    kelbra::Workstation::setLocaleName(QStringLiteral("en_US"));
    EXPECT_EQ(c(1.5).format(), QStringLiteral("1.50"));
}

} // namespace
