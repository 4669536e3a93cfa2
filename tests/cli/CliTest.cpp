// The command-line tool as administrators use it: exit codes, output and messages.
#include "TestSupport.h"
#include "db/Query.h"
#include "store/StoreSession.h"
#include "users/Logon.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

using namespace kelbra;

namespace {
struct CliRun {
    int code;
    QString out;
    QString err;
};

class CliTest : public ::testing::Test {
protected:
    // No Databases/ here: a new program folder has none, and the tool makes it when it needs it.
    CliRun cli(const QStringList &args) {
        QProcess p;
        p.start(qEnvironmentVariable("KELBRA_CLI"),
                QStringList{QStringLiteral("--home"), home.path()} + args);
        EXPECT_TRUE(p.waitForFinished(120000)) << args.join(QLatin1Char(' ')).toStdString();
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }
    // Runs `sql` on the store in `file` with the named parameters, committed.
    void onStore(const QString &file, const QString &sql, const QVariantMap &params = {}) {
        test::executeOnStore(file, sql, params);
    }
    test::TempHome home;
};
} // namespace

TEST_F(CliTest, StoreOptionsScriptsAndUpgrade) {
    const QString db = home.file(QStringLiteral("a.fdb"));
    EXPECT_EQ(cli({QStringLiteral("new-store"), db}).code, 0);
    EXPECT_EQ(cli({QStringLiteral("option"), QStringLiteral("--db"), db, QStringLiteral("set"),
                   QStringLiteral("StoreCurrency"), QStringLiteral("руб.")})
                  .code,
              0);
    CliRun get = cli({QStringLiteral("option"), QStringLiteral("--db"), db, QStringLiteral("get"),
                      QStringLiteral("StoreCurrency")});
    EXPECT_EQ(get.code, 0);
    EXPECT_EQ(get.out, QStringLiteral("руб.\n"));

    QFile script(home.file(QStringLiteral("s.uql")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("ExecSql()\r\nUPDATE PARTS SET CITY='Kyiv' WHERE PRKEY=0\r\n^\r\nTransactionCommit()\r\n"
                 "ExecSql()\r\nUPDATE NOPE SET X=1\r\n^\r\n");
    script.close();
    CliRun bad = cli({QStringLiteral("run-script"), QStringLiteral("--db"), db, script.fileName()});
    EXPECT_EQ(bad.code, 1);
    EXPECT_TRUE(bad.err.contains(QStringLiteral("Exception at line 6"))) << bad.err.toStdString();
    EXPECT_TRUE(bad.err.contains(QStringLiteral("NOPE"))) << bad.err.toStdString();

    CliRun up = cli({QStringLiteral("upgrade"), QStringLiteral("--db"), db, QStringLiteral("--from"),
                     QStringLiteral("2.27")});
    EXPECT_EQ(up.code, 0) << up.err.toStdString();
    EXPECT_EQ(up.out, QStringLiteral("3.05\n"));

    EXPECT_EQ(cli({QStringLiteral("option"), QStringLiteral("--db"), db}).code, 2);
    EXPECT_EQ(cli({QStringLiteral("no-such-command")}).code, 2);
    CliRun missing = cli({QStringLiteral("option"), QStringLiteral("--db"),
                          home.file(QStringLiteral("none.fdb")), QStringLiteral("get"), QStringLiteral("X")});
    EXPECT_EQ(missing.code, 1);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("none.fdb"))) << missing.err.toStdString();
}

