/*
 * Edits USERS through DirectoryTable's hooks and, on a served store, keeps each user's server
 * login and its grants in step with the row. completeRow() takes a snapshot of the committed row
 * (login, DATA2, admin flag), and beforeCommit() compares the pending row with it. Inside the
 * transaction, beforeCommit() creates a missing login, writes it to LOGIN, grants rights and sets
 * a new password. The server's user list is outside the transaction, so afterRollback() removes a
 * login made by a failed save, and afterCommit() removes a deleted user's login only once the
 * delete is committed. m_password and m_passwordHash carry a typed password from setPassword() to
 * beforeCommit().
 */
#include "users/UserDirectory.h"

#include "db/Query.h"
#include "directories/Directories.h"
#include "store/StoreSession.h"
#include "users/Logon.h"
#include "users/ServerAccounts.h"
#include "users/UserRules.h"
#include "util/ErrorText.h"
#include "util/Errors.h"

namespace kelbra {

namespace {
const QString kAdmin = QStringLiteral("ISADMIN");
}

UserDirectory::UserDirectory(StoreSession &ds) : DirectoryTable(ds, QStringLiteral("USERS")) {
    setUsersStatements(rows());
}

bool UserDirectory::currentAdministrator() const {
    // False when there is no current row; otherwise the ISADMIN value goes through
    // isAdministrator().
    return hasCurrentRow() && isAdministrator(rows().asInteger(kAdmin));
}

QVector<UserPermission> UserDirectory::currentPermissions() const {
    return loadPermissions(rows().asString(QStringLiteral("DATA2")));
}

bool UserDirectory::followPermission(const UserPermission &permission) {
    const std::optional<int> admin = administratorFlagFor(permission);
    // An empty optional means `permission` is not the users directory's tick, so the row is left
    // untouched.
    if (!admin)
        return false;
    setValue(kAdmin, *admin);
    return true;
}

void UserDirectory::setPassword(const QString &password) {
    // The hash is kept so that beforeCommit() can tell whether PASSW still holds this password.
    m_passwordHash = hashUserPassword(password);
    setValue(QStringLiteral("PASSW"), m_passwordHash);
    m_password = password;
}

QString UserDirectory::selectSql(bool hidden) const {
    return usersSelectSql(hidden);
}

void UserDirectory::initNewRow(db::Dataset &rows) {
    // A new row starts with no pending permission list and no typed password left over from an
    // earlier edit.
    m_permissions.clear();
    m_password.reset();
    initNewUserRow(rows);
}

void UserDirectory::checkHide(const db::Dataset &rows, bool hide) {
    checkUserHide(hide, isAdministrator(rows.asInteger(kAdmin)));
}

void UserDirectory::completeRow(db::Dataset &rows) {
    completeUserRow(rows, m_permissions);
    // On an embedded store the snapshot stays empty; beforeCommit() returns early there anyway.
    m_stored = storeIsServed(m_ds) ? storedUser(rows.asInteger(QStringLiteral("PRKEY"))) : StoredUser();
}

UserDirectory::StoredUser UserDirectory::storedUser(int key) {
    StoredUser u;
    db::ReadTransaction tr(m_ds.dbMain());
    db::Query q(m_ds.dbMain(), tr);
    q.setSql(QStringLiteral("SELECT LOGIN, DATA2, ISADMIN FROM USERS WHERE PRKEY=:PRKEY"));
    q.setParam(QStringLiteral("PRKEY"), key);
    q.open();
    // No stored row (a user not yet committed) leaves stored false and login empty.
    if (!q.eof()) {
        u.stored = true;
        u.login = q.asString(QStringLiteral("LOGIN")).trimmed();
        u.data2 = q.asString(QStringLiteral("DATA2"));
        u.administrator = isAdministrator(q.asInteger(QStringLiteral("ISADMIN")));
    }
    return u;
}

void UserDirectory::beforeRemove(const db::Dataset &rows) {
    // Cleared first, so a removal on an embedded store or of a user without a login revokes and
    // removes nothing.
    m_removedLogin.clear();
    if (storeIsServed(m_ds))
        m_removedLogin = storedUser(rows.asInteger(QStringLiteral("PRKEY"))).login;
}

void UserDirectory::beforeCommit(db::Transaction &tr, bool removing) {
    if (!storeIsServed(m_ds))
        return;
    db::Attachment &att = m_ds.dbMain();
    const auto grants = [&](const QString &login, const Rights &rights) {
        try {
            grantStoreAccess(att, tr, login, rights);
        } catch (const std::exception &e) {
            throw UserError(QStringLiteral("Права входа %1 на сервере не изменены: это может только "
                                           "администратор Kelbra.\r%2")
                                .arg(login, errorText(e)));
        }
    };
    // Only the revoke runs inside the transaction; the login itself goes in afterCommit(), so a
    // rolled-back delete keeps it.
    if (removing) {
        if (!m_removedLogin.isEmpty())
            revokeStoreAccess(att, tr, m_removedLogin);
        return;
    }
    // A password typed for an edit that was cancelled is not this row's.
    if (m_password && rows().asString(QStringLiteral("PASSW")) != m_passwordHash)
        m_password.reset();
    // A login always gets a password, so an empty one is refused before anything reaches the
    // server.
    if (m_password && m_password->isEmpty())
        throw UserError(QStringLiteral("Пользователь входит на сервер с паролем: пустой пароль нельзя."));
    // Rights come from the pending row, so a changed admin flag or DATA2 counts here.
    const Rights rights = heldRights(rows().asString(QStringLiteral("DATA2")),
                                     isAdministrator(rows().asInteger(QStringLiteral("ISADMIN"))));
    ServerLogins logins(m_ds);
    QString login = m_stored.login;
    if (login.isEmpty()) {
        // A user from before the store was served gets his login with his first password; a
        // new one cannot be saved without it.
        if (!m_password && m_stored.stored)
            return;
        if (!m_password)
            throw UserError(QStringLiteral("Укажите пароль пользователя: с ним он входит на сервер."));
        // The server's user list is not part of the transaction: a login made here is removed
        // again when the row does not commit (afterRollback).
        login = logins.addFor(rows().asString(QStringLiteral("LNAM")), *m_password);
        m_madeLogin = login;
        db::Query q(att, tr);
        q.setSql(QStringLiteral("UPDATE USERS SET LOGIN=:LOGIN WHERE PRKEY=:PRKEY"));
        q.setParam(QStringLiteral("LOGIN"), login);
        q.setParam(QStringLiteral("PRKEY"), rows().asInteger(QStringLiteral("PRKEY")));
        q.execute();
        grants(login, rights);
        return;
    }
    // Grants are reissued only when the held rights change; editing just a name issues no
    // statement.
    if (rights != heldRights(m_stored.data2, m_stored.administrator))
        grants(login, rights);
    if (m_password)
        logins.setPassword(login, *m_password);
}

void UserDirectory::afterRollback(bool) {
    // Set only when beforeCommit() created a login during this save.
    if (!m_madeLogin.isEmpty()) {
        try {
            ServerLogins(m_ds).remove(m_madeLogin);
        } catch (...) {
            // The login holds no grant: the transaction that gave them was rolled back.
        }
        m_madeLogin.clear();
    }
}

void UserDirectory::afterCommit(bool removing) {
    // Once committed, the made login belongs to the row and the typed password is no longer
    // needed.
    m_madeLogin.clear();
    m_password.reset();
    if (!removing || m_removedLogin.isEmpty())
        return;
    // Cleared before the server call, so a failure there leaves no stale login for the next save.
    const QString login = std::exchange(m_removedLogin, QString());
    try {
        ServerLogins(m_ds).remove(login);
    } catch (const std::exception &e) {
        throw UserError(QStringLiteral("Пользователь удален, но его вход %1 на сервере остался (прав в этой "
                                       "базе у него нет).\r%2")
                            .arg(login, errorText(e)));
    }
}

} // namespace kelbra
