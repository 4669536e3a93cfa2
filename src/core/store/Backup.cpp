#include "store/Backup.h"

#include "db/DbError.h"
#include "db/Query.h"
#include "db/Service.h"
#include "store/StoreOptions.h"
#include "store/StoreSession.h"
#include "store/StoredKeys.h"
#include "util/AppPaths.h"
#include "util/ErrorText.h"
#include "util/Errors.h"
#include "util/Interaction.h"
#include "util/ParamString.h"
#include "util/SafeFile.h"
#include "util/SysUtPlus.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <unistd.h>

namespace kelbra {

namespace {

// The tables every store has had since its creation script; a restored database without one
// of them is not a store of this program.
const char *const kStoreTables[] = {"PARTS", "PRICES", "OPER", "DETAIL", "HISTORY", "USERS"};

// gbak opens every copy with its description record: the record type rec_burp (0), then the
// attribute att_backup_format (2) with a 4-byte number. Checked before the service runs so that a
// file that is no copy at all is refused with a plain reason.
void checkCopyHeader(const QString &copy) {
    QFile f(copy);
    if (!f.open(QIODevice::ReadOnly))
        throw KelbraError(QStringLiteral("Не удается открыть файл копии: %1 (%2)")
                              .arg(QDir::toNativeSeparators(copy), f.errorString()));
    const QByteArray head = f.read(3);
    if (head.isEmpty())
        throw KelbraError(QStringLiteral("Файл копии пуст: %1").arg(QDir::toNativeSeparators(copy)));
    if (head != QByteArray("\x00\x02\x04", 3))
        throw KelbraError(
            QStringLiteral("Файл не является копией базы данных: %1").arg(QDir::toNativeSeparators(copy)));
}

// An exclusive hold on the store file for the time of the swap. The engine keeps an exclusive
// flock on every database it has open (embedded here, or the server's), so failing to get one
// means the store is in use and must not be swapped under its users; holding it keeps anyone
// from opening the old file meanwhile. A missing store file needs no hold.
class StoreFileHold {
public:
    explicit StoreFileHold(const QString &file) {
        const QByteArray name = QFile::encodeName(file);
        m_fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        if (m_fd < 0) {
            if (errno == ENOENT)
                return;
            throw KelbraError(
                systemError(QStringLiteral("Не удается открыть файл базы данных"), file, errno));
        }
        if (!lockSoon()) {
            const int err = errno;
            ::close(m_fd);
            m_fd = -1;
            if (err == EWOULDBLOCK)
                throw KelbraError(
                    QStringLiteral("База данных открыта (файл %1 занят). Закройте её во всех программах "
                                   "и повторите восстановление.")
                        .arg(QDir::toNativeSeparators(file)));
            throw KelbraError(
                systemError(QStringLiteral("Не удается заблокировать файл базы данных"), file, err));
        }
    }
    ~StoreFileHold() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    StoreFileHold(const StoreFileHold &) = delete;
    StoreFileHold &operator=(const StoreFileHold &) = delete;
    bool exists() const { return m_fd >= 0; }

private:
    // A service that has just ended (a copy made a moment ago, one that failed on a full disk)
    // lets go of the file on the engine's own thread a little later: a short wait tells that
    // from a store someone has open.
    bool lockSoon() {
        for (int waited = 0;; waited += 50) {
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
                return true;
            if (errno != EWOULDBLOCK || waited >= 3000)
                return false;
            ::usleep(50 * 1000);
        }
    }
    int m_fd = -1;
};

// The file the copy is restored into: beside the store (same file system, so the swap is a
// rename), removed again unless it became the store.
class RestoreTarget {
public:
    explicit RestoreTarget(const QFileInfo &store)
        : m_path(store.absolutePath() + QLatin1Char('/') + store.completeBaseName() +
                 QStringLiteral(".restore-%1.fdb").arg(QCoreApplication::applicationPid())) {
        removeStale(store);
    }
    ~RestoreTarget() {
        if (!m_kept)
            QFile::remove(m_path);
    }
    RestoreTarget(const RestoreTarget &) = delete;
    RestoreTarget &operator=(const RestoreTarget &) = delete;
    const QString &path() const { return m_path; }
    void keep() { m_kept = true; }

private:
    // Leftovers of restores whose process is gone (a crash, a power cut); a running one's file
    // is left alone.
    static void removeStale(const QFileInfo &store) {
        for (const QString &left : filesOfGoneProcesses(
                 store.absolutePath(), store.completeBaseName() + QStringLiteral(".restore-"),
                 QStringLiteral(".fdb"), true))
            QFile::remove(left);
    }
    QString m_path;
    bool m_kept = false;
};

// What gbak said went wrong, in its own output: its errors, and its warnings, which the
// service does not count as a failure. A restore that printed either is not trusted.
QStringList troubleLines(const QStringList &lines) {
    static const QRegularExpression re(QStringLiteral("^gbak: ?(ERROR|WARNING):|Exiting before completion"));
    QStringList out;
    for (const QString &l : lines)
        if (re.match(l).hasMatch())
            out << l.trimmed();
    return out;
}

// The restored file must be complete and a store of this program. gbak keeps the database it
// restores shut down until its very last step: one still shut down was left half-way (a
// truncated copy ends the service that way without an error). Then the tables must be there,
// and the version entry must read the way the start-up reads it (an empty one is fine: a copy
// made before the first opening stamped it).
void checkRestoredStore(const QString &connectionString, const db::ConnectParams &params,
                        const QString &lastStep) {
    db::Attachment att;
    att.connect(connectionString, params);
    try {
        db::Transaction tr(att);
        db::Query q(att, tr);
        q.setSql(QStringLiteral("SELECT MON$SHUTDOWN_MODE FROM MON$DATABASE"));
        q.open();
        const bool online = !q.eof() && q.value(0).toInt() == 0;
        q.close();
        if (!online)
            throw KelbraError(
                QStringLiteral("Копия неполна или повреждена: восстановление не дошло до конца.") +
                (lastStep.isEmpty() ? QString() : QStringLiteral("\rПоследний шаг: ") + lastStep));
        QStringList present;
        q.setSql(
            QStringLiteral("SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE RDB$SYSTEM_FLAG = 0"));
        q.open();
        for (; !q.eof(); q.next())
            present << db::Query::toText(q.value(0));
        q.close();
        QStringList missing;
        for (const char *t : kStoreTables)
            if (!present.contains(QLatin1String(t)))
                missing << QLatin1String(t);
        if (!missing.isEmpty())
            throw KelbraError(
                QStringLiteral("Копия не является копией базы данных этой программы: нет таблиц %1.")
                    .arg(missing.join(QStringLiteral(", "))));
        try {
            q.setSql(QStringLiteral("SELECT ETC FROM PARTS WHERE PRKEY=0"));
            q.open();
            if (!q.eof())
                getParamValue(db::Query::toText(q.value(0)), key::StoreVersion);
            q.close();
        } catch (const db::DbError &e) {
            throw KelbraError(QStringLiteral("Не читается версия восстановленной базы данных:\r") +
                              e.message());
        }
    } catch (...) {
        att.disconnect();
        throw;
    }
    att.disconnect();
}

// gbak, asked to be verbose, ends a copy it finished with the line "closing file, committing, and
// finishing. N bytes written". A copy without that line, or of another size, was cut short,
// whatever the service said.
void checkWrittenCopy(const QString &copy, const QStringList &lines) {
    checkCopyHeader(copy);
    const QStringList trouble = troubleLines(lines);
    if (!trouble.isEmpty())
        throw KelbraError(trouble.join(QLatin1Char('\r')));
    static const QRegularExpression finished(QStringLiteral("finishing\\. (\\d+) bytes written"));
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const auto m = finished.match(*it);
        if (!m.hasMatch())
            continue;
        const qint64 size = QFileInfo(copy).size();
        if (m.captured(1).toLongLong() != size)
            throw KelbraError(
                QStringLiteral("Копия записана не полностью: %1 байт из %2.").arg(size).arg(m.captured(1)));
        return;
    }
    throw KelbraError(QStringLiteral("Копия записана не полностью: архивация не дошла до конца."));
}

// The copy is written beside the previous one and takes its name only once it is whole and on the
// disk: a kill, a power cut or a full disk while it is written leaves the previous copy as it was.
// A copy holds the whole store, password hashes included: it gets `access` before it has any data
// when this process writes it (the embedded engine opens the file it finds, keeping its mode);
// the server writes its copies itself, under its own user and umask, so those get it once
// written, before they take the copy's name; a server's copy this user may not change is said in
// `warnings`.
void writeCopy(const QString &server, const db::ConnectParams &params, const QString &databasePath,
               const QString &copy, const FileAccess &access, QStringList &warnings) {
    PartFile part(copy);
    if (server.isEmpty())
        keepFilePrivate(part.path(), access);
    QStringList lines;
    db::Service::backup(
        server, params, databasePath, part.path(), [&](const QString &l) { lines << l; }, true);
    checkWrittenCopy(part.path(), lines);
    if (!setFileAccess(part.path(), access)) {
        const int err = errno;
        warnings << systemError(QStringLiteral("Копия базы данных записана сервером, закрыть доступ к ней "
                                               "другим пользователям не удалось"),
                                copy, err);
    }
    part.commit();
}

// A file's owner may hand it only to a group he is in (root to any).
bool mayGiveGroup(gid_t gid) {
    if (::geteuid() == 0 || ::getegid() == gid)
        return true;
    gid_t groups[256];
    const int n = ::getgroups(256, groups);
    return std::find(groups, groups + std::max(n, 0), gid) != groups + std::max(n, 0);
}

// Who may read the copies: their owner, and the administrators' group when the setting
// Security/AdminGroup names one. A group that does not exist, or that this user is not in, leaves
// them to the owner alone, which `warning` says; the copy is made either way.
FileAccess copyAccess(StoreSession &ds, QString &warning) {
    QSettings &ini = ds.iniFile();
    if (!ini.contains(key::AdminGroup))
        return FileAccess::ownerOnly();
    const QString name = ini.value(key::AdminGroup).toString().trimmed();
    if (name.isEmpty())
        return FileAccess::ownerOnly();
    const struct group *g = ::getgrnam(QFile::encodeName(name).constData());
    if (!g) {
        warning = QStringLiteral("Группа администраторов «%1» (настройка Security/AdminGroup) не найдена: "
                                 "копии базы данных доступны только их владельцу.")
                      .arg(name);
        return FileAccess::ownerOnly();
    }
    if (!mayGiveGroup(g->gr_gid)) {
        warning =
            QStringLiteral("Группа администраторов «%1» (настройка Security/AdminGroup): этот пользователь "
                           "не входит в неё, копии базы данных доступны только их владельцу.")
                .arg(name);
        return FileAccess::ownerOnly();
    }
    return FileAccess{0640, g->gr_gid};
}

} // namespace

