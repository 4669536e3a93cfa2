/*
 * Lets a running process announce itself and be found by another one. The constructor opens a
 * local socket with a name unique to this process and picks its record file, which is written only
 * from setTitle. Another process calls the static runningInstances to read the records and the
 * static raise to send "raise" to a chosen socket; the receiving side answers that with
 * raiseRequested. The destructor removes the record.
 */
#include "shell/InstanceSwitch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>

#include <csignal>
#include <sys/types.h>

namespace kelbra {

namespace {
// Signal 0 only tests whether the process exists. EPERM means it exists but is not ours to signal,
// so it still counts as alive; pids of 0 or less would address process groups and are refused.
bool processAlive(qint64 pid) {
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}
} // namespace

// The first non-empty base wins, e.g. KELBRA_RUNTIME_DIR=/run/x gives "/run/x/kelbra-instances".
QString InstanceRegistry::folder() {
    QString base = qEnvironmentVariable("KELBRA_RUNTIME_DIR");
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty())
        base = QDir::tempPath();
    return base + QStringLiteral("/kelbra-instances");
}

InstanceRegistry::InstanceRegistry() : m_server(new QLocalServer(this)) {
    QDir().mkpath(folder());
    // The eight random characters after the pid keep two servers of the same pid apart.
    const QString name = QStringLiteral("kelbra-%1-%2")
                             .arg(QCoreApplication::applicationPid())
                             .arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
    // Only the same user may connect to the socket.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    m_server->listen(name);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        // Every pending connection is taken. A message starting with "raise" emits the signal, the
        // socket is closed, and it deletes itself once disconnected.
        while (QLocalSocket *s = m_server->nextPendingConnection()) {
            connect(s, &QLocalSocket::readyRead, this, [this, s] {
                if (s->readAll().startsWith("raise"))
                    Q_EMIT raiseRequested();
                s->disconnectFromServer();
            });
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        }
    });
    // The record is named by pid alone and does not exist until setTitle writes it.
    m_file = folder() + QStringLiteral("/%1.instance").arg(QCoreApplication::applicationPid());
}

InstanceRegistry::~InstanceRegistry() {
    QFile::remove(m_file);
}

QString InstanceRegistry::socketName() const {
    return m_server->serverName();
}

void InstanceRegistry::setTitle(const QString &title) {
    m_title = title;
    write();
}

void InstanceRegistry::write() {
    // QSaveFile writes a temporary file and commit replaces the record in one step, so a reader
    // sees the old or the new three lines (title, socket, pid). If the open fails, nothing is
    // written.
    QSaveFile f(m_file);
    if (!f.open(QIODevice::WriteOnly))
        return;
    f.write(m_title.toUtf8() + '\n' + socketName().toUtf8() + '\n' +
            QByteArray::number(QCoreApplication::applicationPid()) + '\n');
    f.commit();
}

QVector<InstanceEntry> InstanceRegistry::runningInstances() {
    QVector<InstanceEntry> list;
    const QDir dir(folder());
    for (const QFileInfo &fi : dir.entryInfoList({QStringLiteral("*.instance")}, QDir::Files, QDir::Name)) {
        QFile f(fi.filePath());
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = f.readAll().split('\n');
        // Records of fewer than three lines are skipped and left in place. An unreadable pid
        // becomes 0, counts as dead, and its file is removed.
        if (lines.size() < 3)
            continue;
        InstanceEntry e{QString::fromUtf8(lines[0]), QString::fromUtf8(lines[1]), lines[2].toLongLong()};
        if (!processAlive(e.Pid)) {
            QFile::remove(fi.filePath());
            continue;
        }
        list.push_back(e);
    }
    return list;
}

bool InstanceRegistry::raise(const QString &socket) {
    QLocalSocket s;
    s.connectToServer(socket);
    // Gives up after one second without a connection; once connected, the call returns true.
    if (!s.waitForConnected(1000))
        return false;
    s.write("raise\n");
    s.flush();
    s.waitForBytesWritten(1000);
    s.waitForDisconnected(200);
    return true;
}

} // namespace kelbra
