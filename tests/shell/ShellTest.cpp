// The desktop shell on the offscreen platform with real embedded stores: the start-up and its
// failure messages, panes and captions, the switch menu, the options pane, the exit sequence.
#include "FirebirdServer.h"
#include "TestSupport.h"
#include "WidgetTests.h"
#include "db/Query.h"
#include "directories/PartnersPane.h"
#include "documents/DocumentBrowserPane.h"
#include "documents/RequestEditorWindow.h"
#include "documents/RequestImportWindow.h"
#include "options/Options.h"
#include "options/OptionsPane.h"
#include "prices/ImportWindow.h"
#include "prices/PreviousPrices.h"
#include "prices/PriceChanges.h"
#include "prices/PriceList.h"
#include "prices/PriceListsPane.h"
#include "prices/PriceSearchPane.h"
#include "prices/SupplierPricesPane.h"
#include "script/SqlScriptWindow.h"
#include "shell/BackupDialog.h"
#include "shell/GaugeBar.h"
#include "shell/HelpWindow.h"
#include "shell/InstanceSwitch.h"
#include "shell/MainWindow.h"
#include "shell/SelectStoreDialog.h"
#include "shell/ServerDialogs.h"
#include "shell/StartPanes.h"
#include "shell/UpdateWindow.h"
#include "store/Backup.h"
#include "store/Maintenance.h"
#include "store/MasterSetup.h"
#include "store/NewStore.h"
#include "store/StoreRegistry.h"
#include "store/StoreSelect.h"
#include "store/StoreSession.h"
#include "users/Logon.h"
#include "users/LogonDialog.h"
#include "users/UserDirectory.h"
#include "users/UsersPane.h"
#include "util/AppPaths.h"
#include "util/DataGrid.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace kelbra;
using kelbra::test::ScriptedInteraction;

namespace {

// Acts on the next modal window of type W once it is up (polling: the start-up lets events
// run before its dialogs open).
template <class W> void onModal(std::function<void(W *)> act) {
    // The timer has no parent and is never stopped unless a window of type W becomes the active
    // modal widget. For a modal of any other type, qobject_cast yields null and polling goes on
    // every 20 ms. That lets a test register several handlers up front, each waiting for its own
    // dialog. Each handler must be registered before the call that opens the modal loop, because
    // that loop blocks the test until it ends.
    auto *timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (auto *w = qobject_cast<W *>(QApplication::activeModalWidget())) {
            // The timer is stopped and scheduled for deletion before act runs. act usually clicks
            // buttons that start nested event loops or further modals. Without stopping first, the
            // timer would keep firing inside those loops and act on the same dialog a second time.
            timer->stop();
            timer->deleteLater();
            // The dialog is made the active window before act touches it. Focus-dependent
            // handling, such as default buttons and key clicks sent to its line edits, then treats
            // it as the window in front.
            QApplication::setActiveWindow(w);
            act(w);
        }
    });
    timer->start();
}

// Each test gets a private temporary home holding its own kelbra.ini, a fresh StoreSession, and a
// ScriptedInteraction. That interaction logs every message, question, input and file request, and
// answers them from queued values. start() builds the main window over these three, so what the
// program reports can be read back from ui.log.
class ShellTest : public ::testing::Test {
public:
    void SetUp() override {
        kelbra::test::widgetApp("kelbra");
        // No Databases/ here, as in a new program folder: the first store's creation makes it.
        qputenv("KELBRA_RUNTIME_DIR", home.file(QStringLiteral("run")).toUtf8());
        setIni(QStringLiteral("Security/AdminGroup"), QStringLiteral("root"));
        // The program version is set so that the start takes it as current and skips the update
        // window. The first-start test clears this value to bring that window up.
        setIni(QStringLiteral("Version/CurrVersion"), QStringLiteral("3.05"));
        setIni(QStringLiteral("Startup/NoStartupDialog"), 1);
    }
    void TearDown() override {
        // The window is destroyed before the session it was built on, and the store is closed only
        // if a test left it open. Several tests disconnect on their own, so an unconditional
        // disconnect could meet a closed store.
        main.reset();
        if (ds.dbMain().connected())
            ds.dbMain().disconnect();
    }
    void setIni(const QString &key, const QVariant &v) {
        // A fresh QSettings is opened per call and written back when it is destroyed at the end of
        // the function. The value is therefore on disk before the program reads the same file
        // during start().
        QSettings ini(home.file(QStringLiteral("kelbra.ini")), QSettings::IniFormat);
        ini.setValue(key, v);
    }
    QVariant ini(const QString &key) {
        QSettings s(home.file(QStringLiteral("kelbra.ini")), QSettings::IniFormat);
        // The ini is read through a new object each time, so values the program wrote during the
        // test are seen rather than a stale cache.
        return s.value(key);
    }
    // A registered store, made as the menu command makes it; its file path.
    QString addStore(const QString &caption) {
        // The store is made in its own session with its own quiet interaction. The messages of its
        // creation never reach ui.log, whose size several tests check exactly. Stores are numbered
        // in order of creation: the first file is Databases/Kelbra1.fdb.
        StoreSession setup;
        ScriptedInteraction quiet;
        StoreRegistry m(setup, quiet);
        // The registry is created before userCreateDB registers the new store in it.
        m.create();
        return userCreateDB(setup, m, quiet, caption, 0, false);
    }
    // The program started on the built-in engine, shown, with the supplier "Альфа" whose
    // mapping reads names from column A and prices from column B.
    void startWithSupplierToImport(int &supplier) {
        // The setting is written before start() so the program reads it while starting.
        setIni(QStringLiteral("Spreadsheet/DisableCalc"), 1);
        ASSERT_TRUE(start());
        main->show();
        // The partner's key is returned through the reference, for the caller to count its price
        // rows.
        supplier = addPartner(ds, QStringLiteral("Альфа"));
        writePartnerParam(ds, supplier, QStringLiteral("EXCEL_1_1"), QStringLiteral("A"));
        writePartnerParam(ds, supplier, QStringLiteral("EXCEL_1_4"), QStringLiteral("B"));
    }
    // Runs a statement on a store file outside the program.
    void onStore(const QString &file, const QString &sql, const QVariantMap &params = {}) {
        test::executeOnStore(file, sql, params);
    }
    bool start(const QStringList &args = {}) {
        // start() takes the command-line arguments the program would get. createWindow() returns
        // false whenever the start ends: a cancelled dialog, a refused version, a store just
        // created or a management session. It returns true only when the main window is ready for
        // work.
        main = std::make_unique<MainWindow>(ds, ui, args);
        // With the pause cleared, the start goes straight on instead of holding the splash for a
        // set time.
        main->StartPauseMs = 0;
        return main->createWindow();
    }
    // The option is read back through the program's own session. An option never written comes
    // back empty, which the options tests use to tell "not written" apart from "0".
    QString storeOption(const QString &name) { return options::readStoreOption(ds, name); }
    // Shows the main window and waits for what its first showing queues (the captions, the
    // what's-new page), which ends by closing the splash.
    void showMain() {
        main->show();
        // The wait is bounded at 30 s. The splash pointer becomes null only after everything the
        // first showing queued has run, including any questions asked after the window appears.
        ASSERT_TRUE(QTest::qWaitFor([&] { return main->frmSplash == nullptr; }, 30000));
    }

    // Members are destroyed in reverse order: the window goes first, then the interaction, the
    // session and last the temporary home. The folder the store files live in therefore outlives
    // every user of them.
    test::TempHome home;
    StoreSession ds;
    ScriptedInteraction ui;
    std::unique_ptr<MainWindow> main;
};

} // namespace

// The period starts on the first of the month before today and ends ten days after today. For
// 2024-03-15 that gives 2024-02-01 to 2024-03-25. For 2024-01-25 the start crosses the year to
// 2023-12-01, and 25 January plus ten days gives 4 February. Both ends are at midnight.
TEST(BrowsePeriod, RunsFromTheFirstOfThePreviousMonthToTenDaysAhead) {
    const struct {
        QDate today, from, to;
    } cases[] = {
        {QDate(2024, 3, 15), QDate(2024, 2, 1), QDate(2024, 3, 25)},
        {QDate(2024, 1, 25), QDate(2023, 12, 1), QDate(2024, 2, 4)},
    };
    for (const auto &c : cases) {
        const Period p = defaultBrowsePeriod(c.today);
        EXPECT_EQ(p.SDAT, QDateTime(c.from, QTime(0, 0)));
        EXPECT_EQ(p.EDAT, QDateTime(c.to, QTime(0, 0)));
    }
}

