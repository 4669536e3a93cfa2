// The price search: its statement on a real store, the filter-length table, the retail price,
// the price-list browser's rows, and the in-process index against the specified statement.
#include "PriceFixture.h"

#include "db/Query.h"
#include "options/Options.h"
#include "prices/PriceChanges.h"
#include "prices/PriceImport.h"
#include "prices/PriceIndex.h"
#include "prices/PriceIndexCache.h"
#include "prices/PriceList.h"
#include "prices/PriceSearch.h"
#include "spreadsheet/BuiltInSpreadsheet.h"
#include "util/Cp1251.h"
#include "util/Errors.h"
#include "util/Workstation.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <cstring>
#include <functional>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <zlib.h>

using namespace kelbra;
using namespace kelbra::test;

namespace {

// Replaces the supplier's list, from another workstation, by `rows` rows named by `pattern`
// (with the row number) and priced by the row number.
void importNumberedRows(StoreSession &ds, int supplier, int rows, const QString &pattern) {
    struct Sheet : PriceSheet {
        Sheet(int count, const QString &text) : rows(count), pattern(text) {}
        QString cellText(int row, int col) override {
            if (row > rows)
                return QString();
            return col == 1 ? pattern.arg(row) : QString::number(row);
        }
        int rows;
        QString pattern;
    } sheet(rows, pattern);
    ImportMapping m;
    m.setCell(1, mrName, QStringLiteral("A"));
    m.setCell(1, mrPrice, QStringLiteral("B"));
    readPriceRows(ds, supplier, m, Currency(), sheet, nullptr);
}

class SearchTest : public PriceStore {
protected:
    void SetUp() override {
        PriceStore::SetUp();
        alpha = addSupplier(QStringLiteral("Альфа"));
        beta = addSupplier(QStringLiteral("Бета"));
    }
    int nextKey = 1;
    void price(int supp, const QVariant &name, const QVariant &cena, const QVariant &code = {},
               const QVariant &producer = {}, const QVariant &inout = {}) {
        exec(QStringLiteral("INSERT INTO PRICES (PRKEY, PDAT, LSUPP, LNAM, CENA1, SKOD, PRODUCER, INOUT, EI, "
                            "EXPDAT, KOL) "
                            "VALUES (:K, :D, :S, :N, :C, :SK, :P, :IO, 'шт', '01.2026', 7)"),
             {{QStringLiteral("K"), nextKey++},
              {QStringLiteral("D"), QDateTime(QDate::currentDate(), QTime(0, 0))},
              {QStringLiteral("S"), supp},
              {QStringLiteral("N"), name},
              {QStringLiteral("C"), cena},
              {QStringLiteral("SK"), code},
              {QStringLiteral("P"), producer},
              {QStringLiteral("IO"), inout}});
    }
    QStringList names(const PriceFilter &f) {
        QStringList out;
        for (const PriceRow &r : searchPricesSql(*ds, f, priceOptions::getDelimiterMultiFilter(*ds)))
            out << r.LNAM;
        return out;
    }
    // 240 rows of names, codes and producers that upper-case alike in many ways, spread over
    // alpha, beta (excluded) and `gamma`, written as an older program did (no counter raised).
    int addVariedRows(int gamma) {
        const QStringList stems =
            L({"аспирин", "АСПИРИН", "Ёлка", "ёжик", "Їжак", "єнот", "Ірис", "ўсё", "Bayer", "bAYER", "д'Арт",
               "a  b", "Ω омега", "500", "зелёнка", "ЗЕЛЕНКА"});
        std::mt19937 rnd(7);
        int n = 0;
        for (int i = 0; i < 240; ++i) {
            const QString name = stems[int(rnd() % stems.size())] + QLatin1Char(' ') +
                                 stems[int(rnd() % stems.size())] + QStringLiteral(" №%1").arg(i) +
                                 (i % 7 == 0 ? QStringLiteral("  ") : QString());
            const int supp = i % 3 == 0 ? alpha : i % 3 == 1 ? beta : gamma;
            const QVariant cena = i % 11 == 0 ? QVariant() : QVariant(double(rnd() % 50) / 4);
            const QVariant code =
                i % 5 == 0 ? QVariant() : QVariant(stems[int(rnd() % stems.size())].left(3));
            const QVariant producer = i % 4 == 0 ? QVariant() : QVariant(stems[int(rnd() % stems.size())]);
            const QVariant inout = supp == beta ? QVariant(1) : i % 6 == 0 ? QVariant(0) : QVariant();
            price(supp, i % 50 == 0 ? QVariant() : QVariant(name), cena, code, producer, inout);
            ++n;
        }
        return n;
    }
    // Every combination of the filters through the index and through the statement, row for row.
    void expectIndexGivesTheStatementsRows(const PriceIndex &index, const char *when) {
        const char *names[] = {"",    "аспирин", "АСП+ёж", "ё",     "ї", "Є+і", "bayer",
                               "д'а", "a  b",    "№1",     "ЗЕЛЁН", " ", "ω",   "500+аспирин+ежик"};
        for (const char *name : names)
            for (const char *code : {"", "асп", "Ё"})
                for (const char *producer : {"", "bay"})
                    for (int sort : {0, 1})
                        for (int supp : {0, beta}) {
                            PriceFilter f;
                            f.name = QString::fromUtf8(name);
                            f.Code = QString::fromUtf8(code);
                            f.Producer = QString::fromUtf8(producer);
                            f.TypeSorting = sort;
                            f.LSupp = supp;
                            const auto expected = searchPricesSql(*ds, f, QStringLiteral("+"));
                            const auto got = index.search(f, nameWords(f.name, QStringLiteral("+")));
                            ASSERT_EQ(got.size(), expected.size())
                                << when << " " << name << "|" << code << "|" << producer << " sort " << sort
                                << " supp " << supp;
                            for (size_t i = 0; i < got.size(); ++i)
                                ASSERT_EQ(got[i], expected[i])
                                    << when << " " << name << " row " << i << " " << got[i].LNAM.toStdString()
                                    << " / " << expected[i].LNAM.toStdString();
                        }
    }
    int alpha = 0, beta = 0;
};

TEST_F(SearchTest, ConditionsSuppliersAndSortOrders) {
    const auto S = [](const char *t) { return QVariant(QString::fromUtf8(t)); };
    price(alpha, S("Аспирин 500 мг"), 30.0, S("A-100"), S("Байер"));
    price(alpha, S("500 АСПИРИН шипучий"), 10.0, S("a-200"), S("Дарница"));
    price(alpha, S("аспирин 250"), 20.0);
    price(alpha, S("Мазь д'Артаньяна"), QVariant(), S("X1"));
    price(beta, S("Аспирин 500 бета"), 5.0, {}, {}, 1); // excluded supplier
    price(alpha, QVariant(), 1.0, S("A-300"));          // no name: never found

    PriceFilter f;
    f.name = QStringLiteral("аспирин+500");
    EXPECT_EQ(names(f), L({"500 АСПИРИН шипучий", "Аспирин 500 мг"}));
    f.TypeSorting = 1;
    EXPECT_EQ(names(f), L({"500 АСПИРИН шипучий", "Аспирин 500 мг"}));
    f.name = QStringLiteral("аспирин 500"); // one word: that exact sequence
    EXPECT_EQ(names(f), L({"Аспирин 500 мг"}));
    f.name = QStringLiteral("д'арт"); // a quote is a character, not the end of a literal
    EXPECT_EQ(names(f), L({"Мазь д'Артаньяна"}));

    f = PriceFilter();
    EXPECT_EQ(names(f), L({"500 АСПИРИН шипучий", "аспирин 250", "Аспирин 500 мг", "Мазь д'Артаньяна"}));
    f.TypeSorting = 1; // by price, no price first
    EXPECT_EQ(names(f), L({"Мазь д'Артаньяна", "500 АСПИРИН шипучий", "аспирин 250", "Аспирин 500 мг"}));
    f.TypeSorting = 0;
    f.Code = QStringLiteral("a-");
    EXPECT_EQ(names(f), L({"500 АСПИРИН шипучий", "Аспирин 500 мг"}));
    f.Code.clear();
    f.Producer = QStringLiteral("дАРН");
    EXPECT_EQ(names(f), L({"500 АСПИРИН шипучий"}));

    // Supplier mode: that supplier only, excluded or not.
    f = PriceFilter();
    f.LSupp = beta;
    EXPECT_EQ(names(f), L({"Аспирин 500 бета"}));

    // Another word separator.
    options::writeStoreOption(*ds, QStringLiteral("DelimiterMultiFilter"), QStringLiteral(";"));
    f = PriceFilter();
    f.name = QStringLiteral("шип;500");
    EXPECT_EQ(names(f), L({"500 АСПИРИН шипучий"}));

    // The search clears the order marks (of one supplier in supplier mode).
    exec(QStringLiteral("UPDATE PRICES SET ZAKAZ=3"));
    f.LSupp = beta;
    const SearchResult r = search(*ds, f, 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM PRICES WHERE ZAKAZ IS NOT NULL")).toInt(), 5);
    f.LSupp = 0;
    f.name.clear();
    search(*ds, f, 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM PRICES WHERE ZAKAZ IS NOT NULL")).toInt(), 0);
    EXPECT_TRUE(r.elapsedText().endsWith(QStringLiteral(" сек.")));
}

// Blanks without the separator: what the filter as typed does not find is searched again by its
// blank-separated words, and the result says which; the option makes the blank a separator.
TEST_F(SearchTest, ABlankSeparatedFilterThatFindsNothingIsSearchedByItsWords) {
    const auto S = [](const char *t) { return QVariant(QString::fromUtf8(t)); };
    price(alpha, S("Масло подсолнечное нерафинированное"), 90.0);
    price(beta, S("НЕРАФ. масло оливковое"), 400.0);
    price(alpha, S("Сливочное масло раф 82%"), 150.0);
    struct Case {
        const char *filter;
        bool blankSeparates;
        QStringList rows, words;
    };
    const Case cases[] = {
        {"масло нераф", false, L({"Масло подсолнечное нерафинированное", "НЕРАФ. масло оливковое"}),
         L({"масло", "нераф"})},
        {"  масло   нераф ", false, L({"Масло подсолнечное нерафинированное", "НЕРАФ. масло оливковое"}),
         L({"масло", "нераф"})},
        // Found as typed: the sequence alone, no second search.
        {"масло раф", false, L({"Сливочное масло раф 82%"}), {}},
        // The words find nothing either: nothing, and still said what was tried.
        {"масло кокос", false, {}, L({"масло", "кокос"})},
        // With the separator the words were meant as typed.
        {"масло нераф+олив", false, {}, {}},
        {"маслонераф", false, {}, {}},
        // The blank a separator: by the words at once, nothing to say.
        {"масло раф",
         true,
         L({"Масло подсолнечное нерафинированное", "НЕРАФ. масло оливковое", "Сливочное масло раф 82%"}),
         {}},
        {"нераф олив+масло", true, L({"НЕРАФ. масло оливковое"}), {}},
    };
    PriceIndex index;
    for (const Case &c : cases)
        for (PriceIndex *through : {static_cast<PriceIndex *>(nullptr), &index}) {
            options::writeStoreOption(*ds, QStringLiteral("DelimiterMultiFilterBlank"),
                                      options::boolText(c.blankSeparates));
            PriceFilter f;
            f.name = QString::fromUtf8(c.filter);
            const SearchResult r = search(*ds, f, 0, through);
            QStringList rows;
            for (const PriceRow &row : r.rows)
                rows << row.LNAM;
            const std::string what = std::string(c.filter) + (through ? " (index)" : "");
            EXPECT_EQ(rows, c.rows) << what;
            EXPECT_EQ(r.blankWords, c.words) << what;
        }
    EXPECT_EQ(blankWordsNote(L({"масло", "нераф"})), QStringLiteral("Искали по словам: масло, нераф"));

    // The tool says it on its error stream, the rows stay on the output.
    options::writeStoreOption(*ds, QStringLiteral("DelimiterMultiFilterBlank"), options::boolText(false));
    ds.reset();
    QProcess tool;
    tool.start(QStringLiteral(KELBRA_CLI),
               QStringList{QStringLiteral("search"), QStringLiteral("--db"), storePath,
                           QStringLiteral("--name"), QStringLiteral("масло нераф")});
    ASSERT_TRUE(tool.waitForFinished(120000));
    EXPECT_EQ(tool.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(tool.readAllStandardError()),
              QStringLiteral("Искали по словам: масло, нераф\n"));
    EXPECT_EQ(QString::fromUtf8(tool.readAllStandardOutput()).count(QLatin1Char('\n')), 3);
}

// A filter longer than its column is refused naming it, through the statement and the index
// alike, before the order marks are cleared; at the column's width the search runs.
TEST_F(SearchTest, FiltersLongerThanTheirColumnsAreRefusedBeforeAnythingChanges) {
    const QString longName = QString(kPriceNameWidth, QChar(u'я'));
    price(alpha, longName, 1.0, QString(kPriceCodeWidth, QLatin1Char('1')),
          QString(kPriceProducerWidth, QChar(u'ж')));
    price(alpha, QStringLiteral("аспирин"), 2.0);
    exec(QStringLiteral("UPDATE PRICES SET ZAKAZ=3"));
    PriceIndex index;
    struct Case {
        QString name, code, producer, refusal;
    };
    const Case refused[] = {
        {longName + QChar(u'я'), {}, {}, QStringLiteral("Слово поиска длиннее 255 знаков")},
        {QStringLiteral("аспирин+") + longName + QChar(u'я'),
         {},
         {},
         QStringLiteral("Слово поиска длиннее 255 знаков")},
        {{},
         QString(kPriceCodeWidth + 1, QLatin1Char('1')),
         {},
         QStringLiteral("Фильтр по коду длиннее 20 знаков")},
        {{},
         {},
         QString(kPriceProducerWidth + 1, QChar(u'ж')),
         QStringLiteral("Фильтр по производителю длиннее 150 знаков")},
    };
    for (const Case &c : refused)
        for (PriceIndex *through : {static_cast<PriceIndex *>(nullptr), &index}) {
            PriceFilter f;
            f.name = c.name;
            f.Code = c.code;
            f.Producer = c.producer;
            try {
                search(*ds, f, 0, through);
                ADD_FAILURE() << c.refusal.toStdString() << ": searched";
            } catch (const UserError &e) {
                EXPECT_EQ(e.message(), c.refusal);
            }
        }
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM PRICES WHERE ZAKAZ IS NOT NULL")).toInt(), 2);

    const Case accepted[] = {
        {QStringLiteral("аспирин+") + longName, {}, {}, {}}, // two words, longer than a column together
        {longName, QString(kPriceCodeWidth, QLatin1Char('1')), QString(kPriceProducerWidth, QChar(u'ж')), {}},
    };
    for (const Case &c : accepted) {
        PriceFilter f;
        f.name = c.name;
        f.Code = c.code;
        f.Producer = c.producer;
        EXPECT_EQ(search(*ds, f, 0).rows.size(), c.code.isEmpty() ? 0u : 1u);
    }
}

TEST(FilterLength, TableAtItsBoundaries) {
    struct Case {
        qint64 n;
        const char *name, *code, *producer;
        int need;
    };
    const Case cases[] = {
        {49999, "", "", "", 0},        {50000, "", "", "", 1},       {149999, "", "", "а", 2},
        {149999, "", "", "аб", 0},     {150000, "а", "", "", 2},     {150000, "", "к", "", 2},
        {120000, "а", "", "б", 0},     {120000, "", "", "", 1},      {399999, "  аб  ", "", "", 0},
        {400000, "аб", "", "", 3},     {800000, "абв", "", "", 4},   {1199999, "", "абвг", "", 0},
        {1200000, "", "", "абвгд", 6}, {1999999, "абвг", "", "", 5}, {2000000, "", "", "", 0},
        {2500000, "", "", "", 0},      {1000000, "а", "б", "", 0},
    };
    for (const Case &c : cases) {
        PriceFilter f;
        f.name = QString::fromUtf8(c.name);
        f.Code = QString::fromUtf8(c.code);
        f.Producer = QString::fromUtf8(c.producer);
        EXPECT_EQ(requiredFilterLength(f, c.n), c.need)
            << c.n << " " << c.name << "|" << c.code << "|" << c.producer;
    }
    PriceFilter empty;
    try {
        checkFilterLength(empty, 120000);
        FAIL() << "an empty filter over 120 000 rows must be refused";
    } catch (const UserError &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("Для выполнения поиска\rколичество букв в фильтре\rдожно быть не меньше 1"));
    }
}

TEST(RetailPrice, BiasOfFiftyFiveHundredths) {
    Workstation::setLocaleName(QStringLiteral("ru_RU"));
    const std::tuple<const char *, const char *, const char *> cases[] = {
        {"10", "40", "14"}, {"10.01", "40", "14,01"}, {"1", "0.45", "1,01"}, // 1.0045 goes up
        {"1", "0.44", "1"}, {"-1", "0.45", "-1,01"},  {"0", "40", "0"},
    };
    for (auto [cena, pct, shown] : cases)
        EXPECT_EQ(retailPriceText(cur(cena), cur(pct)), QString::fromUtf8(shown)) << cena << " " << pct;
    EXPECT_EQ(retailPriceText(std::nullopt, cur("40")), QStringLiteral("0"));
}

TEST_F(SearchTest, PriceListRowsAndTheExclusionToggle) {
    EXPECT_TRUE(loadPriceList(*ds).empty());
    const QString today = Workstation::current().formatDate(QDate::currentDate());
    writePartnerParam(*ds, alpha, QStringLiteral("PDAT"), today);
    price(alpha, QStringLiteral("а"), 1.0);
    price(alpha, QStringLiteral("б"), 1.0, {}, {}, 1);
    price(beta, QStringLiteral("в"), 1.0);
    auto rows = loadPriceList(*ds);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].LNAM, QStringLiteral("Альфа"));
    EXPECT_EQ(rows[0].DisplayPDat, today);
    EXPECT_EQ(rows[0].inOut(), QStringLiteral("В работе")); // NULL and 1 mixed
    EXPECT_EQ(rows[1].DisplayPDat, QString());

