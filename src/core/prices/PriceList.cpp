#include "prices/PriceList.h"

#include "db/Query.h"
#include "options/Options.h"
#include "options/ParamString.h"
#include "prices/PriceChanges.h"
#include "store/DataStore.h"
#include "util/Errors.h"
#include "util/Workstation.h"
#include "store/StoredKeys.h"

#include <QHash>

namespace kelbra {

QString TPriceListRow::InOut() const { return Excluded ? QStringLiteral("Исключен") : QStringLiteral("В работе"); }
QString TPriceListRow::ToggleCaption() const {
    return Excluded ? QStringLiteral("В работу") : QStringLiteral("Исключить");
}

std::vector<TPriceListRow> LoadPriceList(TdtmdlDataStoreProto &ds) {
    db::Attachment &att = ds.dbMain();
    db::Transaction tr(att);
    // The state query: the first row of each supplier decides (NULL before any number).
    QHash<int, bool> excluded;
    {
        db::Query st(att, tr);
        st.setSql(QStringList{QStringLiteral("SELECT DISTINCT P.LSUPP, P.INOUT"), QStringLiteral("FROM PRICES P, PARTS S"),
                              QStringLiteral("WHERE P.LSUPP=S.PRKEY"), QStringLiteral("ORDER BY P.LSUPP, P.INOUT")});
        for (st.open(); !st.eof(); st.next()) {
            const int lsupp = st.value(0).toInt();
            if (!excluded.contains(lsupp))
                excluded.insert(lsupp, st.value(1).isValid() && st.value(1).toInt() == 1);
        }
        st.closeCursorOnlyPublic();
    }
    std::vector<TPriceListRow> rows;
    db::Query q(att, tr);
    q.setSql(QStringList{QStringLiteral("SELECT S.PRKEY PRKEY, S.LNAM, s.etc"), QStringLiteral("FROM PARTS S"),
                         QStringLiteral("WHERE S.PRKEY IN (SELECT P.LSUPP FROM PRICES P)"),
                         QStringLiteral("ORDER BY S.LNAM")});
    for (q.open(); !q.eof(); q.next()) {
        TPriceListRow r;
        r.PRKEY = q.value(0).toInt();
        r.LNAM = q.value(1).toString();
        r.ETC = q.value(2).toString();
        r.DisplayPDat = GetParamValue(r.ETC, key::PriceListDate);
        r.Excluded = excluded.value(r.PRKEY, false);
        rows.push_back(r);
    }
    q.closeCursorOnlyPublic();
    if (tr.active())
        tr.commit();
    return rows;
}

void SetSupplierInOut(TdtmdlDataStoreProto &ds, int LSupp, const QString &DisplayPDat, bool exclude) {
    const QDate d = QDate::fromString(DisplayPDat.trimmed(), Workstation::current().shortDateFormat());
    if (!d.isValid())
        throw ConvertError(QStringLiteral("'%1' is not a valid date").arg(DisplayPDat));
    db::Attachment &att = ds.dbMain();
    db::Transaction tr(att);
    db::TransactionGuard guard(tr);
    db::Query q(att, tr);
    q.setSql(QStringLiteral("UPDATE PRICES SET INOUT=:INOUT WHERE LSUPP=:LSUPP AND PDAT=:PDAT"));
    q.setParam(QStringLiteral("INOUT"), exclude ? 1 : 0);
    q.setParam(QStringLiteral("LSUPP"), LSupp);
    q.setParam(key::PriceListDate, QDateTime(d, QTime(0, 0)));
    q.execute();
    BumpPriceVersion(att, tr, LSupp);
    guard.commit();
}

int AddPartner(TdtmdlDataStoreProto &ds, const QString &name) {
    const int key = ds.GeneratePRKEY(QStringLiteral("PARTS"));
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

QString ReadPartnerParam(TdtmdlDataStoreProto &ds, int key, const QString &name) {
    return GetParamValue(ReadPartnerParams(ds, key), name);
}

void WritePartnerParam(TdtmdlDataStoreProto &ds, int key, const QString &name, const QString &value) {
    ChangePartnerParams(ds, key, [&](const QString &etc) { return SetParamValue(etc, name, value); });
}

void ChangePartnerParams(TdtmdlDataStoreProto &ds, int key, const std::function<QString(const QString &)> &change) {
    try {
        ChangeParamString(ds, QStringLiteral("PARTS"), key, change);
    } catch (const UserError &e) {
        if (e.message().startsWith(QLatin1String("Запись PARTS")))
            throw UserError(QStringLiteral("Партнер с кодом %1 не найден").arg(key));
        throw;
    }
}

QString ReadPartnerParams(TdtmdlDataStoreProto &ds, int key) {
    return ds.GetTableFieldValueAsString(QStringLiteral("PARTS"), QStringLiteral("ETC"), key);
}


} // namespace kelbra
