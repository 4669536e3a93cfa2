// The price screens on the offscreen platform against a real store: the price-list browser and
// its toggle, the search pane typed into and ordered from, the supplier window's marks, and an
// import through the screen that ends in the confirmation window.
#include "PriceFixture.h"
#include "WidgetTests.h"
#include "db/Connection.h"
#include "db/Trace.h"
#include "directories/PartnersPane.h"
#include "options/Options.h"
#include "prices/ImportWindow.h"
#include "prices/PreviousPrices.h"
#include "prices/PriceChanges.h"
#include "prices/PriceColumnLayout.h"
#include "prices/PriceList.h"
#include "prices/PriceListsPane.h"
#include "prices/PriceSearchPane.h"
#include "prices/SupplierPricesPane.h"
#include "shell/HelpWindow.h"
#include "util/AppPaths.h"
#include "util/DataGrid.h"
#include "util/ParamString.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyle>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QtEndian>
#include <tuple>

using namespace kelbra;
using namespace kelbra::test;

namespace {

QStringList column(QAbstractItemView *grid, int col) {
    QStringList r;
    for (int i = 0; i < grid->model()->rowCount(); ++i)
        r << grid->model()->index(i, col).data().toString();
    return r;
}

// The choose-a-firm window, once up: the row of `name`, then Enter.
void pickFirm(const QString &name) {
    whenModal<PartnersPane>([name](PartnersPane *dir) {
        const QStringList names = column(dir->dbgrdBrowse, 0);
        const int row = int(names.indexOf(name));
        ASSERT_GE(row, 0) << names.join(',').toStdString();
        dir->dbgrdBrowse->setCurrentIndex(dir->dbgrdBrowse->model()->index(row, 0));
        QTest::keyClick(dir->dbgrdBrowse, Qt::Key_Return);
    });
}

class PriceScreens : public test::PriceStore {
protected:
    void SetUp() override {
        widgetApp("price_screens_tests");
        PriceStore::SetUp();
        QSettings(AppPaths::settingsFile(), QSettings::IniFormat)
            .setValue(QStringLiteral("Spreadsheet/DisableCalc"), 1);
    }
    // Windows that closed themselves are deleted later; that must happen while the store they
    // hold on to still exists, not in the next test.
    void TearDown() override {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible())
                w->close();
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        PriceStore::TearDown();
    }
    void addPrice(int key, int supp, const QString &name, double price, const QString &producer = QString(),
                  const QString &code = QString(), QVariant inout = QVariant()) {
        exec(QStringLiteral("INSERT INTO PRICES (PRKEY, PDAT, LSUPP, LNAM, CENA1, PRODUCER, SKOD, INOUT) "
                            "VALUES (:K, '2024-12-10', :L, :N, :C, :P, :S, :I)"),
             {{"K", key},
              {"L", supp},
              {"N", name},
              {"C", price},
              {"P", producer.isEmpty() ? QVariant() : producer},
              {"S", code.isEmpty() ? QVariant() : code},
              {"I", inout}});
    }
    int count(const QString &sql) { return scalar(sql).toInt(); }
    static void showActive(QWidget *w) {
        w->resize(1100, 700);
        w->show();
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    }
    QStringList errors() const {
        QStringList r;
        for (const auto &m : ui.log)
            if (m.kind == QLatin1String("message"))
                r << m.text;
        return r;
    }
};

// ------------------------------------------------------------------ price-list browser

