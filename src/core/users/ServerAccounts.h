#pragma once
// The server side of the Kelbra users of a served store: each user has a server login of his own
// (USERS.LOGIN), and the store grants that login what his rights need. The store refuses the
// rest by itself (its triggers read the same DATA2 the permission editor writes), so the grants
// only have to let through what some right allows: SELECT on everything the screens read, the
// writes of the tables that belong to one right, and every table shared by several rights to
// whoever holds one of them. An embedded store has no logins: nothing here is used there.
// Threading: UI thread only.
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <optional>
#include <set>

namespace kelbra {

namespace db {
class Attachment;
class Transaction;
} // namespace db
class StoreSession;

// The eight rights as the permission editor lists them (each the command code 1 of its entry).
enum class Right { Ordering, Requests, Orders, Prices, Partners, Owner, Users, Options };
using Rights = std::set<Right>;

// The tool's names: ordering, requests, orders, prices, partners, owner, users, options.
QString rightName(Right right);
std::optional<Right> rightFromName(const QString &name);
const QVector<Right> &allRights();
// "TfrmViewPrice_1", ...: the key of the right in DATA2.
QString rightKey(Right right);

// The rights DATA2 leaves a user (an administrator holds all of them).
Rights heldRights(const QString &data2, bool administrator);
// DATA2 holding exactly `rights`: their commands and every operation of theirs allowed, the rest
// refused, as the permission editor writes it.
QString permissionStringFor(const Rights &rights);

// A server login made from a Kelbra user's name: Cyrillic transliterated to Latin, upper case,
// anything but A-Z, 0-9 and '_' a '_', starting with a letter, no reserved word of the server's
// SQL, at most 31 characters (KELBRA_USER when nothing is left of the name); `taken` tells the
// names the server has already (then _2, _3, ... is appended).
QString loginForUser(const QString &userName, const std::function<bool(const QString &)> &taken);

// The statements that give `login` what the rights need on a store of this version, after one
// that takes every earlier grant away.
QStringList storeAccessStatements(const QString &login, const Rights &rights);
// Runs them inside `tr` (revoke and grant together, committed by its owner). The login is checked
// as an identifier first (KelbraError otherwise).
void grantStoreAccess(db::Attachment &att, db::Transaction &tr, const QString &login, const Rights &rights);
void revokeStoreAccess(db::Attachment &att, db::Transaction &tr, const QString &login);

// The logins on the server of the session's store, through its service manager and the
// session's own credentials (the Kelbra administrator, or SYSDBA on an older Master). A refusal
// raises UserError in Russian with the server's reason.
class ServerLogins {
public:
    explicit ServerLogins(StoreSession &ds);
    bool exists(const QString &login);
    // False when the server has that login already.
    bool add(const QString &login, const QString &password);
    // A new login for the Kelbra user `userName` (loginForUser), made with `password`.
    QString addFor(const QString &userName, const QString &password);
    void setPassword(const QString &login, const QString &password);
    void remove(const QString &login);

private:
    StoreSession &m_ds;
};

// Whether the session's store is served (its users have server logins).
bool storeIsServed(StoreSession &ds);

} // namespace kelbra
