// The price import on real embedded stores, reading real .xlsx/.ods/.xls files through the
// built-in engine and through a real headless LibreOffice.
#include "PriceFixture.h"

#include "db/DbError.h"
#include "db/Query.h"
#include "db/Service.h"
#include "prices/PriceChanges.h"
#include "prices/PriceImport.h"
#include "prices/PriceList.h"
#include "spreadsheet/BuiltInSpreadsheet.h"
#include "spreadsheet/CalcOffice.h"
#include "spreadsheet/CalcSpreadsheet.h"
#include "spreadsheet/SpreadsheetProgram.h"
#include "store/Backup.h"
#include "util/ErrorText.h"
#include "util/Errors.h"
#include "util/Workstation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <map>
#include <thread>

using namespace kelbra;
using namespace kelbra::test;

namespace {

class EndOffice : public ::testing::Environment {
public:
    void TearDown() override { calc::Office::shutdown(); }
};
const auto *officeEnds = ::testing::AddGlobalTestEnvironment(new EndOffice);

// A sheet stand-in for the name composition: texts by (row, col).
class MapSheet : public PriceSheet {
public:
    std::map<std::pair<int, int>, QString> cells;
    QString cellText(int row, int col) override {
        auto it = cells.find({row, col});
        return it == cells.end() ? QString() : it->second;
    }
};

TEST(ImportRules, DesignatorsNumbersAndDiscount) {
    Workstation::setLocaleName(QStringLiteral("ru_RU"));
    // Cyrillic letters that look like Latin ones count as those (a Russian keyboard layout).
    const std::pair<const char *, int> designators[] = {
        {"A", 1}, {" z ", 26}, {"c", 3},  {"12", 12}, {"AA", 0}, {"", 0},  {"1B", 0}, {"Ж", 0},
        {"С", 3}, {" с", 3},   {"Р", 16}, {"х", 24},  {"Н", 8},  {"Б", 0}, {"0", 0},  {"99999999999", 0}};
    for (auto [text, col] : designators)
        EXPECT_EQ(columnNumber(QString::fromUtf8(text)), col) << text;

    struct Num {
        const char *text, *clean;
        const char *value; // nullptr: does not convert
    };
    const Num nums[] = {
        {"1 234.50 грн", "1234,50", "1234.5"}, {"12.", "12", "12"},   {"1.234.56", "1,234.56", nullptr},
        {" 125,50 ", "125,50", "125.5"},       {"Цена", "", nullptr}, {"-5", "5", "5"}};
    for (const Num &n : nums) {
        EXPECT_EQ(cleanNumber(QString::fromUtf8(n.text)), QString::fromUtf8(n.clean)) << n.text;
        const auto v = cleanNumberValue(QString::fromUtf8(n.text));
        ASSERT_EQ(v.has_value(), n.value != nullptr) << n.text;
        if (v) {
            EXPECT_EQ(*v, cur(n.value)) << n.text;
        }
    }
    EXPECT_EQ(discountedPrice(cur("125.5"), cur("10")), cur("112.95"));
    EXPECT_EQ(discountedPrice(cur("0.0005"), cur("10")), cur("0.0004")); // 0.00045: half to even
    EXPECT_EQ(discountedPrice(cur("0.0015"), cur("10")), cur("0.0014")); // 0.00135 -> 0.0014
    EXPECT_EQ(discountedPrice(cur("10"), -cur("5")), cur("10.5"));       // a negative discount adds

    ScriptedInteraction ui;
    EXPECT_EQ(discountFromText(QStringLiteral("12,5"), ui, Currency()), cur("12.5"));
    EXPECT_EQ(discountFromText(QStringLiteral("abc"), ui, cur("3")), cur("3"));
    // 100 % or more would make prices zero or negative, a negative percent is no discount.
    EXPECT_EQ(discountFromText(QStringLiteral("100"), ui, cur("3")), cur("3"));
    EXPECT_EQ(discountFromText(QStringLiteral("-5"), ui, cur("3")), cur("3"));
    EXPECT_EQ(discountFromText(QStringLiteral("99,99"), ui, cur("3")), cur("99.99"));
    EXPECT_EQ(ui.texts(), QStringList(3, QStringLiteral("Укажите правильный процент скидки.")));
}

TEST(ImportRules, composeName) {
    MapSheet s;
    s.cells = {{{1, 2}, QStringLiteral("Бинт")},
               {{1, 3}, QStringLiteral("Аспирин")},
               {{1, 4}, QStringLiteral("500 мг")},
               {{1, 5}, QStringLiteral("\"в кавычках\"")}};
    const std::pair<const char *, const char *> cases[] = {
        {"A+B", "Бинт"},                 // an empty cell gives nothing, later pieces still read
        {"C+\" \"+D", "Аспирин 500 мг"}, // a blank literal between two columns
        {"C++D", "Аспирин"},             // an empty piece ends the name
        {"", ""},                        // no mapping, no name
        {"C+AA+D", "Аспирин"},           // an invalid designator ends it too
        {"E", "\"в кавычках\""},         // pieces are taken as read, not unquoted
        {"\"Код: \"+2", "Код: Бинт"},
    };
    for (auto [mapping, name] : cases)
        EXPECT_EQ(composeName(QString::fromUtf8(mapping), s, 1), QString::fromUtf8(name)) << mapping;
}

enum class Driver { Excel, Calc };

int threadCount() {
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// The case files, written once as .xlsx and turned into .ods and .xls by LibreOffice.
struct CaseFiles {
    QTemporaryDir dir;
    QString path(const QString &name, const QString &ext) const {
        return dir.filePath(name + QLatin1Char('.') + ext);
    }
};

CaseFiles &caseFiles() {
    static CaseFiles *files = [] {
        auto *f = new CaseFiles;
        auto S = [](const char *t) { return QVariant(QString::fromUtf8(t)); };
        std::map<QString, std::vector<SheetCell>> sheets;
        sheets[QStringLiteral("mixed")] = {
            {1, 2, S("Прайс")},
            {1, 6, S("Цена")},
            {2, 1, S("K1")},
            {2, 2, S("Аспирин")},
            {2, 3, S("500 мг")},
            {2, 4, S("упаковка")},
            {2, 5, S("\"Мазь \"\"Звёздочка\"\"\"")},
            {2, 6, S("125,50")},
            {2, 7, S("01.12.2025")},
            {2, 8, S("1 234.50 шт")},
            {3, 2, S("Бинт")},
            {3, 4, S("шт")},
            {3, 6, 0.0},
            {4, 2, S("Вата")},
            {5, 2, S("Шприц")},
            {5, 3, S("5 мл")},
            {5, 6, 12.5},
            {6, 2, S("Йод")},
            {6, 6, S("1.234.56")},
            {7, 2, S("Зеленка")},
            {7, 6, S("12.")},
        };
        auto headers = [&](int count) {
            std::vector<SheetCell> cells;
            for (int r = 1; r <= count; ++r) {
                cells.push_back({r, 2, S("Заголовок")});
                cells.push_back({r, 6, S("Цена")});
            }
            cells.push_back({count + 1, 2, S("Товар")});
            cells.push_back({count + 1, 6, 1.0});
            return cells;
        };
        sheets[QStringLiteral("h49")] = headers(49);
        sheets[QStringLiteral("h50")] = headers(50);
        auto gap = [&](int gapRows) {
            std::vector<SheetCell> cells{{1, 2, S("П1")}, {1, 6, 1.0}, {2, 2, S("П2")}, {2, 6, 2.0}};
            cells.push_back({3 + gapRows, 2, S("П3")});
            cells.push_back({3 + gapRows, 6, 3.0});
            return cells;
        };
        sheets[QStringLiteral("g49")] = gap(49);
        sheets[QStringLiteral("g50")] = gap(50);
        sheets[QStringLiteral("pages")] = {
            {1, 1, S("Л1")}, {1, 4, 1.0},     {2, 1, S("Л2")}, {2, 4, 2.0},     {3, 1, S("Л3")},
            {3, 4, 3.0},     {1, 9, S("П1")}, {1, 12, 4.0},    {2, 9, S("П2")}, {2, 12, 5.0},
        };
        std::unique_ptr<CalcSpreadsheet> calc;
        const bool haveCalc = CalcSpreadsheet::createAndConnect(nullptr, calc);
        for (const auto &[name, cells] : sheets) {
            writeXlsx(f->path(name, QStringLiteral("xlsx")), cells);
            if (!haveCalc)
                continue;
            calc->openDocument(f->path(name, QStringLiteral("xlsx")));
            calc->saveAs(f->path(name, QStringLiteral("ods")));
            calc->saveAs(f->path(name, QStringLiteral("xls")));
            calc->closeDocument(true);
        }
        return f;
    }();
    return *files;
}

class Progress : public ImportProgress {
public:
    std::vector<std::pair<int, int>> calls;
    void showProgress(int real, int prognosis, qint64) override { calls.emplace_back(real, prognosis); }
};

class ImportTest : public PriceStore {
protected:
    void SetUp() override {
        PriceStore::SetUp();
        supplier = addSupplier(QStringLiteral("Альфа"));
    }
    void connect(Driver d) {
        if (d == Driver::Excel)
            ASSERT_TRUE(BuiltInSpreadsheet::createAndConnect(nullptr, excel));
        else
            ASSERT_TRUE(CalcSpreadsheet::createAndConnect(nullptr, calc))
                << "LibreOffice must run for these tests";
    }
    static ImportMapping mapping(const std::vector<std::pair<int, const char *>> &page1,
                                 const std::vector<std::pair<int, const char *>> &page2 = {}) {
        ImportMapping m;
        m.setPageCount(page2.empty() ? 1 : 2);
        m.NumberList = QString::number(m.pageCount());
        for (auto [row, text] : page1)
            m.setCell(1, row, QString::fromUtf8(text));
        for (auto [row, text] : page2)
            m.setCell(2, row, QString::fromUtf8(text));
        return m;
    }
    ImportResult import(const QString &file, ImportMapping m, const char *discount = "0",
                        Progress *progress = nullptr) {
        ImportRequest req;
        req.CodeFirm = supplier;
        req.ExcelFile = file;
        req.Mapping = m;
        req.Mapping.DiscountPercent = QString::fromUtf8(discount);
        req.Discount = storedDiscount(req.Mapping);
        req.Options.RowsPerStatement = rowsPerStatement;
        return importPriceFile(*ds, ui, req, chosenDriver(excel.get(), calc.get()), progress);
    }
    // The supplier's rows by key: LNAM|EI|PRODUCER|CENA1|EXPDAT|SKOD|KOL, NULL as "-". The
    // columns not shown are checked here for every row an import stored: keys one after
    // another from the largest key of the other suppliers' rows + 1, today's date, no order
    // mark, not excluded.
    QStringList rows() {
        QStringList out;
        const int othersMax =
            scalar(QStringLiteral("SELECT COALESCE(MAX(PRKEY), 0) FROM PRICES WHERE LSUPP<>:L"),
                   {{QStringLiteral("L"), supplier}})
                .toInt();
        db::Transaction tr(ds->dbMain());
        db::Query q(ds->dbMain(), tr);
        q.setSql(
            QStringLiteral("SELECT LNAM, EI, PRODUCER, CENA1, EXPDAT, SKOD, KOL, PRKEY, PDAT, ZAKAZ, INOUT "
                           "FROM PRICES WHERE LSUPP=:L ORDER BY PRKEY"));
        q.setParam(QStringLiteral("L"), supplier);
        for (q.open(); !q.eof(); q.next()) {
            QStringList f;
            for (int i = 0; i < 7; ++i) {
                const QVariant v = q.value(i);
                f << (!v.isValid()                                     ? QStringLiteral("-")
                      : v.canConvert<Currency>() && (i == 3 || i == 6) ? v.value<Currency>().toPlainString()
                                                                       : v.toString());
            }
            const int row = int(out.size());
            EXPECT_EQ(q.value(7).toInt(), othersMax + 1 + row) << "PRKEY of row " << row;
            EXPECT_EQ(q.value(8).toDateTime(), QDateTime(QDate::currentDate(), QTime(0, 0)))
                << "PDAT of row " << row;
            EXPECT_FALSE(q.value(9).isValid()) << "ZAKAZ of row " << row;
            EXPECT_FALSE(q.value(10).isValid()) << "INOUT of row " << row;
            out << f.join(QLatin1Char('|'));
        }
        q.close();
        return out;
    }
    int rowsPerStatement = 0; // the import's default
    int supplier = 0;
    std::unique_ptr<BuiltInSpreadsheet> excel;
    std::unique_ptr<CalcSpreadsheet> calc;
};

QStringList names(const QStringList &rows) {
    QStringList out;
    for (const QString &r : rows)
        out << r.section(QLatin1Char('|'), 0, 0);
    return out;
}

class ImportThroughDriver : public ImportTest,
                            public ::testing::WithParamInterface<std::tuple<Driver, const char *>> {};

TEST_P(ImportThroughDriver, EdgeCasesOfTheSheet) {
    const auto [driver, ext] = GetParam();
    connect(driver);
    const QString e = QString::fromLatin1(ext);
    const CaseFiles &files = caseFiles();
    ASSERT_TRUE(QFile::exists(files.path(QStringLiteral("mixed"), e))) << "fixture missing: " << ext;

    // The same rows whatever the rows a statement stores: the default (the whole list in one
    // statement), one (a plain insert) and three (whole statements and a partial last one).
    for (int perStatement : {0, 1, 3}) {
        SCOPED_TRACE(perStatement);
        rowsPerStatement = perStatement;
        // Numbers, truncation, NULLs, quotes, composed names and the discount.
        const auto full = mapping({{mrName, "B+\" \"+C"},
                                   {mrUnit, "D"},
                                   {mrProducer, "E"},
                                   {mrPrice, "F"},
                                   {mrExpiry, "G"},
                                   {mrCode, "A"},
                                   {mrQuantity, "H"}});
        EXPECT_EQ(import(files.path(QStringLiteral("mixed"), e), full, "10").iRealRow, 4);
        EXPECT_EQ(rows(),
                  (QStringList{
                      QStringLiteral("Аспирин 500 мг|упаковк|Мазь \"Звёздочка\"|112.95|01.12.2025|K1|1234.5"),
                      QStringLiteral("Бинт |шт|-|0|-|-|-"),
                      QStringLiteral("Шприц 5 мл|-|-|11.25|-|-|-"),
                      QStringLiteral("Зеленка |-|-|10.8|-|-|-"),
                  }));

        // The 50-row miss limit: at the top of the sheet and between two blocks.
        const auto simple = mapping({{mrName, "B"}, {mrPrice, "F"}});
        const std::pair<const char *, QStringList> limits[] = {
            {"h49", {QStringLiteral("Товар")}},
            {"h50", {}},
            {"g49", {QStringLiteral("П1"), QStringLiteral("П2"), QStringLiteral("П3")}},
            {"g50", {QStringLiteral("П1"), QStringLiteral("П2")}},
        };
        for (const auto &[file, expected] : limits) {
            const QStringList before = names(rows());
            if (expected.isEmpty()) {
                // Nothing found is refused: the previous list stays.
                EXPECT_THROW(import(files.path(QString::fromLatin1(file), e), simple), UserError) << file;
                EXPECT_EQ(names(rows()), before) << file;
                continue;
            }
            import(files.path(QString::fromLatin1(file), e), simple);
            EXPECT_EQ(names(rows()), expected) << file;
        }

        // Fields mapped beyond the sheet's last column stay NULL; the rows are still stored.
        import(files.path(QStringLiteral("mixed"), e), mapping({{mrName, "B"},
                                                                {mrUnit, "99999"},
                                                                {mrProducer, "D"},
                                                                {mrPrice, "F"},
                                                                {mrExpiry, "99999"},
                                                                {mrCode, "99999"},
                                                                { mrQuantity,
                                                                  "99999" }}));
        EXPECT_EQ(rows(),
                  (QStringList{QStringLiteral("Аспирин|-|упаковка|125.5|-|-|-"),
                               QStringLiteral("Бинт|-|шт|0|-|-|-"), QStringLiteral("Шприц|-|-|12.5|-|-|-"),
                               QStringLiteral("Зеленка|-|-|12|-|-|-")}));

        // Two tables side by side: the left one whole, then the right one from the sheet's top.
        import(files.path(QStringLiteral("pages"), e), mapping({{mrName, "A"},
                                                                { mrPrice,
                                                                  "D" }},
                                                               {{mrName, "I"},
                                                                { mrPrice,
                                                                  "L" }}));
        EXPECT_EQ(names(rows()),
                  (QStringList{QStringLiteral("Л1"), QStringLiteral("Л2"), QStringLiteral("Л3"),
                               QStringLiteral("П1"), QStringLiteral("П2")}));
    }
    EXPECT_TRUE(ui.log.empty()) << ui.texts().join(QLatin1Char('|')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Files, ImportThroughDriver,
                         ::testing::Combine(::testing::Values(Driver::Excel, Driver::Calc),
                                            ::testing::Values("xlsx", "ods", "xls")),
                         [](const auto &param) {
                             return std::string(std::get<0>(param.param) == Driver::Excel ? "Excel_"
                                                                                          : "Calc_") +
                                    std::get<1>(param.param);
                         });

TEST_F(ImportTest, ReimportReplacesRowsClearsExclusionAndRemembersTheCount) {
    connect(Driver::Excel);
    const int other = addSupplier(QStringLiteral("Бета"));
    exec(QStringLiteral("INSERT INTO PRICES (PRKEY, LSUPP, LNAM, CENA1) VALUES (100, :L, 'чужой', 1)"),
         {{QStringLiteral("L"), other}});
    const auto simple = mapping({{mrName, "B"}, {mrPrice, "F"}});
    const CaseFiles &files = caseFiles();
    EXPECT_EQ(import(files.path(QStringLiteral("g49"), QStringLiteral("xlsx")), simple).iRealRow, 3);
    EXPECT_EQ(scalar(QStringLiteral("SELECT MIN(PRKEY) FROM PRICES WHERE LSUPP=:L"),
                     {{QStringLiteral("L"), supplier}})
                  .toInt(),
              101);
    setSupplierInOut(*ds, supplier, Workstation::current().formatDate(QDate::currentDate()), true);
    ASSERT_EQ(loadPriceList(*ds).at(0).inOut(), QStringLiteral("Исключен"));

    ImportMapping stored = loadMapping(*ds, supplier);
    EXPECT_EQ(stored.PrognosisRow, 3);
    EXPECT_EQ(stored.Cell(1, mrName), QStringLiteral("B"));
    Progress progress;
    EXPECT_EQ(
        import(files.path(QStringLiteral("g50"), QStringLiteral("xlsx")), stored, "0", &progress).iRealRow,
        2);
    ASSERT_FALSE(progress.calls.empty());
    EXPECT_EQ(progress.calls.back(),
              std::make_pair(2, 3)); // the running count and the last import's in brackets
    EXPECT_EQ(names(rows()), (QStringList{QStringLiteral("П1"), QStringLiteral("П2")}));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM PRICES WHERE INOUT IS NOT NULL")).toInt(), 0);
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT COUNT(*) FROM PRICES WHERE LSUPP=:L"), {{QStringLiteral("L"), other}})
            .toInt(),
        1);
    EXPECT_EQ(loadMapping(*ds, supplier).PrognosisRow, 2);
    EXPECT_EQ(readPartnerParam(*ds, supplier, QStringLiteral("PDAT")),
              Workstation::current().formatDate(QDate::currentDate()));
}

TEST_F(ImportTest, MappingKeysOrderAndPagesAboveTheCountStay) {
    writePartnerParam(*ds, supplier, QStringLiteral("EXCEL_3_1"), QStringLiteral("старое"));
    ImportMapping m = mapping({{mrName, "A"}, {mrPrice, "B"}}, {{mrName, "C"}});
    m.DiscountPercent = QStringLiteral("5");
    saveMapping(*ds, ui, supplier, m, QDate(2024, 12, 11));
    const QString etc =
        ds->getTableFieldValueAsString(QStringLiteral("PARTS"), QStringLiteral("ETC"), supplier);
    QStringList keys;
    for (const QString &entry : etc.split(QChar(1), Qt::SkipEmptyParts))
        keys << entry.section(QLatin1Char('='), 0, 0);
    QStringList expected{QStringLiteral("EXCEL_3_1"), QStringLiteral("PDAT"),
                         QStringLiteral("EXCEL_NUMBER_LIST"), QStringLiteral("EXCEL_DISCOUNT_PERCENT")};
    for (int p = 1; p <= 2; ++p)
        for (int r = 1; r <= 7; ++r)
            expected << QStringLiteral("EXCEL_%1_%2").arg(p).arg(r);
    expected << QStringLiteral("PROGNOSIS_ROW");
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(readPartnerParam(*ds, supplier, QStringLiteral("PDAT")), QStringLiteral("11.12.2024"));

    const ImportMapping back = loadMapping(*ds, supplier);
    EXPECT_EQ(back.pageCount(), 2);
    EXPECT_EQ(back.Cell(2, mrName), QStringLiteral("C"));
    EXPECT_EQ(storedDiscount(back), cur("5"));
    // Missing or bad values take their defaults.
    writePartnerParam(*ds, supplier, QStringLiteral("EXCEL_NUMBER_LIST"), QStringLiteral("x"));
    EXPECT_EQ(loadMapping(*ds, supplier).pageCount(), 1);
    for (const QString &bad : {QString(), QStringLiteral("пять")}) {
        writePartnerParam(*ds, supplier, QStringLiteral("EXCEL_DISCOUNT_PERCENT"), bad);
        EXPECT_EQ(loadMapping(*ds, supplier).DiscountPercent, QStringLiteral("0")) << bad.toStdString();
    }
}

TEST_F(ImportTest, AnUnreadableFileKeepsThePreviousRows) {
    const auto simple = mapping({{mrName, "B"}, {mrPrice, "F"}});
    const QString bad = home.file(QStringLiteral("broken.xlsx"));
    {
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("PK\x03\x04 this is no workbook");
    }
    for (Driver d : {Driver::Excel, Driver::Calc}) {
        excel.reset();
        calc.reset();
        connect(d);
        import(caseFiles().path(QStringLiteral("g49"), QStringLiteral("xlsx")), simple);
        const QStringList before = rows();
        ASSERT_EQ(before.size(), 3);
        // As if those rows came on an earlier day: their date stays the list's date.
        writePartnerParam(*ds, supplier, QStringLiteral("PDAT"), QStringLiteral("01.02.2024"));
        EXPECT_ANY_THROW(import(bad, simple));
        EXPECT_EQ(rows(), before);
        EXPECT_EQ(readPartnerParam(*ds, supplier, QStringLiteral("PDAT")), QStringLiteral("01.02.2024"));
    }
}

// The built-in engine reads an .xlsx row by row while another thread checks the whole file.
// Rows out of order (a sheet no office writes, but valid) are read again with the check first,
// in the import and in its dry run; a file the engine refuses (damage in the sheet that is not
// imported, or far down the imported one) fails as a file that cannot be opened, whichever
// thread meets the damage first, and the supplier's list stays.
TEST_F(ImportTest, XlsxCheckedWhileReadRowsOutOfOrderAndDamageFarDown) {
    connect(Driver::Excel);
    const auto simple = mapping({{mrName, "B"}, {mrPrice, "F"}});
    auto named = [](int row, const char *name) {
        return QStringLiteral("<c r=\"B%1\" t=\"inlineStr\"><is><t>%2</t></is></c>")
            .arg(row)
            .arg(QString::fromUtf8(name))
            .toUtf8();
    };
    auto price = [](int row, int value) {
        return QStringLiteral("<c r=\"F%1\"><v>%2</v></c>").arg(row).arg(value).toUtf8();
    };
    const QString unordered = home.file(QStringLiteral("unordered.xlsx"));
    writeTwoSheets(unordered, "",
                   "<row r=\"1\">" + named(1, "Бинт") + price(1, 5) + "</row><row r=\"3\">" +
                       named(3, "Йод") + "</row><row r=\"2\">" + named(2, "Вата") + price(2, 7) +
                       "</row><row r=\"3\">" + price(3, 9) + "</row>");
    auto stored = [this] {
        return scalar(QStringLiteral("SELECT LIST(LNAM || '=' || CAST(CENA1 AS INTEGER), ';') FROM "
                                     "(SELECT LNAM, CENA1 FROM PRICES WHERE LSUPP=:L ORDER BY LNAM)"),
                      {{QStringLiteral("L"), supplier}})
            .toString();
    };
    ImportRequest req;
    req.CodeFirm = supplier;
    req.ExcelFile = unordered;
    req.Mapping = simple;
    EXPECT_EQ(previewPriceFile(*ds, req, excel.get(), nullptr).NewCount, 3);
    EXPECT_EQ(import(unordered, simple).iRealRow, 3);
    EXPECT_EQ(stored(), QStringLiteral("Бинт=5;Вата=7;Йод=9"));

    const int threads = threadCount();
    QByteArray many;
    for (int r = 1; r <= 20000; ++r)
        many += "<row r=\"" + QByteArray::number(r) + "\">" + named(r, "Товар") + price(r, r) + "</row>";
    const QByteArray badCell = "<row r=\"20001\"><c r=\"1F\"><v>1</v></c></row>";
    const QString damagedOther = home.file(QStringLiteral("other.xlsx"));
    writeTwoSheets(damagedOther, "<row r=\"1\">" + price(1, 1) + "</row>" + badCell, many);
    const QString damagedFarDown = home.file(QStringLiteral("fardown.xlsx"));
    writeTwoSheets(damagedFarDown, "", many + badCell);
    for (const QString &file : {damagedOther, damagedFarDown}) {
        try {
            import(file, simple);
            ADD_FAILURE() << "a file the engine refuses was imported: " << file.toStdString();
        } catch (const UserError &e) {
            EXPECT_TRUE(e.message().startsWith(
                QStringLiteral("Не удается открыть файл \"%1\":\r").arg(QFileInfo(file).fileName())))
                << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QStringLiteral("1F"))) << e.message().toStdString();
        }
        EXPECT_EQ(stored(), QStringLiteral("Бинт=5;Вата=7;Йод=9")) << file.toStdString();
        EXPECT_EQ(threadCount(), threads) << file.toStdString();
    }
}

