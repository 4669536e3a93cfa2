/*
 * Runs the start sequence for one store in numbered steps and returns how it ended as a
 * TStartResult. It creates the registry connection and stops when the registry is unreachable. A
 * changed program version goes to the update window. Otherwise the user picks a store, missing
 * backup copies are made and the store is connected. The store's version is then compared with the
 * required one, and on a Master the store may be upgraded. Optional callbacks supply the shell's
 * windows: unset ones are skipped, except upgradeOpenStore, whose absence runs TUpdateProgram
 * directly.
 */
#include "store/Startup.h"

#include "db/DbError.h"
#include "options/Options.h"
#include "store/Backup.h"
#include "store/DataStore.h"
#include "store/ProgramUpdate.h"
#include "util/AppPaths.h"
#include "util/ErrorText.h"
#include "util/Errors.h"
#include "util/Interaction.h"
#include "store/StoredKeys.h"

#include <QFileInfo>

namespace kelbra {

QString TStoreStartup::ModeLine(WorkingMode m) {
    switch (m) {
    case WorkingMode::Standalone: return QStringLiteral("Программа работает в однопользовательском режиме.");
    case WorkingMode::Master: return QStringLiteral("Программа работает в режиме Мастера.");
    case WorkingMode::Client: return QStringLiteral("Программа работает в режиме Клиента.");
    }
    // Reached only for a mode value outside the three cases.
    return QString();
}

TStartResult TStoreStartup::Run(const QStringList &args) {
    // 2. A module saved with an open connection would hide a wrong store.
    if (m_ds.dbMain().connected())
        throw KelbraError(QStringLiteral(
            "Database already connected!\rCheck Active property of dtmdlDataStoreProto.dbMain!"));
    // 4. The registry; its errors are shown by the caller and end the start.
    m_master = std::make_unique<TdtmdlMaster>(m_ds, m_ui);
    m_master->Create();
    // 5.
    if (showModeLine)
        showModeLine(ModeLine(m_ds.Mode()));
    // 6.
    if (!m_master->Connected() && !m_master->Is_gds32dll_Local)
        return TStartResult::Stopped;
    // An empty name means a Client cancelled the folder request.
    if (m_master->dbMaster().databaseName().isEmpty())
        return TStartResult::Stopped;
    // 7.
    const QString curr = m_ds.IniFile().value(key::ProgramVersion).toString();
    // Any difference stops the start, whether the setting is older, newer or missing, as on a
    // first installation.
    if (curr != TdtmdlDataStoreProto::GetVersion()) {
        if (showUpdateWindow)
            showUpdateWindow(*m_master);
        return TStartResult::UpdateShown;
    }
    // 8.
    TSelectStore select(m_ds, *m_master, m_ui);
    select.showList = showStoreList;
    select.createNewDB = createNewDB;
    const TStoreChoice choice = select.SelectDB(args);
    if (!choice.Chosen)
        return TStartResult::NoStore;
    m_ds.DataBaseCaption = choice.Caption;
    // 9. Copies that do not exist yet, silently; reading a flag already connects.
    m_ds.dbMain().setDatabaseName(choice.ConnectionString);
    m_ds.dbMain().setParams(m_ds.ConnectionParams());
    const TBackupType kinds[3] = {TBackupType::btReserv, TBackupType::btYesterday, TBackupType::btWeek};
    for (TBackupType k : kinds) {
        // Each kind starts on, and it stays on when the store or its flag cannot be read.
        bool on = true;
        try {
            m_ds.dbMain().connect();
            // The nested choice picks the options flag that matches the copy's kind.
            on = k == TBackupType::btReserv    ? TfrmOptions::GetReservBackupFlag(m_ds)
                 : k == TBackupType::btYesterday ? TfrmOptions::GetYesterdayBackupFlag(m_ds)
                                                 : TfrmOptions::GetWeekBackupFlag(m_ds);
        } catch (const std::exception &) {
            on = true; // a flag that cannot be read is on
        }
        if (!on)
            continue;
        const QString storePath = BackupStorePath(m_ds, choice.ConnectionString);
        // A copy whose file already exists is not made again.
        if (QFileInfo::exists(BackupFilePath(storePath, BackupKindFolder(k))))
            continue;
        // The embedded engine holds the file while we are attached: copy with it released.
        if (m_ds.IsStandalone())
            m_ds.dbMain().disconnect();
        BackupDB(m_ds, m_ui, BackupKindFolder(k), k, true, choice.ConnectionString);
    }
    // 10.
    try {
        // Connects again after the copies, because a standalone store was released for them.
        m_ds.dbMain().connect();
    } catch (const std::exception &e) {
        m_ui.information(QStringLiteral("Не удалось подключиться к базе данных."));
        m_ui.information(QStringLiteral("Возникла ошибка:\r\r") + ErrorText(e));
        return TStartResult::Stopped;
    }
    // 11.
    const QString required = TdtmdlDataStoreProto::RequiredStoreVersion();
    QString dbVersion = TfrmOptions::ReadStoreOption(m_ds, key::StoreVersion);
    // A store with no recorded version is stamped with the required one and passes the checks
    // below.
    if (dbVersion.isEmpty()) {
        TfrmOptions::WriteStoreOption(m_ds, key::StoreVersion, required);
        dbVersion = required;
    }
    // 12.
    if (!m_ds.IsMaster() && dbVersion != required) {
        m_ui.information(QStringLiteral("Несовместимая версия базы данных!\rТекущая версия базы данных: ") + dbVersion +
                         QStringLiteral("\rДля работы требуется версия: ") + required +
                         QStringLiteral("\r\rНадо провести обновление программы на Мастере или Клиенте!"));
        return TStartResult::Ended;
    }
    // 13.
    if (m_ds.IsMaster() && dbVersion != required) {
        const qint64 storeNumber = TdtmdlDataStoreProto::VersionNumber(dbVersion);
        // A store stamped with a higher version number than the program's own is refused, and the
        // program ends.
        if (TdtmdlDataStoreProto::VersionNumber(required) < storeNumber) {
            m_ui.information(QStringLiteral("ВНИМАНИЕ!!!  Неверная версия программы!\r\rВерсия программы: ") + required +
                             QStringLiteral("\r\rДля работы с базой данных необходима версия: ") + dbVersion +
                             QStringLiteral("\r\rРабота с программой запрещена!!!\r\rДля возобновления работы обновите "
                                            "программу до версии: ") +
                             dbVersion);
            return TStartResult::Ended;
        }
        const MsgButton answer = m_ui.question(
            QStringLiteral("Ошибка"),
            QStringLiteral("Неверная версия базы данных!\rВерсия базы данных: ") + dbVersion +
                QStringLiteral("\rНеобходима версия: ") + required + QStringLiteral("\r\rПроводить обновление базы данных?"),
            MsgIcon::Warning, int(MsgButton::Ok) | int(MsgButton::Cancel), MsgButton::Ok);
        if (answer != MsgButton::Ok)
            return TStartResult::Ended;
        if (upgradeOpenStore) {
            // The store's own number is passed as the start version, so the update commands run
            // from there.
            upgradeOpenStore(*m_master, storeNumber);
        } else {
            TUpdateProgram update(m_ds, *m_master, m_ui);
            // Upgrades only the open store and shows the restart message. The start ends
            // afterwards in either branch.
            update.UpdateDB(false, true, storeNumber);
        }
        return TStartResult::Ended;
    }
    // 14.
    m_ds.UserID = 0;
    if (logon && !logon())
        return TStartResult::Ended;
    return TStartResult::Ready;
}

} // namespace kelbra