QString storeServiceServer(StoreSession &ds) {
    if (ds.isStandalone())
        return QString();
    QString s = QStringLiteral("localhost");
    const QString port = ds.masterPort();
    if (!port.isEmpty())
        s += QLatin1Char('/') + port;
    return s;
}

QString backupKindFolder(BackupType t) {
    switch (t) {
    case BackupType::btReserv:
        return QStringLiteral("Reserv");
    case BackupType::btYesterday:
        return QStringLiteral("Yesterday");
    case BackupType::btWeek:
        return QStringLiteral("Week");
    }
    return QString();
}

QString backupFilePath(const QString &storeFile, const QString &iDestDir) {
    const QFileInfo fi(storeFile);
    return fi.absolutePath() + QLatin1Char('/') + iDestDir + QLatin1Char('/') + fi.completeBaseName() +
           QStringLiteral(".gbk");
}

bool backupDue(BackupType t, const QString &copyFile, const QDateTime &now) {
    const QFileInfo fi(copyFile);
    if (!fi.exists() || t == BackupType::btReserv)
        return true;
    const qint64 age = std::llabs(now.msecsTo(fi.lastModified()));
    const qint64 limit = t == BackupType::btYesterday ? 86400000LL : 604800000LL;
    return age >= limit;
}

QString backupStorePath(StoreSession &ds, const QString &connectionString) {
    QString path = connectionString;
    const QString port = ds.masterPort();
    if (!port.isEmpty()) {
        const int i = int(path.indexOf(QLatin1Char('/') + port));
        if (i >= 0)
            path.remove(i, port.size() + 1);
    }
    if (path.startsWith(QLatin1String("localhost:")))
        path.remove(0, 10);
    return path;
}