// A wrong column or another supplier's file finds no product row: the supplier's list, its date
// and its change marker stay as they were, and the user is told.
TEST_F(ImportTest, AMappingThatFindsNoRowsChangesNothing) {
    connect(Driver::Excel);
    const QString file = caseFiles().path(QStringLiteral("g49"), QStringLiteral("xlsx"));
    // "В" is Cyrillic here: it means column B.
    EXPECT_EQ(import(file, mapping({{mrName, "В"}, {mrPrice, "F"}})).iRealRow, 3);
    const QStringList before = rows();
    writePartnerParam(*ds, supplier, QStringLiteral("PDAT"), QStringLiteral("01.02.2024"));
    auto version = [this] {
        db::Transaction tr(ds->dbMain());
        return readPriceVersions(ds->dbMain(), tr).value(supplier);
    };
    const qint64 versionBefore = version();
    try {
        import(file, mapping({{mrName, "B"}, { mrPrice, "D" }})); // no prices in that column
        ADD_FAILURE() << "an import that found nothing succeeded";
    } catch (const UserError &e) {
        EXPECT_TRUE(e.message().startsWith(
            QStringLiteral("Не найдено ни одной строки прайс-листа: прайс-лист поставщика не изменён.")))
            << e.message().toStdString();
    }
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(readPartnerParam(*ds, supplier, QStringLiteral("PDAT")), QStringLiteral("01.02.2024"));
    EXPECT_EQ(version(), versionBefore);
}

