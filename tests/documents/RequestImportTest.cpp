// The request import through both drivers on one file: quoted cells, zero quantities, a gap of
// 100 empty rows, a "|" inside a name, a partner without a stored mapping, a damaged file, a line
// the store refuses.
#include "ExportFixture.h"

#include "SheetFixtures.h"
#include "documents/RequestImport.h"
#include "prices/PriceList.h"
#include "spreadsheet/BuiltInSpreadsheet.h"
#include "spreadsheet/CalcSpreadsheet.h"
#include "store/StoredKeys.h"
#include "util/Errors.h"

#include "db/Query.h"

using namespace kelbra;
using namespace kelbra::test;

namespace {

const bool officeEnds = (endOfficeAfterTests(), true);

struct DriverCase {
    const char *name;
    // "name|producer|kol" per line expected, in file order.
    std::vector<const char *> lines;
    int counter; // PROGNOSIS_ROW after the import
};

class RequestImport : public ExportStore, public ::testing::WithParamInterface<DriverCase> {
protected:
    void SetUp() override {
        ExportStore::SetUp();
        if (QString::fromLatin1(GetParam().name) == QLatin1String("excel"))
            ASSERT_TRUE(BuiltInSpreadsheet::createAndConnect(nullptr, excel));
        else
            ASSERT_TRUE(CalcSpreadsheet::createAndConnect(nullptr, calc))
                << "LibreOffice must run for these tests";
        driver = excel ? static_cast<SpreadsheetDriver *>(excel.get()) : calc.get();
        // A request that already has a line: it must keep it.
        request = makeDocument(DocKind::CustomerRequest, customer, {{"Было", "", "1", "0"}});
    }
    QStringList storedLines() {
        QStringList lines;
        db::Transaction tr(ds->dbMain());
        db::Query q(ds->dbMain(), tr);
        q.setSql(QStringLiteral("SELECT LNAM, PRODUCER, KOL FROM DETAIL WHERE LKOP=:K ORDER BY PRKEY"));
        q.setParam(QStringLiteral("K"), request);
        for (q.open(); !q.eof(); q.next())
            lines << db::Query::toText(q.value(0)) + QLatin1Char('|') + db::Query::toText(q.value(1)) +
                         QLatin1Char('|') + QString::number(q.value(2).value<Currency>().toDouble());
        return lines;
    }
    QString etc() { return readPartnerParams(*ds, customer); }

    std::unique_ptr<BuiltInSpreadsheet> excel;
    std::unique_ptr<CalcSpreadsheet> calc;
    SpreadsheetDriver *driver = nullptr;
    int request = 0;
};

TEST_P(RequestImport, ReadsTheProductRowsByTheDriversRules) {
    const QString file = writeRequestFile(home.file(QStringLiteral("zayavka.xlsx")));
    RequestMapping m{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("C"), 0};
    const RequestImportResult r = importRequestFile(*ds, request, customer, m, file, *driver);
    QStringList expected{QStringLiteral("Было||1")};
    for (const char *l : GetParam().lines)
        expected << QString::fromUtf8(l);
    EXPECT_EQ(storedLines(), expected);
    EXPECT_EQ(r.lineKeys.size(), expected.size() - 1);
    const RequestMapping stored = loadRequestMapping(*ds, customer);
    EXPECT_EQ(stored.name, QStringLiteral("a"));
    EXPECT_EQ(stored.producer, QStringLiteral("b"));
    EXPECT_EQ(stored.quantity, QStringLiteral("C"));
    EXPECT_EQ(stored.prognosisRow, GetParam().counter);
}

TEST_P(RequestImport, AFailedImportLeavesTheStoreAsItWas) {
    const QString file = writeRequestFile(home.file(QStringLiteral("zayavka.xlsx")));
    const QString before = etc();
    // A new customer: no stored mapping, so nothing can be read until the columns are typed.
    const RequestMapping none = loadRequestMapping(*ds, customer);
    EXPECT_TRUE(none.name.isEmpty() && none.producer.isEmpty() && none.quantity.isEmpty());
    EXPECT_THROW(importRequestFile(*ds, request, customer, none, file, *driver), UserError);

    QByteArray zip = "PK\x03\x04";
    zip += QByteArray(300, '\x7f');
    const QString damaged = home.file(QStringLiteral("damaged.xlsx"));
    writeFile(damaged, zip);
    try {
        importRequestFile(*ds, request, customer,
                          {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), 0}, damaged,
                          *driver);
        ADD_FAILURE() << "a damaged file must be refused";
    } catch (const UserError &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Не удается открыть файл \"damaged.xlsx\"")))
            << e.message().toStdString();
        EXPECT_TRUE(e.message().endsWith(QStringLiteral("Заявка не изменена."))) << e.message().toStdString();
    }
    EXPECT_EQ(storedLines(), L({"Было||1"}));
    EXPECT_EQ(etc(), before);
    EXPECT_FALSE(driver->documentLoaded());

    // The store refuses the fourth line: none of the lines stays, nor the typed columns.
    exec(QStringLiteral("CREATE EXCEPTION E_INJECTED 'сбой для проверки'"));
    exec(QStringLiteral("CREATE TRIGGER T_INJECTED FOR DETAIL BEFORE INSERT AS BEGIN "
                        "IF (NEW.LNAM = 'Йод') THEN EXCEPTION E_INJECTED; END"));
    EXPECT_THROW(importRequestFile(*ds, request, customer,
                                   {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), 0}, file,
                                   *driver),
                 UserError);
    EXPECT_EQ(storedLines(), L({"Было||1"}));
    EXPECT_EQ(etc(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, RequestImport,
    ::testing::Values(
        // Every row examined: the product after the gap is taken; zero and negative quantities
        // are not products. The counter counts product rows.
        DriverCase{"excel",
                   {"Аспирин|Байер|5", "Цитрамон \"Экстра\"|Фарм|3", "Бинт | стерильный||2", "Йод|Россия|1.5",
                    "После пропуска||4"},
                   5},
        // 50 rows without a product end the reading; a zero quantity is taken. The counter
        // counts every row examined (rows 1..56: the last product row is 6, then 50 misses).
        DriverCase{"calc",
                   {"Аспирин|Байер|5", "Цитрамон \"Экстра\"|Фарм|3", "Бинт | стерильный||2", "Вата||0",
                    "Йод|Россия|1.5"},
                   56}),
    [](const ::testing::TestParamInfo<DriverCase> &i) { return std::string(i.param.name); });

} // namespace