// With no recorded version the start shows the update window and nothing else. Pressing its update
// button stores the program version 3.05 in the ini and ends the start with code 0. The only
// message is the restart notice, and the main window is never shown.
TEST_F(ShellTest, FirstStartShowsOnlyTheProgramUpdateWhichRecordsTheVersionAndEnds) {
    setIni(QStringLiteral("Version/CurrVersion"), QString());
    QString source;
    // The label shows nothing after its colon, because the recorded version it reports was cleared
    // above.
    onModal<UpdateWindow>([&](UpdateWindow *w) {
        source = w->lblSourceVersion->text();
        QTest::mouseClick(w->btnUpdate, Qt::LeftButton);
    });
    EXPECT_FALSE(start());
    EXPECT_EQ(main->endCode(), 0);
    EXPECT_EQ(source, QStringLiteral("Текущая версия программы: "));
    EXPECT_EQ(ini(QStringLiteral("Version/CurrVersion")).toString(), QStringLiteral("3.05"));
    ASSERT_EQ(ui.texts(), QStringList{QStringLiteral("Обновление завершено.\r\rПерезапустите программу.")});
    EXPECT_FALSE(main->isVisible());
}

TEST_F(ShellTest, NoStoreOffersToCreateOneAndEndsWithoutWork) {
    // The queued input is the caption the program asks for when it offers to make the first store.
    ui.inputs.push_back(QStringLiteral("Первый склад"));
    EXPECT_FALSE(start());
    const QStringList texts = ui.texts();
    ASSERT_GE(texts.size(), 2);
    // The first text is the offer to create a store. The last is the notice that the new store is
    // used only after a restart. That is why start() returns false and the session is left closed.
    EXPECT_EQ(texts[0], firstCreateNewDBText());
    EXPECT_EQ(texts.last(),
              QStringLiteral(
                  "Операция произведена успешно!\rДля использования новой базы запустите программу заново."));
    EXPECT_TRUE(QFileInfo::exists(home.file(QStringLiteral("Databases/Kelbra1.fdb"))));
    EXPECT_FALSE(ds.dbMain().connected());
}

// A Master whose server is not set up cannot start without the setup; the setup dialog takes
// the SYSDBA password, keeps asking after a wrong one and then lets the start go on.
TEST_F(ShellTest, AMasterWithoutItsServerSetUpIsAskedForItAtStart) {
    const QString sysdba = QStringLiteral("Sys-9d'ba");
    // A real server is started with a known SYSDBA password on a port of its own. The ini below
    // points a networked Master at it.
    test::FirebirdServer server(sysdba);
    ASSERT_TRUE(server.started()) << server.error().toStdString();
    setIni(QStringLiteral("Status/bStandalone"), 0);
    setIni(QStringLiteral("Status/bIsMaster"), 1);
    setIni(QStringLiteral("DB/MasterIP"), QStringLiteral("127.0.0.1"));
    setIni(QStringLiteral("DB/MasterPort"), QString::number(server.port()));

    // First round: cancelling the setup ends the start, and the log must contain the not-set-up
    // message.
    onModal<MasterSetupDialog>([](MasterSetupDialog *d) { QTest::mouseClick(d->btnCancel, Qt::LeftButton); });
    EXPECT_FALSE(start());
    EXPECT_TRUE(ui.texts().join(QLatin1Char('|')).contains(masterNotSetUpText()))
        << ui.texts().join(QLatin1Char('|')).toStdString();
    // The window and the log are reset so that the second round's texts start from index zero.
    main.reset();
    ui.log.clear();

    onModal<MasterSetupDialog>([&](MasterSetupDialog *d) {
        // The dialog comes filled with the server name and the configured port. With port 3050 it
        // would read "localhost/3050".
        EXPECT_EQ(d->edtServer->text(), QStringLiteral("localhost/%1").arg(server.port()));
        d->edtPassword->setText(QStringLiteral("guess"));
        QTest::mouseClick(d->btnOK, Qt::LeftButton);
        EXPECT_TRUE(d->isVisible()); // a refused password keeps the dialog up
        d->edtPassword->setText(sysdba);
        QTest::mouseClick(d->btnOK, Qt::LeftButton);
    });
    // Once the server is set up, the start goes on as on a fresh folder and offers the first
    // store, which takes this caption.
    ui.inputs.push_back(QStringLiteral("Первый склад"));
    EXPECT_FALSE(start()); // the new store is used from the next start on
    const QStringList texts = ui.texts();
    ASSERT_GE(texts.size(), 3) << texts.join(QLatin1Char('|')).toStdString();
    // The texts come in order: a message naming the server and SYSDBA, then the notice that the
    // server is set up, and last the store-created notice.
    EXPECT_TRUE(texts[0].startsWith(QStringLiteral("Сервер ")) && texts[0].contains(QStringLiteral("SYSDBA")))
        << texts[0].toStdString();
    EXPECT_TRUE(texts[1].startsWith(QStringLiteral("Сервер настроен."))) << texts[1].toStdString();
    EXPECT_EQ(texts.last(),
              QStringLiteral(
                  "Операция произведена успешно!\rДля использования новой базы запустите программу заново."));
    EXPECT_TRUE(QFileInfo::exists(home.file(QStringLiteral("Databases/Kelbra1.fdb"))));
    // After the setup the ini names the program's own admin login and holds no SYSDBA password.
    // The admin secret sits in a file that only its owner can read and write.
    EXPECT_EQ(ini(QStringLiteral("Firebird/AdminUser")).toString(), QStringLiteral("KELBRA_ADMIN"));
    EXPECT_FALSE(ini(QStringLiteral("Firebird/SysdbaPassword")).isValid());
    EXPECT_EQ(QFile(home.file(QStringLiteral("kelbra-admin.secret"))).permissions(),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
}

// A Client asks for its user's server login before anything of the Master is read; a refused
// password keeps the dialog up, and the login then names the store's user without a second
// password.
TEST_F(ShellTest, AClientLogsOnToTheServerAsItsUser) {
    const QString sysdba = QStringLiteral("Sys-4c'lt");
    test::FirebirdServer server(sysdba);
    ASSERT_TRUE(server.started()) << server.error().toStdString();
    const QString port = QString::number(server.port());
    setIni(QStringLiteral("Status/bStandalone"), 0);
    setIni(QStringLiteral("Status/bIsMaster"), 1);
    setIni(QStringLiteral("DB/MasterIP"), QStringLiteral("127.0.0.1"));
    setIni(QStringLiteral("DB/MasterPort"), port);
    int userKey = 0;
    {
        // In its own block, this session plays the Master's side to set up the server, make the
        // store and add a user with a known password. The session is closed and destroyed before
        // the Client starts.
        StoreSession master;
        setUpMaster(master, QStringLiteral("127.0.0.1/") + port, sysdba);
        addStore(QStringLiteral("Склад"));
        master.connect(
            master.storeConnectionString(home.file(QStringLiteral("Databases/Kelbra1.fdb")), QString()));
        UserDirectory dir(master);
        // The directory is loaded, a row is started, filled and saved. The saved row's PRKEY is
        // kept to compare with the user the Client logs on as.
        dir.select(false, QString());
        dir.startAdd();
        dir.setValue(QStringLiteral("LNAM"), QStringLiteral("Кассир"));
        dir.setPassword(QStringLiteral("k-1"));
        dir.save();
        userKey = dir.rows().asInteger(QStringLiteral("PRKEY"));
        master.disconnect();
    }
    // The same folder now as a Client's.
    setIni(QStringLiteral("Status/bIsMaster"), 0);
    // The Client reaches the Master's folder as host/port:path on the same server, here the
    // temporary home.
    setIni(QStringLiteral("DB/MasterDBPath"), QStringLiteral("127.0.0.1/%1:%2").arg(port, home.path()));

    onModal<ServerLogonDialog>([](ServerLogonDialog *d) {
        // The login is typed in lower case. The checks below expect the server user in upper case,
        // "KASSIR".
        d->edtLogin->setText(QStringLiteral("kassir"));
        d->edtPassword->setText(QStringLiteral("guess"));
        QTest::mouseClick(d->btnOK, Qt::LeftButton);
        EXPECT_TRUE(d->isVisible());
        // A refused password leaves the dialog up with its password field emptied, ready for the
        // next try.
        EXPECT_TRUE(d->edtPassword->text().isEmpty());
        d->edtPassword->setText(QStringLiteral("k-1"));
        QTest::mouseClick(d->btnOK, Qt::LeftButton);
    });
    ASSERT_TRUE(start()) << ui.texts().join(QLatin1Char('|')).toStdString();
    // Only the one refusal is logged. The store's own logon asks for no second password, because
    // the server login already names the store's user.
    ASSERT_EQ(ui.log.size(), 1u) << ui.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(ui.log[0].text.contains(QStringLiteral("не принял"))) << ui.log[0].text.toStdString();
    // The session's user is the row added above. Both the connection and the ini carry the
    // upper-case login.
    EXPECT_EQ(ds.UserID, userKey);
    EXPECT_EQ(ds.connectionParams().user, QStringLiteral("KASSIR"));
    EXPECT_EQ(ini(QStringLiteral("Logon/ServerUser")).toString(), QStringLiteral("KASSIR"));
}

TEST_F(ShellTest, WrongStoreVersionsOnTheMasterSideEndTheStart) {
    const QString file = addStore(QStringLiteral("Склад"));
    struct Case {
        const char *version;
        QString message;
    };
    const Case cases[] = {
        {"3.10",
         QStringLiteral(
             "ВНИМАНИЕ!!!  Неверная версия программы!\r\rВерсия программы: 3.05\r\rДля работы с базой "
             "данных необходима версия: 3.10\r\rРабота с программой запрещена!!!\r\rДля возобновления "
             "работы обновите программу до версии: 3.10")},
        {"2.27", QStringLiteral("Неверная версия базы данных!\rВерсия базы данных: 2.27\rНеобходима версия: "
                                "3.05\r\rПроводить обновление базы данных?")},
    };
    // Each case writes a version into the store from a separate session and closes it before
    // start() opens the same file. The message names both versions. 3.10 is newer than the
    // program's 3.05 and forbids work. 2.27 is older and asks about an upgrade, which the queued
    // Cancel declines. Either way start() fails with exactly one message.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.version);
        StoreSession other;
        other.connect(file);
        options::writeStoreOption(other, QStringLiteral("DBVersion"), QString::fromLatin1(c.version));
        other.dbMain().disconnect();
        ui.log.clear();
        ui.answers.push_back(MsgButton::Cancel); // the upgrade question, declined
        EXPECT_FALSE(start());
        ASSERT_EQ(ui.log.size(), 1u);
        EXPECT_EQ(ui.log[0].text, c.message);
        // The window is destroyed and the store closed so that the next case's separate session
        // can open the file.
        main.reset();
        ds.dbMain().disconnect();
    }
}

