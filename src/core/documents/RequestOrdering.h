#pragma once
// Ordering the goods of a customer request from the price view. The supplier order's step and
// the request line's note, purchase price, sales price and markup are written in ONE
// transaction: either the goods are ordered and the request line says so, or neither.
// Threading: UI thread.
#include "prices/Ordering.h"

namespace kelbra {

class Document;

// The quantity the price view offers for a request line: its KOL rounded to a whole number,
// halves to even (2.5 offers 2, 3.5 offers 4).
int defaultRequestQuantity(const std::optional<Currency> &kol);

// The refusals of "Заказать выбранный товар" before the price view opens: "Заказ
// невозможен!\rСписок товара в заявке пуст." when the request has no lines, "Товар уже
// заказан!" when the line has an order note (UserError).
void checkRequestLineOrderable(Document &request, int row);

struct RequestOrderResult {
    OrderResult order;
    QString note;    // the line's order note
    int lineKey = 0; // the request line (new when none was given)
};

// Orders `answer` of the price row for the request line `lineKey` of the request `requestKey`
// (-1: a new line of the price row's goods, "Заказать и добавить новый товар"). The answer is
// checked as the quantity dialog's (a quantity not above 0: "Заказ отменен!\rВы не указали
// количество товара для заказа!"); no value when it was refused with a message. The line gets
// EI = the order note, CENA = the row's price, PCENA = its retail price at `retailPercent`, and,
// when CENA is not 0, PERCENT from the two by the markup rule; a line that is gone raises
// UserError and nothing is ordered. Another workstation holding the data past the lock timeout
// raises the ordering's "Данные заняты ..." message, nothing written. The request's header is
// locked first and the line read under it: a line another workstation ordered meanwhile raises
// "Товар уже заказан!", nothing written. A stored request (`requestStored`; not a new one of an
// editor, whose header is not written yet) deleted meanwhile raises UserError.
std::optional<RequestOrderResult> orderForRequest(StoreSession &ds, Interaction &ui, const PriceRow &row,
                                                  const QString &answer, int requestKey, int lineKey,
                                                  Currency retailPercent, bool requestStored = true);

} // namespace kelbra
