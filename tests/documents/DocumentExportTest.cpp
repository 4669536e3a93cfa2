// Orders and requests written by the built-in engine and read back from the .xlsx XML: every
// cell of the plan, the column switches, the total as the sum of the written amounts, automatic
// saving and its failures; the command-line tool's export and request import.
#include "ExportFixture.h"

#include "documents/DocumentExport.h"
#include "options/Options.h"
#include "spreadsheet/BuiltInSpreadsheet.h"
#include "store/StoredKeys.h"
#include "util/Errors.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <cmath>

using namespace kelbra;
using namespace kelbra::test;

namespace {

// Two lines of 1 x 0.125: each amount shows 0.13, so the total written must be 0.26.
const std::vector<LineSpec> kTwoLines = {
    {"Аспирин", "Байер", "1", "0.125", "007", "уп", "01.2027", "0.2"},
    {"Бинт", "Россия", "1", "0.125", "1E5", "шт", "", "0.3"},
};

// Fixture for the built-in engine: SetUp adds a connected spreadsheet engine to the store fixture,
// and each test exports through run and then reads the written .xlsx back.
class BuiltInExport : public ExportStore {
protected:
    void SetUp() override {
        ExportStore::SetUp();
        // ASSERT in SetUp stops the test when the engine cannot be made, so every test body can
        // dereference excel.
        ASSERT_TRUE(BuiltInSpreadsheet::createAndConnect(nullptr, excel));
    }
    // Opens the document afresh for each export, so it sees what makeDocument committed. An empty
    // out leaves the path to exportDocument: with automatic saving on it goes to the configured
    // folder, and for a shown request it is a file under the document's name.
    ExportResult run(DocKind kind, int key, const QString &out = QString()) {
        auto doc = Document::open(*ds, kind, key);
        return exportDocument(*doc, *excel, &ui, out);
    }
    // Maps a bare file name into the test's home folder.
    QString out(const QString &name) { return home.file(name); }
    std::unique_ptr<BuiltInSpreadsheet> excel;
};

// The texts of the row from column A up to its first empty cell, joined by "|".
QString headerRow(const ReadBackSheet &s, int row) {
    QStringList h;
    // Stops at the first empty cell or at the last column. A row holding "№", "Код", "", "Сумма"
    // gives "№|Код".
    for (int c = 1; c <= s.lastColumn() && !s.text(row, c).isEmpty(); ++c)
        h << s.text(row, c);
    return h.join(QLatin1Char('|'));
}

// The layout checked here: title in row 1, partners in rows 2 and 3, blank row 4, headers in row
// 5, lines from row 6, the total right after the last line, and the note two rows below the total.
TEST_F(BuiltInExport, AnOrderWithEveryColumnHoldsEveryCellOfThePlan) {
    // Switches on the expiry column, which shows as "Срок годн." in the header.
    setOption(key::OrderExportColumnPrefix + QStringLiteral("Срок годности"), options::boolText(true));
    const int key = makeDocument(DocKind::SupplierOrder, supplier, kTwoLines);
    const ExportResult r = run(DocKind::SupplierOrder, key, out(QStringLiteral("order.xlsx")));
    EXPECT_EQ(r.path, out(QStringLiteral("order.xlsx")));
    // A path given by the caller is never reported as automatic saving.
    EXPECT_FALSE(r.autoSaved);
    const ReadBackSheet s = readBack(r.path);

    EXPECT_EQ(s.name, QStringLiteral("Заказ поставщику"));
    EXPECT_EQ(s.text(1, 2), QStringLiteral("Заказ № 7-1 от 05.03.2026"));
    EXPECT_EQ(s.text(2, 1), QStringLiteral("Кому:"));
    EXPECT_EQ(s.text(2, 2), QStringLiteral("ЗАО Фарм: Юг\\Север; Адрес: тел.555-12-34"));
    EXPECT_EQ(s.text(3, 1), QStringLiteral("От кого:"));
    EXPECT_EQ(s.text(3, 2), ownerLineText);
    EXPECT_EQ(s.text(4, 1), QString());
    EXPECT_EQ(headerRow(s, 5), QStringLiteral("№|Код|Наименование|Е.и.|Производитель|Срок годн.|Кол-во|Цена "
                                              "отпускная|Сумма"));
    // The header's bottom line is index 2 of thick, checked on all nine columns.
    for (int c = 1; c <= 9; ++c)
        EXPECT_TRUE(s.cell(5, c) && s.cell(5, c)->thick[2])
            << "header column " << c << " needs a thick bottom line";

    EXPECT_EQ(s.number(6, 1), 1);
    EXPECT_EQ(s.text(6, 2), QStringLiteral("007"));
    ASSERT_TRUE(s.cell(6, 2));
    // The code is stored as text with the "@" format. Written as a number, "007" would lose its
    // zeros and "1E5" would become 100000.
    EXPECT_EQ(s.cell(6, 2)->numberFormat, QStringLiteral("@"));
    EXPECT_FALSE(s.cell(6, 2)->isNumber);
    EXPECT_EQ(s.text(6, 3), QStringLiteral("Аспирин"));
    EXPECT_EQ(s.text(6, 4), QStringLiteral("уп"));
    EXPECT_EQ(s.text(6, 5), QStringLiteral("Байер"));
    EXPECT_EQ(s.text(6, 6), QStringLiteral("01.2027"));
    EXPECT_EQ(s.number(6, 7), 1);
    EXPECT_EQ(s.number(6, 8), 0.125);
    // 1 x 0.125 = 0.125, which is written as the two-decimal amount 0.13.
    EXPECT_EQ(s.number(6, 9), 0.13);
    EXPECT_EQ(s.number(7, 1), 2);
    EXPECT_EQ(s.text(7, 2), QStringLiteral("1E5")); // a code, not the number 100000
    EXPECT_EQ(s.text(7, 6), QString());
    EXPECT_EQ(s.number(7, 9), 0.13);

    EXPECT_EQ(s.text(8, 1), QStringLiteral("Итого:"));
    // 0.13 + 0.13 = 0.26. Rounding the exact sum 0.25 would give 0.25, so the total is built from
    // the rounded cells.
    EXPECT_EQ(s.number(8, 9), 0.26) << "the total is the sum of the amounts written above it";
    for (int c = 1; c <= 9; ++c)
        EXPECT_TRUE(s.cell(8, c) && s.cell(8, c)->thick[1]) << "total row column " << c;
    // Only the total row gets the index-1 line; the last goods row does not.
    EXPECT_FALSE(s.cell(7, 1) && s.cell(7, 1)->thick[1]);
    EXPECT_EQ(s.text(10, 1), QStringLiteral("Примечание:"));
    EXPECT_EQ(s.text(10, 2), QStringLiteral("срочно"));
    // Row 9 stays empty, so the note in row 10 is the last row used.
    EXPECT_EQ(s.lastRow(), 10);

    // Widths in characters (the file adds the font's padding, under one character).
    for (const auto &[col, width] : {std::pair{3, 50.0}, {5, 40.0}, {6, 10.0}})
        EXPECT_NEAR(s.widths.at(col), width, 1.0) << "column " << col;
    // Column A gets no stored width, so widths has no entry for it.
    EXPECT_EQ(s.widths.count(1), 0u);

    // Reopened after the export: the stored purchase total matches the sheet, and the export
    // closed the document.
    auto doc = Document::open(*ds, DocKind::SupplierOrder, key);
    EXPECT_EQ(doc->totals().purchase, cur("0.26"));
    EXPECT_EQ(doc->docState(), DocState::Closed);
}

TEST_F(BuiltInExport, TheOrderColumnSwitchesAndTheProducerOption) {
    struct Case {
        const char *what;
        QStringList on;
        bool useProducer;
        QString headers;
        int totalRow; // 0: none
        int noteRow;
    };
    // Every order field, used by the case that switches the producer off through UseProducer
    // rather than through the column list.
    const QStringList all = priceOptions::orderExportFields();
    const Case cases[] = {
        // Two lines in rows 6 and 7: no total, the note three rows below the last line.
        {"only the name", L({"Наименование товара"}), true, QStringLiteral("Наименование"), 0, 10},
        {"producer option off", all, false,
         QStringLiteral("№|Код|Наименование|Е.и.|Срок годн.|Кол-во|Цена отпускная|Сумма"), 8, 10},
        {"producer and amount", L({"Производитель", "Сумма"}), true, QStringLiteral("Производитель|Сумма"), 8,
         10},
    };
    for (const Case &c : cases) {
        // Keeps only the listed order columns for this case.
        orderColumnsOnly(c.on);
        setOption(key::UseProducer, options::boolText(c.useProducer));
        const int key = makeDocument(DocKind::SupplierOrder, supplier, kTwoLines);
        const ReadBackSheet s =
            readBack(run(DocKind::SupplierOrder, key, out(QStringLiteral("o.xlsx"))).path);
        EXPECT_EQ(headerRow(s, 5), c.headers) << c.what;
        // One more column than separators. "Производитель|Сумма" gives 2.
        const int columns = int(c.headers.count(QLatin1Char('|'))) + 1;
        // At least two columns, because rows 2 and 3 write a label in A and its text in B even
        // when the table has a single column.
        EXPECT_EQ(s.lastColumn(), std::max(2, columns)) << c.what;
        bool anyTotal = false;
        for (const auto &[pos, cell] : s.cells)
            anyTotal = anyTotal || cell.text == QStringLiteral("Итого:");
        EXPECT_EQ(anyTotal, c.totalRow != 0) << c.what;
        // The total's amount sits in the table's last column. The "only the name" case has no
        // "Сумма" column and writes no total row.
        if (c.totalRow) {
            EXPECT_EQ(s.text(c.totalRow, 1), QStringLiteral("Итого:")) << c.what;
            EXPECT_EQ(s.number(c.totalRow, columns), 0.26) << c.what;
        }
        EXPECT_EQ(s.text(c.noteRow, 1), QStringLiteral("Примечание:")) << c.what;
        EXPECT_EQ(s.lastRow(), c.noteRow) << c.what;
    }
}

TEST_F(BuiltInExport, ARequestHasItsFixedColumnsWithTheSalesPrice) {
    setOption(key::UseProducer, options::boolText(false)); // requests keep the producer anyway
    orderColumnsOnly({});
    const int key = makeDocument(DocKind::CustomerRequest, customer, kTwoLines);
    const ReadBackSheet s = readBack(run(DocKind::CustomerRequest, key, out(QStringLiteral("r.xlsx"))).path);
    EXPECT_EQ(s.name, QStringLiteral("Заказ покупателя"));
    EXPECT_EQ(s.text(2, 1), QStringLiteral("Покупатель:"));
    EXPECT_EQ(s.text(2, 2), QStringLiteral("Аптека №5"));
    EXPECT_EQ(s.text(3, 1), QStringLiteral("Продавец:"));
    // A request has a fixed set of six columns whatever the order options say: no code, unit or
    // expiry.
    EXPECT_EQ(headerRow(s, 5), QStringLiteral("№|Наименование|Производитель|Кол-во|Цена|Сумма"));
    // Column 5 is the sales price from the spec's last field (0.2), not the 0.125 purchase price.
    // The amount is 1 x 0.2.
    EXPECT_EQ(s.number(6, 5), 0.2);
    EXPECT_EQ(s.number(6, 6), 0.2);
    EXPECT_EQ(s.number(7, 6), 0.3);
    EXPECT_EQ(s.text(8, 1), QStringLiteral("Итого:"));
    // 0.2 + 0.3 = 0.5.
    EXPECT_EQ(s.number(8, 6), 0.5);
    EXPECT_EQ(s.lastRow(), 8) << "no note under a request";
    EXPECT_NEAR(s.widths.at(1), 15, 1);
    // After a successful export prn reads 1; the failure tests show 0.
    EXPECT_EQ(prn(key), 1);
}

TEST_F(BuiltInExport, ADocumentWithoutLinesHasItsHeadersAndATotalOfZero) {
    for (DocKind kind : {DocKind::SupplierOrder, DocKind::CustomerRequest}) {
        // An empty line list: the total comes straight after the headers, in row 6.
        const int key = makeDocument(kind, kind == DocKind::SupplierOrder ? supplier : customer, {});
        const ReadBackSheet s = readBack(run(kind, key, out(QStringLiteral("empty.xlsx"))).path);
        // Orders without the expiry option put "Сумма" in column 8; requests put it in column 6.
        const int amountCol = kind == DocKind::SupplierOrder ? 8 : 6;
        EXPECT_EQ(s.text(5, amountCol), QStringLiteral("Сумма"));
        EXPECT_EQ(s.text(6, 1), QStringLiteral("Итого:"));
        EXPECT_EQ(s.number(6, amountCol), 0.0);
        // Only an order has a note, two rows under the total. A request leaves row 8 empty.
        EXPECT_EQ(s.text(8, 1), kind == DocKind::SupplierOrder ? QStringLiteral("Примечание:") : QString());
    }
}

TEST_F(BuiltInExport, AutomaticSavingBlanksColonsSlashesAndBackslashesAndReportsTheFile) {
    const QString folder = home.file(QStringLiteral("Заказы"));
    QDir().mkpath(folder);
    setOption(key::OrderAutoSave, options::boolText(true));
    setOption(key::OrderAutoSaveFolder, folder);
    // Gives the partner a colon, a backslash and a slash so the file name has to blank all three.
    exec(QStringLiteral("UPDATE PARTS SET LNAM=:N WHERE PRKEY=:K"),
         {{QStringLiteral("N"), QStringLiteral("ЗАО Фарм: Юг\\Север/Запад")},
          {QStringLiteral("K"), supplier}});
    const int key = makeDocument(DocKind::SupplierOrder, supplier, kTwoLines, QStringLiteral("12:3\\4/2026"));
    const ExportResult r = run(DocKind::SupplierOrder, key);
    // Worked name: "ЗАО Фарм: Юг\Север/Запад" becomes "ЗАО Фарм  Юг Север Запад" (the colon turns
    // into a second blank), and the number "12:3\4/2026" becomes "12 3 4 2026". Then come "от",
    // the owner, "Заказ №", the number and "от" with the date.
    const QString name =
        QStringLiteral("ЗАО Фарм  Юг Север Запад от ООО Ромашка Заказ № 12 3 4 2026 от 05.03.2026.xlsx");
    EXPECT_TRUE(r.autoSaved);
    EXPECT_EQ(r.path, QDir(folder).filePath(name));
    EXPECT_TRUE(QFileInfo::exists(r.path));
    EXPECT_EQ(readBack(r.path).number(8, 8), 0.26);
    ASSERT_FALSE(ui.log.empty());
    // The success report separates its parts with "\r\r" and shows the folder with native
    // separators.
    EXPECT_EQ(ui.log.back().text, QStringLiteral("Документ:\r\r") + name +
                                      QStringLiteral("\r\rуспешно сохранен в папке:\r\r") +
                                      QDir::toNativeSeparators(folder));
    EXPECT_EQ(prn(key), 1);
}

TEST_F(BuiltInExport, FailuresLeaveTheDocumentAsItWas) {
    const int key = makeDocument(DocKind::SupplierOrder, supplier, kTwoLines);
    setOption(key::OrderAutoSave, options::boolText(true));
    const QString missing = home.file(QStringLiteral("нет такой папки"));
    setOption(key::OrderAutoSaveFolder, missing);
    {
        auto doc = Document::open(*ds, DocKind::SupplierOrder, key);
        try {
            // No path is given and automatic saving points at a missing folder. The export raises
            // a UserError that names the folder and does not create it.
            exportDocument(*doc, *excel, &ui);
            ADD_FAILURE() << "a missing folder must fail the export";
        } catch (const UserError &e) {
            EXPECT_TRUE(e.message().contains(QDir::toNativeSeparators(missing))) << e.message().toStdString();
        }
        EXPECT_EQ(doc->docState(), DocState::Open);
        EXPECT_FALSE(QFileInfo::exists(missing));

        // A program that gives no document.
        BuiltInSpreadsheet switchedOff(nullptr);
        try {
            exportDocument(*doc, switchedOff, &ui, out(QStringLiteral("x.xlsx")));
            ADD_FAILURE() << "no document, no export";
        } catch (const UserError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Не могу создать документ. :("));
        }
        EXPECT_FALSE(QFileInfo::exists(out(QStringLiteral("x.xlsx"))));
        EXPECT_EQ(doc->docState(), DocState::Open);

        // A file the program cannot write: said in Russian alone.
        try {
            // A path inside the missing folder: the engine's write fails and only the Russian
            // message reaches the user.
            exportDocument(*doc, *excel, &ui, missing + QStringLiteral("/x.xlsx"));
            ADD_FAILURE() << "an unwritable path must fail the export";
        } catch (const UserError &e) {
            EXPECT_EQ(e.message(),
                      QStringLiteral("Документ не экспортирован: Не удалось создать файл %1/x.xlsx: "
                                     "папка не существует")
                          .arg(missing));
        }
        EXPECT_EQ(doc->docState(), DocState::Open);
        // The workbook left after the failed write is no longer loaded in the engine.
        EXPECT_FALSE(excel->docLoaded()) << "the partly written workbook is closed";
    }
    // None of the three failures marked the document or logged a success report.
    EXPECT_EQ(prn(key), 0);
    EXPECT_TRUE(ui.log.empty()) << "no success report after a failure";
}

TEST_F(BuiltInExport, AShownDocumentIsWrittenForTheViewerUnderItsName) {
    const int key = makeDocument(DocKind::CustomerRequest, customer, kTwoLines, QStringLiteral("7/1"));
    const ExportResult r = run(DocKind::CustomerRequest, key);
    EXPECT_FALSE(r.autoSaved);
    // Without automatic saving a request is still written to a file named like the automatic one,
    // with "/" blanked. The cell keeps "7/1".
    EXPECT_EQ(QFileInfo(r.path).fileName(),
              QStringLiteral("Аптека №5 от ООО Ромашка Заказ № 7 1 от 05.03.2026.xlsx"));
    EXPECT_EQ(readBack(r.path).text(1, 2), QStringLiteral("Заказ № 7/1 от 05.03.2026"));
    // Removes the folder the viewer's file was written to.
    QDir(QFileInfo(r.path).absolutePath()).removeRecursively();
    EXPECT_EQ(prn(key), 1);
}

// --- the command-line tool ---

struct CliRun {
    // Stays -1 with empty output when the tool does not finish within the wait.
    int rc = -1;
    QString out, err;
};

class CliExport : public ExportStore {
protected:
    CliRun cli(const QStringList &args) {
        // Drops the session before the tool runs and reconnects afterwards, so the test's later
        // reads see what the tool committed.
        ds.reset(); // the tool opens the store itself
        QProcess p;
        p.start(QStringLiteral(KELBRA_CLI), QStringList{QStringLiteral("--home"), home.path()} + args);
        CliRun r;
        // Waits up to 120 seconds; on a timeout r keeps its defaults.
        if (p.waitForFinished(120000)) {
            r.rc = p.exitCode();
            r.out = QString::fromUtf8(p.readAllStandardOutput());
            r.err = QString::fromUtf8(p.readAllStandardError());
        }
        ds = std::make_unique<StoreSession>();
        ds->connect(storePath);
        return r;
    }
    // Builds the common arguments: the command, the store path and the document key.
    QStringList db(const char *cmd, int key) {
        return {QString::fromLatin1(cmd), QStringLiteral("--db"), storePath, QStringLiteral("--key"),
                QString::number(key)};
    }
};

TEST_F(CliExport, ExportWritesTheFileAndClosesTheDocument) {
    const int order = makeDocument(DocKind::SupplierOrder, supplier, kTwoLines);
    const int request = makeDocument(DocKind::CustomerRequest, customer, kTwoLines);
    const QString path = home.file(QStringLiteral("cli.xlsx"));
    const CliRun r =
        cli(db("export", order) +
            QStringList{QStringLiteral("--driver"), QStringLiteral("excel"), QStringLiteral("--out"), path});
    ASSERT_EQ(r.rc, 0) << r.err.toStdString();
    // On success the tool prints only the written path and a newline.
    EXPECT_EQ(r.out, path + QStringLiteral("\n"));
    EXPECT_EQ(readBack(path).number(8, 8), 0.26);
    EXPECT_EQ(prn(order), 1);

    const CliRun noOut =
        cli(db("export", request) + QStringList{QStringLiteral("--driver"), QStringLiteral("excel")});
    // Exit code 2 when a request has no --out, since requests have no automatic saving.
    EXPECT_EQ(noOut.rc, 2) << "a request is never saved automatically";
    EXPECT_EQ(prn(request), 0);
}

// A folder the file cannot be made in: the tool says so in Russian and nothing else reaches
// its standard error (the spreadsheet library's own English complaint included).
TEST_F(CliExport, AFileThatCannotBeMadeIsSaidInRussianOnly) {
    const int order = makeDocument(DocKind::SupplierOrder, supplier, kTwoLines);
    const QString path = home.file(QStringLiteral("нет такой папки/cli.xlsx"));
    const CliRun r =
        cli(db("export", order) +
            QStringList{QStringLiteral("--driver"), QStringLiteral("excel"), QStringLiteral("--out"), path});
    // Exit code 1, and stderr holds the single Russian line checked below.
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.err,
              QStringLiteral("Документ не экспортирован: Не удалось создать файл %1: папка не существует\n")
                  .arg(path));
    EXPECT_EQ(prn(order), 0);
}

// A document whose partner is gone could not be closed after the export: the tool refuses it
// with the editor's warning before any file is made, and the document stays open.
TEST_F(CliExport, ADocumentWithoutPartnerIsRefusedBeforeAnyFileIsMade) {
    const int order = makeDocument(DocKind::SupplierOrder, supplier, kTwoLines);
    // Clears the document's partner in the store.
    exec(QStringLiteral("UPDATE OPER SET LPART=0 WHERE PRKEY=:K"), {{QStringLiteral("K"), order}});
    const QString path = home.file(QStringLiteral("cli.xlsx"));
    const CliRun r =
        cli(db("export", order) +
            QStringList{QStringLiteral("--driver"), QStringLiteral("excel"), QStringLiteral("--out"), path});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.err, QStringLiteral("Не указан партнер!\n"));
    EXPECT_EQ(r.out, QString());
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(prn(order), 0);
}

