#pragma once
// An amount of money in Russian words, as Russian documents print their total: the roubles in
// words, the kopecks in two digits ("две тысячи пятьсот девяносто семь рублей 28 копеек").
// Threading: any.
#include "util/Currency.h"

#include <QString>

namespace kelbra {

// The form of a noun after a count: "рубль" after 1, 21, 101; "рубля" after 2-4, 22-24;
// "рублей" after 0, 5-20, 25-30 and every number ending in 11-14.
QString pluralRu(int64_t n, const QString &one, const QString &few, const QString &many);

// `amount` rounded to kopecks (halves away from zero); lower case, "минус " before a negative one.
QString amountInWords(Currency amount);

} // namespace kelbra
