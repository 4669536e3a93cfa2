#pragma once
// The amounts a person may type for a line: quantities, prices and the line's sum. The store
// keeps KOL, CENA and PCENA as NUMERIC(15,4) and the sums as NUMERIC(15,2), which dialect 1
// holds as doubles; an amount here is a 64-bit count of ten-thousandths. Bounds well inside
// both keep every product of a quantity and a price exact and readable back, so an absurd
// entry is refused with a message before anything is written instead of turning into a sum
// that is wrong. The screens, the command-line tool and the ordering share these checks.
#include "util/Currency.h"

#include <optional>

namespace kelbra {

inline constexpr Currency kMaxQuantity = Currency::fromInt(999'999'999);
inline constexpr Currency kMaxPrice = Currency::fromInt(999'999'999);
// A line's sum (quantity times price) and an order's total: 13 whole digits and cents, what
// NUMERIC(15,2) holds.
inline constexpr Currency kMaxSum = Currency::fromRaw(99'999'999'999'999'900);

// Raise UserError with the Russian refusal when the amount is outside its bounds.
// A request line's quantity: above 0, at most kMaxQuantity.
void checkRequestQuantity(Currency q);
// A quantity to order: up to kMaxQuantity either way (a negative one takes back).
void checkOrderQuantityBounds(Currency q);
// A purchase or sales price: 0 to kMaxPrice.
void checkPrice(Currency p);
// quantity x price within kMaxSum, reckoned without overflow.
void checkLineSum(Currency q, Currency p);
// An order's or document's total within kMaxSum.
void checkTotal(Currency sum);

// The bounds as the messages give them ("999 999 999").
QString boundText(Currency bound, int decimals = 0);

} // namespace kelbra
