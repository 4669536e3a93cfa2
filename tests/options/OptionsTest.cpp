// Store and user options through the store connection module, on a real embedded database.
#include "options/Options.h"
#include "TestSupport.h"
#include "db/DbError.h"
#include "db/Query.h"
#include "db/Trace.h"
#include "store/StoreSession.h"
#include "util/Errors.h"
#include "util/ParamString.h"
#include "util/Workstation.h"

#include <QSettings>
#include <future>
#include <gtest/gtest.h>
#include <thread>

using namespace kelbra;
namespace O = kelbra::options;
namespace P = kelbra::priceOptions;

namespace {
// Each test gets a new embedded database holding only the PARTS and USERS tables the options code
// touches, with owner row 0, users 0 and 5, and a generator. A StoreSession is then connected to
// it. Store options live in ETC of PARTS row 0, as WrittenValuesAreReadBack checks.
class OptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The creating attachment is disconnected before the session connects, so the session
        // works on its own attachment.
        db::Attachment att;
        att.create(home.file(QStringLiteral("o.fdb")),
                   QStringLiteral("USER 'SYSDBA' DEFAULT CHARACTER SET WIN1251"));
        att.executeImmediate(QStringLiteral("CREATE TABLE PARTS (PRKEY INTEGER NOT NULL, LNAM VARCHAR(255), "
                                            "ETC BLOB SUB_TYPE 0 SEGMENT SIZE 80, TYP INTEGER)"));
        att.executeImmediate(
            QStringLiteral("CREATE TABLE USERS (PRKEY INTEGER NOT NULL, LNAM VARCHAR(50), "
                           "ETC BLOB SUB_TYPE 0 SEGMENT SIZE 128, DATA1 BLOB SUB_TYPE 0 SEGMENT SIZE 80)"));
        // generatePRKEY("OPER") reads this generator in GeneratePRKEYAndSingleValueReads.
        att.executeImmediate(QStringLiteral("CREATE GENERATOR OPER_PRKEY_GEN"));
        // Row 0's ETC starts NULL, so every store option reads its default until written.
        att.executeImmediate(
            QStringLiteral("INSERT INTO PARTS (PRKEY, LNAM, TYP) VALUES (0, 'Владелец', 3)"));
        att.executeImmediate(QStringLiteral("INSERT INTO USERS (PRKEY, LNAM) VALUES (0, 'Admin')"));
        att.executeImmediate(QStringLiteral("INSERT INTO USERS (PRKEY, LNAM) VALUES (5, 'Иван')"));
        att.disconnect();
        ds = std::make_unique<StoreSession>();
        ds->connect(home.file(QStringLiteral("o.fdb")));
    }
    // Declared before ds, so ds is destroyed first and the session closes before the home goes.
    test::TempHome home;
    std::unique_ptr<StoreSession> ds;
};
} // namespace

TEST_F(OptionsTest, EmptyStoreGivesTheDefaults) {
    EXPECT_TRUE(O::getReservBackupFlag(*ds));
    EXPECT_TRUE(O::getYesterdayBackupFlag(*ds));
    EXPECT_TRUE(O::getWeekBackupFlag(*ds));
    EXPECT_EQ(O::getStoreCurrency(*ds), QStringLiteral("грн."));
    EXPECT_EQ(O::getLookupDelay(*ds), 500);
    EXPECT_EQ(O::getRezFolder(*ds), QString());
    EXPECT_EQ(P::getRetailPercent(*ds), Currency::fromInt(40));
    EXPECT_FALSE(P::getUseProducer(*ds));
    EXPECT_FALSE(P::getUseEditPrices(*ds));
    EXPECT_FALSE(P::getUseAutoSaveExcelCalcDoc(*ds));
    EXPECT_EQ(P::getDelimiterMultiFilter(*ds), QStringLiteral("+"));
    // The default auto-save folder follows the home path, and every order export column is on
    // except "Срок годности".
    EXPECT_EQ(P::getAutoSaveExcelCalcDocFolder(*ds), home.path() + QStringLiteral("/Export"));
    for (const QString &f : P::orderExportFields())
        EXPECT_EQ(P::getUseOrderFieldsToExcel(*ds, f), f != QStringLiteral("Срок годности"))
            << f.toStdString();
}

