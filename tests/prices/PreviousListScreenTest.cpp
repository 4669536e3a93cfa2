// "Изменения прайса" and "Вернуть прежний прайс" in the price-list browser, on a real store.
#include "PriceFixture.h"
#include "WidgetTests.h"
#include "prices/PriceChangesWindow.h"
#include "prices/PriceImport.h"
#include "prices/PriceList.h"
#include "prices/PriceListsPane.h"
#include "shell/Pane.h"
#include "spreadsheet/XlReaders.h"
#include "util/DataGrid.h"
#include "util/Workstation.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <QStandardItemModel>

using namespace kelbra;
using namespace kelbra::test;

namespace {

// Fixture on the price store that calls widgetApp before PriceStore::SetUp, so the pane and the
// changes window can be built on the same store that importList writes and names reads.
class PreviousListScreen : public PriceStore {
protected:
    void SetUp() override {
        widgetApp("price_screens_tests");
        PriceStore::SetUp();
    }
    // Imports rows "name=price" for the supplier as of `day`, as the import window does.
    void importList(int supplier, const QStringList &rows, const QDate &day) {
        // In-memory sheet with 1-based rows and columns: row r is rows[r-1], and column c is its
        // c-th '='-separated part, so for "Бинт=10" column 1 gives "Бинт" and column 2 gives "10";
        // a row beyond the last one reads as empty text.
        struct Sheet : PriceSheet {
            QStringList rows;
            QString cellText(int row, int col) override {
                if (row > rows.size())
                    return QString();
                return rows[row - 1].section(QLatin1Char('='), col - 1, col - 1);
            }
        } sheet;
        sheet.rows = rows;
        // Row 1 of the mapping reads the name from column A and the price from column B, matching
        // the two parts of each "name=price" row.
        ImportMapping m;
        m.setCell(1, mrName, QStringLiteral("A"));
        m.setCell(1, mrPrice, QStringLiteral("B"));
        readPriceRows(*ds, supplier, m, Currency(), sheet, nullptr, day);
        // The date is also kept as the supplier's PDAT parameter in the workstation's date format;
        // the restore test expects the pane and its message to show it.
        writePartnerParam(*ds, supplier, QStringLiteral("PDAT"), Workstation::current().formatDate(day));
    }
    // Returns the supplier's current rows as "name=price", joined by commas in PRKEY order with
    // the price cast to an integer, for example "Бинт=10,Вата=20" after the March import of the
    // restore test.
    QString names(int supplier) {
        return scalar(QStringLiteral("SELECT LIST(LNAM || '=' || CAST(CENA1 AS INTEGER)) FROM "
                                     "(SELECT * FROM PRICES WHERE LSUPP=:L ORDER BY PRKEY)"),
                      {{QStringLiteral("L"), supplier}})
            .toString();
    }
};

// The window of "Изменения прайса": every change in a table, the largest first, the doubtful ones
// marked; filtered, sorted by a title click, exported as shown and read back.
TEST_F(PreviousListScreen, TheChangesWindowFiltersSortsMarksAndExports) {
    const int alpha = addSupplier(QStringLiteral("Альфа"));
    importList(alpha,
               {QStringLiteral("Бинт=10"), QStringLiteral("Вата=20"), QStringLiteral("Гипс=100"),
                QStringLiteral("Марля=40"), QStringLiteral("Шприц=0")},
               QDate(2026, 3, 2));
    // March holds 5 rows and April 6. Йод and one Марля are added and Вата is gone. Бинт 10→12,
    // Гипс 100→1000 and Шприц 0→7 go up, and Марля 40→15 goes down, which gives the summary
    // checked below.
    importList(alpha,
               {QStringLiteral("Бинт=12"), QStringLiteral("Йод=5"), QStringLiteral("Гипс=1000"),
                QStringLiteral("Марля=30"), QStringLiteral("Шприц=7"), QStringLiteral("Марля=15")},
               QDate(2026, 4, 6));
    PriceListsPane pane(nullptr, *ds, ui);
    pane.run(std::make_unique<PaneInfo>());
    pane.resize(1100, 700);
    pane.show();
    // The spy catches the window the pane reports through changesShown, and its argument is cast
    // back to PriceChangesWindow; a click that opens nothing fails the count, and a wrong type
    // fails the cast.
    QSignalSpy opened(&pane, &PriceListsPane::changesShown);
    click(pane.btnChanges);
    ASSERT_EQ(opened.count(), 1);
    auto *w = qobject_cast<PriceChangesWindow *>(opened.at(0).at(0).value<QWidget *>());
    ASSERT_TRUE(w);
    watchModel(w->model());
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(named<QLabel>(w, "lblSummary")
                    ->text()
                    .contains(QStringLiteral("Строк было 5, стало 6: добавлено 2, пропало 1, подорожало 3, "
                                             "подешевело 1, без изменений 0")));
    auto *grid = named<QTableView>(w, "grdChanges");
    // Flattens the grid into one '|'-joined string per row in view order, empty cells included, so
    // both the filter and the sort state show in what it returns.
    const auto rows = [grid] {
        QStringList out;
        for (int r = 0; r < grid->model()->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < grid->model()->columnCount(); ++c)
                cells << grid->model()->index(r, c).data().toString();
            out << cells.join(QLatin1Char('|'));
        }
        return out;
    };
    // U+00A0 is the no-break space the grid puts between thousands, as in "1 000,00". Percentages
    // below: Гипс (1000−100)/100 = +900,0 %, Марля (15−40)/40 = −62,5 %, Бинт (12−10)/10 = +20,0
    // %; Шприц's old price of 0 gives "—".
    const QString nb(QChar(0x00A0));
    // The largest change first (a price from 0 before all); the new rows, then the gone ones.
    // "Марля" twice in the new list: the cheaper pairs with the old row, the dearer is new.
    EXPECT_EQ(rows(), (QStringList{
                          "|Шприц||0,00|7,00|—|подорожало|проверить",
                          "|Гипс||100,00|1" + nb + "000,00|+900,0 %|подорожало|проверить",
                          "|Марля||40,00|15,00|-62,5 %|подешевело|проверить",
                          "|Бинт||10,00|12,00|+20,0 %|подорожало|",
                          "|Йод|||5,00||добавлено|",
                          "|Марля|||30,00||добавлено|",
                          "|Вата||20,00|||пропало|",
                      }));
    // Row 1 (Гипс, marked "проверить") carries a background, and row 3 (Бинт, +20 %, unmarked)
    // carries none.
    EXPECT_TRUE(grid->model()->index(1, 0).data(Qt::BackgroundRole).isValid());
    EXPECT_FALSE(grid->model()->index(3, 0).data(Qt::BackgroundRole).isValid());

