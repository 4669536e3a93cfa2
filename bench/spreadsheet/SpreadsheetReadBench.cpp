// bench_spreadsheet_read [ROWS] [--keep FILE]
//
// Writes a price list of ROWS rows (100 000 by default) and 7 columns (name, unit, producer,
// price, expiry date, code, quantity) as .xlsx through the engine's writer (libxlsxwriter),
// then reads it:
//   - bare parse: the sheet's XML streamed out of the zip, every cell value touched, nothing kept;
//   - built-in engine (the Excel driver): open, then every cell as the price import reads it,
//     plus the expiry cell's text;
//   - LibreOffice Calc: open, then every cell by type as the price import reads it, plus the
//     expiry cell's displayed string (getString), as the import stores it;
//   - LibreOffice Calc cell by cell (bulk reading off) on a sample of rows, for comparison;
//   - built-in engine on the same list as Excel 97 .xls (at most 65 535 rows), which LibreOffice
//     writes once from the .xlsx.
// Prints seconds and rows per second for each, and the ratios the goals speak of.
#include "spreadsheet/BuiltInSpreadsheet.h"
#include "spreadsheet/CalcOffice.h"
#include "spreadsheet/CalcSpreadsheet.h"
#include "spreadsheet/CellText.h"
#include "spreadsheet/XlWriters.h"
#include "util/AppPaths.h"
#include "util/Workstation.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <cstdio>
#include <cstdlib>

using namespace kelbra;

