#pragma once
// The ordered list of schema update commands. Each command carries the version it brings a
// store to; running the list from a start version calls every command newer than it, in list
// order. Nothing is recorded between commands: the caller writes the store's new version
// after the whole list ran (upgradeStore does both).
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace kelbra {

class Interaction;
class StoreSession;

using UpdateProc = std::function<void()>;

struct UpdateCommand {
    QString VersionText; // "2.06"
    qint64 Version;      // 20600
    UpdateProc Proc;
};

class UpdateCommands {
public:
    void addUpdateCommand(const QString &iVersionText, qint64 iVersion, UpdateProc iProc);
    // Calls the procedure of every command whose version is above the current one, the current
    // version then becoming the command's. Returns the version texts of the commands that ran.
    // A failing command stops the list; its error passes on.
    QStringList execUpdateCommands(qint64 iStartVersion);

    // The upgrade steps of the store schema, in ascending version order, working on `ds`'s
    // store; script failures are reported through `ui`.
    void registerUpdateCommands(StoreSession &ds, Interaction &ui);

    const std::vector<UpdateCommand> &lstCommands() const { return m_commands; }

private:
    std::vector<UpdateCommand> m_commands;
};

// Brings the store open in `ds` from `iFromVersion` (text such as "2.20") to the required
// version: runs the update commands newer than it, then writes the store option DBVersion.
// Returns the version texts of the steps that ran.
QStringList upgradeStore(StoreSession &ds, const QString &iFromVersion, Interaction &ui);

} // namespace kelbra
