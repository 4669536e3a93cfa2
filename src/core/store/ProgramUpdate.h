#pragma once
// The program update: after a new program version is installed every registered store is
// brought to the new schema before anyone works with it; the settings file then records the
// version. The window (TfrmUpdate) is the shell's; this is what its button runs.
#include <QtGlobal>

namespace kelbra {

class Interaction;
class TdtmdlDataStoreProto;
class TdtmdlMaster;

class TUpdateProgram {
public:
    TUpdateProgram(TdtmdlDataStoreProto &ds, TdtmdlMaster &master, Interaction &ui) : m_ds(ds), m_master(master), m_ui(ui) {}
    virtual ~TUpdateProgram() = default;

    // The start number for "Начать обновление...": CurrVersion's number. A first installation
    // has no CurrVersion: it has no older stores to upgrade, so the start is the program's own
    // version (the stores are only stamped).
    qint64 StartVersionFromSettings();

    // Returns true when the application is to end (iflgTerminate), after the closing message.
    bool UpdateDB(bool iflgAllDatabases, bool iflgTerminate, qint64 iStartVersion);
    void ImportOldRegistry();
    virtual void UpdateStores(bool iflgAllDatabases, qint64 iStartVersion);
    virtual void SaveProgramVersion();

private:
    TdtmdlDataStoreProto &m_ds;
    TdtmdlMaster &m_master;
    Interaction &m_ui;
};

} // namespace kelbra
