// CalcSpreadsheet against a real headless LibreOffice (started once for this test program and
// ended when it exits).
#include "SheetFixtures.h"
#include "TestSupport.h"

#include "spreadsheet/BuiltInSpreadsheet.h"
#include "spreadsheet/CalcOffice.h"
#include "spreadsheet/CalcSpreadsheet.h"
#include "spreadsheet/CellText.h"
#include "spreadsheet/SpreadsheetError.h"
#include "util/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <csignal>
#include <gtest/gtest.h>

using namespace kelbra;
using namespace kelbra::test;

namespace {

// Drives the CalcSpreadsheet driver against one shared headless LibreOffice and checks it against
// the BuiltInSpreadsheet engine on the same fixture files. The comma expression runs
// endOfficeAfterTests() during static initialisation, before any test, and the const only gives
// that call a place to live. The CalcDriver fixture connects in SetUp and closes any open document
// in TearDown, so every test starts with a connected driver and no document. Tests read cells
// through calcCellText and excelCellText, which take 1-based row and column. The office's own
// getCellByPosition takes 0-based column first, then row.
const bool officeEnds = (endOfficeAfterTests(), true);

// If the office cannot be reached, SetUp's assertion fails each test that uses this fixture before
// its body runs.
class CalcDriver : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CalcSpreadsheet::createAndConnect(nullptr, calc))
            << "LibreOffice must run for these tests";
    }
    void TearDown() override {
        // Tests that close their own document leave docLoaded() false, so this skips them. A test
        // that reset calc also gets through without a null dereference.
        if (calc && calc->docLoaded())
            calc->closeDocument(true);
    }
    // Opens a fixture the way the price import does: sheets, then the active sheet.
    void openForImport(const QString &path) {
        // The fixture fills Sheets itself after opening and only then picks the active sheet, in
        // that order. The test below shows that the driver leaves Sheets to its caller.
        ASSERT_TRUE(calc->openDocument(path));
        calc->Sheets = calc->Document.getSheets();
        calc->getActiveSheet();
    }

    TempHome home;
    std::unique_ptr<CalcSpreadsheet> calc;
};

// A plain TEST with no fixture, so it needs no running office; it covers only static helpers.
TEST(CalcUrls, ConvertToUrlAndFilterRule) {
    struct Url {
        const char *path, *url;
    };
    const Url urls[] = {
        {"C:\\a b\\~x.ods", "file://localhost/C:/a%20b/%7Ex.ods"},
        {"C:\\Прайсы\\new price.xls", "file://localhost/C:/Прайсы/new%20price.xls"},
        {"/home/u/Прайс 50% #1?.xlsx", "file://localhost/home/u/Прайс%2050%25%20%231%3F.xlsx"},
    };
    for (const auto &u : urls)
        EXPECT_EQ(CalcSpreadsheet::convertToURL(QString::fromUtf8(u.path)), QString::fromUtf8(u.url))
            << u.path;

    struct Filter {
        const char *name, *filter;
    };
    // Only the last extension counts, and the match is case-sensitive. "price.xlsx" gets the XML
    // filter, but "PRICE.XLSX" and "прайс.csv" fall to MS Excel 97, and "a.xlsx.ods" gets calc8.
    const Filter filters[] = {
        {"C:\\a b\\~x.ods", "calc8"}, {"price.xlsx", "MS Excel XML"}, {"PRICE.XLSX", "MS Excel 97"},
        {"a.ods.xls", "calc8"},       {"a.xls", "MS Excel 97"},       {"a.xlsx.ods", "calc8"},
        {"прайс.csv", "MS Excel 97"},
    };
    for (const auto &f : filters)
        EXPECT_EQ(CalcSpreadsheet::filterFor(QString::fromUtf8(f.name)), QString::fromLatin1(f.filter))
            << f.name;
    // Of the three filter names, only "MS Excel XML" maps to a different office name; the other
    // two pass through unchanged.
    EXPECT_EQ(CalcSpreadsheet::officeFilterName(QStringLiteral("MS Excel XML")),
              QStringLiteral("Calc MS Excel 2007 XML"));
    EXPECT_EQ(CalcSpreadsheet::officeFilterName(QStringLiteral("calc8")), QStringLiteral("calc8"));
    EXPECT_EQ(CalcSpreadsheet::officeFilterName(QStringLiteral("MS Excel 97")),
              QStringLiteral("MS Excel 97"));
}

