#include "prices/Ordering.h"

#include "db/DbError.h"
#include "db/Query.h"
#include "prices/PriceChanges.h"
#include "store/StoreSession.h"
#include "util/Errors.h"
#include "util/Interaction.h"
#include "util/Workstation.h"

#include <QHash>

#include <algorithm>

namespace kelbra {

namespace {

QString general(Currency c) {
    return Workstation::current().formatGeneral(c.toDouble());
}

// The product condition on the supplier's open orders; a missing value is an empty text.
void bindProduct(db::Query &q, const PriceRow &row) {
    q.setParam(QStringLiteral("LPART"), row.LSUPP);
    q.setParam(QStringLiteral("LNAM"), row.LNAM.isNull() ? QStringLiteral("") : row.LNAM);
    q.setParam(QStringLiteral("PRODUCER"), row.PRODUCER.isNull() ? QStringLiteral("") : row.PRODUCER);
    q.setParam(QStringLiteral("EXPDAT"), row.EXPDAT.isNull() ? QStringLiteral("") : row.EXPDAT);
}

const QString productLines =
    QStringLiteral("from oper o, detail d\n"
                   "where o.typ=1 and o.lpart=:lpart and o.prn=0\n"
                   "and d.lkop=o.prkey and d.lnam=:lnam and d.producer=:producer and "
                   "d.expdat=:expdat");

// The order sum inside the caller's transaction, so that a line and its order's total are one write.
Currency writeOrderSum(db::Attachment &att, db::Transaction &tr, int orderKey) {
    Currency sum;
    {
        db::Query q(att, tr);
        q.setSql(QStringList{QStringLiteral("select d.kol, d.cena"), QStringLiteral("from detail d"),
                             QStringLiteral("where d.lkop=:prkey"), QStringLiteral("order by d.prkey")});
        q.setParam(QStringLiteral("prkey"), orderKey);
        for (q.open(); !q.eof(); q.next())
            sum += roundHalfUp2(currencyOf(q.value(0)).value_or(Currency()) *
                                currencyOf(q.value(1)).value_or(Currency()));
        q.closeCursorOnlyPublic();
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
// writer of marks takes before any mark, so that two of them never wait for each other.
class Steps {
public:
    Steps(StoreSession &ds, int lsupp) : m_tr(ds.dbMain()), m_guard(m_tr) {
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
                const MarksWork &marks, const StepWork &alsoInStep = {}) {
    Steps s(ds, row.LSUPP);
    db::Attachment &att = ds.dbMain();
    int orderKey = 0;
    QDateTime orderDate;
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
        q.closeCursorOnlyPublic();
    }
    if (orderKey == 0) {
        orderKey = ds.generatePRKEY(QStringLiteral("OPER"));
        orderDate = QDateTime::currentDateTime();
        db::Query q(att, s.tr());
        q.setSql(QStringList{QStringLiteral("INSERT INTO OPER(PRKEY,TYP,DAT1,LPART,PRN,COMMENT)"),
                             QStringLiteral("VALUES(:IPRKEY,:ITYP,:IDAT1,:ILPART,:IPRN,:ICOMMENT)")});
        q.setParam(QStringLiteral("IPRKEY"), orderKey);
        q.setParam(QStringLiteral("ITYP"), 1);
        q.setParam(QStringLiteral("IDAT1"), orderDate);
        q.setParam(QStringLiteral("ILPART"), row.LSUPP);
        q.setParam(QStringLiteral("IPRN"), 0);
        q.setParam(QStringLiteral("ICOMMENT"), QStringLiteral(""));
        q.execute();
    }
    int lineKey = 0, lineOrder = orderKey;
    {
        db::Query q(att, s.tr());
        q.setSql(QStringLiteral("select first 1 d.prkey, d.lkop\n") + productLines +
                 QStringLiteral("\norder by d.prkey desc"));
        bindProduct(q, row);
        q.open();
        if (!q.eof()) {
            lineKey = q.value(0).toInt();
            lineOrder = q.value(1).toInt();
        }
        q.closeCursorOnlyPublic();
    }
    if (lineKey != 0) {
        db::Query q(att, s.tr());
        q.setSql(QStringLiteral("update detail set kol=kol+:kol where prkey=:prkey"));
        q.setParam(QStringLiteral("kol"), QVariant::fromValue(kol));
        q.setParam(QStringLiteral("prkey"), lineKey);
        q.execute();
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
}

void reduceOrder(StoreSession &ds, const PriceRow &row, Currency r, OrderResult &result,
                 const MarksWork &marks) {
    Steps s(ds, row.LSUPP);
    db::Attachment &att = ds.dbMain();
    struct Line {
        int key, order;
        Currency kol;
    };
    std::vector<Line> lines;
    {
        db::Query q(att, s.tr());
        q.setSql(QStringLiteral("select d.prkey, d.kol, d.lkop\n") + productLines +
                 QStringLiteral("\norder by d.prkey desc"));
        bindProduct(q, row);
        for (q.open(); !q.eof(); q.next())
            lines.push_back(
                {q.value(0).toInt(), q.value(2).toInt(), currencyOf(q.value(1)).value_or(Currency())});
        q.closeCursorOnlyPublic();
    }
    QSet<int> changed;
    for (const Line &line : lines) {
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
    db::Transaction tr(ds.dbMain());
    db::Query q(ds.dbMain(), tr);
    q.setSql(QStringLiteral("select sum(d.kol)\n") + productLines);
    bindProduct(q, row);
    q.open();
    const Currency sum = currencyOf(q.value(0)).value_or(Currency());
    q.close();
    return sum;
}

namespace {
// A product as the line condition compares it: the engine ignores trailing blanks of texts.
QString productKey(int lsupp, const QString &lnam, const QString &producer, const QString &expdat) {
    auto trimmed = [](const QString &t) {
        qsizetype n = t.size();
        while (n > 0 && t[n - 1] == QLatin1Char(' '))
            --n;
        return t.left(n);
    };
    return QString::number(lsupp) + QChar(0x1F) + trimmed(lnam) + QChar(0x1F) + trimmed(producer) +
           QChar(0x1F) + trimmed(expdat);
}
} // namespace

std::vector<Currency> orderedQuantities(StoreSession &ds, const std::vector<PriceRow> &rows) {
    std::vector<Currency> result(rows.size());
    if (rows.empty())
        return result;
    QHash<QString, Currency> sums;
    {
        db::Transaction tr(ds.dbMain());
        db::Query q(ds.dbMain(), tr);
        q.setSql(QStringList{QStringLiteral("select o.lpart, d.lnam, d.producer, d.expdat, sum(d.kol)"),
                             QStringLiteral("from oper o, detail d"),
                             QStringLiteral("where o.typ=1 and o.prn=0 and d.lkop=o.prkey"),
                             QStringLiteral("group by o.lpart, d.lnam, d.producer, d.expdat")});
        for (q.open(); !q.eof(); q.next()) {
            // A NULL text equals nothing, not even the empty text a row without a value is
            // compared as.
            if (q.value(1).isNull() || q.value(2).isNull() || q.value(3).isNull())
                continue;
            sums.insert(productKey(q.value(0).toInt(), q.value(1).toString(), q.value(2).toString(),
                                   q.value(3).toString()),
                        currencyOf(q.value(4)).value_or(Currency()));
        }
        q.close();
    }
    if (sums.isEmpty())
        return result;
    for (size_t i = 0; i < rows.size(); ++i)
        result[i] = sums.value(productKey(rows[i].LSUPP, rows[i].LNAM, rows[i].PRODUCER, rows[i].EXPDAT));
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

OrderResult orderRowWith(StoreSession &ds, const PriceRow &row, Currency kol, const StepWork &alsoInStep) {
    OrderResult result;
    PriceRow marked = row;
    marked.ZAKAZ = kol;
    const std::vector<PriceRow> rows{marked};
    MarksWork marks{rows};
    marks.clear = true;
    try {
        addToOrder(ds, marked, kol, result, marks, alsoInStep);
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
    db::Transaction tr(ds.dbMain());
    db::Query q(ds.dbMain(), tr);
    q.setSql(QStringLiteral("SELECT SUM1 FROM OPER WHERE PRKEY=:K"));
    q.setParam(QStringLiteral("K"), orderKey);
    q.open();
    if (!q.eof())
        order.SUM1 = currencyOf(q.value(0));
    q.close();
    q.setSql(QStringLiteral(
        "SELECT PRKEY, LNAM, PRODUCER, EXPDAT, KOL, CENA FROM DETAIL WHERE LKOP=:K ORDER BY PRKEY"));
    q.setParam(QStringLiteral("K"), orderKey);
    for (q.open(); !q.eof(); q.next())
        order.Lines.push_back({q.value(0).toInt(), q.value(1).toString(), q.value(2).toString(),
                               q.value(3).toString(), currencyOf(q.value(4)).value_or(Currency()),
                               currencyOf(q.value(5)).value_or(Currency())});
    q.close();
    return order;
}

} // namespace kelbra
