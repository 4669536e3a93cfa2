// bench_documents [LINES] [ROWS]: an order of LINES (1 000) lines exported through the built-in
// engine (goal 0.3 s) and through LibreOffice once it runs (goal 3 s), then a ROWS-row (10 000)
// request file imported through each. Times in seconds; the office's start is not counted.
#include "BenchStore.h"

#include "documents/Document.h"
#include "documents/DocumentExport.h"
#include "documents/RequestImport.h"
#include "prices/PriceList.h"
#include "spreadsheet/BuiltInSpreadsheet.h"
#include "spreadsheet/CalcOffice.h"
#include "spreadsheet/CalcSpreadsheet.h"

#include <QCoreApplication>
#include <QElapsedTimer>

using namespace kelbra;

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // Counts come from the command line through atoi, which gives 0 for text that is not a number,
    // so "abc" makes an order with no lines or an empty request file rather than an error.
    const int lines = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int rows = argc > 2 ? std::atoi(argv[2]) : 10000;
    QTemporaryDir dir;
    const QString store = bench::newStore(dir);
    StoreSession ds;
    ds.connect(store);
    const int partner = addPartner(ds, QStringLiteral("Поставщик"));
    const int order = bench::orderWithLines(ds, partner, lines, [](int i) {
        return QStringLiteral("Аспирин таблетки %1 мг №%2").arg(i % 1000).arg(i);
    });

    // The request file is written once, before any timing, so both drivers import the same file.
    const QString requestFile = dir.filePath(QStringLiteral("request.xlsx"));
    {
        xl::Application xlApp = xl::Application::create();
        xl::Workbook book = xlApp.Workbooks().add();
        xl::Worksheet s = book.activeSheet();
        for (int r = 1; r <= rows; ++r) {
            s.cells(r, 1).setValue(QStringLiteral("Аспирин таблетки %1 мг №%2").arg(r % 1000).arg(r));
            s.cells(r, 2).setValue(QStringLiteral("Фармак"));
            // Quantities run from 1 to 300: row 299 gives 299 % 300 + 1 = 300, and row 300 gives 0
            // + 1 = 1.
            s.cells(r, 3).setValue(double(r % 300 + 1));
        }
        book.saveAs(requestFile, xl::xlOpenXMLWorkbook);
        xlApp.Quit();
    }
    std::printf("order of %d lines, request file of %d rows\n", lines, rows);

    for (const char *driver : {"excel", "calc"}) {
        std::unique_ptr<BuiltInSpreadsheet> excel;
        std::unique_ptr<CalcSpreadsheet> calc;
        // The driver is chosen by its first letter only: 'e' selects the built-in engine, anything
        // else LibreOffice Calc.
        if (driver[0] == 'e')
            BuiltInSpreadsheet::createAndConnect(nullptr, excel);
        else if (!CalcSpreadsheet::createAndConnect(nullptr, calc)) {
            std::printf("LibreOffice not available\n");
            // Calc is last in the list, so the break only ends the loop; the office shutdown below
            // still runs.
            break;
        }
        // Only one of the two pointers is set at this point, so the reference binds to whichever
        // driver was created, and the export and import below run through the same interface.
        SpreadsheetDriver &d = excel ? static_cast<SpreadsheetDriver &>(*excel) : *calc;
        const char *what = driver[0] == 'e' ? "built-in engine" : "LibreOffice Calc";
        {
            // The document is opened before the timer starts, so only the export itself is timed.
            auto doc = Document::open(ds, DocKind::SupplierOrder, order);
            QElapsedTimer t;
            t.start();
            const ExportResult r =
                exportDocument(*doc, d, nullptr, dir.filePath(QStringLiteral("order") + d.documentSuffix()));
            std::printf("export, %-18s %8.3f s  (%s, %lld bytes)\n", what, t.elapsed() / 1000.0,
                        qPrintable(QFileInfo(r.path).fileName()), QFileInfo(r.path).size());
        }
        {
            // Each driver imports into a fresh customer request, saved first so that doc->key()
            // exists for the import.
            auto doc = Document::create(ds, DocKind::CustomerRequest);
            doc->setPartner(partner);
            doc->save();
            QElapsedTimer t;
            t.start();
            const RequestImportResult r = importRequestFile(
                ds, doc->key(), partner, {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), 0},
                requestFile, d);
            // Lines are counted as the keys the import returned, so rows it did not store are not
            // counted.
            std::printf("import, %-18s %8.3f s  %d lines\n", what, t.elapsed() / 1000.0,
                        int(r.lineKeys.size()));
        }
        std::fflush(stdout);
    }
    // Runs once, after both drivers, even when Calc was not available.
    calc::Office::shutdown();
    return 0;
}