    setSupplierInOut(*ds, alpha, today, true);
    rows = loadPriceList(*ds);
    EXPECT_EQ(rows[0].inOut(), QStringLiteral("Исключен"));
    EXPECT_EQ(rows[0].toggleCaption(), QStringLiteral("В работу"));
    setSupplierInOut(*ds, alpha, today, false);
    EXPECT_EQ(loadPriceList(*ds)[0].inOut(), QStringLiteral("В работе"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM PRICES WHERE INOUT=0")).toInt(), 2);

    EXPECT_THROW(setSupplierInOut(*ds, beta, QString(), true), ConvertError); // no PDAT stored
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM PRICES WHERE INOUT=1")).toInt(), 0);
}

// The index must give exactly the statement's rows, in its order, for any filter; the names are
// unique after upper-casing so that the statement's order is fully determined.
TEST_F(SearchTest, IndexGivesTheStatementsRowsAndFollowsOtherWriters) {
    const int gamma = addSupplier(QStringLiteral("Гамма"));
    const int n = addVariedRows(gamma);
    PriceIndex index;
    auto compareAll = [&](const char *when) { expectIndexGivesTheStatementsRows(index, when); };
    index.refresh(ds->dbMain());
    EXPECT_EQ(index.rowCount(), n);
    compareAll("first load");

    // Another connection (another workstation) imports and toggles; the next refresh reads
    // only what moved.
    StoreSession other;
    other.connect(storePath);
    importNumberedRows(other, gamma, 30, QStringLiteral("Новый аспирин %1"));
    index.refresh(ds->dbMain());
    EXPECT_EQ(index.lastReloads(), 1);
    setSupplierInOut(other, beta, Workstation::current().formatDate(QDate::currentDate()), false);
    exec(QStringLiteral("UPDATE PARTS SET LNAM='Альфа-2' WHERE PRKEY=:K"), {{QStringLiteral("K"), alpha}});
    index.refresh(ds->dbMain());
    EXPECT_EQ(index.lastReloads(), 1);
    compareAll("after another workstation's changes");
    index.refresh(ds->dbMain());
    EXPECT_EQ(index.lastReloads(), 0);

    // The confirmation window's price edit and "Удалить" move the marker too.
    PriceFilter f;
    f.LSupp = gamma;
    const PriceRow first = searchPricesSql(*ds, f, QStringLiteral("+")).front();
    EXPECT_FALSE(editPrice(other, first, QStringLiteral("дорого")));
    ASSERT_TRUE(editPrice(other, first, QStringLiteral("99,5")));
    index.refresh(ds->dbMain());
    EXPECT_EQ(index.search(f, {}).front().CENA1, cur("99.5"));
    deleteSupplierPrices(other, gamma);
    index.refresh(ds->dbMain());
    EXPECT_EQ(index.lastReloads(), 1);
    compareAll("after a price edit and a deletion");
}

// A later run (another index on another connection) takes each supplier's rows from its saved
// copy where the store's counters name it, reads the others, and gives the statement's rows in
// every case: a store whose rows no counter stands for, a supplier changed since, a store put
// back from an older copy, a write of the SQL console, damaged files.
TEST_F(SearchTest, ALaterRunTakesSavedCopiesOnlyWhereTheCountersNameThem) {
    const int gamma = addSupplier(QStringLiteral("Гамма"));
    addVariedRows(gamma);
    exec(QStringLiteral(
             "INSERT INTO PRICES (PRKEY, PDAT, LSUPP, LNAM, CENA1) VALUES (9001, :D, :S, 'Йод', 2)"),
         {{QStringLiteral("D"), QDateTime(QDate(2026, 3, 2), QTime(10, 30, 5))},
          {QStringLiteral("S"), gamma}});
    const QString folder = home.file(QStringLiteral("saved"));
    const mode_t oldMask = ::umask(022); // the usual one, which alone leaves new files readable by all
    struct Run {
        int fromSaved, fromStore;
        bool operator==(const Run &o) const { return fromSaved == o.fromSaved && fromStore == o.fromStore; }
    };
    // A run of the program: a connection of its own and an index that starts empty.
    auto laterRun = [&](const char *when) {
        StoreSession session;
        session.connect(storePath);
        PriceIndex index;
        index.setSavedCopies(folder);
        index.refresh(session.dbMain());
        expectIndexGivesTheStatementsRows(index, when);
        return Run{index.lastFromSaved(), index.lastReloads()};
    };
    // Rows no counter stands for (an older program's): a full load gives them counters, but not
    // while a writer holds one of them, and nothing is saved then.
    {
        StoreSession writer;
        writer.connect(storePath);
        db::Transaction held(writer.dbMain());
        held.start();
        bumpPriceVersion(writer.dbMain(), held, gamma);
        EXPECT_EQ(laterRun("a writer holds a counter"), (Run{0, 3}));
        EXPECT_EQ(laterRun("still held"), (Run{0, 3}));
        EXPECT_FALSE(QFile::exists(QDir(folder).filePath(QStringLiteral("%1.idx").arg(alpha))));
        held.rollback();
    }
    EXPECT_EQ(laterRun("counters given"), (Run{0, 3}));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM PRICES_CHANGES WHERE LSUPP > 0")).toInt(), 3);
    EXPECT_EQ(laterRun("from the saved copies"), (Run{3, 0}));
    // The copies hold whole price lists: their owner's alone under the usual umask, and one found
    // readable by all is its owner's once written again.
    const auto modeOf = [&](const QString &name) {
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(QDir(folder).filePath(name)).constData(), &st), 0);
        return st.st_mode & 07777;
    };
    const QStringList saved = QDir(folder).entryList(QDir::Files);
    EXPECT_EQ(saved.size(), 4); // three suppliers and the note that trusts them
    for (const QString &name : saved) {
        EXPECT_EQ(modeOf(name), mode_t(0600)) << name.toStdString();
        ::chmod(QFile::encodeName(QDir(folder).filePath(name)).constData(), 0644);
    }