TEST_F(PriceScreens, BrowserListsSuppliersAndTogglesExclusion) {
    const int a = addSupplier(QStringLiteral("Альфа"));
    const int b = addSupplier(QStringLiteral("Бета"));
    addSupplier(QStringLiteral("Гамма без прайса"));
    writePartnerParam(*ds, a, QStringLiteral("PDAT"), QStringLiteral("10.12.2024"));
    addPrice(1, a, QStringLiteral("Бинт"), 1);
    addPrice(2, a, QStringLiteral("Вата"), 2);
    addPrice(3, b, QStringLiteral("Йод"), 3, {}, {},
             1); // NULL and 1 mixed would be "В работе"; all 1 excludes
    PriceListsPane pane(nullptr, *ds, ui);
    pane.run(std::make_unique<PaneInfo>());
    showActive(&pane);
    EXPECT_EQ(column(pane.dbgrdBrowse, 0), (QStringList{"Альфа", "Бета"}));
    EXPECT_EQ(column(pane.dbgrdBrowse, 1), (QStringList{"10.12.2024", ""}));
    EXPECT_EQ(column(pane.dbgrdBrowse, 2), (QStringList{"В работе", "Исключен"}));
    EXPECT_EQ(pane.btnOpen->text(), QStringLiteral("   Открыть   "));
    EXPECT_FALSE(pane.ToolButton_InOut->isChecked());
    EXPECT_EQ(pane.ToolButton_InOut->text(), QStringLiteral("Исключить"));

    click(pane.ToolButton_InOut);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PRICES WHERE INOUT=1 AND LSUPP=%1").arg(a)), 2);
    EXPECT_EQ(column(pane.dbgrdBrowse, 2), (QStringList{"Исключен", "Исключен"}));
    EXPECT_EQ(pane.currentKey(), a);
    EXPECT_TRUE(pane.ToolButton_InOut->isChecked());
    EXPECT_EQ(pane.ToolButton_InOut->text(), QStringLiteral("В работу"));
    click(pane.ToolButton_InOut);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PRICES WHERE INOUT=0 AND LSUPP=%1").arg(a)), 2);
    EXPECT_EQ(column(pane.dbgrdBrowse, 2).first(), QStringLiteral("В работе"));
    EXPECT_TRUE(errors().isEmpty());

    // A supplier without a stored import date cannot be toggled: the error shows, nothing changes.
    QTest::keyClick(pane.dbgrdBrowse, Qt::Key_Down);
    ASSERT_EQ(pane.currentKey(), b);
    EXPECT_EQ(pane.ToolButton_InOut->text(), QStringLiteral("В работу"));
    click(pane.ToolButton_InOut);
    EXPECT_EQ(errors().size(), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PRICES WHERE INOUT=1 AND LSUPP=%1").arg(b)), 1);
    EXPECT_TRUE(pane.ToolButton_InOut->isChecked());

    // No price rows: an empty list and no toggle.
    exec(QStringLiteral("DELETE FROM PRICES"));
    pane.refreshBrowser(0);
    EXPECT_EQ(pane.model->rowCount(), 0);
    EXPECT_FALSE(pane.ToolButton_InOut->isVisible());
}

// ------------------------------------------------------------------ search pane

class SearchPane : public PriceScreens {
protected:
    void SetUp() override {
        PriceScreens::SetUp();
        alfa = addSupplier(QStringLiteral("Альфа"));
        beta = addSupplier(QStringLiteral("Бета"));
        addPrice(1, alfa, QStringLiteral("АСПИРИН 500 мг"), 10, QStringLiteral("Дарница"),
                 QStringLiteral("A-1"));
        addPrice(2, beta, QStringLiteral("аспирин упса"), 12.5, QStringLiteral("Упса"),
                 QStringLiteral("B-7"));
        addPrice(3, alfa, QStringLiteral("Бинт 500"), 3, QStringLiteral("Дарница"));
        addPrice(4, beta, QStringLiteral("Аспирин исключенный 500"), 1, {}, {}, 1);
        pane = std::make_unique<PriceSearchPane>(nullptr, *ds, ui);
        pane->run(std::make_unique<PaneInfo>());
        showActive(pane.get());
    }
    void search(QLineEdit *edt, const QString &text, Qt::Key key = Qt::Key_Return) {
        edt->setFocus();
        edt->selectAll();
        QTest::keyClick(edt, Qt::Key_Backspace);
        typeText(edt, text);
        QSignalSpy held(pane.get(), &PriceSearchPane::searchFinished);
        // The search never lets other events run while the key is handled, not even while the
        // index still loads.
        bool pressed = false, ranInside = false;
        QTimer probe;
        probe.setSingleShot(true);
        QObject::connect(&probe, &QTimer::timeout, [&] { ranInside = !pressed; });
        probe.start(0);
        QTest::keyClick(edt, key);
        pressed = true;
        EXPECT_FALSE(ranInside);
        // A search before the index has loaded runs once the load tells it is over.
        if (named<QLabel>(pane.get(), "lblTime")->text() == QStringLiteral("подготовка поиска...")) {
            ASSERT_TRUE(held.count() > 0 || held.wait(30000));
        }
    }
    void TearDown() override {
        pane.reset(); // before the store goes
        PriceScreens::TearDown();
    }
    QStringList names() {
        return column(named<DataGrid>(pane.get(), "dbgrdSelect"),
                      PriceRowsModel::column(QStringLiteral("LNAM")));
    }
    // Rows written behind the program's back reach the index as an import's would: by the marker.
    void announcePrices(int lsupp) {
        db::Transaction tr(ds->dbMain());
        db::TransactionGuard g(tr);
        bumpPriceVersion(ds->dbMain(), tr, lsupp);
        g.commit();
    }
    QString detailKol() {
        return scalar(QStringLiteral("SELECT LIST(CAST(KOL AS INTEGER)) FROM DETAIL")).toString();
    }
    int alfa = 0, beta = 0;
    std::unique_ptr<PriceSearchPane> pane;
};

TEST_F(SearchPane, PromptFiltersKeysAndSort) {
    EXPECT_TRUE(named<QLineEdit>(pane.get(), "edtFilter")->hasFocus());
    EXPECT_EQ(named<QStackedWidget>(pane.get(), "resultPages")->currentWidget(),
              named<QWidget>(pane.get(), "pnlPrompt"));
    EXPECT_EQ(named<QLabel>(pane.get(), "lblPromptCount")->text(),
              QStringLiteral("В базу данных загружено\n4\nстрок из прайс-листов поставщиков"));
    EXPECT_TRUE(named<QLabel>(pane.get(), "lblPromptNote")
                    ->text()
                    .endsWith(QStringLiteral("Например: ПЛЕЙЕР+PHILIPS+8GB+SILVER")));
    EXPECT_FALSE(named<QWidget>(pane.get(), "pnlStatus")->isVisible());

    // Two words in any order and case; the excluded supplier's row stays out.
    search(named<QLineEdit>(pane.get(), "edtFilter"), QStringLiteral("500+аспирин"));
    EXPECT_TRUE(named<DataGrid>(pane.get(), "dbgrdSelect")->hasFocus());
    EXPECT_EQ(names(), QStringList{"АСПИРИН 500 мг"});
    EXPECT_EQ(named<QLabel>(pane.get(), "lblCount")->text(), QStringLiteral("1"));
    EXPECT_TRUE(named<QLabel>(pane.get(), "lblTime")->text().endsWith(QStringLiteral(" сек.")));
    // 10.00 at the default 40 % shows 14; the full name is shown above the grid.
    EXPECT_EQ(column(named<DataGrid>(pane.get(), "dbgrdSelect"),
                     PriceRowsModel::column(QStringLiteral("RetailPrice"))),
              QStringList{"14,00"});
    EXPECT_EQ(named<QLabel>(pane.get(), "lblFullName")->text(), QStringLiteral("АСПИРИН 500 мг"));

    // The sort by price, then remembered for the store when the pane closes.
    search(named<QLineEdit>(pane.get(), "edtFilter"), QStringLiteral("аспирин"), Qt::Key_Tab);
    EXPECT_EQ(names(), (QStringList{"АСПИРИН 500 мг", "аспирин упса"}));
    named<QComboBox>(pane.get(), "ComboBox_TypeSorting")->setCurrentIndex(1);
    Q_EMIT named<QComboBox>(pane.get(), "ComboBox_TypeSorting")->activated(1);
    EXPECT_EQ(names(), (QStringList{"АСПИРИН 500 мг", "аспирин упса"}));
    search(named<QLineEdit>(pane.get(), "edtProdFilter"), QStringLiteral("дарн"));
    EXPECT_EQ(names(), QStringList{"АСПИРИН 500 мг"}); // name filter and producer filter together

    // Entering the code filter empties the name filter; the producer filter keeps its text.
    search(named<QLineEdit>(pane.get(), "edtKodFilter"), QStringLiteral("b-"));
    EXPECT_TRUE(named<QLineEdit>(pane.get(), "edtFilter")->text().isEmpty());
    EXPECT_EQ(named<QLineEdit>(pane.get(), "edtProdFilter")->text(), QStringLiteral("дарн"));
    EXPECT_TRUE(names().isEmpty());
    search(named<QLineEdit>(pane.get(), "edtProdFilter"), QString());
    EXPECT_EQ(names(), QStringList{"аспирин упса"});
    named<QLineEdit>(pane.get(), "edtFilter")->setFocus();
    EXPECT_TRUE(named<QLineEdit>(pane.get(), "edtKodFilter")->text().isEmpty());

    // A new mark-up is stored and the retail prices follow it.
    search(named<QLineEdit>(pane.get(), "edtFilter"), QStringLiteral("бинт"));
    named<QLineEdit>(pane.get(), "edtPercent")->setFocus();
    named<QLineEdit>(pane.get(), "edtPercent")->selectAll();
    typeText(named<QLineEdit>(pane.get(), "edtPercent"), QStringLiteral("50"));
    QTest::keyClick(named<QLineEdit>(pane.get(), "edtPercent"), Qt::Key_Return);
    EXPECT_EQ(column(named<DataGrid>(pane.get(), "dbgrdSelect"),
                     PriceRowsModel::column(QStringLiteral("RetailPrice"))),
              QStringList{"4,50"});
    EXPECT_EQ(priceOptions::getRetailPercent(*ds), Currency::fromInt(50));

    pane->paneClosing();
    EXPECT_EQ(options::readStoreOption(*ds, QStringLiteral("TfrmViewPrice.TypeSorting")),
              QStringLiteral("1"));
    EXPECT_TRUE(errors().isEmpty());
    PriceSearchPane again(nullptr, *ds, ui);
    again.run(std::make_unique<PaneInfo>());
    EXPECT_EQ(named<QComboBox>(&again, "ComboBox_TypeSorting")->currentIndex(), 1);
}

// The next pane on the same connection keeps the filled index and reloads only the supplier
// that changed meanwhile; a new connection fills a new index.
// The status line says when the rows are those of the blank-separated words, and stops saying
// it at the next search as typed.
TEST_F(SearchPane, TheStatusLineSaysWhenTheWordsWereSearched) {
    QLineEdit *filter = named<QLineEdit>(pane.get(), "edtFilter");
    QLabel *words = named<QLabel>(pane.get(), "lblWords");
    search(filter, QStringLiteral("аспирин мг"));
    EXPECT_EQ(names(), QStringList{"АСПИРИН 500 мг"});
    EXPECT_EQ(named<QLabel>(pane.get(), "lblCount")->text(), QStringLiteral("1"));
    EXPECT_EQ(words->text(), QStringLiteral("Искали по словам: аспирин, мг"));
    search(filter, QStringLiteral("аспирин упса"));
    EXPECT_EQ(names(), QStringList{"аспирин упса"});
    EXPECT_EQ(words->text(), QString());
    search(filter, QStringLiteral("аспирин бинт"));
    EXPECT_EQ(named<QLabel>(pane.get(), "lblCount")->text(), QStringLiteral("0"));
    EXPECT_EQ(words->text(), QStringLiteral("Искали по словам: аспирин, бинт"));
}

TEST_F(SearchPane, TheNextPaneReusesTheIndexAndSeesWhatChangedMeanwhile) {
    search(named<QLineEdit>(pane.get(), "edtFilter"), QStringLiteral("500"));
    ASSERT_EQ(names(), (QStringList{"АСПИРИН 500 мг", "Бинт 500"}));
    const PriceIndex *first = pane->searchIndex();
    ASSERT_NE(first, nullptr);
    pane.reset();
    deleteSupplierPrices(*ds, alfa);

    pane = std::make_unique<PriceSearchPane>(nullptr, *ds, ui);
    pane->run(std::make_unique<PaneInfo>());
    search(named<QLineEdit>(pane.get(), "edtFilter"), QStringLiteral("500"));
    EXPECT_TRUE(names().isEmpty());
    EXPECT_EQ(pane->searchIndex(), first);
    EXPECT_EQ(pane->searchIndex()->lastReloads(), 1);
    search(named<QLineEdit>(pane.get(), "edtFilter"), QStringLiteral("упса"));
    EXPECT_EQ(names(), QStringList{"аспирин упса"});
    pane.reset();

    // A supplier window borrows it too, excluded rows included, and gives it back.
    QPointer<SupplierPricesPane> view = new SupplierPricesPane(nullptr, *ds, ui);
    view->run(beta);
    EXPECT_EQ(view->searchIndex(), first);
    EXPECT_EQ(column(named<DataGrid>(view, "dbgrdSelect"), PriceRowsModel::column(QStringLiteral("LNAM"))),
              (QStringList{"Аспирин исключенный 500", "аспирин упса"}));
    view->close(); // deletes itself
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(view.isNull());
    pane = std::make_unique<PriceSearchPane>(nullptr, *ds, ui);
    pane->run(std::make_unique<PaneInfo>());
    search(named<QLineEdit>(pane.get(), "edtFilter"), QStringLiteral("упса"));
    EXPECT_EQ(pane->searchIndex(), first);
    pane.reset();

    ds->dbMain().disconnect();
    ds->dbMain().connect();
    pane = std::make_unique<PriceSearchPane>(nullptr, *ds, ui);
    pane->run(std::make_unique<PaneInfo>());
    search(named<QLineEdit>(pane.get(), "edtFilter"), QStringLiteral("упса"));
    EXPECT_EQ(names(), QStringList{"аспирин упса"});
    EXPECT_EQ(pane->searchIndex()->lastReloads(), 0); // filled whole, in the background
    EXPECT_TRUE(errors().isEmpty());
}

TEST_F(SearchPane, TooShortAFilterIsRefusedAndThePreviousResultStays) {
    search(named<QLineEdit>(pane.get(), "edtFilter"), QStringLiteral("бинт"));
    ASSERT_EQ(names(), QStringList{"Бинт 500"});
    pane->setStoreRowCount(120000); // as counted on a store of that size
    search(named<QLineEdit>(pane.get(), "edtFilter"), QString());
    EXPECT_EQ(errors(),
              QStringList{"Для выполнения поиска\rколичество букв в фильтре\rдожно быть не меньше 1"});
    EXPECT_EQ(names(), QStringList{"Бинт 500"});
    search(named<QLineEdit>(pane.get(), "edtProdFilter"),
           QStringLiteral("д")); // the name filter still holds nothing
    EXPECT_EQ(errors().last(),
              QStringLiteral("Для выполнения поиска\rколичество букв в фильтре\rдожно быть не меньше 2"));
    search(named<QLineEdit>(pane.get(), "edtFilter"),
           QStringLiteral("б")); // name and producer together: no rule
    EXPECT_EQ(names(), QStringList{"Бинт 500"});
    EXPECT_EQ(errors().size(), 2);
}

TEST_F(SearchPane, QuantityTypedOnARowOrdersItAndRefusalsAreShown) {
    search(named<QLineEdit>(pane.get(), "edtFilter"), QStringLiteral("аспирин+500"));
    ui.inputs = {QStringLiteral("5"), QStringLiteral("-7"), QStringLiteral("пять"), QStringLiteral("-5")};
    QTest::keyClick(named<DataGrid>(pane.get(), "dbgrdSelect"), Qt::Key_Return);
    ASSERT_EQ(ui.log.back().kind, QStringLiteral("input"));
    EXPECT_EQ(ui.log.back().caption, QStringLiteral("Заказ"));
    EXPECT_EQ(ui.log.back().text,
              QStringLiteral("Товар: АСПИРИН 500 мг\r\rПроизводитель: Дарница\r\rКоличество для заказа:"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM OPER WHERE TYP=1 AND PRN=0")), 1);
    EXPECT_EQ(detailKol(), QStringLiteral("5"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT SUM1 FROM OPER")).value<Currency>(), Currency::fromInt(50));
    EXPECT_EQ(names(), QStringList{"АСПИРИН 500 мг"}); // searched again, still on the row

    // The second time the dialog warns with what is ordered; reducing by more is refused.
    QTest::keyClick(named<DataGrid>(pane.get(), "dbgrdSelect"), Qt::Key_Return);
    EXPECT_TRUE(ui.log[ui.log.size() - 2].text.contains(QStringLiteral("ВНИМАНИЕ!\rУже заказано: 5\r\r")));
    EXPECT_EQ(ui.log.back().text,
              QStringLiteral("Ошибка!\rВы не можете уменьшить заказ на больше, чем уже заказано!"));
    QTest::keyClick(named<DataGrid>(pane.get(), "dbgrdSelect"), Qt::Key_Enter);
    EXPECT_EQ(ui.log.back().text, QStringLiteral("Введите правильное количество!"));
    QTest::keyClick(named<DataGrid>(pane.get(), "dbgrdSelect"), Qt::Key_Return);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM DETAIL")), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT SUM1 FROM OPER")).value<Currency>(), Currency());

    // A negative quantity for a product in no order; Cancel orders nothing.
    search(named<QLineEdit>(pane.get(), "edtFilter"), QStringLiteral("упса"));
    ui.inputs = {QStringLiteral("-1"), std::nullopt};
    QTest::keyClick(named<DataGrid>(pane.get(), "dbgrdSelect"), Qt::Key_Return);
    EXPECT_EQ(
        ui.log.back().text,
        QStringLiteral(
            "Ошибка!\rНа этот товар заказ еще не создан!\rВы не можете ввести отрицательное значение!"));
    QTest::keyClick(named<DataGrid>(pane.get(), "dbgrdSelect"), Qt::Key_Return);
    EXPECT_EQ(ui.log.back().kind, QStringLiteral("input"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM DETAIL")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PRICES WHERE ZAKAZ IS NOT NULL")), 0);
}

// What the delegate needs to draw a cell's text uncut: the style's text margin on either side
// and the grid line.
bool showsWhole(const QTableView *grid, int col, const QString &text, const QFont &font) {
    const int margin = grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1;
    return QFontMetrics(font).horizontalAdvance(text) + 2 * margin + 1 <= grid->columnWidth(col);
}

// The designed widths cut prices and codes in any font but the one they were drawn for: whole
// columns are measured with the grid's font after each search, the names share what is left.
TEST_F(SearchPane, PricesAndCodesAreShownWholeAndTheNamesFillTheGrid) {
    addPrice(10, alfa, QStringLiteral("АСПИРИН 500 в коробке"), 1234567.89, QStringLiteral("Байер"),
             QStringLiteral("MT-0001234567"));
    announcePrices(alfa);
    search(named<QLineEdit>(pane.get(), "edtFilter"), QStringLiteral("аспирин+500"));
    DataGrid *grid = named<DataGrid>(pane.get(), "dbgrdSelect");
    const QFont font = grid->font();
    const int cena = PriceRowsModel::column(QStringLiteral("CENA1"));
    const int code = PriceRowsModel::column(QStringLiteral("SKOD"));
    EXPECT_TRUE(column(grid, cena).contains(QStringLiteral("1\u00A0234\u00A0567,89")))
        << column(grid, cena).join('|').toStdString();
    EXPECT_TRUE(showsWhole(grid, cena, QStringLiteral("1\u00A0234\u00A0567,89"), font))
        << grid->columnWidth(cena);
    EXPECT_TRUE(showsWhole(grid, code, QStringLiteral("MT-0001234567"), font)) << grid->columnWidth(code);
    const int retail = PriceRowsModel::column(QStringLiteral("RetailPrice"));
    for (const QString &text : column(grid, retail))
        EXPECT_TRUE(showsWhole(grid, retail, text, font)) << text.toStdString();
    // Every title is readable too, and the grid has no empty band on its right.
    int total = 0;
    for (int c = 0; c < named<DataGrid>(pane.get(), "dbgrdSelect")->model()->columnCount(); ++c) {
        if (grid->isColumnHidden(c))
            continue;
        EXPECT_GE(grid->columnWidth(c), grid->horizontalHeader()->sectionSizeHint(c)) << c;
        total += grid->columnWidth(c);
    }
    EXPECT_GE(total, grid->viewport()->width() - 1);

    // A width set by hand stays as long as the values fit in it, and a price column set too
    // narrow for them grows back.
    const int lnam = PriceRowsModel::column(QStringLiteral("LNAM"));
    grid->setColumnWidth(lnam, 123);
    grid->setColumnWidth(cena, 20);
    search(named<QLineEdit>(pane.get(), "edtFilter"), QStringLiteral("аспирин"));
    EXPECT_EQ(grid->columnWidth(lnam), 123);
    EXPECT_TRUE(showsWhole(grid, cena, QStringLiteral("1\u00A0234\u00A0567,89"), font))
        << grid->columnWidth(cena);
}

// An ordered product shows what stands in its supplier's open orders, from one statement per
// search, and the status line says what the order did.
TEST_F(SearchPane, OrderedRowsShowTheirOrderedQuantityAndTheStatusLineTheOrder) {
    search(named<QLineEdit>(pane.get(), "edtFilter"), QStringLiteral("аспирин"));
    const int ordered = PriceRowsModel::column(QStringLiteral("ORDERED"));
    ASSERT_FALSE(named<DataGrid>(pane.get(), "dbgrdSelect")->isColumnHidden(ordered));
    EXPECT_EQ(column(named<DataGrid>(pane.get(), "dbgrdSelect"), ordered), (QStringList{"", ""}));
    ui.inputs = {QStringLiteral("5")};
    QTest::keyClick(named<DataGrid>(pane.get(), "dbgrdSelect"),
                    Qt::Key_Return); // on "АСПИРИН 500 мг" of Альфа
    EXPECT_EQ(names(), (QStringList{"АСПИРИН 500 мг", "аспирин упса"}));
    EXPECT_EQ(column(named<DataGrid>(pane.get(), "dbgrdSelect"), ordered), (QStringList{"5", ""}));
    EXPECT_TRUE(named<DataGrid>(pane.get(), "dbgrdSelect")
                    ->model()
                    ->index(0, 0)
                    .data(Qt::FontRole)
                    .value<QFont>()
                    .bold());
    EXPECT_FALSE(
        named<DataGrid>(pane.get(), "dbgrdSelect")->model()->index(1, 0).data(Qt::FontRole).isValid());
    EXPECT_TRUE(named<QLabel>(pane.get(), "lblOrdered")
                    ->text()
                    .startsWith(QStringLiteral("Заказано: 5 — АСПИРИН 500 мг, Альфа (заказ от ")))
        << named<QLabel>(pane.get(), "lblOrdered")->text().toStdString();

    // The same product again adds to the line; one statement reads the quantities of all rows.
    ui.inputs = {QStringLiteral("2")};
    QTest::keyClick(named<DataGrid>(pane.get(), "dbgrdSelect"), Qt::Key_Return);
    int openOrderReads = 0;
    {
        db::TraceSubscription trace([&](const db::TraceEvent &e) {
            if (e.text.contains(QStringLiteral("from oper o, detail d"), Qt::CaseInsensitive) &&
                e.text.contains(QStringLiteral("group by"), Qt::CaseInsensitive))
                ++openOrderReads;
        });
        search(named<QLineEdit>(pane.get(), "edtFilter"), QStringLiteral("аспирин"));
    }
    EXPECT_EQ(named<DataGrid>(pane.get(), "dbgrdSelect")->model()->rowCount(), 2);
    EXPECT_EQ(openOrderReads, 1);
    const int row = int(names().indexOf(QStringLiteral("АСПИРИН 500 мг")));
    ASSERT_GE(row, 0);
    EXPECT_EQ(column(named<DataGrid>(pane.get(), "dbgrdSelect"), ordered).value(row), QStringLiteral("7"));
    EXPECT_EQ(column(named<DataGrid>(pane.get(), "dbgrdSelect"), ordered).join(QString()),
              QStringLiteral("7"));

    // A closed order is no longer an order to add to.
    exec(QStringLiteral("UPDATE OPER SET PRN=1"));
    search(named<QLineEdit>(pane.get(), "edtFilter"), QStringLiteral("аспирин"));
    EXPECT_EQ(column(named<DataGrid>(pane.get(), "dbgrdSelect"), ordered).join(QString()), QString());
}

// A click on a title sorts the found rows by that column, amounts as numbers; the next click
// reverses, and a new search keeps the order.
TEST_F(SearchPane, ATitleClickSortsTheRowsByItsColumn) {
    addPrice(13, beta, QStringLiteral("аспирин оптовый"), 1000);
    announcePrices(beta);
    search(named<QLineEdit>(pane.get(), "edtFilter"), QStringLiteral("аспирин"));
    const int cena = PriceRowsModel::column(QStringLiteral("CENA1"));
    QHeaderView *titles = named<DataGrid>(pane.get(), "dbgrdSelect")->horizontalHeader();
    QTest::mouseClick(titles->viewport(), Qt::LeftButton, {},
                      QPoint(titles->sectionViewportPosition(cena) + 5, titles->height() / 2));
    EXPECT_EQ(column(named<DataGrid>(pane.get(), "dbgrdSelect"), cena),
              (QStringList{"10,00", "12,50", "1\u00A0000,00"}));
    QTest::mouseClick(titles->viewport(), Qt::LeftButton, {},
                      QPoint(titles->sectionViewportPosition(cena) + 5, titles->height() / 2));
    EXPECT_EQ(column(named<DataGrid>(pane.get(), "dbgrdSelect"), cena),
              (QStringList{"1\u00A0000,00", "12,50", "10,00"}));
    search(named<QLineEdit>(pane.get(), "edtFilter"), QStringLiteral("аспирин"));
    EXPECT_EQ(column(named<DataGrid>(pane.get(), "dbgrdSelect"), cena),
              (QStringList{"1\u00A0000,00", "12,50", "10,00"}));
}

// F1 anywhere in the search pane opens the search page of the built-in guide.
TEST_F(SearchPane, F1OpensTheSearchPage) {
    ASSERT_FALSE(QFileInfo::exists(AppPaths::helpFile()));
    QTest::keyClick(named<QLineEdit>(pane.get(), "edtFilter"), Qt::Key_F1);
    HelpWindow *viewer = helpViewerWindow(false);
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->browser()->source(), QUrl(QStringLiteral("qrc:/help/search.htm")));
    EXPECT_TRUE(viewer->windowTitle().contains(QStringLiteral("Поиск товара и заказ")));
    EXPECT_TRUE(viewer->browser()->toPlainText().contains(QStringLiteral("Заказано")));
    viewer->close();
}

