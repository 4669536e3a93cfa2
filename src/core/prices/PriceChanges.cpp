#include "prices/PriceChanges.h"

#include "db/Connection.h"
#include "db/Query.h"

#include <QSet>
#include <mutex>

namespace kelbra {

namespace {
bool tableExists(db::Attachment &att) {
    db::Transaction tr(att);
    db::Query q(att, tr);
    q.setSql(QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME='PRICES_CHANGES'"));
    q.open();
    const bool exists = q.value(0).toLongLong() > 0;
    q.close();
    if (tr.active())
        tr.commit();
    return exists;
}
} // namespace

void ensurePriceChangeTable(db::Attachment &att) {
    // A table once seen stays: remember the databases that have it (asked at every search, also
    // from the index loader's thread, hence the lock).
    static QSet<QString> known;
    static std::mutex knownLock;
    {
        const std::lock_guard<std::mutex> hold(knownLock);
        if (known.contains(att.databaseName()))
            return;
    }
    if (tableExists(att)) {
        const std::lock_guard<std::mutex> hold(knownLock);
        known.insert(att.databaseName());
        return;
    }
    try {
        db::Transaction tr(att);
        db::TransactionGuard g(tr);
        db::Query q(att, tr);
        q.setSql(
            QStringLiteral("CREATE TABLE PRICES_CHANGES (LSUPP INTEGER NOT NULL PRIMARY KEY, N INTEGER)"));
        q.execute();
        g.commit();
    } catch (...) {
        // Another workstation may have created it at the same moment.
        if (!tableExists(att))
            throw;
    }
}

void bumpPriceVersion(db::Attachment &att, db::Transaction &tr, int lsupp) {
    ensurePriceChangeTable(att);
    db::Query q(att, tr);
    q.setSql(QStringList{
        QStringLiteral("UPDATE OR INSERT INTO PRICES_CHANGES (LSUPP, N)"),
        QStringLiteral(
            "VALUES (:LSUPP, COALESCE((SELECT C.N FROM PRICES_CHANGES C WHERE C.LSUPP=:LSUPP), 0) + 1)"),
        QStringLiteral("MATCHING (LSUPP)")});
    q.setParam(QStringLiteral("LSUPP"), lsupp);
    q.execute();
}

void setOrderMarksFlag(db::Attachment &att, db::Transaction &tr, bool marksMayExist) {
    ensurePriceChangeTable(att);
    db::Query q(att, tr);
    q.setSql(QStringLiteral(
        "UPDATE OR INSERT INTO PRICES_CHANGES (LSUPP, N) VALUES (:LSUPP, :N) MATCHING (LSUPP)"));
    q.setParam(QStringLiteral("LSUPP"), OrderMarksRow);
    q.setParam(QStringLiteral("N"), marksMayExist ? 1 : 0);
    q.execute();
}

bool orderMarksMayExist(db::Attachment &att, db::Transaction &tr) {
    ensurePriceChangeTable(att);
    db::Query q(att, tr);
    q.setSql(QStringLiteral("SELECT N FROM PRICES_CHANGES WHERE LSUPP=:LSUPP"));
    q.setParam(QStringLiteral("LSUPP"), OrderMarksRow);
    q.open();
    const bool known = !q.eof() && q.value(0).isValid();
    const bool may = !known || q.value(0).toInt() != 0;
    q.closeCursorOnlyPublic();
    return may;
}

QHash<int, qint64> readPriceVersions(db::Attachment &att, db::Transaction &tr) {
    ensurePriceChangeTable(att);
    QHash<int, qint64> out;
    db::Query q(att, tr);
    q.setSql(QStringLiteral("SELECT LSUPP, N FROM PRICES_CHANGES"));
    for (q.open(); !q.eof(); q.next())
        if (q.value(0).toInt() != OrderMarksRow)
            out.insert(q.value(0).toInt(), q.value(1).toLongLong());
    q.closeCursorOnlyPublic();
    return out;
}

} // namespace kelbra
