#include "prices/Ordering.h"

#include "db/DbError.h"
#include "db/Query.h"
#include "prices/PriceChanges.h"
#include "store/ChangeNotices.h"
#include "store/StoreSession.h"
#include "util/AmountBounds.h"
#include "util/Errors.h"
#include "util/Interaction.h"
#include "util/NumberText.h"
#include "util/Workstation.h"

#include <QHash>

#include <algorithm>

namespace kelbra {

namespace {

QString general(Currency c) {
    return quantityText(c);
}

// The text as the engine compares it: trailing blanks do not count.
QString comparedText(const QString &t) {
    qsizetype n = t.size();
    while (n > 0 && t[n - 1] == QLatin1Char(' '))
        --n;
    return t.left(n);
}

struct MatchedLine {
    int key, order;
    Currency kol;
};

// The row's own lines in the supplier's open orders (OrderLineMatch), newest first. The
// statement narrows by name, producer and expiry as the engine compares them; the key decides.
std::vector<MatchedLine> rowLines(db::Attachment &att, db::Transaction &tr, const PriceRow &row) {
    db::Query q(att, tr);
    q.setSql(QStringList{
        QStringLiteral("select d.prkey, d.lkop, d.kol, d.lnam, d.producer, d.expdat, d.skod, d.cena"),
        QStringLiteral("from oper o, detail d"),
        QStringLiteral("where o.typ=1 and o.lpart=:lpart and o.prn=0"),
        QStringLiteral("and d.lkop=o.prkey and d.lnam=:lnam and d.producer=:producer and d.expdat=:expdat"),
        QStringLiteral("order by d.prkey desc")});
    q.setParam(QStringLiteral("LPART"), row.LSUPP);
    q.setParam(QStringLiteral("LNAM"), row.LNAM.isNull() ? QStringLiteral("") : row.LNAM);
    q.setParam(QStringLiteral("PRODUCER"), row.PRODUCER.isNull() ? QStringLiteral("") : row.PRODUCER);
    q.setParam(QStringLiteral("EXPDAT"), row.EXPDAT.isNull() ? QStringLiteral("") : row.EXPDAT);
    const QString own = OrderLineMatch::ofRow(row);
    std::vector<MatchedLine> lines;
    for (q.open(); !q.eof(); q.next())
        if (OrderLineMatch::ofLine(row.LSUPP, q.value(3), q.value(4), q.value(5), q.value(6), q.value(7)) ==
            own)
            lines.push_back(
                {q.value(0).toInt(), q.value(1).toInt(), currencyOf(q.value(2)).value_or(Currency())});
    q.close();
    return lines;
}

// The order sum inside the caller's transaction, so that a line and its order's total are one write.
Currency writeOrderSum(db::Attachment &att, db::Transaction &tr, int orderKey) {
    Currency sum;
    {
        db::Query q(att, tr);
        q.setSql(QStringList{QStringLiteral("select d.kol, d.cena"), QStringLiteral("from detail d"),
                             QStringLiteral("where d.lkop=:prkey"), QStringLiteral("order by d.prkey")});
        q.setParam(QStringLiteral("prkey"), orderKey);
        for (q.open(); !q.eof(); q.next()) {
            const Currency kol = currencyOf(q.value(0)).value_or(Currency());
            const Currency cena = currencyOf(q.value(1)).value_or(Currency());
            checkLineSum(kol, cena);
            sum += roundHalfUp2(kol * cena);
            checkTotal(sum);
        }
        q.close();
    }
    db::Query u(att, tr);
    u.setSql(QStringLiteral("update oper set sum1=:sum1 where prkey=:prkey"));
    u.setParam(QStringLiteral("sum1"), QVariant::fromValue(sum));
    u.setParam(QStringLiteral("prkey"), orderKey);
    u.execute();
    return sum;
}

const QString kOrderBusy =
    QStringLiteral("Данные заняты другим рабочим местом. Заказ не сохранён, повторите.");
// Searches for the open order a step may run when other workstations keep deleting or closing
// the orders it finds.
constexpr int kOrderAttempts = 5;

// What a step does to the order marks besides its own row: the marks of all rows are written,
// and the last step of a run that went through clears them again.
struct MarksWork {
    const std::vector<PriceRow> &rows;
    bool clear = false;
    int clearSupplier = 0; // 0: every supplier's marks
};

// One row's change of the orders: the order it may create, its line, the order totals and the
// marks are committed together or not at all. Every workstation ordering from the supplier
// first locks the supplier's row, so the search for the open order and the product's line
// cannot race another workstation's creation of them; then the marks' flag row, which every
// writer of marks takes before any mark, so that two of them never wait for each other. The
// caller's own first locks (a request's) come before both. The orders it writes into are locked
// last, each before its first line is written.
class Steps {
public:
    Steps(StoreSession &ds, int lsupp, const FirstWork &first = {}) : m_tr(ds.dbMain()), m_guard(m_tr) {
        if (first)
            first(m_tr);
        lockSupplier(ds.dbMain(), m_tr, lsupp);
        setOrderMarksFlag(ds.dbMain(), m_tr, true);
    }
    db::Transaction &tr() { return m_tr; }
    void commit() { m_guard.commit(); }

private:
    db::Transaction m_tr;
    db::TransactionGuard m_guard;
};

void writeMarksIn(StoreSession &ds, db::Transaction &tr, const MarksWork &marks) {
    db::Query q(ds.dbMain(), tr);
    q.setSql(QStringLiteral("UPDATE PRICES SET ZAKAZ=:ZAKAZ WHERE PRKEY=:PRKEY"));
    for (const PriceRow &row : marks.rows) {
        if (!row.ZAKAZ)
            continue;
        q.setParam(QStringLiteral("ZAKAZ"), QVariant::fromValue(*row.ZAKAZ));
        q.setParam(QStringLiteral("PRKEY"), row.PRKEY);
        q.execute();
    }
    if (marks.clear)
        clearOrderMarksIn(ds, tr, marks.clearSupplier);
}

void addToOrder(StoreSession &ds, const PriceRow &row, Currency kol, OrderResult &result,
                const MarksWork &marks, const StepWork &alsoInStep = {}, const FirstWork &first = {}) {
    Steps s(ds, row.LSUPP, first);
    db::Attachment &att = ds.dbMain();
    int orderKey = 0, lineKey = 0, lineOrder = 0;
    QDateTime orderDate;
    Currency lineKol;
    // The open order and the order holding the row's line are locked before a line is written
    // into them, and found still there and still open: another workstation may have deleted or
    // closed them after this step read them. Then the search runs again on what it left.
    for (int attempt = 1;; ++attempt) {
        if (attempt > kOrderAttempts)
            throw UserError(kOrderBusy);
        orderKey = 0;
        {
            db::Query q(att, s.tr());
            q.setSql(QStringList{QStringLiteral("SELECT FIRST 1 O.PRKEY,O.COMMENT,O.DAT1 FROM OPER O"),
                                 QStringLiteral("WHERE O.TYP=:TYP and O.PRN=0 and O.LPART=:LPART"),
                                 QStringLiteral("ORDER BY DAT1 DESC, O.PRKEY")});
            q.setParam(QStringLiteral("TYP"), 1);
            q.setParam(QStringLiteral("LPART"), row.LSUPP);
            q.open();
            if (!q.eof()) {
                orderKey = q.value(0).toInt();
                orderDate = q.value(2).toDateTime();
            }
            q.close();
        }
        if (orderKey != 0 && lockDocumentHeader(att, s.tr(), orderKey) != 0)
            continue;
        if (orderKey == 0) {
            orderKey = ds.generatePRKEY(QStringLiteral("OPER"));
            orderDate = QDateTime::currentDateTime();
            const QString num = takeNextDocumentNumber(att, s.tr(), 1);
            db::Query q(att, s.tr());
            q.setSql(
                QStringList{QStringLiteral("INSERT INTO OPER(PRKEY,TYP,DAT1,LPART,PRN,COMMENT,NUM)"),
                            QStringLiteral("VALUES(:IPRKEY,:ITYP,:IDAT1,:ILPART,:IPRN,:ICOMMENT,:INUM)")});
            q.setParam(QStringLiteral("INUM"), num);
            q.setParam(QStringLiteral("IPRKEY"), orderKey);
            q.setParam(QStringLiteral("ITYP"), 1);
            q.setParam(QStringLiteral("IDAT1"), orderDate);
            q.setParam(QStringLiteral("ILPART"), row.LSUPP);
            q.setParam(QStringLiteral("IPRN"), 0);
            q.setParam(QStringLiteral("ICOMMENT"), QStringLiteral(""));
            q.execute();
        }
        lineKey = 0;
        lineOrder = orderKey;
        std::vector<MatchedLine> own = rowLines(att, s.tr(), row);
        if (!own.empty() && own.front().order != orderKey) {
            const int other = own.front().order;
            if (lockDocumentHeader(att, s.tr(), other) != 0)
                continue;
            // Read again now that nobody else may change that order's lines.
            own = rowLines(att, s.tr(), row);
            if (own.empty() || own.front().order != other)
                continue;
        }
        if (!own.empty()) {
            lineKey = own.front().key;
            lineOrder = own.front().order;
            lineKol = own.front().kol;
        }
        break;
    }
    if (lineKey != 0) {
        // The line grows past what a person may type at once only by additions: refused alike.
        if (lineKol + kol > kMaxQuantity)
            throw UserError(QStringLiteral("Заказ не изменён: в строке заказа было бы больше %1")
                                .arg(boundText(kMaxQuantity)));
        db::Query q(att, s.tr());
        q.setSql(QStringLiteral("update detail set kol=kol+:kol where prkey=:prkey"));
        q.setParam(QStringLiteral("kol"), QVariant::fromValue(kol));
        q.setParam(QStringLiteral("prkey"), lineKey);
        q.execute();
        if (q.rowsAffected() != 1)
            throw UserError(kOrderBusy);
    } else {
        const int key = ds.generatePRKEY(QStringLiteral("DETAIL"));
        db::Query q(att, s.tr());
        q.setSql(QStringList{
            QStringLiteral("insert into DETAIL"),
            QStringLiteral("  (PRKEY, LKOP, LNAM, EI, PRODUCER, KOL, CENA, SKOD, EXPDAT)"),
            QStringLiteral("values"),
            QStringLiteral("  (:PRKEY, :LKOP, :LNAM, :EI, :PRODUCER, :KOL, :CENA, :SKOD, :EXPDAT)")});
        q.setParam(QStringLiteral("PRKEY"), key);
        q.setParam(QStringLiteral("LKOP"), orderKey);
        q.setParam(QStringLiteral("LNAM"), row.LNAM.isNull() ? QStringLiteral("") : row.LNAM);
        q.setParam(QStringLiteral("EI"), row.EI.isNull() ? QStringLiteral("") : row.EI);
        q.setParam(QStringLiteral("PRODUCER"), row.PRODUCER.isNull() ? QStringLiteral("") : row.PRODUCER);
        q.setParam(QStringLiteral("KOL"), QVariant::fromValue(kol));
        q.setParam(QStringLiteral("CENA"), row.CENA1 ? QVariant::fromValue(*row.CENA1) : QVariant());
        q.setParam(QStringLiteral("SKOD"), row.SKOD.isNull() ? QStringLiteral("") : row.SKOD);
        q.setParam(QStringLiteral("EXPDAT"), row.EXPDAT.isNull() ? QStringLiteral("") : row.EXPDAT);
        q.execute();
    }
    writeOrderSum(att, s.tr(), lineOrder);
    writeMarksIn(ds, s.tr(), marks);
    OrderResult stepResult = result;
    stepResult.orderDate = orderDate;
    stepResult.orderKey = orderKey;
    stepResult.changedOrders.insert(lineOrder);
    if (alsoInStep)
        alsoInStep(s.tr(), stepResult);
    s.commit();
    result = stepResult;
    Q_EMIT ds.changes().documentChanged(lineOrder);
}

void reduceOrder(StoreSession &ds, const PriceRow &row, Currency r, OrderResult &result,
                 const MarksWork &marks) {
    Steps s(ds, row.LSUPP);
    db::Attachment &att = ds.dbMain();
    // The orders are locked before their lines change; one deleted or closed meanwhile is no
    // longer open and keeps what it has.
    QSet<int> open;
    for (const MatchedLine &line : rowLines(att, s.tr(), row))
        if (!open.contains(line.order) && lockDocumentHeader(att, s.tr(), line.order) == 0)
            open.insert(line.order);
    std::vector<MatchedLine> lines = rowLines(att, s.tr(), row);
    std::erase_if(lines, [&](const MatchedLine &l) { return !open.contains(l.order); });
    QSet<int> changed;
    for (const MatchedLine &line : lines) {
        if (r <= Currency())
            break;
        db::Query q(att, s.tr());
        if (line.kol > r) {
            q.setSql(QStringLiteral("update detail set kol=kol-:kol where prkey=:prkey"));
            q.setParam(QStringLiteral("kol"), QVariant::fromValue(r));
            r = Currency();
        } else {
            q.setSql(QStringLiteral("delete from detail where prkey=:prkey"));
            r -= line.kol;
        }
        q.setParam(QStringLiteral("prkey"), line.key);
        q.execute();
        changed.insert(line.order);
    }
    for (int order : changed)
        writeOrderSum(att, s.tr(), order);
    writeMarksIn(ds, s.tr(), marks);
    s.commit();
    result.changedOrders.unite(changed);
    for (int order : changed)
        Q_EMIT ds.changes().documentChanged(order);
}

// The marks alone, in a transaction of their own: a run without a row to order.
void writeMarks(StoreSession &ds, const MarksWork &marks) {
    db::Transaction tr(ds.dbMain());
    db::TransactionGuard g(tr);
    setOrderMarksFlag(ds.dbMain(), tr, true);
    writeMarksIn(ds, tr, marks);
    g.commit();
}

// Another workstation held what this step needs for longer than the wait: the step is rolled
// back whole, so the message can say that nothing of it was saved.
[[noreturn]] void raiseStepFailure(const db::DbError &e) {
    if (e.isLockConflict())
        throw UserError(kOrderBusy + QStringLiteral("\r") + e.message());
    throw;
}

} // namespace

Currency orderedQuantity(StoreSession &ds, const PriceRow &row) {
    db::ReadTransaction tr(ds.dbMain());
    Currency sum;
    for (const MatchedLine &line : rowLines(ds.dbMain(), tr, row))
        sum += line.kol;
    return sum;
}

namespace {
// Fields of a key apart; no text of the store holds this character.
constexpr QChar kKeySep(0x1F);

QString lineKey(int lsupp, const QString &lnam, const QString &producer, const QString &expdat,
                const QString &skod, const std::optional<Currency> &cena) {
    return QString::number(lsupp) + kKeySep + comparedText(lnam) + kKeySep + comparedText(producer) +
           kKeySep + comparedText(expdat) + kKeySep + comparedText(skod) + kKeySep +
           (cena ? QString::number(cena->raw()) : QStringLiteral("-"));
}
} // namespace

QString OrderLineMatch::ofRow(const PriceRow &row) {
    return lineKey(row.LSUPP, row.LNAM, row.PRODUCER, row.EXPDAT, row.SKOD, row.CENA1);
}

std::optional<QString> OrderLineMatch::ofLine(int lsupp, const QVariant &lnam, const QVariant &producer,
                                              const QVariant &expdat, const QVariant &skod,
                                              const QVariant &cena) {
    // A NULL text equals nothing, not even the empty text a row without a value is compared as.
    if (lnam.isNull() || producer.isNull() || expdat.isNull())
        return std::nullopt;
    return lineKey(lsupp, lnam.toString(), producer.toString(), expdat.toString(),
                   skod.isNull() ? QString() : skod.toString(), currencyOf(cena));
}

std::vector<Currency> orderedQuantities(StoreSession &ds, const std::vector<PriceRow> &rows) {
    std::vector<Currency> result(rows.size());
    if (rows.empty())
        return result;
    QHash<QString, Currency> sums;
    {
        db::ReadTransaction tr(ds.dbMain());
        db::Query q(ds.dbMain(), tr);
        q.setSql(QStringList{
            QStringLiteral("select o.lpart, d.lnam, d.producer, d.expdat, d.skod, d.cena, sum(d.kol)"),
            QStringLiteral("from oper o, detail d"),
            QStringLiteral("where o.typ=1 and o.prn=0 and d.lkop=o.prkey"),
            QStringLiteral("group by o.lpart, d.lnam, d.producer, d.expdat, d.skod, d.cena")});
        for (q.open(); !q.eof(); q.next()) {
            // Groups the engine keeps apart may be one line here (a NULL and an empty code):
            // they add up.
            const std::optional<QString> key = OrderLineMatch::ofLine(
                q.value(0).toInt(), q.value(1), q.value(2), q.value(3), q.value(4), q.value(5));
            if (key)
                sums[*key] += currencyOf(q.value(6)).value_or(Currency());
        }
        q.close();
    }
    if (sums.isEmpty())
        return result;
    for (size_t i = 0; i < rows.size(); ++i)
        result[i] = sums.value(OrderLineMatch::ofRow(rows[i]));
    return result;
}

QString orderDialogText(const PriceRow &row, Currency ordered) {
    QString text = QStringLiteral("Товар: ") + row.LNAM + QStringLiteral("\r\r") +
                   QStringLiteral("Производитель: ") + row.PRODUCER + QStringLiteral("\r\r");
    if (ordered > Currency())
        text += QStringLiteral("ВНИМАНИЕ!\rУже заказано: ") + general(ordered) + QStringLiteral("\r\r");
    return text + QStringLiteral("Количество для заказа:");
}

std::optional<Currency> checkOrderQuantity(Interaction &ui, const QString &answer, Currency ordered,
                                           bool requestMode) {
    const std::optional<Currency> q = parseCurrency(answer);
    if (!q) {
        ui.information(QStringLiteral("Введите правильное количество!"));
        return std::nullopt;
    }
    if (requestMode && *q <= Currency())
        throw UserError(QStringLiteral("Заказ отменен!\rВы не указали количество товара для заказа!"));
    if (requestMode)
        checkRequestQuantity(*q);
    else
        checkOrderQuantityBounds(*q);
    if (*q < Currency()) {
        if (ordered.isZero())
            throw UserError(QStringLiteral(
                "Ошибка!\rНа этот товар заказ еще не создан!\rВы не можете ввести отрицательное значение!"));
        if (ordered < -*q)
            throw UserError(
                QStringLiteral("Ошибка!\rВы не можете уменьшить заказ на больше, чем уже заказано!"));
    }
    return q;
}

OrderResult orderRowWith(StoreSession &ds, const PriceRow &row, Currency kol, const StepWork &alsoInStep,
                         const FirstWork &firstInStep) {
    OrderResult result;
    PriceRow marked = row;
    marked.ZAKAZ = kol;
    const std::vector<PriceRow> rows{marked};
    MarksWork marks{rows};
    marks.clear = true;
    try {
        addToOrder(ds, marked, kol, result, marks, alsoInStep, firstInStep);
    } catch (const db::DbError &e) {
        raiseStepFailure(e);
    }
    return result;
}

OrderResult orderMarkedRows(StoreSession &ds, Interaction &ui, const std::vector<PriceRow> &rows,
                            bool supplierMode) {
    OrderResult result;
    const auto changesOrders = [supplierMode](const PriceRow &row) {
        return row.ZAKAZ && !row.ZAKAZ->isZero() && (*row.ZAKAZ > Currency() || !supplierMode);
    };
    const auto last = std::find_if(rows.rbegin(), rows.rend(), changesOrders);
    // The marks typed in the grid pass the dialog's bounds before anything is written.
    for (const PriceRow &row : rows)
        if (row.ZAKAZ)
            checkOrderQuantityBounds(*row.ZAKAZ);
    MarksWork marks{rows};
    marks.clearSupplier = supplierMode && !rows.empty() ? rows.front().LSUPP : 0;
    bool stepDone = false;
    try {
        for (const PriceRow &row : rows) {
            if (!row.ZAKAZ || row.ZAKAZ->isZero())
                continue;
            if (!changesOrders(row)) {
                ui.warning(QStringLiteral("Отрицательное значение ") + general(*row.ZAKAZ) +
                           QStringLiteral(" проигнорировано!"));
                continue;
            }
            // The last row's step clears the marks: the run went through once it is committed.
            marks.clear = &row == &*last;
            try {
                if (*row.ZAKAZ > Currency())
                    addToOrder(ds, row, *row.ZAKAZ, result, marks);
                else
                    reduceOrder(ds, row, -*row.ZAKAZ, result, marks);
            } catch (const db::DbError &e) {
                raiseStepFailure(e);
            }
            stepDone = true;
        }
        if (!stepDone) {
            marks.clear = true;
            writeMarks(ds, marks);
        }
    } catch (...) {
        // The supplier's marks are shown again from the store: kept there for another try. The
        // search starts by clearing all marks, so there they would only be written to be gone.
        if (supplierMode && !stepDone) {
            marks.clear = false;
            try {
                writeMarks(ds, marks);
            } catch (const db::DbError &) {
                // Busy as well: the failure being raised already says nothing was saved.
            }
        }
        throw;
    }
    return result;
}

std::optional<OrderResult> orderPriceRow(StoreSession &ds, Interaction &ui, const PriceRow &row,
                                         const QString &answer) {
    const std::optional<Currency> q = checkOrderQuantity(ui, answer, orderedQuantity(ds, row), false);
    if (!q)
        return std::nullopt;
    PriceRow marked = row;
    marked.ZAKAZ = *q;
    return orderMarkedRows(ds, ui, {marked}, false);
}

Currency recalcOrderSum(StoreSession &ds, int orderKey) {
    db::Transaction tr(ds.dbMain());
    db::TransactionGuard g(tr);
    const Currency sum = writeOrderSum(ds.dbMain(), tr, orderKey);
    g.commit();
    return sum;
}

QList<int> touchedOrders(const OrderResult &result) {
    QList<int> orders = result.changedOrders.values();
    if (result.orderKey && !orders.contains(result.orderKey))
        orders << result.orderKey;
    std::sort(orders.begin(), orders.end());
    return orders;
}

OrderContents readOrder(StoreSession &ds, int orderKey) {
    OrderContents order;
    db::ReadTransaction tr(ds.dbMain());
    db::Query q(ds.dbMain(), tr);
    q.setSql(QStringLiteral("SELECT SUM1 FROM OPER WHERE PRKEY=:K"));
    q.setParam(QStringLiteral("K"), orderKey);
    q.open();
    if (!q.eof())
        order.SUM1 = currencyOf(q.value(0));
    q.close();
    q.setSql(QStringLiteral(
        "SELECT PRKEY, SKOD, LNAM, PRODUCER, EXPDAT, KOL, CENA FROM DETAIL WHERE LKOP=:K ORDER BY PRKEY"));
    q.setParam(QStringLiteral("K"), orderKey);
    for (q.open(); !q.eof(); q.next())
        order.Lines.push_back({q.value(0).toInt(), q.value(1).toString(), q.value(2).toString(),
                               q.value(3).toString(), q.value(4).toString(),
                               currencyOf(q.value(5)).value_or(Currency()),
                               currencyOf(q.value(6)).value_or(Currency())});
    q.close();
    return order;
}

} // namespace kelbra
