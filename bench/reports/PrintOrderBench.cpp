// bench_print_order [LINES]: an order of LINES (1 000) lines, some with names that wrap, read
// from the store, laid out and written as PDF (goal 1 s), the reading timed apart.
#include "BenchStore.h"

#include "documents/Document.h"
#include "prices/PriceList.h"
#include "reports/DocumentReports.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>

using namespace kelbra;

int main(int argc, char **argv) {
    // Set before QGuiApplication is built, so Qt loads the offscreen platform and the bench runs
    // without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // With no argument the order has 1000 lines; std::atoi turns a non-numeric argument into 0.
    const int lines = argc > 1 ? std::atoi(argv[1]) : 1000;
    QTemporaryDir dir;
    const QString store = bench::newStore(dir);
    StoreSession ds;
    ds.connect(store);
    const int order =
        bench::orderWithLines(ds, addPartner(ds, QStringLiteral("Поставщик")), lines, [](int i) {
            // Every seventh line (i = 0, 7, 14, …) gets the long suffix, so those names wrap in
            // the layout.
            return QStringLiteral("Аспирин таблетки %1 мг №%2%3")
                .arg(i % 1000)
                .arg(i)
                .arg(i % 7 == 0 ? QStringLiteral(" покрытые кишечнорастворимой оболочкой, блистер") : QString());
        });
    std::printf("order of %d lines\n", lines);

    const QString path = dir.filePath(QStringLiteral("order.pdf"));
    QElapsedTimer t;
    t.start();
    const PrintedDocument doc = readPrintedDocument(ds, order);
    // This is the time for reading only, while the timer keeps running.
    const double read = t.elapsed() / 1000.0;
    const BandReport report = documentReport(doc, DocumentForm::OrderWithProducer);
    const bool ok = report.writePdf(path);
    // The timer was never restarted, so this total includes the reading as well as the layout and
    // the PDF writing.
    const double total = t.elapsed() / 1000.0;
    std::printf("read %8.3f s\nPDF  %8.3f s  (%d pages, %lld bytes%s)  goal 1 s\n", read, total,
                report.pageCount(), QFileInfo(path).size(), ok ? "" : ", FAILED");
    std::fflush(stdout);
    return ok ? 0 : 1;
}
