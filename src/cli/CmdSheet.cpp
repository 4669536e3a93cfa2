// kelbra-cli sheet --driver excel|calc FILE [--rows N] [--password-stdin]
// Prints the sheet the price import would read (the active sheet), one row per line, cells
// separated by tabs, each cell as that driver's import reads it (then unquoted, so line breaks
// inside a cell come out as blanks; a tab inside a cell is printed as a blank too).
#include "CliCommand.h"

#include "spreadsheet/BuiltInSpreadsheet.h"
#include "spreadsheet/CalcOffice.h"
#include "spreadsheet/CalcSpreadsheet.h"
#include "spreadsheet/CellText.h"
#include "spreadsheet/SpreadsheetError.h"

#include <QFileInfo>
#include <functional>

namespace kelbra::cli {

namespace {

void printRows(int rows, int cols, const std::function<QString(int, int)> &text) {
    for (int r = 1; r <= rows; ++r) {
        QStringList cells;
        for (int c = 1; c <= cols; ++c)
            cells << unquote(text(r, c)).replace(QLatin1Char('\t'), QLatin1Char(' '));
        out() << cells.join(QLatin1Char('\t')) << '\n';
    }
}

int sheetCommand(Args &args) {
    const QString driver = args.required(QStringLiteral("driver"));
    const auto rowsOption = args.option(QStringLiteral("rows"));
    std::optional<QString> password = passwordFromStdin(args);
    const QString file = args.positional(QStringLiteral("FILE"));
    args.expectEnd();
    if (password && driver != QLatin1String("excel"))
        throw UsageError{QStringLiteral("--password-stdin: only with --driver excel")};
    int maxRows = -1;
    if (rowsOption) {
        bool ok = false;
        maxRows = rowsOption->toInt(&ok);
        if (!ok || maxRows < 0)
            throw UsageError{QStringLiteral("--rows needs a number of rows")};
    }
    if (!QFileInfo(file).isFile()) {
        err() << "Файл не найден: " << file << "\n";
        return 1;
    }

    if (driver == QLatin1String("excel")) {
        std::unique_ptr<BuiltInSpreadsheet> excel;
        if (!BuiltInSpreadsheet::createAndConnect(nullptr, excel)) {
            err() << "the Excel driver is switched off ([Spreadsheet] DisableExcel)\n";
            return 1;
        }
        if (password)
            excel->setFilePassword(file, *password);
        if (!excel->openDocument(file)) {
            err() << "Не удается открыть файл \"" << QFileInfo(file).fileName() << "\":\n"
                  << excel->OpenError << "\n";
            return 1;
        }
        const xl::Worksheet sheet = excel->Sheet;
        const int rows = maxRows < 0 ? sheet.lastRow() : qMin(maxRows, sheet.lastRow());
        printRows(rows, sheet.lastColumn(), [&](int r, int c) { return excelCellText(sheet, r, c); });
        excel->closeDocument(false);
        excel->disconnect();
        return 0;
    }
    if (driver == QLatin1String("calc")) {
        QString why;
        std::unique_ptr<CalcSpreadsheet> office;
        if (!calc::Office::connect(&why) || !CalcSpreadsheet::createAndConnect(nullptr, office)) {
            err() << "LibreOffice Calc is not available: " << why << "\n";
            return 1;
        }
        try {
            office->openDocument(file);
        } catch (...) {
            calc::Office::shutdown();
            throw;
        }
        office->Sheets = office->Document.getSheets();
        office->getActiveSheet();
        const calc::Sheet sheet = office->Sheet;
        const int usedRows = sheet.usedLastRow() + 1;
        const int rows = maxRows < 0 ? usedRows : qMin(maxRows, usedRows);
        printRows(rows, sheet.usedLastColumn() + 1, [&](int r, int c) { return calcCellText(sheet, r, c); });
        office->closeDocument(true);
        office->disconnect();
        // The tool leaves through _exit, past the exit hooks: end the office here.
        calc::Office::shutdown();
        return 0;
    }
    throw UsageError{QStringLiteral("--driver must be excel or calc")};
}

Registration reg("sheet", "sheet --driver excel|calc FILE [--rows N] [--password-stdin]", sheetCommand);

} // namespace

} // namespace kelbra::cli
