// Registry, store choice, store creation, program update and the start-up sequence, on real
// embedded databases in a temporary program folder.
#include "FirebirdServer.h"
#include "TestSupport.h"
#include "db/Query.h"
#include "options/Options.h"
#include "store/Backup.h"
#include "store/DataStore.h"
#include "store/Master.h"
#include "store/NewStore.h"
#include "store/ProgramUpdate.h"
#include "store/Startup.h"
#include "store/StoreSelect.h"
#include "util/AppPaths.h"
#include "util/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <gtest/gtest.h>

using namespace kelbra;
using kelbra::test::ScriptedInteraction;

namespace {
class StoresTest : public ::testing::Test {
protected:
    void SetUp() override {
        QDir().mkpath(home.file(QStringLiteral("Databases")));
        setIni(QStringLiteral("Security/AdminGroup"), QStringLiteral("root"));
    }
    void setIni(const QString &key, const QVariant &v) {
        QSettings ini(home.file(QStringLiteral("kelbra.ini")), QSettings::IniFormat);
        ini.setValue(key, v);
    }
    QVariant ini(const QString &key) {
        QSettings s(home.file(QStringLiteral("kelbra.ini")), QSettings::IniFormat);
        return s.value(key);
    }
    // A registered store made as the menu command makes it.
    QString addStore(TdtmdlDataStoreProto &ds, TdtmdlMaster &m, const QString &caption) {
        ScriptedInteraction ui;
        ui.inputs.push_back(caption);
        return UserCreateDB(ds, m, ui, QStringLiteral("Новая база данных"), 0);
    }
    test::TempHome home;
};
} // namespace

TEST_F(StoresTest, RegistryIsCreatedListedRewrittenAndNotHeldOpen) {
    TdtmdlDataStoreProto ds;
    ScriptedInteraction ui;
    TdtmdlMaster m(ds, ui);
    m.Create();
    EXPECT_TRUE(QFileInfo::exists(home.file(QStringLiteral("fb_util.ssm"))));
    EXPECT_FALSE(m.Connected()); // standalone: connected only while used
    m.RegisterDB(QStringLiteral("/x/b.fdb"), QStringLiteral("Бета"));
    m.RegisterDB(QStringLiteral("/x/z.fdb"), QStringLiteral("   "));
    m.RegisterDB(QStringLiteral("/x/a.fdb"), QStringLiteral("Альфа"));
    QVector<TStoreEntry> list = m.LoadStoreList();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].PrKey, 10002); // the generator starts at 10000; sorted by caption
    EXPECT_EQ(list[0].ListCaption(), QStringLiteral("/x/z.fdb")); // blank caption: listed under its path
    EXPECT_EQ(list[1].ListCaption(), QStringLiteral("Альфа"));
    EXPECT_EQ(list[2].ListCaption(), QStringLiteral("Бета"));
    EXPECT_TRUE(m.RenameStore(list[1].PrKey, QStringLiteral("Аа")));
    list = m.LoadStoreList();
    list.removeLast();
    ASSERT_TRUE(m.SaveStoreList(list));
    list = m.LoadStoreList();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].DBCaption, QStringLiteral("/x/z.fdb")); // the rewrite stores the list caption
    EXPECT_EQ(list[1].DBCaption, QStringLiteral("Аа"));
    EXPECT_GT(list[0].PrKey, 10003); // every rewrite gives new keys
    EXPECT_FALSE(m.Connected());
}

