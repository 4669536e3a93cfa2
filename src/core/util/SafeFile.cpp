/*
 * Writes files beside their target under a per-process ".part-<pid>" name, syncs them and renames
 * them over the target; it also sets group and mode on files that hold secrets before any data
 * goes in. PartFile sets the order. Its constructor deletes leftovers of gone processes and of
 * this one. The writer fills path() and calls markSynced() after its own fsync. commit() syncs if
 * still needed, renames and syncs the folder, and the destructor deletes the part file unless
 * commit() got past the rename. copyFileSafely and writeSecretFile both follow that order. Every
 * failure is thrown as KelbraError, with a text built by systemError.
 */
#include "util/SafeFile.h"

#include "util/Errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelbra {

// Causes that read the same to a user share one text (ENOSPC and EDQUOT, EACCES and EPERM, ENOENT
// and ENOTDIR, EMFILE and ENFILE); any other code falls back to strerror, decoded in the local
// 8-bit encoding.
QString systemErrorText(int err) {
    switch (err) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("на диске не хватает места");
    case EACCES:
    case EPERM:
        return QStringLiteral("нет доступа");
    case EROFS:
        return QStringLiteral("диск доступен только для чтения");
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("папка не существует");
    case EISDIR:
        return QStringLiteral("под этим именем уже есть папка");
    case ENAMETOOLONG:
        return QStringLiteral("слишком длинное имя файла");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("открыто слишком много файлов");
    case EIO:
        return QStringLiteral("ошибка чтения или записи диска");
    default:
        return QString::fromLocal8Bit(std::strerror(err));
    }
}

QString systemError(const QString &what, const QString &file, int err) {
    // For example, EACCES on "/srv/a.db" gives "Не удается открыть файл: /srv/a.db (нет доступа)".
    return QStringLiteral("%1: %2 (%3)").arg(what, QDir::toNativeSeparators(file), systemErrorText(err));
}

namespace {

// The part name, the leftover sweep in the constructor and isPartName all build on this infix, so
// they must keep agreeing on it.
const QString kPartInfix = QStringLiteral(".part-");

// A file's data on the disk before it takes another's name: a rename that reaches the disk
// before the data would leave an empty or torn file under the good name after a power cut.
// A file we may not read (written by the server under its own user) is synced with its whole
// file system instead.
void syncFile(const QString &path) {
    const QByteArray name = QFile::encodeName(path);
    // fsync needs only an open descriptor, so read access is enough.
    int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) {
        fd = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                    O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0 && ::syncfs(fd) == 0) {
            ::close(fd);
            return;
        }
    }
    if (fd < 0)
        throw KelbraError(systemError(QStringLiteral("Не удается открыть файл"), path, errno));
    // errno is saved before close(), which may overwrite it.
    if (::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        throw KelbraError(systemError(QStringLiteral("Не удается записать файл на диск"), path, err));
    }
    ::close(fd);
}

void syncFolder(const QString &folder) {
    // Failure is ignored here: the rename has already happened, and throwing would report a
    // replaced file as unchanged.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return; // the rename is done; only its reaching the disk is not forced
    ::fsync(fd);
    ::close(fd);
}

} // namespace

QStringList filesOfGoneProcesses(const QString &folder, const QString &prefix, const QString &suffix,
                                 bool ownToo) {
    // The glob below only narrows the listing; this anchored pattern then requires the whole
    // middle to be digits, so "a.part-12x" and "a.part-" are skipped.
    const QRegularExpression re(QStringLiteral("^") + QRegularExpression::escape(prefix) +
                                QStringLiteral("(\\d+)") + QRegularExpression::escape(suffix) +
                                QStringLiteral("$"));
    const qint64 own = QCoreApplication::applicationPid();
    const QDir dir(folder);
    QStringList out;
    for (const QString &name :
         dir.entryList({prefix + QLatin1Char('*') + suffix}, QDir::Files | QDir::Hidden)) {
        const auto m = re.match(name);
        if (!m.hasMatch())
            continue;
        const qint64 pid = m.captured(1).toLongLong();
        // Signal 0 only tests whether the process exists. Only ESRCH counts as gone; EPERM (a
        // process of another user) counts as alive.
        const bool gone = pid == own ? ownToo : ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
        if (gone)
            out << dir.filePath(name);
    }
    return out;
}

