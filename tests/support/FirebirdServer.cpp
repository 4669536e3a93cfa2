#include "FirebirdServer.h"

#include "util/SysUtPlus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace kelbra::test {

namespace {
const QString kFbRoot = QStringLiteral("/usr/lib/x86_64-linux-gnu/firebird/3.0");
const QString kSecurityDb = QStringLiteral("/var/lib/firebird/3.0/system/security3.fdb");

int freePort() {
    QTcpServer s;
    if (!s.listen(QHostAddress::LocalHost, 0))
        return 0;
    return s.serverPort();
}
} // namespace

FirebirdServer::FirebirdServer(const QString &sysdbaPassword) {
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
    auto writeConf = [&root](int port) {
        QFile conf(root + QStringLiteral("/firebird.conf"));
        conf.open(QIODevice::WriteOnly | QIODevice::Truncate);
        conf.write(
            QStringLiteral(
                "RemoteServicePort = %1\nSecurityDatabase = %2/security3.fdb\nRemoteBindAddress = 127.0.0.1\n"
                "AuthServer = Srp\nUserManager = Srp\nWireCrypt = Enabled\n")
                .arg(port)
                .arg(root)
                .toUtf8());
    };
    m_port = freePort();
    writeConf(m_port);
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
    // The free port is found by binding port 0 and letting it go; under `ctest -j` another test's
    // server may take it before ours binds. Ours then ends at once: it gets another port.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt > 0) {
            m_port = freePort();
            writeConf(m_port);
        }
        m_proc.setProcessEnvironment(env);
        m_proc.setProcessChannelMode(QProcess::MergedChannels);
        m_proc.start(QStringLiteral("/usr/sbin/firebird"), {});
        if (!m_proc.waitForStarted(10000)) {
            m_error = QStringLiteral("the server did not start");
            return;
        }
        for (int i = 0; i < 100 && m_proc.state() == QProcess::Running; ++i) {
            QTcpSocket sock;
            sock.connectToHost(QHostAddress::LocalHost, quint16(m_port));
            // Someone listens; it is ours only if ours is still running a moment later (a server
            // that lost the port to another one ends right after its failed bind).
            if (sock.waitForConnected(200) && !m_proc.waitForFinished(300)) {
                m_started = true;
                return;
            }
            QThread::msleep(100);
        }
        if (m_proc.state() == QProcess::Running)
            break; // running but not listening: no other port would help
        m_proc.waitForFinished(1000);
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