TEST_F(StoresTest, ClientAsksForTheMastersFolderUntilGivenOrCancelled) {
    setIni(QStringLiteral("Status/bStandalone"), 0);
    TdtmdlDataStoreProto ds;
    ScriptedInteraction ui;
    ui.inputs = {QStringLiteral(""), std::nullopt};
    TdtmdlMaster m(ds, ui);
    // An empty answer warns again; cancel leaves the path empty.
    EXPECT_EQ(m.GetRegistryPath(), QString());
    ASSERT_EQ(ui.log.size(), 4u);
    EXPECT_TRUE(ui.log[0].text.startsWith(QStringLiteral("Не указан сетевой каталог Мастера.\rЧтобы его узнать")));
    EXPECT_EQ(ui.log[1].caption, QStringLiteral("Сетевой каталог Мастера"));
    EXPECT_EQ(ui.log[1].text, QStringLiteral("Сетевой каталог Мастера:"));
    ui.inputs = {QStringLiteral("srv/3051:/srv/kelbra")};
    EXPECT_EQ(m.GetRegistryPath(), QStringLiteral("srv/3051:/srv/kelbra/fb_util.ssm"));
    EXPECT_EQ(ini(QStringLiteral("DB/MasterDBPath")).toString(), QStringLiteral("srv/3051:/srv/kelbra"));
}

TEST_F(StoresTest, StoreChoiceFromTheCommandLineAndTheList) {
    TdtmdlDataStoreProto ds;
    ScriptedInteraction ui;
    TdtmdlMaster m(ds, ui);
    m.Create();
    int listShown = 0;
    bool managementShown = false;
    auto select = [&](const QStringList &args) {
        TSelectStore s(ds, m, ui);
        s.showList = [&](TdtmdlMaster &, QVector<TStoreEntry> &, bool management) {
            ++listShown;
            managementShown = management;
            return 0;
        };
        s.createNewDB = [&] { ui.log.push_back({QStringLiteral("create"), {}, {}, MsgIcon::None, 0}); };
        return s.SelectDB(args);
    };
    // No store on the Master side: the first-store warning, then creation, and no store now.
    EXPECT_FALSE(select({}).Chosen);
    ASSERT_EQ(ui.log.size(), 2u);
    EXPECT_EQ(ui.log[0].text, FirstCreateNewDBText());
    EXPECT_EQ(ui.log[1].kind, QStringLiteral("create"));

    m.RegisterDB(QStringLiteral("/d/b.fdb"), QStringLiteral("B"));
    TStoreChoice one = select({});
    EXPECT_TRUE(one.Chosen);
    EXPECT_EQ(one.ConnectionString, QStringLiteral("/d/b.fdb"));
    EXPECT_EQ(listShown, 0); // one store: no dialog
    EXPECT_FALSE(select({QStringLiteral("-dbcontrol")}).Chosen);
    EXPECT_EQ(listShown, 1);
    EXPECT_TRUE(managementShown);

    m.RegisterDB(QStringLiteral("/d/c.fdb"), QStringLiteral("C"));
    m.RegisterDB(QStringLiteral("/d/a.fdb"), QStringLiteral("A"));
    ui.log.clear();
    EXPECT_EQ(select({QStringLiteral("B2")}).Caption, QStringLiteral("B"));
    EXPECT_FALSE(select({QStringLiteral("B4")}).Chosen);
    ASSERT_EQ(ui.log.size(), 1u);
    EXPECT_EQ(ui.log[0].text, QStringLiteral("В параметре \"B\" указан несуществующий номер базы данных!"));
    EXPECT_THROW(select({QStringLiteral("Bx")}), KelbraError);
    EXPECT_EQ(select({}).Caption, QStringLiteral("A")); // the list chose its first row
    EXPECT_EQ(listShown, 2);
    EXPECT_FALSE(managementShown);
}

