#pragma once
// The built-in engine's in-memory workbook: what the readers fill, the Excel object model
// edits and the writers save. Rows and columns are counted from 1 as in Excel.
//
// Cells are kept row by row in dense vectors (a price list is a dense block), with styles
// shared through an index so that 100 000 rows cost a few dozen bytes per cell.
// Not thread-safe; used from one thread at a time.
#include <QDateTime>
#include <QString>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace kelbra::xl {

enum class CellKind : uint8_t { Empty, Number, Text, Boolean, Error };

// Border edges in the order of Excel's xlEdgeLeft .. xlEdgeRight (7 .. 10).
enum class Edge : uint8_t { Left = 0, Top = 1, Bottom = 2, Right = 3 };

struct CellStyle {
    QString numberFormat = QStringLiteral("General");
    bool isDate = false;                       // the number format shows a date or a time
    std::array<int16_t, 4> border{0, 0, 0, 0}; // Excel weight per edge, 0 = none

    bool operator==(const CellStyle &o) const = default;
};

struct CellData {
    double number = 0; // Number (dates as serial days), Boolean as 0/1
    QString text;      // Text; the error text ("#DIV/0!") of an Error cell
    uint32_t style = 0;
    CellKind kind = CellKind::Empty;
};

// Excel's sheet size.
constexpr int MaxSheetRows = 1048576;
constexpr int MaxSheetColumns = 16384;

// Throws SpreadsheetError for a cell outside the sheet; row 0 stands for a whole column.
void checkCellPosition(int row, int col);

struct SheetData {
    QString name;
    std::vector<std::vector<CellData>> rows; // rows[row-1][col-1]
    std::map<int, double> columnWidths;      // column -> width in characters

    // nullptr outside the stored area.
    const CellData *cell(int row, int col) const;
    CellData &cellRef(int row, int col); // grows the storage
    // Row and cell places cellRef has added so far: what readers of outside files limit.
    qint64 slots = 0;
    int lastRow() const; // 0 for an empty sheet
    int lastColumn() const;
    // Drops trailing empty cells and rows so that lastRow/lastColumn see only content.
    void trim();
};

struct WorkbookData {
    std::vector<std::shared_ptr<SheetData>> sheets;
    std::vector<CellStyle> styles{CellStyle{}}; // index 0 is General
    int activeSheet = 0;                        // index into sheets
    bool date1904 = false;

    uint32_t styleIndex(const CellStyle &s); // finds or adds
    const CellStyle &style(uint32_t i) const { return i < styles.size() ? styles[i] : styles[0]; }
};

// Whether an Excel number format code shows a date or time (tokens d, m, y, h, s outside quoted
// text, escapes and bracketed colours/locales; only the first section counts).
bool isDateFormatCode(const QString &code);
// Excel's built-in number format of a numFmtId (empty when the id is unknown).
QString builtinNumberFormat(int id);

// Excel serial day numbers (1900 system, with Excel's phantom 29.02.1900) to date-time and back.
QDateTime serialToDateTime(double serial, bool date1904 = false);
double dateTimeToSerial(const QDateTime &dt, bool date1904 = false);

// "A", "B", ..., "Z", "AA", ...
QString columnLetters(int col);

} // namespace kelbra::xl
