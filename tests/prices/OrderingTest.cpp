// Ordering from the price view on a real store: orders found or created, lines added, matched,
// reduced newest first, refusals with their texts, and SUM1 in cents.
#include "PriceFixture.h"

#include "db/Query.h"
#include "documents/Document.h"
#include "prices/Ordering.h"
#include "prices/PriceSearch.h"
#include "util/AmountBounds.h"
#include "util/Errors.h"
#include "util/Workstation.h"

#include <QProcess>

using namespace kelbra;
using namespace kelbra::test;

namespace {

// Fixture for ordering from price rows: SetUp adds one supplier, row() builds price rows for it,
// and lines(), sum1() and cli() read back what the store holds after each ordering call.
class OrderingTest : public PriceStore {
protected:
    void SetUp() override {
        // The base SetUp runs first because addSupplier writes through the session it opens; the
        // returned key becomes every row's LSUPP.
        PriceStore::SetUp();
        supplier = addSupplier(QStringLiteral("Альфа"));
    }
    // The key defaults to 1, so two rows built without a key share PRKEY; tests that need rows
    // told apart pass 2, 3 and so on. Unit, producer and supplier name are fixed, so rows differ
    // only in name, price, expiry and key.
    PriceRow row(const char *name, const char *cena, const char *expdat = "12.2026", int key = 1) {
        PriceRow r;
        r.PRKEY = key;
        r.LSUPP = supplier;
        r.LNAM = QString::fromUtf8(name);
        r.EI = QStringLiteral("шт");
        r.PRODUCER = QStringLiteral("Байер");
        // cur() parses the decimal text with a point, e.g. "0.335"; what the user types is passed
        // separately as a QString answer.
        r.CENA1 = cur(cena);
        r.EXPDAT = QString::fromUtf8(expdat);
        r.SUPPNAM = QStringLiteral("Альфа");
        return r;
    }
    // "order:LNAM:EXPDAT:KOL" per line, by line key.
    QStringList lines() {
        // Reads every DETAIL row of every order, so a test sees lines it did not expect as well as
        // missing ones.
        QStringList out;
        db::Transaction tr(ds->dbMain());
        db::Query q(ds->dbMain(), tr);
        q.setSql(QStringLiteral("SELECT D.LKOP, D.LNAM, D.EXPDAT, D.KOL FROM DETAIL D ORDER BY D.PRKEY"));
        for (q.open(); !q.eof(); q.next())
            out << QStringLiteral("%1:%2:%3:%4")
                       .arg(q.value(0).toInt())
                       .arg(q.value(1).toString(), q.value(2).toString(),
                            q.value(3).value<Currency>().toPlainString());
        // The query is closed while its transaction is still alive; both go out of scope on
        // return.
        q.close();
        return out;
    }
    // Reads SUM1 of one order as stored, not recomputed from its lines; tests expect Currency()
    // where the order holds no total.
    Currency sum1(int order) {
        return scalar(QStringLiteral("SELECT SUM1 FROM OPER WHERE PRKEY=:K"), {{QStringLiteral("K"), order}})
            .value<Currency>();
    }
    // Runs kelbra-cli on the store with the fixture's connection let go meanwhile (an embedded
    // store has one process at a time).
    struct CliRun {
        // The process exit code: 0 for success and 1 for the refusals checked below.
        int code;
        QString out, err;
    };
    // Frees the fixture's connection before starting the tool and reconnects after it exits,
    // whatever the result. args must not be empty: its first entry is the subcommand, placed
    // between --home and --db. For example, {"order", "--price", "1"} runs as --home <home> order
    // --db <store> --price 1.
    CliRun cli(const QStringList &args) {
        ds.reset();
        QProcess p;
        p.start(QStringLiteral(KELBRA_CLI), QStringList{QStringLiteral("--home"), home.path(), args.front(),
                                                        QStringLiteral("--db"), storePath} +
                                                args.mid(1));
        // Waits at most 120 s; a timeout fails the expectation, but output is still read and the
        // session is restored.
        EXPECT_TRUE(p.waitForFinished(120000));
        CliRun r{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                 QString::fromUtf8(p.readAllStandardError())};
        // A new session is built rather than reopening the old one, which ds.reset() destroyed.
        ds = std::make_unique<StoreSession>();
        ds->connect(storePath);
        return r;
    }
    // 0 until SetUp stores the real supplier key.
    int supplier = 0;
};

// One product listed twice by a supplier under two codes and prices.
class TwoCodesTest : public OrderingTest {
protected:
    // Two PRICES rows with the same name, producer, unit and expiry, differing only in SKOD and
    // CENA1 (865.76 at key 1 and 1955.96 at key 2), so they are the same product under two codes.
    void SetUp() override {
        OrderingTest::SetUp();
        const QString insert = QStringLiteral(
            "INSERT INTO PRICES (PRKEY, LSUPP, LNAM, EI, PRODUCER, CENA1, EXPDAT, SKOD) VALUES "
            "(:K, :L, 'Масло подсолнечное нерафинированное 1 л', 'шт', 'Кубань', :C, '01.2027', :S)");
        exec(insert, {{QStringLiteral("K"), 1},
                      {QStringLiteral("L"), supplier},
                      {QStringLiteral("C"), QVariant::fromValue(cur("865.76"))},
                      {QStringLiteral("S"), QStringLiteral("003873")}});
        exec(insert, {{QStringLiteral("K"), 2},
                      {QStringLiteral("L"), supplier},
                      {QStringLiteral("C"), QVariant::fromValue(cur("1955.96"))},
                      {QStringLiteral("S"), QStringLiteral("003894")}});
    }
    // Dereferences without a check, so key must be one of the two rows SetUp inserted.
    PriceRow price(int key) { return *priceRowByKey(*ds, key); }
    // "SKOD:KOL:CENA" per line of the supplier's orders, by line key.
    QStringList codeLines() {
        // Like lines(), but shows code, quantity and line price, which are what separate the two
        // codes' lines.
        QStringList out;
        db::Transaction tr(ds->dbMain());
        db::Query q(ds->dbMain(), tr);
        q.setSql(QStringLiteral("SELECT D.SKOD, D.KOL, D.CENA FROM DETAIL D ORDER BY D.PRKEY"));
        for (q.open(); !q.eof(); q.next())
            out << QStringLiteral("%1:%2:%3")
                       .arg(q.value(0).toString(), q.value(1).value<Currency>().toPlainString(),
                            q.value(2).value<Currency>().toPlainString());
        q.close();
        return out;
    }
};

TEST_F(TwoCodesTest, EachPriceRowOrdersAndCountsItsOwnLine) {
    // cheap is key 1 at 865.76 and dear is key 2 at 1955.96.
    const PriceRow cheap = price(1), dear = price(2);
    const auto r = orderPriceRow(*ds, ui, cheap, QStringLiteral("2"));
    ASSERT_TRUE(r.has_value());
    // The second row was never ordered: no warning in its dialog, nothing in its column.
    EXPECT_EQ(orderedQuantity(*ds, dear), Currency());
    // orderedQuantities answers in the order the rows are passed, zero for a row with no line of
    // its own.
    EXPECT_EQ(orderedQuantities(*ds, {cheap, dear}), (std::vector<Currency>{cur("2"), Currency()}));
    // With nothing counted for dear, its dialog text carries no "already ordered" block, even
    // though the same product is ordered under the other code.
    EXPECT_FALSE(orderDialogText(dear, orderedQuantity(*ds, dear)).contains(QStringLiteral("Уже заказано")));

    ASSERT_TRUE(orderPriceRow(*ds, ui, dear, QStringLiteral("1")).has_value());
    EXPECT_EQ(codeLines(),
              (QStringList{QStringLiteral("003873:2:865.76"), QStringLiteral("003894:1:1955.96")}));
    // 2 x 865,76 + 1 x 1 955,96
    EXPECT_EQ(sum1(r->orderKey), cur("3687.48"));
    EXPECT_EQ(orderedQuantity(*ds, cheap), cur("2"));
    EXPECT_EQ(orderedQuantity(*ds, dear), cur("1"));
    EXPECT_EQ(orderedQuantities(*ds, {dear, cheap}), (std::vector<Currency>{cur("1"), cur("2")}));

    // Taking back all of one row leaves the other's line alone; more than its own line holds
    // is refused although the product has 3 ordered.
    EXPECT_THROW(orderPriceRow(*ds, ui, dear, QStringLiteral("-2")), UserError);
    // Taking back exactly the 2 ordered removes cheap's line instead of leaving it at zero.
    orderPriceRow(*ds, ui, cheap, QStringLiteral("-2"));
    EXPECT_EQ(codeLines(), QStringList{QStringLiteral("003894:1:1955.96")});
    // The total is recomputed from the remaining line only.
    EXPECT_EQ(sum1(r->orderKey), cur("1955.96"));
    EXPECT_EQ(orderedQuantities(*ds, {cheap, dear}), (std::vector<Currency>{Currency(), cur("1")}));
}

// Each cli() call is a separate process, so the second order must find the order the first one
// opened.
TEST_F(TwoCodesTest, TheCommandLineOrdersTwoLines) {
    CliRun r = cli({QStringLiteral("order"), QStringLiteral("--price"), QStringLiteral("1"),
                    QStringLiteral("--qty"), QStringLiteral("2")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    r = cli({QStringLiteral("order"), QStringLiteral("--price"), QStringLiteral("2"), QStringLiteral("--qty"),
             QStringLiteral("1")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // The second run prints four non-empty lines; only the last three are checked.
    const QStringList out = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(out.size(), 4) << r.out.toStdString();
    const auto fields = [](const QString &line) {
        const QStringList f = line.trimmed().split(QLatin1Char('\t'));
        // Tab-separated fields 1, 5 and 6 are code, quantity and price, printed with a decimal
        // comma. QStringList::value gives an empty string for a missing field, so a short line
        // fails the comparison instead of reading out of range.
        return QStringList{f.value(1), f.value(5), f.value(6)};
    };
    EXPECT_EQ(fields(out[1]),
              (QStringList{QStringLiteral("003873"), QStringLiteral("2,00"), QStringLiteral("865,76")}));
    EXPECT_EQ(fields(out[2]),
              (QStringList{QStringLiteral("003894"), QStringLiteral("1,00"), QStringLiteral("1955,96")}));
    EXPECT_EQ(out[3], QStringLiteral("SUM1\t3687,48"));
}

// Which stored line is a price row's own: the code (NULL is the empty code, trailing blanks do
// not count) and the price must match too. The single count and the search's count agree.
TEST_F(OrderingTest, ALineCountsForTheRowOnlyWithItsCodeAndPrice) {
    // One open order, key 10, for the fixture's supplier; each case puts a single line into it.
    exec(QStringLiteral("INSERT INTO OPER (PRKEY, TYP, PRN, LPART) VALUES (10, 1, 0, :L)"),
         {{QStringLiteral("L"), supplier}});
    // lineCode and linePrice are what DETAIL holds (an invalid QVariant writes NULL); rowCode and
    // rowPrice describe the price row; same says whether the line's 3 should be counted.
    const struct {
        QVariant lineCode, linePrice;
        QString rowCode;
        std::optional<Currency> rowPrice;
        bool same;
    } cases[] = {
        {QVariant(), QVariant::fromValue(cur("1.5")), QString(), cur("1.5"), true},
        {QStringLiteral(""), QVariant::fromValue(cur("1.5")), QString(), cur("1.5"), true},
        {QStringLiteral("A1"), QVariant::fromValue(cur("1.5")), QStringLiteral("A1 "), cur("1.5"), true},
        {QStringLiteral("A1"), QVariant::fromValue(cur("1.5")), QStringLiteral("A2"), cur("1.5"), false},
        {QStringLiteral("A1"), QVariant::fromValue(cur("1.5")), QStringLiteral("A1"), cur("1.5001"), false},
        {QStringLiteral("A1"), QVariant::fromValue(cur("1.5")), QString(), cur("1.5"), false},
        {QStringLiteral("A1"), QVariant(), QStringLiteral("A1"), std::nullopt, true},
        {QStringLiteral("A1"), QVariant(), QStringLiteral("A1"), Currency(), false},
    };
    int n = 0;
    for (const auto &c : cases) {
        // Clearing DETAIL each time leaves exactly one candidate line per case.
        exec(QStringLiteral("DELETE FROM DETAIL"));
        exec(
            QStringLiteral("INSERT INTO DETAIL (PRKEY, LKOP, LNAM, PRODUCER, EXPDAT, KOL, CENA, SKOD) VALUES "
                           "(100, 10, 'Бинт', 'Байер', '12.2026', 3, :C, :S)"),
            {{QStringLiteral("C"), c.linePrice}, {QStringLiteral("S"), c.lineCode}});
        PriceRow r = row("Бинт", "1");
        r.SKOD = c.rowCode;
        // A NULL line price matches only a row with no price at all; a row priced at zero does
        // not, as the last two cases show.
        r.CENA1 = c.rowPrice;
        // The whole line's KOL of 3 counts, or nothing.
        const Currency expected = c.same ? cur("3") : Currency();
        EXPECT_EQ(orderedQuantity(*ds, r), expected) << "case " << n;
        // Both the single-row call and the batch call are checked so their matching rules stay the
        // same.
        EXPECT_EQ(orderedQuantities(*ds, {r}), std::vector<Currency>{expected}) << "case " << n;
        ++n;
    }
}

TEST_F(OrderingTest, NewOrderSameProductAndAnotherExpiry) {
    const PriceRow aspirin = row("Аспирин", "0.335");
    auto r = orderPriceRow(*ds, ui, aspirin, QStringLiteral("2"));
    ASSERT_TRUE(r.has_value());
    const int order = r->orderKey;
    // Exactly one open order (TYP 1, PRN 0) now exists for the supplier.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM OPER WHERE TYP=1 AND PRN=0 AND LPART=:L"),
                     {{QStringLiteral("L"), supplier}})
                  .toInt(),
              1);
    EXPECT_EQ(lines(), QStringList{QStringLiteral("%1:Аспирин:12.2026:2").arg(order)});

    EXPECT_EQ(orderedQuantity(*ds, aspirin), cur("2"));
    // Parts of the dialog text are separated by \r. The warning block appears only when a nonzero
    // quantity is already ordered, as the next check with Currency() shows.
    EXPECT_EQ(orderDialogText(aspirin, cur("2")),
              QStringLiteral("Товар: Аспирин\r\rПроизводитель: Байер\r\rВНИМАНИЕ!\rУже заказано: "
                             "2\r\rКоличество для заказа:"));
    EXPECT_EQ(orderDialogText(aspirin, Currency()),
              QStringLiteral("Товар: Аспирин\r\rПроизводитель: Байер\r\rКоличество для заказа:"));

    // Same product and expiry: the existing line grows from 2 to 3 instead of a second line being
    // added.
    orderPriceRow(*ds, ui, aspirin, QStringLiteral("1")); // the same product: added to its line
    // A different expiry and price make a new line in the same open order.
    orderPriceRow(*ds, ui, row("Аспирин", "0.125", "01.2027"),
                  QStringLiteral("1")); // another expiry: a new line
    EXPECT_EQ(lines(), (QStringList{QStringLiteral("%1:Аспирин:12.2026:3").arg(order),
                                    QStringLiteral("%1:Аспирин:01.2027:1").arg(order)}));
    // 3 x 0,335 = 1,005 -> 1,01 and 1 x 0,125 -> 0,13, each line rounded to cents before adding.
    EXPECT_EQ(sum1(order), cur("1.14"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM OPER")).toInt(), 1);
    // A successful order leaves nothing in the UI log.
    EXPECT_TRUE(ui.log.empty());
}

// The order ordering opens takes the next free order number; ordering into it later keeps it.
TEST_F(OrderingTest, ANewOrderTakesTheNextFreeNumber) {
    // An existing order numbered 41 with PRN 1; it is not reused, since a second OPER row appears.
    // The new order takes 42.
    exec(QStringLiteral("INSERT INTO OPER (PRKEY, TYP, NUM, DAT1, LPART, PRN) "
                        "VALUES (:K, 1, '41', CURRENT_TIMESTAMP, :L, 1)"),
         {{QStringLiteral("K"), ds->generatePRKEY(QStringLiteral("OPER"))}, {QStringLiteral("L"), supplier}});
    const auto r = orderPriceRow(*ds, ui, row("Аспирин", "0.335"), QStringLiteral("2"));
    ASSERT_TRUE(r.has_value());
    const auto num = [&] {
        return scalar(QStringLiteral("SELECT NUM FROM OPER WHERE PRKEY=:K"),
                      {{QStringLiteral("K"), r->orderKey}})
            .toString();
    };
    // The number is the next one after the highest existing NUM, as stored text.
    EXPECT_EQ(num(), QStringLiteral("42"));
    orderPriceRow(*ds, ui, row("Бинт", "3", "12.2026", 2), QStringLiteral("1"));
    // A second product ordered into the same open order does not renumber it.
    EXPECT_EQ(num(), QStringLiteral("42"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM OPER")).toInt(), 2);
}

TEST_F(OrderingTest, ReductionsNewestFirstAndRefusals) {
    // Two open orders holding the same product: 3 in the older line, 4 in the newer one.
    exec(
        QStringLiteral("INSERT INTO OPER (PRKEY, TYP, PRN, LPART, DAT1) VALUES (10, 1, 0, :L, '2024-01-01')"),
        {{QStringLiteral("L"), supplier}});
    exec(
        QStringLiteral("INSERT INTO OPER (PRKEY, TYP, PRN, LPART, DAT1) VALUES (11, 1, 0, :L, '2024-02-01')"),
        {{QStringLiteral("L"), supplier}});
    exec(QStringLiteral("INSERT INTO DETAIL (PRKEY, LKOP, LNAM, PRODUCER, EXPDAT, KOL, CENA) VALUES "
                        "(100, 10, 'Бинт', 'Байер', '12.2026', 3, 1.5)"));
    exec(QStringLiteral("INSERT INTO DETAIL (PRKEY, LKOP, LNAM, PRODUCER, EXPDAT, KOL, CENA) VALUES "
                        "(101, 11, 'Бинт', 'Байер', '12.2026', 4, 1.5)"));
    const PriceRow bandage = row("Бинт", "1.5");
    // The ordered quantity sums lines across both open orders: 3 + 4 = 7.
    EXPECT_EQ(orderedQuantity(*ds, bandage), cur("7"));

    struct Refusal {
        const char *answer;
        const char *error; // nullptr: the message box instead
    };
    // Eight is more than the 7 ordered, so it throws. Non-numeric text shows a message box through
    // ui and returns no value instead of throwing.
    const Refusal refusals[] = {
        {"-8", "Ошибка!\rВы не можете уменьшить заказ на больше, чем уже заказано!"},
        {"много", nullptr},
    };
    for (const Refusal &c : refusals) {
        if (c.error) {
            try {
                orderPriceRow(*ds, ui, bandage, QString::fromUtf8(c.answer));
                ADD_FAILURE() << c.answer << " was not refused";
            } catch (const UserError &e) {
                EXPECT_EQ(e.message(), QString::fromUtf8(c.error));
            }
        } else {
            EXPECT_FALSE(orderPriceRow(*ds, ui, bandage, QString::fromUtf8(c.answer)).has_value());
        }
    }
    // Only the unreadable answer reached ui; the over-reduction was reported through the exception
    // alone.
    EXPECT_EQ(ui.texts(), QStringList{QStringLiteral("Введите правильное количество!")});
    EXPECT_EQ(lines(),
              (QStringList{QStringLiteral("10:Бинт:12.2026:3"), QStringLiteral("11:Бинт:12.2026:4")}));

    // -5 takes all 4 from the newer order 11, removing its line, then 1 from order 10, leaving 2;
    // order 10's total is 2 × 1.5 = 3.
    orderPriceRow(*ds, ui, bandage, QStringLiteral("-5"));
    EXPECT_EQ(lines(), QStringList{QStringLiteral("10:Бинт:12.2026:2")});
    EXPECT_EQ(sum1(10), cur("3"));
    // Order 11 is left with no lines and an empty total, but it still exists, as the last step of
    // this test shows.
    EXPECT_EQ(sum1(11), Currency());

    // Reducing by exactly the remaining 2 removes the last line.
    orderPriceRow(*ds, ui, bandage, QStringLiteral("-2")); // exactly what is ordered
    EXPECT_TRUE(lines().isEmpty());

    try {
        orderPriceRow(*ds, ui, bandage, QStringLiteral("-1"));
        ADD_FAILURE() << "a reduction without an order was not refused";
    } catch (const UserError &e) {
        // With nothing ordered, a negative amount gets a different message from over-reduction.
        EXPECT_EQ(
            e.message(),
            QStringLiteral(
                "Ошибка!\rНа этот товар заказ еще не создан!\rВы не можете ввести отрицательное значение!"));
    }
    // Zero is refused only in request mode. In order mode it is returned as a zero quantity, so
    // the optional holds a value.
    EXPECT_THROW(checkOrderQuantity(ui, QStringLiteral("0"), Currency(), true), UserError); // request mode
    EXPECT_EQ(checkOrderQuantity(ui, QStringLiteral("0"), Currency(), false), Currency());

    // A new product goes into the newest open order.
    const auto r = orderPriceRow(*ds, ui, row("Вата", "2"), QStringLiteral("1"));
    EXPECT_EQ(r->orderKey, 11);
}

TEST_F(OrderingTest, SupplierModeMarksOrderPositivesAndWarnOnce) {
    // PRICES rows with keys 1 to 3, matching the keys the three marked rows are built with.
    for (int k = 1; k <= 3; ++k)
        exec(QStringLiteral("INSERT INTO PRICES (PRKEY, LSUPP, LNAM, CENA1) VALUES (:K, :L, 'т', 1)"),
             {{QStringLiteral("K"), k}, {QStringLiteral("L"), supplier}});
    // An empty expiry gives lines with an empty EXPDAT, as in "Первый::2".
    std::vector<PriceRow> rows{row("Первый", "1.10", "", 1), row("Второй", "2", "", 2),
                               row("Третий", "0.333", "", 3)};
    rows[0].ZAKAZ = cur("2");
    rows[1].ZAKAZ = cur("-1");
    rows[2].ZAKAZ = cur("3");
    // The final true selects supplier mode. All positive marks go into one order, and the negative
    // one is skipped with a single warning rather than failing the batch.
    const OrderResult r = orderMarkedRows(*ds, ui, rows, true);
    EXPECT_EQ(lines(), (QStringList{QStringLiteral("%1:Первый::2").arg(r.orderKey),
                                    QStringLiteral("%1:Третий::3").arg(r.orderKey)}));
    ASSERT_EQ(ui.log.size(), 1u);
    EXPECT_EQ(ui.log[0].text, QStringLiteral("Отрицательное значение -1 проигнорировано!"));
    // 2 × 1.10 = 2.20 and 3 × 0.333 = 0.999, which rounds to 1.00; the total is 3.20.
    EXPECT_EQ(sum1(r.orderKey), cur("3.20")); // 2,20 + 0,999 -> 1,00
    // After ordering, no row in the store keeps a ZAKAZ mark.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM PRICES WHERE ZAKAZ IS NOT NULL")).toInt(), 0);
}

// The bounds a typed amount must keep, as the quantity dialog (order and request mode), the
// request editor and the command-line tool check them.
TEST_F(OrderingTest, QuantitiesPricesAndSumsOutsideTheColumnsAreRefused) {
    const QString orderQty = QStringLiteral("Количество должно быть от -999 999 999 до 999 999 999");
    const QString requestQty = QStringLiteral("Количество должно быть больше 0 и не больше 999 999 999");
    const struct {
        const char *answer;
        bool requestMode;
        QString error; // empty: accepted
    } quantities[] = {
        {"999999999", false, {}},
        {"999999999,0001", false, orderQty},
        {"1000000000", false, orderQty},
        {"99999999999999", false, orderQty},
        {"-1000000000", false, orderQty}, // refused for its size before the ordered amount is asked
        {"999999999", true, {}},
        {"1000000000", true, requestQty},
        {"0,0001", true, {}},
    };
    for (const auto &c : quantities) {
        try {
            // 5 is passed as already ordered, so reductions up to 5 would pass the ordered-amount
            // check.
            const auto q = checkOrderQuantity(ui, QString::fromUtf8(c.answer), cur("5"), c.requestMode);
            EXPECT_TRUE(c.error.isEmpty()) << c.answer << " was accepted";
            // Every accepted answer yields a value; a refused one must throw, not return empty.
            EXPECT_TRUE(q.has_value()) << c.answer;
        } catch (const UserError &e) {
            EXPECT_EQ(e.message(), c.error) << c.answer;
        }
    }
    // The price bound is inclusive at both ends: 0 and 999 999 999 pass, -0.01 does not.
    const QString priceError = QStringLiteral("Цена должна быть от 0 до 999 999 999");
    const QString sumError =
        QStringLiteral("Сумма строки (количество на цену) не может быть больше 9 999 999 999 999,99");
    const struct {
        const char *kol, *cena;
        QString error;
    } lines[] = {
        {"1", "0", {}},
        {"1", "999999999", {}},
        {"1", "999999999.0001", priceError},
        {"1", "-0.01", priceError},
        {"10000", "999999999", {}}, // 9 999 999 990 000
        {"10001", "999999999", sumError},
        {"999999999", "999999999", sumError}, // beyond the 64 bits of an amount, too
        {"-10001", "999999999", sumError},
    };
    for (const auto &c : lines) {
        try {
            checkLineAmounts(DocKind::SupplierOrder, cur(c.kol), cur(c.cena));
            EXPECT_TRUE(c.error.isEmpty()) << c.kol << " x " << c.cena << " was accepted";
        } catch (const UserError &e) {
            EXPECT_EQ(e.message(), c.error) << c.kol << " x " << c.cena;
        }
    }
    // A customer request refuses negative and zero quantities even with no price; a supplier order
    // takes zero with no price.
    EXPECT_THROW(checkLineAmounts(DocKind::CustomerRequest, cur("-1"), std::nullopt), UserError);
    EXPECT_THROW(checkLineAmounts(DocKind::CustomerRequest, Currency(), std::nullopt), UserError);
    EXPECT_NO_THROW(checkLineAmounts(DocKind::SupplierOrder, Currency(), std::nullopt));
    // Bound refusals come only as exceptions, never through ui.
    EXPECT_TRUE(ui.log.empty());
}

// A line that holds nearly the bound takes no more, and an order whose total would not fit
// is refused whole; the refusals write nothing.
TEST_F(OrderingTest, AdditionsStopAtTheBoundsWithTheOrderAsBefore) {
    // 10000 × 999 999 999 puts this line at 9 999 999 990 000, just under the line-sum bound.
    const PriceRow dear = row("Станок", "999999999");
    ASSERT_TRUE(orderPriceRow(*ds, ui, dear, QStringLiteral("10000")).has_value());
    const QStringList before = lines();
    EXPECT_THROW(orderPriceRow(*ds, ui, dear, QStringLiteral("1")), UserError); // the line's sum
    PriceRow other = row("Станок", "999999999", "01.2027");
    // Another expiry makes a new line, so the line itself is within bounds, but the order total
    // would be 9 999 999 990 000 + 999 999 999, over the bound.
    EXPECT_THROW(orderPriceRow(*ds, ui, other, QStringLiteral("1")), UserError); // the order's total
    const PriceRow cheap = row("Скрепка", "0");
    // A zero price keeps the sum at zero, so only the quantity bound applies here.
    ASSERT_TRUE(orderPriceRow(*ds, ui, cheap, QStringLiteral("999999999")).has_value());
    try {
        // 999 999 999 + 1 passes no sum check but would exceed the quantity bound for the stored
        // line.
        orderPriceRow(*ds, ui, cheap, QStringLiteral("1"));
        ADD_FAILURE() << "the line grew past the bound";
    } catch (const UserError &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("Заказ не изменён: в строке заказа было бы больше 999 999 999"));
    }
    // Only the cheap line was added after the snapshot; every refused call wrote nothing.
    EXPECT_EQ(lines().size(), before.size() + 1);
    EXPECT_EQ(lines().mid(0, before.size()), before);
}

// The command line refuses what the screens refuse, with the same text, and writes nothing.
TEST_F(TwoCodesTest, TheCommandLineRefusesAmountsOutsideTheBounds) {
    // A second partner serves as the customer; the tool prints the new request's key alone on
    // stdout.
    const int customer = addSupplier(QStringLiteral("Покупатель"));
    CliRun r = cli({QStringLiteral("request"), QStringLiteral("new"), QStringLiteral("--partner"),
                    QString::number(customer)});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QString request = r.out.trimmed();
    // Line and order counts together; any partial write by a refused call would change one of
    // them.
    const auto state = [this] {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM DETAIL")).toString() + QLatin1Char('/') +
               scalar(QStringLiteral("SELECT COUNT(*) FROM OPER")).toString();
    };
    const QString before = state();
    const struct {
        QStringList args;
        const char *err;
    } refusals[] = {
        {{QStringLiteral("request"), QStringLiteral("--key"), request, QStringLiteral("add"),
          QStringLiteral("Бинт"), QStringLiteral("-1")},
         "Количество должно быть больше 0 и не больше 999 999 999\n"},
        {{QStringLiteral("order"), QStringLiteral("--price"), QStringLiteral("1"), QStringLiteral("--qty"),
          QStringLiteral("99999999999999")},
         "Количество должно быть от -999 999 999 до 999 999 999\n"},
    };
    // Each refusal must exit with 1, put only the message and a newline on stderr, print nothing
    // on stdout, and leave the counts unchanged.
    for (const auto &c : refusals) {
        r = cli(c.args);
        EXPECT_EQ(r.code, 1) << c.args.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(r.err, QString::fromUtf8(c.err));
        EXPECT_EQ(r.out, QString());
        EXPECT_EQ(state(), before);
    }
}

// touchedOrders returns the changed orders plus the chosen orderKey, in ascending order with no
// duplicates. An orderKey of 0 adds nothing.
TEST(TouchedOrders, ChangedOrdersAndTheChosenOneInKeyOrder) {
    const struct {
        QSet<int> changed;
        int orderKey;
        QList<int> touched;
    } cases[] = {
        {{}, 0, {}},      {{12, 3, 7}, 0, {3, 7, 12}},
        {{3}, 7, {3, 7}}, // the line went to an older order than the one chosen
        {{7}, 7, {7}},    {{}, 5, {5}},
    };
    for (const auto &c : cases) {
        OrderResult r;
        r.changedOrders = c.changed;
        r.orderKey = c.orderKey;
        // orderKey is printed to tell failing cases apart.
        EXPECT_EQ(touchedOrders(r), c.touched) << c.orderKey;
    }
}

TEST_F(OrderingTest, AnOrderReadBackWithItsSumAndLinesInKeyOrder) {
    // The stored SUM1 of 7.25 differs from the lines (2.5 × 1.125 = 2.8125), so a match shows
    // readOrder reports the stored total and does not recompute it.
    exec(QStringLiteral("INSERT INTO OPER (PRKEY, TYP, PRN, LPART, SUM1) VALUES (10, 1, 0, :L, 7.25)"),
         {{QStringLiteral("L"), supplier}});
    exec(QStringLiteral("INSERT INTO OPER (PRKEY, TYP, PRN, LPART) VALUES (11, 1, 0, :L)"),
         {{QStringLiteral("L"), supplier}});
    exec(QStringLiteral("INSERT INTO DETAIL (PRKEY, LKOP, LNAM, PRODUCER, EXPDAT, KOL, CENA) VALUES "
                        "(102, 10, 'Вата', 'Байер', '01.2027', 2.5, 1.125)"));
    exec(QStringLiteral("INSERT INTO DETAIL (PRKEY, LKOP, LNAM) VALUES (101, 10, 'Бинт')"));
    // A line of order 11 must not appear among order 10's lines.
    exec(QStringLiteral("INSERT INTO DETAIL (PRKEY, LKOP, LNAM, KOL) VALUES (103, 11, 'Йод', 1)"));

    const OrderContents order = readOrder(*ds, 10);
    EXPECT_EQ(order.SUM1, std::optional<Currency>(cur("7.25")));
    ASSERT_EQ(order.Lines.size(), 2u);
    // A line with NULLs reads as empty texts and zero amounts.
    EXPECT_EQ(order.Lines[0].PrKey, 101);
    EXPECT_EQ(order.Lines[0].LNAM, QStringLiteral("Бинт"));
    EXPECT_EQ(order.Lines[0].PRODUCER, QString());
    EXPECT_EQ(order.Lines[0].EXPDAT, QString());
    EXPECT_EQ(order.Lines[0].KOL, Currency());
    EXPECT_EQ(order.Lines[0].CENA, Currency());
    EXPECT_EQ(order.Lines[1].PrKey, 102);
    EXPECT_EQ(order.Lines[1].PRODUCER, QStringLiteral("Байер"));
    EXPECT_EQ(order.Lines[1].EXPDAT, QStringLiteral("01.2027"));
    EXPECT_EQ(order.Lines[1].KOL, cur("2.5"));
    EXPECT_EQ(order.Lines[1].CENA, cur("1.125"));

    // An order with a NULL total reads as an empty optional, not zero.
    const OrderContents noSum = readOrder(*ds, 11);
    EXPECT_FALSE(noSum.SUM1.has_value());
    ASSERT_EQ(noSum.Lines.size(), 1u);
    EXPECT_EQ(noSum.Lines[0].LNAM, QStringLiteral("Йод"));

    // An unknown order key gives an empty result instead of throwing.
    const OrderContents missing = readOrder(*ds, 99);
    EXPECT_FALSE(missing.SUM1.has_value());
    EXPECT_TRUE(missing.Lines.empty());
}

} // namespace

// A row's change of the orders is one write: the store itself fails the order total, written
// last, and neither the order it created nor its line nor a reduction survives.
TEST_F(OrderingTest, ARowWhoseTotalFailsLeavesTheOrdersAsBefore) {
    const PriceRow aspirin = row("Аспирин", "0.5");
    ASSERT_TRUE(orderPriceRow(*ds, ui, aspirin, QStringLiteral("4")).has_value());
    const int other = addSupplier(QStringLiteral("Бета"));
    // A snapshot of every order's key, supplier and total in key order, plus every line, so any
    // write that survives shows up.
    auto state = [this] {
        return scalar(QStringLiteral("SELECT LIST(PRKEY || ':' || LPART || ':' || SUM1, ';') FROM "
                                     "(SELECT * FROM OPER ORDER BY PRKEY)"))
                   .toString() +
               QLatin1Char('|') + lines().join(QLatin1Char(';'));
    };
    exec(QStringLiteral("CREATE EXCEPTION E_INJECTED 'сбой для проверки'"));
    // Every update of OPER now fails inside the store. Inserting an order or writing lines still
    // succeeds, so only rolling back the whole write can restore the snapshot.
    exec(QStringLiteral(
        "CREATE TRIGGER T_INJECTED FOR OPER BEFORE UPDATE AS BEGIN EXCEPTION E_INJECTED; END"));
    const QString before = state();
    // Key 2 and another supplier, so ordering must first create that supplier's order, an insert
    // that the failing total update must undo.
    PriceRow firstOfItsSupplier = row("Бинт", "1.5", "12.2026", 2);
    firstOfItsSupplier.LSUPP = other;
    const std::pair<const char *, std::function<void()>> writes[] = {
        {"a new line", [&] { orderPriceRow(*ds, ui, row("Вата", "2", "12.2026", 3), QStringLiteral("1")); }},
        {"a line added to", [&] { orderPriceRow(*ds, ui, aspirin, QStringLiteral("1")); }},
        {"a reduction", [&] { orderPriceRow(*ds, ui, aspirin, QStringLiteral("-3")); }},
        {"the supplier's first order",
         [&] { orderPriceRow(*ds, ui, firstOfItsSupplier, QStringLiteral("1")); }},
    };
    for (const auto &[what, write] : writes) {
        // Any exception is accepted, since the failure comes from the store rather than from a
        // bounds check.
        EXPECT_THROW(write(), std::exception) << what;
        // After each failure the orders, totals and lines equal the snapshot taken before the
        // trigger fired.
        EXPECT_EQ(state(), before) << what;
    }
}