TEST_F(CliTest, RegisteredStoresFromCreationToExit) {
    EXPECT_EQ(cli({QStringLiteral("update-program")}).code, 0); // a first start records the version
    CliRun created =
        cli({QStringLiteral("create-store"), QStringLiteral("--caption"), QStringLiteral("Склад")});
    EXPECT_EQ(created.code, 0) << created.err.toStdString();
    EXPECT_EQ(created.out, home.file(QStringLiteral("Databases/Kelbra1.fdb")) + QLatin1Char('\n'));
    EXPECT_EQ(cli({QStringLiteral("create-store")}).code, 0);
    CliRun list = cli({QStringLiteral("stores")});
    EXPECT_EQ(list.out, QStringLiteral("1\tНовая база данных\t%1\n2\tСклад\t%2\n")
                            .arg(home.file(QStringLiteral("Databases/Kelbra2.fdb")),
                                 home.file(QStringLiteral("Databases/Kelbra1.fdb"))));
    CliRun open = cli({QStringLiteral("open"), QStringLiteral("--store"), QStringLiteral("2")});
    EXPECT_EQ(open.code, 0) << open.err.toStdString();
    EXPECT_EQ(open.out, QStringLiteral("Склад\t3.05\n"));
    // The tool logs on as the program does: a stored "no password" with blanks around it is no
    // password (the tool's own logon once differed here), a real one needs a person.
    const auto setPassword = [&](const QString &stored) {
        test::executeOnStore(home.file(QStringLiteral("Databases/Kelbra1.fdb")),
                             QStringLiteral("UPDATE USERS SET PASSW=:P"), {{QStringLiteral("P"), stored}});
    };
    setPassword(QStringLiteral(" 01 "));
    EXPECT_EQ(cli({QStringLiteral("open"), QStringLiteral("--store"), QStringLiteral("2")}).code, 0);
    setPassword(hashUserPassword(QStringLiteral("секрет")));
    CliRun locked = cli({QStringLiteral("open"), QStringLiteral("--store"), QStringLiteral("2")});
    EXPECT_EQ(locked.code, 1);
    EXPECT_TRUE(locked.err.contains(QStringLiteral("Вход без пароля невозможен")))
        << locked.err.toStdString();
    setPassword(QString());
    CliRun out = cli({QStringLiteral("open"), QStringLiteral("--store"), QStringLiteral("3")});
    EXPECT_EQ(out.code, 1);
    EXPECT_TRUE(
        out.err.contains(QStringLiteral("В параметре \"B\" указан несуществующий номер базы данных!")));
    const auto dbVersion = [&] {
        return cli({QStringLiteral("option"), QStringLiteral("--store"), QStringLiteral("2"),
                    QStringLiteral("get"), QStringLiteral("DBVersion")})
            .out;
    };
    const auto restore = [&](const char *kind) {
        return cli({QStringLiteral("restore"), QStringLiteral("--store"), QStringLiteral("2"),
                    QStringLiteral("--kind"), QLatin1String(kind)})
            .code;
    };
    // The weekly copy was made at creation, before the first opening stamped the version.
    EXPECT_EQ(cli({QStringLiteral("backup"), QStringLiteral("--store"), QStringLiteral("2"),
                   QStringLiteral("--kind"), QStringLiteral("Week")})
                  .code,
              0);
    EXPECT_EQ(restore("Week"), 0);
    EXPECT_EQ(dbVersion(), QStringLiteral("\n"));
    // The current copy is rewritten at every exit: the opening's stamp comes back with it.
    EXPECT_EQ(cli({QStringLiteral("open"), QStringLiteral("--store"), QStringLiteral("2")}).code, 0);
    EXPECT_EQ(restore("Reserv"), 0);
    EXPECT_EQ(dbVersion(), QStringLiteral("3.05\n"));
    // A damaged copy is refused with status 1 and the store stays as it was.
    QFile copy(home.file(QStringLiteral("Databases/Reserv/Kelbra1.gbk")));
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly | QIODevice::Truncate));
    copy.write("not a copy");
    copy.close();
    const QString caption = QStringLiteral("Склад");
    const QString copyTime =
        QFileInfo(copy.fileName()).lastModified().toString(QStringLiteral("dd.MM.yyyy hh:mm"));
    CliRun bad = cli({QStringLiteral("restore"), QStringLiteral("--store"), QStringLiteral("2"),
                      QStringLiteral("--kind"), QStringLiteral("Reserv")});
    EXPECT_EQ(bad.code, 1);
    EXPECT_EQ(bad.out, QStringLiteral("Копия от %1\t%2\n").arg(copyTime, copy.fileName()));
    EXPECT_TRUE(bad.err.startsWith(
        QStringLiteral("Не удалось восстановить базу «%1» из копии от %2. База данных не изменена.")
            .arg(caption, copyTime)))
        << bad.err.toStdString();
    EXPECT_EQ(dbVersion(), QStringLiteral("3.05\n"));
    // A missing copy is said, and nothing is done.
    ASSERT_TRUE(copy.remove());
    CliRun none = cli({QStringLiteral("restore"), QStringLiteral("--store"), QStringLiteral("2"),
                       QStringLiteral("--kind"), QStringLiteral("Reserv")});
    EXPECT_EQ(none.code, 1);
    EXPECT_EQ(none.out, QString());
    EXPECT_TRUE(none.err.startsWith(QStringLiteral("Копия базы «%1» не найдена: ").arg(caption)))
        << none.err.toStdString();
    // "backup" says which copies it made.
    CliRun made = cli({QStringLiteral("backup"), QStringLiteral("--store"), QStringLiteral("2"),
                       QStringLiteral("--kind"), QStringLiteral("Reserv")});
    EXPECT_EQ(made.code, 0) << made.err.toStdString();
    const QString madeTime =
        QFileInfo(copy.fileName()).lastModified().toString(QStringLiteral("dd.MM.yyyy hh:mm"));
    EXPECT_TRUE(
        made.out.startsWith(QStringLiteral("Reserv: копия создана %1\t%2\n").arg(madeTime, copy.fileName())))
        << made.out.toStdString();
    EXPECT_TRUE(made.out.contains(QStringLiteral("Week: копия от "))) << made.out.toStdString();
    CliRun good = cli({QStringLiteral("restore"), QStringLiteral("--store"), QStringLiteral("2"),
                       QStringLiteral("--kind"), QStringLiteral("Reserv")});
    EXPECT_EQ(good.code, 0) << good.err.toStdString();
    EXPECT_EQ(good.out, QStringLiteral("Копия от %1\t%2\nБаза «%3» восстановлена из копии от %1.\n")
                            .arg(madeTime, copy.fileName(), caption));
    // A copy cut short: the engine's backup would ask for its next volume in English on the
    // console; the person reads only the Russian message, and nothing waits for an answer.
    ASSERT_EQ(cli({QStringLiteral("backup"), QStringLiteral("--store"), QStringLiteral("2"),
                   QStringLiteral("--kind"), QStringLiteral("Reserv")})
                  .code,
              0);
    ASSERT_TRUE(copy.open(QIODevice::ReadWrite));
    ASSERT_TRUE(copy.resize(copy.size() / 2));
    copy.close();
    CliRun cut = cli({QStringLiteral("restore"), QStringLiteral("--store"), QStringLiteral("2"),
                      QStringLiteral("--kind"), QStringLiteral("Reserv")});
    EXPECT_EQ(cut.code, 1);
    EXPECT_TRUE(cut.out.startsWith(QStringLiteral("Копия от "))) << cut.out.toStdString();
    EXPECT_FALSE(cut.out.contains(QStringLiteral("Press return"))) << cut.out.toStdString();
    EXPECT_TRUE(
        cut.err.startsWith(QStringLiteral("Не удалось восстановить базу «%1» из копии от ").arg(caption)))
        << cut.err.toStdString();
    EXPECT_FALSE(cut.err.contains(QStringLiteral("Press return"))) << cut.err.toStdString();
    EXPECT_EQ(dbVersion(), QStringLiteral("3.05\n"));
}

