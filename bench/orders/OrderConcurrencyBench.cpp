// Several workstations ordering one supplier's rows at the same moment. A throw-away Firebird
// server on loopback holds a fresh store with one supplier; every workstation is a process
// running `kelbra-cli order` again and again with random rows and quantities. Afterwards the
// store is compared with what the commands reported: the units of the saved orders (exit 0)
// must be what DETAIL holds, in one open order with one line per product and a SUM1 that is
// the sum of its lines.
//
//   bench_order_concurrency [--cli PATH] [--procs 4] [--orders 200] [--rows 10] [--seed 1]
//
// --cli runs another build of the tool (an older one, to compare).
#include "../prices/BenchStore.h"
#include "FirebirdServer.h"
#include "db/Query.h"
#include "prices/PriceList.h"
#include "store/StoredKeys.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QSettings>
#include <atomic>
#include <mutex>
#include <random>
#include <thread>

using namespace kelbra;

namespace {
// The same password goes into kelbra.ini for the commands and into the throw-away server, so both
// sides agree on it.
const QString kPassword = QStringLiteral("bench-Pw1");

// Holds the counts for one worker thread or for the whole run. Each command lands in exactly one
// of saved, failed and other, so attempted is their sum. unitsSaved adds only the quantities of
// exit-0 commands.
struct Tally {
    int attempted = 0, saved = 0, failed = 0, other = 0;
    qint64 unitsSaved = 0;
    QMap<QString, int> failures; // first line of the message -> count
};

// Runs one query in a transaction of its own and returns the first column of the first row as an
// integer, or 0 when there is no row. Every check at the end is a single-value SELECT.
qint64 scalar(db::Attachment &att, const QString &sql) {
    db::Transaction tr(att);
    db::Query q(att, tr);
    q.setSql(sql);
    q.open();
    const qint64 v = q.eof() ? 0 : q.value(0).toLongLong();
    q.close();
    return v;
}
} // namespace

