#include "spreadsheet/CellText.h"

#include "util/Currency.h"
#include "util/Workstation.h"

#include <cmath>
#include <stdexcept>

namespace kelbra {

QString excelCellText(const xl::Worksheet &sheet, int row, int col) {
    return sheet.cells(row, col).Text();
}

QString calcCellText(const calc::Sheet &sheet, int row, int col) {
    const calc::Cell cell = sheet.getCellByPosition(col - 1, row - 1);
    switch (cell.getType()) {
    case calc::VALUE: {
        const double v = cell.getValue();
        try {
            QString s = Currency::fromDouble(v).toPlainString();
            s.replace(QLatin1Char('.'), Workstation::current().decimalSeparator());
            return s;
        } catch (const std::domain_error &) {
            return Workstation::current().formatGeneral(v); // beyond the fixed-point range
        }
    }
    case calc::TEXT:
        return cell.getString();
    case calc::FORMULA:
        return cell.getFormula();
    default:
        return QString();
    }
}

QString unquote(const QString &text) {
    QString s = text;
    if (s.size() >= 2 && s.startsWith(QLatin1Char('"')) && s.endsWith(QLatin1Char('"'))) {
        s = s.mid(1, s.size() - 2);
        s.replace(QLatin1String("\"\""), QLatin1String("\""));
    }
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return s;
}

} // namespace kelbra