// A cell that should name a column and does not is refused before anything is written, with
// the page, the field and the accepted forms in the message.
TEST_F(ImportTest, AMappingCellThatNamesNoColumnIsRefusedBeforeAnythingIsWritten) {
    connect(Driver::Excel);
    const QString file = caseFiles().path(QStringLiteral("g49"), QStringLiteral("xlsx"));
    import(file, mapping({{mrName, "B"}, { mrPrice, "F" }}));
    const QStringList before = rows();
    const QString etcBefore =
        ds->getTableFieldValueAsString(QStringLiteral("PARTS"), QStringLiteral("ETC"), supplier);
    const std::pair<ImportMapping, const char *> refused[] = {
        {mapping({{mrName, "B"}, {mrPrice, "Ц"}}),
         "Страница 1, строка \"Цена\": \"Ц\" не является столбцом."},
        {mapping({{mrName, "B+ДД"}, {mrPrice, "F"}}),
         "Страница 1, строка \"Наименование товара\": \"ДД\" не является столбцом."},
        {mapping({{mrName, "B"}, {mrPrice, "F"}}, {{mrName, "I"}, {mrCode, "AB"}}),
         "Страница 2, строка \"Код товара\": \"AB\" не является столбцом."},
    };
    for (const auto &[m, text] : refused) {
        try {
            import(file, m);
            ADD_FAILURE() << text;
        } catch (const UserError &e) {
            EXPECT_TRUE(e.message().startsWith(QString::fromUtf8(text))) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QStringLiteral("номер столбца"))) << e.message().toStdString();
        }
        EXPECT_EQ(rows(), before);
        EXPECT_EQ(ds->getTableFieldValueAsString(QStringLiteral("PARTS"), QStringLiteral("ETC"), supplier),
                  etcBefore);
    }
    EXPECT_NO_THROW(
        checkMapping(mapping({{mrName, "\"Код: \"+С+\" \"+12"}, {mrPrice, " f "}, {mrUnit, ""}})));

    // The discount, and mapping texts too long to be meant (they were parsed once per piece and
    // row): refused with a message, quickly, before anything is written.
    const QByteArray pieces = QByteArray("A+").repeated(50000) + "B";
    const QByteArray digits = QByteArray(1000000, '7');
    const std::tuple<ImportMapping, const char *, const char *> values[] = {
        {mapping({{mrName, "B"}, {mrPrice, "F"}}), "150", "Процент скидки \"150\" недопустим"},
        {mapping({{mrName, "B"}, {mrPrice, "F"}}), "-1", "Процент скидки \"-1\" недопустим"},
        {mapping({{mrName, "B"}, {mrPrice, "F"}}), "много", "Процент скидки \"много\" недопустим"},
        {mapping({{mrName, pieces.constData()}, {mrPrice, "F"}}), "0",
         "Страница 1, строка \"Наименование товара\": текст длиннее"},
        {mapping({{mrName, "B"}, {mrPrice, digits.constData()}}), "0",
         "Страница 1, строка \"Цена\": текст длиннее"},
    };
    for (const auto &[m, discount, text] : values) {
        try {
            import(file, m, discount);
            ADD_FAILURE() << text;
        } catch (const UserError &e) {
            EXPECT_TRUE(e.message().startsWith(QString::fromUtf8(text))) << e.message().toStdString();
        }
        EXPECT_EQ(rows(), before);
    }
    MapSheet blank;
    EXPECT_EQ(composeName(QString::fromLatin1(QByteArray("A+").repeated(200000)), blank, 1),
              QString()); // linear time
}