TEST_F(ShellTest, LogonDialogRefusesAWrongPasswordAndCancelEndsTheStart) {
    const QString file = addStore(QStringLiteral("Склад"));
    // The owner, row 0, gets the hash of "secret" as its password, written outside the program
    // before it starts.
    onStore(file, QStringLiteral("UPDATE USERS SET PASSW=:P WHERE PRKEY=0"),
            {{QStringLiteral("P"), hashUserPassword(QStringLiteral("secret"))}});

    onModal<LogonDialog>([](LogonDialog *d) { QTest::mouseClick(d->btnCancel, Qt::LeftButton); });
    EXPECT_FALSE(start());
    EXPECT_TRUE(ui.log.empty()); // cancel ends quietly
    main.reset();
    ds.dbMain().disconnect();

    onModal<LogonDialog>([](LogonDialog *d) {
        // The wrong password is typed key by key into the empty field. The right one then replaces
        // the whole text with setText, whatever the refused try left in the field.
        QTest::keyClicks(d->edtPassword, QStringLiteral("guess"));
        QTest::mouseClick(d->btnOK, Qt::LeftButton);
        d->edtPassword->setText(QStringLiteral("secret"));
        QTest::mouseClick(d->btnOK, Qt::LeftButton);
    });
    ASSERT_TRUE(start());
    // The one logged box is the refusal, under the caption "Ошибка". After the successful logon
    // the ini records the owner's key 0 as the last user.
    ASSERT_EQ(ui.log.size(), 1u);
    EXPECT_EQ(ui.log[0].caption, QStringLiteral("Ошибка"));
    EXPECT_EQ(ui.log[0].text, QStringLiteral("Пароль неверен!"));
    EXPECT_EQ(ini(QStringLiteral("Logon/LastUser")).toInt(), 0);
}

TEST_F(ShellTest, StoreListChoosesAndRefusesOkWithoutSelection) {
    // The stores are added in reverse alphabetical order. The list shows them sorted by caption,
    // so "Альфа" is row 0 and "Бета" row 1.
    addStore(QStringLiteral("Бета"));
    addStore(QStringLiteral("Альфа"));
    onModal<SelectStoreDialog>([](SelectStoreDialog *d) {
        // The management panel is hidden in a normal start. It shows only in the mode started with
        // -dbcontrol.
        EXPECT_TRUE(d->pnlDBControl->isHidden());
        QTest::mouseClick(d->btnOK, Qt::LeftButton); // nothing selected yet
        d->liviStores->setCurrentItem(d->liviStores->topLevelItem(1));
        QTest::mouseClick(d->btnOK, Qt::LeftButton);
    });
    ASSERT_TRUE(start());
    // OK with no row selected logs one message and keeps the dialog open. The second OK takes
    // "Бета", which then appears in the session, the caption and the browser panel.
    EXPECT_EQ(ui.texts(), QStringList{QStringLiteral("Выделите необходимую базу!")});
    EXPECT_EQ(ds.DataBaseCaption, QStringLiteral("Бета"));
    EXPECT_EQ(main->getMainCaption(), QStringLiteral("kelbra: Бета"));
    EXPECT_EQ(main->pnlBrowser->text(), QStringLiteral("Бета"));
}

TEST_F(ShellTest, ManagementModeEnablesRestoreButtonsByExistingCopiesAndEndsTheStart) {
    const QString a = addStore(QStringLiteral("Альфа"));
    addStore(QStringLiteral("Бета"));
    // Alpha's weekly copy is deleted. With Alpha selected its reserve and yesterday's copies still
    // exist, so their buttons are enabled and the weekly one is not: {true, true, false}.
    QFile::remove(backupFilePath(a, QStringLiteral("Week")));
    QVector<bool> alpha;
    onModal<SelectStoreDialog>([&](SelectStoreDialog *d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Управление базами данных"));
        EXPECT_TRUE(d->btnOK->isHidden());
        EXPECT_EQ(d->btnCancel->text(), QStringLiteral("Выход"));
        EXPECT_FALSE(d->btnRestoreReserv->isEnabled()); // nothing selected
        d->liviStores->setCurrentItem(d->liviStores->topLevelItem(0));
        alpha = {d->btnRestoreReserv->isEnabled(), d->btnRestoreYesterday->isEnabled(),
                 d->btnRestoreWeek->isEnabled()};
        QTest::mouseClick(d->btnCancel, Qt::LeftButton);
    });
    // The -dbcontrol argument opens the management dialog, and leaving it ends the start, so
    // start() returns false.
    EXPECT_FALSE(start({QStringLiteral("-dbcontrol")}));
    EXPECT_EQ(alpha, (QVector<bool>{true, true, false}));
}

namespace {
// A partner written into the store outside the program's session, and read back.
const QString kLatePartner = QStringLiteral("INSERT INTO PARTS (PRKEY, LNAM) VALUES (77, 'после копии')");
// The row is read through a separate session that is closed again at once, leaving the file free
// for the program. latePartner returns an empty string once the row is gone.
QString latePartner(const QString &file) {
    StoreSession other;
    other.connect(file);
    const QString v = other.getTableFieldValueAsString(QStringLiteral("PARTS"), QStringLiteral("LNAM"), 77);
    other.dbMain().disconnect();
    return v;
}
// Copy times are formatted to the minute, as the program's messages and labels print them.
QString copyTime(const QString &store, const char *kind) {
    return QFileInfo(backupFilePath(store, QLatin1String(kind)))
        .lastModified()
        .toString(QStringLiteral("dd.MM.yyyy hh:mm"));
}
} // namespace

