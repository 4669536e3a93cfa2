#pragma once
// USERS as the users directory edits them: a new user starts as an administrator with every
// permission, an administrator cannot be hidden, a row needs a name, and the permission
// editor's list, the administrator flag and a new password ride on the pending row until it is
// saved. On a served store each user is also a server login (ServerAccounts.h): a new user's
// login is made with the password typed for him, a new password goes to the server too, a
// rights change gives the login its new grants and a deleted user's login goes. The store's row
// and the server stay together: a server that refuses rolls the row back, and a login made for
// a row whose commit failed is removed again. Threading: UI thread only.
#include "directories/DirectoryTable.h"
#include "users/Permissions.h"

#include <QVector>
#include <optional>

namespace kelbra {

class UserDirectory : public DirectoryTable {
    Q_OBJECT
public:
    explicit UserDirectory(StoreSession &ds);

    // Whether the current row is an administrator's.
    bool currentAdministrator() const;
    // The permissions written to DATA2 when the pending row is saved; an empty list leaves
    // DATA2 as it is.
    void setPermissions(const QVector<UserPermission> &permissions) { m_permissions = permissions; }
    // The current row's stored permissions (DATA2).
    QVector<UserPermission> currentPermissions() const;
    // The pending row's administrator flag as the permission editor's tick of the users
    // directory says; false when `permission` is another one.
    bool followPermission(const UserPermission &permission);
    // A confirmed password entry for the pending row, as typed (two empty entries remove it):
    // the row keeps its Argon2id string, a served store's server login the password itself.
    void setPassword(const QString &password);

protected:
    QString selectSql(bool hidden) const override;
    void initNewRow(db::Dataset &rows) override;
    void checkHide(const db::Dataset &rows, bool hide) override;
    void completeRow(db::Dataset &rows) override;
    bool filtered() const override { return false; }
    void beforeRemove(const db::Dataset &rows) override;
    void beforeCommit(db::Transaction &tr, bool removing) override;
    void afterRollback(bool removing) override;
    void afterCommit(bool removing) override;

private:
    struct StoredUser {
        bool stored = false; // the row is in the store already
        QString login;
        QString data2;
        bool administrator = false;
    };
    StoredUser storedUser(int key);

    QVector<UserPermission> m_permissions;
    std::optional<QString> m_password;
    QString m_passwordHash; // what setPassword() wrote to PASSW
    StoredUser m_stored;    // the row as committed before this save
    QString m_madeLogin;    // made by this save, removed again when it does not commit
    QString m_removedLogin; // of the user being deleted
};

} // namespace kelbra