// After an import (the office of the Calc driver started, a document read), closing the store
// makes the exit copies: nothing the import opened still holds the store, and the copy holds
// the imported rows.
TEST_F(ImportTest, TheExitCopyAfterAnImportHoldsItsRows) {
    const QString file = caseFiles().path(QStringLiteral("g49"), QStringLiteral("xlsx"));
    for (Driver d : {Driver::Calc, Driver::Excel}) {
        SCOPED_TRACE(d == Driver::Calc ? "Calc" : "Excel");
        excel.reset();
        calc.reset();
        // The office starts while the store is open, as it does when a user chooses it.
        calc::Office::shutdown();
        connect(d);
        const auto simple = mapping({{mrName, "B"}, {mrPrice, "F"}});
        ASSERT_EQ(import(file, simple).iRealRow, 3);
        const QStringList imported = rows();
        const QString copy = backupFilePath(storePath, QStringLiteral("Reserv"));
        QFile::remove(copy);
        closeAndBackup(*ds, ui);
        EXPECT_TRUE(ui.log.empty()) << ui.texts().join(QLatin1Char('|')).toStdString();
        ASSERT_TRUE(QFileInfo::exists(copy));
        const QString restored = home.file(QStringLiteral("restored.fdb"));
        QFile::remove(restored);
        db::Service::restore(QString(), ds->connectionParams(), copy, restored, false);
        ds->connect(restored);
        EXPECT_EQ(rows(), imported);
        ds->dbMain().disconnect();
        ds->connect(storePath);
    }
}

