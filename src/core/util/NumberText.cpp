#include "util/NumberText.h"

#include "util/Workstation.h"

#include <cmath>

namespace kelbra {

namespace {

// `minDecimals` places at least, the rest of the four only where they are not zero.
QString grouped(Currency v, int minDecimals) {
    const int64_t raw = v.raw();
    // The magnitude as unsigned: -INT64_MIN does not fit the signed type.
    const uint64_t magnitude = raw < 0 ? uint64_t(0) - uint64_t(raw) : uint64_t(raw);
    const QString whole = QString::number(magnitude / uint64_t(Currency::Scale));
    QString s;
    for (qsizetype i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0)
            s += kNumberGroupSeparator;
        s += whole[i];
    }
    QString frac = QStringLiteral("%1").arg(magnitude % uint64_t(Currency::Scale), 4, 10, QLatin1Char('0'));
    while (frac.size() > minDecimals && frac.endsWith(QLatin1Char('0')))
        frac.chop(1);
    if (!frac.isEmpty())
        s += Workstation::current().decimalSeparator() + frac;
    return raw < 0 ? QLatin1Char('-') + s : s;
}

} // namespace

QString moneyText(Currency v) {
    return grouped(v, 2);
}

QString moneyText(const std::optional<Currency> &v) {
    return v ? moneyText(*v) : QString();
}

QString quantityText(Currency v) {
    return grouped(v, 0);
}

QString quantityText(const std::optional<Currency> &v) {
    return v ? quantityText(*v) : QString();
}

// Beyond the fixed-point range (no amount of this program) the general format still shows it.
QString moneyText(double v) {
    return std::isfinite(v) && std::fabs(v) <= 9.2e14 ? moneyText(Currency::fromDouble(v))
                                                      : Workstation::current().formatGeneral(v);
}

QString quantityText(double v) {
    return std::isfinite(v) && std::fabs(v) <= 9.2e14 ? quantityText(Currency::fromDouble(v))
                                                      : Workstation::current().formatGeneral(v);
}

} // namespace kelbra
