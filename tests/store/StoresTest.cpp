// Registry, store choice, store creation, program update and the start-up sequence, on real
// embedded databases in a temporary program folder.
#include "FirebirdServer.h"
#include "TestSupport.h"
#include "db/Query.h"
#include "options/Options.h"
#include "startup/ProgramUpdate.h"
#include "startup/Startup.h"
#include "store/Backup.h"
#include "store/NewStore.h"
#include "store/StoreRegistry.h"
#include "store/StoreSelect.h"
#include "store/StoreSession.h"
#include "util/AppPaths.h"
#include "util/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace kelbra;
using kelbra::test::ScriptedInteraction;

namespace {
class StoresTest : public ::testing::Test {
protected:
    void SetUp() override {
        // userCreateDB puts new stores in this folder, as Kelbra1.fdb and so on, and does not
        // create it first.
        QDir().mkpath(home.file(QStringLiteral("Databases")));
        // root exists on the test machine, so store creation reports no group error;
        // UserCreateDBCreatesRegistersCopiesAndReports swaps in a missing group to get that
        // report.
        setIni(QStringLiteral("Security/AdminGroup"), QStringLiteral("root"));
    }
    // Each call opens its own QSettings, and QSettings writes when it is destroyed, so the value
    // is on disk before the code under test opens the same file.
    void setIni(const QString &key, const QVariant &v) {
        QSettings ini(home.file(QStringLiteral("kelbra.ini")), QSettings::IniFormat);
        ini.setValue(key, v);
    }
    // Reads through a new QSettings, so it sees what the code under test has written to disk, not
    // a cached copy.
    QVariant ini(const QString &key) {
        QSettings s(home.file(QStringLiteral("kelbra.ini")), QSettings::IniFormat);
        return s.value(key);
    }
    // A registered store made as the menu command makes it.
    QString addStore(StoreSession &ds, StoreRegistry &m, const QString &caption) {
        // The one scripted input answers the caption prompt, and the result is the path of the new
        // store file.
        ScriptedInteraction ui;
        ui.inputs.push_back(caption);
        return userCreateDB(ds, m, ui, QStringLiteral("Новая база данных"), 0);
    }
    // The temporary program folder; home.file(name) gives a path inside it.
    test::TempHome home;
};
} // namespace

// The settings may hold the server's password: only their owner reads them, whether the program
// makes the file or finds an older one readable by all (whose settings stay).
TEST(SettingsFile, IsTheOwnersAloneWhetherNewOrFoundLooser) {
    // With umask 022 a plainly created file would be 0644, so a result of 0600 shows that the
    // program set the mode and not the umask.
    const mode_t oldMask = ::umask(022);
    // Masks with 07777 to keep only the permission bits and drop the file type bits from st_mode.
    const auto modeOf = [](const QString &file) {
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
        return st.st_mode & 07777;
    };
    // First round: no settings file exists yet. Second round: a world-readable file already holds
    // a password.
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "found 0644" : "new");
        test::TempHome home;
        const QString ini = home.file(QStringLiteral("kelbra.ini"));
        if (existing) {
            QFile f(ini);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("[Firebird]\nSysdbaPassword=old-secret\n");
            f.close();
            ASSERT_EQ(::chmod(QFile::encodeName(ini).constData(), 0644), 0);
        }
        {
            // Inner scope: the session is destroyed before the mode and contents are checked, so
            // everything it holds is written out.
            StoreSession ds;
            ds.iniFile().setValue(QStringLiteral("DB/MasterPort"), QStringLiteral("3050"));
            ds.iniFile().sync();
        }
        // Both rounds must end at owner read/write only, whether the file was made new or found at
        // 0644.
        EXPECT_EQ(modeOf(ini), mode_t(0600));
        QSettings back(ini, QSettings::IniFormat);
        EXPECT_EQ(back.value(QStringLiteral("DB/MasterPort")).toString(), QStringLiteral("3050"));
        // The found file's password survives the write; a file made new has none.
        EXPECT_EQ(back.value(QStringLiteral("Firebird/SysdbaPassword")).toString(),
                  existing ? QStringLiteral("old-secret") : QString());
    }
    ::umask(oldMask);
}

