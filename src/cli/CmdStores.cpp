// Registered stores: stores, create-store, open, backup, restore, maintain, update-program.
#include "CliInteraction.h"
#include "CliStore.h"
#include "options/Options.h"
#include "startup/ProgramUpdate.h"
#include "startup/Startup.h"
#include "store/Backup.h"
#include "store/Maintenance.h"
#include "store/MasterSetup.h"
#include "store/NewStore.h"
#include "store/StoredKeys.h"
#include "users/Logon.h"
#include "util/ErrorText.h"

#include <QFile>
#include <QFileInfo>

namespace kelbra::cli {
namespace {

int stores(Args &args) {
    args.expectEnd();
    StoreSession ds;
    applyLogin(ds, args);
    CliInteraction ui;
    StoreRegistry master(ds, ui);
    master.create();
    // The store list is loaded after create() has been called on the registry.
    const auto list = master.loadStoreList();
    for (int i = 0; i < list.size(); ++i)
        out() << (i + 1) << '\t' << list[i].listCaption() << '\t' << list[i].DBPath << '\n';
    return 0;
}

int createStore(Args &args) {
    // Without --caption the new store gets the fixed default caption. The path returned by
    // userCreateDB is what gets printed.
    const QString caption =
        args.option(QStringLiteral("caption")).value_or(QStringLiteral("Новая база данных"));
    args.expectEnd();
    StoreSession ds;
    applyLogin(ds, args);
    CliInteraction ui;
    StoreRegistry master(ds, ui);
    master.create();
    const QString file = userCreateDB(ds, master, ui, caption, 0, false);
    out() << file << '\n';
    return 0;
}

int open(Args &args) {
    const auto number = args.option(QStringLiteral("store"));
    // --store is checked by hand, so a missing one gives this message rather than the generic one
    // from required.
    if (!number)
        throw UsageError{QStringLiteral("--store N is required")};
    args.expectEnd();
    StoreSession ds;
    applyLogin(ds, args);
    CliInteraction ui;
    // Every question the startup asks is answered with Ok, since no one is at the console to
    // answer it.
    ui.answer = MsgButton::Ok;
    StoreStartup start(ds, ui);
    // A changed program version stops the run with an error instead of showing the update window,
    // and points to update-program.
    start.showUpdateWindow = [](StoreRegistry &) {
        throw KelbraError(
            QStringLiteral("Версия программы изменилась: выполните kelbra-cli update-program."));
    };
    // The store-list window is replaced by a hook that always returns -1.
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
    // The store number is passed as one startup argument prefixed with B; for example, --store 2
    // becomes B2. Any result other than Ready exits 1 with nothing printed.
    const StartResult r = start.run({QStringLiteral("B") + *number});
    if (r != StartResult::Ready)
        return 1;
    // Only after a ready start are the caption and store version printed, tab-separated. User
    // parameters are then saved before closeAndBackup closes the session.
    out() << ds.DataBaseCaption << '\t' << options::readStoreOption(ds, key::StoreVersion) << '\n';
    ds.saveUserParamString();
    closeAndBackup(ds, ui);
    return 0;
}

// The text is compared case-insensitively with the folder name of each of the three kinds, in
// turn. Text matching none of them gives nullopt, which callers turn into a usage error.
std::optional<BackupType> kindOf(const QString &k) {
    for (BackupType t : {BackupType::btReserv, BackupType::btYesterday, BackupType::btWeek})
        if (backupKindFolder(t).compare(k, Qt::CaseInsensitive) == 0)
            return t;
    return std::nullopt;
}

// One line per kind of copy: made now, left as it was, or missing.
void printCopies(const QString &storePath, const QVector<QDateTime> &before) {
    // The kinds are in the same order that backup() used to fill `before`, because before[i] is
    // matched by index. An invalid time now means no copy exists; a time differing from the
    // earlier one means the copy was just made.
    const BackupType kinds[3] = {BackupType::btReserv, BackupType::btYesterday, BackupType::btWeek};
    for (int i = 0; i < 3; ++i) {
        const QString kind = backupKindFolder(kinds[i]);
        const QDateTime now = backupCopyTime(storePath, kind);
        const QString file = backupFilePath(storePath, kind);
        if (!now.isValid())
            out() << kind << QStringLiteral(": копии нет\n");
        else if (now != before[i])
            out() << kind << QStringLiteral(": копия создана ") << backupTimeText(now) << '\t' << file
                  << '\n';
        else
            out() << kind << QStringLiteral(": копия от ") << backupTimeText(now)
                  << QStringLiteral(" не менялась\t") << file << '\n';
    }
}

int backup(Args &args) {
    auto ds = openStore(args);
    const auto kind = args.option(QStringLiteral("kind"));
    args.expectEnd();
    // The connection name is captured while the session is still connected, since the named-kind
    // path disconnects before backing up.
    const QString conn = ds->dbMain().databaseName();
    const QString storePath = backupStorePath(*ds, conn);
    // Each kind's copy time is recorded before backing up, so printCopies can tell a new copy from
    // an untouched one.
    QVector<QDateTime> before;
    for (BackupType t : {BackupType::btReserv, BackupType::btYesterday, BackupType::btWeek})
        before << backupCopyTime(storePath, backupKindFolder(t));
    FailureWatch watch;
    if (kind) {
        const auto t = kindOf(*kind);
        if (!t)
            throw UsageError{QStringLiteral("--kind is Reserv, Yesterday or Week")};
        // With --kind, only that one copy is made, from the saved connection name, after
        // disconnecting. Without --kind, closeAndBackup closes the session and does its own
        // backup.
        ds->disconnect();
        backupDB(*ds, watch, backupKindFolder(*t), *t, false, conn);
    } else {
        closeAndBackup(*ds, watch);
    }
    printCopies(storePath, before);
    // A failure seen by the watch gives exit 1, although the copy lines are still printed.
    return watch.failed ? 1 : 0;
}

int restore(Args &args) {
    StoreSession ds;
    // The session is not connected to the store. storeFromArgs only resolves the registered entry
    // whose DBPath the copy is restored to.
    applyLogin(ds, args);
    auto ref = storeFromArgs(ds, args);
    if (!ref)
        throw UsageError{QStringLiteral("--store N is required")};
    const auto kind = args.option(QStringLiteral("kind"));
    args.expectEnd();
    // A missing --kind and an unrecognised one both end in the same usage error.
    const auto t = kind ? kindOf(*kind) : std::nullopt;
    if (!t)
        throw UsageError{QStringLiteral("--kind is Reserv, Yesterday or Week")};
    const QString folder = backupKindFolder(*t);
    const QDateTime when = backupCopyTime(ref->entry.DBPath, folder);
    // The copy's time and file are shown only when a copy of that kind exists. The output is
    // flushed so this line is written before restoreFromCopy runs.
    if (when.isValid())
        out() << QStringLiteral("Копия от ") << backupTimeText(when) << '\t'
              << backupFilePath(ref->entry.DBPath, folder) << '\n';
    out().flush();
    const StoreOutcome r = restoreFromCopy(ds, ref->entry.DBPath, ref->entry.listCaption(), folder);
    if (!r.ok)
        throw KelbraError(r.text);
    out() << displayText(r.text) << '\n';
    return 0;
}

// Validation and sweep; with --rebuild the store is then rebuilt by backup and restore and
// checked again. Exit 1 when the last validation found errors or a step failed.
int maintain(Args &args) {
    const bool rebuild = args.flag(QStringLiteral("rebuild"));
    auto ds = openStore(args);
    args.expectEnd();
    // The connection name is kept and the session disconnected before maintainStore, which is
    // given only that name.
    const QString conn = ds->dbMain().databaseName();
    ds->disconnect();
    MaintenanceReport report = maintainStore(*ds, conn);
    out() << displayText(report.text()) << '\n';
    out().flush();
    if (rebuild) {
        const RebuildSizes sizes = rebuildStore(*ds, backupStorePath(*ds, conn));
        out() << displayText(rebuildText(sizes)) << '\n';
        // report.check is replaced by the post-rebuild validation, so the exit code reflects the
        // rebuilt store, not the first check.
        report.check = validateStore(*ds, conn);
        out() << displayText(QStringLiteral("После перестройки. ") + report.check.text()) << '\n';
    }
    // Exit 1 if the last validation found errors or the sweep did not complete; otherwise 0.
    return report.check.errors > 0 || !report.swept ? 1 : 0;
}

int updateProgram(Args &args) {
    args.expectEnd();
    StoreSession ds;
    applyLogin(ds, args);
    CliInteraction ui;
    StoreRegistry master(ds, ui);
    master.create();
    ProgramUpdate update(ds, master, ui);
    // The program update runs over the registry with both flags set, starting from the version
    // recorded in settings.
    update.updateDB(true, true, update.startVersionFromSettings());
    return 0;
}

int masterSetup(Args &args) {
    const QString server = args.required(QStringLiteral("server"));
    const QString file = args.required(QStringLiteral("sysdba-password-file"));
    args.expectEnd();
    // The SYSDBA password comes from a file (Debian keeps the server's in
    // /etc/firebird/3.0/SYSDBA.password), never from the command line.
    const QString sysdba = readSysdbaPasswordFile(file);
    StoreSession ds;
    const MasterSetupResult r = setUpMaster(ds, server, sysdba);
    // One tab-separated line each for the login and the password file, then one "granted" line per
    // store. Warnings go to stderr and do not change the exit code.
    out() << "login\t" << r.login << '\n' << "password-file\t" << r.passwordFile << '\n';
    for (const QString &s : r.stores)
        out() << "granted\t" << s << '\n';
    for (const QString &w : r.warnings)
        err() << displayText(w) << '\n';
    if (r.forgotSysdbaPassword)
        err() << displayText(QStringLiteral(
                     "Пароль SYSDBA удалён из kelbra.ini. Удалите его и из kelbra.ini Клиентов и смените "
                     "пароль SYSDBA на сервере: Клиенты входят под своими пользователями."))
              << '\n';
    return 0;
}

// Declaration order does not matter: usage() lists commands in the std::map's name order.
Registration r8("master-setup", "master-setup --server HOST[/PORT] --sysdba-password-file FILE", masterSetup);
Registration r1("stores", "stores", stores);
Registration r2("create-store", "create-store [--caption TEXT]", createStore);
Registration r3("open", "open --store N", open);
Registration r4("backup", "backup --db FILE|--store N [--kind Reserv|Yesterday|Week]", backup);
Registration r5("restore", "restore --store N --kind Reserv|Yesterday|Week", restore);
Registration r6("update-program", "update-program", updateProgram);
Registration r7("maintain", "maintain --db FILE|--store N [--rebuild]", maintain);

} // namespace
} // namespace kelbra::cli