    // Filters, each with its count.
    auto *filter = named<QComboBox>(w, "cmbFilter");
    // Selects the filter entry by its visible text and returns the name column (column 1) of the
    // rows that remain, in view order.
    const auto show = [&](const char *what) {
        filter->setCurrentIndex(filter->findText(QString::fromUtf8(what)));
        QStringList names;
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            names << grid->model()->index(r, 1).data().toString();
        return names;
    };
    EXPECT_EQ(show("Добавленные"), (QStringList{"Йод", "Марля"}));
    EXPECT_EQ(show("Пропавшие"), QStringList{"Вата"});
    EXPECT_EQ(show("Подешевевшие"), QStringList{"Марля"});
    // Over ±50 % are Шприц (from 0), Гипс at +900 % and Марля at −62,5 %; Бинт at +20 % stays out,
    // so the count label reads 3 of all 7 rows.
    EXPECT_EQ(show("К проверке (больше ±50 %)"), (QStringList{"Шприц", "Гипс", "Марля"}));
    EXPECT_EQ(named<QLabel>(w, "lblCount")->text(), QStringLiteral("Строк: 3 из 7"));
    EXPECT_EQ(show("Подорожавшие"), (QStringList{"Шприц", "Гипс", "Бинт"}));

    // A title click sorts by that column, a second one the other way; the filter stays.
    QHeaderView *titles = grid->horizontalHeader();
    // Clicks 5 pixels inside the column's header section, at half the header's height, which makes
    // the view sort on that column.
    const auto clickTitle = [titles](PriceChangeColumn c) {
        QTest::mouseClick(titles->viewport(), Qt::LeftButton, {},
                          QPoint(titles->sectionViewportPosition(int(c)) + 5, titles->height() / 2));
    };
    clickTitle(PriceChangeColumn::New);
    // The first click sorts ascending by new price (Шприц 7, Бинт 12, Гипс 1000), and the second
    // reverses that order; the chosen filter is kept through both.
    EXPECT_EQ(show("Подорожавшие"), (QStringList{"Шприц", "Бинт", "Гипс"}));
    clickTitle(PriceChangeColumn::New);
    EXPECT_EQ(show("Подорожавшие"), (QStringList{"Гипс", "Бинт", "Шприц"}));
    // No change (added, gone, from 0) before every change; equal ones keep the order they had.
    clickTitle(PriceChangeColumn::Percent);
    // Ascending by percentage, starting from the New-descending order: the four rows without a
    // percentage keep that order (added Марля 30, Шприц 7, Йод 5, Вата with no new price),
    // followed by Марля −62,5, Бинт +20 and Гипс +900.
    EXPECT_EQ(show("Все изменения"), (QStringList{"Марля", "Шприц", "Йод", "Вата", "Марля", "Бинт", "Гипс"}));