TEST_F(CliExport, ImportRequestWritesThePartnerAndPrintsTheLines) {
    auto doc = Document::create(*ds, DocKind::CustomerRequest);
    doc->setPartner(customer);
    doc->save();
    const int key = doc->key();
    doc.reset();
    // Clears the partner after saving, so the request is left without one before the import.
    exec(QStringLiteral("UPDATE OPER SET LPART=0 WHERE PRKEY=:K"), {{QStringLiteral("K"), key}});
    const QString file = writeRequestFile(home.file(QStringLiteral("zayavka.xlsx")));

    // With no column mapping stored for the partner, the import fails naming the missing name
    // field and writes no lines.
    const CliRun unmapped = cli(db("import-request", key) +
                                QStringList{QStringLiteral("--partner"), QString::number(customer), file});
    EXPECT_EQ(unmapped.rc, 1);
    EXPECT_TRUE(unmapped.err.contains(QStringLiteral("Наименование товара"))) << unmapped.err.toStdString();
    EXPECT_EQ(lineCount(key), 0);

    // Stores three mapping entries for the customer through the tool's partner command. Each run
    // must exit with 0.
    for (auto [k, v] : {std::pair{1, "a"}, {2, "B"}, {3, "3"}})
        EXPECT_EQ(cli({QStringLiteral("partner"), QStringLiteral("--db"), storePath, QStringLiteral("--key"),
                       QString::number(customer), QStringLiteral("set"), key::mappingCell(1, k),
                       QString::fromLatin1(v)})
                      .rc,
                  0);
    // The second run gives no --partner; the last check shows the request ends up with the
    // customer as partner.
    const CliRun r = cli(db("import-request", key) +
                         QStringList{QStringLiteral("--driver"), QStringLiteral("excel"), file});
    ASSERT_EQ(r.rc, 0) << r.err.toStdString();
    const QStringList printed = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The file yields five lines, one printed per line and tab-separated into four fields.
    ASSERT_EQ(printed.size(), 5) << r.out.toStdString();
    const QStringList first = printed[0].split(QLatin1Char('\t'));
    ASSERT_EQ(first.size(), 4);
    EXPECT_EQ(first.mid(1, 2), L({"Аспирин", "Байер"}));
    // The quantity may be printed with a decimal comma, so it is turned into a dot before it is
    // compared with 5.
    EXPECT_EQ(QString(first[3]).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(), 5.0);
    EXPECT_EQ(lineCount(key), 5);
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT LPART FROM OPER WHERE PRKEY=:K"), {{QStringLiteral("K"), key}}).toInt(),
        customer);
}

} // namespace
