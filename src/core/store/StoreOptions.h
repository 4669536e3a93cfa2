#pragma once
// Store and user options kept in parameter strings inside the store (owner row PARTS.ETC with
// PRKEY 0; the logged-on user's USERS.ETC): their reading and writing, and the few entries the
// store's own work reads (its version, the backup flags). The named options of the other
// subsystems are in options/Options.h, built on these. Never cached: every call reads the
// database.
#include <QList>
#include <QPair>
#include <QString>
#include <functional>
#include <optional>

namespace kelbra {

namespace db {
class Transaction;
}
class StoreSession;

// Read-modify-write of the parameter string (column ETC) of row `key` of `table` (PARTS, USERS):
// the row is locked from the read to the commit, so two workstations writing different keys of
// one string keep both. A row another workstation holds is waited for a little (about two
// seconds), then the change is refused: "... ничего не сохранено ...". On its own the change is
// a unit of its own (committed once, rolled back on a failure); a use case that writes more in
// one transaction passes it as `joined`, and the change runs in it, committed by its owner, not
// retried.
void changeParamString(StoreSession &ds, const QString &table, int key,
                       const std::function<QString(const QString &)> &change,
                       db::Transaction *joined = nullptr);

namespace options {
QString readStoreOption(StoreSession &ds, const QString &iName);
void writeStoreOption(StoreSession &ds, const QString &iName, const QString &iValue);
QString readUserOption(StoreSession &ds, const QString &iName);
void writeUserOption(StoreSession &ds, const QString &iName, const QString &iValue);
// The whole user parameter string (entries read with getParamValue), and several entries
// written at once: a screen with many entries reads and writes the string once.
QString readUserOptions(StoreSession &ds);
void writeUserOptions(StoreSession &ds, const QList<QPair<QString, QString>> &values);

// The entry `name` of the store's parameter string as a truth value; `def` stands only for a
// value that is absent (or not a truth value), a store that cannot be read raises its error.
bool boolOption(StoreSession &ds, const QString &name, bool def);

// "-1"/"0" are what we write; "True"/"False" and any non-zero number are read too.
std::optional<bool> parseBool(const QString &text);
QString boolText(bool b);

// The getters give their default for a value the store does not hold (or holds unreadable);
// a store that cannot be read (the connection gone) raises its error for the caller to show.
bool getReservBackupFlag(StoreSession &ds);
bool getYesterdayBackupFlag(StoreSession &ds);
bool getWeekBackupFlag(StoreSession &ds);
} // namespace options

} // namespace kelbra
