// Orders and requests written through a real headless LibreOffice and read back from the .ods
// XML: Calc's rows, widths in 1/100 mm, thin frames, no renamed sheet, automatic saving.
#include "ExportFixture.h"

#include "SheetFixtures.h"
#include "documents/DocumentExport.h"
#include "options/Options.h"
#include "spreadsheet/CalcSpreadsheet.h"
#include "store/StoredKeys.h"
#include "util/Errors.h"

#include <QDir>
#include <QFileInfo>

using namespace kelbra;
using namespace kelbra::test;

namespace {

// Calls endOfficeAfterTests during static initialization, before any test runs. The comma operator
// gives the call a bool to initialise.
const bool officeEnds = (endOfficeAfterTests(), true);

// The codes "007" and "1E5" must stay text, not become numbers. Each line is 1 × 0.125, which
// rounds to a sum of 0.13.
const std::vector<LineSpec> kTwoLines = {
    {"Аспирин", "Байер", "1", "0.125", "007", "уп", "01.2027", "0.2"},
    {"Бинт", "Россия", "1", "0.125", "1E5", "шт", "", "0.3"},
};

class CalcExport : public ExportStore {
protected:
    // A failed assertion here stops the test before it uses calc.
    void SetUp() override {
        ExportStore::SetUp();
        ASSERT_TRUE(CalcSpreadsheet::createAndConnect(nullptr, calc))
            << "LibreOffice must run for these tests";
    }
    // With an empty out path, the export chooses the path itself, as the automatic-saving test
    // relies on.
    ExportResult run(DocKind kind, int key, const QString &out = QString()) {
        auto doc = Document::open(*ds, kind, key);
        return exportDocument(*doc, *calc, &ui, out);
    }
    std::unique_ptr<CalcSpreadsheet> calc;
};

TEST_F(CalcExport, AnOrderFollowsCalcsRowsWidthsAndFrames) {
    // Turning this option on adds the "Срок годн." column, which puts the sum in column 9.
    setOption(key::OrderExportColumnPrefix + QStringLiteral("Срок годности"), options::boolText(true));
    const int key = makeDocument(DocKind::SupplierOrder, supplier, kTwoLines);
    const ExportResult r = run(DocKind::SupplierOrder, key, home.file(QStringLiteral("order.ods")));
    const ReadBackSheet s = readBack(r.path);
    // The sheet keeps its own name rather than taking the document's title.
    EXPECT_NE(s.name, QStringLiteral("Заказ поставщику"));
    EXPECT_EQ(s.text(1, 2), QStringLiteral("Заказ № 7-1 от 05.03.2026"));
    // Calc's layout leaves the second row blank.
    EXPECT_EQ(s.text(2, 1), QString());
    EXPECT_EQ(s.text(3, 1), QStringLiteral("Кому:"));
    EXPECT_EQ(s.text(3, 2), QStringLiteral("ЗАО Фарм: Юг\\Север; Адрес: тел.555-12-34"));
    EXPECT_EQ(s.text(4, 1), QStringLiteral("От кого:"));
    EXPECT_EQ(s.text(4, 2), ownerLineText);
    const QStringList headers = L({"№", "Код", "Наименование", "Е.и.", "Производитель", "Срок годн.",
                                   "Кол-во", "Цена отпускная", "Сумма"});
    for (int c = 1; c <= 9; ++c)
        EXPECT_EQ(s.text(6, c), headers[c - 1]);
    EXPECT_EQ(s.number(7, 1), 1);
    EXPECT_EQ(s.text(7, 2), QStringLiteral("007"));
    EXPECT_FALSE(s.cell(7, 2)->isNumber);
    EXPECT_EQ(s.text(8, 2), QStringLiteral("1E5"));
    EXPECT_EQ(s.number(7, 9), 0.13);
    EXPECT_EQ(s.text(9, 1), QStringLiteral("Итого:"));
    // The total 0.26 is 0.13 + 0.13, the sum of the rounded line amounts, not the raw 0.25
    // rounded.
    EXPECT_EQ(s.number(9, 9), 0.26);
    EXPECT_EQ(s.text(11, 1), QStringLiteral("Примечание:"));
    EXPECT_EQ(s.text(11, 2), QStringLiteral("срочно"));

    // These are in 1/100 mm, so column 1 is 15 mm wide. Each width may differ by 2.
    const int widths[] = {1500, 2000, 10000, 1000, 7000, 2000};
    for (int c = 1; c <= 6; ++c)
        EXPECT_NEAR(s.widths.at(c), widths[c - 1], 2) << "column " << c;

    // Thin frames around the header cells and the line block; the title and the total have none.
    for (int row : {6, 7, 8})
        for (int c : {1, 9}) {
            const ReadBackCell *cell = s.cell(row, c);
            ASSERT_TRUE(cell) << row << "," << c;
            EXPECT_TRUE(cell->border[0] || cell->border[3]) << row << "," << c;
            EXPECT_TRUE(cell->border[1] && cell->border[2]) << row << "," << c;
        }
    // The title and total cells have no border[2], unlike the framed block above.
    EXPECT_FALSE(s.cell(1, 2)->border[2]);
    EXPECT_FALSE(s.cell(9, 1)->border[2]);
    // A finished export leaves the document's prn at 1.
    EXPECT_EQ(prn(key), 1);
}

TEST_F(CalcExport, ARequestWithoutLinesAndAnAutomaticallySavedOrder) {
    // With no lines, the total follows the header directly in row 7, and nothing comes after it.
    const int request = makeDocument(DocKind::CustomerRequest, customer, {});
    const ReadBackSheet s =
        readBack(run(DocKind::CustomerRequest, request, home.file(QStringLiteral("r.ods"))).path);
    EXPECT_EQ(s.text(3, 1), QStringLiteral("Покупатель:"));
    EXPECT_EQ(s.text(4, 1), QStringLiteral("Продавец:"));
    EXPECT_EQ(s.text(6, 6), QStringLiteral("Сумма"));
    EXPECT_EQ(s.text(7, 1), QStringLiteral("Итого:"));
    EXPECT_EQ(s.number(7, 6), 0.0);
    EXPECT_EQ(s.lastRow(), 7);
    EXPECT_NEAR(s.widths.at(1), 2000, 2);

    const QString folder = home.file(QStringLiteral("Export"));
    QDir().mkpath(folder);
    setOption(key::OrderAutoSave, options::boolText(true)); // the empty folder option: <program>/Export
    // In the file name, the number's ':' and the supplier's ':' and '\' each become a space. So
    // "12:3" turns into "12 3", and "Фарм: Юг\Север" turns into "Фарм  Юг Север".
    const int order = makeDocument(DocKind::SupplierOrder, supplier, kTwoLines, QStringLiteral("12:3"));
    const ExportResult r = run(DocKind::SupplierOrder, order);
    const QString path = QDir(folder).filePath(
        QStringLiteral("ЗАО Фарм  Юг Север от ООО Ромашка Заказ № 12 3 от 05.03.2026.ods"));
    EXPECT_TRUE(r.autoSaved);
    EXPECT_EQ(QFileInfo(r.path).absoluteFilePath(), QFileInfo(path).absoluteFilePath());
    // Without the shelf-life option the sum sits in column 8, not 9.
    EXPECT_EQ(readBack(path).number(9, 8), 0.26);
    ASSERT_FALSE(ui.log.empty());
    // The message separates its parts with \r and shows the path with native separators.
    EXPECT_TRUE(ui.log.back().text.startsWith(QStringLiteral("Документ:\r\r") +
                                              QDir::toNativeSeparators(r.path) +
                                              QStringLiteral("\r\rуспешно сохранен в папке:")))
        << ui.log.back().text.toStdString();
    EXPECT_EQ(prn(order), 1);
    // After the export, calc holds no loaded document.
    EXPECT_FALSE(calc->docLoaded());
}

} // namespace
