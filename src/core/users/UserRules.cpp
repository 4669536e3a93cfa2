/*
 * Rules for a USERS row: its starting values, the hide and name checks, DATA2 from the permission
 * editor, the ISADMIN value a permission tick implies and password confirmation; each refusal
 * throws UserError.
 */
#include "users/UserRules.h"

#include "db/Dataset.h"
#include "store/StoredKeys.h"
#include "users/Permissions.h"
#include "util/Errors.h"

namespace kelbra {

bool isAdministrator(int isAdmin) {
    // Only exactly 1 counts, so 2 or -1 is a plain user too.
    return isAdmin == 1;
}

void initNewUserRow(db::Dataset &users) {
    users.setValue(QStringLiteral("DATA2"), QString());
    users.setValue(QStringLiteral("ISADMIN"), 1);
}

void checkUserHide(bool hide, bool administrator) {
    if (hide && administrator)
        throw UserError(QStringLiteral("Администратора скрыть нельзя."));
}

void checkUserName(const QString &name) {
    if (name.trimmed().isEmpty())
        throw UserError(QStringLiteral("Укажите имя пользовтеля!"));
}

void completeUserRow(db::Dataset &users, const QVector<UserPermission> &permissions) {
    // The name is checked first, so a refused row leaves DATA2 unwritten.
    checkUserName(users.asString(QStringLiteral("LNAM")));
    if (!permissions.isEmpty())
        users.setValue(QStringLiteral("DATA2"), buildPermissionString(permissions));
}

std::optional<int> administratorFlagFor(const UserPermission &permission) {
    // Both the entry's key prefix and code 1 must match; a tick on any other entry yields no
    // value.
    if (permissionTable()[permission.Entry].KeyPrefix != key::PermissionUsers || permission.Code != 1)
        return std::nullopt;
    return permission.Allowed ? 1 : 0;
}

void checkPasswordEntry(const QString &password, const QString &confirmation) {
    if (password != confirmation)
        throw UserError(QStringLiteral("Пароли не совпадают.\rПовторите ввод"));
}

} // namespace kelbra
