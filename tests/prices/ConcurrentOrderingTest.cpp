// Workstations writing at the same moment, for real: a Firebird server on loopback holds the
// store and every workstation is a connection of its own (a thread with its own session, or a
// kelbra-cli process). An order step is saved whole or not at all, one supplier has one open
// order with one line per product, and a lock held longer than the wait ends in a message
// saying nothing was saved.
#include "FirebirdServer.h"
#include "PriceFixture.h"

#include "db/Query.h"
#include "documents/Document.h"
#include "options/Options.h"
#include "prices/Ordering.h"
#include "prices/PriceList.h"
#include "prices/PriceSearch.h"
#include "store/NewStore.h"
#include "store/StoredKeys.h"
#include "util/Errors.h"
#include "util/ParamString.h"
#include "util/Workstation.h"

#include <QDir>
#include <QProcess>
#include <QSettings>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

using namespace kelbra;
using namespace kelbra::test;

namespace {
const QString kPassword = QStringLiteral("Ordr-7q'");
const QString kBusy = QStringLiteral("Данные заняты другим рабочим местом. Заказ не сохранён, повторите.");

// Lets the workstations' threads go at the same moment.
class StartLine {
public:
    explicit StartLine(int count) : m_waiting(count) {}
    void arriveAndWait() {
        std::unique_lock<std::mutex> l(m_m);
        if (--m_waiting == 0)
            m_cv.notify_all();
        else
            m_cv.wait(l, [this] { return m_waiting == 0; });
    }

private:
    std::mutex m_m;
    std::condition_variable m_cv;
    int m_waiting;
};

class ServedStore : public ::testing::Test {
protected:
    void SetUp() override {
        Workstation::setLocaleName(QStringLiteral("ru_RU"));
        ASSERT_TRUE(server.started()) << server.error().toStdString();
        setLockTimeout(10);
        QDir().mkpath(home.file(QStringLiteral("Databases")));
        conn = QStringLiteral("127.0.0.1/%1:%2")
                   .arg(server.port())
                   .arg(home.file(QStringLiteral("Databases/Kelbra1.fdb")));
        {
            StoreSession creator;
            createStoreDatabase(creator, conn, ui);
        }
        ds = session();
        supplier = addPartner(*ds, QStringLiteral("Альфа"));
        db::Transaction tr(ds->dbMain());
        db::TransactionGuard g(tr);
        db::Query q(ds->dbMain(), tr);
        q.setSql(QStringLiteral("INSERT INTO PRICES (PRKEY, LSUPP, LNAM, EI, PRODUCER, CENA1, EXPDAT) "
                                "VALUES (:K, :S, :N, 'шт', 'Байер', :C, '12.2026')"));
        for (int k = 1; k <= kRows; ++k) {
            q.setParam(QStringLiteral("K"), k);
            q.setParam(QStringLiteral("S"), supplier);
            q.setParam(QStringLiteral("N"), QStringLiteral("Товар %1").arg(k));
            q.setParam(QStringLiteral("C"), QVariant::fromValue(cur("1.25") * Currency::fromInt(k)));
            q.execute();
        }
        g.commit();
    }
    void TearDown() override { ds.reset(); }

    void setLockTimeout(int seconds) {
        QSettings ini(home.file(QStringLiteral("kelbra.ini")), QSettings::IniFormat);
        ini.setValue(key::LegacySysdbaPassword, kPassword);
        ini.setValue(key::LockTimeout, seconds);
    }
    std::unique_ptr<StoreSession> session() {
        auto s = std::make_unique<StoreSession>();
        s->connect(conn);
        return s;
    }
    PriceRow row(StoreSession &s, int key) { return *priceRowByKey(s, key); }
    QVariant scalar(const QString &sql) {
        db::Transaction tr(ds->dbMain());
        db::Query q(ds->dbMain(), tr);
        q.setSql(sql);
        q.setParam(QStringLiteral("S"), supplier);
        q.open();
        const QVariant v = q.eof() ? QVariant() : q.value(0);
        q.close();
        return v;
    }
    Currency storedUnits(int key) {
        return scalar(QStringLiteral("SELECT SUM(D.KOL) FROM DETAIL D, PRICES P WHERE P.PRKEY=%1 AND "
                                     "D.LNAM=P.LNAM AND D.LKOP IN (SELECT PRKEY FROM OPER WHERE LPART=:S)")
                          .arg(key))
            .value<Currency>();
    }