// ------------------------------------------------------------------ supplier window

TEST_F(PriceScreens, SupplierWindowOrdersTypedMarksAndWarnsAboutNegativeOnes) {
    const int s = addSupplier(QStringLiteral("Альфа"));
    addPrice(1, s, QStringLiteral("Бинт"), 2);
    addPrice(2, s, QStringLiteral("Вата"), 3);
    addPrice(3, s, QStringLiteral("Йод"), 1.25);
    addPrice(4, addSupplier(QStringLiteral("Бета")), QStringLiteral("Чужой"), 1);
    QPointer<SupplierPricesPane> view = new SupplierPricesPane(nullptr, *ds, ui);
    view->run(s);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.data()));
    EXPECT_EQ(view->windowTitle(), QStringLiteral("Альфа от 10.12.2024"));
    EXPECT_EQ(named<QPushButton>(view, "btnOK")->text(), QStringLiteral("Заказать"));
    EXPECT_FALSE(view->tlbarBrowserMenu->isVisible());
    const auto *changes = view->findChild<QWidget *>(QStringLiteral("pnlChanges"));
    EXPECT_FALSE(changes && changes->isVisible()); // the import's summary belongs to its confirmation
    EXPECT_TRUE(named<DataGrid>(view, "dbgrdSelect")
                    ->isColumnHidden(PriceRowsModel::column(QStringLiteral("SUPPNAM"))));
    const QStringList names =
        column(named<DataGrid>(view, "dbgrdSelect"), PriceRowsModel::column(QStringLiteral("LNAM")));
    ASSERT_EQ(names, (QStringList{"Бинт", "Вата", "Йод"}));
    const int order = PriceRowsModel::column(QStringLiteral("ZAKAZ"));
    EXPECT_EQ(named<DataGrid>(view, "dbgrdSelect")->currentIndex().column(), order);
    const QStringList marks{"2", "-1", "3"};
    for (int i = 0; i < 3; ++i) {
        named<DataGrid>(view, "dbgrdSelect")->setFocus();
        named<DataGrid>(view, "dbgrdSelect")
            ->setCurrentIndex(named<DataGrid>(view, "dbgrdSelect")->model()->index(i, order));
        for (QChar c : marks[i]) // the first key opens the cell's editor, which takes the rest
            typeText(QApplication::focusWidget(), QString(c));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QApplication::processEvents(); // the delegate commits on Return through a queued call
    }
    EXPECT_EQ(column(named<DataGrid>(view, "dbgrdSelect"), order), (QStringList{"2", "-1", "3"}));
    QTest::mouseClick(named<QPushButton>(view, "btnOK"), Qt::LeftButton);
    EXPECT_EQ(errors(), QStringList{"Отрицательное значение -1 проигнорировано!"});
    EXPECT_EQ(scalar(QStringLiteral("SELECT LIST(LNAM || ':' || CAST(KOL AS INTEGER), ' ') FROM "
                                    "(SELECT LNAM, KOL FROM DETAIL ORDER BY LNAM)"))
                  .toString(),
              QStringLiteral("Бинт:2 Йод:3"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT SUM1 FROM OPER")).value<Currency>(), test::cur("7.75"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PRICES WHERE ZAKAZ IS NOT NULL")), 0);
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(view.isNull()); // the window closed itself and is gone
}

