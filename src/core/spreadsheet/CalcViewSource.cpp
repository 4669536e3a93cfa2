/*
 * Answers the sheet viewer's questions about one Calc document by asking the office through the
 * document handle; the reading methods go through quietly, so an office failure gives an empty or
 * zero answer instead of an exception. Sheet handles are fetched on first use and kept per index,
 * and rowCount, columnCount, text and columnWidth all read through that cache. Rows and columns
 * arrive counted from 1 and are turned into the office's 0-based positions. saveAs uses the
 * driver's filter rule and URL conversion and always overwrites.
 */
#include "spreadsheet/CalcViewSource.h"

#include "spreadsheet/CalcSpreadsheet.h"
#include "spreadsheet/SpreadsheetError.h"

#include <QFileInfo>
#include <QUrl>

namespace kelbra::calc {

namespace {
// Failures of the office while painting are shown as empty cells, not thrown into the view.
template <class T, class F> T quietly(T fallback, F f) {
    try {
        return f();
    } catch (const SpreadsheetError &) {
        return fallback;
    }
}
} // namespace

Sheet ViewSource::sheet(int index) const {
    // The cache is sized from the sheet count on the first call only; any index at or past that
    // count gives an empty Sheet.
    if (m_sheets.empty())
        m_sheets.resize(size_t(m_doc.getSheets().getCount()));
    if (index < 0 || index >= int(m_sheets.size()))
        return Sheet();
    if (m_sheets[size_t(index)].isEmpty())
        m_sheets[size_t(index)] = m_doc.getSheets().getByIndex(index);
    return m_sheets[size_t(index)];
}

QString ViewSource::caption() const {
    return quietly(QString(), [&] {
        const QString url = m_doc.getURL();
        return url.isEmpty() ? QStringLiteral("Без имени") : QFileInfo(QUrl(url).toLocalFile()).fileName();
    });
}

QStringList ViewSource::sheetNames() const {
    return quietly(QStringList(), [&] { return m_doc.getSheets().getElementNames(); });
}

int ViewSource::activeSheet() const {
    // indexOf gives -1 when the active sheet's name is not in the list; qMax turns that into 0,
    // the first sheet.
    return quietly(
        0, [&] { return int(qMax<qsizetype>(0, sheetNames().indexOf(m_doc.getActiveSheet().getName()))); });
}

int ViewSource::rowCount(int index) const {
    return quietly(0, [&] {
        const Sheet s = sheet(index);
        // usedLastRow is 0-based, so a last used row of 9 gives 10 rows.
        return s.isEmpty() ? 0 : s.usedLastRow() + 1;
    });
}

int ViewSource::columnCount(int index) const {
    return quietly(0, [&] {
        const Sheet s = sheet(index);
        return s.isEmpty() ? 0 : s.usedLastColumn() + 1;
    });
}

QString ViewSource::text(int index, int row, int col) const {
    return quietly(QString(), [&] {
        const Sheet s = sheet(index);
        return s.isEmpty() ? QString() : s.getCellByPosition(col - 1, row - 1).getString();
    });
}

double ViewSource::columnWidth(int index, int col) const {
    // Hundredths of a millimetre to characters of about 1.9 mm (the default 2.27 cm column
    // holds about twelve).
    return quietly(0.0, [&] {
        const Sheet s = sheet(index);
        return s.isEmpty() ? 0.0 : s.getColumns().getByIndex(col - 1).getWidth() / 190.0;
    });
}

QString ViewSource::saveAsFilter() const {
    return QStringLiteral("Электронная таблица ODF (*.ods);;Книга Excel (*.xlsx);;Книга Excel 97 (*.xls)");
}

void ViewSource::saveAs(const QString &path) {
    // The filter follows the target name: "out.xlsx" gives "MS Excel XML", stored as "Calc MS
    // Excel 2007 XML".
    const QString filter = CalcSpreadsheet::officeFilterName(CalcSpreadsheet::filterFor(path));
    m_doc.storeToURL(CalcSpreadsheet::convertToURL(QFileInfo(path).absoluteFilePath()),
                     {{QStringLiteral("FilterName"), filter}, {QStringLiteral("Overwrite"), true}});
}

} // namespace kelbra::calc