    // The export writes what is shown, in its order, prices and change as numbers.
    show("К проверке (больше ±50 %)");
    // The show call above only switches the filter, and the percent sort stays on, so the export
    // receives Шприц, Марля, Гипс in that order.
    const QString path = home.file(QStringLiteral("Изменения.xlsx"));
    QString suggested;
    // Replacing chooseSaveFile skips the file dialog: it records the name the window proposes and
    // answers with a path in the test home.
    w->chooseSaveFile = [&](QWidget *, const QString &s) {
        suggested = s;
        return path;
    };
    QTest::mouseClick(named<QPushButton>(w, "btnExport"), Qt::LeftButton);
    EXPECT_TRUE(suggested.endsWith(QStringLiteral("Изменения прайса Альфа от %1.xlsx")
                                       .arg(Workstation::current().formatDate(QDate::currentDate()))))
        << suggested.toStdString();
    EXPECT_EQ(ui.log.back().text, QStringLiteral("Изменения прайса сохранены в файл:\n") + path);
    // Sheet row 1 holds the title, row 2 the headers and rows 3-5 the three shown rows; columns 4,
    // 5 and 6 hold the old price, the new price and the percentage as numbers, and column 8 holds
    // the mark.
    const auto book = xl::readWorkbook(path);
    const xl::SheetData &sheet = *book->sheets.at(0);
    EXPECT_EQ(sheet.cell(1, 1)->text, QStringLiteral("Изменения прайс-листа поставщика «Альфа»"));
    EXPECT_EQ(sheet.cell(2, 6)->text, QStringLiteral("Изменение, %"));
    ASSERT_EQ(sheet.lastRow(), 5);
    EXPECT_EQ(sheet.cell(3, 2)->text, QStringLiteral("Шприц"));
    EXPECT_TRUE(!sheet.cell(3, 6) || sheet.cell(3, 6)->kind == xl::CellKind::Empty); // from 0: no percent
    EXPECT_EQ(sheet.cell(4, 2)->text, QStringLiteral("Марля"));
    EXPECT_EQ(sheet.cell(4, 4)->number, 40.0);
    EXPECT_EQ(sheet.cell(4, 5)->number, 15.0);
    EXPECT_EQ(sheet.cell(4, 6)->number, -62.5);
    EXPECT_EQ(sheet.cell(4, 8)->text, QStringLiteral("проверить"));
    EXPECT_EQ(sheet.cell(5, 2)->text, QStringLiteral("Гипс"));
    EXPECT_EQ(sheet.cell(5, 5)->number, 1000.0);

    // A file that cannot be written is said, nothing else.
    w->chooseSaveFile = [&](QWidget *, const QString &) {
        // A path inside folders that do not exist, so the write fails; the check is that this adds
        // exactly one message and that it is an error.
        return home.file(QStringLiteral("нет/такой/папки.xlsx"));
    };
    const size_t before = ui.log.size();
    QTest::mouseClick(named<QPushButton>(w, "btnExport"), Qt::LeftButton);
    ASSERT_EQ(ui.log.size(), before + 1);
    EXPECT_EQ(ui.log.back().icon, MsgIcon::Error);
    w->close();
}

// A restore asks first, and ui.answers supplies the reply; answering No must leave April's list in
// place, while Yes brings March back and makes April the previous list.
TEST_F(PreviousListScreen, RestoringThePreviousListSaysWhatItDid) {
    const int alpha = addSupplier(QStringLiteral("Альфа"));
    const int beta = addSupplier(QStringLiteral("Бета"));
    importList(alpha, {QStringLiteral("Бинт=10"), QStringLiteral("Вата=20")}, QDate(2026, 3, 2));
    importList(alpha, {QStringLiteral("Бинт=12"), QStringLiteral("Йод=5"), QStringLiteral("Яд=1")},
               QDate(2026, 4, 6));
    importList(beta, {QStringLiteral("Зелёнка=3")}, QDate(2026, 4, 6));
    PriceListsPane pane(nullptr, *ds, ui);
    pane.run(std::make_unique<PaneInfo>());
    pane.resize(1100, 700);
    pane.show();
    // The pane opens on the first supplier, Альфа.
    ASSERT_EQ(pane.currentKey(), alpha);

    const QString april = names(alpha);
    ui.answers = {MsgButton::No};
    click(pane.btnRestore);
    EXPECT_EQ(names(alpha), april);

    ui.answers = {MsgButton::Yes};
    click(pane.btnRestore);
    EXPECT_EQ(names(alpha), QStringLiteral("Бинт=10,Вата=20"));
    EXPECT_EQ(pane.currentKey(), alpha);
    // Column 1 of the supplier's row shows the list date, which goes back with the restored list
    // to 02.03.2026.
    EXPECT_EQ(pane.model->index(0, 1).data().toString(), QStringLiteral("02.03.2026"));
    EXPECT_EQ(ui.log.back().text,
              QStringLiteral("Прайс-лист поставщика «Альфа» возвращён: теперь действует "
                             "прайс-лист от 02.03.2026, строк: 2.\nПрайс-лист от 06.04.2026 "
                             "стал прежним: «Вернуть прежний прайс» вернёт его."));

    // A supplier with no previous list: said, nothing changed.
    pane.dbgrdBrowse->setCurrentIndex(pane.model->index(1, 0));
    // Row 1 is Бета, which has a single import and so no previous list; even with Yes, the restore
    // only logs that.
    ASSERT_EQ(pane.currentKey(), beta);
    ui.answers = {MsgButton::Yes};
    click(pane.btnRestore);
    EXPECT_EQ(ui.log.back().text,
              QStringLiteral("Прежнего прайс-листа этого поставщика нет: прайс-лист не изменён."));
    EXPECT_EQ(names(beta), QStringLiteral("Зелёнка=3"));
    pane.close();
}

} // namespace