TEST_F(StoresTest, ClientWithoutStoresIsWarnedAndDbcontrolIgnored) {
    TdtmdlDataStoreProto master;
    ScriptedInteraction ui;
    TdtmdlMaster m(master, ui);
    m.Create();
    setIni(QStringLiteral("Status/bStandalone"), 0);
    setIni(QStringLiteral("DB/MasterDBPath"), home.path());
    TdtmdlDataStoreProto client;
    TSelectStore s(client, m, ui);
    EXPECT_FALSE(s.SelectDB({}).Chosen);
    EXPECT_EQ(ui.log.back().text,
              QStringLiteral("Не зарегистрировано ни одной базы данных!\rЗапустите программу-Мастер и добавте базы данных!"));
    m.RegisterDB(QStringLiteral("/d/a.fdb"), QStringLiteral("A"));
    int shown = 0;
    s.showList = [&](TdtmdlMaster &, QVector<TStoreEntry> &, bool) { return ++shown, 0; };
    EXPECT_TRUE(s.SelectDB({QStringLiteral("-dbcontrol")}).Chosen);
    EXPECT_EQ(shown, 0);
}

TEST_F(StoresTest, NewStoreFileNumbering) {
    const QString dir = home.file(QStringLiteral("Databases"));
    EXPECT_EQ(QFileInfo(CreateStoreFile(dir)).fileName(), QStringLiteral("Kelbra1.fdb"));
    for (const char *n : {"Kelbra1.fdb", "Kelbra7.fdb", "Kelbrax.fdb", "Other9.fdb"}) {
        QFile f(dir + QLatin1Char('/') + QLatin1String(n));
        f.open(QIODevice::WriteOnly);
    }
    EXPECT_EQ(QFileInfo(CreateStoreFile(dir)).fileName(), QStringLiteral("Kelbra8.fdb"));
}

TEST_F(StoresTest, UserCreateDBCreatesRegistersCopiesAndReports) {
    TdtmdlDataStoreProto ds;
    ScriptedInteraction ui;
    TdtmdlMaster m(ds, ui);
    m.Create();
    ui.inputs.push_back(QStringLiteral("Склад"));
    const QString file = UserCreateDB(ds, m, ui, QStringLiteral("Новая база данных"), 0);
    EXPECT_EQ(file, home.file(QStringLiteral("Databases/Kelbra1.fdb")));
    ASSERT_EQ(ui.log.size(), 2u) << ui.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(ui.log[0].caption, QDir::toNativeSeparators(home.file(QStringLiteral("Databases"))));
    EXPECT_EQ(ui.log[1].caption, QStringLiteral("Создание"));
    EXPECT_EQ(ui.log[1].text,
              QStringLiteral("Операция произведена успешно!\rДля использования новой базы запустите программу заново."));
    for (const char *kind : {"Reserv", "Yesterday", "Week"})
        EXPECT_TRUE(QFileInfo::exists(home.file(QStringLiteral("Databases/%1/Kelbra1.gbk").arg(QLatin1String(kind))))) << kind;
    const auto list = m.LoadStoreList();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].DBCaption, QStringLiteral("Склад"));
    EXPECT_EQ(list[0].DBPath, file);
    // Cancelling the caption abandons everything.
    ui.log.clear();
    ui.inputs.push_back(std::nullopt);
    EXPECT_EQ(UserCreateDB(ds, m, ui, QStringLiteral("Новая база данных"), 0), QString());
    EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("Databases/Kelbra2.fdb"))));
    // A group that does not exist: reported, not fatal.
    setIni(QStringLiteral("Security/AdminGroup"), QStringLiteral("no-such-group-kelbra"));
    TdtmdlDataStoreProto ds2;
    ui.inputs.push_back(QStringLiteral("Второй"));
    EXPECT_FALSE(UserCreateDB(ds2, m, ui, QStringLiteral("Новая база данных"), 0).isEmpty());
    EXPECT_TRUE(ui.texts().join(QLatin1Char('|')).contains(QStringLiteral("no-such-group-kelbra")));
    EXPECT_EQ(ui.log.back().caption, QStringLiteral("Создание"));
}