TEST_F(StoresTest, RegistryIsCreatedListedRewrittenAndNotHeldOpen) {
    StoreSession ds;
    ScriptedInteraction ui;
    StoreRegistry m(ds, ui);
    // create() makes fb_util.ssm in the program folder.
    m.create();
    EXPECT_TRUE(QFileInfo::exists(home.file(QStringLiteral("fb_util.ssm"))));
    EXPECT_FALSE(m.connected()); // standalone: connected only while used
    m.registerDB(QStringLiteral("/x/b.fdb"), QStringLiteral("Бета"));
    // A caption of spaces counts as blank.
    m.registerDB(QStringLiteral("/x/z.fdb"), QStringLiteral("   "));
    m.registerDB(QStringLiteral("/x/a.fdb"), QStringLiteral("Альфа"));
    // The list comes back sorted by listCaption. Keys are 10001 for b, 10002 for z and 10003 for a
    // in registration order; "/x/z.fdb" sorts first because '/' precedes Cyrillic letters.
    QVector<StoreEntry> list = m.loadStoreList();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].PrKey, 10002); // the generator starts at 10000; sorted by caption
    EXPECT_EQ(list[0].listCaption(), QStringLiteral("/x/z.fdb")); // blank caption: listed under its path
    EXPECT_EQ(list[1].listCaption(), QStringLiteral("Альфа"));
    EXPECT_EQ(list[2].listCaption(), QStringLiteral("Бета"));
    // Renames Альфа to Аа, which keeps it second in the sorted list.
    EXPECT_TRUE(m.renameStore(list[1].PrKey, QStringLiteral("Аа")));
    list = m.loadStoreList();
    // Drops Бета, the last row, so the rewrite must delete it from the registry.
    list.removeLast();
    // saveStoreList replaces the whole registry with the rows given.
    ASSERT_TRUE(m.saveStoreList(list));
    list = m.loadStoreList();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].DBCaption, QStringLiteral("/x/z.fdb")); // the rewrite stores the list caption
    EXPECT_EQ(list[1].DBCaption, QStringLiteral("Аа"));
    // 10003 was the highest key before, so keys above it show the rows were inserted anew.
    EXPECT_GT(list[0].PrKey, 10003); // every rewrite gives new keys
    EXPECT_FALSE(m.connected());
}

// bStandalone 0 makes the program a client, which finds the registry in the Master's folder and
// not in its own.
TEST_F(StoresTest, ClientAsksForTheMastersFolderUntilGivenOrCancelled) {
    setIni(QStringLiteral("Status/bStandalone"), 0);
    StoreSession ds;
    ScriptedInteraction ui;
    // First answer empty, then cancel, modelled as nullopt.
    ui.inputs = {QStringLiteral(""), std::nullopt};
    StoreRegistry m(ds, ui);
    // An empty answer warns again; cancel leaves the path empty.
    EXPECT_EQ(m.getRegistryPath(), QString());
    // Warning, prompt answered empty, warning again, prompt cancelled.
    ASSERT_EQ(ui.log.size(), 4u);
    EXPECT_TRUE(
        ui.log[0].text.startsWith(QStringLiteral("Не указан сетевой каталог Мастера.\rЧтобы его узнать")));
    EXPECT_EQ(ui.log[1].caption, QStringLiteral("Сетевой каталог Мастера"));
    EXPECT_EQ(ui.log[1].text, QStringLiteral("Сетевой каталог Мастера:"));
    // The answer may carry host and port before the folder; the registry path appends fb_util.ssm,
    // and only the folder goes into DB/MasterDBPath.
    ui.inputs = {QStringLiteral("srv/3051:/srv/kelbra")};
    EXPECT_EQ(m.getRegistryPath(), QStringLiteral("srv/3051:/srv/kelbra/fb_util.ssm"));
    EXPECT_EQ(ini(QStringLiteral("DB/MasterDBPath")).toString(), QStringLiteral("srv/3051:/srv/kelbra"));
}