// The restore asks first, naming the store and the copy's time: "Нет" leaves the store as it
// is, "Да" restores it and says so; in the management mode and from the main window's menu,
// where the store is closed for it and opened again.
TEST_F(ShellTest, RestoreAsksWithTheCopysTimeAndSaysTheResult) {
    const QString file = addStore(QStringLiteral("Склад"));
    onStore(file, kLatePartner);
    const QString question = QStringLiteral(
        "Восстановить базу «Склад» из копии от %1? Все изменения после этого времени будут потеряны.");
    onModal<SelectStoreDialog>([&](SelectStoreDialog *d) {
        d->liviStores->setCurrentItem(d->liviStores->topLevelItem(0));
        // With no answer queued, the question falls back to its default "Нет". The store keeps row
        // 77, and the question is the only log entry.
        QTest::mouseClick(d->btnRestoreWeek, Qt::LeftButton); // no answer given: the default "Нет"
        QTest::mouseClick(d->btnCancel, Qt::LeftButton);
    });
    EXPECT_FALSE(start({QStringLiteral("-dbcontrol")}));
    ASSERT_EQ(ui.log.size(), 1u);
    EXPECT_EQ(ui.log[0].kind, QStringLiteral("question"));
    EXPECT_EQ(ui.log[0].text, question.arg(copyTime(file, "Week")));
    EXPECT_EQ(latePartner(file), QStringLiteral("после копии"));

    main.reset();
    ui.log.clear();
    ASSERT_TRUE(start());
    showMain();
    // A pane is opened here so the restore can be seen closing it: ActivePane is null at the end.
    main->btnOrderClick();
    ASSERT_TRUE(main->ActivePane);
    ASSERT_EQ(main->mnitBackups->text(), QStringLiteral("Резервные копии..."));
    EXPECT_TRUE(main->ppmnService->actions().contains(main->mnitBackups));
    const QDateTime oldCopy = QDateTime::currentDateTime().addDays(-3);
    {
        QFile current(backupFilePath(file, QStringLiteral("Reserv")));
        ASSERT_TRUE(current.open(QIODevice::ReadWrite));
        ASSERT_TRUE(current.setFileTime(oldCopy, QFileDevice::FileModificationTime));
    }
    onModal<BackupDialog>([&](BackupDialog *d) {
        // The labels and restore buttons are indexed the same way: 0 is the current reserve copy
        // and 2 the weekly one.
        EXPECT_EQ(d->lblCopies[2]->text(), QStringLiteral("Еженедельная копия: ") + copyTime(file, "Week"));
        EXPECT_EQ(d->lblCopies[0]->text(),
                  QStringLiteral("Текущая копия: ") + oldCopy.toString(QStringLiteral("dd.MM.yyyy hh:mm")));
        // A copy made now: the store is closed for it (the embedded engine holds its file) and
        // open again after.
        QTest::mouseClick(d->btnBackupNow, Qt::LeftButton);
        EXPECT_EQ(d->lblCopies[0]->text(), QStringLiteral("Текущая копия: ") + copyTime(file, "Reserv"));
        EXPECT_NE(copyTime(file, "Reserv"), oldCopy.toString(QStringLiteral("dd.MM.yyyy hh:mm")));
        EXPECT_TRUE(ds.dbMain().connected());
        // An answer is queued before each restore click. "Нет" leaves row 77 in place and the
        // store open; "Да" then restores from the weekly copy.
        ui.answers = {MsgButton::No};
        QTest::mouseClick(d->btnRestore[2], Qt::LeftButton);
        EXPECT_EQ(latePartner(file), QStringLiteral("после копии"));
        EXPECT_TRUE(ds.dbMain().connected());
        ui.answers = {MsgButton::Yes};
        QTest::mouseClick(d->btnRestore[2], Qt::LeftButton);
        QTest::mouseClick(d->btnClose, Qt::LeftButton);
    });
    main->mnitBackups->trigger();
    // The four entries come in order: the copy-made notice, the question answered "Нет", the same
    // question answered "Да", and the restored notice with the weekly copy's time.
    ASSERT_EQ(ui.log.size(), 4u) << ui.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(ui.log[0].text,
              QStringLiteral("Копия базы «Склад» создана: %1.").arg(copyTime(file, "Reserv")));
    EXPECT_EQ(ui.log[1].text, question.arg(copyTime(file, "Week")));
    EXPECT_EQ(ui.log[2].text, question.arg(copyTime(file, "Week")));
    EXPECT_EQ(ui.log[3].text,
              QStringLiteral("База «Склад» восстановлена из копии от %1.").arg(copyTime(file, "Week")));
    EXPECT_EQ(latePartner(file), QString());
    // The store is open again for the work that follows; the pane that held it was closed.
    EXPECT_TRUE(ds.dbMain().connected());
    EXPECT_EQ(main->ActivePane, nullptr);
    // Reading the owner's row through the program's own session proves the store was opened again
    // after the restore.
    EXPECT_EQ(ds.getTableFieldValueAsString(QStringLiteral("PARTS"), QStringLiteral("LNAM"), 0),
              QStringLiteral("Владелец"));
}

// A start after an abnormal end (a marker of a process that is gone beside the store) offers
// the check; the check reports and offers the rebuild; an orderly exit removes the marker.
TEST_F(ShellTest, StartAfterAnAbnormalEndOffersTheCheck) {
    const QString file = addStore(QStringLiteral("Склад"));
    ASSERT_TRUE(start());
    EXPECT_TRUE(ui.log.empty()) << ui.texts().join(QLatin1Char('|')).toStdString();
    // A running program keeps a marker named after its process id beside the store. The orderly
    // exit through btnExit removes it.
    const QString own = OpenMarker::markerPath(file, QCoreApplication::applicationPid());
    EXPECT_TRUE(QFileInfo::exists(own));
    QTest::mouseClick(main->btnExit, Qt::LeftButton);
    EXPECT_FALSE(QFileInfo::exists(own));

    main.reset();
    // A marker for process id 999999 stands for a run that ended without removing its marker.
    QFile left(OpenMarker::markerPath(file, 999999));
    ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    left.close();
    // Two answers are queued, "Да" to the check and "Да" to the rebuild. Neither is asked until
    // showMain has let the first showing run.
    ui.answers = {MsgButton::Yes, MsgButton::Yes};
    ASSERT_TRUE(start());
    EXPECT_TRUE(ui.log.empty()) << "asked before the window shows"; // nothing asked over a splash
    showMain();
    // There are three texts: the question about the abnormal end, the check's report ending in the
    // rebuild question, and the rebuild's size report. The foreign marker is removed and this
    // run's own marker exists again.
    ASSERT_EQ(ui.log.size(), 3u) << ui.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(ui.log[0].text,
              QStringLiteral("Работа с базой «Склад» была завершена аварийно. Проверить базу сейчас?"));
    EXPECT_TRUE(ui.log[1].text.startsWith(QStringLiteral(
        "База «Склад».\r\rПроверка: ошибок не найдено.\r\rОчистка выполнена.\r\rПерестроить базу сейчас")))
        << ui.log[1].text.toStdString();
    EXPECT_TRUE(ui.log[2].text.startsWith(QStringLiteral("База перестроена. Размер файла: было ")))
        << ui.log[2].text.toStdString();
    EXPECT_TRUE(ds.dbMain().connected());
    EXPECT_FALSE(left.exists());
    EXPECT_TRUE(QFileInfo::exists(own));
}

TEST_F(ShellTest, PanesReplaceEachOtherAndCarryTheCaption) {
    addStore(QStringLiteral("Склад"));
    ASSERT_TRUE(start());
    // The store-switch button is visible only when more than one store is registered.
    EXPECT_FALSE(main->btnPassAction->isVisible()); // exactly one store
    showMain();
    EXPECT_EQ(main->windowTitle(), QStringLiteral("kelbra: Склад"));
    EXPECT_EQ(main->ActivePane, nullptr); // NoStartupDialog=1: no what's-new page

    QTest::mouseClick(main->btnRequest, Qt::LeftButton);
    // QPointer becomes null when the pane is deleted. That is how replacing a pane is seen to
    // destroy the previous one.
    QPointer<Pane> first = main->ActivePane;
    ASSERT_TRUE(first);
    EXPECT_TRUE(qobject_cast<RequestsPane *>(first.data()));
    EXPECT_EQ(main->windowTitle(), QStringLiteral("kelbra: Склад - Заявка"));
    EXPECT_EQ(main->pnlBrowser->text(), QStringLiteral("Заявка"));
    // The active pane's toolbar is moved into the main window's menu panel.
    EXPECT_EQ(first->tlbarBrowserMenu->parentWidget(), main->pnlBrowserMenu);

    QTest::mouseClick(main->btnRequest, Qt::LeftButton); // the same pane again: a fresh one
    EXPECT_TRUE(first.isNull());
    QPointer<Pane> second = main->ActivePane;
    ASSERT_TRUE(second);

    // F11 opens the same product-order pane as the order button. It replaces the requests pane,
    // and the caption follows the new pane.
    QTest::keyClick(main.get(), Qt::Key_F11);
    EXPECT_TRUE(second.isNull());
    ASSERT_TRUE(main->ActivePane);
    EXPECT_TRUE(qobject_cast<PriceSearchPane *>(main->ActivePane));
    EXPECT_EQ(main->windowTitle(), QStringLiteral("kelbra: Склад - Заказ товара"));
    // Only one toolbar remains in the panel: a replaced pane's toolbar goes with the pane.
    EXPECT_EQ(main->pnlBrowserMenu->findChildren<QToolBar *>().size(), 1); // only the active pane's

    // "Справка по ..." opens the guide at the page of the pane in use.
    main->mnitHelpIndex->trigger();
    HelpWindow *viewer = helpViewerWindow(false);
    ASSERT_NE(viewer, nullptr);
    // The help command opens the built-in page of the pane in front, here the search pane's page.
    EXPECT_EQ(viewer->browser()->source(), QUrl(QStringLiteral("qrc:/help/search.htm")));
    viewer->close();
}

// Without a .chm beside the program the built-in guide answers: the start page shows this
// version's notes, and the caption of a pane without one ends without a dangling " - ".
TEST_F(ShellTest, WhatsNewPageOpensFirstUntilUntickedAndShowsTheBuiltInNotes) {
    addStore(QStringLiteral("Склад"));
    // With this setting cleared, the first showing opens the what's-new page as the active pane.
    // Its caption has no " - " suffix.
    setIni(QStringLiteral("Startup/NoStartupDialog"), 0);
    ASSERT_TRUE(start());
    showMain();
    auto *page = qobject_cast<FirstStartPane *>(main.get()->ActivePane);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(main->windowTitle(), QStringLiteral("kelbra: Склад"));
    EXPECT_TRUE(page->chbxShow->isChecked());
    // No help file exists in the temporary home, so the page must come from the built-in notes,
    // with no failure text.
    ASSERT_FALSE(QFileInfo::exists(AppPaths::helpFile()));
    EXPECT_TRUE(page->HelpHWND->toPlainText().contains(QStringLiteral("Что нового в версии")))
        << page->HelpHWND->toPlainText().toStdString();
    EXPECT_FALSE(page->HelpHWND->toPlainText().contains(QStringLiteral("Не удается открыть")));
    // Showing the page with its box ticked writes nothing. Unticking the box writes 1, so the page
    // does not open on the next start.
    EXPECT_EQ(ini(QStringLiteral("Startup/NoStartupDialog")).toInt(), 0); // setting the box wrote nothing
    page->chbxShow->click();
    EXPECT_EQ(ini(QStringLiteral("Startup/NoStartupDialog")).toInt(), 1);
}