// The target is made absolute, so the part file sits in the target's folder on the same file
// system, for example "/srv/x/store.db" with pid 4711 gives "/srv/x/store.db.part-4711". The empty
// suffix means a leftover's name must end right after the pid.
PartFile::PartFile(const QString &target)
    : m_target(QFileInfo(target).absoluteFilePath()),
      m_path(m_target + kPartInfix + QString::number(QCoreApplication::applicationPid())) {
    const QFileInfo fi(m_target);
    for (const QString &left :
         filesOfGoneProcesses(fi.absolutePath(), fi.fileName() + kPartInfix, QString(), true))
        QFile::remove(left);
}

PartFile::~PartFile() {
    // This also runs when a caller throws before commit(), so a failed copy or write leaves no
    // part file behind.
    if (!m_committed)
        QFile::remove(m_path);
}

// If syncFile or the rename throws, m_committed stays false, the destructor removes the part file
// and the target is untouched.
void PartFile::commit() {
    if (!m_synced)
        syncFile(m_path);
    // rename(2) replaces the target in one step, because both names are in the same folder.
    if (::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(m_target).constData()) != 0)
        throw KelbraError(systemError(QStringLiteral("Не удается заменить файл"), m_target, errno));
    // Set before the folder sync so the destructor never removes the renamed path.
    m_committed = true;
    syncFolder(QFileInfo(m_target).absolutePath());
}

bool PartFile::isPartName(const QString &fileName) {
    // Matches the part file of any target and any pid: "store.db.part-4711" matches,
    // "store.db.part-" does not.
    static const QRegularExpression re(QRegularExpression::escape(kPartInfix) + QStringLiteral("\\d+$"));
    return re.match(fileName).hasMatch();
}

bool setFileAccess(int fd, const FileAccess &access) {
    // uid_t(-1) tells chown to keep the owner. When the group change fails the mode is left as it
    // was, and errno comes from fchown.
    if (access.group != gid_t(-1) && ::fchown(fd, uid_t(-1), access.group) != 0)
        return false;
    return ::fchmod(fd, access.mode) == 0;
}

bool setFileAccess(const QString &path, const FileAccess &access) {
    const QByteArray name = QFile::encodeName(path);
    // chown and chmod follow a symbolic link to the file it names.
    if (access.group != gid_t(-1) && ::chown(name.constData(), uid_t(-1), access.group) != 0)
        return false;
    return ::chmod(name.constData(), access.mode) == 0;
}

void keepFilePrivate(const QString &path, const FileAccess &access) {
    const QByteArray name = QFile::encodeName(path);
    // Created with no rights at all: the umask cannot widen that, and the access is set before
    // anything is in it.
    int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0);
    if (fd < 0 && errno == EEXIST)
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw KelbraError(systemError(QStringLiteral("Не удается открыть файл"), path, errno));
    struct stat st {};
    // All 07777 bits are compared, so for example a 0644 file with mode 0600 is narrowed. When
    // nothing needs changing no call is made at all, so a file the caller does not own but that
    // already has the right rights does not fail.
    const bool already = ::fstat(fd, &st) == 0 && (st.st_mode & 07777) == access.mode &&
                         (access.group == gid_t(-1) || st.st_gid == access.group);
    if (!already && !setFileAccess(fd, access)) {
        const int err = errno;
        ::close(fd);
        throw KelbraError(systemError(QStringLiteral("Не удается закрыть доступ к файлу"), path, err));
    }
    ::close(fd);
}

