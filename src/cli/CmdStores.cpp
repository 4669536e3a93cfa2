// Registered stores: stores, create-store, open, backup, restore, update-program.
#include "CliInteraction.h"
#include "CliStore.h"
#include "db/Query.h"
#include "options/Options.h"
#include "store/Backup.h"
#include "store/NewStore.h"
#include "store/ProgramUpdate.h"
#include "store/Startup.h"
#include "users/Logon.h"
#include "store/StoredKeys.h"

#include <QFileInfo>

namespace kelbra::cli {
namespace {

int stores(Args &args) {
    args.expectEnd();
    TdtmdlDataStoreProto ds;
    CliInteraction ui;
    TdtmdlMaster master(ds, ui);
    master.Create();
    const auto list = master.LoadStoreList();
    for (int i = 0; i < list.size(); ++i)
        out() << (i + 1) << '\t' << list[i].ListCaption() << '\t' << list[i].DBPath << '\n';
    return 0;
}

int createStore(Args &args) {
    const QString caption = args.option(QStringLiteral("caption")).value_or(QStringLiteral("Новая база данных"));
    args.expectEnd();
    TdtmdlDataStoreProto ds;
    CliInteraction ui;
    TdtmdlMaster master(ds, ui);
    master.Create();
    const QString file = UserCreateDB(ds, master, ui, caption, 0, false);
    out() << file << '\n';
    return 0;
}

int open(Args &args) {
    const auto number = args.option(QStringLiteral("store"));
    if (!number)
        throw UsageError{QStringLiteral("--store N is required")};
    args.expectEnd();
    TdtmdlDataStoreProto ds;
    CliInteraction ui;
    ui.answer = MsgButton::Ok;
    TStoreStartup start(ds, ui);
    start.showUpdateWindow = [](TdtmdlMaster &) {
        throw KelbraError(QStringLiteral("Версия программы изменилась: выполните kelbra-cli update-program."));
    };
    start.showStoreList = [](TdtmdlMaster &, QVector<TStoreEntry> &, bool) { return -1; };
    start.logon = [&] {
        // The program's own logon, with no one to ask: it goes through only where the program's
        // would not show its dialog (no visible user, or the only one without a password).
        if (!TUserLogon(ds, ui).Logon(nullptr)) {
            ui.message(QString(), QStringLiteral("Вход без пароля невозможен: нужен единственный пользователь без пароля."),
                       MsgIcon::Error);
            return false;
        }
        return true;
    };
    const TStartResult r = start.Run({QStringLiteral("B") + *number});
    if (r != TStartResult::Ready)
        return 1;
    out() << ds.DataBaseCaption << '\t' << TfrmOptions::ReadStoreOption(ds, key::StoreVersion) << '\n';
    ds.SaveUserParamString();
    CloseAndBackup(ds, ui);
    return 0;
}

std::optional<TBackupType> kindOf(const QString &k) {
    for (TBackupType t : {TBackupType::btReserv, TBackupType::btYesterday, TBackupType::btWeek})
        if (BackupKindFolder(t).compare(k, Qt::CaseInsensitive) == 0)
            return t;
    return std::nullopt;
}

int backup(Args &args) {
    auto ds = openStore(args);
    const auto kind = args.option(QStringLiteral("kind"));
    args.expectEnd();
    FailureWatch watch;
    if (kind) {
        const auto t = kindOf(*kind);
        if (!t)
            throw UsageError{QStringLiteral("--kind is Reserv, Yesterday or Week")};
        const QString conn = ds->dbMain().databaseName();
        ds->dbMain().disconnect();
        BackupDB(*ds, watch, BackupKindFolder(*t), *t, false, conn);
    } else {
        CloseAndBackup(*ds, watch);
    }
    return watch.failed ? 1 : 0;
}

int restore(Args &args) {
    TdtmdlDataStoreProto ds;
    auto ref = storeFromArgs(ds, args);
    if (!ref)
        throw UsageError{QStringLiteral("--store N is required")};
    const auto kind = args.option(QStringLiteral("kind"));
    args.expectEnd();
    const auto t = kind ? kindOf(*kind) : std::nullopt;
    if (!t)
        throw UsageError{QStringLiteral("--kind is Reserv, Yesterday or Week")};
    const QString copy = BackupFilePath(ref->entry.DBPath, BackupKindFolder(*t));
    FailureWatch watch;
    if (!QFileInfo::exists(copy))
        throw KelbraError(QStringLiteral("Копия не найдена: %1").arg(copy));
    RestoreDB(ds, watch, ref->entry.DBPath, BackupKindFolder(*t));
    return watch.failed ? 1 : 0;
}

int updateProgram(Args &args) {
    args.expectEnd();
    TdtmdlDataStoreProto ds;
    CliInteraction ui;
    TdtmdlMaster master(ds, ui);
    master.Create();
    TUpdateProgram update(ds, master, ui);
    update.UpdateDB(true, true, update.StartVersionFromSettings());
    return 0;
}

Registration r1("stores", "stores", stores);
Registration r2("create-store", "create-store [--caption TEXT]", createStore);
Registration r3("open", "open --store N", open);
Registration r4("backup", "backup --db FILE|--store N [--kind Reserv|Yesterday|Week]", backup);
Registration r5("restore", "restore --store N --kind Reserv|Yesterday|Week", restore);
Registration r6("update-program", "update-program", updateProgram);

} // namespace
} // namespace kelbra::cli