// Options are read in pairs, starting after the program name at index 0. The value of an unknown
// option is skipped. A last option with no value is ignored, because the loop needs i + 1 inside
// the list. toInt and toUInt give 0 for text that is not a number.
int run(const QStringList &a) {
    QString cli = QStringLiteral(KELBRA_CLI);
    int procs = 4, orders = 200, rows = 10;
    unsigned seed = 1;
    for (int i = 1; i + 1 < a.size(); i += 2) {
        if (a[i] == QLatin1String("--cli"))
            cli = a[i + 1];
        else if (a[i] == QLatin1String("--procs"))
            procs = a[i + 1].toInt();
        else if (a[i] == QLatin1String("--orders"))
            orders = a[i + 1].toInt();
        else if (a[i] == QLatin1String("--rows"))
            rows = a[i + 1].toInt();
        else if (a[i] == QLatin1String("--seed"))
            seed = a[i + 1].toUInt();
    }

    QTemporaryDir home;
    // The variable is set in this process's environment, which each QProcess inherits, and the
    // commands also get the folder through --home.
    qputenv("KELBRA_HOME", home.path().toLocal8Bit());
    {
        QSettings ini(home.filePath(QStringLiteral("kelbra.ini")), QSettings::IniFormat);
        ini.setValue(key::LegacySysdbaPassword, kPassword);
    }
    // If the server does not start, the run ends with exit code 2 before any store exists.
    test::FirebirdServer server(kPassword);
    if (!server.started()) {
        std::fprintf(stderr, "server: %s\n", qPrintable(server.error()));
        return 2;
    }
    QDir().mkpath(home.filePath(QStringLiteral("Databases")));
    // The connection string points the loopback server at the store file by its absolute path.
    // Every command gets this same string through --db.
    const QString conn = QStringLiteral("127.0.0.1/%1:%2")
                             .arg(server.port())
                             .arg(home.filePath(QStringLiteral("Databases/Bench.fdb")));
    int supplier = 0;
    {
        StoreSession ds;
        bench::Quiet ui;
        // Creates the store, one supplier and its price rows. The rows have keys 1..rows, the same
        // numbers the commands choose with --price. insertPrices commits them before any command
        // starts.
        createStoreDatabase(ds, conn, ui);
        ds.connect(conn);
        supplier = addPartner(ds, QStringLiteral("Поставщик"));
        bench::insertPrices(ds.dbMain(), rows, [&](db::Query &ins, int r) {
            ins.setParamAt(0, r);
            ins.setParamAt(1, QDateTime::currentDateTime());
            ins.setParamAt(2, supplier);
            ins.setParamAt(3, QStringLiteral("Товар %1").arg(r));
            ins.setParamAt(4, QStringLiteral("шт"));
            ins.setParamAt(5, QStringLiteral("Завод"));
            // The price of row r is r * 12300 in raw units, so row 2 costs 24600 and no two rows
            // have the same price.
            ins.setParamAt(6, QVariant::fromValue(Currency::fromRaw(qint64(r) * 12300)));
            ins.setParamAt(7, QStringLiteral("12.2026"));
            ins.setParamAt(8, QVariant());
            ins.setParamAt(9, QString::number(1000 + r));
            ins.setParamAt(10, QVariant());
        });
    }

    Tally total;
    std::mutex totalLock;
    QElapsedTimer clock;
    clock.start();
    std::vector<std::thread> workers;
    for (int p = 0; p < procs; ++p)
        workers.emplace_back([&, p] {
            // Each worker gets a generator of its own, seeded from the seed and the worker's
            // index: seed 1 gives 1000, 1001 and so on. The same seed repeats the same requests,
            // though not the order in which they interleave.
            std::mt19937 rnd(seed * 1000 + unsigned(p));
            Tally mine;
            for (int i = 0; i < orders; ++i) {
                // The row falls in 1..rows and the quantity in 1..5.
                const int row = int(rnd() % unsigned(rows)) + 1;
                const int qty = int(rnd() % 5) + 1;
                QProcess cmd;
                cmd.start(cli, {QStringLiteral("--home"), home.path(), QStringLiteral("order"),
                                QStringLiteral("--db"), conn, QStringLiteral("--price"), QString::number(row),
                                QStringLiteral("--qty"), QString::number(qty)});
                cmd.waitForFinished(120000);
                ++mine.attempted;
                // A crashed command gives -1 and is counted under other, as is any exit code
                // besides 0 and 1.
                const int rc = cmd.exitStatus() == QProcess::NormalExit ? cmd.exitCode() : -1;
                if (rc == 0) {
                    ++mine.saved;
                    mine.unitsSaved += qty;
                } else if (rc == 1) {
                    ++mine.failed;
                    // Failures are grouped by the first line of each command's stderr, so messages
                    // that differ only in later lines share one count.
                    ++mine.failures[QString::fromUtf8(cmd.readAllStandardError())
                                        .section(QLatin1Char('\n'), 0, 0)];
                } else {
                    ++mine.other;
                }
            }
            // Each worker merges its tally only once, at the end and under the lock, so the
            // threads do not contend while the commands run.
            const std::lock_guard<std::mutex> hold(totalLock);
            total.attempted += mine.attempted;
            total.saved += mine.saved;
            total.failed += mine.failed;
            total.other += mine.other;
            total.unitsSaved += mine.unitsSaved;
            for (auto it = mine.failures.begin(); it != mine.failures.end(); ++it)
                total.failures[it.key()] += it.value();
        });
    for (std::thread &t : workers)
        t.join();
    // The time covers only the commands, not the server start or the store setup.
    const double seconds = double(clock.elapsed()) / 1000.0;

    // A fresh session reads the store after every worker has been joined.
    StoreSession ds;
    ds.connect(conn);
    db::Attachment &att = ds.dbMain();
    // These are the units actually stored, printed next to total.unitsSaved. The sum is cast to an
    // integer and is 0 when DETAIL is empty.
    const qint64 stored =
        scalar(att, QStringLiteral("SELECT CAST(COALESCE(SUM(KOL),0) AS INTEGER) FROM DETAIL"));
    // Counts orders with TYP=1 and PRN=0 for this supplier; the header expects exactly one.
    const qint64 openOrders = scalar(
        att, QStringLiteral("SELECT COUNT(*) FROM OPER WHERE TYP=1 AND PRN=0 AND LPART=%1").arg(supplier));
    // The lines are set against the distinct (LNAM, PRODUCER, EXPDAT) triples: equal counts mean
    // no product got two lines.
    const qint64 lines = scalar(att, QStringLiteral("SELECT COUNT(*) FROM DETAIL"));
    const qint64 products = scalar(
        att, QStringLiteral("SELECT COUNT(*) FROM (SELECT DISTINCT LNAM, PRODUCER, EXPDAT FROM DETAIL)"));
    // Orders whose SUM1 (in cents) is not the sum of their lines' rounded amounts.
    const qint64 wrongSums = scalar(
        att,
        QStringLiteral("SELECT COUNT(*) FROM OPER O WHERE O.TYP=1 AND ABS(COALESCE(O.SUM1,0) - "
                       "(SELECT COALESCE(SUM(D.KOL*D.CENA),0) FROM DETAIL D WHERE D.LKOP=O.PRKEY)) > 0.005"));
    ds.disconnect();

    std::printf("processes %d x orders %d, %d rows of one supplier, %.1f s\n", procs, orders, rows, seconds);
    std::printf("attempted     %d\n", total.attempted);
    std::printf("saved (0)     %d\n", total.saved);
    std::printf("failed (1)    %d\n", total.failed);
    if (total.other)
        std::printf("other exits   %d\n", total.other);
    // The two numbers agree when the units of every exit-0 command reached DETAIL and no failed
    // command left any behind.
    std::printf("units stored  %lld (the saved commands ordered %lld)\n", (long long)stored,
                (long long)total.unitsSaved);
    std::printf("open orders   %lld\n", (long long)openOrders);
    std::printf("lines         %lld for %lld products\n", (long long)lines, (long long)products);
    std::printf("wrong SUM1    %lld\n", (long long)wrongSums);
    // QMap iterates in key order, so the failure messages print sorted.
    for (auto it = total.failures.begin(); it != total.failures.end(); ++it)
        std::printf("  %4d x %s\n", it.value(), qPrintable(it.key()));
    std::fflush(stdout);
    return 0;
}

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // app.arguments() holds the program name at index 0, which run() skips.
    const int rc = run(app.arguments());
    // The server and the temporary folders are gone by now; the client library stays loaded.
    db::shutdownAndExit(rc);
}
