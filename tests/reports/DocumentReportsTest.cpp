// The printed forms written as PDF on a real store and read back with pdftotext: what each form
// prints of the title, the parties, the columns, the lines, the total and the note; the owner
// and address rules; page breaks of a long order; a document whose partner row is gone; and the
// command-line tool's print.
#include "ExportFixture.h"
#include "PdfText.h"

#include "options/Options.h"
#include "reports/DocumentReports.h"
#include "store/StoredKeys.h"

#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>

using namespace kelbra;
using namespace kelbra::test;

namespace {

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

class PrintedForms : public ExportStore {
protected:
    void SetUp() override {
        guiApp();
        ExportStore::SetUp();
    }
    PdfPages print(int key) {
        const QString path = home.file(QStringLiteral("form%1.pdf").arg(++m_files));
        writeDocumentPdf(*ds, key, path);
        return readPdf(path);
    }
    int m_files = 0;
};

TEST_F(PrintedForms, OrderWithProducerPrintsTitlePartiesColumnsLinesTotalAndNote) {
    const int key = makeDocument(DocKind::SupplierOrder, supplier, kOrderLines);
    const PdfPages pdf = print(key);
    ASSERT_EQ(pdf.pages.size(), 1u);
    EXPECT_TRUE(pdf.has(QStringLiteral("Заказ № 7-1 от 05.03.2026")));
    EXPECT_TRUE(pdf.has(QStringLiteral("Кому: ЗАО Фарм: Юг\\Север")));
    // The supplier has a phone and no address.
    EXPECT_EQ(pdf.linesWith(QStringLiteral("Адрес:")).value(0), QStringLiteral("Адрес: тел.555-12-34"));
    EXPECT_TRUE(pdf.has(QStringLiteral("От кого: ООО Ромашка")));
    // The owner card of the fixture: no phone, no OKPO, NUMS or SER.
    EXPECT_TRUE(pdf.has(QStringLiteral("Адрес: ул. Ленина, 1 e-mail: zakaz@romashka.ru")));
    EXPECT_TRUE(pdf.has(QStringLiteral("Банк Сбербанк города Москва Р/С: 40702810 МФО 044525")));
    EXPECT_TRUE(pdf.has(QStringLiteral("Инд.налог.номер: 7701234567")));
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
    EXPECT_TRUE(pdf.has(QStringLiteral("2 S-1 Шприц уп Фарм 2,5 0,1299 0,32")))
        << pdf.pages[0].join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(pdf.has(QStringLiteral("1 T-1 Тонометр шт Omron 1 500 1 234,50 1 851 750,00")));
    EXPECT_TRUE(pdf.has(QStringLiteral("Итого: 1 851 750,32")));
}

TEST_F(PrintedForms, OrderWithoutProducerLeavesTheProducerOut) {
    setOption(key::UseProducer, options::boolText(false));
    const int key = makeDocument(DocKind::SupplierOrder, supplier, kOrderLines);
    const PdfPages pdf = print(key);
    EXPECT_TRUE(pdf.has(QStringLiteral("№ Код Наименование Е.и. Кол-во Цена отпускн Сумма")));
    EXPECT_TRUE(pdf.has(QStringLiteral("1 A-1 Аспирин уп 2 10,50 21,00")));
    EXPECT_TRUE(pdf.has(QStringLiteral("3 B-8 Бинт эластичный шт 1 0,125 0,13")));
    EXPECT_FALSE(pdf.has(QStringLiteral("Байер")));
    EXPECT_TRUE(pdf.has(QStringLiteral("Итого: 21,26")));
    EXPECT_TRUE(pdf.has(QStringLiteral("Примечание: срочно")));
}

TEST_F(PrintedForms, RequestPrintsItsLinesInStoreOrderWithTheOrderNotes) {
    const int key = makeDocument(DocKind::CustomerRequest, customer,
                                 {{"Цитрамон", "Фарм", "3", "12"}, {"Аспирин", "Байер", "5", "10"}});
    const QString note = requestOrderNote(Currency::fromInt(5), QStringLiteral("Аспирин"),
                                          QStringLiteral("Юг"), QDate(2026, 3, 6));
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
    exec(QStringLiteral("UPDATE PARTS SET ADDRESS='', TEL='111-22-33', INBANK='', INDN='' WHERE PRKEY=0"));
    const int key = makeDocument(DocKind::SupplierOrder, supplier, kOrderLines);
    const PdfPages pdf = print(key);
    EXPECT_TRUE(pdf.has(QStringLiteral("От кого: ООО Ромашка")));
    EXPECT_FALSE(pdf.has(QStringLiteral("111-22-33")));
    EXPECT_FALSE(pdf.has(QStringLiteral("Банк")));
    EXPECT_EQ(pdf.linesWith(QStringLiteral("Адрес:")).size(), 1); // the supplier's only

    OwnerCard card;
    card.name = QStringLiteral("ООО");
    card.phone = QStringLiteral("111");
    const QStringList details = ownerDetails(card);
    EXPECT_EQ(details, QStringList{QString()}) << "the certificate line stays, empty";
}

TEST_F(PrintedForms, ALongOrderBreaksBetweenWholeLinesAndRepeatsTheColumnHeader) {
    std::vector<QByteArray> names;
    for (int i = 1; i <= 120; ++i)
        names.push_back(QStringLiteral("Товар %1").arg(i, 3, 10, QLatin1Char('0')).toUtf8() +
                        // every tenth name wraps over several lines of its cell
                        (i % 10 == 0
                             ? QByteArray(" с очень длинным названием, которое не помещается в одну строку")
                             : QByteArray()));
    std::vector<LineSpec> lines;
    for (const QByteArray &n : names)
        lines.push_back({n.constData(), "Фарм", "1", "2"});
    const int key = makeDocument(DocKind::SupplierOrder, supplier, lines);
    const PdfPages pdf = print(key);

    const int pages = int(pdf.pages.size());
    ASSERT_GE(pages, 3);
    const QRegularExpression lineRow(QStringLiteral("^(\\d+) Товар (\\d{3})"));
    int expected = 1;
    for (int p = 0; p < pages; ++p) {
        const QStringList &page = pdf.pages[size_t(p)];
        EXPECT_EQ(
            page.count(QStringLiteral("№ Код Наименование Е.и. Производитель Кол-во Цена отпуск. Сумма")), 1)
            << "page " << p + 1;
        EXPECT_EQ(page.count(QStringLiteral("Стр. %1 из %2").arg(p + 1).arg(pages)), 1) << "page " << p + 1;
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
        EXPECT_GT(onPage, 0) << "page " << p + 1;
        // A wrapped name ends on the page its line starts on.
        const int starts = page.filter(QStringLiteral("с очень длинным")).size();
        EXPECT_EQ(page.filter(QStringLiteral("помещается")).size(), starts) << "page " << p + 1;
    }
    EXPECT_EQ(expected, 121);
    EXPECT_TRUE(pdf.pages.back().contains(QStringLiteral("Итого: 240,00")));
}

TEST_F(PrintedForms, ADocumentWhosePartnerIsGonePrintsAnEmptyTitleAndItsLines) {
    const int key = makeDocument(DocKind::SupplierOrder, supplier, kOrderLines);
    exec(QStringLiteral("UPDATE OPER SET LPART=999999 WHERE PRKEY=:K"), {{QStringLiteral("K"), key}});
    const PdfPages pdf = print(key);
    EXPECT_EQ(pdf.linesWith(QStringLiteral("Заказ №")), QStringList{QStringLiteral("Заказ № от")});
    EXPECT_EQ(pdf.linesWith(QStringLiteral("Кому:")), QStringList{QStringLiteral("Кому:")});
    // No phone: an order prints no " тел." (the owner's own address line comes after).
    EXPECT_EQ(pdf.linesWith(QStringLiteral("Адрес:")).value(0), QStringLiteral("Адрес:"));
    EXPECT_FALSE(pdf.has(QStringLiteral("Юг\\Север")));
    EXPECT_TRUE(pdf.has(QStringLiteral("От кого: ООО Ромашка")));
    EXPECT_TRUE(pdf.has(QStringLiteral("1 A-1 Аспирин уп Байер 2 10,50 21,00")));
    EXPECT_TRUE(pdf.has(QStringLiteral("Итого: 21,26")));

    EXPECT_THROW(writeDocumentPdf(*ds, 424242, home.file(QStringLiteral("none.pdf"))), UserError);
    EXPECT_THROW(writeDocumentPdf(*ds, key, home.file(QStringLiteral("no/such/folder/x.pdf"))), UserError);
}

// --- the command-line tool ---

class CliPrint : public PrintedForms {
protected:
    struct Run {
        int rc = -1;
        QString out, err;
    };
    Run cli(int key, const QString &pdf) {
        ds.reset(); // the tool opens the store itself
        QProcess p;
        // Its own platform: the tool must not depend on the caller's display.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(KELBRA_CLI),
                {QStringLiteral("--home"), home.path(), QStringLiteral("print"), QStringLiteral("--db"),
                 storePath, QStringLiteral("--key"), QString::number(key), QStringLiteral("--pdf"), pdf});
        Run r;
        if (p.waitForFinished(120000)) {
            r.rc = p.exitCode();
            r.out = QString::fromUtf8(p.readAllStandardOutput());
            r.err = QString::fromUtf8(p.readAllStandardError());
        }
        ds = std::make_unique<StoreSession>();
        ds->connect(storePath);
        return r;
    }
};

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

    const Run missing = cli(424242, home.file(QStringLiteral("none.pdf")));
    EXPECT_EQ(missing.rc, 1);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("Документ не существует!"))) << missing.err.toStdString();
}

} // namespace