// A list long enough to fill the writer's queue many times over, with every column's edge
// cases spread across it (NULLs, texts longer than their columns, numbers in text), stored
// through each driver exactly as expected, column by column; the comparison runs on the
// calling thread, after the last row is stored, and sees every new row.
class ImportManyRows : public ImportTest, public ::testing::WithParamInterface<Driver> {};

TEST_P(ImportManyRows, EveryColumnOfEveryRowAsExpected) {
    connect(GetParam());
    constexpr int Count = 1237; // several full batches and a partial last one
    auto S = [](const QString &t) { return QVariant(t); };
    std::vector<SheetCell> cells;
    QStringList expected;
    for (int r = 1; r <= Count; ++r) {
        const QString code = r % 7 == 0    ? QString()
                             : r % 11 == 0 ? QStringLiteral("K%1-").arg(r) + QString(25, QLatin1Char('x'))
                                           : QStringLiteral("K%1").arg(r);
        const QString name =
            QStringLiteral("Товар %1").arg(r) + (r % 13 == 0 ? QString(300, u'Я') : QString());
        const QString unit = r % 5 == 0   ? QString()
                             : r % 3 == 0 ? QStringLiteral("упаковка")
                                          : QStringLiteral("шт");
        const QString producer =
            r % 4 == 0 ? QString()
                       : QStringLiteral("Завод %1").arg(r) + (r % 17 == 0 ? QString(200, u'ж') : QString());
        const QString expiry =
            r % 6 == 0 ? QString()
                       : QStringLiteral("12.2026") + (r % 23 == 0 ? QString(40, u'г') : QString());
        const bool priceAsText = r % 19 == 0;
        const Currency price = priceAsText ? cur("1234.5") : Currency::fromRaw(qint64(r) * 12500);
        const int quantity = r % 300;
        for (const auto &[col, text] : {std::pair{1, code}, {2, name}, {3, unit}, {4, producer}, {6, expiry}})
            if (!text.isEmpty())
                cells.push_back({r, col, S(text)});
        cells.push_back({r, 5, priceAsText ? S(QStringLiteral("1 234.50 грн")) : QVariant(price.toDouble())});
        if (r % 9 != 0)
            cells.push_back({r, 7, double(quantity)});
        auto stored = [](const QString &t, int width) {
            return t.isEmpty() ? QStringLiteral("-") : t.left(width);
        };
        expected << QStringList{stored(name, 255),
                                stored(unit, 7),
                                stored(producer, 150),
                                discountedPrice(price, cur("10")).toPlainString(),
                                stored(expiry, 30),
                                stored(code, 20),
                                r % 9 == 0 ? QStringLiteral("-") : QString::number(quantity)}
                        .join(QLatin1Char('|'));
    }
    const QString file = home.file(QStringLiteral("many.xlsx"));
    writeXlsx(file, cells);
    const auto full = mapping({{mrCode, "A"},
                               {mrName, "B"},
                               {mrUnit, "C"},
                               {mrProducer, "D"},
                               {mrPrice, "E"},
                               {mrExpiry, "F"},
                               {mrQuantity, "G"}});
    ImportRequest req;
    req.CodeFirm = supplier;
    req.ExcelFile = file;
    req.Mapping = full;
    req.Mapping.DiscountPercent = QStringLiteral("10");
    req.Discount = storedDiscount(req.Mapping);
    const std::thread::id caller = std::this_thread::get_id();
    int compared = 0;
    req.Options.ConfirmChanges = [&](const PriceComparison &c) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        EXPECT_EQ(c.NewCount, Count);
        ++compared;
        return true;
    };
    EXPECT_EQ(importPriceFile(*ds, ui, req, chosenDriver(excel.get(), calc.get()), nullptr).iRealRow, Count);
    EXPECT_EQ(compared, 1);
    const QStringList stored = rows();
    ASSERT_EQ(stored.size(), Count);
    for (int i = 0; i < Count; ++i)
        ASSERT_EQ(stored[i], expected[i]) << "row " << i + 1;
}

