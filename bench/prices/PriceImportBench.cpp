// bench_price_import [ROWS] [--import-only]: a ROWS-row (100 000), 7-column .xlsx made by the
// built-in engine, then: the bare read of its cells, the bare prepared inserts of as many rows
// (one statement a row, as a plain db::Query runs it), the import's row writer at several rows a
// statement, and the import through the built-in engine and through LibreOffice, each in seconds
// and rows per second, with the import's ratio to its bare parts and its peak memory; then
// re-imports with and without keeping the replaced list as the supplier's previous one, and the
// comparison of the two lists. --import-only makes the file and runs the built-in engine's
// import alone (its time and peak memory), for row counts whose other stages would take long.
#include "BenchStore.h"

#include "db/Query.h"
#include "prices/PreviousPrices.h"
#include "prices/PriceChanges.h"
#include "prices/PriceImport.h"
#include "prices/PriceList.h"
#include "prices/PriceRowWriter.h"
#include "spreadsheet/BuiltInSpreadsheet.h"
#include "spreadsheet/CalcOffice.h"
#include "spreadsheet/CalcSpreadsheet.h"
#include "spreadsheet/CellText.h"
#include "spreadsheet/SpreadsheetProgram.h"

#include <QCoreApplication>
#include <QElapsedTimer>

using namespace kelbra;

namespace {
// Time, speed and how far the peak resident memory rose above where the stage started: a
// stage that kept the whole sheet as strings would rise by hundreds of MB here.
void line(const char *what, double secs, int rows) {
    std::printf("%-34s %8.3f s  %9.0f rows/s  peak +%.0f MB\n", what, secs, rows / secs,
                bench::memoryMb("VmHWM:") - bench::g_baseMb);
    std::fflush(stdout);
}
} // namespace

// The bench's rows: the ones the file holds, as the import reads them.
ImportRow benchRow(int r) {
    ImportRow row;
    row.name = QStringLiteral("Аспирин таблетки %1 мг №%2").arg(r % 1000).arg(r);
    row.unit = QStringLiteral("уп.");
    row.producer = QStringLiteral("Фармак");
    row.price = Currency::fromDouble(double(r % 9000) / 7.0);
    row.expiry = QStringLiteral("12.2026");
    row.code = QStringLiteral("K%1").arg(r);
    row.kol = Currency::fromInt(r % 300);
    return row;
}

