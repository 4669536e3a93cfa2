// The Calc half of CellText.h: it calls into the office's objects, so it belongs to the driver's
// library, not to the engine-neutral one.
#include "spreadsheet/CellText.h"

#include "util/Currency.h"
#include "util/Workstation.h"

#include <stdexcept>

namespace kelbra {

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

} // namespace kelbra
