// Registered stores: stores, create-store, open, backup, restore, update-program.
#include "CliInteraction.h"
#include "CliStore.h"
#include "options/Options.h"
#include "store/Backup.h"
#include "store/NewStore.h"
#include "store/ProgramUpdate.h"
#include "store/Startup.h"
#include "store/StoredKeys.h"
#include "users/Logon.h"

#include <QFileInfo>

namespace kelbra::cli {
namespace {

int stores(Args &args) {
    args.expectEnd();
    StoreSession ds;
    CliInteraction ui;
    StoreRegistry master(ds, ui);
    master.create();
    const auto list = master.loadStoreList();
    for (int i = 0; i < list.size(); ++i)
        out() << (i + 1) << '\t' << list[i].listCaption() << '\t' << list[i].DBPath << '\n';
    return 0;
}

int createStore(Args &args) {
    const QString caption =
        args.option(QStringLiteral("caption")).value_or(QStringLiteral("Новая база данных"));
    args.expectEnd();
    StoreSession ds;
    CliInteraction ui;
    StoreRegistry master(ds, ui);
    master.create();
    const QString file = userCreateDB(ds, master, ui, caption, 0, false);
    out() << file << '\n';
    return 0;
}

int open(Args &args) {
    const auto number = args.option(QStringLiteral("store"));
    if (!number)
        throw UsageError{QStringLiteral("--store N is required")};
    args.expectEnd();
    StoreSession ds;
    CliInteraction ui;
    ui.answer = MsgButton::Ok;
    StoreStartup start(ds, ui);
    start.showUpdateWindow = [](StoreRegistry &) {
        throw KelbraError(
            QStringLiteral("Версия программы изменилась: выполните kelbra-cli update-program."));
    };
    start.showStoreList = [](StoreRegistry &, QVector<StoreEntry> &, bool) { return -1; };
    start.logon = [&] {
        // The program's own logon, with no one to ask: it goes through only where the program's
        // would not show its dialog (no visible user, or the only one without a password).
        if (!UserLogon(ds, ui).logon(nullptr)) {
            ui.message(
                QString(),
                QStringLiteral("Вход без пароля невозможен: нужен единственный пользователь без пароля."),
                MsgIcon::Error);
            return false;
        }
        return true;
    };
    const StartResult r = start.run({QStringLiteral("B") + *number});
    if (r != StartResult::Ready)
        return 1;
    out() << ds.DataBaseCaption << '\t' << options::readStoreOption(ds, key::StoreVersion) << '\n';
    ds.saveUserParamString();
    closeAndBackup(ds, ui);
    return 0;
}

std::optional<BackupType> kindOf(const QString &k) {
    for (BackupType t : {BackupType::btReserv, BackupType::btYesterday, BackupType::btWeek})
        if (backupKindFolder(t).compare(k, Qt::CaseInsensitive) == 0)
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
        ds->disconnect();
        backupDB(*ds, watch, backupKindFolder(*t), *t, false, conn);
    } else {
        closeAndBackup(*ds, watch);
    }
    return watch.failed ? 1 : 0;
}

int restore(Args &args) {
    StoreSession ds;
    auto ref = storeFromArgs(ds, args);
    if (!ref)
        throw UsageError{QStringLiteral("--store N is required")};
    const auto kind = args.option(QStringLiteral("kind"));
    args.expectEnd();
    const auto t = kind ? kindOf(*kind) : std::nullopt;
    if (!t)
        throw UsageError{QStringLiteral("--kind is Reserv, Yesterday or Week")};
    const QString copy = backupFilePath(ref->entry.DBPath, backupKindFolder(*t));
    FailureWatch watch;
    if (!QFileInfo::exists(copy))
        throw KelbraError(QStringLiteral("Копия не найдена: %1").arg(copy));
    restoreDB(ds, watch, ref->entry.DBPath, backupKindFolder(*t));
    return watch.failed ? 1 : 0;
}

int updateProgram(Args &args) {
    args.expectEnd();
    StoreSession ds;
    CliInteraction ui;
    StoreRegistry master(ds, ui);
    master.create();
    ProgramUpdate update(ds, master, ui);
    update.updateDB(true, true, update.startVersionFromSettings());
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