// Every topic number a screen or control asks for has a page of the built-in guide, which the
// viewer shows with its place in the contents; Esc closes the viewer.
TEST(BuiltInHelp, EveryTopicTheScreensUseOpensItsOwnPage) {
    kelbra::test::widgetApp("kelbra");
    test::TempHome home;
    const struct {
        int topic;
        const char *page;
    } topics[] = {{2, "orders.htm"},      {3, "options.htm"},   {4, "requests.htm"},    {1001, "start.htm"},
                  {1010, "start.htm"},    {1020, "index.htm"},  {1021, "main.htm"},     {1022, "main.htm"},
                  {1023, "main.htm"},     {1054, "start.htm"},  {1055, "backup.htm"},   {5001, "search.htm"},
                  {5002, "prices.htm"},   {5003, "main.htm"},   {5047, "partners.htm"}, {5048, "orders.htm"},
                  {5049, "requests.htm"}, {5050, "import.htm"}, {5051, "users.htm"},    {5052, "options.htm"},
                  {5053, "export.htm"}};
    // Each topic must open its mapped page in a visible viewer: a page of over 200 characters,
    // without the not-found text. The contents tree must select the entry whose UserRole holds the
    // same page name.
    for (const auto &t : topics) {
        SCOPED_TRACE(t.topic);
        showHelpTopic(nullptr, t.topic);
        HelpWindow *viewer = helpViewerWindow(false);
        ASSERT_NE(viewer, nullptr);
        EXPECT_TRUE(viewer->isVisible());
        EXPECT_EQ(viewer->browser()->source(), QUrl(QStringLiteral("qrc:/help/") + QLatin1String(t.page)));
        EXPECT_FALSE(viewer->browser()->toPlainText().contains(QStringLiteral("не найдена")));
        EXPECT_GT(viewer->browser()->toPlainText().size(), 200);
        ASSERT_NE(viewer->contents()->currentItem(), nullptr);
        EXPECT_EQ(viewer->contents()->currentItem()->data(0, Qt::UserRole).toString(), QLatin1String(t.page));
    }
    HelpWindow *viewer = helpViewerWindow(false);
    ASSERT_NE(viewer, nullptr);
    // The contents tree has at least ten top-level entries.
    EXPECT_GE(viewer->contents()->topLevelItemCount(), 10);
    // A number no screen uses shows the viewer's own message, not an empty page.
    showHelpTopic(nullptr, 4242);
    EXPECT_TRUE(viewer->browser()->toPlainText().contains(QStringLiteral("Страница не найдена")));
    // After Esc the viewer is either deleted, which nulls the QPointer, or hidden. Both count as
    // closed.
    QPointer<HelpWindow> open = viewer;
    viewer->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(viewer));
    QTest::keyClick(viewer->browser(), Qt::Key_Escape);
    EXPECT_TRUE(open.isNull() || !open->isVisible());
    // Pending deleteLater calls are run so the closed viewer is gone before the test's temporary
    // home is.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(ShellTest, SwitchMenuListsStoresAndRaisesTheInstanceThatHasTheStore) {
    addStore(QStringLiteral("Бета"));
    addStore(QStringLiteral("Альфа"));
    // The argument "B2" picks the second store in caption order. "Альфа" sorts first, so "Бета" is
    // chosen.
    ASSERT_TRUE(start({QStringLiteral("B2")})); // "Бета" is second by caption
    EXPECT_EQ(ds.DataBaseCaption, QStringLiteral("Бета"));
    EXPECT_TRUE(main->btnPassAction->isVisible());
    // The switch menu has one action per store, sorted by caption, with object names numbered from
    // mnitPass0.
    const QList<QAction *> items = main->ppmnPass->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->objectName(), QStringLiteral("mnitPass0"));
    EXPECT_EQ(items[0]->text(), QStringLiteral("Альфа"));
    EXPECT_EQ(items[1]->text(), QStringLiteral("Бета"));

    main->updateCaptions();
    // Only this process runs, so exactly one instance is found, and it holds "Бета".
    ASSERT_EQ(main->findRunningInstances(), 1);
    EXPECT_EQ(main->lstTaskDb[0].StoreCaption, QStringLiteral("Бета"));
    QSignalSpy raised(main->instances(), &InstanceRegistry::raiseRequested);
    items[1]->trigger(); // this instance's own store: it is brought forward, nothing started
    // QSignalSpy::wait counts only emissions that arrive while it waits, so the raise request
    // comes through the event loop after trigger returns.
    EXPECT_TRUE(raised.wait(2000));
}

