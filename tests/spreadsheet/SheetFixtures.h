#pragma once
// The sample price sheet shipped in tests/spreadsheet/data as price.xlsx, price.ods and
// price.xls (the same cells in each), and helpers that make damaged files.
#include "TestSupport.h"

#include <QString>
#include <ostream>
#include <vector>


namespace kelbra::test {

QString sheetFixture(const QString &name); // full path of tests/spreadsheet/data/<name>

// One expected cell of price.*: row and column from 1, the Excel driver's text.
struct ExpectedCell {
    int row, col;
    const char *excelText;
};
const std::vector<ExpectedCell> &priceSheetCells();

// Ends the office this test program started when the tests are done (the tests' main leaves
// through _exit, past the exit hooks). Registered by the test files that use Calc.
void endOfficeAfterTests();

// Writes `bytes` into `path`.
void writeFile(const QString &path, const QByteArray &bytes);

} // namespace kelbra::test
