#pragma once
// Ordering from the price view without its window: a quantity typed on a price row becomes a
// line of the supplier's newest open order (TYP 1, PRN 0), created when there is none; the row's
// own line (see OrderLineMatch) adds to its newest line; a negative quantity takes the amount
// back out of the row's lines, newest first. Every group of changes is committed at
// once, and the order's SUM1 is recomputed from its lines. Threading: UI thread.
#include "prices/PriceSearch.h"

#include <QDateTime>
#include <QSet>
#include <functional>
#include <optional>
#include <vector>

namespace kelbra {

namespace db {
class Transaction;
} // namespace db
class Interaction;
class StoreSession;

// Which line of the supplier's open orders is a price row's own: the row's name, producer and
// expiry (a NULL text of the line matches nothing, a missing value of the row is the empty
// text) AND its code and price (a NULL code is the empty code; a line without a price matches
// only a row without one). A supplier may list one product twice under two codes and prices:
// those are two lines, since the supplier ships and bills by code. Trailing blanks do not
// count, as the engine compares texts. The ordered quantity, the "Уже заказано" warning, the
// "Заказано" column, an addition and a reduction all choose lines by this one rule.
struct OrderLineMatch {
    // The key of a price row's line and of a stored line; two are the same line when their
    // keys are equal. A stored line with a NULL name, producer or expiry has none.
    static QString ofRow(const PriceRow &row);
    static std::optional<QString> ofLine(int lsupp, const QVariant &lnam, const QVariant &producer,
                                         const QVariant &expdat, const QVariant &skod, const QVariant &cena);
};

// The sum of the row's quantities in the supplier's open orders (0 when none).
Currency orderedQuantity(StoreSession &ds, const PriceRow &row);

// orderedQuantity of every row, in the rows' order, from one statement over the open orders'
// lines (a search shows them all; a statement per row would cost a round trip each).
std::vector<Currency> orderedQuantities(StoreSession &ds, const std::vector<PriceRow> &rows);

// The prompt of the quantity dialog ("Товар: ...", "ВНИМАНИЕ!" with the quantity already ordered).
QString orderDialogText(const PriceRow &row, Currency ordered);

// The answer of the quantity dialog, checked: "Введите правильное количество!" through `ui` and
// no value when it is no number; the refusals as UserError (request mode: a quantity not above
// 0; a quantity outside the bounds of AmountBounds.h; a negative one without an order or above
// the ordered quantity). 0 passes.
std::optional<Currency> checkOrderQuantity(Interaction &ui, const QString &answer, Currency ordered,
                                           bool requestMode);

struct OrderResult {
    QDateTime orderDate;     // DAT1 of the order used by the last addition
    int orderKey = 0;        // that order
    QSet<int> changedOrders; // orders whose lines changed
};

// Works through the rows' marks (ZAKAZ): above 0 orders, below 0 reduces (in supplier mode it
// is refused with a warning per row), 0 or empty does nothing. Each row is one step, committed
// whole or not at all: under the supplier's lock its order and line, the order's SUM1, the
// marks written to PRICES and, with the last row, cleared again. A database error stops at its
// row (rows before it stay ordered) and is raised; another workstation holding the data past
// the lock timeout raises "Данные заняты другим рабочим местом. Заказ не сохранён, повторите."
// followed by the engine's text. In supplier mode a run stopped before any step keeps the marks
// in PRICES for another try.
OrderResult orderMarkedRows(StoreSession &ds, Interaction &ui, const std::vector<PriceRow> &rows,
                            bool supplierMode);

// More work of the caller inside an ordering step's transaction, after the order's line, sum and
// marks are written and before the commit; it sees the step's result. Raising rolls the whole
// step back.
using StepWork = std::function<void(db::Transaction &, const OrderResult &)>;

// The caller's first work in the step's transaction, before the supplier's lock: locks of its own
// (a request's header) and the checks made under them. Raising ends the step with nothing saved.
using FirstWork = std::function<void(db::Transaction &)>;

// One ordering step for `kol` (above 0) of the row, with the caller's work in the same
// transaction (a request line that records the order); the marks are cleared with it, as at the
// end of a search-mode ordering.
OrderResult orderRowWith(StoreSession &ds, const PriceRow &row, Currency kol, const StepWork &alsoInStep,
                         const FirstWork &firstInStep = {});

// "Заказать" of the search mode for one row: the checked quantity as the row's mark, then
// orderMarkedRows. No value when the answer was refused with a message.
std::optional<OrderResult> orderPriceRow(StoreSession &ds, Interaction &ui, const PriceRow &row,
                                         const QString &answer);

// SUM1 = the sum over the order's lines of roundHalfUp2(KOL * CENA); committed.
Currency recalcOrderSum(StoreSession &ds, int orderKey);

// The orders an ordering touched, in key order: those whose lines changed and the order the
// last addition chose, which stays empty when the product's line was found in an older one.
QList<int> touchedOrders(const OrderResult &result);

struct OrderLine {
    int PrKey = 0;
    QString SKOD, LNAM, PRODUCER, EXPDAT;
    Currency KOL, CENA; // a NULL reads as 0
};

struct OrderContents {
    std::optional<Currency> SUM1; // none while the order has no sum (or there is no such order)
    std::vector<OrderLine> Lines; // in key order
};

// An order as stored: its sum and its lines.
OrderContents readOrder(StoreSession &ds, int orderKey);

} // namespace kelbra
