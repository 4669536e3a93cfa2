#include "prices/PreviousPrices.h"

#include "db/Connection.h"
#include "db/DbError.h"
#include "db/Query.h"
#include "options/Options.h"
#include "options/ParamString.h"
#include "prices/PriceChanges.h"
#include "store/StoreSession.h"
#include "store/StoredKeys.h"
#include "util/Errors.h"
#include "util/Workstation.h"

#include <QSet>
#include <mutex>

namespace kelbra {

namespace {

// The columns a list keeps; the order marks (ZAKAZ) belong to the search of the moment and go.
const QString KeptColumns =
    QStringLiteral("PRKEY, PDAT, LSUPP, LNAM, EI, PRODUCER, CENA1, EXPDAT, SKOD, INOUT, KOL");

bool tableExists(db::Attachment &att) {
    db::Transaction tr(att);
    db::Query q(att, tr);
    q.setSql(QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME='PRICES_PREVIOUS'"));
    q.open();
    const bool any = q.value(0).toLongLong() > 0;
    q.close();
    if (tr.active())
        tr.commit();
    return any;
}

void run(db::Attachment &att, db::Transaction &tr, const QString &sql, const QVariantMap &params = {}) {
    db::Query q(att, tr);
    q.setSql(sql);
    for (auto it = params.begin(); it != params.end(); ++it)
        q.setParam(it.key(), it.value());
    q.execute();
}

QVariant single(db::Attachment &att, db::Transaction &tr, const QString &sql, const QVariantMap &params) {
    db::Query q(att, tr);
    q.setSql(sql);
    for (auto it = params.begin(); it != params.end(); ++it)
        q.setParam(it.key(), it.value());
    q.open();
    const QVariant v = q.eof() ? QVariant() : q.value(0);
    q.closeCursorOnlyPublic();
    return v;
}

std::vector<PriceItem> readItems(db::Attachment &att, db::Transaction &tr, const QString &table, int lsupp) {
    std::vector<PriceItem> out;
    db::Query q(att, tr);
    q.setSql(QStringLiteral("SELECT SKOD, LNAM, PRODUCER, CENA1 FROM %1 WHERE LSUPP=:LSUPP ORDER BY PRKEY")
                 .arg(table));
    q.setParam(QStringLiteral("LSUPP"), lsupp);
    for (q.open(); !q.eof(); q.next()) {
        PriceItem r;
        r.Code = q.value(0).toString();
        r.Name = q.value(1).toString();
        r.Producer = q.value(2).toString();
        if (q.value(3).isValid())
            r.Price = q.value(3).value<Currency>();
        out.push_back(r);
    }
    q.closeCursorOnlyPublic();
    return out;
}

} // namespace

void ensurePreviousPriceTable(db::Attachment &att) {
    static QSet<QString> known;
    static std::mutex knownLock;
    {
        const std::lock_guard<std::mutex> hold(knownLock);
        if (known.contains(att.databaseName()))
            return;
    }
    if (!tableExists(att)) {
        try {
            db::Transaction tr(att);
            db::TransactionGuard g(tr);
            // The key leads with the supplier: every statement on the table selects by it.
            run(att, tr,
                QStringLiteral(
                    "CREATE TABLE PRICES_PREVIOUS (PRKEY INTEGER NOT NULL, PDAT DATE, "
                    "LSUPP INTEGER NOT NULL, LNAM VARCHAR(255), EI VARCHAR(7), PRODUCER VARCHAR(150), "
                    "CENA1 NUMERIC(15,4), EXPDAT VARCHAR(30), SKOD VARCHAR(20), INOUT INTEGER, "
                    "KOL NUMERIC(15,4), CONSTRAINT PK_PRICES_PREVIOUS PRIMARY KEY (LSUPP, PRKEY))"));
            g.commit();
        } catch (...) {
            // Another workstation may have created it at the same moment.
            if (!tableExists(att))
                throw;
        }
    }
    const std::lock_guard<std::mutex> hold(knownLock);
    known.insert(att.databaseName());
}

void keepPreviousPrices(db::Attachment &att, db::Transaction &tr, int lsupp) {
    ensurePreviousPriceTable(att);
    const QVariantMap p{{QStringLiteral("LSUPP"), lsupp}};
    run(att, tr, QStringLiteral("DELETE FROM PRICES_PREVIOUS WHERE LSUPP=:LSUPP"), p);
    run(att, tr,
        QStringLiteral("INSERT INTO PRICES_PREVIOUS (%1) SELECT %1 FROM PRICES WHERE LSUPP=:LSUPP")
            .arg(KeptColumns),
        p);
}

std::vector<PriceItem> readCurrentPrices(db::Attachment &att, db::Transaction &tr, int lsupp) {
    return readItems(att, tr, QStringLiteral("PRICES"), lsupp);
}

std::vector<PriceItem> readPreviousPrices(db::Attachment &att, db::Transaction &tr, int lsupp) {
    ensurePreviousPriceTable(att);
    return readItems(att, tr, QStringLiteral("PRICES_PREVIOUS"), lsupp);
}

PriceComparison comparePreviousPrices(StoreSession &ds, int lsupp) {
    db::Attachment &att = ds.dbMain();
    ensurePreviousPriceTable(att);
    // One snapshot: an import committing between the two reads would pair lists never side by side.
    db::Transaction tr(att);
    tr.setParams({QStringLiteral("concurrency"), QStringLiteral("read"), QStringLiteral("nowait")});
    tr.setAutoCommitOnLastClose(false);
    tr.start();
    const std::vector<PriceItem> previous = readPreviousPrices(att, tr, lsupp);
    const std::vector<PriceItem> current = readCurrentPrices(att, tr, lsupp);
    if (tr.active())
        tr.commit();
    return comparePriceLists(previous, current);
}

int restorePreviousPrices(StoreSession &ds, int lsupp) {
    db::Attachment &att = ds.dbMain();
    ensurePreviousPriceTable(att);
    ensurePriceChangeTable(att);
    db::Transaction tr(att);
    db::TransactionGuard guard(tr);
    lockSupplier(att, tr, lsupp);
    const QVariantMap p{{QStringLiteral("LSUPP"), lsupp}};
    const int count =
        single(att, tr, QStringLiteral("SELECT COUNT(*) FROM PRICES_PREVIOUS WHERE LSUPP=:LSUPP"), p).toInt();
    if (count == 0)
        throw UserError(QStringLiteral("Прежнего прайс-листа этого поставщика нет: прайс-лист не изменён."));
    const QVariant listDate =
        single(att, tr, QStringLiteral("SELECT MAX(PDAT) FROM PRICES_PREVIOUS WHERE LSUPP=:LSUPP"), p);

    // Suppliers' keys are positive: the previous rows wait under the negated key while the
    // current rows take their place.
    const QVariantMap parked{{QStringLiteral("PARKED"), -lsupp}};
    run(att, tr, QStringLiteral("UPDATE PRICES_PREVIOUS SET LSUPP=:PARKED WHERE LSUPP=:LSUPP"),
        {{QStringLiteral("LSUPP"), lsupp}, {QStringLiteral("PARKED"), -lsupp}});
    run(att, tr,
        QStringLiteral("INSERT INTO PRICES_PREVIOUS (%1) SELECT %1 FROM PRICES WHERE LSUPP=:LSUPP")
            .arg(KeptColumns),
        p);
    run(att, tr, QStringLiteral("DELETE FROM PRICES WHERE LSUPP=:LSUPP"), p);
    const qint64 firstFree =
        single(att, tr, QStringLiteral("SELECT MAX(PRKEY) FROM PRICES"), {}).toLongLong() + 1;
    const qint64 firstParked =
        single(att, tr, QStringLiteral("SELECT MIN(PRKEY) FROM PRICES_PREVIOUS WHERE LSUPP=:PARKED"), parked)
            .toLongLong();
    run(att, tr,
        QStringLiteral(
            "INSERT INTO PRICES (PRKEY, PDAT, LSUPP, LNAM, EI, PRODUCER, CENA1, EXPDAT, SKOD, INOUT, KOL) "
            "SELECT PRKEY + :SHIFT, PDAT, :LSUPP, LNAM, EI, PRODUCER, CENA1, EXPDAT, SKOD, INOUT, KOL "
            "FROM PRICES_PREVIOUS WHERE LSUPP=:PARKED"),
        {{QStringLiteral("SHIFT"), firstFree - firstParked},
         {QStringLiteral("LSUPP"), lsupp},
         {QStringLiteral("PARKED"), -lsupp}});
    run(att, tr, QStringLiteral("DELETE FROM PRICES_PREVIOUS WHERE LSUPP=:PARKED"), parked);
    // The browser shows the list's date and the exclusion toggle selects the rows by it.
    if (listDate.isValid())
        changeParamString(
            ds, QStringLiteral("PARTS"), lsupp,
            [&](const QString &etc) {
                return setParamValue(etc, key::PriceListDate,
                                     Workstation::current().formatDate(listDate.toDateTime().date()));
            },
            &tr);
    bumpPriceVersion(att, tr, lsupp);
    guard.commit();
    return count;
}

} // namespace kelbra
