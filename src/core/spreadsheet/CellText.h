#pragma once
// How the imports read one cell (price list and request import share it): through Excel the
// cell's value as text the way the workstation formats it; through Calc by the cell's content
// type. Rows and columns count from 1 for both drivers.
#include "spreadsheet/CalcObjects.h"
#include "spreadsheet/ExcelObjects.h"

namespace kelbra {

// cells(row, col) of the sheet as text (numbers in the general format with the workstation's
// separator, dates as its short date).
QString excelCellText(const xl::Worksheet &sheet, int row, int col);

// getCellByPosition(col - 1, row - 1), then by getType: empty -> "", a value -> getValue
// rounded to 4 decimals (half to even) with the workstation's separator and no thousands
// separator, text -> getString, a formula -> getFormula (its text, not its result).
QString calcCellText(const calc::Sheet &sheet, int row, int col);

// A text in double quotes loses them and its doubled quotes become single; then every line
// feed and every carriage return becomes a blank (so CR LF gives two blanks).
QString unquote(const QString &text);

} // namespace kelbra
