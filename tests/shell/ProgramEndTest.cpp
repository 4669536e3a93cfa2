// The real program ended from outside: SIGTERM and SIGINT (a logout, a shutdown, Ctrl+C) sent to
// the `kelbra` executable, started as a person starts it on a real embedded store (offscreen),
// idle, during an import and at the import's confirmation; and a process killed at the
// confirmation, whose unconfirmed list the next start offers back. The program drives its own
// screens here (KELBRA_AUTOMATE, shell/Automation.h) and prints what it shows.
#include "TestSupport.h"
#include "WidgetTests.h"
#include "db/Query.h"
#include "prices/PreviousPrices.h"
#include "prices/PriceList.h"
#include "shell/ExitSignals.h"
#include "shell/MainWindow.h"
#include "store/Backup.h"
#include "store/NewStore.h"
#include "store/StoreRegistry.h"
#include "store/StoreSession.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>

using namespace kelbra;
using kelbra::test::ScriptedInteraction;

namespace {

// The real executable as a child process; its standard error collected.
class Program {
public:
    Program(const QString &home, const QString &mode, const QString &price = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("KELBRA_HOME"), home);
        env.insert(QStringLiteral("KELBRA_RUNTIME_DIR"), home + QStringLiteral("/run"));
        env.insert(QStringLiteral("KELBRA_AUTOMATE"), mode);
        env.insert(QStringLiteral("KELBRA_AUTOMATE_PRICE"), price);
        env.insert(QStringLiteral("KELBRA_AUTOMATE_FIRM"), QStringLiteral("Альфа"));
        m_p.setProcessEnvironment(env);
        m_p.setReadChannel(QProcess::StandardError);
        m_p.start(QStringLiteral(KELBRA_APP), {});
    }
    ~Program() {
        if (m_p.state() != QProcess::NotRunning) {
            m_p.kill();
            m_p.waitForFinished(30000);
        }
    }
    // Waits for the line "kelbra: <what>"; false when the program ended or never said it.
    bool says(const QString &what) {
        const QString line = QStringLiteral("kelbra: ") + what;
        QDeadlineTimer deadline(180000);
        while (!m_err.contains(line)) {
            if (m_p.state() == QProcess::NotRunning || deadline.hasExpired())
                return false;
            m_p.waitForReadyRead(500);
            m_err += QString::fromUtf8(m_p.readAllStandardError());
        }
        return true;
    }
    void send(int sig) { ::kill(pid_t(m_p.processId()), sig); }
    // Waits for the end; the exit code, or -1 for a crash or a process that would not end.
    int end() {
        if (!m_p.waitForFinished(120000))
            return -1;
        m_err += QString::fromUtf8(m_p.readAllStandardError());
        return m_p.exitStatus() == QProcess::NormalExit ? m_p.exitCode() : -1;
    }
    // The message boxes it showed.
    QStringList dialogs() const {
        QStringList out;
        for (const QString &l : m_err.split(QLatin1Char('\n')))
            if (l.startsWith(QLatin1String("kelbra: dialog: ")))
                out << l.mid(16);
        return out;
    }
    const QString &output() const { return m_err; }

private:
    QProcess m_p;
    QString m_err;
};