INSTANTIATE_TEST_SUITE_P(Drivers, ImportManyRows, ::testing::Values(Driver::Excel, Driver::Calc),
                         [](const auto &param) {
                             return std::string(param.param == Driver::Excel ? "Excel" : "Calc");
                         });

// A store error on a row in the middle of the file and a stop asked for in the middle of it:
// through each driver the import fails with its message in Russian, the supplier's list and
// its date stay as they were, and no thread of the import is left.
class ImportFailsMidFile : public ImportTest, public ::testing::WithParamInterface<Driver> {};

TEST_P(ImportFailsMidFile, ThePreviousListStays) {
    connect(GetParam());
    const auto simple = mapping({{mrName, "B"}, {mrPrice, "F"}});
    import(caseFiles().path(QStringLiteral("g49"), QStringLiteral("xlsx")), simple);
    const QStringList before = rows();
    ASSERT_EQ(before.size(), 3);
    writePartnerParam(*ds, supplier, QStringLiteral("PDAT"), QStringLiteral("01.02.2024"));
    constexpr int Count = 20000;
    std::vector<SheetCell> cells;
    for (int r = 1; r <= Count; ++r) {
        cells.push_back({r, 2, QStringLiteral("Товар %1").arg(r)});
        cells.push_back({r, 6, double(r)});
    }
    const QString file = home.file(QStringLiteral("long.xlsx"));
    writeXlsx(file, cells);
    const int threads = threadCount();

    // The store refuses the row in the middle of the file.
    exec(QStringLiteral("CREATE EXCEPTION E_REFUSED 'Товар не принят складом'"));
    ds->dbMain().executeImmediate(
        QStringLiteral("CREATE TRIGGER PRICES_REFUSE FOR PRICES BEFORE INSERT AS BEGIN "
                       "IF (NEW.LNAM = 'Товар 10000') THEN EXCEPTION E_REFUSED; END"));
    try {
        import(file, simple);
        ADD_FAILURE() << "a row the store refused was imported";
    } catch (const db::DbError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Товар не принят складом")))
            << e.message().toStdString();
    }
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(readPartnerParam(*ds, supplier, QStringLiteral("PDAT")), QStringLiteral("01.02.2024"));
    EXPECT_EQ(threadCount(), threads);
    ds->dbMain().executeImmediate(QStringLiteral("DROP TRIGGER PRICES_REFUSE"));

    // The program is left a quarter down the file.
    class StopOnceStoring : public ImportProgress {
    public:
        explicit StopOnceStoring(StoreSession &ds) : m_ds(ds) {}
        int readWhenAsked = 0;
        void showProgress(int real, int, qint64) override {
            if (real >= Count / 4 && readWhenAsked == 0) {
                readWhenAsked = real;
                m_ds.requestWorkStop();
            }
        }

    private:
        StoreSession &m_ds;
    } stop(*ds);
    try {
        ImportRequest req;
        req.CodeFirm = supplier;
        req.ExcelFile = file;
        req.Mapping = simple;
        importPriceFile(*ds, ui, req, chosenDriver(excel.get(), calc.get()), &stop);
        ADD_FAILURE() << "a stopped import went on";
    } catch (const UserError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Импорт прерван: прайс-лист поставщика не изменён."));
    }
    EXPECT_GT(stop.readWhenAsked, 0);
    EXPECT_LT(stop.readWhenAsked, Count);
    EXPECT_FALSE(ds->stopRequested());
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(readPartnerParam(*ds, supplier, QStringLiteral("PDAT")), QStringLiteral("01.02.2024"));
    EXPECT_EQ(threadCount(), threads);

    // And the same file goes in whole when nothing stops it.
    EXPECT_EQ(import(file, simple).iRealRow, Count);
    EXPECT_EQ(rows().size(), Count);
}

