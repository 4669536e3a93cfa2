#pragma once
// Opening the store a command works on: --db FILE (a connection string as the desktop
// program would use it).
#include "cli/CliCommand.h"
#include "store/DataStore.h"

#include <memory>

namespace kelbra::cli {

std::unique_ptr<TdtmdlDataStoreProto> openStore(Args &args);

} // namespace kelbra::cli
