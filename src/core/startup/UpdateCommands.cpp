/*
 * Builds and runs the store schema upgrade. registerUpdateCommands fills the list with
 * version-tagged steps, execUpdateCommands runs those newer than a start version in list order,
 * and upgradeStore joins the two and stamps the required version afterwards. The registered
 * closures hold `ds` and `ui` by reference, so the list must not outlive them.
 */
#include "startup/UpdateCommands.h"

#include "prices/PreviousPrices.h"
#include "store/ExecUql.h"
#include "store/StoreOptions.h"
#include "store/StoreSession.h"
#include "store/StoredKeys.h"

namespace kelbra {

void UpdateCommands::addUpdateCommand(const QString &iVersionText, qint64 iVersion, UpdateProc iProc) {
    // No sorting or duplicate check: registration order is run order.
    m_commands.push_back({iVersionText.left(255), iVersion, std::move(iProc)});
}

QStringList UpdateCommands::execUpdateCommands(qint64 iStartVersion) {
    QStringList ran;
    qint64 current = iStartVersion;
    for (const UpdateCommand &c : m_commands) {
        // `current` advances as commands run. Starting at 21500, 2.06 through 2.15 are skipped and
        // 2.20 onward run. A command listed after a higher one would be skipped.
        if (current >= c.Version)
            continue;
        c.Proc();
        current = c.Version;
        ran << c.VersionText;
    }
    return ran;
}

void UpdateCommands::registerUpdateCommands(StoreSession &ds, Interaction &ui) {
    // `name` is a string literal pointer captured by value, so it stays valid inside the closure.
    const auto resource = [&ds, &ui](const char *name) {
        return [&ds, &ui, name] { execResourceUQL(QString::fromLatin1(name), ds, ui); };
    };
    addUpdateCommand(QStringLiteral("2.06"), 20600, resource("UPDATE_TO_206"));
    addUpdateCommand(QStringLiteral("2.10"), 21000,
                     [&ds] { options::writeStoreOption(ds, key::UseProducer, options::boolText(true)); });
    addUpdateCommand(QStringLiteral("2.13"), 21300, resource("UPDATE_TO_213"));
    addUpdateCommand(QStringLiteral("2.15"), 21500, resource("UPDATE_TO_215"));
    addUpdateCommand(QStringLiteral("2.20"), 22000, resource("UPDATE_TO_220"));
    addUpdateCommand(QStringLiteral("2.23"), 22300, resource("UPDATE_TO_223"));
    addUpdateCommand(QStringLiteral("2.24"), 22400, [&ds] {
        const QString caption = QStringLiteral("Прайс-листы");
        options::writeStoreOption(ds, key::StoreCaption, caption);
        // The caption also goes to the settings file, and sync writes it to disk at once.
        ds.iniFile().setValue(key::FirstStoreCaption, caption);
        ds.iniFile().sync();
    });
    addUpdateCommand(QStringLiteral("2.25"), 22500, resource("UPDATE_TO_225"));
    addUpdateCommand(QStringLiteral("2.26"), 22600, resource("UPDATE_TO_226"));
    addUpdateCommand(QStringLiteral("2.27"), 22700, resource("UPDATE_TO_227"));
    addUpdateCommand(QStringLiteral("3.04"), 30400, [&ds, &ui] {
        execResourceUQL(QStringLiteral("UPDATE_TO_304"), ds, ui);
        // The script runs before the previous lists are repacked in the main database.
        packRowByRowPreviousLists(ds.dbMain());
    });
    addUpdateCommand(QStringLiteral("3.05"), 30500, resource("UPDATE_TO_305"));
}

QStringList upgradeStore(StoreSession &ds, const QString &iFromVersion, Interaction &ui) {
    UpdateCommands commands;
    commands.registerUpdateCommands(ds, ui);
    const QStringList ran = commands.execUpdateCommands(StoreSession::versionNumber(iFromVersion));
    // Reached only if every command succeeded. A throwing command leaves the old version, so the
    // next upgrade repeats from that version.
    options::writeStoreOption(ds, key::StoreVersion, StoreSession::requiredStoreVersion());
    return ran;
}

} // namespace kelbra
