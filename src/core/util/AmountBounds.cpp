/*
 * Range checks that throw UserError citing the limit as boundText groups it; each check stands
 * alone.
 */
#include "util/AmountBounds.h"

#include "util/Errors.h"
#include "util/Workstation.h"

namespace kelbra {

QString boundText(Currency bound, int decimals) {
    const QString plain = bound.format(decimals);
    const QChar sep = Workstation::current().decimalSeparator();
    // With decimals, the last workstation separator splits off the fraction; without decimals, the
    // whole text is the integer part.
    const qsizetype dot = decimals > 0 ? plain.lastIndexOf(sep) : plain.size();
    QString whole = plain.left(dot);
    const bool negative = whole.startsWith(QLatin1Char('-'));
    if (negative)
        whole.remove(0, 1);
    // Spaces go in every three digits from the right, so 999999999 becomes 999999 999 and then 999
    // 999 999; the sign was removed first, so it is never grouped.
    for (qsizetype i = whole.size() - 3; i > 0; i -= 3)
        whole.insert(i, QLatin1Char(' '));
    return (negative ? QStringLiteral("-") : QString()) + whole + plain.mid(dot);
}

void checkRequestQuantity(Currency q) {
    if (q <= Currency() || q > kMaxQuantity)
        throw UserError(
            QStringLiteral("Количество должно быть больше 0 и не больше %1").arg(boundText(kMaxQuantity)));
}

void checkOrderQuantityBounds(Currency q) {
    if (q > kMaxQuantity || q < -kMaxQuantity)
        throw UserError(QStringLiteral("Количество должно быть от -%1 до %1").arg(boundText(kMaxQuantity)));
}

void checkPrice(Currency p) {
    if (p < Currency() || p > kMaxPrice)
        throw UserError(QStringLiteral("Цена должна быть от 0 до %1").arg(boundText(kMaxPrice)));
}

void checkLineSum(Currency q, Currency p) {
    // The product of two amounts near their bounds leaves 64 bits: reckoned in 128.
    const __int128 product = __int128(q.raw()) * p.raw();
    // Both sides are at Scale squared: the raw product carries Scale twice, so kMaxSum's raw value
    // is scaled once more to compare like with like.
    const __int128 limit = __int128(kMaxSum.raw()) * Currency::Scale;
    if (product > limit || product < -limit)
        throw UserError(QStringLiteral("Сумма строки (количество на цену) не может быть больше %1")
                            .arg(boundText(kMaxSum, 2)));
}

void checkTotal(Currency sum) {
    if (sum > kMaxSum || sum < -kMaxSum)
        throw UserError(QStringLiteral("Сумма документа не может быть больше %1").arg(boundText(kMaxSum, 2)));
}

} // namespace kelbra
