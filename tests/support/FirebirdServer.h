#pragma once
// A real Firebird server on loopback for Master/Client tests: a throw-away configuration and
// security database in a temporary folder, a port of its own, SYSDBA with the given password.
// Stopped (and its files removed) when destroyed.
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace kelbra::test {

// A loopback port nobody listened on when it was taken, kept from every other holder, in this
// or any test program running at the same time, for as long as the object lives: a lock file
// per port in the temporary folder, held with flock (the kernel lets go when the holder ends,
// however it ends). 0 when every port of the range was taken.
class PortLock {
public:
    PortLock();
    ~PortLock();
    PortLock(const PortLock &) = delete;
    PortLock &operator=(const PortLock &) = delete;
    int port() const { return m_port; }

private:
    int m_port = 0;
    int m_fd = -1;
};

class FirebirdServer {
public:
    // `wireCrypt`: the server's WireCrypt setting (Enabled, Required, Disabled).
    explicit FirebirdServer(const QString &sysdbaPassword,
                            const QString &wireCrypt = QStringLiteral("Enabled"));
    ~FirebirdServer();
    bool started() const { return m_started; }
    QString error() const { return m_error; }
    int port() const { return m_lock ? m_lock->port() : 0; }
    QString folder() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QProcess m_proc;
    std::unique_ptr<PortLock> m_lock;
    bool m_started = false;
    QString m_error;
};

} // namespace kelbra::test