    // A kept index reads what moved; a later run takes the rest from the files.
    PriceIndex kept;
    kept.setSavedCopies(folder);
    kept.refresh(ds->dbMain());
    EXPECT_EQ(kept.lastFromSaved(), 3);
    ds->disconnect();
    const QString copy = home.file(QStringLiteral("copy.fdb"));
    ASSERT_TRUE(QFile::copy(storePath, copy));
    ds->connect(storePath);
    importNumberedRows(*ds, gamma, 30, QStringLiteral("Новый йод %1"));
    EXPECT_EQ(laterRun("a supplier changed"), (Run{2, 1}));
    ::umask(oldMask);
    EXPECT_EQ(modeOf(QStringLiteral("%1.idx").arg(gamma)), mode_t(0600)); // the supplier written again
    kept.refresh(ds->dbMain());
    EXPECT_EQ(kept.lastReloads(), 1);

    // The store put back from the copy made before that import: gamma's saved file is of the
    // import, the copy's counter names the rows before it.
    ds->disconnect();
    ASSERT_TRUE(QFile::remove(storePath));
    ASSERT_TRUE(QFile::copy(copy, storePath));
    ds->connect(storePath);
    EXPECT_EQ(laterRun("put back from a copy"), (Run{2, 1}));
    importNumberedRows(*ds, gamma, 20, QStringLiteral("Другой йод %1")); // written again after the put-back
    EXPECT_EQ(laterRun("written again after the put-back"), (Run{2, 1}));