namespace {
// The copy of that kind when it is due, written beside the previous one (writeCopy); false when
// there is nothing to copy here (not the Master side, no store file) or it is not due. Throws on
// failure; `copy` names the copy file as soon as it is known.
bool makeKindCopy(StoreSession &ds, const QString &iDestDir, BackupType iBackupType,
                  const QString &iDatabasePath, QString &copy, QStringList &warnings) {
    if (!ds.isMaster())
        return false;
    const QString conn = iDatabasePath.isEmpty() ? ds.dbMain().databaseName() : iDatabasePath;
    QString path = backupStorePath(ds, conn);
    if (!QFileInfo::exists(path))
        return false;
    copy = backupFilePath(path, iDestDir);
    const QString folder = QFileInfo(copy).absolutePath();
    if (!QDir().mkpath(folder))
        throw KelbraError(
            QStringLiteral("Не удается создать каталог: %1").arg(QDir::toNativeSeparators(folder)));
    if (!backupDue(iBackupType, copy))
        return false;
    const QString server = storeServiceServer(ds);
    if (!server.isEmpty() && path.startsWith(QLatin1String("\\\\"))) {
        const int next = int(path.indexOf(QLatin1Char('\\'), 2));
        path = next < 0 ? QString() : path.mid(next + 1);
    }
    QString groupWarning;
    const FileAccess access = copyAccess(ds, groupWarning);
    if (!groupWarning.isEmpty())
        warnings << groupWarning;
    writeCopy(server, ds.connectionParams(), path, copy, access, warnings);
    return true;
}

// A copy that failed: which kind, whether the previous one is still there, and why.
QString copyFailureText(const QString &iDestDir, const QString &copy, const std::exception &e) {
    return QStringLiteral("Не удалось создать архив базы данных! (") + iDestDir + QStringLiteral(")\r") +
           (!copy.isEmpty() && QFileInfo::exists(copy)
                ? QStringLiteral("Прежняя копия сохранена: %1").arg(QDir::toNativeSeparators(copy))
                : QStringLiteral("Прежней копии нет.")) +
           QStringLiteral("\r\r") + errorText(e);
}
} // namespace

