/*
 * Creates store databases. createStoreDatabase makes the database with the session's connection
 * parameters and the storeCreateParams line, then runs the SQL_NEWDB resource script on it.
 * userCreateDB builds a whole new store. It asks for a caption and picks the next free
 * Kelbra<n>.fdb in the Databases folder. It then creates that file locally or through the Master's
 * server, registers it, grants the administrators' group access and makes the three backup copies.
 */
#include "store/NewStore.h"

#include "db/Connection.h"
#include "store/ExecUql.h"
#include "store/StoreSession.h"

namespace kelbra {

QString storeCreateParams(StoreSession &ds) {
    // On a set-up Master the Kelbra administrator makes it and so owns it.
    return db::createCredentials(ds.connectionParams()) + QStringLiteral(" DEFAULT CHARACTER SET WIN1251");
}

void createStoreDatabase(StoreSession &ds, const QString &connectionString, Interaction &ui) {
    db::Attachment creating;
    creating.setParams(ds.connectionParams());
    // Any failure in creating the database or running the script propagates, and the attachment is
    // not disconnected on that path.
    creating.create(connectionString, storeCreateParams(ds));
    execResourceUQL(QStringLiteral("SQL_NEWDB"), creating, ui);
    creating.disconnect();
}

} // namespace kelbra

#include "store/Backup.h"
#include "store/StoreRegistry.h"
#include "store/StoredKeys.h"
#include "util/AppPaths.h"
#include "util/Interaction.h"
#include "util/SysUtPlus.h"

#include <QDir>
#include <QRegularExpression>

namespace kelbra {

// chop(4) drops ".fdb" and remove(0, 6) drops "Kelbra". With Kelbra1.fdb, Kelbra7.fdb and
// KelbraOld.fdb the highest number is 7, so the result is Kelbra8.fdb. An empty folder gives
// Kelbra1.fdb, and a negative number counts as 0.
QString createStoreFile(const QString &folder) {
    QDir dir(folder);
    int highest = 0;
    for (const QString &name : dir.entryList({QStringLiteral("Kelbra*.fdb")}, QDir::Files)) {
        QString rest = name;
        rest.chop(4);
        rest.remove(0, 6);
        bool ok = false;
        const int n = rest.toInt(&ok);
        highest = qMax(highest, ok ? n : 0);
    }
    return dir.absolutePath() + QStringLiteral("/Kelbra") + QString::number(highest + 1) +
           QStringLiteral(".fdb");
}

QString grantAdministratorsAccess(StoreSession &ds, const QString &folder) {
    const QString group = ds.iniFile().value(key::AdminGroup, QStringLiteral("sudo")).toString();
    // With the default group the entry is "g:sudo:rwX". It is set as an access entry and, with the
    // "d:" prefix, as a default entry, so files made later inherit it. With -R it also reaches
    // what is already there.
    const QString entry = QStringLiteral("g:%1:rwX").arg(group);
    const int rc = runAndWait(QStringLiteral("setfacl"),
                              {QStringLiteral("-R"), QStringLiteral("-m"), entry, QStringLiteral("-m"),
                               QStringLiteral("d:") + entry, folder},
                              QString());
    // A non-zero exit code becomes a message that carries the code; nothing is thrown.
    if (rc == 0)
        return QString();
    return QStringLiteral("Не удалось дать группе \"%1\" полный доступ к каталогу %2 (код %3).")
        .arg(group, folder)
        .arg(rc);
}

QString userCreateDB(StoreSession &ds, StoreRegistry &master, Interaction &ui, const QString &iDefStoreCapt,
                     int iDefStorePrice, bool askCaption) {
    Q_UNUSED(iDefStorePrice); // goes to a hook that does nothing in this program
    const QString folder = AppPaths::inFolder(QStringLiteral("Databases"));
    QString caption = iDefStoreCapt;
    // Cancelling returns an empty path before anything is created.
    if (askCaption && !ui.inputString(QDir::toNativeSeparators(folder), QStringLiteral("Название:"), caption))
        return QString();
    // A new program folder has none yet: the store's folder is ours to make.
    if (!QDir().mkpath(folder))
        throw UserError(
            QStringLiteral("Не удается создать каталог: %1").arg(QDir::toNativeSeparators(folder)));
    const QString file = createStoreFile(folder);
    QString conn = file;
    // Off a standalone workstation the database is made through the Master's server. For example,
    // "srv", port "3050" and ".../Databases/Kelbra3.fdb" give
    // "srv/3050:.../Databases/Kelbra3.fdb".
    if (!ds.isStandalone()) {
        conn = ds.masterAddress();
        if (!ds.masterPort().isEmpty())
            conn += QLatin1Char('/') + ds.masterPort();
        conn += QLatin1Char(':') + file;
    }
    createStoreDatabase(ds, conn, ui);
    // The registry keeps the plain file path, without the server prefix.
    master.registerDB(file, caption);
    // The grant first: the copies' folders inherit it, and the copies then get their own narrower
    // mode, which a recursive grant after them would widen again.
    const QString grantError = grantAdministratorsAccess(ds, folder);
    // A failed grant is only reported; the store stays created and registered.
    if (!grantError.isEmpty())
        ui.warning(grantError);
    const BackupType kinds[3] = {BackupType::btReserv, BackupType::btYesterday, BackupType::btWeek};
    for (BackupType k : kinds)
        backupDB(ds, ui, backupKindFolder(k), k, false, file);
    ui.message(QStringLiteral("Создание"),
               QStringLiteral(
                   "Операция произведена успешно!\rДля использования новой базы запустите программу заново."),
               MsgIcon::Information);
    return file;
}

} // namespace kelbra