// The tool killed at any moment of a backup leaves the previous copy whole: the new one is written
// beside it and takes its name only when it is complete.
TEST_F(CliTest, AKilledBackupLeavesThePreviousCopy) {
    const QString db = home.file(QStringLiteral("Kelbra1.fdb"));
    ASSERT_EQ(cli({QStringLiteral("new-store"), db}).code, 0);
    // Enough rows that the copy takes a while to write (run as it stands: ":I" is no parameter).
    const auto immediate = [&](const QString &sql) {
        StoreSession store;
        store.connect(db);
        store.dbMain().executeImmediate(sql);
        store.dbMain().disconnect();
    };
    immediate(QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 150000) DO BEGIN "
                             "INSERT INTO PRICES (PRKEY, LSUPP, LNAM, CENA1, SKOD) VALUES (:I, 0, "
                             "'Товар ' || :I || ' таблетки 50 мг, упаковка 20 штук', :I, 'K' || :I); "
                             "I = I + 1; END END"));
    const QStringList backup{QStringLiteral("backup"), QStringLiteral("--db"), db, QStringLiteral("--kind"),
                             QStringLiteral("Reserv")};
    ASSERT_EQ(cli(backup).code, 0);
    const QString copyFile = home.file(QStringLiteral("Reserv/Kelbra1.gbk"));
    // Size and digest: a failure shows two short lines, not a megabyte.
    const auto bytes = [](const QString &file) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return std::string("missing");
        QCryptographicHash h(QCryptographicHash::Sha256);
        h.addData(&f);
        return (QByteArray::number(f.size()) + ' ' + h.result().toHex()).toStdString();
    };
    const std::string previous = bytes(copyFile);
    ASSERT_GT(QFileInfo(copyFile).size(), 1000000);
    onStore(db, QStringLiteral("UPDATE PRICES SET CENA1 = CENA1 + 1 WHERE PRKEY <= 1000"));

    // Killed once the copy is being written, at a few points along the way.
    for (const int delayMs : {0, 50, 150}) {
        SCOPED_TRACE(delayMs);
        QProcess p;
        p.start(qEnvironmentVariable("KELBRA_CLI"),
                QStringList{QStringLiteral("--home"), home.path()} + backup);
        ASSERT_TRUE(p.waitForStarted());
        const QDateTime before = QFileInfo(copyFile).lastModified();
        const auto writing = [&] {
            const QStringList parts = QDir(home.file(QStringLiteral("Reserv")))
                                          .entryList({QStringLiteral("Kelbra1.gbk.*")}, QDir::Files);
            return !parts.isEmpty() || QFileInfo(copyFile).lastModified() != before ||
                   bytes(copyFile) != previous || p.state() != QProcess::Running;
        };
        while (!writing())
            QThread::usleep(200);
        QThread::msleep(delayMs);
        p.kill();
        p.waitForFinished();
        EXPECT_EQ(bytes(copyFile), previous);
    }
    // The next backup clears what the killed ones left and writes the copy whole.
    ASSERT_EQ(cli(backup).code, 0);
    EXPECT_NE(bytes(copyFile), previous);
    EXPECT_EQ(QDir(home.file(QStringLiteral("Reserv"))).entryList(QDir::Files),
              QStringList{QStringLiteral("Kelbra1.gbk")});
}

