#include "documents/RequestOrdering.h"

#include "db/Query.h"
#include "documents/Document.h"
#include "prices/PriceChanges.h"
#include "store/StoreSession.h"
#include "util/Errors.h"

namespace kelbra {

int defaultRequestQuantity(const std::optional<Currency> &kol) {
    const int64_t raw = kol.value_or(Currency()).raw();
    int64_t whole = raw / Currency::Scale;
    const int64_t rest = raw % Currency::Scale; // same sign as raw
    const int64_t half = Currency::Scale / 2;
    const int64_t away = rest < 0 ? -1 : 1;
    const int64_t restAbs = rest < 0 ? -rest : rest;
    if (restAbs > half || (restAbs == half && whole % 2 != 0))
        whole += away;
    return int(whole);
}

void checkRequestLineOrderable(Document &request, int row) {
    db::Dataset &lines = request.lines();
    if (lines.isEmpty())
        throw UserError(QStringLiteral("Заказ невозможен!\rСписок товара в заявке пуст."));
    if (row < 0 || row >= lines.recordCount())
        throw UserError(QStringLiteral("Заказ невозможен!\rНе выбрана строка заявки."));
    const QVariant note = lines.value(row, lines.fieldIndex(QStringLiteral("EI")));
    if (!db::Query::toText(note).isEmpty())
        throw UserError(QStringLiteral("Товар уже заказан!"));
}

std::optional<RequestOrderResult> orderForRequest(StoreSession &ds, Interaction &ui, const PriceRow &row,
                                                  const QString &answer, int requestKey, int lineKey,
                                                  Currency retailPercent, bool requestStored) {
    const std::optional<Currency> qty = checkOrderQuantity(ui, answer, orderedQuantity(ds, row), true);
    if (!qty)
        return std::nullopt;
    RequestOrderResult out;
    out.lineKey = lineKey;
    const Currency cena = row.CENA1.value_or(Currency());
    const Currency retail =
        formatRounded2Value((cena * (Currency::fromInt(100) + retailPercent)) / Currency::fromInt(100));
    // The markup as the editor's rule leaves it: the percent kept to four places, the sales
    // price recomputed from it; a purchase price of 0 gives no markup.
    std::optional<Currency> percent;
    Currency pcena = retail;
    if (!cena.isZero()) {
        const Currency p = (retail / cena - Currency::fromInt(1)) * Currency::fromInt(100);
        pcena = salePriceFromMarkup(cena, p);
        percent = roundHalfUp2(p);
    }
    // The request's header first, as every writer of its lines takes it (another workstation
    // ordering a line of it, the editor's save, the delete): the line is then read as the last of
    // them left it, and the goods are ordered once however many workstations order it at once.
    const auto lockRequestLine = [&](db::Transaction &tr) {
        db::Attachment &att = ds.dbMain();
        if (!lockDocumentHeader(att, tr, requestKey) && requestStored)
            throw UserError(QStringLiteral("Заявка удалена на другом рабочем месте. Заказ не сохранён."));
        if (lineKey == -1)
            return;
        db::Query q(att, tr);
        q.setSql(QStringLiteral("select EI from DETAIL where PRKEY=:PRKEY and LKOP=:LKOP"));
        q.setParam(QStringLiteral("PRKEY"), lineKey);
        q.setParam(QStringLiteral("LKOP"), requestKey);
        q.open();
        const bool found = !q.eof();
        const QString note = found ? db::Query::toText(q.value(0)) : QString();
        q.close();
        if (!found)
            throw UserError(QStringLiteral("Строка заявки не найдена (удалена?). Заказ не сохранён."));
        if (!note.trimmed().isEmpty())
            throw UserError(QStringLiteral("Товар уже заказан!"));
    };
    out.order = orderRowWith(
        ds, row, *qty,
        [&](db::Transaction &tr, const OrderResult &step) {
            db::Attachment &att = ds.dbMain();
            if (out.lineKey == -1) {
                out.lineKey = ds.generatePRKEY(QStringLiteral("DETAIL"));
                db::Query q(att, tr);
                q.setSql(QStringList{QStringLiteral("insert into DETAIL (PRKEY, LKOP, LNAM, PRODUCER, KOL)"),
                                     QStringLiteral("values (:PRKEY, :LKOP, :LNAM, :PRODUCER, :KOL)")});
                q.setParam(QStringLiteral("PRKEY"), out.lineKey);
                q.setParam(QStringLiteral("LKOP"), requestKey);
                q.setParam(QStringLiteral("LNAM"), row.LNAM.isNull() ? QStringLiteral("") : row.LNAM);
                q.setParam(QStringLiteral("PRODUCER"),
                           row.PRODUCER.isNull() ? QStringLiteral("") : row.PRODUCER);
                q.setParam(QStringLiteral("KOL"), QVariant::fromValue(*qty));
                q.execute();
            }
            out.note = requestOrderNote(*qty, row.LNAM, row.SUPPNAM, step.orderDate.date());
            db::Query q(att, tr);
            // Only a line still without a note: a writer that skipped the header's lock cannot
            // make the goods ordered twice either.
            q.setSql(QStringLiteral("update DETAIL set EI=:EI, CENA=:CENA, PCENA=:PCENA, PERCENT=:PERCENT\n"
                                    "where PRKEY=:PRKEY and LKOP=:LKOP and (EI is null or trim(EI) = '')"));
            q.setParam(QStringLiteral("EI"), out.note.left(255));
            q.setParam(QStringLiteral("CENA"), QVariant::fromValue(cena));
            q.setParam(QStringLiteral("PCENA"), QVariant::fromValue(pcena));
            q.setParam(QStringLiteral("PERCENT"), percent ? QVariant::fromValue(*percent) : QVariant());
            q.setParam(QStringLiteral("PRKEY"), out.lineKey);
            q.setParam(QStringLiteral("LKOP"), requestKey);
            q.execute();
            if (q.rowsAffected() != 1)
                throw UserError(QStringLiteral("Товар уже заказан!"));
        },
        lockRequestLine);
    return out;
}

} // namespace kelbra
