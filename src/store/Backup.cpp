/*
 * Puts a copy of the store file into a folder beside it, named for the kind of copy, and can copy
 * that folder elsewhere or restore the store from a copy. BackupDB turns the connection string
 * into a local file path, builds the copy's path, checks through BackupDue whether the copy is
 * due, and runs db::Service backup. CloseAndBackup closes and disconnects the main connection
 * first, then calls BackupDB for each kind enabled in the options. Failures are caught as
 * std::exception and reported through Interaction, never rethrown.
 */
#include "store/Backup.h"

#include "db/DbError.h"
#include "db/Service.h"
#include "options/Options.h"
#include "store/DataStore.h"
#include "util/AppPaths.h"
#include "util/ErrorText.h"
#include "util/Errors.h"
#include "util/Interaction.h"
#include "util/SysUtPlus.h"

#include <QDir>
#include <QFileInfo>

namespace kelbra {

namespace {

// Where the service runs: in-process for a standalone store, else the local server.
QString serviceServer(TdtmdlDataStoreProto &ds) {
    // For a master port of 5000 the result is "localhost/5000"; with no port it is plain
    // "localhost".
    if (ds.IsStandalone())
        return QString();
    QString s = QStringLiteral("localhost");
    const QString port = ds.MasterPort();
    if (!port.isEmpty())
        s += QLatin1Char('/') + port;
    return s;
}
} // namespace

// Names the subfolder beside the store file that holds each kind of copy; a value outside the
// three cases gives an empty name.
QString BackupKindFolder(TBackupType t) {
    switch (t) {
    case TBackupType::btReserv: return QStringLiteral("Reserv");
    case TBackupType::btYesterday: return QStringLiteral("Yesterday");
    case TBackupType::btWeek: return QStringLiteral("Week");
    }
    return QString();
}

// Example: store "C:/db/shop.fdb" with "Week" gives "C:/db/Week/shop.gbk"; completeBaseName drops
// only the last suffix, so "a.b.fdb" becomes "a.b.gbk".
QString BackupFilePath(const QString &storeFile, const QString &iDestDir) {
    const QFileInfo fi(storeFile);
    return fi.absolutePath() + QLatin1Char('/') + iDestDir + QLatin1Char('/') + fi.completeBaseName() +
           QStringLiteral(".gbk");
}

// A reserve copy is due on every call. Other kinds are due when no copy exists yet, or when the
// copy's modification time lies at least one day (Yesterday) or seven days (Week and any other
// kind) from `now`. The distance is absolute, so a copy stamped in the future also counts by its
// distance.
bool BackupDue(TBackupType t, const QString &copyFile, const QDateTime &now) {
    const QFileInfo fi(copyFile);
    if (!fi.exists() || t == TBackupType::btReserv)
        return true;
    const qint64 age = std::llabs(now.msecsTo(fi.lastModified()));
    const qint64 limit = t == TBackupType::btYesterday ? 86400000LL : 604800000LL;
    return age >= limit;
}

// Turns a connection string into a file path. With port 5000, "localhost/5000:C:/db/shop.fdb"
// first loses "/5000", giving "localhost:C:/db/shop.fdb", then the 10-character "localhost:"
// prefix, giving "C:/db/shop.fdb". Only the first "/port" is removed, and other host names stay in
// place.
QString BackupStorePath(TdtmdlDataStoreProto &ds, const QString &connectionString) {
    QString path = connectionString;
    const QString port = ds.MasterPort();
    if (!port.isEmpty()) {
        const int i = int(path.indexOf(QLatin1Char('/') + port));
        if (i >= 0)
            path.remove(i, port.size() + 1);
    }
    if (path.startsWith(QLatin1String("localhost:")))
        path.remove(0, 10);
    return path;
}

// Does nothing on a non-master store, when the store file isn't found, or when the copy isn't due
// yet. Any std::exception raised along the way is shown through `ui` unless iflgSilent is set.
void BackupDB(TdtmdlDataStoreProto &ds, Interaction &ui, const QString &iDestDir, TBackupType iBackupType,
              bool iflgSilent, const QString &iDatabasePath) {
    try {
        if (!ds.IsMaster())
            return;
        // An explicit path wins, so a caller that has already disconnected can still name the
        // store.
        const QString conn = iDatabasePath.isEmpty() ? ds.dbMain().databaseName() : iDatabasePath;
        QString path = BackupStorePath(ds, conn);
        if (!QFileInfo::exists(path))
            return;
        const QString copy = BackupFilePath(path, iDestDir);
        QDir().mkpath(QFileInfo(copy).absolutePath()); // a failure shows up in the service's error
        if (!BackupDue(iBackupType, copy))
            return;
        const QString server = serviceServer(ds);
        // With a server named, a UNC path such as "\\host\data\shop.fdb" loses its host part and
        // becomes "data\shop.fdb". A UNC path with no backslash after the host becomes empty.
        if (!server.isEmpty() && path.startsWith(QLatin1String("\\\\"))) {
            const int next = int(path.indexOf(QLatin1Char('\\'), 2));
            path = next < 0 ? QString() : path.mid(next + 1);
        }
        db::Service::backup(server, ds.ConnectionParams(), path, copy);
    } catch (const std::exception &e) {
        if (!iflgSilent)
            ui.message(QStringLiteral("Ошибка архивации"),
                       QStringLiteral("Не удалось создать архив базы данных! (") + iDestDir + QStringLiteral(")\r\r") +
                           ErrorText(e),
                       MsgIcon::Error);
    }
}

void CloseAndBackup(TdtmdlDataStoreProto &ds, Interaction &ui) {
    // The callers wait for running work first; closing under it is refused, not done.
    if (ds.WorkRunning()) {
        ui.error(ds.BusyRefusal(QStringLiteral("Закрытие базы данных возможно")));
        return;
    }
    try {
        // The three flags are read through `ds` before the connection is closed below. Their order
        // matches `kinds`: reserve, yesterday, week.
        const bool flags[3] = {TfrmOptions::GetReservBackupFlag(ds), TfrmOptions::GetYesterdayBackupFlag(ds),
                               TfrmOptions::GetWeekBackupFlag(ds)};
        const QString conn = ds.dbMain().databaseName();
        // Datasets are closed and the main connection dropped before any copy is made; the
        // connection string was saved above for BackupDB.
        ds.dbMain().closeDataSets();
        ds.dbMain().disconnect();
        const TBackupType kinds[3] = {TBackupType::btReserv, TBackupType::btYesterday, TBackupType::btWeek};
        // Each enabled kind goes to its own folder, and a failure is shown rather than silenced.
        // Because BackupDB catches its own errors, one kind failing doesn't stop the next.
        for (int i = 0; i < 3; ++i)
            if (flags[i])
                BackupDB(ds, ui, BackupKindFolder(kinds[i]), kinds[i], false, conn);
    } catch (const std::exception &e) {
        ui.error(QStringLiteral("Ошибка при архивации:\r\r") + ErrorText(e));
    }
}

// A blank or whitespace-only target does nothing. The target gets a trailing separator if it lacks
// one and then the kind's folder, so "D:\arc" with "Week" gives "D:\arc/Week/". A folder that
// can't be created is only warned about.
void CopyBackupFolder(TdtmdlDataStoreProto &, Interaction &ui, const QString &kind, const QString &rezFolder) {
    const QString rez = rezFolder.trimmed();
    if (rez.isEmpty())
        return;
    const QString source = AppPaths::inFolder(QStringLiteral("Databases/")) + kind + QLatin1Char('/');
    QString target = rez;
    if (!target.endsWith(QLatin1Char('/')) && !target.endsWith(QLatin1Char('\\')))
        target += QLatin1Char('/');
    target += kind + QLatin1Char('/');
    if (!QDir(target).exists() && !QDir().mkpath(target)) {
        ui.warning(QStringLiteral("Не удается создать каталог: ") + target);
        return;
    }
    try {
        CopyFolder(source, target);
    } catch (const std::exception &e) {
        ui.error(ErrorText(e));
    }
}

// Looks for the copy where BackupFilePath puts it for that store path and does nothing if it is
// absent. Service failures are shown, not thrown.
void RestoreDB(TdtmdlDataStoreProto &ds, Interaction &ui, const QString &iDBPath, const QString &iDestDir) {
    const QString copy = BackupFilePath(iDBPath, iDestDir);
    if (!QFileInfo::exists(copy))
        return;
    try {
        db::Service::restore(serviceServer(ds), ds.ConnectionParams(), copy, iDBPath, true);
    } catch (const std::exception &e) {
        ui.error(ErrorText(e));
    }
}

} // namespace kelbra