class ProgramEnd : public ::testing::Test {
public:
    void SetUp() override {
        kelbra::test::widgetApp("kelbra");
        QDir().mkpath(home.file(QStringLiteral("Databases")));
        qputenv("KELBRA_RUNTIME_DIR", home.file(QStringLiteral("run")).toUtf8());
        {
            QSettings ini(home.file(QStringLiteral("kelbra.ini")), QSettings::IniFormat);
            ini.setValue(QStringLiteral("Security/AdminGroup"), QStringLiteral("root"));
            ini.setValue(QStringLiteral("Version/CurrVersion"), QStringLiteral("3.05"));
            ini.setValue(QStringLiteral("Startup/NoStartupDialog"), 1);
            ini.setValue(QStringLiteral("Spreadsheet/DisableCalc"), 1);
        }
        StoreSession setup;
        ScriptedInteraction quiet;
        StoreRegistry m(setup, quiet);
        m.create();
        file = userCreateDB(setup, m, quiet, QStringLiteral("Склад"), 0, false);
        ds.connect(file);
        supplier = addPartner(ds, QStringLiteral("Альфа"));
        writePartnerParam(ds, supplier, QStringLiteral("EXCEL_1_1"), QStringLiteral("A"));
        writePartnerParam(ds, supplier, QStringLiteral("EXCEL_1_4"), QStringLiteral("B"));
        // The list in force before the imports: three rows.
        for (int i = 1; i <= 3; ++i)
            run(QStringLiteral("INSERT INTO PRICES (PRKEY, PDAT, LSUPP, LNAM, CENA1) VALUES (:K, "
                               "'01.12.2024', :L, :N, 5)"),
                {{QStringLiteral("K"), i},
                 {QStringLiteral("L"), supplier},
                 {QStringLiteral("N"), QStringLiteral("Товар %1").arg(i)}});
        ds.dbMain().disconnect(); // the embedded store is the program's alone while it runs
    }
    void TearDown() override {
        main.reset();
        if (ds.dbMain().connected())
            ds.dbMain().disconnect();
    }
    void run(const QString &sql, const QVariantMap &params = {}) {
        test::executeCommitted(ds.dbMain(), sql, params);
    }
    int count(const QString &like) {
        db::Transaction qTr(ds.dbMain());
        db::Query q(ds.dbMain(), qTr);
        q.setSql(QStringLiteral("SELECT COUNT(*) FROM PRICES WHERE LSUPP=:L AND LNAM LIKE :N"));
        q.setParam(QStringLiteral("L"), supplier);
        q.setParam(QStringLiteral("N"), like);
        q.open();
        return q.value(0).toInt();
    }
    QString priceFile(int rows) {
        std::vector<test::SheetCell> cells;
        for (int r = 1; r <= rows; ++r) {
            cells.push_back({r, 1, QStringLiteral("Новый товар %1").arg(r)});
            cells.push_back({r, 2, double(r)});
        }
        const QString path = home.file(QStringLiteral("new%1.xlsx").arg(rows));
        test::writeXlsx(path, cells);
        return path;
    }
    QString exitCopy() const { return backupFilePath(file, QStringLiteral("Reserv")); }
    // Sends `sig` and sees the program leave as through "Выход": status 0, no box, a fresh copy.
    void expectOrderlyEnd(Program &p, int sig) {
        QFile::remove(exitCopy());
        p.send(sig);
        EXPECT_EQ(p.end(), 0) << p.output().toStdString();
        EXPECT_TRUE(p.dialogs().isEmpty()) << p.dialogs().join(QStringLiteral(" | ")).toStdString();
        EXPECT_TRUE(QFileInfo::exists(exitCopy()));
    }
    // The supplier's list before the import is current and nothing waits for an answer.
    void expectPreviousListCurrent() {
        ds.connect(file);
        EXPECT_EQ(count(QStringLiteral("Товар %")), 3);
        EXPECT_EQ(count(QStringLiteral("Новый%")), 0);
        EXPECT_TRUE(unconfirmedImports(ds).empty());
    }

    test::TempHome home;
    QString file;
    int supplier = 0;
    StoreSession ds;
    ScriptedInteraction ui;
    std::unique_ptr<MainWindow> main;
};

} // namespace

// The order of the real program: our handlers first, then the engine starts at the first
// attachment. In a process of its own, where the engine has not started yet.
TEST(ExitSignalsOwnership, TheEngineStartingLaterDoesNotTakeThemOver) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            bool owned = false;
            {
                test::TempHome home;
                auto &app = kelbra::test::widgetApp("kelbra");
                installExitSignals(&app, [] {});
                if (!exitSignalsOwned())
                    std::_Exit(2);
                db::Attachment att;
                att.create(home.file(QStringLiteral("x.fdb")), test::kCreateParams);
                att.disconnect();
                owned = exitSignalsOwned();
            }
            std::_Exit(owned ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Idle after the start, with either signal: the program leaves as through "Выход", with the exit
// copy, status 0 and no message box.
TEST_F(ProgramEnd, SignalsEndAnIdleProgramInOrder) {
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        Program p(home.path(), QStringLiteral("ready"));
        ASSERT_TRUE(p.says(QStringLiteral("ready"))) << p.output().toStdString();
        expectOrderlyEnd(p, sig);
    }
}

// During an import: it is stopped and rolled back, the previous rows stay, the copy is made.
TEST_F(ProgramEnd, SigtermDuringAnImportRollsItBackAndLeavesInOrder) {
    Program p(home.path(), QStringLiteral("hold"), priceFile(20000));
    ASSERT_TRUE(p.says(QStringLiteral("importing"))) << p.output().toStdString();
    expectOrderlyEnd(p, SIGTERM);
    expectPreviousListCurrent();
}

