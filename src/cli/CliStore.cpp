#include "cli/CliStore.h"

namespace kelbra::cli {

std::unique_ptr<TdtmdlDataStoreProto> openStore(Args &args) {
    const auto file = args.option(QStringLiteral("db"));
    if (!file)
        throw UsageError{QStringLiteral("--db FILE is required")};
    auto ds = std::make_unique<TdtmdlDataStoreProto>();
    ds->Connect(*file);
    ds->DataBaseCaption = *file;
    return ds;
}

} // namespace kelbra::cli