    struct CliRun {
        int exit = -1;
        QString out, err;
    };
    // One workstation's kelbra-cli process with its arguments after --home.
    CliRun runCli(const QStringList &args) {
        QProcess p;
        p.start(QStringLiteral(KELBRA_CLI), QStringList{QStringLiteral("--home"), home.path()} + args);
        CliRun r;
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
            r.err = QStringLiteral("kelbra-cli did not end");
            return r;
        }
        r.exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }
    // The processes started at the same moment, each from a thread of its own.
    std::vector<CliRun> runAtOnce(const std::vector<QStringList> &calls) {
        StartLine start(int(calls.size()));
        std::vector<CliRun> runs(calls.size());
        std::vector<std::thread> threads;
        for (size_t i = 0; i < calls.size(); ++i)
            threads.emplace_back([&, i] {
                start.arriveAndWait();
                runs[i] = runCli(calls[i]);
            });
        for (std::thread &t : threads)
            t.join();
        return runs;
    }
    void addPriceRow(int key, int lsupp, const QString &name) {
        db::Transaction tr(ds->dbMain());
        db::TransactionGuard g(tr);
        db::Query q(ds->dbMain(), tr);
        q.setSql(QStringLiteral("INSERT INTO PRICES (PRKEY, LSUPP, LNAM, EI, PRODUCER, CENA1, EXPDAT) "
                                "VALUES (:K, :S, :N, 'шт', 'Байер', 2, '12.2026')"));
        q.setParam(QStringLiteral("K"), key);
        q.setParam(QStringLiteral("S"), lsupp);
        q.setParam(QStringLiteral("N"), name);
        q.execute();
        g.commit();
    }
    // The units in the supplier orders (TYP 1) of a supplier.
    int orderedUnits(int lsupp) {
        return scalar(QStringLiteral("SELECT CAST(COALESCE(SUM(D.KOL), 0) AS INTEGER) FROM DETAIL D, OPER O "
                                     "WHERE O.PRKEY=D.LKOP AND O.TYP=1 AND O.LPART=%1")
                          .arg(lsupp))
            .toInt();
    }

    static constexpr int kRows = 3;
    FirebirdServer server{kPassword};
    TempHome home;
    ScriptedInteraction ui;
    QString conn;
    std::unique_ptr<StoreSession> ds;
    int supplier = 0;
};

TEST_F(ServedStore, FourWorkstationsOrderingTheSameRowsAtOnce) {
    constexpr int Stations = 4, OrdersEach = 10;
    StartLine start(Stations);
    std::mutex m;
    Currency saved[kRows + 1];
    QStringList failures;
    std::vector<std::thread> stations;
    for (int st = 0; st < Stations; ++st)
        stations.emplace_back([&, st] {
            std::unique_ptr<StoreSession> s;
            try {
                s = session();
            } catch (const std::exception &e) {
                const std::lock_guard<std::mutex> hold(m);
                failures << QString::fromUtf8(e.what());
            }
            ScriptedInteraction own;
            start.arriveAndWait();
            for (int i = 0; s && i < OrdersEach; ++i) {
                const int key = (st + i) % kRows + 1;
                const Currency qty = Currency::fromInt(st + 1);
                try {
                    const auto r = orderPriceRow(*s, own, row(*s, key), QString::number(st + 1));
                    const std::lock_guard<std::mutex> hold(m);
                    if (r)
                        saved[key] += qty;
                    else
                        failures << QStringLiteral("refused");
                } catch (const std::exception &e) {
                    const std::lock_guard<std::mutex> hold(m);
                    failures << QString::fromUtf8(e.what());
                }
            }
        });
    for (std::thread &t : stations)
        t.join();

    // A failure may only be the wait running out, and then it saved nothing: what is stored is
    // exactly what the successful orders reported.
    for (const QString &f : failures)
        EXPECT_TRUE(f.startsWith(kBusy)) << f.toStdString();
    Currency savedTotal;
    for (int key = 1; key <= kRows; ++key) {
        EXPECT_EQ(storedUnits(key), saved[key]) << "row " << key;
        savedTotal += saved[key];
    }
    EXPECT_GT(savedTotal, Currency());
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM OPER WHERE TYP=1 AND PRN=0 AND LPART=:S")).toInt(),
              1);
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT COUNT(*) FROM DETAIL")).toInt(),
        scalar(QStringLiteral("SELECT COUNT(*) FROM (SELECT DISTINCT LNAM, PRODUCER, EXPDAT FROM DETAIL)"))
            .toInt());
    const int order = scalar(QStringLiteral("SELECT PRKEY FROM OPER WHERE LPART=:S")).toInt();
    Currency lines;
    for (const OrderLine &l : readOrder(*ds, order).Lines)
        lines += roundHalfUp2(l.KOL * l.CENA);
    EXPECT_EQ(readOrder(*ds, order).SUM1.value_or(Currency()), lines);
    // The marks were cleared by the last order, whichever workstation it came from.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM PRICES WHERE ZAKAZ IS NOT NULL")).toInt(), 0);
}

