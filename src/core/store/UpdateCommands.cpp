/*
 * Upgrades a store from an older version by running the update steps registered for versions above
 * the store's own, then stamping the store with the required store version. RegisterUpdateCommands
 * fills a TUpdateCommands with steps that hold references to the data store and the interaction.
 * ExecUpdateCommands runs those steps, and UpgradeStore ties the two together for one upgrade.
 */
#include "store/UpdateCommands.h"

#include "options/Options.h"
#include "script/ExecUql.h"
#include "store/DataStore.h"
#include "store/StoredKeys.h"

namespace kelbra {

void TUpdateCommands::AddUpdateCommand(const QString &iVersionText, qint64 iVersion, TUpdateProc iProc) {
    m_commands.push_back({iVersionText.left(255), iVersion, std::move(iProc)});
}

QStringList TUpdateCommands::ExecUpdateCommands(qint64 iStartVersion) {
    QStringList ran;
    qint64 current = iStartVersion;
    // Steps run in the order they were added, so they must be added in ascending version: a step
    // added after a higher one would be skipped. Starting from 22300 ("2.23"), the loop runs 2.24,
    // 2.25, 2.26 and 2.27 and returns those four texts.
    for (const TUpdateCommand &c : m_commands) {
        if (current >= c.Version)
            continue;
        // No catch here or in UpgradeStore, so a throwing step stops the loop and the store
        // version is left unwritten.
        c.Proc();
        current = c.Version;
        ran << c.VersionText;
    }
    return ran;
}

void TUpdateCommands::RegisterUpdateCommands(TdtmdlDataStoreProto &ds, Interaction &ui) {
    // The name is a string literal, so the pointer kept in each step stays valid; ds and ui are
    // held by reference and must outlive the steps.
    const auto resource = [&ds, &ui](const char *name) {
        return [&ds, &ui, name] { ExecResourceUQL(QString::fromLatin1(name), ds, ui); };
    };
    AddUpdateCommand(QStringLiteral("2.06"), 20600, resource("UPDATE_TO_206"));
    AddUpdateCommand(QStringLiteral("2.10"), 21000, [&ds] {
        TfrmOptions::WriteStoreOption(ds, key::UseProducer, TfrmOptions::BoolText(true));
    });
    AddUpdateCommand(QStringLiteral("2.13"), 21300, resource("UPDATE_TO_213"));
    AddUpdateCommand(QStringLiteral("2.15"), 21500, resource("UPDATE_TO_215"));
    AddUpdateCommand(QStringLiteral("2.20"), 22000, resource("UPDATE_TO_220"));
    AddUpdateCommand(QStringLiteral("2.23"), 22300, resource("UPDATE_TO_223"));
    AddUpdateCommand(QStringLiteral("2.24"), 22400, [&ds] {
        const QString caption = QStringLiteral("Прайс-листы");
        TfrmOptions::WriteStoreOption(ds, key::StoreCaption, caption);
        ds.IniFile().setValue(key::FirstStoreCaption, caption);
        ds.IniFile().sync();
    });
    AddUpdateCommand(QStringLiteral("2.25"), 22500, resource("UPDATE_TO_225"));
    AddUpdateCommand(QStringLiteral("2.26"), 22600, resource("UPDATE_TO_226"));
    AddUpdateCommand(QStringLiteral("2.27"), 22700, resource("UPDATE_TO_227"));
}

QStringList UpgradeStore(TdtmdlDataStoreProto &ds, const QString &iFromVersion, Interaction &ui) {
    TUpdateCommands commands;
    commands.RegisterUpdateCommands(ds, ui);
    const QStringList ran = commands.ExecUpdateCommands(TdtmdlDataStoreProto::VersionNumber(iFromVersion));
    // Written even when no step ran, as for a store already at 2.27.
    TfrmOptions::WriteStoreOption(ds, key::StoreVersion, TdtmdlDataStoreProto::RequiredStoreVersion());
    return ran;
}

} // namespace kelbra
