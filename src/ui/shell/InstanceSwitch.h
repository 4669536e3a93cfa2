#pragma once
// Running instances of the program, identified by their window title (program name, ": ",
// store caption). Each instance listens on a local socket and records its title, socket name
// and process id in a file of a runtime folder; another instance reads those files to find a
// store that is already open and asks that instance to raise its window.
#include <QObject>
#include <QString>
#include <QVector>

class QLocalServer;

namespace kelbra {

struct InstanceEntry {
    QString Title;
    QString Socket;
    qint64 Pid = 0;
};

class InstanceRegistry : public QObject {
    Q_OBJECT
public:
    InstanceRegistry();
    ~InstanceRegistry() override;

    void setTitle(const QString &title);
    QString socketName() const;

    // KELBRA_RUNTIME_DIR, or the user's runtime folder, "kelbra-instances".
    static QString folder();
    // Entries of live processes; records of ended ones are removed on the way.
    static QVector<InstanceEntry> runningInstances();
    // Asks the instance on that socket to bring its window forward; false when none answered.
    static bool raise(const QString &socket);

Q_SIGNALS:
    void raiseRequested();

private:
    void write();
    QString m_file;
    QString m_title;
    QLocalServer *m_server;
};

} // namespace kelbra