// Orders of different suppliers share no order and no supplier lock, only the marks' flag row:
// waiting for it must not end in a conflict once the other workstation has committed.
TEST_F(ServedStore, WorkstationsOrderingFromDifferentSuppliersAllGetThrough) {
    const int second = addPartner(*ds, QStringLiteral("Бета"));
    {
        db::Transaction tr(ds->dbMain());
        db::TransactionGuard g(tr);
        db::Query q(ds->dbMain(), tr);
        q.setSql(QStringLiteral("INSERT INTO PRICES (PRKEY, LSUPP, LNAM, EI, PRODUCER, CENA1, EXPDAT) "
                                "VALUES (100, :S, 'Другой', 'шт', 'Байер', 2, '12.2026')"));
        q.setParam(QStringLiteral("S"), second);
        q.execute();
        g.commit();
    }
    StartLine start(2);
    std::atomic<int> errors{0};
    std::vector<std::thread> stations;
    for (const int key : {1, 100})
        stations.emplace_back([&, key] {
            auto s = session();
            ScriptedInteraction own;
            start.arriveAndWait();
            for (int i = 0; i < 15; ++i) {
                try {
                    orderPriceRow(*s, own, row(*s, key), QStringLiteral("1"));
                } catch (const std::exception &e) {
                    ++errors;
                    ADD_FAILURE() << e.what();
                }
            }
        });
    for (std::thread &t : stations)
        t.join();
    EXPECT_EQ(errors.load(), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT CAST(SUM(KOL) AS INTEGER) FROM DETAIL")).toInt(), 30);
}

TEST_F(ServedStore, TwoWritersOfDifferentParameterKeysBothKeepTheirValues) {
    StartLine start(2);
    std::atomic<int> errors{0};
    std::vector<std::thread> writers;
    for (const QString &name : {QStringLiteral("FIRST"), QStringLiteral("SECOND")})
        writers.emplace_back([&, name] {
            auto s = session();
            start.arriveAndWait();
            for (int i = 1; i <= 15; ++i) {
                try {
                    changeParamString(*s, QStringLiteral("PARTS"), supplier, [&](const QString &etc) {
                        return setParamValue(etc, name, QString::number(i));
                    });
                } catch (const std::exception &) {
                    ++errors;
                }
            }
        });
    for (std::thread &t : writers)
        t.join();
    EXPECT_EQ(errors.load(), 0);
    const QString etc = scalar(QStringLiteral("SELECT ETC FROM PARTS WHERE PRKEY=:S")).toString();
    EXPECT_EQ(getParamValue(etc, QStringLiteral("FIRST")), QStringLiteral("15"));
    EXPECT_EQ(getParamValue(etc, QStringLiteral("SECOND")), QStringLiteral("15"));
}

// Another workstation holds the supplier longer than this one waits: the order ends with the
// message (in the program and in kelbra-cli) and neither an order nor a line is left behind.
TEST_F(ServedStore, ALockHeldPastTheWaitSavesNothingAndSaysSo) {
    setLockTimeout(1);
    auto holder = session();
    db::Transaction held(holder->dbMain());
    held.ensureStarted();
    db::Query lock(holder->dbMain(), held);
    lock.setSql(QStringLiteral("SELECT PRKEY FROM PARTS WHERE PRKEY=:S WITH LOCK"));
    lock.setParam(QStringLiteral("S"), supplier);
    lock.open();
    lock.close();

    auto orderer = session();
    try {
        orderPriceRow(*orderer, ui, row(*orderer, 1), QStringLiteral("2"));
        ADD_FAILURE() << "the order went through a held lock";
    } catch (const UserError &e) {
        EXPECT_TRUE(e.message().startsWith(kBusy)) << e.message().toStdString();
        EXPECT_GT(e.message().size(), kBusy.size() + 5) << "the engine's own text follows";
    }
    QProcess cli;
    cli.start(QStringLiteral(KELBRA_CLI),
              {QStringLiteral("--home"), home.path(), QStringLiteral("order"), QStringLiteral("--db"), conn,
               QStringLiteral("--price"), QStringLiteral("2"), QStringLiteral("--qty"), QStringLiteral("3")});
    ASSERT_TRUE(cli.waitForFinished(60000));
    EXPECT_EQ(cli.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(cli.readAllStandardError()).contains(kBusy));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM OPER")).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM DETAIL")).toInt(), 0);

    // Once the other workstation lets go, the same order goes through.
    held.rollback();
    const auto r = orderPriceRow(*orderer, ui, row(*orderer, 1), QStringLiteral("2"));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(storedUnits(1), Currency::fromInt(2));
}