void backupDB(StoreSession &ds, Interaction &ui, const QString &iDestDir, BackupType iBackupType,
              bool iflgSilent, const QString &iDatabasePath) {
    QString copy;
    QStringList warnings;
    try {
        makeKindCopy(ds, iDestDir, iBackupType, iDatabasePath, copy, warnings);
    } catch (const std::exception &e) {
        if (!iflgSilent)
            ui.message(QStringLiteral("Ошибка архивации"), copyFailureText(iDestDir, copy, e),
                       MsgIcon::Error);
    }
    if (!iflgSilent && !warnings.isEmpty())
        ui.warning(warnings.join(QLatin1Char('\r')));
}

void closeAndBackup(StoreSession &ds, Interaction &ui) {
    // The callers wait for running work first; closing under it is refused, not done.
    if (ds.workRunning()) {
        ui.error(ds.busyRefusal(QStringLiteral("Закрытие базы данных возможно")));
        return;
    }
    try {
        const bool flags[3] = {options::getReservBackupFlag(ds), options::getYesterdayBackupFlag(ds),
                               options::getWeekBackupFlag(ds)};
        const QString conn = ds.dbMain().databaseName();
        ds.dbMain().closeDataSets();
        ds.disconnect();
        const BackupType kinds[3] = {BackupType::btReserv, BackupType::btYesterday, BackupType::btWeek};
        for (int i = 0; i < 3; ++i)
            if (flags[i])
                backupDB(ds, ui, backupKindFolder(kinds[i]), kinds[i], false, conn);
    } catch (const std::exception &e) {
        ui.error(QStringLiteral("Ошибка при архивации:\r\r") + errorText(e));
    }
}

void copyBackupFolder(StoreSession &ds, Interaction &ui, const QString &kind, const QString &rezFolder) {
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
    // The mirror holds the same stores as the copies: the same access, whatever the copies'
    // own modes (ones made by an older version, or by the server).
    QString groupWarning;
    const FileAccess access = copyAccess(ds, groupWarning);
    if (!groupWarning.isEmpty())
        ui.warning(groupWarning);
    try {
        copyFolder(source, target, access);
    } catch (const std::exception &e) {
        ui.error(errorText(e));
    }
}