    // A write that names no supplier (the SQL console's): everything is read again, by a kept
    // index too.
    exec(QStringLiteral("UPDATE PRICES SET CENA1 = CENA1 + 1 WHERE LSUPP=:S"),
         {{QStringLiteral("S"), alpha}});
    bumpEveryPriceVersion(ds->dbMain());
    EXPECT_EQ(laterRun("after a console write"), (Run{0, 3}));
    PriceIndex keptToo;
    keptToo.refresh(ds->dbMain());
    expectIndexGivesTheStatementsRows(keptToo, "kept before a console write");
    exec(QStringLiteral("UPDATE PRICES SET CENA1 = 7 WHERE LSUPP=:S"), {{QStringLiteral("S"), beta}});
    EXPECT_FALSE(keptToo.behind(ds->dbMain()));
    bumpEveryPriceVersion(ds->dbMain());
    EXPECT_TRUE(keptToo.behind(ds->dbMain()));
    keptToo.refresh(ds->dbMain());
    EXPECT_EQ(keptToo.lastReloads(), 3);
    EXPECT_FALSE(keptToo.behind(ds->dbMain()));
    expectIndexGivesTheStatementsRows(keptToo, "kept after a console write");
    EXPECT_EQ(laterRun("after the second console write"), (Run{0, 3}));
    EXPECT_EQ(laterRun("saved again"), (Run{3, 0}));

