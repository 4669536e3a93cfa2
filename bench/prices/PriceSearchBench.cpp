// bench_price_search [ROWS]: a store with ROWS (1 000 000) price rows of generated but
// realistic names from 50 suppliers (one of them with 100 000 rows), then each search the
// way the screen gets it (clearing the marks, refreshing the index, the rows in memory) next to
// the bare specified statement fetched completely. The index's first load is timed next to one
// COUNT(PRKEY) of the same store (the cheapest full read of the rows), with the resident memory
// it adds, and next to the first load of a later run, which starts from the copies the index
// saved.
#include "BenchStore.h"

#include "db/Query.h"
#include "prices/PriceChanges.h"
#include "prices/PriceIndex.h"
#include "prices/PriceList.h"
#include "prices/PriceSearch.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <fcntl.h>
#include <unistd.h>
#include <random>

using namespace kelbra;

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // The row count comes from the first argument, 1 000 000 by default; atoi gives 0 for text
    // that is not a number.
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    QTemporaryDir dir;
    const QString store = bench::newStore(dir);
    StoreSession ds;
    ds.connect(store);
    std::vector<int> suppliers;
    // suppliers[0] is the big supplier, which receives the first tenth of the rows.
    for (int s = 0; s < 50; ++s)
        suppliers.push_back(addPartner(ds, QStringLiteral("Поставщик %1").arg(s + 1)));

    // Names are built at random from these 20 drugs and the 8 forms below. One drug word therefore
    // matches about a twentieth of the rows, and a drug and form together, such as аспирин+шипуч,
    // about a 160th.
    const QStringList drugs{QStringLiteral("Аспирин"),
                            QStringLiteral("Парацетамол"),
                            QStringLiteral("Ибупрофен"),
                            QStringLiteral("Анальгин"),
                            QStringLiteral("Цитрамон"),
                            QStringLiteral("Но-шпа"),
                            QStringLiteral("Валидол"),
                            QStringLiteral("Корвалол"),
                            QStringLiteral("Мезим"),
                            QStringLiteral("Фестал"),
                            QStringLiteral("Лоратадин"),
                            QStringLiteral("Амоксициллин"),
                            QStringLiteral("Бинт"),
                            QStringLiteral("Вата"),
                            QStringLiteral("Шприц"),
                            QStringLiteral("Йод"),
                            QStringLiteral("Зеленка"),
                            QStringLiteral("Перекись"),
                            QStringLiteral("Активированный уголь"),
                            QStringLiteral("Витамин C")};
    const QStringList forms{QStringLiteral("табл."),      QStringLiteral("капс."),  QStringLiteral("р-р"),
                            QStringLiteral("сироп"),      QStringLiteral("мазь"),   QStringLiteral("гель"),
                            QStringLiteral("стерильный"), QStringLiteral("шипучие")};
    const QStringList producers{QStringLiteral("Фармак"),
                                QStringLiteral("Дарница"),
                                QStringLiteral("Bayer"),
                                QStringLiteral("Sanofi"),
                                QStringLiteral("Борщаговский ХФЗ"),
                                QStringLiteral("KRKA"),
                                QStringLiteral("Здоровье"),
                                QStringLiteral("Teva")};
    // The seed is fixed, so each run with the same row count builds the same names, prices and
    // codes.
    std::mt19937 rnd(1);
    QElapsedTimer t;
    t.start();
    {
        const QDateTime today(QDate::currentDate(), QTime(0, 0));
        // At 1 000 000 rows, rows 1..100 000 go to suppliers[0]. Each later row r goes to
        // suppliers[1 + r % 49], which spreads the other 900 000 rows over the remaining 49
        // suppliers.
        const int big = rows / 10;
        bench::insertPrices(ds.dbMain(), rows, [&](db::Query &ins, int r) {
            const int supp = r <= big ? suppliers[0] : suppliers[1 + (r % 49)];
            ins.setParamAt(0, r);
            ins.setParamAt(1, today);
            ins.setParamAt(2, supp);
            // The name is drug, form, dose and pack: the dose is a multiple of 25 from 25 to 500
            // and the pack is 1..100, as in "Аспирин табл. 100 мг №20".
            ins.setParamAt(3, QStringLiteral("%1 %2 %3 мг №%4")
                                  .arg(drugs[int(rnd() % drugs.size())], forms[int(rnd() % forms.size())])
                                  .arg((rnd() % 20 + 1) * 25)
                                  .arg(rnd() % 100 + 1));
            ins.setParamAt(4, QStringLiteral("уп."));
            ins.setParamAt(5, producers[int(rnd() % producers.size())]);
            ins.setParamAt(6, QVariant::fromValue(Currency::fromRaw(qint64(rnd() % 5000000))));
            ins.setParamAt(7, QStringLiteral("12.2026"));
            ins.setParamAt(8, QVariant());
            // Codes are six-digit numbers from 100000 to 999999.
            ins.setParamAt(9, QStringLiteral("%1").arg(rnd() % 900000 + 100000));
            ins.setParamAt(10, QVariant::fromValue(Currency::fromInt(rnd() % 300)));
        });
    }
    {
        // As every import does: each supplier's counter raised with its rows.
        db::Transaction tr(ds.dbMain());
        db::TransactionGuard g(tr);
        // All fifty counters are raised in one transaction and committed together.
        for (int supp : suppliers)
            bumpPriceVersion(ds.dbMain(), tr, supp);
        g.commit();
    }
    std::printf("store filled with %d rows in %.1f s\n", rows, t.elapsed() / 1000.0);

    t.restart();
    // count is kept because every search below takes it. Its time is also the yardstick for the
    // index loads and the goals.
    const qint64 count = getDataBaseCountRecords(ds);
    const double countSecs = t.elapsed() / 1000.0;
    std::printf("%-44s %8.3f s\n", "COUNT(PRKEY)", countSecs);

    // The peak is reset here so that VmHWM afterwards shows only what the load itself reached.
    bench::resetPeak();
    const double rssBefore = bench::memoryMb("VmRSS:"), hwmBefore = bench::memoryMb("VmHWM:");
    PriceIndex index;
    t.restart();
    // This index has no saved copies set, so this load reads the whole store.
    index.refresh(ds.dbMain());
    const double loadSecs = t.elapsed() / 1000.0;
    const double rssAfter = bench::memoryMb("VmRSS:"), hwmAfter = bench::memoryMb("VmHWM:");
    std::printf("%-44s %8.3f s  (%lld rows, %.1f x COUNT(PRKEY))\n", "index: first load", loadSecs,
                (long long)index.rowCount(), loadSecs / countSecs);
    // The VmHWM rise is measured from rssBefore, not from hwmBefore, so it shows how far the
    // load's peak went above where it started.
    std::printf("%-44s VmRSS %.0f -> %.0f MB (+%.0f), VmHWM %.0f -> %.0f MB (+%.0f); rows hold %.0f MB\n",
                "index: resident memory", rssBefore, rssAfter, rssAfter - rssBefore, hwmBefore, hwmAfter,
                hwmAfter - rssBefore, double(index.bytesUsed()) / (1024.0 * 1024.0));
    t.restart();
    // Timed again, after the index has read every row, to set against the first count.
    getDataBaseCountRecords(ds);
    std::printf("%-44s %8.3f s\n", "COUNT(PRKEY) again, after the load", t.elapsed() / 1000.0);

    // The saved copies: the program's first load ever writes them, every later run starts from
    // them. The files are put out of the page cache first, as after a restart of the machine.
    const QString saved = dir.filePath(QStringLiteral("PriceIndex"));
    double savedSecs = 0;
    {
        // A separate index is pointed at the copies folder. Its refresh writes the copies that
        // later runs start from, and lastReloads reports how many suppliers it read.
        PriceIndex first;
        first.setSavedCopies(saved);
        t.restart();
        first.refresh(ds.dbMain());
        std::printf("%-44s %8.3f s  (%d suppliers read, copies written)\n", "index: first load ever, saving copies",
                    t.elapsed() / 1000.0, first.lastReloads());
    }
    auto evictSaved = [&] {
        qint64 bytes = 0;
        // Each copy is flushed to disk and the kernel is asked to drop its cached pages. Files
        // that fail to open are skipped and not counted. The lambda returns the total size in
        // bytes of the files it handled.
        for (const QFileInfo &fi : QDir(saved).entryInfoList(QDir::Files)) {
            QFile f(fi.filePath());
            if (f.open(QIODevice::ReadOnly)) {
                ::fdatasync(f.handle());
                ::posix_fadvise(f.handle(), 0, 0, POSIX_FADV_DONTNEED);
                bytes += f.size();
            }
        }
        return bytes;
    };
    auto laterRun = [&](const char *what) {
        const qint64 bytes = evictSaved();
        // A new session and a new index, as after restarting the program on the same store, so
        // nothing but the saved files carries over.
        StoreSession later;
        later.connect(store);
        PriceIndex index2;
        index2.setSavedCopies(saved);
        const double before = bench::memoryMb("VmRSS:");
        t.restart();
        index2.refresh(later.dbMain());
        const double secs = t.elapsed() / 1000.0;
        std::printf("%-44s %8.3f s  (%.1f x COUNT(PRKEY); %d suppliers from %.0f MB of files, %d read; +%.0f MB)\n",
                    what, secs, secs / countSecs, index2.lastFromSaved(), double(bytes) / (1024.0 * 1024.0),
                    index2.lastReloads(), bench::memoryMb("VmRSS:") - before);
        return secs;
    };
    // Only this first later load is kept for the goals below.
    savedSecs = laterRun("index: first load of a later run");
    {
        db::Transaction tr(ds.dbMain());
        db::TransactionGuard g(tr);
        // Raising the big supplier's counter gives the second later run one supplier whose copy no
        // longer matches the store, so its load shows the mixed case.
        bumpPriceVersion(ds.dbMain(), tr, suppliers[0]);
        g.commit();
    }
    laterRun("the same after the big supplier's new list");

    struct Case {
        const char *what;
        PriceFilter f;
    };
    // Each case sets only the fields it tests and leaves the others empty or 0.
    auto filter = [](const char *name, const char *code, int supp) {
        PriceFilter f;
        f.name = QString::fromUtf8(name);
        f.Code = QString::fromUtf8(code);
        f.LSupp = supp;
        return f;
    };
    const Case cases[] = {
        {"two words (аспирин+шипуч)", filter("аспирин+шипуч", "", 0)},
        {"one word (парацетамол)", filter("парацетамол", "", 0)},
        {"code (12345)", filter("", "12345", 0)},
        {"empty, supplier mode (100 000 rows)", filter("", "", suppliers[0])},
    };
    {
        // The store's first search ever: its marks flag does not exist yet, so the marks are
        // cleared by the full statement once.
        t.restart();
        // Timed apart from the cases, so this one-off cost does not fall on the first case.
        search(ds, filter("", "0000", 0), count, &index);
        std::printf("%-44s %8.3f s\n", "first search of the store (full mark clearing)",
                    t.elapsed() / 1000.0);
    }
    std::printf("%-44s %10s %10s %8s\n", "search", "statement", "index", "rows");
    double twoWordSecs = 0;
    for (const Case &c : cases) {
        t.restart();
        // The bare statement takes "+" as the word separator, as in the two-word case, and is
        // timed on its own next to the same filter run through the index.
        const auto sqlRows = searchPricesSql(ds, c.f, QStringLiteral("+"));
        const double sqlSecs = t.elapsed() / 1000.0;
        t.restart();
        const SearchResult r = search(ds, c.f, count, &index);
        const double idxSecs = t.elapsed() / 1000.0;
        // Only the two-word case's index time is kept, for its goal below.
        if (&c == &cases[0])
            twoWordSecs = idxSecs;
        // When the statement and the index return different row counts, this is only flagged on
        // the printed line and the run continues.
        std::printf("%-44s %9.3fs %9.3fs %8zu%s\n", c.what, sqlSecs, idxSecs, r.rows.size(),
                    r.rows.size() == sqlRows.size() ? "" : "  ROW COUNTS DIFFER");
    }
    // Another supplier's new price list: the next search reloads that supplier only.
    {
        db::Transaction tr(ds.dbMain());
        db::TransactionGuard g(tr);
        // At the default size, suppliers[1] holds about 900 000 / 49, roughly 18 000 rows.
        bumpPriceVersion(ds.dbMain(), tr, suppliers[1]);
        g.commit();
    }
    t.restart();
    const SearchResult r = search(ds, cases[0].f, count, &index);
    // index.lastReloads() shows how many suppliers this search read again.
    std::printf("%-44s %9.3fs (%d supplier reloaded, %zu rows)\n", "two words after another supplier changed",
                t.elapsed() / 1000.0, index.lastReloads(), r.rows.size());

    std::printf("\ngoals for %d rows:\n", rows);
    // Each goal is measured against this run's own COUNT time: at most 3 times the COUNT for both
    // loads, at most 150 MB of added memory and at most 0.25 s for the two-word search.
    std::printf("  first load / COUNT(PRKEY)   %6.2f  (<= 3)    %s  (nothing saved: the store read whole)\n",
                loadSecs / countSecs, loadSecs <= 3 * countSecs ? "met" : "NOT MET");
    std::printf("  first load / COUNT(PRKEY)   %6.2f  (<= 3)    %s  (a later run: from the saved copies)\n",
                savedSecs / countSecs, savedSecs <= 3 * countSecs ? "met" : "NOT MET");
    std::printf("  resident memory added       %6.0f MB (<= 150) %s\n", rssAfter - rssBefore,
                rssAfter - rssBefore <= 150 ? "met" : "NOT MET");
    std::printf("  two-word search             %6.3f s (<= 0.25) %s\n", twoWordSecs,
                twoWordSecs <= 0.25 ? "met" : "NOT MET");
    // The program returns 0 whether or not the goals are met; only the printed lines tell.
    return 0;
}