namespace {

// The swap failed half-way and the old store could not be put back under its name; the message
// says where it is.
class StoreSetAside : public KelbraError {
public:
    using KelbraError::KelbraError;
};

// Puts the restored file in the store's place. Where the file system can, the two names are
// exchanged in one step, so the store's name never points at nothing; otherwise the store is
// renamed aside, the new file takes its name, and the old one comes back if that fails. The old
// store file is deleted only once the new one is in place.
void swapIntoPlace(const QString &restored, const QString &store, bool storeExists) {
    const QByteArray from = QFile::encodeName(restored);
    const QByteArray to = QFile::encodeName(store);
    if (!storeExists) {
        if (::rename(from.constData(), to.constData()) != 0)
            throw KelbraError(systemError(QStringLiteral("Не удается переименовать восстановленный файл"),
                                          restored, errno));
        return;
    }
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0) {
        ::unlink(from.constData()); // now the old store
        return;
    }
    if (errno != EINVAL && errno != ENOSYS)
        throw KelbraError(systemError(QStringLiteral("Не удается заменить файл базы данных"), store, errno));
    const QFileInfo fi(store);
    const QString aside = fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName() +
                          QStringLiteral(".before-restore-%1.fdb").arg(QCoreApplication::applicationPid());
    const QByteArray asideName = QFile::encodeName(aside);
    if (QFileInfo::exists(aside))
        throw KelbraError(QStringLiteral("Мешает файл: %1").arg(QDir::toNativeSeparators(aside)));
    if (::rename(to.constData(), asideName.constData()) != 0)
        throw KelbraError(
            systemError(QStringLiteral("Не удается переименовать файл базы данных"), store, errno));
    if (::rename(from.constData(), to.constData()) != 0) {
        const int err = errno;
        if (::rename(asideName.constData(), to.constData()) != 0)
            throw StoreSetAside(
                QStringLiteral("Файл базы данных не удалось вернуть на место, он сохранён как %1")
                    .arg(QDir::toNativeSeparators(aside)));
        throw KelbraError(
            systemError(QStringLiteral("Не удается переименовать восстановленный файл"), restored, err));
    }
    ::unlink(asideName.constData());
}

// Restores the copy into a new file beside the store, checks it, and only then lets it take
// the store's place: whatever goes wrong before the swap leaves the store file as it was.
void restoreBeside(StoreSession &ds, const QString &copy, const QString &storePath) {
    checkCopyHeader(copy);
    const QFileInfo store(storePath);
    const StoreFileHold hold(store.absoluteFilePath());
    RestoreTarget target(store);
    const QString server = storeServiceServer(ds);
    const db::ConnectParams params = ds.connectionParams();
    QStringList lines;
    QStringList warnings;
    try {
        warnings = db::Service::restore(
            server, params, copy, target.path(), false, [&](const QString &line) { lines << line; }, true);
    } catch (const std::exception &e) {
        QString text = errorText(e);
        for (const QString &l : troubleLines(lines))
            if (!text.contains(l))
                text += QLatin1Char('\r') + l;
        throw KelbraError(text);
    }
    const QStringList trouble = warnings + troubleLines(lines);
    if (!trouble.isEmpty())
        throw KelbraError(trouble.join(QLatin1Char('\r')));
    checkRestoredStore(server.isEmpty() ? target.path() : server + QLatin1Char(':') + target.path(), params,
                       lines.isEmpty() ? QString() : lines.last().trimmed());
    if (hold.exists())
        QFile::setPermissions(target.path(), QFile::permissions(store.absoluteFilePath())); // best effort
    swapIntoPlace(target.path(), store.absoluteFilePath(), hold.exists());
    target.keep();
}

// What follows "Не удалось восстановить …" when a restore failed, empty when it did not: the
// store as it was (and the reason), or where the store is now when the swap failed half-way.
QString restoreFailure(StoreSession &ds, const QString &copy, const QString &storePath) {
    try {
        restoreBeside(ds, copy, storePath);
    } catch (const StoreSetAside &e) {
        return QStringLiteral("\r\r") + e.message();
    } catch (const std::exception &e) {
        return QStringLiteral(" База данных не изменена.\r\r") + errorText(e);
    }
    return QString();
}

} // namespace

void restoreDB(StoreSession &ds, Interaction &ui, const QString &iDBPath, const QString &iDestDir) {
    const QString copy = backupFilePath(iDBPath, iDestDir);
    if (!QFileInfo::exists(copy))
        return;
    const QString failure = restoreFailure(ds, copy, iDBPath);
    if (!failure.isEmpty())
        ui.error(QStringLiteral("Не удалось восстановить базу данных из копии (%1).").arg(iDestDir) +
                 failure);
}

QDateTime backupCopyTime(const QString &storeFile, const QString &iDestDir) {
    const QFileInfo fi(backupFilePath(storeFile, iDestDir));
    return fi.exists() ? fi.lastModified() : QDateTime();
}

QString backupTimeText(const QDateTime &t) {
    return t.toString(QStringLiteral("dd.MM.yyyy hh:mm"));
}

QString restoreQuestionText(const QString &caption, const QDateTime &copyTime) {
    return QStringLiteral(
               "Восстановить базу «%1» из копии от %2? Все изменения после этого времени будут потеряны.")
        .arg(caption, backupTimeText(copyTime));
}

