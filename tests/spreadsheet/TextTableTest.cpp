// Text price lists (.csv, .txt) through the engine, the formats it names instead of reading,
// and package parts that declare a DTD.
#include "SheetFixtures.h"
#include "TestSupport.h"

#include "spreadsheet/SpreadsheetError.h"
#include "spreadsheet/XlReaders.h"
#include "spreadsheet/XlWriters.h"
#include "util/ErrorText.h"

#include <QStringEncoder>
#include <gtest/gtest.h>

using namespace kelbra;
using namespace kelbra::test;

namespace {

QByteArray encoded(const char *utf8, const char *encoding) {
    QStringEncoder e(encoding);
    EXPECT_TRUE(e.isValid()) << encoding;
    return e.encode(QString::fromUtf8(utf8));
}

// The sheet's rows as the import reads them: a Number cell as "=" and its text, a text cell
// as it is, an empty cell as "".
std::vector<QStringList> grid(const xl::WorkbookData &book) {
    std::vector<QStringList> rows;
    const auto &sheet = *book.sheets.at(0);
    for (int r = 1; r <= sheet.lastRow(); ++r) {
        QStringList row;
        for (int c = 1; c <= sheet.lastColumn(); ++c) {
            const xl::CellData *cell = sheet.cell(r, c);
            const QString text = xl::cellText(book, cell);
            row << (cell && cell->kind == xl::CellKind::Number ? QLatin1Char('=') + text : text);
        }
        rows.push_back(row);
    }
    return rows;
}

QString thrown(const std::function<void()> &f) {
    try {
        f();
    } catch (const SpreadsheetError &e) {
        return errorText(e);
    }
    return QStringLiteral("(nothing thrown)");
}

TEST(TextTables, EncodingsSeparatorsQuotesAndNumbers) {
    TempHome home;
    struct Case {
        const char *name;
        QByteArray bytes;
        QByteArray encoding;
        char separator;
        std::vector<QStringList> rows;
    };
    const QString aspirin = QStringLiteral("Аспирин");
    const Case cases[] = {
        {"utf8 semicolon crlf",
         "Наименование;Цена\r\nАспирин;12,50\r\n",
         "UTF-8",
         ';',
         {{QStringLiteral("Наименование"), QStringLiteral("Цена")}, {aspirin, QStringLiteral("=12,5")}}},
        // One stray byte does not turn a UTF-8 list into an 8-bit one.
        {"utf8 with a stray byte",
         "Наименование;Цена\nАспирин\xFF;12,50\n",
         "UTF-8",
         ';',
         {{QStringLiteral("Наименование"), QStringLiteral("Цена")},
          {aspirin + QChar(QChar::ReplacementCharacter), QStringLiteral("=12,5")}}},
        // A decimal comma on every line splits as evenly as the semicolon: the semicolon wins.
        {"decimal commas, no header",
         "Аспирин;12,50\nБинт;3,20\n",
         "UTF-8",
         ';',
         {{aspirin, QStringLiteral("=12,5")}, {QStringLiteral("Бинт"), QStringLiteral("=3,2")}}},
        {"bom, comma, quotes with doubled quotes and a line break",
         "\xEF\xBB\xBFName,Price\n\"Бинт \"\"Стер\"\"\r\nбольшой\",\"1 234,50\"\n",
         "UTF-8",
         ',',
         {{QStringLiteral("Name"), QStringLiteral("Price")},
          {QStringLiteral("Бинт \"Стер\"\nбольшой"), QStringLiteral("=1234,5")}}},
        {"cp1251 tab, CR line ends",
         encoded("Наименование\tЦена\rВата хирургическая\t7\r", "windows-1251"),
         "windows-1251",
         '\t',
         {{QStringLiteral("Наименование"), QStringLiteral("Цена")},
          {QStringLiteral("Вата хирургическая"), QStringLiteral("=7")}}},
        // Short lines and capitals only: the detector gives up on these, the letters decide.
        {"cp1251 capitals",
         encoded("АНАЛЬГИН ТАБ. 500МГ №10;15,00\n", "windows-1251"),
         "windows-1251",
         ';',
         {{QStringLiteral("АНАЛЬГИН ТАБ. 500МГ №10"), QStringLiteral("=15")}}},
        {"cp866 capitals",
         encoded("АНАЛЬГИН ТАБ. 500МГ №10;15,00\n", "IBM866"),
         "IBM866",
         ';',
         {{QStringLiteral("АНАЛЬГИН ТАБ. 500МГ №10"), QStringLiteral("=15")}}},
        {"koi8-r capitals",
         encoded("АНАЛЬГИН ТАБ. 500МГ N10;15,00\n", "KOI8-R"),
         "KOI8-R",
         ';',
         {{QStringLiteral("АНАЛЬГИН ТАБ. 500МГ N10"), QStringLiteral("=15")}}},
        {"cp866 short",
         encoded("Хлеб;30\n", "IBM866"),
         "IBM866",
         ';',
         {{QStringLiteral("Хлеб"), QStringLiteral("=30")}}},
        {"koi8-r short",
         encoded("Хлеб;30\n", "KOI8-R"),
         "KOI8-R",
         ';',
         {{QStringLiteral("Хлеб"), QStringLiteral("=30")}}},
        // A capital before ё or № makes a whole UTF-8 pair by chance; the rest of the text does not.
        {"cp1251 with pairs that look like UTF-8",
         encoded("Щётка;Жёлудь;Пёс №1;Мёд\n", "windows-1251"),
         "windows-1251",
         ';',
         {{QStringLiteral("Щётка"), QStringLiteral("Жёлудь"), QStringLiteral("Пёс №1"),
           QStringLiteral("Мёд")}}},
        {"cp1251 short",
         encoded("Хлеб;30\n", "windows-1251"),
         "windows-1251",
         ';',
         {{QStringLiteral("Хлеб"), QStringLiteral("=30")}}},
        {"koi8-r sentence",
         encoded("Наименование;Цена;Срок годности\nМазь для наружного применения;125,50;01.12.2025\n",
                 "KOI8-R"),
         "KOI8-R",
         ';',
         {{QStringLiteral("Наименование"), QStringLiteral("Цена"), QStringLiteral("Срок годности")},
          {QStringLiteral("Мазь для наружного применения"), QStringLiteral("=125,5"),
           QStringLiteral("01.12.2025")}}},
        // Excel's "Unicode text".
        {"utf-16 tab",
         QByteArray("\xFF\xFE", 2) + encoded("Вата\t7\r\n", "UTF-16LE"),
         "UTF-16LE",
         '\t',
         {{QStringLiteral("Вата"), QStringLiteral("=7")}}},
        // What stays text: codes with leading zeros, more than 15 digits, dates, month and year,
        // groups that are no thousands, English thousands. What is a number: 13 digits (EAN),
        // a point, a minus, no-break blanks between thousands, blanks around.
        {"numbers and look-alikes",
         "00123;46012345678901234;4601234567890;01.02.2027;12.2027;12.5;-3;1\xC2\xA0"
         "234,5;10 20;1,234.50; 7 ;0,5;-;2027-02-01\n",
         "UTF-8",
         ';',
         {{QStringLiteral("00123"), QStringLiteral("46012345678901234"), QStringLiteral("=4601234567890"),
           QStringLiteral("01.02.2027"), QStringLiteral("12.2027"), QStringLiteral("=12,5"),
           QStringLiteral("=-3"), QStringLiteral("=1234,5"), QStringLiteral("10 20"),
           QStringLiteral("1,234.50"), QStringLiteral("=7"), QStringLiteral("=0,5"), QStringLiteral("-"),
           QStringLiteral("2027-02-01")}}},
        // Ragged rows keep their places; empty lines at the end are no rows, inside they are.
        {"ragged rows and empty lines",
         "a;b;c\n\nd\ne;f\n\n\r\n",
         "UTF-8",
         ';',
         {{"a", "b", "c"}, {"", "", ""}, {"d", "", ""}, {"e", "f", ""}}},
    };
    for (const Case &c : cases) {
        const QString path = home.file(QStringLiteral("price.csv"));
        writeFile(path, c.bytes);
        xl::TextLayout layout;
        std::unique_ptr<xl::WorkbookData> book;
        try {
            book = xl::readDelimitedText(path, &layout);
        } catch (const std::exception &e) {
            ADD_FAILURE() << c.name << ": " << errorText(e).toStdString();
            continue;
        }
        EXPECT_EQ(layout.encoding, c.encoding) << c.name;
        EXPECT_EQ(layout.separator, QLatin1Char(c.separator)) << c.name;
        EXPECT_EQ(grid(*book), c.rows) << c.name;
    }
}

// readWorkbook takes .csv and .txt by name when the content is no workbook: one sheet named
// after the file, read by the engine's objects as a workbook's.
TEST(TextTables, TextFilesOpenAsWorkbooksAndBinaryOnesAreRefused) {
    TempHome home;
    const QString txt = home.file(QStringLiteral("Прайс Альфа.TXT"));
    writeFile(txt, "Бинт\t5,5\n");
    auto book = xl::readWorkbook(txt);
    ASSERT_EQ(book->sheets.size(), 1u);
    EXPECT_EQ(book->sheets[0]->name, QStringLiteral("Прайс Альфа"));
    EXPECT_EQ(grid(*book), (std::vector<QStringList>{{QStringLiteral("Бинт"), QStringLiteral("=5,5")}}));

    // A workbook saved under .csv is read as the workbook it is.
    const QString xlsxAsCsv = home.file(QStringLiteral("book.csv"));
    writeXlsx(xlsxAsCsv, {{1, 1, QStringLiteral("из книги")}});
    EXPECT_EQ(grid(*xl::readWorkbook(xlsxAsCsv)), (std::vector<QStringList>{{QStringLiteral("из книги")}}));

    // The same text under another name is no known format.
    const QString dat = home.file(QStringLiteral("price.dat"));
    writeFile(dat, "Бинт;5,5\n");
    EXPECT_EQ(thrown([&] { xl::readWorkbook(dat); }), QStringLiteral("Формат файла не распознан: ") + dat);

    struct Bad {
        const char *name;
        QByteArray bytes;
        const char *message;
    };
    const Bad bad[] = {
        {"picture", QByteArray::fromHex("89504E470D0A1A0A0000000D49484452"),
         "не текстовый: в нём двоичные данные"},
        {"control codes", QByteArray("abc\x01\x02\x03\x04;def\x05\x06\n"), "не текстовый"},
        {"quote left open", "Бинт;5\n\"Вата;7\nЙод;3\n", "кавычка в строке 2 не закрыта"},
        {"cell text too long", "a;" + QByteArray(40000, 'x') + "\n", "текст ячейки длиннее 32767 знаков"},
        {"quoted cell text too long", "a;\"" + QByteArray(40000, 'x') + "\"\n",
         "текст ячейки длиннее 32767 знаков"},
    };
    for (const Bad &b : bad) {
        const QString path = home.file(QStringLiteral("bad.csv"));
        writeFile(path, b.bytes);
        const QString message = thrown([&] { xl::readWorkbook(path); });
        EXPECT_TRUE(message.contains(QString::fromUtf8(b.message)))
            << b.name << ": " << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("bad.csv"))) << b.name << ": " << message.toStdString();
    }
}