TEST_F(OptionsTest, WrittenValuesAreReadBackAndUnreadableOnesFallBack) {
    O::writeStoreOption(*ds, QStringLiteral("A"), QStringLiteral("1"));
    // The stored form is key=value ended by \x01.
    EXPECT_EQ(ds->getTableFieldValueAsString(QStringLiteral("PARTS"), QStringLiteral("ETC"), 0),
              QStringLiteral("A=1\x01"));
    // What the typed readers make of stored texts.
    O::writeStoreOption(*ds, QStringLiteral("KibitzDelay"), QStringLiteral("abc"));
    // Non-numeric text for a number option falls back to its default rather than failing.
    EXPECT_EQ(O::getLookupDelay(*ds), 500);
    O::writeStoreOption(*ds, QStringLiteral("KibitzDelay"), QStringLiteral("250"));
    EXPECT_EQ(O::getLookupDelay(*ds), 250);
    O::writeStoreOption(*ds, QStringLiteral("RetailPercent"), QStringLiteral("abc"));
    EXPECT_EQ(P::getRetailPercent(*ds), Currency::fromInt(40));
    P::setRetailPercent(*ds, Currency::fromRaw(125000));
    // Currency raw 125000 is 12.5; it is stored with a comma and read back to the same raw value.
    EXPECT_EQ(O::readStoreOption(*ds, QStringLiteral("RetailPercent")), QStringLiteral("12,5"));
    EXPECT_EQ(P::getRetailPercent(*ds), Currency::fromRaw(125000));
    // Only "0" and "False" read as false; "-1", other numbers, any other text and the empty text
    // all read as true.
    const std::pair<const char *, bool> flags[] = {
        {"-1", true}, {"0", false}, {"True", true}, {"False", false}, {"2", true}, {"x", true}, {"", true}};
    for (const auto &[text, expected] : flags) {
        O::writeStoreOption(*ds, QStringLiteral("ReservBackupFlag"), QString::fromLatin1(text));
        EXPECT_EQ(O::getReservBackupFlag(*ds), expected) << text;
    }
    O::writeStoreOption(*ds, QStringLiteral("DelimiterMultiFilter"), QString());
    // An empty stored delimiter falls back to "+".
    EXPECT_EQ(P::getDelimiterMultiFilter(*ds), QStringLiteral("+"));
    O::writeStoreOption(*ds, QStringLiteral("StoreCurrency"), QStringLiteral("руб."));
    EXPECT_EQ(O::getStoreCurrency(*ds), QStringLiteral("руб."));
    // lookupdelay is another key than LookupDelay.
    O::writeStoreOption(*ds, QStringLiteral("kibitzdelay"), QStringLiteral("9"));
    // getLookupDelay reads "KibitzDelay" (see above), so a key differing only in case leaves 250.
    EXPECT_EQ(O::getLookupDelay(*ds), 250);
}

TEST_F(OptionsTest, UserOptionsBelongToTheLoggedOnUser) {
    // User options are keyed by ds->UserID: user 0 does not see user 5's value and gets an empty
    // text.
    ds->UserID = 5;
    O::writeUserOption(*ds, QStringLiteral("TfrmViewPrice.LNAM.Width"), QStringLiteral("120"));
    EXPECT_EQ(O::readUserOption(*ds, QStringLiteral("TfrmViewPrice.LNAM.Width")), QStringLiteral("120"));
    ds->UserID = 0;
    EXPECT_EQ(O::readUserOption(*ds, QStringLiteral("TfrmViewPrice.LNAM.Width")), QString());
}