// "maintain": the validation and sweep report, and with --rebuild the rebuild's sizes and a
// second validation.
TEST_F(CliTest, MaintainReportsTheCheckAndRebuilds) {
    const QString db = home.file(QStringLiteral("m.fdb"));
    ASSERT_EQ(cli({QStringLiteral("new-store"), db}).code, 0);
    CliRun plain = cli({QStringLiteral("maintain"), QStringLiteral("--db"), db});
    EXPECT_EQ(plain.code, 0) << plain.err.toStdString();
    EXPECT_EQ(plain.out, QStringLiteral("Проверка: ошибок не найдено.\n\nОчистка выполнена.\n"));
    CliRun rebuilt =
        cli({QStringLiteral("maintain"), QStringLiteral("--db"), db, QStringLiteral("--rebuild")});
    EXPECT_EQ(rebuilt.code, 0) << rebuilt.err.toStdString();
    const QStringList lines = rebuilt.out.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 6) << rebuilt.out.toStdString();
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("База перестроена. Размер файла: было ")))
        << rebuilt.out.toStdString();
    EXPECT_EQ(lines[4], QStringLiteral("После перестройки. Проверка: ошибок не найдено."));
    EXPECT_EQ(
        cli({QStringLiteral("maintain"), QStringLiteral("--db"), home.file(QStringLiteral("none.fdb"))}).code,
        1);
}

