// The built-in engine behind BuiltInSpreadsheet: reading the three file kinds, the template rule,
// damaged files, writing .xlsx and Excel's tab-separated text, and the object-model rules.
#include "SheetFixtures.h"
#include "TestSupport.h"

#include "spreadsheet/BuiltInSpreadsheet.h"
#include "spreadsheet/SheetViewerHost.h"
#include "spreadsheet/SpreadsheetError.h"
#include "spreadsheet/XlCellStore.h"
#include "util/AppPaths.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSettings>
#include <QStringDecoder>
#include <gtest/gtest.h>

using namespace kelbra;
using namespace kelbra::test;

namespace {

// Returns an empty array when the file cannot be opened, so a missing file and an empty file
// compare equal here; the template test compares whole contents before and after.
QByteArray fileBytes(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// EXPECT_TRUE is used rather than ASSERT_TRUE because gtest's ASSERT macros work only in functions
// returning void; on failure the test goes on with whatever createAndConnect left in the pointer.
std::unique_ptr<BuiltInSpreadsheet> connectedExcel() {
    std::unique_ptr<BuiltInSpreadsheet> excel;
    EXPECT_TRUE(BuiltInSpreadsheet::createAndConnect(nullptr, excel));
    return excel;
}

// Files the tests create through home.file live in the fixture's TempHome, which each test gets
// fresh.
class ExcelEngine : public ::testing::Test {
protected:
    TempHome home;
};

// Parameterised over the file name, so one body checks the .xlsx, .ods and .xls copies of the same
// price sheet against the same expected texts.
class ExcelReadsEachFormat : public ExcelEngine, public ::testing::WithParamInterface<const char *> {};

// Text() is the displayed string and value() the typed content. A date cell reads as a QDateTime
// at midnight, a number as a double, and a code keeps its leading zeros as a string. An empty cell
// gives an invalid QVariant.
TEST_P(ExcelReadsEachFormat, CellTextsAsTheWorkstationFormatsThem) {
    auto excel = connectedExcel();
    ASSERT_TRUE(excel->openDocument(sheetFixture(QString::fromLatin1(GetParam()))));
    ASSERT_TRUE(excel->docLoaded());
    EXPECT_EQ(excel->Sheet.name(), QStringLiteral("Прайс"));
    // priceSheetCells gives each cell's row, column and the text Excel shows; the streamed message
    // names the file and cell that differ.
    for (const auto &c : priceSheetCells())
        EXPECT_EQ(excel->Sheet.cells(c.row, c.col).Text(), QString::fromUtf8(c.excelText))
            << GetParam() << " row " << c.row << " col " << c.col;

    // Worksheets count from 1, so worksheets(2) is the second tab, reached apart from the active
    // Sheet.
    const xl::Worksheet second = excel->Document.worksheets(2);
    EXPECT_EQ(second.name(), QStringLiteral("Второй"));
    EXPECT_EQ(second.cells(1, 1).Text(), QStringLiteral("второй лист"));
    // A whole number still reads back as a double, so 42 compares as 42.0.
    EXPECT_EQ(second.cells(1, 2).value(), QVariant(42.0));

    EXPECT_EQ(excel->Sheet.cells(2, 3).value(), QVariant(QDateTime(QDate(2025, 3, 15), QTime(0, 0))));
    EXPECT_EQ(excel->Sheet.cells(2, 2).value(), QVariant(125.5));
    EXPECT_EQ(excel->Sheet.cells(2, 4).value(), QVariant(QStringLiteral("00123")));
    EXPECT_FALSE(excel->Sheet.cells(3, 3).value().isValid());
}

INSTANTIATE_TEST_SUITE_P(Files, ExcelReadsEachFormat,
                         ::testing::Values("price.xlsx", "price.ods", "price.xls"));

TEST_F(ExcelEngine, BooleansReadAsVariantTexts) {
    // The .ods and .xls copies were made by LibreOffice from the .xlsx, which turned the boolean
    // into the formula =TRUE(): in .ods its result is kept as the number 1, in .xls as a boolean.
    struct Case {
        const char *file, *text;
        QVariant value;
    };
    // For each file, the expected text goes with its value: "True" with a bool where a boolean
    // survives, and "1" with a double where only the number does.
    const Case cases[] = {{"price.xlsx", "True", QVariant(true)},
                          {"price.ods", "1", QVariant(1.0)},
                          {"price.xls", "True", QVariant(true)}};
    for (const auto &c : cases) {
        auto excel = connectedExcel();
        ASSERT_TRUE(excel->openDocument(sheetFixture(QString::fromLatin1(c.file))));
        EXPECT_EQ(excel->Sheet.cells(6, 3).Text(), QString::fromLatin1(c.text)) << c.file;
        EXPECT_EQ(excel->Sheet.cells(6, 3).value(), c.value) << c.file;
    }
}

TEST_F(ExcelEngine, OpeningUsesTheFileAsATemplateAndNeverChangesIt) {
    const QString file = home.file(QStringLiteral("price.xlsx"));
    ASSERT_TRUE(QFile::copy(sheetFixture(QStringLiteral("price.xlsx")), file));
    // The bytes are taken before opening, to prove later that neither the edit nor closing without
    // saving writes back to the file.
    const QByteArray before = fileBytes(file);

    auto excel = connectedExcel();
    ASSERT_TRUE(excel->openDocument(file));
    // The document takes the file's base name plus a counter instead of the file name, so
    // "price.xlsx" opens as "price1".
    EXPECT_EQ(excel->Document.name(), QStringLiteral("price1"));
    // Removal succeeds only if the engine holds no handle on the file after reading it; the copy
    // is then put back for the second open.
    EXPECT_TRUE(QFile::remove(file)) << "the file must not stay open";
    ASSERT_TRUE(QFile::copy(sheetFixture(QStringLiteral("price.xlsx")), file));
    excel->Sheet.cells(2, 1).setValue(QStringLiteral("изменено"));
    // An edit marks the document unsaved, and closeDocument(false) then discards it.
    EXPECT_FALSE(excel->Document.saved());
    excel->closeDocument(false);
    EXPECT_FALSE(excel->docLoaded());
    EXPECT_TRUE(excel->Sheet.isEmpty());
    EXPECT_EQ(fileBytes(file), before);

    // A second copy of the same template gets the next number.
    ASSERT_TRUE(excel->openDocument(file));
    // The counter keeps rising within one engine. The same template opened again becomes price2
    // and shows the original text, since the edit was never saved.
    EXPECT_EQ(excel->Document.name(), QStringLiteral("price2"));
    EXPECT_EQ(excel->Sheet.cells(2, 1).Text(), QStringLiteral("Аспирин 500 мг"));
}

// The cases are a missing path, a zero-length file, plain text under an .xlsx name, an .xlsx cut
// in half, and a short header followed by filler. Each must make openDocument return false without
// throwing and leave cell (1,1) reading as empty.
TEST_F(ExcelEngine, UnreadableFilesGiveFalseAndReadAsEmpty) {
    const QByteArray xlsx = fileBytes(sheetFixture(QStringLiteral("price.xlsx")));
    struct Case {
        const char *name;
        QByteArray bytes; // empty name bytes: the file is not created
        bool create;
    };
    const Case cases[] = {
        {"missing.xlsx", {}, false},
        {"empty.xlsx", {}, true},
        {"text.xlsx", "Наименование;Цена\r\n", true},
        {"truncated.xlsx", xlsx.left(xlsx.size() / 2), true},
        {"ole-garbage.xls", QByteArray::fromHex("D0CF11E0A1B11AE1") + QByteArray(600, 'x'), true},
    };
    for (const auto &c : cases) {
        const QString path = home.file(QString::fromLatin1(c.name));
        // The missing case is never written, so openDocument sees a path that does not exist.
        if (c.create)
            writeFile(path, c.bytes);
        auto excel = connectedExcel();
        EXPECT_FALSE(excel->openDocument(path)) << c.name;
        EXPECT_FALSE(excel->docLoaded()) << c.name;
        EXPECT_EQ(excel->Sheet.cells(1, 1).Text(), QString()) << c.name;
        EXPECT_FALSE(excel->Sheet.cells(1, 1).value().isValid()) << c.name;
        // After a failed open, closeDocument and disconnect are still called; an exception from
        // either would fail the test.
        excel->closeDocument(false);
        excel->disconnect();
    }
}

TEST_F(ExcelEngine, ActiveSheetOfAnXlsxIsTheSelectedTab) {
    auto excel = connectedExcel();
    ASSERT_TRUE(excel->createDocument());
    excel->Sheet.cells(1, 1).setValue(QStringLiteral("первый"));
    // The engine writes the active sheet's index; a workbook saved with its only sheet active
    // reads back with that sheet active, and worksheets(i) reaches every sheet.
    const QString path = home.file(QStringLiteral("one.xlsx"));
    excel->Document.saveAs(path);
    excel->closeDocument(false);
    ASSERT_TRUE(excel->openDocument(path));
    // "Лист1" is the name createDocument gave the first sheet, kept through the save and
    // read-back.
    EXPECT_EQ(excel->Sheet.name(), QStringLiteral("Лист1"));
    EXPECT_EQ(excel->Sheet.cells(1, 1).Text(), QStringLiteral("первый"));
}

TEST_F(ExcelEngine, ExportedWorkbookReadsBackWithValuesFormatsAndWidths) {
    auto excel = connectedExcel();
    ASSERT_TRUE(excel->createDocument());
    // Workbooks() counts from 1, so item(count()) is the last workbook, the one createDocument
    // just added.
    xl::Workbook book = excel->MO.Workbooks().item(excel->MO.Workbooks().count());
    book.worksheets(1).setName(QStringLiteral("Заказ поставщику"));
    // A reference to the engine's Sheet, so every write below lands in the new book's active
    // sheet.
    xl::Worksheet &s = excel->Sheet;
    s.cells(1, 2).setValue(QStringLiteral("Заказ № 7 от 01.02.2025"));
    s.cells(5, 1).setValue(QStringLiteral("№"));
    // Setting one edge's weight leaves the other edges at 0, as the two expectations after the
    // writes check.
    s.cells(5, 1).borders(xl::xlEdgeBottom).setWeight(xl::xlThick);
    s.cells(6, 1).setValue(1);
    // The text format "@" is set before the value so that "00123" stays a string; the read-back
    // keeps both the format and the zeros.
    s.cells(6, 2).setNumberFormat(QStringLiteral("@"));
    s.cells(6, 2).setValue(QStringLiteral("00123"));
    s.cells(6, 3).setValue(12.35);
    // Only column 3 is widened; column 2 reads back with the default width 8.43.
    s.Columns(3).setColumnWidth(50);
    EXPECT_EQ(s.cells(5, 1).borders(xl::xlEdgeBottom).weight(), xl::xlThick);
    EXPECT_EQ(s.cells(5, 1).borders(xl::xlEdgeTop).weight(), 0);

    const QString path = home.file(QStringLiteral("Заказ.xlsx"));
    excel->MO.activeWorkbook().saveAs(path);
    excel->MO.activeWorkbook().close(true);
    // Closing the only open workbook leaves the Workbooks collection empty.
    EXPECT_EQ(excel->MO.Workbooks().count(), 0);

    auto reader = connectedExcel();
    ASSERT_TRUE(reader->openDocument(path));
    EXPECT_EQ(reader->Sheet.name(), QStringLiteral("Заказ поставщику"));
    EXPECT_EQ(reader->Sheet.cells(1, 2).Text(), QStringLiteral("Заказ № 7 от 01.02.2025"));
    EXPECT_EQ(reader->Sheet.cells(6, 1).value(), QVariant(1.0));
    EXPECT_EQ(reader->Sheet.cells(6, 2).Text(), QStringLiteral("00123"));
    EXPECT_EQ(reader->Sheet.cells(6, 2).numberFormat(), QStringLiteral("@"));
    // Number texts use a decimal comma, so 12.35 reads back as "12,35".
    EXPECT_EQ(reader->Sheet.cells(6, 3).Text(), QStringLiteral("12,35"));
    EXPECT_DOUBLE_EQ(reader->Sheet.Columns(3).columnWidth(), 50);
    EXPECT_DOUBLE_EQ(reader->Sheet.Columns(2).columnWidth(), 8.43);
}

TEST_F(ExcelEngine, SavesTabSeparatedTextInWindows1251) {
    auto excel = connectedExcel();
    ASSERT_TRUE(excel->openDocument(sheetFixture(QStringLiteral("price.xlsx"))));
    excel->Sheet.cells(3, 3).setValue(QStringLiteral("таб\tвнутри"));
    excel->Sheet.cells(7, 2).setValue(QStringLiteral("€ и 😀"));
    const QString path = home.file(QStringLiteral("Excel.txt"));
    excel->MO.activeWorkbook().saveAs(path, xl::xlCurrentPlatformText, false);

    // Rows end in CR LF, and each row has one field per used column, empty cells included. A field
    // holding a tab, a line feed or a quote is wrapped in quotes with inner quotes doubled. For
    // example, the cell text Бинт "стерильный" becomes "Бинт ""стерильный""". € is kept, while the
    // emoji, which windows-1251 cannot hold, becomes '?'.
    const QString expected =
        QStringLiteral("Наименование\tЦена\tГоден до\tКод\tКол-во\r\n"
                       "Аспирин 500 мг\t125,5\t15.03.2025\t00123\t10\r\n"
                       "\"Бинт \"\"стерильный\"\"\"\t0\t\"таб\tвнутри\"\tA-1\t2,75\r\n"
                       "\"Строка1\nСтрока2\"\t0,123456\t15.03.2025 14:30:00\t\t251\r\n"
                       "\t\t\t\t\r\n"
                       "\"\"\"В кавычках \"\"\"\"двойных\"\"\"\"\"\"\"\t-3,25\tTrue\tЁлка\t\r\n"
                       "\t€ и ?\t\t\t\r\n");
    QByteArray cp1251 = fileBytes(path);
    // In UTF-8, Cyrillic letters begin with lead bytes such as 0xD0. The check is that no such
    // byte appears in the saved file.
    EXPECT_FALSE(cp1251.contains("\xd0")) << "no UTF-8 lead bytes of Cyrillic";
    QStringDecoder decode("windows-1251");
    EXPECT_EQ(QString(decode(cp1251)), expected);
    // After a text save, the workbook takes the file's name, extension included.
    EXPECT_EQ(excel->MO.activeWorkbook().name(), QStringLiteral("Excel.txt"));
}

TEST_F(ExcelEngine, SavingIntoAMissingFolderFailsWithTheFileName) {
    auto excel = connectedExcel();
    ASSERT_TRUE(excel->createDocument());
    const QString path = home.file(QStringLiteral("нет/Заказ.xlsx"));
    // Both format 0 and the text format must fail with a SpreadsheetError whose message contains
    // the full path, here inside a folder "нет" that was never created.
    for (int format : {0, xl::xlCurrentPlatformText}) {
        try {
            excel->Document.saveAs(path, format);
            FAIL() << "saved into a missing folder";
        } catch (const SpreadsheetError &e) {
            EXPECT_TRUE(e.message().contains(path)) << e.message().toStdString();
        }
    }
    // Format 56 is refused with a SpreadsheetError too.
    EXPECT_THROW(excel->Document.saveAs(home.file(QStringLiteral("a.xls")), 56), SpreadsheetError);
    // Never saved: closing with saving has no file to go to.
    excel->Sheet.cells(1, 1).setValue(1);
    EXPECT_THROW(excel->closeDocument(true), SpreadsheetError);
    EXPECT_FALSE(excel->docLoaded()) << "emptied even when Close fails";
}

TEST_F(ExcelEngine, SheetNamesFollowExcelRules) {
    auto excel = connectedExcel();
    ASSERT_TRUE(excel->createDocument());
    for (const char *bad :
         {"", "a:b", "a/b", "a\\b", "a?b", "a*b", "[a]", "'a", "1234567890123456789012345678901x"})
        EXPECT_THROW(excel->Sheet.setName(QString::fromUtf8(bad)), SpreadsheetError) << bad;
    excel->Sheet.setName(QStringLiteral("Заказ покупателя"));
    EXPECT_EQ(excel->Sheet.name(), QStringLiteral("Заказ покупателя"));
}

TEST_F(ExcelEngine, EmptyHandlesReadEmptyAndRefuseWrites) {
    // A default Worksheet is bound to no sheet. Reading a cell gives empty text and writing
    // throws. Row 0 or column 16385 throw even for a read.
    xl::Worksheet none;
    EXPECT_EQ(none.cells(3, 4).Text(), QString());
    EXPECT_THROW(none.cells(3, 4).setValue(1), SpreadsheetError);
    EXPECT_THROW(none.cells(0, 1), SpreadsheetError);
    EXPECT_THROW(none.cells(1, 16385), SpreadsheetError);
}

TEST(ExcelNumberFormats, DateFormatsAreRecognisedByTheirTokens) {
    struct Case {
        const char *code;
        bool date;
    };
    // In these cases a d, m, y or h only inside quotes or after a backslash does not count, and a
    // bracketed colour or locale code is skipped. [h] does count. "0;[Red]dd" still gives false
    // even though its second section holds dd.
    const Case cases[] = {
        {"dd.mm.yyyy", true},
        {"General", false},
        {"#,##0.00", false},
        {"[Red]0.00", false},
        {"[$-419]d mmmm yyyy", true},
        {"0.00\"d\"", false},
        {"h:mm", true},
        {"[h]:mm:ss", true},
        {"0.00E+00", false},
        {"@", false},
        {"#,##0.00\\ \"руб.\"", false},
        {"0;[Red]dd", false},
        {"mm-dd-yy", true},
        {"0\\d", false},
        {"_-* #,##0.00_-", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(xl::isDateFormatCode(QString::fromUtf8(c.code)), c.date) << c.code;
}

TEST(ExcelSerialDates, FollowExcelsCalendarIncludingThePhantomLeapDay) {
    struct Case {
        double serial;
        QDateTime dt;
    };
    // Serial 1 is 1900-01-01 and serial 59 is 28 February, but serial 61 is 1 March, so 60 is the
    // leap day 1900 never had. Fractions are the time of day: 45731.5 is noon on 15 March 2025,
    // and 45731.999999999 rounds up to midnight of the next day.
    const Case cases[] = {
        {1, QDateTime(QDate(1900, 1, 1), QTime(0, 0))},
        {59, QDateTime(QDate(1900, 2, 28), QTime(0, 0))},
        {61, QDateTime(QDate(1900, 3, 1), QTime(0, 0))},
        {45731.5, QDateTime(QDate(2025, 3, 15), QTime(12, 0))},
        {45731.999999999, QDateTime(QDate(2025, 3, 16), QTime(0, 0))},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(xl::serialToDateTime(c.serial), c.dt) << c.serial;
        // floor(x*2)/2 == x holds exactly for multiples of 0.5, so the reverse conversion is
        // checked only for whole and half serials. 45731.999999999 would come back as 45732.
        if (c.serial == std::floor(c.serial * 2) / 2) {
            EXPECT_DOUBLE_EQ(xl::dateTimeToSerial(c.dt), c.serial);
        }
    }
    // The second argument selects the 1904 date system, where serial 0 is 1 January 1904.
    EXPECT_EQ(xl::serialToDateTime(0, true).date(), QDate(1904, 1, 1));
}

// A viewer host that records what it was asked to show.
class RecordingHost : public SheetViewerHost {
public:
    void show(const std::shared_ptr<SheetSource> &s) override { shown.push_back(s); }
    void hide(const SheetSource *s) override { hidden.push_back(s); }
    // shown holds shared ownership, so a source outlives the engine that made it; hidden keeps
    // only raw pointers, compared against the shown entries.
    std::vector<std::shared_ptr<SheetSource>> shown;
    std::vector<const SheetSource *> hidden;
};

TEST_F(ExcelEngine, VisibleShowsTheDocumentOnlyWhileOneIsLoaded) {
    RecordingHost host;
    SheetViewerHost::install(&host);
    auto excel = connectedExcel();
    excel->setVisible(true);
    // With nothing loaded, setVisible(true) neither makes MO visible nor shows anything.
    EXPECT_FALSE(excel->MO.visible());
    EXPECT_TRUE(host.shown.empty());

    ASSERT_TRUE(excel->openDocument(sheetFixture(QStringLiteral("price.xlsx"))));
    excel->setVisible(true);
    ASSERT_EQ(host.shown.size(), 1u);
    EXPECT_EQ(host.shown[0]->caption(), QStringLiteral("price1"));
    // text(0, 2, 3) matches Sheet.cells(2, 3) on the first sheet, so the first argument counts
    // sheets from 0 while row and column count from 1.
    EXPECT_EQ(host.shown[0]->text(0, 2, 3), QStringLiteral("15.03.2025"));
    EXPECT_FALSE(host.shown[0]->canSaveAs()) << "only export documents are saved from the viewer";
    excel->closeDocument(false);
    ASSERT_EQ(host.hidden.size(), 1u);
    EXPECT_EQ(host.hidden[0], host.shown[0].get());

    // An export document: made while Excel is visible, hidden while it is filled, then shown;
    // it stays with the viewer after the driver lets it go.
    ASSERT_TRUE(excel->createDocument());
    // createDocument while visible shows the new document at once, as the second entry.
    ASSERT_EQ(host.shown.size(), 2u);
    excel->setVisible(false);
    ASSERT_EQ(host.hidden.size(), 2u);
    EXPECT_EQ(host.hidden[1], host.shown[1].get());
    excel->Sheet.cells(1, 1).setValue(QStringLiteral("Итого:"));
    excel->setVisible(true);
    ASSERT_EQ(host.shown.size(), 3u);
    // Showing it again passes the same source object, not a new one.
    EXPECT_EQ(host.shown[2], host.shown[1]);
    // Resetting the engine releases it; the host's shared_ptr keeps the source, which can still
    // read and save its content.
    excel.reset();
    EXPECT_TRUE(host.shown[2]->canSaveAs());
    EXPECT_EQ(host.shown[2]->text(0, 1, 1), QStringLiteral("Итого:"));
    const QString path = home.file(QStringLiteral("из окна.xlsx"));
    host.shown[2]->saveAs(path);
    auto reader = connectedExcel();
    ASSERT_TRUE(reader->openDocument(path));
    EXPECT_EQ(reader->Sheet.cells(1, 1).Text(), QStringLiteral("Итого:"));
    // Uninstalling stops later tests from reaching this local host after it goes out of scope.
    SheetViewerHost::install(nullptr);
}

TEST_F(ExcelEngine, TheSettingSwitchesTheEngineOff) {
    QSettings(AppPaths::settingsFile(), QSettings::IniFormat)
        .setValue(QStringLiteral("Spreadsheet/DisableExcel"), 1);
    // The pointer already holds an engine, to show that a refused createAndConnect resets it to
    // null rather than leaving it as it was.
    std::unique_ptr<BuiltInSpreadsheet> excel = std::make_unique<BuiltInSpreadsheet>(nullptr);
    EXPECT_FALSE(BuiltInSpreadsheet::createAndConnect(nullptr, excel));
    EXPECT_EQ(excel, nullptr);
}

} // namespace