ImportMapping benchMapping() {
    ImportMapping m;
    m.setCell(1, mrCode, QStringLiteral("A"));
    m.setCell(1, mrName, QStringLiteral("B"));
    m.setCell(1, mrUnit, QStringLiteral("C"));
    m.setCell(1, mrProducer, QStringLiteral("D"));
    m.setCell(1, mrPrice, QStringLiteral("E"));
    m.setCell(1, mrExpiry, QStringLiteral("F"));
    m.setCell(1, mrQuantity, QStringLiteral("G"));
    return m;
}

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    int rows = 100000;
    bool importOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--import-only") == 0)
            importOnly = true;
        else if (std::atoi(argv[i]) > 0)
            rows = std::atoi(argv[i]);
    }
    QTemporaryDir dir;
    const QString store = bench::newStore(dir);
    const QString file = dir.filePath(QStringLiteral("price.xlsx"));
    {
        xl::Application xlApp = xl::Application::create();
        xl::Workbook book = xlApp.Workbooks().add();
        xl::Worksheet s = book.activeSheet();
        // Beyond 100 000 rows the code is a number cell: two texts a row would pass the
        // engine's limit of 2 000 000 shared strings (and texts repeated instead compress past
        // its inflation limit). The stream keeps the shared-string table whole, so it grows with
        // the names; the rows in flight do not.
        for (int r = 1; r <= rows; ++r) {
            if (rows > 100000)
                s.cells(r, 1).setValue(double(r));
            else
                s.cells(r, 1).setValue(QStringLiteral("K%1").arg(r));
            s.cells(r, 2).setValue(QStringLiteral("Аспирин таблетки %1 мг №%2").arg(r % 1000).arg(r));
            s.cells(r, 3).setValue(QStringLiteral("уп."));
            s.cells(r, 4).setValue(QStringLiteral("Фармак"));
            // Beyond 100 000 rows the prices vary more, or the sheet compresses past the limit.
            s.cells(r, 5).setValue(rows > 100000 ? double(quint32(r) * 2654435761u % 100000000u) / 1000.0
                                                 : double(r % 9000) / 7.0);
            s.cells(r, 6).setValue(QStringLiteral("12.2026"));
            s.cells(r, 7).setValue(double(r % 300));
        }
        book.saveAs(file, xl::xlOpenXMLWorkbook);
        xlApp.Quit();
    }
    std::printf("%d rows x 7 columns\n", rows);
    if (importOnly) {
        StoreSession ds;
        ds.connect(store);
        ImportRequest req;
        req.CodeFirm = addPartner(ds, QStringLiteral("Альфа"));
        req.ExcelFile = file;
        req.Mapping = benchMapping();
        std::unique_ptr<BuiltInSpreadsheet> excel;
        BuiltInSpreadsheet::createAndConnect(nullptr, excel);
        bench::Quiet ui;
        bench::resetPeak();
        QElapsedTimer t;
        t.start();
        const ImportResult r = importPriceFile(ds, ui, req, excel.get(), nullptr);
        line("import, built-in engine", t.elapsed() / 1000.0, r.iRealRow);
        std::printf("peak memory of the import at %d rows: +%.0f MB\n", r.iRealRow,
                    bench::memoryMb("VmHWM:") - bench::g_baseMb);
        return 0;
    }

    // Bare read: open and read every cell of the product rows once.
    double bareSecs = 0;
    {
        bench::resetPeak();
        QElapsedTimer t;
        t.start();
        std::unique_ptr<BuiltInSpreadsheet> excel;
        BuiltInSpreadsheet::createAndConnect(nullptr, excel);
        excel->openDocument(file);
        qint64 chars = 0;
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= 7; ++c)
                chars += excelCellText(excel->Sheet, r, c).size();
        excel->closeDocument(false);
        bareSecs += t.elapsed() / 1000.0;
        line("bare read (built-in engine)", t.elapsed() / 1000.0, rows);
    }
    // The reading side of the import alone: the built-in engine's .xlsx stream, checking the
    // whole file first, then with the check alongside on another thread (the import's).
    for (const bool alongside : {false, true}) {
        bench::resetPeak();
        QElapsedTimer t;
        t.start();
        std::unique_ptr<BuiltInSpreadsheet> excel;
        BuiltInSpreadsheet::createAndConnect(nullptr, excel);
        std::unique_ptr<SheetCells> cells = excel->streamFirstSheet(file, alongside);
        const double opened = t.elapsed() / 1000.0;
        qint64 chars = 0;
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= 7; ++c)
                chars += cells->cellText(r, c).size();
        cells->finishReading();
        if (alongside) {
            line("streamed read, check alongside (import's)", t.elapsed() / 1000.0, rows);
        } else {
            line("streamed read, check first", t.elapsed() / 1000.0, rows);
            std::printf("  of which the check on opening      %8.3f s\n", opened);
        }
    }
    StoreSession ds;
    ds.connect(store);
    const int supplier = addPartner(ds, QStringLiteral("Альфа"));
    // Bare inserts: the same statement, prepared once, in one transaction.
    {
        bench::resetPeak();
        QElapsedTimer t;
        t.start();
        const QDateTime today(QDate::currentDate(), QTime(0, 0));
        bench::insertPrices(ds.dbMain(), rows, [&](db::Query &ins, int r) {
            ins.setParamAt(0, 1000000 + r);
            ins.setParamAt(1, today);
            ins.setParamAt(2, supplier + 1000);
            ins.setParamAt(3, QStringLiteral("Аспирин таблетки %1 мг №%2").arg(r % 1000).arg(r));
            ins.setParamAt(4, QStringLiteral("уп."));
            ins.setParamAt(5, QStringLiteral("Фармак"));
            ins.setParamAt(6, QVariant::fromValue(Currency::fromDouble(double(r % 9000) / 7.0)));
            ins.setParamAt(7, QStringLiteral("12.2026"));
            ins.setParamAt(8, QVariant());
            ins.setParamAt(9, QStringLiteral("K%1").arg(r));
            ins.setParamAt(10, QVariant::fromValue(Currency::fromInt(r % 300)));
        });
        bareSecs += t.elapsed() / 1000.0;
        line("bare prepared inserts", t.elapsed() / 1000.0, rows);
    }
    // The import's writer alone, the same rows at several rows a statement (1: a plain insert
    // with its message filled in place), twice in turns. In a store of its own, each size
    // committed under a supplier of its own: rows rolled back would leave the main store
    // garbage that every later stage would pay for.
    {
        StoreSession scratch;
        scratch.connect(bench::newStore(dir, QStringLiteral("Writer")));
        db::Attachment &att = scratch.dbMain();
        int lsupp = 0;
        for (int n : {1, 10, 25, 50, 100, 150, 1, 10, 25, 50, 100, 150}) {
            ++lsupp;
            QElapsedTimer t;
            t.start();
            db::Transaction tr(att);
            db::TransactionGuard g(tr);
            PriceRowWriter writer(att, tr, lsupp, QDateTime(QDate::currentDate(), QTime(0, 0)),
                                  qint64(lsupp) * rows + 1, n);
            std::vector<ImportRow> batch;
            for (int r = 1; r <= rows; ++r) {
                batch.push_back(benchRow(r));
                if (batch.size() == 200 || r == rows) {
                    writer.write(batch);
                    batch.clear();
                }
            }
            g.commit();
            const double secs = t.elapsed() / 1000.0;
            line(QStringLiteral("row writer, %1 rows a statement").arg(n).toLatin1().constData(), secs, rows);
        }
    }
    const ImportMapping m = benchMapping();
    bench::Quiet ui;
    for (const char *driver : {"excel", "calc"}) {
        std::unique_ptr<BuiltInSpreadsheet> excel;
        std::unique_ptr<CalcSpreadsheet> calc;
        if (driver[0] == 'e')
            BuiltInSpreadsheet::createAndConnect(nullptr, excel);
        else if (!CalcSpreadsheet::createAndConnect(nullptr, calc)) {
            std::printf("LibreOffice not available\n");
            continue;
        }
        ImportRequest req;
        req.CodeFirm = supplier;
        req.ExcelFile = file;
        req.Mapping = m;
        bench::resetPeak();
        QElapsedTimer t;
        t.start();
        const ImportResult r = importPriceFile(ds, ui, req, chosenDriver(excel.get(), calc.get()), nullptr);
        const double secs = t.elapsed() / 1000.0;
        if (r.iRealRow != rows)
            std::printf("stored %d rows, expected %d\n", r.iRealRow, rows);
        line(driver[0] == 'e' ? "import, built-in engine" : "import, LibreOffice Calc", secs, r.iRealRow);
        if (driver[0] == 'e') {
            std::printf("import / (bare read + bare inserts): %.3f s / %.3f s = %.2f\n", secs, bareSecs,
                        secs / bareSecs);
            std::printf("peak memory of the import at %d rows: +%.0f MB\n", r.iRealRow,
                        bench::memoryMb("VmHWM:") - bench::g_baseMb);
        }
    }
    // Keeping the replaced list as the previous one, against not keeping it: a re-import over a
    // list of as many rows (with a previous list of as many), the two kinds in turns so that the
    // store's growth and the machine's noise fall on both alike.
    {
        std::unique_ptr<BuiltInSpreadsheet> excel;
        BuiltInSpreadsheet::createAndConnect(nullptr, excel);
        double total[2] = {0, 0};
        constexpr int Rounds = 5;
        for (int round = 0; round < Rounds; ++round)
            for (int keep : {0, 1}) {
                ImportRequest req;
                req.CodeFirm = supplier;
                req.ExcelFile = file;
                req.Mapping = m;
                req.Options.KeepPrevious = keep == 1;
                QElapsedTimer t;
                t.start();
                const ImportResult r = importPriceFile(ds, ui, req, excel.get(), nullptr);
                const double secs = t.elapsed() / 1000.0;
                total[keep] += secs;
                line(keep ? "re-import, keeping the previous" : "re-import, not keeping", secs, r.iRealRow);
            }
        std::printf("keeping the previous list: %.3f s against %.3f s on average, %+.1f %%\n",
                    total[1] / Rounds, total[0] / Rounds, (total[1] / total[0] - 1) * 100);
    }
    // What "Изменения прайса" and price-changes cost: both lists read and matched. The first
    // reader after the imports also collects the versions they deleted, the second does not.
    for (const char *what : {"comparison, first reader", "comparison, again"}) {
        bench::resetPeak();
        QElapsedTimer t;
        t.start();
        const PriceComparison c = comparePreviousPrices(ds, supplier);
        line(what, t.elapsed() / 1000.0, c.NewCount);
    }
    // The keeping alone, with no import around it to blur it: the current rows read and packed
    // into the previous list's record, rolled back after.
    {
        db::Attachment &att = ds.dbMain();
        for (int round = 0; round < 3; ++round) {
            db::Transaction tr(att);
            tr.start();
            lockSupplier(att, tr, supplier);
            bench::resetPeak();
            QElapsedTimer t;
            t.start();
            keepPreviousPrices(att, tr, supplier);
            line("keeping the previous list alone", t.elapsed() / 1000.0, rows);
            tr.rollback();
        }
    }
    // "Вернуть прежний прайс" and its undoing: the whole list put back under new keys.
    for (const char *what : {"restore of the previous list", "restore undone"}) {
        bench::resetPeak();
        QElapsedTimer t;
        t.start();
        const int restored = restorePreviousPrices(ds, supplier);
        line(what, t.elapsed() / 1000.0, restored);
    }
    calc::Office::shutdown();
    return 0;
}
