#pragma once
// Fixed-point amount: a signed 64-bit count of ten-thousandths. Quantities, prices, percents
// and sums are kept this way so that no binary floating point enters an amount.
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <compare>
#include <cstdint>
#include <optional>

namespace kelbra {

class Currency {
public:
    static constexpr int64_t Scale = 10000;

    constexpr Currency() = default;
    static constexpr Currency fromRaw(int64_t raw) {
        Currency c;
        c.m_raw = raw;
        return c;
    }
    static constexpr Currency fromInt(int64_t v) { return fromRaw(v * Scale); }
    // Half to even at the fourth decimal, as the store's double columns are read back.
    static Currency fromDouble(double v);

    constexpr int64_t raw() const { return m_raw; }
    double toDouble() const { return double(m_raw) / double(Scale); }
    bool isZero() const { return m_raw == 0; }

    friend constexpr Currency operator+(Currency a, Currency b) { return fromRaw(a.m_raw + b.m_raw); }
    friend constexpr Currency operator-(Currency a, Currency b) { return fromRaw(a.m_raw - b.m_raw); }
    constexpr Currency operator-() const { return fromRaw(-m_raw); }
    Currency &operator+=(Currency o) {
        m_raw += o.m_raw;
        return *this;
    }
    Currency &operator-=(Currency o) {
        m_raw -= o.m_raw;
        return *this;
    }
    // Products and quotients are rounded half to even at the fourth decimal.
    friend Currency operator*(Currency a, Currency b);
    friend Currency operator/(Currency a, Currency b); // division by zero throws std::domain_error
    friend constexpr auto operator<=>(Currency a, Currency b) = default;

    // "#0.00"-style text: `decimals` places, halves away from zero, the workstation's separator.
    QString format(int decimals = 2) const;
    // Plain text with a point and up to four decimals ("12.5"), for storage and logs.
    QString toPlainString() const;

private:
    int64_t m_raw = 0;
};

// x rounded to `digits` decimals (0..4), halves away from zero.
Currency roundHalfUp(int digits, Currency x);
inline Currency roundHalfUp2(Currency x) {
    return roundHalfUp(2, x);
}

// x * 100 plus 0.55 (minus for negatives), cut, divided by 100, in the general number format.
QString formatRounded2(Currency x);
Currency formatRounded2Value(Currency x);

// A value read from the store as an amount: none when NULL; a Currency as it is, anything else
// through its double.
std::optional<Currency> currencyOf(const QVariant &v);

// Text to fixed point with the workstation's number format; empty optional when it is no number.
std::optional<Currency> parseCurrency(const QString &text);
// Every "." except one in the last position becomes the default decimal separator, then the
// text is read with the workstation's format. Throws std::invalid_argument on bad text.
Currency strToCurrPoint(const QString &text);
QChar defaultDecimalSeparator();

} // namespace kelbra

Q_DECLARE_METATYPE(kelbra::Currency)