class CalcReadsEachFormat : public CalcDriver, public ::testing::WithParamInterface<const char *> {};

// Each cell is read three ways: its type, the text the price import would take, and the string the
// office shows. For 0,123456, for example, the import keeps four decimals as "0,1235", while
// getString keeps the shown form.
TEST_P(CalcReadsEachFormat, CellsByTypeAsThePriceImportReadsThem) {
    openForImport(sheetFixture(QString::fromLatin1(GetParam())));
    EXPECT_EQ(calc->Sheet.getName(), QStringLiteral("Прайс"));
    struct Case {
        int row, col, type;
        const char *importText, *shown;
    };
    const Case cases[] = {
        {1, 1, calc::TEXT, "Наименование", "Наименование"},
        {2, 2, calc::VALUE, "125,5", "125,50"},
        {2, 3, calc::VALUE, "45731", "15.03.2025"}, // a date is a number; its text keeps the format
        {2, 4, calc::TEXT, "00123", "00123"},
        {3, 3, calc::EMPTY, "", ""},
        {4, 1, calc::TEXT, "Строка1\nСтрока2", "Строка1\nСтрока2"},
        {4, 2, calc::VALUE, "0,1235", "0,123456"}, // four decimals, half to even
        {4, 3, calc::VALUE, "45731,6042", "15.03.2025 14:30"},
        {4, 5, calc::FORMULA, "=B2*2", "251"}, // the formula text, not its result
        {5, 1, calc::EMPTY, "", ""},
        {6, 1, calc::TEXT, "\"В кавычках \"\"двойных\"\"\"", "\"В кавычках \"\"двойных\"\"\""},
        {6, 2, calc::VALUE, "-3,25", "-3,25"},
        {40, 20, calc::EMPTY, "", ""}, // far below and right of the used area
    };
    for (const auto &c : cases) {
        // The cases use 1-based row and column, as calcCellText does, so both are lowered by one
        // here. getCellByPosition also takes the column first.
        const calc::Cell cell = calc->Sheet.getCellByPosition(c.col - 1, c.row - 1);
        EXPECT_EQ(cell.getType(), c.type) << GetParam() << " row " << c.row << " col " << c.col;
        EXPECT_EQ(calcCellText(calc->Sheet, c.row, c.col), QString::fromUtf8(c.importText))
            << GetParam() << " row " << c.row << " col " << c.col;
        EXPECT_EQ(cell.getString(), QString::fromUtf8(c.shown))
            << GetParam() << " row " << c.row << " col " << c.col;
    }
    // Position (4, 3) is row 4, column 5 in the table above. The import text there is "=B2*2", but
    // getValue returns the computed 251.
    EXPECT_EQ(calc->Sheet.getCellByPosition(4, 3).getValue(), 251);

    // getSheet is 0-based, so index 1 is the second sheet. The number 42 on it reads back as "42",
    // with no decimals added.
    calc->getSheet(1);
    EXPECT_EQ(calc->Sheet.getName(), QStringLiteral("Второй"));
    EXPECT_EQ(calcCellText(calc->Sheet, 1, 1), QStringLiteral("второй лист"));
    EXPECT_EQ(calcCellText(calc->Sheet, 1, 2), QStringLiteral("42"));
}

INSTANTIATE_TEST_SUITE_P(Files, CalcReadsEachFormat,
                         ::testing::Values("price.xlsx", "price.ods", "price.xls"));