TEST_F(StoresTest, StoreChoiceFromTheCommandLineAndTheList) {
    StoreSession ds;
    ScriptedInteraction ui;
    StoreRegistry m(ds, ui);
    m.create();
    int listShown = 0;
    bool managementShown = false;
    // Each call builds a new StoreSelection whose list dialog returns row 0 and counts its calls,
    // and whose store creation only logs "create".
    auto select = [&](const QStringList &args) {
        StoreSelection s(ds, m, ui);
        s.showList = [&](StoreRegistry &, QVector<StoreEntry> &, bool management) {
            ++listShown;
            managementShown = management;
            return 0;
        };
        s.createNewDB = [&] { ui.log.push_back({QStringLiteral("create"), {}, {}, MsgIcon::None, 0}); };
        return s.selectDB(args);
    };
    // No store on the Master side: the first-store warning, then creation, and no store now.
    EXPECT_FALSE(select({}).Chosen);
    ASSERT_EQ(ui.log.size(), 2u);
    EXPECT_EQ(ui.log[0].text, firstCreateNewDBText());
    EXPECT_EQ(ui.log[1].kind, QStringLiteral("create"));

    m.registerDB(QStringLiteral("/d/b.fdb"), QStringLiteral("B"));
    // With exactly one store, selectDB chooses it without showing the list.
    StoreChoice one = select({});
    EXPECT_TRUE(one.Chosen);
    EXPECT_EQ(one.ConnectionString, QStringLiteral("/d/b.fdb"));
    EXPECT_EQ(listShown, 0); // one store: no dialog
    // -dbcontrol opens the list in management mode even for one store, and nothing is chosen from
    // it.
    EXPECT_FALSE(select({QStringLiteral("-dbcontrol")}).Chosen);
    EXPECT_EQ(listShown, 1);
    EXPECT_TRUE(managementShown);

    m.registerDB(QStringLiteral("/d/c.fdb"), QStringLiteral("C"));
    m.registerDB(QStringLiteral("/d/a.fdb"), QStringLiteral("A"));
    ui.log.clear();
    // A letter followed by a 1-based row number picks from the sorted list A, B, C: B2 gives the
    // second row, caption "B".
    EXPECT_EQ(select({QStringLiteral("B2")}).caption, QStringLiteral("B"));
    // Only three rows exist, so B4 is reported by message and nothing is chosen.
    EXPECT_FALSE(select({QStringLiteral("B4")}).Chosen);
    ASSERT_EQ(ui.log.size(), 1u);
    EXPECT_EQ(ui.log[0].text, QStringLiteral("В параметре \"B\" указан несуществующий номер базы данных!"));
    // A non-numeric number raises KelbraError instead of a message.
    EXPECT_THROW(select({QStringLiteral("Bx")}), KelbraError);
    // Three stores and no argument: the list is shown, not in management mode.
    EXPECT_EQ(select({}).caption, QStringLiteral("A")); // the list chose its first row
    EXPECT_EQ(listShown, 2);
    EXPECT_FALSE(managementShown);
}

TEST_F(StoresTest, ClientWithoutStoresIsWarnedAndDbcontrolIgnored) {
    StoreSession master;
    ScriptedInteraction ui;
    StoreRegistry m(master, ui);
    m.create();
    setIni(QStringLiteral("Status/bStandalone"), 0);
    // Points the client at the folder where the Master's registry was just created.
    setIni(QStringLiteral("DB/MasterDBPath"), home.path());
    StoreSession client;
    StoreSelection s(client, m, ui);
    // A client with an empty registry is only warned; the creation step offered on the Master side
    // does not happen.
    EXPECT_FALSE(s.selectDB({}).Chosen);
    EXPECT_EQ(
        ui.log.back().text,
        QStringLiteral(
            "Не зарегистрировано ни одной базы данных!\rЗапустите программу-Мастер и добавте базы данных!"));
    m.registerDB(QStringLiteral("/d/a.fdb"), QStringLiteral("A"));
    int shown = 0;
    // Comma expression: counts the call and returns row 0.
    s.showList = [&](StoreRegistry &, QVector<StoreEntry> &, bool) { return ++shown, 0; };
    // A client ignores -dbcontrol: the single store is chosen without showing the list.
    EXPECT_TRUE(s.selectDB({QStringLiteral("-dbcontrol")}).Chosen);
    EXPECT_EQ(shown, 0);
}