// At the confirmation nobody answered: the end counts as "Удалить", so the previous list is
// current again (and the unconfirmed one is the previous list now), nothing is left to offer.
TEST_F(ProgramEnd, SigtermAtTheConfirmationPutsThePreviousListBack) {
    Program p(home.path(), QStringLiteral("import"), priceFile(5));
    ASSERT_TRUE(p.says(QStringLiteral("confirming"))) << p.output().toStdString();
    expectOrderlyEnd(p, SIGTERM);
    expectPreviousListCurrent();
    EXPECT_EQ(comparePreviousPrices(ds, supplier).PreviousCount, 5);
}

// Killed at the confirmation: the list stays as the crash left it, and the next start names the
// supplier and offers the previous list back. "Нет" (here the real program's box closed) keeps
// the list; "Да" puts the previous one back; either way nothing is offered again.
TEST_F(ProgramEnd, AnImportAKilledProgramLeftUnconfirmedIsOfferedBackAtTheNextStart) {
    {
        Program p(home.path(), QStringLiteral("import"), priceFile(5));
        ASSERT_TRUE(p.says(QStringLiteral("confirming"))) << p.output().toStdString();
        p.send(SIGKILL);
        EXPECT_EQ(p.end(), -1);
    }
    ds.connect(file);
    EXPECT_EQ(count(QStringLiteral("Новый%")), 5);
    const auto left = unconfirmedImports(ds);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].LSupp, supplier);
    EXPECT_EQ(left[0].Supplier, QStringLiteral("Альфа"));
    EXPECT_TRUE(left[0].HasPrevious);
    const QString question =
        QStringLiteral("Импорт прайс-листа поставщика «Альфа» от %1 не был подтверждён.\rВернуть "
                       "прежний прайс?")
            .arg(QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));

    // The next start in this process: the killed program also left the store's open marker, so
    // the check is offered first (answered "Нет"), then the import, answered "Да".
    ui.answers = {MsgButton::No, MsgButton::Yes};
    main = std::make_unique<MainWindow>(ds, ui, QStringList());
    main->StartPauseMs = 0;
    ds.dbMain().disconnect();
    ASSERT_TRUE(main->createWindow());
    main->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return main->frmSplash == nullptr; }, 30000));
    ASSERT_EQ(ui.log.size(), 2u) << ui.texts().join('|').toStdString();
    EXPECT_TRUE(ui.log[0].text.startsWith(QStringLiteral("Работа с базой «Склад» была завершена аварийно.")))
        << ui.log[0].text.toStdString();
    EXPECT_EQ(ui.log[1].kind, QStringLiteral("question"));
    EXPECT_EQ(ui.log[1].text, question);
    EXPECT_EQ(count(QStringLiteral("Товар %")), 3);
    EXPECT_EQ(count(QStringLiteral("Новый%")), 0);
    EXPECT_TRUE(unconfirmedImports(ds).empty());
    main->close();
    main.reset();

    // Killed once more; the real program's next start asks too, and its box closed is "Нет".
    {
        Program p(home.path(), QStringLiteral("import"), priceFile(5));
        ASSERT_TRUE(p.says(QStringLiteral("confirming"))) << p.output().toStdString();
        p.send(SIGKILL);
        p.end();
    }
    {
        Program p(home.path(), QStringLiteral("ready"));
        ASSERT_TRUE(p.says(QStringLiteral("ready"))) << p.output().toStdString();
        p.send(SIGTERM);
        EXPECT_EQ(p.end(), 0) << p.output().toStdString();
        const QStringList shown = p.dialogs();
        ASSERT_EQ(shown.size(), 2) << shown.join(QStringLiteral(" | ")).toStdString();
        EXPECT_TRUE(shown[0].startsWith(QStringLiteral("Работа с базой «Склад» была завершена аварийно.")))
            << shown[0].toStdString();
        EXPECT_EQ(shown[1], QString(question).replace(QLatin1Char('\r'), QStringLiteral("\\n")));
    }
    ds.connect(file);
    EXPECT_EQ(count(QStringLiteral("Новый%")), 5);
    EXPECT_TRUE(unconfirmedImports(ds).empty());
}