namespace {

constexpr int Columns = 7;
constexpr int ExpiryColumn = 5;

void writePriceList(const QString &path, int rows) {
    xl::WorkbookData book;
    auto sheet = std::make_shared<xl::SheetData>();
    sheet->name = QStringLiteral("Прайс");
    xl::CellStyle date;
    date.numberFormat = QStringLiteral("dd.mm.yyyy");
    date.isDate = true;
    const uint32_t dateStyle = book.styleIndex(date);
    const QStringList units = {QStringLiteral("шт"), QStringLiteral("уп"), QStringLiteral("фл"),
                               QStringLiteral("амп")};
    const QStringList makers = {QStringLiteral("Фармак"), QStringLiteral("Дарница"), QStringLiteral("KRKA"),
                                QStringLiteral("Артериум"), QStringLiteral("Bayer")};
    const char *header[Columns] = {"Наименование", "Ед.", "Производитель", "Цена",
                                   "Годен до",     "Код", "Кол-во"};
    for (int c = 1; c <= Columns; ++c) {
        xl::CellData &h = sheet->cellRef(1, c);
        h.kind = xl::CellKind::Text;
        h.text = QString::fromUtf8(header[c - 1]);
    }
    for (int r = 2; r <= rows + 1; ++r) {
        auto text = [&](int c, const QString &t) {
            xl::CellData &cell = sheet->cellRef(r, c);
            cell.kind = xl::CellKind::Text;
            cell.text = t;
        };
        auto number = [&](int c, double v, uint32_t style = 0) {
            xl::CellData &cell = sheet->cellRef(r, c);
            cell.kind = xl::CellKind::Number;
            cell.number = v;
            cell.style = style;
        };
        text(1, QStringLiteral("Препарат %1 таблетки %2 мг №%3").arg(r).arg(r % 500 + 50).arg(r % 60 + 10));
        text(2, units[r % units.size()]);
        text(3, makers[r % makers.size()]);
        number(4, (r * 37 % 100000) / 100.0);
        number(ExpiryColumn, 45658 + r % 900, dateStyle); // dates within about two and a half years
        text(6, QStringLiteral("K%1").arg(r, 7, 10, QLatin1Char('0')));
        number(7, r % 1000);
    }
    book.sheets.push_back(sheet);
    xl::writeXlsx(book, path);
}

// The sheet's XML streamed from the zip with every cell value read and dropped.
qint64 bareParse(const QString &path) {
    QuaZip zip(path);
    zip.open(QuaZip::mdUnzip);
    zip.setCurrentFile(QStringLiteral("xl/worksheets/sheet1.xml"));
    QuaZipFile f(&zip);
    f.open(QIODevice::ReadOnly);
    QXmlStreamReader x(&f);
    qint64 chars = 0;
    while (!x.atEnd())
        if (x.readNext() == QXmlStreamReader::StartElement && x.name() == u"v")
            chars += x.readElementText().size();
    QuaZip strings(path);
    strings.open(QuaZip::mdUnzip);
    strings.setCurrentFile(QStringLiteral("xl/sharedStrings.xml"));
    QuaZipFile sf(&strings);
    sf.open(QIODevice::ReadOnly);
    QXmlStreamReader sx(&sf);
    while (!sx.atEnd())
        if (sx.readNext() == QXmlStreamReader::StartElement && sx.name() == u"t")
            chars += sx.readElementText().size();
    return chars;
}

struct Result {
    explicit Result(const char *w) : what(w) {}
    const char *what;
    double openSeconds = -1;
    double readSeconds = 0;
    int rows = 0;
    QString note;
};

void print(const Result &r) {
    const double total = (r.openSeconds > 0 ? r.openSeconds : 0) + r.readSeconds;
    std::printf("%-34s %8s %9.3f %12.0f %12.0f  %s\n", r.what,
                r.openSeconds < 0 ? "-" : QByteArray::number(r.openSeconds, 'f', 3).constData(),
                r.readSeconds, r.rows / r.readSeconds, r.rows / total, r.note.toUtf8().constData());
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString keep;
    if (const auto i = args.indexOf(QStringLiteral("--keep")); i >= 0 && i + 1 < args.size()) {
        keep = args[i + 1];
        args.remove(i, 2);
    }
    const int rows = args.isEmpty() ? 100000 : args[0].toInt();
    QTemporaryDir home;
    qputenv("KELBRA_HOME", home.path().toLocal8Bit());
    AppPaths::init(QStringLiteral("kelbra"));
    Workstation::setLocaleName(QStringLiteral("ru_RU"));

    const QString file = keep.isEmpty() ? home.filePath(QStringLiteral("price.xlsx")) : keep;
    QElapsedTimer t;
    t.start();
    writePriceList(file, rows);
    std::printf("%d rows x %d columns, %s, %.1f MB, written in %.2f s\n\n", rows, Columns,
                qPrintable(QFileInfo(file).fileName()), QFileInfo(file).size() / 1e6, t.elapsed() / 1000.0);
    std::printf("%-34s %8s %9s %12s %12s\n", "", "open s", "read s", "rows/s read", "rows/s all");

    Result bare("bare parse (zip + XML stream)");
    // Best of two runs for the in-process readers: the machine is shared.
    qint64 bareChars = 0;
    for (int run = 0; run < 2; ++run) {
        t.restart();
        bareChars = bareParse(file);
        const double s = t.nsecsElapsed() / 1e9;
        bare.readSeconds = run == 0 ? s : qMin(bare.readSeconds, s);
    }
    bare.rows = rows;
    bare.note = QStringLiteral("%1 characters").arg(bareChars);
    print(bare);

    // The built-in engine, as the import reads it.
    auto engineRead = [&](const QString &path, int dataRows, const char *what) {
        Result result(what);
        for (int run = 0; run < 2; ++run) {
            std::unique_ptr<BuiltInSpreadsheet> excel;
            BuiltInSpreadsheet::createAndConnect(nullptr, excel);
            t.restart();
            if (!excel->openDocument(path)) {
                std::printf("built-in engine cannot read %s: %s\n", qPrintable(path),
                            qPrintable(excel->OpenError));
                std::exit(1);
            }
            const double open = t.nsecsElapsed() / 1e9;
            t.restart();
            qint64 excelChars = 0;
            for (int r = 2; r <= dataRows + 1; ++r)
                for (int c = 1; c <= Columns; ++c)
                    excelChars += unquote(excelCellText(excel->Sheet, r, c)).size();
            const double read = t.nsecsElapsed() / 1e9;
            if (run == 0 || open + read < result.openSeconds + result.readSeconds) {
                result.openSeconds = open;
                result.readSeconds = read;
            }
            result.rows = dataRows;
            result.note = QStringLiteral("%1 characters; row 2: %2 | %3")
                              .arg(excelChars)
                              .arg(excelCellText(excel->Sheet, 2, 4), excelCellText(excel->Sheet, 2, 5));
            excel->closeDocument(false);
        }
        return result;
    };
    const Result excelResult = engineRead(file, rows, "built-in engine (Excel driver)");
    print(excelResult);

    const int xlsRows = qMin(rows, 65535);
    const QString xlsFile = home.filePath(QStringLiteral("price.xls"));
    Result calcResult("LibreOffice Calc (bulk)");
    Result perCell("LibreOffice Calc (cell by cell)");
    QString why;
    std::unique_ptr<CalcSpreadsheet> calcDriver;
    t.restart();
    if (!calc::Office::connect(&why) || !CalcSpreadsheet::createAndConnect(nullptr, calcDriver)) {
        std::printf("%-34s not available: %s\n", "LibreOffice Calc", qPrintable(why));
    } else {
        const double startSeconds = t.nsecsElapsed() / 1e9;
        t.restart();
        calcDriver->openDocument(file);
        calcDriver->Sheets = calcDriver->Document.getSheets();
        calcDriver->getActiveSheet();
        calcResult.openSeconds = t.nsecsElapsed() / 1e9;
        t.restart();
        qint64 calcChars = 0;
        for (int r = 2; r <= rows + 1; ++r) {
            for (int c = 1; c <= Columns; ++c)
                calcChars += unquote(calcCellText(calcDriver->Sheet, r, c)).size();
            calcChars += calcDriver->Sheet.getCellByPosition(ExpiryColumn - 1, r - 1).getString().size();
        }
        calcResult.readSeconds = t.nsecsElapsed() / 1e9;
        calcResult.rows = rows;
        calcResult.note = QStringLiteral("%1 characters; office start %2 s; row 2: %3 | %4")
                              .arg(calcChars)
                              .arg(startSeconds, 0, 'f', 2)
                              .arg(calcCellText(calcDriver->Sheet, 2, 4),
                                   calcDriver->Sheet.getCellByPosition(4, 1).getString());

        // A sample read cell by cell shows what bulk reading saves.
        const int sample = qMin(rows, 500);
        calc::Sheet direct = calcDriver->Document.getSheets().getByIndex(0);
        direct.setBulkReading(false);
        t.restart();
        for (int r = 2; r <= sample + 1; ++r) {
            for (int c = 1; c <= Columns; ++c)
                calcCellText(direct, r, c);
            direct.getCellByPosition(ExpiryColumn - 1, r - 1).getString();
        }
        perCell.readSeconds = t.nsecsElapsed() / 1e9;
        perCell.rows = sample;
        perCell.note = QStringLiteral("first %1 rows only").arg(sample);
        calcDriver->closeDocument(true);

        // The same list as Excel 97 .xls (at most 65 535 rows fit), written once by LibreOffice.
        const QString xlsSource = home.filePath(QStringLiteral("price-xls.xlsx"));
        writePriceList(xlsSource, xlsRows);
        calcDriver->openDocument(xlsSource);
        calcDriver->saveAs(xlsFile);
        calcDriver->closeDocument(true);
        calcDriver->disconnect();
    }
    if (calcResult.rows) {
        print(calcResult);
        print(perCell);
    }
    calc::Office::shutdown();
    if (QFileInfo(xlsFile).isFile()) {
        std::printf("\n%d rows as .xls (Excel 97, written by LibreOffice), %.1f MB\n", xlsRows,
                    QFileInfo(xlsFile).size() / 1e6);
        print(engineRead(xlsFile, xlsRows, "built-in engine, .xls"));
    }

    std::printf("\nbuilt-in engine, open + read: %.2f s (goal: at most 2.5 s)\n",
                excelResult.openSeconds + excelResult.readSeconds);
    if (calcResult.rows) {
        std::printf("Calc read / engine open + read: %.2fx (goal: at most 3x)\n",
                    calcResult.readSeconds / (excelResult.openSeconds + excelResult.readSeconds));
        std::printf("Calc open + read / engine open + read: %.2fx\n",
                    (calcResult.openSeconds + calcResult.readSeconds) /
                        (excelResult.openSeconds + excelResult.readSeconds));
    }
    return 0;
}
