#pragma once
// The program update: after a new program version is installed every registered store is
// brought to the new schema before anyone works with it; the settings file then records the
// version. The window (UpdateWindow) is the shell's; this is what its button runs.
#include <QtGlobal>

namespace kelbra {

class Interaction;
class StoreSession;
class StoreRegistry;

class ProgramUpdate {
public:
    ProgramUpdate(StoreSession &ds, StoreRegistry &master, Interaction &ui)
        : m_ds(ds), m_master(master), m_ui(ui) {}
    virtual ~ProgramUpdate() = default;

    // The start number for "Начать обновление...": CurrVersion's number. A first installation
    // has no CurrVersion: it has no older stores to upgrade, so the start is the program's own
    // version (the stores are only stamped).
    qint64 startVersionFromSettings();

    // Returns true when the application is to end (iflgTerminate), after the closing message.
    bool updateDB(bool iflgAllDatabases, bool iflgTerminate, qint64 iStartVersion);
    void importOldRegistry();
    virtual void updateStores(bool iflgAllDatabases, qint64 iStartVersion);
    virtual void saveProgramVersion();

private:
    StoreSession &m_ds;
    StoreRegistry &m_master;
    Interaction &m_ui;
};

} // namespace kelbra