// A message a workstation shows: Russian from its first letter, not the engine's English.
bool russianFirst(const QString &message) {
    for (const QChar c : message)
        if (c.isLetter())
            return c.script() == QChar::Script_Cyrillic;
    return false;
}

// Two workstations order the same request line at the same moment, from one supplier's row (one
// order line) or from two suppliers: the goods are ordered once, as the line's note says, and the
// other workstation is refused and writes nothing.
TEST_F(ServedStore, ARequestLineOrderedOnTwoWorkstationsAtOnceIsOrderedOnce) {
    constexpr int Rounds = 20;
    const int second = addPartner(*ds, QStringLiteral("Бета"));
    addPriceRow(100, second, QStringLiteral("Товар 1"));
    const int customer = addPartner(*ds, QStringLiteral("Аптека на углу"));
    int request = 0;
    {
        auto doc = Document::create(*ds, DocKind::CustomerRequest);
        doc->setPartner(customer);
        doc->save();
        request = doc->key();
    }
    std::vector<int> lines;
    for (int i = 0; i < Rounds; ++i)
        lines.push_back(addDocumentLine(*ds, request, QStringLiteral("Товар 1"), QStringLiteral("Байер"),
                                        Currency::fromInt(3), std::nullopt));
    const auto orderLine = [&](int line, int price, int qty) {
        return QStringList{QStringLiteral("request"), QStringLiteral("--db"),   conn,
                           QStringLiteral("--key"),   QString::number(request), QStringLiteral("order"),
                           QStringLiteral("--line"),  QString::number(line),    QStringLiteral("--price"),
                           QString::number(price),    QStringLiteral("--qty"),  QString::number(qty)};
    };
    for (int round = 0; round < Rounds; ++round) {
        SCOPED_TRACE(round);
        // The first workstation orders 1 from Альфа; the second 2, from Альфа's same row or from Бета.
        const int otherPrice = round % 2 ? 100 : 1;
        const int otherSupplier = round % 2 ? second : supplier;
        const int alfaBefore = orderedUnits(supplier), betaBefore = orderedUnits(second);
        const std::vector<CliRun> runs =
            runAtOnce({orderLine(lines[round], 1, 1), orderLine(lines[round], otherPrice, 2)});
        ASSERT_EQ((runs[0].exit == 0) + (runs[1].exit == 0), 1)
            << runs[0].err.toStdString() << " / " << runs[1].err.toStdString();
        const int won = runs[0].exit == 0 ? 0 : 1;
        const CliRun &lost = runs[1 - won];
        EXPECT_EQ(lost.exit, 1);
        EXPECT_TRUE(lost.err.contains(QStringLiteral("Товар уже заказан!"))) << lost.err.toStdString();
        EXPECT_TRUE(russianFirst(lost.err)) << lost.err.toStdString();
        const int qty = won + 1;
        const int wonSupplier = won == 0 ? supplier : otherSupplier;
        EXPECT_EQ(orderedUnits(supplier) - alfaBefore, wonSupplier == supplier ? qty : 0);
        EXPECT_EQ(orderedUnits(second) - betaBefore, wonSupplier == second ? qty : 0);
        const QString note =
            scalar(QStringLiteral("SELECT EI FROM DETAIL WHERE PRKEY=%1").arg(lines[round])).toString();
        EXPECT_TRUE(note.startsWith(QStringLiteral("%1ед.").arg(qty))) << note.toStdString();
        EXPECT_TRUE(note.contains(wonSupplier == supplier ? QStringLiteral("Альфа") : QStringLiteral("Бета")))
            << note.toStdString();
    }
}

