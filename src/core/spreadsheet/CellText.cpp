/*
 * Reads an Excel cell as its displayed text, and strips CSV-style quoting and line breaks from a
 * cell's text.
 */
#include "spreadsheet/CellText.h"

namespace kelbra {

QString excelCellText(const xl::Worksheet &sheet, int row, int col) {
    return sheet.cells(row, col).Text();
}

QString unquote(const QString &text) {
    QString s = text;
    // For example "a""b" in quotes becomes a"b; a single quote character alone is left as it is.
    if (s.size() >= 2 && s.startsWith(QLatin1Char('"')) && s.endsWith(QLatin1Char('"'))) {
        s = s.mid(1, s.size() - 2);
        s.replace(QLatin1String("\"\""), QLatin1String("\""));
    }
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return s;
}

} // namespace kelbra
