// Upgrading old stores: a store as versions before 2.06 left it (a fixture script), brought to an
// older version by the upgrade scripts of that time, then upgraded by the update commands.
#include "SchemaReader.h"

#include "db/DbError.h"
#include "db/Trace.h"
#include "options/Options.h"
#include "prices/PreviousPrices.h"
#include "prices/PriceChanges.h"
#include "script/ScriptText.h"
#include "startup/UpdateCommands.h"
#include "store/ExecUql.h"
#include "store/StoreSession.h"

#include "TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kelbra;
using namespace kelbra::test;

namespace {

// Column order differs between upgraded and new stores; everything else must not.
StoreSchema comparable(StoreSchema s) {
    // Sorts each table's column list so that upgraded and new stores compare equal regardless of
    // column order.
    for (QStringList &cols : s.columns)
        cols.sort();
    return s;
}

// The schema a new store gets, read once.
const StoreSchema &newStoreSchema() {
    // A function-local static: the new store is built only on the first call in the test program.
    // The temporary folder goes when the lambda returns, but the schema read from it stays.
    static const StoreSchema schema = [] {
        QTemporaryDir dir;
        ScriptedInteraction ui;
        db::Attachment att;
        att.create(dir.filePath(QStringLiteral("new.fdb")), kCreateParams);
        // The SQL_NEWDB resource script turns an empty database into a new store.
        execResourceUQL(QStringLiteral("SQL_NEWDB"), att, ui);
        return comparable(readStoreSchema(att));
    }();
    return schema;
}

class UpgradeTest : public ::testing::Test {
protected:
    // A store at `version`: the old schema, the upgrade scripts up to that version, and its
    // DBVersion. The option writes of old versions are left out, so the test sees which the
    // upgrade makes.
    void buildStore(const QString &version) {
        // The fixture script comes from the folder named by KELBRA_TEST_DATA.
        ASSERT_FALSE(testDataDir().isEmpty()) << "KELBRA_TEST_DATA is not set";
        ds.dbMain().create(home.file(QStringLiteral("Kelbra1.fdb")), kCreateParams);
        execUQL(ds.dbMain(), loadScriptFile(testDataDir() + QStringLiteral("/STORE_BEFORE_206.uql")), ui);
        // Each script is paired with the number form of its version, for example 22000 for "2.20".
        const std::pair<qint64, const char *> steps[] = {{20600, "UPDATE_TO_206"}, {21300, "UPDATE_TO_213"},
                                                         {21500, "UPDATE_TO_215"}, {22000, "UPDATE_TO_220"},
                                                         {22300, "UPDATE_TO_223"}, {22500, "UPDATE_TO_225"},
                                                         {22600, "UPDATE_TO_226"}, {22700, "UPDATE_TO_227"},
                                                         {30400, "UPDATE_TO_304"}, {30500, "UPDATE_TO_305"}};
        // Runs every script whose version is at or below the target. For "2.20" that is 206, 213,
        // 215 and 220; for "3.03" it is every script through 227, because 30400 is above 30300.
        for (const auto &[number, resource] : steps)
            if (number <= StoreSession::versionNumber(version))
                execResourceUQL(QLatin1String(resource), ds, ui);
        // DBVersion is written last, after the scripts, as the version the upgrade will start
        // from.
        options::writeStoreOption(ds, QStringLiteral("DBVersion"), version);
    }
    void exec(const QString &sql) { ds.dbMain().executeImmediate(sql); }
    // The values of a one-column query, one string per row.
    QStringList column(const QString &sql) { return queryColumn(ds.dbMain(), sql); }
    // A store option as committed in the store.
    QString option(const QString &name) { return options::readStoreOption(ds, name); }