// F1 answers for the screen in front of the person: in a pane of the main window even when the
// key reaches the main window itself (nothing in the pane has the focus, or the focus rests on
// the main bar), and in the windows of their own; the page's title names that screen.
TEST_F(ShellTest, F1OnEveryScreenOpensThePageThatNamesIt) {
    addStore(QStringLiteral("Склад"));
    ASSERT_TRUE(start());
    main->show();
    const struct {
        const char *screen;
        // Each entry's open step shows a screen and returns the widget that receives F1. Sometimes
        // that is the main window itself or the main bar's button, so the key must still be routed
        // to the pane in front.
        std::function<QWidget *()> open; // the widget the key reaches
        const char *page;
        const char *title;
    } screens[] = {
        {"Опции",
         [&]() -> QWidget * {
             main->mnitOptions->trigger();
             return main.get();
         },
         "options.htm", "Опции"},
        {"Опции, фокус на кнопке главного окна",
         [&]() -> QWidget * {
             main->mnitOptions->trigger();
             return main->btnService;
         },
         "options.htm", "Опции"},
        {"Прайс-листы",
         [&]() -> QWidget * {
             main->btnPrices->click();
             return main.get();
         },
         "prices.htm", "Прайс-листы"},
        {"Заказы",
         [&]() -> QWidget * {
             main->btnOrders->click();
             return main.get();
         },
         "orders.htm", "Заказы"},
        {"Заказ товара",
         [&]() -> QWidget * {
             main->btnOrder->click();
             return main.get();
         },
         "search.htm", "Поиск товара"},
        {"Партнеры",
         [&]() -> QWidget * {
             main->btnSuppliers->click();
             return main.get();
         },
         "partners.htm", "Партнеры"},
        {"Импортирование",
         [&]() -> QWidget * {
             // The import window is created by hand and shown; F1 goes to its mapping grid.
             auto *frm = new ImportWindow(main.get(), ds, ui, main.get());
             frm->show();
             return frm->mappingGrid;
         },
         "import.htm", "Импортирование"},
        {"Заявка покупателя",
         [&]() -> QWidget * {
             auto *ed = new RequestEditorWindow(main.get(), ds, ui);
             ed->setAttribute(Qt::WA_DeleteOnClose);
             // A new request opens in insert mode. run must report success before F1 is pressed in
             // its lines grid.
             EXPECT_TRUE(ed->run(DocumentEditor::RunMode::Insert));
             return ed->dbgrdLines;
         },
         "requests.htm", "Заявки"},
        {"Импорт заявки",
         [&]() -> QWidget * {
             auto *ed = new RequestEditorWindow(main.get(), ds, ui);
             ed->setAttribute(Qt::WA_DeleteOnClose);
             EXPECT_TRUE(ed->run(DocumentEditor::RunMode::Insert));
             // The import window for requests is opened over the editor just created. Both windows
             // stay open until the cleanup at the end of the loop.
             auto *frm = new RequestImportWindow(main.get(), ds, ui, ed);
             frm->show();
             return frm;
         },
         "requests.htm", "Заявки"},
    };
    for (const auto &s : screens) {
        SCOPED_TRACE(s.screen);
        QWidget *target = s.open();
        QTest::keyClick(target, Qt::Key_F1);
        HelpWindow *viewer = helpViewerWindow(false);
        ASSERT_NE(viewer, nullptr);
        // The order screen opens the search page, whose title names the product search. Both
        // request windows lead to the same requests page.
        EXPECT_EQ(viewer->browser()->source(), QUrl(QStringLiteral("qrc:/help/") + QLatin1String(s.page)));
        EXPECT_TRUE(viewer->browser()->documentTitle().contains(QString::fromUtf8(s.title)))
            << viewer->browser()->documentTitle().toStdString();
        viewer->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Every other visible top-level window except menus is closed after each entry, with "Да"
        // queued for any question closing raises. Deferred deletions are then flushed, so the next
        // entry starts with only the main window up.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w != main.get() && w->isVisible() && !qobject_cast<QMenu *>(w)) {
                ui.answers = {MsgButton::Yes};
                w->close();
            }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(ShellTest, OptionsShowDefaultsAndAreWrittenOnClose) {
    addStore(QStringLiteral("Склад"));
    ASSERT_TRUE(start());
    main->show();
    main->mnitOptions->trigger();
    // The Options command makes the options pane the active pane; the cast is null for any other
    // pane.
    auto *opt = qobject_cast<ui::PriceOptionsPane *>(main->ActivePane);
    ASSERT_NE(opt, nullptr);
    EXPECT_EQ(main->windowTitle(), QStringLiteral("kelbra: Склад - Опции"));
    QStringList tree;
    for (int i = 0; i < opt->optionsTree->topLevelItemCount(); ++i)
        tree << opt->optionsTree->topLevelItem(i)->text(0);
    EXPECT_EQ(tree,
              (QStringList{QStringLiteral("Общие"), QStringLiteral("Прайс-лист"), QStringLiteral("Заказ")}));
    // The header shows the selected section's name after two spaces. Picking the third section,
    // "Заказ", switches the page control to the order tab.
    EXPECT_EQ(opt->optionsHeader->text(), QStringLiteral("  Общие"));
    opt->optionsTree->setCurrentItem(opt->optionsTree->topLevelItem(2));
    EXPECT_EQ(opt->pgctrlOptions->currentWidget(), opt->tabOrder);
    EXPECT_EQ(opt->optionsHeader->text(), QStringLiteral("  Заказ"));

    // Defaults of a fresh store.
    EXPECT_TRUE(opt->chbxReservBackup->isChecked());
    EXPECT_EQ(opt->edtLookupDelay->text(), QStringLiteral("500"));
    EXPECT_EQ(opt->edtMultiFilterDelimiter->text(), QStringLiteral("+"));
    EXPECT_FALSE(opt->chbxBlankSeparatesWords->isChecked());
    EXPECT_TRUE(opt->grpStoreCurrency->isHidden());
    // Each export column is listed as its text followed by "+" when checked or "-" when not, e.g.
    // "Срок годности-".
    auto rows = [opt] {
        QStringList r;
        for (int i = 0; i < opt->lstOrderExportColumns->count(); ++i) {
            auto *it = opt->lstOrderExportColumns->item(i);
            r << it->text() + (it->checkState() == Qt::Checked ? QStringLiteral("+") : QStringLiteral("-"));
        }
        return r;
    };
    QStringList fresh = rows();
    // A fresh store has eight export columns. The producer column appears only while the producer
    // option is ticked, making nine.
    ASSERT_EQ(fresh.size(), 8); // no producer row until the producer is used
    EXPECT_FALSE(fresh.join(QLatin1Char(' ')).contains(QStringLiteral("Производитель")));
    EXPECT_EQ(fresh.last(), QStringLiteral("Срок годности-"));
    EXPECT_EQ(fresh.first(), QStringLiteral("№ - номер по порядку+"));
    opt->chbxUseProducer->setChecked(true);
    EXPECT_EQ(rows().size(), 9);
    opt->chbxUseProducer->setChecked(false);
    // The window is shown, so visibility is real here: the auto-save panel follows its checkbox.
    EXPECT_FALSE(opt->pnlAutoSave->isVisible());
    opt->chbxAutoSave->setChecked(true);
    EXPECT_TRUE(opt->pnlAutoSave->isVisible());

    // Invalid or empty values are entered on purpose. The pane saves them when it is replaced,
    // here by the orders button, without logging any message.
    opt->edtLookupDelay->setText(QStringLiteral("abc"));
    opt->edtMultiFilterDelimiter->clear();
    opt->chbxBlankSeparatesWords->setChecked(true);
    opt->edtAutoSaveFolder->clear();
    opt->lstOrderExportColumns->item(0)->setCheckState(Qt::Unchecked);
    QTest::mouseClick(main->btnOrders, Qt::LeftButton); // closing the pane writes
    EXPECT_TRUE(ui.log.empty());
    EXPECT_EQ(storeOption(QStringLiteral("ReservBackupFlag")), QStringLiteral("-1"));
    // The unreadable delay "abc" leaves the stored value at 500.
    EXPECT_EQ(storeOption(QStringLiteral("KibitzDelay")), QStringLiteral("500"));
    // The empty delimiter is stored empty, but the reader falls back to "+". The cleared auto-save
    // folder reads back as Export under the program folder.
    EXPECT_EQ(storeOption(QStringLiteral("DelimiterMultiFilter")), QString());
    EXPECT_EQ(priceOptions::getDelimiterMultiFilter(ds), QStringLiteral("+"));
    EXPECT_TRUE(priceOptions::getBlankSeparatesWords(ds));
    // Booleans are stored as "-1" for ticked and "0" for not. The unticked first column and the
    // never-ticked last one both read "0".
    EXPECT_EQ(storeOption(QStringLiteral("Zakaz.UseToExcel_№ - номер по порядку")), QStringLiteral("0"));
    EXPECT_EQ(storeOption(QStringLiteral("Zakaz.UseToExcel_Срок годности")), QStringLiteral("0"));
    EXPECT_TRUE(
        storeOption(QStringLiteral("Zakaz.UseToExcel_Производитель")).isEmpty()); // hidden row: not written
    EXPECT_EQ(storeOption(QStringLiteral("Zakaz.UseAutoSaveExcelCalcDoc")), QStringLiteral("-1"));
    EXPECT_EQ(priceOptions::getAutoSaveExcelCalcDocFolder(ds), home.path() + QStringLiteral("/Export"));
    // The currency is written with its default even though its group is hidden.
    EXPECT_EQ(storeOption(QStringLiteral("StoreCurrency")), QStringLiteral("грн."));
}

TEST_F(ShellTest, AFolderThatCannotBeMadeIsReportedAndThePaneStillCloses) {
    addStore(QStringLiteral("Склад"));
    ASSERT_TRUE(start());
    main->mnitOptions->trigger();
    auto *opt = qobject_cast<ui::PriceOptionsPane *>(main->ActivePane);
    ASSERT_NE(opt, nullptr);
    // The folder is three levels deep under the temporary home, none of which exist.
    const QString deep = home.file(QStringLiteral("no/such/folder"));
    opt->edtRezFolder->setText(deep);
    opt->chbxWeekBackup->setChecked(false);
    QTest::mouseClick(main->btnPrices, Qt::LeftButton);
    ASSERT_EQ(ui.log.size(), 1u);
    // The message names the folder with a trailing slash. The switch to the price lists still
    // happens, so a failure to make the folder does not keep the options pane.
    EXPECT_EQ(ui.log[0].text, QStringLiteral("Не удается создать каталог: \"%1/\"").arg(deep));
    EXPECT_TRUE(qobject_cast<PriceListsPane *>(main->ActivePane));
    EXPECT_EQ(storeOption(QStringLiteral("WeekBackupFlag")),
              QStringLiteral("0")); // written before the failure
    // The folder is stored as typed even though it could not be made.
    EXPECT_EQ(storeOption(QStringLiteral("RezFolder")), deep);
}

TEST_F(ShellTest, ExitSavesTheUserStringClosesTheStoreAndMirrorsTheCopies) {
    const QString file = addStore(QStringLiteral("Склад"));
    ASSERT_TRUE(start());
    const QString mirror = home.file(QStringLiteral("mirror"));
    QDir().mkpath(mirror);
    // The mirror folder is set as the folder the exit copies are also written to.
    options::writeStoreOption(ds, QStringLiteral("RezFolder"), mirror);
    // The user's settings string is set in the session only. The exit must write it to the owner's
    // USERS.DATA1, where a separate session reads it back below.
    ds.setUserParamString(QStringLiteral("Grid=1\x01"));
    main->show();
    // An options pane is opened so the exit is seen closing it: ActivePane is null afterwards.
    main->mnitOptions->trigger();
    // The reserve copy is deleted so that its presence afterwards shows the exit made a new one.
    QFile::remove(backupFilePath(file, QStringLiteral("Reserv")));
    QTest::mouseClick(main->btnExit, Qt::LeftButton);
    EXPECT_FALSE(main->isVisible());
    EXPECT_EQ(main->ActivePane, nullptr);
    EXPECT_FALSE(ds.dbMain().connected());
    // After the exit the window is hidden and the store closed. The shutdown notice is left
    // showing in the splash panel.
    EXPECT_TRUE(main->shutdownNotice->isVisibleTo(main->pnlSplash));
    EXPECT_TRUE(QFileInfo::exists(backupFilePath(file, QStringLiteral("Reserv"))));
    // The mirror receives both the reserve and the weekly copy, each under the store's file name
    // with the .gbk extension.
    EXPECT_TRUE(QFileInfo::exists(mirror + QStringLiteral("/Reserv/Kelbra1.gbk")));
    EXPECT_TRUE(QFileInfo::exists(mirror + QStringLiteral("/Week/Kelbra1.gbk")));
    StoreSession other;
    other.connect(file);
    EXPECT_EQ(other.getTableFieldValueAsString(QStringLiteral("USERS"), QStringLiteral("DATA1"), 0),
              QStringLiteral("Grid=1\x01"));
    other.dbMain().disconnect();
}

// Leaving while a price list is imported. "Выход" asks: "Нет" lets the import finish, "Да" stops
// it; the system's request to end (SIGTERM, SIGINT) stops it without asking. A stopped import
// leaves the supplier's previous list whole, and the program leaves in order: the store closed,
// the exit copy made, no crash.
enum class LeaveBy { ExitAnsweredYes, SystemRequest };
// The suite runs the same scenario once per way of leaving, chosen by GetParam().
class LeavingDuringAnImport : public ShellTest, public ::testing::WithParamInterface<LeaveBy> {};

TEST_P(LeavingDuringAnImport, NeverKeepsHalfOfIt) {
    const QString file = addStore(QStringLiteral("Склад"));
    int supplier = 0;
    ASSERT_NO_FATAL_FAILURE(startWithSupplierToImport(supplier));
    // Each price file has 20000 rows: the name pattern with the row number in column A and the
    // number as the price in column B. The first file's names start with "Товар", the second's
    // with "Новый товар".
    auto priceFile = [&](const QString &name, const QString &product) {
        std::vector<test::SheetCell> cells;
        for (int r = 1; r <= 20000; ++r) {
            cells.push_back({r, 1, product.arg(r)});
            cells.push_back({r, 2, double(r)});
        }
        const QString path = home.file(name);
        test::writeXlsx(path, cells);
        return path;
    };
    const QString first = priceFile(QStringLiteral("first.xlsx"), QStringLiteral("Товар %1"));
    const QString second = priceFile(QStringLiteral("second.xlsx"), QStringLiteral("Новый товар %1"));
    // rows counts the supplier's price rows whose name matches a LIKE pattern, in its own
    // transaction on the program's session.
    auto rows = [&](const char *like) {
        db::Transaction qTr(ds.dbMain());
        db::Query q(ds.dbMain(), qTr);
        q.setSql(QStringLiteral("SELECT COUNT(*) FROM PRICES WHERE LSUPP=:L AND LNAM LIKE :N"));
        q.setParam(QStringLiteral("L"), supplier);
        q.setParam(QStringLiteral("N"), QString::fromUtf8(like));
        q.open();
        return q.value(0).toInt();
    };
    // Imports `price`; as soon as the import stores rows, `leave` runs. `busyBar` gets whether the
    // progress bar showed work going on (no end known) rather than a share done at that moment.
    bool busyBar = false;
    auto importAndLeave = [&](const QString &price, const std::function<void()> &leave, bool finishes) {
        // The file chooser is answered with the price file. The partners dialog that the import
        // opens gets "Альфа" selected and Enter pressed.
        ui.files = {{price}};
        onModal<PartnersPane>([](PartnersPane *dir) {
            QAbstractItemModel *m = dir->dbgrdBrowse->model();
            for (int r = 0; r < m->rowCount(); ++r)
                if (m->index(r, 0).data().toString() == QStringLiteral("Альфа"))
                    dir->dbgrdBrowse->setCurrentIndex(m->index(r, 0));
            QTest::keyClick(dir->dbgrdBrowse, Qt::Key_Return);
        });
        QPointer<ImportWindow> frm = new ImportWindow(main.get(), ds, ui, main.get());
        frm->run();
        ASSERT_TRUE(frm->btnOk->isEnabled());
        // A 1 ms timer waits for the session to report work running. It then records the bar's
        // state and runs leave while the import is still in progress. The pointer is captured by
        // value because the local variable is gone by the time the timer may still fire.
        auto *press = new QTimer;
        press->setInterval(1);
        QObject::connect(press, &QTimer::timeout, [&, press] {
            if (!ds.workRunning())
                return;
            press->stop();
            press->deleteLater();
            // A QProgressBar with maximum 0 shows activity only. A non-zero maximum means the
            // import knew a total to measure its share against.
            busyBar = frm->progressBar->maximum() == 0;
            leave();
        });
        press->start();
        if (finishes)
            onModal<ImportConfirmationPane>([](ImportConfirmationPane *view) {
                QTest::mouseClick(test::named<QPushButton>(view, "btnOK"), Qt::LeftButton);
            });
        QTest::mouseClick(frm->btnOk, Qt::LeftButton);
        if (finishes) {
            ASSERT_TRUE(test::untilGone<ImportConfirmationPane>()); // answered from the event loop
        }
    };
    auto pressExit = [&](MsgButton answer) {
        // The answer is captured by value and queued just before the click, so the exit question
        // receives it.
        return [&, answer] {
            ui.answers.push_back(answer);
            QTest::mouseClick(main->btnExit, Qt::LeftButton);
        };
    };

    // Round one: exit answered "Нет". The import goes on and is confirmed, the window stays, and
    // all 20000 first rows are stored.
    importAndLeave(first, pressExit(MsgButton::No), true);
    EXPECT_TRUE(busyBar) << "no rows expected yet: the bar cannot claim a share";
    const auto asked = std::find_if(ui.log.begin(), ui.log.end(),
                                    [](const auto &m) { return m.kind == QLatin1String("question"); });
    ASSERT_NE(asked, ui.log.end());
    EXPECT_EQ(asked->text, QStringLiteral("Идёт импорт прайс-листа.\rПрервать и выйти из программы? "
                                          "Всё, что не завершено, будет отменено."));
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(rows("Товар %"), 20000);

    // The reserve copy is deleted so that its presence afterwards proves the exit copy was made
    // after the stopped import.
    QFile::remove(backupFilePath(file, QStringLiteral("Reserv")));
    ui.log.clear();
    if (GetParam() == LeaveBy::ExitAnsweredYes)
        importAndLeave(second, pressExit(MsgButton::Yes), false);
    else
        importAndLeave(
            second, [&] { main->requestExitFromSystem(); }, false);
    EXPECT_FALSE(busyBar) << "20000 rows expected: the bar shows the share done";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !main->isVisible(); }, 30000)) << "the main window stays";
    EXPECT_FALSE(ds.dbMain().connected());
    // No log entry may be a message. Leaving by the system's request must not ask anything either,
    // while the exit button asks its question.
    for (const auto &m : ui.log) {
        EXPECT_NE(m.kind, QStringLiteral("message")) << m.text.toStdString(); // no error, no copy failure
        if (GetParam() == LeaveBy::SystemRequest) {
            EXPECT_NE(m.kind, QStringLiteral("question")) << m.text.toStdString();
        }
    }
    EXPECT_TRUE(QFileInfo::exists(backupFilePath(file, QStringLiteral("Reserv"))));
    // The program's session is reopened on the file: the first list is whole and none of the
    // second list's rows were kept.
    ds.connect(file);
    EXPECT_EQ(rows("Товар %"), 20000);
    EXPECT_EQ(rows("Новый%"), 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, LeavingDuringAnImport,
                         ::testing::Values(LeaveBy::ExitAnsweredYes, LeaveBy::SystemRequest),
                         [](const auto &p) {
                             // The test names end in "ExitAnsweredYes" or "SystemRequest" instead
                             // of a number.
                             return std::string(p.param == LeaveBy::ExitAnsweredYes ? "ExitAnsweredYes"
                                                                                    : "SystemRequest");
                         });

