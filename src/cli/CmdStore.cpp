// Store commands: new-store, run-script, option, upgrade.
#include "CliInteraction.h"
#include "CliStore.h"
#include "options/Options.h"
#include "prices/PriceChanges.h"
#include "script/ScriptRunner.h"
#include "script/ScriptText.h"
#include "startup/UpdateCommands.h"
#include "store/NewStore.h"
#include "store/StoredKeys.h"

namespace kelbra::cli {
namespace {

// The session is not opened on any store, because FILE is the database to be made; the --user
// login is applied to it first, and the created path is echoed on success.
int newStore(Args &args) {
    const QString file = args.positional(QStringLiteral("FILE"));
    args.expectEnd();
    StoreSession ds;
    applyLogin(ds, args);
    CliInteraction ui;
    createStoreDatabase(ds, file, ui);
    out() << file << "\n";
    return 0;
}

// openStore runs before SCRIPT is read. optionalPositional takes the first token not starting with
// "--", so an option value still in the list, such as the FILE after --db, would otherwise be
// taken as the script.
int runScript(Args &args) {
    auto ds = openStore(args);
    const QString script = args.positional(QStringLiteral("SCRIPT"));
    args.expectEnd();
    CliInteraction ui;
    ScriptRunner runner(ui);
    runner.Bind(ds->dbMain());
    executeScriptByHand(runner, loadScriptFile(script));
    return 0;
}

// expectEnd is called only after each verb has taken its own positionals, so an extra argument is
// a usage error. An unknown verb is reported only after NAME has been consumed.
int option(Args &args) {
    auto ds = openStore(args);
    const QString verb = args.positional(QStringLiteral("get|set"));
    const QString name = args.positional(QStringLiteral("NAME"));
    if (verb == QLatin1String("get")) {
        args.expectEnd();
        out() << options::readStoreOption(*ds, name) << "\n";
        return 0;
    }
    if (verb == QLatin1String("set")) {
        const QString value = args.positional(QStringLiteral("VALUE"));
        args.expectEnd();
        options::writeStoreOption(*ds, name, value);
        return 0;
    }
    throw UsageError{QStringLiteral("option: expected get or set, not %1").arg(verb)};
}

int upgrade(Args &args) {
    auto ds = openStore(args);
    const QString from = args.required(QStringLiteral("from"));
    args.expectEnd();
    CliInteraction ui;
    // The version printed is read after upgradeStore returns, so it shows the version the store
    // reached.
    upgradeStore(*ds, from, ui);
    out() << options::readStoreOption(*ds, key::StoreVersion) << "\n";
    return 0;
}

// Each Registration is a namespace-scope object, so its constructor adds the command to the
// registry during static initialisation, before main reads the command line.
Registration r1("new-store", "new-store FILE", newStore);
Registration r2("run-script", "run-script --db FILE SCRIPT", runScript);
Registration r3("option", "option --db FILE get NAME | set NAME VALUE", option);
Registration r4("upgrade", "upgrade --db FILE --from VERSION", upgrade);

} // namespace
} // namespace kelbra::cli
