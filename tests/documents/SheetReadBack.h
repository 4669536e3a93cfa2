#pragma once
// Written spreadsheets read back without our engine or the office: the package is unpacked by
// the system's unzip and its XML read here, so a fault shared by our writer and our reader
// cannot hide itself.
#include <QString>
#include <array>
#include <map>
#include <utility>

namespace kelbra::test {

struct ReadBackCell {
    QString text; // a string's text, or a number's value as stored ("0.26")
    bool isNumber = false;
    QString numberFormat; // .xlsx: the format code ("@"), empty for General
    // Whether the cell has a line on its left, top, bottom, right edge, and whether it is thick.
    std::array<bool, 4> border{};
    std::array<bool, 4> thick{};
};

struct ReadBackSheet {
    QString name;
    std::map<std::pair<int, int>, ReadBackCell> cells; // (row, col) from 1; empty cells absent
    std::map<int, double> widths; // column -> .xlsx characters / .ods 1/100 mm (set widths only)

    QString text(int row, int col) const;
    const ReadBackCell *cell(int row, int col) const;
    double number(int row, int col) const; // NaN when not a number cell
    int lastRow() const;
    int lastColumn() const;
};

// The first sheet of an .xlsx or an .ods (by the file's extension). Fails the test when the file
// cannot be unpacked or read.
ReadBackSheet readBack(const QString &path);

} // namespace kelbra::test