// Formats the engine does not read are named, so that the person knows what was sent; an
// .xlsm is an .xlsx and opens.
TEST(TextTables, FormatsTheEngineDoesNotReadAreNamed) {
    TempHome home;
    const QString xlsm = home.file(QStringLiteral("macro.xlsm"));
    writeXlsx(xlsm, {{1, 1, QStringLiteral("с макросами")}});
    EXPECT_EQ(grid(*xl::readWorkbook(xlsm)), (std::vector<QStringList>{{QStringLiteral("с макросами")}}));

    const QString xlsb = home.file(QStringLiteral("price.xlsb"));
    writeXlsb(xlsb, {{QStringLiteral("Бинт"), 5.5}});
    const QString numbers = home.file(QStringLiteral("price.numbers"));
    writeZip(numbers, {{QStringLiteral("Index/Document.iwa"), QByteArray("\x00\x01", 2)}});
    QByteArray dbf(96, '\0');
    dbf[0] = 0x03;
    dbf[1] = 125;
    dbf[2] = 2;
    dbf[3] = 1;
    dbf[8] = 33 + 32;
    dbf[10] = 20;
    const struct {
        const char *file;
        QByteArray bytes;
        const char *format;
    } named[] = {
        {"html.xls", "\xEF\xBB\xBF  <html xmlns:x=\"urn:schemas-microsoft-com:office:excel\"><table>",
         "Веб-страницу (HTML), сохранённую как таблицу,"},
        {"xml2003.xls",
         "<?xml version=\"1.0\"?>\n<?mso-application progid=\"Excel.Sheet\"?>\n<Workbook "
         "xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\">",
         "Таблицу Excel 2003 в формате XML"},
        {"lotus.wk1", QByteArray::fromHex("000002000604"), "Таблицу Lotus 1-2-3"},
        {"base.dbf", dbf, "Таблицу dBase (.dbf)"},
    };
    for (const auto &n : named)
        writeFile(home.file(QString::fromLatin1(n.file)), n.bytes);
    std::vector<std::pair<QString, QString>> cases = {
        {xlsb, QStringLiteral("Книгу Excel 2007 в двоичном формате (.xlsb)")},
        {numbers, QStringLiteral("Таблицу Apple Numbers")},
    };
    for (const auto &n : named)
        cases.emplace_back(home.file(QString::fromLatin1(n.file)), QString::fromUtf8(n.format));
    for (const auto &[path, format] : cases)
        EXPECT_EQ(thrown([&] { xl::readWorkbook(path); }).toStdString(),
                  (format + QStringLiteral(" встроенная программа не читает: ") + path).toStdString());
}

