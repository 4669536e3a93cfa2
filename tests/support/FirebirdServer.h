#pragma once
// A real Firebird server on loopback for Master/Client tests: a throw-away configuration and
// security database in a temporary folder, a free port, SYSDBA with the given password.
// Stopped (and its files removed) when destroyed.
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace kelbra::test {

class FirebirdServer {
public:
    explicit FirebirdServer(const QString &sysdbaPassword);
    ~FirebirdServer();
    bool started() const { return m_started; }
    QString error() const { return m_error; }
    int port() const { return m_port; }
    QString folder() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QProcess m_proc;
    int m_port = 0;
    bool m_started = false;
    QString m_error;
};

} // namespace kelbra::test
