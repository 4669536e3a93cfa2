/*
 * Reads and writes named entries of the parameter string kept in column ETC of one table row:
 * store options in PARTS row 0, user options in the current user's USERS row. Reads go straight to
 * getTableFieldValueAsString and getParamValue. Writes first compare each value with the stored
 * text and stop when all match; otherwise changeParamString locks the row, applies setParamValue
 * to the text read under the lock, and updates it in the same transaction. On its own it retries
 * lock conflicts and emits optionsChanged after committing; with a joined transaction it runs once
 * and leaves the commit to that transaction's owner.
 */
#include "store/StoreOptions.h"

#include "db/DbError.h"
#include "db/Query.h"
#include "store/ChangeNotices.h"
#include "store/StoreSession.h"
#include "store/StoredKeys.h"
#include "util/AppPaths.h"
#include "util/Errors.h"
#include "util/ParamString.h"
#include "util/Workstation.h"

#include <QElapsedTimer>
#include <QThread>

namespace kelbra {

namespace {
struct Level {
    QString table;
    QString alias;
};

// A row that does not exist reads as an empty string, since getTableFieldValueAsString gives one
// on an empty result, so every entry of it reads as absent.
QString readBlob(StoreSession &ds, const QString &table, int key) {
    return ds.getTableFieldValueAsString(table, QStringLiteral("ETC"), key);
}

// Several entries in one read and one write of the parameter string.
void writeOptions(StoreSession &ds, const QString &table, const QString &, int key,
                  const QList<QPair<QString, QString>> &values) {
    // A value already stored is not written again: screens store their settings at every close,
    // and a write locks the row other workstations write too.
    const QString stored = readBlob(ds, table, key);
    // True only while every pair already matches; an empty list leaves it true, so nothing is
    // written.
    bool same = true;
    for (const auto &[name, value] : values)
        same = same && getParamValue(stored, name) == value;
    if (same)
        return;
    // The comparison above used a read without a lock; the lambda starts from the text read under
    // the lock, so entries another workstation wrote in between are kept.
    changeParamString(ds, table, key, [&](const QString &etc) {
        QString updated = etc;
        for (const auto &[name, value] : values)
            updated = setParamValue(updated, name, value);
        return updated;
    });
}

// Expects a started transaction. The lock query is closed in its own scope before the update runs
// on the same transaction.
void changeIn(db::Transaction &tr, StoreSession &ds, const QString &table, int key,
              const std::function<QString(const QString &)> &change) {
    QString etc;
    {
        db::Query lock(ds.dbMain(), tr);
        lock.setSql(QStringLiteral("SELECT ETC FROM %1 WHERE PRKEY=:PRKEY WITH LOCK").arg(table));
        lock.setParam(QStringLiteral("PRKEY"), key);
        lock.open();
        // A UserError is not a DbError, so changeParamString does not retry a missing row and
        // passes the error on at once.
        if (lock.eof())
            throw UserError(QStringLiteral("Запись %1 с кодом %2 не найдена").arg(table).arg(key));
        etc = lock.asString(QStringLiteral("ETC"));
        lock.close();
    }
    db::Query write(ds.dbMain(), tr);
    write.setSql(QStringLiteral("UPDATE %1 SET ETC=:ETC WHERE PRKEY=:PRKEY").arg(table));
    // On a retry, change is called again with freshly read text, so it must give its result from
    // its argument alone.
    write.setParam(QStringLiteral("ETC"), change(etc));
    write.setParam(QStringLiteral("PRKEY"), key);
    write.execute();
}

void writeOption(StoreSession &ds, const QString &table, const QString &alias, int key, const QString &name,
                 const QString &value) {
    writeOptions(ds, table, alias, key, {{name, value}});
}

} // namespace

void changeParamString(StoreSession &ds, const QString &table, int key,
                       const std::function<QString(const QString &)> &change, db::Transaction *joined) {
    // The table name is put into the SQL text by arg, so it is checked as an identifier before any
    // statement is built.
    checkIdentifier(table);
    if (joined) {
        joined->ensureStarted();
        changeIn(*joined, ds, table, key, change);
        return;
    }
    constexpr int Attempts = 20;
    // Each pass uses a new transaction and a new timer, so lockWaitRanOut sees only the time spent
    // in the current attempt.
    for (int attempt = 1;; ++attempt) {
        db::Transaction tr(ds.dbMain());
        db::TransactionGuard guard(tr);
        QElapsedTimer waited;
        waited.start();
        try {
            changeIn(tr, ds, table, key, change);
            guard.commit();
            // Sent only after this function's own commit; the joined path above sends nothing.
            Q_EMIT ds.changes().optionsChanged();
            return;
        } catch (const db::DbError &e) {
            // Any database error other than a lock conflict propagates unchanged.
            if (!e.isLockConflict())
                throw;
            // The 20th conflict, or one whose attempt waited past the connection's lock wait, is
            // turned into the busy-record message for the user.
            if (attempt >= Attempts || ds.dbMain().lockWaitRanOut(waited.elapsed()))
                throw UserError(recordBusyMessage());
        }
        // Rolled back by the guard; the other workstation's short write is over in a moment.
        QThread::msleep(100);
    }
}

namespace options {

QString readStoreOption(StoreSession &ds, const QString &iName) {
    return getParamValue(readBlob(ds, QStringLiteral("PARTS"), 0), iName);
}

void writeStoreOption(StoreSession &ds, const QString &iName, const QString &iValue) {
    writeOption(ds, QStringLiteral("PARTS"), QStringLiteral("P"), 0, iName, iValue);
}

QString readUserOption(StoreSession &ds, const QString &iName) {
    // The user row is chosen by ds.UserID, so the value belongs to whoever is logged on to the
    // session.
    return getParamValue(readBlob(ds, QStringLiteral("USERS"), ds.UserID), iName);
}

void writeUserOption(StoreSession &ds, const QString &iName, const QString &iValue) {
    writeOption(ds, QStringLiteral("USERS"), QStringLiteral("U"), ds.UserID, iName, iValue);
}

QString readUserOptions(StoreSession &ds) {
    return readBlob(ds, QStringLiteral("USERS"), ds.UserID);
}

void writeUserOptions(StoreSession &ds, const QList<QPair<QString, QString>> &values) {
    writeOptions(ds, QStringLiteral("USERS"), QStringLiteral("U"), ds.UserID, values);
}

// Trims, then accepts True/False in any case, then any integer. Examples: " true " gives true,
// "-1" and "5" give true, "0" gives false, while "" and "yes" give nullopt.
std::optional<bool> parseBool(const QString &text) {
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    const qlonglong n = t.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return n != 0;
}

bool boolOption(StoreSession &ds, const QString &name, bool def) {
    return parseBool(readStoreOption(ds, name)).value_or(def);
}

QString boolText(bool b) {
    return b ? QStringLiteral("-1") : QStringLiteral("0");
}

// All three backup flags default to true when the store holds no readable value.
bool getReservBackupFlag(StoreSession &ds) {
    return boolOption(ds, key::BackupOnExit, true);
}
bool getYesterdayBackupFlag(StoreSession &ds) {
    return boolOption(ds, key::BackupDaily, true);
}
bool getWeekBackupFlag(StoreSession &ds) {
    return boolOption(ds, key::BackupWeekly, true);
}

} // namespace options

} // namespace kelbra