    TempHome home;
    ScriptedInteraction ui;
    // The store under test is ds's main attachment; home supplies the kelbra.ini that ds uses.
    StoreSession ds;
};

// A start version, the update steps expected to run from it, and whether the upgrade should write
// UseProducer and StoreCapt.
struct UpgradeCase {
    const char *from;
    QStringList steps;
    bool writesUseProducer;
    bool writesStoreCapt;
};

class UpgradeFrom : public UpgradeTest, public ::testing::WithParamInterface<UpgradeCase> {};

TEST_P(UpgradeFrom, EndsWithTheNewStoreSchemaAndTheRightOptionWrites) {
    const UpgradeCase &c = GetParam();
    buildStore(QString::fromLatin1(c.from));

    QStringList alters;
    // Collects every ALTER TABLE statement traced while sub lives, so their order can be checked.
    db::TraceSubscription sub([&](const db::TraceEvent &e) {
        if (e.kind == db::TraceKind::Statement && e.text.startsWith(QLatin1String("ALTER TABLE")))
            alters << e.text;
    });
    // upgradeStore returns the versions of the steps it ran, in order.
    const QStringList ran = upgradeStore(ds, QString::fromLatin1(c.from), ui);

    EXPECT_EQ(ran, c.steps);
    EXPECT_EQ(option(QStringLiteral("DBVersion")), QStringLiteral("3.05"));
    EXPECT_EQ(option(QStringLiteral("UseProducer")), c.writesUseProducer ? QStringLiteral("-1") : QString());
    EXPECT_EQ(option(QStringLiteral("StoreCapt")),
              c.writesStoreCapt ? QStringLiteral("Прайс-листы") : QString());
    // StoreCapt is also written to the settings as DB/DatabaseCaption_0.
    EXPECT_EQ(ds.iniFile().value(QStringLiteral("DB/DatabaseCaption_0")).toString(),
              c.writesStoreCapt ? QStringLiteral("Прайс-листы") : QString());

    const StoreSchema upgraded = comparable(readStoreSchema(ds.dbMain()));
    EXPECT_EQ(upgraded.columns, newStoreSchema().columns);
    EXPECT_EQ(upgraded.constraints, newStoreSchema().constraints);
    EXPECT_EQ(upgraded.indices, newStoreSchema().indices);
    EXPECT_EQ(upgraded.generators, newStoreSchema().generators);
    EXPECT_EQ(upgraded.exceptions, newStoreSchema().exceptions);
    EXPECT_EQ(upgraded.triggers, newStoreSchema().triggers);
    EXPECT_EQ(upgraded.procedures, newStoreSchema().procedures);

    // The schema steps ran in version order.
    const auto at = [&](const char *part) {
        // Gives the index of the first collected statement that contains part, or -1 if none does.
        for (int i = 0; i < alters.size(); ++i)
            if (alters[i].contains(QLatin1String(part)))
                return i;
        return -1;
    };
    if (c.steps.size() > 2) { // 3.04 and 3.05 alter through blocks that check first
        EXPECT_LT(at("ADD KOL"), at("ADD DATA2"));
        EXPECT_LT(at("ADD DATA2"), at("ADD PERCENT"));
        EXPECT_LT(at("ADD PERCENT"), at("ADD EXPDAT"));
    } else {
        // From 3.04 or later no plain ALTER TABLE statement is traced.
        EXPECT_TRUE(alters.isEmpty());
    }
    EXPECT_TRUE(ui.log.empty());
}

// mid(n) keeps the steps after the start version. For example "2.13" uses mid(3), which begins at
// "2.15".
const QStringList kAllSteps =
    L({"2.06", "2.10", "2.13", "2.15", "2.20", "2.23", "2.24", "2.25", "2.26", "2.27", "3.04", "3.05"});

INSTANTIATE_TEST_SUITE_P(
    Versions, UpgradeFrom,
    ::testing::Values(UpgradeCase{"2.06", kAllSteps.mid(1), true, true},
                      UpgradeCase{"2.13", kAllSteps.mid(3), false, true},
                      UpgradeCase{"2.20", kAllSteps.mid(5), false, true},
                      UpgradeCase{"2.27", kAllSteps.mid(10), false, false},
                      UpgradeCase{"3.04", kAllSteps.mid(11), false, false},
                      UpgradeCase{"3.05", {}, false, false}),
    [](const auto &p) { return QString::fromLatin1(p.param.from).remove(u'.').prepend(u'v').toStdString(); });

// The 2.15 step copies the numeric KOD into the text SKOD: 123 becomes "123", a NULL stays NULL,
// and -45 keeps its sign.
TEST_F(UpgradeTest, CodesBecomeTextsAt215) {
    buildStore(QStringLiteral("2.13"));
    exec(QStringLiteral("INSERT INTO DETAIL (PRKEY, LKOP, KOD) VALUES (1, 1, 123)"));
    exec(QStringLiteral("INSERT INTO DETAIL (PRKEY, LKOP, KOD) VALUES (2, 1, NULL)"));
    exec(QStringLiteral("INSERT INTO PRICES (PRKEY, LSUPP, KOD) VALUES (1, 5, -45)"));
    upgradeStore(ds, QStringLiteral("2.13"), ui);
    EXPECT_EQ(column(QStringLiteral("SELECT COALESCE(SKOD, 'null') FROM DETAIL ORDER BY PRKEY")),
              (QStringList{"123", "null"}));
    EXPECT_EQ(column(QStringLiteral("SELECT SKOD FROM PRICES")), QStringList{"-45"});
}

// A store the previous version's scripts made lacks the tables the program once made on first use.
// The program no longer makes them: a write that needs them fails and leaves the store without
// them; the update to 3.04 brings them with the change marker's rows, and the write then works.
TEST_F(UpgradeTest, AStoreOf303GainsThePriceTablesThroughTheUpdateOnly) {
    buildStore(QStringLiteral("3.03"));
    exec(QStringLiteral("INSERT INTO PARTS (PRKEY, LNAM, TYP) VALUES (7, 'Поставщик', 1)"));
    exec(QStringLiteral("INSERT INTO PRICES (PRKEY, LSUPP, LNAM, CENA1) VALUES (1, 7, 'Бинт', 12)"));
    // One row listing, in name order, which of the three price tables exist; with none of them
    // LIST gives NULL, read back as an empty string.
    const QString added = QStringLiteral(
        "SELECT LIST(TRIM(RDB$RELATION_NAME), ',') FROM (SELECT RDB$RELATION_NAME FROM RDB$RELATIONS "
        "WHERE RDB$RELATION_NAME IN ('PRICES_CHANGES', 'PRICE_LISTS_PREVIOUS', "
        "'PRICE_IMPORTS_UNCONFIRMED') ORDER BY 1)");
    const QDateTime imported(QDate(2026, 3, 2), QTime(0, 0));
    // The three writes of an import, made in one transaction.
    const auto importWrites = [&] {
        db::Attachment &att = ds.dbMain();
        db::Transaction tr(att);
        db::TransactionGuard g(tr);
        keepPreviousPrices(att, tr, 7);
        markImportUnconfirmed(att, tr, 7, imported);
        bumpPriceVersion(att, tr, 7);
        g.commit();
    };
    // Before the update the tables are missing, so the writes fail with DbError and no table is
    // created.
    EXPECT_THROW(importWrites(), db::DbError);
    EXPECT_EQ(column(added), QStringList{QString()});

    EXPECT_EQ(upgradeStore(ds, QStringLiteral("3.03"), ui), L({"3.04", "3.05"}));
    EXPECT_EQ(column(added),
              QStringList{QStringLiteral("PRICES_CHANGES,PRICE_IMPORTS_UNCONFIRMED,PRICE_LISTS_PREVIOUS")});
    // Row -1 must hold 1. Row -2 is masked as "drawn" when its N lies in 1 to 2147483645, so the
    // test does not depend on its exact value.
    EXPECT_EQ(
        column(QStringLiteral("SELECT LSUPP || '|' || IIF(LSUPP = -1, N, IIF(N BETWEEN 1 AND 2147483645, "
                              "'drawn', N)) FROM PRICES_CHANGES ORDER BY LSUPP")),
        L({"-2|drawn", "-1|1"}));

    importWrites();
    db::Transaction tr(ds.dbMain());
    // The one price row of supplier 7 was kept as a previous row.
    EXPECT_EQ(readPreviousRows(ds.dbMain(), tr, 7).size(), 1u);
    EXPECT_NE(readPriceVersions(ds.dbMain(), tr).value(7), 0);
    tr.commit();
    // The import marked for supplier 7 is listed as unconfirmed.
    const std::vector<UnconfirmedImport> open = unconfirmedImports(ds);
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].LSupp, 7);
    EXPECT_TRUE(ui.log.empty());
}

