#pragma once
// USERS as the users directory edits them: a new user starts as an administrator with every
// permission, an administrator cannot be hidden, a row needs a name, and the permission
// editor's list, the administrator flag and a new password ride on the pending row until it is
// saved. Threading: UI thread only.
#include "directories/DirectoryTable.h"
#include "users/Permissions.h"

#include <QVector>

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
    // A confirmed password entry for the pending row (two empty entries remove it).
    void setPassword(const QString &password);

protected:
    QString selectSql(bool hidden) const override;
    void initNewRow(db::Dataset &rows) override;
    void checkHide(const db::Dataset &rows, bool hide) override;
    void completeRow(db::Dataset &rows) override;
    bool filtered() const override { return false; }

private:
    QVector<UserPermission> m_permissions;
};

} // namespace kelbra