// With the store's price-edit option F4 changes a supplier's price; a text that is no number
// changes nothing. The column widths are the user's and come back in the next window.
TEST_F(PriceScreens, SupplierWindowEditsAPriceAndKeepsTheUsersColumnWidths) {
    const int s = addSupplier(QStringLiteral("Альфа"));
    addPrice(1, s, QStringLiteral("Бинт"), 2, QStringLiteral("Дарница"));
    options::writeStoreOption(*ds, QStringLiteral("UseEditPrices"), options::boolText(true));
    QPointer<SupplierPricesPane> view = new SupplierPricesPane(nullptr, *ds, ui);
    view->run(s);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.data()));
    ASSERT_TRUE(named<QPushButton>(view, "BitBtn_EditPrice")->isVisible());
    const int cena = PriceRowsModel::column(QStringLiteral("CENA1"));
    named<DataGrid>(view, "dbgrdSelect")->setColumnWidth(cena, 97);

    ui.inputs = {QStringLiteral("abc"), QStringLiteral("2,75")};
    named<DataGrid>(view, "dbgrdSelect")->setFocus();
    QTest::keyClick(named<DataGrid>(view, "dbgrdSelect"), Qt::Key_F4);
    ASSERT_EQ(ui.log.front().kind, QStringLiteral("input"));
    EXPECT_EQ(ui.log.front().caption, QStringLiteral("Изменение прайсовой цены"));
    EXPECT_EQ(ui.log.front().text, QStringLiteral("Бинт\rДарница\r\rНовая цена:"));
    EXPECT_EQ(errors().size(), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT CAST(CENA1 * 100 AS INTEGER) FROM PRICES")).toInt(), 200);
    QTest::mouseClick(named<QPushButton>(view, "BitBtn_EditPrice"), Qt::LeftButton);
    EXPECT_EQ(scalar(QStringLiteral("SELECT CAST(CENA1 * 100 AS INTEGER) FROM PRICES")).toInt(), 275);
    EXPECT_EQ(column(named<DataGrid>(view, "dbgrdSelect"), cena), QStringList{"2,75"});
    EXPECT_EQ(errors().size(), 1);

    view->close();
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SupplierPricesPane again(nullptr, *ds, ui);
    again.run(s);
    EXPECT_EQ(named<DataGrid>(&again, "dbgrdSelect")->columnWidth(cena), 97);
    again.close();
}

// ------------------------------------------------------------------ import screen

