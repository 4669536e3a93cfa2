// How long the search grid takes to show a result: the rows handed to the grid, which measures
// its whole columns over every row (100 000 rows of prices, codes, dates and stock, the largest
// result a search or a supplier's window shows), next to the same rows in a grid that measures
// nothing. Runs on the offscreen platform unless told otherwise.
#include "db/Connection.h"
#include "prices/PriceSearchPane.h"
#include "util/DataGrid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>
#include <cstdio>
#include <random>

using namespace kelbra;

namespace {
std::vector<PriceRow> rows(int n) {
    std::mt19937 rnd(7);
    std::vector<PriceRow> r(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        PriceRow &p = r[size_t(i)];
        p.PRKEY = i + 1;
        p.LSUPP = 1 + i % 5;
        p.LNAM = QStringLiteral("Аспирин кардио табл. %1 мг №%2").arg(rnd() % 1000).arg(rnd() % 100);
        p.EI = QStringLiteral("уп.");
        p.PRODUCER = QStringLiteral("Борщаговский ХФЗ");
        p.CENA1 = Currency::fromRaw(int64_t(rnd() % 1'000'000'000));
        p.KOL = Currency::fromInt(rnd() % 12000);
        p.EXPDAT = QStringLiteral("%1.%2.2029")
                       .arg(rnd() % 28 + 1, 2, 10, QLatin1Char('0'))
                       .arg(rnd() % 12 + 1, 2, 10, QLatin1Char('0'));
        p.SKOD = QStringLiteral("MT-%1").arg(rnd() % 10'000'000, 7, 10, QLatin1Char('0'));
        p.SUPPNAM = QStringLiteral("Поставщик %1").arg(p.LSUPP);
        p.PDAT = QDateTime(QDate(2026, 12, 13), QTime());
    }
    return r;
}
} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int rc = 0;
    {
        QApplication app(argc, argv);
        const int n = argc > 1 ? atoi(argv[1]) : 100000;
        const std::vector<PriceRow> data = rows(n);
        for (int pass = 0; pass < 3; ++pass) {
            PriceRowsModel measured, plain;
            DataGrid grid;
            grid.setModel(&measured);
            grid.resize(1600, 900);
            grid.show();
            QTableView bare;
            bare.setModel(&plain);
            bare.resize(1600, 900);
            bare.show();
            QElapsedTimer t;
            t.start();
            measured.setRows(data);
            QApplication::processEvents();
            const qint64 fitted = t.elapsed();
            t.restart();
            plain.setRows(data);
            QApplication::processEvents();
            const qint64 unmeasured = t.elapsed();
            std::printf("%d rows: DataGrid %lld ms, QTableView %lld ms, price column %d px\n", n,
                        (long long)fitted, (long long)unmeasured,
                        grid.columnWidth(measured.column(QStringLiteral("CENA1"))));
        }
    }
    db::shutdownAndExit(rc);
}