TEST_F(StoresTest, NewStoreFileNumbering) {
    const QString dir = home.file(QStringLiteral("Databases"));
    // An empty folder gives number 1.
    EXPECT_EQ(QFileInfo(createStoreFile(dir)).fileName(), QStringLiteral("Kelbra1.fdb"));
    // Kelbrax and Other9 do not count. The next number is one above the highest Kelbra number, 7 +
    // 1 = 8, so the gap at 2 is not reused.
    for (const char *n : {"Kelbra1.fdb", "Kelbra7.fdb", "Kelbrax.fdb", "Other9.fdb"}) {
        QFile f(dir + QLatin1Char('/') + QLatin1String(n));
        // Opening for writing creates an empty file; only its name matters.
        f.open(QIODevice::WriteOnly);
    }
    EXPECT_EQ(QFileInfo(createStoreFile(dir)).fileName(), QStringLiteral("Kelbra8.fdb"));
}

TEST_F(StoresTest, UserCreateDBCreatesRegistersCopiesAndReports) {
    StoreSession ds;
    ScriptedInteraction ui;
    StoreRegistry m(ds, ui);
    m.create();
    ui.inputs.push_back(QStringLiteral("Склад"));
    const QString file = userCreateDB(ds, m, ui, QStringLiteral("Новая база данных"), 0);
    EXPECT_EQ(file, home.file(QStringLiteral("Databases/Kelbra1.fdb")));
    // Two messages: the first has the native path of the Databases folder as its caption, the
    // second reports success.
    ASSERT_EQ(ui.log.size(), 2u) << ui.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(ui.log[0].caption, QDir::toNativeSeparators(home.file(QStringLiteral("Databases"))));
    EXPECT_EQ(ui.log[1].caption, QStringLiteral("Создание"));
    EXPECT_EQ(ui.log[1].text,
              QStringLiteral(
                  "Операция произведена успешно!\rДля использования новой базы запустите программу заново."));
    // Creation also leaves a .gbk copy of the new store in each of the Reserv, Yesterday and Week
    // subfolders.
    for (const char *kind : {"Reserv", "Yesterday", "Week"})
        EXPECT_TRUE(
            QFileInfo::exists(home.file(QStringLiteral("Databases/%1/Kelbra1.gbk").arg(QLatin1String(kind)))))
            << kind;
    const auto list = m.loadStoreList();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].DBCaption, QStringLiteral("Склад"));
    EXPECT_EQ(list[0].DBPath, file);
    // Cancelling the caption abandons everything.
    ui.log.clear();
    // Cancelling the caption prompt returns an empty path, and no Kelbra2.fdb is left behind.
    ui.inputs.push_back(std::nullopt);
    EXPECT_EQ(userCreateDB(ds, m, ui, QStringLiteral("Новая база данных"), 0), QString());
    EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("Databases/Kelbra2.fdb"))));
    // A group that does not exist: reported, not fatal.
    setIni(QStringLiteral("Security/AdminGroup"), QStringLiteral("no-such-group-kelbra"));
    StoreSession ds2;
    ui.inputs.push_back(QStringLiteral("Второй"));
    // With a missing group the store is still created; the group's name appears among the
    // messages, and the success message still comes last.
    EXPECT_FALSE(userCreateDB(ds2, m, ui, QStringLiteral("Новая база данных"), 0).isEmpty());
    EXPECT_TRUE(ui.texts().join(QLatin1Char('|')).contains(QStringLiteral("no-such-group-kelbra")));
    EXPECT_EQ(ui.log.back().caption, QStringLiteral("Создание"));
}

