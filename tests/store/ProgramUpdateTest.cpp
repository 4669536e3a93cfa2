// The program update over registered stores of an older schema.
#include "startup/ProgramUpdate.h"
#include "TestSupport.h"
#include "options/Options.h"
#include "script/ScriptText.h"
#include "store/ExecUql.h"
#include "store/StoreRegistry.h"
#include "store/StoreSession.h"

#include <QDir>
#include <QSettings>
#include <gtest/gtest.h>

using namespace kelbra;
using kelbra::test::ScriptedInteraction;

namespace {
// A store at `version`: the pre-2.06 fixture schema and the upgrade scripts up to that version.
void buildOldStore(const QString &file, const QString &version) {
    // Builds the fixture schema and then runs, in ascending order, each upgrade step whose number
    // is at most the number StoreSession::versionNumber gives for version. A later version
    // therefore gets every step an earlier one gets, plus more.
    StoreSession ds;
    ScriptedInteraction ui;
    ds.dbMain().create(file, QStringLiteral("USER 'SYSDBA' DEFAULT CHARACTER SET WIN1251"));
    execUQL(ds.dbMain(), loadScriptFile(test::testDataDir() + QStringLiteral("/STORE_BEFORE_206.uql")), ui);
    const std::pair<qint64, const char *> steps[] = {{20600, "UPDATE_TO_206"}, {21300, "UPDATE_TO_213"},
                                                     {21500, "UPDATE_TO_215"}, {22000, "UPDATE_TO_220"},
                                                     {22300, "UPDATE_TO_223"}, {22500, "UPDATE_TO_225"},
                                                     {22600, "UPDATE_TO_226"}, {22700, "UPDATE_TO_227"}};
    for (const auto &[number, resource] : steps)
        if (number <= StoreSession::versionNumber(version))
            execResourceUQL(QLatin1String(resource), ds, ui);
    // The option records the version the steps brought the store to, and the program update reads
    // it as the store's starting point.
    options::writeStoreOption(ds, QStringLiteral("DBVersion"), version);
    // The connection is closed here so that the registry and the update can later open the file on
    // their own.
    ds.dbMain().disconnect();
}

// Opens a session of its own for each read, apart from any session the update holds.
QString storeOption(const QString &file, const QString &name) {
    StoreSession ds;
    ds.connect(file);
    return options::readStoreOption(ds, name);
}
} // namespace

// The settings file and both stores are left at 2.24, so the update has to run every step after
// 2.24 on each registered store.
TEST(ProgramUpdate, UpgradesEveryRegisteredStoreFromTheInstalledVersion) {
    test::TempHome home;
    {
        // The QSettings object is confined to this block; Qt writes its changes to the file when
        // it is destroyed, before ProgramUpdate reads the version.
        QSettings ini(home.file(QStringLiteral("kelbra.ini")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("Version/CurrVersion"), QStringLiteral("2.24"));
    }
    const QString a = home.file(QStringLiteral("A.fdb")), b = home.file(QStringLiteral("B.fdb"));
    buildOldStore(a, QStringLiteral("2.24"));
    buildOldStore(b, QStringLiteral("2.24"));
    StoreSession ds;
    ScriptedInteraction ui;
    StoreRegistry m(ds, ui);
    m.create();
    m.registerDB(a, QStringLiteral("A"));
    m.registerDB(b, QStringLiteral("B"));
    ProgramUpdate update(ds, m, ui);
    // startVersionFromSettings takes 2.24 from the file written above.
    EXPECT_TRUE(update.updateDB(true, true, update.startVersionFromSettings()));
    EXPECT_EQ(ui.texts(), QStringList{QStringLiteral("Обновление завершено.\r\rПерезапустите программу.")});
    for (const QString &f : {a, b}) {
        EXPECT_EQ(storeOption(f, QStringLiteral("DBVersion")), QStringLiteral("3.05"));
        // 2.25 .. 2.27 ran: the columns of those steps exist.
        StoreSession s;
        s.connect(f);
        // Reading DETAIL.EXPDAT succeeds only if that column exists.
        EXPECT_NO_THROW(s.getTableFieldValueAsString(QStringLiteral("DETAIL"), QStringLiteral("EXPDAT"), 1));
        // StoreCapt is still empty.
        EXPECT_EQ(options::readStoreOption(s, QStringLiteral("StoreCapt")),
                  QString()); // 2.24 did not run again
    }
    // Once every store has succeeded, the program version in the settings file is raised to match.
    EXPECT_EQ(ds.iniFile().value(QStringLiteral("Version/CurrVersion")).toString(), QStringLiteral("3.05"));
}

TEST(ProgramUpdate, AFailedStoreStopsTheUpdateAndKeepsTheVersionUnwritten) {
    test::TempHome home;
    {
        QSettings ini(home.file(QStringLiteral("kelbra.ini")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("Version/CurrVersion"), QStringLiteral("2.24"));
    }
    const QString a = home.file(QStringLiteral("A.fdb")), b = home.file(QStringLiteral("B.fdb"));
    buildOldStore(a, QStringLiteral("2.24"));
    // Store B is built two versions ahead, but the update still starts from the settings file's
    // 2.24.
    buildOldStore(b, QStringLiteral("2.27")); // already has the columns 2.25 adds: the step fails
    StoreSession ds;
    ScriptedInteraction ui;
    StoreRegistry m(ds, ui);
    m.create();
    m.registerDB(a, QStringLiteral("A"));
    m.registerDB(b, QStringLiteral("B"));
    ProgramUpdate update(ds, m, ui);
    // The failing step of store B surfaces as an exception from updateDB.
    EXPECT_ANY_THROW(update.updateDB(true, true, update.startVersionFromSettings()));
    // The settings file still says 2.24, so the update will start again from there.
    EXPECT_EQ(ds.iniFile().value(QStringLiteral("Version/CurrVersion")).toString(), QStringLiteral("2.24"));
    // The main session is closed before the stores are opened again for reading.
    ds.dbMain().disconnect();
    // Store A, registered first, was upgraded fully before B failed and keeps its new version.
    EXPECT_EQ(storeOption(a, QStringLiteral("DBVersion")),
              QStringLiteral("3.05")); // handled before the failure
    // B keeps its version, 2.27.
    EXPECT_EQ(storeOption(b, QStringLiteral("DBVersion")), QStringLiteral("2.27"));
}