INSTANTIATE_TEST_SUITE_P(Drivers, ImportFailsMidFile, ::testing::Values(Driver::Excel, Driver::Calc),
                         [](const auto &param) {
                             return std::string(param.param == Driver::Excel ? "Excel" : "Calc");
                         });

// A sheet of `count` product rows made on the fly ("Товар r" in B, r in F), counting how far it
// was read; a read of row `failAt` fails as a driver's read fails.
class GeneratedSheet : public PriceSheet {
public:
    int count = 0, failAt = 0, furthest = 0;
    QString cellText(int row, int col) override {
        furthest = std::max(furthest, row);
        if (row == failAt)
            throw KelbraError(QStringLiteral("Ячейка не читается"));
        if (row > count)
            return QString();
        return col == 2 ? QStringLiteral("Товар %1").arg(row) : col == 6 ? QString::number(row) : QString();
    }
};

// Either side failing stops the other one promptly: the reading stops within a few batches of
// a row the writer could not store (not at the end of the sheet), and a failed read stops the
// writer; the error raised is the failing side's, and the previous list stays.
TEST_F(ImportTest, EitherSideFailingStopsTheOther) {
    const auto simple = mapping({{mrName, "B"}, {mrPrice, "F"}});
    GeneratedSheet first;
    first.count = 3;
    readPriceRows(*ds, supplier, simple, Currency(), first, nullptr);
    const QStringList before = rows();
    ASSERT_EQ(before.size(), 3);
    exec(QStringLiteral("CREATE EXCEPTION E_REFUSED 'Товар не принят складом'"));
    ds->dbMain().executeImmediate(
        QStringLiteral("CREATE TRIGGER PRICES_REFUSE FOR PRICES BEFORE INSERT AS BEGIN "
                       "IF (NEW.LNAM = 'Товар 5') THEN EXCEPTION E_REFUSED; END"));
    const int threads = threadCount();
    struct Case {
        const char *what;
        int failAt;          // the read that fails; 0: none
        const char *message; // contained in the error raised
    };
    const Case cases[] = {
        {"the writer fails on row 5", 0, "Товар не принят складом"},
        {"the reading fails on row 3000", 3000, "Ячейка не читается"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.failAt)
            ds->dbMain().executeImmediate(QStringLiteral("DROP TRIGGER PRICES_REFUSE"));
        GeneratedSheet sheet;
        sheet.count = 1000000;
        sheet.failAt = c.failAt;
        try {
            readPriceRows(*ds, supplier, simple, Currency(), sheet, nullptr);
            ADD_FAILURE() << "the import succeeded";
        } catch (const std::exception &e) {
            EXPECT_TRUE(errorText(e).contains(QString::fromUtf8(c.message))) << errorText(e).toStdString();
        }
        EXPECT_LT(sheet.furthest, c.failAt ? c.failAt + 1 : 5000);
        EXPECT_EQ(rows(), before);
        EXPECT_EQ(threadCount(), threads);
    }
}