TEST_F(PriceScreens, ImportThroughTheScreenEndsInTheConfirmationWindow) {
    const int s = addSupplier(QStringLiteral("Альфа"));
    addPrice(1, s, QStringLiteral("старая строка"), 1, {}, {}, 1);
    writePartnerParam(*ds, s, QStringLiteral("EXCEL_1_1"), QStringLiteral("A"));
    writePartnerParam(*ds, s, QStringLiteral("EXCEL_1_4"), QStringLiteral("B"));
    writePartnerParam(*ds, s, QStringLiteral("PROGNOSIS_ROW"), QStringLiteral("7"));
    const QString file = home.file(QStringLiteral("price.xlsx"));
    test::writeXlsx(file, {{1, 1, QStringLiteral("Прайс")},
                           {2, 1, QStringLiteral("Бинт")},
                           {2, 2, QStringLiteral("125,50")},
                           {3, 1, QStringLiteral("Вата")},
                           {3, 2, 10.0},
                           {4, 1, QStringLiteral("Йод")},
                           {4, 2, 0.0}});
    ui.files = {{file}};
    // The supplier is chosen in the partners directory as soon as the file is open.
    pickFirm(QStringLiteral("Альфа"));
    QPointer<ImportWindow> frm = new ImportWindow(nullptr, *ds, ui, nullptr);
    frm->run();
    ASSERT_FALSE(frm.isNull());
    EXPECT_EQ(frm->windowTitle(), QStringLiteral("Фирма: Альфа --> Файл: price.xlsx"));
    EXPECT_EQ(frm->statusLine(QStringLiteral("dir")), QStringLiteral("Каталог прайсов: ") + home.path());
    EXPECT_EQ(frm->statusLine(QStringLiteral("LIST_FILES")), QStringLiteral("Очередь файлов: price.xlsx"));
    EXPECT_TRUE(frm->btnOk->isEnabled());
    EXPECT_TRUE(frm->bttnPass->isEnabled());
    EXPECT_TRUE(frm->pnlMapping->isVisible());
    EXPECT_EQ(frm->mappingGrid->columnCount(), 2);
    EXPECT_EQ(frm->mappingGrid->item(0, 0)->text(), QStringLiteral("Страницы"));
    EXPECT_EQ(frm->mappingGrid->item(1, 0)->text(), QStringLiteral("Наименование товара"));
    EXPECT_EQ(frm->mappingGrid->item(1, 1)->text(), QStringLiteral("A"));
    EXPECT_EQ(frm->mappingGrid->item(4, 1)->text(), QStringLiteral("B"));

    frm->activateWindow(); // the firm's window has just closed
    ASSERT_TRUE(QTest::qWaitForWindowActive(frm.data()));
    frm->edtDiscountPercent->setFocus();
    frm->edtDiscountPercent->selectAll();
    typeText(frm->edtDiscountPercent, QStringLiteral("10"));
    QString counterAtConfirm;
    int confirmRows = -1;
    bool clicked = false, answeredInsideTheClick = false;
    whenModal<ImportConfirmationPane>([&](ImportConfirmationPane *view) {
        answeredInsideTheClick = !clicked;
        counterAtConfirm = frm->lblCounter->text();
        confirmRows = named<DataGrid>(view, "dbgrdSelect")->model()->rowCount();
        // The whole screen, not the layout's minimum that showed a handful of rows.
        const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_GE(view->width(), room.width() * 8 / 10);
        EXPECT_GE(view->height(), room.height() * 8 / 10);
        EXPECT_EQ(named<QPushButton>(view, "btnOK")->text(), QStringLiteral("Сохранить"));
        EXPECT_FALSE(named<QPushButton>(view, "btnClose")->isVisible());
        EXPECT_FALSE(named<QWidget>(view, "pnlFilter")->isVisible());
        EXPECT_TRUE(named<QPushButton>(view, "btnDelete")->isVisible());
        // The committed list awaits the answer, and the open window holds its mark: a start
        // meanwhile (here or on another workstation) offers nothing back.
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PRICE_IMPORTS_UNCONFIRMED")), 1);
        EXPECT_TRUE(unconfirmedImports(*ds).empty());
        QTest::mouseClick(named<QPushButton>(view, "btnOK"), Qt::LeftButton);
    });
    QTest::mouseClick(frm->btnOk, Qt::LeftButton);
    clicked = true;
    // The import's click returns with the confirmation open: it has no event loop of its own.
    EXPECT_FALSE(answeredInsideTheClick);
    ASSERT_TRUE(untilGone<ImportConfirmationPane>()); // answered from the event loop
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PRICE_IMPORTS_UNCONFIRMED")), 0) << "confirmed";
    EXPECT_EQ(counterAtConfirm, QStringLiteral("3 [7]"));
    EXPECT_EQ(confirmRows, 3);
    // The queue is empty: the file dialog comes again, and cancelling it closes the screen.
    EXPECT_EQ(ui.log.back().kind, QStringLiteral("files"));
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(frm.isNull());

    EXPECT_EQ(scalar(QStringLiteral("SELECT LIST(LNAM || '=' || CAST(CENA1 * 100 AS INTEGER), ';') FROM "
                                    "(SELECT LNAM, CENA1 FROM PRICES "
                                    "WHERE INOUT IS NULL ORDER BY PRKEY)"))
                  .toString(),
              QStringLiteral("Бинт=11295;Вата=900;Йод=0"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PRICES")), 3);
    EXPECT_EQ(readPartnerParam(*ds, s, QStringLiteral("PROGNOSIS_ROW")), QStringLiteral("3"));
    EXPECT_EQ(readPartnerParam(*ds, s, QStringLiteral("EXCEL_DISCOUNT_PERCENT")), QStringLiteral("10"));
    EXPECT_TRUE(errors().isEmpty());
}

// The confirmation window says what the new list changed before the user keeps it: the counts,
// the largest changes and the sign of a wrong file, compared with the list it replaced.
TEST_F(PriceScreens, TheConfirmationWindowShowsWhatTheNewListChanged) {
    const int s = addSupplier(QStringLiteral("Альфа"));
    addPrice(1, s, QStringLiteral("Бинт"), 100);
    addPrice(2, s, QStringLiteral("Вата"), 20);
    addPrice(3, s, QStringLiteral("Йод"), 5);
    writePartnerParam(*ds, s, QStringLiteral("EXCEL_1_1"), QStringLiteral("A"));
    writePartnerParam(*ds, s, QStringLiteral("EXCEL_1_4"), QStringLiteral("B"));
    const QString file = home.file(QStringLiteral("april.xlsx"));
    // Бинт up by half, Вата down by half, Йод gone, Пластырь new: the median goes from 20 to 40.
    test::writeXlsx(file, {{1, 1, QStringLiteral("Бинт")},
                           {1, 2, 150.0},
                           {2, 1, QStringLiteral("Вата")},
                           {2, 2, 10.0},
                           {3, 1, QStringLiteral("Пластырь")},
                           {3, 2, 40.0}});
    ui.files = {{file}};
    pickFirm(QStringLiteral("Альфа"));
    QPointer<ImportWindow> frm = new ImportWindow(nullptr, *ds, ui, nullptr);
    frm->run();
    ASSERT_FALSE(frm.isNull());
    frm->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frm.data()));
    bool panelShown = false;
    QString counts, warnings;
    whenModal<ImportConfirmationPane>([&](ImportConfirmationPane *view) {
        panelShown = named<QWidget>(view, "pnlChanges")->isVisible();
        counts = named<QLabel>(view, "lblChanges")->text();
        warnings = named<QLabel>(view, "lblChangeWarnings")->isVisible()
                       ? named<QLabel>(view, "lblChangeWarnings")->text()
                       : QString();
        QTest::mouseClick(named<QPushButton>(view, "btnOK"), Qt::LeftButton);
    });
    QTest::mouseClick(frm->btnOk, Qt::LeftButton);
    ASSERT_TRUE(untilGone<ImportConfirmationPane>()); // answered from the event loop
    EXPECT_TRUE(panelShown);
    EXPECT_TRUE(counts.contains(QStringLiteral("Строк было 3, стало 3: добавлено 1, пропало 1, подорожало 1, "
                                               "подешевело 1, без изменений 0")))
        << counts.toStdString();
    for (const auto &[name, before, after, percent] :
         {std::tuple{"Бинт", 100, 150, 50.0}, std::tuple{"Вата", 20, 10, -50.0}})
        EXPECT_TRUE(counts.contains(QStringLiteral("%1: %2 → %3 (%4)")
                                        .arg(QString::fromUtf8(name), Currency::fromInt(before).format(2),
                                             Currency::fromInt(after).format(2), percentText(percent))))
            << name << ": " << counts.toStdString();
    EXPECT_EQ(warnings,
              QStringLiteral("Внимание: Медианная цена изменилась больше чем на 30 %: была %1, стала %2.")
                  .arg(Currency::fromInt(20).format(2), Currency::fromInt(40).format(2)));
    // "Сохранить" kept the new list.
    EXPECT_EQ(scalar(QStringLiteral("SELECT LIST(LNAM || '=' || CAST(CENA1 AS INTEGER), ';') FROM "
                                    "(SELECT LNAM, CENA1 FROM PRICES ORDER BY PRKEY)"))
                  .toString(),
              QStringLiteral("Бинт=150;Вата=10;Пластырь=40"));
    EXPECT_TRUE(errors().isEmpty()) << errors().join('\n').toStdString();
}