TEST_F(StoresTest, ProgramUpdateStampsEveryStoreAndRecordsTheVersion) {
    TdtmdlDataStoreProto ds;
    ScriptedInteraction ui;
    TdtmdlMaster m(ds, ui);
    m.Create();
    const QString a = addStore(ds, m, QStringLiteral("A"));
    const QString b = addStore(ds, m, QStringLiteral("B"));
    setIni(QStringLiteral("Version/CurrVersion"), QStringLiteral("2.27"));
    setIni(QStringLiteral("Startup/NoStartupDialog"), 1);
    ui.log.clear();
    TUpdateProgram update(ds, m, ui);
    EXPECT_TRUE(update.UpdateDB(true, true, update.StartVersionFromSettings()));
    EXPECT_EQ(ui.log.back().text, QStringLiteral("Обновление завершено.\r\rПерезапустите программу."));
    EXPECT_EQ(ini(QStringLiteral("Version/CurrVersion")).toString(), QStringLiteral("3.03"));
    EXPECT_EQ(ini(QStringLiteral("Startup/NoStartupDialog")).toInt(), 0);
    for (const QString &f : {a, b}) {
        TdtmdlDataStoreProto s;
        s.Connect(f);
        EXPECT_EQ(TfrmOptions::ReadStoreOption(s, QStringLiteral("DBVersion")), QStringLiteral("3.03"));
    }
}

TEST_F(StoresTest, ProgramUpdateImportsAnOlderRegistryOnce) {
    // The older program's registry: same schema, another file name.
    {
        TdtmdlDataStoreProto ds;
        ScriptedInteraction ui;
        TdtmdlMaster m(ds, ui);
        m.Create();
        m.RegisterDB(QStringLiteral("/old/a.fdb"), QStringLiteral("Старая"));
    }
    QFile::rename(home.file(QStringLiteral("fb_util.ssm")), home.file(QStringLiteral("fb_util.dll")));
    TdtmdlDataStoreProto ds;
    ScriptedInteraction ui;
    TdtmdlMaster m(ds, ui);
    m.Create();
    TUpdateProgram update(ds, m, ui);
    update.ImportOldRegistry();
    update.ImportOldRegistry(); // a filled registry is left alone
    const auto list = m.LoadStoreList();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].DBCaption, QStringLiteral("Старая"));
    EXPECT_TRUE(QFileInfo::exists(home.file(QStringLiteral("fb_util.dll"))));
}

TEST_F(StoresTest, ClientProgramUpdateOnlyRecordsTheVersion) {
    setIni(QStringLiteral("Status/bStandalone"), 0);
    TdtmdlDataStoreProto ds;
    ScriptedInteraction ui;
    TdtmdlMaster m(ds, ui);
    TUpdateProgram update(ds, m, ui);
    EXPECT_TRUE(update.UpdateDB(true, true, 22400));
    EXPECT_EQ(ini(QStringLiteral("Version/CurrVersion")).toString(), QStringLiteral("3.03"));
}

namespace {
struct StartRun {
    TStartResult result;
    QStringList texts;
    bool updateShown = false;
    bool loggedOn = false;
};
} // namespace

TEST_F(StoresTest, StartupFirstRunShowsTheProgramUpdate) {
    TdtmdlDataStoreProto ds;
    ScriptedInteraction ui;
    TStoreStartup start(ds, ui);
    bool shown = false;
    QString modeLine;
    start.showModeLine = [&](const QString &l) { modeLine = l; };
    start.showUpdateWindow = [&](TdtmdlMaster &) { shown = true; };
    EXPECT_EQ(start.Run({}), TStartResult::UpdateShown);
    EXPECT_TRUE(shown);
    EXPECT_EQ(modeLine, QStringLiteral("Программа работает в однопользовательском режиме."));
    EXPECT_FALSE(ds.dbMain().connected());
}

