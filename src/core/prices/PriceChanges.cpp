#include "prices/PriceChanges.h"

#include "db/Connection.h"
#include "db/DbError.h"
#include "db/Query.h"

#include <QSet>
#include <mutex>
#include <optional>

namespace kelbra {

namespace {
// Whether a COUNT(*) statement counts anything, read in a transaction of its own.
bool counts(db::Attachment &att, const QString &sql, std::optional<int> lsupp = std::nullopt) {
    db::Transaction tr(att);
    db::Query q(att, tr);
    q.setSql(sql);
    if (lsupp)
        q.setParam(QStringLiteral("LSUPP"), *lsupp);
    q.open();
    const bool any = q.value(0).toLongLong() > 0;
    q.close();
    if (tr.active())
        tr.commit();
    return any;
}
bool marksRowExists(db::Attachment &att) {
    return counts(att, QStringLiteral("SELECT COUNT(*) FROM PRICES_CHANGES WHERE LSUPP=:LSUPP"),
                  OrderMarksRow);
}

// The flag row of the order marks is written by every ordering of every workstation. Made here,
// once, before any of them writes: workstations that all found it missing would each insert it,
// and all but the first would fail on its key. Made saying marks may exist, which a store of
// an older program may well have.
void ensureMarksRow(db::Attachment &att) {
    if (marksRowExists(att))
        return;
    try {
        db::Transaction tr(att);
        db::TransactionGuard g(tr);
        db::Query q(att, tr);
        q.setSql(QStringLiteral("INSERT INTO PRICES_CHANGES (LSUPP, N) VALUES (:LSUPP, 1)"));
        q.setParam(QStringLiteral("LSUPP"), OrderMarksRow);
        q.execute();
        g.commit();
    } catch (const db::DbError &) {
        // Another workstation made it at the same moment.
        if (!marksRowExists(att))
            throw;
    }
}
} // namespace

bool storeHasTable(db::Attachment &att, const QString &name) {
    db::Transaction tr(att);
    db::Query q(att, tr);
    q.setSql(QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME=:N"));
    q.setParam(QStringLiteral("N"), name);
    q.open();
    const bool any = q.value(0).toLongLong() > 0;
    q.close();
    if (tr.active())
        tr.commit();
    return any;
}

void ensureAddedTable(db::Attachment &att, const QString &name, const QString &ddl,
                      const std::function<void()> &ready) {
    static QSet<QString> known; // "connection:table"
    static std::mutex knownLock;
    const QString key = QString::number(att.connectionSerial()) + QLatin1Char(':') + name;
    {
        const std::lock_guard<std::mutex> hold(knownLock);
        if (known.contains(key))
            return;
    }
    if (!storeHasTable(att, name)) {
        try {
            db::Transaction tr(att);
            db::TransactionGuard g(tr);
            db::Query q(att, tr);
            q.setSql(ddl);
            q.execute();
            g.commit();
        } catch (...) {
            // Another workstation may have created it at the same moment.
            if (!storeHasTable(att, name))
                throw;
        }
    }
    if (ready)
        ready();
    const std::lock_guard<std::mutex> hold(knownLock);
    known.insert(key);
}

void ensurePriceChangeTable(db::Attachment &att) {
    ensureAddedTable(att, QStringLiteral("PRICES_CHANGES"),
                     QStringLiteral("CREATE TABLE PRICES_CHANGES (LSUPP INTEGER NOT NULL PRIMARY KEY, N INTEGER)"),
                     [&] { ensureMarksRow(att); });
}

void lockSupplier(db::Attachment &att, db::Transaction &tr, int lsupp) {
    tr.ensureStarted();
    tr.setAutoCommitOnLastClose(false);
    db::Query q(att, tr);
    q.setSql(QStringLiteral("SELECT PRKEY FROM PARTS WHERE PRKEY=:LSUPP WITH LOCK"));
    q.setParam(QStringLiteral("LSUPP"), lsupp);
    q.open();
    q.closeCursorOnlyPublic();
}

void bumpPriceVersion(db::Attachment &att, db::Transaction &tr, int lsupp) {
    ensurePriceChangeTable(att);
    lockSupplier(att, tr, lsupp); // taken already by the writers of the rows; kept for any other

    db::Query q(att, tr);
    q.setSql(QStringList{
        QStringLiteral("UPDATE OR INSERT INTO PRICES_CHANGES (LSUPP, N)"),
        QStringLiteral(
            "VALUES (:LSUPP, COALESCE((SELECT C.N FROM PRICES_CHANGES C WHERE C.LSUPP=:LSUPP), 0) + 1)"),
        QStringLiteral("MATCHING (LSUPP)")});
    q.setParam(QStringLiteral("LSUPP"), lsupp);
    q.execute();
}

void lockOrderMarks(db::Attachment &att, db::Transaction &tr) {
    ensurePriceChangeTable(att);
    tr.ensureStarted();
    tr.setAutoCommitOnLastClose(false);
    db::Query q(att, tr);
    q.setSql(QStringLiteral("SELECT N FROM PRICES_CHANGES WHERE LSUPP=:LSUPP WITH LOCK"));
    q.setParam(QStringLiteral("LSUPP"), OrderMarksRow);
    q.open();
    q.closeCursorOnlyPublic();
}

void setOrderMarksFlag(db::Attachment &att, db::Transaction &tr, bool marksMayExist) {
    lockOrderMarks(att, tr);
    db::Query q(att, tr);
    // The row exists (ensurePriceChangeTable): a plain update, which waits for another writer
    // of marks instead of colliding with it on an insert.
    q.setSql(QStringLiteral("UPDATE PRICES_CHANGES SET N=:N WHERE LSUPP=:LSUPP"));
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
