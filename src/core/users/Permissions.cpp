#include "users/Permissions.h"

#include "util/ErrorText.h"

#include "options/ParamString.h"
#include "store/DataStore.h"

namespace kelbra {

const QVector<TPermissionEntry> &PermissionTable() {
    static const QVector<TPermissionEntry> table{
        {QStringLiteral("Заказать"), QStringLiteral("TfrmViewPrice_"), {1}},
        {QStringLiteral("Заявки"), QStringLiteral("TfrmOperDetailInOrder"), {1, 2, 3, 4, 7}},
        {QStringLiteral("Заказы"), QStringLiteral("TfrmOperDetailOrder"), {1, 3, 4, 7, 8}},
        {QStringLiteral("Прайсы"), QStringLiteral("TfrmViewPrice"), {1}},
        {QStringLiteral("Партнеры"), QStringLiteral("TfrmVocsSuppliers"), {1, 2, 3, 4, 5}},
        {QStringLiteral("Сервис"), QString(), {0}},
        {QStringLiteral("Карточка владельца"), QStringLiteral("TfrmVocsInsertOwner"), {1}},
        {QStringLiteral("Пользователи"), QStringLiteral("VocsUsers"), {1}},
        {QStringLiteral("Настройки"), QStringLiteral("Options"), {1}},
    };
    return table;
}

QString OperationCaption(int code) {
    switch (code) {
    case 2: return QStringLiteral("Новый");
    case 3: return QStringLiteral("Коррекция");
    case 4: return QStringLiteral("Удалить");
    case 5: return QStringLiteral("Скрыть");
    case 6: return QStringLiteral("Пересчитать");
    case 7: return QStringLiteral("Печать");
    case 8: return QStringLiteral("Экспорт");
    case 9: return QStringLiteral("Оплата");
    default: return QString();
    }
}

QString TUserPermission::Key() const { return PermissionTable()[Entry].KeyPrefix + QString::number(Code); }

QVector<TUserPermission> LoadPermissions(const QString &data2) {
    static const int kCodeOrder[] = {0, 1, 2, 3, 6, 4, 5, 7, 8, 9};
    QVector<TUserPermission> list;
    const auto &table = PermissionTable();
    for (int e = 0; e < table.size(); ++e)
        for (int code : kCodeOrder)
            if (table[e].Codes.contains(code)) {
                TUserPermission p{e, code, true};
                if (!table[e].KeyPrefix.isEmpty())
                    p.Allowed = GetParamValue(data2, p.Key()) != QStringLiteral("N");
                list.push_back(p);
            }
    return list;
}

QString BuildPermissionString(const QVector<TUserPermission> &list) {
    QString s;
    for (const TUserPermission &p : list) {
        if (PermissionTable()[p.Entry].KeyPrefix.isEmpty())
            continue;
        s = SetParamValue(s, p.Key(), p.Code >= 1 && !p.Allowed ? QStringLiteral("N") : QStringLiteral("Y"));
    }
    return s;
}

bool GetUserPermission(TdtmdlDataStoreProto &ds, const QString &iPermissionString, QString *failure) {
    try {
        const QString data2 = ds.GetTableFieldValueAsString(QStringLiteral("USERS"), QStringLiteral("DATA2"), ds.UserID);
        return GetParamValue(data2, iPermissionString) != QStringLiteral("N");
    } catch (const std::exception &e) {
        // A right that cannot be read is not granted: the command stays off, and the reason
        // goes to whoever shows it.
        if (failure)
            *failure = ErrorText(e);
        return false;
    }
}

QStringList RefusedMainWindowCommands(TdtmdlDataStoreProto &ds) {
    static const QStringList keys{QStringLiteral("TfrmViewPrice_1"),       QStringLiteral("TfrmOperDetailInOrder1"),
                                  QStringLiteral("TfrmOperDetailOrder1"),  QStringLiteral("TfrmViewPrice1"),
                                  QStringLiteral("TfrmVocsSuppliers1"),    QStringLiteral("TfrmVocsInsertOwner1"),
                                  QStringLiteral("VocsUsers1"),            QStringLiteral("Options1")};
    QStringList refused;
    db::Query &q = ds.qryAny();
    q.close();
    q.setSql(QStringLiteral("SELECT DATA2 FROM USERS WHERE PRKEY=") + QString::number(ds.UserID));
    q.open();
    const QString data2 = q.eof() ? QString() : q.asString(QStringLiteral("DATA2"));
    q.close();
    for (const QString &k : keys)
        if (GetParamValue(data2, k) == QStringLiteral("N"))
            refused << k;
    return refused;
}

} // namespace kelbra
