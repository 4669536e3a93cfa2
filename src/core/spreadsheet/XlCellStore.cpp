/*
 * Implements the in-memory sheet storage and the Excel number and date rules around it. SheetData
 * grows its row vectors on demand through cellRef and counts each added place in slots; cell reads
 * never grow them. lastRow, lastColumn and trim all treat a cell as content when it has a value or
 * a non-zero style. WorkbookData keeps one copy of each distinct style. The free functions convert
 * format codes, serial days and column numbers.
 */
#include "spreadsheet/XlCellStore.h"

#include "spreadsheet/SpreadsheetError.h"

#include <cmath>

namespace kelbra::xl {

namespace {
// Day zero of the OLE date scale. 1900-system serials are counted from it after the leap-day shift
// below.
const QDate oleZero(1899, 12, 30);
} // namespace

void checkCellPosition(int row, int col) {
    // Row 0 passes because it stands for a whole column; column 0 never does. The upper limits are
    // 1048576 rows and 16384 columns.
    if (row < 0 || col < 1 || row > MaxSheetRows || col > MaxSheetColumns)
        throw SpreadsheetError(QStringLiteral("Ячейка (%1, %2) вне листа").arg(row).arg(col));
}

// A missing row or a column past the row's vector gives nullptr instead of growing storage.
const CellData *SheetData::cell(int row, int col) const {
    if (row < 1 || col < 1 || row > int(rows.size()))
        return nullptr;
    const auto &r = rows[size_t(row - 1)];
    if (col > int(r.size()))
        return nullptr;
    return &r[size_t(col - 1)];
}

CellData &SheetData::cellRef(int row, int col) {
    // A row below 1, including 0, becomes -1 here, so the whole-column row 0 is rejected where a
    // real cell is needed.
    checkCellPosition(row < 1 ? -1 : row, col);
    if (row > int(rows.size())) {
        // On an empty sheet, cellRef(3, 5) adds 3 rows and 5 cells in row 3, so slots grows by 8.
        // A later cellRef(2, 1) adds 1 more.
        slots += row - qint64(rows.size());
        rows.resize(size_t(row));
    }
    auto &r = rows[size_t(row - 1)];
    if (col > int(r.size())) {
        slots += col - qint64(r.size());
        r.resize(size_t(col));
    }
    return r[size_t(col - 1)];
}

int SheetData::lastRow() const {
    // Scans from the last row down and stops at the first row with any valued or styled cell, so
    // trailing blank rows are skipped even without trim.
    for (int r = int(rows.size()); r >= 1; --r)
        for (const auto &c : rows[size_t(r - 1)])
            if (c.kind != CellKind::Empty || c.style != 0)
                return r;
    return 0;
}

int SheetData::lastColumn() const {
    int last = 0;
    // Each row is scanned from its end only down to the best column found so far, so later rows
    // cost little unless they reach further right.
    for (const auto &r : rows)
        for (int c = int(r.size()); c > last; --c)
            if (r[size_t(c - 1)].kind != CellKind::Empty || r[size_t(c - 1)].style != 0) {
                last = c;
                break;
            }
    return last;
}

// First pops unstyled empty cells from each row's end, then drops trailing rows left empty. Empty
// rows in the middle stay as empty vectors, which cell() answers with nullptr.
void SheetData::trim() {
    for (auto &r : rows) {
        while (!r.empty() && r.back().kind == CellKind::Empty && r.back().style == 0)
            r.pop_back();
    }
    while (!rows.empty() && rows.back().empty())
        rows.pop_back();
}

// Linear search over the distinct styles, compared by format, date flag and all four borders. A
// default CellStyle finds index 0, the General entry the vector starts with.
uint32_t WorkbookData::styleIndex(const CellStyle &s) {
    for (size_t i = 0; i < styles.size(); ++i)
        if (styles[i] == s)
            return uint32_t(i);
    styles.push_back(s);
    return uint32_t(styles.size() - 1);
}

// Looks only at the first section, skipping quoted text, escaped or padding characters and
// bracketed parts. "dd.mm.yyyy" is true at its first d. "0.00" and "[Red]0" are false. "[h]:mm" is
// true through its bracket. "0;dd" is false because the ';' comes first.
bool isDateFormatCode(const QString &code) {
    if (code.isEmpty() || code.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0)
        return false;
    bool inQuote = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (inQuote) {
            if (c == QLatin1Char('"'))
                inQuote = false;
            continue;
        }
        switch (c.unicode()) {
        case '"':
            inQuote = true;
            break;
        case '\\':
        case '_':
        case '*':
            ++i; // the next character is literal text or padding
            break;
        case ';':
            return false; // only the section for positive numbers decides
        case '[': {
            const qsizetype end = code.indexOf(QLatin1Char(']'), i);
            if (end < 0)
                return false;
            // [h], [mm], [ss]: elapsed time; anything else is a colour, condition or locale.
            const QString inner = code.mid(i + 1, end - i - 1).toLower();
            // True only for one letter repeated, and only if it is h, m or s: "[hh]" counts,
            // "[$-409]" and "[Red]" do not.
            if (!inner.isEmpty() && inner.count(inner[0]) == inner.size() &&
                QStringLiteral("hms").contains(inner[0]))
                return true;
            i = end;
            break;
        }
        default: {
            // Any bare d, m, y, h or s in either case marks a date, so "h:mm AM/PM" is true at its
            // h.
            const char16_t l = c.toLower().unicode();
            if (l == u'd' || l == u'm' || l == u'y' || l == u'h' || l == u's')
                return true;
        }
        }
    }
    return false;
}

