// Price lists from outside, damaged or crafted: each ends in a clear error naming the damage, or
// in the correct rows, and the supplier's list is unchanged after every error. The files are
// made here from a good one, so each case shows exactly the damage it is about.
#include "PriceFixture.h"
#include "db/Query.h"
#include "prices/PriceImport.h"
#include "spreadsheet/BuiltInSpreadsheet.h"
#include "spreadsheet/CalcSpreadsheet.h"
#include "spreadsheet/SpreadsheetError.h"
#include "spreadsheet/SpreadsheetProgram.h"
#include "spreadsheet/XlReaders.h"
#include "util/ErrorText.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <functional>

using namespace kelbra;
using namespace kelbra::test;

namespace {

constexpr int GoodRows = 300;

// With KELBRA_FUZZ_CORPUS set (`make fuzz`), the files of these tests become the fuzzers' seeds:
// one folder per fuzz target.
QString corpusFolder(const char *target) {
    const QString root = qEnvironmentVariable("KELBRA_FUZZ_CORPUS");
    if (root.isEmpty())
        return {};
    const QString dir = root + QLatin1Char('/') + QLatin1String(target);
    QDir().mkpath(dir);
    return dir;
}

void seed(const QString &path) {
    const QString ext = QFileInfo(path).suffix().toLower();
    const QString dir = corpusFolder(ext == QLatin1String("ods")   ? "fuzz_ods"
                                     : ext == QLatin1String("xls") ? "fuzz_xls"
                                                                   : "fuzz_xlsx");
    if (!dir.isEmpty() && QFileInfo(path).size() < (1 << 20))
        QFile::copy(path, dir + QLatin1Char('/') + QFileInfo(path).fileName());
}

void writeTextSeeds(const char *target, const std::vector<QByteArray> &texts) {
    const QString dir = corpusFolder(target);
    if (dir.isEmpty())
        return;
    for (size_t i = 0; i < texts.size(); ++i) {
        QFile f(dir + QStringLiteral("/seed%1").arg(i));
        if (f.open(QIODevice::WriteOnly))
            f.write(texts[i]);
    }
}

class HostileFiles : public PriceStore {
protected:
    void SetUp() override {
        PriceStore::SetUp();
        supplier = addSupplier(QStringLiteral("Альфа"));
        std::vector<SheetCell> cells;
        for (int r = 1; r <= GoodRows; ++r) {
            cells.push_back({r, 1, QStringLiteral("Товар %1").arg(r)});
            cells.push_back({r, 2, double(r)});
            cells.push_back({r, 3, QDate(2026, 1, 1 + r % 28)});
        }
        good = home.file(QStringLiteral("good.xlsx"));
        writeXlsx(good, cells);
        seed(good);
        // The grid of one page line by line, then the discount and the pages (fuzz_mapping).
        writeTextSeeds("fuzz_mapping",
                       {"A\n\n\nB\nC\n\n\n10\n1", "\"Код \"+С+\" \"+12\nD\nE\nf\n\nAA\n7\n99,5\n2",
                        "A+B+C+\"x\"\n1\n2\n3\n4\n5\n6\n-1\n100"});
        writeTextSeeds("fuzz_script", {"ExecUQL()\nSELECT 1 FROM RDB$DATABASE\n^\n",
                                       "SetDirectory(Export)  IncludeFile(a.sql)\r\nDir(\\41\\x)\n",
                                       "\xEF\xBB\xBFInsert(PARTS,\\44\\,\\92\\)\n   \n^\n^"});
        // Text price lists: separators, quotes across lines, numbers and look-alikes, 8-bit Cyrillic.
        writeTextSeeds("fuzz_csv", {"Наименование;Цена\r\nАспирин;12,50\r\n\"Мазь \"\"Звезда\"\"\nбольшая\";1 234,50\r\n",
                                    "\xEF\xBB\xBF" "a,b,c\n\"1,5\",00123,12.2027\n\n",
                                    "\xC1\xE8\xED\xF2\t5,5\r\xC2\xE0\xF2\xE0\t7\r"});
        ASSERT_TRUE(BuiltInSpreadsheet::createAndConnect(nullptr, excel));
        ASSERT_EQ(import(good).iRealRow, GoodRows);
        before = rows();
    }
    ImportResult import(const QString &file, bool throughCalc = false) {
        ImportRequest req;
        req.CodeFirm = supplier;
        req.ExcelFile = file;
        req.Mapping.setCell(1, mrName, QStringLiteral("A"));
        req.Mapping.setCell(1, mrPrice, QStringLiteral("B"));
        req.Mapping.setCell(1, mrExpiry, QStringLiteral("C"));
        return importPriceFile(*ds, ui, req, chosenDriver(throughCalc ? nullptr : excel.get(), calc.get()),
                               nullptr);
    }
    QStringList rows() {
        QStringList out;
        db::Transaction tr(ds->dbMain());
        db::Query q(ds->dbMain(), tr);
        q.setSql(QStringLiteral("SELECT LNAM, CENA1, EXPDAT FROM PRICES WHERE LSUPP=:L ORDER BY PRKEY"));
        q.setParam(QStringLiteral("L"), supplier);
        for (q.open(); !q.eof(); q.next())
            out << q.value(0).toString() + QLatin1Char('|') + q.value(1).value<Currency>().toPlainString() +
                       QLatin1Char('|') + q.value(2).toString();
        return out;
    }
    // The good file taken apart, `change` applied to its entries, put together again.
    QString remade(const char *name, const std::function<void(ZipEntries &)> &change) {
        ZipEntries entries = readZip(good);
        change(entries);
        const QString path = home.file(QString::fromLatin1(name));
        writeZip(path, entries);
        seed(path);
        return path;
    }
    QString written(const char *name, const QByteArray &bytes) {
        const QString path = home.file(QString::fromLatin1(name));
        {
            QFile f(path);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        seed(path);
        return path;
    }
    static QByteArray &entry(ZipEntries &entries, const char *name) {
        for (auto &[n, bytes] : entries)
            if (n == QLatin1String(name))
                return bytes;
        ADD_FAILURE() << "no entry " << name;
        static QByteArray none;
        return none;
    }
    static QByteArray goodBytes(const QString &path) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
    // A minimal .ods: content.xml holding one table of `rows` (table-row elements).
    QString ods(const char *name, const QByteArray &rowsXml) {
        const QByteArray content =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
            "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
            "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
            "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:spreadsheet>"
            "<table:table table:name=\"Лист1\">" +
            rowsXml + "</table:table></office:spreadsheet></office:body></office:document-content>";
        const QString path = home.file(QString::fromLatin1(name));
        writeZip(path, {{QStringLiteral("mimetype"), "application/vnd.oasis.opendocument.spreadsheet"},
                        {QStringLiteral("content.xml"), content}});
        seed(path);
        return path;
    }
    static QByteArray odsRow(const QByteArray &name, const QByteArray &price, const QByteArray &attrs = {}) {
        return "<table:table-row" + attrs + "><table:table-cell office:value-type=\"string\"><text:p>" +
               name +
               "</text:p></table:table-cell><table:table-cell office:value-type=\"float\" office:value=\"" +
               price + "\"/></table:table-row>";
    }
    // Expects the import of `file` to fail with a message containing `text`, the list unchanged.
    void expectRefused(const QString &file, const char *text, bool throughCalc = false) {
        SCOPED_TRACE(file.toStdString());
        try {
            import(file, throughCalc);
            ADD_FAILURE() << "imported";
        } catch (const std::exception &e) {
            EXPECT_TRUE(errorText(e).contains(QString::fromUtf8(text))) << errorText(e).toStdString();
        }
        EXPECT_EQ(rows(), before);
    }

    int supplier = 0;
    QString good;
    QStringList before;
    std::unique_ptr<BuiltInSpreadsheet> excel;
    std::unique_ptr<CalcSpreadsheet> calc;
};

const QByteArray SheetPart = "xl/worksheets/sheet1.xml";

// Letters that hardly compress: a text run the inflation limit lets through.
QByteArray noise(int size) {
    QByteArray b(size, ' ');
    quint32 x = 12345;
    for (char &c : b) {
        x = x * 1103515245u + 12345u;
        c = char('a' + (x >> 16) % 26);
    }
    return b;
}

TEST_F(HostileFiles, DamagedXlsxIsAClearErrorAndTheListStays) {
    const QByteArray bytes = goodBytes(good);
    struct Case {
        QString file;
        const char *text;
    };
    QByteArray flipped = bytes;
    for (double at : {0.3, 0.5, 0.7})
        flipped[qsizetype(flipped.size() * at)] = char(flipped[qsizetype(flipped.size() * at)] ^ 0x55);
    const Case cases[] = {
        {written("flipped.xlsx", flipped), "Файл повреждён: flipped.xlsx"},
        {written("cut.xlsx", bytes.left(bytes.size() * 2 / 3)), "cut.xlsx"},
        {remade("nostrings.xlsx",
                [](ZipEntries &e) {
                    std::erase_if(e, [](auto &p) { return p.first == "xl/sharedStrings.xml"; });
                }),
         "нет в таблице строк"},
        {remade("cutsheet.xlsx",
                [](ZipEntries &e) {
                    auto &s = entry(e, SheetPart);
                    s = s.left(s.size() / 2);
                }),
         "Файл повреждён: cutsheet.xlsx"},
        {remade("cutstyles.xlsx",
                [](ZipEntries &e) {
                    auto &s = entry(e, "xl/styles.xml");
                    s = s.left(s.size() / 2);
                }),
         "Файл повреждён: cutstyles.xlsx"},
        {remade("bomb.xlsx",
                [](ZipEntries &e) {
                    entry(e, SheetPart).replace("<sheetData>", "<sheetData>" + QByteArray(64 << 20, ' '));
                }),
         "разворачивается больше чем в 100 раз"},
        {remade("text.xlsx",
                [](ZipEntries &e) {
                    entry(e, SheetPart).replace("<sheetData>", "<sheetData>" + noise(2 << 20));
                }),
         "текст без разметки длиннее 1 МБ"},
        {remade("nan.xlsx",
                [](ZipEntries &e) {
                    entry(e, SheetPart).replace("<c r=\"B7\"><v>7</v>", "<c r=\"B7\"><v>NaN</v>");
                }),
         "число \"NaN\""},
        {remade("inf.xlsx",
                [](ZipEntries &e) {
                    entry(e, SheetPart).replace("<c r=\"B7\"><v>7</v>", "<c r=\"B7\"><v>1e999</v>");
                }),
         "число \"1e999\""},
        {written("empty.xlsx", {}), "empty.xlsx"},
    };
    for (const Case &c : cases)
        expectRefused(c.file, c.text);
}

TEST_F(HostileFiles, HugeDeclarationsCostNothingAndNegativePricesAreNoProducts) {
    // A dimension and one styled cell at the sheet's far corner, empty rows styled to the last
    // column: the stream reads past them, the rows are the good ones.
    const QString corner = remade("corner.xlsx", [](ZipEntries &e) {
        QByteArray &s = entry(e, SheetPart);
        s.replace("<sheetData>", "<dimension ref=\"A1:XFD1048576\"/><sheetData>");
        QByteArray far;
        for (int r = GoodRows + 1; r <= GoodRows + 400; ++r)
            far += QStringLiteral("<row r=\"%1\"><c r=\"XFD%1\" s=\"1\"/></row>").arg(r).toLatin1();
        s.replace("</sheetData>", far + "<row r=\"1048576\"><c r=\"XFD1048576\" s=\"1\"/></row></sheetData>");
    });
    EXPECT_EQ(import(corner).iRealRow, GoodRows);
    EXPECT_EQ(rows(), before);
    // Opened whole (the file step shows it), those 400 rows of 16384 places are over the limit.
    EXPECT_THROW(xl::readWorkbook(corner), SpreadsheetError);

    const QString negative = remade("negative.xlsx", [](ZipEntries &e) {
        entry(e, SheetPart).replace("<c r=\"B7\"><v>7</v>", "<c r=\"B7\"><v>-7</v>");
    });
    EXPECT_EQ(import(negative).iRealRow, GoodRows - 1);
    EXPECT_FALSE(rows().join(QLatin1Char(';')).contains(QStringLiteral("Товар 7|")));
}

TEST_F(HostileFiles, OdsRepeatsAreBoundedAndDamageIsAnError) {
    const QByteArray goodRows = odsRow("Бинт", "5") + odsRow("Вата", "7");
    // Repeats past the last used cell (an .ods sheet often ends so) cost nothing.
    const QString trailing =
        ods("trailing.ods",
            goodRows + "<table:table-row table:number-rows-repeated=\"1048574\">"
                       "<table:table-cell table:number-columns-repeated=\"16384\"/></table:table-row>");
    EXPECT_EQ(import(trailing).iRealRow, 2);
    before = rows();

    struct Case {
        QString file;
        const char *text;
    };
    const Case cases[] = {
        {ods("rows.ods", odsRow("Бинт", "5", " table:number-rows-repeated=\"1000000000\"")),
         "строка с данными повторена"},
        {ods("cells.ods",
             "<table:table-row table:number-rows-repeated=\"400\"><table:table-cell "
             "table:number-columns-repeated=\"99999999999\" office:value-type=\"float\" office:value=\"1\"/>"
             "</table:table-row>"),
         "больше 5000000 ячеек"},
        {ods("blanks.ods", "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>a<text:s "
                           "text:c=\"2000000000\"/>"
                           "</text:p></table:table-cell></table:table-row>"),
         "текст ячейки длиннее"},
        {ods("nan.ods", odsRow("Бинт", "NaN")), "число \"NaN\""},
        {remade("cut.ods",
                [&](ZipEntries &e) {
                    e = readZip(trailing);
                    auto &c = entry(e, "content.xml");
                    c = c.left(c.size() - 60);
                }),
         "Файл повреждён: cut.ods"},
    };
    for (const Case &c : cases)
        expectRefused(c.file, c.text);
}

// Through LibreOffice too: what the office would open as far as it goes is refused first.
TEST_F(HostileFiles, LibreOfficeIsNotHandedADamagedFile) {
    ASSERT_TRUE(CalcSpreadsheet::createAndConnect(nullptr, calc)) << "LibreOffice must run for these tests";
    const QString xls = home.file(QStringLiteral("good.xls"));
    ASSERT_TRUE(calc->openDocument(good));
    calc->saveAs(xls);
    calc->closeDocument(true);
    seed(xls);
    const QByteArray xlsBytes = goodBytes(xls);
    const QByteArray xlsxBytes = goodBytes(good);
    expectRefused(written("empty.ods", {}), "Файл пуст: empty.ods", true);
    expectRefused(written("cut.xlsx", xlsxBytes.left(xlsxBytes.size() / 2)), "Файл повреждён: cut.xlsx",
                  true);
    // A cut .xls: LibreOffice would read the rows before the cut. Both drivers refuse it.
    const QString cutXls = written("cut.xls", xlsBytes.left(xlsBytes.size() / 2));
    expectRefused(cutXls, "Файл повреждён: cut.xls", true);
    expectRefused(cutXls, "Файл повреждён: cut.xls", false);
    // Found by fuzzing: a root directory entry whose name claims 14 336 bytes.
    QByteArray longName = xlsBytes;
    const int sectorSize = 1 << qFromLittleEndian<quint16>(longName.constData() + 0x1E);
    const qsizetype dirAt =
        (qsizetype(qFromLittleEndian<quint32>(longName.constData() + 0x30)) + 1) * sectorSize;
    qToLittleEndian<quint16>(14336, longName.data() + dirAt + 0x40);
    expectRefused(written("longname.xls", longName), "Файл повреждён: longname.xls", false);
    // Found by fuzzing: a chain of FAT-listing sectors that returns to its own start made the
    // reader collect sectors without end (gigabytes from a 7 KB file). Damage, in no time.
    QByteArray loop = xlsBytes;
    qToLittleEndian<quint32>(0, loop.data() + 0x44);
    qToLittleEndian<quint32>(1, loop.data() + 0x48);
    qToLittleEndian<quint32>(0, loop.data() + sectorSize + sectorSize - 4);
    expectRefused(written("loop.xls", loop), "Файл повреждён: loop.xls", false);
    EXPECT_EQ(import(xls, true).iRealRow, GoodRows); // the good one still goes through

    EXPECT_EQ(import(xls, false).iRealRow, GoodRows);
}

} // namespace
