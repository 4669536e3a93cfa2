#pragma once
// Per-user permissions: they only ever deny. A command is refused exactly when the stored value
// of its key (screen class name + operation code) in USERS.DATA2 is "N"; anything else, an
// empty DATA2 or a failing read allows it.
#include <QString>
#include <QStringList>
#include <QVector>

namespace kelbra {

class StoreSession;

struct PermissionEntry {
    QString caption;
    QString KeyPrefix; // empty: a heading without permissions of its own
    QVector<int> Codes;
};

// The fixed table, in its order.
const QVector<PermissionEntry> &permissionTable();
// Caption of an operation code in the editor ("Новый", "Коррекция", ...); empty for 0 and 1.
QString operationCaption(int code);

struct UserPermission {
    int Entry = 0;
    int Code = 0;
    bool Allowed = true;
    QString key() const; // prefix + code
};

// One item per (entry, code) pair in table order and code order 0,1,2,3,6,4,5,7,8,9.
QVector<UserPermission> loadPermissions(const QString &data2);
// DATA2 rebuilt from an empty text: every key of an entry with a prefix, "N" for a refused
// command or operation, "Y" otherwise.
QString buildPermissionString(const QVector<UserPermission> &list);

// The check every screen calls: reads DATA2 of the logged-on user at every call. A DATA2 that
// cannot be read refuses (the reason goes to `failure` when given).
bool getUserPermission(StoreSession &ds, const QString &iPermissionString, QString *failure = nullptr);

// The main window's commands that the logged-on user may not use: the keys among
// TfrmViewPrice_1, TfrmOperDetailInOrder1, TfrmOperDetailOrder1, TfrmViewPrice1,
// TfrmVocsSuppliers1, TfrmVocsInsertOwner1, VocsUsers1, Options1 whose value is "N".
QStringList refusedMainWindowCommands(StoreSession &ds);

} // namespace kelbra
