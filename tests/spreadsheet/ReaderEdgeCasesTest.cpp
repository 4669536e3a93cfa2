// Reader paths that the office-made fixtures do not reach, on small hand-made files.
#include "SheetFixtures.h"
#include "TestSupport.h"

#include "spreadsheet/uMicrosoftExcel.h"

#include <QDateTime>
#include <gtest/gtest.h>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

using namespace kelbra;
using namespace kelbra::test;

namespace {

void writeZip(const QString &path, const std::vector<std::pair<QString, QByteArray>> &entries) {
    QuaZip zip(path);
    ASSERT_TRUE(zip.open(QuaZip::mdCreate));
    for (const auto &[name, bytes] : entries) {
        QuaZipFile f(&zip);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly, QuaZipNewInfo(name)));
        f.write(bytes);
        f.close();
    }
    zip.close();
}

std::unique_ptr<TMicrosoftExcel> open(const QString &path) {
    std::unique_ptr<TMicrosoftExcel> excel;
    EXPECT_TRUE(TMicrosoftExcel::CreateAndConnect(nullptr, excel));
    EXPECT_TRUE(excel->OpenDocument(path)) << path.toStdString();
    return excel;
}

TEST(ReaderEdgeCases, XlsxInlineStringsEscapesAndCellsWithoutReferences) {
    TempHome home;
    const QString path = home.file(QStringLiteral("hand.xlsx"));
    writeZip(path, {
        {QStringLiteral("xl/workbook.xml"),
         "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
         "<workbookPr date1904=\"1\"/><bookViews><workbookView activeTab=\"0\"/></bookViews>"
         "<sheets><sheet name=\"Лист A\" sheetId=\"1\" r:id=\"rId7\"/></sheets></workbook>"},
        {QStringLiteral("xl/_rels/workbook.xml.rels"),
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId7\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
         "Target=\"/xl/worksheets/data.xml\"/>"
         "<Relationship Id=\"rId8\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
         "Target=\"strings.xml\"/></Relationships>"},
        {QStringLiteral("xl/strings.xml"),
         "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
         "<si><r><t>Жир</t></r><r><rPr><b/></rPr><t xml:space=\"preserve\">ный </t></r><rPh><t>ふりがな</t></rPh></si>"
         "<si><t>строка_x000D_\nвторая</t></si></sst>"},
        {QStringLiteral("xl/worksheets/data.xml"),
         "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
         "<row><c t=\"inlineStr\"><is><t>в строке</t></is></c><c t=\"s\"><v>0</v></c><c t=\"s\"><v>1</v></c></row>"
         "<row r=\"3\"><c r=\"B3\" t=\"str\"><f>A1&amp;\"!\"</f><v>в строке!</v></c><c t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>"
         "<c t=\"d\"><v>2025-03-15T00:00:00</v></c><c><v>1.5E-3</v></c><c r=\"F3\" t=\"b\"><v>0</v></c></row>"
         "</sheetData></worksheet>"},
    });
    auto excel = open(path);
    struct Case {
        int row, col;
        QString text;
    };
    const Case cases[] = {
        {1, 1, QStringLiteral("в строке")},     {1, 2, QStringLiteral("Жирный ")},
        {1, 3, QStringLiteral("строка\r\nвторая")}, {2, 1, QString()},
        {3, 2, QStringLiteral("в строке!")},    {3, 3, QStringLiteral("#DIV/0!")},
        {3, 4, QStringLiteral("15.03.2025")},   {3, 5, QStringLiteral("0,0015")},
        {3, 6, QStringLiteral("False")},
    };
    EXPECT_EQ(excel->Sheet.Name(), QStringLiteral("Лист A"));
    for (const auto &c : cases)
        EXPECT_EQ(excel->Sheet.Cells(c.row, c.col).Text(), c.text) << c.row << "," << c.col;

    // Saved again (in the 1900 date system), the date stays the same day.
    const QString again = home.file(QStringLiteral("again.xlsx"));
    excel->Document.SaveAs(again);
    auto reread = open(again);
    EXPECT_EQ(reread->Sheet.Cells(3, 4).Text(), QStringLiteral("15.03.2025"));
}

