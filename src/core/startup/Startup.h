#pragma once
// The start-up of the store connection module: mode line, registry, program update check,
// store choice, missing copies, opening the store, version checks, logon. Windows come in
// through the hooks (the shell fills them; tests and the command-line tool script them); the
// 2-second pause and the splash belong to the shell.
#include "store/StoreRegistry.h"
#include "store/StoreSelect.h"
#include "store/StoreSession.h"

#include <QStringList>
#include <functional>
#include <memory>

namespace kelbra {

enum class StartResult {
    Ready,       // a store is open and a user logged on
    Stopped,     // stop at once (the message, if any, was shown)
    Ended,       // the application is told to end (orderly, maybe after a message)
    NoStore,     // no store chosen: the start ends without a store
    UpdateShown, // the program update window ran instead
};

class StoreStartup {
public:
    StoreStartup(StoreSession &ds, Interaction &ui) : m_ds(ds), m_ui(ui) {}

    // The mode line of the splash window (step 5); the shell pauses after it.
    std::function<void(const QString &)> showModeLine;
    // Step 7: the update window, shown modally; the program ends afterwards.
    std::function<void(StoreRegistry &)> showUpdateWindow;
    // Step 8: the store list window.
    StoreSelection::ShowList showStoreList;
    StoreSelection::CreateNew createNewDB;
    // Step 13 (OK): the upgrade of the open store from the given number, ending the program.
    // Defaults to the program update's updateDB for this store only.
    std::function<void(StoreRegistry &, qint64)> upgradeOpenStore;
    // Step 14: logon; false when it failed or was cancelled.
    std::function<bool()> logon;
    // A Master not set up (`required`) or still on SYSDBA: the server setup is offered; true when
    // it was done. Without it, or declined where required, the start ends with the setup's text.
    std::function<bool(bool required)> offerServerSetup;
    // A Client with no server login yet: asks for one; false ends the start.
    std::function<bool()> askServerLogin;

    StartResult run(const QStringList &args);
    StoreRegistry *master() { return m_master.get(); }
    std::unique_ptr<StoreRegistry> takeMaster() { return std::move(m_master); }

    static QString modeLine(WorkingMode m);

private:
    StoreSession &m_ds;
    Interaction &m_ui;
    std::unique_ptr<StoreRegistry> m_master;
};

} // namespace kelbra
