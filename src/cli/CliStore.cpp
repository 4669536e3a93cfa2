#include "CliStore.h"

#include "CliInteraction.h"

namespace kelbra::cli {

std::optional<StoreRef> storeFromArgs(TdtmdlDataStoreProto &ds, Args &args) {
    const auto number = args.option(QStringLiteral("store"));
    if (!number)
        return std::nullopt;
    bool ok = false;
    const int n = number->toInt(&ok);
    if (!ok)
        throw UsageError{QStringLiteral("--store takes a number")};
    CliInteraction ui;
    TdtmdlMaster master(ds, ui);
    master.Create();
    const QVector<TStoreEntry> list = master.LoadStoreList();
    if (n < 1 || n > list.size())
        throw KelbraError(QStringLiteral("В параметре \"B\" указан несуществующий номер базы данных!"));
    const TStoreEntry &e = list[n - 1];
    return StoreRef{e, ds.StoreConnectionString(e.DBPath, master.dbMaster().databaseName())};
}

std::unique_ptr<TdtmdlDataStoreProto> openStore(Args &args) {
    auto ds = std::make_unique<TdtmdlDataStoreProto>();
    if (auto ref = storeFromArgs(*ds, args)) {
        ds->Connect(ref->connectionString);
        ds->DataBaseCaption = ref->entry.ListCaption();
        return ds;
    }
    const auto file = args.option(QStringLiteral("db"));
    if (!file)
        throw UsageError{QStringLiteral("--db FILE or --store N is required")};
    ds->Connect(*file);
    ds->DataBaseCaption = *file;
    return ds;
}

} // namespace kelbra::cli
