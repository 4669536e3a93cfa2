#include "prices/PriceChanges.h"

#include "db/Connection.h"
#include "db/DbError.h"
#include "db/Query.h"
#include "script/ScriptRunner.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QVariant>
#include <limits>

namespace kelbra {

namespace {
// Whether a COUNT(*) statement with one parameter counts anything, read in a transaction of its
// own.
bool counts(db::Attachment &att, const QString &sql, const QString &param, const QVariant &value) {
    db::ReadTransaction tr(att);
    db::Query q(att, tr);
    q.setSql(sql);
    q.setParam(param, value);
    q.open();
    return q.value(0).toLongLong() > 0;
}
// A counter's new value, drawn at random rather than counted up: a counter then names one
// content of its rows in every copy of the store, so a store put back from an older copy and
// written again never shows a value that stood for other rows (the saved copies of the index
// rely on it). Never 0 (no counter row) nor the largest INTEGER (the step aside from a value
// drawn twice in a row).
qint64 freshMarkerValue() {
    return QRandomGenerator::system()->bounded(1, std::numeric_limits<qint32>::max() - 1);
}
} // namespace

bool storeHasTable(db::Attachment &att, const QString &name) {
    return counts(att, QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME=:N"),
                  QStringLiteral("N"), name);
}

namespace {
// Locks the row that `sql` (a SELECT ... WITH LOCK of :KEY) reads, for the rest of `tr`.
void lockRow(db::Attachment &att, db::Transaction &tr, const QString &sql, int key) {
    tr.ensureStarted();
    db::Query q(att, tr);
    q.setSql(sql);
    q.setParam(QStringLiteral("KEY"), key);
    q.open();
    q.close();
}

// :N a fresh counter value, :M the step aside when the row holds it already.
void setFreshValue(db::Query &q) {
    const qint64 n = freshMarkerValue();
    q.setParam(QStringLiteral("N"), n);
    q.setParam(QStringLiteral("M"), n + 1);
}
} // namespace

void lockSupplier(db::Attachment &att, db::Transaction &tr, int lsupp) {
    lockRow(att, tr, QStringLiteral("SELECT PRKEY FROM PARTS WHERE PRKEY=:KEY WITH LOCK"), lsupp);
}

std::optional<int> lockDocumentHeader(db::Attachment &att, db::Transaction &tr, int key) {
    tr.ensureStarted();
    constexpr int Attempts = 20;
    for (int attempt = 1;; ++attempt) {
        QElapsedTimer waited;
        waited.start();
        try {
            db::Query q(att, tr);
            q.setSql(QStringLiteral("SELECT PRN FROM OPER WHERE PRKEY=:KEY WITH LOCK"));
            q.setParam(QStringLiteral("KEY"), key);
            q.open();
            std::optional<int> prn;
            if (!q.eof())
                prn = q.value(0).isNull() ? -1 : q.value(0).toInt();
            q.close();
            return prn;
        } catch (const db::DbError &e) {
            // The statement failed alone, the transaction goes on: read again, the other
            // workstation's change is committed now and the row can be locked as it left it.
            if (!e.isLockConflict() || att.lockWaitRanOut(waited.elapsed()) || attempt >= Attempts)
                throw;
        }
    }
}

void bumpPriceVersion(db::Attachment &att, db::Transaction &tr, int lsupp) {
    lockSupplier(att, tr, lsupp); // taken already by the writers of the rows; kept for any other

    db::Query q(att, tr);
    q.setSql(QStringList{
        QStringLiteral("UPDATE OR INSERT INTO PRICES_CHANGES (LSUPP, N)"),
        QStringLiteral("VALUES (:LSUPP, IIF(COALESCE((SELECT C.N FROM PRICES_CHANGES C "
                       "WHERE C.LSUPP=:LSUPP), 0) = :N, CAST(:M AS INTEGER), CAST(:N AS INTEGER)))"),
        QStringLiteral("MATCHING (LSUPP)")});
    q.setParam(QStringLiteral("LSUPP"), lsupp);
    setFreshValue(q);
    q.execute();
}

void bumpEveryPriceVersion(db::Attachment &att) {
    db::Transaction tr(att);
    db::TransactionGuard g(tr);
    db::Query q(att, tr);
    q.setSql(
        QStringLiteral("UPDATE PRICES_CHANGES SET N=IIF(N = :N, CAST(:M AS INTEGER), CAST(:N AS INTEGER)) "
                       "WHERE LSUPP=:LSUPP"));
    q.setParam(QStringLiteral("LSUPP"), EveryPriceRow);
    setFreshValue(q);
    q.execute();
    g.commit();
}

void executeScriptByHand(ScriptRunner &runner, const QStringList &lines) {
    std::exception_ptr failure;
    try {
        runner.execute(lines);
    } catch (...) {
        failure = std::current_exception();
    }
    if (runner.wrote() && runner.bound() && runner.tractUpdate().attachment().connected()) {
        try {
            bumpEveryPriceVersion(runner.tractUpdate().attachment());
        } catch (...) {
            if (!failure) // else the script's own failure is the one to tell
                throw;
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

void lockOrderMarks(db::Attachment &att, db::Transaction &tr) {
    lockRow(att, tr, QStringLiteral("SELECT N FROM PRICES_CHANGES WHERE LSUPP=:KEY WITH LOCK"),
            OrderMarksRow);
}

void setOrderMarksFlag(db::Attachment &att, db::Transaction &tr, bool marksMayExist) {
    lockOrderMarks(att, tr);
    db::Query q(att, tr);
    // The row exists (made with the table): a plain update, which waits for another writer
    // of marks instead of colliding with it on an insert.
    q.setSql(QStringLiteral("UPDATE PRICES_CHANGES SET N=:N WHERE LSUPP=:LSUPP"));
    q.setParam(QStringLiteral("LSUPP"), OrderMarksRow);
    q.setParam(QStringLiteral("N"), marksMayExist ? 1 : 0);
    q.execute();
}

bool orderMarksMayExist(db::Attachment &att, db::Transaction &tr) {
    db::Query q(att, tr);
    q.setSql(QStringLiteral("SELECT N FROM PRICES_CHANGES WHERE LSUPP=:LSUPP"));
    q.setParam(QStringLiteral("LSUPP"), OrderMarksRow);
    q.open();
    const bool known = !q.eof() && q.value(0).isValid();
    const bool may = !known || q.value(0).toInt() != 0;
    q.close();
    return may;
}

bool adoptUncountedSuppliers(db::Attachment &att, const QList<int> &suppliers, QHash<int, qint64> &values,
                             const std::function<void()> &beforeCommit) {
    values.clear();
    QHash<int, qint64> made;
    try {
        db::Transaction tr(att);
        tr.setOptions(db::TransactionOptions::snapshotWrite());
        db::TransactionGuard g(tr);
        db::Query q(att, tr);
        q.setSql(QStringLiteral("INSERT INTO PRICES_CHANGES (LSUPP, N) VALUES (:LSUPP, :N)"));
        for (int lsupp : suppliers) {
            // The supplier's lock first, as every writer takes it: a writer that starts now
            // waits for this commit and then updates the counter given here. Were only the
            // counter inserted, a writer's own first counter would wait on its key and then
            // fail on it, losing the writer's whole work.
            lockSupplier(att, tr, lsupp);
            const qint64 n = freshMarkerValue();
            q.setParam(QStringLiteral("LSUPP"), lsupp);
            q.setParam(QStringLiteral("N"), n);
            q.execute();
            made.insert(lsupp, n);
        }
        if (beforeCommit)
            beforeCommit();
        g.commit();
    } catch (const db::DbError &) {
        return false; // a writer came first, or the store is read-only: read whole next time
    }
    values = made;
    return true;
}

QHash<int, qint64> readPriceVersions(db::Attachment &att, db::Transaction &tr, qint64 *everyRow) {
    QHash<int, qint64> out;
    if (everyRow)
        *everyRow = 0;
    db::Query q(att, tr);
    q.setSql(QStringLiteral("SELECT LSUPP, N FROM PRICES_CHANGES"));
    for (q.open(); !q.eof(); q.next()) {
        const int lsupp = q.value(0).toInt();
        if (lsupp >= 0)
            out.insert(lsupp, q.value(1).toLongLong());
        else if (lsupp == EveryPriceRow && everyRow)
            *everyRow = q.value(1).toLongLong();
    }
    q.close();
    return out;
}

qint64 readEveryPriceVersion(db::Attachment &att, db::Transaction &tr) {
    qint64 n = 0;
    readPriceVersions(att, tr, &n);
    return n;
}

} // namespace kelbra

namespace kelbra {

namespace {
// A number written in plain digits (blanks around it allowed), as its value.
std::optional<qulonglong> plainNumber(const QString &num) {
    const QString t = num.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    for (const QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt; // not isDigit(): other scripts' digits are not a number here
    bool ok = false;
    const qulonglong v = t.toULongLong(&ok);
    return ok ? std::optional<qulonglong>(v) : std::nullopt;
}

struct Highest {
    qulonglong value = 0;
    int key = 0; // 0: no document of the kind has a plain number
};

Highest highestNumber(db::Attachment &att, db::Transaction &tr, int typ) {
    db::Query q(att, tr);
    q.setSql(QStringLiteral("SELECT PRKEY, NUM FROM OPER WHERE TYP=:TYP"));
    q.setParam(QStringLiteral("TYP"), typ);
    q.open();
    Highest h;
    for (; !q.eof(); q.next())
        if (const auto v = plainNumber(q.value(1).toString()); v && (h.key == 0 || *v > h.value))
            h = {*v, q.value(0).toInt()};
    q.close();
    return h;
}
} // namespace

QString nextDocumentNumber(db::Attachment &att, int typ) {
    db::ReadTransaction tr(att);
    return QString::number(highestNumber(att, tr, typ).value + 1);
}

QString takeNextDocumentNumber(db::Attachment &att, db::Transaction &tr, int typ) {
    tr.ensureStarted();
    for (;;) {
        const Highest h = highestNumber(att, tr, typ);
        if (h.key == 0)
            return QStringLiteral("1");
        // Deleted meanwhile, or a higher number committed while the lock was waited for: the
        // highest is looked for again.
        if (!lockDocumentHeader(att, tr, h.key))
            continue;
        const Highest again = highestNumber(att, tr, typ);
        if (again.key == h.key && again.value == h.value)
            return QString::number(h.value + 1);
    }
}

} // namespace kelbra
