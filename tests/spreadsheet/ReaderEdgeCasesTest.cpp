// Reader paths that the office-made fixtures do not reach, on small hand-made files.
#include "SheetFixtures.h"
#include "TestSupport.h"

#include "spreadsheet/BuiltInSpreadsheet.h"
#include "spreadsheet/SpreadsheetError.h"
#include "spreadsheet/XlReaders.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace kelbra;
using namespace kelbra::test;

namespace {

// Connects a built-in driver with no parent and opens the file. Failures are EXPECT checks, so
// they are reported with the path and the test goes on.
std::unique_ptr<BuiltInSpreadsheet> open(const QString &path) {
    std::unique_ptr<BuiltInSpreadsheet> excel;
    EXPECT_TRUE(BuiltInSpreadsheet::createAndConnect(nullptr, excel));
    EXPECT_TRUE(excel->openDocument(path)) << path.toStdString();
    return excel;
}

// Inline and rich strings, escapes, a formula's cached text, an error, an ISO date, cells
// without references, the 1904 date system and parts at non-standard places.
void writeHandXlsx(const QString &path) {
    // The sheet part is reached only through the workbook's relationship rId7, whose target is
    // absolute. The string table is reached through rId8, whose target is relative to xl/. The
    // first row has no r attribute and its cells have no references, so they land at A1, B1 and
    // C1. In row 3 only B3 and F3 are named, and the three cells between them follow on as C3, D3
    // and E3. Row 2 is never written.
    writeZip(
        path,
        {
            {QStringLiteral("xl/workbook.xml"),
             "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
             "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
             "<workbookPr date1904=\"1\"/><bookViews><workbookView activeTab=\"0\"/></bookViews>"
             "<sheets><sheet name=\"Лист A\" sheetId=\"1\" r:id=\"rId7\"/></sheets></workbook>"},
            {QStringLiteral("xl/_rels/workbook.xml.rels"),
             "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
             "<Relationship Id=\"rId7\" "
             "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
             "Target=\"/xl/worksheets/data.xml\"/>"
             "<Relationship Id=\"rId8\" "
             "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
             "Target=\"strings.xml\"/></Relationships>"},
            {QStringLiteral("xl/strings.xml"),
             "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
             "<si><r><t>Жир</t></r><r><rPr><b/></rPr><t xml:space=\"preserve\">ный "
             "</t></r><rPh><t>ふりがな</t></rPh></si>"
             "<si><t>строка_x000D_\nвторая</t></si></sst>"},
            {QStringLiteral("xl/worksheets/data.xml"),
             "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
             "<row><c t=\"inlineStr\"><is><t>в строке</t></is></c><c t=\"s\"><v>0</v></c><c "
             "t=\"s\"><v>1</v></c></row>"
             "<row r=\"3\"><c r=\"B3\" t=\"str\"><f>A1&amp;\"!\"</f><v>в строке!</v></c><c "
             "t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>"
             "<c t=\"d\"><v>2025-03-15T00:00:00</v></c><c><v>1.5E-3</v></c><c r=\"F3\" "
             "t=\"b\"><v>0</v></c></row>"
             "</sheetData></worksheet>"},
        });
}

TEST(ReaderEdgeCases, XlsxInlineStringsEscapesAndCellsWithoutReferences) {
    TempHome home;
    const QString path = home.file(QStringLiteral("hand.xlsx"));
    writeHandXlsx(path);
    auto excel = open(path);
    // One expected cell: its row and column, counted from 1, and the text Text() must give.
    struct Case {
        int row, col;
        QString text;
    };
    // Shared string 0 joins its two runs into "Жирный " and drops the phonetic rPh run. String 1
    // turns _x000D_ into a carriage return ahead of the literal line feed. B3 shows its cached
    // value, not its formula. 1.5E-3 reads as 0,0015 with a decimal comma. The boolean 0 reads as
    // False. The ISO date shows as a day with no time.
    const Case cases[] = {
        {1, 1, QStringLiteral("в строке")},
        {1, 2, QStringLiteral("Жирный ")},
        {1, 3, QStringLiteral("строка\r\nвторая")},
        {2, 1, QString()},
        {3, 2, QStringLiteral("в строке!")},
        {3, 3, QStringLiteral("#DIV/0!")},
        {3, 4, QStringLiteral("15.03.2025")},
        {3, 5, QStringLiteral("0,0015")},
        {3, 6, QStringLiteral("False")},
    };
    // The only sheet's name is read from the workbook, whose r:id leads to the part at a
    // non-standard place.
    EXPECT_EQ(excel->Sheet.name(), QStringLiteral("Лист A"));
    // Each failure names the row and column it came from.
    for (const auto &c : cases)
        EXPECT_EQ(excel->Sheet.cells(c.row, c.col).Text(), c.text) << c.row << "," << c.col;

    // Saved again (in the 1900 date system), the date stays the same day.
    const QString again = home.file(QStringLiteral("again.xlsx"));
    excel->Document.saveAs(again);
    auto reread = open(again);
    // The 1904 and 1900 systems count days from different starts, so a serial carried over
    // unchanged would show another day here.
    EXPECT_EQ(reread->Sheet.cells(3, 4).Text(), QStringLiteral("15.03.2025"));
}

TEST(ReaderEdgeCases, OdsRepeatsSpacesParagraphsAndNotes) {
    TempHome home;
    const QString path = home.file(QStringLiteral("hand.ods"));
    // The namespace declarations are spliced into both root elements, content.xml and
    // settings.xml, so each part parses on its own.
    const QByteArray ns = "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                          "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
                          "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
                          "xmlns:config=\"urn:oasis:names:tc:opendocument:xmlns:config:1.0\"";
    // In the first table, A1 holds two paragraphs, one with text:s of count 3 and one with a tab.
    // The float cell repeated twice fills B1 and C1. 16000 empty repeats cover D1 through column
    // 16003, so the percentage lands in column 16004. The second row repeats twice and carries an
    // annotation. The last row repeats 1048570 times, filling the sheet down to row 1048573 with
    // no content.
    writeZip(
        path,
        {
            {QStringLiteral("mimetype"), "application/vnd.oasis.opendocument.spreadsheet"},
            {QStringLiteral("content.xml"),
             "<office:document-content " + ns +
                 "><office:body><office:spreadsheet>"
                 "<table:table table:name=\"Первый\"><table:table-row>"
                 "<table:table-cell office:value-type=\"string\"><text:p>a<text:s "
                 "text:c=\"3\"/>b</text:p><text:p>c<text:tab/>d</text:p></table:table-cell>"
                 "<table:table-cell office:value-type=\"float\" office:value=\"2.5\" "
                 "table:number-columns-repeated=\"2\"><text:p>2,50</text:p></table:table-cell>"
                 "<table:table-cell table:number-columns-repeated=\"16000\"/>"
                 "<table:table-cell office:value-type=\"percentage\" "
                 "office:value=\"0.15\"><text:p>15%</text:p></table:table-cell>"
                 "</table:table-row>"
                 "<table:table-row table:number-rows-repeated=\"2\"><table:table-cell "
                 "office:value-type=\"string\">"
                 "<office:annotation><text:p>примечание</text:p></office:annotation><text:p>повтор</text:p></"
                 "table:table-cell></table:table-row>"
                 "<table:table-row table:number-rows-repeated=\"1048570\"><table:table-cell "
                 "table:number-columns-repeated=\"16384\"/></table:table-row>"
                 "</table:table>"
                 "<table:table table:name=\"Второй\"><table:table-row>"
                 "<table:table-cell office:value-type=\"time\" office:time-value=\"PT14H30M00S\"/>"
                 "<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"true\"/>"
                 "<table:table-cell office:value-type=\"date\" office:date-value=\"2025-03-15T08:05:00\"/>"
                 "</table:table-row></table:table>"
                 "</office:spreadsheet></office:body></office:document-content>"},
            {QStringLiteral("settings.xml"),
             "<office:document-settings " + ns +
                 "><office:settings><config:config-item-set config:name=\"ooo:view-settings\">"
                 "<config:config-item config:name=\"ActiveTable\" "
                 "config:type=\"string\">Второй</config:config-item>"
                 "</config:config-item-set></office:settings></office:document-settings>"},
        });
    auto excel = open(path);
    // ActiveTable in settings.xml makes the second table the active sheet.
    EXPECT_EQ(excel->Sheet.name(), QStringLiteral("Второй"));
    // A time-only value has no date, so it shows on day zero of the 1900 serial system.
    EXPECT_EQ(excel->Sheet.cells(1, 1).Text(), QStringLiteral("30.12.1899 14:30:00"));
    EXPECT_EQ(excel->Sheet.cells(1, 2).Text(), QStringLiteral("True"));
    // The hour comes without a leading zero, unlike the minutes and seconds.
    EXPECT_EQ(excel->Sheet.cells(1, 3).Text(), QStringLiteral("15.03.2025 8:05:00"));
    // worksheets counts from 1, so this is the first table.
    const xl::Worksheet first = excel->Document.worksheets(1);
    // Paragraphs join with a line feed, text:s gives three spaces and text:tab gives a tab.
    EXPECT_EQ(first.cells(1, 1).Text(), QStringLiteral("a   b\nc\td"));
    // Numbers are shown from office:value, not from the cell's own "2,50" paragraph.
    EXPECT_EQ(first.cells(1, 2).Text(), QStringLiteral("2,5"));
    EXPECT_EQ(first.cells(1, 3).Text(), QStringLiteral("2,5"));
    // Column 16004 is 1 for A1, plus 2 repeated floats, plus 16000 empty cells, plus 1.
    EXPECT_EQ(first.cells(1, 16004).Text(), QStringLiteral("0,15"));
    EXPECT_EQ(first.cells(2, 1).Text(), QStringLiteral("повтор")) << "the note is no part of the text";
    EXPECT_EQ(first.cells(3, 1).Text(), QStringLiteral("повтор"));
    // Rows 2 and 3 come from one repeated row, and the 1048570 empty rows after them do not raise
    // lastRow.
    EXPECT_EQ(first.lastRow(), 3) << "repeated empty rows take no room";
}

// A table of cell kinds written by the engine: texts (repeated ones share a string), numbers,
// dates and times by their number formats, booleans, cells with only a style, and gaps.
void writeCellKinds(const QString &path) {
    // Builds the workbook through the engine's own object model and saves it as .xlsx. The file
    // therefore carries the shared strings, styles and number formats the engine itself writes.
    xl::Application app = xl::Application::create();
    xl::Workbook book = app.Workbooks().add();
    xl::Worksheet s = book.activeSheet();
    // Row 1 covers a text, a fraction, a tiny negative, a value too large for an integer, an int,
    // both booleans and a repeating fraction.
    const QVariant row1[] = {QStringLiteral("Аспирин"), 125.5, -0.0001, 1e20, 42, true, false, 1.0 / 3};
    for (int c = 0; c < int(std::size(row1)); ++c)
        s.cells(1, c + 1).setValue(row1[c]);
    s.cells(2, 1).setValue(QDate(2025, 12, 1));
    s.cells(2, 2).setValue(QDateTime(QDate(2025, 3, 15), QTime(8, 5)));
    // 28 February 1900 and the serial 61 with a date format lie on either side of serial 60, where
    // the 1900 date system is known to part from the calendar.
    s.cells(2, 3).setValue(QDate(1900, 2, 28));
    s.cells(2, 4).setValue(61.0);
    s.cells(2, 4).setNumberFormat(QStringLiteral("dd.mm.yyyy"));
    s.cells(2, 5).setValue(0.75);
    s.cells(2, 5).setNumberFormat(QStringLiteral("h:mm"));
    s.cells(2, 6).setValue(1234567.891);
    s.cells(2, 6).setNumberFormat(QStringLiteral("#,##0.00"));
    // Doubled quotes and a line feed sit inside one text, written as they stand.
    s.cells(4, 2).setValue(QStringLiteral("\"Мазь \"\"Звёздочка\"\"\"\nвторая строка"));
    s.cells(5, 3).borders(xl::xlEdgeLeft).setWeight(xl::xlThin); // a style and no value
    // A lone cell in column 12 widens the used area far past the table.
    s.cells(5, 12).setValue(QStringLiteral("далеко справа"));
    // Rows 7 to 300 repeat "уп." in column B, so one shared string serves them all. Column C skips
    // every seventh row (7, 14, 21…) and otherwise holds r/8, for example 1.125 in row 9.
    for (int r = 7; r <= 300; ++r) {
        s.cells(r, 1).setValue(QStringLiteral("K%1").arg(r));
        s.cells(r, 2).setValue(QStringLiteral("уп."));
        if (r % 7 != 0)
            s.cells(r, 3).setValue(double(r) / 8);
    }
    book.saveAs(path, xl::xlOpenXMLWorkbook);
    app.Quit();
}

// The stream's text of every cell (and a margin past the used area) equals the engine's, read
// the way the price import reads: a page down every row with several columns per row, then the
// next page from the top again, going down in steps that pass rows by.
void expectEnginesTexts(const QString &path) {
    // Every failure inside is labelled with the file it came from.
    SCOPED_TRACE(path.toStdString());
    auto excel = open(path);
    const xl::Worksheet sheet = excel->Sheet;
    // With only one row there would be no rows to pass by. The ASSERT returns from this helper
    // only.
    ASSERT_GT(sheet.lastRow(), 1);
    // The margin reads 3 rows and 2 columns beyond the used area, where both readers must give
    // empty text.
    const int rows = sheet.lastRow() + 3, cols = sheet.lastColumn() + 2;
    // The stream opens the file on its own, apart from the engine's copy that sheet reads.
    xl::XlsxRowStream stream(path);
    auto same = [&](int r, int c) {
        EXPECT_EQ(stream.text(r, c), sheet.cells(r, c).Text()) << r << "," << c;
    };
    // In the first pass each row is read from the last column back to the first, then column 2
    // again, so the stream must answer for a column behind the one it last gave.
    for (int r = 1; r <= rows; ++r) {
        for (int c = cols; c >= 1; --c)
            same(r, c);
        same(r, 2); // a column read again in the same row
    }
    // Each step restarts at row 1. With step 3 it reads rows 1, 4, 7… and passes by the two
    // between; step 1 then reads every row again from the top.
    for (int step : {3, 1}) // back to the top for each page
        for (int r = 1; r <= rows; r += step)
            for (int c = 1; c <= cols; ++c)
                same(r, c);
}

TEST(ReaderEdgeCases, XlsxRowStreamGivesTheEnginesTexts) {
    TempHome home;
    const QString kinds = home.file(QStringLiteral("kinds.xlsx"));
    writeCellKinds(kinds);
    const QString hand = home.file(QStringLiteral("hand.xlsx"));
    writeHandXlsx(hand);
    // The active sheet's row 2 comes in two <row> elements; then rows out of order.
    const QString split = home.file(QStringLiteral("split.xlsx"));
    // The first text is the other sheet and the second the active one. The active sheet's row 2 is
    // split between A2 and C2, and row 3 is absent before B4.
    writeTwoSheets(split, "<row r=\"1\"><c r=\"A1\"><v>99</v></c><c r=\"B1\"><v>98</v></c></row>",
                   "<row r=\"2\"><c r=\"A2\"><v>1</v></c></row><row r=\"2\"><c r=\"C2\"><v>2</v></c></row>"
                   "<row r=\"4\"><c r=\"B4\" t=\"inlineStr\"><is><t>после</t></is></c></row>");
    const QString unordered = home.file(QStringLiteral("unordered.xlsx"));
    // Row 3 comes before row 1 and then again with C3, so the stream must collect the cells of a
    // row that appears twice and out of order.
    writeTwoSheets(unordered, "<row r=\"1\"><c r=\"A1\"><v>99</v></c></row>",
                   "<row r=\"3\"><c r=\"A3\"><v>3</v></c></row><row r=\"1\"><c r=\"B1\" "
                   "t=\"inlineStr\"><is><t>первая</t></is></c></row>"
                   "<row r=\"3\"><c r=\"C3\"><v>4</v></c></row>");
    // The shipped price fixture is checked alongside the hand-made files.
    for (const QString &path : {kinds, sheetFixture(QStringLiteral("price.xlsx")), hand, split, unordered})
        expectEnginesTexts(path);

    // Positions outside the sheet are refused as cells refuses them.
    xl::XlsxRowStream stream(kinds);
    // Column 16385 and row 0 lie outside the sheet. Row 1048576, column 16384 is its last cell and
    // gives empty text.
    EXPECT_THROW(stream.text(1, 16385), SpreadsheetError);
    EXPECT_THROW(stream.text(0, 1), SpreadsheetError);
    EXPECT_EQ(stream.text(1048576, 16384), QString());
}

// A shared-string table of several megabytes goes to a temporary file while the stream reads:
// every text must still be the engine's, new names near the table's end read next to repeated
// producers from anywhere before (one first seen late in the list among them).
TEST(ReaderEdgeCases, XlsxRowStreamReadsALargeStringTableBackFromItsFile) {
    TempHome home;
    const QString path = home.file(QStringLiteral("long.xlsx"));
    {
        xl::Application app = xl::Application::create();
        xl::Workbook book = app.Workbooks().add();
        xl::Worksheet s = book.activeSheet();
        // Each name carries the filler five times, so 20000 different names make the string table
        // several megabytes.
        const QString filler = QStringLiteral("таблетки покрытые плёночной оболочкой, блистер ").repeated(5);
        for (int r = 1; r <= 20000; ++r) {
            s.cells(r, 1).setValue(QStringLiteral("Наименование %1 ").arg(r) + filler);
            // Column B repeats "Производитель 0" to "6", first met in rows 1 to 7. From row 15001
            // every odd row gives the late producer, first met there. Column C holds the same text
            // in every row.
            s.cells(r, 2).setValue(r >= 15000 && r % 2 ? QStringLiteral("Поздний производитель")
                                                        : QStringLiteral("Производитель %1").arg(r % 7));
            s.cells(r, 3).setValue(QStringLiteral("уп."));
        }
        book.saveAs(path, xl::xlOpenXMLWorkbook);
        app.Quit();
    }
    expectEnginesTexts(path);
}

// A file the engine refuses is refused by the stream's open with the same message, even when
// the damage is in a sheet that is not active or at the very end of the active one.
TEST(ReaderEdgeCases, XlsxRowStreamRefusesWhatTheEngineRefuses) {
    TempHome home;
    // Four damaged files. The first has a non-number in a value of the inactive sheet. The second
    // has a row 1048577, one past the last, at the end of the active sheet. The third has a
    // reference "1A" with the digits first. The fourth has a cell with no closing tag, which
    // leaves the XML unbalanced.
    const std::pair<const char *, const char *> sheets[] = {
        {"<row r=\"1\"><c r=\"A1\"><v>не число</v></c></row>", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"},
        {"", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"1048577\"><c "
             "r=\"A1048577\"><v>2</v></c></row>"},
        {"", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"><c r=\"1A\"><v>2</v></c></row>"},
        {"", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"><c r=\"A2\"><v>2</v></row>"},
    };
    // n numbers the files bad1.xlsx to bad4.xlsx and labels each failure.
    int n = 0;
    for (const auto &[first, active] : sheets) {
        const QString path = home.file(QStringLiteral("bad%1.xlsx").arg(++n));
        writeTwoSheets(path, QByteArray(first), QByteArray(active));
        QString engine, stream;
        // Each message stays empty unless its reader throws SpreadsheetError.
        try {
            xl::readWorkbook(path);
        } catch (const SpreadsheetError &e) {
            engine = e.message();
        }
        try {
            // Constructing the stream alone must throw; no text is read.
            xl::XlsxRowStream s(path);
        } catch (const SpreadsheetError &e) {
            stream = e.message();
        }
        // The engine must refuse every case, and the stream must give the very same message. A
        // stream that accepts the file fails on the comparison with an empty message.
        EXPECT_FALSE(engine.isEmpty()) << n;
        EXPECT_EQ(stream, engine) << n;
    }
}

} // namespace
