// Workstations writing at the same moment, for real: a Firebird server on loopback holds the
// store and every workstation is a connection of its own (a thread with its own session, or a
// kelbra-cli process). An order step is saved whole or not at all, one supplier has one open
// order with one line per product, and a lock held longer than the wait ends in a message
// saying nothing was saved.
#include "FirebirdServer.h"
#include "PriceFixture.h"

#include "db/Query.h"
#include "options/Options.h"
#include "options/ParamString.h"
#include "prices/Ordering.h"
#include "prices/PriceList.h"
#include "prices/PriceSearch.h"
#include "store/NewStore.h"
#include "store/StoredKeys.h"
#include "util/Errors.h"
#include "util/Workstation.h"

#include <QDir>
#include <QProcess>
#include <QSettings>
#include <atomic>
#include <condition_variable>
#include <mutex>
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
        ini.setValue(key::ServerAdminPassword, kPassword);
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
    for (const QString name : {QStringLiteral("FIRST"), QStringLiteral("SECOND")})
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
    lock.closeCursorOnlyPublic();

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

} // namespace
