#include "users/UserDirectory.h"

#include "directories/Directories.h"
#include "users/UserRules.h"

namespace kelbra {

namespace {
const QString kAdmin = QStringLiteral("ISADMIN");
}

UserDirectory::UserDirectory(StoreSession &ds) : DirectoryTable(ds, QStringLiteral("USERS")) {
    setUsersStatements(rows());
}

bool UserDirectory::currentAdministrator() const {
    return hasCurrentRow() && isAdministrator(rows().asInteger(kAdmin));
}

QVector<UserPermission> UserDirectory::currentPermissions() const {
    return loadPermissions(rows().asString(QStringLiteral("DATA2")));
}

bool UserDirectory::followPermission(const UserPermission &permission) {
    const std::optional<int> admin = administratorFlagFor(permission);
    if (!admin)
        return false;
    setValue(kAdmin, *admin);
    return true;
}

void UserDirectory::setPassword(const QString &password) {
    setValue(QStringLiteral("PASSW"), password);
}

QString UserDirectory::selectSql(bool hidden) const {
    return usersSelectSql(hidden);
}

void UserDirectory::initNewRow(db::Dataset &rows) {
    m_permissions.clear();
    initNewUserRow(rows);
}

void UserDirectory::checkHide(const db::Dataset &rows, bool hide) {
    checkUserHide(hide, isAdministrator(rows.asInteger(kAdmin)));
}

void UserDirectory::completeRow(db::Dataset &rows) {
    completeUserRow(rows, m_permissions);
}

} // namespace kelbra