// "partner add" is the partners screen's command: a name longer than its column is refused in
// Russian before the store sees it, and nothing is added.
TEST_F(CliTest, PartnerAddKeepsTheScreensNameRules) {
    const QString db = home.file(QStringLiteral("p.fdb"));
    ASSERT_EQ(cli({QStringLiteral("new-store"), db}).code, 0);
    const CliRun tooLong = cli({QStringLiteral("partner"), QStringLiteral("--db"), db, QStringLiteral("add"),
                                QString(300, QChar(0x42F))});
    EXPECT_EQ(tooLong.code, 1);
    EXPECT_EQ(tooLong.err.trimmed(),
              QStringLiteral("Поле «Форма и название предприятия» длиннее 255 знаков"));
    EXPECT_TRUE(tooLong.out.isEmpty());
    const CliRun added = cli({QStringLiteral("partner"), QStringLiteral("--db"), db, QStringLiteral("add"),
                              QStringLiteral("Альфа")});
    ASSERT_EQ(added.code, 0) << added.err.toStdString();
    StoreSession store;
    store.connect(db);
    {
        db::ReadTransaction tr(store.dbMain());
        db::Query q(store.dbMain(), tr);
        q.setSql(QStringLiteral("SELECT LIST(PRKEY) FROM PARTS WHERE TYP=1"));
        q.open();
        EXPECT_EQ(q.value(0).toString(), added.out.trimmed());
    }
    store.dbMain().disconnect();
}

// "partner type" prints a partner's type ("оба" for one without), sets it from the card's words
// and refuses any other word or an unknown partner with nothing stored.
TEST_F(CliTest, PartnerTypeSetsAndPrintsTheCardsWords) {
    const QString db = home.file(QStringLiteral("t.fdb"));
    ASSERT_EQ(cli({QStringLiteral("new-store"), db}).code, 0);
    const CliRun added = cli({QStringLiteral("partner"), QStringLiteral("--db"), db, QStringLiteral("add"),
                              QStringLiteral("Альфа")});
    ASSERT_EQ(added.code, 0) << added.err.toStdString();
    const QString k = added.out.trimmed();
    auto type = [&](QStringList words) {
        return cli(QStringList{QStringLiteral("partner"), QStringLiteral("--db"), db, QStringLiteral("--key"),
                               k, QStringLiteral("type")} +
                   words);
    };
    EXPECT_EQ(type({}).out.trimmed(), QStringLiteral("оба"));
    EXPECT_EQ(type({QStringLiteral("Покупатель")}).code, 0);
    EXPECT_EQ(type({}).out.trimmed(), QStringLiteral("покупатель"));
    EXPECT_EQ(cli({QStringLiteral("partner"), QStringLiteral("--db"), db, QStringLiteral("--key"), k,
                   QStringLiteral("get"), QStringLiteral("PTYPE")})
                  .out.trimmed(),
              QStringLiteral("BUYER"));
    const CliRun wrong = type({QStringLiteral("клиент")});
    EXPECT_EQ(wrong.code, 2) << wrong.err.toStdString();
    EXPECT_EQ(type({}).out.trimmed(), QStringLiteral("покупатель"));
    const CliRun none = cli({QStringLiteral("partner"), QStringLiteral("--db"), db, QStringLiteral("--key"),
                             QStringLiteral("999"), QStringLiteral("type"), QStringLiteral("оба")});
    EXPECT_EQ(none.code, 1);
    EXPECT_TRUE(none.err.contains(QStringLiteral("кодом 999 не найден"))) << none.err.toStdString();
}