TEST(ReaderEdgeCases, OdsRepeatsSpacesParagraphsAndNotes) {
    TempHome home;
    const QString path = home.file(QStringLiteral("hand.ods"));
    const QByteArray ns = "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                          "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
                          "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
                          "xmlns:config=\"urn:oasis:names:tc:opendocument:xmlns:config:1.0\"";
    writeZip(path, {
        {QStringLiteral("mimetype"), "application/vnd.oasis.opendocument.spreadsheet"},
        {QStringLiteral("content.xml"),
         "<office:document-content " + ns + "><office:body><office:spreadsheet>"
         "<table:table table:name=\"Первый\"><table:table-row>"
         "<table:table-cell office:value-type=\"string\"><text:p>a<text:s text:c=\"3\"/>b</text:p><text:p>c<text:tab/>d</text:p></table:table-cell>"
         "<table:table-cell office:value-type=\"float\" office:value=\"2.5\" table:number-columns-repeated=\"2\"><text:p>2,50</text:p></table:table-cell>"
         "<table:table-cell table:number-columns-repeated=\"16000\"/>"
         "<table:table-cell office:value-type=\"percentage\" office:value=\"0.15\"><text:p>15%</text:p></table:table-cell>"
         "</table:table-row>"
         "<table:table-row table:number-rows-repeated=\"2\"><table:table-cell office:value-type=\"string\">"
         "<office:annotation><text:p>примечание</text:p></office:annotation><text:p>повтор</text:p></table:table-cell></table:table-row>"
         "<table:table-row table:number-rows-repeated=\"1048570\"><table:table-cell table:number-columns-repeated=\"16384\"/></table:table-row>"
         "</table:table>"
         "<table:table table:name=\"Второй\"><table:table-row>"
         "<table:table-cell office:value-type=\"time\" office:time-value=\"PT14H30M00S\"/>"
         "<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"true\"/>"
         "<table:table-cell office:value-type=\"date\" office:date-value=\"2025-03-15T08:05:00\"/>"
         "</table:table-row></table:table>"
         "</office:spreadsheet></office:body></office:document-content>"},
        {QStringLiteral("settings.xml"),
         "<office:document-settings " + ns + "><office:settings><config:config-item-set config:name=\"ooo:view-settings\">"
         "<config:config-item config:name=\"ActiveTable\" config:type=\"string\">Второй</config:config-item>"
         "</config:config-item-set></office:settings></office:document-settings>"},
    });
    auto excel = open(path);
    EXPECT_EQ(excel->Sheet.Name(), QStringLiteral("Второй"));
    EXPECT_EQ(excel->Sheet.Cells(1, 1).Text(), QStringLiteral("30.12.1899 14:30:00"));
    EXPECT_EQ(excel->Sheet.Cells(1, 2).Text(), QStringLiteral("True"));
    EXPECT_EQ(excel->Sheet.Cells(1, 3).Text(), QStringLiteral("15.03.2025 8:05:00"));
    const xl::Worksheet first = excel->Document.Worksheets(1);
    EXPECT_EQ(first.Cells(1, 1).Text(), QStringLiteral("a   b\nc\td"));
    EXPECT_EQ(first.Cells(1, 2).Text(), QStringLiteral("2,5"));
    EXPECT_EQ(first.Cells(1, 3).Text(), QStringLiteral("2,5"));
    EXPECT_EQ(first.Cells(1, 16004).Text(), QStringLiteral("0,15"));
    EXPECT_EQ(first.Cells(2, 1).Text(), QStringLiteral("повтор")) << "the note is no part of the text";
    EXPECT_EQ(first.Cells(3, 1).Text(), QStringLiteral("повтор"));
    EXPECT_EQ(first.lastRow(), 3) << "repeated empty rows take no room";
}

} // namespace