    // Damaged files are read from the store: cut short, a byte changed, and one whose checksum
    // fits but whose first row points past its names.
    auto rewrite = [&](int supp, const std::function<void(QByteArray &)> &damage) {
        QFile f(QDir(folder).filePath(QStringLiteral("%1.idx").arg(supp)));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        damage(bytes);
        f.resize(0);
        f.seek(0);
        f.write(bytes);
    };
    rewrite(alpha, [](QByteArray &b) { b.chop(5); });
    rewrite(beta, [](QByteArray &b) { b[b.size() - 3] = char(b[b.size() - 3] ^ 0x40); });
    rewrite(gamma, [](QByteArray &b) {
        quint32 headerSize;
        std::memcpy(&headerSize, b.constData() + 8, 4);
        const quint32 huge = 0xFFFFFF00u;
        std::memcpy(b.data() + headerSize + 8, &huge, 4); // the first row's place in the names
        const quint32 crc = quint32(crc32_z(0, reinterpret_cast<const Bytef *>(b.constData() + headerSize),
                                            size_t(b.size()) - headerSize));
        std::memcpy(b.data() + 80, &crc, 4);
    });
    EXPECT_EQ(laterRun("damaged files"), (Run{0, 3}));
    EXPECT_EQ(laterRun("files written again"), (Run{3, 0}));
}

// A writer that starts while a load gives counters to an older program's rows waits for it and
// then changes the given counter; its work is never lost on the counter's key.
TEST_F(SearchTest, AWriterMeetingCountersBeingGivenWaitsAndKeepsItsWork) {
    price(alpha, QStringLiteral("Бинт"), 1);
    QHash<int, qint64> given;
    std::string writerError;
    std::thread writer;
    const bool adopted = adoptUncountedSuppliers(ds->dbMain(), {alpha}, given, [&] {
        writer = std::thread([&] {
            try {
                StoreSession other;
                other.connect(storePath);
                importNumberedRows(other, alpha, 5, QStringLiteral("Вата %1"));
            } catch (const std::exception &e) {
                writerError = e.what();
            }
        });
        // Time for the writer to reach the supplier before the counters are committed.
        QThread::msleep(700);
    });
    ASSERT_TRUE(writer.joinable());
    writer.join();
    EXPECT_TRUE(adopted);
    EXPECT_EQ(writerError, "");
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT COUNT(*) FROM PRICES WHERE LSUPP=%1 AND LNAM LIKE 'Вата%'").arg(alpha))
            .toInt(),
        5);
    const qint64 now =
        scalar(QStringLiteral("SELECT N FROM PRICES_CHANGES WHERE LSUPP=%1").arg(alpha)).toLongLong();
    EXPECT_NE(now, given.value(alpha));
}