// "order" prints every order it changed or added to, in key order, each with its lines and
// SUM1; "0" when nothing changed; refusals go to standard error with status 1 and no output.
TEST_F(CliTest, OrderPrintsTheOrdersItChangedWithTheirLines) {
    const QString db = home.file(QStringLiteral("o.fdb"));
    ASSERT_EQ(cli({QStringLiteral("new-store"), db}).code, 0);
    const CliRun added = cli({QStringLiteral("partner"), QStringLiteral("--db"), db, QStringLiteral("add"),
                              QStringLiteral("Альфа")});
    ASSERT_EQ(added.code, 0) << added.err.toStdString();
    const QVariant supplier = added.out.trimmed().toInt();
    const QString insertPrice =
        QStringLiteral("INSERT INTO PRICES (PRKEY, LSUPP, LNAM, EI, PRODUCER, CENA1, EXPDAT) "
                       "VALUES (:K, :L, :N, 'шт', 'Байер', :C, :E)");
    onStore(db, insertPrice,
            {{QStringLiteral("K"), 1},
             {QStringLiteral("L"), supplier},
             {QStringLiteral("N"), QStringLiteral("Аспирин")},
             {QStringLiteral("C"), 0.335},
             {QStringLiteral("E"), QStringLiteral("12.2026")}});
    onStore(db, insertPrice,
            {{QStringLiteral("K"), 2},
             {QStringLiteral("L"), supplier},
             {QStringLiteral("N"), QStringLiteral("Бинт")},
             {QStringLiteral("C"), 1.5},
             {QStringLiteral("E"), QVariant()}});
    // Two open orders of the supplier: the older holds 3 bandages, the newer nothing yet (no SUM1).
    onStore(db,
            QStringLiteral("INSERT INTO OPER (PRKEY, TYP, PRN, LPART, DAT1, SUM1) "
                           "VALUES (900, 1, 0, :L, '2024-01-01', 4.5)"),
            {{QStringLiteral("L"), supplier}});
    onStore(db,
            QStringLiteral(
                "INSERT INTO OPER (PRKEY, TYP, PRN, LPART, DAT1) VALUES (901, 1, 0, :L, '2024-02-01')"),
            {{QStringLiteral("L"), supplier}});
    onStore(db, QStringLiteral("INSERT INTO DETAIL (PRKEY, LKOP, LNAM, EI, PRODUCER, EXPDAT, KOL, CENA) "
                               "VALUES (9000, 900, 'Бинт', 'шт', 'Байер', '', 3, 1.5)"));
    const auto order = [&](const char *price, const char *qty) {
        return cli({QStringLiteral("order"), QStringLiteral("--db"), db, QStringLiteral("--price"),
                    QLatin1String(price), QStringLiteral("--qty"), QString::fromUtf8(qty)});
    };

    // The bandages add to their line in the older order; the newest order, where a new line
    // would have gone, is listed too, empty and without a sum.
    CliRun r = order("2", "2");
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("900\n  9000\t\tБинт\tБайер\t\t5,00\t1,50\nSUM1\t7,50\n901\nSUM1\t\n"));

    // A product without a line gets a new one in the newest order (the first key of a new
    // store): 3 x 0,335 = 1,005 -> 1,01.
    r = order("1", "3");
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("901\n  1\t\tАспирин\tБайер\t12.2026\t3,00\t0,34\nSUM1\t1,01\n"));

    // Taking back more than the line holds removes it: the order stays, with a zero sum.
    r = order("2", "-5");
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("900\nSUM1\t0,00\n"));

    r = order("1", "0");
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("0\n"));

    const struct {
        const char *price, *qty, *err;
    } refusals[] = {
        {"1", "много", "Введите правильное количество!\n"},
        {"1", "-4", "Ошибка!\nВы не можете уменьшить заказ на больше, чем уже заказано!\n"},
        {"99", "1", "Строка прайс-листа 99 не найдена\n"},
    };
    for (const auto &c : refusals) {
        r = order(c.price, c.qty);
        EXPECT_EQ(r.code, 1) << c.qty;
        EXPECT_EQ(r.out, QString()) << c.qty;
        EXPECT_EQ(r.err, QString::fromUtf8(c.err)) << c.qty;
    }
}