TEST_F(StoresTest, ProgramUpdateStampsEveryStoreAndRecordsTheVersion) {
    StoreSession ds;
    ScriptedInteraction ui;
    StoreRegistry m(ds, ui);
    m.create();
    const QString a = addStore(ds, m, QStringLiteral("A"));
    const QString b = addStore(ds, m, QStringLiteral("B"));
    // startVersionFromSettings reads this value, so the update starts from 2.27.
    setIni(QStringLiteral("Version/CurrVersion"), QStringLiteral("2.27"));
    // The update resets this flag to 0.
    setIni(QStringLiteral("Startup/NoStartupDialog"), 1);
    ui.log.clear();
    ProgramUpdate update(ds, m, ui);
    EXPECT_TRUE(update.updateDB(true, true, update.startVersionFromSettings()));
    EXPECT_EQ(ui.log.back().text, QStringLiteral("Обновление завершено.\r\rПерезапустите программу."));
    // The update records its own version, 3.05, as the current one.
    EXPECT_EQ(ini(QStringLiteral("Version/CurrVersion")).toString(), QStringLiteral("3.05"));
    EXPECT_EQ(ini(QStringLiteral("Startup/NoStartupDialog")).toInt(), 0);
    // Each store is reopened in a session of its own to read the DBVersion the update wrote.
    for (const QString &f : {a, b}) {
        StoreSession s;
        s.connect(f);
        EXPECT_EQ(options::readStoreOption(s, QStringLiteral("DBVersion")), QStringLiteral("3.05"));
    }
}

TEST_F(StoresTest, ProgramUpdateImportsAnOlderRegistryOnce) {
    // The older program's registry: same schema, another file name.
    {
        StoreSession ds;
        ScriptedInteraction ui;
        StoreRegistry m(ds, ui);
        m.create();
        m.registerDB(QStringLiteral("/old/a.fdb"), QStringLiteral("Старая"));
    }
    // fb_util.dll is the older program's file name for the registry.
    QFile::rename(home.file(QStringLiteral("fb_util.ssm")), home.file(QStringLiteral("fb_util.dll")));
    StoreSession ds;
    ScriptedInteraction ui;
    StoreRegistry m(ds, ui);
    // Makes a new, empty fb_util.ssm for the import to fill.
    m.create();
    ProgramUpdate update(ds, m, ui);
    update.importOldRegistry();
    update.importOldRegistry(); // a filled registry is left alone
    const auto list = m.loadStoreList();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].DBCaption, QStringLiteral("Старая"));
    // The import leaves the old file in place.
    EXPECT_TRUE(QFileInfo::exists(home.file(QStringLiteral("fb_util.dll"))));
}

// In client mode the update never calls create() on the registry.
TEST_F(StoresTest, ClientProgramUpdateOnlyRecordsTheVersion) {
    setIni(QStringLiteral("Status/bStandalone"), 0);
    StoreSession ds;
    ScriptedInteraction ui;
    StoreRegistry m(ds, ui);
    ProgramUpdate update(ds, m, ui);
    // 22400 is the number form of "2.24", in the same form StoreSession::versionNumber gives, such
    // as 20600 for "2.06".
    EXPECT_TRUE(update.updateDB(true, true, 22400));
    EXPECT_EQ(ini(QStringLiteral("Version/CurrVersion")).toString(), QStringLiteral("3.05"));
}

namespace {
struct StartRun {
    StartResult result;
    QStringList texts;
    bool updateShown = false;
    bool loggedOn = false;
};
} // namespace

// No CurrVersion is set, so this counts as a first run: the update window is shown and the store
// is never opened.
TEST_F(StoresTest, StartupFirstRunShowsTheProgramUpdate) {
    StoreSession ds;
    ScriptedInteraction ui;
    StoreStartup start(ds, ui);
    bool shown = false;
    QString modeLine;
    // Stubs stand in for the status line and the update window so the test can see what was shown.
    start.showModeLine = [&](const QString &l) { modeLine = l; };
    start.showUpdateWindow = [&](StoreRegistry &) { shown = true; };
    EXPECT_EQ(start.run({}), StartResult::UpdateShown);
    EXPECT_TRUE(shown);
    EXPECT_EQ(modeLine, QStringLiteral("Программа работает в однопользовательском режиме."));
    EXPECT_FALSE(ds.dbMain().connected());
}

