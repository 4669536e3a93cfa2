/*
 * Turns a command's --store or --db option into a connected StoreSession. openStore applies any
 * --user login first, then asks storeFromArgs, which reads the registry through its own
 * CliInteraction and picks the Nth entry. --db is read only when --store is absent; a session is
 * returned only after connect has been called.
 */
#include "CliStore.h"

#include "CliInteraction.h"

namespace kelbra::cli {

std::optional<StoreRef> storeFromArgs(StoreSession &ds, Args &args) {
    const auto number = args.option(QStringLiteral("store"));
    if (!number)
        return std::nullopt;
    bool ok = false;
    const int n = number->toInt(&ok);
    if (!ok)
        throw UsageError{QStringLiteral("--store takes a number")};
    CliInteraction ui;
    StoreRegistry master(ds, ui);
    master.create();
    const QVector<StoreEntry> list = master.loadStoreList();
    // n is 1-based: with three entries, --store 3 picks list[2], while 0 or 4 throws.
    if (n < 1 || n > list.size())
        throw KelbraError(QStringLiteral("В параметре \"B\" указан несуществующий номер базы данных!"));
    const StoreEntry &e = list[n - 1];
    return StoreRef{e, ds.storeConnectionString(e.DBPath, master.dbMaster().databaseName())};
}

void applyLogin(StoreSession &ds, const Args &args) {
    if (args.login)
        ds.setServerLogin(args.login->name, args.login->password);
}

std::unique_ptr<StoreSession> openStore(Args &args) {
    auto ds = std::make_unique<StoreSession>();
    // The login is set before storeFromArgs reads the registry, so that reading already runs under
    // --user.
    applyLogin(*ds, args);
    if (auto ref = storeFromArgs(*ds, args)) {
        ds->connect(ref->connectionString);
        ds->DataBaseCaption = ref->entry.listCaption();
        return ds;
    }
    const auto file = args.option(QStringLiteral("db"));
    if (!file)
        throw UsageError{QStringLiteral("--db FILE or --store N is required")};
    ds->connect(*file);
    ds->DataBaseCaption = *file;
    return ds;
}

} // namespace kelbra::cli