// Ids neither listed nor in the two East Asian ranges, such as 5 to 8 or 41 to 44, give an empty
// string.
QString builtinNumberFormat(int id) {
    switch (id) {
    case 0:
        return QStringLiteral("General");
    case 1:
        return QStringLiteral("0");
    case 2:
        return QStringLiteral("0.00");
    case 3:
        return QStringLiteral("#,##0");
    case 4:
        return QStringLiteral("#,##0.00");
    case 9:
        return QStringLiteral("0%");
    case 10:
        return QStringLiteral("0.00%");
    case 11:
        return QStringLiteral("0.00E+00");
    case 12:
        return QStringLiteral("# ?/?");
    case 13:
        return QStringLiteral("# ?\?/?\?");
    case 14:
        return QStringLiteral("mm-dd-yy");
    case 15:
        return QStringLiteral("d-mmm-yy");
    case 16:
        return QStringLiteral("d-mmm");
    case 17:
        return QStringLiteral("mmm-yy");
    case 18:
        return QStringLiteral("h:mm AM/PM");
    case 19:
        return QStringLiteral("h:mm:ss AM/PM");
    case 20:
        return QStringLiteral("h:mm");
    case 21:
        return QStringLiteral("h:mm:ss");
    case 22:
        return QStringLiteral("m/d/yy h:mm");
    case 37:
        return QStringLiteral("#,##0 ;(#,##0)");
    case 38:
        return QStringLiteral("#,##0 ;[Red](#,##0)");
    case 39:
        return QStringLiteral("#,##0.00;(#,##0.00)");
    case 40:
        return QStringLiteral("#,##0.00;[Red](#,##0.00)");
    case 45:
        return QStringLiteral("mm:ss");
    case 46:
        return QStringLiteral("[h]:mm:ss");
    case 47:
        return QStringLiteral("mmss.0");
    case 48:
        return QStringLiteral("##0.0E+0");
    case 49:
        return QStringLiteral("@");
    default:
        // East Asian built-in date formats; their exact codes depend on the install language.
        if ((id >= 27 && id <= 36) || (id >= 50 && id <= 58))
            return QStringLiteral("yyyy-mm-dd");
        return QString();
    }
}

QDateTime serialToDateTime(double serial, bool date1904) {
    // A serial that is not finite, is negative or is above 2958466 gives an invalid QDateTime.
    if (!std::isfinite(serial) || serial < 0 || serial > 2958466)
        return QDateTime();
    // A 1904-system serial is shifted by 1462 days and skips the leap-day correction below, which
    // applies only to the 1900 system.
    double ole = date1904 ? serial + 1462 : serial;
    // Serial 1 becomes 2, which is 1900-01-01. Serial 59 becomes 60, which is 1900-02-28, and the
    // phantom 60 also gives 1900-02-28. Serial 61 needs no shift and is 1900-03-01. Serial 0 stays
    // 1899-12-30.
    if (!date1904 && serial >= 1 && serial < 61)
        ole = serial < 60 ? serial + 1 : 60; // Excel's 29.02.1900 does not exist; take 28.02.
    double days = std::floor(ole);
    // The fraction is rounded to whole seconds: 0.5 gives 43200 s, which is 12:00.
    qint64 seconds = std::llround((ole - days) * 86400.0);
    // A fraction near 1 rounds to 86400 seconds. It is carried into the day here, giving 00:00 of
    // the next day.
    if (seconds >= 86400) {
        days += 1;
        seconds -= 86400;
    }
    return QDateTime(oleZero.addDays(qint64(days)), QTime(0, 0).addSecs(int(seconds)));
}

// The inverse mapping, to millisecond precision: 1900-01-01 gives 2 - 1 = 1 and 1900-03-01 gives
// 61, matching serialToDateTime.
double dateTimeToSerial(const QDateTime &dt, bool date1904) {
    const double days = double(oleZero.daysTo(dt.date()));
    const double frac = double(QTime(0, 0).msecsTo(dt.time())) / 86400000.0;
    double serial = days + frac;
    if (date1904)
        return serial - 1462;
    // Only January and February 1900 come before the phantom 29 February, so only they lose a day.
    // The 1904 system, returned above, has no such day.
    if (dt.date() >= QDate(1900, 1, 1) && dt.date() < QDate(1900, 3, 1))
        serial -= 1;
    return serial;
}

// Bijective base 26: 28 gives remainder 1 (B), then col 1 gives A, so "AB". A column of 0 or less
// gives an empty string.
QString columnLetters(int col) {
    QString s;
    while (col > 0) {
        const int rem = (col - 1) % 26;
        s.prepend(QChar(u'A' + rem));
        col = (col - 1) / 26;
    }
    return s;
}

} // namespace kelbra::xl
