#include "FirebirdServer.h"

#include "util/SysUtPlus.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kelbra::test {

namespace {
const QString kFbRoot = QStringLiteral("/usr/lib/x86_64-linux-gnu/firebird/3.0");
const QString kSecurityDb = QStringLiteral("/var/lib/firebird/3.0/system/security3.fdb");

// Below the kernel's ephemeral ports (32768 and up), so that neither the local end of a
// connection nor a port-0 listener of another program lands on a test server's port.
constexpr int kFirstPort = 27000;
constexpr int kPortCount = 2000;

bool nobodyListens(int port) {
    QTcpServer s;
    return s.listen(QHostAddress::LocalHost, quint16(port));
}

bool accepts(int port) {
    QTcpSocket sock;
    sock.connectToHost(QHostAddress::LocalHost, quint16(port));
    return sock.waitForConnected(200);
}
} // namespace

PortLock::PortLock() {
    // Programs started at once begin their search at different ports; one program always at
    // the same one.
    const int start = int(getpid() % kPortCount);
    for (int i = 0; i < kPortCount; ++i) {
        const int port = kFirstPort + (start + i) % kPortCount;
        const QByteArray file =
            QFile::encodeName(QDir::temp().filePath(QStringLiteral("kelbra-test-port-%1.lock").arg(port)));
        const int fd = ::open(file.constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            continue;
        // Held by another test program, or a foreign program listens there: the next one.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !nobodyListens(port)) {
            ::close(fd);
            continue;
        }
        m_port = port;
        m_fd = fd;
        return;
    }
}

PortLock::~PortLock() {
    if (m_fd >= 0)
        ::close(m_fd);
}

FirebirdServer::FirebirdServer(const QString &sysdbaPassword, const QString &wireCrypt) {
    const QString root = m_dir.path();
    // Real copies: configuration files reached through symbolic links resolve their module
    // paths against the link's target, so a linked tree would load no character sets.
    try {
        for (const char *name : {"UDF", "intl", "lib", "plugins"}) {
            const QString target = root + QLatin1Char('/') + QLatin1String(name) + QLatin1Char('/');
            QDir().mkpath(target);
            copyFolder(kFbRoot + QLatin1Char('/') + QLatin1String(name) + QLatin1Char('/'), target);
        }
        for (const char *name : {"firebird.msg", "plugins.conf"})
            QFile::copy(kFbRoot + QLatin1Char('/') + QLatin1String(name),
                        root + QLatin1Char('/') + QLatin1String(name));
    } catch (const std::exception &e) {
        m_error = QString::fromUtf8(e.what());
        return;
    }
    if (!QFile::copy(kSecurityDb, root + QStringLiteral("/security3.fdb"))) {
        m_error = QStringLiteral("cannot copy %1 (is firebird3.0-server installed?)").arg(kSecurityDb);
        return;
    }
    QFile::setPermissions(root + QStringLiteral("/security3.fdb"), QFile::ReadOwner | QFile::WriteOwner);
    QDir().mkpath(root + QStringLiteral("/lock"));
    auto writeConf = [&root, &wireCrypt](int port) {
        QFile conf(root + QStringLiteral("/firebird.conf"));
        conf.open(QIODevice::WriteOnly | QIODevice::Truncate);
        conf.write(
            QStringLiteral(
                "RemoteServicePort = %1\nSecurityDatabase = %2/security3.fdb\nRemoteBindAddress = 127.0.0.1\n"
                "AuthServer = Srp\nUserManager = Srp\nWireCrypt = %3\n")
                .arg(port)
                .arg(root, wireCrypt)
                .toUtf8());
    };
    // The configuration comes before isql: without it isql's embedded engine would change the
    // system's own security database instead of the throw-away copy.
    m_lock = std::make_unique<PortLock>();
    if (m_lock->port() == 0) {
        m_error = QStringLiteral("no free port for the server");
        return;
    }
    writeConf(m_lock->port());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FIREBIRD"), root);
    env.insert(QStringLiteral("FIREBIRD_LOCK"), root + QStringLiteral("/lock"));
    // SYSDBA's password goes into the throw-away security database through isql's embedded access.
    QProcess isql;
    isql.setProcessEnvironment(env);
    isql.start(QStringLiteral("isql-fb"),
               {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"),
                root + QStringLiteral("/security3.fdb")});
    QString pw = sysdbaPassword;
    pw.replace(QLatin1Char('\''), QLatin1String("''"));
    isql.write(QStringLiteral("create or alter user SYSDBA password '%1'; commit; exit;\n").arg(pw).toUtf8());
    isql.closeWriteChannel();
    if (!isql.waitForFinished(30000) || isql.exitCode() != 0) {
        m_error = QStringLiteral("isql-fb failed: ") + QString::fromUtf8(isql.readAllStandardError());
        return;
    }
    QFile(root + QStringLiteral("/databases.conf")).open(QIODevice::WriteOnly);
    // Only a foreign program can still take the port between its check and the server's bind;
    // the server then ends at once and the next port is tried.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt > 0) {
            m_lock = std::make_unique<PortLock>(); // taken while the lost port is still held
            if (m_lock->port() == 0) {
                m_error = QStringLiteral("no free port for the server");
                return;
            }
            writeConf(m_lock->port());
        }
        m_proc.setProcessEnvironment(env);
        m_proc.setProcessChannelMode(QProcess::MergedChannels);
        m_proc.start(QStringLiteral("/usr/sbin/firebird"), {});
        if (!m_proc.waitForStarted(10000)) {
            m_error = QStringLiteral("the server did not start");
            return;
        }
        const auto ended = [this] {
            return m_proc.state() == QProcess::NotRunning || m_proc.waitForFinished(0);
        };
        if (waitUntil([&] { return ended() || accepts(m_lock->port()); }, 60000) && !ended()) {
            m_started = true;
            return;
        }
        if (!ended())
            break; // running but not listening: no other port would help
    }
    m_error = QStringLiteral("the server does not listen: ") + QString::fromUtf8(m_proc.readAll());
}

FirebirdServer::~FirebirdServer() {
    if (m_proc.state() != QProcess::NotRunning) {
        m_proc.terminate();
        if (!m_proc.waitForFinished(10000)) {
            m_proc.kill();
            m_proc.waitForFinished(5000);
        }
    }
}

} // namespace kelbra::test