// Closing the main window while an import's confirmation is open (as a logout closes it) ends
// the program as "Удалить" would: nobody confirmed the new list, so the previous one is current.
TEST_F(ShellTest, ClosingTheProgramAtAnImportsConfirmationPutsThePreviousListBack) {
    const QString file = addStore(QStringLiteral("Склад"));
    int supplier = 0;
    ASSERT_NO_FATAL_FAILURE(startWithSupplierToImport(supplier));
    {
        // One earlier price row for the supplier is committed before the import, as the list the
        // import must not lose.
        db::Transaction qTr(ds.dbMain());
        db::Query q(ds.dbMain(), qTr);
        q.setSql(QStringLiteral(
            "INSERT INTO PRICES (PRKEY, LSUPP, LNAM, CENA1) VALUES (1, :L, 'Прежний товар', 5)"));
        q.setParam(QStringLiteral("L"), supplier);
        q.execute();
        qTr.commit();
    }
    const QString price = home.file(QStringLiteral("new.xlsx"));
    test::writeXlsx(price, {{1, 1, QStringLiteral("Новый товар")}, {1, 2, 7.0}});
    ui.files = {{price}};
    onModal<PartnersPane>([](PartnersPane *dir) {
        QAbstractItemModel *m = dir->dbgrdBrowse->model();
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->index(r, 0).data().toString() == QStringLiteral("Альфа"))
                dir->dbgrdBrowse->setCurrentIndex(m->index(r, 0));
        QTest::keyClick(dir->dbgrdBrowse, Qt::Key_Return);
    });
    bool confirming = false;
    // Once the confirmation is up, closing the main window ends the program while the
    // confirmation's loop is still running.
    onModal<ImportConfirmationPane>([&](ImportConfirmationPane *) {
        confirming = true;
        main->close();
    });
    QPointer<ImportWindow> frm = new ImportWindow(main.get(), ds, ui, main.get());
    frm->run();
    ASSERT_TRUE(frm->btnOk->isEnabled());
    QTest::mouseClick(frm->btnOk, Qt::LeftButton);
    // Both waits are bounded at 30 s. The first shows the confirmation came up; the second that
    // the close went through.
    ASSERT_TRUE(QTest::qWaitFor([&] { return confirming; }, 30000)); // the answer's loop is the program's
    EXPECT_TRUE(QTest::qWaitFor([&] { return !main->isVisible(); }, 30000));
    EXPECT_FALSE(ds.dbMain().connected());
    // The only logged entry is the file request. Closing at the confirmation asks nothing and
    // reports nothing.
    for (const auto &m : ui.log)
        EXPECT_EQ(m.kind, QStringLiteral("files")) << m.text.toStdString(); // no box, no question
    ds.connect(file);
    db::Transaction qTr(ds.dbMain());
    db::Query q(ds.dbMain(), qTr);
    // Firebird's LIST joins the names of the matching rows, so a single "Прежний товар" means the
    // previous row alone remains. No import is left waiting for confirmation.
    q.setSql(QStringLiteral("SELECT LIST(LNAM) FROM PRICES WHERE LSUPP=:L"));
    q.setParam(QStringLiteral("L"), supplier);
    q.open();
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("Прежний товар"));
    q.close();
    EXPECT_TRUE(unconfirmedImports(ds).empty());
}