// Rows whose values the index keeps in a packed form (PDAT as a day and a time of day, texts
// repeated or NULL or empty, amounts with four decimals) come back as the statement gives them,
// and names that sort alike (by case, by trailing blanks, by letters the sort upper-cases but
// CONTAINING does not) come by key where the statement leaves their order open; also after the
// supplier's rows change between refreshes.
TEST_F(SearchTest, IndexKeepsEveryValueAndOrdersEqualNamesByKey) {
    struct Row {
        int supp; // 0 alpha, 1 beta
        const char16_t *name, *code, *producer, *ei, *expdat;
        QDateTime pdat;
        QVariant cena, kol;
    };
    const QDateTime midnight(QDate(2026, 3, 1), QTime(0, 0)),
        timed(QDate(2026, 3, 1), QTime(10, 20, 30, 450)), old(QDate(1700, 1, 1), QTime(23, 59, 59, 999));
    const char16_t *none = nullptr;
    const Row rows[] = {
        {0, u"Бинт", u"b-1", u"Фармак", u"шт", u"12.2026", midnight, 1.2345, 2.5},
        {1, u"БИНТ", u"B-1", u"фармак", u"шт", u"", timed, 1.2345, QVariant()},
        {0, u"бинт  ", none, u"Фармак", none, none, QDateTime(), QVariant(), 0.0001},
        {1, u"бинт", u"", u"", u"", u"12.2026", old, -3.5, 1000000.0},
        {0, u"їжак", u"ї", u"Ґалка", u"уп.", u"01.2027", timed, 10.0, 1.0},
        {1, u"Їжак", u"Ї", u"ґалка", u"уп.", u"01.2027", midnight, 10.0, 1.0},
        {0, u"Йод\u0098", u"й", none, u"фл.", u"01.2027", midnight, 5.0, 3.0},
        {1, u"Йод", u"Й", none, u"фл.", u"01.2027", midnight, 5.0, 3.0},
        {0, u"ЙОД ", u"йод", u"Bayer", u"фл.", u"01.2027", timed, 5.0, 3.0},
        {1, u"ёлка ЁЛКА", u"ё", u"BAYER", u"Шт", u"01.2027", midnight, 0.0, QVariant()},
        {0, u"Ёлка ёлка", u"Ё", u"bayer", u"шт", u"01.2027", midnight, 0.0, QVariant()},
        {0, u"Вата\tстерильная", u"в", u"", u"уп.", u"", midnight, 2.0, 1.0},
        {1, u"вата", u"в", u"", u"уп.", u"", midnight, 2.0, 1.0},
        {0, u"Вата \u0098", u"в", u"", u"уп.", u"", midnight, 2.0, 1.0},
    };
    auto insert = [&](const Row &r, int key) {
        auto text = [](const char16_t *t) { return t ? QVariant(QString::fromUtf16(t)) : QVariant(); };
        exec(QStringLiteral(
                 "INSERT INTO PRICES (PRKEY, PDAT, LSUPP, LNAM, SKOD, PRODUCER, EI, EXPDAT, CENA1, KOL) "
                 "VALUES (:K, :D, :S, :N, :SK, :P, :EI, :EX, :C, :KOL)"),
             {{QStringLiteral("K"), key},
              {QStringLiteral("D"), r.pdat.isValid() ? QVariant(r.pdat) : QVariant()},
              {QStringLiteral("S"), r.supp == 0 ? alpha : beta},
              {QStringLiteral("N"), text(r.name)},
              {QStringLiteral("SK"), text(r.code)},
              {QStringLiteral("P"), text(r.producer)},
              {QStringLiteral("EI"), text(r.ei)},
              {QStringLiteral("EX"), text(r.expdat)},
              {QStringLiteral("C"), r.cena},
              {QStringLiteral("KOL"), r.kol}});
    };
    // Keys not in the order of the rows, so that an order by insertion is not taken for one by key.
    int key = 120;
    for (const Row &r : rows)
        insert(r, key -= 7);

    // The statement's rows in the server's own order with the key added to it, where the
    // statement leaves the order of equal names open.
    auto expectedRows = [&](const PriceFilter &f) {
        std::vector<PriceRow> rowsOut = searchPricesSql(*ds, f, QStringLiteral("+"));
        QHash<int, int> rank;
        db::Transaction tr(ds->dbMain());
        db::Query q(ds->dbMain(), tr);
        q.setSql(f.TypeSorting == 1
                     ? QStringLiteral("SELECT PRKEY FROM PRICES ORDER BY CENA1, UPPER(LNAM), PRKEY")
                     : QStringLiteral("SELECT PRKEY FROM PRICES ORDER BY UPPER(LNAM), PRKEY"));
        for (q.open(); !q.eof(); q.next())
            rank.insert(q.value(0).toInt(), int(rank.size()));
        q.close();
        std::sort(rowsOut.begin(), rowsOut.end(), [&](const PriceRow &a, const PriceRow &b) {
            return rank.value(a.PRKEY) < rank.value(b.PRKEY);
        });
        return rowsOut;
    };
    PriceIndex index;
    auto compare = [&](const char *when) {
        struct Case {
            const char16_t *name, *code, *producer;
            int supp; // 0 all, 1 beta
        };
        const Case cases[] = {
            {u"", u"", u"", 0},    {u"бинт", u"", u"", 0}, {u"", u"ї", u"", 0},
            {u"", u"", u"ґал", 0}, {u"йод", u"", u"", 0},  {u"ё", u"ё", u"", 0},
            {u"", u"", u"bay", 1}, {u"", u"", u"", 1},     {u"вата", u"", u"", 0},
        };
        for (const Case &c : cases)
            for (int sort : {0, 1}) {
                PriceFilter f;
                f.name = QString::fromUtf16(c.name);
                f.Code = QString::fromUtf16(c.code);
                f.Producer = QString::fromUtf16(c.producer);
                f.TypeSorting = sort;
                f.LSupp = c.supp ? beta : 0;
                const std::vector<PriceRow> expected = expectedRows(f);
                const std::vector<PriceRow> got = index.search(f, nameWords(f.name, QStringLiteral("+")));
                const std::string what = std::string(when) + " " + f.name.toStdString() + "|" +
                                         f.Code.toStdString() + "|" + f.Producer.toStdString() + " sort " +
                                         std::to_string(sort) + " supp " + std::to_string(c.supp);
                ASSERT_EQ(got.size(), expected.size()) << what;
                for (size_t i = 0; i < got.size(); ++i)
                    EXPECT_EQ(got[i], expected[i])
                        << what << " row " << i << ": " << got[i].PRKEY << " " << got[i].LNAM.toStdString()
                        << " / " << expected[i].PRKEY << " " << expected[i].LNAM.toStdString();
            }
    };
    index.refresh(ds->dbMain());
    EXPECT_EQ(index.rowCount(), qint64(std::size(rows)));
    compare("first load");

    // Another workstation changes beta's rows: new times, a row gone, rows added before the
    // others by key; the refresh reads beta again.
    StoreSession other;
    other.connect(storePath);
    {
        db::Transaction tr(other.dbMain());
        db::TransactionGuard g(tr);
        db::Query q(other.dbMain(), tr);
        q.setSql(QStringLiteral("UPDATE PRICES SET PDAT = :D WHERE LSUPP = :S"));
        q.setParam(QStringLiteral("D"), QDateTime(QDate(2027, 1, 2), QTime(8, 0, 0, 5)));
        q.setParam(QStringLiteral("S"), beta);
        q.execute();
        q.setSql(QStringLiteral("DELETE FROM PRICES WHERE LSUPP = :S AND LNAM = 'Йод'"));
        q.execute();
        bumpPriceVersion(other.dbMain(), tr, beta);
        g.commit();
    }
    insert({1, u"Бинт", u"b-2", u"Фармак", u"шт", u"12.2026", timed, 1.2345, 2.5}, 1);
    insert({1, u"йод", u"й", none, none, none, QDateTime(), QVariant(), QVariant()}, 2);
    {
        db::Transaction tr(other.dbMain());
        db::TransactionGuard g(tr);
        bumpPriceVersion(other.dbMain(), tr, beta);
        g.commit();
    }
    index.refresh(ds->dbMain());
    EXPECT_EQ(index.lastReloads(), 1);
    EXPECT_EQ(index.rowCount(), qint64(std::size(rows)) + 1);
    compare("after beta changed");
}