// Where the two drivers' imports agree and where they differ, on the same files.
TEST_F(CalcDriver, DriversAgreeOnTextsAndShortNumbersAndDifferOnDatesFormulasAndLongDecimals) {
    struct Case {
        int row, col;
        bool agree;
    };
    // The disagreeing cases use EXPECT_NE. If either driver starts producing the other's text, the
    // test fails and the table must be moved to the agreeing side.
    const Case cases[] = {
        {1, 1, true},  {2, 1, true},  {2, 4, true}, {3, 1, true}, {4, 1, true},
        {6, 1, true},  {6, 4, true},                                            // texts
        {2, 2, true},  {2, 5, true},  {3, 2, true}, {3, 5, true}, {6, 2, true}, // numbers
        {3, 3, true},  {5, 1, true},                                            // empty
        {2, 3, false}, {4, 3, false}, // dates: Excel's short date, Calc's serial number
        {4, 2, false},                // Calc rounds to four decimals
        {4, 5, false}, {6, 3, false}, // formulas: Excel's cached value, Calc's formula text
    };
    for (const char *file : {"price.xlsx", "price.ods", "price.xls"}) {
        const QString path = sheetFixture(QString::fromLatin1(file));
        // A new built-in engine is made for each file, while calc is reused. The calc document is
        // closed at the end of each pass so the next openForImport starts clean.
        std::unique_ptr<BuiltInSpreadsheet> excel;
        ASSERT_TRUE(BuiltInSpreadsheet::createAndConnect(nullptr, excel));
        ASSERT_TRUE(excel->openDocument(path));
        openForImport(path);
        for (const auto &c : cases) {
            const QString e = excelCellText(excel->Sheet, c.row, c.col);
            const QString k = calcCellText(calc->Sheet, c.row, c.col);
            if (c.agree)
                EXPECT_EQ(e, k) << file << " row " << c.row << " col " << c.col;
            else
                EXPECT_NE(e, k) << file << " row " << c.row << " col " << c.col;
        }
        calc->closeDocument(true);
    }
}

// Bulk reading must give each caller exactly what the per-cell calls give.
TEST_F(CalcDriver, BulkReadingAnswersExactlyAsPerCellCalls) {
    auto compareAll = [&](const QString &what) {
        // bulk copies the fixture's sheet as it is, while direct is a fresh handle with bulk
        // reading turned off. The two go through different read paths onto the same cells.
        calc::Sheet bulk = calc->Sheet;
        calc::Sheet direct = calc->Document.getSheets().getByIndex(0);
        direct.setBulkReading(false);
        // The scan runs two rows and two columns past the used area, so empty cells beyond the
        // data are compared too.
        const int lastRow = bulk.usedLastRow() + 2, lastCol = bulk.usedLastColumn() + 2;
        for (int r = 0; r <= lastRow; ++r)
            for (int c = 0; c <= lastCol; ++c) {
                const calc::Cell b = bulk.getCellByPosition(c, r), d = direct.getCellByPosition(c, r);
                const std::string at =
                    what.toStdString() + " col " + std::to_string(c) + " row " + std::to_string(r);
                EXPECT_EQ(b.getType(), d.getType()) << at;
                EXPECT_EQ(b.getValue(), d.getValue()) << at;
                EXPECT_EQ(b.getString(), d.getString()) << at;
                EXPECT_EQ(b.getFormula(), d.getFormula()) << at;
            }
    };
    for (const char *file : {"price.xlsx", "price.ods", "price.xls"}) {
        ASSERT_TRUE(calc->openDocument(sheetFixture(QString::fromLatin1(file))));
        calc->Sheets = calc->Document.getSheets();
        calc->getSheet(0);
        compareAll(QString::fromLatin1(file));
        calc->closeDocument(true);
    }

    // Cells that only the office can tell apart, written through the driver; reading after
    // writing also shows that a write drops the cached blocks.
    ASSERT_TRUE(calc->createDocument());
    calc->Sheets = calc->Document.getSheets();
    calc->getSheet(0);
    calc::Sheet &s = calc->Sheet;
    // A string starting with '=' that is written through setString stays TEXT, which is checked
    // below. A formula whose result is the text "=A1" is still FORMULA.
    s.getCellByPosition(0, 0).setString(QStringLiteral("=не формула"));
    s.getCellByPosition(1, 0).setString(QStringLiteral("'апостроф"));
    s.getCellByPosition(2, 0).setString(QStringLiteral("123"));
    s.getCellByPosition(3, 0).setString(QStringLiteral("  два\nабзаца "));
    s.getCellByPosition(0, 1).setFormula(QStringLiteral("=1/0"));
    s.getCellByPosition(1, 1).setFormula(QStringLiteral("=NA()"));
    s.getCellByPosition(2, 1).setFormula(QStringLiteral("=\"\""));
    s.getCellByPosition(3, 1).setFormula(QStringLiteral("=\"=A1\""));
    s.getCellByPosition(4, 1).setFormula(QStringLiteral("=A3*2"));
    s.getCellByPosition(0, 2).setValue(0.1 + 0.2);
    s.getCellByPosition(1, 2).setValue(1e20);
    s.getCellByPosition(2, 2).setValue(-0.000012345);
    s.getCellByPosition(3, 2).setValue(0.1 + 0.2); // same value, same format: one office call
    s.getCellByPosition(6, 5).setString(QStringLiteral("угол"));
    EXPECT_EQ(s.getCellByPosition(0, 0).getType(), calc::TEXT);
    EXPECT_EQ(s.getCellByPosition(3, 1).getType(), calc::FORMULA);
    compareAll(QStringLiteral("written"));
    // A3 changes from 0.1 + 0.2 to 7, so E2's =A3*2 must now read 14. A stale cached block would
    // still give about 0.6.
    s.getCellByPosition(0, 2).setValue(7);
    EXPECT_EQ(s.getCellByPosition(4, 1).getValue(), 14) << "a write must drop the cached blocks";
    compareAll(QStringLiteral("rewritten"));
}

