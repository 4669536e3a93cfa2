/*
 * Describes the user permissions kept in USERS.DATA2 as key/value pairs, converts between that
 * text and an editable list, and answers permission questions for the session's user.
 * permissionTable fixes the groups and their operation codes. loadPermissions and
 * buildPermissionString turn DATA2 into UserPermission rows, which refer to groups by table index,
 * and back. getUserPermission and refusedMainWindowCommands read the current user's DATA2 from the
 * store. Only the value "N" refuses: an absent key or any other value grants.
 */
#include "users/Permissions.h"

#include "util/ErrorText.h"

#include "store/StoreSession.h"
#include "store/StoredKeys.h"
#include "util/ParamString.h"

namespace kelbra {

const QVector<PermissionEntry> &permissionTable() {
    // Groups are addressed by their index here (UserPermission::Entry), so inserting or reordering
    // rows changes which group an index means. "Сервис" has no key prefix: it is listed but never
    // read from or written to DATA2.
    static const QVector<PermissionEntry> table{
        {QStringLiteral("Заказать"), key::PermissionOrdering, {1}},
        {QStringLiteral("Заявки"), key::PermissionRequests, {1, 2, 3, 4, 7}},
        {QStringLiteral("Заказы"), key::PermissionOrders, {1, 3, 4, 7, 8}},
        {QStringLiteral("Прайсы"), key::PermissionPrices, {1}},
        {QStringLiteral("Партнеры"), key::PermissionPartners, {1, 2, 3, 4, 5}},
        {QStringLiteral("Сервис"), QString(), {0}},
        {QStringLiteral("Карточка владельца"), key::PermissionOwnerCard, {1}},
        {QStringLiteral("Пользователи"), key::PermissionUsers, {1}},
        {QStringLiteral("Настройки"), key::PermissionOptions, {1}},
    };
    return table;
}

// Codes 0 and 1, and any code not listed, have no caption.
QString operationCaption(int code) {
    switch (code) {
    case 2:
        return QStringLiteral("Новый");
    case 3:
        return QStringLiteral("Коррекция");
    case 4:
        return QStringLiteral("Удалить");
    case 5:
        return QStringLiteral("Скрыть");
    case 6:
        return QStringLiteral("Пересчитать");
    case 7:
        return QStringLiteral("Печать");
    case 8:
        return QStringLiteral("Экспорт");
    case 9:
        return QStringLiteral("Оплата");
    default:
        return QString();
    }
}

QString UserPermission::key() const {
    // Entry 2 with code 3 gives "TfrmOperDetailOrder3".
    return key::permission(permissionTable()[Entry].KeyPrefix, Code);
}

QVector<UserPermission> loadPermissions(const QString &data2) {
    // The listing order of codes within each group: 6 comes before 4 and 5, and a code absent here
    // is never listed even if the table has it.
    static const int kCodeOrder[] = {0, 1, 2, 3, 6, 4, 5, 7, 8, 9};
    QVector<UserPermission> list;
    const auto &table = permissionTable();
    for (int e = 0; e < table.size(); ++e)
        for (int code : kCodeOrder)
            if (table[e].Codes.contains(code)) {
                UserPermission p{e, code, true};
                if (!table[e].KeyPrefix.isEmpty())
                    p.Allowed = getParamValue(data2, p.key()) != key::PermissionDenied;
                list.push_back(p);
            }
    return list;
}

QString buildPermissionString(const QVector<UserPermission> &list) {
    QString s;
    for (const UserPermission &p : list) {
        if (permissionTable()[p.Entry].KeyPrefix.isEmpty())
            continue;
        // Every listed right with a prefix is written, granted ones as "Y", so the result holds
        // each key; code 0 is always written as granted.
        s = setParamValue(s, p.key(),
                          p.Code >= 1 && !p.Allowed ? key::PermissionDenied : key::PermissionGranted);
    }
    return s;
}

bool getUserPermission(StoreSession &ds, const QString &iPermissionString, QString *failure) {
    try {
        const QString data2 =
            ds.getTableFieldValueAsString(QStringLiteral("USERS"), QStringLiteral("DATA2"), ds.UserID);
        // DATA2 is read anew on each call, in a transaction of its own.
        return getParamValue(data2, iPermissionString) != key::PermissionDenied;
    } catch (const std::exception &e) {
        // A right that cannot be read is not granted: the command stays off, and the reason
        // goes to whoever shows it.
        if (failure)
            *failure = errorText(e);
        return false;
    }
}

QStringList refusedMainWindowCommands(StoreSession &ds) {
    // Code 1 of each stored group: the main window's commands that this check can turn off.
    static const QStringList keys{
        key::permission(key::PermissionOrdering, 1), key::permission(key::PermissionRequests, 1),
        key::permission(key::PermissionOrders, 1),   key::permission(key::PermissionPrices, 1),
        key::permission(key::PermissionPartners, 1), key::permission(key::PermissionOwnerCard, 1),
        key::permission(key::PermissionUsers, 1),    key::permission(key::PermissionOptions, 1)};
    QStringList refused;
    QString data2;
    {
        db::ReadTransaction tr(ds.dbMain());
        db::Query q(ds.dbMain(), tr);
        // Unlike getUserPermission, a failing query here is not caught and reaches the caller; a
        // missing row gives empty DATA2 and refuses nothing.
        q.setSql(QStringLiteral("SELECT DATA2 FROM USERS WHERE PRKEY=") + QString::number(ds.UserID));
        q.open();
        data2 = q.eof() ? QString() : q.asString(QStringLiteral("DATA2"));
    }
    for (const QString &k : keys)
        if (getParamValue(data2, k) == key::PermissionDenied)
            refused << k;
    return refused;
}

} // namespace kelbra