// The session's index, filled in the background, answers as the statement does. A change of
// prices through another connection raises the marker: the index is stale, and the next search
// through it sees the new rows. A new connection gives the index up.
TEST_F(SearchTest, SessionIndexAnswersAsTheStatementAndGoesStaleWhenPricesChange) {
    const auto S = [](const char *t) { return QVariant(QString::fromUtf8(t)); };
    price(alpha, S("Аспирин 500 мг"), 30.0, S("A-100"), S("Байер"));
    price(alpha, S("500 АСПИРИН шипучий"), 10.0, S("a-200"), S("Дарница"));
    price(alpha, S("Бинт 5м"), 20.0);
    price(beta, S("Аспирин 500 бета"), 5.0, S("B-1"), {}, 1); // excluded from the search mode
    price(beta, S("Вата"), QVariant(), S("B-2"), S("Байер"));

    PriceIndexCache &cache = ds->priceIndexCache();
    EXPECT_TRUE(cache.stale(ds->dbMain())); // nothing filled yet
    ASSERT_TRUE(cache.startLoad(ds->dbMain()));
    // A screen goes on when the load tells it is over, and then finds nothing left to wait for.
    QFuture<void> over = cache.loadFinished();
    over.waitForFinished();
    EXPECT_FALSE(cache.loadRunning());
    ASSERT_TRUE(cache.waitForLoad()) << cache.loadError().toStdString();
    PriceIndex *index = cache.keptIndex(ds->dbMain());
    ASSERT_NE(index, nullptr);
    EXPECT_FALSE(cache.stale(ds->dbMain()));
    EXPECT_FALSE(cache.startLoad(ds->dbMain()));    // kept: no second fill
    EXPECT_TRUE(cache.loadFinished().isFinished()); // none running: nothing to wait for

    struct Case {
        const char *name, *code, *producer;
        int sort, supp;
    };
    const Case filters[] = {
        {"", "", "", 0, 0},      {"аспирин+500", "", "", 1, 0}, {"", "a-", "", 0, 0},
        {"", "", "байер", 1, 0}, {"", "", "", 1, beta},
    };
    auto sameAsStatement = [&](const char *when) {
        for (const Case &c : filters) {
            PriceFilter f;
            f.name = QString::fromUtf8(c.name);
            f.Code = QString::fromUtf8(c.code);
            f.Producer = QString::fromUtf8(c.producer);
            f.TypeSorting = c.sort;
            f.LSupp = c.supp;
            const std::vector<PriceRow> expected = searchPricesSql(*ds, f, QStringLiteral("+"));
            EXPECT_FALSE(expected.empty()) << when << " " << c.name << "|" << c.code << "|" << c.producer;
            EXPECT_EQ(search(*ds, f, 0, cache.keptIndex(ds->dbMain())).rows, expected)
                << when << " " << c.name << "|" << c.code << "|" << c.producer << " sort " << c.sort;
        }
    };
    sameAsStatement("first fill");

    StoreSession other;
    other.connect(storePath);
    importNumberedRows(other, beta, 3, QStringLiteral("Новый аспирин 500 №%1"));
    EXPECT_TRUE(cache.stale(ds->dbMain()));
    PriceFilter newRows;
    newRows.name = QStringLiteral("новый");
    EXPECT_EQ(search(*ds, newRows, 0, cache.keptIndex(ds->dbMain())).rows.size(), 3u);
    EXPECT_EQ(index->lastReloads(), 1);
    EXPECT_FALSE(cache.stale(ds->dbMain()));
    sameAsStatement("after another connection's import");

    PriceFilter bint;
    bint.name = QStringLiteral("бинт");
    ASSERT_TRUE(
        editPrice(other, searchPricesSql(*ds, bint, QStringLiteral("+")).front(), QStringLiteral("99,5")));
    EXPECT_TRUE(cache.stale(ds->dbMain()));
    EXPECT_EQ(search(*ds, bint, 0, cache.keptIndex(ds->dbMain())).rows.front().CENA1, cur("99.5"));
    // The command-line tool's load brings the same index up to date on the store connection.
    EXPECT_EQ(&cache.load(ds->dbMain()), index);
    EXPECT_EQ(cache.keptIndex(ds->dbMain()), index);

    ds->dbMain().disconnect();
    ds->dbMain().connect();
    EXPECT_EQ(cache.keptIndex(ds->dbMain()), nullptr);
    EXPECT_TRUE(cache.stale(ds->dbMain()));
    EXPECT_EQ(cache.load(ds->dbMain()).rowCount(),
              scalar(QStringLiteral("SELECT COUNT(*) FROM PRICES")).toLongLong());
    sameAsStatement("filled again on a new connection");
}