TEST_F(CalcDriver, ExportedDocumentReadsBackThroughBothDrivers) {
    ASSERT_TRUE(calc->createDocument());
    calc->Sheets = calc->Document.getSheets();
    calc->getSheet(0);
    calc::Sheet &s = calc->Sheet;
    // setString and setValue take the same 0-based (column, row) order. Cell (1, 0) is read back
    // below as cells(1, 2), with 1-based row first.
    s.getCellByPosition(1, 0).setString(QStringLiteral("Заказ № 7 от 01.02.2025"));
    s.getCellByPosition(0, 5).setString(QStringLiteral("№"));
    s.getCellByPosition(1, 5).setString(QStringLiteral("Наименование"));
    s.getCellByPosition(0, 6).setValue(1);
    s.getCellByPosition(1, 6).setString(QStringLiteral("Бинт \"стерильный\""));
    s.getCellByPosition(2, 6).setValue(12.35);
    s.getColumns().getByIndex(1).setWidth(10000);
    const calc::BorderLine line{0, 1, 1, 0};
    calc::CellRange header = s.getCellRangeByPosition(0, 5, 2, 5);
    header.setTopBorder(line);
    header.setBottomBorder(line);
    header.setLeftBorder(line);
    header.setRightBorder(line);
    EXPECT_EQ(header.getBottomBorder(), (calc::BorderLine{0, 0, 2, 0})) << "one line of both widths";
    EXPECT_NEAR(s.getColumns().getByIndex(1).getWidth(), 10000, 2); // the office keeps twips

    // Each format is saved from the same open document, then opened by a new built-in engine. This
    // shows what a reader other than the office sees.
    for (const char *name : {"Заказ.ods", "Заказ.xlsx"}) {
        const QString path = home.file(QString::fromUtf8(name));
        calc->saveDocument(path);
        std::unique_ptr<BuiltInSpreadsheet> excel;
        ASSERT_TRUE(BuiltInSpreadsheet::createAndConnect(nullptr, excel));
        ASSERT_TRUE(excel->openDocument(path)) << name;
        EXPECT_EQ(excel->Sheet.cells(1, 2).Text(), QStringLiteral("Заказ № 7 от 01.02.2025")) << name;
        EXPECT_EQ(excel->Sheet.cells(7, 1).Text(), QStringLiteral("1")) << name;
        EXPECT_EQ(excel->Sheet.cells(7, 2).Text(), QStringLiteral("Бинт \"стерильный\"")) << name;
        // The value was written as 12.35 and reads back in this locale's form, with a decimal
        // comma.
        EXPECT_EQ(excel->Sheet.cells(7, 3).Text(), QStringLiteral("12,35")) << name;
    }
    // saveAs overwrites; saveDocument of a name the office cannot write raises its message.
    calc->saveAs(home.file(QStringLiteral("Заказ.ods")));
    // The folder "нет" does not exist. The save must throw, and the next line checks that the
    // office did not create the folder while failing.
    EXPECT_THROW(calc->saveDocument(home.file(QStringLiteral("нет/Заказ.ods"))), SpreadsheetError);
    EXPECT_FALSE(QDir(home.file(QStringLiteral("нет"))).exists());
    // After closeDocument(false) the document is gone, but the Sheet and Sheets handles are kept.
    // The asserts below pin that down.
    calc->closeDocument(false);
    EXPECT_FALSE(calc->docLoaded());
    EXPECT_FALSE(calc->Sheet.isEmpty()) << "Calc's close leaves Sheets and Sheet to the caller";
    EXPECT_FALSE(calc->Sheets.isEmpty());

    // The .ods comes back through Calc with the same cells.
    openForImport(home.file(QStringLiteral("Заказ.ods")));
    EXPECT_EQ(calcCellText(calc->Sheet, 7, 2), QStringLiteral("Бинт \"стерильный\""));
    EXPECT_EQ(calcCellText(calc->Sheet, 7, 3), QStringLiteral("12,35"));
}