// A file that cannot be opened is reported at once, with its name and the reason, and the screen
// goes on to the next file of the queue: no supplier is asked for a file that cannot be imported.
TEST_F(PriceScreens, AnUnreadableFileIsReportedWhenOpenedAndTheQueueMovesOn) {
    const int s = addSupplier(QStringLiteral("Альфа"));
    addPrice(1, s, QStringLiteral("прежняя строка"), 1);
    writePartnerParam(*ds, s, QStringLiteral("EXCEL_1_1"), QStringLiteral("A"));
    writePartnerParam(*ds, s, QStringLiteral("EXCEL_1_4"), QStringLiteral("B"));
    const QString broken = home.file(QStringLiteral("broken.xlsx"));
    const QString empty = home.file(QStringLiteral("empty.xls"));
    for (const auto &[path, bytes] :
         {std::pair{broken, QByteArray("not a workbook")}, std::pair{empty, QByteArray()}}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    const QString good = home.file(QStringLiteral("good.xlsx"));
    test::writeXlsx(good, {{1, 1, QStringLiteral("Бинт")}, {1, 2, 5.0}});
    ui.files = {{broken, empty, good}};
    pickFirm(QStringLiteral("Альфа")); // asked once: for the good file
    QPointer<ImportWindow> frm = new ImportWindow(nullptr, *ds, ui, nullptr);
    frm->run();
    const QStringList shown = errors();
    ASSERT_EQ(shown.size(), 2) << shown.join('|').toStdString();
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("Не удается открыть файл \"broken.xlsx\":\r")))
        << shown[0].toStdString();
    EXPECT_TRUE(shown[1].startsWith(QStringLiteral("Не удается открыть файл \"empty.xls\":\r")))
        << shown[1].toStdString();
    EXPECT_GT(shown[0].size(), QStringLiteral("Не удается открыть файл \"broken.xlsx\":\r").size())
        << "the reason is said";
    EXPECT_EQ(frm->windowTitle(), QStringLiteral("Фирма: Альфа --> Файл: good.xlsx"));
    EXPECT_EQ(frm->statusLine(QStringLiteral("LIST_FILES")), QStringLiteral("Очередь файлов: good.xlsx"));
    ASSERT_TRUE(frm->btnOk->isEnabled());
    EXPECT_EQ(scalar(QStringLiteral("SELECT LIST(LNAM) FROM PRICES")).toString(),
              QStringLiteral("прежняя строка"));

    // The good file's rows are deleted again in the confirmation, and the list they replaced
    // is back: nothing is left unconfirmed.
    ui.answers = {MsgButton::Yes};
    whenModal<ImportConfirmationPane>([](ImportConfirmationPane *view) {
        QTest::mouseClick(named<QPushButton>(view, "btnDelete"), Qt::LeftButton);
    });
    QTest::mouseClick(frm->btnOk, Qt::LeftButton);
    ASSERT_TRUE(untilGone<ImportConfirmationPane>()); // answered from the event loop
    const test::RecordedMessage *q = nullptr;
    for (const auto &m : ui.log)
        if (m.kind == QLatin1String("question"))
            q = &m;
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->caption, QStringLiteral("Удаление"));
    EXPECT_EQ(q->text, QStringLiteral("Вы уверенны, что хотите удалить прайс-лист?"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT LIST(LNAM) FROM PRICES")).toString(),
              QStringLiteral("прежняя строка"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PRICE_IMPORTS_UNCONFIRMED")), 0);

    // Only bad files: after them the file dialog comes again (cancelled here: the screen goes).
    ui.log.clear();
    ui.files = {{broken}};
    QPointer<ImportWindow> again = new ImportWindow(nullptr, *ds, ui, nullptr);
    again->run();
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(again.isNull());
    ASSERT_EQ(ui.log.size(), 3u);
    EXPECT_EQ(ui.log[1].kind, QStringLiteral("message"));
    EXPECT_EQ(ui.log[2].kind, QStringLiteral("files"));
    if (frm)
        frm->close();
}

// A protected list asks for its password in a password field titled with the file, says when it
// is wrong and asks again; the import then opens the file again with the password it was given.
TEST_F(PriceScreens, AProtectedFileAsksForItsPasswordUntilItFits) {
    const int s = addSupplier(QStringLiteral("Альфа"));
    writePartnerParam(*ds, s, QStringLiteral("EXCEL_1_1"), QStringLiteral("B"));
    writePartnerParam(*ds, s, QStringLiteral("EXCEL_1_4"), QStringLiteral("C"));
    const QString file = home.file(QStringLiteral("protected.xlsx"));
    ASSERT_TRUE(
        QFile::copy(QDir::cleanPath(testDataDir() +
                                    QStringLiteral("/../../spreadsheet/data/encrypted/agile-password.xlsx")),
                    file));
    ui.files = {{file}};
    ui.inputs = {QStringLiteral("Пароль2"), QStringLiteral("Пароль1")};
    pickFirm(QStringLiteral("Альфа"));
    QPointer<ImportWindow> frm = new ImportWindow(nullptr, *ds, ui, nullptr);
    frm->run();
    ASSERT_FALSE(frm.isNull());
    QStringList asked;
    for (const auto &m : ui.log)
        if (m.kind == QLatin1String("password") || m.kind == QLatin1String("message"))
            asked << m.kind + QLatin1Char(':') + m.caption + QLatin1Char(':') + m.text;
    const QString field =
        QStringLiteral("password:protected.xlsx:Файл защищён паролем: protected.xlsx\rПароль:");
    EXPECT_EQ(asked, QStringList({field, QStringLiteral("message:Ошибка:Неверный пароль"), field}))
        << asked.join('|').toStdString();
    EXPECT_EQ(frm->windowTitle(), QStringLiteral("Фирма: Альфа --> Файл: protected.xlsx"));
    ASSERT_TRUE(frm->btnOk->isEnabled());

    frm->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frm.data()));
    whenModal<ImportConfirmationPane>([](ImportConfirmationPane *view) {
        QTest::mouseClick(named<QPushButton>(view, "btnOK"), Qt::LeftButton);
    });
    QTest::mouseClick(frm->btnOk, Qt::LeftButton);
    ASSERT_TRUE(untilGone<ImportConfirmationPane>()); // answered from the event loop
    EXPECT_EQ(scalar(QStringLiteral("SELECT LIST(LNAM || '=' || CAST(CENA1 * 100 AS INTEGER), ';') FROM "
                                    "(SELECT LNAM, CENA1 FROM PRICES WHERE CENA1 > 0 ORDER BY PRKEY)"))
                  .toString(),
              QStringLiteral("Болт М8 оцинкованный=1250;Гайка М8=375"));
    EXPECT_EQ(errors(), QStringList{QStringLiteral("Неверный пароль")});
    if (frm)
        frm->close();
}

// An old Excel 4 worksheet (a bare BIFF4 stream): the built-in engine cannot read it, LibreOffice
// can. Written record by record: BOF, text and number cells, EOF.
void writeBiff4Sheet(const QString &path, const std::vector<std::pair<QString, double>> &rows) {
    QByteArray out;
    auto rec = [&out](quint16 id, const QByteArray &data) {
        QByteArray head(4, 0);
        qToLittleEndian<quint16>(id, head.data());
        qToLittleEndian<quint16>(quint16(data.size()), head.data() + 2);
        out += head + data;
    };
    auto words = [](std::initializer_list<quint16> ws) {
        QByteArray b;
        for (quint16 w : ws) {
            char le[2];
            qToLittleEndian<quint16>(w, le);
            b.append(le, 2);
        }
        return b;
    };
    rec(0x0409, words({0, 0x0010, 0})); // BOF of a worksheet
    for (int r = 0; r < int(rows.size()); ++r) {
        const QByteArray text = rows[r].first.toLatin1();
        rec(0x0204, words({quint16(r), 0, 0, quint16(text.size())}) + text); // LABEL
        char value[8];
        qToLittleEndian<double>(rows[r].second, value);
        rec(0x0203, words({quint16(r), 1, 0}) + QByteArray(value, 8)); // NUMBER
    }
    rec(0x000A, {}); // EOF
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(out);
}

// An Excel 4.0 sheet is read by the engine itself; a workbook it does not read (.xlsb, a web page
// saved as .xls) is read through Calc in one click.
TEST_F(PriceScreens, AWorkbookTheEngineRefusesIsReadThroughCalcInOneClick) {
    QSettings(AppPaths::settingsFile(), QSettings::IniFormat)
        .setValue(QStringLiteral("Spreadsheet/DisableCalc"), 0);
    const int s = addSupplier(QStringLiteral("Альфа"));
    writePartnerParam(*ds, s, QStringLiteral("EXCEL_1_1"), QStringLiteral("A"));
    writePartnerParam(*ds, s, QStringLiteral("EXCEL_1_4"), QStringLiteral("B"));
    const QString old = home.file(QStringLiteral("old.xls"));
    writeBiff4Sheet(old, {{QStringLiteral("Bandage"), 5.5}, {QStringLiteral("Wool"), 7}});
    const QString xlsb = home.file(QStringLiteral("binary.xlsb"));
    writeXlsb(xlsb, {{QStringLiteral("Бинт"), 5.5}, {QStringLiteral("Вата"), 7}});
    const QString page = home.file(QStringLiteral("page.xls"));
    {
        QFile f(page);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<html><head><meta charset=\"utf-8\"></head><body><table>"
                "<tr><td>Bandage</td><td>5.5</td></tr><tr><td>Wool</td><td>7</td></tr>"
                "</table></body></html>");
    }
    const struct {
        QString file;
        const char *reason; // the start of the engine's reason; nullptr: the engine reads the file
        const char *rows;
    } cases[] = {
        {old, nullptr, "Bandage=55;Wool=70"},
        {xlsb, "Книгу Excel 2007 в двоичном формате (.xlsb) встроенная программа не читает",
         "Бинт=55;Вата=70"},
        {page, "Веб-страницу (HTML), сохранённую как таблицу, встроенная программа не читает",
         "Bandage=55;Wool=70"},
    };
    for (const auto &c : cases) {
        const QString name = QFileInfo(c.file).fileName();
        ui.log.clear();
        ui.items = {0}; // the built-in engine first
        ui.files = {{c.file}};
        ui.answers = {MsgButton::Yes};
        pickFirm(QStringLiteral("Альфа"));
        QPointer<ImportWindow> frm = new ImportWindow(nullptr, *ds, ui, nullptr);
        frm->run();
        const auto asked = std::find_if(ui.log.begin(), ui.log.end(),
                                        [](const auto &m) { return m.kind == QLatin1String("question"); });
        if (!c.reason) {
            EXPECT_TRUE(asked == ui.log.end())
                << name.toStdString() << ": the engine reads it without asking";
            EXPECT_TRUE(frm->MicrosoftExcel && !frm->OpenOfficeCalc);
        } else {
            ASSERT_NE(asked, ui.log.end()) << name.toStdString();
            EXPECT_TRUE(asked->text.startsWith(
                QStringLiteral("Не удается открыть файл \"%1\":\r%2").arg(name, QString::fromUtf8(c.reason))))
                << asked->text.toStdString();
            EXPECT_TRUE(asked->text.endsWith(QStringLiteral("\r\rПрочитать файл через LibreOffice Calc?")))
                << asked->text.toStdString();
            EXPECT_TRUE(frm->OpenOfficeCalc && !frm->MicrosoftExcel);
        }
        ASSERT_TRUE(frm->btnOk->isEnabled()) << name.toStdString();
        whenModal<ImportConfirmationPane>([](ImportConfirmationPane *view) {
            QTest::mouseClick(named<QPushButton>(view, "btnOK"), Qt::LeftButton);
        });
        QTest::mouseClick(frm->btnOk, Qt::LeftButton);
        ASSERT_TRUE(untilGone<ImportConfirmationPane>()); // answered from the event loop
        EXPECT_TRUE(errors().isEmpty()) << errors().join('|').toStdString();
        EXPECT_EQ(scalar(QStringLiteral("SELECT LIST(LNAM || '=' || CAST(CENA1 * 10 AS INTEGER), ';') FROM "
                                        "(SELECT LNAM, CENA1 FROM PRICES ORDER BY PRKEY)"))
                      .toString(),
                  QString::fromUtf8(c.rows));
        if (frm)
            frm->close();
    }
}

