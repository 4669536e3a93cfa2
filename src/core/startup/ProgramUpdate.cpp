/*
 * Brings stores up to date after a program version change. It first copies the store list from an
 * old registry file if the new registry is empty, then runs the update commands on the stores
 * (Master only), and finally records the program version in the settings file. m_ds is switched
 * between stores while they are updated, and m_master is reconnected to the old file and back
 * during the import.
 */
#include "startup/ProgramUpdate.h"

#include "db/Query.h"
#include "startup/UpdateCommands.h"
#include "store/StoreOptions.h"
#include "store/StoreRegistry.h"
#include "store/StoreSession.h"
#include "store/StoredKeys.h"
#include "util/AppPaths.h"
#include "util/Interaction.h"

#include <QFileInfo>

namespace kelbra {

// A blank setting counts as a first installation and yields the program's own version number.
qint64 ProgramUpdate::startVersionFromSettings() {
    const QString v = m_ds.iniFile().value(key::ProgramVersion).toString();
    if (v.trimmed().isEmpty())
        return StoreSession::versionNumber(StoreSession::getVersion());
    return StoreSession::versionNumber(v);
}

// The import runs first so updateStores sees the copied rows. The version is saved on a non-Master
// too, even though no stores are updated there.
bool ProgramUpdate::updateDB(bool iflgAllDatabases, bool iflgTerminate, qint64 iStartVersion) {
    importOldRegistry();
    if (m_ds.isMaster())
        updateStores(iflgAllDatabases, iStartVersion);
    saveProgramVersion();
    if (iflgTerminate) {
        m_ui.information(QStringLiteral("Обновление завершено.\r\rПерезапустите программу."));
        return true;
    }
    return false;
}

// Runs only when the old file exists, this is a Master, and the new registry lists no stores. Each
// row gets a new PRKEY from the generator.
void ProgramUpdate::importOldRegistry() {
    const QString oldFile = AppPaths::inFolder(QStringLiteral("fb_util.dll"));
    if (!QFileInfo::exists(oldFile) || !m_ds.isMaster())
        return;
    const bool wasConnected = m_master.connected();
    const QString registryName = m_master.dbMaster().databaseName();
    if (!wasConnected)
        m_master.dbMaster().connect();
    try {
        if (m_master.readStoreListUnsorted().isEmpty()) {
            m_master.reconnect(oldFile);
            QVector<StoreEntry> rows;
            {
                // The read transaction ends before the reconnect to the new registry file.
                db::ReadTransaction t(m_master.dbMaster());
                db::Query q(m_master.dbMaster(), t);
                q.setSql(QStringLiteral("SELECT DBCAPTION,DBPATH FROM DATABASES"));
                for (q.open(); !q.eof(); q.next())
                    rows.push_back(StoreEntry{0, q.asString(QStringLiteral("DBCAPTION")),
                                              q.asString(QStringLiteral("DBPATH"))});
            }
            m_master.reconnect(AppPaths::inFolder(QString::fromLatin1(StoreRegistry::RegistryFileName)));
            db::Transaction t(m_master.dbMaster());
            db::TransactionGuard guard(t);
            db::Query ins(m_master.dbMaster(), t);
            ins.setSql(
                QStringList{QStringLiteral("INSERT INTO DATABASES (PRKEY, DBCAPTION, DBPATH)"),
                            QStringLiteral("VALUES (GEN_ID(DATABASES_PRKEY_GEN,1), :DBCAPTION, :DBPATH)")});
            for (const StoreEntry &e : rows) {
                ins.setParam(QStringLiteral("DBCAPTION"), e.DBCaption);
                ins.setParam(QStringLiteral("DBPATH"), e.DBPath);
                ins.execute();
            }
            // All rows go in one transaction, committed after the last insert.
            guard.commit();
        }
    } catch (...) {
        // On any error the registry's database name and earlier connection state are restored, as
        // on the normal path, and the error is rethrown.
        m_master.disconnect();
        m_master.dbMaster().setDatabaseName(registryName);
        if (wasConnected)
            m_master.dbMaster().connect();
        throw;
    }
    m_master.disconnect();
    m_master.dbMaster().setDatabaseName(registryName);
    if (wasConnected)
        m_master.dbMaster().connect();
}

// With iflgAllDatabases false the loop body runs once, on the store m_ds already has, and returns;
// with an empty registry list no commands run at all.
void ProgramUpdate::updateStores(bool iflgAllDatabases, qint64 iStartVersion) {
    const QVector<StoreEntry> rows = m_master.readStoreListUnsorted();
    for (const StoreEntry &row : rows) {
        if (iflgAllDatabases)
            m_ds.switch2Store(row.DBPath);
        UpdateCommands commands;
        commands.registerUpdateCommands(m_ds, m_ui);
        commands.execUpdateCommands(iStartVersion);
        // The store is stamped with the required version only after its commands have run.
        options::writeStoreOption(m_ds, key::StoreVersion, StoreSession::requiredStoreVersion());
        if (!iflgAllDatabases)
            return;
        m_ds.disconnect();
    }
}

void ProgramUpdate::saveProgramVersion() {
    m_ds.iniFile().setValue(key::ProgramVersion, StoreSession::getVersion());
    // Resets NoStartupDialog to 0; sync writes both values to disk before the program may end.
    m_ds.iniFile().setValue(key::NoStartupDialog, 0);
    m_ds.iniFile().sync();
}

} // namespace kelbra