TEST_F(UpgradeTest, AFailingStepKeepsEarlierStepsAndTheOldVersion) {
    buildStore(QStringLiteral("2.20"));
    // A column the 2.25 step adds is there already: that step fails on its first statement.
    exec(QStringLiteral("ALTER TABLE USERS ADD DATA2 BLOB SUB_TYPE 0 SEGMENT SIZE 80"));
    EXPECT_THROW(upgradeStore(ds, QStringLiteral("2.20"), ui), db::DbError);

    // The version stays 2.20 although steps 2.23 and 2.24 already ran and stay applied.
    EXPECT_EQ(option(QStringLiteral("DBVersion")), QStringLiteral("2.20"));
    EXPECT_EQ(option(QStringLiteral("StoreCapt")), QStringLiteral("Прайс-листы")); // 2.24 ran
    const StoreSchema s = readStoreSchema(ds.dbMain());
    EXPECT_TRUE(
        s.columns[QStringLiteral("PRICES")].contains(QStringLiteral("KOL NUMERIC(15,4)"))); // 2.23 ran
    // PERCENT comes after DATA2 in the 2.25 changes, so it was never added.
    EXPECT_FALSE(s.columns[QStringLiteral("DETAIL")].contains(QStringLiteral("PERCENT NUMERIC(15,2)")));
    ASSERT_EQ(ui.log.size(), 1u);
    // The failure is reported once, as a message.
    EXPECT_EQ(ui.log[0].text, QStringLiteral("Exception at line 2"));
}