// A store whose connection is gone (its attachment ended by the server, as when the server
// stops) is an error for the caller, never the option's default: a silent default would show a
// 40 % markup, hide the price edit or turn the backups on.
TEST_F(OptionsTest, ReadsFromAStoreWhoseConnectionIsGoneRaiseTheError) {
    O::writeStoreOption(*ds, QStringLiteral("RetailPercent"), QStringLiteral("25"));
    // A good read first shows that the values come from the store, so a later throw is from the
    // lost connection and not a missing value.
    EXPECT_EQ(P::getRetailPercent(*ds), Currency::fromInt(25));
    QString me;
    {
        // CURRENT_CONNECTION gives this session's attachment id; the scope ends the transaction
        // before the attachment is removed.
        db::Transaction tr(ds->dbMain());
        db::Query q(ds->dbMain(), tr);
        q.setSql(QStringLiteral("SELECT CURRENT_CONNECTION FROM RDB$DATABASE"));
        q.open();
        me = QString::number(q.value(0).toLongLong());
        q.close();
    }
    {
        // Deleting a row of Firebird's MON$ATTACHMENTS ends that attachment, here the first
        // session's.
        StoreSession server;
        server.connect(home.file(QStringLiteral("o.fdb")));
        server.dbMain().executeImmediate(
            QStringLiteral("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID=") + me);
    }
    const std::pair<const char *, std::function<void()>> reads[] = {
        {"retail percent", [&] { P::getRetailPercent(*ds); }},
        {"producer", [&] { P::getUseProducer(*ds); }},
        {"price edit", [&] { P::getUseEditPrices(*ds); }},
        {"multi-filter delimiter", [&] { P::getDelimiterMultiFilter(*ds); }},
        {"auto-save folder", [&] { P::getAutoSaveExcelCalcDocFolder(*ds); }},
        {"export column", [&] { P::getUseOrderFieldsToExcel(*ds, QStringLiteral("Код")); }},
        {"backup on exit", [&] { O::getReservBackupFlag(*ds); }},
    };
    // Each read must throw; the label shows which one returned a value instead.
    for (const auto &[what, read] : reads)
        EXPECT_THROW(read(), std::exception) << what;
}

// Two workstations write different keys of one parameter string at the same time: the second
// waits for the first's lock and then changes what the first stored, so both keys stay. A row
// held for longer than the wait is refused with a message, nothing written.
// An option write locks its row, then writes it: the store failing the write leaves every
// option as it was, and the error reaches the caller.
TEST_F(OptionsTest, AWriteTheStoreRefusesLeavesTheOptionsAsBefore) {
    O::writeStoreOption(*ds, QStringLiteral("StoreCapt"), QStringLiteral("Склад"));
    O::writeUserOption(*ds, QStringLiteral("A"), QStringLiteral("1"));
    // Joining a store option with all user options lets one comparison cover both tables.
    auto state = [this] {
        return O::readStoreOption(*ds, QStringLiteral("StoreCapt")) + '|' + O::readUserOptions(*ds);
    };
    const QString before = state();
    ds->dbMain().executeImmediate(QStringLiteral("CREATE EXCEPTION E_INJECTED 'сбой для проверки'"));
    // BEFORE UPDATE triggers make every update of these tables fail. Rows 0 already exist, so each
    // write is an update and hits them.
    for (const char *table : {"PARTS", "USERS"})
        ds->dbMain().executeImmediate(
            QStringLiteral(
                "CREATE TRIGGER T_INJECTED_%1 FOR %1 BEFORE UPDATE AS BEGIN EXCEPTION E_INJECTED; END")
                .arg(QLatin1String(table)));
    const std::pair<const char *, std::function<void()>> writes[] = {
        {"store option",
         [&] { O::writeStoreOption(*ds, QStringLiteral("StoreCapt"), QStringLiteral("Другой")); }},
        {"user option", [&] { O::writeUserOption(*ds, QStringLiteral("A"), QStringLiteral("2")); }},
        {"user options",
         [&] {
             // A write of two keys must fail as one: neither A=3 nor B is kept.
             O::writeUserOptions(*ds, {{QStringLiteral("A"), QStringLiteral("3")},
                                       {QStringLiteral("B"), QStringLiteral("4")}});
         }},
    };
    for (const auto &[what, write] : writes) {
        EXPECT_THROW(write(), std::exception) << what;
        EXPECT_EQ(state(), before) << what;
    }
}

