#pragma once
// The one way numbers are written on the screens and on paper: thousands grouped by a no-break
// blank (a number never breaks across lines of a printed cell), the workstation's decimal
// separator. Amounts and prices show two decimals, and the third and fourth only where the
// value has them (a purchase price of 129,9125 keeps its four, 129,91 is not written
// 129,9100); quantities show what they have, without trailing zeros. Read from any thread
// once the workstation format is set.
#include "util/Currency.h"

#include <QString>
#include <optional>

namespace kelbra {

// The group separator of the texts below (U+00A0).
inline constexpr QChar kNumberGroupSeparator = QChar(0x00A0);

// "11 687,76", "129,9125", "-1 000,00".
QString moneyText(Currency v);
// Empty for none (a price row without a price).
QString moneyText(const std::optional<Currency> &v);
// "1 500", "2,5", "0,125".
QString quantityText(Currency v);
QString quantityText(const std::optional<Currency> &v);
// A double read from the store as an amount or a quantity (NUMERIC columns of dialect 1),
// rounded to four places first.
QString moneyText(double v);
QString quantityText(double v);

} // namespace kelbra