// A mapping that finds nothing, or a cell that names no column, changes nothing: the supplier
// keeps its list and its date, the screen keeps the file, the supplier and the mapping, and the
// corrected mapping imports at the next press. Cyrillic look-alike letters are columns.
TEST_F(PriceScreens, AMappingThatFindsNothingKeepsTheListAndTheScreen) {
    const int s = addSupplier(QStringLiteral("Альфа"));
    addPrice(1, s, QStringLiteral("прежняя строка"), 1);
    writePartnerParam(*ds, s, QStringLiteral("PDAT"), QStringLiteral("10.12.2024"));
    writePartnerParam(*ds, s, QStringLiteral("EXCEL_1_1"), QStringLiteral("A"));
    writePartnerParam(*ds, s, QStringLiteral("EXCEL_1_4"), QStringLiteral("A")); // names, no prices
    const QString file = home.file(QStringLiteral("price.xlsx"));
    test::writeXlsx(
        file, {{1, 1, QStringLiteral("Бинт")}, {1, 2, 5.0}, {2, 1, QStringLiteral("Вата")}, {2, 2, 7.0}});
    ui.files = {{file}};
    pickFirm(QStringLiteral("Альфа"));
    QPointer<ImportWindow> frm = new ImportWindow(nullptr, *ds, ui, nullptr);
    frm->run();
    ASSERT_TRUE(frm->btnOk->isEnabled());
    EXPECT_FALSE(frm->mappingGrid->item(4, 1)->toolTip().isEmpty());
    const QString etc = ds->getTableFieldValueAsString(QStringLiteral("PARTS"), QStringLiteral("ETC"), s);

    frm->mappingGrid->item(4, 1)->setText(QStringLiteral("Ж"));
    QTest::mouseClick(frm->btnOk, Qt::LeftButton);
    ASSERT_EQ(errors().size(), 1);
    EXPECT_TRUE(
        errors()[0].startsWith(QStringLiteral("Страница 1, строка \"Цена\": \"Ж\" не является столбцом.")))
        << errors()[0].toStdString();
    EXPECT_EQ(ds->getTableFieldValueAsString(QStringLiteral("PARTS"), QStringLiteral("ETC"), s), etc);

    frm->mappingGrid->item(4, 1)->setText(QStringLiteral("A"));
    QTest::mouseClick(frm->btnOk, Qt::LeftButton);
    ASSERT_EQ(errors().size(), 2);
    EXPECT_TRUE(errors()[1].startsWith(
        QStringLiteral("Не найдено ни одной строки прайс-листа: прайс-лист поставщика не изменён.")));
    EXPECT_EQ(scalar(QStringLiteral("SELECT LIST(LNAM) FROM PRICES")).toString(),
              QStringLiteral("прежняя строка"));
    EXPECT_EQ(readPartnerParam(*ds, s, QStringLiteral("PDAT")), QStringLiteral("10.12.2024"));
    EXPECT_EQ(frm->windowTitle(), QStringLiteral("Фирма: Альфа --> Файл: price.xlsx"));
    EXPECT_TRUE(frm->btnOk->isEnabled());
    EXPECT_TRUE(frm->pnlMapping->isEnabled());

    frm->mappingGrid->item(4, 1)->setText(QStringLiteral("В")); // Cyrillic: column B
    whenModal<ImportConfirmationPane>([](ImportConfirmationPane *view) {
        QTest::mouseClick(named<QPushButton>(view, "btnOK"), Qt::LeftButton);
    });
    QTest::mouseClick(frm->btnOk, Qt::LeftButton);
    ASSERT_TRUE(untilGone<ImportConfirmationPane>()); // answered from the event loop
    EXPECT_EQ(errors().size(), 2);
    EXPECT_EQ(scalar(QStringLiteral("SELECT LIST(LNAM || '=' || CAST(CENA1 AS INTEGER), ';') FROM (SELECT "
                                    "LNAM, CENA1 FROM PRICES ORDER BY PRKEY)"))
                  .toString(),
              QStringLiteral("Бинт=5;Вата=7"));
    if (frm)
        frm->close();
}

// ------------------------------------------------------------------ keys, windows and layouts

// A line edit as desktops with Emacs-like bindings make it: Ctrl+K deletes to the end of the line.
class ClaimingEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    bool event(QEvent *e) override {
        if (e->type() == QEvent::ShortcutOverride) {
            auto *k = static_cast<QKeyEvent *>(e);
            if (k->key() == Qt::Key_K && k->modifiers() == Qt::ControlModifier) {
                e->accept();
                return true;
            }
        }
        return QLineEdit::event(e);
    }
};

// The filter shortcuts work from inside the filters and the grid, also where the line edits
// claim Ctrl+K for themselves (the offscreen platform's do not: such an edit stands in).
TEST_F(SearchPane, FilterShortcutsReachTheirFiltersFromAnywhere) {
    auto *claiming = new ClaimingEdit(named<QWidget>(pane.get(), "pnlFilter"));
    named<QWidget>(pane.get(), "pnlFilter")->layout()->addWidget(claiming);
    claiming->installEventFilter(pane->findChild<PriceSearchView *>()); // as the screen watches its edits
    claiming->show();
    search(named<QLineEdit>(pane.get(), "edtFilter"), QStringLiteral("аспирин"));
    named<QLineEdit>(pane.get(), "edtProdFilter")->setText(QStringLiteral("дарн"));
    struct Case {
        QWidget *from;
        Qt::Key key;
        QLineEdit *to;
    };
    const Case cases[] = {
        {claiming, Qt::Key_K, named<QLineEdit>(pane.get(), "edtKodFilter")},
        {named<QLineEdit>(pane.get(), "edtProdFilter"), Qt::Key_K,
         named<QLineEdit>(pane.get(), "edtKodFilter")},
        {named<QLineEdit>(pane.get(), "edtFilter"), Qt::Key_K, named<QLineEdit>(pane.get(), "edtKodFilter")},
        {named<QLineEdit>(pane.get(), "edtKodFilter"), Qt::Key_F, named<QLineEdit>(pane.get(), "edtFilter")},
        {named<QLineEdit>(pane.get(), "edtKodFilter"), Qt::Key_P,
         named<QLineEdit>(pane.get(), "edtProdFilter")},
        {named<DataGrid>(pane.get(), "dbgrdSelect"), Qt::Key_K, named<QLineEdit>(pane.get(), "edtKodFilter")},
        {named<DataGrid>(pane.get(), "dbgrdSelect"), Qt::Key_P,
         named<QLineEdit>(pane.get(), "edtProdFilter")}};
    for (const Case &c : cases) {
        c.from->setFocus();
        if (auto *e = qobject_cast<QLineEdit *>(c.from))
            e->home(false);
        QTest::keyClick(c.from, c.key, Qt::ControlModifier);
        EXPECT_TRUE(c.to->hasFocus()) << c.from->objectName().toStdString() << " Ctrl+" << char(c.key);
    }
    EXPECT_EQ(named<QLineEdit>(pane.get(), "edtProdFilter")->text(), QStringLiteral("дарн"));
    const auto *changePrice = pane->findChild<QAction *>(QStringLiteral("miChangePrice"));
    EXPECT_FALSE(changePrice && changePrice->isEnabled()); // F4 belongs to the supplier window only
}

// "Открыть" by Enter shows the supplier's own window; deleting its price list there closes it
// and the browser no longer lists the supplier. Esc closes a supplier window from any control.
TEST_F(PriceScreens, BrowserOpensTheSupplierWindowAndFollowsWhatHappenedThere) {
    const int a = addSupplier(QStringLiteral("Альфа"));
    const int b = addSupplier(QStringLiteral("Бета"));
    writePartnerParam(*ds, a, QStringLiteral("PDAT"), QStringLiteral("10.12.2024"));
    addPrice(1, a, QStringLiteral("Бинт"), 1);
    addPrice(2, b, QStringLiteral("Вата"), 2);
    PriceListsPane pane(nullptr, *ds, ui);
    pane.run(std::make_unique<PaneInfo>());
    showActive(&pane);
    auto openView = [] {
        SupplierPricesPane *found = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *v = qobject_cast<SupplierPricesPane *>(w); v && v->isVisible())
                found = v;
        return found;
    };
    pane.dbgrdBrowse->setFocus();
    QTest::keyClick(pane.dbgrdBrowse, Qt::Key_Return);
    QPointer<SupplierPricesPane> view = openView();
    ASSERT_FALSE(view.isNull());
    EXPECT_EQ(view->supplier(), a);
    EXPECT_EQ(view->windowTitle(), QStringLiteral("Альфа от 10.12.2024"));
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.data()));
    QTest::keyClick(named<QLineEdit>(view, "edtKodFilter"), Qt::Key_Escape);
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(view.isNull());

    QTest::keyClick(pane.dbgrdBrowse, Qt::Key_Return);
    view = openView();
    ASSERT_FALSE(view.isNull());
    ui.answers = {MsgButton::Yes};
    QTest::mouseClick(named<QPushButton>(view, "btnDelete"), Qt::LeftButton);
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(view.isNull());
    EXPECT_EQ(column(pane.dbgrdBrowse, 0), QStringList{"Бета"});
    EXPECT_EQ(pane.currentKey(), b);
    EXPECT_TRUE(errors().isEmpty());
}