// A thread's session takes the owner row's lock through changeParamString and holds it inside the
// callback until released, while the main session writes with first a short and then a long lock
// timeout.
TEST_F(OptionsTest, ParameterStringWritesOfTwoConnectionsKeepEachOthersKeys) {
    const QString file = home.file(QStringLiteral("o.fdb"));
    O::writeStoreOption(*ds, QStringLiteral("RezFolder"), QStringLiteral("/old"));
    std::promise<void> holding;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::thread other([&, released] {
        StoreSession second;
        second.connect(file);
        changeParamString(second, QStringLiteral("PARTS"), 0, [&](const QString &etc) {
            holding.set_value(); // the row is locked now, until this change commits
            released.wait();
            // The callback returns the new parameter string built from the one it was given;
            // changeParamString then writes it.
            return setParamValue(etc, QStringLiteral("StoreCurrency"), QStringLiteral("$"));
        });
        second.dbMain().disconnect();
    });
    // The main thread waits until the other connection holds the lock, so the lock timeouts below
    // are really exercised.
    holding.get_future().wait();
    ds->dbMain().setLockTimeout(1);
    // A value already stored is not written again (screens store theirs at every close), so it
    // does not wait for the lock.
    EXPECT_NO_THROW(O::writeStoreOption(*ds, QStringLiteral("RezFolder"), QStringLiteral("/old")));
    // Held too long: refused after the wait, nothing written.
    try {
        // Refused with a UserError; RezFolder keeps "/old" here.
        O::writeStoreOption(*ds, QStringLiteral("RezFolder"), QStringLiteral("/mnt/copies"));
        ADD_FAILURE() << "written into a locked row";
    } catch (const UserError &e) {
        EXPECT_EQ(
            e.message(),
            QStringLiteral("Запись занята другим рабочим местом: ничего не сохранено. Повторите позже."));
    }
    // Released while the write waits for the lock: the write goes through on top of the other's
    // change.
    ds->dbMain().setLockTimeout(30);
    // Release comes 300 ms later, while the write below waits for the lock; after the other
    // commits, the write reads its string, so "$" stays.
    std::thread letGo([&release] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        release.set_value();
    });
    EXPECT_NO_THROW(O::writeStoreOption(*ds, QStringLiteral("RezFolder"), QStringLiteral("/mnt/copies")));
    // Both threads are joined before the checks, so the other's commit and disconnect have
    // finished.
    letGo.join();
    other.join();
    EXPECT_EQ(O::getStoreCurrency(*ds), QStringLiteral("$"));
    EXPECT_EQ(O::getRezFolder(*ds), QStringLiteral("/mnt/copies"));
}

TEST_F(OptionsTest, UserParamStringRoundTrip) {
    ds->UserID = 5;
    // A key holding "|" round-trips: set, saved for user 5, cleared in memory, loaded again.
    ds->setUserParamString(setParamValue(QString(), QStringLiteral("TfrmVocsSuppliers|TDBGridLNAMWidth"),
                                         QStringLiteral("200")));
    ds->saveUserParamString();
    ds->setUserParamString(QString());
    ds->loadUserParamString();
    EXPECT_EQ(getParamValue(ds->getUserParamString(), QStringLiteral("TfrmVocsSuppliers|TDBGridLNAMWidth")),
              QStringLiteral("200"));
}

TEST_F(OptionsTest, GeneratePRKEYAndSingleValueReads) {
    QStringList sql;
    {
        // Statement texts are collected only while the subscription lives, that is, during the two
        // generatePRKEY calls.
        db::TraceSubscription sub([&](const db::TraceEvent &e) {
            if (e.kind == db::TraceKind::Statement)
                sql << e.text;
        });
        // The generator starts at 0 and each call adds 1, giving 1 then 2.
        EXPECT_EQ(ds->generatePRKEY(QStringLiteral("OPER")), 1);
        EXPECT_EQ(ds->generatePRKEY(QStringLiteral("OPER")), 2);
    }
    EXPECT_EQ(sql.first(), QStringLiteral("SELECT GEN_ID(OPER_PRKEY_GEN,1)\nFROM RDB$DATABASE"));
    // A name with no generator is a database error, while a name carrying SQL text is refused with
    // KelbraError.
    EXPECT_THROW(ds->generatePRKEY(QStringLiteral("NOPE")), db::DbError);
    EXPECT_THROW(ds->generatePRKEY(QStringLiteral("OPER_PRKEY_GEN,1) FROM RDB$DATABASE --")), KelbraError);
    EXPECT_EQ(ds->getTableFieldValueAsString(QStringLiteral("USERS"), QStringLiteral("LNAM"), 5),
              QStringLiteral("Иван"));
    // A missing row (77) and a NULL blob both read as an empty text.
    EXPECT_EQ(ds->getTableFieldValueAsString(QStringLiteral("USERS"), QStringLiteral("LNAM"), 77), QString());
    EXPECT_EQ(ds->getTableFieldValueAsString(QStringLiteral("USERS"), QStringLiteral("ETC"), 0), QString());
}