TEST(UpdateCommandList, RunsOnlyNewerCommandsInListOrder) {
    UpdateCommands commands;
    QStringList calls;
    // Each lambda captures its own v, so every command logs its own version.
    for (const char *v : {"2.06", "2.10", "2.13"})
        commands.addUpdateCommand(QLatin1String(v), StoreSession::versionNumber(QLatin1String(v)),
                                  [&calls, v] { calls << QLatin1String(v); });
    struct Case {
        qint64 start;
        QStringList calls;
    };
    // Only commands strictly newer than the start run: 20600 skips 2.06 itself, 20999 still runs
    // 2.10 (21000), and 21300 runs nothing.
    const Case cases[] = {{0, L({"2.06", "2.10", "2.13"})},
                          {20600, L({"2.10", "2.13"})},
                          {20999, L({"2.10", "2.13"})},
                          {21300, {}},
                          {30300, {}}};
    for (const Case &c : cases) {
        calls.clear();
        EXPECT_EQ(commands.execUpdateCommands(c.start), c.calls) << c.start;
        EXPECT_EQ(calls, c.calls) << c.start;
    }
    // A failing command stops the list.
    commands.addUpdateCommand(QStringLiteral("2.15"), 21500,
                              [] { throw KelbraError(QStringLiteral("step failed")); });
    commands.addUpdateCommand(QStringLiteral("2.20"), 22000, [&calls] { calls << QStringLiteral("2.20"); });
    calls.clear();
    EXPECT_THROW(commands.execUpdateCommands(21300), KelbraError);
    EXPECT_TRUE(calls.isEmpty());
}

} // namespace