// Two workstations order from one supplier while a third deletes the supplier's open order
// again and again: an order reported saved is in its order unless a reported delete took that
// order, and no line is ever left without its document.
TEST_F(ServedStore, OrdersIntoAnOrderDeletedMeanwhileLeaveNoLineWithoutItsDocument) {
    constexpr int OrdersEach = 25, Deletes = 20;
    struct Saved {
        int order, qty;
    };
    std::mutex m;
    std::vector<Saved> saved;
    std::set<int> deleted;
    QStringList failures;
    std::atomic<int> ordering{2};
    std::atomic<int> deletesRun{0};
    StartLine start(3);
    std::vector<std::thread> stations;
    for (int st = 0; st < 2; ++st)
        stations.emplace_back([&, st] {
            start.arriveAndWait();
            // On a busy machine the deleting station may be slower: the orders go on until every
            // delete has had an open order to take, within a bound.
            for (int i = 0; i < OrdersEach || (deletesRun < Deletes && i < 4 * OrdersEach); ++i) {
                const int qty = st * 1000 + i + 1;
                const CliRun r =
                    runCli({QStringLiteral("order"), QStringLiteral("--db"), conn, QStringLiteral("--price"),
                            QString::number(st + 1), QStringLiteral("--qty"), QString::number(qty)});
                const std::lock_guard<std::mutex> hold(m);
                if (r.exit == 0)
                    saved.push_back({r.out.section(QLatin1Char('\n'), 0, 0).toInt(), qty});
                else
                    failures << r.err;
            }
            --ordering;
        });
    stations.emplace_back([&] {
        auto s = session();
        start.arriveAndWait();
        while (deletesRun < Deletes) {
            int open = 0;
            {
                db::Transaction tr(s->dbMain());
                db::Query q(s->dbMain(), tr);
                q.setSql(QStringLiteral("SELECT FIRST 1 PRKEY FROM OPER WHERE TYP=1 AND PRN=0"));
                q.open();
                open = q.eof() ? 0 : q.value(0).toInt();
                q.close();
            }
            if (open == 0) {
                if (ordering == 0)
                    break;
                std::this_thread::yield();
                continue;
            }
            ++deletesRun;
            const CliRun r =
                runCli({QStringLiteral("doc"), QStringLiteral("--db"), conn, QStringLiteral("--key"),
                        QString::number(open), QStringLiteral("delete")});
            const std::lock_guard<std::mutex> hold(m);
            if (r.exit == 0)
                deleted.insert(open);
            else
                failures << r.err;
        }
    });
    for (std::thread &t : stations)
        t.join();

    EXPECT_EQ(deletesRun.load(), Deletes) << "the orders ended before the deletes";
    EXPECT_FALSE(deleted.empty());
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM DETAIL D WHERE NOT EXISTS "
                                    "(SELECT 1 FROM OPER O WHERE O.PRKEY = D.LKOP)"))
                  .toInt(),
              0);
    for (const QString &f : failures)
        EXPECT_TRUE(russianFirst(f)) << f.toStdString();
    EXPECT_FALSE(saved.empty());
    std::map<int, int> savedIn;
    for (const Saved &sv : saved)
        savedIn[sv.order] += sv.qty;
    int kept = 0;
    for (const auto &[order, qty] : savedIn) {
        const bool exists =
            scalar(QStringLiteral("SELECT COUNT(*) FROM OPER WHERE PRKEY=%1").arg(order)).toInt() == 1;
        if (!exists) {
            EXPECT_TRUE(deleted.count(order)) << "order " << order << " is gone without a reported delete";
            continue;
        }
        EXPECT_FALSE(deleted.count(order)) << "order " << order << " was reported deleted";
        EXPECT_EQ(
            scalar(QStringLiteral("SELECT CAST(SUM(KOL) AS INTEGER) FROM DETAIL WHERE LKOP=%1").arg(order))
                .toInt(),
            qty)
            << "order " << order;
        kept += qty;
    }
    // Nothing stored that no workstation was told was saved.
    EXPECT_EQ(scalar(QStringLiteral("SELECT CAST(COALESCE(SUM(KOL), 0) AS INTEGER) FROM DETAIL")).toInt(),
              kept);
}

