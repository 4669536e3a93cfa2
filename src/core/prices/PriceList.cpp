/*
 * Reads and changes the price-list state of suppliers and the parameter strings of partners, each
 * call in a transaction of its own on the session's main attachment. loadPriceList runs two
 * queries in one read transaction and joins them by key. setSupplierInOut changes INOUT under a
 * supplier lock and bumps its price version. It announces the change only after the commit. The
 * partner helpers read and write PARTS rows and their ETC string.
 */
#include "prices/PriceList.h"

#include "db/Query.h"
#include "options/Options.h"
#include "prices/PriceChanges.h"
#include "store/ChangeNotices.h"
#include "store/StoreSession.h"
#include "store/StoredKeys.h"
#include "util/Errors.h"
#include "util/ParamString.h"
#include "util/Workstation.h"

#include <QHash>

namespace kelbra {

QString PriceListRow::inOut() const {
    return Excluded ? QStringLiteral("Исключен") : QStringLiteral("В работе");
}
QString PriceListRow::toggleCaption() const {
    return Excluded ? QStringLiteral("В работу") : QStringLiteral("Исключить");
}

std::vector<PriceListRow> loadPriceList(StoreSession &ds) {
    db::Attachment &att = ds.dbMain();
    db::ReadTransaction tr(att);
    // The state query: the first row of each supplier decides (NULL before any number).
    QHash<int, bool> excluded;
    {
        db::Query st(att, tr);
        // Rows come per supplier in ascending INOUT, so a supplier with rows of 0 and 1 meets 0
        // first and stays in work.
        st.setSql(QStringList{
            QStringLiteral("SELECT DISTINCT P.LSUPP, P.INOUT"), QStringLiteral("FROM PRICES P, PARTS S"),
            QStringLiteral("WHERE P.LSUPP=S.PRKEY"), QStringLiteral("ORDER BY P.LSUPP, P.INOUT")});
        for (st.open(); !st.eof(); st.next()) {
            const int lsupp = st.value(0).toInt();
            // Only a supplier's first row sets its state; later rows are ignored.
            if (!excluded.contains(lsupp))
                excluded.insert(lsupp, st.value(1).isValid() && st.value(1).toInt() == 1);
        }
        st.close();
    }
    std::vector<PriceListRow> rows;
    db::Query q(att, tr);
    q.setSql(QStringList{QStringLiteral("SELECT S.PRKEY PRKEY, S.LNAM, s.etc"),
                         QStringLiteral("FROM PARTS S"),
                         QStringLiteral("WHERE S.PRKEY IN (SELECT P.LSUPP FROM PRICES P)"),
                         QStringLiteral("ORDER BY S.LNAM")});
    for (q.open(); !q.eof(); q.next()) {
        PriceListRow r;
        r.PRKEY = q.value(0).toInt();
        r.LNAM = q.value(1).toString();
        r.ETC = q.value(2).toString();
        r.DisplayPDat = getParamValue(r.ETC, key::PriceListDate);
        // A supplier missing from the state query is shown as in work.
        r.Excluded = excluded.value(r.PRKEY, false);
        rows.push_back(r);
    }
    q.close();
    return rows;
}

void setSupplierInOut(StoreSession &ds, int LSupp, const QString &DisplayPDat, bool exclude) {
    // Parsed with the workstation's short date format after trimming, so the text must match what
    // the list displays.
    const QDate d = QDate::fromString(DisplayPDat.trimmed(), Workstation::current().shortDateFormat());
    if (!d.isValid())
        throw ConvertError(QStringLiteral("'%1' is not a valid date").arg(DisplayPDat));
    db::Attachment &att = ds.dbMain();
    db::Transaction tr(att);
    db::TransactionGuard guard(tr);
    // The supplier is locked before its rows change, inside the same transaction.
    lockSupplier(att, tr, LSupp);
    db::Query q(att, tr);
    q.setSql(QStringLiteral("UPDATE PRICES SET INOUT=:INOUT WHERE LSUPP=:LSUPP AND PDAT=:PDAT"));
    q.setParam(QStringLiteral("INOUT"), exclude ? 1 : 0);
    q.setParam(QStringLiteral("LSUPP"), LSupp);
    // PDAT is compared as a timestamp at midnight of the parsed date.
    q.setParam(key::PriceListDate, QDateTime(d, QTime(0, 0)));
    q.execute();
    // Done in the same transaction, so the version moves only if the update commits.
    bumpPriceVersion(att, tr, LSupp);
    guard.commit();
    // Emitted after the commit, so listeners read the new state.
    Q_EMIT ds.changes().pricesChanged(LSupp);
}

int addPartner(StoreSession &ds, const QString &name) {
    // The key is taken from the generator before the transaction, outside it.
    const int key = ds.generatePRKEY(QStringLiteral("PARTS"));
    db::Transaction tr(ds.dbMain());
    db::TransactionGuard guard(tr);
    db::Query q(ds.dbMain(), tr);
    q.setSql(QStringLiteral("INSERT INTO PARTS (PRKEY, LNAM, TYP) VALUES (:PRKEY, :LNAM, 1)"));
    q.setParam(QStringLiteral("PRKEY"), key);
    q.setParam(QStringLiteral("LNAM"), name);
    q.execute();
    guard.commit();
    return key;
}

QString readPartnerParam(StoreSession &ds, int key, const QString &name) {
    return getParamValue(readPartnerParams(ds, key), name);
}

void writePartnerParam(StoreSession &ds, int key, const QString &name, const QString &value) {
    changePartnerParams(ds, key, [&](const QString &etc) { return setParamValue(etc, name, value); });
}

void changePartnerParams(StoreSession &ds, int key, const std::function<QString(const QString &)> &change) {
    try {
        changeParamString(ds, QStringLiteral("PARTS"), key, change);
    } catch (const UserError &e) {
        // Only the not-found error for the PARTS row is reworded with the partner's key; every
        // other error passes through unchanged.
        if (e.message().startsWith(QLatin1String("Запись PARTS")))
            throw UserError(QStringLiteral("Партнер с кодом %1 не найден").arg(key));
        throw;
    }
}

QString readPartnerParams(StoreSession &ds, int key) {
    return ds.getTableFieldValueAsString(QStringLiteral("PARTS"), QStringLiteral("ETC"), key);
}

} // namespace kelbra