// A supplier's text price list (Windows-1251, semicolons, a title line, decimal commas and
// thousands, a code with leading zeros, a barcode, expiry dates) imports as a workbook does,
// through either driver and through the tool.
TEST_F(ImportTest, ATextPriceListImportsAsAWorkbookDoes) {
    const QString file = home.file(QStringLiteral("прайс.csv"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QStringEncoder cp1251("windows-1251");
        f.write(cp1251.encode(QStringLiteral("Прайс-лист ООО \"Альфа\" на 01.02.2025\r\n"
                                             "Наименование;Ед.;Цена;Срок годности;Код\r\n"
                                             "\"Мазь \"\"Звёздочка\"\"\";туб.;1 234,50;01.02.2027;00123\r\n"
                                             "Бинт стерильный;шт;12.5;12.2027;4601234567890\r\n"
                                             "\r\n")));
    }
    const auto full = mapping({{mrName, "A"}, {mrUnit, "B"}, {mrPrice, "C"}, {mrExpiry, "D"}, {mrCode, "E"}});
    const QStringList expected{QStringLiteral("Мазь \"Звёздочка\"|туб.|-|1234.5|01.02.2027|00123|-"),
                               QStringLiteral("Бинт стерильный|шт|-|12.5|12.2027|4601234567890|-")};

    saveMapping(*ds, ui, supplier, full);
    ds.reset(); // the embedded engine holds the file exclusively
    QProcess tool;
    tool.start(QStringLiteral(KELBRA_CLI),
               {QStringLiteral("import-prices"), QStringLiteral("--db"), storePath,
                QStringLiteral("--supplier"), QString::number(supplier), file});
    ASSERT_TRUE(tool.waitForFinished(120000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    EXPECT_EQ(tool.readAllStandardOutput(), QByteArray("2\n"));
    ds = std::make_unique<StoreSession>();
    ds->connect(storePath);
    EXPECT_EQ(rows(), expected);

    for (Driver d : {Driver::Excel, Driver::Calc}) {
        excel.reset();
        calc.reset();
        connect(d);
        EXPECT_EQ(import(file, full).iRealRow, 2);
        EXPECT_EQ(rows(), expected) << (d == Driver::Excel ? "engine" : "Calc");
    }
}

// The tool is killed while it stores rows: the transaction never commits, and the list's date
// is written only by it.
TEST_F(ImportTest, AKilledImportKeepsThePreviousRows) {
    const auto simple = mapping({{mrName, "B"}, {mrPrice, "F"}});
    connect(Driver::Excel);
    import(caseFiles().path(QStringLiteral("g49"), QStringLiteral("xlsx")), simple);
    const QStringList before = rows();
    writePartnerParam(*ds, supplier, QStringLiteral("PDAT"), QStringLiteral("01.02.2024"));
    std::vector<SheetCell> big;
    for (int r = 1; r <= 60000; ++r) {
        big.push_back({r, 2, QStringLiteral("Товар %1").arg(r)});
        big.push_back({r, 6, double(r)});
    }
    const QString file = home.file(QStringLiteral("big.xlsx"));
    writeXlsx(file, big);
    ds.reset(); // the embedded engine holds the file exclusively

    QProcess tool;
    tool.setReadChannel(QProcess::StandardError);
    tool.start(QStringLiteral(KELBRA_CLI),
               {QStringLiteral("import-prices"), QStringLiteral("--db"), storePath,
                QStringLiteral("--supplier"), QString::number(supplier), QStringLiteral("--progress"), file});
    ASSERT_TRUE(tool.waitForStarted());
    QByteArray progress;
    while (!progress.contains("\n") && tool.state() == QProcess::Running) {
        tool.waitForReadyRead(100);
        progress += tool.readAllStandardError();
    }
    ASSERT_TRUE(progress.contains(" [3]")) << progress.toStdString(); // the previous count in brackets
    tool.kill();
    tool.waitForFinished();
    EXPECT_NE(tool.exitCode() == 0 && tool.exitStatus() == QProcess::NormalExit, true)
        << "the tool finished before it was killed";

    ds = std::make_unique<StoreSession>();
    ds->connect(storePath);
    EXPECT_EQ(rows(), before);
    // The browser's date and the exclusion toggle, which selects the rows by it, still fit them.
    EXPECT_EQ(readPartnerParam(*ds, supplier, QStringLiteral("PDAT")), QStringLiteral("01.02.2024"));
}

} // namespace