TEST_F(StoresTest, StartupOpensTheStoreAfterItsMissingCopiesAndChecksItsVersion) {
    // The program version is already current, so startup goes on to open the store instead of
    // showing the update.
    setIni(QStringLiteral("Version/CurrVersion"), QStringLiteral("3.05"));
    QString file;
    {
        StoreSession ds;
        ScriptedInteraction ui;
        StoreRegistry m(ds, ui);
        m.create();
        file = addStore(ds, m, QStringLiteral("Склад"));
    }
    // The first start must remake the missing weekly copy without a message.
    QDir(home.file(QStringLiteral("Databases/Week"))).removeRecursively();
    struct Case {
        const char *name;
        QString dbVersion; // written before the start; empty: none
        bool master;
        StartResult result;
        QString firstMessage;
    };
    const Case cases[] = {
        {"new store", QString(), true, StartResult::Ready, QString()},
        {"current", QStringLiteral("3.05"), true, StartResult::Ready, QString()},
        {"older on the master", QStringLiteral("2.27"), true, StartResult::Ended,
         QStringLiteral(
             "Неверная версия базы данных!\rВерсия базы данных: 2.27\rНеобходима версия: 3.05\r\rПроводить "
             "обновление базы данных?")},
        {"newer on the master", QStringLiteral("3.10"), true, StartResult::Ended,
         QStringLiteral(
             "ВНИМАНИЕ!!!  Неверная версия программы!\r\rВерсия программы: 3.05\r\rДля работы с базой данных "
             "необходима версия: 3.10\r\rРабота с программой запрещена!!!\r\rДля возобновления работы "
             "обновите "
             "программу до версии: 3.10")},
    };
    for (const Case &c : cases) {
        {
            StoreSession s;
            s.connect(file);
            options::writeStoreOption(s, QStringLiteral("DBVersion"), c.dbVersion);
        }
        ASSERT_TRUE(c.master); // clients are started against a real server below
        StoreSession ds;
        ScriptedInteraction ui;
        // The Cancel answer declines the database update offered in the older-version case.
        ui.answers.push_back(MsgButton::Cancel);
        StoreStartup start(ds, ui);
        bool loggedOn = false;
        // The logon stub records that it ran; only Ready starts may reach it.
        start.logon = [&] { return loggedOn = true; };
        const StartResult r = start.run({});
        EXPECT_EQ(r, c.result) << c.name;
        EXPECT_EQ(loggedOn, c.result == StartResult::Ready) << c.name;
        // Ready starts must show no message at all; the others are checked by their first message.
        if (c.firstMessage.isEmpty())
            EXPECT_TRUE(ui.log.empty()) << c.name << ": " << ui.texts().join(QLatin1Char('|')).toStdString();
        else if (!ui.log.empty())
            EXPECT_EQ(ui.log.front().text, c.firstMessage) << c.name;
        else
            ADD_FAILURE() << c.name << ": no message";
        if (c.result == StartResult::Ready) {
            EXPECT_EQ(ds.DataBaseCaption, QStringLiteral("Склад"));
            // Even the new store with no DBVersion ends at 3.05, so startup writes the version.
            EXPECT_EQ(options::readStoreOption(ds, QStringLiteral("DBVersion")), QStringLiteral("3.05"));
        }
    }
    // The weekly copy, missing before the first start, was made silently.
    EXPECT_TRUE(QFileInfo::exists(home.file(QStringLiteral("Databases/Week/Kelbra1.gbk"))));
}

TEST_F(StoresTest, StartupStopsWithTwoMessagesWhenTheStoreCannotBeOpened) {
    setIni(QStringLiteral("Version/CurrVersion"), QStringLiteral("3.05"));
    {
        StoreSession ds;
        ScriptedInteraction ui;
        StoreRegistry m(ds, ui);
        m.create();
        // Registers a store whose file does not exist.
        m.registerDB(home.file(QStringLiteral("Databases/missing.fdb")), QStringLiteral("Нет"));
    }
    StoreSession ds;
    ScriptedInteraction ui;
    StoreStartup start(ds, ui);
    EXPECT_EQ(start.run({}), StartResult::Stopped);
    // A generic message first, then one that carries the error text, including the file name.
    ASSERT_EQ(ui.log.size(), 2u);
    EXPECT_EQ(ui.log[0].text, QStringLiteral("Не удалось подключиться к базе данных."));
    EXPECT_TRUE(ui.log[1].text.startsWith(QStringLiteral("Возникла ошибка:\r\r")));
    EXPECT_TRUE(ui.log[1].text.contains(QStringLiteral("missing.fdb")));
}