// kelbra-cli search reports the statement's rows in its order, and the same lines through the
// session's index (--index); only the time on the count line may differ.
TEST_F(SearchTest, CommandLineSearchGivesTheStatementsRowsWithAndWithoutTheIndex) {
    const auto S = [](const char *t) { return QVariant(QString::fromUtf8(t)); };
    price(alpha, S("Аспирин 500 мг"), 30.0, S("A-100"), S("Байер"));
    price(alpha, S("500 АСПИРИН шипучий"), 10.0, S("a-200"), S("Дарница"));
    price(alpha, S("Бинт 5м"), QVariant());
    price(beta, S("Аспирин 500 бета"), 5.0, S("B-1"), {}, 1); // excluded from the search mode
    price(beta, S("Вата"), 2.5, S("B-2"), S("Байер"));
    struct Case {
        QStringList args;
        PriceFilter filter;
    };
    std::vector<Case> cases(5);
    cases[1].args = QStringList{QStringLiteral("--name"), QStringLiteral("аспирин+500")};
    cases[1].filter.name = QStringLiteral("аспирин+500");
    cases[2].args = QStringList{QStringLiteral("--code"), QStringLiteral("a-")};
    cases[2].filter.Code = QStringLiteral("a-");
    cases[3].args = QStringList{QStringLiteral("--producer"), QStringLiteral("байер"),
                                QStringLiteral("--sort"), QStringLiteral("1")};
    cases[3].filter.Producer = QStringLiteral("байер");
    cases[3].filter.TypeSorting = 1;
    cases[4].args = QStringList{QStringLiteral("--supplier"), QString::number(beta)};
    cases[4].filter.LSupp = beta;
    std::vector<QStringList> expected; // key, supplier and name of each row
    for (const Case &c : cases) {
        QStringList rows;
        for (const PriceRow &r : searchPricesSql(*ds, c.filter, QStringLiteral("+")))
            rows << QString::number(r.PRKEY) + QLatin1Char('\t') + r.SUPPNAM + QLatin1Char('\t') + r.LNAM;
        ASSERT_FALSE(rows.isEmpty()) << c.args.join(QLatin1Char(' ')).toStdString();
        expected.push_back(rows);
    }
    ds.reset(); // the embedded engine holds the file exclusively

    auto search = [this](const QStringList &args) {
        QProcess tool;
        tool.start(QStringLiteral(KELBRA_CLI),
                   QStringList{QStringLiteral("search"), QStringLiteral("--db"), storePath} + args);
        EXPECT_TRUE(tool.waitForFinished(120000));
        EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
        QStringList lines =
            QString::fromUtf8(tool.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (!lines.isEmpty())
            lines.last() = lines.last().section(QLatin1Char('\t'), 0, 0); // the row count without the time
        return lines;
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string what = cases[i].args.join(QLatin1Char(' ')).toStdString();
        const QStringList plain = search(cases[i].args);
        ASSERT_EQ(plain.size(), expected[i].size() + 1) << what;
        EXPECT_EQ(plain.last(), QString::number(expected[i].size())) << what;
        for (int r = 0; r < expected[i].size(); ++r)
            EXPECT_EQ(plain[r].section(QLatin1Char('\t'), 0, 2), expected[i][r]) << what;
        EXPECT_EQ(search(cases[i].args + QStringList{QStringLiteral("--index")}), plain) << what;
    }

    // With counters (as after imports) a later run of the tool starts from the index's saved
    // copies; a script run by hand that renames a row makes it read the rows again.
    {
        StoreSession session;
        session.connect(storePath);
        db::Transaction tr(session.dbMain());
        db::TransactionGuard g(tr);
        bumpPriceVersion(session.dbMain(), tr, alpha);
        bumpPriceVersion(session.dbMain(), tr, beta);
        g.commit();
    }
    const QStringList byIndex{QStringLiteral("--name"), QStringLiteral("вата"), QStringLiteral("--index")};
    EXPECT_EQ(search(byIndex).size(), 2);
    EXPECT_EQ(search(byIndex).size(), 2); // from the saved copies
    EXPECT_TRUE(QDir(home.file(QStringLiteral("PriceIndex"))).exists());
    QFile script(home.file(QStringLiteral("rename.uql")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(toCp1251(
        QStringLiteral("ExecSql()\r\nUPDATE PRICES SET LNAM='Вата белая' WHERE LNAM='Вата'\r\n^\r\n")));
    script.close();
    QProcess tool;
    tool.start(QStringLiteral(KELBRA_CLI), QStringList{QStringLiteral("run-script"), QStringLiteral("--db"),
                                                       storePath, script.fileName()});
    ASSERT_TRUE(tool.waitForFinished(120000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    const QStringList renamed{QStringLiteral("--name"), QStringLiteral("белая")};
    EXPECT_EQ(search(renamed).size(), 2);
    EXPECT_EQ(search(renamed + QStringList{QStringLiteral("--index")}), search(renamed));
}

// Closing the store stops a load that still runs: afterwards no attachment of the session is
// left on the store (a backup or a switch of stores would find one). A load asked to stop ends
// without its rows.
TEST_F(SearchTest, ClosingTheStoreLeavesNoLoadAttached) {
    // Without parameter parsing: the block's variables are written with colons.
    ds->dbMain().executeImmediate(
        QStringLiteral(
            "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 30000) DO BEGIN "
            "INSERT INTO PRICES (PRKEY, LSUPP, LNAM, CENA1) VALUES (:I + 1, %1, 'Товар ' || :I, 1); "
            "I = I + 1; END END")
            .arg(alpha));
    StoreSession checker;
    checker.connect(storePath);
    auto othersAttached = [&checker] {
        db::Transaction tr(checker.dbMain());
        db::Query q(checker.dbMain(), tr);
        q.setSql(QStringLiteral("SELECT COUNT(*) FROM MON$ATTACHMENTS "
                                "WHERE MON$SYSTEM_FLAG = 0 AND MON$ATTACHMENT_ID <> CURRENT_CONNECTION"));
        q.open();
        const int n = q.value(0).toInt();
        q.close();
        return n;
    };
    PriceIndexCache &cache = ds->priceIndexCache();
    ASSERT_TRUE(cache.startLoad(ds->dbMain()));
    ds->disconnect();
    EXPECT_EQ(othersAttached(), 0);
    EXPECT_FALSE(cache.loadRunning());
    EXPECT_FALSE(ds->dbMain().connected());

    PriceIndex index;
    const std::atomic<bool> stop{true};
    EXPECT_THROW(index.refresh(checker.dbMain(), &stop), PriceIndexStopped);
    EXPECT_EQ(index.rowCount(), 0);
    EXPECT_TRUE(index.behind(checker.dbMain()));
    index.refresh(checker.dbMain());
    EXPECT_EQ(index.rowCount(), 30000);
    EXPECT_FALSE(index.behind(checker.dbMain()));
}

} // namespace

namespace {

// Writes of several statements, each cut short after its first statement by a failure the store
// itself raises (a trigger on the change marker, which each of them writes last): the store is
// found exactly as before, nothing half-written.
TEST_F(SearchTest, AWriteThatFailsAfterItsFirstStatementLeavesTheStoreAsBefore) {
    price(alpha, QStringLiteral("Бинт"), 10);
    price(alpha, QStringLiteral("Вата"), 20);
    const QString xlsx = home.file(QStringLiteral("list.xlsx"));
    writeXlsx(xlsx, {{1, 1, QStringLiteral("Йод")}, {1, 2, 5.0}});
    auto state = [this] {
        return scalar(
                   QStringLiteral(
                       "SELECT LIST(LNAM || '=' || CAST(CENA1 AS INTEGER) || '/' || COALESCE(INOUT, 0), ';') "
                       "FROM (SELECT * FROM PRICES ORDER BY PRKEY)"))
                   .toString() +
               QLatin1Char('|') +
               scalar(QStringLiteral("SELECT LIST(LSUPP || ':' || N, ';') FROM PRICES_CHANGES")).toString();
    };
    exec(QStringLiteral("CREATE EXCEPTION E_INJECTED 'сбой для проверки'"));
    for (const char *when : {"INSERT", "UPDATE"})
        exec(QStringLiteral("CREATE TRIGGER T_INJECTED_%1 FOR PRICES_CHANGES BEFORE %1 AS BEGIN EXCEPTION "
                            "E_INJECTED; END")
                 .arg(QLatin1String(when)));
    const QString before = state();
    std::unique_ptr<BuiltInSpreadsheet> excel;
    ASSERT_TRUE(BuiltInSpreadsheet::createAndConnect(nullptr, excel));
    const std::pair<const char *, std::function<void()>> writes[] = {
        {"delete the supplier's list", [&] { deleteSupplierPrices(*ds, alpha); }},
        {"edit a price",
         [&] {
             PriceRow row;
             row.PRKEY = 1;
             row.LSUPP = alpha;
             editPrice(*ds, row, QStringLiteral("99"));
         }},
        {"exclude the list",
         [&] {
             setSupplierInOut(*ds, alpha, Workstation::current().formatDate(QDate::currentDate()), true);
         }},
        {"import a list",
         [&] {
             ImportRequest req;
             req.CodeFirm = alpha;
             req.ExcelFile = xlsx;
             req.Mapping.setCell(1, mrName, QStringLiteral("A"));
             req.Mapping.setCell(1, mrPrice, QStringLiteral("B"));
             importPriceFile(*ds, ui, req, excel.get(), nullptr);
         }},
    };
    for (const auto &[what, write] : writes) {
        EXPECT_THROW(write(), std::exception) << what;
        EXPECT_EQ(state(), before) << what;
    }
}

} // namespace
