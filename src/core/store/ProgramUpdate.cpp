/*
 * Runs the program update on a Master. UpdateDB first copies store entries from an older registry
 * file, then upgrades the stores, and finally records the program version in the settings.
 * ImportOldRegistry points the shared TdtmdlMaster connection at the old file and back again. On
 * success and on error alike, it restores the registry name and whether the registry was
 * connected. UpdateStores runs the registered update commands from a start version and stamps each
 * store with the required store version.
 */
#include "store/ProgramUpdate.h"

#include "db/Query.h"
#include "options/Options.h"
#include "store/DataStore.h"
#include "store/Master.h"
#include "store/UpdateCommands.h"
#include "util/AppPaths.h"
#include "util/Interaction.h"
#include "store/StoredKeys.h"

#include <QFileInfo>

namespace kelbra {

qint64 TUpdateProgram::StartVersionFromSettings() {
    const QString v = m_ds.IniFile().value(key::ProgramVersion).toString();
    // A missing or blank setting gives the program's own version, so no older update command runs.
    if (v.trimmed().isEmpty())
        return TdtmdlDataStoreProto::VersionNumber(TdtmdlDataStoreProto::GetVersion());
    return TdtmdlDataStoreProto::VersionNumber(v);
}

bool TUpdateProgram::UpdateDB(bool iflgAllDatabases, bool iflgTerminate, qint64 iStartVersion) {
    ImportOldRegistry();
    // On a non-Master, ImportOldRegistry also returns at once, so only the version gets saved.
    if (m_ds.IsMaster())
        UpdateStores(iflgAllDatabases, iStartVersion);
    SaveProgramVersion();
    if (iflgTerminate) {
        m_ui.information(QStringLiteral("Обновление завершено.\r\rПерезапустите программу."));
        return true;
    }
    return false;
}

void TUpdateProgram::ImportOldRegistry() {
    const QString oldFile = AppPaths::inFolder(QStringLiteral("fb_util.dll"));
    // Runs only on a Master that still has the old file in its program folder.
    if (!QFileInfo::exists(oldFile) || !m_ds.IsMaster())
        return;
    const bool wasConnected = m_master.Connected();
    const QString registryName = m_master.dbMaster().databaseName();
    if (!wasConnected)
        m_master.dbMaster().connect();
    try {
        // Only an empty current registry is filled, so running the update again does not duplicate
        // entries.
        if (m_master.ReadStoreListUnsorted().isEmpty()) {
            m_master.Reconnect(oldFile);
            QVector<TStoreEntry> rows;
            {
                db::Transaction t(m_master.dbMaster());
                db::Query q(m_master.dbMaster(), t);
                q.setSql(QStringLiteral("SELECT DBCAPTION,DBPATH FROM DATABASES"));
                for (q.open(); !q.eof(); q.next())
                    rows.push_back(TStoreEntry{0, q.asString(QStringLiteral("DBCAPTION")), q.asString(QStringLiteral("DBPATH"))});
            }
            // Reconnects to the registry's path in the program folder, which may differ from the
            // saved registryName.
            m_master.Reconnect(AppPaths::inFolder(QString::fromLatin1(TdtmdlMaster::RegistryFileName)));
            db::Transaction t(m_master.dbMaster());
            db::TransactionGuard guard(t);
            db::Query ins(m_master.dbMaster(), t);
            ins.setSql(QStringList{QStringLiteral("INSERT INTO DATABASES (PRKEY, DBCAPTION, DBPATH)"),
                                   QStringLiteral("VALUES (GEN_ID(DATABASES_PRKEY_GEN,1), :DBCAPTION, :DBPATH)")});
            for (const TStoreEntry &e : rows) {
                ins.setParam(QStringLiteral("DBCAPTION"), e.DBCaption);
                ins.setParam(QStringLiteral("DBPATH"), e.DBPath);
                ins.execute();
            }
            guard.commit();
        }
    } catch (...) {
        // On any error the connection is set back to its earlier name and state, and the error is
        // rethrown.
        m_master.Disconnect();
        m_master.dbMaster().setDatabaseName(registryName);
        if (wasConnected)
            m_master.dbMaster().connect();
        throw;
    }
    m_master.Disconnect();
    m_master.dbMaster().setDatabaseName(registryName);
    if (wasConnected)
        m_master.dbMaster().connect();
}

void TUpdateProgram::UpdateStores(bool iflgAllDatabases, qint64 iStartVersion) {
    // The list is read once, before any store is switched to.
    const QVector<TStoreEntry> rows = m_master.ReadStoreListUnsorted();
    for (const TStoreEntry &row : rows) {
        // Without iflgAllDatabases the body runs once, on the store m_ds already has open, and
        // only if the registry has at least one row.
        if (iflgAllDatabases)
            m_ds.Switch2Store(row.DBPath);
        TUpdateCommands commands;
        commands.RegisterUpdateCommands(m_ds, m_ui);
        commands.ExecUpdateCommands(iStartVersion);
        // The store is stamped with the required version after its commands have run.
        TfrmOptions::WriteStoreOption(m_ds, key::StoreVersion, TdtmdlDataStoreProto::RequiredStoreVersion());
        if (!iflgAllDatabases)
            return;
        // Each store is closed before the next Switch2Store.
        m_ds.dbMain().disconnect();
    }
}

void TUpdateProgram::SaveProgramVersion() {
    m_ds.IniFile().setValue(key::ProgramVersion, TdtmdlDataStoreProto::GetVersion());
    // NoStartupDialog is reset to 0 together with the new version.
    m_ds.IniFile().setValue(key::NoStartupDialog, 0);
    m_ds.IniFile().sync();
}

} // namespace kelbra
