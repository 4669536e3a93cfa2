#include "SheetFixtures.h"

#include "TestSupport.h"

#include "spreadsheet/CalcOffice.h"

#include <QFile>
#include <gtest/gtest.h>

namespace kelbra::test {

QString sheetFixture(const QString &name) { return testDataDir() + QLatin1Char('/') + name; }

const std::vector<ExpectedCell> &priceSheetCells() {
    static const std::vector<ExpectedCell> cells = {
        {1, 1, "Наименование"},
        {1, 5, "Кол-во"},
        {2, 1, "Аспирин 500 мг"},
        {2, 2, "125,5"},      // "#,##0.00" on the sheet; the value text is general
        {2, 3, "15.03.2025"}, // a date by its number format
        {2, 4, "00123"},      // text that looks like a number
        {2, 5, "10"},
        {3, 1, "Бинт \"стерильный\""},
        {3, 2, "0"},
        {3, 3, ""},
        {3, 5, "2,75"},
        {4, 1, "Строка1\nСтрока2"},
        {4, 2, "0,123456"},
        {4, 3, "15.03.2025 14:30:00"},
        {4, 5, "251"}, // =B2*2, its cached value
        {5, 1, ""},    // an empty row inside the table
        {6, 1, "\"В кавычках \"\"двойных\"\"\""},
        {6, 2, "-3,25"},
        {6, 4, "Ёлка"},
        {7, 1, ""}, // below the table
    };
    return cells;
}

namespace {
class EndOffice : public ::testing::Environment {
public:
    void TearDown() override { calc::Office::shutdown(); }
};
} // namespace

void endOfficeAfterTests() {
    static bool added = false;
    if (!added)
        ::testing::AddGlobalTestEnvironment(new EndOffice);
    added = true;
}

void writeFile(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

} // namespace kelbra::test
