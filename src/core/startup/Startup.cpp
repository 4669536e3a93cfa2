/*
 * Walks the startup steps in a fixed order and reports where it stopped as a StartResult. The
 * steps are the connection check, server setup or login, the registry, the program version check,
 * store selection, backup copies, connection, the store version check and logon. Each UI step is
 * an optional callback. A missing offerServerSetup counts as not done, a missing askServerLogin
 * stops the start, and a missing logon lets it through.
 */
#include "startup/Startup.h"

#include "db/DbError.h"
#include "startup/ProgramUpdate.h"
#include "store/Backup.h"
#include "store/MasterSetup.h"
#include "store/StoreOptions.h"
#include "store/StoreSession.h"
#include "store/StoredKeys.h"
#include "util/AppPaths.h"
#include "util/ErrorText.h"
#include "util/Errors.h"
#include "util/Interaction.h"

#include <QFileInfo>

namespace kelbra {

// An unlisted mode value gives an empty line.
QString StoreStartup::modeLine(WorkingMode m) {
    switch (m) {
    case WorkingMode::Standalone:
        return QStringLiteral("Программа работает в однопользовательском режиме.");
    case WorkingMode::Master:
        return QStringLiteral("Программа работает в режиме Мастера.");
    case WorkingMode::Client:
        return QStringLiteral("Программа работает в режиме Клиента.");
    }
    return QString();
}

StartResult StoreStartup::run(const QStringList &args) {
    // 2. A module saved with an open connection would hide a wrong store.
    if (m_ds.dbMain().connected())
        throw KelbraError(QStringLiteral(
            "Database already connected!\rCheck Active property of dtmdlDataStoreProto.dbMain!"));
    // A Master not set up, or one still on SYSDBA, is offered the server setup; a Client logs on
    // to the server before anything of it is read.
    if (masterSetupWanted(m_ds)) {
        // A Master already set up but still on SYSDBA may decline; only one that is not set up at
        // all must accept.
        const bool required = m_ds.serverAccess() == ServerAccess::NotSetUp;
        const bool done = offerServerSetup && offerServerSetup(required);
        if (required && !done)
            throw UserError(masterNotSetUpText());
    }
    if (m_ds.mode() == WorkingMode::Client && m_ds.serverAccess() == ServerAccess::NotSetUp) {
        // A missing callback counts as a refused login.
        if (!askServerLogin || !askServerLogin())
            return StartResult::Stopped;
    }
    // 4. The registry; its errors are shown by the caller and end the start.
    m_master = std::make_unique<StoreRegistry>(m_ds, m_ui);
    m_master->create();
    // 5.
    if (showModeLine)
        showModeLine(modeLine(m_ds.mode()));
    // 6.
    if (!m_master->connected() && !m_master->Is_gds32dll_Local)
        return StartResult::Stopped;
    if (m_master->dbMaster().databaseName().isEmpty())
        return StartResult::Stopped;
    // 7.
    const QString curr = m_ds.iniFile().value(key::ProgramVersion).toString();
    // Any difference from the recorded version, older or newer, opens the update window instead of
    // a store.
    if (curr != StoreSession::getVersion()) {
        if (showUpdateWindow)
            showUpdateWindow(*m_master);
        return StartResult::UpdateShown;
    }
    // 8.
    StoreSelection select(m_ds, *m_master, m_ui);
    select.showList = showStoreList;
    select.createNewDB = createNewDB;
    const StoreChoice choice = select.selectDB(args);
    if (!choice.Chosen)
        return StartResult::NoStore;
    m_ds.DataBaseCaption = choice.caption;
    // 9. Copies that do not exist yet, silently; reading a flag already connects.
    m_ds.dbMain().setDatabaseName(choice.ConnectionString);
    m_ds.dbMain().setParams(m_ds.connectionParams());
    // Runs for each of the three kinds. A flag that reads off skips the kind, and so does a copy
    // that already exists. connect() runs every pass because a standalone backup disconnects m_ds.
    const BackupType kinds[3] = {BackupType::btReserv, BackupType::btYesterday, BackupType::btWeek};
    for (BackupType k : kinds) {
        bool on = true;
        try {
            m_ds.dbMain().connect();
            on = k == BackupType::btReserv      ? options::getReservBackupFlag(m_ds)
                 : k == BackupType::btYesterday ? options::getYesterdayBackupFlag(m_ds)
                                                : options::getWeekBackupFlag(m_ds);
        } catch (const std::exception &) {
            on = true; // a flag that cannot be read is on
        }
        if (!on)
            continue;
        const QString storePath = backupStorePath(m_ds, choice.ConnectionString);
        if (QFileInfo::exists(backupFilePath(storePath, backupKindFolder(k))))
            continue;
        // The embedded engine holds the file while we are attached: copy with it released.
        if (m_ds.isStandalone())
            m_ds.disconnect();
        backupDB(m_ds, m_ui, backupKindFolder(k), k, true, choice.ConnectionString);
    }
    // 10.
    try {
        m_ds.dbMain().connect();
    } catch (const std::exception &e) {
        m_ui.information(QStringLiteral("Не удалось подключиться к базе данных."));
        m_ui.information(QStringLiteral("Возникла ошибка:\r\r") + errorText(e));
        return StartResult::Stopped;
    }
    // 11.
    const QString required = StoreSession::requiredStoreVersion();
    QString dbVersion;
    try {
        // Only a refused permission under a user login ends the start with a message; every other
        // database error propagates to the caller.
        dbVersion = options::readStoreOption(m_ds, key::StoreVersion);
    } catch (const db::DbError &e) {
        // A server login that is no user of this store has no grants in it: the first read says so.
        if (m_ds.serverAccess() != ServerAccess::UserLogin || !e.isPermissionRefused())
            throw;
        m_ui.information(notAStoreUserText(m_ds.serverLogin()));
        return StartResult::Ended;
    }
    // A store with no version stamp is taken as current and stamped with the required one.
    if (dbVersion.isEmpty()) {
        options::writeStoreOption(m_ds, key::StoreVersion, required);
        dbVersion = required;
    }
    // 12.
    if (!m_ds.isMaster() && dbVersion != required) {
        m_ui.information(QStringLiteral("Несовместимая версия базы данных!\rТекущая версия базы данных: ") +
                         dbVersion + QStringLiteral("\rДля работы требуется версия: ") + required +
                         QStringLiteral("\r\rНадо провести обновление программы на Мастере или Клиенте!"));
        return StartResult::Ended;
    }
    // 13.
    if (m_ds.isMaster() && dbVersion != required) {
        const qint64 storeNumber = StoreSession::versionNumber(dbVersion);
        // A store numbered above the program's required version needs a newer program and is never
        // downgraded.
        if (StoreSession::versionNumber(required) < storeNumber) {
            m_ui.information(
                QStringLiteral("ВНИМАНИЕ!!!  Неверная версия программы!\r\rВерсия программы: ") + required +
                QStringLiteral("\r\rДля работы с базой данных необходима версия: ") + dbVersion +
                QStringLiteral("\r\rРабота с программой запрещена!!!\r\rДля возобновления работы обновите "
                               "программу до версии: ") +
                dbVersion);
            return StartResult::Ended;
        }
        const MsgButton answer =
            m_ui.question(QStringLiteral("Ошибка"),
                          QStringLiteral("Неверная версия базы данных!\rВерсия базы данных: ") + dbVersion +
                              QStringLiteral("\rНеобходима версия: ") + required +
                              QStringLiteral("\r\rПроводить обновление базы данных?"),
                          MsgIcon::Warning, int(MsgButton::Ok) | int(MsgButton::Cancel), MsgButton::Ok);
        if (answer != MsgButton::Ok)
            return StartResult::Ended;
        // The upgrade goes through the callback when there is one; otherwise ProgramUpdate updates
        // only this store and asks for a restart. Either way the start ends.
        if (upgradeOpenStore) {
            upgradeOpenStore(*m_master, storeNumber);
        } else {
            ProgramUpdate update(m_ds, *m_master, m_ui);
            update.updateDB(false, true, storeNumber);
        }
        return StartResult::Ended;
    }
    // 14.
    m_ds.UserID = 0;
    if (logon && !logon())
        return StartResult::Ended;
    return StartResult::Ready;
}

} // namespace kelbra