TEST_F(ShellTest, SqlConsoleShowsTheCaretAndSurvivesAFailingScript) {
    const QString file = addStore(QStringLiteral("Склад"));
    ds.connect(file);
    auto *console = new SqlScriptWindow(ui, nullptr);
    console->run(ds.dbMain(), false);
    EXPECT_EQ(console->windowTitle(), file);
    EXPECT_EQ(console->lblScriptStatus->text(), QStringLiteral("Line 0 / 1"));
    QTest::mouseClick(console->btnExecute, Qt::LeftButton); // empty: nothing at all
    EXPECT_TRUE(ui.log.empty());
    // The script's block runs a statement on a table that does not exist. The failure is reported
    // as a message starting "Exception at line", while the console and its text stay as they were.
    const QString script = QStringLiteral("ExecSQL()\nUPDATE NO_SUCH_TABLE SET X=1;\n^");
    console->scriptEditor->setPlainText(script);
    QTest::mouseClick(console->btnExecute, Qt::LeftButton);
    ASSERT_GE(ui.log.size(), 1u);
    EXPECT_TRUE(ui.log[0].text.startsWith(QStringLiteral("Exception at line ")))
        << ui.log[0].text.toStdString();
    EXPECT_TRUE(console->isVisible());
    EXPECT_EQ(console->scriptEditor->toPlainText(), script);
    console->scriptEditor->moveCursor(QTextCursor::End);
    QTest::keyClick(console->scriptEditor, Qt::Key_Left);
    QCoreApplication::sendPostedEvents(); // the status follows the caret once the key is handled
    EXPECT_EQ(console->lblScriptStatus->text(), QStringLiteral("Line 2 / 1"));
    delete console;
    ds.dbMain().disconnect();
}

// A script can change price rows without naming their suppliers: a script that wrote raises the
// store-wide marker, so every price index reads all rows again; one that only comments does not.
TEST_F(ShellTest, SqlConsoleScriptsThatWriteMakeEveryPriceIndexReadAgain) {
    ds.connect(addStore(QStringLiteral("Склад")));
    // marker reads the store-wide price version in its own committed transaction, so each call
    // sees the latest value.
    auto marker = [&] {
        db::Transaction tr(ds.dbMain());
        tr.start();
        const qint64 n = readEveryPriceVersion(ds.dbMain(), tr);
        tr.commit();
        return n;
    };
    const qint64 before = marker();
    EXPECT_NE(before, 0);
    auto *console = new SqlScriptWindow(ui, nullptr);
    console->run(ds.dbMain(), true);
    // A script holding only a comment leaves the marker as it was.
    console->scriptEditor->setPlainText(QStringLiteral("Comment(только просмотр)"));
    QTest::mouseClick(console->btnExecute, Qt::LeftButton);
    EXPECT_EQ(marker(), before);
    // A script that runs an UPDATE on PRICES changes the marker to a new non-zero value without
    // any message, whatever rows the statement matched.
    console->scriptEditor->setPlainText(
        QStringLiteral("ExecSQL()\nUPDATE PRICES SET CENA1=1 WHERE PRKEY=-5;\n^"));
    QTest::mouseClick(console->btnExecute, Qt::LeftButton);
    EXPECT_TRUE(ui.log.empty());
    const qint64 after = marker();
    EXPECT_NE(after, before);
    EXPECT_NE(after, 0);
    delete console;
    ds.dbMain().disconnect();
}

TEST(Gauge, PercentTextIsDrawnInvertedOverTheFilledPart) {
    kelbra::test::widgetApp("kelbra");
    GaugeBar g;
    g.resize(200, 20);
    // With range 0–4 and progress 1 the bar is a quarter full. On the 200-pixel widget roughly the
    // first 50 pixels take the fore colour, so x=10 is filled and x=150 empty.
    g.model().setRange(0, 4);
    g.setProgress(1);
    QImage img(g.size(), QImage::Format_RGB32);
    g.render(&img);
    EXPECT_EQ(QColor(img.pixel(10, 10)), g.ForeColor);  // filled quarter
    EXPECT_EQ(QColor(img.pixel(150, 10)), g.BackColor); // empty part
    // The text "25%" sits in the empty middle: drawn in the bar colour there.
    bool foreInMiddle = false;
    // The 40×16 area in the middle holds the percentage text. At 25% it lies over the empty part
    // and must contain pixels in the fore colour.
    for (int x = 80; x < 120; ++x)
        for (int y = 2; y < 18; ++y)
            foreInMiddle |= QColor(img.pixel(x, y)) == g.ForeColor;
    EXPECT_TRUE(foreInMiddle);
    // At 4 of 4 the whole bar is filled, and the text in the same area must contain pixels in the
    // back colour.
    g.setProgress(4); // full: the text is in the background colour over the bar
    g.render(&img);
    bool backInMiddle = false;
    for (int x = 80; x < 120; ++x)
        for (int y = 2; y < 18; ++y)
            backInMiddle |= QColor(img.pixel(x, y)) == g.BackColor;
    EXPECT_TRUE(backInMiddle);
}

TEST_F(ShellTest, RefusedCommandsAreDisabledAndF11IsBlockedToo) {
    const QString file = addStore(QStringLiteral("Склад"));
    // The owner's DATA2 is given a list of keys, each followed by "=N" and separated by \x01.
    // Those keys' commands are then refused when the window starts.
    onStore(file, QStringLiteral("UPDATE USERS SET DATA2=:D WHERE PRKEY=0"),
            {{QStringLiteral("D"),
              QStringLiteral("TfrmViewPrice_1=N\x01VocsUsers1=N\x01TfrmVocsSuppliers4=N\x01")}});
    ASSERT_TRUE(start());
    showMain();
    // The refused order and users commands are disabled. F11, which opens the same order pane,
    // must not open any pane either.
    EXPECT_FALSE(main->btnOrder->isEnabled());
    EXPECT_FALSE(main->mnitDirectoryUsers->isEnabled());
    // Only the refused keys of the main window count: the partners' "Удалить" is the pane's.
    EXPECT_TRUE(main->btnSuppliers->isEnabled());
    EXPECT_TRUE(main->btnPrices->isEnabled());
    EXPECT_TRUE(main->mnitOptions_First->isEnabled());
    QTest::keyClick(main.get(), Qt::Key_F11);
    EXPECT_EQ(main->ActivePane, nullptr);
}

TEST_F(ShellTest, PartnersAndUsersOpenTheirDirectories) {
    addStore(QStringLiteral("Склад"));
    ASSERT_TRUE(start());
    showMain();
    // The partners button opens the partners directory with its caption. The users menu item then
    // replaces it with the user rights pane, where the owner's item is enabled.
    QTest::mouseClick(main->btnSuppliers, Qt::LeftButton);
    ASSERT_TRUE(main->ActivePane);
    EXPECT_TRUE(qobject_cast<PartnersPane *>(main->ActivePane));
    EXPECT_EQ(main->windowTitle(), QStringLiteral("kelbra: Склад - Партнеры"));
    main->mnitDirectoryUsers->trigger();
    ASSERT_TRUE(main->ActivePane);
    EXPECT_TRUE(qobject_cast<UserRightsPane *>(main->ActivePane));
    EXPECT_TRUE(main->mnitOwner->isEnabled());
}