void copyFileSafely(const QString &from, const QString &to, const std::optional<FileAccess> &access) {
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        throw KelbraError(systemError(QStringLiteral("Не удается открыть файл"), from, errno));
    struct stat st {};
    ::fstat(in, &st);
    PartFile part(to);
    // With `access` the file starts with no rights at all until setFileAccess runs; otherwise it
    // takes the source's permission bits (still reduced by the umask), and 0600 when the source
    // has none, so the copy stays readable by its owner.
    const int out =
        ::open(QFile::encodeName(part.path()).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
               access              ? 0
               : st.st_mode & 0777 ? st.st_mode & 0777
                                   : 0600);
    // On this throw `part` goes out of scope and removes the file it created.
    if (out < 0 || (access && !setFileAccess(out, *access))) {
        const int err = errno;
        ::close(in);
        if (out >= 0)
            ::close(out);
        throw KelbraError(systemError(QStringLiteral("Не удается создать файл"), part.path(), err));
    }
    // `failure` keeps the first errno. failedFile tells a read error (named by `from`) from a
    // write error (named by `to`).
    int failure = 0;
    QString failedFile;
    std::vector<char> buf(1 << 20);
    for (;;) {
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            failure = errno;
            failedFile = from;
            break;
        }
        if (n == 0)
            break;
        // Short writes are resumed from `done`, and EINTR retries the same piece. The break only
        // leaves this inner loop, so the check below ends the outer one.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buf.data() + done, size_t(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                failure = errno;
                failedFile = to;
                break;
            }
            done += w;
        }
        if (failure)
            break;
    }
    ::close(in);
    // A full disk may show only when the data is written out, at the sync or the close.
    if (!failure && ::fsync(out) != 0) {
        failure = errno;
        failedFile = to;
    }
    // A close error is recorded only when nothing failed before, so the first error is the one
    // reported.
    if (::close(out) != 0 && !failure) {
        failure = errno;
        failedFile = to;
    }
    if (failure)
        throw KelbraError(systemError(failedFile == from ? QStringLiteral("Не удается прочитать файл")
                                                         : QStringLiteral("Не удается записать файл"),
                                      failedFile, failure));
    // The fsync above already flushed the data, so commit() only renames and syncs the folder.
    part.markSynced();
    part.commit();
}

QString readSecretFile(const QString &path) {
    constexpr qint64 kMaxSecret = 4096;
    // Checked first because keepFilePrivate would otherwise create a missing file, and an empty
    // one would then be reported instead of the missing one.
    if (!QFileInfo::exists(path))
        throw KelbraError(systemError(QStringLiteral("Не удается прочитать файл пароля"), path, ENOENT));
    // Rights are narrowed before anything is read.
    keepFilePrivate(path);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw KelbraError(
            QStringLiteral("Не удается прочитать файл пароля: %1 (%2)").arg(path, f.errorString()));
    // One byte past the limit is read to tell a file of exactly 4096 bytes from a bigger one: 4097
    // bytes throw.
    const QByteArray data = f.read(kMaxSecret + 1);
    if (data.size() > kMaxSecret)
        throw KelbraError(QStringLiteral("Файл пароля слишком велик: %1").arg(path));
    const QString text = QString::fromUtf8(data);
    // Only the first line is kept, with blanks and a "\r" trimmed, e.g. "pw\r\nrest" gives "pw".
    const QString line = text.section(QLatin1Char('\n'), 0, 0).trimmed();
    if (line.isEmpty())
        throw KelbraError(QStringLiteral("Файл пароля пуст: %1").arg(path));
    return line;
}

void writeSecretFile(const QString &path, const QString &secret) {
    PartFile part(path);
    const QByteArray name = QFile::encodeName(part.path());
    // No rights at all until the access is set: the umask cannot widen that.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0);
    if (fd < 0)
        throw KelbraError(systemError(QStringLiteral("Не удается создать файл"), part.path(), errno));
    // The newline keeps the file a one-line text that readSecretFile reads back unchanged.
    const QByteArray data = secret.toUtf8() + '\n';
    // If setting the rights fails, `ok` is false, nothing is written, and the error reported is
    // the one from the rights change.
    bool ok = setFileAccess(fd, FileAccess::ownerOnly());
    qsizetype done = 0;
    while (ok && done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes counts as a failure, so the loop cannot spin forever.
        ok = n > 0;
        done += n > 0 ? n : 0;
    }
    ok = ok && ::fsync(fd) == 0;
    // errno is captured before close() can change it.
    const int err = errno;
    ::close(fd);
    if (!ok)
        throw KelbraError(systemError(QStringLiteral("Не удается записать файл"), part.path(), err));
    part.markSynced();
    part.commit();
}

} // namespace kelbra