// Nested entities that all come to empty text, in the shared strings of a 5 KB .xlsx and in the
// content of an .ods: a billion expansions, which the reader's expansion limit (it counts
// characters) never stops. The part is refused as damaged before anything is expanded.
QByteArray emptyEntityDtd(const char *root) {
    QByteArray dtd = QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE ") + root + " [\n<!ENTITY e0 \"\">\n";
    for (int level = 1; level <= 9; ++level) {
        dtd += "<!ENTITY e" + QByteArray::number(level) + " \"";
        for (int i = 0; i < 10; ++i)
            dtd += "&e" + QByteArray::number(level - 1) + ";";
        dtd += "\">\n";
    }
    return dtd + "]>\n";
}

TEST(TextTables, APackagePartDeclaringADtdIsRefusedAtOnce) {
    TempHome home;
    const QString xlsx = home.file(QStringLiteral("entities.xlsx"));
    QByteArray strings =
        emptyEntityDtd("sst") + "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    for (int i = 0; i < 40; ++i)
        strings += "<si><t>&e9;</t></si>";
    strings += "</sst>";
    writeZip(xlsx,
             {{QStringLiteral("xl/workbook.xml"),
               "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
               "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
               "<sheets><sheet name=\"Лист1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
              {QStringLiteral("xl/_rels/workbook.xml.rels"),
               "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
               "<Relationship Id=\"rId1\" "
               "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
               "Target=\"worksheets/sheet1.xml\"/>"
               "<Relationship Id=\"rId2\" "
               "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
               "Target=\"sharedStrings.xml\"/></Relationships>"},
              {QStringLiteral("xl/sharedStrings.xml"), strings},
              {QStringLiteral("xl/worksheets/sheet1.xml"),
               "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
               "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row></sheetData></worksheet>"}});
    EXPECT_LT(QFileInfo(xlsx).size(), 6000);

    const QString ods = home.file(QStringLiteral("entities.ods"));
    writeZip(ods, {{QStringLiteral("mimetype"), "application/vnd.oasis.opendocument.spreadsheet"},
                   {QStringLiteral("content.xml"),
                    emptyEntityDtd("office:document-content") +
                        "<office:document-content "
                        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
                        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body>"
                        "<office:spreadsheet><table:table table:name=\"Лист1\"><table:table-row>"
                        "<table:table-cell office:value-type=\"string\"><text:p>&e9;</text:p>"
                        "</table:table-cell></table:table-row></table:table></office:spreadsheet>"
                        "</office:body></office:document-content>"}});

    const std::pair<const char *, std::function<void()>> reads[] = {
        {"readXlsx", [&] { xl::readXlsx(xlsx); }},
        {"XlsxRowStream", [&] { xl::XlsxRowStream(xlsx).text(1, 1); }},
        {"readOds", [&] { xl::readOds(ods); }},
    };
    for (const auto &[name, read] : reads) {
        const QString message = thrown(read);
        EXPECT_TRUE(message.startsWith(QStringLiteral("Файл повреждён: entities.")) &&
                    message.contains(QStringLiteral("объявляет DTD")))
            << name << ": " << message.toStdString();
    }
}

} // namespace
