/*
 * Test fixture for export tests, built on PriceStore. SetUp fills the owner record (PRKEY=0) with
 * company details and the matching expected owner line, then adds a supplier and a customer.
 * makeDocument saves a document of a given kind, then adds its lines. The small helpers write
 * store options and read back PRN and line counts. writeRequestFile builds a spreadsheet of
 * request rows for import tests. Everything except writeRequestFile relies on the store prepared
 * by SetUp.
 */
#include "ExportFixture.h"

#include "options/Options.h"
#include "spreadsheet/ExcelObjects.h"
#include "store/StoredKeys.h"

namespace kelbra::test {

void ExportStore::SetUp() {
    PriceStore::SetUp();
    // OKPO, NUMS and SER left empty: their pieces must be left out of the owner line.
    exec(QStringLiteral(
        "UPDATE PARTS SET LNAM='ООО Ромашка', ADDRESS='ул. Ленина, 1', INBANK='Сбербанк', "
        "CITY='Москва', RS='40702810', MFO='044525', INDN='7701234567', EMAIL='zakaz@romashka.ru' "
        "WHERE PRKEY=0"));
    // Expected owner text joins only the filled fields, each with its label, separated by "; ".
    ownerLineText =
        QStringLiteral("ООО Ромашка; Адрес: ул. Ленина, 1; Банк Сбербанк города Москва; Р/С: 40702810; "
                       "МФО 044525; Инд.налог.номер: 7701234567; e-mail: zakaz@romashka.ru");
    supplier = addSupplier(QStringLiteral("ЗАО Фарм: Юг\\Север"));
    exec(QStringLiteral("UPDATE PARTS SET TEL='555-12-34' WHERE PRKEY=:K"),
         {{QStringLiteral("K"), supplier}});
    customer = addSupplier(QStringLiteral("Аптека №5"));
    // UseProducer is switched on for every test in this fixture.
    setOption(key::UseProducer, options::boolText(true));
}

int ExportStore::makeDocument(DocKind kind, int partner, const std::vector<LineSpec> &lines,
                              const QString &number) {
    // The document is saved first because its lines are attached by the key it gets on save.
    auto doc = Document::create(*ds, kind);
    doc->setPartner(partner);
    doc->setNumber(number);
    doc->setDate(QDateTime(QDate(2026, 3, 5), QTime(10, 0)));
    doc->setComment(QStringLiteral("срочно"));
    doc->save();
    const int key = doc->key();
    // The document object is released once its key is read; from here on, lines refer to the
    // document only by key.
    doc.reset();
    for (const LineSpec &l : lines) {
        const int line = addDocumentLine(*ds, key, QString::fromUtf8(l.name), QString::fromUtf8(l.producer),
                                         cur(l.kol), cur(l.cena));
        // addDocumentLine sets only name, producer, quantity and price, so code, unit, expiry and
        // PCENA are written by a direct UPDATE. A zero pcena is stored as NULL.
        exec(QStringLiteral("UPDATE DETAIL SET SKOD=:S, EI=:E, EXPDAT=:X, PCENA=:P WHERE PRKEY=:K"),
             {{QStringLiteral("S"), QString::fromUtf8(l.code)},
              {QStringLiteral("E"), QString::fromUtf8(l.unit)},
              {QStringLiteral("X"), QString::fromUtf8(l.expiry)},
              {QStringLiteral("P"), l.pcena ? QVariant::fromValue(cur(l.pcena)) : QVariant()},
              {QStringLiteral("K"), line}});
    }
    return key;
}

void ExportStore::setOption(const QString &key, const QString &value) {
    options::writeStoreOption(*ds, key, value);
}

// Enables each order export column whose caption is in the list and disables all others, so an
// empty list turns every column off.
void ExportStore::orderColumnsOnly(const QStringList &captions) {
    for (const QString &c : priceOptions::orderExportFields())
        setOption(key::OrderExportColumnPrefix + c, options::boolText(captions.contains(c)));
}

int ExportStore::prn(int key) {
    // If no row matches, the null result converts to 0.
    return scalar(QStringLiteral("SELECT PRN FROM OPER WHERE PRKEY=:K"), {{QStringLiteral("K"), key}})
        .toInt();
}

int ExportStore::lineCount(int key) {
    return scalar(QStringLiteral("SELECT COUNT(*) FROM DETAIL WHERE LKOP=:K"), {{QStringLiteral("K"), key}})
        .toInt();
}

QString writeRequestFile(const QString &path) {
    xl::Application app = xl::Application::create();
    xl::Workbook book = app.Workbooks().add();
    xl::Worksheet s = book.activeSheet();
    struct Row {
        int row;
        QVariant name, producer, kol;
    };
    // The rows cover a text header, numeric and text quantities, doubled quotes, an empty
    // producer, zero, padded text, a decimal comma, a negative value, and a row placed after a
    // long empty gap.
    const Row rows[] = {
        {1, QStringLiteral("Наименование"), QStringLiteral("Производитель"), QStringLiteral("Кол-во")},
        {2, QStringLiteral("Аспирин"), QStringLiteral("Байер"), 5},
        {3, QStringLiteral("\"Цитрамон \"\"Экстра\"\"\""), QStringLiteral("\"Фарм\""), QStringLiteral("3")},
        {4, QStringLiteral("Бинт | стерильный"), QVariant(), 2},
        {5, QStringLiteral("Вата"), QVariant(), 0},
        {6, QStringLiteral("  Йод  "), QStringLiteral(" Россия "), QStringLiteral("1,5")},
        {7, QStringLiteral("Возврат"), QVariant(), -2},
        // rows 8..107 empty
        {108, QStringLiteral("После пропуска"), QVariant(), 4},
    };
    for (const Row &r : rows) {
        s.cells(r.row, 1).setValue(r.name);
        s.cells(r.row, 2).setValue(r.producer);
        s.cells(r.row, 3).setValue(r.kol);
    }
    book.saveAs(path, xl::xlOpenXMLWorkbook);
    // The book is closed without saving again, and Excel quits so the written file is released.
    book.close(false);
    app.Quit();
    return path;
}

} // namespace kelbra::test