// A request typed, priced and ordered from the command line, then listed and shown as the
// browsers and the editor show it.
TEST_F(CliTest, ARequestFromCreationToItsOrderedLine) {
    const QString db = home.file(QStringLiteral("r.fdb"));
    ASSERT_EQ(cli({QStringLiteral("new-store"), db}).code, 0);
    const auto run = [&](QStringList args) {
        args.insert(1, QStringLiteral("--db"));
        args.insert(2, db);
        const CliRun r = cli(args);
        EXPECT_EQ(r.code, 0) << args.join(QLatin1Char(' ')).toStdString() << ": " << r.err.toStdString();
        return r.out.trimmed();
    };
    const QString supplier = run({QStringLiteral("partner"), QStringLiteral("add"), QStringLiteral("Альфа")});
    const QString customer =
        run({QStringLiteral("partner"), QStringLiteral("add"), QStringLiteral("Покупатель")});
    onStore(db,
            QStringLiteral("INSERT INTO PRICES (PRKEY, LSUPP, LNAM, EI, PRODUCER, CENA1, EXPDAT) "
                           "VALUES (1, :L, 'Бинт стерильный', 'шт', 'Байер', 3, '12.2026')"),
            {{QStringLiteral("L"), supplier.toInt()}});
    run({QStringLiteral("option"), QStringLiteral("set"), QStringLiteral("RetailPercent"),
         QStringLiteral("25")});

    const QString request =
        run({QStringLiteral("request"), QStringLiteral("new"), QStringLiteral("--partner"), customer,
             QStringLiteral("--number"), QStringLiteral("З-7")});
    const QStringList onRequest{QStringLiteral("request"), QStringLiteral("--key"), request};
    const QString line =
        run(onRequest + QStringList{QStringLiteral("add"), QStringLiteral("Бинт"), QStringLiteral("2.5"),
                                    QStringLiteral("--producer"), QStringLiteral("Байер")});
    // A line without a name is refused as the editor's "Добавить строку вручную" refuses it.
    const CliRun nameless =
        cli({QStringLiteral("request"), QStringLiteral("--db"), db, QStringLiteral("--key"), request,
             QStringLiteral("add"), QStringLiteral("  "), QStringLiteral("1")});
    EXPECT_EQ(nameless.code, 1);
    EXPECT_EQ(nameless.err, QStringLiteral("Не указано наименование!\n"));
    // 2,5 offers 2 (halves to even); the line records the order and takes the prices.
    const QString ordered =
        run(onRequest + QStringList{QStringLiteral("order"), QStringLiteral("--line"), line,
                                    QStringLiteral("--price"), QStringLiteral("1")});
    const QString today = QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
    const QString note = QStringLiteral("2ед. || Бинт стерильный || Альфа || ") + today;
    ASSERT_EQ(ordered.section(QLatin1Char('\t'), 1), note);
    const QString order = ordered.section(QLatin1Char('\t'), 0, 0);

    run(onRequest + QStringList{QStringLiteral("markup"), QStringLiteral("--line"), line,
                                QStringLiteral("--sale"), QStringLiteral("4")});
    EXPECT_EQ(run({QStringLiteral("doc"), QStringLiteral("--key"), request}),
              QStringLiteral("Заявка покупателя №\tЗ-7\t%1\tПокупатель\t0\n"
                             "Бинт\tБайер\t2,5\t3,0000\t7,50\t33,33\t4,00\t10,00\t%2\n"
                             "Итого:\tПозиций\t1\tЗакупочная сумма\t7,50\tПродажная сумма\t10,00")
                  .arg(today, note));
    EXPECT_EQ(
        run({QStringLiteral("docs"), QStringLiteral("--kind"), QStringLiteral("request")}),
        QStringLiteral("%1\tЗ-7\t%2\tПокупатель\t0\t7,50\t10,00\nИТОГО\t7,50\t10,00").arg(request, today));
    EXPECT_EQ(run({QStringLiteral("doc"), QStringLiteral("--key"), order}),
              QStringLiteral("Заказ поставщику №\t1\t%1\tАльфа\t0\n"
                             "\tБинт стерильный\tшт\tБайер\t2\t3\t6,00\t12.2026\n"
                             "ИТОГО:\tПозиций:\t1\tСумма:\t6,00")
                  .arg(today));

    CliRun again = cli({QStringLiteral("request"), QStringLiteral("--db"), db, QStringLiteral("--key"),
                        request, QStringLiteral("order"), QStringLiteral("--line"), line,
                        QStringLiteral("--price"), QStringLiteral("1")});
    EXPECT_EQ(again.code, 1);
    EXPECT_EQ(again.err, QStringLiteral("Товар уже заказан!\n"));

    run({QStringLiteral("doc"), QStringLiteral("--key"), request, QStringLiteral("delete")});
    CliRun gone = cli({QStringLiteral("doc"), QStringLiteral("--db"), db, QStringLiteral("--key"), request});
    EXPECT_EQ(gone.code, 1);
    EXPECT_EQ(gone.err, QStringLiteral("Документ не существует!\n"));
    EXPECT_EQ(run({QStringLiteral("docs"), QStringLiteral("--kind"), QStringLiteral("request")}),
              QStringLiteral("ИТОГО\t0,00\t0,00"));
    // Without --number a request takes the next free one: "З-7" was typed, not counted.
    const QString numbered =
        run({QStringLiteral("request"), QStringLiteral("new"), QStringLiteral("--partner"), customer});
    EXPECT_TRUE(run({QStringLiteral("doc"), QStringLiteral("--key"), numbered})
                    .startsWith(QStringLiteral("Заявка покупателя №\t1\t")));
}