StoreOutcome restoreFromCopy(StoreSession &ds, const QString &storePath, const QString &caption,
                             const QString &iDestDir) {
    const QString copy = backupFilePath(storePath, iDestDir);
    const QDateTime when = backupCopyTime(storePath, iDestDir);
    if (!when.isValid())
        return {false, QStringLiteral("Копия базы «%1» не найдена: %2\rБаза данных не изменена.")
                           .arg(caption, QDir::toNativeSeparators(copy))};
    const QString failure = restoreFailure(ds, copy, storePath);
    if (!failure.isEmpty())
        return {false, QStringLiteral("Не удалось восстановить базу «%1» из копии от %2.")
                               .arg(caption, backupTimeText(when)) +
                           failure};
    return {true,
            QStringLiteral("База «%1» восстановлена из копии от %2.").arg(caption, backupTimeText(when))};
}

bool askAndRestore(StoreSession &ds, Interaction &ui, const QString &storePath, const QString &caption,
                   const QString &iDestDir, const StoreClosedRunner &runClosed) {
    const QString title = QStringLiteral("Восстановление базы данных");
    const QDateTime when = backupCopyTime(storePath, iDestDir);
    if (!when.isValid()) {
        ui.message(title, restoreFromCopy(ds, storePath, caption, iDestDir).text, MsgIcon::Warning);
        return false;
    }
    if (ui.question(title, restoreQuestionText(caption, when), MsgIcon::Warning,
                    int(MsgButton::Yes) | int(MsgButton::No), MsgButton::No) != MsgButton::Yes)
        return false;
    StoreOutcome r;
    const auto work = [&] { r = restoreFromCopy(ds, storePath, caption, iDestDir); };
    if (runClosed) {
        if (!runClosed(work))
            return false;
    } else {
        work();
    }
    ui.message(title, r.text, r.ok ? MsgIcon::Information : MsgIcon::Error);
    return r.ok;
}

StoreOutcome backupNow(StoreSession &ds, const QString &storePath, const QString &caption) {
    const QString kind = backupKindFolder(BackupType::btReserv);
    QString copy;
    QStringList warnings;
    try {
        if (!makeKindCopy(ds, kind, BackupType::btReserv, storePath, copy, warnings))
            return {false, QStringLiteral("Копия базы «%1» не создана.").arg(caption)};
    } catch (const std::exception &e) {
        return {false, copyFailureText(kind, copy, e)};
    }
    QString text = QStringLiteral("Копия базы «%1» создана: %2.")
                       .arg(caption, backupTimeText(backupCopyTime(storePath, kind)));
    for (const QString &w : warnings)
        text += QLatin1Char('\r') + w;
    return {true, text};
}

RebuildSizes rebuildStore(StoreSession &ds, const QString &storePath) {
    const QFileInfo store(storePath);
    if (!store.exists())
        throw KelbraError(
            QStringLiteral("Файл базы данных не найден: %1").arg(QDir::toNativeSeparators(storePath)));
    RebuildSizes sizes;
    sizes.before = store.size();
    // Beside the store: the server reaches it under the same path, and it is gone again after.
    const QString copy = store.absolutePath() + QLatin1Char('/') + store.completeBaseName() +
                         QStringLiteral(".rebuild-%1.gbk").arg(QCoreApplication::applicationPid());
    struct Remove {
        QString file;
        ~Remove() { QFile::remove(file); }
    } removeCopy{copy};
    {
        // Refused while the store is open anywhere: what its users write after the copy would be lost.
        try {
            const StoreFileHold probe(store.absoluteFilePath());
        } catch (const std::exception &e) {
            throw KelbraError(errorText(e) + QStringLiteral("\rБаза данных не изменена."));
        }
    }
    QFile::remove(copy);
    try {
        QStringList warnings; // a copy that is gone again before the call returns
        writeCopy(storeServiceServer(ds), ds.connectionParams(), store.absoluteFilePath(), copy,
                  FileAccess::ownerOnly(), warnings); // checked whole
        restoreBeside(ds, copy, store.absoluteFilePath());
    } catch (const StoreSetAside &) {
        throw; // says itself where the store is now
    } catch (const std::exception &e) {
        throw KelbraError(errorText(e) + QStringLiteral("\rБаза данных не изменена."));
    }
    sizes.after = QFileInfo(store.absoluteFilePath()).size();
    return sizes;
}

} // namespace kelbra