TEST(DataStoreSettings, WorkingModesAndConnectionStrings) {
    struct Case {
        const char *standalone, *master; // nullptr: key missing
        WorkingMode mode;
    };
    // A missing standalone key or "1" or "abc" gives Standalone. Standalone "0" gives Master with
    // master "1" or "2", and Client with the master key missing or "yes".
    const Case cases[] = {
        {nullptr, nullptr, WorkingMode::Standalone},
        {"1", "1", WorkingMode::Standalone},
        {"0", "1", WorkingMode::Master},
        {"0", nullptr, WorkingMode::Client},
        {"abc", "1", WorkingMode::Standalone},
        {"2", "1", WorkingMode::Master},
        {"0", "yes", WorkingMode::Client},
    };
    for (const auto &c : cases) {
        // Each case has its own home, so the session reads only this case's kelbra.ini. The
        // QSettings scope ends before the session is made, since QSettings writes its file at
        // destruction.
        test::TempHome home;
        {
            QSettings ini(home.file(QStringLiteral("kelbra.ini")), QSettings::IniFormat);
            if (c.standalone)
                ini.setValue(QStringLiteral("Status/bStandalone"), QString::fromLatin1(c.standalone));
            if (c.master)
                ini.setValue(QStringLiteral("Status/bIsMaster"), QString::fromLatin1(c.master));
            ini.setValue(QStringLiteral("DB/MasterPort"), QStringLiteral("3051"));
        }
        StoreSession ds;
        EXPECT_EQ(ds.mode(), c.mode) << (c.standalone ? c.standalone : "-") << " "
                                     << (c.master ? c.master : "-");
        // isMaster holds for Standalone as well as Master.
        EXPECT_EQ(ds.isMaster(), c.mode != WorkingMode::Client);
        // Standalone uses the bare path, Master prefixes localhost and MasterPort, and Client
        // names the server srv, which appears only in the second argument.
        const QString expected = c.mode == WorkingMode::Standalone ? QStringLiteral("C:\\Data\\A.fdb")
                                 : c.mode == WorkingMode::Master
                                     ? QStringLiteral("localhost/3051:C:\\Data\\A.fdb")
                                     : QStringLiteral("srv/3051:C:\\Data\\A.fdb");
        EXPECT_EQ(ds.storeConnectionString(QStringLiteral("C:\\Data\\A.fdb"),
                                           QStringLiteral("srv/3051:D:\\App\\fb_util.ssm")),
                  expected);
    }
}

TEST(DataStoreSettings, VersionsCompareAsFixedPoint) {
    for (const char *loc : {"ru_RU", "en_US"}) {
        Workstation::setLocaleName(QString::fromLatin1(loc));
        // "2.27" gives 22700 and "3.03" gives 30300, so "3.10" (31000) sorts above "3.03". The
        // results are the same under ru_RU, whose decimal separator is a comma, and en_US.
        EXPECT_EQ(StoreSession::versionNumber(QStringLiteral("2.27")), 22700) << loc;
        EXPECT_EQ(StoreSession::versionNumber(QStringLiteral("3.03")), 30300) << loc;
        EXPECT_LT(StoreSession::versionNumber(QStringLiteral("3.03")),
                  StoreSession::versionNumber(QStringLiteral("3.10")));
    }
    // The locale is reset so later tests run under ru_RU.
    Workstation::setLocaleName(QStringLiteral("ru_RU"));
}
