#pragma once
// Opening the store a command works on: --db FILE (a connection string as the desktop
// program would use it).
#include "CliCommand.h"
#include "store/StoreRegistry.h"
#include "store/StoreSession.h"

#include <memory>

namespace kelbra::cli {

// The command's --user login, when given, becomes the session's server login.
void applyLogin(StoreSession &ds, const Args &args);
// --db FILE or --store N (registry number, list order).
std::unique_ptr<StoreSession> openStore(Args &args);
// The registry entry of --store N (1-based, list order); UsageError without --store, a
// KelbraError with the out-of-range message otherwise.
struct StoreRef {
    StoreEntry entry;
    QString connectionString;
};
std::optional<StoreRef> storeFromArgs(StoreSession &ds, Args &args);

} // namespace kelbra::cli
