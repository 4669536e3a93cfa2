#pragma once
// Writers of the built-in engine: .xlsx through libxlsxwriter and Excel's tab-separated text.
#include "spreadsheet/XlCellStore.h"

namespace kelbra::xl {

// Throws SpreadsheetError with the file and the reason when the file cannot be written.
void writeXlsx(const WorkbookData &book, const QString &path);

// One line per row of the sheet's used area from A1 (CR LF), cells separated by tabs, each cell
// as its text; a text holding a quote, tab or line break is put in quotes with its quotes
// doubled, as Excel does. Encoded in Windows-1251, characters outside it written as "?".
void writeTabText(const WorkbookData &book, const SheetData &sheet, const QString &path);

// The cell's value as text the way the workstation formats it: numbers in the general format
// with the workstation's decimal separator, dates (recognised from the number format) as its
// short date, with the time when it is not midnight; "True"/"False"; error texts as stored.
QString cellText(const WorkbookData &book, const CellData *cell);

} // namespace kelbra::xl
