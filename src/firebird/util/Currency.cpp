#include "util/Currency.h"

#include "util/Workstation.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <stdexcept>

namespace kelbra {

namespace {
// Rounds n/d to the nearest integer, halves to even. d > 0.
int64_t divRoundEven(__int128 n, __int128 d) {
    bool neg = n < 0;
    if (neg)
        n = -n;
    __int128 q = n / d, r = n % d;
    __int128 twice = r * 2;
    if (twice > d || (twice == d && (q & 1)))
        ++q;
    return int64_t(neg ? -q : q);
}
} // namespace

Currency Currency::fromDouble(double v) {
    if (!std::isfinite(v) || std::fabs(v) > 9.2e14)
        throw std::domain_error("number out of the fixed-point range");
    // Most amounts have four decimals or fewer: then the number of that form the double
    // stands for is its shortest decimal text already (below 2^38 a double's step is under
    // 0.0001, so no other number of four decimals reads as the same double), and the text
    // need not be made. Reading a price list's numbers costs this once per value.
    if (std::fabs(v) < 274877906944.0) { // 2^38
        const double n = std::nearbyint(v * 10000.0);
        if (n / 10000.0 == v)
            return fromRaw(int64_t(n));
    }
    // The shortest decimal text of the double is what the user typed or the server stored;
    // round that text, not the binary value, half to even at the fourth decimal.
    const QString s = QString::number(std::fabs(v), 'f', QLocale::FloatingPointShortest);
    const int dot = s.indexOf(QLatin1Char('.'));
    const QString ip = dot < 0 ? s : s.left(dot);
    QString fp = dot < 0 ? QString() : s.mid(dot + 1);
    int64_t raw = ip.toLongLong() * Scale;
    const QString first4 = (fp + QStringLiteral("0000")).left(4);
    raw += first4.toLongLong();
    const QString rest = fp.mid(4);
    if (!rest.isEmpty()) {
        const int d = rest[0].digitValue();
        const bool beyond = rest.mid(1).contains(QRegularExpression(QStringLiteral("[1-9]")));
        if (d > 5 || (d == 5 && (beyond || (raw & 1))))
            ++raw;
    }
    return fromRaw(v < 0 ? -raw : raw);
}

Currency operator*(Currency a, Currency b) {
    return Currency::fromRaw(divRoundEven(__int128(a.m_raw) * b.m_raw, Currency::Scale));
}

Currency operator/(Currency a, Currency b) {
    if (b.m_raw == 0)
        throw std::domain_error("Division by zero");
    __int128 n = __int128(a.m_raw) * Currency::Scale;
    __int128 d = b.m_raw;
    if (d < 0) {
        n = -n;
        d = -d;
    }
    return Currency::fromRaw(divRoundEven(n, d));
}

Currency roundHalfUp(int digits, Currency x) {
    if (digits >= 4)
        return x;
    if (digits < 0)
        digits = 0;
    int64_t unit = 1;
    for (int i = digits; i < 4; ++i)
        unit *= 10;
    int64_t a = x.raw() / unit; // cut toward zero
    int64_t f = x.raw() % unit;
    if (f * 2 >= unit)
        ++a;
    else if (f * 2 <= -unit)
        --a;
    return Currency::fromRaw(a * unit);
}

QString Currency::format(int decimals) const {
    Currency r = roundHalfUp(decimals, *this);
    int64_t v = r.m_raw;
    bool neg = v < 0;
    if (neg)
        v = -v;
    QString s = QString::number(v / Scale);
    if (decimals > 0) {
        QString frac = QStringLiteral("%1").arg(v % Scale, 4, 10, QLatin1Char('0')).left(decimals);
        s += Workstation::current().decimalSeparator() + frac;
    }
    return neg ? QLatin1Char('-') + s : s;
}

QString Currency::toPlainString() const {
    int64_t v = m_raw;
    bool neg = v < 0;
    if (neg)
        v = -v;
    QString s = QString::number(v / Scale);
    int64_t f = v % Scale;
    if (f) {
        QString frac = QStringLiteral("%1").arg(f, 4, 10, QLatin1Char('0'));
        while (frac.endsWith(QLatin1Char('0')))
            frac.chop(1);
        s += QLatin1Char('.') + frac;
    }
    return neg ? QLatin1Char('-') + s : s;
}

Currency formatRounded2Value(Currency x) {
    // (x*100 ± 0.55) cut toward zero, / 100; on ten-thousandths: x*100 has raw units of 1/100.
    int64_t hundredthsRaw = x.raw() * 100; // ten-thousandths of (x*100)
    int64_t bias = 5500;                   // 0.55 in ten-thousandths
    int64_t t = x.raw() < 0 ? hundredthsRaw - bias : hundredthsRaw + bias;
    int64_t cut = t / Currency::Scale; // integer part of x*100 ± 0.55
    return Currency::fromRaw(cut * 100);
}

QString formatRounded2(Currency x) {
    Currency v = formatRounded2Value(x);
    return Workstation::current().formatGeneral(v.toDouble());
}

std::optional<Currency> parseCurrency(const QString &text) {
    QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    QChar sep = Workstation::current().decimalSeparator();
    bool neg = false;
    int i = 0;
    if (t[0] == QLatin1Char('-') || t[0] == QLatin1Char('+')) {
        neg = t[0] == QLatin1Char('-');
        i = 1;
    }
    __int128 intPart = 0;
    int64_t frac = 0;
    int fracDigits = 0;
    bool seenSep = false, anyDigit = false;
    int roundDigit = -1;
    for (; i < t.size(); ++i) {
        QChar c = t[i];
        if (c.isDigit()) {
            anyDigit = true;
            int d = c.digitValue();
            if (!seenSep) {
                intPart = intPart * 10 + d;
                if (intPart > (__int128)922337203685477LL)
                    return std::nullopt;
            } else if (fracDigits < 4) {
                frac = frac * 10 + d;
                ++fracDigits;
            } else if (roundDigit < 0) {
                roundDigit = d;
            }
        } else if (c == sep && !seenSep) {
            seenSep = true;
        } else if (anyDigit && !seenSep &&
                   (c == QLatin1Char(' ') || c == QChar(0x00A0) || c == QChar(0x202F))) {
            // A thousands blank, as the screens write amounts: an edited cell reads back.
        } else {
            return std::nullopt;
        }
    }
    if (!anyDigit)
        return std::nullopt;
    while (fracDigits < 4) {
        frac *= 10;
        ++fracDigits;
    }
    int64_t raw = int64_t(intPart) * Currency::Scale + frac;
    if (roundDigit >= 5)
        ++raw;
    return Currency::fromRaw(neg ? -raw : raw);
}

QChar defaultDecimalSeparator() {
    return Workstation::current().decimalSeparator();
}

Currency strToCurrPoint(const QString &text) {
    QString t = text;
    QChar sep = defaultDecimalSeparator();
    for (int i = 0; i < t.size(); ++i)
        if (t[i] == QLatin1Char('.') && i != t.size() - 1)
            t[i] = sep;
    auto v = parseCurrency(t);
    if (!v)
        throw std::invalid_argument(
            QStringLiteral("'%1' is not a valid floating point value").arg(text).toStdString());
    return *v;
}

std::optional<Currency> currencyOf(const QVariant &v) {
    if (!v.isValid())
        return std::nullopt;
    return v.canConvert<Currency>() ? v.value<Currency>() : Currency::fromDouble(v.toDouble());
}

} // namespace kelbra