// An order that comes while another workstation closes (export, print) or deletes the supplier's
// open order waits for it, then goes into a new open order: never into a closed order, never
// into one that is gone.
TEST_F(ServedStore, AnOrderWaitingForItsOrderBeingClosedOrDeletedGoesIntoANewOne) {
    const struct {
        const char *what, *sql;
    } cases[] = {{"closed", "UPDATE OPER SET PRN=1 WHERE PRKEY=:K"},
                 {"deleted", "DELETE FROM OPER WHERE PRKEY=:K"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto first = orderPriceRow(*ds, ui, row(*ds, 1), QStringLiteral("1"));
        ASSERT_TRUE(first.has_value());
        const int order = first->orderKey;
        auto holder = session();
        db::Transaction held(holder->dbMain());
        db::Query hold(holder->dbMain(), held);
        hold.setSql(QString::fromUtf8(c.sql));
        hold.setParam(QStringLiteral("K"), order);
        hold.execute();

        QProcess cli;
        cli.start(QStringLiteral(KELBRA_CLI),
                  {QStringLiteral("--home"), home.path(), QStringLiteral("order"), QStringLiteral("--db"),
                   conn, QStringLiteral("--price"), QStringLiteral("2"), QStringLiteral("--qty"),
                   QStringLiteral("3")});
        // The other workstation's close or delete ends once this one waits for the order.
        const QString waiting = QStringLiteral(
            "SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$STATE=1 AND MON$ATTACHMENT_ID<>CURRENT_CONNECTION "
            "AND MON$SQL_TEXT CONTAINING 'FROM OPER WHERE PRKEY' AND MON$SQL_TEXT CONTAINING 'WITH LOCK'");
        while (cli.state() != QProcess::NotRunning && scalar(waiting).toInt() == 0)
            cli.waitForFinished(20);
        held.commit();
        ASSERT_TRUE(cli.waitForFinished(60000));
        const QString out = QString::fromUtf8(cli.readAllStandardOutput());
        EXPECT_EQ(cli.exitCode(), 0) << QString::fromUtf8(cli.readAllStandardError()).toStdString();
        const int into = out.section(QLatin1Char('\n'), 0, 0).toInt();
        EXPECT_NE(into, order);
        EXPECT_EQ(scalar(QStringLiteral("SELECT PRN FROM OPER WHERE PRKEY=%1").arg(into)).toInt(), 0);
        EXPECT_EQ(
            scalar(QStringLiteral("SELECT CAST(SUM(KOL) AS INTEGER) FROM DETAIL WHERE LKOP=%1").arg(into))
                .toInt(),
            3);
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM DETAIL WHERE LKOP=%1").arg(order)).toInt(),
                  QLatin1String(c.what) == QLatin1String("closed") ? 1 : 0);
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM DETAIL D WHERE NOT EXISTS "
                                        "(SELECT 1 FROM OPER O WHERE O.PRKEY = D.LKOP)"))
                      .toInt(),
                  0);
        // The next case starts without an open order.
        db::Transaction tr(ds->dbMain());
        db::TransactionGuard g(tr);
        db::Query q(ds->dbMain(), tr);
        q.setSql(QStringLiteral("UPDATE OPER SET PRN=1"));
        q.execute();
        g.commit();
    }
}

} // namespace