// The grids keep the user's shared layout (widths and order), stored when the grid is left or
// the screen closes. In the price view it wins over the screen's own column entries, and a
// column one mode hides is not stored as width 0 for the mode that shows it.
TEST_F(PriceScreens, GridsKeepTheUsersSharedLayout) {
    const int s = addSupplier(QStringLiteral("Альфа"));
    writePartnerParam(*ds, s, QStringLiteral("PDAT"), QStringLiteral("10.12.2024"));
    addPrice(1, s, QStringLiteral("Бинт"), 2);
    {
        PriceListsPane pane(nullptr, *ds, ui);
        pane.run(std::make_unique<PaneInfo>());
        pane.dbgrdBrowse->horizontalHeader()->moveSection(2, 0);
        pane.dbgrdBrowse->setColumnWidth(2, 222);
        pane.paneClosing();
    }
    EXPECT_EQ(getParamValue(ds->getUserParamString(), QStringLiteral("TfrmPricesBrowser|TDBGridInOutIndex")),
              QStringLiteral("0"));
    {
        PriceListsPane again(nullptr, *ds, ui);
        again.run(std::make_unique<PaneInfo>());
        EXPECT_EQ(again.dbgrdBrowse->fieldAtPosition(0), QStringLiteral("InOut"));
        EXPECT_EQ(again.dbgrdBrowse->columnWidth(2), 222);
    }

    QPointer<SupplierPricesPane> view = new SupplierPricesPane(nullptr, *ds, ui);
    view->run(s);
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.data()));
    const int cena = PriceRowsModel::column(QStringLiteral("CENA1"));
    const int suppnam = PriceRowsModel::column(QStringLiteral("SUPPNAM"));
    ASSERT_TRUE(named<DataGrid>(view, "dbgrdSelect")->hasFocus());
    named<DataGrid>(view, "dbgrdSelect")->setColumnWidth(cena, 120);
    named<QLineEdit>(view, "edtFilter")->setFocus(); // leaving the grid stores its layout
    EXPECT_EQ(getParamValue(ds->getUserParamString(), QStringLiteral("TfrmViewPrice|TDBGridCENA1Width")),
              QStringLiteral("120"));
    view->close();
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    options::writeUserOption(*ds, QStringLiteral("TfrmViewPrice.CENA1.Width"), QStringLiteral("97"));

    PriceSearchPane search(nullptr, *ds, ui);
    search.run(std::make_unique<PaneInfo>());
    EXPECT_EQ(named<DataGrid>(&search, "dbgrdSelect")->columnWidth(cena), 120);
    EXPECT_FALSE(named<DataGrid>(&search, "dbgrdSelect")->isColumnHidden(suppnam));
    EXPECT_EQ(named<DataGrid>(&search, "dbgrdSelect")->columnWidth(suppnam), 170);
    search.paneClosing();
}

// The price view's columns under both stored key sets: its own entries count where the shared
// layout has none, the shared layout wins where both hold a column, and saving writes both in
// the formats users' stores hold; a hidden column's stored width stays as it was.
TEST_F(PriceScreens, PriceColumnsAreKeptUnderBothStoredKeySets) {
    options::writeUserOptions(*ds, {{QStringLiteral("TfrmViewPrice.CENA1.Width"), QStringLiteral("97")},
                                    {QStringLiteral("TfrmViewPrice.CENA1.Index"), QStringLiteral("0")},
                                    {QStringLiteral("TfrmViewPrice.LNAM.Width"), QStringLiteral("120")},
                                    {QStringLiteral("TfrmViewPrice.SUPPNAM.Width"), QStringLiteral("180")}});
    ds->setUserParamString(setParamValue(
        ds->getUserParamString(), QStringLiteral("TfrmViewPrice|TDBGridLNAMWidth"), QStringLiteral("250")));
    PriceRowsModel model;
    auto makeGrid = [&model] {
        auto grid = std::make_unique<DataGrid>();
        grid->setModel(&model);
        grid->setFieldNames(PriceRowsModel::fields());
        return grid;
    };
    const int cena = model.column(QStringLiteral("CENA1")), lnam = model.column(QStringLiteral("LNAM")),
              ei = model.column(QStringLiteral("EI")), suppnam = model.column(QStringLiteral("SUPPNAM"));
    auto grid = makeGrid();
    PriceColumnLayout(*ds, *grid).restore();
    EXPECT_EQ(grid->fieldAtPosition(0), QStringLiteral("CENA1"));
    EXPECT_EQ(grid->columnWidth(cena), 97);
    EXPECT_EQ(grid->columnWidth(lnam), 250);
    EXPECT_EQ(grid->columnWidth(suppnam), 180);

    grid->setColumnWidth(ei, 55);
    grid->horizontalHeader()->moveSection(grid->horizontalHeader()->visualIndex(ei), 1);
    grid->setColumnWidth(suppnam, 60);
    grid->setColumnHidden(suppnam, true);
    PriceColumnLayout(*ds, *grid).save();
    const QString own = options::readUserOptions(*ds);
    const QString shared = ds->getUserParamString();
    const struct {
        const char *field, *width, *index;
    } stored[] = {{"CENA1", "97", "0"}, {"EI", "55", "1"}, {"LNAM", "250", "3"}, {"SUPPNAM", "", "5"}};
    for (const auto &c : stored) {
        const QString f = QString::fromLatin1(c.field);
        const QString w = QString::fromLatin1(c.width), i = QString::fromLatin1(c.index);
        EXPECT_EQ(
            getParamValue(shared, QStringLiteral("TfrmViewPrice|TDBGrid") + f + QStringLiteral("Width")), w)
            << c.field;
        EXPECT_EQ(
            getParamValue(shared, QStringLiteral("TfrmViewPrice|TDBGrid") + f + QStringLiteral("Index")), i)
            << c.field;
        if (f == QLatin1String("SUPPNAM"))
            continue; // hidden: the view's own entries are not written for it
        EXPECT_EQ(getParamValue(own, QStringLiteral("TfrmViewPrice.") + f + QStringLiteral(".Width")), w)
            << c.field;
        EXPECT_EQ(getParamValue(own, QStringLiteral("TfrmViewPrice.") + f + QStringLiteral(".Index")), i)
            << c.field;
    }
    EXPECT_EQ(getParamValue(own, QStringLiteral("TfrmViewPrice.SUPPNAM.Width")), QStringLiteral("180"));
    EXPECT_EQ(getParamValue(own, QStringLiteral("TfrmViewPrice.SUPPNAM.Index")), QString());

    auto again = makeGrid();
    PriceColumnLayout(*ds, *again).restore();
    for (int v = 0; v < model.columnCount(); ++v)
        EXPECT_EQ(again->fieldAtPosition(v), grid->fieldAtPosition(v)) << v;
    EXPECT_EQ(again->columnWidth(ei), 55);
    EXPECT_EQ(again->columnWidth(suppnam), 180);
}

// The dialog's start folder is the one the files were last chosen in, after a reset of the
// screen and in the next screen. The discount is checked when the focus leaves its edit for
// another control, not when the window merely loses activation.
TEST_F(PriceScreens, ImportRemembersTheFolderAndChecksTheDiscountOnLeavingItsEdit) {
    struct FolderLog : test::ScriptedInteraction {
        QStringList starts;
        QStringList chooseFiles(const QString &caption, const QString &folder, const QString &filter,
                                bool multiple) override {
            starts << folder;
            return ScriptedInteraction::chooseFiles(caption, folder, filter, multiple);
        }
    } log;
    addSupplier(QStringLiteral("Альфа"));
    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("prices")));
    const QString folder = home.file(QStringLiteral("prices"));
    const QString file = folder + QStringLiteral("/a.xlsx");
    test::writeXlsx(file, {{1, 1, QStringLiteral("Бинт")}, {1, 2, 5.0}});
    log.files = {{file}};
    pickFirm(QStringLiteral("Альфа"));
    QPointer<ImportWindow> frm = new ImportWindow(nullptr, *ds, log, nullptr);
    frm->run();
    ASSERT_FALSE(frm.isNull());
    ASSERT_TRUE(frm->pnlMapping->isVisible());

    frm->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frm.data()));
    frm->edtDiscountPercent->setFocus();
    frm->edtDiscountPercent->setText(QStringLiteral("пять"));
    QWidget other;
    showActive(&other);
    frm->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frm.data()));
    EXPECT_TRUE(frm->edtDiscountPercent->hasFocus());
    EXPECT_TRUE(log.texts().filter(QStringLiteral("скидки")).isEmpty())
        << log.texts().join('|').toStdString();
    QTest::keyClick(frm->edtDiscountPercent, Qt::Key_Tab);
    EXPECT_EQ(log.texts().filter(QStringLiteral("скидки")),
              QStringList{"Укажите правильный процент скидки."});

    // "Пропустить" empties the queue: the dialog opens in the folder, and cancelling closes the screen.
    QTest::mouseClick(frm->bttnPass, Qt::LeftButton);
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(frm.isNull());
    QPointer<ImportWindow> next = new ImportWindow(nullptr, *ds, log, nullptr);
    next->run();
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(next.isNull());
    ASSERT_EQ(log.starts.size(), 3);
    EXPECT_EQ(log.starts.mid(1), (QStringList{folder, folder}));
}

} // namespace
