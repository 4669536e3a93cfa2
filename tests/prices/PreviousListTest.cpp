// The supplier's previous price list: the comparison of two lists, the warnings of a list that
// looks wrong, the import keeping what it replaces, restore in both directions, and failures
// that must leave both lists as they were. Real embedded stores and real .xlsx files.
#include "PriceFixture.h"
#include "spreadsheet/XlReaders.h"

#include "db/Query.h"
#include "prices/PreviousPrices.h"
#include "prices/PriceChanges.h"
#include "prices/PriceImport.h"
#include "prices/PriceIndex.h"
#include "prices/PriceList.h"
#include "prices/PriceSearch.h"
#include "spreadsheet/BuiltInSpreadsheet.h"
#include "startup/UpdateCommands.h"
#include "util/Errors.h"
#include "util/Workstation.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

using namespace kelbra;
using namespace kelbra::test;

namespace {

// code, name, producer, price ("" for none)
struct R {
    // One row of a test list; an empty price string means the row has no price.
    const char *code, *name, *producer, *price;
};
// Builds PriceItems from literal rows; a row with an empty price gets std::nullopt instead of a
// Currency.
std::vector<PriceItem> items(std::initializer_list<R> rows) {
    std::vector<PriceItem> out;
    for (const R &r : rows)
        out.push_back({QString::fromUtf8(r.code), QString::fromUtf8(r.name), QString::fromUtf8(r.producer),
                       *r.price ? std::optional<Currency>(cur(r.price)) : std::nullopt});
    return out;
}
// "added/gone/up/down/unchanged"
std::string counts(const PriceComparison &c) {
    // Packs the five counts into one string, so a single EXPECT_EQ shows every count when a case
    // fails.
    return QStringLiteral("%1/%2/%3/%4/%5")
        .arg(c.Added)
        .arg(c.Gone)
        .arg(c.Up)
        .arg(c.Down)
        .arg(c.Unchanged)
        .toStdString();
}
// "name:old>new" per change, in the comparison's order.
std::string changes(const PriceComparison &c) {
    // A missing price is printed as a default-constructed Currency's plain text.
    QStringList out;
    for (const PriceChange &ch : c.Changes)
        out << ch.After.Name + QLatin1Char(':') + ch.Before.Price.value_or(Currency()).toPlainString() +
                   QLatin1Char('>') + ch.After.Price.value_or(Currency()).toPlainString();
    return out.join(QLatin1Char(' ')).toStdString();
}

// Each case compares a before list with an after list through comparePriceLists alone, with no
// store involved, and checks the counts, the order of the changes and the row count of each side.
TEST(PriceComparison, MatchingByCodeNameAndProducerWithDuplicates) {
    struct Case {
        const char *what;
        std::vector<PriceItem> before, after;
        const char *counts, *changes;
    };
    // Case 1: Аспирин 10→12 is +20 % and Бинт 20→18 is −10 %, so Аспирин leads. In the
    // code-over-name case, Бинт 5→4 (−20 %) leads Аспирин 50→55 (+10 %), and K1 stays unchanged.
    // In the duplicates case, 21 and 11 sort to 11, 21 and pair with 10, 20. In the last case, Йод
    // from 0 leads even though Бинт 1→9 is +800 %.
    const Case cases[] = {
        {"codes; the largest change by percentage first",
         items({{"A1", "Аспирин", "", "10"}, {"A2", "Бинт", "", "20"}, {"A3", "Вата", "", "5"}}),
         items({{"A4", "Йод", "", "7"}, {"A2", "Бинт", "", "18"}, {"A1", "Аспирин", "", "12"}}), "1/1/1/1/0",
         "Аспирин:10>12 Бинт:20>18"},
        {"no codes: name and producer, blanks and case ignored, another producer is another product",
         items({{"", "Аспирин  таб", "Байер", "10"}, {"", "Аспирин таб", "Дарница", "8"}}),
         items({{"", "АСПИРИН ТАБ", "байер ", "10"}, {"", "Аспирин таб", "Дарница", "9"}}), "0/0/1/0/1",
         "Аспирин таб:8>9"},
        {"a second packing of a name is added, not a change of the first", items({{"", "Бинт", "", "10"}}),
         items({{"", "Бинт", "", "12"}, {"", "Бинт", "", "10"}}), "1/0/0/0/1", ""},
        {"duplicates of a name pair by price order, whatever the order of the rows",
         items({{"", "Бинт", "", "10"}, {"", "Бинт", "", "20"}}),
         items({{"", "Бинт", "", "21"}, {"", "Бинт", "", "11"}}), "0/0/2/0/0", "Бинт:10>11 Бинт:20>21"},
        {"a row that moved to another code is another product: gone and added",
         items({{"K1", "Аспирин", "", "10"}}), items({{"K2", "Аспирин", "", "10"}}), "1/1/0/0/0", ""},
        {"the code decides over the name; a row that lost its code matches by name",
         items({{"K1", "Аспирин", "", "10"}, {"K2", "Аспирин", "", "50"}, {"K3", "Бинт", "", "5"}}),
         items({{"K2", "Аспирин", "", "55"}, {"K1", "Аспирин", "", "10"}, {"", "Бинт", "", "4"}}),
         "0/0/1/1/1", "Бинт:5>4 Аспирин:50>55"},
        {"a price that was 0 leads, without a percentage",
         items({{"K1", "Йод", "", "0"}, {"K2", "Бинт", "", "1"}}),
         items({{"K1", "Йод", "", "3"}, {"K2", "Бинт", "", "9"}}), "0/0/2/0/0", "Йод:0>3 Бинт:1>9"},
        {"no previous list: everything added", {}, items({{"K1", "Йод", "", "3"}}), "1/0/0/0/0", ""},
    };
    for (const Case &c : cases) {
        const PriceComparison r = comparePriceLists(c.before, c.after);
        EXPECT_EQ(counts(r), c.counts) << c.what;
        EXPECT_EQ(changes(r), c.changes) << c.what;
        EXPECT_EQ(r.PreviousCount, int(c.before.size())) << c.what;
        EXPECT_EQ(r.NewCount, int(c.after.size())) << c.what;
    }
    // A change from a price of 0 has a percentage that percentText shows as "—".
    const PriceComparison zero =
        comparePriceLists(items({{"K1", "Йод", "", "0"}}), items({{"K1", "Йод", "", "3"}}));
    ASSERT_EQ(zero.Changes.size(), 1u);
    EXPECT_EQ(percentText(zero.Changes[0].Percent), QStringLiteral("—"));
    // −12.04 is shown to one decimal; the comma is swapped for a point so the check holds whatever
    // decimal separator the workstation uses.
    EXPECT_EQ(percentText(-12.04).replace(QLatin1Char(','), QLatin1Char('.')), QStringLiteral("-12.0 %"));
}

TEST(PriceComparison, WarningsAtTheirBoundaries) {
    struct Case {
        const char *what;
        std::vector<PriceItem> before, after;
        QStringList expected; // the first word of each warning
    };
    // Four rows at 10 each, so two gone is exactly half and three gone is more than half.
    const auto four =
        items({{"1", "А", "", "10"}, {"2", "Б", "", "10"}, {"3", "В", "", "10"}, {"4", "Г", "", "10"}});
    // The median cases fit medians of whole price lists. Old prices 10 and 20 give 15, and new
    // prices 10 and 29 give 19.5, exactly +30 %, so there is no warning; 29.02 gives 19.51, just
    // over. In the odd case the median falls from 10 to 6.99, which is −30.1 %.
    const Case cases[] = {
        {"exactly half gone is no warning", four, items({{"1", "А", "", "10"}, {"2", "Б", "", "10"}}), {}},
        {"more than half gone", four, items({{"1", "А", "", "10"}}), {QStringLiteral("Пропало")}},
        {"median up exactly 30 % (even count)",
         items({{"1", "А", "", "10"}, {"2", "Б", "", "20"}}),
         items({{"1", "А", "", "10"}, {"2", "Б", "", "29"}}),
         {}},
        {"median up more than 30 %",
         items({{"1", "А", "", "10"}, {"2", "Б", "", "20"}}),
         items({{"1", "А", "", "10"}, {"2", "Б", "", "29.02"}}),
         {QStringLiteral("Медианная")}},
        {"median down more than 30 % (odd count)",
         items({{"1", "А", "", "10"}, {"2", "Б", "", "10"}, {"3", "В", "", "10"}}),
         items({{"1", "А", "", "6.99"}, {"2", "Б", "", "6.99"}, {"3", "В", "", "10"}}),
         {QStringLiteral("Медианная")}},
        {"another supplier's list: nothing in common, all gone",
         items({{"K1", "Аспирин", "", "10"}}),
         items({{"Z1", "Йод", "", "10"}}),
         {QStringLiteral("Пропало"), QStringLiteral("Ни")}},
        {"codes all new but a name in common",
         items({{"K1", "Аспирин", "", "10"}}),
         items({{"Z1", "аспирин", "", "10"}}),
         {QStringLiteral("Пропало")}},
        {"no previous list: nothing to judge by", {}, items({{"Z1", "Йод", "", "10"}}), {}},
    };
    // Only the first word of each warning is compared, in the order warnings() returns them.
    for (const Case &c : cases) {
        QStringList got;
        for (const QString &w : comparePriceLists(c.before, c.after).warnings())
            got << w.section(QLatin1Char(' '), 0, 0);
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

// Every test gets a store with supplier Альфа and a built-in spreadsheet connection; mapping row 1
// reads code, name, price and unit from columns A to D, the layout listFile writes.
class PreviousListTest : public PriceStore {
protected:
    void SetUp() override {
        PriceStore::SetUp();
        supplier = addSupplier(QStringLiteral("Альфа"));
        ASSERT_TRUE(BuiltInSpreadsheet::createAndConnect(nullptr, excel));
        mapping.setCell(1, mrCode, QStringLiteral("A"));
        mapping.setCell(1, mrName, QStringLiteral("B"));
        mapping.setCell(1, mrPrice, QStringLiteral("C"));
        mapping.setCell(1, mrUnit, QStringLiteral("D"));
    }
    // A list file of rows code, name, price, unit.
    QString listFile(const QString &name,
                     const std::vector<std::tuple<const char *, const char *, double>> &rows) {
        // Writes one sheet row per tuple, starting at row 1, with the price as a number and "уп"
        // as the unit of every row.
        const QString path = home.file(name + QStringLiteral(".xlsx"));
        std::vector<SheetCell> cells;
        int r = 0;
        for (const auto &[code, lnam, price] : rows) {
            ++r;
            cells.push_back({r, 1, QString::fromUtf8(code)});
            cells.push_back({r, 2, QString::fromUtf8(lnam)});
            cells.push_back({r, 3, price});
            cells.push_back({r, 4, QStringLiteral("уп")});
        }
        writeXlsx(path, cells);
        return path;
    }
    // Runs importPriceFile as a user import would, with the fixture's supplier, mapping and
    // spreadsheet.
    ImportResult import(const QString &file) {
        ImportRequest req;
        req.CodeFirm = supplier;
        req.ExcelFile = file;
        req.Mapping = mapping;
        return importPriceFile(*ds, ui, req, excel.get(), nullptr);
    }
    // The supplier's current or previous rows without their keys, in key order.
    QString rows(const char *which) {
        // Reads PRICES when which is "PRICES" and the kept previous list otherwise. Each row is
        // printed as code (or "-" when NULL), name, unit, price (or "NULL") and ISO date, joined
        // by '|', with rows joined by ';'. The transaction is committed only if it is still
        // active.
        db::Transaction tr(ds->dbMain());
        const std::vector<KeptPriceRow> list = QByteArray(which) == "PRICES"
                                                   ? readCurrentRows(ds->dbMain(), tr, supplier)
                                                   : readPreviousRows(ds->dbMain(), tr, supplier);
        if (tr.active())
            tr.commit();
        QStringList out;
        for (const KeptPriceRow &r : list)
            out << QStringList{r.SKod.isNull() ? QStringLiteral("-") : r.SKod, r.LNam, r.Ei,
                               r.Cena1 ? r.Cena1->toPlainString() : QStringLiteral("NULL"),
                               r.PDat.toString(Qt::ISODate)}
                       .join(QLatin1Char('|'));
        return out.join(QLatin1Char(';'));
    }
    // The supplier's entry in the store's price versions; a restore must change it and a failed
    // write must not.
    qint64 version() {
        db::Transaction tr(ds->dbMain());
        return readPriceVersions(ds->dbMain(), tr).value(supplier);
    }
    QString listDate() { return readPartnerParam(*ds, supplier, QStringLiteral("PDAT")); }

    int supplier = 0;
    ImportMapping mapping;
    std::unique_ptr<BuiltInSpreadsheet> excel;
};

TEST_F(PreviousListTest, ImportKeepsTheReplacedListAndRestoreSwapsBothWays) {
    ASSERT_EQ(
        import(listFile(QStringLiteral("march"),
                        {{"A1", "Аспирин", 10}, {"A2", "Бинт", 20}, {"A3", "Вата", 5}, {"A5", "Зелёнка", 8}}))
            .iRealRow,
        4);
    // The first import has nothing to compare against, so all 4 rows count as added.
    const PriceComparison first = comparePreviousPrices(*ds, supplier);
    EXPECT_FALSE(first.hasPrevious());
    EXPECT_EQ(counts(first), "4/0/0/0/0");
    // March's list came on an earlier day: the restored list's date goes back with it.
    exec(QStringLiteral("UPDATE PRICES SET PDAT=:D WHERE LSUPP=:L"),
         {{QStringLiteral("D"), QDateTime(QDate(2026, 3, 2), QTime(0, 0))}, {QStringLiteral("L"), supplier}});
    // March's text includes the back-dated PDAT, because rows() prints the date of every row.
    const QString march = rows("PRICES");
    ASSERT_TRUE(march.contains(QStringLiteral("2026-03-02")));

    ASSERT_EQ(import(listFile(QStringLiteral("april"),
                              {{"A1", "Аспирин", 12}, {"A2", "Бинт", 20}, {"A4", "Йод", 7}}))
                  .iRealRow,
              3);
    const QString april = rows("PRICES");
    // Йод is added, Вата and Зелёнка are gone, Аспирин 10→12 goes up, and Бинт is unchanged.
    EXPECT_EQ(rows("PRICES_PREVIOUS"), march);
    const PriceComparison second = comparePreviousPrices(*ds, supplier);
    EXPECT_EQ(counts(second), "1/2/1/0/1");
    EXPECT_EQ(changes(second), "Аспирин:10>12");

    const QString today = listDate();
    // Another supplier's row takes the next key: March's old keys 1..4 are no longer all free.
    const int beta = addSupplier(QStringLiteral("Бета"));
    // Бета's row takes PRKEY 4; after the restore that key must still hold "чужой", and the
    // compared texts leave keys out.
    exec(QStringLiteral("INSERT INTO PRICES (PRKEY, LSUPP, LNAM, CENA1) VALUES (4, :L, 'чужой', 1)"),
         {{QStringLiteral("L"), beta}});
    const qint64 v = version();

    // Another workstation's search, with its index loaded before the restore.
    StoreSession other;
    // A second session on the same store stands for another workstation; its index is loaded
    // before the restore and refreshed again in each otherNames call.
    other.connect(storePath);
    PriceIndex index;
    index.refresh(other.dbMain());
    PriceFilter f;
    f.LSupp = supplier;
    auto otherNames = [&] {
        index.refresh(other.dbMain());
        QStringList out;
        for (const PriceRow &r : index.search(f, {}))
            out << r.LNAM;
        out.sort();
        return out.join(QLatin1Char(','));
    };
    EXPECT_EQ(otherNames(), QStringLiteral("Аспирин,Бинт,Йод"));

    // The restore returns the number of rows put back: March's 4.
    EXPECT_EQ(restorePreviousPrices(*ds, supplier), 4);
    EXPECT_EQ(rows("PRICES"), march);
    EXPECT_EQ(rows("PRICES_PREVIOUS"), april);
    EXPECT_EQ(scalar(QStringLiteral("SELECT LIST(LNAM) FROM PRICES WHERE PRKEY=4")).toString(),
              QStringLiteral("чужой"));
    EXPECT_EQ(listDate(), Workstation::current().formatDate(QDate(2026, 3, 2)));
    EXPECT_NE(version(), v); // raised: a new value, drawn at random
    EXPECT_EQ(otherNames(), QStringLiteral("Аспирин,Бинт,Вата,Зелёнка"));
    // March is now current against April: Вата and Зелёнка are added, Йод is gone, Аспирин 12→10
    // goes down, and Бинт is unchanged.
    EXPECT_EQ(counts(comparePreviousPrices(*ds, supplier)), "2/1/0/1/1"); // now against April's list

    // The restore is undone by the next one.
    EXPECT_EQ(restorePreviousPrices(*ds, supplier), 3);
    EXPECT_EQ(rows("PRICES"), april);
    EXPECT_EQ(rows("PRICES_PREVIOUS"), march);
    EXPECT_EQ(listDate(), today);
    EXPECT_EQ(otherNames(), QStringLiteral("Аспирин,Бинт,Йод"));
}

// A failed import or restore, whether refused before its end or failing at its last statement,
// leaves both the current and the previous list as they were.
TEST_F(PreviousListTest, FailedImportsAndRestoresLeaveBothLists) {
    // A restore before any import has no previous list and must throw UserError with this message.
    try {
        restorePreviousPrices(*ds, supplier);
        ADD_FAILURE() << "a restore without a previous list succeeded";
    } catch (const UserError &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("Прежнего прайс-листа этого поставщика нет: прайс-лист не изменён."));
    }
    import(listFile(QStringLiteral("march"), {{"A1", "Аспирин", 10}, { "A2", "Бинт", 20 }}));
    import(listFile(QStringLiteral("april"), {{ "A1", "Аспирин", 11 }}));
    // After two imports, both the current and the previous list hold rows, so unchanged() checks
    // both of them and the version.
    const QString current = rows("PRICES"), previous = rows("PRICES_PREVIOUS");
    ASSERT_FALSE(previous.isEmpty());
    const qint64 v = version();
    auto unchanged = [&](const char *what) {
        EXPECT_EQ(rows("PRICES"), current) << what;
        EXPECT_EQ(rows("PRICES_PREVIOUS"), previous) << what;
        EXPECT_EQ(version(), v) << what;
    };

    const QString noRows = home.file(QStringLiteral("empty.xlsx"));
    // Only a title text in A1, so there are no product rows, and the import throws UserError.
    writeXlsx(noRows, {{1, 1, QStringLiteral("только заголовок")}});
    EXPECT_THROW(import(noRows), UserError);
    unchanged("a file without product rows");

    ImportRequest refused;
    refused.CodeFirm = supplier;
    refused.ExcelFile = listFile(QStringLiteral("may"), {{"A9", "Йод", 3}});
    refused.Mapping = mapping;
    bool asked = false;
    // The callback sees the comparison before the import is kept: May's Йод is added and April's
    // Аспирин is gone. Returning false refuses the import, which then throws UserError.
    refused.Options.ConfirmChanges = [&](const PriceComparison &c) {
        asked = true;
        EXPECT_EQ(counts(c), "1/1/0/0/0");
        return false;
    };
    EXPECT_THROW(importPriceFile(*ds, ui, refused, excel.get(), nullptr), UserError);
    EXPECT_TRUE(asked);
    unchanged("an import the user did not keep");

    // The store itself fails the last statement of both writes: the change marker.
    exec(QStringLiteral("CREATE EXCEPTION E_INJECTED 'сбой для проверки'"));
    exec(QStringLiteral(
        "CREATE TRIGGER T_INJECTED FOR PRICES_CHANGES BEFORE UPDATE AS BEGIN EXCEPTION E_INJECTED; END"));
    // The error here comes from the store's trigger and not from a UserError, hence
    // EXPECT_ANY_THROW.
    EXPECT_ANY_THROW(import(listFile(QStringLiteral("june"), {{"A1", "Аспирин", 13}})));
    unchanged("an import failing at its end");
    EXPECT_ANY_THROW(restorePreviousPrices(*ds, supplier));
    unchanged("a restore failing at its end");
}

// The packed record gives back every column as it was, NULL apart from empty, rows in key order,
// and a damaged record is refused, not read past its end.
TEST(PackedPriceList, RoundTripAndDamagedRecords) {
    // Every column of full is set, with Ei empty but not NULL, a negative Kol and InOut 0; bare
    // sets only its key, so its other columns keep their defaults.
    KeptPriceRow full;
    full.PrKey = 7;
    full.PDat = QDateTime(QDate(2026, 3, 2), QTime(0, 0));
    full.LNam = QStringLiteral("Аспирин «Байер» №20");
    full.Ei = QStringLiteral("");
    full.Producer = QStringLiteral("Bayer");
    full.ExpDat = QStringLiteral("12.2027");
    full.SKod = QStringLiteral("A-1");
    full.Cena1 = cur("12.3456");
    full.Kol = cur("-3");
    full.InOut = 0;
    KeptPriceRow bare;
    bare.PrKey = 3;
    const QByteArray packed = packPriceRows({full, bare}); // unpacked in key order

    // Back in key order, back[0] is bare (key 3) and back[1] is full (key 7), which is why the
    // loop takes bare for i = 0.
    const std::vector<KeptPriceRow> back = unpackPriceRows(packed);
    ASSERT_EQ(back.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const KeptPriceRow &a = i ? full : bare, &b = back[i];
        EXPECT_EQ(b.PrKey, a.PrKey);
        EXPECT_EQ(b.PDat, a.PDat);
        // Each text field is compared both by value and by null-ness, so an empty string and NULL
        // must survive as different values.
        for (const auto &[x, y] : {std::pair{&a.LNam, &b.LNam},
                                   {&a.Ei, &b.Ei},
                                   {&a.Producer, &b.Producer},
                                   {&a.ExpDat, &b.ExpDat},
                                   {&a.SKod, &b.SKod}}) {
            EXPECT_EQ(*y, *x);
            EXPECT_EQ(y->isNull(), x->isNull()) << x->toStdString();
        }
        EXPECT_EQ(b.Cena1, a.Cena1);
        EXPECT_EQ(b.Kol, a.Kol);
        EXPECT_EQ(b.InOut, a.InOut);
    }
    // An empty list packs to a record that unpacks to no rows.
    EXPECT_TRUE(unpackPriceRows(packPriceRows({})).empty());

    QByteArray moreRows = packed;
    moreRows[4] = 3; // the header claims a row the body does not hold
    QByteArray huge = packed;
    huge[8] = char(0x7f); // qCompress's size: 2 GB to inflate
    QByteArray scrambled = packed;
    // XOR with 0x55 alters one byte five from the end, inside the compressed part.
    scrambled[scrambled.size() - 5] = char(scrambled[scrambled.size() - 5] ^ 0x55);
    // Each damaged form must throw KelbraError rather than return rows.
    const std::pair<const char *, QByteArray> damaged[] = {
        {"empty", QByteArray()},
        {"another format", QByteArray("KPL2") + packed.mid(4)},
        {"cut short", packed.left(packed.size() / 2)},
        {"more rows than held", moreRows},
        {"a size beyond any list", huge},
        {"compressed data damaged", scrambled},
        {"rows of another record glued on", packPriceRows({full}).left(8) + packed.mid(8)},
    };
    for (const auto &[what, bytes] : damaged)
        EXPECT_THROW(unpackPriceRows(bytes), KelbraError) << what;
}

// A store put back from a copy made before its first import, under the running program: imports
// keep and compare its lists as before the copy was put back.
TEST_F(PreviousListTest, AStoreRestoredFromAnOlderCopyTakesImportsAgain) {
    // The session is closed before the file is copied, so the copy is taken of a store with no
    // import yet.
    ds.reset();
    const QString older = storePath + QStringLiteral(".older");
    ASSERT_TRUE(QFile::copy(storePath, older));
    ds = std::make_unique<StoreSession>();
    ds->connect(storePath);
    import(listFile(QStringLiteral("march"), {{ "A1", "Аспирин", 10 }}));
    // After March's import, the older copy replaces the store file while the program keeps
    // running.
    ds.reset();
    ASSERT_TRUE(QFile::remove(storePath));
    ASSERT_TRUE(QFile::rename(older, storePath));
    ds = std::make_unique<StoreSession>();
    ds->connect(storePath);
    // Imports into the put-back store work as before: April and May each import 1 row, and the
    // comparison pairs them, Аспирин 12→13.
    EXPECT_EQ(import(listFile(QStringLiteral("april"), {{"A1", "Аспирин", 12}})).iRealRow, 1);
    EXPECT_EQ(import(listFile(QStringLiteral("may"), {{"A1", "Аспирин", 13}})).iRealRow, 1);
    EXPECT_EQ(changes(comparePreviousPrices(*ds, supplier)), "Аспирин:12>13");
}

// The import packs the rows as the engine hands them over; unpacked they must equal every column
// as the store reads them: NULL apart from empty, a time of day, four decimals, Cyrillic.
TEST_F(PreviousListTest, KeptRowsEqualTheStoredOnesColumnByColumn) {
    // Row 11 has a time of day, an empty EI, four decimals and Cyrillic text; row 12 sets only
    // key, supplier and name, so its other columns are NULL.
    exec(QStringLiteral(
             "INSERT INTO PRICES (PRKEY, PDAT, LSUPP, LNAM, EI, PRODUCER, CENA1, EXPDAT, SKOD, INOUT, KOL) "
             "VALUES (11, '2026-03-02 13:45:07', :L, 'Бинт «Эконом» №5', '', 'ОАО Ромашка', 1.2345, "
             "'12.2027', 'Б-5', 3, 0.0001)"),
         {{QStringLiteral("L"), supplier}});
    exec(QStringLiteral("INSERT INTO PRICES (PRKEY, LSUPP, LNAM) VALUES (12, :L, 'Вата')"),
         {{QStringLiteral("L"), supplier}});
    db::Attachment &att = ds->dbMain();
    db::Transaction tr(att);
    // Everything runs in one transaction that is rolled back, so keepPreviousPrices leaves nothing
    // behind, while the read inside the same transaction sees what it kept.
    tr.start();
    const std::vector<KeptPriceRow> current = readCurrentRows(att, tr, supplier);
    keepPreviousPrices(att, tr, supplier);
    const std::vector<KeptPriceRow> kept = readPreviousRows(att, tr, supplier);
    tr.rollback();
    ASSERT_EQ(current.size(), 2u);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(current[0].PDat, QDateTime(QDate(2026, 3, 2), QTime(13, 45, 7)));
    for (size_t i = 0; i < 2; ++i) {
        const KeptPriceRow &a = current[i], &b = kept[i];
        EXPECT_EQ(b.PrKey, a.PrKey);
        EXPECT_EQ(b.PDat, a.PDat);
        for (const auto &[x, y] : {std::pair{&a.LNam, &b.LNam},
                                   {&a.Ei, &b.Ei},
                                   {&a.Producer, &b.Producer},
                                   {&a.ExpDat, &b.ExpDat},
                                   {&a.SKod, &b.SKod}}) {
            EXPECT_EQ(*y, *x);
            EXPECT_EQ(y->isNull(), x->isNull()) << i << ' ' << x->toStdString();
        }
        EXPECT_EQ(b.Cena1, a.Cena1);
        EXPECT_EQ(b.Kol, a.Kol);
        EXPECT_EQ(b.InOut, a.InOut);
    }
    // The store keeps an empty EI apart from a NULL one, and the kept rows must too.
    EXPECT_TRUE(current[0].Ei.isEmpty() && !current[0].Ei.isNull());
    EXPECT_TRUE(current[1].Ei.isNull());
}

// A store whose previous lists an earlier version kept row by row has them packed by the update
// to 3.04, the old table emptied and dropped. The update meets tables made by the program that
// used the store and leaves their rows alone.
TEST_F(PreviousListTest, RowByRowPreviousListsArePackedByTheUpdate) {
    exec(QStringLiteral(
             "INSERT INTO PRICES (PRKEY, LSUPP, LNAM, CENA1, SKOD) VALUES (1, :L, 'Аспирин', 12, 'A1')"),
         {{QStringLiteral("L"), supplier}});
    // The old row-by-row layout, created by hand, keyed by supplier and key.
    exec(QStringLiteral(
        "CREATE TABLE PRICES_PREVIOUS (PRKEY INTEGER NOT NULL, PDAT DATE, LSUPP INTEGER NOT NULL, "
        "LNAM VARCHAR(255), EI VARCHAR(7), PRODUCER VARCHAR(150), CENA1 NUMERIC(15,4), EXPDAT VARCHAR(30), "
        "SKOD VARCHAR(20), INOUT INTEGER, KOL NUMERIC(15,4), CONSTRAINT PK_PRICES_PREVIOUS PRIMARY KEY "
        "(LSUPP, PRKEY))"));
    // Key 5 has a NULL code and is inserted before key 3, which has code A1.
    exec(QStringLiteral("INSERT INTO PRICES_PREVIOUS (PRKEY, PDAT, LSUPP, LNAM, EI, CENA1, SKOD) VALUES "
                        "(5, '2026-03-02', :L, 'Бинт', 'уп', 20, NULL)"),
         {{QStringLiteral("L"), supplier}});
    exec(QStringLiteral("INSERT INTO PRICES_PREVIOUS (PRKEY, PDAT, LSUPP, LNAM, EI, CENA1, SKOD) VALUES "
                        "(3, '2026-03-02', :L, 'Аспирин', 'уп', 10, 'A1')"),
         {{QStringLiteral("L"), supplier}});
    EXPECT_EQ(rows("PRICES_PREVIOUS"), QString()); // not packed by a mere use
    // N of the PRICES_CHANGES row with LSUPP=-2 before the update; it must be the same afterwards.
    const qint64 everyRow =
        scalar(QStringLiteral("SELECT N FROM PRICES_CHANGES WHERE LSUPP=-2")).toLongLong();
    // Upgrading from 3.03 returns the steps it applied: 3.04 and 3.05.
    EXPECT_EQ(upgradeStore(*ds, QStringLiteral("3.03"), ui), L({"3.04", "3.05"}));
    // The packed rows come back in key order, 3 (A1 Аспирин 10) before 5 (Бинт, shown "-" for its
    // NULL code), and their DATE values read back at midnight.
    EXPECT_EQ(rows("PRICES_PREVIOUS"), QStringLiteral("A1|Аспирин|уп|10|2026-03-02T00:00:00;"
                                                      "-|Бинт|уп|20|2026-03-02T00:00:00"));
    // The current Аспирин 12 against the kept list: Аспирин 10→12 goes up and Бинт is gone.
    EXPECT_EQ(counts(comparePreviousPrices(*ds, supplier)), "0/1/1/0/0");
    EXPECT_EQ(scalar(QStringLiteral("SELECT N FROM PRICES_CHANGES WHERE LSUPP=-2")).toLongLong(), everyRow);
    // The old table no longer appears among the store's relations.
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME='PRICES_PREVIOUS'"))
            .toInt(),
        0);
}

// Runs the command-line program named by KELBRA_CLI and returns its standard output.
QString runTool(const QStringList &args, int *exitCode = nullptr, QString *errors = nullptr) {
    QProcess tool;
    tool.start(QStringLiteral(KELBRA_CLI), args);
    // Waits up to 120 seconds for the program to finish.
    EXPECT_TRUE(tool.waitForFinished(120000));
    if (exitCode)
        *exitCode = tool.exitCode();
    const QString err = QString::fromUtf8(tool.readAllStandardError());
    // When the caller asks for the errors, it checks the exit code itself; otherwise a non-zero
    // exit fails here, with standard error shown.
    if (errors)
        *errors = err;
    else
        EXPECT_EQ(tool.exitCode(), 0) << err.toStdString();
    // Numbers in the workstation's format: the test reads them with a point.
    return QString::fromUtf8(tool.readAllStandardOutput())
        .replace(QRegularExpression(QStringLiteral("(\\d),(\\d)")), QStringLiteral("\\1.\\2"));
}

TEST_F(PreviousListTest, CommandLineDryRunChangesAndRestore) {
    import(listFile(QStringLiteral("march"), {{"A1", "Аспирин", 10},
                                              {"A2", "Бинт", 20},
                                              { "A3",
                                                "Вата",
                                                4 }}));
    // Against March, Аспирин 10→16 is +60 %, Бинт 20→15 is −25 %, and Вата is missing.
    const QString april = listFile(QStringLiteral("april"), {{"A1", "Аспирин", 16}, {"A2", "Бинт", 15}});
    const QString march = rows("PRICES");
    const QString etc = readPartnerParams(*ds, supplier);
    ds.reset(); // the embedded engine holds the file exclusively
    const QStringList store{QStringLiteral("--db"), storePath, QStringLiteral("--supplier"),
                            QString::number(supplier)};
    // --limit 1 keeps only the first change line, the larger one; Аспирин is over ±50 % and so is
    // marked "проверить".
    const QString expected = QStringLiteral("Строк было 3, стало 2: добавлено 0, пропало 1, подорожало 1, "
                                            "подешевело 1, без изменений 0\n"
                                            "A1\tАспирин\t10.00\t16.00\t+60.0 %\tпроверить\n");

    // The dry run must exit 0 and leave both the rows and the supplier's parameters as they were.
    int code = -1;
    QString errors;
    EXPECT_EQ(runTool(QStringList{QStringLiteral("import-prices")} + store +
                          QStringList{QStringLiteral("--dry-run"), QStringLiteral("--limit"),
                                      QStringLiteral("1"), april},
                      &code, &errors),
              expected);
    EXPECT_EQ(code, 0) << errors.toStdString();
    ds = std::make_unique<StoreSession>();
    ds->connect(storePath);
    EXPECT_EQ(rows("PRICES"), march);
    EXPECT_EQ(readPartnerParams(*ds, supplier), etc);
    ds.reset();

    // The real import prints the number of rows it imported, 2.
    EXPECT_EQ(runTool(QStringList{QStringLiteral("import-prices")} + store + QStringList{april}),
              QStringLiteral("2\n"));
    // Read back from the kept list, the comparison prints the same text the dry run did.
    EXPECT_EQ(runTool(QStringList{QStringLiteral("price-changes")} + store +
                      QStringList{QStringLiteral("--limit"), QStringLiteral("1")}),
              expected);
    // The restore prints the number of March rows it put back, 3.
    EXPECT_EQ(runTool(QStringList{QStringLiteral("restore-prices")} + store), QStringLiteral("3\n"));
    const QString xlsx = home.file(QStringLiteral("changes.xlsx"));
    // Now March is current against April: Аспирин 16→10 is −37.5 % and Бинт 15→20 is +33.3 %,
    // neither over 50 %, so neither is marked. Вата is added, which the summary counts but the
    // printed lines leave out.
    EXPECT_EQ(runTool(QStringList{QStringLiteral("price-changes")} + store +
                      QStringList{QStringLiteral("--xlsx"), xlsx}),
              QStringLiteral("Строк было 2, стало 3: добавлено 1, пропало 0, подорожало 1, подешевело 1, "
                             "без изменений 0\n"
                             "A1\tАспирин\t16.00\t10.00\t-37.5 %\t\n"
                             "A2\tБинт\t15.00\t20.00\t+33.3 %\t\n"));
    // The workbook holds every line, the added one too.
    const auto book = xl::readWorkbook(xlsx);
    // Row 1 holds the title and rows 3-5 the three changes, so the added Вата is in the file with
    // its new price of 4 and the word "добавлено".
    const xl::SheetData &sheet = *book->sheets.at(0);
    EXPECT_EQ(sheet.cell(1, 1)->text, QStringLiteral("Изменения прайс-листа поставщика «Альфа»"));
    ASSERT_EQ(sheet.lastRow(), 5);
    EXPECT_EQ(sheet.cell(3, 1)->text, QStringLiteral("A1"));
    EXPECT_EQ(sheet.cell(3, 6)->number, -37.5);
    EXPECT_EQ(sheet.cell(5, 2)->text, QStringLiteral("Вата"));
    EXPECT_EQ(sheet.cell(5, 5)->number, 4.0);
    EXPECT_EQ(sheet.cell(5, 7)->text, QStringLiteral("добавлено"));
    // The restore persists: reopened, the store's current list is March again.
    ds = std::make_unique<StoreSession>();
    ds->connect(storePath);
    EXPECT_EQ(rows("PRICES"), march);
}

// The screen's import leaves its mark until it is answered; the command line lists such imports
// and answers them, and its own import needs no answer and settles an earlier one.
TEST_F(PreviousListTest, UnconfirmedImportsAreListedAndAnsweredFromTheCommandLine) {
    import(listFile(QStringLiteral("march"), {{"A1", "Аспирин", 10},
                                              {"A2", "Бинт", 20},
                                              { "A3",
                                                "Вата",
                                                4 }}));
    // March is the current list, and the April file (only Аспирин at 12) is imported in each round
    // below.
    const QString march = rows("PRICES");
    const QString april = listFile(QStringLiteral("april"), {{"A1", "Аспирин", 12}});
    // Opens its own session, imports April marked AwaitsConfirmation, and closes the session so
    // the command-line program can open the file.
    auto awaiting = [&] {
        ds = std::make_unique<StoreSession>();
        ds->connect(storePath);
        ImportRequest req;
        req.CodeFirm = supplier;
        req.ExcelFile = april;
        req.Mapping = mapping;
        req.Options.AwaitsConfirmation = true;
        importPriceFile(*ds, ui, req, excel.get(), nullptr);
        ds.reset(); // the embedded engine holds the file exclusively
    };
    const QStringList db{QStringLiteral("--db"), storePath};
    const QStringList decide = QStringList{QStringLiteral("decide-import")} + db +
                               QStringList{QStringLiteral("--supplier"), QString::number(supplier)};
    // One line per unconfirmed import: supplier key, supplier name, today's date and "previous".
    const QString listed = QStringLiteral("%1\tАльфа\t%2\tprevious\n")
                               .arg(supplier)
                               .arg(QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));
    ds.reset();