TEST_F(StoresTest, StartupOpensTheStoreAfterItsMissingCopiesAndChecksItsVersion) {
    setIni(QStringLiteral("Version/CurrVersion"), QStringLiteral("3.03"));
    QString file;
    {
        TdtmdlDataStoreProto ds;
        ScriptedInteraction ui;
        TdtmdlMaster m(ds, ui);
        m.Create();
        file = addStore(ds, m, QStringLiteral("Склад"));
    }
    QDir(home.file(QStringLiteral("Databases/Week"))).removeRecursively();
    struct Case {
        const char *name;
        QString dbVersion; // written before the start; empty: none
        bool master;
        TStartResult result;
        QString firstMessage;
    };
    const Case cases[] = {
        {"new store", QString(), true, TStartResult::Ready, QString()},
        {"current", QStringLiteral("3.03"), true, TStartResult::Ready, QString()},
        {"older on the master", QStringLiteral("2.27"), true, TStartResult::Ended,
         QStringLiteral("Неверная версия базы данных!\rВерсия базы данных: 2.27\rНеобходима версия: 3.03\r\rПроводить "
                        "обновление базы данных?")},
        {"newer on the master", QStringLiteral("3.10"), true, TStartResult::Ended,
         QStringLiteral("ВНИМАНИЕ!!!  Неверная версия программы!\r\rВерсия программы: 3.03\r\rДля работы с базой данных "
                        "необходима версия: 3.10\r\rРабота с программой запрещена!!!\r\rДля возобновления работы обновите "
                        "программу до версии: 3.10")},
    };
    for (const Case &c : cases) {
        {
            TdtmdlDataStoreProto s;
            s.Connect(file);
            TfrmOptions::WriteStoreOption(s, QStringLiteral("DBVersion"), c.dbVersion);
        }
        ASSERT_TRUE(c.master); // clients are started against a real server below
        TdtmdlDataStoreProto ds;
        ScriptedInteraction ui;
        ui.answers.push_back(MsgButton::Cancel);
        TStoreStartup start(ds, ui);
        bool loggedOn = false;
        start.logon = [&] { return loggedOn = true; };
        const TStartResult r = start.Run({});
        EXPECT_EQ(r, c.result) << c.name;
        EXPECT_EQ(loggedOn, c.result == TStartResult::Ready) << c.name;
        if (c.firstMessage.isEmpty())
            EXPECT_TRUE(ui.log.empty()) << c.name << ": " << ui.texts().join(QLatin1Char('|')).toStdString();
        else if (!ui.log.empty())
            EXPECT_EQ(ui.log.front().text, c.firstMessage) << c.name;
        else
            ADD_FAILURE() << c.name << ": no message";
        if (c.result == TStartResult::Ready) {
            EXPECT_EQ(ds.DataBaseCaption, QStringLiteral("Склад"));
            EXPECT_EQ(TfrmOptions::ReadStoreOption(ds, QStringLiteral("DBVersion")), QStringLiteral("3.03"));
        }
    }
    // The weekly copy, missing before the first start, was made silently.
    EXPECT_TRUE(QFileInfo::exists(home.file(QStringLiteral("Databases/Week/Kelbra1.gbk"))));
}

TEST_F(StoresTest, StartupStopsWithTwoMessagesWhenTheStoreCannotBeOpened) {
    setIni(QStringLiteral("Version/CurrVersion"), QStringLiteral("3.03"));
    {
        TdtmdlDataStoreProto ds;
        ScriptedInteraction ui;
        TdtmdlMaster m(ds, ui);
        m.Create();
        m.RegisterDB(home.file(QStringLiteral("Databases/missing.fdb")), QStringLiteral("Нет"));
    }
    TdtmdlDataStoreProto ds;
    ScriptedInteraction ui;
    TStoreStartup start(ds, ui);
    EXPECT_EQ(start.Run({}), TStartResult::Stopped);
    ASSERT_EQ(ui.log.size(), 2u);
    EXPECT_EQ(ui.log[0].text, QStringLiteral("Не удалось подключиться к базе данных."));
    EXPECT_TRUE(ui.log[1].text.startsWith(QStringLiteral("Возникла ошибка:\r\r")));
    EXPECT_TRUE(ui.log[1].text.contains(QStringLiteral("missing.fdb")));
}