TEST_F(CalcDriver, ActiveSheetAndFirstSheetAreDifferentThings) {
    // A workbook whose second sheet is the selected one, written by the built-in engine.
    std::unique_ptr<BuiltInSpreadsheet> excel;
    ASSERT_TRUE(BuiltInSpreadsheet::createAndConnect(nullptr, excel));
    ASSERT_TRUE(excel->openDocument(sheetFixture(QStringLiteral("price.xlsx"))));
    // worksheets() is 1-based in the built-in engine, so 2 is the second sheet. The calc driver's
    // getSheet(0) is its first.
    excel->Document.worksheets(2).activate();
    const QString path = home.file(QStringLiteral("second-active.xlsx"));
    excel->Document.saveAs(path);

    // The same engine object reopens the file it just saved, to check that the selection was
    // written.
    ASSERT_TRUE(excel->openDocument(path));
    EXPECT_EQ(excel->Sheet.name(), QStringLiteral("Второй"));
    openForImport(path);
    EXPECT_EQ(calc->Sheet.getName(), QStringLiteral("Второй"));
    calc->getSheet(0);
    EXPECT_EQ(calc->Sheet.getName(), QStringLiteral("Прайс"));

    // The same workbook as .xls, written by the office, keeps its selected sheet for the
    // built-in engine too. (A hidden document saved as .ods carries no view settings, so
    // there is no selected sheet to keep.)
    const QString xls = home.file(QStringLiteral("second-active.xls"));
    // The document opened from the .xlsx is still open in calc, with the second sheet active, when
    // it is written as .xls.
    calc->saveDocument(xls);
    ASSERT_TRUE(excel->openDocument(xls));
    EXPECT_EQ(excel->Sheet.name(), QStringLiteral("Второй"));
    EXPECT_EQ(excel->Document.worksheets(1).name(), QStringLiteral("Прайс"));
}

TEST_F(CalcDriver, NumberFormatFindAddsAMissingFormatOnce) {
    ASSERT_TRUE(calc->createDocument());
    const QString code = QStringLiteral("#,##0.000\" шт.\"");
    // The first lookup has to add the format, and the key it returns must be positive. The repeat
    // lookup below must return the same key rather than adding a second copy.
    const qint32 key = calc->numberFormatFind(code);
    EXPECT_GT(key, 0);
    EXPECT_EQ(calc->numberFormatFind(code), key);
    EXPECT_EQ(calc->Document.getNumberFormats().formatString(key), code);
    EXPECT_NE(calc->numberFormatFind(QStringLiteral("0.00000")), key);
}