    awaiting();
    EXPECT_EQ(runTool(QStringList{QStringLiteral("unconfirmed")} + db), listed);
    // "reject" puts March back, printing its 3 rows, and clears the list of unconfirmed imports.
    EXPECT_EQ(runTool(decide + QStringList{QStringLiteral("reject")}), QStringLiteral("3\n"));
    EXPECT_EQ(runTool(QStringList{QStringLiteral("unconfirmed")} + db), QString());
    ds = std::make_unique<StoreSession>();
    ds->connect(storePath);
    EXPECT_EQ(rows("PRICES"), march);
    ds.reset();

    awaiting();
    // "keep" prints nothing and clears the mark.
    EXPECT_EQ(runTool(decide + QStringList{QStringLiteral("keep")}), QString());
    EXPECT_EQ(runTool(QStringList{QStringLiteral("unconfirmed")} + db), QString());

    awaiting();
    // An import of the same file from the command line prints its 1 row and clears the earlier
    // unconfirmed mark.
    EXPECT_EQ(runTool(QStringList{QStringLiteral("import-prices"), QStringLiteral("--db"), storePath,
                                  QStringLiteral("--supplier"), QString::number(supplier), april}),
              QStringLiteral("1\n"));
    EXPECT_EQ(runTool(QStringList{QStringLiteral("unconfirmed")} + db), QString());
}

} // namespace
