// The printed forms written as PDF on a real store and read back with pdftotext: what each form
// prints of the title, the parties, the columns, the lines, the total and the note; the owner
// and address rules; page breaks of a long order; a document whose partner row is gone; and the
// command-line tool's print.
#include "ExportFixture.h"
#include "PdfText.h"

#include "options/Options.h"
#include "prices/PriceList.h"
#include "reports/AmountInWords.h"
#include "reports/DocumentReports.h"
#include "store/StoredKeys.h"

#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>

using namespace kelbra;
using namespace kelbra::test;

namespace {

// Builds one QGuiApplication for the whole test process and returns it on every later call; it is
// never deleted. Qt requires argc and argv to stay valid for as long as the application lives,
// which is why they are static too.
QGuiApplication &guiApp() {
    static int argc = 1;
    static char name[] = "reports_tests";
    static char *argv[] = {name, nullptr};
    static QGuiApplication *a = new QGuiApplication(argc, argv);
    return *a;
}

// Two lines of 1 x 0.125: each amount rounds to 0.13, and the total must be their sum.
const std::vector<LineSpec> kOrderLines = {
    {"Бинт стерильный", "Фарм", "1", "0.125", "B-7", "шт"},
    {"Аспирин", "Байер", "2", "10.5", "A-1", "уп"},
    {"Бинт эластичный", "Фарм", "1", "0.125", "B-8", "шт"},
};

// Adds to the ExportStore fixture a GUI application, created before the store is set up, and a
// helper that prints a document and reads the PDF back.
class PrintedForms : public ExportStore {
protected:
    void SetUp() override {
        guiApp();
        ExportStore::SetUp();
    }
    // Each call writes to a new file (form1.pdf, form2.pdf, …) because m_files is pre-incremented,
    // so a test that prints twice never reads a stale file.
    PdfPages print(int key) {
        const QString path = home.file(QStringLiteral("form%1.pdf").arg(++m_files));
        writeDocumentPdf(*ds, key, path);
        return readPdf(path);
    }
    // Counts the PDFs this test has printed. It starts at 0, so the first file is form1.pdf.
    int m_files = 0;
};

// kOrderLines are stored as B-7, A-1, B-8, but the order prints them by name: Аспирин, then both
// bandages. Worked total: 21,00 + 0,13 + 0,13 = 21,26, the sum of the rounded amounts. Rounding
// the raw sum 21,25 would not give this figure.
TEST_F(PrintedForms, OrderWithProducerPrintsTitlePartiesColumnsLinesTotalAndNote) {
    const int key = makeDocument(DocKind::SupplierOrder, supplier, kOrderLines);
    const PdfPages pdf = print(key);
    ASSERT_EQ(pdf.pages.size(), 1u);
    EXPECT_TRUE(pdf.has(QStringLiteral("Заказ № 7-1 от 05.03.2026")));
    // The doubled backslash is the C++ escape for the single backslash in the supplier's printed
    // name.
    EXPECT_TRUE(pdf.has(QStringLiteral("Кому: ЗАО Фарм: Юг\\Север")));
    // The supplier has a phone and no address.
    EXPECT_EQ(pdf.linesWith(QStringLiteral("Адрес:")).value(0), QStringLiteral("Адрес: тел.555-12-34"));
    EXPECT_TRUE(pdf.has(QStringLiteral("От кого: ООО Ромашка")));
    // The owner card of the fixture: no phone, no OKPO, NUMS or SER.
    EXPECT_TRUE(pdf.has(QStringLiteral("Адрес: ул. Ленина, 1 e-mail: zakaz@romashka.ru")));
    EXPECT_TRUE(pdf.has(QStringLiteral("Банк Сбербанк города Москва Р/С: 40702810 МФО 044525")));
    EXPECT_TRUE(pdf.has(QStringLiteral("Инд.налог.номер: 7701234567")));
    // The fixture's owner has no certificate number or series, so neither caption may appear.
    EXPECT_FALSE(pdf.has(QStringLiteral("Номер свидетельства")));
    EXPECT_FALSE(pdf.has(QStringLiteral("Серия")));
    EXPECT_TRUE(pdf.has(QStringLiteral("№ Код Наименование Е.и. Производитель Кол-во Цена отпуск. Сумма")));
    // By name, each line with its number, code, name, unit, producer, quantity, price, amount.
    EXPECT_TRUE(pdf.has(QStringLiteral("1 A-1 Аспирин уп Байер 2 10,50 21,00")));
    EXPECT_TRUE(pdf.has(QStringLiteral("2 B-7 Бинт стерильный шт Фарм 1 0,125 0,13")));
    EXPECT_TRUE(pdf.has(QStringLiteral("3 B-8 Бинт эластичный шт Фарм 1 0,125 0,13")));
    EXPECT_TRUE(pdf.has(QStringLiteral("Итого: 21,26")));
    EXPECT_TRUE(pdf.has(QStringLiteral("Примечание: срочно")));
    EXPECT_TRUE(pdf.has(QStringLiteral("Стр. 1 из 1")));
}

// Paper writes numbers as the screens do: thousands grouped, prices with two decimals (more only
// where they have them), quantities without trailing zeros.
TEST_F(PrintedForms, AmountsAndQuantitiesArePrintedInTheOneNumberFormat) {
    const int key = makeDocument(DocKind::SupplierOrder, supplier,
                                 {{"Тонометр", "Omron", "1500", "1234.5", "T-1", "шт"},
                                  {"Шприц", "Фарм", "2.5", "0.1299", "S-1", "уп"}});
    const PdfPages pdf = print(key);
    ASSERT_EQ(pdf.pages.size(), 1u);
    // On failure, dumps the first page's text to show what was printed.
    EXPECT_TRUE(pdf.has(QStringLiteral("2 S-1 Шприц уп Фарм 2,5 0,1299 0,32")))
        << pdf.pages[0].join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(pdf.has(QStringLiteral("1 T-1 Тонометр шт Omron 1 500 1 234,50 1 851 750,00")));
    EXPECT_TRUE(pdf.has(QStringLiteral("Итого: 1 851 750,32")));
}

TEST_F(PrintedForms, OrderWithoutProducerLeavesTheProducerOut) {
    // Turns the producer column off in the store options before the document is made.
    setOption(key::UseProducer, options::boolText(false));
    const int key = makeDocument(DocKind::SupplierOrder, supplier, kOrderLines);
    const PdfPages pdf = print(key);
    // The price caption in this header reads differently from the one in the header with the
    // producer column.
    EXPECT_TRUE(pdf.has(QStringLiteral("№ Код Наименование Е.и. Кол-во Цена отпускн Сумма")));
    EXPECT_TRUE(pdf.has(QStringLiteral("1 A-1 Аспирин уп 2 10,50 21,00")));
    EXPECT_TRUE(pdf.has(QStringLiteral("3 B-8 Бинт эластичный шт 1 0,125 0,13")));
    // The producer's name must appear nowhere on the page, not only in the table.
    EXPECT_FALSE(pdf.has(QStringLiteral("Байер")));
    EXPECT_TRUE(pdf.has(QStringLiteral("Итого: 21,26")));
    EXPECT_TRUE(pdf.has(QStringLiteral("Примечание: срочно")));
}

// Unlike an order, a request keeps store order: Цитрамон first, Аспирин second. There is no owner
// block and no total.
TEST_F(PrintedForms, RequestPrintsItsLinesInStoreOrderWithTheOrderNotes) {
    const int key = makeDocument(DocKind::CustomerRequest, customer,
                                 {{"Цитрамон", "Фарм", "3", "12"}, {"Аспирин", "Байер", "5", "10"}});
    const QString note = requestOrderNote(Currency::fromInt(5), QStringLiteral("Аспирин"),
                                          QStringLiteral("Юг"), QDate(2026, 3, 6));
    // Stores the note built by requestOrderNote in the EI field of the Аспирин line of this
    // document only. The :E and :K placeholders are bound by name.
    exec(QStringLiteral("UPDATE DETAIL SET EI=:E WHERE LKOP=:K AND LNAM='Аспирин'"),
         {{QStringLiteral("E"), note}, {QStringLiteral("K"), key}});
    const PdfPages pdf = print(key);
    EXPECT_TRUE(pdf.has(QStringLiteral("Заявка № 7-1 от 05.03.2026")));
    EXPECT_TRUE(pdf.has(QStringLiteral("От кого: Аптека №5")));
    // A request prints " тел." even without a phone, for it to be written in.
    EXPECT_EQ(pdf.linesWith(QStringLiteral("Адрес:")), QStringList{QStringLiteral("Адрес: тел.")});
    EXPECT_TRUE(pdf.has(QStringLiteral("№ Наименование Производитель Кол-во Заказано ...")));
    // Not ordered yet: nothing after the quantity.
    EXPECT_EQ(pdf.linesWith(QStringLiteral("Цитрамон")), QStringList{QStringLiteral("1 Цитрамон Фарм 3")});
    EXPECT_EQ(pdf.linesWith(QStringLiteral("Аспирин Байер")),
              QStringList{QStringLiteral("2 Аспирин Байер 5 ") + note.simplified()});
    EXPECT_TRUE(pdf.has(QStringLiteral("Примечание: срочно")));
    EXPECT_FALSE(pdf.has(QStringLiteral("Итого")));
    EXPECT_FALSE(pdf.has(QStringLiteral("Ромашка"))); // no owner on requests
}

TEST_F(PrintedForms, AnOwnerPhoneWithoutAnAddressPrintsNoAddressLine) {
    // Leaves the owner row (PRKEY 0) with only a phone. Its address, bank and INN are empty.
    exec(QStringLiteral("UPDATE PARTS SET ADDRESS='', TEL='111-22-33', INBANK='', INDN='' WHERE PRKEY=0"));
    const int key = makeDocument(DocKind::SupplierOrder, supplier, kOrderLines);
    const PdfPages pdf = print(key);
    EXPECT_TRUE(pdf.has(QStringLiteral("От кого: ООО Ромашка")));
    EXPECT_FALSE(pdf.has(QStringLiteral("111-22-33")));
    EXPECT_FALSE(pdf.has(QStringLiteral("Банк")));
    // One address line only. The owner's phone is not enough to print an owner address line.
    EXPECT_EQ(pdf.linesWith(QStringLiteral("Адрес:")).size(), 1); // the supplier's only

    // A card holding just a name and a phone yields exactly one detail line, and that line is
    // empty.
    OwnerCard card;
    card.name = QStringLiteral("ООО");
    card.phone = QStringLiteral("111");
    const QStringList details = ownerDetails(card);
    EXPECT_EQ(details, QStringList{QString()}) << "the certificate line stays, empty";
}

// 120 lines of quantity 1 at price 2, so the total is 240,00. Names are zero-padded ("Товар 001" …
// "Товар 120"), so sorting by name matches sorting by number.
TEST_F(PrintedForms, ALongOrderBreaksBetweenWholeLinesAndRepeatsTheColumnHeader) {
    std::vector<QByteArray> names;
    for (int i = 1; i <= 120; ++i)
        names.push_back(QStringLiteral("Товар %1").arg(i, 3, 10, QLatin1Char('0')).toUtf8() +
                        // every tenth name wraps over several lines of its cell
                        (i % 10 == 0
                             ? QByteArray(" с очень длинным названием, которое не помещается в одну строку")
                             : QByteArray()));
    // Each LineSpec keeps a pointer into names, so names must not change while lines is in use.
    std::vector<LineSpec> lines;
    for (const QByteArray &n : names)
        lines.push_back({n.constData(), "Фарм", "1", "2"});
    const int key = makeDocument(DocKind::SupplierOrder, supplier, lines);
    const PdfPages pdf = print(key);

    const int pages = int(pdf.pages.size());
    ASSERT_GE(pages, 3);
    // Captures the row number and the product number. Because of the zero padding, the two must be
    // equal on every row.
    const QRegularExpression lineRow(QStringLiteral("^(\\d+) Товар (\\d{3})"));
    // Runs across all pages, so it checks that numbering continues from page to page rather than
    // restarting.
    int expected = 1;
    for (int p = 0; p < pages; ++p) {
        const QStringList &page = pdf.pages[size_t(p)];
        // The column header is repeated exactly once on every page.
        EXPECT_EQ(
            page.count(QStringLiteral("№ Код Наименование Е.и. Производитель Кол-во Цена отпуск. Сумма")), 1)
            << "page " << p + 1;
        EXPECT_EQ(page.count(QStringLiteral("Стр. %1 из %2").arg(p + 1).arg(pages)), 1) << "page " << p + 1;
        // The document title appears on the first page only.
        EXPECT_EQ(page.filter(QStringLiteral("Заказ №")).size(), p == 0 ? 1 : 0);
        int onPage = 0;
        for (const QString &l : page) {
            const auto m = lineRow.match(l);
            if (!m.hasMatch())
                continue;
            // Numbered in order, each number on the line of its own product.
            EXPECT_EQ(m.captured(1).toInt(), expected) << l.toStdString();
            EXPECT_EQ(m.captured(2).toInt(), expected) << l.toStdString();
            ++expected;
            ++onPage;
        }
        // Only the last page may hold no line: the total, its words and the signatures moved on
        // together when they no longer fitted under the last line.
        if (p + 1 < pages || !page.contains(QStringLiteral("Итого: 240,00"))) {
            EXPECT_GT(onPage, 0) << "page " << p + 1;
        }
        // A wrapped name ends on the page its line starts on.
        const int starts = page.filter(QStringLiteral("с очень длинным")).size();
        EXPECT_EQ(page.filter(QStringLiteral("помещается")).size(), starts) << "page " << p + 1;
    }
    // Ends at 121 after 120 rows, so no line was lost or printed twice.
    EXPECT_EQ(expected, 121);
    EXPECT_TRUE(pdf.pages.back().contains(QStringLiteral("Итого: 240,00")));
}

TEST_F(PrintedForms, ADocumentWhosePartnerIsGonePrintsAnEmptyTitleAndItsLines) {
    const int key = makeDocument(DocKind::SupplierOrder, supplier, kOrderLines);
    // Points the document at a partner key that no row has.
    exec(QStringLiteral("UPDATE OPER SET LPART=999999 WHERE PRKEY=:K"), {{QStringLiteral("K"), key}});
    const PdfPages pdf = print(key);
    // The number and the date print empty along with the partner. Only the captions "Заказ №" and
    // "от" are left.
    EXPECT_EQ(pdf.linesWith(QStringLiteral("Заказ №")), QStringList{QStringLiteral("Заказ № от")});
    EXPECT_EQ(pdf.linesWith(QStringLiteral("Кому:")), QStringList{QStringLiteral("Кому:")});
    // No phone: an order prints no " тел." (the owner's own address line comes after).
    EXPECT_EQ(pdf.linesWith(QStringLiteral("Адрес:")).value(0), QStringLiteral("Адрес:"));
    EXPECT_FALSE(pdf.has(QStringLiteral("Юг\\Север")));
    EXPECT_TRUE(pdf.has(QStringLiteral("От кого: ООО Ромашка")));
    EXPECT_TRUE(pdf.has(QStringLiteral("1 A-1 Аспирин уп Байер 2 10,50 21,00")));
    EXPECT_TRUE(pdf.has(QStringLiteral("Итого: 21,26")));

    // A document key that does not exist and a folder that does not exist both raise UserError,
    // not a crash or a silent empty file.
    EXPECT_THROW(writeDocumentPdf(*ds, 424242, home.file(QStringLiteral("none.pdf"))), UserError);
    EXPECT_THROW(writeDocumentPdf(*ds, key, home.file(QStringLiteral("no/such/folder/x.pdf"))), UserError);
}

// Each amount is a decimal string scaled by Currency::Scale and rounded to a raw value. Roubles
// are spelled out in words, kopecks are always two digits, and the noun agrees with the last two
// digits: 14 копейки, 21 рубль, 11 рублей. Thousands are feminine (одна, две тысячи), while
// roubles and millions are masculine. 0,995 becomes one rouble.
TEST(AmountInWords, RoublesInWordsKopecksInDigits) {
    const struct {
        const char *amount, *words;
    } cases[] = {
        {"0", "ноль рублей 00 копеек"},
        {"1", "один рубль 00 копеек"},
        {"2", "два рубля 00 копеек"},
        {"5", "пять рублей 00 копеек"},
        {"11", "одиннадцать рублей 00 копеек"},
        {"14.04", "четырнадцать рублей 04 копейки"},
        {"21", "двадцать один рубль 00 копеек"},
        {"112", "сто двенадцать рублей 00 копеек"},
        {"1000", "одна тысяча рублей 00 копеек"},
        {"2000", "две тысячи рублей 00 копеек"},
        {"5011", "пять тысяч одиннадцать рублей 00 копеек"},
        {"2597.28", "две тысячи пятьсот девяносто семь рублей 28 копеек"},
        {"21000", "двадцать одна тысяча рублей 00 копеек"},
        {"1000000", "один миллион рублей 00 копеек"},
        {"2000001.01", "два миллиона один рубль 01 копейка"},
        {"1234567890", "один миллиард двести тридцать четыре миллиона пятьсот шестьдесят семь тысяч "
                       "восемьсот девяносто рублей 00 копеек"},
        {"0.10", "ноль рублей 10 копеек"},
        {"0.011", "ноль рублей 01 копейка"},
        {"0.995", "один рубль 00 копеек"}, // rounded to kopecks first
        {"-3.50", "минус три рубля 50 копеек"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(
            amountInWords(Currency::fromRaw(qRound64(QByteArray(c.amount).toDouble() * Currency::Scale))),
            QString::fromUtf8(c.words))
            << c.amount;
}

// 2 × 1298,64 = 2 597,28. The total is checked in figures and in words. FDIR fills the director's
// signature line, while the empty FBUH leaves the accountant's caption bare.
TEST_F(PrintedForms, AnOrderPrintsTheFilledRequisitesTheTotalInWordsAndSignatureLines) {
    // The owner's requisites beside the store options in PARTS 0, the supplier's in its own
    // parameter string; unfilled ones (the supplier's OGRN, the owner's K/s) print nothing.
    writePartnerParam(*ds, 0, key::PartnerInn, QStringLiteral("7701234567"));
    writePartnerParam(*ds, 0, key::PartnerKpp, QStringLiteral("770101001"));
    writePartnerParam(*ds, 0, key::PartnerOgrn, QStringLiteral("1027700132195"));
    writePartnerParam(*ds, 0, key::PartnerAccount, QStringLiteral("40702810900000000001"));
    writePartnerParam(*ds, 0, key::PartnerBik, QStringLiteral("044525225"));
    exec(QStringLiteral("UPDATE PARTS SET FDIR='Иванов И.И.', FBUH='' WHERE PRKEY=0"));
    writePartnerParam(*ds, supplier, key::PartnerInn, QStringLiteral("5003001234"));
    writePartnerParam(*ds, supplier, key::PartnerAccount, QStringLiteral("40702810500000000777"));
    writePartnerParam(*ds, supplier, key::PartnerCorrAccount, QStringLiteral("30101810400000000225"));
    exec(QStringLiteral("UPDATE PARTS SET INBANK='ПАО Банк', CITY='Тула' WHERE PRKEY=:K"),
         {{QStringLiteral("K"), supplier}});
    const int key =
        makeDocument(DocKind::SupplierOrder, supplier, {{"Аспирин", "Байер", "2", "1298.64", "A-1", "уп"}});
    const PdfPages pdf = print(key);
    ASSERT_EQ(pdf.pages.size(), 1u);
    // The supplier's INN stands alone on its line because none of its other tax requisites are
    // set.
    EXPECT_EQ(pdf.linesWith(QStringLiteral("5003001234")), QStringList{QStringLiteral("ИНН 5003001234")});
    EXPECT_TRUE(
        pdf.has(QStringLiteral("Р/с 40702810500000000777 в ПАО Банк г. Тула К/с 30101810400000000225")));
    // The owner's INN, KPP and OGRN share one line. Its account and BIK share another.
    EXPECT_TRUE(pdf.has(QStringLiteral("ИНН 7701234567 КПП 770101001 ОГРН 1027700132195")));
    EXPECT_EQ(pdf.linesWith(QStringLiteral("40702810900000000001")),
              QStringList{QStringLiteral("Р/с 40702810900000000001 БИК 044525225")});
    // The supplier's block comes before the owner's.
    const QStringList all = pdf.all();
    EXPECT_LT(all.indexOf(QStringLiteral("ИНН 5003001234")),
              all.indexOf(QStringLiteral("От кого: ООО Ромашка")));
    EXPECT_TRUE(pdf.has(QStringLiteral("Итого: 2 597,28")));
    EXPECT_TRUE(
        pdf.has(QStringLiteral("Всего на сумму: две тысячи пятьсот девяносто семь рублей 28 копеек")));
    EXPECT_EQ(pdf.linesWith(QStringLiteral("Руководитель")),
              QStringList{QStringLiteral("Руководитель / Иванов И.И. /")});
    EXPECT_EQ(pdf.linesWith(QStringLiteral("Главный бухгалтер")),
              QStringList{QStringLiteral("Главный бухгалтер")});
    EXPECT_TRUE(pdf.has(QStringLiteral("Примечание: срочно")));
}

// The eighth LineSpec field is the sales price. Passing true to writeDocumentPdf prints the offer
// form, not the request. Worked amounts: 3 × 15,50 = 46,50 and 5 × 0,125 = 0,625, which rounds to
// 0,63. The total is 47,13.
TEST_F(PrintedForms, AnOfferPrintsTheRequestWithItsSalesPricesAndTotals) {
    const int key = makeDocument(DocKind::CustomerRequest, customer,
                                 {{"Цитрамон", "Фарм", "3", "12", "", "", "", "15.5"},
                                  {"Аспирин", "Байер", "5", "10", "", "", "", "0.125"},
                                  {"Бинт", "Фарм", "1", "4"}}); // no sales price yet
    const QString path = home.file(QStringLiteral("offer.pdf"));
    writeDocumentPdf(*ds, key, path, true);
    const PdfPages pdf = readPdf(path);
    EXPECT_TRUE(pdf.has(QStringLiteral("Коммерческое предложение")));
    EXPECT_TRUE(pdf.has(QStringLiteral("к заявке № 7-1 от 05.03.2026")));
    EXPECT_TRUE(pdf.has(QStringLiteral("Кому: Аптека №5")));
    EXPECT_TRUE(pdf.has(QStringLiteral("От кого: ООО Ромашка")));
    EXPECT_TRUE(pdf.has(QStringLiteral("№ Наименование Производитель Кол-во Цена Сумма")));
    // Sales prices, not the purchase prices 12 and 10; each amount rounded to kopecks.
    EXPECT_EQ(pdf.linesWith(QStringLiteral("Цитрамон")),
              QStringList{QStringLiteral("1 Цитрамон Фарм 3 15,50 46,50")});
    EXPECT_EQ(pdf.linesWith(QStringLiteral("Аспирин")),
              QStringList{QStringLiteral("2 Аспирин Байер 5 0,125 0,63")});
    // With no sales price the price cell is empty and the amount is 0,00.
    EXPECT_EQ(pdf.linesWith(QStringLiteral("Бинт")), QStringList{QStringLiteral("3 Бинт Фарм 1 0,00")});
    EXPECT_TRUE(pdf.has(QStringLiteral("Итого: 47,13")));
    EXPECT_TRUE(pdf.has(QStringLiteral("Всего на сумму: сорок семь рублей 13 копеек")));
    EXPECT_TRUE(pdf.has(QStringLiteral("Руководитель")));
    EXPECT_EQ(prn(key), 0) << "a quote does not close the request";

    const int order = makeDocument(DocKind::SupplierOrder, supplier, kOrderLines);
    // Asking for an offer of a supplier order raises UserError.
    EXPECT_THROW(writeDocumentPdf(*ds, order, home.file(QStringLiteral("x.pdf")), true), UserError);
}

// '/' and ':' in the number become '-'. A PrintedDocument whose kind is left unset is named as an
// order.
TEST(DocumentPdfName, NamesTheKindNumberAndDateWithoutCharactersFileSystemsRefuse) {
    PrintedDocument doc;
    doc.number = QStringLiteral("12/3:a");
    doc.date = QDate(2026, 3, 5);
    EXPECT_EQ(documentPdfName(doc), QStringLiteral("Заказ № 12-3-a от 05.03.2026.pdf"));
    doc.kind = DocKind::CustomerRequest;
    EXPECT_EQ(documentPdfName(doc, DocumentForm::Request),
              QStringLiteral("Заявка № 12-3-a от 05.03.2026.pdf"));
    EXPECT_EQ(documentPdfName(doc, DocumentForm::Offer),
              QStringLiteral("Коммерческое предложение № 12-3-a от 05.03.2026.pdf"));
}

// --- the command-line tool ---

class CliPrint : public PrintedForms {
protected:
    // rc stays -1 when the tool does not finish within the wait, with out and err left empty.
    struct Run {
        int rc = -1;
        QString out, err;
    };
    // Runs the tool's print command for the given document key and PDF path.
    Run cli(int key, const QString &pdf) {
        return tool({QStringLiteral("print"), QStringLiteral("--db"), storePath, QStringLiteral("--key"),
                     QString::number(key), QStringLiteral("--pdf"), pdf});
    }
    // Every run gets --home for the test's home folder before its own arguments.
    Run tool(const QStringList &args) {
        // Closes this test's store session so only the tool has the store open while it runs.
        ds.reset(); // the tool opens the store itself
        QProcess p;
        // Its own platform: the tool must not depend on the caller's display.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(KELBRA_CLI), QStringList{QStringLiteral("--home"), home.path()} + args);
        Run r;
        // Waits up to 120000 ms (two minutes) for the tool to finish.
        if (p.waitForFinished(120000)) {
            r.rc = p.exitCode();
            r.out = QString::fromUtf8(p.readAllStandardOutput());
            r.err = QString::fromUtf8(p.readAllStandardError());
        }
        // Reopens the store whether or not the tool finished, so later checks such as prn() read
        // what the tool wrote.
        ds = std::make_unique<StoreSession>();
        ds->connect(storePath);
        return r;
    }
};

// The request is open (prn 0) before printing and closed (prn 1) after it. Standard output must be
// exactly the path and a newline.
TEST_F(CliPrint, PrintWritesTheFormAndClosesTheDocument) {
    const int key = makeDocument(DocKind::CustomerRequest, customer, {{"Цитрамон", "Фарм", "3", "12"}});
    ASSERT_EQ(prn(key), 0);
    const QString path = home.file(QStringLiteral("cli.pdf"));
    const Run r = cli(key, path);
    ASSERT_EQ(r.rc, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, path + QStringLiteral("\n"));
    const PdfPages pdf = readPdf(path);
    EXPECT_TRUE(pdf.has(QStringLiteral("Заявка № 7-1 от 05.03.2026")));
    EXPECT_TRUE(pdf.has(QStringLiteral("1 Цитрамон Фарм 3")));
    EXPECT_EQ(prn(key), 1);

    // An unknown key exits with code 1, and the message goes to standard error.
    const Run missing = cli(424242, home.file(QStringLiteral("none.pdf")));
    EXPECT_EQ(missing.rc, 1);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("Документ не существует!"))) << missing.err.toStdString();
}

// The requisites are written through the tool's partner command rather than writePartnerParam,
// then printed by the tool as an offer.
TEST_F(CliPrint, RequisitesSetThroughThePartnerCommandPrintOnTheOffer) {
    const int key = makeDocument(DocKind::CustomerRequest, customer,
                                 {{"Цитрамон", "Фарм", "2", "12", "", "", "", "1298.64"}});
    const QString k = QString::number(customer);
    // The names and values are plain ASCII, so fromLatin1 converts them unchanged.
    for (const auto &[name, value] :
         {std::pair{"INN", "5003001234"}, {"KPP", "500301001"}, {"BIK", "044525225"}}) {
        const Run set =
            tool({QStringLiteral("partner"), QStringLiteral("--db"), storePath, QStringLiteral("--key"), k,
                  QStringLiteral("set"), QString::fromLatin1(name), QString::fromLatin1(value)});
        ASSERT_EQ(set.rc, 0) << set.err.toStdString();
    }
    const QString path = home.file(QStringLiteral("offer.pdf"));
    const Run r = tool({QStringLiteral("print"), QStringLiteral("--db"), storePath, QStringLiteral("--key"),
                        QString::number(key), QStringLiteral("--pdf"), path, QStringLiteral("--form"),
                        QStringLiteral("offer")});
    ASSERT_EQ(r.rc, 0) << r.err.toStdString();
    const PdfPages pdf = readPdf(path);
    EXPECT_TRUE(pdf.has(QStringLiteral("ИНН 5003001234 КПП 500301001")));
    EXPECT_TRUE(pdf.has(QStringLiteral("БИК 044525225")));
    // 2 × 1298,64 = 2 597,28, printed with grouped thousands.
    EXPECT_TRUE(pdf.has(QStringLiteral("1 Цитрамон Фарм 2 1 298,64 2 597,28")));
    EXPECT_TRUE(
        pdf.has(QStringLiteral("Всего на сумму: две тысячи пятьсот девяносто семь рублей 28 копеек")));
    // Printing an offer, even through the tool, leaves the request open.
    EXPECT_EQ(prn(key), 0);

    const Run bad = tool({QStringLiteral("print"), QStringLiteral("--db"), storePath, QStringLiteral("--key"),
                          QString::number(key), QStringLiteral("--pdf"), path, QStringLiteral("--form"),
                          QStringLiteral("invoice")});
    // An unknown form name must fail, and the error must name the --form option.
    EXPECT_NE(bad.rc, 0);
    EXPECT_TRUE(bad.err.contains(QStringLiteral("--form"))) << bad.err.toStdString();
}

} // namespace