TEST_F(CalcDriver, UnreadableFilesRaiseAClearErrorAndTheOfficeCarriesOn) {
    // If the fixture cannot be read, xlsx is empty, and the truncated and upper-case cases then
    // write empty files.
    const QByteArray xlsx = [] {
        QFile f(sheetFixture(QStringLiteral("price.xlsx")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    struct Case {
        const char *name;
        QByteArray bytes;
        bool create;
    };
    // Each case must fail in a different way. The first is a missing file, since it is never
    // created. The next two are half a real workbook and 3000 bytes of one repeated value. The
    // last is a valid workbook opened with the wrong filter.
    const Case cases[] = {
        {"нет такого.xlsx", {}, false},
        {"truncated.xlsx", xlsx.left(xlsx.size() / 2), true},
        {"garbage.ods", QByteArray(3000, '\x01'), true},
        {"PRICE.XLSX", xlsx, true}, // the upper-case name selects the .xls filter
    };
    for (const auto &c : cases) {
        const QString path = home.file(QString::fromUtf8(c.name));
        if (c.create)
            writeFile(path, c.bytes);
        try {
            calc->openDocument(path);
            // The test counts it as a failure only if openDocument returns without throwing.
            ADD_FAILURE() << c.name << " opened";
        } catch (const SpreadsheetError &e) {
            // The message must name the file that failed, not only say that something went wrong.
            EXPECT_TRUE(e.message().contains(QFileInfo(path).fileName())) << e.message().toStdString();
        }
        EXPECT_FALSE(calc->docLoaded()) << c.name;
    }
    // A good file opened after all the failures shows that the same connection and office still
    // work.
    openForImport(sheetFixture(QStringLiteral("price.xls")));
    EXPECT_EQ(calcCellText(calc->Sheet, 2, 1), QStringLiteral("Аспирин 500 мг"));
}

TEST_F(CalcDriver, VisibleNeedsADocumentAndDisconnectLeavesTheOfficeRunning) {
    calc->setVisible(true); // no document: nothing happens, nothing fails
    EXPECT_FALSE(calc->docLoaded());
    const qint64 pid = calc::Office::processId();
    EXPECT_GT(pid, 0);
    // Disconnecting drops this driver's link, but processId() stays the same. The office process
    // keeps running for other drivers.
    calc->disconnect();
    EXPECT_FALSE(calc->progLoaded());
    EXPECT_EQ(calc::Office::processId(), pid);
}

TEST_F(CalcDriver, TheSettingSwitchesCalcOff) {
    // The setting is written after SetUp has already connected calc, so it only affects the new
    // connection attempt below.
    QSettings(AppPaths::settingsFile(), QSettings::IniFormat)
        .setValue(QStringLiteral("Spreadsheet/DisableCalc"), 1);
    std::unique_ptr<CalcSpreadsheet> other;
    // A refused connection returns false and leaves the out-pointer null.
    EXPECT_FALSE(CalcSpreadsheet::createAndConnect(nullptr, other));
    EXPECT_EQ(other, nullptr);
}

// Last, as it costs a second start: the office ends when asked and a new one comes up.
TEST_F(CalcDriver, ZzShutdownEndsTheOfficeProcessAndAConnectStartsANewOne) {
    const qint64 pid = calc::Office::processId();
    ASSERT_GT(pid, 0);
    // The driver is dropped before shutdown, so no connection is left open when the office ends.
    calc.reset();
    calc::Office::shutdown();
    EXPECT_EQ(calc::Office::processId(), 0);
    // kill with signal 0 sends nothing and only checks whether the process can be signalled. A
    // non-zero result is taken here to mean the process has ended.
    EXPECT_NE(kill(pid_t(pid), 0), 0) << "the office process is gone";
    // Connecting again has to start a new office, with a different process id. The document opened
    // afterwards shows that the new office works.
    ASSERT_TRUE(CalcSpreadsheet::createAndConnect(nullptr, calc));
    EXPECT_NE(calc::Office::processId(), pid);
    openForImport(sheetFixture(QStringLiteral("price.ods")));
    EXPECT_EQ(calcCellText(calc->Sheet, 2, 1), QStringLiteral("Аспирин 500 мг"));
}

} // namespace
